// Device colours and the routine table on real SDL surfaces of every format.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/screen/caspeno.h"
#include "platform/core/caspeno_tables.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

// Checks the colour conversions and the table of drawing routines against SDL's view of each
// surface format. The parameterised tests run once per entry of DepthCases: SetUp installs a small
// surface of that format, which sets the global depth, byte count, white and conversion functions,
// and the bodies compare these with the case and with SDL. The plain tests instead ask for
// conversions by depth, derive formats directly, or install two screens in turn to see the slots
// change. An installed screen is uninstalled before its surface is freed.
class ScreenCase : public ::testing::TestWithParam<tdepthcase> {
 protected:
  void SetUp() override {
    UsePrivateLog();
    surface = MakeSurface(GetParam(), 16, 8);
    // A fatal failure here skips the install and the test body, but TearDown still runs;
    // SDL_FreeSurface accepts a null pointer.
    ASSERT_NE(surface, nullptr);
    InstallScreen(surface);
  }
  void TearDown() override {
    UninstallScreen();
    SDL_FreeSurface(surface);
  }
  SDL_Surface* surface = nullptr;
};

TEST_P(ScreenCase, FormatFactsAndWhite) {
  const tdepthcase& c = GetParam();
  EXPECT_EQ(screendepth, c.depth);
  EXPECT_EQ(IsRGB, c.isrgb);
  EXPECT_EQ(IsRGBEndian, c.isrgbendian);
  const uint32_t whites[] = {255, 0x7FFF, 0xFFFF, 0xFFFFFFFF};
  const int idx = c.depth == 8 ? 0 : c.depth == 15 ? 1 : c.depth == 16 ? 2 : 3;
  EXPECT_EQ(whitecolor, whites[idx]);
  // Storage size follows the bits, not the depth: a depth of 15 occupies 16 bits, so 2 bytes.
  EXPECT_EQ(bytesperpixel, c.bits / 8);
  // White from the conversion and whitecolor agree on the colour bits.
  const uint32_t colourbits = c.depth == 8 ? 0xFF : (c.rmask | c.gmask | c.bmask);
  EXPECT_EQ(rgbtocolor(255, 255, 255) & colourbits, whitecolor & colourbits);
}

// Every conversion, read by SDL's own view of the surface format, lands
// within the format's quantisation of the asked colour; and colortorgb
// inverts rgbtocolor to the same precision.
TEST_P(ScreenCase, ConversionsAgreeWithSdlsFormat) {
  const tdepthcase& c = GetParam();
  // The bounds follow the step between levels. At 8 bits red and green have 8 levels (255 / 7 is
  // about 36) and blue has 4 (255 / 3 is 85). A 5-bit channel steps by about 8, so rounding to the
  // nearest level costs up to 4, plus 1 for rounding when widened again; 6 bits give 2 plus 1.
  const int tr = c.depth == 8 ? 36 : c.depth == 32 ? 0 : 5;
  const int tg = c.depth == 8 ? 36 : c.depth == 32 ? 0 : (c.depth == 16 ? 3 : 5);
  const int tb = c.depth == 8 ? 85 : c.depth == 32 ? 0 : 5;
  // Different starts and steps keep the three channels mostly unequal, so exchanged channels would
  // show. Red reaches both 0 and 255.
  for (int r = 0; r < 256; r += 15)
    for (int g = 3; g < 256; g += 17)
      for (int b = 1; b < 256; b += 19) {
        const uint32_t dc = rgbtocolor(r, g, b);
        Uint8 sr, sg, sb;
        SDL_GetRGB(dc, surface->format, &sr, &sg, &sb);
        ASSERT_LE(std::abs(sr - r), tr) << r << "," << g << "," << b;
        ASSERT_LE(std::abs(sg - g), tg) << r << "," << g << "," << b;
        ASSERT_LE(std::abs(sb - b), tb) << r << "," << g << "," << b;
        int32_t br = -1, bg = -1, bb = -1;
        colortorgb(dc, br, bg, bb);
        // The 8-bit read-back does not widen the levels (white is 224,224,192).
        const int slack = c.depth == 8 ? 2 * tr : 0;
        ASSERT_LE(std::abs(br - r), c.depth == 8 ? slack : tr);
        ASSERT_LE(std::abs(bg - g), c.depth == 8 ? slack : tg);
        ASSERT_LE(std::abs(bb - b), c.depth == 8 ? 2 * tb : tb);
      }
}

