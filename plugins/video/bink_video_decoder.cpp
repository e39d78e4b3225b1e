#include "bink_video_decoder.h"

#include <algorithm>
#include <cstring>

#include "bink_tables.h"
#include "bink_transforms.h"

namespace drev::cinedeck {

namespace {

int BitLength(uint32_t x) {
  int n = 0;
  while (x) {
    ++n;
    x >>= 1;
  }
  return n;
}

void CopyBlock(uint8_t* dst, const uint8_t* src, ptrdiff_t stride) {
  for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, src + r * stride, 8);
}

// Grey shown where a block needs a table this library does not hold and
// there is no previous frame to fall back on.
constexpr uint8_t kUnknownGrey = 128;

}  // namespace

BinkVideoDecoder::BinkVideoDecoder(uint32_t width, uint32_t height, uint8_t revision, bool alpha)
    : width_(width), height_(height), revision_(revision), alpha_(alpha), swap_chroma_(revision >= 'h') {
  const int lw = int((width + 7) & ~7u), lh = int((height + 7) & ~7u);
  const int cw = int(8 * ((width + 15) >> 4)), ch = int(8 * ((height + 15) >> 4));
  for (auto& set : sets_) {
    auto init = [](Plane& p, int w, int h, uint8_t fill) {
      p.width = w;
      p.height = h;
      p.fill = fill;
      p.px.assign(size_t(w) * h, fill);
    };
    init(set.y, lw, lh, 0);
    init(set.cb, cw, ch, 128);
    init(set.cr, cw, ch, 128);
    if (alpha_) init(set.a, lw, lh, 0);
  }
  rgba_.assign(size_t(width) * height * 4, 0);
  const size_t blocks = size_t((width + 7) >> 3) * ((height + 7) >> 3);
  for (int i = 0; i < kBundleCount; ++i) {
    Bundle& b = bundles_[i];
    if (i == kIntraDc || i == kInterDc) {
      b.capacity = blocks * 32;
      b.words.assign(b.capacity, 0);
    } else {
      b.capacity = blocks * 64;
      b.bytes.assign(b.capacity, 0);
    }
  }
}

void BinkVideoDecoder::Reset() {
  for (auto& set : sets_)
    for (Plane* p : {&set.y, &set.cb, &set.cr, &set.a}) std::fill(p->px.begin(), p->px.end(), p->fill);
}

MissingTables BinkVideoDecoder::TakeMissingTables() {
  MissingTables m = missing_;
  missing_ = MissingTables{};
  return m;
}

bool BinkVideoDecoder::DecodePacket(const uint8_t* data, size_t size, bool keyframe) {
  keyframe_ = keyframe;
  if (keyframe) Reset();
  BitReader bits(data, size, true);
  PlaneSet& cur = sets_[current_];
  PlaneSet& prev = sets_[current_ ^ 1];
  const bool late = revision_ >= 'i';
  if (alpha_) {
    if (late) bits.Skip(32);
    if (!DecodePlane(bits, cur.a, prev.a, false, true)) return false;
  }
  if (late) bits.Skip(32);
  if (!DecodePlane(bits, cur.y, prev.y, false, false)) return false;
  Plane* first = swap_chroma_ ? &cur.cr : &cur.cb;
  Plane* second = swap_chroma_ ? &cur.cb : &cur.cr;
  const Plane* first_prev = swap_chroma_ ? &prev.cr : &prev.cb;
  const Plane* second_prev = swap_chroma_ ? &prev.cb : &prev.cr;
  if (bits.remaining() > 32 && !DecodePlane(bits, *first, *first_prev, true, false)) return false;
  if (bits.remaining() > 32 && !DecodePlane(bits, *second, *second_prev, true, false)) return false;

  ConvertToRgba(cur.y.px.data(), cur.y.width, cur.cb.px.data(), cur.cr.px.data(), cur.cb.width,
                alpha_ ? cur.a.px.data() : nullptr, cur.a.width, width_, height_, rgba_.data());
  current_ ^= 1;
  return true;
}

