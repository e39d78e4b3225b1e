#include "bink_video_decoder.h"

#include <algorithm>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// For a byte, the eight bytes (in memory order) that are 0xFF where its bit is set.
struct BitBytes {
  uint64_t mask[256];
};
constexpr BitBytes BuildBitBytes() {
  BitBytes t{};
  for (int v = 0; v < 256; ++v)
    for (int j = 0; j < 8; ++j)
      if ((v >> j) & 1) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        t.mask[v] |= uint64_t(0xFF) << (8 * (7 - j));
#else
        t.mask[v] |= uint64_t(0xFF) << (8 * j);
#endif
      }
  return t;
}
constexpr BitBytes kBitBytes = BuildBitBytes();

// Clears bytes (a multiple of 64) at a 16-byte aligned block with plain
// vector stores: the string store a memset of this size becomes takes longer
// to start than these take to run.
CINEDECK_INLINE void ZeroAligned(void* p, size_t bytes) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  auto* v = static_cast<__m128i*>(p);
  for (size_t i = 0; i < bytes / 16; i += 4) {
    _mm_store_si128(v + i, z);
    _mm_store_si128(v + i + 1, z);
    _mm_store_si128(v + i + 2, z);
    _mm_store_si128(v + i + 3, z);
  }
#else
  std::memset(p, 0, bytes);
#endif
}

// An 8x8 block of stride 8 to dst, two rows per 16-byte load.
CINEDECK_INLINE void CopyRows(const uint8_t* src, uint8_t* dst, ptrdiff_t stride) {
#if defined(__SSE2__)
  for (int r = 0; r < 8; r += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r * 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), v);
    _mm_storeh_pd(reinterpret_cast<double*>(dst + (r + 1) * stride), _mm_castsi128_pd(v));
  }
#else
  for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, src + r * 8, 8);
#endif
}

// An 8x8 block of stride 8 with every pixel as a 2x2 square, clipped to the
// area_w x area_h area at dst.
void DrawDoubled(const uint8_t* block, uint8_t* dst, ptrdiff_t stride, int area_w, int area_h) {
  for (int r = 0; r < area_h; r += 2) {
    const uint8_t* src = block + (r >> 1) * 8;
    uint8_t line[16];
#if defined(__SSE2__)
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_unpacklo_epi8(v, v));
#else
    for (int c = 0; c < 8; ++c) line[2 * c] = line[2 * c + 1] = src[c];
#endif
    if (area_w == 16 && r + 1 < area_h) {  // all but the plane's last column and row
      std::memcpy(dst + r * stride, line, 16);
      std::memcpy(dst + (r + 1) * stride, line, 16);
      continue;
    }
    std::memcpy(dst + r * stride, line, size_t(area_w));
    if (r + 1 < area_h) std::memcpy(dst + (r + 1) * stride, line, size_t(area_w));
  }
}

// Every byte value repeated over 16 bytes.
struct RepeatedBytes {
  alignas(16) uint8_t row[256][16];
};
constexpr RepeatedBytes BuildRepeatedBytes() {
  RepeatedBytes t{};
  for (int v = 0; v < 256; ++v)
    for (int j = 0; j < 16; ++j) t.row[v][j] = uint8_t(v);
  return t;
}
constexpr RepeatedBytes kRepeated = BuildRepeatedBytes();

// Run-scan patterns as raster positions of a scratch block: unknown positions
// go to a spare byte at 64; known[] counts the leading known positions and
// raster[] marks plain raster order.
struct RunScan {
  uint8_t pos[16][64];
  int known[16];
  bool raster[16];
};
constexpr RunScan BuildRunScan() {
  RunScan t{};
  for (int p = 0; p < 16; ++p) {
    t.known[p] = 64;
    t.raster[p] = true;
    for (int i = 0; i < 64; ++i) t.raster[p] = t.raster[p] && kRunPatterns.pos[p][i] == i;
    for (int i = 0; i < 64; ++i) {
      const int v = kRunPatterns.pos[p][i];
      t.pos[p][i] = uint8_t(v < 0 ? 64 : v);
      if (v < 0 && t.known[p] == 64) t.known[p] = i;
    }
  }
  return t;
}
constexpr RunScan kRunScan = BuildRunScan();

// Colour runs from this length on are read by several chains at once.
constexpr uint32_t kManyWayColours = 2048;
constexpr int kColourChains = 4;
constexpr uint32_t kLeadGroups = 8;  // groups of four colours a chain reads before its share

// The whole-colour table decodes a colour (its high and low code) in one
// lookup of kWholeBits bits where both codes fit, with one row per last high
// nibble. Rows of colours this long or longer use it (it is built per plane on
// first use); the chains above keep two lookups, which cost no more there than
// a branch to the colours that do not fit.
constexpr int kWholeBits = 12;
constexpr uint64_t kWholeMask = (uint64_t(1) << kWholeBits) - 1;
constexpr uint32_t kWholeColoursFrom = 512;

// The longest code of each code table.
constexpr std::array<uint32_t, 16> LongestCodes() {
  std::array<uint32_t, 16> t{};
  for (int table = 0; table < 16; ++table)
    for (int i = 0; i < 16; ++i) t[table] = std::max<uint32_t>(t[table], kCodeLengths[table][i]);
  return t;
}
constexpr std::array<uint32_t, 16> kLongestCode = LongestCodes();

