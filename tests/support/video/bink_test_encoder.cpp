/*
 * Encodes described video frames and audio blocks into packets and packs such packets into a movie
 * file. EncodeVideoPacket runs one PlaneEncoder per plane, all sharing a BitWriter and a random
 * generator. Each encoder walks its plane twice: first it collects the values of every row by
 * kind, then it writes chunks of those values in between the bits that blocks carry themselves.
 * EncodeAudioPacket codes coefficient blocks through the same BitWriter, and WriteMovie puts a
 * header and a frame index in front of finished packets. Values that fail a range check throw
 * std::runtime_error through Fail.
 */
#include "support/video/bink_test_encoder.h"

#include "video/bink_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace drev::test::video {

namespace {

// The format's constant tables come from the plug-in's own table header (data only:
// the plug-in still links against nothing of the tests).
constexpr const auto& kCodes = drev::cinedeck::kCodeValues;
constexpr const auto& kLengths = drev::cinedeck::kCodeLengths;
constexpr const auto& kScan = drev::cinedeck::kCoefficientScan;
constexpr const auto& kCritical = drev::cinedeck::kCriticalFrequencies;
constexpr const auto& kAudioRuns = drev::cinedeck::kAudioRunLengths;

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(what); }

// Number of bits needed to hold x: 0 for 0, 3 for 5, 4 for 8.
int BitLength(uint32_t x) {
  int n = 0;
  for (; x; x >>= 1) ++n;
  return n;
}

// Small deterministic generator for tree choices.
struct Rng {
  // The state must not be 0, because the shifts and xors would then return 0 forever;
  // EncodeVideoPacket replaces a seed of 0 with 1.
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

// A code table together with an order of the 16 symbols: the code at position i stands for
// symbols[i]. Finish must run once the order is final, since Write finds the position through the
// inverse map index_of.
struct Tree {
  int table = 0;
  std::array<uint8_t, 16> symbols{};
  std::array<uint8_t, 16> index_of{};

