// Display conversion: every layout into the screen composite through the
// paged store, the documented vectors, and the dithered and 32-bit screen
// conversions with their byte orders.
#include "image/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/memory.h"
#include "image/tests/memory_support.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {
namespace {

// Fixture for the conversion tests. Each test starts with the memory store set up by the base
// class and the blend and multiplication tables filled, and Screen() gives a one-pixel round trip
// through an allocated block.
class Display : public testsupport::MemoryStoreFixture {
 protected:
  void SetUp() override {
    MemoryStoreFixture::SetUp();
    InitBlendTables();
    PrecalcMulTables();
  }
  // Converts one pixel of a layout at x = 3 of row 1 and returns B, G, R.
  std::vector<int> Screen(int mode, int chsize, const std::vector<uint8_t>& pixel,
                          float exposure = 1.0f) {
    // Two rows of 32 bytes, which is eight 4-byte screen pixels per row.
    int32_t h = 0;
    EXPECT_NE(0, AllocateMemory(h, 8 * 4 * 2, 8 * 4));
    // Row 1 is filled with 0x55 first, so a write outside the target pixel shows up. Pixel 3
    // covers bytes 12 to 15, which makes bytes 11 and 16 its nearest neighbours.
    std::vector<uint8_t> zero(32, 0x55);
    MemoryRowWrite(0, 1, 31, h, zero.data());
    WriteScreenRow(mode, chsize, exposure, 0, nullptr, 3, 1, 3, h, pixel.data());
    uint8_t out[32];
    MemoryRowRead(0, 1, 31, h, out);
    DeallocateMemory(h);
    // Neighbours stay as they were.
    EXPECT_EQ(0x55, out[11]);
    EXPECT_EQ(0x55, out[16]);
    return {out[12], out[13], out[14], out[15]};
  }
};

// Packs each value low byte first, so 0x1234 becomes 0x34, 0x12, and leaves the rest of the pixel
// zero. The size must be at least twice the number of values, since the writes are not
// bounds-checked.
std::vector<uint8_t> Words(std::initializer_list<int> w, int size) {
  std::vector<uint8_t> p(size, 0);
  int i = 0;
  for (int v : w) p[2 * i] = uint8_t(v), p[2 * i + 1] = uint8_t(v >> 8), ++i;
  return p;
}
// Three floats fill 12 of the 16 bytes; the last four stay zero as padding.
std::vector<uint8_t> Floats(float r, float g, float b) {
  std::vector<uint8_t> p(16, 0);
  const float f[3] = {r, g, b};
  std::memcpy(p.data(), f, 12);
  return p;
}

TEST_F(Display, EveryLayoutReachesTheScreenComposite) {
  using V = std::vector<int>;
  // Input runs red, green, blue while the composite runs blue, green, red, hence the reversed
  // expectation.
  EXPECT_EQ((V{30, 20, 10, 0}), Screen(1, 1, {10, 20, 30, 0}));
  EXPECT_EQ((V{100, 100, 100, 0}), Screen(4, 1, {100, 0}));
  // 16-bit channels come out as their high byte: 32896 is 0x8080 and gives 128.
  EXPECT_EQ((V{0, 128, 255, 0}), Screen(1, 2, Words({65535, 32896, 0}, 8)));
  EXPECT_EQ((V{0x12, 0x12, 0x12, 0}), Screen(4, 2, Words({0x1234}, 4)));
  // Ink is subtractive: full black gives 0 everywhere, no ink gives white, and full cyan removes
  // only red.
  EXPECT_EQ((V{0, 0, 0, 0}), Screen(3, 1, {0, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ((V{255, 255, 255, 0}), Screen(3, 1, {0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((V{255, 255, 0, 0}), Screen(3, 1, {255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((V{255, 255, 0, 0}), Screen(3, 2, Words({65535, 0, 0, 0}, 16)));
  EXPECT_EQ((V{0, 0, 0, 0}), Screen(3, 2, Words({0, 0, 0, 65535}, 16)));
  EXPECT_EQ((V{0, 128, 255, 0}), Screen(5, 4, Floats(2.0f, 0.5f, 0.0f), 1.0f));
  // Exposure multiplies before the clamp to 0..255: 2.0 * 0.25 = 0.5 gives 128, and 0.5 * 0.25 =
  // 0.125 gives 31.875, rounded to 32. At exposure 1.0 the 2.0 is clamped to 255.
  EXPECT_EQ((V{0, 32, 128, 0}), Screen(5, 4, Floats(2.0f, 0.5f, 0.0f), 0.25f));
  EXPECT_EQ((V{0, 0, 0, 0}), Screen(5, 4, Floats(2.0f, 0.5f, 0.0f), -1.0f));
  EXPECT_EQ((V{0, 0, 0, 0}), Screen(5, 4, Floats(-1.0f, -0.5f, 0.0f), 1.0f));
  // Lab: neutral grey comes out grey with or without the colour library.
  const V lab8 = Screen(2, 1, {128, 128, 128, 0});
  EXPECT_NEAR(lab8[0], lab8[2], 2);
  EXPECT_NEAR(lab8[1], lab8[2], 2);
  // 128 * 257 is 0x8080, the 16-bit equal of 128, so both depths must match exactly.
  const V lab16 = Screen(2, 2, Words({128 * 257, 128 * 257, 128 * 257}, 8));
  EXPECT_EQ(lab8, lab16);
}

TEST_F(Display, WideRowsConvertWhole) {
  // More pixels than the old fixed 64,000-pixel buffers held.
  const int32_t w = 70000;
  int32_t h = 0;
  ASSERT_NE(0, AllocateMemory(h, int64_t(w) * 4, w * 4));
  std::vector<uint8_t> row(size_t(w) * 2);
  // The grey value is x modulo 256, so a pixel stored at the wrong position is likely to differ
  // from what is expected there.
  for (int32_t x = 0; x < w; ++x) row[2 * x] = uint8_t(x), row[2 * x + 1] = 0;
  WriteScreenRow(4, 1, 1.0f, 0, nullptr, 0, 0, w - 1, h, row.data());
  std::vector<uint8_t> out(size_t(w) * 4);
  MemoryRowRead(0, 0, w * 4 - 1, h, out.data());
  for (int32_t x = 0; x < w; x += 997) ASSERT_EQ(uint8_t(x), out[4 * x + 2]) << x;
  // The last pixel, 69999, is not a multiple of 997, so the sampling loop misses it.
  EXPECT_EQ(uint8_t(w - 1), out[4 * (w - 1)]);
  DeallocateMemory(h);
}

// A transform of pixels of stride bytes: the first byte plus one.
int32_t stride = 4;
// Input advances by stride, but output is always four bytes per pixel. The constant 7 and 9 fill
// the other channels, and the source's first byte lands in the blue position.
void Transform(void*, const void* s, void* d, int32_t count) {
  const uint8_t* src = static_cast<const uint8_t*>(s);
  uint8_t* dst = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < count; ++i)
    dst[4 * i] = uint8_t(src[stride * i] + 1), dst[4 * i + 1] = 7, dst[4 * i + 2] = 9,
            dst[4 * i + 3] = 0;
}

TEST_F(Display, ColourManagedRowsGoThroughTheTransform) {
  // The hook is a global, so it is put back at the end for the tests that follow.
  auto saved = displaytransformhook;
  displaytransformhook = Transform;
  int32_t h = 0;
  ASSERT_NE(0, AllocateMemory(h, 16, 16));
  const uint8_t rgb[8] = {10, 0, 0, 0, 20, 0, 0, 0};
  // Source data begins at the first pixel written, not at x = 0: rgb[0] goes to pixel 1, byte 4 of
  // the row.
  WriteScreenRow(1, 1, 1.0f, 1, nullptr, 1, 0, 2, h, rgb);
  uint8_t out[16];
  MemoryRowRead(0, 0, 15, h, out);
  EXPECT_EQ(11, out[4]);
  EXPECT_EQ(21, out[8]);
  // CMYK: the transform reads whole 8-byte pixels (its word carries the
  // padding), one result per pixel.
  const uint8_t cmyk[16] = {30, 0, 0, 0, 99, 0, 0, 0, 40, 0, 0, 0, 99, 0, 0, 0};
  // With a step of 4 the second pixel would read the 99 at byte 4 and give 100 instead of 41.
  stride = 8;
  WriteScreenRow(3, 1, 1.0f, 2, nullptr, 2, 0, 3, h, cmyk);
  stride = 4;
  MemoryRowRead(0, 0, 15, h, out);
  EXPECT_EQ(31, out[8]);
  EXPECT_EQ(41, out[12]);
  // cmsmode 3 is no transform.
  WriteScreenRow(1, 1, 1.0f, 3, nullptr, 1, 0, 1, h, rgb);
  MemoryRowRead(0, 0, 15, h, out);
  // The plain conversion puts red at byte 6 and leaves blue 0, where the transform would have put
  // 11 at byte 4.
  EXPECT_EQ(0, out[4]);
  EXPECT_EQ(10, out[6]);
  displaytransformhook = saved;
  DeallocateMemory(h);
}

// Sets the global screen format for one scope. The initialisers save the old values before the
// constructor body overwrites them.
struct ScreenState {
  int32_t depth, bpp, isrgb, endian;
  ScreenState(int32_t d, int32_t b, int32_t r, int32_t e)
      : depth(screendepth), bpp(bytesperpixel), isrgb(IsRGB), endian(IsRGBEndian) {
    screendepth = d, bytesperpixel = b, IsRGB = r, IsRGBEndian = e;
  }
  // Also frees the dither tables, so a test that initialises them needs no cleanup of its own.
  ~ScreenState() {
    screendepth = depth, bytesperpixel = bpp, IsRGB = isrgb, IsRGBEndian = endian;
    FreeRealtimeDithering();
  }
};

TEST_F(Display, ThirtyTwoBitScreensKeepRedAndBlue) {
  const uint8_t comp[4] = {0x30, 0x20, 0x10, 0};  // B, G, R: red 0x10, blue 0x30
  struct Case {
    int32_t isrgb, endian;
    uint32_t want;
  };
  // Red, green and blue are 0x10, 0x20 and 0x30. IsRGB swaps red and blue within the word, and
  // IsRGBEndian reverses its four bytes: 0x00102030 becomes 0x30201000.
  for (const Case c : {Case{0, 0, 0x00102030u}, Case{1, 0, 0x00302010u}, Case{0, 1, 0x30201000u}}) {
    ScreenState s(32, 4, c.isrgb, c.endian);
    uint32_t out = 0;
    int32_t offset = 0;
    ditherx = 5;
    // The length counts composite bytes, four per pixel. The call moves offset on by the bytes
    // output and ditherx by one per pixel.
    DitherRowToScreen(0, offset, 4, 0, comp, reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(c.want, out) << c.isrgb << c.endian;
    EXPECT_EQ(4, offset);
    EXPECT_EQ(6, ditherx);
  }
}

TEST_F(Display, EightBitScreenDitherLevels) {
  ScreenState s(8, 1, 0, 0);
  InitializeRealtimeDithering(8);
  ASSERT_NE(nullptr, ditherred);
  // 256 cells: one row of 16 pixels per dithery 0..15.
  int levelred[8] = {}, levelblue[4] = {};
  for (int32_t y = 0; y < 16; ++y) {
    std::vector<uint8_t> row(16 * 4), black(16 * 4, 0), out(16), outblack(16);
    // Full red and blue with no green, so the green bits must stay 0 in every cell.
    for (int i = 0; i < 16; ++i) row[4 * i] = 255, row[4 * i + 1] = 0, row[4 * i + 2] = 255;
    int32_t offset = 0;
    ditherx = 0, dithery = y;
    DitherRowToScreen(0, offset, 64, 0, row.data(), out.data());
    EXPECT_EQ(16, offset);
    // The first call advanced ditherx by 16, so it is reset to start the black row at the same
    // cell.
    ditherx = 0;
    DitherRowToScreen(0, offset, 64, 0, black.data(), outblack.data());
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(0, outblack[i]);
      // The screen byte holds red in bits 5 to 7, green in bits 2 to 4 and blue in bits 0 and 1.
      // For example, 0xE3 is red 7, green 0, blue 3.
      ++levelred[out[i] >> 5];
      ++levelblue[out[i] & 3];
      EXPECT_EQ(0, (out[i] >> 2) & 7);
    }
  }
  // The counts cover all 256 cells: 249 + 7 for red and 253 + 3 for blue. Even a full channel
  // drops one level in a few cells.
  EXPECT_EQ(249, levelred[7]);
  EXPECT_EQ(7, levelred[6]);
  EXPECT_EQ(253, levelblue[3]);
  EXPECT_EQ(3, levelblue[2]);
}

TEST_F(Display, SixteenBitScreenGetsWordPixels) {
  ScreenState s(16, 2, 0, 0);
  InitializeRealtimeDithering(16);
  const uint8_t white[8] = {255, 255, 255, 0, 0, 0, 0, 0};
  // Starting from 1 shows that the black second pixel was really written as 0.
  uint16_t out[2] = {1, 1};
  int32_t offset = 0;
  ditherx = 0, dithery = 0;
  DitherRowToScreen(0, offset, 8, 0, white, reinterpret_cast<uint8_t*>(out));
  // Eight composite bytes are two pixels, which take two bytes each on this screen.
  EXPECT_EQ(4, offset);
  EXPECT_EQ(0, out[1]);
  EXPECT_GE(out[0], 0xF000);  // white: red and green at or near the top
}

}  // namespace
}  // namespace tobra
