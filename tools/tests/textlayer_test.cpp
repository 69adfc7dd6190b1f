// The text layer model, the font library and the text rendering with real
// DejaVu faces: measuring, insertion with dead keys, erasing, overlap
// widening, the nearest character, the glyph cache within its budget, Type 1
// kerning from a PFA and its AFM, wrapping, and glyphs drawn into every
// pixel layout against golden coverage pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history_copy.h"
#include "image/image.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/ftbinding.h"
#include "system/swatches.h"
#include "tools/fontlib.h"
#include "tools/tests/tools_support.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Runs the open text, the glyph cache and the stored text record against real faces, through
// global state that the fixture rebuilds before a test. Start makes an image with a text layer,
// opens a text on it and adds the current style as a font; Type then inserts at the cursor and
// lays out and draws the whole text. Results are read back either from the character list or as
// transparency bytes from the layer's rows. Characters, fonts, styles and cache entries are
// numbered from 1, and 0 means none. Settings such as the font size must be changed before the
// call that picks them up.
const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
const std::string urw = "/usr/share/fonts/type1/urw-base35/";

// Adds a family with a single style, so style number 1 is the one to ask for. The file path is
// kept twice, as given and in upper case, and the preview is filled with a constant because no
// picture is rendered for it.
void AddFamily(const std::string& family, const std::string& style, const std::string& file) {
  tfont f;
  f.name = family;
  f.preview.assign(size_t(fontpreviewsize), 200);
  tfontstyle s;
  s.name = style;
  s.file = file;
  s.upperfile = file;
  std::transform(s.upperfile.begin(), s.upperfile.end(), s.upperfile.begin(), ::toupper);
  f.styles.push_back(s);
  FontTable.push_back(f);
}

// A PFA (eexec part in hexadecimal) of a Type 1 font whose eexec part is
// binary, as the .t1 files are.
std::string MakePfa(const std::string& t1) {
  const std::string text = ReadAll(t1);
  // The first "eexec" and the last "cleartomark" bound the encrypted part. If either is absent the
  // result is empty, which the caller checks before it writes a file.
  const size_t e = text.find("eexec");
  const size_t mark = text.rfind("cleartomark");
  if (e == std::string::npos || mark == std::string::npos) return {};
  size_t start = e + 5;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) ++start;
  // The end moves back over the zeros and line ends in front of "cleartomark", because that
  // trailer is already text. Turning it into hexadecimal as well would spoil it.
  size_t end = mark;
  while (end > start && (text[end - 1] == '0' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  std::string out = text.substr(0, start);
  static const char* hex = "0123456789abcdef";
  // Each byte becomes two digits, high half first, so 0xA7 gives "a7". A line end follows every 32
  // bytes, which makes lines of 64 digits.
  for (size_t i = start; i < end; ++i) {
    const uint8_t b = uint8_t(text[i]);
    out += hex[b >> 4];
    out += hex[b & 15];
    if ((i - start) % 32 == 31) out += '\n';
  }
  out += '\n';
  out += text.substr(end);
  return out;
}

// Holds the settings that the tests share and the helpers that open, type and read a text.
class Text : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    // The library handle is created by the first test that runs and kept for the later ones;
    // TearDown does not release it.
    if (!FreeTypeLibrary) {
      ASSERT_TRUE(LoadFreeType());
      ASSERT_EQ(freetype.FT_Init_FreeType(&FreeTypeLibrary), 0);
    }
    FontTable.clear();
    AddFamily("DejaVu Sans", "Book", dejavu + "DejaVuSans.ttf");
    AddFamily("DejaVu Serif", "Italic", dejavu + "DejaVuSerif-Italic.ttf");
    TextFont = "DejaVu Sans";
    TextFontSize = 12;
    TextStyle = 1;
    TextAntialiasing = 2;
    TextToolColor[0] = 200, TextToolColor[1] = 30, TextToolColor[2] = 10;
    // With no keyboard, no layout and no hook for the next key, dead keys have nothing to compose
    // from. TearDown leaves the layout number and the hook alone, so a test that sets them relies
    // on these lines to undo it for the next one.
    KeyboardTable.clear();
    KeyboardLayout = 0;
    deadkeynexthook = nullptr;
    FontCacheInit(256 * 1024);
  }
  void TearDown() override {
    // The open text is closed first, while the glyph cache and the font table it was built with
    // still exist.
    EndOpenText();
    FontCacheDestroy();
    FontTable.clear();
    KeyboardTable.clear();
    ImageFixture::TearDown();
  }
  // A text layer over a fresh image with an area, and the current style open.
  int32_t Start(int32_t mode, int32_t channelsize, int32_t w = 120, int32_t h = 40) {
    // The area's corners are inclusive: 120 by 40 gives 2,2 to 117,37. The checks are EXPECT
    // because a fatal assertion can't be used in a function that returns a value.
    const int32_t id = Make(w, h, mode, channelsize);
    const int32_t layer = CreateTextLayer(id);
    EXPECT_EQ(layer, 2);
    BeginNewText(id, layer, 2, 2, w - 3, h - 3);
    font = AddCurrentStyleFont(id);
    EXPECT_EQ(font, 1);
    return id;
  }
  // Inserting alone places nothing; the render over 1 to the count gives the characters their
  // boxes and draws them. A second call lays out the earlier characters again too.
  void Type(int32_t id, std::string_view text) {
    InsertTextUtf8(id, OpenText.layer, text, font);
    TextRender(id, OpenText.layer, 1, TextCount());
  }
  // Gives the text as one char per character, with '|' for a line break. Codes above 255 lose
  // their high bits here, so tests compare those directly.
  std::string Codes() {
    std::string s;
    for (const ttextobj& c : OpenText.characters)
      s += c.character == textspace ? ' ' : c.character == textlinebreak ? '|' : char(c.character);
    return s;
  }
  // The transparency bytes of the text layer.
  std::vector<uint8_t> Alpha(int32_t id) {
    // The place of the transparency byte comes from the pixel layout, so one loop serves the
    // various modes and channel sizes. The result is width times height bytes, top row first,
    // where 255 is fully transparent and 0 opaque.
    const timage& img = images[id];
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
    std::vector<uint8_t> out;
    std::vector<uint8_t> row(size_t(img.width) * size_t(lay.pixelsize));
    for (int32_t y = 0; y < img.height; ++y) {
      TextLayerRowGet(id, 2, 0, y, img.width - 1, row.data());
      for (int32_t x = 0; x < img.width; ++x)
        out.push_back(row[size_t(x) * size_t(lay.pixelsize) + size_t(lay.transparency)]);
    }
    return out;
  }
  // Number of the font that Start added, 0 until then.
  int32_t font = 0;
};

