// Template files: sections, keys and their value parsers, guides, the
// 128-file bound, and the shipped templates.
#include "system/templates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "image/docwindow.h"
#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "system/units.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty template folder and a fixed list of units in place of the global ones,
// and puts both back afterwards.
class Templates_ : public ::testing::Test {
 protected:
  void SetUp() override {
    keptfolder = Templates;
    keptunits = unitlist;
    // Millimetres, centimetres and inches as units.def has them.
    unitlist.clear();
    // The order matters: a unit code is the position in this list counted from 1, so mm is 1, cm 2
    // and in 3, and the tests below expect these numbers.
    for (const char* sign : {"mm", "cm", "in"}) {
      tunit u;
      u.sign1 = sign;
      unitlist.push_back(u);
    }
    root = fs::path(GetTempFolder()) /
           ("templates-" + std::to_string(getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    Templates = root.string();
  }
  void TearDown() override {
    TemplateTable.clear();
    Templates = keptfolder;
    unitlist = keptunits;
    fs::remove_all(root);
  }
  std::string keptfolder;
  std::vector<tunit> keptunits;
  fs::path root;
};

// Checks the small parsers apart from any file, since the template reader's results depend on how
// they treat odd values.
TEST_F(Templates_, ValueParsers) {
  // Number and sign are judged separately: "abc;mm" gives 0 but still unit 1, and "5;pt" keeps its
  // 5 though the sign is unknown. The number must be a whole one that fits 32 bits and fills its
  // part entirely, so "72.5", " 8" and "99999999999" all give 0. Signs match in either case.
  struct Unit {
    const char* value;
    int32_t result, unit;
  } units[] = {
      // Unit codes: 0 pixels (also for a sign no unit has), k the k-th unit.
      {"800", 800, 0},  {"21;cm", 21, 2}, {"21;CM", 21, 2},      {"3;In", 3, 3},
      {"5;pt", 5, 0},   {"7;px", 7, 0},   {"72.5", 0, 0},        {"-3", -3, 0},
      {"abc;mm", 0, 1}, {" 8", 0, 0},     {"99999999999", 0, 0}, {"4;", 4, 0},
  };
  for (const Unit& u : units) {
    // 42 is no valid code here, so a unit the parser failed to set would be seen.
    int32_t unit = 42;
    EXPECT_EQ(ParseValueUnit(u.value, unit), u.result) << u.value;
    EXPECT_EQ(unit, u.unit) << u.value;
  }
  int32_t unit = 42;
  EXPECT_EQ(ParseValueUnit("", unit), 0);
  EXPECT_EQ(unit, 42);  // an empty value leaves the unit

  // Red and green are each taken up to a comma, and whatever is left goes to blue. So "77" sets
  // only blue, "1,2" sets red and blue, and "1,2,3,4" leaves "3,4" for blue, which is no number
  // and gives 0. Values are held to 0..255: 300 becomes 255 and -5 becomes 0.
  struct Rgb {
    const char* value;
    int32_t r, g, b;
  } colors[] = {{"0,0,0", 0, 0, 0},  {"", 0, 0, 0},    {"10,20,30", 10, 20, 30},
                {"77", 0, 0, 77},    {"1,2", 1, 0, 2}, {"x,300,-5", 0, 255, 0},
                {"1,2,3,4", 1, 2, 0}};
  for (const Rgb& c : colors) {
    int32_t r = -1, g = -1, b = -1;
    str2rgb(c.value, r, g, b);
    EXPECT_EQ(r, c.r) << c.value;
    EXPECT_EQ(g, c.g) << c.value;
    EXPECT_EQ(b, c.b) << c.value;
  }
  for (const char* yes : {"yes", "TRUE", "True"}) EXPECT_TRUE(ParseTemplateBool(yes)) << yes;
  for (const char* no : {"1", "", " yes", "on"}) EXPECT_FALSE(ParseTemplateBool(no)) << no;

  std::string key, value;
  // Splits at the first equals sign. The key is trimmed and put in capitals, while the value keeps
  // its blanks and any further equals signs.
  SplitKeyValue("  name \t= Value = x", key, value);
  EXPECT_EQ(key, "NAME");
  EXPECT_EQ(value, " Value = x");
  SplitKeyValue("no equals sign", key, value);
  // Both strings still hold the result of the call before, so this also shows that they are
  // cleared.
  EXPECT_EQ(key, "");
  EXPECT_EQ(value, "");
}

// One text with keys in right and wrong places. A key counts only inside the section it belongs
// to, whatever the case of the section's name; the Name lines before the first section, under
// [Other] and under [guides] must not replace the real one.
TEST_F(Templates_, FileSectionsKeysAndGuides) {
  ttemplate t;
  ParseTemplateText(
      "Name=before any section\r\n"
      "[Tobra32Template]\r\n"
      "  name =  Leading blank and a name longer than its field\r\n"
      "Comment=A comment\r\n"
      "DPI=72.5\r\n"
      "XResolution=21;cm\r\n"
      "YResolution=800\r\n"
      "ContentColor=1,2,3\r\n"
      "ContentImage=paper.png\r\n"
      "Animation=yes\r\n"
      "AnimationFrames=12;mm\r\n"
      "Horizontal=5\r\n"
      "[Other]\r\n"
      "Name=ignored\r\n"
      "[guides]\r\n"
      "Horizontal=10\r\n"
      "Name=not here\r\n"
      "Vertical=2;in\r\n"
      "horizontal=20\r\n"
      "Horizontal=30\r\n",
      t);
  // The two blanks after the equals sign belong to the value and count towards the 31 characters
  // that are kept.
  EXPECT_EQ(t.name, "  Leading blank and a name long");
  EXPECT_EQ(t.comment, "A comment");
  // 72.5 is not a whole number and is read as 0, not rounded.
  EXPECT_EQ(t.dpi, 0);
  EXPECT_EQ(t.width, 21);
  EXPECT_EQ(t.widthunit, 2);
  EXPECT_EQ(t.height, 800);
  EXPECT_EQ(t.heightunit, 0);
  EXPECT_EQ(t.red, 1);
  EXPECT_EQ(t.green, 2);
  EXPECT_EQ(t.blue, 3);
  EXPECT_EQ(t.contentimage, "paper.png");
  EXPECT_TRUE(t.animation);
  // The number of frames is taken from "12;mm" and the unit has nowhere to go.
  EXPECT_EQ(t.frames, 12);
  // Four and not five: the Horizontal line in the template section is not a guide. The others keep
  // the order of the file.
  ASSERT_EQ(t.guides.size(), 4u);
  const int32_t orientations[] = {guidehorizontal, guidevertical, guidehorizontal, guidehorizontal};
  const float positions[] = {10, 2, 20, 30};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.guides[i].orientation, orientations[i]) << i;
    EXPECT_EQ(t.guides[i].position, positions[i]) << i;
  }
  EXPECT_EQ(t.guides[1].unit, 3);

