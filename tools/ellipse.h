// The ellipse inscribed in a rectangle, into the selection (the circular
// selection) or painted into the current layer's edit target with the
// foreground colour (the plain circle tool); antialiased and feathered as
// the selection settings say.
#pragma once
#include <cstdint>

namespace tobra {

inline constexpr int32_t ellipseadd = 1;
inline constexpr int32_t ellipseinvert = 2;
inline constexpr int32_t ellipsesubtract = 3;
inline constexpr int32_t ellipsepaint = 4;

// Corners in any order. Returns the feather margin r: the rectangle written
// is x1 - r .. x2 + r, y1 - r .. y2 + r.
int32_t Ellipse(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode);

}  // namespace tobra
