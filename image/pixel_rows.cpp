#include "image/pixel_rows.h"

#include "image/blendmodes.h"
#include "image/display.h"
#include "image/memory.h"

namespace tobra {

namespace {

// Converted rows pass the composite row as it is (its pixel 0 is x1); the
// direct converters index it from image pixel 0, so it is shifted back.
template <tmemconverter CONVERT>
void Converted(float, int32_t x1, int32_t y, int32_t x2, int32_t handle, const uint8_t* row) {
  MemoryRowWriteConverted(0, x1 * 4, y, x2 * 4 + 3, handle, row, CONVERT, 0);
}

template <void (*DIRECT)(int32_t, int32_t, int32_t, int32_t, const uint8_t*), int32_t PS>
void Direct(float, int32_t x1, int32_t y, int32_t x2, int32_t handle, const uint8_t* row) {
  DIRECT(x1 * PS, y, x2 * PS + PS - 1, handle, row - static_cast<int64_t>(x1) * PS);
}

void DirectHDR(float exposure, int32_t x1, int32_t y, int32_t x2, int32_t handle,
               const uint8_t* row) {
  ScreenRowHDR(exposure, x1 * 16, y, x2 * 16 + 15, handle, row - static_cast<int64_t>(x1) * 16);
}

}  // namespace

constexpr tlayoutrows layoutrows[pixellayoutcount] = {
    {OverRowRGB8, BlendRowRGB8, Converted<ScreenRowRGB8>},
    {OverRowRGB8, BlendRowLab8, Converted<ScreenRowLab8>},
    {OverRowCMYK8, BlendRowCMYK8, Direct<ScreenRowCMYK8, 8>},
    {OverRowGray8, BlendRowGray8, Direct<ScreenRowGray8, 2>},
    // The 16-bit layouts have no blend modes.
    {OverRowRGB16, nullptr, Direct<ScreenRowRGB16, 8>},
    {OverRowRGB16, nullptr, Converted<ScreenRowLab16>},
    {OverRowCMYK16, nullptr, Direct<ScreenRowCMYK16, 16>},
    {OverRowGray16, nullptr, Converted<ScreenRowGray16>},
    {OverRowHDR, BlendRowHDR, DirectHDR},
};

}  // namespace tobra
