#pragma once
// Coefficient readers, dequantisation, the integer inverse DCT and the
// conversion of decoded planes to RGBA. All work on one 8x8 block in place.
#include <cstddef>
#include <cstdint>

#include "bit_reader.h"

namespace drev::cinedeck {

// Reads the AC coefficients of a DCT block whose block[0] already holds the DC
// value. coded[] receives the coded positions that were read (at most 63);
// returns their number. The 4-bit quantiser index that follows is read into *quant.
int ReadDctCoefficients(BitReader& bits, int32_t block[64], uint8_t coded[64], int* quant);

// Scales block[0] and every coded coefficient by the factors of matrix (64
// factors by coded position). Products are taken in 64 bits. Answers false,
// leaving the block unchanged, when a factor needed is unknown (0).
bool Dequantise(int32_t block[64], const uint8_t* coded, int coded_count, const int32_t* matrix);

// Reads residue coefficients into a zeroed block; count is the 7-bit event budget.
void ReadResidue(BitReader& bits, int16_t block[64], int count);

// Inverse transform; Put writes clamped results, Add adds them to the pixels.
// They use vector instructions where the processor has them; the portable
// forms give the same bytes everywhere. block[] is scratch afterwards.
void IdctPut(int32_t block[64], uint8_t* dst, ptrdiff_t stride);
void IdctAdd(int32_t block[64], uint8_t* dst, ptrdiff_t stride);
void IdctPutPortable(int32_t block[64], uint8_t* dst, ptrdiff_t stride);
void IdctAddPortable(int32_t block[64], uint8_t* dst, ptrdiff_t stride);

// YCbCr (chroma at half resolution) plus optional alpha to RGBA rows.
void ConvertToRgba(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* cb, const uint8_t* cr,
                   ptrdiff_t c_stride, const uint8_t* alpha, ptrdiff_t a_stride, uint32_t width,
                   uint32_t height, uint8_t* rgba);

}  // namespace drev::cinedeck
