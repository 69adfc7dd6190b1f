// Runs a check with each vector form this processor has (AVX2, then SSE2),
// so the narrower form keeps its proofs on machines that have both.
#pragma once

#include <gtest/gtest.h>

#include "helpers/colorops_simd.h"

namespace tobra {

template <class F>
void ForEachVectorForm(F check) {
  const bool avx2 = colorops_avx2;
  for (bool use : {true, false}) {
    if (use && !avx2) continue;
    colorops_avx2 = use;
    SCOPED_TRACE(use ? "AVX2" : "SSE2");
    check();
  }
  colorops_avx2 = avx2;
}

}  // namespace tobra
