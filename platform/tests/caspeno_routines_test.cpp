// The per-depth pixel, line, fill and image routines, at every depth, on
// real SDL surfaces: each drawing is compared byte for byte with a model of
// what it should have changed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

constexpr int W = 40, H = 30;

// Each test draws on the surface, records in model what should have changed, and compares the two.
// Both start from the same scribbled pixels, so a stray write can show up as well as a missing
// one. Set must be called for exactly the pixels a drawing call should touch.
class Draw : public ::testing::TestWithParam<tdepthcase> {
 protected:
  void SetUp() override {
    UsePrivateLog();
    surface = MakeSurface(GetParam(), W, H);
    ASSERT_NE(surface, nullptr);
    InstallScreen(surface);
    Scribble(surface, 7);
    model = Snapshot(surface);
    bpp = bytesperpixel;
    // Four-byte pixels need their own case, since shifting a 32-bit 1 by 32 is undefined. For 2
    // bytes the mask is 0xFFFF.
    mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
  }
  void TearDown() override {
    UninstallScreen();
    SDL_FreeSurface(surface);
  }
  // The model: what the surface should hold.
  void Set(int x, int y, uint32_t c) {
    for (int k = 0; k < bpp; ++k)
      model[y * surface->pitch + x * bpp + k] = static_cast<uint8_t>(c >> (8 * k));
  }
  uint32_t Model(int x, int y) {
    uint32_t v = 0;
    for (int k = 0; k < bpp; ++k) v |= uint32_t{model[y * surface->pitch + x * bpp + k]} << (8 * k);
    return v;
  }
  void ExpectModel() { EXPECT_EQ(DiffFromSnapshot(surface, model), ""); }
  // A buffer of w x h pixels numbered from base.
  std::vector<uint32_t> Buffer(int w, int h, uint32_t base) {
    // Two words for the header, then the pixel bytes rounded up to whole words: 1 x 6 pixels of 3
    // bytes are 18 bytes and take 5 words. Storing words rather than bytes keeps the buffer
    // aligned for the cast.
    std::vector<uint32_t> store(2 + (w * h * bpp + 3) / 4);
    auto* b = reinterpret_cast<timagebuffer*>(store.data());
    b->width = w;
    b->height = h;
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < bpp; ++k)
        ImagePixels(b)[i * bpp + k] = static_cast<uint8_t>((base + i * 2654435761u) >> (8 * k));
    return store;
  }
  static timagebuffer* Img(std::vector<uint32_t>& s) {
    return reinterpret_cast<timagebuffer*>(s.data());
  }
  uint32_t BufPixel(timagebuffer* b, int i) {
    uint32_t v = 0;
    for (int k = 0; k < bpp; ++k) v |= uint32_t{ImagePixels(b)[i * bpp + k]} << (8 * k);
    return v;
  }
  SDL_Surface* surface = nullptr;
  std::vector<uint8_t> model;
  int bpp = 0;
  uint32_t mask = 0;
};

TEST_P(Draw, PixelsInsideAndOutsideTheClip) {
  PushClip(5, 5, 20, 15);
  const uint32_t c = 0x12345678u & mask;
  putpixel(5, 5, c);
  Set(5, 5, c);
  putpixel(4, 5, c);  // one outside on each side: unchanged
  putpixel(21, 15, c);
  putpixel(20, 16, c);
  putpixel(10, 4, c);
  putpixelfast(0, 0, c);  // the fast one ignores the clip
  Set(0, 0, c);
  ExpectModel();
  EXPECT_EQ(getpixel(5, 5), c);
  // Reads outside the clip give 0, not the scribbled pixel that is there.
  EXPECT_EQ(getpixel(4, 5), 0u);
  EXPECT_EQ(getpixel(21, 15), 0u);
  EXPECT_EQ(getpixel(6, 6), RawPixel(surface, 6, 6));
}

struct tlinecase {
  int a1, a2, at;  // x1, x2 (or y1, y2), row (or column)
  int from, to;    // expected filled range, from > to: none
};