TEST_P(ScreenCase, RowConversionsMatchSingleOnesAndKeepByteOrder) {
  const uint8_t src[5 * 4] = {200, 100, 50, 9, 1, 2, 3,   9,  255, 255,
                              255, 9,   0,  0, 0, 9, 128, 64, 32,  9};
  // Four spare bytes after the longest possible row keep the 0xAB filler, which reveals a write
  // past the end.
  uint8_t dst[5 * 4 + 4];
  std::memset(dst, 0xAB, sizeof dst);
  rgbrowtocolor(src, 4, 5, dst);
  for (int i = 0; i < 5; ++i) {
    uint32_t v = 0;
    // Puts the pixel together with its lowest byte first, which pins the byte order in memory
    // regardless of the machine running the test.
    for (int k = 0; k < bytesperpixel; ++k) v |= uint32_t{dst[i * bytesperpixel + k]} << (8 * k);
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(v, rgbtocolor(src[4 * i], src[4 * i + 1], src[4 * i + 2]) &
                     (bytesperpixel == 4 ? 0xFFFFFFFFu : (1u << (8 * bytesperpixel)) - 1));
  }
  EXPECT_EQ(dst[5 * bytesperpixel], 0xAB) << "wrote past the row";
  // Packed RGB (step 3) gives the same pixels.
  const uint8_t packed[6] = {200, 100, 50, 1, 2, 3};
  uint8_t dst3[8] = {};
  rgbrowtocolor(packed, 3, 2, dst3);
  // The packed source repeats the first two pixels of the longer row, so the output bytes must be
  // identical.
  EXPECT_EQ(std::memcmp(dst3, dst, 2 * bytesperpixel), 0);
  // Back: three bytes per pixel at the step, the fourth left alone.
  uint8_t back[5 * 4];
  std::memset(back, 0xCD, sizeof back);
  colorrowtorgb(dst, 5, back, 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back[4 * i + 3], 0xCD);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ScreenCase, ::testing::ValuesIn(DepthCases()),
                         [](const auto& info) { return DepthCaseName(info.param); });

// The documented values, one screen format at a time.
TEST(DeviceColours, DocumentedVectors) {
  // No screen is installed in this test, so the tables are set up by hand.
  InitBlendTables();
  int32_t r, g, b;
  auto c8 = ColorConversionsFor(8, ordernormal);
  EXPECT_EQ(c8.rgbtocolor(255, 255, 255), 255u);
  EXPECT_EQ(c8.rgbtocolor(128, 128, 128), 146u);
  // Red takes the top 3 bits, green the next 3, blue the last 2, all cut off rather than rounded:
  // 200 gives 6, 100 gives 3 and 50 gives 0, so 6 * 32 + 3 * 4 + 0 = 204.
  EXPECT_EQ(c8.rgbtocolor(200, 100, 50), 204u);
  c8.colortorgb(146, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{128, 128, 128}));
  c8.colortorgb(255, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{224, 224, 192}));

  auto c15 = ColorConversionsFor(15, ordernormal);
  EXPECT_EQ(c15.rgbtocolor(255, 255, 255), 0x7FFFu);
  EXPECT_EQ(c15.rgbtocolor(128, 128, 128), 0x4210u);
  c15.colortorgb(0x4210, r, g, b);
  // A single colour is scaled to the full range: level 16 of 31 becomes 16 * 255 / 31, about 132.
  // The row version below only shifts, so 16 * 8 = 128.
  EXPECT_EQ((std::array{r, g, b}), (std::array{132, 132, 132}));
  uint8_t px[2] = {0x10, 0x42}, rgb[3];
  c15.colorrowtorgb(px, 1, rgb, 3);
  EXPECT_EQ((std::array{rgb[0], rgb[1], rgb[2]}), (std::array<uint8_t, 3>{128, 128, 128}));

  auto c16 = ColorConversionsFor(16, ordernormal);
  // Here the levels are rounded: 200 * 31 / 255 is 24.3, so 24, where a plain shift would give 25.
  // Green becomes 25 and blue 6, packed as 0xC326.
  EXPECT_EQ(c16.rgbtocolor(200, 100, 50), 0xC326u);
  c16.colortorgb(0xC326, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{197, 101, 49}));
  uint8_t p16[2] = {0x26, 0xC3};
  c16.colorrowtorgb(p16, 1, rgb, 3);
  EXPECT_EQ((std::array{rgb[0], rgb[1], rgb[2]}), (std::array<uint8_t, 3>{192, 100, 48}));
  uint8_t w16[2] = {0xFF, 0xFF};
  c16.colortorgb(0xFFFF, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{255, 255, 255}));
  c16.colorrowtorgb(w16, 1, rgb, 3);
  // Shifting leaves the low bits empty, so white comes back from a row as 31 * 8 = 248 and 63 * 4
  // = 252, unlike the single conversion above.
  EXPECT_EQ((std::array{rgb[0], rgb[1], rgb[2]}), (std::array<uint8_t, 3>{248, 252, 248}));

  auto c32 = ColorConversionsFor(32, ordernormal), c32rgb = ColorConversionsFor(32, orderrgb);
  EXPECT_EQ(c32.rgbtocolor(255, 255, 255), 0x00FFFFFFu);
  EXPECT_EQ(c32.rgbtocolor(1, 2, 3), 0x00010203u);
  EXPECT_EQ(c32rgb.rgbtocolor(1, 2, 3), 0x00030201u);
  c32rgb.colortorgb(0x00030201, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{1, 2, 3}));

  // The IsRGBEndian layout converts for real: red, green, blue at 8, 16, 24.
  auto ce = ColorConversionsFor(32, orderrgbendian);
  EXPECT_EQ(ce.rgbtocolor(1, 2, 3), 0x03020100u);
  ce.colortorgb(0x03020100, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{1, 2, 3}));
  const uint8_t src[4] = {1, 2, 3, 99};
  uint8_t out[4] = {9, 9, 9, 9};
  RgbRowToColor32Endian(src, 4, 1, out);
  // The unused byte comes first in memory and is written as 0, replacing the filler 9; the
  // source's fourth byte, 99, is dropped.
  EXPECT_EQ((std::array{out[0], out[1], out[2], out[3]}), (std::array<uint8_t, 4>{0, 1, 2, 3}));
  RgbRowToColor32(src, 4, 1, out);
  EXPECT_EQ((std::array{out[0], out[1], out[2], out[3]}), (std::array<uint8_t, 4>{3, 2, 1, 0}));
  EXPECT_EQ(RgbToColor32(1, 2, 3), 0x00010203u);
  ColorToRgb24(0x00010203, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array{1, 2, 3}));
  // No endian layout exists below 32 bits.
  EXPECT_EQ(ColorConversionsFor(16, orderrgbendian).rgbtocolor, nullptr);
}

