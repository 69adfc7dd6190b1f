/*
 * Pins the colour conversions to fixed numbers: RGB to and from HSV and CMYK, the writers that
 * store one pixel in a given model and depth, and the Lab route through Little CMS. The first
 * tests need no library, just the tables that ColorTest fills once. LabTest adds a private log
 * folder and closes colour management after each test, because the library name and the transforms
 * are process-wide. Targets are often prefilled with a pattern, so that a byte written by mistake
 * shows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

class ColorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
  }
};

struct Tri {
  int32_t a, b, c;
};
struct Quad {
  int32_t a, b, c, d;
};

// Hue runs round the circle in 0..255, not in degrees: 85 is green and 170 blue. The steps are too
// coarse for pure colours, so 85 leaves a red of 2. With saturation 0 the hue drops out and the
// value becomes the grey.
TEST_F(ColorTest, HsvToRgb) {
  const struct {
    Tri hsv, rgb;
  } cases[] = {{{0, 255, 255}, {255, 1, 0}},   {{43, 255, 255}, {253, 255, 0}},
               {{85, 255, 255}, {2, 255, 0}},  {{128, 255, 255}, {0, 254, 255}},
               {{170, 255, 255}, {0, 4, 255}}, {{213, 255, 255}, {254, 0, 255}},
               {{255, 255, 255}, {255, 0, 6}}, {{32, 128, 200}, {200, 175, 99}},
               {{77, 0, 200}, {200, 200, 200}}};
  for (const auto& c : cases) {
    int32_t r, g, b;
    HSVToRGB(c.hsv.a, c.hsv.b, c.hsv.c, r, g, b);
    EXPECT_EQ(r, c.rgb.a) << c.hsv.a;
    EXPECT_EQ(g, c.rgb.b) << c.hsv.a;
    EXPECT_EQ(b, c.rgb.c) << c.hsv.a;
  }
}

// The value is the largest channel and the saturation the spread over it: 200, 100, 50 gives 150 *
// 255 / 200 = 191. Greys have no hue and report 0; black must also get past a largest channel of
// 0.
TEST_F(ColorTest, RgbToHsv) {
  const struct {
    Tri rgb, hsv;
  } cases[] = {{{255, 0, 0}, {0, 255, 255}},     {{0, 255, 0}, {85, 255, 255}},
               {{0, 0, 255}, {170, 255, 255}},   {{255, 255, 0}, {43, 255, 255}},
               {{0, 255, 255}, {128, 255, 255}}, {{255, 0, 255}, {214, 255, 255}},
               {{200, 100, 50}, {14, 191, 200}}, {{100, 150, 200}, {149, 128, 200}},
               {{10, 10, 10}, {0, 0, 10}},       {{0, 0, 0}, {0, 0, 0}}};
  for (const auto& c : cases) {
    int32_t h, s, v;
    RGBToHSV(c.rgb.a, c.rgb.b, c.rgb.c, h, s, v);
    EXPECT_EQ(h, c.hsv.a) << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
    EXPECT_EQ(s, c.hsv.b) << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
    EXPECT_EQ(v, c.hsv.c) << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
  }
  // Every colour gives a hue, saturation and value inside 0..255.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        // The steps of 5, 3 and 7 sample 52 * 86 * 37 = 165464 colours.
        int32_t h, s, v;
        RGBToHSV(r, g, b, h, s, v);
        ASSERT_TRUE(h >= 0 && h <= 255 && s >= 0 && s <= 255 && v >= 0 && v <= 255);
      }
}

// Black is 255 less the largest channel, and the other inks are scaled to what remains: for 200,
// 100, 50 black is 55 and magenta 100 * 255 / 200, rounded to 128. Pure black has no other ink.
TEST_F(ColorTest, RgbToCmyk) {
  const struct {
    Tri rgb;
    Quad cmyk;
  } cases[] = {{{255, 0, 0}, {0, 255, 255, 0}},   {{255, 255, 255}, {0, 0, 0, 0}},
               {{0, 0, 0}, {0, 0, 0, 255}},       {{10, 10, 10}, {0, 0, 0, 245}},
               {{255, 128, 0}, {0, 127, 255, 0}}, {{200, 100, 50}, {0, 128, 191, 55}}};
  for (const auto& c : cases) {
    uint8_t cc, m, y, k;
    RGBToCMYK(c.rgb.a, c.rgb.b, c.rgb.c, cc, m, y, k);
    EXPECT_EQ(cc, c.cmyk.a);
    EXPECT_EQ(m, c.cmyk.b);
    EXPECT_EQ(y, c.cmyk.c);
    EXPECT_EQ(k, c.cmyk.d);
    // The variant is held to the same black; its other three inks are not compared.
    RGBToCMYKAlt(c.rgb.a, c.rgb.b, c.rgb.c, cc, m, y, k);
    EXPECT_EQ(k, c.cmyk.d);
  }
}

// A channel is (255 - ink) * (255 - black) / 255, rounded: ink 32 with black 100 gives 223 * 155 /
// 255 = 136. Full black gives 0 whatever the other inks.
TEST_F(ColorTest, CmykToRgb) {
  const struct {
    Quad cmyk;
    Tri rgb;
  } cases[] = {{{0, 0, 0, 0}, {255, 255, 255}},     {{255, 0, 0, 0}, {0, 255, 255}},
               {{0, 128, 255, 0}, {255, 127, 0}},   {{128, 64, 32, 100}, {77, 116, 136}},
               {{50, 100, 150, 200}, {44, 33, 23}}, {{10, 200, 90, 255}, {0, 0, 0}}};
  for (const auto& c : cases) {
    uint8_t r, g, b;
    CMYKToRGB(c.cmyk.a, c.cmyk.b, c.cmyk.c, c.cmyk.d, r, g, b);
    EXPECT_EQ(r, c.rgb.a);
    EXPECT_EQ(g, c.rgb.b);
    EXPECT_EQ(b, c.rgb.c);
  }
  // Full black generation round-trips every grey.
  for (int v = 0; v < 256; ++v) {
    uint8_t c, m, y, k, r, g, b;
    RGBToCMYK(v, v, v, c, m, y, k);
    CMYKToRGB(c, m, y, k, r, g, b);
    ASSERT_EQ(r, v);
  }
}

// Byte i holds i + 1, so the number read is the offset plus one. At depths 1 and 2 an HDR or
// unknown mode is treated as RGB; at other depths the byte lies at offset 12, even for grey.
TEST_F(ColorTest, TransparencyPositions) {
  const struct {
    int depth, mode, byte;
  } cases[] = {{1, 1, 4},  {1, 2, 4},  {1, 3, 5},  {1, 4, 2},  {1, 5, 4}, {1, 9, 4},
               {2, 1, 7},  {2, 2, 7},  {2, 3, 9},  {2, 4, 3},  {2, 5, 7}, {4, 1, 13},
               {4, 3, 13}, {4, 4, 13}, {4, 5, 13}, {3, 4, 13}, {0, 1, 13}};
  for (const auto& c : cases) {
    coloruniv v;
    for (int i = 0; i < 16; ++i) v.bytes16[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(GetPixelAlpha(v, c.depth, c.mode), c.byte) << c.depth << " " << c.mode;
    SetPixelAlpha(v, 0x1FE, c.depth, c.mode);  // low 8 bits
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(v.bytes16[i], i + 1 == c.byte ? 0xFE : i + 1) << c.depth << " " << c.mode;
  }
}

// A pixel with 0xAB in each byte, to tell untouched bytes from written ones.
coloruniv Filled() {
  coloruniv v;
  std::memset(&v, 0xAB, sizeof v);
  return v;
}

TEST_F(ColorTest, WritersStoreEveryNonLabTarget) {
  coloruniv v = Filled();
  ColorFromRGB8(3, 1, 255, 0, 0, 7, v);
  EXPECT_EQ(v.cmyk8.cyan, 0);
  EXPECT_EQ(v.cmyk8.magenta, 255);
  EXPECT_EQ(v.cmyk8.yellow, 255);
  EXPECT_EQ(v.cmyk8.black, 0);
  EXPECT_EQ(v.cmyk8.transparency, 7);
  EXPECT_EQ(v.cmyk8.extra[0], 0xAB);
  ColorFromRGB8(3, 1, 0, 0, 0, 7, v);
  EXPECT_EQ(v.cmyk8.black, 255);
  ColorFromRGB8(3, 1, 255, 255, 255, 7, v);
  EXPECT_EQ(v.cmyk8.black, 0);

  v = Filled();
  // The mean is cut to 8 bits before widening: 61 / 3 gives 20, and 20 * 257 = 5140.
  ColorFromRGB8(4, 2, 10, 20, 31, 9, v);
  EXPECT_EQ(v.grey16.grey, 5140);
  EXPECT_EQ(v.grey16.transparency, 9);
  EXPECT_EQ(v.grey16.further, 0xAB);

  v = Filled();
  ColorFromRGB8(1, 2, 1, 2, 255, 3, v);
  EXPECT_EQ(v.rgb16.red, 257);
  EXPECT_EQ(v.rgb16.blue, 65535);
  EXPECT_EQ(v.rgb16.transparency, 3);
  EXPECT_EQ(v.rgb16.further, 0xAB);

  v = Filled();
  ColorFromRGB8(5, 4, 128, 0, 255, 3, v);
  EXPECT_EQ(v.rgbf.red, bytefloattable[128]);
  EXPECT_EQ(v.rgbf.blue, 1.0f);
  EXPECT_EQ(v.rgbf.transparency, 3);
  EXPECT_EQ(v.rgbf.further[0], 0xAB);

  v = Filled();
  // Narrowing divides by 257 and drops the remainder. 65534 becomes 254, whereas its high byte
  // would be 255.
  ColorFromRGB16(1, 1, 65534, 65535, 257, 1, v);
  EXPECT_EQ(v.rgb8.red, 254);
  EXPECT_EQ(v.rgb8.green, 255);
  EXPECT_EQ(v.rgb8.blue, 1);

  v = Filled();
  // This writer takes the transparency before the colours, unlike the others. 0.5 rounds up to
  // 128.
  ColorFromFloatRGB(1, 1, 5, 0.5f, 1.5f, -0.25f, v);
  EXPECT_EQ(v.rgb8.red, 128);
  EXPECT_EQ(v.rgb8.green, 255);
  EXPECT_EQ(v.rgb8.blue, 0);  // below zero is no light, not its low bits
  EXPECT_EQ(v.rgb8.transparency, 5);
  // Even a float target goes through 16-bit steps: 0.5 * 65535 rounds to 32768, which is stored as
  // 32768 / 65535.
  ColorFromFloatRGB(5, 4, 5, 0.5f, 2.0f, 0.0f, v);
  EXPECT_EQ(v.rgbf.red, static_cast<float>(32768.0L / 65535.0L));
  EXPECT_EQ(v.rgbf.green, 1.0f);

  v = Filled();
  ColorFromCMYK8(1, 1, 0, 128, 255, 0, 4, v);
  EXPECT_EQ(v.rgb8.red, 255);
  EXPECT_EQ(v.rgb8.green, 127);
  EXPECT_EQ(v.rgb8.blue, 0);
  ColorFromCMYK8(3, 2, 1, 2, 3, 4, 6, v);
  EXPECT_EQ(v.cmyk16.black, 4 * 257);
  EXPECT_EQ(v.cmyk16.transparency, 6);
  ColorFromCMYK16(3, 1, 65535, 65534, 257, 0, 6, v);
  EXPECT_EQ(v.cmyk8.cyan, 255);
  EXPECT_EQ(v.cmyk8.magenta, 254);
  EXPECT_EQ(v.cmyk8.yellow, 1);
  v = Filled();
  ColorFromCMYK16(2, 4, 0, 0, 0, 0, 6, v);  // depth 4: the float view whatever the model
  EXPECT_EQ(v.rgbf.red, 1.0f);
  EXPECT_EQ(v.rgbf.transparency, 6);

  v = Filled();
  // 32896 is 128 * 257, the neutral point. The division cuts downwards, so 300 below gives 126 but
  // 300 above gives 129.
  ColorFromLab16(2, 1, 65535, 32896 - 300, 32896 + 300, 2, v);
  EXPECT_EQ(v.lab8.l, 255);
  EXPECT_EQ(v.lab8.a, 126);
  EXPECT_EQ(v.lab8.b, 129);
  ColorFromLab8(2, 2, 255, 128, 0, 2, v);
  EXPECT_EQ(v.lab16.l, 65535);
  EXPECT_EQ(v.lab16.a, 32896);
  EXPECT_EQ(v.lab16.b, 0);
}

// RGB at float depth, HDR at integer depths and unknown models or depths must write nothing, not
// even the transparency.
TEST_F(ColorTest, UncoveredTargetsAreLeftAlone) {
  const struct { int model, depth; } targets[] = {{1, 4}, {5, 1}, {5, 2}, {0, 1}, {6, 2}, {1, 3}};
  for (const auto& t : targets) {
    coloruniv v = Filled();
    ColorFromRGB8(t.model, t.depth, 1, 2, 3, 4, v);
    ColorFromRGB16(t.model, t.depth, 1, 2, 3, 4, v);
    ColorFromFloatRGB(t.model, t.depth, 4, 0.1f, 0.2f, 0.3f, v);
    for (uint8_t b : v.bytes16) ASSERT_EQ(b, 0xAB) << t.model << " " << t.depth;
  }
}

TEST_F(ColorTest, ConvertColorUniv) {
  coloruniv v = Filled();
  v.rgbf.red = 2.0f;
  v.rgbf.green = 0.5f;
  v.rgbf.blue = 0.0f;
  v.rgbf.transparency = 33;
  // Source and target are the same object, so the source has to be read before the first write.
  // Equal formats are no plain copy here: 2.0 is capped to 1.0 and 0.5 moves to its 16-bit step.
  ConvertColorUniv(v, 5, 4, v, 5, 4);  // in place
  EXPECT_EQ(v.rgbf.red, 1.0f);
  EXPECT_EQ(v.rgbf.green, static_cast<float>(32768.0L / 65535.0L));
  EXPECT_EQ(v.rgbf.blue, 0.0f);
  EXPECT_EQ(v.rgbf.transparency, 33);

  // 16-bit RGB into 16-bit CMYK: through 8-bit values.
  coloruniv src = Filled(), out = Filled();
  src.rgb16 = {65535, 0, 0, 12, 0};
  ConvertColorUniv(src, 1, 2, out, 3, 2);
  EXPECT_EQ(out.cmyk16.cyan, 0);
  EXPECT_EQ(out.cmyk16.magenta, 65535);
  EXPECT_EQ(out.cmyk16.transparency, 12);
  // Grey 8-bit into 8-bit RGB.
  src = Filled();
  src.grey8 = {77, 5};
  ConvertColorUniv(src, 4, 1, out, 1, 1);
  EXPECT_EQ(out.rgb8.red, 77);
  EXPECT_EQ(out.rgb8.blue, 77);
  EXPECT_EQ(out.rgb8.transparency, 5);
  // 16-bit grey into 16-bit grey keeps its precision.
  src = Filled();
  src.grey16 = {12345, 6, 0};
  // A detour through 8 bits would show: 12345 / 257 is 48, and 48 * 257 is 12336.
  ConvertColorUniv(src, 4, 2, out, 4, 2);
  EXPECT_EQ(out.grey16.grey, 12345);
  // An unknown source leaves out alone.
  out = Filled();
  ConvertColorUniv(src, 7, 1, out, 1, 1);
  for (uint8_t b : out.bytes16) EXPECT_EQ(b, 0xAB);
}

TEST_F(ColorTest, WriterIntoARowChangesOnlyItsPixel) {
  // A 16-bit CMYK pixel at an odd offset inside a row: the first nine bytes
  // change, the further byte and the extra channels keep their values; a
  // grey pixel at the very end of a row writes nothing past it.
  uint8_t row[40];
  std::memset(row, 0x5A, sizeof row);
  // The pixel starts at an odd address, which is why the check below reads its channel with
  // memcpy.
  ColorFromRGB8(3, 2, 255, 0, 0, 3, row + 5);
  EXPECT_EQ(row[4], 0x5A);
  uint16_t c;
  std::memcpy(&c, row + 5 + 2, 2);
  EXPECT_EQ(c, 65535);
  EXPECT_EQ(row[5 + 8], 3);
  for (int i = 5 + 9; i < 40; ++i) EXPECT_EQ(row[i], 0x5A) << i;
  uint8_t tail[6];
  std::memset(tail, 0x11, sizeof tail);
  // The pixel takes the last two bytes of the array; one more byte written would leave it.
  ColorFromRGB8(4, 1, 30, 60, 90, 8, tail + 4);
  EXPECT_EQ(tail[4], 60);
  EXPECT_EQ(tail[5], 8);
  ConvertColorUniv(tail + 4, 4, 1, tail + 4, 4, 1);
  EXPECT_EQ(tail[4], 60);
}

// The tests start the library themselves. TearDown undoes that even after a failed assertion, so
// no transform or changed library name reaches the next test.
class LabTest : public ColorTest {
 protected:
  // Loading the library logs; the log goes to a private folder, never to
  // the real home.
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    std::string tmpl = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-labtest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // The variables must be in place before ResetDebugLog and before the library start writes its
    // messages.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
      setenv(v, root_.c_str(), 1);
    ResetDebugLog();
  }
  std::string Log() {
    std::ifstream in(DebugLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string root_;
  void TearDown() override {
    lcmslibraryname = "liblcms2.so.2";
    DoneColorManagement();
    std::error_code ignored;
    // root_ stays empty if the folder could not be made, and then nothing is removed. The error
    // code keeps a failed removal from throwing.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
};

TEST_F(LabTest, BuiltInTransformsConvertSinglePixels) {
  InitColorManagement();
  ASSERT_TRUE(colormanagementavailable);
  uint8_t l, a, b, r, g, bb;
  ASSERT_TRUE(RgbToLabPixel(255, 255, 255, l, a, b));
  EXPECT_EQ(l, 255);
  EXPECT_NEAR(a, 128, 1);
  EXPECT_NEAR(b, 128, 1);
  ASSERT_TRUE(RgbToLabPixel(0, 0, 0, l, a, b));
  EXPECT_EQ(l, 0);
  ASSERT_TRUE(RgbToLabPixel(255, 0, 0, l, a, b));
  // Lightness 0..100 is spread over 0..255, so 54 becomes about 138; a and b are stored with 128
  // as zero.
  EXPECT_NEAR(l, 138, 2);  // L* 54 of sRGB red (D50)
  EXPECT_GT(a, 128 + 60);  // red is far on +a
  EXPECT_GT(b, 128 + 40);
  ASSERT_TRUE(LabToRgbPixel(l, a, b, r, g, bb));
  // 8-bit Lab is coarse at the gamut's edge: only roughly back.
  EXPECT_NEAR(r, 255, 4);
  EXPECT_NEAR(g, 0, 16);
  EXPECT_NEAR(bb, 0, 16);

  // The writers store the transform's bytes unchanged, x 257 at depth 2.
  uint8_t wl, wa, wb;
  RgbToLabPixel(200, 100, 50, wl, wa, wb);
  coloruniv v = Filled();
  ColorFromRGB8(2, 1, 200, 100, 50, 9, v);
  EXPECT_EQ(v.lab8.l, wl);
  EXPECT_EQ(v.lab8.a, wa);
  EXPECT_EQ(v.lab8.b, wb);
  EXPECT_EQ(v.lab8.transparency, 9);
  // The 16-bit target gets the 8-bit result times 257, so it holds no finer Lab value.
  ColorFromRGB8(2, 2, 200, 100, 50, 9, v);
  EXPECT_EQ(v.lab16.a, 257 * wa);
  EXPECT_EQ(v.lab16.transparency, 9);
  // And back through Lab to RGB, grey and CMYK.
  coloruniv out = Filled();
  ColorFromLab8(1, 1, wl, wa, wb, 4, out);
  EXPECT_NEAR(out.rgb8.red, 200, 2);
  EXPECT_NEAR(out.rgb8.green, 100, 2);
  EXPECT_NEAR(out.rgb8.blue, 50, 2);
  // v still holds the 16-bit Lab pixel from above. Grey is compared with the plain mean, 350 / 3 =
  // 116, and black with 255 - 200 = 55.
  ConvertColorUniv(v, 2, 2, out, 4, 1);
  EXPECT_NEAR(out.grey8.grey, (200 + 100 + 50) / 3, 2);
  ConvertColorUniv(v, 2, 2, out, 3, 1);
  EXPECT_NEAR(out.cmyk8.black, 55, 2);
}

TEST_F(LabTest, PixelsConvertedRightAfterStartUpWaitForTheTransforms) {
  // The transforms are still being made when the first conversions arrive,
  // from several threads at once; each waits and gets the same bytes.
  InitColorManagement();
  // Each thread fills its own row, so the results need no lock.
  uint8_t got[4][3] = {};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back(
        [&got, k] { ASSERT_TRUE(RgbToLabPixel(200, 100, 50, got[k][0], got[k][1], got[k][2])); });
  for (auto& t : threads) t.join();
  // The global is read directly below, without the wait built into the pixel calls, so the wait
  // has to come first.
  WaitForColorTransforms();
  ASSERT_NE(rgbtolabtransform, nullptr);
  for (int k = 1; k < 4; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got[k][c], got[0][c]);
  uint8_t r, g, b;
  ASSERT_TRUE(LabToRgbPixel(got[0][0], got[0][1], got[0][2], r, g, b));
  EXPECT_NEAR(r, 200, 2);
  // Closing while nothing waited is safe, and a second start works.
  InitColorManagement();
  InitColorManagement();
  EXPECT_TRUE(colormanagementavailable);
}

TEST_F(LabTest, WithoutLittleCmsColourManagementIsOff) {
  // The name has to change before the start, which is where the library is loaded; TearDown puts
  // it back.
  lcmslibraryname = "liblcms-missing-for-test.so.9";
  InitColorManagement();
  EXPECT_FALSE(colormanagementavailable);
  EXPECT_NE(Log().find("\n Error loading color matching engine\n"), std::string::npos) << Log();
  EXPECT_EQ(rgbtolabtransform, nullptr);
  // Starting values differ from a likely result, so a failed call that still wrote its output
  // would be noticed.
  uint8_t l = 1, a = 2, b = 3;
  EXPECT_FALSE(RgbToLabPixel(10, 20, 30, l, a, b));
  EXPECT_EQ(l, 1);
  // Lab targets and sources are left unchanged; the rest still converts.
  coloruniv v = Filled();
  ColorFromRGB8(2, 1, 10, 20, 30, 4, v);
  ColorFromLab8(1, 1, 100, 128, 128, 4, v);
  for (uint8_t x : v.bytes16) EXPECT_EQ(x, 0xAB);
  // Lab into Lab needs no transform and therefore works without the library.
  ColorFromLab8(2, 1, 100, 128, 128, 4, v);
  EXPECT_EQ(v.lab8.l, 100);
  ColorFromRGB8(1, 1, 10, 20, 30, 4, v);
  EXPECT_EQ(v.rgb8.red, 10);
}

}  // namespace
}  // namespace tobra