TEST_F(Text, FixedPointAndLoadFlagVectors) {
  // There are 64 units to a pixel. The whole part rounds down, not towards zero: -32 is -0.5 and
  // gives -1, while 63 gives 0. The fractions are exact in binary, so the floats can be compared
  // for equality.
  struct {
    int32_t v, i;
    float f;
  } cases[] = {{96, 1, 1.5f},    {-32, -1, -0.5f},    {-1, -1, -1.0f / 64},
               {-64, -1, -1.0f}, {63, 0, 63.0f / 64}, {64, 1, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(F26Dot6ToInt(c.v), c.i) << c.v;
    EXPECT_EQ(F26Dot6ToFloat(c.v), c.f) << c.v;
  }
  // The flags for 1 and 3 are those for 2 with one more bit, 68 + 4096 and 68 + 128. Mode 0 gives
  // the same flags as mode 2.
  EXPECT_EQ(GlyphLoadFlags(1), 4164);
  EXPECT_EQ(GlyphLoadFlags(2), 68);
  EXPECT_EQ(GlyphLoadFlags(3), 196);
  EXPECT_EQ(GlyphLoadFlags(0), 68);
  // The size is set by hand, without entries, to show that the report rounds down to whole
  // kilobytes: 1023 bytes read as 0.
  FontCache.used = 1023;
  EXPECT_EQ(FontCacheReport(), "FontCache.Destroy (Queries=0,Hits=0,Size=0kb)");
  FontCache.used = 2048;
  EXPECT_EQ(FontCacheReport(), "FontCache.Destroy (Queries=0,Hits=0,Size=2kb)");
}

TEST_F(Text, AddFontClampsSizesAndFindsItsRecords) {
  const int32_t id = Make(40, 20, 1, 1);
  ASSERT_EQ(CreateTextLayer(id), 2);
  EXPECT_EQ(Layer(images[id], 2).kind, layertext);
  EXPECT_EQ(Layer(images[id], 2).flags, 3);
  EXPECT_STREQ(Layer(images[id], 2).name, "Text");
  BeginNewText(id, 2, 0, 0, 39, 19);
  // Sizes are held in 64ths of a point and limited to 1 to 500 points before the search for an
  // equal record. So 0 is stored as 64 and 600 as 32000, and asking later for 1 or 500 finds those
  // two records again.
  EXPECT_EQ(image_text_addfont(id, "DejaVu Sans", 1, 0), 1);
  EXPECT_EQ(OpenText.fonts[0].size, 64);
  EXPECT_EQ(image_text_addfont(id, "DejaVu Sans", 1, 600), 2);
  EXPECT_EQ(OpenText.fonts[1].size, 500 * 64);
  EXPECT_EQ(image_text_addfont(id, "DejaVu Sans", 1, 1), 1);
  EXPECT_EQ(image_text_addfont(id, "DejaVu Sans", 1, 500), 2);
  EXPECT_EQ(std::string(OpenText.fonts[0].style.text, OpenText.fonts[0].style.length), "Book");
  EXPECT_NE(OpenText.fonts[0].thumbnail, nullptr);
  // An unknown family returns 0 and leaves no record behind, so the count stays at 2.
  EXPECT_EQ(image_text_addfont(id, "No Such Family", 1, 12), 0);
  EXPECT_EQ(TextFontCount(), 2);
}

TEST_F(Text, MeasuresSpacesBreaksAndMissingCodes) {
  const int32_t id = Start(1, 1);
  struct {
    // A space is a third of the point size in whole pixels, rounded down: 11 points give 3 and 2
    // points give 0. It does not come from the face's own space glyph.
    int32_t points, width;
  } spaces[] = {{12, 4}, {11, 3}, {2, 0}, {36, 12}};
  for (const auto& s : spaces) {
    const int32_t f = image_text_addfont(id, "DejaVu Sans", 1, s.points);
    // Measuring fills a character that is already in the list, so a blank one is put there first.
    OpenText.characters.assign(1, ttextobj{});
    MeasureCharacter(id, 2, 1, textspace, 0, f, true);
    EXPECT_EQ(TextChar(1).width, s.width) << s.points;
    EXPECT_EQ(TextChar(1).advancex, float(s.width)) << s.points;
  }
  OpenText.characters.assign(1, ttextobj{});
  MeasureCharacter(id, 2, 1, textlinebreak, 0, font, true);
  EXPECT_EQ(TextChar(1).width, 0);
  EXPECT_EQ(TextChar(1).advancex, 0.0f);
  EXPECT_EQ(TextChar(1).lineheight, 12);
  // Measuring sets the size but not the position; -1 marks a character that has not been laid out
  // yet.
  EXPECT_EQ(TextChar(1).left, -1);
  // A code the face has no glyph for takes no room, although a glyph with
  // its number exists.
  FT_Face face = static_cast<FT_Face>(OpenText.fonts[0].face);
  // These two checks secure the premise. The face must lack the character while a glyph with that
  // number exists, or a mix-up of code and glyph number would not show in the width.
  ASSERT_EQ(freetype.FT_Get_Char_Index(face, 0x0E01), 0u);
  ASSERT_LT(0x0E01, face->num_glyphs);
  OpenText.characters.clear();
  OpenText.cursor = 0;
  ASSERT_TRUE(InsertCharacter(id, 2, 0x0E01, font, false));
  EXPECT_EQ(TextChar(1).width, 0);
  EXPECT_EQ(TextChar(1).advancex, 0.0f);
  // Outside the lists nothing is measured.
  MeasureCharacter(id, 2, 2, 'A', 0, font, true);
  // Position 2 lies past the one character and font 9 past the four fonts added above, so
  // character 1 must keep its code.
  MeasureCharacter(id, 2, 1, 'A', 0, 9, true);
  EXPECT_EQ(TextChar(1).character, 0x0E01);
}

TEST_F(Text, InsertsAtTheCursorAndSkipsCodeZero) {
  const int32_t id = Start(1, 1);
  EXPECT_TRUE(InsertCharacter(id, 2, 'a', font, false));
  EXPECT_EQ(OpenText.cursor, 1);
  EXPECT_TRUE(InsertCharacter(id, 2, 'c', font, false));
  // Back between 'a' and 'c': the new character goes in after position 1 and the cursor moves on
  // behind it.
  OpenText.cursor = 1;
  EXPECT_TRUE(InsertCharacter(id, 2, 'b', font, false));
  EXPECT_EQ(Codes(), "abc");
  EXPECT_EQ(OpenText.cursor, 2);
  EXPECT_FALSE(InsertCharacter(id, 2, 0, font, false));
  // The code is cut to 16 bits before it is tested for zero, so 0x10000 is refused just as 0 is.
  EXPECT_FALSE(InsertCharacter(id, 2, 0x10000, font, false));  // low 16 bits 0
  EXPECT_FALSE(InsertCharacter(id, 2, 'x', 5, false));         // no such font
  EXPECT_EQ(Codes(), "abc");
  // A code above 65535 keeps its low 16 bits.
  OpenText.cursor = 3;
  EXPECT_TRUE(InsertCharacter(id, 2, 0x10041, font, false));
  EXPECT_EQ(TextChar(4).character, 0x0041);
  // Bytes that start no character are skipped, CR LF is one break.
  OpenText.characters.clear();
  OpenText.cursor = 0;
  // The nine are a, b, space, c, break, d, break, e and 0xFFFD; the stray 0xFF and the cut-off
  // 0xC3 at the end add nothing. The literal is split after \xFF because the following b would
  // otherwise be read as another hexadecimal digit.
  EXPECT_EQ(InsertTextUtf8(id, 2,
                           "a\xFF"
                           "b c\r\nd\re\xEF\xBF\xBD\xC3",
                           font),
            9);
  EXPECT_EQ(Codes().substr(0, 8), "ab c|d|e");
  EXPECT_EQ(TextChar(9).character, 0xFFFD);
}

TEST_F(Text, DeadKeysComposeOrInsertNothing) {
  const int32_t id = Start(1, 1);
  tkeyboard k;
  // An entry holds a key, a code and a glyph name. Keys with code 0 are dead keys, and the entries
  // without a key serve as the name list that composed names are looked up in.
  k.keys = {{'`', 0, "acute"},     {'^', 0, "caron"},    {'q', 'Q', "Q"},
            {0, 0xE9, "eacute"},   {0, 0x10D, "ccaron"}, {0, 0xEA, "ecircumflex"},
            {0, 0xFC, "udieresis"}};
  KeyboardTable.push_back(k);
  KeyboardLayout = 1;
  // Static, so that the hook, a lambda without captures, can read the value that the loop changes.
  static uint32_t next;
  deadkeynexthook = [] { return next; };
  // The next key's letter and the dead key's name are joined: '`' then 'e' gives "eacute", 0xE9.
  // The caron key also reaches "ecircumflex" and "udieresis" when the list has no caron form of
  // the letter. If no name is found nothing is inserted, not even the plain letter. 'q' shows a
  // key mapped to another code, 'w' one the keyboard does not list.
  struct {
    uint32_t key, next;
    bool inserted;
    uint16_t code;
  } cases[] = {
      {'`', 'e', true, 0xE9}, {'`', 'x', false, 0},   {'^', 'c', true, 0x10D},
      {'^', 'e', true, 0xEA}, {'^', 'u', true, 0xFC}, {'^', 'z', false, 0},
      {'q', 0, true, 'Q'},    {'w', 0, true, 'w'},    {'`', 0, false, 0},
  };
  for (const auto& c : cases) {
    OpenText.characters.clear();
    OpenText.cursor = 0;
    next = c.next;
    EXPECT_EQ(InsertCharacter(id, 2, c.key, font, true), c.inserted) << c.key << " " << c.next;
    if (c.inserted) { EXPECT_EQ(TextChar(1).character, c.code) << c.key << " " << c.next; }
    EXPECT_EQ(TextCount(), c.inserted ? 1 : 0);
  }
  // Without compose the key is inserted as it is.
  EXPECT_TRUE(InsertCharacter(id, 2, '`', font, false));
  EXPECT_EQ(TextChar(1).character, '`');
  EXPECT_EQ(UnicodeGlyphSearch("eacute"), 0xE9u);
  // Layout numbers start at 1, so 2 points past the single keyboard and the search finds nothing.
  KeyboardLayout = 2;
  EXPECT_EQ(UnicodeGlyphSearch("eacute"), 0u);
}

TEST_F(Text, WrapsLeadsAndKernsWithinTheArea) {
  const int32_t id = Start(1, 1, 200, 80);
  // Pulls the right edge in from 197 to 40, so that ten letters can't fit on one line.
  OpenText.area[2] = 40;
  Type(id, "AAAAAAAAAA");
  // Each A of DejaVu Sans 12 pt advances 8 px: the line takes what fits.
  int32_t wrapped = 0;
  for (int32_t i = 1; i <= TextCount(); ++i) {
    const ttextobj& c = TextChar(i);
    EXPECT_LE(c.right, 40) << i;
    // All characters are the same glyph, so a greater top can only mean a new line. The first one
    // found is kept for the leading check below.
    if (i > 1 && c.top > TextChar(i - 1).top) {
      if (wrapped == 0) wrapped = i;
      EXPECT_EQ(c.left, RoundFloat(2 + c.bearingx));
      EXPECT_EQ(c.top - TextChar(i - 1).top, c.lineheight + TextLeading);
    }
  }
  EXPECT_GT(wrapped, 1);
  // Leading adds to the wrapped lines too; kerning narrows every step.
  const int32_t firsttop = TextChar(1).top, wraptop = TextChar(wrapped).top;
  // Leading and kerning take effect when the text is laid out, so a render has to follow each
  // change. Comparing distances between two characters leaves out any shift they share.
  TextLeading = 5;
  TextRender(id, 2, 1, TextCount());
  EXPECT_EQ(TextChar(wrapped).top - TextChar(1).top, wraptop - firsttop + 5);
  TextLeading = 0;
  const int32_t step = TextChar(2).left - TextChar(1).left;
  TextKerning = -2;
  TextRender(id, 2, 1, TextCount());
  EXPECT_EQ(TextChar(2).left - TextChar(1).left, step - 2);
  // Neither leading nor kerning is assigned in this fixture's SetUp, so both are put back to 0
  // here.
  TextKerning = 0;
  // A line break starts a new line; the cursor follows the last character.
  OpenText.characters.clear();
  OpenText.cursor = 0;
  // The wide area returns, so that the break alone can cause the second line.
  OpenText.area[2] = 197;
  Type(id, "A\nA");
  EXPECT_EQ(TextChar(3).left, TextChar(1).left);
  EXPECT_EQ(TextChar(3).top - TextChar(1).top, 12);
  // The second line begins one line height of 12 below the area's top edge at 2, so the cursor
  // spans 14 to 26.
  EXPECT_EQ(OpenText.cursortop, 2 + 12);
  EXPECT_EQ(OpenText.cursorbottom, 2 + 24);
  // An empty text puts the cursor at the area's corner.
  OpenText.characters.clear();
  OpenText.cursor = 0;
  TextRender(id, 2, 1, 0);
  EXPECT_EQ(OpenText.cursorx, 2);
  EXPECT_EQ(OpenText.cursorbottom, 2 + 12);
}

TEST_F(Text, RenderOfNoRangeDrawsNothing) {
  const int32_t id = Start(1, 1);
  InsertTextUtf8(id, 2, "Hi", font);
  TextRender(id, 2, 1, 0);
  const std::vector<uint8_t> a = Alpha(id);
  // The text holds two characters, but the range 1 to 0 is empty: the layer stays fully
  // transparent and the characters stay unplaced.
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 255; }));
  EXPECT_EQ(TextChar(1).left, -1);
}

