/*
 * Turns audio packets into float samples: each block's coefficients are read, scaled by band, put
 * through an inverse real DFT and crossfaded with the end of the block before. The constructor
 * derives block size, band edges and lookup tables from the sample rate and channel count.
 * DecodePacket fills block_, which InverseTransform overwrites with samples. The saved tail and
 * first_ carry over between packets, so packets must be decoded in stream order, with Reset called
 * before a jump.
 */
#include "bink_audio_decoder.h"

#include <algorithm>
#include <cmath>

#include "bink_tables.h"
#include "bit_reader.h"

namespace drev::cinedeck {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fields come in the order exponent, mantissa, sign, and the value is mantissa * 2^(exponent -
// 23): exponent 24 with mantissa 3 gives 6, or -6 if the last bit is set.
float ReadPackedFloat(BitReader& bits) {
  const int exponent = int(bits.Read(5));
  const uint32_t mantissa = bits.Read(23);
  float v = std::ldexp(float(mantissa), exponent - 23);
  if (bits.Bit()) v = -v;
  return v;
}

}  // namespace

BinkAudioDecoder::BinkAudioDecoder(uint32_t sample_rate, uint32_t channels) : channels_(channels) {
  int bits = sample_rate < 22050 ? 9 : (sample_rate < 44100 ? 10 : 11);
  uint64_t band_rate = sample_rate;
  // Two channels are coded interleaved in one transform, so block and band rate both double. 44100
  // Hz stereo gives 12 bits: n_ = 4096, overlap_ = 256, half = 44100.
  if (channels == 2) {
    ++bits;
    band_rate *= 2;
  }
  n_ = 1 << bits;
  overlap_ = n_ / 16;
  const uint64_t half = (band_rate + 1) / 2;
  num_bands_ = 25;
  // Bands stop at the first critical frequency at or above half the band rate: 22050 Hz mono has
  // half = 11025, and 12000 ends it at 23 bands.
  for (int k = 1; k <= 25; ++k) {
    if (uint64_t(kCriticalFrequencies[k - 1]) >= half) {
      num_bands_ = k;
      break;
    }
  }
  edges_.assign(size_t(num_bands_) + 1, 0);
  // Slots 0 and 1 are read as packed floats, so the banded coefficients start at 2. Later edges
  // are rounded down to even to keep real and imaginary parts in one band: 100 * 4096 / 44100 = 9
  // becomes 8.
  edges_[0] = 2;
  for (int k = 1; k < num_bands_; ++k)
    edges_[k] = half ? int((uint64_t(kCriticalFrequencies[k - 1]) * uint64_t(n_) / half) & ~uint64_t(1)) : n_;
  edges_[num_bands_] = n_;
  root_ = 2.0f / (std::sqrt(float(n_)) * 32768.0f);
  for (int i = 0; i < 96; ++i) quant_table_[i] = std::exp(float(i) * 0.15289165f) * root_;

  // A packet never yields more than a few seconds of sound; anything past that
  // is a damaged packet and is not decoded. Only one and two channels change
  // the float count per second (more are coded like one), so a channel count
  // from the file does not scale the budget.
  max_floats_per_packet_ = std::max<size_t>(size_t(sample_rate) * (channels == 2 ? 2 : 1) * 4, size_t(n_));
  overlap_buf_.assign(size_t(n_), 0.0f);
  // The two extra slots hold the Nyquist pair at n and n + 1.
  block_.assign(size_t(n_) + 2, 0.0f);
  fft_.assign(size_t(n_), {});

  bit_reverse_.resize(size_t(n_));
  for (int i = 0; i < n_; ++i) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1u << (bits - 1 - b);
    bit_reverse_[size_t(i)] = r;
  }
  // Twiddles advance by one rotation per step, in single precision.
  for (int len = 2; len <= n_; len <<= 1) {
    const float angle = float(2.0 * kPi / double(len));
    const std::complex<float> step(std::cos(angle), std::sin(angle));
    std::complex<float> w(1.0f, 0.0f);
    for (int j = 0; j < len / 2; ++j) {
      twiddles_.push_back(w);
      w *= step;
    }
  }
}

void BinkAudioDecoder::Reset() {
  std::fill(overlap_buf_.begin(), overlap_buf_.end(), 0.0f);
  first_ = true;
}

