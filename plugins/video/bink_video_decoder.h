#pragma once
// Decodes the video packets of a movie into luma, chroma and alpha planes and
// converts each frame to RGBA. Keeps the previous frame for inter blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_reader.h"

namespace drev::cinedeck {

// Which tables a frame needed but this library does not hold; one bit per
// pattern or matrix number.
struct MissingTables {
  uint16_t run_patterns = 0;
  uint16_t intra_matrices = 0;
  uint16_t inter_matrices = 0;
};

class BinkVideoDecoder {
 public:
  BinkVideoDecoder(uint32_t width, uint32_t height, uint8_t revision, bool alpha);

  // Decodes one packet into the planes. Answers false (the frame is refused,
  // the previous frame stays) when the packet overruns a bundle.
  bool DecodePacket(const uint8_t* data, size_t size, bool keyframe);
  void Reset();

  // Writes the first size bytes of the last decoded frame as RGBA rows
  // (width x height x 4 bytes in all).
  void ConvertFrame(uint8_t* out, size_t size);
  // Tables found missing since the last call; clears the record.
  MissingTables TakeMissingTables();

 private:
  struct Plane {
    std::vector<uint8_t> px;
    int width = 0;
    int height = 0;
    uint8_t fill = 0;
  };
  struct PlaneSet {
    Plane y, cb, cr, a;
  };
  // A tree is a code table and a symbol order; decoding goes through a
  // lookup by the next 8 bits built when the tree is read.
  struct Tree {
    int table = 0;
    uint8_t symbols[16];
    uint16_t lookup[256];  // bits taken in the low byte, the symbol in the high byte
  };
  enum BundleId { kTypes, kSubTypes, kColours, kPatterns, kXOff, kYOff, kIntraDc, kInterDc, kRuns, kBundleCount };
  struct Bundle {
    std::vector<uint8_t> bytes;  // all bundles but the two DC ones
    std::vector<int16_t> words;  // the DC bundles
    size_t capacity = 0;
    size_t decode = 0;
    bool finished = false;
    size_t read = 0;
    int count_bits = 0;
    Tree tree;
    // Two symbols of the tree in one lookup (see PairLookup), built on first use.
    std::vector<uint16_t> pairs;
    bool pairs_ready = false;
    std::vector<uint32_t> run_pairs;  // the same laid out for run lengths (see RunPairLookup)
    bool run_pairs_ready = false;
  };
  enum class Fallback { kNone, kColocated, kKeep };

  bool DecodePlane(BitReader& reader, Plane& cur, const Plane& prev, bool chroma, bool alpha_plane);
  bool DecodePlaneFrom(BitReader& bits, Plane& cur, const Plane& prev, bool chroma, bool alpha_plane);
  bool ReadBundles(BitReader& reader);
  void ReadTree(BitReader& bits, Tree& tree);
  static void BuildLookup(Tree& tree);
  static CINEDECK_INLINE int DecodeSymbol(BitReader& bits, const Tree& tree) {
    bits.Need(8);
    const uint32_t e = tree.lookup[bits.Window() & 0xFF];
    bits.Drop(int(e & 0xFF));
    return int(e >> 8);
  }
  template <bool kSignMagnitude>
  void ReadColours(BitReader& bits, uint8_t* out, uint32_t count, bool repeat);
  void ReadColoursManyWays(BitReader& bits, uint8_t* out, uint32_t count);
  const uint16_t* WholeColours();
  void BuildWholeRow(int s);
  CINEDECK_NOINLINE uint32_t WholeMiss(uint64_t w, uint32_t row);
  static const uint16_t* PairLookup(Bundle& b);
  static const uint32_t* RunPairLookup(Bundle& b);

  int NextValue(BundleId id);
  int NextDc(BundleId id);

  // Block decoders write an 8x8 block at dst with the given stride.
  // They answer false when a table entry they need is unknown.
  // Doubled (scaled blocks): each pixel becomes a 2x2 square of the
  // area_w x area_h area at dst. A run block that stops early leaves the
  // pixels it did not reach unchanged.
  bool DecodeRunBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride, bool doubled = false, int area_w = 16,
                      int area_h = 16);
  // defer: the transform may run later (see Transform).
  bool DecodeIntraBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride, bool defer);
  bool DecodeInterBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride);
  void Transform(uint8_t* dst, ptrdiff_t stride, bool add, bool defer);
  void FlushTransform();
  void DecodePatternBlock(uint8_t* dst, ptrdiff_t stride);
  void DecodeRawBlock(uint8_t* dst, ptrdiff_t stride);
  void FillBlock(uint8_t* dst, ptrdiff_t stride, uint8_t value, int w = 8, int h = 8);
  const uint8_t* MotionSource(const uint8_t* prev_block, ptrdiff_t stride);
  void FillUnknown(uint8_t* dst, const uint8_t* prev, ptrdiff_t stride, int w, int h, bool alpha_plane);

  uint32_t width_, height_;
  uint8_t revision_;
  bool alpha_, swap_chroma_;
  bool keyframe_ = false;
  PlaneSet sets_[2];
  int current_ = 0;
  std::vector<uint8_t> rgba_;  // only for callers with a smaller buffer
  Bundle bundles_[kBundleCount];
  Tree high_trees_[16];
  uint16_t high_lookup_[16][256];  // their lookups side by side
  uint32_t high_wide_[16][256];    // the same for long colour runs (see ColourAt)
  // Both codes of a colour in one lookup, per last high nibble (see ReadColours).
  std::vector<uint16_t> whole_;
  bool whole_ready_ = false;
  uint16_t whole_rows_ = 0;  // rows built, one bit each
  int last_high_ = 0;
  // Long colour runs are read by several chains at once (see ReadColoursManyWays).
  float colour_bits_ = 10.0f;  // bits per colour of the last long run
  std::vector<uint64_t> ahead_starts_;
  std::vector<uint8_t> ahead_colours_;
  const uint8_t* ref_first_ = nullptr;
  const uint8_t* ref_last_ = nullptr;
  MissingTables missing_;
  // Coefficient blocks for the inverse transform: the one being read and the
  // one whose transform waits (see Transform).
  alignas(32) int32_t idct_blocks_[2][64] = {};
  int idct_next_ = 0;
  struct PendingTransform {
    uint8_t* dst = nullptr;  // none waits
    ptrdiff_t stride = 0;
    bool add = false;
    int slot = 0;
  } pending_;
};

}  // namespace drev::cinedeck