TEST_F(Text, EraseOverlapNearestAndClear) {
  const int32_t id = Start(1, 1);
  Type(id, "ab cd");
  EXPECT_FALSE(GlyphsOverlap(TextChar(1), TextChar(3)));  // a space never overlaps
  ttextobj a{}, b{};
  a.character = b.character = 'x';
  // Box edges are inclusive: sharing the single point 10,10 counts as overlap, while a box
  // starting at 11 is clear of one ending at 10.
  struct {
    int16_t a[4], b[4];
    bool overlap;
  } boxes[] = {{{0, 0, 10, 10}, {10, 10, 20, 20}, true},
               {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
               {{0, 0, 10, 10}, {-5, -5, 5, 5}, true},
               {{0, 0, 10, 10}, {-1, -1, -1, -1}, false}};
  for (const auto& c : boxes) {
    // Copies four 16-bit values over left, top, right and bottom at once. This needs those fields
    // to stay adjacent, in that order and of that size in the character record.
    std::memcpy(&a.left, c.a, 8);
    std::memcpy(&b.left, c.b, 8);
    EXPECT_EQ(GlyphsOverlap(a, b), c.overlap);
  }
  // Widening walks outwards while a neighbour's box touches the range.
  for (int32_t i = 1; i <= 5; ++i) {
    ttextobj& c = TextChar(i);
    // The third character was a space, which never overlaps and would stop the walk, so all five
    // become letters. Each box then ends on the column where the next begins.
    c.character = 'x';
    c.left = int16_t(i * 10), c.right = int16_t(i * 10 + 10), c.top = 0, c.bottom = 10;
  }
  TextChar(5).left = 45;  // 5 overlaps 4, 4 touches 3 at its edge
  int32_t first = 5, last = 5;
  FindingOverlappedGlyphs(id, 2, first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 5);
  // An unplaced character breaks the chain. From 4 the walk to the left takes 3 and stops at 2,
  // while to the right it still takes 5.
  TextChar(2).left = TextChar(2).top = TextChar(2).right = TextChar(2).bottom = -1;
  first = 4, last = 4;
  FindingOverlappedGlyphs(id, 2, first, last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 5);
  // Equal distances choose the earlier character; no characters the cursor.
  TextChar(1).left = 0, TextChar(1).right = 10;
  TextChar(3).left = 20, TextChar(3).right = 30;
  // 15 lies midway between the boxes 0 to 10 and 20 to 30, so the tie goes to character 1; 26 is
  // inside the box of character 3.
  EXPECT_EQ(NearestCharacter(15, 5), 1);
  EXPECT_EQ(NearestCharacter(26, 5), 3);
  // Erasing the only character clears the area.
  OpenText.characters.clear();
  OpenText.cursor = 0;
  Type(id, "W");
  const std::vector<uint8_t> drawn = Alpha(id);
  // Makes sure that something was drawn, since an empty layer would pass the check after erasing
  // as well.
  EXPECT_LT(*std::min_element(drawn.begin(), drawn.end()), 255);
  EraseCharacter(id, 2, 1);
  EXPECT_EQ(TextCount(), 0);
  EXPECT_EQ(OpenText.cursor, 0);
  const std::vector<uint8_t> cleared = Alpha(id);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint8_t v) { return v == 255; }));
  // ClearCharacters makes the drawn boxes transparent.
  Type(id, "MM");
  ClearCharacters(id, 2, 1, 2, true, false);
  const std::vector<uint8_t> after = Alpha(id);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t v) { return v == 255; }));
}