TEST_P(Draw, HorizontalAndVerticalLinesClip) {
  PushClip(10, 4, 30, 20);
  const uint32_t c = 0xA5A5A5A5u & mask;
  // Several cases miss the clip by one pixel: {0, 9} ends just left of column 10, {31, 35} starts
  // just right of column 30, and rows 3 and 21 lie just outside 4 to 20. Their range 1 to 0 keeps
  // the model loop from running.
  const tlinecase h[] = {{0, 15, 8, 10, 15}, {0, 9, 9, 1, 0},    {25, 39, 10, 25, 30},
                         {12, 14, 3, 1, 0},  {12, 14, 21, 1, 0}, {-100, 100, 12, 10, 30},
                         {31, 35, 13, 1, 0}};
  for (const auto& t : h) {
    hline(t.a1, t.a2, t.at, c);
    for (int x = t.from; x <= t.to; ++x) Set(x, t.at, c);
  }
  const tlinecase v[] = {{0, 8, 11, 4, 8}, {0, 3, 12, 1, 0}, {15, 29, 13, 15, 20}, {5, 6, 9, 1, 0}};
  for (const auto& t : v) {
    vline(t.at, t.a1, t.a2, c);
    for (int y = t.from; y <= t.to; ++y) Set(t.at, y, c);
  }
  hlinefast(0, 3, 0, c);  // unclipped
  for (int x = 0; x <= 3; ++x) Set(x, 0, c);
  vlinefast(39, 0, 29, c);
  for (int y = 0; y < H; ++y) Set(39, y, c);
  ExpectModel();
}

TEST_P(Draw, BarsFillInsideTheSurfaceClipOnly) {
  const uint32_t c = 0x00ABCDEFu & mask;
  PushClip(2, 3, 12, 9);
  bar(0, 0, 5, 5, c);
  for (int y = 3; y <= 5; ++y)
    for (int x = 2; x <= 5; ++x) Set(x, y, c);
  bar(8, 8, 3, 3, c);               // inverted: nothing
  // Unlike putpixelfast and hlinefast, barfast still respects the clip: only columns 2 to 12 may
  // change.
  barfast(-70000, 7, 70000, 7, c);  // far corners must not wrap
  for (int x = 2; x <= 12; ++x) Set(x, 7, c);
  ExpectModel();
  PushClip(100, 100, 200, 200);  // wholly outside: closed
  bar(0, 0, W - 1, H - 1, c);
  clearscreen(c);
  ExpectModel();
  // Both pushes must be undone before the last clearscreen, which also stays inside the clip and
  // would otherwise not reach every pixel.
  PopClip();
  PopClip();
  clearscreen(c);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) Set(x, y, c);
  ExpectModel();
}

TEST_P(Draw, PutImageCutsAtTheClip) {
  PushClip(10, 10, 30, 25);
  auto store = Buffer(10, 10, 1000);
  // Placed at (7, 8), the image loses 3 columns and 2 rows to the clip starting at (10, 10).
  // Source pixels are still counted with the full width of 10, so the first one shown is 2 * 10 +
  // 3 = 23.
  putimage(10 - 3, 10 - 2, Img(store));  // lower right 7 x 8 part lands at the clip corner
  for (int by = 2; by < 10; ++by)
    for (int bx = 3; bx < 10; ++bx)
      Set(10 + bx - 3, 10 + by - 2, BufPixel(Img(store), by * 10 + bx));
  putimage(25, 20, Img(store));  // right and bottom cuts
  for (int by = 0; by < 6; ++by)
    for (int bx = 0; bx < 6; ++bx) Set(25 + bx, 20 + by, BufPixel(Img(store), by * 10 + bx));
  putimage(31, 0, Img(store));  // wholly outside
  ExpectModel();
  EXPECT_EQ(RawPixel(surface, 10, 10), BufPixel(Img(store), 2 * 10 + 3));
}

TEST_P(Draw, GetImageThenPutImageFastRestores) {
  std::vector<uint32_t> store(2 + (12 * 7 * 4) / 4);
  getimage(3, 4, 14, 10, Img(store));
  EXPECT_EQ(Img(store)->width, 12);
  EXPECT_EQ(Img(store)->height, 7);
  for (int y = 4; y <= 10; ++y)
    for (int x = 3; x <= 14; ++x)
      ASSERT_EQ(BufPixel(Img(store), (y - 4) * 12 + x - 3), RawPixel(surface, x, y));
  bar(0, 0, W - 1, H - 1, 0);
  putimagefast(3, 4, Img(store));
  // Inside the rectangle the model still holds the scribble from SetUp, so only an exact restore
  // passes; outside it the bar's zeros remain.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x < 3 || x > 14 || y < 4 || y > 10) Set(x, y, 0);
  ExpectModel();
}