// The pair lookup of a tree decodes two symbols at once where both codes fit
// kPairBits bits (one otherwise). Entries: the bits taken in bits 0-3, bit 7
// set for two symbols, the first symbol in bits 8-11, the second in 12-15
// (bits 4-5 clear: a window shifts by the entry itself).
// Bundle calls with this many symbols or more use it.
constexpr int kPairBits = 11;
constexpr uint64_t kPairMask = (uint64_t(1) << kPairBits) - 1;
constexpr uint32_t kPairsFrom = 256;
constexpr uint32_t kPairOfTwo = 128;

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
  whole_.assign(size_t(16) << kWholeBits, 0);
  const size_t blocks = size_t((width + 7) >> 3) * ((height + 7) >> 3);
  for (int i = 0; i < kBundleCount; ++i) {
    Bundle& b = bundles_[i];
    if (i == kIntraDc || i == kInterDc) {
      b.capacity = blocks * 32;
      b.words.assign(b.capacity, 0);
    } else {
      b.capacity = blocks * 64;
      b.bytes.assign(b.capacity + 16, 0);  // spare bytes for 16-byte reads of run colours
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

  current_ ^= 1;
  return true;
}

void BinkVideoDecoder::ConvertFrame(uint8_t* out, size_t size) {
  if (!out || size == 0) return;
  const PlaneSet& last = sets_[current_ ^ 1];
  const size_t full = size_t(width_) * height_ * 4;
  // A smaller buffer gets the first bytes of the whole image.
  if (size < full && rgba_.size() != full) rgba_.assign(full, 0);
  uint8_t* target = size >= full ? out : rgba_.data();
  ConvertToRgba(last.y.px.data(), last.y.width, last.cb.px.data(), last.cr.px.data(), last.cb.width,
                alpha_ ? last.a.px.data() : nullptr, last.a.width, width_, height_, target);
  if (target != out) std::memcpy(out, rgba_.data(), size);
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
    const uint8_t symbol = index < 16 ? tree.symbols[index] : 0;
    tree.lookup[peek] = uint16_t(kCodeLookup.length[tree.table][peek] | (symbol << 8));
  }
}

