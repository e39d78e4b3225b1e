#pragma once
// Constant tables of the movie format. Entries this library does not know are
// marked: run-scan positions as -1, quantiser factors as 0. Blocks that would
// need an unknown entry are not drawn from guessed data (see the decoder).
#include <array>
#include <cstdint>

namespace drev::cinedeck {

// Huffman code tables: code value (first bit in bit 0) and length per symbol index.
inline constexpr uint8_t kCodeValues[16][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25, 27, 29, 31},
    {0, 2, 1, 9, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 2, 6, 1, 9, 5, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 4, 2, 6, 1, 9, 5, 13, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 4, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 23, 15, 31},
    {0, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 27, 7, 23, 15, 31},
    {0, 1, 5, 3, 19, 11, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 3, 19, 11, 43, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 5, 13, 3, 19, 11, 27, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 2, 1, 5, 13, 3, 19, 11, 27, 7, 23, 55, 15, 47, 31, 63},
    {0, 1, 9, 5, 13, 3, 19, 11, 27, 7, 23, 55, 15, 47, 31, 63},
    {0, 2, 1, 3, 19, 11, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 5, 3, 7, 39, 23, 55, 15, 79, 47, 111, 31, 95, 63, 127},
    {0, 1, 5, 3, 7, 23, 55, 119, 15, 79, 47, 111, 31, 95, 63, 127},
    {0, 2, 1, 5, 3, 7, 39, 23, 55, 15, 47, 111, 31, 95, 63, 127},
};
inline constexpr uint8_t kCodeLengths[16][16] = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {1, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {2, 2, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5},
    {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
    {2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
    {1, 3, 3, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 2, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6},
    {2, 2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
    {1, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
    {2, 2, 2, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
    {1, 3, 3, 3, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {2, 2, 3, 3, 3, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7},
};

// Decoding lookup: for 8 peeked bits, the matching symbol index and the bits
// it takes; no match within 8 bits takes 8 bits and yields index 16 (value 0).
struct CodeLookup {
  uint8_t index[16][256];
  uint8_t length[16][256];
};
constexpr CodeLookup BuildCodeLookup() {
  CodeLookup t{};
  for (int table = 0; table < 16; ++table) {
    for (int bits = 0; bits < 256; ++bits) {
      int found = 16, used = 8;
      for (int len = 1; len <= 8 && found == 16; ++len) {
        const int value = bits & ((1 << len) - 1);
        for (int i = 0; i < 16; ++i) {
          if (kCodeLengths[table][i] == len && kCodeValues[table][i] == value) {
            found = i;
            used = len;
            break;
          }
        }
      }
      t.index[table][bits] = uint8_t(found);
      t.length[table][bits] = uint8_t(used);
    }
  }
  return t;
}
inline constexpr CodeLookup kCodeLookup = BuildCodeLookup();

// Zigzag scan of DCT and residue coefficients: coded position -> block index.
inline constexpr uint8_t kCoefficientScan[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23,
    30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59,
    18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

// Run-scan patterns; -1 marks a position this library does not know.
struct RunPatterns {
  int8_t pos[16][64];
};
constexpr RunPatterns BuildRunPatterns() {
  RunPatterns p{};
  for (auto& row : p.pos)
    for (auto& v : row) v = -1;
  constexpr int8_t p0[] = {0, 8, 16, 24, 32, 40, 48, 56, 57, 49, 41};
  for (int i = 0; i < int(sizeof(p0)); ++i) p.pos[0][i] = p0[i];
  constexpr int8_t p8[] = {0, 8, 1, 9, 2, 10};
  for (int i = 0; i < int(sizeof(p8)); ++i) p.pos[8][i] = p8[i];
  for (int i = 0; i < 64; ++i) p.pos[11][i] = int8_t(i);
  return p;
}
inline constexpr RunPatterns kRunPatterns = BuildRunPatterns();

// Quantiser factors (units of 1/2048) by matrix and coded position; 0 = unknown.
struct QuantMatrices {
  int32_t intra[16][64];
  int32_t inter[16][64];
};
constexpr QuantMatrices BuildQuantMatrices() {
  QuantMatrices q{};
  constexpr int32_t intra0[] = {65536, 90901, 124989, 173365, 85627, 91511, 192998, 160332};
  constexpr int32_t intra15[] = {2883584, 3999646, 5499513, 7628044};
  constexpr int32_t inter0[] = {65536, 96582, 107945, 149724, 90979, 86695, 148460, 133610};
  constexpr int32_t inter15[] = {2883584, 4249624, 4749580, 6587856};
  for (int i = 0; i < 8; ++i) q.intra[0][i] = intra0[i];
  for (int i = 0; i < 4; ++i) q.intra[15][i] = intra15[i];
  for (int i = 0; i < 8; ++i) q.inter[0][i] = inter0[i];
  for (int i = 0; i < 4; ++i) q.inter[15][i] = inter15[i];
  return q;
}
inline constexpr QuantMatrices kQuantMatrices = BuildQuantMatrices();

// Audio: critical frequencies of the band split and the run-length table.
inline constexpr int kCriticalFrequencies[25] = {100,  200,  300,  400,  510,  630,  770,
                                                 920,  1080, 1270, 1480, 1720, 2000, 2320,
                                                 2700, 3150, 3700, 4400, 5300, 6400, 7700,
                                                 9500, 12000, 15500, 24500};
inline constexpr int kAudioRunLengths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

}  // namespace drev::cinedeck