  void Finish() {
    for (int i = 0; i < 16; ++i) index_of[symbols[size_t(i)]] = uint8_t(i);
  }
  void Write(BitWriter& w, int symbol) const {
    if (symbol < 0 || symbol > 15) Fail("symbol out of range");
    const int i = index_of[size_t(symbol)];
    w.Put(kCodes[table][i], kLengths[table][i]);
  }
};

// Picks a table and a symbol order and writes them the way the decoder reads them.
Tree WriteTree(BitWriter& w, Rng& rng) {
  Tree t;
  t.table = int(rng.Next() % 16);
  w.Put(uint32_t(t.table), 4);
  for (int i = 0; i < 16; ++i) t.symbols[size_t(i)] = uint8_t(i);
  // Table 0 is used with the symbols in natural order, so no order bits follow the table number.
  if (t.table == 0) {
    t.Finish();
    return t;
  }
  if (rng.Next() & 1) {
    // Explicit: the first n + 1 symbols, the rest in increasing order.
    const int n = int(rng.Next() % 8);
    std::array<uint8_t, 16> pool = t.symbols;
    // A shuffle keeps the listed symbols distinct. A duplicate would leave more unused symbols
    // than there are places for below.
    for (int i = 15; i > 0; --i) std::swap(pool[size_t(i)], pool[rng.Next() % uint32_t(i + 1)]);
    w.Put(1, 1);
    w.Put(uint32_t(n), 3);
    bool used[16] = {};
    for (int i = 0; i <= n; ++i) {
      w.Put(pool[size_t(i)], 4);
      used[pool[size_t(i)]] = true;
      t.symbols[size_t(i)] = pool[size_t(i)];
    }
    // With n = 2 and the picks 9, 4, 7 the order becomes 9, 4, 7, 0, 1, 2, 3, 5, 6, 8 and then 10
    // to 15.
    int pos = n + 1;
    for (int v = 0; v < 16; ++v)
      if (!used[v]) t.symbols[size_t(pos++)] = uint8_t(v);
  } else {
    // Merge passes driven by random choice bits.
    w.Put(0, 1);
    // A stored value of 0 to 3 means one to four passes, which merge runs of 1, 2, 4 and 8
    // symbols.
    const int passes = int(rng.Next() % 4);
    w.Put(uint32_t(passes), 2);
    std::array<uint8_t, 16> a = t.symbols, out{};
    for (int p = 0; p <= passes; ++p) {
      const int size = 1 << p;
      for (int start = 0; start < 16; start += 2 * size) {
        int i = 0, j = 0, o = start;
        // A choice bit is written only while both runs still have symbols. Once one is used up
        // there is nothing to choose, and the rest of the other is copied without bits.
        while (i < size && j < size) {
          const uint32_t bit = rng.Next() & 1;
          w.Put(bit, 1);
          out[size_t(o++)] = bit ? a[size_t(start + size + j++)] : a[size_t(start + i++)];
        }
        while (i < size) out[size_t(o++)] = a[size_t(start + i++)];
        while (j < size) out[size_t(o++)] = a[size_t(start + size + j++)];
      }
      a = out;
    }
    t.symbols = a;
  }
  t.Finish();
  return t;
}

// The numbering is also the stream order: Encode writes the trees and the chunks of each row by
// counting through it.
enum Bundle { kTypes, kSubTypes, kColours, kPatterns, kXOff, kYOff, kIntraDc, kInterDc, kRuns, kBundles };

// Runs of a run block: (length, single colour?) over pixels in scan order.
struct RunStep {
  int length;
  bool single;
};
// Splits 64 pixels into runs of at most 16. The loop ends at 63 because a single remaining pixel
// needs no run; Inner adds its colour alone. For pixels 5, 6, 7, 7, 7 the plan starts with a
// literal run of 2 and then a single-colour run of 3.
std::vector<RunStep> PlanRuns(const uint8_t* px) {
  std::vector<RunStep> steps;
  int i = 0;
  while (i < 63) {
    int same = 1;
    while (i + same < 64 && same < 16 && px[i + same] == px[i]) ++same;
    if (same >= 2) {
      steps.push_back({same, true});
      i += same;
      continue;
    }
    // A literal run grows until the next pixel would start an equal pair, so that the pair can
    // begin a single-colour run.
    int lit = 1;
    while (i + lit < 64 && lit < 16 && (i + lit + 1 >= 64 || px[i + lit] != px[i + lit + 1])) ++lit;
    steps.push_back({lit, false});
    i += lit;
  }
  return steps;
}

// Range of coded positions an entry of the coefficient list stands for.
int GroupSize(int mode) { return mode == 0 ? 20 : mode == 1 ? 16 : mode == 2 ? 4 : 1; }

// A work list that starts in the middle of its arrays and grows both ways. Appended entries are
// still reached in the current pass, while prepended ones wait for the next, lower bit. An entry
// with coef 0 and mode 0 is finished. Each position is prepended at most once, so the 64 slots in
// front are enough.
struct CoefList {
  int coef[128], mode[128];
  int start = 64, end = 64;
  void Append(int c, int m) { coef[end] = c, mode[end] = m, ++end; }
  void Prepend(int c, int m) { --start, coef[start] = c, mode[start] = m; }
};

// Index of the highest set bit: 2 for 5. It gives -1 for 0, so callers test for zero first.
int TopBit(int32_t magnitude) { return BitLength(uint32_t(magnitude)) - 1; }

// Codes ac[1] to ac[63] by bit plane from the highest down. A coefficient is written whole, with
// its sign, in the plane of its top bit, and flags tell which groups contain such coefficients.
// ac[0] is not read, because the DC value travels in its own bundle.
void WriteDctCoefficients(BitWriter& w, const int32_t* ac, int quant) {
  int32_t top = 0;
  for (int k = 1; k < 64; ++k) top = std::max(top, std::abs(ac[k]));
  if (top >= (1 << 14)) Fail("DCT coefficient too large");
  // A largest magnitude of 9 has top bit 3 and gives 4 passes, for bits 3 down to 0. With all
  // coefficients zero there are no passes, and just the two 4-bit fields are written.
  const int passes = top ? TopBit(top) + 1 : 0;
  w.Put(uint32_t(passes), 4);
  CoefList list;
  // Three groups of 20 cover positions 4 to 63, and single entries cover 1 to 3.
  for (auto [c, m] : {std::pair{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}}) list.Append(c, m);
  auto significant_now = [&](int k, int bits) { return ac[k] != 0 && TopBit(std::abs(ac[k])) == bits; };
  // The top bit is implied by the plane, so only the lower bits and the sign are stored. For -13
  // in plane 3 that is 13 & 7 = 5 in three bits, then a 1.
  auto write_value = [&](int k, int bits) {
    const int32_t m = std::abs(ac[k]);
    if (bits == 0) {
      w.Put(ac[k] < 0 ? 1 : 0, 1);
    } else {
      w.Put(uint32_t(m & ((1 << bits) - 1)), bits);
      w.Put(ac[k] < 0 ? 1 : 0, 1);
    }
  };
  // The flag here is the reverse of the group flag: 0 means the coefficient is coded now, 1 that
  // it goes to the front of the list as a single entry for the lower planes.
  auto write_four = [&](int first, int bits) {
    for (int j = 0; j < 4; ++j) {
      if (significant_now(first + j, bits)) {
        w.Put(0, 1);
        write_value(first + j, bits);
      } else {
        w.Put(1, 1);
        list.Prepend(first + j, 3);
      }
    }
  };
  for (int bits = passes - 1; bits >= 0; --bits) {
    int pos = list.start;
    while (pos < list.end) {
      const int c = list.coef[pos], m = list.mode[pos];
      if (c == 0 && m == 0) {
        ++pos;
        continue;
      }
      bool any = false;
      for (int k = c; k < c + GroupSize(m) && k < 64; ++k) any = any || significant_now(k, bits);
      w.Put(any ? 1 : 0, 1);
      if (!any) {
        ++pos;
        continue;
      }
      switch (m) {
        // The first four positions are coded now and the other 16 stay in this slot. pos does not
        // move, so the same slot is tested again at once: entry 4 covers 4 to 23, then becomes 8
        // with 8 to 23.
        case 0:
          list.coef[pos] = c + 4;
          list.mode[pos] = 1;
          write_four(c, bits);
          break;
        // Splits 16 positions into four groups of four. The slot keeps the first group and is
        // tested again, and the other three are reached at the end of this same pass.
        case 1:
          list.mode[pos] = 2;
          list.Append(c + 4, 2);
          list.Append(c + 8, 2);
          list.Append(c + 12, 2);
          break;
        case 2:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          write_four(c, bits);
          break;
        default:
          write_value(c, bits);
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          break;
      }
    }
  }
  w.Put(uint32_t(quant), 4);
}

// Residue: res by block position. Writes the 7-bit event count and the bits.
void WriteResidue(BitWriter& w, const int16_t* res) {
  int32_t mag[64];  // by coded position
  int top = 0, events = 0;
  for (int k = 0; k < 64; ++k) {
    mag[k] = std::abs(int32_t(res[kScan[k]]));
    if (mag[k] > 255) Fail("residue too large");
    top = std::max(top, int(mag[k]));
    // An event is a 1 bit in a magnitude, so magnitudes 5 and 2 give 2 + 1 = 3 events. Writing
    // ends with the last of them.
    events += __builtin_popcount(uint32_t(mag[k]));
  }
  if (events > 128) Fail("residue has too many coded bits");
  // Storing one less lets 128 events fit into 7 bits. An all-zero block stores 0 as well and then
  // writes a single plane of zero flags.
  int count = events ? events - 1 : 0;
  w.Put(uint32_t(count), 7);
  // Magnitudes reach at most 255, so the start bit is at most 7 and fits the 3-bit field.
  const int start_bit = top ? TopBit(top) : 0;
  w.Put(uint32_t(start_bit), 3);
  CoefList list;
  for (auto [c, m] : {std::pair{4, 0}, {24, 0}, {44, 0}, {0, 2}}) list.Append(c, m);
  std::vector<int> nonzero;  // coded positions in order of significance
  auto significant_now = [&](int k, int mask) { return mag[k] && (1 << TopBit(mag[k])) == mask; };
  bool done = false;
  // Only the sign is written, since the plane gives the top bit. The result is true when this was
  // the last event, and the callers must then write nothing more.
  auto write_value = [&](int k) {
    w.Put(res[kScan[k]] < 0 ? 1 : 0, 1);
    nonzero.push_back(k);
    return --count < 0;
  };
  auto write_four = [&](int first, int mask) {
    for (int j = 0; j < 4; ++j) {
      if (significant_now(first + j, mask)) {
        w.Put(0, 1);
        if (write_value(first + j)) return true;
      } else {
        w.Put(1, 1);
        list.Prepend(first + j, 3);
      }
    }
    return false;
  };
  for (int mask = 1 << start_bit; mask && !done; mask >>= 1) {
    // The count is taken before the search below, so a coefficient found in this plane gets no
    // refinement bit until the next one. A value of -5 gives its sign in plane 4, a 0 in plane 2
    // and a 1 in plane 1.
    const size_t known = nonzero.size();
    for (size_t i = 0; i < known; ++i) {
      const bool bit = (mag[nonzero[i]] & mask) != 0;
      w.Put(bit ? 1 : 0, 1);
      // After the last event every lower bit is zero, so the block ends here, even in the middle
      // of a plane.
      if (bit && --count < 0) return;
    }
    int pos = list.start;
    while (pos < list.end && !done) {
      const int c = list.coef[pos], m = list.mode[pos];
      // Both fields must be tested: the starting entry for positions 0 to 3 has coef 0 but mode 2
      // and is still live.
      if (c == 0 && m == 0) {
        ++pos;
        continue;
      }
      bool any = false;
      for (int k = c; k < c + GroupSize(m) && k < 64; ++k) any = any || significant_now(k, mask);
      w.Put(any ? 1 : 0, 1);
      if (!any) {
        ++pos;
        continue;
      }
      // Groups split as in WriteDctCoefficients, except that writing may stop inside a group once
      // the events run out.
      switch (m) {
        case 0:
          list.coef[pos] = c + 4;
          list.mode[pos] = 1;
          done = write_four(c, mask);
          break;
        case 1:
          list.mode[pos] = 2;
          list.Append(c + 4, 2);
          list.Append(c + 8, 2);
          list.Append(c + 12, 2);
          break;
        case 2:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          done = write_four(c, mask);
          break;
        default:
          list.coef[pos] = 0;
          list.mode[pos] = 0;
          ++pos;
          done = write_value(c);
          break;
      }
    }
  }
}

// Writes one colour plane. Block types, colours, offsets and other values go into bundles, which
// are sent in chunks ahead of the rows that use them.
class PlaneEncoder {
 public:
  PlaneEncoder(BitWriter& w, const VideoLayout& layout, const PlaneDesc& plane, bool chroma, Rng& rng)
      : w_(w), layout_(layout), plane_(plane), rng_(rng) {
    // The width of each chunk's count field grows with the plane. For 640 pixels, (647 >> 3) + 511
    // = 591 needs 10 bits.
    const uint32_t wp = std::max<uint32_t>(chroma ? layout.width >> 1 : layout.width, 8);
    const uint32_t bw = uint32_t(plane.blocks_w);
    const int per_block = BitLength(((wp + 7) >> 3) + 511);
    count_bits_[kTypes] = per_block;
    count_bits_[kSubTypes] = BitLength(((wp + 7) >> 4) + 511);
    count_bits_[kColours] = BitLength(bw * 64 + 511);
    count_bits_[kPatterns] = BitLength(bw * 8 + 511);
    count_bits_[kXOff] = count_bits_[kYOff] = count_bits_[kIntraDc] = count_bits_[kInterDc] = per_block;
    count_bits_[kRuns] = BitLength(bw * 48 + 511);
  }