namespace {

// Every 8-bit peek matches a code of at most 7 bits (the trees are complete),
// so a colour takes at most 14 bits and four take at most 56.
constexpr bool CodesFitSevenBits() {
  for (int t = 0; t < 16; ++t)
    for (int b = 0; b < 256; ++b)
      if (kCodeLookup.length[t][b] > 7) return false;
  return true;
}
static_assert(CodesFitSevenBits());

// 64 bits from bit pos on (the next one in bit 0); bits past size read as zeros.
// Marked: a 1 above the 56 or more bits given, so that after some bits are
// dropped, pos rounded down to a byte plus the leading zeros is the new position.
template <bool kChecked>
CINEDECK_INLINE uint64_t LoadMarkedBits(const uint8_t* data, size_t size, uint64_t pos) {
  const uint64_t byte = pos >> 3;
  uint64_t w = 0;
  if (!kChecked || byte + 8 <= size) [[likely]] {
    std::memcpy(&w, data + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
  } else {
    for (uint64_t i = 0; i < 8 && byte + i < size; ++i) w |= uint64_t(data[byte + i]) << (8 * i);
  }
  return (w | uint64_t(1) << 63) >> (pos & 7);
}
CINEDECK_INLINE uint64_t MarkedPosition(uint64_t pos, uint64_t w) {
  return (pos & ~uint64_t(7)) + uint64_t(__builtin_clzll(w));
}

// One colour from the window w. high entries: the bits taken in bits 0-7, the
// high nibble times 16 in bits 8-15 and times 256 (the next lookup's row) from
// bit 16; low entries: the bits taken, then the low nibble. row is the last
// high nibble times 256.
CINEDECK_INLINE uint32_t ColourAt(const uint32_t* high, const uint16_t* low, uint64_t& w, uint32_t& row) {
  const uint32_t h = high[row | uint32_t(w & 0xFF)];
  w >>= (h & 63);
  const uint32_t l = low[w & 0xFF];
  w >>= (l & 63);
  row = h >> 16;
  return ((h | l) >> 8) & 0xFF;
}

// The two lookups of a colour whose codes together do not fit the
// whole-colour table: high entries (16 rows of 256) and low entries hold the
// bits taken in the low byte and the nibble in the high one. Answers an entry
// of the whole-colour table's form: the bits taken in bits 0-3, the colour in
// bits 8-15. row is the last high nibble shifted to the whole table's row.
CINEDECK_NOINLINE uint32_t SplitColour(const uint16_t* high, const uint16_t* low, uint64_t w, uint32_t row) {
  const uint32_t h = high[(row >> kWholeBits) << 8 | uint32_t(w & 0xFF)];
  const uint32_t l = low[(w >> (h & 0xFF)) & 0xFF];
  return ((h & 0xFF) + (l & 0xFF)) | (h >> 8) << 12 | (l >> 8) << 8;
}

// ColourAt with the row as a pointer into high: the add that makes it is then
// off the dependent chain of lookups.
CINEDECK_INLINE uint32_t ColourAtRow(const uint32_t* high, const uint16_t* low, uint64_t& w, const uint32_t*& row) {
  const uint32_t h = row[uint32_t(w & 0xFF)];
  w >>= (h & 63);
  const uint32_t l = low[w & 0xFF];
  w >>= (l & 63);
  row = high + (h >> 16);
  return ((h | l) >> 8) & 0xFF;
}

struct ColourChains {
  uint64_t pos[kColourChains];
  uint64_t guess[kColourChains];
  uint32_t row[kColourChains];
  // Per four colours of every chain: their colours at 4 * (chains * group +
  // chain), and their start at chains * group + chain (the last high nibble
  // there is the previous group's last colour's).
  uint8_t* colours;
  uint64_t* starts;
};

// Every chain reads 4 * groups colours, four (at most 56 bits) per 64-bit
// load. Unchecked: every load is known to lie within size.
template <bool kChecked>
CINEDECK_INLINE void ReadChainsInStep(const uint32_t* high, const uint16_t* low, const uint8_t* data, size_t size, uint32_t groups,
                      ColourChains& ch) {
  uint64_t pos[kColourChains];
  const uint32_t* row[kColourChains];
  for (int c = 0; c < kColourChains; ++c) {
    pos[c] = ch.pos[c];
    row[c] = high + ch.row[c];
  }
  uint8_t* colours = ch.colours;
  uint64_t* starts = ch.starts;
  for (uint32_t g = 0; g < groups; ++g, colours += 4 * kColourChains, starts += kColourChains) {
    uint64_t w[kColourChains];
    for (int c = 0; c < kColourChains; ++c) {
      starts[c] = pos[c];
      w[c] = LoadMarkedBits<kChecked>(data, size, pos[c]);
    }
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t)
      for (int c = 0; c < kColourChains; ++c) colours[c * 4 + t] = uint8_t(ColourAtRow(high, low, w[c], row[c]));
    for (int c = 0; c < kColourChains; ++c) pos[c] = MarkedPosition(pos[c], w[c]);
  }
  for (int c = 0; c < kColourChains; ++c) {
    ch.pos[c] = pos[c];
    ch.row[c] = uint32_t(row[c] - high);
  }
}

using ReadChainsFn = void (*)(const uint32_t*, const uint16_t*, const uint8_t*, size_t, uint32_t, ColourChains&);
template <bool kChecked>
void ReadChainsPortable(const uint32_t* high, const uint16_t* low, const uint8_t* data, size_t size, uint32_t groups,
                        ColourChains& ch) {
  ReadChainsInStep<kChecked>(high, low, data, size, groups, ch);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the shifts and leading-zero count that take no extra moves,
// where the processor has them.
template <bool kChecked>
__attribute__((target("bmi2,lzcnt"))) void ReadChainsBmi2(const uint32_t* high, const uint16_t* low,
                                                           const uint8_t* data, size_t size, uint32_t groups,
                                                           ColourChains& ch) {
  ReadChainsInStep<kChecked>(high, low, data, size, groups, ch);
}
bool HasBmi2() {
  __builtin_cpu_init();
  // Leading-zero count is asked of cpuid itself (extended leaf, ecx bit 5): not every
  // compiler knows a feature name for it.
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
  return __builtin_cpu_supports("bmi2") && lzcnt;
}
const bool kBmi2 = HasBmi2();
const ReadChainsFn kReadChains[2] = {kBmi2 ? ReadChainsBmi2<false> : ReadChainsPortable<false>,
                                     kBmi2 ? ReadChainsBmi2<true> : ReadChainsPortable<true>};
#else
const ReadChainsFn kReadChains[2] = {ReadChainsPortable<false>, ReadChainsPortable<true>};
#endif

// Groups first .. first + n of one chain to out.
void CopyChain(const uint8_t* colours, int chain, uint32_t first, uint32_t n, uint8_t* out) {
  for (uint32_t g = first; g < first + n; ++g, out += 4) std::memcpy(out, colours + size_t(g) * 4 * kColourChains + chain * 4, 4);
}

}  // namespace

// A long run of colours is one chain of dependent table lookups. Here several
// chains run side by side: the first from the run's start, each other one from
// where its share of the run is likely to begin (from the bits per colour of
// the last run), all a little past their share, recording where every fourth
// of their colours starts. Decoding is a function of the bit position and the
// last high nibble only, so once the true chain arrives at a start a chain
// recorded with the same last high nibble, that chain's colours from there on
// are the right ones. The true chain follows one chain up to where the next
// begins, then steps one colour at a time until it meets the next; where it
// meets none, it reads on one colour at a time.
void BinkVideoDecoder::ReadColoursManyWays(BitReader& reader, uint8_t* out, uint32_t count) {
  const uint32_t* high = &high_wide_[0][0];
  const uint16_t* low = bundles_[kColours].tree.lookup;
  const uint8_t* data = reader.data();
  const size_t size = reader.size();
  const uint64_t start = reader.position();
  const uint32_t share = count / (4 * kColourChains);  // groups of four colours per chain
  // Each chain past the first starts some colours before its share, so that it
  // has found the true colour boundaries where its share begins, and every
  // chain reads a little past its share, for a guess that falls short.
  const uint64_t lead = uint64_t(double(colour_bits_) * 4 * kLeadGroups);
  const uint32_t groups = share + share / 64 + kLeadGroups + 1;
  if (ahead_colours_.size() < size_t(groups) * 4 * kColourChains) {
    ahead_starts_.resize(size_t(groups) * kColourChains);
    ahead_colours_.resize(size_t(groups) * 4 * kColourChains);
  }
  ColourChains ch;
  ch.colours = ahead_colours_.data();
  ch.starts = ahead_starts_.data();
  uint64_t share_start[kColourChains];
  for (int c = 0; c < kColourChains; ++c) {
    share_start[c] = start + uint64_t(double(colour_bits_) * double(share) * 4 * c);
    ch.guess[c] = c == 0 ? start : std::max(start, share_start[c] - std::min(share_start[c], lead));
    ch.pos[c] = ch.guess[c];
    ch.row[c] = c == 0 ? uint32_t(last_high_) << 8 : 0;
  }
  uint32_t first_state[kColourChains];
  for (int c = 0; c < kColourChains; ++c) first_state[c] = ch.row[c] >> 8;
  // Unchecked loads where every one lies within the packet.
  const bool inside = (ch.guess[kColourChains - 1] + uint64_t(groups) * 4 * 14) / 8 + 16 <= size;
  kReadChains[inside ? 0 : 1](high, low, data, size, groups, ch);

  const uint64_t* s = ch.starts;
  auto start_of = [&](int c, uint32_t g) { return s[size_t(g) * kColourChains + c]; };
  // The last high nibble where a group starts: the previous group's last colour's.
  auto state_of = [&](int c, uint32_t g) {
    return g == 0 ? first_state[c] : uint32_t(ch.colours[(size_t(g) * kColourChains + c) * 4 - 4 * kColourChains + 3] >> 4);
  };
  uint32_t k = 0;
  uint64_t p = start;
  uint32_t r = uint32_t(last_high_) << 8;
  // Steps the true chain up to four colours from one load (at most 56 bits),
  // as long as stop(), asked at every colour boundary, answers false.
  auto step = [&](auto&& stop) CINEDECK_LAMBDA_INLINE {
    const uint64_t loaded = p;
    uint64_t w = LoadMarkedBits<true>(data, size, loaded);
    for (int t = 0; t < 4; ++t) {
      if (k == count || stop()) return true;
      out[k++] = uint8_t(ColourAt(high, low, w, r));
      p = MarkedPosition(loaded, w);
    }
    return false;
  };
  int c = 0;
  uint32_t j = 0;      // the group of chain c the true chain is at
  bool riding = true;  // the first chain starts where the true one does
  for (;;) {
    if (riding) {
      // Chain c's colours up to where the next chain begins (or to the end).
      const uint32_t limit = std::min(groups, j + (count - k) / 4);
      uint32_t g = j;
      if (c + 1 < kColourChains) {
        // Starts grow with g: the first at or past the next share, by halving.
        uint32_t lo = j, hi = limit;
        while (lo < hi) {
          const uint32_t mid = lo + (hi - lo) / 2;
          if (start_of(c, mid) < share_start[c + 1])
            lo = mid + 1;
          else
            hi = mid;
        }
        g = lo;
      } else {
        g = limit;
      }
      CopyChain(ch.colours, c, j, g - j, out + k);
      k += 4 * (g - j);
      if (g < groups) {
        p = start_of(c, g);
        r = state_of(c, g) << 8;
      } else {
        p = ch.pos[c];
        r = ch.row[c];
      }
    }
    if (++c == kColourChains) break;
    // Step until a start of chain c is met, or passed for good.
    j = 0;
    riding = false;
    const uint64_t guess = ch.guess[c];
    auto met = [&] {
      if (p < guess) return false;
      while (j < groups && start_of(c, j) < p) ++j;
      if (j == groups) return true;  // passed this chain
      riding = start_of(c, j) == p && state_of(c, j) == r >> 8;
      return riding;
    };
    while (!step(met)) {
    }
  }
  while (!step([] { return false; })) {
  }
  colour_bits_ = float(p - start) / float(count);
  reader.SeekTo(p);
  last_high_ = int(r >> 8);
}

// Colours: a high nibble from the tree that the previous high nibble selects,
// then a low nibble. Kept in one loop with the reader in registers: this is
// the hottest loop of raw and run blocks.
template <bool kSignMagnitude>
CINEDECK_INLINE void BinkVideoDecoder::ReadColours(BitReader& reader, uint8_t* out, uint32_t count, bool repeat) {
  if (!repeat && count >= kManyWayColours) {
    ReadColoursManyWays(reader, out, count);
    // Before revision 'i' a colour is a sign and magnitude byte around 128.
    if (kSignMagnitude)
      for (uint32_t i = 0; i < count; ++i)
        out[i] = (out[i] & 0x80) ? uint8_t(128 - (out[i] & 127)) : uint8_t(128 + out[i]);
    return;
  }
  BitReader bits = reader;  // kept in registers (see ReadBundles)
  const uint16_t* low = bundles_[kColours].tree.lookup;
  const uint32_t reads = repeat ? 1 : count;
  uint8_t v = 0;
  uint32_t i = 0;
  if (reads >= kWholeColoursFrom) {
    const uint16_t* whole = WholeColours();
    uint32_t row = uint32_t(last_high_) << kWholeBits;
    // A colour takes at most 14 bits: four per refill.
    for (; i + 4 <= reads; i += 4) {
      bits.Need(56);
      for (int k = 0; k < 4; ++k) {
        uint32_t e = whole[row | uint32_t(bits.Window() & kWholeMask)];
        if (e == 0) [[unlikely]]
          e = WholeMiss(bits.Window(), row);
        bits.Drop(int(e & 15));
        row = (e >> 12) << kWholeBits;
        uint8_t c = uint8_t(e >> 8);
        if (kSignMagnitude) c = (c & 0x80) ? uint8_t(128 - (c & 127)) : uint8_t(128 + c);
        out[i + k] = v = c;
      }
    }
    last_high_ = int(row >> kWholeBits);
  }
  int last = last_high_;
  auto one = [&]() {
    const uint32_t h = high_lookup_[last][bits.Window() & 0xFF];
    bits.Drop(int(h & 0xFF));
    const uint32_t l = low[bits.Window() & 0xFF];
    bits.Drop(int(l & 0xFF));
    last = int(h >> 8);
    uint8_t c = uint8_t((h >> 8 << 4) | (l >> 8));
    // Before revision 'i' a colour is a sign and magnitude byte around 128.
    if (kSignMagnitude) c = (c & 0x80) ? uint8_t(128 - (c & 127)) : uint8_t(128 + c);
    return c;
  };
  // A colour takes at most 16 bits: three per refill.
  for (; i + 3 <= reads; i += 3) {
    bits.Need(48);
    out[i] = one();
    out[i + 1] = one();
    out[i + 2] = v = one();
  }
  for (; i < reads; ++i) {
    bits.Need(16);
    out[i] = v = one();
  }
  if (repeat) std::memset(out, v, count);
  last_high_ = last;
  reader = bits;
}

// The whole-colour table of the plane's colour trees: cleared on first use,
// each row built when a colour first looks it up (see WholeMiss).
const uint16_t* BinkVideoDecoder::WholeColours() {
  if (whole_ready_) return whole_.data();
  // Only the rows built for an earlier plane hold entries.
  for (int s = 0; s < 16; ++s)
    if ((whole_rows_ >> s) & 1) std::memset(whole_.data() + (size_t(s) << kWholeBits), 0, sizeof(uint16_t) << kWholeBits);
  whole_rows_ = 0;
  whole_ready_ = true;
  return whole_.data();
}

// Row s of the whole-colour table (the colours after high nibble s).
void BinkVideoDecoder::BuildWholeRow(int s) {
  const Tree& low = bundles_[kColours].tree;
  const Tree& high = high_trees_[s];
  uint16_t* row = whole_.data() + (size_t(s) << kWholeBits);
  // Entries depend only on as many bits as the longest two codes take: fill
  // that many, then repeat them (all entries then fit). Otherwise the
  // entries that do not fit stay 0.
  const uint32_t longest = kLongestCode[high.table] + kLongestCode[low.table];
  const uint32_t filled = longest <= kWholeBits ? 1u << longest : 1u << kWholeBits;
  for (int i = 0; i < 16; ++i) {
    const uint32_t hc = kCodeValues[high.table][i], hl = kCodeLengths[high.table][i];
    for (int j = 0; j < 16; ++j) {
      const uint32_t length = hl + kCodeLengths[low.table][j];
      if (length > kWholeBits) continue;
      const uint32_t code = hc | uint32_t(kCodeValues[low.table][j]) << hl;
      const uint16_t e = uint16_t(length | uint32_t(high.symbols[i]) << 12 | uint32_t(low.symbols[j]) << 8);
      for (uint32_t k = code; k < filled; k += 1u << length) row[k] = e;
    }
  }
  for (uint32_t n = filled; n < (1u << kWholeBits); n *= 2) std::memcpy(row + n, row, n * sizeof(uint16_t));
}

// A colour whose whole-table entry is 0: its row is not built yet, or its
// codes do not fit.
uint32_t BinkVideoDecoder::WholeMiss(uint64_t w, uint32_t row) {
  const int s = int(row >> kWholeBits);
  if (!((whole_rows_ >> s) & 1)) {
    BuildWholeRow(s);
    whole_rows_ = uint16_t(whole_rows_ | 1u << s);
    const uint32_t e = whole_[row | uint32_t(w & kWholeMask)];
    if (e != 0) return e;
  }
  return SplitColour(&high_lookup_[0][0], bundles_[kColours].tree.lookup, w, row);
}

const uint16_t* BinkVideoDecoder::PairLookup(Bundle& b) {
  if (b.pairs_ready) return b.pairs.data();
  constexpr uint32_t kSize = 1u << kPairBits;
  b.pairs.resize(kSize);
  uint16_t* t = b.pairs.data();
  const Tree& tree = b.tree;
  for (int i = 0; i < 16; ++i) {
    const uint32_t c1 = kCodeValues[tree.table][i], l1 = kCodeLengths[tree.table][i];
    const uint32_t s1 = uint32_t(tree.symbols[i]) << 8;
    for (uint32_t k = c1; k < kSize; k += 1u << l1) t[k] = uint16_t(l1 | s1);
    for (int j = 0; j < 16; ++j) {
      const uint32_t length = l1 + kCodeLengths[tree.table][j];
      if (length > kPairBits) continue;
      const uint32_t code = c1 | uint32_t(kCodeValues[tree.table][j]) << l1;
      const uint16_t e = uint16_t(length | kPairOfTwo | s1 | uint32_t(tree.symbols[j]) << 12);
      for (uint32_t k = code; k < kSize; k += 1u << length) t[k] = e;
    }
  }
  b.pairs_ready = true;
  return t;
}

// The pair lookup laid out for run lengths: the bits taken in the low byte,
// the runs given (one or two) in the next, the runs themselves in the two
// high bytes (in memory order), so that both go out in one 16-bit store.
const uint32_t* BinkVideoDecoder::RunPairLookup(Bundle& b) {
  if (b.run_pairs_ready) return b.run_pairs.data();
  const uint16_t* pairs = PairLookup(b);
  constexpr uint32_t kSize = 1u << kPairBits;
  b.run_pairs.resize(kSize);
  for (uint32_t k = 0; k < kSize; ++k) {
    const uint32_t e = pairs[k];
    const uint8_t two[2] = {uint8_t((e >> 8) & 15), uint8_t(e >> 12)};
    uint16_t runs;
    std::memcpy(&runs, two, 2);
    b.run_pairs[k] = (e & 15) | (1 + ((e >> 7) & 1)) << 8 | uint32_t(runs) << 16;
  }
  b.run_pairs_ready = true;
  return b.run_pairs.data();
}

bool BinkVideoDecoder::ReadBundles(BitReader& reader) {
  bool ok = true;
  for (int id = 0; id < kBundleCount && ok; ++id) {
    Bundle& b = bundles_[id];
    if (b.finished || b.decode > b.read) continue;
    const uint32_t count = reader.Read(b.count_bits);
    if (count == 0) {
      b.finished = true;
      continue;
    }
    // Every value of this call must fit in the bundle's buffer.
    if (count > b.capacity - b.decode) {
      ok = false;
      break;
    }
    uint8_t* out = b.bytes.data() + b.decode;
    if (id == kColours) {
      const bool repeat = reader.Bit() != 0;
      if (revision_ < 'i')
        ReadColours<true>(reader, out, count, repeat);
      else
        ReadColours<false>(reader, out, count, repeat);
      b.decode += count;
      continue;
    }
    // A local copy (never passed on) keeps the reader in registers: the byte
    // stores below could otherwise alias it. Output goes through local
    // pointers for the same reason.
    BitReader bits = reader;
    switch (id) {
      case kTypes:
      case kSubTypes:
        if (bits.Bit()) {
          std::memset(out, int(bits.Read(4)), count);
          b.decode += count;
        } else {
          uint8_t* const end = out + count;
          uint8_t* const limit = b.bytes.data() + b.capacity;
          const Tree& tree = b.tree;
          int last = 0;
          while (out < end) {
            const int sym = DecodeSymbol(bits, tree);
            if (sym < 12) {
              *out++ = uint8_t(sym);
              last = sym;
            } else {
              static constexpr int kRun[4] = {4, 8, 12, 32};
              const int run = kRun[sym - 12];
              if (run > limit - out) {
                ok = false;
                break;
              }
              std::memset(out, last, size_t(run));
              out += run;
            }
          }
          b.decode = size_t(out - b.bytes.data());
        }
        break;
      case kPatterns: {
        const Tree& tree = b.tree;
        uint32_t i = 0;
        if (count >= kPairsFrom) {
          // Both nibbles of a pattern row in one lookup where they fit.
          const uint16_t* pairs = PairLookup(b);
          for (; i + 4 <= count; i += 4) {
            bits.Need(56);  // four rows take at most 56 bits
            for (int k = 0; k < 4; ++k) {
              const uint32_t e = pairs[bits.Window() & kPairMask];
              bits.Drop(int(e & 15));
              if (e & kPairOfTwo) [[likely]] {
                out[i + k] = uint8_t(e >> 8);
              } else {
                const int hi = DecodeSymbol(bits, tree);
                out[i + k] = uint8_t((e >> 8) | (hi << 4));
              }
            }
          }
        }
        for (; i < count; ++i) {
          const int lo = DecodeSymbol(bits, tree);
          const int hi = DecodeSymbol(bits, tree);
          out[i] = uint8_t(lo | (hi << 4));
        }
        b.decode += count;
        break;
      }
      case kXOff:
      case kYOff:
        if (bits.Bit()) {
          int v = int(bits.Read(4));
          if (v && bits.Bit()) v = -v;
          std::memset(out, uint8_t(v), count);
        } else {
          const Tree& tree = b.tree;
          for (uint32_t i = 0; i < count; ++i) {
            int v = DecodeSymbol(bits, tree);
            if (v && bits.Bit()) v = -v;
            out[i] = uint8_t(v);
          }
        }
        b.decode += count;
        break;
      case kIntraDc:
      case kInterDc: {
        int16_t* words = b.words.data() + b.decode;
        int16_t v;
        if (id == kIntraDc) {
          v = int16_t(bits.Read(11));
        } else {
          v = int16_t(bits.Read(10));
          if (v && bits.Bit()) v = int16_t(-v);
        }
        *words++ = v;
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
            *words++ = v;
          }
          left -= group;
        }
        b.decode += count;
        break;
      }
      case kRuns:
        if (bits.Bit()) {
          std::memset(out, int(bits.Read(4)), count);
        } else {
          const Tree& tree = b.tree;
          uint32_t i = 0;
          if (count >= kPairsFrom) {
            // One or two runs per lookup; a lookup takes at most 11 bits, so
            // five fit a refill, and they give at most ten runs. Only a
            // lookup, a shift and a mask stand between two lookups: the
            // window shifts by the entry itself, the bits taken are summed
            // beside it.
            const uint32_t* pairs = RunPairLookup(b);
            for (; i + 10 <= count;) {
              bits.Need(56);
              uint64_t w = bits.Window();
              int taken = 0;
              for (int k = 0; k < 5; ++k) {
                const uint32_t e = pairs[w & kPairMask];
                w >>= (e & 63);
                taken += int(e & 0xFF);
                const uint16_t two = uint16_t(e >> 16);
                std::memcpy(out + i, &two, 2);  // the second is overwritten next when e holds one run
                i += (e >> 8) & 0xFF;
              }
              bits.Drop(taken);
            }
          }
          for (; i < count; ++i) out[i] = uint8_t(DecodeSymbol(bits, tree));
        }
        b.decode += count;
        break;
    }
    reader = bits;
  }
  return ok;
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

