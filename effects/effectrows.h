// Row procedures the effect routines share for 8-bit pixels of 4 bytes
// (colours from byte 0, transparency at byte 3). Each has a plain form and,
// where the processor has AVX2 (colorops_avx2), a vector form that performs
// the same single-precision operations lane by lane in the same order, so
// both write the same bytes.
#pragma once
#include <cstdint>

namespace tobra {

// n pixels' bytes as floats, the transparency byte as 255 minus it (what
// the blurs sum).
void LineToFloats4(const uint8_t* p, int32_t n, float* out);

// Pixels from..to-1 of a float line (LineToFloats4): for each byte the sum
// over taps i = -h..h, in that order, of line[byte + 4i] x w[100 + i], each
// product and each addition rounded to a float; written as 255 where the
// sum reaches it, else rounded half up, the transparency byte as 255 minus
// that. Every tap must lie on the line: h <= from, to - 1 + h < its length.
void WeightedTaps4(const float* line, uint8_t* out, int32_t from, int32_t to, const float* w,
                   int32_t h);

// n pixels, each byte the sum over t = 0..taps-1, in that order, of
// rows[t][byte] x weights[t] (the transparency byte as 255 minus it),
// written as WeightedTaps4 writes.
void WeightedRows4(const uint8_t* const* rows, const float* weights, int32_t taps, uint8_t* out,
                   int32_t n);

// The same from float copies of the rows (LineToFloats4: transparency bytes
// already 255 minus them), n pixels from a multiple of 4 bytes in.
void WeightedFloatRows4(const float* const* rows, const float* weights, int32_t taps, uint8_t* out,
                        int32_t n);

// The sharpening of n pixels from their blurred bytes: each colour byte
// (original - blurred) x amount + blurred in floats, rounded half up and
// limited to 0..255; the transparency byte stays the blurred one. In place
// on blurred.
void UnsharpCombine4(const uint8_t* original, uint8_t* blurred, float amount, int32_t n);

// n pixels of an integer kernel of size x size cells k[dy][dx]: rows[dy]
// holds the pixels of its row from (size / 2) pixels left of the first
// output pixel on. Each byte is the sum of the cells times the bytes under
// them, divided by divisor (towards zero; 0 leaves it), limited to 0..255.
void KernelRows4(const uint8_t* const* rows, const int32_t* k, int32_t size, int32_t divisor,
                 uint8_t* out, int32_t n);

}  // namespace tobra