TEST(DeviceColours, FormatsTheRoutinesCannotDrawAreRefusedAndLogged) {
  UsePrivateLog();
  SDL_Surface* s24 = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_FALSE(DeriveScreenFormat(s24->format).supported);
  SDL_Surface* rgba =
      SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xFF000000, 0xFF0000, 0xFF00, 0);
  EXPECT_FALSE(DeriveScreenFormat(rgba->format).supported);
  // Stored in 16 bits, but its masks give each channel 5, so the derived depth is 15.
  SDL_Surface* s15 = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 16, 0x7C00, 0x3E0, 0x1F, 0);
  const tscreenformat f = DeriveScreenFormat(s15->format);
  EXPECT_TRUE(f.supported);
  EXPECT_EQ(f.depth, 15);
  EXPECT_TRUE(LogHas("Unsupported pixel format: 32 bits, masks FF000000,00FF0000,0000FF00"));
  SDL_FreeSurface(s24);
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s15);
}

TEST(DeviceColours, EveryModeSetRefillsEverySlot) {
  UsePrivateLog();
  SDL_Surface* a = MakeSurface(DepthCases()[0], 8, 8);
  SDL_Surface* b = MakeSurface(DepthCases()[5], 8, 8);
  InstallScreen(a);
  // Copies of the function pointers are kept because the second install overwrites the globals.
  const auto put8 = putpixel;
  const auto conv8 = rgbtocolor;
  EXPECT_NE(rgbtocolordither, rgbtocolor);
  InstallScreen(b);
  EXPECT_NE(putpixel, put8);
  EXPECT_NE(rgbtocolor, conv8);
  EXPECT_EQ(rgbtocolordither, rgbtocolor);  // 32 bits: no dithering
  EXPECT_EQ(rgbrowtocolordither, rgbrowtocolor);
  // The slots have different function types, so they are cast to void* to share one list. This
  // proves only that each is filled, while the comparisons above show that slots really change.
  for (void* slot : {(void*)clearscreen,   (void*)updaterect,
                     (void*)updatepixel,   (void*)updateall,
                     (void*)colortorgb,    (void*)colorrowtorgb,
                     (void*)putpixelfast,  (void*)getpixel,
                     (void*)hlinefast,     (void*)hline,
                     (void*)vlinefast,     (void*)vline,
                     (void*)barfast,       (void*)bar,
                     (void*)putimagefast,  (void*)putimage,
                     (void*)getimage,      (void*)putimagerow,
                     (void*)getimagerow,   (void*)putimagekeyfast,
                     (void*)putimagekey,   (void*)putimagekeyxor,
                     (void*)putdashmask,   (void*)putimagecolumn,
                     (void*)getimagecolumn})
    EXPECT_NE(slot, nullptr);
  UninstallScreen();
  SDL_FreeSurface(a);
  SDL_FreeSurface(b);
}

}  // namespace
}  // namespace tobra