  void Encode() {
    for (int id = 0; id < kBundles; ++id) {
      // Colours need 16 extra trees for the high four bits, written before the tree for the low
      // four. The two DC bundles have no tree, as their values are stored as plain bits.
      if (id == kColours)
        for (auto& t : high_) t = WriteTree(w_, rng_);
      if (id != kIntraDc && id != kInterDc) trees_[id] = WriteTree(w_, rng_);
    }
    const int bh = plane_.blocks_h;
    std::vector<std::array<std::vector<int>, kBundles>> rows(static_cast<size_t>(bh));
    for (int by = 0; by < bh; ++by) WalkRow(by, &rows[size_t(by)], nullptr);
    size_t written[kBundles] = {}, consumed[kBundles] = {};
    bool finished[kBundles] = {};
    for (int by = 0; by < bh; ++by) {
      for (int id = 0; id < kBundles; ++id) {
        // A bundle gets a new chunk only when earlier rows have used up all it had, and none after
        // an empty chunk has closed it.
        if (finished[id] || written[id] > consumed[id]) continue;
        std::vector<int> chunk;
        // An empty chunk would close the bundle, so the values of the next row that has some are
        // pulled forward. If rows 0 and 1 have no offsets and row 2 has five, all five are written
        // at row 0, and the next chunk is due at row 3.
        for (int r = by; r < bh && chunk.empty(); ++r)
          chunk.insert(chunk.end(), rows[size_t(r)][size_t(id)].begin(), rows[size_t(r)][size_t(id)].end());
        if (chunk.size() >= (size_t(1) << count_bits_[id])) Fail("too many values for one bundle call");
        w_.Put(uint32_t(chunk.size()), count_bits_[id]);
        if (chunk.empty()) {
          finished[id] = true;
          continue;
        }
        WriteChunk(id, chunk);
        written[id] += chunk.size();
      }
      for (int id = 0; id < kBundles; ++id) consumed[id] += rows[size_t(by)][size_t(id)].size();
      // The row's own bits follow its chunks, so this second walk must come after the loop over
      // the bundles.
      WalkRow(by, nullptr, &w_);
    }
    w_.AlignTo32();
  }