bool BinkVideoDecoder::DecodeRunBlock(BitReader& reader, uint8_t* dst, ptrdiff_t stride, bool doubled, int area_w,
                                      int area_h) {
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

  // Pixels go to a raster scratch block first (unknown scan positions to its
  // spare last byte); whether the block may be drawn is known at the end.
  const int pattern = int(bits.Read(4));
  const uint8_t* scan = kRunScan.pos[pattern];
  uint8_t block[64 + 16];
  int i = 0;
  // Raster order: a run (at most 16 pixels) is one 16-byte store; the bytes
  // past the run are overwritten by the next runs or never drawn.
  const bool raster = kRunScan.raster[pattern];
  // Raster order with at least 64 run lengths and 64 colours left (at most
  // one of each per pixel): no run here can pass the end of its bundle, and
  // the first 32 runs take their one bit each from one window.
  if (raster && run_end - run_pos >= 64 && colour_end - colour_pos >= 64) {
    bits.Need(32);
    uint64_t flags = bits.Window();
    const uint8_t* rp = run_data + run_pos;
    const uint8_t* const rp_first = rp;
    const uint8_t* const rp_stop = rp + 32;
    const uint8_t* cp = colour_data + colour_pos;
    // Pointers rather than counts, so that a run costs one compare for the
    // block's end and one for the flags; a run of one colour copies that
    // colour's repeated row. A run that would reach the block's last two
    // pixels is left to the exact path below.
    uint8_t* at = block;
    uint8_t* const at_stop = block + 62;
    while (rp != rp_stop) {
      const size_t run = size_t(*rp) + 1;
      if (at + run > at_stop) break;
      ++rp;
      if (flags & 1) {
        std::memcpy(at, kRepeated.row[*cp], 16);
        ++cp;
      } else {
        std::memcpy(at, cp, 16);  // the buffer has 16 spare bytes
        cp += run;
      }
      flags >>= 1;
      at += run;
    }
    i = int(at - block);
    bits.Drop(int(rp - rp_first));
    run_pos = size_t(rp - run_data);
    colour_pos = size_t(cp - colour_data);
  }
  while (i < 63) {
    const int run = next_run() + 1;
    if (i + run > 64) break;
    const bool single = bits.Bit() != 0;
    const bool whole = colour_end - colour_pos >= size_t(run);
    if (raster && single) {
      std::memset(block + i, next_colour(), 16);
    } else if (raster && whole) {
      std::memcpy(block + i, colour_data + colour_pos, 16);  // the buffer has 16 spare bytes
      colour_pos += size_t(run);
    } else {
      const uint8_t* at = scan + i;
      if (single) {
        const uint8_t c = next_colour();
        for (int j = 0; j < run; ++j) block[at[j]] = c;
      } else if (whole) {
        const uint8_t* src = colour_data + colour_pos;
        for (int j = 0; j < run; ++j) block[at[j]] = src[j];
        colour_pos += size_t(run);
      } else {
        for (int j = 0; j < run; ++j) block[at[j]] = next_colour();
      }
    }
    i += run;
  }
  if (i == 63) block[scan[i++]] = next_colour();

  runs.read = run_pos;
  colours.read = colour_pos;
  reader = bits;
  // The positions written are the first i of the scan.
  if (i > kRunScan.known[pattern]) {
    missing_.run_patterns |= uint16_t(1u << pattern);
    return false;
  }
  if (doubled) {
    for (int k = 0; k < i; ++k) {
      const int p = scan[k];
      const int x = (p & 7) * 2, y = (p >> 3) * 2;
      for (int r = y; r < y + 2 && r < area_h; ++r)
        for (int c = x; c < x + 2 && c < area_w; ++c) dst[r * stride + c] = block[p];
    }
  } else if (i == 64) {
    CopyRows(block, dst, stride);
  } else {
    for (int k = 0; k < i; ++k) {
      const int p = scan[k];
      dst[(p & 7) + stride * (p >> 3)] = block[p];
    }
  }
  return true;
}