TEST_P(Draw, RowAndColumnBuffers) {
  auto store = Buffer(8, 1, 55);
  Img(store)->height = 12345;
  getimagerow(2, 9, 5, Img(store));
  EXPECT_EQ(Img(store)->width, 8);
  EXPECT_EQ(Img(store)->height, 12345) << "the row read keeps the second field";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(BufPixel(Img(store), i), RawPixel(surface, 2 + i, 5));
  putimagerow(20, 0, Img(store));
  for (int i = 0; i < 8; ++i) Set(20 + i, 0, BufPixel(Img(store), i));
  auto col = Buffer(1, 6, 0);
  // A column's pixel count also goes into width, which changes from 1 to 6 here, while the marker
  // in height survives. Code that reads such a buffer must not take height as the row count.
  Img(col)->height = 777;
  getimagecolumn(3, 10, 15, Img(col));
  EXPECT_EQ(Img(col)->width, 6);
  EXPECT_EQ(Img(col)->height, 777);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(BufPixel(Img(col), i), RawPixel(surface, 3, 10 + i));
  putimagecolumn(30, 20, Img(col));
  for (int i = 0; i < 6; ++i) Set(30, 20 + i, BufPixel(Img(col), i));
  ExpectModel();
}

TEST_P(Draw, KeyColourIsSkippedAndXorTwiceRestores) {
  const uint32_t key = 0x00C0FFEEu & mask;
  auto store = Buffer(6, 4, 9);
  auto* b = Img(store);
  // Every other pixel is the key.
  for (int i = 0; i < 24; i += 2)
    for (int k = 0; k < bpp; ++k)
      ImagePixels(b)[i * bpp + k] = static_cast<uint8_t>(key >> (8 * k));
  putimagekeyfast(1, 1, b, key);
  putimagekey(20, 1, b, key);
  // Only odd pixels are expected, and none of them can pass for the key: the low byte of pixel i
  // is (9 + 177 * i) mod 256 and first equals the key's 0xEE at i = 117, well beyond 23.
  for (int i = 1; i < 24; i += 2) {
    Set(1 + i % 6, 1 + i / 6, BufPixel(b, i));
    Set(20 + i % 6, 1 + i / 6, BufPixel(b, i));
  }
  ExpectModel();
  const auto before = Snapshot(surface);
  PushClip(0, 0, 30, 29);
  // Columns 27 to 32 meet a clip ending at 30, so the last two are cut. The second call needs the
  // same position, key and clip, because XOR undoes itself only on the same pixels.
  putimagekeyxor(27, 20, b, key);  // partly clipped
  EXPECT_NE(DiffFromSnapshot(surface, before), "");
  putimagekeyxor(27, 20, b, key);
  EXPECT_EQ(DiffFromSnapshot(surface, before), "");
}

TEST_P(Draw, DashMaskPatternPhaseAndTopCut) {
  const uint32_t c1 = 0x11223344u & mask, c2 = 0x55667788u & mask;
  // A 8 x 3 mask: row r holds bytes 1..8, the middle row also zeros.
  uint8_t m[3][8];
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 8; ++i) m[r][i] = static_cast<uint8_t>(r == 1 && i % 2 ? 0 : i + 1);
  // The byte's value picks the colour, not its column: at phase 0 bytes 1 to 4 give c2 and 5 to 8
  // give c1, while 0 leaves the pixel alone.
  putdashmask(2, 2, 9, 4, &m[0][0], c1, c2, 0);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 8; ++i)
      if (m[r][i]) Set(2 + i, 2 + r, i < 4 ? c2 : c1);
  putdashmask(20, 2, 27, 4, &m[0][0], c1, c2, 2);  // phase 2: entries 2..5 are colour2
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 8; ++i)
      if (m[r][i]) Set(20 + i, 2 + r, (i >= 2 && i <= 5) ? c2 : c1);
  ExpectModel();
  EXPECT_EQ(RawPixel(surface, 20, 2), c1);  // byte 1 at phase 2
  EXPECT_EQ(RawPixel(surface, 22, 2), c2);  // byte 3 at phase 2
  // Rows above the clip: the first visible row takes mask row clip y1 - y1.
  PushClip(0, 11, W - 1, H - 1);
  uint8_t m2[3][4] = {{1, 1, 1, 1}, {5, 0, 5, 0}, {1, 0, 0, 1}};
  // The mask starts at row 10 but the clip at 11, so mask row 1 is the first drawn. Byte 5 in
  // column 30 gives c1 there, and byte 1 gives c2 a row below.
  putdashmask(30, 10, 33, 12, &m2[0][0], c1, c2, 0);
  Set(30, 11, c1);
  Set(32, 11, c1);
  Set(30, 12, c2);
  Set(33, 12, c2);
  ExpectModel();
}

INSTANTIATE_TEST_SUITE_P(AllDepths, Draw, ::testing::ValuesIn(DepthCases()),
                         [](const auto& info) { return DepthCaseName(info.param); });

}  // namespace
}  // namespace tobra
