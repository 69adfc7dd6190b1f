// The routines and option lists of the blur module, by topic: the
// neighbourhood blurs (blur_neighbourhood), the directional blurs
// (blur_directional), Gaussian blur and Depth of field (blur). Their rows
// are blurrows, in blur.cpp.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

void ApplyBlur(tplgsdk& sdk, int32_t n);
void CrossBlurOptions(tplgsdk& sdk, int32_t n);
void ApplyCrossBlur(tplgsdk& sdk, int32_t n);
void ApplyDiagonalBlur(tplgsdk& sdk, int32_t n);
void ApplyFireBlur(tplgsdk& sdk, int32_t n);
void SmartBlurOptions(tplgsdk& sdk, int32_t n);
void ApplySmartBlur(tplgsdk& sdk, int32_t n);
void AreaBlurOptions(tplgsdk& sdk, int32_t n);
void ApplyAreaBlur(tplgsdk& sdk, int32_t n);

void MotionBlurOptions(tplgsdk& sdk, int32_t n);
void ApplyMotionBlur(tplgsdk& sdk, int32_t n);
void RadialBlurOptions(tplgsdk& sdk, int32_t n);
void ApplyRadialBlur(tplgsdk& sdk, int32_t n);
void ZoomBlurOptions(tplgsdk& sdk, int32_t n);
void ApplyZoomBlur(tplgsdk& sdk, int32_t n);

// The integer quotient of a sum by a fixed count, by a multiplication:
// exact for every sum with sum x count < 2^32 (a mean of bytes over at most
// 4104 samples).
struct tdivider {
  uint64_t m;
  explicit tdivider(uint32_t count) : m((uint64_t(1) << 32) / count + 1) {}
  uint32_t operator()(uint32_t sum) const { return uint32_t((sum * m) >> 32); }
};

// The skip mask of a Quality menu entry (1 "low" .. 3 "high"): points k
// with k AND mask not 0 are left out.
int32_t QualitySkipMask(int32_t quality);

}  // namespace tobra