 private:
  // Walks one block row as the decoder does: collects bundle values (values)
  // or writes the bits that blocks read from the stream itself (bits).
  void WalkRow(int by, std::array<std::vector<int>, kBundles>* values, BitWriter* bits) {
    // Does nothing in the bit-writing walk. Sharing one walk keeps the collected values and the
    // direct bits in the same block order.
    auto add = [&](int id, int v) {
      if (values) (*values)[size_t(id)].push_back(v);
    };
    for (int bx = 0; bx < plane_.blocks_w; ++bx) {
      const BlockDesc& b = plane_.blocks[size_t(by) * plane_.blocks_w + bx];
      // A scaled block covers two rows and two columns. In the lower row only its type is
      // repeated, and the descriptions of the two covered blocks are not used.
      if ((by & 1) && plane_.blocks[size_t(by - 1) * plane_.blocks_w + bx].type == kScaled && !(bx & 1)) {
        add(kTypes, kScaled);
        ++bx;
        continue;
      }
      if (b.type == kScaled) {
        if ((by | bx) & 1) Fail("scaled blocks start at even rows and columns");
        add(kTypes, kScaled);
        add(kSubTypes, b.sub_type);
        if (b.sub_type == kFill)
          add(kColours, b.colour);
        else
          Inner(b, b.sub_type, add, bits);
        ++bx;
        continue;
      }
      add(kTypes, b.type);
      Inner(b, b.type, add, bits);
    }
  }