void BinkVideoDecoder::ReadTree(BitReader& bits, Tree& tree) {
  tree.table = int(bits.Read(4));
  if (tree.table == 0) {
    for (int i = 0; i < 16; ++i) tree.symbols[i] = uint8_t(i);
    BuildLookup(tree);
    return;
  }
  if (bits.Bit()) {
    const int n = int(bits.Read(3));
    bool used[16] = {};
    int pos = 0;
    for (int i = 0; i <= n; ++i) {
      const int s = int(bits.Read(4));
      tree.symbols[pos++] = uint8_t(s);
      used[s] = true;
    }
    for (int v = 0; v < 16 && pos < 16; ++v)
      if (!used[v]) tree.symbols[pos++] = uint8_t(v);
    while (pos < 16) tree.symbols[pos++] = 0;  // repeated symbols leave gaps
    BuildLookup(tree);
    return;
  }
  const int passes = int(bits.Read(2));
  uint8_t a[16], out[16];
  for (int i = 0; i < 16; ++i) a[i] = uint8_t(i);
  for (int p = 0; p <= passes; ++p) {
    const int size = 1 << p;
    for (int start = 0; start < 16; start += 2 * size) {
      const uint8_t* first = a + start;
      const uint8_t* second = a + start + size;
      int i = 0, j = 0, o = start;
      while (i < size && j < size) out[o++] = bits.Bit() ? second[j++] : first[i++];
      while (i < size) out[o++] = first[i++];
      while (j < size) out[o++] = second[j++];
    }
    std::memcpy(a, out, 16);
  }
  std::memcpy(tree.symbols, a, 16);
  BuildLookup(tree);
}

void BinkVideoDecoder::BuildLookup(Tree& tree) {
  for (int peek = 0; peek < 256; ++peek) {
    const int index = kCodeLookup.index[tree.table][peek];
    tree.symbol_of[peek] = index < 16 ? tree.symbols[index] : 0;
    tree.length_of[peek] = kCodeLookup.length[tree.table][peek];
  }
}

inline uint8_t BinkVideoDecoder::ReadColour(BitReader& bits) {
  const int high = DecodeSymbol(bits, high_trees_[last_high_]);
  last_high_ = high;
  const int low = DecodeSymbol(bits, bundles_[kColours].tree);
  int v = high * 16 + low;
  if (revision_ < 'i') v = (v & 0x80) ? 128 - (v & 127) : 128 + v;
  return uint8_t(v);
}

bool BinkVideoDecoder::ReadBundles(BitReader& reader) {
  // A local copy keeps the reader in registers: the byte stores below could
  // otherwise alias it.
  BitReader bits = reader;
  const bool ok = ReadBundlesFrom(bits);
  reader = bits;
  return ok;
}