TEST_F(Text, RestyleGivesTheCurrentStyle) {
  const int32_t id = Start(1, 1);
  Type(id, "ab");
  const float narrow = TextChar(1).advancex;
  TextFontSize = 24;
  TextToolColor[0] = 1;
  // The range runs past the two characters and is cut to the text, so only 'b' changes. The new
  // size needs a record of its own, font 2, while 'a' keeps its font and its advance.
  RestyleCharacters(id, 2, 2, 9);
  EXPECT_EQ(TextChar(1).advancex, narrow);
  EXPECT_EQ(TextChar(2).font, 2);
  EXPECT_EQ(TextChar(2).lineheight, 24);
  EXPECT_EQ(TextChar(2).colour.r, 1);
  TextFont = "Missing";
  // If the current family can't be opened, the characters keep the font they had.
  RestyleCharacters(id, 2, 1, 1);
  EXPECT_EQ(TextChar(1).font, 1);
}

TEST_F(Text, GlyphCacheKeepsItsBudgetLeastRecentlyUsedFirst) {
  const int32_t id = Start(1, 1);
  const int32_t big = image_text_addfont(id, "DejaVu Sans", 1, 60);
  FT_Face face = static_cast<FT_Face>(OpenText.fonts[size_t(big - 1)].face);
  const uint32_t ga = freetype.FT_Get_Char_Index(face, 'A'),
                 gb = freetype.FT_Get_Char_Index(face, 'B'),
                 gc = freetype.FT_Get_Char_Index(face, 'C');
  FontCacheInit(1);  // every new glyph gives one up once there is one
  const int32_t sa = FontCacheLookup(face, ga, 68);
  ASSERT_EQ(sa, 1);
  // A glyph larger than the whole budget is still kept, and B takes over the number that A gave
  // up. An entry number therefore holds only until a later lookup replaces its glyph.
  EXPECT_EQ(FontCacheLookup(face, gb, 68), 1);  // A given up
  FontCacheInit(1 << 20);
  ASSERT_EQ(FontCacheLookup(face, ga, 68), 1);
  ASSERT_EQ(FontCacheLookup(face, gb, 68), 2);
  // With no room left, the next new glyph must push one out. Without the hit on A that would be A,
  // the older of the two.
  FontCache.budget = FontCache.used;            // full with A and B
  EXPECT_EQ(FontCacheLookup(face, ga, 68), 1);  // a hit refreshes A
  EXPECT_EQ(FontCache.hits, 1);
  EXPECT_EQ(FontCacheLookup(face, gc, 68), 2);  // B, the oldest, gives way
  EXPECT_EQ(FontCacheEntry(2).glyph, gc);
  EXPECT_EQ(FontCacheEntry(1).glyph, ga);
  int64_t used = 0;
  for (const tfontcacheentry& e : FontCache.entries) used += int64_t(e.bitmap.size());
  EXPECT_EQ(FontCache.used, used);
  // Counts A, B, the hit on A, and C. The lookups made before the second FontCacheInit are gone,
  // as it starts the counters afresh.
  EXPECT_EQ(FontCache.queries, 4);
  // A blank glyph (the space) is not cached.
  EXPECT_EQ(FontCacheLookup(face, freetype.FT_Get_Char_Index(face, ' '), 68), 0);
  // The monochrome mode keeps bit rows.
  FontCacheInit(1 << 20);
  const int32_t m = FontCacheLookup(face, ga, GlyphLoadFlags(1));
  ASSERT_GT(m, 0);
  EXPECT_EQ(FontCacheEntry(m).pixelmode, FT_PIXEL_MODE_MONO);
  // Eight pixels share a byte, so a row's bytes times eight must cover the width. The pitch can be
  // negative, hence the absolute value.
  EXPECT_GE(std::abs(FontCacheEntry(m).pitch) * 8, FontCacheEntry(m).width);
}

