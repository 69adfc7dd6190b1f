// Shading, caption shortening, file buffers and the text view; skin tiling;
// BMP image records and interface images. Probed on a 32-bit target.
#include "platform/screen/caspeno_shade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/os_memory.h"
#include "platform/tests/caspeno_font_support.h"

namespace tobra {
namespace {

using testsupport::DrawSurface;

constexpr int32_t kCounts[9] = {224, 96, 96, 96, 96, 96, 96, 96, 96};

// gtest builds a new fixture object for each test, so a ShadeTest body starts on a fresh grey
// surface with the synthetic font just loaded. The drawing calls take no surface argument; the
// results are read back through s.
class ShadeTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so no text is measured or drawn when
  // the font did not load.
  void SetUp() override {
    testsupport::UsePrivateDataHome();
    ASSERT_TRUE(testsupport::LoadSyntheticFont(testsupport::SyntheticFontBytes(kCounts, 4)));
  }
  DrawSurface s{64, 48, 0x808080};
};

TEST_F(ShadeTest, BarsAndLinesShadeInsideTheClipOnly) {
  // 0, 256 and -257 are no usable amounts and leave the grey as it is. Negative amounts within
  // range do work and shade the other way, as the -40 and -128 further down show.
  for (int32_t amount : {0, 256, -257}) LightenBar(0, 0, 63, 47, amount);
  EXPECT_EQ(s.At(5, 5), 0x808080u);
  LightenBar(20, 20, 10, 10, 255);  // corners in any order
  EXPECT_EQ(s.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(s.At(20, 20), 0xFFFFFFu);
  EXPECT_EQ(s.At(21, 20), 0x808080u);
  DarkenBar(40, 40, 30, 30, 30);  // inverted: nothing
  EXPECT_EQ(s.At(35, 35), 0x808080u);
  // Channels stop at the ends of their range: 128 - 255 gives 0 here, just as 128 + 255 gave 255
  // above.
  DarkenBar(30, 30, 40, 40, 255);
  EXPECT_EQ(s.At(35, 35), 0u);
  // Clip edges are inclusive: the line asks for columns 3 to 9, column 5 is still lightened (0x80
  // + 16 = 0x90) and column 6 is not.
  PushClip(0, 0, 5, 47);
  LightenHLine(3, 9, 2, 16);
  PopClip();
  EXPECT_EQ(s.At(5, 2), 0x909090u);
  EXPECT_EQ(s.At(6, 2), 0x808080u);
  DarkenHLine(0, 3, 4, -40);  // a negative amount lightens
  EXPECT_EQ(s.At(0, 4), 0xA8A8A8u);
  DarkenVLine(50, 0, 3, 16);
  EXPECT_EQ(s.At(50, 3), 0x707070u);
  EXPECT_EQ(s.At(50, 4), 0x808080u);
  // Only the outline is shaded. Two sides meet in a corner, so it gets 128 + 10 + 10 = 148 (0x94),
  // a side gets 138 (0x8A) and the inside stays grey.
  LightenRect(44, 10, 48, 14, 10);  // corners twice
  EXPECT_EQ(s.At(44, 10), 0x949494u);
  EXPECT_EQ(s.At(46, 10), 0x8A8A8Au);
  EXPECT_EQ(s.At(46, 12), 0x808080u);
  LightenPixel(60, 40, -128);
  EXPECT_EQ(s.At(60, 40), 0u);
}

TEST_F(ShadeTest, EllipsizeShortensWithDots) {
  std::string out;
  EllipsizeText("File", 100, out);
  EXPECT_EQ(out, "File");
  // The dots are returned even where they do not fit: three of them take 15 pixels and the width
  // is 1. A caller cannot take the result as a promise of width, except that a width of 0 gives an
  // empty text.
  EllipsizeText("abcdefghijklmnopqrst", 1, out);
  EXPECT_EQ(out, "...");
  EllipsizeText("abc", 0, out);
  EXPECT_EQ(out, "");
  EllipsizeText("abcdefgh", 30, out);  // 5 pixels a glyph: "abc..." is 30
  EXPECT_EQ(out, "abc...");
  // Two letters come back whole although they need 10 pixels, since dots in their place would only
  // be longer.
  EllipsizeText("ab", 1, out);
  EXPECT_EQ(out, "ab");
  // A character of several bytes is never cut apart.
  EllipsizeText("a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20, out);
  // The five letters need 25 pixels. One letter and three dots take exactly 20, and the cut falls
  // before the two-byte letter, not between its bytes.
  EXPECT_EQ(out, "a...");
}

// The widths 95 and 94 sit on either side of a limit: "Apply coordinate..." is 19 glyphs, or 95
// pixels, so one pixel less drops a whole word. Blanks before the cut go too, as the double blank
// shows. When the first word with its dots is too wide, the cut falls back to single letters:
// "Trans..." is 8 glyphs, exactly 40 pixels.
TEST_F(ShadeTest, EllipsizeWordsCutsAfterAWholeWord) {
  // 5 pixels a glyph.
  const struct {
    const char* text;
    int32_t width;
    const char* fitted;
  } cases[] = {
      {"Apply coordinate transformation", 200, "Apply coordinate transformation"},
      {"Apply coordinate transformation", 120, "Apply coordinate..."},
      {"Apply coordinate transformation", 95, "Apply coordinate..."},
      {"Apply coordinate transformation", 94, "Apply..."},
      {"Apply  coordinate", 50, "Apply..."},
      {"Transformation here", 40, "Trans..."},  // the first word alone is too wide
      {"", 10, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EllipsizeWords(c.text, c.width, out);
    EXPECT_EQ(out, c.fitted) << c.text << " in " << c.width;
    // Unlike the results of EllipsizeText, these stay within the width in all the cases listed.
    EXPECT_LE(TextWidth(out), std::max(c.width, 0)) << c.text;
  }
}

TEST_F(ShadeTest, FileBufferAndTextView) {
  // The pointer starts as a non-null dummy, so the check below proves that a failed load sets it
  // to null and does not merely leave it alone.
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  EXPECT_FALSE(LoadFileBuffer("/nonexistent/file.txt", buffer));
  EXPECT_EQ(buffer, nullptr);
  const auto path = std::filesystem::temp_directory_path() / "tobra-textview.txt";
  { std::ofstream(path, std::ios::binary) << "one\r\ntwo\nthree\n"; }
  ASSERT_TRUE(LoadFileBuffer(path.string(), buffer));
  int32_t total;
  // The buffer opens with a 32-bit total that counts itself: 15 bytes of text and 4 for the total
  // make 19. memcpy reads it without assuming alignment.
  std::memcpy(&total, buffer, 4);
  EXPECT_EQ(total, 15 + 4);
  SetDefaultInterfaceStyle();
  // The scroll position is passed in and out. 100 lies past the end and comes back as the maximum,
  // 45 - 30 = 15; -5 comes back as 0. The line break at the end of the file adds no fourth line.
  int32_t scroll = 100, maximum = 0;
  DrawTextView(0, 0, 63, 36, buffer, scroll, maximum);
  EXPECT_EQ(maximum, 15);  // 3 lines of 15 in a view of 30
  EXPECT_EQ(scroll, 15);
  scroll = -5;
  DrawTextView(0, 0, 63, 36, buffer, scroll, maximum);
  EXPECT_EQ(scroll, 0);
  // First line's top at y1 + 5: its glyphs on rows 7..13, from x1 + 7.
  EXPECT_EQ(s.At(7, 8), 0x00003Fu);
  // Drawing the view leaves font 0 selected, so later text calls are not affected by it.
  EXPECT_EQ(currentfont, 0);
  FreeFileBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
  std::filesystem::remove(path);
}

TEST_F(ShadeTest, TextViewPaintsOnlyInsideItsBox) {
  // Lines whose pen ends inside the box though their glyphs do not: a tab
  // code takes the pen back to the start after a long run of glyphs.
  DrawSurface wide(160, 48, 0x808080);
  SetDefaultInterfaceStyle();
  // The 24 glyphs run from x = 7 to about 127 and the 30 to about 157. Both pass the box's right
  // edge at 63 yet stay on the 160-pixel surface, so glyphs drawn outside the box would show up in
  // the pixel check.
  const std::string text = std::string(24, 'A') + "\x09\x01" + "A\n" + "B\x09\x02\x09\x01\n" +
                           std::string(30, 'C') + "\x09\x03\n";
  // Built by hand in the layout LoadFileBuffer produces: the total size including its own 4 bytes,
  // then the text.
  std::vector<uint8_t> buffer(4 + text.size());
  const int32_t total = static_cast<int32_t>(buffer.size());
  std::memcpy(buffer.data(), &total, 4);
  std::memcpy(buffer.data() + 4, text.data(), text.size());
  int32_t scroll = 0, maximum = 0;
  DrawTextView(0, 0, 63, 47, buffer.data(), scroll, maximum);
  // The scan starts at column 48, so the last 16 columns of the box have to stay grey as well.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 48; x < 160; ++x) ASSERT_EQ(wide.At(x, y), 0x808080u) << x << "," << y;
  EXPECT_EQ(wide.At(7, 8), 0x00003Fu);  // the first glyph is there
  // What fits still goes the unclipped way, and is the same.
  PushClip(0, 0, 159, 47);
  EXPECT_TRUE(TextFitsClip(7, 5, "AAA"));
  EXPECT_FALSE(TextFitsClip(7, 5, std::string(40, 'A') + "\x09\x01"));
  // Glyph rows begin 2 below the text's top, so a top of -3 puts the first row at -1, above the
  // clip.
  EXPECT_FALSE(TextFitsClip(7, -3, "A"));
  EXPECT_TRUE(TextFitsClip(7, -3, " "));  // a blank draws nothing
  PopClip();
}

// A texture whose every pixel tells its own column and row: red = column,
// green = row, blue 1.
timagebuffer* CodedTexture(int32_t w, int32_t h) {
  // The block holds 8 bytes for width and height and then 4 bytes a pixel. The caller owns it and
  // gives it back with MemFree. Width and height must stay at 256 or below, or column and row
  // would spill into the neighbouring channel.
  void* block = nullptr;
  MemAlloc(block, static_cast<int64_t>(w) * h * 4 + 8);
  auto* t = static_cast<timagebuffer*>(block);
  t->width = w;
  t->height = h;
  auto* p = reinterpret_cast<uint32_t*>(ImagePixels(t));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p[y * w + x] = static_cast<uint32_t>(x << 16 | y << 8 | 1);
  return t;
}

TEST(SkinTiling, StripEndsAndMiddleComeFromTheRightColumnsAndRows) {
  DrawSurface s(140, 40, 0);
  timagebuffer* t = CodedTexture(60, 24);
  // The target is 100 columns wide, the texture 60. Columns 0 to 19 and 40 to 59 form the ends,
  // and columns 15 to 39 repeat between them with a period of 25. For example x = 89 is 59 past
  // the start of the middle at 30, and 59 mod 25 = 9 gives column 24.
  TileSkinStrip(10, 5, 109, 28, t, nokeycolor);
  struct Probe {
    int32_t x, column;
  } probes[] = {{10, 0},  {29, 19}, {30, 15}, {54, 39}, {55, 15},
                {80, 15}, {89, 24}, {90, 40}, {109, 59}};
  for (const Probe& p : probes)
    EXPECT_EQ(s.At(p.x, 10) >> 16, static_cast<uint32_t>(p.column)) << p.x;
  EXPECT_EQ(s.At(110, 10), 0u);
  // 30 rows high with a 24-row texture: 5-row ends, rows 6..17 repeated.
  s.Fill(0);
  TileSkinStrip(0, 0, 49, 29, t, nokeycolor);
  EXPECT_EQ((s.At(0, 4) >> 8) & 255, 4u);
  EXPECT_EQ((s.At(0, 5) >> 8) & 255, 6u);
  EXPECT_EQ((s.At(0, 16) >> 8) & 255, 17u);
  EXPECT_EQ((s.At(0, 17) >> 8) & 255, 6u);
  EXPECT_EQ((s.At(0, 25) >> 8) & 255, 19u);
  EXPECT_EQ((s.At(0, 29) >> 8) & 255, 23u);
  // Repeated rows and keyed puts.
  s.Fill(0);
  timagebuffer* narrow = CodedTexture(30, 4);
  // The last copy is cut at the inclusive right edge: x = 99 is 9 columns into the fourth copy of
  // 30.
  TileImageRow(0, 0, 99, narrow);
  void* nb = narrow;
  MemFree(nb);
  EXPECT_EQ(s.At(90, 0) >> 16, 0u);
  EXPECT_EQ(s.At(99, 0) >> 16, 9u);
  EXPECT_EQ(s.At(100, 0), 0u);
  s.Fill(0x123456);
  TileCappedRow(0, 0, 59, t, 0x000001);  // the key is pixel (0, 0)
  EXPECT_EQ(s.At(0, 0), 0x123456u);
  EXPECT_EQ(s.At(1, 0), 0x010001u);
  // The clip stack must be back at depth 0 after tiling, or a leftover clip would limit later
  // drawing.
  EXPECT_EQ(clipdepth, 0);
  void* block = t;
  MemFree(block);
}

TEST(SkinTiling, TitleEndsFollowTheSkinOnlyForTitleTextures) {
  DrawSurface s(300, 30, 0);
  timagebuffer* t = CodedTexture(200, 10);
  // With 200 columns stretched to 300, the right end starts at 300 - 90 = 210 and shows column 200
  // - 90 = 110.
  TileCappedTexture(0, 0, 299, t, nokeycolor);
  EXPECT_EQ(s.At(24, 0) >> 16, 24u);
  EXPECT_EQ(s.At(25, 0) >> 16, 26u);    // middle from column l + 1
  EXPECT_EQ(s.At(210, 0) >> 16, 110u);  // right end: last 90 columns
  // Making the same texture the title image switches the end widths to the skin's own values: 40
  // on the left and 60 on the right, so the right end now starts at 240 with column 140.
  Window_Title.image = t;
  Window_TitleRepeatArea1 = 40;
  Window_TitleRepeatArea2 = 60;
  TileCappedTexture(0, 0, 299, t, nokeycolor);
  EXPECT_EQ(s.At(39, 0) >> 16, 39u);
  EXPECT_EQ(s.At(40, 0) >> 16, 41u);
  EXPECT_EQ(s.At(240, 0) >> 16, 140u);
  // These globals outlive the test. They are reset before the block is freed, so the title never
  // points at released memory.
  Window_Title.image = nullptr;
  Window_TitleRepeatArea1 = Window_TitleRepeatArea2 = 0;
  void* block = t;
  MemFree(block);
}

// Builds a 54-byte header with just width, height and bit count filled in, followed by pixels
// without row padding. On a little-endian machine the colour 0xAARRGGBB is stored as blue, green,
// red, opacity, and a 24-bit record takes the first three. bits must be at least 8, or the loop
// would not advance.
std::vector<uint8_t> Record(int32_t w, int32_t h, uint16_t bits, uint32_t bgra) {
  std::vector<uint8_t> r(54 + static_cast<size_t>(w) * h * (bits / 8));
  std::memcpy(&r[18], &w, 4);
  std::memcpy(&r[22], &h, 4);
  std::memcpy(&r[28], &bits, 2);
  for (size_t i = 54; i + bits / 8 <= r.size(); i += bits / 8) std::memcpy(&r[i], &bgra, bits / 8);
  return r;
}

TEST(BmpRecords, OpacityBlendsAndVariants) {
  DrawSurface s(64, 64, 0);
  auto opaque = Record(2, 2, 32, 0xFFFFFF00u);  // yellow, opacity 255
  auto half = Record(2, 2, 32, 0x80FFFFFFu);
  auto none = Record(2, 2, 32, 0x00FFFFFFu);
  DrawBmpAlpha(0, 0, opaque.data());
  DrawBmpAlpha(4, 0, half.data());
  DrawBmpAlpha(8, 0, none.data());
  EXPECT_EQ(s.At(0, 0), 0xFFFF00u);
  EXPECT_EQ(s.At(4, 1), 0x808080u);
  EXPECT_EQ(s.At(8, 0), 0u);
  auto deep = Record(2, 2, 24, 0xFFFFFFu);
  std::vector<uint8_t> as24 = opaque;
  // Only the bit count in the header changes. DrawBmpAlpha then draws nothing, while
  // DrawBmpAlphaHalf below does accept a 24-bit record.
  as24[28] = 24;
  DrawBmpAlpha(12, 0, as24.data());
  EXPECT_EQ(s.At(12, 0), 0u);
  // Red goes from 240 to 272 and stops at 255; the two zero channels become 32.
  auto light = Record(1, 1, 32, 0xFFF00000u);  // red 240
  DrawBmpAlphaLight(16, 0, light.data());
  EXPECT_EQ(s.At(16, 0), 0xFF2020u);  // every channel raised by 32
  auto white = Record(1, 1, 32, 0xFFFFFFFFu);
  DrawBmpAlphaHalf(18, 0, white.data());
  EXPECT_EQ(s.At(18, 0), 0x7F7F7Fu);
  DrawBmpAlphaHalf(20, 0, deep.data());  // not 32 bits: drawn as 24-bit, opaque
  EXPECT_EQ(s.At(21, 1), 0xFFFFFFu);
  // Rows are stored bottom first.
  auto rows = Record(1, 2, 32, 0xFFFF0000u);      // red
  std::memcpy(&rows[58], "\x00\xFF\x00\xFF", 4);  // second stored row: top
  DrawBmpAlpha(24, 0, rows.data());
  EXPECT_EQ(s.At(24, 0), 0x00FF00u);
  EXPECT_EQ(s.At(24, 1), 0xFF0000u);
  // Clip: a 16 x 16 record at clip x1 - 15 shows one column only.
  s.Fill(0);
  auto big = Record(16, 16, 32, 0xFFFFFFFFu);
  PushClip(30, 30, 63, 63);
  // Columns 15 to 30 are covered and the clip starts at 30, so one column remains. The next call
  // starts at 64, just past the clip, and draws nothing.
  DrawBmpAlpha(15, 30, big.data());
  DrawBmpAlpha(64, 30, big.data());
  PopClip();
  EXPECT_EQ(s.At(29, 31), 0u);
  EXPECT_EQ(s.At(30, 31), 0xFFFFFFu);
  EXPECT_EQ(s.At(31, 31), 0u);
  s.Fill(0);
  // Halving rounds down: 25 x 28 becomes 12 x 14, so (11, 13) is the last pixel drawn.
  auto odd = Record(25, 28, 32, 0xFFFFFFFFu);
  DrawBmpHalfSize(0, 0, odd.data());
  EXPECT_EQ(s.At(11, 13), 0xFFFFFFu);
  EXPECT_EQ(s.At(12, 0), 0u);
  EXPECT_EQ(s.At(0, 14), 0u);
  EXPECT_EQ(BmpWidth(nullptr), 0);
  EXPECT_EQ(BmpWidth(odd.data()), 25);
}

TEST(InterfaceImages, ConversionKeysAndTheBuiltinSet) {
  DrawSurface s(64, 64, 0);
  // Pixel bytes start as 63, which converts to white. The 12 header bytes are cleared again before
  // the needed ones are set.
  std::vector<uint8_t> image(12 + 15 * 15, 63);
  std::fill(image.begin(), image.begin() + 12, 0);
  image[3] = 15;
  image[5] = 15;
  image[7] = 8;
  image[8] = 4;
  image[12] = 4;
  timagebuffer* b = nullptr;
  ConvertInterfaceImage(image.data(), b);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 15);
  EXPECT_EQ(b->height, 15);
  const auto* px = reinterpret_cast<const uint32_t*>(ImagePixels(b));
  EXPECT_EQ(px[0], interfacekeycolor);
  EXPECT_EQ(interfacekeycolor & 0xFFFFFF, 0x3F7F3Fu);
  EXPECT_EQ(px[1] & 0xFFFFFF, 0xFFFFFFu);
  putimagekey(0, 0, b, interfacekeycolor);
  EXPECT_EQ(s.At(0, 0), 0u);
  EXPECT_EQ(s.At(1, 0), 0xFFFFFFu);
  FreeInterfaceImage(b);
  EXPECT_EQ(b, nullptr);
  // With 4 instead of 8 in this header byte the image is refused and the pointer stays null.
  image[7] = 4;
  ConvertInterfaceImage(image.data(), b);
  EXPECT_EQ(b, nullptr);
  // More pixels than a 16-bit counter reaches: the last one is converted too.
  std::vector<uint8_t> large(12 + 300 * 300, 4);
  std::fill(large.begin(), large.begin() + 12, 0);
  // Sizes are stored low byte first: 300 is 44 + 1 * 256. The 90000 pixels exceed 65535, and only
  // the last one is white, so a counter that wrapped would miss it.
  large[3] = 300 & 255;
  large[4] = 300 >> 8;
  large[5] = 300 & 255;
  large[6] = 300 >> 8;
  large[7] = 8;
  large[8] = 4;
  large.back() = 63;
  ConvertInterfaceImage(large.data(), b);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(ImagePixels(b))[300 * 300 - 1] & 0xFFFFFF, 0xFFFFFFu);
  FreeInterfaceImage(b);
  ConvertInterfaceImages();
  struct Size {
    tinterfaceimage id;
    int32_t side;
  } sizes[] = {{imageradiooff, 10}, {imageradioon, 10}, {imagepicture, 12}, {imagefilm, 12}};
  for (const Size& z : sizes) {
    ASSERT_NE(interfaceimages[z.id], nullptr);
    EXPECT_EQ(interfaceimages[z.id]->width, z.side);
    EXPECT_EQ(interfaceimages[z.id]->height, z.side);
  }
  for (int32_t i = 0; i < interfaceimagecount; ++i) EXPECT_NE(interfaceimages[i], nullptr) << i;
}

}  // namespace
}  // namespace tobra
