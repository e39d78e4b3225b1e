#pragma once
// A small encoder of the movie format for tests: it writes the container, the
// bit stream, the Huffman trees and the block types the plug-in decodes, from
// block descriptions whose decoded planes the tests know in advance.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drev::test::video {

class BitWriter {
 public:
  void Put(uint32_t value, int bits);  // least significant bit first
  void AlignTo32();
  size_t bit_count() const { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

enum BlockType : int {
  kSkip = 0,
  kScaled = 1,
  kMotion = 2,
  kRun = 3,
  kResidue = 4,
  kIntra = 5,
  kFill = 6,
  kInter = 7,
  kPattern = 8,
  kRaw = 9,
  kClear = 10,
};

struct BlockDesc {
  int type = kSkip;
  int sub_type = kFill;        // inner type of a scaled block: kRun, kIntra, kFill, kPattern, kRaw
  int dx = 0, dy = 0;          // motion, residue, inter (-15 .. 15)
  uint8_t colour = 0;          // fill
  uint8_t c0 = 0, c1 = 0;      // pattern colours
  uint8_t pattern[8] = {};     // pattern rows, bit j = column j
  uint8_t pixels[64] = {};     // raw: raster order; run: in the order of the run pattern
  int run_pattern = 11;
  // Run lengths (1 .. 16, one colour each, from pixels[]) written instead of
  // runs that cover the block; the first run that would pass the end of the
  // block ends it, leaving the rest of the block to the decoder.
  std::vector<int> forced_runs;
  int dc = 0;                  // intra 0 .. 2047, inter -1023 .. 1023
  int quant = 0;               // matrix index
  int32_t ac[64] = {};         // DCT coefficients by coded position 1 .. 63
  int16_t residue[64] = {};    // residue by block position (raster)
};

struct PlaneDesc {
  int blocks_w = 0, blocks_h = 0;
  std::vector<BlockDesc> blocks;  // row-major; cells covered by a scaled block are ignored
  BlockDesc& at(int bx, int by) { return blocks[size_t(by) * blocks_w + bx]; }
};

struct VideoLayout {
  uint32_t width = 0, height = 0;
  char revision = 'i';
  bool alpha = false;
  int luma_blocks_w() const { return int((width + 7) >> 3); }
  int luma_blocks_h() const { return int((height + 7) >> 3); }
  int chroma_blocks_w() const { return int((width + 15) >> 4); }
  int chroma_blocks_h() const { return int((height + 15) >> 4); }
  PlaneDesc MakeLuma() const;
  PlaneDesc MakeChroma() const;
};

struct FrameDesc {
  PlaneDesc y, cb, cr, a;
};

// Encodes one video packet. tree_seed varies the Huffman tables and symbol orders.
std::vector<uint8_t> EncodeVideoPacket(const VideoLayout& layout, const FrameDesc& frame,
                                       uint32_t tree_seed = 1);

// Audio: the real-DFT transform variant.
struct AudioLayout {
  int frame_length = 0;  // N
  int overlap = 0;
  int num_bands = 0;
  std::vector<int> edges;  // num_bands + 1
  float root = 0;
  static AudioLayout For(uint32_t sample_rate, uint32_t channels);
  float Quant(int index) const;  // quantiser of an 8-bit band index
};

struct PackedFloat {
  uint32_t mantissa = 0;  // 23 bits
  int exponent = 0;       // 5 bits
  bool negative = false;
  double value() const;
};

struct AudioBlockDesc {
  PackedFloat s0, s1;
  std::vector<int> band_quant;  // num_bands indices (0 .. 95)
  std::vector<int32_t> values;  // N entries; 2 .. N-1 are coded (magnitude < 32768)
};

std::vector<uint8_t> EncodeAudioPacket(const AudioLayout& layout, const std::vector<AudioBlockDesc>& blocks);

struct AudioTrackDesc {
  uint16_t sample_rate = 22050;
  uint16_t channels = 1;
  bool dct = false;
};

struct MovieFrameDesc {
  bool keyframe = false;
  std::vector<std::vector<uint8_t>> audio;  // per track; empty writes a size of 0
  std::vector<uint8_t> video;
};

struct MovieDesc {
  char revision = 'i';
  uint32_t width = 0, height = 0;
  uint32_t rate_num = 30, rate_den = 1;
  bool alpha = false;
  std::vector<AudioTrackDesc> tracks;
  std::vector<MovieFrameDesc> frames;
};

std::vector<uint8_t> WriteMovie(const MovieDesc& movie);

}  // namespace drev::test::video