TEST_F(Text, GlyphRowsAreCopiedTopFirstByThePitchSign) {
  uint8_t rows[6] = {1, 2, 3, 4, 5, 6};  // three rows of two bytes in memory order
  FT_Bitmap b{};
  b.rows = 3, b.width = 2, b.buffer = rows, b.pixel_mode = FT_PIXEL_MODE_GRAY;
  struct {
    int32_t pitch;
    std::vector<uint8_t> want;
  } cases[] = {{2, {1, 2, 3, 4, 5, 6}}, {-2, {5, 6, 3, 4, 1, 2}}};
  // A negative pitch means that the buffer begins with the bottom row. With -2 the bytes 1, 2 are
  // the lowest row and come out last, and the copy is always top first.
  for (const auto& c : cases) {
    b.pitch = c.pitch;
    std::vector<uint8_t> out;
    CopyGlyphRows(b, out);
    EXPECT_EQ(out, c.want) << c.pitch;
  }
}

TEST_F(Text, TypeOneKerningFromItsMetrics) {
  if (!std::filesystem::exists(urw + "C059-Roman.t1")) GTEST_SKIP() << "fonts-urw-base35";
  // A folder of this run's own: the program runs twice at once (the test
  // alone and the shuffled whole), and metrics the other is halfway through
  // writing read as none.
  std::string folder = testing::TempDir() + "/textlayer_t1-XXXXXX";
  // mkdtemp writes the final name over the X's in the string itself, so folder is the real path
  // from here on.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // Removes the folder however the test ends, as a failed ASSERT returns early. The form with an
  // error code keeps the destructor from throwing, also when the folder is already gone.
  struct tremoved {
    std::string path;
    ~tremoved() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } const removed{folder};
  const std::string pfa = MakePfa(urw + "C059-Roman.t1");
  ASSERT_FALSE(pfa.empty());
  WriteAll(folder + "/C059-Roman.pfa", pfa);
  WriteAll(folder + "/C059-Roman.afm", ReadAll(urw + "C059-Roman.afm"));
  // The same outlines without an .afm beside them: any difference between the two fonts then comes
  // from the metrics file.
  WriteAll(folder + "/Bare.pfa", pfa);
  AddFamily("C059", "Roman", folder + "/C059-Roman.pfa");
  AddFamily("Bare", "Roman", folder + "/Bare.pfa");
  const int32_t id = Make(200, 60, 1, 1);
  ASSERT_EQ(CreateTextLayer(id), 2);
  BeginNewText(id, 2, 0, 0, 199, 59);
  const int32_t kerned = image_text_addfont(id, "C059", 1, 40);
  const int32_t bare = image_text_addfont(id, "Bare", 1, 40);
  ASSERT_GT(kerned, 0);
  ASSERT_GT(bare, 0);
  EXPECT_TRUE(FT_HAS_KERNING(static_cast<FT_Face>(OpenText.fonts[size_t(kerned - 1)].face)));
  EXPECT_FALSE(FT_HAS_KERNING(static_cast<FT_Face>(OpenText.fonts[size_t(bare - 1)].face)));
  // Replaces the text by "AV" in one font and returns the distance between the left edges after
  // layout. It overwrites the open text and leaves TextAutoKerning as passed.
  auto gap = [&](int32_t f, int32_t autokern) {
    OpenText.characters.clear();
    OpenText.cursor = 0;
    InsertCharacter(id, 2, 'A', f, false);
    InsertCharacter(id, 2, 'V', f, false);
    TextAutoKerning = autokern;
    TextRender(id, 2, 1, 2);
    return TextChar(2).left - TextChar(1).left;
  };
  // KPX A V -96 at 40 points (72 dpi): 3.84 pixels closer.
  EXPECT_EQ(gap(kerned, 0) - gap(kerned, 1), 4);
  EXPECT_EQ(gap(bare, 0), gap(bare, 1));
  // A pair in two fonts gets no pair kerning.
  OpenText.characters.clear();
  OpenText.cursor = 0;
  // Both files carry the same outlines, so this pair differs from one in a single font only by its
  // font numbers.
  InsertCharacter(id, 2, 'A', kerned, false);
  InsertCharacter(id, 2, 'V', bare, false);
  TextAutoKerning = 1;
  TextRender(id, 2, 1, 2);
  EXPECT_EQ(TextChar(2).left - TextChar(1).left, gap(kerned, 0));
  std::filesystem::remove_all(folder);
}