bool BinkVideoDecoder::ReadBundlesFrom(BitReader& bits) {
  for (int id = 0; id < kBundleCount; ++id) {
    Bundle& b = bundles_[id];
    if (b.finished || b.decode > b.read) continue;
    const uint32_t count = bits.Read(b.count_bits);
    if (count == 0) {
      b.finished = true;
      continue;
    }
    // Every value of this call must fit in the bundle's buffer.
    if (count > b.capacity - b.decode) return false;
    auto put = [&b](int v) { b.bytes[b.decode++] = uint8_t(v); };
    switch (id) {
      case kTypes:
      case kSubTypes:
        if (bits.Bit()) {
          const int v = int(bits.Read(4));
          for (uint32_t i = 0; i < count; ++i) put(v);
        } else {
          const size_t end = b.decode + count;
          int last = 0;
          while (b.decode < end) {
            const int sym = DecodeSymbol(bits, b.tree);
            if (sym < 12) {
              put(sym);
              last = sym;
            } else {
              static constexpr int kRun[4] = {4, 8, 12, 32};
              const int run = kRun[sym - 12];
              if (size_t(run) > b.capacity - b.decode) return false;
              for (int i = 0; i < run; ++i) put(last);
            }
          }
        }
        break;
      case kColours:
        if (bits.Bit()) {
          const uint8_t c = ReadColour(bits);
          for (uint32_t i = 0; i < count; ++i) put(c);
        } else {
          for (uint32_t i = 0; i < count; ++i) put(ReadColour(bits));
        }
        break;
      case kPatterns:
        for (uint32_t i = 0; i < count; ++i) {
          const int lo = DecodeSymbol(bits, b.tree);
          const int hi = DecodeSymbol(bits, b.tree);
          put(lo | (hi << 4));
        }
        break;
      case kXOff:
      case kYOff:
        if (bits.Bit()) {
          int v = int(bits.Read(4));
          if (v && bits.Bit()) v = -v;
          for (uint32_t i = 0; i < count; ++i) put(v);
        } else {
          for (uint32_t i = 0; i < count; ++i) {
            int v = DecodeSymbol(bits, b.tree);
            if (v && bits.Bit()) v = -v;
            put(v);
          }
        }
        break;
      case kIntraDc:
      case kInterDc: {
        int16_t v;
        if (id == kIntraDc) {
          v = int16_t(bits.Read(11));
        } else {
          v = int16_t(bits.Read(10));
          if (v && bits.Bit()) v = int16_t(-v);
        }
        b.words[b.decode++] = v;
        uint32_t left = count - 1;
        while (left > 0) {
          const uint32_t group = std::min<uint32_t>(8, left);
          const int w = int(bits.Read(4));
          for (uint32_t i = 0; i < group; ++i) {
            if (w) {
              int d = int(bits.Read(w));
              if (d && bits.Bit()) d = -d;
              v = int16_t(v + d);
            }
            b.words[b.decode++] = v;
          }
          left -= group;
        }
        break;
      }
      case kRuns:
        if (bits.Bit()) {
          const int v = int(bits.Read(4));
          for (uint32_t i = 0; i < count; ++i) put(v);
        } else {
          for (uint32_t i = 0; i < count; ++i) put(DecodeSymbol(bits, b.tree));
        }
        break;
    }
  }
  return true;
}

// Values the plane has not decoded (a damaged or empty packet) read as 0.
int BinkVideoDecoder::NextValue(BundleId id) {
  Bundle& b = bundles_[id];
  if (b.read >= b.decode) return 0;
  return b.bytes[b.read++];
}

int BinkVideoDecoder::NextDc(BundleId id) {
  Bundle& b = bundles_[id];
  if (b.read >= b.decode) return 0;
  return b.words[b.read++];
}

const uint8_t* BinkVideoDecoder::MotionSource(const uint8_t* prev_block, ptrdiff_t stride) {
  const int x = int8_t(NextValue(kXOff));
  const int y = int8_t(NextValue(kYOff));
  const ptrdiff_t own = prev_block - ref_first_;
  const ptrdiff_t off = own + x + ptrdiff_t(y) * stride;
  if (off < 0 || off > ref_last_ - ref_first_) return prev_block;
  return ref_first_ + off;
}

void BinkVideoDecoder::FillBlock(uint8_t* dst, ptrdiff_t stride, uint8_t value, int w, int h) {
  for (int r = 0; r < h; ++r) std::memset(dst + r * stride, value, size_t(w));
}

void BinkVideoDecoder::FillUnknown(uint8_t* dst, const uint8_t* prev, ptrdiff_t stride, int w, int h,
                                   bool alpha_plane) {
  if (keyframe_) {
    FillBlock(dst, stride, alpha_plane ? 255 : kUnknownGrey, w, h);
    return;
  }
  for (int r = 0; r < h; ++r) std::memcpy(dst + r * stride, prev + r * stride, size_t(w));
}