  // Handles the content of a block for both plain and scaled types. bits is null in the collecting
  // walk, so direct output must be guarded by a test.
  template <typename Add>
  void Inner(const BlockDesc& b, int type, Add& add, BitWriter* bits) {
    switch (type) {
      case kSkip:
      case kClear:
        break;
      case kMotion:
        add(kXOff, b.dx);
        add(kYOff, b.dy);
        break;
      case kRun: {
        if (bits) bits->Put(uint32_t(b.run_pattern), 4);
        int i = 0;
        // Forced runs replace the planned ones, each with a single colour. A run that crosses the
        // end adds its length but no flag or colour: after 16, 16, 16, 10 the position is 58, and
        // another 16 ends the block there.
        if (!b.forced_runs.empty()) {
          for (int length : b.forced_runs) {
            if (length < 1 || length > 16) Fail("run length out of range");
            add(kRuns, length - 1);
            if (i + length > 64) break;
            if (bits) bits->Put(1, 1);
            add(kColours, b.pixels[i]);
            i += length;
            if (i >= 63) Fail("forced runs must stop before the end of the block");
          }
          break;
        }
        for (const RunStep& s : PlanRuns(b.pixels)) {
          add(kRuns, s.length - 1);
          if (bits) bits->Put(s.single ? 1 : 0, 1);
          if (s.single) {
            add(kColours, b.pixels[i]);
          } else {
            for (int j = 0; j < s.length; ++j) add(kColours, b.pixels[i + j]);
          }
          i += s.length;
        }
        // The last pixel has neither a length nor a flag, just its colour.
        if (i == 63) add(kColours, b.pixels[63]);
        break;
      }
      case kResidue:
        add(kXOff, b.dx);
        add(kYOff, b.dy);
        if (bits) WriteResidue(*bits, b.residue);
        break;
      case kIntra:
        add(kIntraDc, b.dc);
        if (bits) WriteDctCoefficients(*bits, b.ac, b.quant);
        break;
      case kInter:
        add(kXOff, b.dx);
        add(kYOff, b.dy);
        add(kInterDc, b.dc);
        if (bits) WriteDctCoefficients(*bits, b.ac, b.quant);
        break;
      case kFill:
        add(kColours, b.colour);
        break;
      case kPattern:
        add(kColours, b.c0);
        add(kColours, b.c1);
        for (int r = 0; r < 8; ++r) add(kPatterns, b.pattern[r]);
        break;
      case kRaw:
        for (int i = 0; i < 64; ++i) add(kColours, b.pixels[i]);
        break;
      default:
        Fail("block type the encoder does not write");
    }
  }

  // Before revision i a colour is stored as its distance from 128 with the sign in bit 7: 200
  // becomes 72, and 100 becomes 0x80 | 28 = 0x9C. Colour 0 would need a distance of 128, which
  // does not fit into the other seven bits.
  void WriteColour(int colour) {
    int v = colour;
    if (layout_.revision < 'i') {
      if (colour == 0) Fail("colour 0 cannot be coded before revision i");
      v = colour >= 128 ? colour - 128 : (0x80 | (128 - colour));
    }
    const int high = v >> 4;
    // The tree for the high four bits is chosen by the high bits of the previous colour. That
    // state runs on across chunks, so colours must be written in stream order.
    high_[size_t(last_high_)].Write(w_, high);
    last_high_ = high;
    trees_[kColours].Write(w_, v & 15);
  }

