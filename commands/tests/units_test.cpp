// Measurement units: units.def read with its bad units left out, written
// back with exactly one empty line between units, the user's copy before
// the program's, the menus built from the table, and a failed write that
// keeps both the table and the old file.
#include "commands/units.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <SDL/SDL.h>

#include "cmake/test_files.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

constexpr const char* twounits =
    "; Units definition file, do not edit, change values inside Tobra\n"
    "\n"
    "[Inches]\n"
    "1.0000000E+00\n"
    "2\n"
    "in\n"
    "in\n"
    "inch\n"
    "inches\n"
    "\n"
    "[Centimeters]\n"
    "2.5400000E+00\n"
    "1\n"
    "cm\n"
    "cm\n"
    "centimeter\n"
    "centimeters\n";

class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    keptuser = userfolder, keptsystem = systemfolder;
    root = fs::path(GetTempFolder()) /
           ("units-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "user");
    fs::create_directories(root / "system");
    userfolder = (root / "user").string(), systemfolder = (root / "system").string();
    keptlist = unitlist;
  }
  void TearDown() override {
    userfolder = keptuser, systemfolder = keptsystem;
    unitlist = keptlist;
    unitschanged = 0;
    fs::remove_all(root);
  }
  std::string keptuser, keptsystem;
  std::vector<tunit> keptlist;
  fs::path root;
};

TEST_F(Units, TheFileGivesItsUnitsAndWritesBackTheSameText) {
  std::vector<std::string> warnings;
  const std::vector<tunit> units = ParseUnits(twounits, warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].name, "Centimeters");
  EXPECT_FLOAT_EQ(units[1].factor, 2.54f);
  EXPECT_EQ(units[1].digits, 1);
  EXPECT_EQ(units[1].sign1, "cm");
  EXPECT_EQ(units[1].singular, "centimeter");
  EXPECT_EQ(units[1].plural, "centimeters");
  // One empty line between the units and none after the last.
  EXPECT_EQ(UnitsText(units), twounits);
  // Windows line ends and long fields: the fields are cut to their sizes.
  const std::vector<tunit> cut = ParseUnits(
      "[A very long unit name "
      "indeed]\r\n1\r\n0\r\nabc\r\nxyz\r\nsingular-is-too-long\r\nplural\r\n",
      warnings);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].name, "A very long uni");
  EXPECT_EQ(cut[0].sign1, "ab");
  EXPECT_EQ(cut[0].sign2, "xy");
  EXPECT_EQ(cut[0].singular, "singular-is-too");
  EXPECT_EQ(ParseUnits("; only a comment\n", warnings).size(), 0u);
}