  // Guides are read even without a template section, and the fields no line set keep their
  // defaults, here red 255 and unit 0.
  ttemplate none;
  ParseTemplateText("just text\n[GUIDES]\nHorizontal=1\n", none);
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.red, 255);
  EXPECT_EQ(none.widthunit, 0);
  EXPECT_EQ(none.guides.size(), 1u);
}

TEST_F(Templates_, LoaderSortsAndStopsAt128) {
  for (int32_t i = 0; i < 130; ++i)
    WriteAll(root / ("t" + std::to_string(i) + ".ttm"),
             "[TOBRA32TEMPLATE]\nName=" + std::to_string(1000 - i) + "\n");
  WriteAll(root / "skip.txt", "[TOBRA32TEMPLATE]\nName=000\n");
  init_templates();
  ASSERT_EQ(TemplateTable.size(), 128u);
  // Names compare as text, so "1000" comes before "871". Strictly less also rules out a template
  // loaded twice. Which two of the 130 are left out is not checked.
  for (size_t i = 1; i < TemplateTable.size(); ++i)
    EXPECT_LT(TemplateTable[i - 1].name, TemplateTable[i].name);
}

TEST_F(Templates_, ShippedTemplates) {
  Templates = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/Template";
  init_templates();
  ASSERT_GE(TemplateTable.size(), 5u);
  // Both start as false, so a shipped template that is missing or renamed fails the test just as a
  // changed one does.
  bool photo = false, thirds = false;
  for (const ttemplate& t : TemplateTable) {
    EXPECT_FALSE(t.name.empty());
    EXPECT_GT(t.width, 0) << t.name;
    EXPECT_GT(t.height, 0) << t.name;
    EXPECT_GE(t.widthunit, 0) << t.name;
    // 3 is the highest code the unit list from SetUp can give.
    EXPECT_LE(t.widthunit, 3) << t.name;
    if (t.name == "Photo 15 x 10 cm") photo = t.widthunit == 2 && t.width == 15;
    if (t.name == "Rule of thirds 900 x 600") thirds = t.guides.size() == 4;
  }
  EXPECT_TRUE(photo);
  EXPECT_TRUE(thirds);
}

