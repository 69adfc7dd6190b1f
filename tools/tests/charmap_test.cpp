// The character map, the font tooltip's sample and the font list entries,
// on DejaVu Sans from Debian's fonts-dejavu-core through the run-time
// FreeType binding, drawn on the dummy screen.
#include "tools/charmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_clipboard.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/infobar.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class CharMap : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (!std::filesystem::exists(dejavu)) { GTEST_SKIP() << "fonts-dejavu-core is not installed"; }
    ASSERT_TRUE(LoadFreeType());
    if (FreeTypeLibrary == nullptr) { ASSERT_EQ(freetype.FT_Init_FreeType(&FreeTypeLibrary), 0); }
    // A one-family font table, as the font scan leaves it.
    FontTable.clear();
    tfont f;
    f.name = "DejaVu Sans";
    f.preview.assign(size_t(fontpreviewsize), 255);
    for (int i = 0; i < 32; ++i) f.preview[size_t(5 * fontpreviewwidth + i)] = 0;
    for (const char* style : {"Book", "Bold"}) {
      tfontstyle s;
      s.name = style;
      s.file = dejavu;
      s.upperfile = dejavu;
      f.styles.push_back(s);
    }
    FontTable.push_back(f);
    TextFont = "DejaVu Sans";
    SetShortString(TextFontField, TextFont);
    fontstylesfamily.clear();
    FontStylesUpdate();
    TextStyle = 1;
    charmapinsert.clear();
  }
  void TearDown() override {
    CloseCharacterMap();
    FreeFonts();
    FontTable.clear();
    DesktopTest::TearDown();
  }
};

TEST(CharMapRows, ScrollRange) {
  const struct {
    int64_t glyphs;
    int32_t last;
  } cases[] = {{0, 0}, {100, 0}, {224, 0}, {225, 1}, {240, 1}, {241, 2}, {300, 5}};
  for (const auto& c : cases) EXPECT_EQ(CharMapLastFirstRow(c.glyphs), c.last) << c.glyphs;
}

TEST_F(CharMap, TheGridSelectsThenCollectsCharacters) {
  update_charactermap(0, 0, 256, 224);
  ASSERT_NE(charmapface, nullptr);
  EXPECT_GT(charmaplastfirstrow, 5);  // DejaVu has thousands of glyphs
  EXPECT_EQ(charmapselected, -1);
  const uint32_t glyphA = freetype.FT_Get_Char_Index(charmapface, 'A');
  ASSERT_GT(glyphA, 0u);
  EXPECT_EQ(GlyphCharCode(glyphA), uint32_t('A'));
  // Show A's row, then click its cell: select, append, append again.
  charmapfirstrow = int32_t(glyphA / 16);
  const int32_t cx = int32_t(glyphA % 16) * 16 + 8, cy = 8;
  ClickCharacterMap(cx, cy);
  EXPECT_EQ(charmapselected, int32_t(glyphA));
  EXPECT_EQ(charmapinsert, "");
  ClickCharacterMap(cx, cy);
  ClickCharacterMap(cx, cy);
  EXPECT_EQ(charmapinsert, "AA");
  // A cell's border belongs to no cell.
  ClickCharacterMap(int32_t(glyphA % 16) * 16, cy);
  EXPECT_EQ(charmapinsert, "AA");
  // A glyph no character reaches (a ligature) is selected but adds nothing.
  std::set<uint32_t> reached;
  for (uint32_t code = 1; code <= 65535; ++code)
    reached.insert(freetype.FT_Get_Char_Index(charmapface, code));
  uint32_t orphan = 1;
  while (reached.count(orphan) != 0 && orphan < uint32_t(charmapface->num_glyphs)) ++orphan;
  ASSERT_LT(orphan, uint32_t(charmapface->num_glyphs));
  EXPECT_EQ(GlyphCharCode(orphan), 0u);
  EXPECT_EQ(GlyphCharCode(0), 0u);
  charmapfirstrow = int32_t(orphan / 16);
  const int32_t ox = int32_t(orphan % 16) * 16 + 8;
  ClickCharacterMap(ox, 8);
  ClickCharacterMap(ox, 8);
  EXPECT_EQ(charmapselected, int32_t(orphan));
  EXPECT_EQ(charmapinsert, "AA");
  // Closing puts the collected characters on the clipboard.
  CloseCharacterMap();
  EXPECT_EQ(ClipboardGet(), "AA");
  EXPECT_EQ(charmapface, nullptr);
}