// The transparency plane of "Tobra Ag" against a golden picture in every
// layout; the opaque pixels carry the text colour in the layout's own form.
TEST_F(Text, GlyphsInEveryLayoutMatchTheGolden) {
  const std::string golden = std::string(TOBRA_TEST_SOURCE_DIR) + "/golden/text_dejavu.pgm";
  struct {
    // Pairs of colour mode and bytes per channel. One picture serves them all, since the
    // transparency is a single byte in every one of these layouts.
    int32_t mode, size;
  } layouts[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 4}};
  for (const auto& l : layouts) {
    const int32_t id = Start(l.mode, l.size, 80, 24);
    Type(id, "Tobra Ag");
    const std::vector<uint8_t> alpha = Alpha(id);
    std::string pgm = "P5\n80 24\n255\n";
    pgm.append(alpha.begin(), alpha.end());
    // With the variable set, the first layout rewrites the picture and the others are compared
    // with the new one.
    if (getenv("TOBRA_UPDATE_GOLDEN") && l.mode == 1 && l.size == 1) WriteAll(golden, pgm);
    EXPECT_EQ(pgm, ReadAll(golden)) << "mode " << l.mode << " size " << l.size;
    // An opaque pixel holds the colour as a new layer of the layout would.
    const timage& img = images[id];
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
    std::vector<uint8_t> row(size_t(80 * lay.pixelsize));
    // Mode 2 is left out of the colour comparison, because its colour comes from the colour engine
    // and has a test of its own below.
    coloruniv want{};
    if (l.mode == 3) {
      int32_t c, m, y, k;
      RGBToCMYKInt(200, 30, 10, c, m, y, k);
      ColorFromCMYK8(l.mode, l.size, c, m, y, k, 0, want);
    } else if (l.mode != 2) {
      ColorFromRGB8(l.mode, l.size, 200, 30, 10, 0, want);
    }
    int32_t opaque = 0;
    for (int32_t y = 0; y < 24; ++y) {
      TextLayerRowGet(id, 2, 0, y, 79, row.data());
      for (int32_t x = 0; x < 80; ++x) {
        const uint8_t* p = row.data() + x * lay.pixelsize;
        if (p[lay.transparency] != 0) continue;
        ++opaque;
        if (l.mode != 2) {
          // The colour channels lie in front of the transparency byte, so its offset is also the
          // number of bytes to compare.
          EXPECT_EQ(std::memcmp(p, &want, size_t(lay.transparency)), 0)
              << "mode " << l.mode << " size " << l.size << " at " << x << "," << y;
        }
      }
    }
    // Without enough opaque pixels the colour comparison above would pass having looked at little
    // or nothing.
    EXPECT_GT(opaque, 8) << "mode " << l.mode << " size " << l.size;
    // The text is ended before its image goes, and the next round opens a new one whose font is
    // number 1 again.
    EndOpenText();
    DestroyImage(id);
  }
}