bool BinkVideoDecoder::DecodeIntraBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride, bool defer) {
  int32_t* block = idct_blocks_[idct_next_];
  ZeroAligned(block, sizeof(idct_blocks_[0]));
  uint8_t coded[64];
  block[0] = NextDc(kIntraDc);
  int quant = 0;
  const int n = ReadDctCoefficients(bits, block, coded, &quant);
  if (!Dequantise(block, coded, n, kQuantMatrices.intra[quant])) {
    missing_.intra_matrices |= uint16_t(1u << quant);
    return false;
  }
  Transform(dst, stride, false, defer);
  return true;
}

bool BinkVideoDecoder::DecodeInterBlock(BitReader& bits, uint8_t* dst, ptrdiff_t stride) {
  int32_t* block = idct_blocks_[idct_next_];
  ZeroAligned(block, sizeof(idct_blocks_[0]));
  uint8_t coded[64];
  block[0] = NextDc(kInterDc);
  int quant = 0;
  const int n = ReadDctCoefficients(bits, block, coded, &quant);
  if (!Dequantise(block, coded, n, kQuantMatrices.inter[quant])) {
    missing_.inter_matrices |= uint16_t(1u << quant);
    return false;
  }
  Transform(dst, stride, true, true);
  return true;
}

// The inverse transform of the block just read. Deferred, it runs after the
// next block's coefficients are read (or at the end of the plane): its vector
// loads then no longer wait on the coefficient stores just made. Blocks write
// only their own pixels, so the order does not change the picture.
void BinkVideoDecoder::Transform(uint8_t* dst, ptrdiff_t stride, bool add, bool defer) {
  FlushTransform();
  int32_t* block = idct_blocks_[idct_next_];
  if (!defer) {
    if (add)
      IdctAdd(block, dst, stride);
    else
      IdctPut(block, dst, stride);
    return;
  }
  pending_ = PendingTransform{dst, stride, add, idct_next_};
  idct_next_ ^= 1;
}

