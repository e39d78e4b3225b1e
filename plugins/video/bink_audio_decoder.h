#pragma once
// Decodes the packets of one audio track (the real-DFT variant of the
// transform scheme) into float samples, interleaved for two channels.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drev::cinedeck {

class BinkAudioDecoder {
 public:
  BinkAudioDecoder(uint32_t sample_rate, uint32_t channels);

  // Appends the samples of one packet (its first four bytes included) to out;
  // answers the number of sample frames appended.
  size_t DecodePacket(const uint8_t* data, size_t size, std::vector<float>& out);
  void Reset();

  int frame_length() const { return n_; }
  int overlap() const { return overlap_; }

 private:
  void InverseTransform();

  uint32_t channels_;
  int n_ = 0;
  int overlap_ = 0;
  bool first_ = true;
  int num_bands_ = 0;
  std::vector<int> edges_;
  float quant_table_[96];
  float root_ = 0;
  size_t max_floats_per_packet_ = 0;
  std::vector<float> overlap_buf_;
  std::vector<float> block_;
  std::vector<std::complex<float>> fft_;
  std::vector<std::complex<float>> twiddles_;  // per butterfly length, concatenated
  std::vector<uint32_t> bit_reverse_;
};

}  // namespace drev::cinedeck