// Damaged and hostile files: long lines cut at 255 before they are read,
// guides bounded, a content image that would leave the template folder
// dropped.
TEST_F(Templates_, DamagedFilesStayWithinTheirBounds) {
  std::string text = "[TOBRA32TEMPLATE]\nNAME=" + std::string(300, 'n') +
                     "\nCOMMENT=" + std::string(250, 'c') + "XYZ_CUT_OFF\n";
  text += "[GUIDES]\n";
  for (int32_t i = 0; i < maxtemplateguides + 50; ++i)
    text += "VERTICAL=" + std::to_string(i) + "\n";
  ttemplate t;
  ParseTemplateText(text, t);
  EXPECT_EQ(t.name.size(), 31u);
  // "COMMENT=" and 247 characters make the 255 the line keeps.
  EXPECT_EQ(t.comment, std::string(247, 'c'));
  ASSERT_EQ(int32_t(t.guides.size()), maxtemplateguides);
  // The first guides are kept and the 50 beyond the bound dropped: positions start at 0, so the
  // last one kept is the bound less one.
  EXPECT_EQ(t.guides.back().position, float(maxtemplateguides - 1));
  // A value is kept whole or dropped whole. Either kind of slash, the name ".." and a control
  // character each empty it, even where the path would stay below the template folder.
  struct tcase {
    const char* value;
    const char* kept;
  } cases[] = {{"paper.png", "paper.png"},
               {"../../etc/passwd", ""},
               {"/etc/passwd", ""},
               {"sub/paper.png", ""},
               {"..", ""},
               {"a\\b.png", ""},
               {"x\x01y", ""}};
  for (const tcase& c : cases) {
    ttemplate u;
    ParseTemplateText(std::string("[TOBRA32TEMPLATE]\nCONTENTIMAGE=") + c.value + "\n", u);
    EXPECT_EQ(u.contentimage, c.kept) << c.value;
  }
  // Binary junk and a file without line ends give an empty template.
  ttemplate junk;
  // The length is given because the text starts with a NUL, where a plain C string would end. The
  // eighth byte is the literal's own closing NUL.
  ParseTemplateText(std::string("\0\xff[\x01]=\0", 8), junk);
  EXPECT_TRUE(junk.name.empty());
  EXPECT_TRUE(junk.guides.empty());
}

// A template written and read back is the same record, units by their
// first sign; the file replaces an old one and takes the ttm extension.
TEST_F(Templates_, SavedTemplatesReadBackTheSame) {
  ttemplate t;
  // The comment holds a line break, which a format of one key per line can't store; it must come
  // back as a blank.
  t.name = "Card", t.comment = "A line\nbreak", t.dpi = 300;
  t.width = 85, t.widthunit = 1, t.height = 640, t.heightunit = 0;
  t.red = 1, t.green = 2, t.blue = 3, t.animation = true, t.frames = 4;
  t.contentimage = "card.png";
  t.guides = {{guidehorizontal, 2, 3.0f}, {guidevertical, 0, 12.4f}};
  // An old file under the target's name: if saving wrote beside it instead of over it, the table
  // below would hold more than one template.
  WriteAll(root / "card.ttm", "old");
  ASSERT_TRUE(SaveTemplateFile(t, "card"));
  // A name that leads out of the template folder is refused.
  EXPECT_FALSE(SaveTemplateFile(t, "../card"));
  init_templates();
  ASSERT_EQ(TemplateTable.size(), 1u);
  const ttemplate& r = TemplateTable[0];
  EXPECT_EQ(r.name, "Card");
  EXPECT_EQ(r.comment, "A line break");
  EXPECT_EQ(r.dpi, 300);
  EXPECT_EQ(r.width, 85);
  EXPECT_EQ(r.widthunit, 1);
  EXPECT_EQ(r.height, 640);
  EXPECT_EQ(r.heightunit, 0);
  // Tests three colours at once: 1 + 2 * 10 + 3 * 100 = 321, so swapped parts would show.
  EXPECT_EQ(r.red + r.green * 10 + r.blue * 100, 321);
  EXPECT_TRUE(r.animation);
  EXPECT_EQ(r.frames, 4);
  EXPECT_EQ(r.contentimage, "card.png");
  ASSERT_EQ(r.guides.size(), 2u);
  EXPECT_EQ(r.guides[0].unit, 2);
  EXPECT_EQ(r.guides[0].position, 3.0f);
  EXPECT_EQ(r.guides[1].orientation, guidevertical);
  EXPECT_EQ(r.guides[1].unit, 0);
  // Saved as 12.4 but read back as 12, since the reader takes whole numbers only.
  EXPECT_EQ(r.guides[1].position, 12.0f);
}

}  // namespace
}  // namespace tobra
