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

namespace tobra {
namespace {

namespace fs = std::filesystem;

class Templates_ : public ::testing::Test {
 protected:
  void SetUp() override {
    keptfolder = Templates;
    keptunits = rulerunits;
    // Pixels, then millimetres, centimetres and inches as units.def has them.
    rulerunits = {{"px", 1.0f}};
    for (const char* sign : {"mm", "cm", "in"}) {
      tunit u;
      u.sign1 = sign;
      rulerunits.push_back(u);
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
    rulerunits = keptunits;
    fs::remove_all(root);
  }
  std::string keptfolder;
  std::vector<tunit> keptunits;
  fs::path root;
};

TEST_F(Templates_, ValueParsers) {
  struct Unit {
    const char* value;
    int32_t result, unit;
  } units[] = {
      {"800", 800, 1},  {"21;cm", 21, 3}, {"21;CM", 21, 3},      {"3;In", 3, 4},
      {"5;pt", 5, 0},   {"7;px", 7, 1},   {"72.5", 0, 1},        {"-3", -3, 1},
      {"abc;mm", 0, 2}, {" 8", 0, 1},     {"99999999999", 0, 1},
  };
  for (const Unit& u : units) {
    int32_t unit = 42;
    EXPECT_EQ(ParseValueUnit(u.value, unit), u.result) << u.value;
    EXPECT_EQ(unit, u.unit) << u.value;
  }
  int32_t unit = 42;
  EXPECT_EQ(ParseValueUnit("", unit), 0);
  EXPECT_EQ(unit, 42);  // an empty value leaves the unit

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
  SplitKeyValue("  name \t= Value = x", key, value);
  EXPECT_EQ(key, "NAME");
  EXPECT_EQ(value, " Value = x");
  SplitKeyValue("no equals sign", key, value);
  EXPECT_EQ(key, "");
  EXPECT_EQ(value, "");
}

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
  EXPECT_EQ(t.name, "  Leading blank and a name long");
  EXPECT_EQ(t.comment, "A comment");
  EXPECT_EQ(t.dpi, 0);
  EXPECT_EQ(t.width, 21);
  EXPECT_EQ(t.widthunit, 3);
  EXPECT_EQ(t.height, 800);
  EXPECT_EQ(t.heightunit, 1);
  EXPECT_EQ(t.red, 1);
  EXPECT_EQ(t.green, 2);
  EXPECT_EQ(t.blue, 3);
  EXPECT_EQ(t.contentimage, "paper.png");
  EXPECT_TRUE(t.animation);
  EXPECT_EQ(t.frames, 12);
  ASSERT_EQ(t.guides.size(), 4u);
  const int32_t orientations[] = {guidehorizontal, guidevertical, guidehorizontal, guidehorizontal};
  const float positions[] = {10, 2, 20, 30};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.guides[i].orientation, orientations[i]) << i;
    EXPECT_EQ(t.guides[i].position, positions[i]) << i;
  }
  EXPECT_EQ(t.guides[1].unit, 4);

  ttemplate none;
  ParseTemplateText("just text\n[GUIDES]\nHorizontal=1\n", none);
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.red, 255);
  EXPECT_EQ(none.widthunit, 1);
  EXPECT_EQ(none.guides.size(), 1u);
}

TEST_F(Templates_, LoaderSortsAndStopsAt128) {
  for (int32_t i = 0; i < 130; ++i)
    WriteAll(root / ("t" + std::to_string(i) + ".ttm"),
             "[TOBRA32TEMPLATE]\nName=" + std::to_string(1000 - i) + "\n");
  WriteAll(root / "skip.txt", "[TOBRA32TEMPLATE]\nName=000\n");
  init_templates();
  ASSERT_EQ(TemplateTable.size(), 128u);
  for (size_t i = 1; i < TemplateTable.size(); ++i)
    EXPECT_LT(TemplateTable[i - 1].name, TemplateTable[i].name);
}

TEST_F(Templates_, ShippedTemplates) {
  Templates = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/Template";
  init_templates();
  ASSERT_GE(TemplateTable.size(), 5u);
  bool photo = false, thirds = false;
  for (const ttemplate& t : TemplateTable) {
    EXPECT_FALSE(t.name.empty());
    EXPECT_GT(t.width, 0) << t.name;
    EXPECT_GT(t.height, 0) << t.name;
    EXPECT_NE(t.widthunit, 0) << t.name;  // every unit it names exists
    if (t.name == "Photo 15 x 10 cm") photo = t.widthunit == 3 && t.width == 15;
    if (t.name == "Rule of thirds 900 x 600") thirds = t.guides.size() == 4;
  }
  EXPECT_TRUE(photo);
  EXPECT_TRUE(thirds);
}

}  // namespace
}  // namespace tobra
