// The grid the configuration asks for: the style and the low byte of each
// colour component reach the compositor's rows.
#include "system/transparencygrid.h"

#include <gtest/gtest.h>

#include "system/config_keys.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "platform/core/little_endian.h"

namespace tobra {
namespace {

TEST(TransparencyGrids, CustomColoursTakeTheLowBytes) {
  const int32_t style = ImageBackground;
  ImageBackground = 4;
  ImageBackgroundColor1[0] = 300, ImageBackgroundColor1[1] = 0, ImageBackgroundColor1[2] = 0;
  ImageBackgroundColor2[0] = 46, ImageBackgroundColor2[1] = 101, ImageBackgroundColor2[2] = 150;
  BuildTransparencyGrids();
  EXPECT_EQ(CheckerboardPixel(layoutrgb8, 0, 0)[0], 44);
  // Colour 2 in grey: (46 + 101 + 150) div 3 = 99, at 16 bits 99 x 257.
  EXPECT_EQ(CheckerboardPixel(layoutgrey8, 0, 8)[0], 99);
  EXPECT_EQ(LoadLE16(CheckerboardPixel(layoutgrey16, 1, 0)), 25443);
  ImageBackground = style;
  BuildTransparencyGrids();
}

}  // namespace
}  // namespace tobra