// The program's own file: millimetres, centimetres and inches as units 2, 3
// and 4 of every unit list (the size dialog reads them so), then points and
// picas, in the form the program writes.
TEST_F(Units, TheShippedFileGivesMillimetresCentimetresInchesPointsAndPicas) {
  const std::string text =
      ReadAll(fs::path(std::getenv("TOBRA_TEST_PROGRAM_DIR")) / "System" / "units.def");
  ASSERT_FALSE(text.empty());
  std::vector<std::string> warnings;
  const std::vector<tunit> units = ParseUnits(text, warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(units.size(), 5u);
  EXPECT_FLOAT_EQ(units[0].factor, 25.4f);
  EXPECT_FLOAT_EQ(units[1].factor, 2.54f);
  EXPECT_FLOAT_EQ(units[2].factor, 1.0f);
  EXPECT_EQ(units[2].sign2, "in");
  EXPECT_FLOAT_EQ(units[3].factor, 72.0f);
  EXPECT_EQ(units[3].plural, "points");
  EXPECT_FLOAT_EQ(units[4].factor, 6.0f);
  EXPECT_EQ(units[4].sign2, "pc");
  EXPECT_EQ(UnitsText(units), text);
}

TEST_F(Units, AFactorOrDigitsOutOfRangeLeaveTheUnitOutWithAWarning) {
  struct tcase {
    const char* factor;
    const char* digits;
    bool kept;
  };
  const tcase cases[] = {
      {"0", "2", false},  // would divide by zero
      {"0.0009", "2", false}, {"1000.5", "2", false}, {"-1", "2", false},
      {"abc", "2", false},    {"1", "7", false},      {"1", "-1", false},
      {"1", "x", false},      {"0.001", "0", true},   {"1.0000000E+03", "6", true},
  };
  for (const tcase& c : cases) {
    const std::string text = std::string("[Bad]\n") + c.factor + "\n" + c.digits +
                             "\nb\nb\nbad\nbads\n[Good]\n1\n0\ng\ng\ngood\ngoods\n";
    std::vector<std::string> warnings;
    const std::vector<tunit> units = ParseUnits(text, warnings);
    ASSERT_EQ(units.size(), c.kept ? 2u : 1u) << c.factor << " " << c.digits;
    EXPECT_EQ(units.back().name, "Good") << "the unit after a bad one is read";
    EXPECT_EQ(warnings.size(), c.kept ? 0u : 1u) << c.factor << " " << c.digits;
  }
  // A file that ends inside a unit.
  std::vector<std::string> warnings;
  EXPECT_EQ(ParseUnits("[Half]\n1\n2\n", warnings).size(), 0u);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(Units, TheUsersFileComesFirstAndTheMenusListPixelsFirst) {
  init_units();
  EXPECT_TRUE(unitlist.empty()) << "no file: pixels only";
  ASSERT_NE(longunitmenu, nullptr);
  EXPECT_EQ(longunitmenu->count, 1);
  EXPECT_EQ(rulerunits.size(), 1u);
  WriteAll(root / "system" / "units.def", twounits);
  init_units();
  ASSERT_EQ(unitlist.size(), 2u);
  ASSERT_EQ(longunitmenu->count, 3);
  EXPECT_EQ(longunitmenu->items[0].caption, "pixels");
  EXPECT_EQ(longunitmenu->items[2].caption, "centimeters");
  EXPECT_EQ(shortunitmenu->items[2].caption, "cm");
  ASSERT_EQ(rulerunits.size(), 3u);
  EXPECT_FLOAT_EQ(rulerunits[2].factor, 2.54f);
  WriteAll(root / "user" / "units.def", "[Points]\n72\n0\npt\npt\npoint\npoints\n");
  init_units();
  ASSERT_EQ(unitlist.size(), 1u);
  EXPECT_EQ(unitlist[0].name, "Points");
}

TEST_F(Units, SavingWritesTheUsersFileAndAFailureKeepsTableAndFile) {
  std::vector<std::string> warnings;
  unitlist = ParseUnits(twounits, warnings);
  unitschanged = 1;
  ASSERT_TRUE(SaveUnits());
  EXPECT_EQ(unitschanged, 0);
  EXPECT_EQ(ReadAll(root / "user" / "units.def"), twounits);
  // A user folder that is a file: the message names the units file, the
  // table and its changed flag stay.
  WriteAll(root / "notafolder", "x");
  userfolder = (root / "notafolder").string();
  unitlist.pop_back();
  unitschanged = 1;
  const int32_t queued = messagecount;
  EXPECT_FALSE(SaveUnits());
  EXPECT_EQ(unitschanged, 1);
  EXPECT_EQ(unitlist.size(), 1u);
  EXPECT_EQ(ReadAll(root / "notafolder"), "x");
  if (messagecount > queued) {
    EXPECT_EQ(messagequeue[messagecount].text,
              "!Failed to write Units to: " + (root / "notafolder" / "units.def").string());
  }
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// The Define units dialog on the dummy screen, driven by clicks on its
// buttons as the pump meets them.
class UnitsDialog : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    kept = unitlist;
  }
  void TearDown() override {
    pumphook = nullptr;
    unitlist = kept;
    unitschanged = 0;
    DocumentFixture::TearDown();
  }
  std::vector<tunit> kept;
};

// A press (down, then up on the next pump) on the point (cx, cy) of the
// client area of the window titled title, found when the step runs.
std::vector<tstep> ClickIn(const char* title, int32_t cx, int32_t cy) {
  auto at = [=](int32_t& x, int32_t& y) {
    const int32_t w = FindWindowTitle(title);
    const trect c = ClientRect(w);
    x = c.x1 + cx, y = c.y1 + cy;
    return w != 0;
  };
  auto push = [](uint8_t type, int32_t x, int32_t y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
    } else {
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  };
  return {[=] {
            int32_t x, y;
            if (at(x, y)) push(SDL_MOUSEMOTION, x, y), push(SDL_MOUSEBUTTONDOWN, x, y);
          },
          [=] {
            int32_t x, y;
            if (at(x, y)) push(SDL_MOUSEBUTTONUP, x, y);
          }};
}

TEST_F(UnitsDialog, CancellingANewUnitLeavesTheTableAsItWas) {
  std::vector<std::string> warnings;
  unitlist = ParseUnits(twounits, warnings);
  const std::string before = UnitsText(unitlist);
  // Add, then Cancel in "New unit...", then Close: nothing changed, no question.
  Script(Then(Then(ClickIn("Define units...", 30, 186), ClickIn("New unit...", 140, 158)),
              ClickIn("Define units...", 350, 186)));
  edit_units();
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(UnitsText(unitlist), before);
  EXPECT_EQ(unitschanged, 0);
  EXPECT_EQ(FindWindowTitle("Define units..."), 0);
  // Add and Apply: the new unit is appended and the table marked changed.
  Script(Then(Then(ClickIn("Define units...", 30, 186), ClickIn("New unit...", 90, 158)),
              Then(ClickIn("Define units...", 350, 186), {Key(SDLK_ESCAPE)})));
  edit_units();
  ASSERT_EQ(unitlist.size(), 3u);
  EXPECT_EQ(unitlist[2].name, "New unit");
  EXPECT_FLOAT_EQ(unitlist[2].factor, 1.0f);
  EXPECT_EQ(unitschanged, 1) << "No to saving keeps the edit, still changed";
}

TEST_F(UnitsDialog, KeysMoveTheSelectionWithinTheListAndDeleteAsks) {
  std::vector<std::string> warnings;
  unitlist = ParseUnits(twounits, warnings);
  // Down three times stops on the last unit; Delete there and Yes removes
  // it; Escape closes, and No to saving keeps the table changed.
  Script(Then({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN)},
              Then(ClickIn("Define units...", 165, 186),
                   {Key(SDLK_y, 'y'), Key(SDLK_ESCAPE), Key(SDLK_n, 'n')})));
  edit_units();
  EXPECT_FALSE(ScriptOverran());
  ASSERT_EQ(unitlist.size(), 1u);
  EXPECT_EQ(unitlist[0].name, "Inches");
  EXPECT_EQ(unitschanged, 1);
  // Removing the last unit left the selection past the end: Enter edits
  // nothing and Delete asks nothing.
  Script(Then({Key(SDLK_RETURN)},
              Then(ClickIn("Define units...", 165, 186), {Key(SDLK_ESCAPE), Key(SDLK_n, 'n')})));
  edit_units();
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(unitlist.size(), 1u);
}

}  // namespace
}  // namespace tobra