bool BinkVideoDecoder::DecodeRunBlock(BitReader& reader, uint8_t* dst, ptrdiff_t stride) {
  // Locals (not members) so that the pixel stores cannot alias them.
  BitReader bits = reader;
  Bundle& runs = bundles_[kRuns];
  Bundle& colours = bundles_[kColours];
  const uint8_t* run_data = runs.bytes.data();
  const uint8_t* colour_data = colours.bytes.data();
  size_t run_pos = runs.read, colour_pos = colours.read;
  const size_t run_end = runs.decode, colour_end = colours.decode;
  auto next_run = [&] { return run_pos < run_end ? run_data[run_pos++] : 0; };
  auto next_colour = [&] { return colour_pos < colour_end ? colour_data[colour_pos++] : uint8_t(0); };

  const int pattern = int(bits.Read(4));
  const int8_t* scan = kRunPatterns.pos[pattern];
  bool known = true;
  auto put = [&](int i, uint8_t c) {
    const int p = scan[i];
    if (p < 0) {
      known = false;
      return;
    }
    dst[(p & 7) + stride * (p >> 3)] = c;
  };
  int i = 0;
  while (i < 63) {
    const int run = next_run() + 1;
    if (i + run > 64) break;
    if (bits.Bit()) {
      const uint8_t c = next_colour();
      for (int j = 0; j < run; ++j) put(i + j, c);
    } else {
      for (int j = 0; j < run; ++j) put(i + j, next_colour());
    }
    i += run;
  }
  if (i == 63) put(63, next_colour());

  runs.read = run_pos;
  colours.read = colour_pos;
  reader = bits;
  if (!known) missing_.run_patterns |= uint16_t(1u << pattern);
  return known;
}

bool BinkVideoDecoder::DecodeIntraBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride) {
  int32_t block[64] = {};
  uint8_t coded[64];
  block[0] = NextDc(kIntraDc);
  int quant = 0;
  const int n = ReadDctCoefficients(bits, block, coded, &quant);
  if (!Dequantise(block, coded, n, kQuantMatrices.intra[quant])) {
    missing_.intra_matrices |= uint16_t(1u << quant);
    return false;
  }
  IdctPut(block, dst, stride);
  return true;
}

bool BinkVideoDecoder::DecodeInterBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride) {
  int32_t block[64] = {};
  uint8_t coded[64];
  block[0] = NextDc(kInterDc);
  int quant = 0;
  const int n = ReadDctCoefficients(bits, block, coded, &quant);
  if (!Dequantise(block, coded, n, kQuantMatrices.inter[quant])) {
    missing_.inter_matrices |= uint16_t(1u << quant);
    return false;
  }
  IdctAdd(block, dst, stride);
  return true;
}

void BinkVideoDecoder::DecodePatternBlock(uint8_t* dst, ptrdiff_t stride) {
  const uint8_t c0 = uint8_t(NextValue(kColours));
  const uint8_t c1 = uint8_t(NextValue(kColours));
  for (int r = 0; r < 8; ++r) {
    const int p = NextValue(kPatterns);
    for (int j = 0; j < 8; ++j) dst[r * stride + j] = ((p >> j) & 1) ? c1 : c0;
  }
}

void BinkVideoDecoder::DecodeRawBlock(uint8_t* dst, ptrdiff_t stride) {
  Bundle& b = bundles_[kColours];
  const size_t n = std::min<size_t>(64, b.decode - b.read);
  uint8_t block[64] = {};
  std::memcpy(block, b.bytes.data() + b.read, n);
  b.read += n;
  for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, block + r * 8, 8);
}

bool BinkVideoDecoder::DecodePlane(BitReader& reader, Plane& cur, const Plane& prev, bool chroma,
                                   bool alpha_plane) {
  BitReader bits = reader;  // kept in registers; pixel stores could alias it
  const bool ok = DecodePlaneFrom(bits, cur, prev, chroma, alpha_plane);
  reader = bits;
  return ok;
}

