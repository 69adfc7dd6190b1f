// The scalar references of the vectorised colorops routines: tests prove the
// fast forms bit-identical against them, benchmarks compare the two.
#pragma once
#include <cstdint>

namespace tobra {

// Whether the AVX2 forms run: set from the processor at start-up; tests
// clear it to prove the SSE2 and scalar forms as well.
extern bool colorops_avx2;

// CompositeRGBTB pixel by pixel.
void CompositeRowRGBTScalar(uint8_t* dest, const uint8_t* source, int32_t count);

// One blur pass over count lines of length n (stride between neighbours
// along a line: step bytes; between lines: linestep bytes), tap[100 + i] for
// i in -r..r, written back line by line; scratch holds n bytes.
void GaussianPassScalar(uint8_t* buffer, int32_t n, int64_t step, int32_t count, int64_t linestep,
                        const float* tap, int32_t r, uint8_t* scratch);

}  // namespace tobra