  // Writes the values of one chunk after its count. v must not be empty, because v[0] is read at
  // once. For types, colours, offsets and runs a leading 1 bit says that one value stands for the
  // whole chunk.
  void WriteChunk(int id, const std::vector<int>& v) {
    const bool same = std::all_of(v.begin(), v.end(), [&](int x) { return x == v[0]; });
    const Tree& t = trees_[id];
    switch (id) {
      case kTypes:
      case kSubTypes: {
        if (same) {
          w_.Put(1, 1);
          w_.Put(uint32_t(v[0]), 4);
          break;
        }
        w_.Put(0, 1);
        // Symbols 12 to 15 repeat the last value 4, 8, 12 or 32 times. Eleven 3s among other types
        // are written as 3, symbol 13 for eight more, then 3 and 3. last starts at 0, so leading
        // zeros can use a repeat at once.
        int last = 0;
        for (size_t j = 0; j < v.size();) {
          size_t k = 0;
          while (j + k < v.size() && v[j + k] == last) ++k;
          static constexpr int kRun[4] = {4, 8, 12, 32};
          int pick = -1;
          for (int r = 3; r >= 0; --r)
            if (size_t(kRun[r]) <= k) {
              pick = r;
              break;
            }
          if (pick >= 0) {
            t.Write(w_, 12 + pick);
            j += size_t(kRun[pick]);
            continue;
          }
          // These values would be read as repeat symbols. They can be stored only in the form for
          // equal values, which uses plain 4-bit numbers.
          if (v[j] >= 12) Fail("block types 12 to 15 need a repeated bundle");
          t.Write(w_, v[j]);
          last = v[j];
          ++j;
        }
        break;
      }
      case kColours:
        if (same) {
          w_.Put(1, 1);
          WriteColour(v[0]);
        } else {
          w_.Put(0, 1);
          for (int c : v) WriteColour(c);
        }
        break;
      case kPatterns:
        // The low half of each pattern byte goes first: 0xA3 is written as 3, then 10.
        for (int p : v) {
          t.Write(w_, p & 15);
          t.Write(w_, p >> 4);
        }
        break;
      case kXOff:
      case kYOff:
        for (int x : v)
          if (std::abs(x) > 15) Fail("motion offset out of range");
        if (same) {
          w_.Put(1, 1);
          w_.Put(uint32_t(std::abs(v[0])), 4);
          // Zero has no sign bit, here and in the other signed values of the bundles.
          if (v[0]) w_.Put(v[0] < 0 ? 1 : 0, 1);
        } else {
          w_.Put(0, 1);
          for (int x : v) {
            t.Write(w_, std::abs(x));
            if (x) w_.Put(x < 0 ? 1 : 0, 1);
          }
        }
        break;
      case kIntraDc:
      case kInterDc: {
        // The first value is stored in full and the others as steps from the one before, in groups
        // of up to eight that share a width. For 100, 103, 99 the steps are 3 and -4, so the width
        // is 3.
        int running = v[0];
        if (id == kIntraDc) {
          if (running < 0 || running > 2047) Fail("intra DC out of range");
          w_.Put(uint32_t(running), 11);
        } else {
          if (std::abs(running) > 1023) Fail("inter DC out of range");
          w_.Put(uint32_t(std::abs(running)), 10);
          if (running) w_.Put(running < 0 ? 1 : 0, 1);
        }
        for (size_t j = 1; j < v.size(); j += 8) {
          const size_t group = std::min<size_t>(8, v.size() - j);
          int width = 0;
          // Measuring uses a copy, because the writing loop below needs running to be still at the
          // value before the group.
          int r = running;
          for (size_t g = 0; g < group; ++g) {
            width = std::max(width, BitLength(uint32_t(std::abs(v[j + g] - r))));
            r = v[j + g];
          }
          if (width > 15) Fail("DC step too large");
          w_.Put(uint32_t(width), 4);
          for (size_t g = 0; g < group; ++g) {
            const int d = v[j + g] - running;
            // A width of 0 means that the whole group repeats the previous value, and no more bits
            // follow.
            if (width) {
              w_.Put(uint32_t(std::abs(d)), width);
              if (d) w_.Put(d < 0 ? 1 : 0, 1);
            }
            running = v[j + g];
          }
        }
        break;
      }
      case kRuns:
        if (same) {
          w_.Put(1, 1);
          w_.Put(uint32_t(v[0]), 4);
        } else {
          w_.Put(0, 1);
          for (int x : v) t.Write(w_, x);
        }
        break;
    }
  }