// Lab layers take the text colour through the colour engine, not its RGB
// bytes.
TEST_F(Text, LabGlyphsTakeTheColourThroughTheColourEngine) {
  InitColorManagement();
  WaitForColorTransforms();
  ASSERT_TRUE(colormanagementavailable);
  uint8_t l = 0, a = 0, b = 0;
  ASSERT_TRUE(RgbToLabPixel(200, 30, 10, l, a, b));
  // If the lightness happened to equal the red byte, a plain copy of the RGB bytes could not be
  // told apart in that channel.
  ASSERT_NE(l, 200);
  // Set before Start, which makes the font from the current style.
  TextFontSize = 36;
  const int32_t id = Start(2, 1, 60, 50);
  Type(id, "M");
  std::vector<uint8_t> row(60 * 4);
  int32_t opaque = 0;
  for (int32_t y = 0; y < 50; ++y) {
    TextLayerRowGet(id, 2, 0, y, 59, row.data());
    for (int32_t x = 0; x < 60; ++x)
      if (row[size_t(x * 4 + 3)] == 0) {
        ++opaque;
        EXPECT_EQ(row[size_t(x * 4)], l);
        EXPECT_EQ(row[size_t(x * 4 + 1)], a);
        EXPECT_EQ(row[size_t(x * 4 + 2)], b);
      }
  }
  EXPECT_GT(opaque, 4);
  DoneColorManagement();
}