TEST_F(CharMap, ScrollingStaysInRangeAndThePreviewTurnsAlone) {
  update_charactermap(0, 0, 256, 224);
  ASSERT_NE(charmapface, nullptr);
  ScrollCharacterMap(0, -1);
  EXPECT_EQ(charmapfirstrow, 0);
  ScrollCharacterMap(0, -2);
  ScrollCharacterMap(0, -2);
  EXPECT_EQ(charmapfirstrow, 2);
  charmapfirstrow = charmaplastfirstrow;
  ScrollCharacterMap(0, -2);
  EXPECT_EQ(charmapfirstrow, charmaplastfirstrow);
  // A preview turned by 90 degrees leaves the grid upright: the grid drawn
  // after it is the grid drawn before it.
  charmapfirstrow = 2;
  charmapselected = int32_t(freetype.FT_Get_Char_Index(charmapface, 'L'));
  update_charactermap(10, 10, 266, 234);
  std::vector<uint32_t> before;
  for (int32_t y = 10; y < 234; ++y)
    for (int32_t x = 10; x < 266; ++x) before.push_back(getpixel(x, y));
  charmappreviewangle = 90;
  DrawGlyphPreview(300, 10, 360, 70);
  update_charactermap(10, 10, 266, 234);
  size_t k = 0, differ = 0;
  for (int32_t y = 10; y < 234; ++y)
    for (int32_t x = 10; x < 266; ++x) differ += getpixel(x, y) != before[k++];
  EXPECT_EQ(differ, 0u);
}

TEST_F(CharMap, TheFullWindowOpensAndClosesToTheClipboard) {
  ClipboardSet("before");
  charactermap();
  ASSERT_NE(charmapwindow, 0);
  EXPECT_EQ(windows[charmapwindow].title, "Character map");
  EXPECT_EQ(windows[charmapwindow].x2 - windows[charmapwindow].x1 + 1,
            ScrollBarKnobWidth() > 0 ? ScrollBarKnobWidth() + 343 : 14 + 343);
  ASSERT_NE(charmapface, nullptr);  // the first drawing opened the face
  // Nothing collected: the clipboard stays.
  CloseCharacterMap();
  EXPECT_EQ(charmapwindow, 0);
  EXPECT_EQ(ClipboardGet(), "before");
  // Collected through the window's field, they reach the clipboard.
  charactermap();
  ASSERT_NE(charmapface, nullptr);
  const uint32_t z = freetype.FT_Get_Char_Index(charmapface, 'Z');
  charmapfirstrow = int32_t(z / 16);
  ClickCharacterMap(int32_t(z % 16) * 16 + 8, 8);
  ClickCharacterMap(int32_t(z % 16) * 16 + 8, 8);
  CloseCharacterMap();
  EXPECT_EQ(ClipboardGet(), "Z");
  // What the field collected goes to other programs as clean UTF-8.
  charmapinsert = "x\xFFy";
  CloseCharacterMap();
  ASSERT_TRUE(ClipboardOpen());
  const tglobalhandle block = ClipboardGetText();
  const char* p = static_cast<const char*>(LockGlobalMemory(block));
  EXPECT_STREQ(p, "x\xEF\xBF\xBDy");
  UnlockGlobalMemory(block);
  ClipboardClose();
}

TEST_F(CharMap, FontSampleAndListEntries) {
  FT_Face face = nullptr;
  ASSERT_EQ(OpenFontFace(dejavu, 0, &face), 0);
  ASSERT_EQ(freetype.FT_Set_Pixel_Sizes(face, 0, 24), 0);
  int32_t width = 0, top = 0, height = 0;
  ASSERT_TRUE(MeasureFontSample(face, width, top, height));
  EXPECT_GT(width, 150);
  EXPECT_LT(width, 300);
  EXPECT_GT(height, 15);
  EXPECT_LT(height, 40);
  freetype.FT_Done_Face(face);

  EXPECT_EQ(FontStyleNames("DejaVu Sans"), "Book, Bold");
  EXPECT_EQ(FontStyleNames("Nothing"), "");
  NewMenu();
  AddMenuItem("DejaVu Sans", 0);
  AddMenuItem("", 0);
  tmenu* menu = CurrentMenu();
  ASSERT_TRUE(LoadTestFont());
  bar(0, 0, 300, 60, rgbtocolor(255, 255, 255));
  DrawFontListItem(menu, 1, 0, 0, 200, 25);
  // The thumbnail's black row lands at y 3 + 5, x 2..33 (left is x1 + 1).
  int32_t r, g, b;
  colortorgb(getpixel(3 + 10, 8), r, g, b);
  EXPECT_EQ(r + g + b, 0);
  // The family name is drawn to the right of the thumbnail.
  size_t inked = 0;
  for (int32_t y = 2; y < 14; ++y)
    for (int32_t x = 38; x < 200; ++x) inked += getpixel(x, y) != rgbtocolor(255, 255, 255);
  EXPECT_GT(inked, 0u);
  // Narrow entries have no thumbnail; an empty caption draws nothing.
  bar(0, 0, 300, 60, rgbtocolor(255, 255, 255));
  DrawFontListItem(menu, 2, 0, 30, 100, 55);
  DrawFontListItem(menu, 1, 0, 30, 100, 55);
  // No thumbnail outline at x 2 (the text starts at x 3).
  for (int32_t y = 32; y <= 53; ++y) EXPECT_EQ(getpixel(2, y), rgbtocolor(255, 255, 255)) << y;
  FreeMenu(menu);
}

}  // namespace
}  // namespace tobra