void BinkVideoDecoder::FlushTransform() {
  if (!pending_.dst) return;
  if (pending_.add)
    IdctAdd(idct_blocks_[pending_.slot], pending_.dst, pending_.stride);
  else
    IdctPut(idct_blocks_[pending_.slot], pending_.dst, pending_.stride);
  pending_.dst = nullptr;
}

void BinkVideoDecoder::DecodePatternBlock(uint8_t* dst, ptrdiff_t stride) {
  Bundle& colours = bundles_[kColours];
  Bundle& patterns = bundles_[kPatterns];
  if (colours.decode - colours.read >= 2 && patterns.decode - patterns.read >= 8) [[likely]] {
    // Each pattern row picks c1 or c0 for its eight pixels through a byte mask.
    const uint8_t* c = colours.bytes.data() + colours.read;
    const uint8_t* rows = patterns.bytes.data() + patterns.read;
    const uint64_t c0 = uint64_t(c[0]) * 0x0101010101010101ull, c1 = uint64_t(c[1]) * 0x0101010101010101ull;
    for (int r = 0; r < 8; ++r) {
      const uint64_t m = kBitBytes.mask[rows[r]];
      const uint64_t v = (c1 & m) | (c0 & ~m);
      std::memcpy(dst + r * stride, &v, 8);
    }
    colours.read += 2;
    patterns.read += 8;
    return;
  }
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
  if (n == 64) {
    CopyRows(b.bytes.data() + b.read, dst, stride);
    b.read += 64;
    return;
  }
  uint8_t block[64] = {};
  std::memcpy(block, b.bytes.data() + b.read, n);
  b.read += n;
  CopyRows(block, dst, stride);
}