  // These are references, so all four objects must outlive the encoder.
  BitWriter& w_;
  const VideoLayout& layout_;
  const PlaneDesc& plane_;
  Rng& rng_;
  int count_bits_[kBundles] = {};
  Tree trees_[kBundles];
  Tree high_[16];
  int last_high_ = 0;
};

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Bits fill each byte from the lowest up, lowest bit of the value first; higher bits of value are
// ignored. Putting 1 in one bit and then 5 in three gives the byte 1 + 2 + 8 = 11.
void BitWriter::Put(uint32_t value, int bits) {
  for (int i = 0; i < bits; ++i) {
    if ((bits_ & 7) == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() = uint8_t(bytes_.back() | (1u << (bits_ & 7)));
    ++bits_;
  }
}

void BitWriter::AlignTo32() {
  while (bits_ & 31) Put(0, 1);
}

PlaneDesc VideoLayout::MakeLuma() const {
  PlaneDesc p;
  p.blocks_w = luma_blocks_w();
  p.blocks_h = luma_blocks_h();
  p.blocks.resize(size_t(p.blocks_w) * p.blocks_h);
  return p;
}

PlaneDesc VideoLayout::MakeChroma() const {
  PlaneDesc p;
  p.blocks_w = chroma_blocks_w();
  p.blocks_h = chroma_blocks_h();
  p.blocks.resize(size_t(p.blocks_w) * p.blocks_h);
  return p;
}

std::vector<uint8_t> EncodeVideoPacket(const VideoLayout& layout, const FrameDesc& frame, uint32_t tree_seed) {
  BitWriter w;
  // One generator serves all planes, so their trees differ while the same seed still gives the
  // same packet.
  Rng rng{tree_seed ? tree_seed : 1};
  const bool late = layout.revision >= 'i';
  if (layout.alpha) {
    if (late) w.Put(0, 32);
    PlaneEncoder(w, layout, frame.a, false, rng).Encode();
  }
  if (late) w.Put(0, 32);
  PlaneEncoder(w, layout, frame.y, false, rng).Encode();
  // From revision h on the cr plane comes before cb.
  const bool swap = layout.revision >= 'h';
  PlaneEncoder(w, layout, swap ? frame.cr : frame.cb, true, rng).Encode();
  PlaneEncoder(w, layout, swap ? frame.cb : frame.cr, true, rng).Encode();
  return w.bytes();
}

// Two channels double both the frame length and the rate. 44100 Hz with two channels gives 4096
// coefficients, an overlap of 256 and a half rate of 44100.
AudioLayout AudioLayout::For(uint32_t sample_rate, uint32_t channels) {
  AudioLayout a;
  int bits = sample_rate < 22050 ? 9 : sample_rate < 44100 ? 10 : 11;
  uint32_t rate = sample_rate;
  if (channels == 2) {
    ++bits;
    rate *= 2;
  }
  a.frame_length = 1 << bits;
  a.overlap = a.frame_length / 16;
  const uint32_t half = (rate + 1) / 2;
  // The band count ends with the first critical frequency at or above half the rate, and stays 25
  // if there is none.
  a.num_bands = 25;
  for (int k = 0; k < 25; ++k)
    if (uint32_t(kCritical[k]) >= half) {
      a.num_bands = k + 1;
      break;
    }
  // Bands start at coefficient 2, because the first two are stored as separate floats. Inner edges
  // are rounded down to even numbers, and the last is the frame length.
  a.edges.assign(size_t(a.num_bands) + 1, 0);
  a.edges[0] = 2;
  for (int k = 1; k < a.num_bands; ++k)
    a.edges[size_t(k)] = int((uint64_t(kCritical[k - 1]) * uint64_t(a.frame_length) / half) & ~uint64_t(1));
  a.edges[size_t(a.num_bands)] = a.frame_length;
  a.root = 2.0f / (std::sqrt(float(a.frame_length)) * 32768.0f);
  return a;
}

float AudioLayout::Quant(int index) const { return std::exp(float(index) * 0.15289165f) * root; }

// The mantissa is scaled by 2 to the power exponent - 23: a mantissa of 1 << 22 with exponent 1
// gives 1.0.
double PackedFloat::value() const {
  const double v = std::ldexp(double(mantissa), exponent - 23);
  return negative ? -v : v;
}

std::vector<uint8_t> EncodeAudioPacket(const AudioLayout& layout, const std::vector<AudioBlockDesc>& blocks) {
  BitWriter w;
  w.Put(0, 32);  // the decoded size, patched below
  const int n = layout.frame_length;
  for (const AudioBlockDesc& b : blocks) {
    for (const PackedFloat* f : {&b.s0, &b.s1}) {
      w.Put(uint32_t(f->exponent), 5);
      w.Put(f->mantissa, 23);
      w.Put(f->negative ? 1 : 0, 1);
    }
    if (int(b.band_quant.size()) != layout.num_bands) Fail("one quantiser per band");
    for (int q : b.band_quant) w.Put(uint32_t(q), 8);
    if (int(b.values.size()) != n) Fail("one value per coefficient");
    // The first two coefficients are s0 and s1, so values[0] and values[1] are not written.
    int i = 2;
    while (i < n) {
      // Long silent stretches use the run table.
      int pick = -1;
      // Tries the table from its last entry down and takes the first whose stretch is all zero.
      // The end is clipped to n, so a short silent tail can use a long entry.
      for (int r = 15; r >= 0 && pick < 0; --r) {
        const int end = std::min(n, i + 8 * kAudioRuns[r]);
        bool zero = true;
        for (int k = i; k < end && zero; ++k) zero = b.values[size_t(k)] == 0;
        if (zero) pick = r;
      }
      int end;
      if (pick >= 0) {
        w.Put(1, 1);
        w.Put(uint32_t(pick), 4);
        end = std::min(n, i + 8 * kAudioRuns[pick]);
        // A width of 0 marks the stretch as silent, and no values follow.
        w.Put(0, 4);
        i = end;
        continue;
      }
      w.Put(0, 1);
      end = std::min(n, i + 8);
      // Up to eight values share the width of the largest: with 3, 0 and -1 it is 2, and each
      // nonzero value gets a sign bit after its magnitude.
      int width = 0;
      for (int k = i; k < end; ++k) width = std::max(width, BitLength(uint32_t(std::abs(b.values[size_t(k)]))));
      if (width > 15) Fail("audio value too large");
      w.Put(uint32_t(width), 4);
      for (int k = i; k < end; ++k) {
        const int32_t v = b.values[size_t(k)];
        w.Put(uint32_t(std::abs(v)), width);
        if (v) w.Put(v < 0 ? 1 : 0, 1);
      }
      i = end;
    }
    w.AlignTo32();
  }
  std::vector<uint8_t> out = w.bytes();
  // Each block yields its length less the overlap, in 2-byte samples: two blocks of 4096 with
  // overlap 256 give 2 * 3840 * 2 = 15360 bytes.
  const uint32_t decoded = uint32_t(blocks.size()) * uint32_t(n - layout.overlap) * 2;
  for (int k = 0; k < 4; ++k) out[size_t(k)] = uint8_t(decoded >> (8 * k));
  return out;
}

std::vector<uint8_t> WriteMovie(const MovieDesc& movie) {
  std::vector<uint8_t> out = {'B', 'I', 'K', uint8_t(movie.revision)};
  std::vector<uint8_t> frames_bytes;
  std::vector<uint32_t> offsets;
  const uint32_t tracks = uint32_t(movie.tracks.size());
  // The index holds absolute positions, so the header size must be known before any frame is
  // placed: 44 fixed bytes, 12 for each track and 4 for each index entry. One track and ten frames
  // give 44 + 12 + 44 = 100.
  const size_t header = 44 + 12 * size_t(tracks) + 4 * (movie.frames.size() + 1);
  for (const MovieFrameDesc& f : movie.frames) {
    offsets.push_back(uint32_t(header + frames_bytes.size()) | (f.keyframe ? 1u : 0u));
    for (uint32_t t = 0; t < tracks; ++t) {
      // A frame with fewer audio packets than tracks gets a size of 0 for the others, so each
      // track keeps its size field.
      const std::vector<uint8_t>* packet = t < f.audio.size() ? &f.audio[t] : nullptr;
      const uint32_t size = packet ? uint32_t(packet->size()) : 0;
      PutU32(frames_bytes, size);
      if (packet) frames_bytes.insert(frames_bytes.end(), packet->begin(), packet->end());
    }
    frames_bytes.insert(frames_bytes.end(), f.video.begin(), f.video.end());
    // Frame offsets are even (bit 0 of an index entry is the keyframe flag).
    if (frames_bytes.size() & 1) frames_bytes.push_back(0);
  }
  // One extra entry marks the end of the data, so the size of the last frame can be found like the
  // others.
  offsets.push_back(uint32_t(header + frames_bytes.size()));
  PutU32(out, uint32_t(header + frames_bytes.size()) - 8);  // file size field, not read
  PutU32(out, uint32_t(movie.frames.size()));
  PutU32(out, 0);  // largest frame, not read
  PutU32(out, uint32_t(movie.frames.size()));
  PutU32(out, movie.width);
  PutU32(out, movie.height);
  PutU32(out, movie.rate_num);
  PutU32(out, movie.rate_den);
  PutU32(out, movie.alpha ? (1u << 20) : 0u);
  PutU32(out, tracks);
  // Track data is grouped by field, not by track, hence three loops: channels, then rate and
  // flags, then track numbers.
  for (const AudioTrackDesc& t : movie.tracks) {
    PutU16(out, 0);
    PutU16(out, t.channels);
  }
  for (const AudioTrackDesc& t : movie.tracks) {
    PutU16(out, t.sample_rate);
    PutU16(out, (t.dct ? (1u << 12) : 0u) | (t.channels == 2 ? (1u << 13) : 0u));
  }
  for (uint32_t t = 0; t < tracks; ++t) PutU32(out, t);
  for (uint32_t o : offsets) PutU32(out, o);
  out.insert(out.end(), frames_bytes.begin(), frames_bytes.end());
  return out;
}

}  // namespace drev::test::video