TEST_F(Text, StoredTextComesBackAndDamagedRecordsAreRefused) {
  const int32_t id = Start(1, 1, 100, 30);
  OpenText.dynamic = 0;
  Type(id, "Hello");
  StoreOpenText();
  const std::vector<uint8_t> drawn = Alpha(id);
  tlayer& l = Layer(images[id], 2);
  ASSERT_NE(l.textobject, nullptr);
  // The record counts its parts in bytes: five characters of 52 make 260, and the one font takes
  // 256.
  EXPECT_EQ(l.textobjectsize, 52);
  EXPECT_EQ(l.textobject->version, 256u);
  EXPECT_EQ(l.textobject->charcount, 5);
  EXPECT_EQ(l.textobject->chardatasize, 5 * 52);
  EXPECT_EQ(l.textobject->fontdatasize, 256);
  EXPECT_EQ(l.textobject->thumbnailsize, 704);
  EXPECT_EQ(l.textobject->area[0], 2);
  EndOpenText();
  // Opens the text again from the record: the characters, the area with its right edge at 100 - 3,
  // and the cursor behind the last character.
  ASSERT_TRUE(TakeOverText(id, 2));
  EXPECT_EQ(Codes(), "Hello");
  EXPECT_EQ(OpenText.area[2], 97);
  EXPECT_EQ(OpenText.cursor, 5);
  EndOpenText();
  // Drawn again from the record alone, the text looks the same.
  ResetTextLayerPixels(id, 2);
  ASSERT_TRUE(RerenderTextLayer(id, 2));
  EXPECT_EQ(Alpha(id), drawn);
  // Damaged records are not taken over and the pixels stay.
  struct {
    const char* what;
    void (*damage)(ttextdata&);
  } cases[] = {
      {"font index 0", [](ttextdata& t) { t.characters[0].font = 0; }},
      {"font index past the list", [](ttextdata& t) { t.characters[2].font = 2; }},
      {"character size", [](ttextdata& t) { t.chardatasize = 52; }},
      {"font size", [](ttextdata& t) { t.fontdatasize = 0; }},
      {"area past the layer", [](ttextdata& t) { t.area[2] = 100; }},
      {"area upside down", [](ttextdata& t) { t.area[1] = 20, t.area[3] = 10; }},
      {"name length", [](ttextdata& t) { t.fonts[0].family.length = 200; }},
      {"newer version", [](ttextdata& t) { t.version = 257; }},
  };
  for (const auto& c : cases) {
    // The damage is done to the layer's own record while a separate copy is kept. Afterwards the
    // damaged one is freed and the copy takes its place, so the next case starts from a sound
    // record.
    ttextdata* saved = historycopy::CopyTextObject(l.textobject);
    c.damage(*l.textobject);
    std::string why;
    EXPECT_FALSE(TextRecordSound(id, 2, why)) << c.what;
    EXPECT_FALSE(TakeOverText(id, 2)) << c.what;
    // A refused record must not leave a half-loaded text open.
    EXPECT_EQ(TextCount(), 0) << c.what;
    EXPECT_FALSE(RerenderTextLayer(id, 2)) << c.what;
    EXPECT_EQ(Alpha(id), drawn) << c.what;
    FreeTextObject(l.textobject);
    l.textobject = saved;
  }
}

// A font the machine lacks is replaced by the chosen one when the text is
// drawn again; declined, the record is not drawn.
TEST_F(Text, AMissingFontIsSubstitutedOrTheRedrawRefused) {
  const int32_t id = Start(1, 1, 100, 30);
  Type(id, "Hi");
  StoreOpenText();
  EndOpenText();
  ttextdata* t = Layer(images[id], 2).textobject;
  // Names are counted by their length and not ended by a zero, so the new length has to go with
  // the four bytes; what remains of the old name is then ignored.
  std::memcpy(t->fonts[0].family.text, "Gone", 4);
  t->fonts[0].family.length = 4;
  substitutefonthook = [](int32_t, std::string&, std::string&) { return false; };
  EXPECT_FALSE(RerenderTextLayer(id, 2));
  // The hook gets the font's number, starting at 1, and fills in the replacement; returning false
  // gives up the redraw.
  substitutefonthook = [](int32_t font, std::string& family, std::string& style) {
    family = "DejaVu Sans", style = "Book";
    return font == 1;
  };
  EXPECT_TRUE(RerenderTextLayer(id, 2));
  // The pointer is fetched again after the redraw, and the record now names the replacement, so a
  // later redraw finds the font without asking.
  t = Layer(images[id], 2).textobject;
  EXPECT_EQ(std::string(t->fonts[0].family.text, t->fonts[0].family.length), "DejaVu Sans");
  // This fixture's SetUp does not clear the hook, so the test does.
  substitutefonthook = nullptr;
}

}  // namespace
}  // namespace tobra