bool BinkVideoDecoder::DecodePlane(BitReader& reader, Plane& cur, const Plane& prev, bool chroma,
                                   bool alpha_plane) {
  BitReader bits = reader;  // kept in registers; pixel stores could alias it
  const bool ok = DecodePlaneFrom(bits, cur, prev, chroma, alpha_plane);
  FlushTransform();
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
      for (int t = 0; t < 16; ++t) {
        ReadTree(bits, high_trees_[t]);
        std::memcpy(high_lookup_[t], high_trees_[t].lookup, sizeof(high_lookup_[t]));
        for (int peek = 0; peek < 256; ++peek) {
          const uint32_t e = high_lookup_[t][peek], hi = e >> 8;
          high_wide_[t][peek] = (e & 0xFF) | hi << 12 | hi << 24;
        }
      }
      last_high_ = 0;
      whole_ready_ = false;
    }
    if (id != kIntraDc && id != kInterDc) ReadTree(bits, b.tree);
    b.pairs_ready = false;
    b.run_pairs_ready = false;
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
              // Drawn straight into the area: a run block that stops early
              // leaves the rest of the area as it was.
              if (!DecodeRunBlock(bits, dst, s, true, area_w, area_h))
                FillUnknown(dst, old, s, area_w, area_h, alpha_plane);
              drawn = false;
              break;
            case 5:
              known = DecodeIntraBlock(bits, scratch, 8, false);  // drawn from scratch right away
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
            DrawDoubled(scratch, dst, s, area_w, area_h);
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
          alignas(16) int16_t residue[64];
          ZeroAligned(residue, sizeof residue);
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
          if (!DecodeIntraBlock(bits, dst, s, true)) FillUnknown(dst, old, s, 8, 8, alpha_plane);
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