bool BinkVideoDecoder::DecodePlaneFrom(BitReader& bits, Plane& cur, const Plane& prev, bool chroma,
                                       bool alpha_plane) {
  const int bw = cur.width / 8, bh = cur.height / 8;
  const ptrdiff_t s = cur.width;
  const uint32_t wp = std::max<uint32_t>(chroma ? width_ >> 1 : width_, 8);
  const int per_block = BitLength(((wp + 7) >> 3) + 511);
  bundles_[kTypes].count_bits = per_block;
  bundles_[kSubTypes].count_bits = BitLength(((wp + 7) >> 4) + 511);
  bundles_[kColours].count_bits = BitLength(uint32_t(bw) * 64 + 511);
  bundles_[kPatterns].count_bits = BitLength(uint32_t(bw) * 8 + 511);
  bundles_[kXOff].count_bits = per_block;
  bundles_[kYOff].count_bits = per_block;
  bundles_[kIntraDc].count_bits = per_block;
  bundles_[kInterDc].count_bits = per_block;
  bundles_[kRuns].count_bits = BitLength(uint32_t(bw) * 48 + 511);

  for (int id = 0; id < kBundleCount; ++id) {
    Bundle& b = bundles_[id];
    if (id == kColours) {
      for (auto& t : high_trees_) ReadTree(bits, t);
      last_high_ = 0;
    }
    if (id != kIntraDc && id != kInterDc) ReadTree(bits, b.tree);
    b.decode = 0;
    b.read = 0;
    b.finished = false;
  }

  ref_first_ = prev.px.data();
  ref_last_ = ref_first_ + 8 * (ptrdiff_t(bh - 1) * s + bw - 1);

  for (int by = 0; by < bh; ++by) {
    if (!ReadBundles(bits)) return false;
    for (int bx = 0; bx < bw; ++bx) {
      const ptrdiff_t offset = ptrdiff_t(by) * 8 * s + bx * 8;
      uint8_t* dst = cur.px.data() + offset;
      const uint8_t* old = prev.px.data() + offset;
      const int type = NextValue(kTypes);
      switch (type) {
        case 0:
          CopyBlock(dst, old, s);
          break;
        case 1: {
          if ((by | bx) & 1) {
            ++bx;
            break;
          }
          const int area_w = std::min(16, cur.width - bx * 8);
          const int area_h = std::min(16, cur.height - by * 8);
          uint8_t scratch[64];
          bool drawn = true, known = true;
          switch (NextValue(kSubTypes)) {
            case 3:
              known = DecodeRunBlock(bits, scratch, 8);
              break;
            case 5:
              known = DecodeIntraBlock(bits, scratch, 8);
              break;
            case 8:
              DecodePatternBlock(scratch, 8);
              break;
            case 9:
              DecodeRawBlock(scratch, 8);
              break;
            case 6:
              FillBlock(dst, s, uint8_t(NextValue(kColours)), area_w, area_h);
              drawn = false;
              break;
            default:
              drawn = false;
              break;
          }
          if (drawn && known) {
            for (int r = 0; r < area_h; ++r)
              for (int c = 0; c < area_w; ++c) dst[r * s + c] = scratch[(r >> 1) * 8 + (c >> 1)];
          } else if (drawn) {
            FillUnknown(dst, old, s, area_w, area_h, alpha_plane);
          }
          ++bx;
          break;
        }
        case 2:
          CopyBlock(dst, MotionSource(old, s), s);
          break;
        case 3:
          if (!DecodeRunBlock(bits, dst, s)) FillUnknown(dst, old, s, 8, 8, alpha_plane);
          break;
        case 4: {
          CopyBlock(dst, MotionSource(old, s), s);
          int16_t residue[64] = {};
          const int count = int(bits.Read(7));
          ReadResidue(bits, residue, count);
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
              uint8_t& px = dst[r * s + c];
              px = uint8_t(px + (residue[r * 8 + c] & 0xFF));
            }
          break;
        }
        case 5:
          if (!DecodeIntraBlock(bits, dst, s)) FillUnknown(dst, old, s, 8, 8, alpha_plane);
          break;
        case 6:
          FillBlock(dst, s, uint8_t(NextValue(kColours)));
          break;
        case 7:
          CopyBlock(dst, MotionSource(old, s), s);
          // An unknown factor keeps the motion-compensated previous pixels.
          if (!DecodeInterBlock(bits, dst, s) && keyframe_) FillUnknown(dst, old, s, 8, 8, alpha_plane);
          break;
        case 8:
          DecodePatternBlock(dst, s);
          break;
        case 9:
          DecodeRawBlock(dst, s);
          break;
        default:
          FillBlock(dst, s, 0);
          break;
      }
    }
  }
  bits.AlignTo32();
  return true;
}

}  // namespace drev::cinedeck