void BinkAudioDecoder::InverseTransform() {
  const int n = n_;
  const int half = n / 2;
  // Half spectrum X_k = s[2k] + j s[2k+1], completed by conjugate symmetry.
  for (int k = 0; k <= half; ++k) fft_[size_t(k)] = {block_[size_t(2 * k)], block_[size_t(2 * k + 1)]};
  for (int k = 1; k < half; ++k) fft_[size_t(n - k)] = std::conj(fft_[size_t(k)]);
  for (int i = 0; i < n; ++i) {
    const uint32_t r = bit_reverse_[size_t(i)];
    // Swapping only when r is larger exchanges each pair once; a second swap would undo it.
    if (r > uint32_t(i)) std::swap(fft_[size_t(i)], fft_[r]);
  }
  size_t tw = 0;
  for (int len = 2; len <= n; len <<= 1) {
    const int h = len / 2;
    const std::complex<float>* w = twiddles_.data() + tw;
    for (int i = 0; i < n; i += len) {
      for (int j = 0; j < h; ++j) {
        const std::complex<float> u = fft_[size_t(i + j)];
        const std::complex<float> v = fft_[size_t(i + j + h)] * w[j];
        fft_[size_t(i + j)] = u + v;
        fft_[size_t(i + j + h)] = u - v;
      }
    }
    tw += size_t(h);
  }
  // Together with root_ in the coefficients, this makes the overall factor sqrt(n) / 32768.
  const float scale = float(half);
  for (int i = 0; i < n; ++i) block_[size_t(i)] = scale * fft_[size_t(i)].real();
}

size_t BinkAudioDecoder::DecodePacket(const uint8_t* data, size_t size, std::vector<float>& out) {
  if (!data || size == 0) return 0;
  BitReader bits(data, size, false);
  bits.Skip(32);
  if (bits.remaining() <= 32) return 0;
  const size_t start_size = out.size();
  size_t frames = 0;
  const int n = n_;
  float quant[25];
  for (;;) {
    if (out.size() - start_size + size_t(n) > max_floats_per_packet_) break;
    std::fill(block_.begin(), block_.end(), 0.0f);
    block_[0] = ReadPackedFloat(bits) * root_;
    block_[1] = ReadPackedFloat(bits) * root_;
    // Indices above 95 are clamped to the table's last entry.
    for (int k = 0; k < num_bands_; ++k) quant[k] = quant_table_[std::min<uint32_t>(bits.Read(8), 95)];
    int b = 0;
    float q = quant[0];
    int i = 2;
    while (i < n) {
      int length = 8;
      // A run is 8 coefficients unless flagged; then the table gives 16 to 512, cut off at the
      // block's end.
      if (bits.Bit()) length = 8 * kAudioRunLengths[bits.Read(4)];
      const int end = std::min(n, i + length);
      const int width = int(bits.Read(4));
      if (width == 0) {
        i = end;
        while (b < num_bands_ && edges_[size_t(b)] < end) q = quant[b++];
      } else {
        for (; i < end; ++i) {
          if (b < num_bands_ && i == edges_[size_t(b)]) q = quant[b++];
          const uint32_t v = bits.Read(width);
          float c = 0.0f;
          if (v) {
            c = q * float(v);
            // A sign bit follows only nonzero values, so reading one after a zero would shift
            // everything behind it.
            if (bits.Bit()) c = -c;
          }
          block_[size_t(i)] = c;
        }
      }
    }
    // Real-DFT layout: odd coefficients negated, the Nyquist term moved to N.
    for (int k = 3; k < n; k += 2) block_[size_t(k)] = -block_[size_t(k)];
    block_[size_t(n)] = block_[1];
    block_[1] = 0.0f;
    block_[size_t(n) + 1] = 0.0f;
    InverseTransform();

    // The weights move linearly from the old tail to the new block: with an overlap of 256, k = 0
    // is all old and k = 128 half of each. The first block has no predecessor and goes out
    // unblended.
    if (!first_) {
      const float total = float(overlap_);
      for (int k = 0; k < overlap_; ++k) {
        const float w = float(k);
        block_[size_t(k)] = (overlap_buf_[size_t(k)] * (total - w) + block_[size_t(k)] * w) / total;
      }
    }
    std::copy(block_.begin() + (n - overlap_), block_.begin() + n, overlap_buf_.begin());
    // The tail is held back for the next crossfade, so a 4096 block yields 3840 floats, or 1920
    // stereo frames.
    out.insert(out.end(), block_.begin(), block_.begin() + (n - overlap_));
    first_ = false;
    frames += channels_ == 2 ? size_t(n - overlap_) / 2 : size_t(n - overlap_);

    // Each further block starts on a 32-bit boundary.
    bits.AlignTo32();
    if (bits.remaining() <= 32) break;
  }
  return frames;
}

}  // namespace drev::cinedeck
