// The gradient editor: its stop edits, the gradient files it writes and
// the loader reads back, new names that never collide, deleting, the
// window as drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "cmake/test_files.h"
#include "panels/gradienteditor.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "tools/tests/window_golden_support.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Builds a record from a list of stops. The copy into the fixed array is unchecked, so a caller
// may pass at most the sixteen stops that fill a record.
tgradient Gradient(const std::string& name, const std::string& file,
                   std::vector<tgradpoint> stops) {
  tgradient g;
  g.name = name, g.file = file;
  g.count = uint8_t(stops.size());
  for (size_t i = 0; i < stops.size(); ++i) g.stops[i] = stops[i];
  return g;
}

// Positions of the stops in use; array entries past count are not part of the gradient.
std::vector<int32_t> Positions(const tgradient& g) {
  std::vector<int32_t> p;
  for (int32_t i = 0; i < g.count; ++i) p.push_back(g.stops[i].position);
  return p;
}

// Points the gradient folder at a temporary one of this process and fills the table with two
// built-ins, which have no file, and one editable gradient. Tests may therefore write and erase
// files freely; TearDown restores the folder setting and removes the directory.
class GradientEditor : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    screenwidth = screensurface->w, screenheight = screensurface->h;
    folder = fs::temp_directory_path() / ("tobra-gradeditor-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The setting is a global shared with other tests, so the old value is kept for TearDown.
    keptfolder = Gradients;
    Gradients = folder.string();
    PaintColorUnitInit();  // the stops that follow the paint colours read them
    SetPaintColorRGB(1, 10, 20, 30);
    SetPaintColorRGB(2, 200, 210, 220);
    GradientTable = {
        Gradient("Foreground, Background", "", {{0, 0, 0, 0, 0, 1}, {100, 0, 0, 0, 0, 2}}),
        Gradient("Foreground, Transparent", "", {{0, 0, 0, 0, 0, 1}, {100, 0, 0, 0, 255, 1}}),
        Gradient("Fire", "fire.grd",
                 {{0, 255, 0, 0, 0, 0}, {40, 255, 255, 0, 60, 0}, {100, 0, 0, 255, 0, 2}})};
    // Two numberings, both from one: ActiveGradient counts the whole table, GradientEditedItem
    // only the entries after the two built-ins. Table entry 3 is thus edited item 1.
    ActiveGradient = 3;
    GradientEditedItem = 1;
    GradientSelectedStop = 1;
  }
  void TearDown() override {
    // The editor is closed before the table it shows is emptied.
    CloseGradientEditor();
    GradientTable.clear();
    ActiveGradient = 1;
    Gradients = keptfolder;
    fs::remove_all(folder);
    screenwidth = screenheight = 0;
    InteractionTest::TearDown();
  }
  fs::path folder;
  std::string keptfolder;
};

// Works on local records, without a window, through tables for inserting, deleting, dragging, hit
// testing and reversing. Stop numbers count from one, so stop n is stops[n - 1], and 0 from the
// hit test means no stop.
TEST_F(GradientEditor, StopEditsKeepTheRecordInOrder) {
  const uint8_t fg[3] = {1, 2, 3};
  struct tcase {
    const char* what;
    std::vector<int32_t> positions;
    int32_t selected;
    bool inserted;
    std::vector<int32_t> after;
    int32_t selectedafter;
  } inserts[] = {
      {"halfway, rounded down", {0, 15, 100}, 2, true, {0, 7, 15, 100}, 2},
      {"never before the first", {0, 100}, 1, true, {0, 50, 100}, 2},
      {"a stop index past the count", {0, 20, 100}, 9, true, {0, 20, 60, 100}, 3},
      {"a full record refused",
       {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 100},
       4,
       false,
       {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 100},
       4},
  };
  // A new stop goes between the selected one and the one before it: with 0 and 15 that is 7.
  // Selection 1 has nothing before it and is taken as 2; selection 9 of three stops is taken as 3,
  // giving (20 + 100) / 2 = 60. Sixteen stops fill the record, and a refusal leaves both record
  // and selection alone.
  for (const tcase& c : inserts) {
    std::vector<tgradpoint> stops;
    // The old stops carry colour 9, transparency 40 and source 1, so a new stop that copied a
    // neighbour would not pass for one made from fg.
    for (int32_t p : c.positions) stops.push_back({int8_t(p), 9, 9, 9, 40, 1});
    tgradient g = Gradient("g", "g.grd", stops);
    int32_t selected = c.selected;
    EXPECT_EQ(InsertStopAt(g, selected, fg), c.inserted) << c.what;
    EXPECT_EQ(Positions(g), c.after) << c.what;
    EXPECT_EQ(selected, c.selectedafter) << c.what;
    if (c.inserted) {
      // The selection was moved to the new stop, so it finds the inserted record.
      const tgradpoint& p = g.stops[selected - 1];
      EXPECT_EQ((std::vector<int32_t>{p.red, p.green, p.blue, p.transparency, p.source}),
                (std::vector<int32_t>{1, 2, 3, 0, 0}))
          << c.what;
    }
  }

  struct tdelete {
    std::vector<int32_t> positions;
    int32_t selected;
    std::string refusal;
    std::vector<int32_t> after;
  } deletes[] = {
      {{0, 100}, 1, "Gradient must have atleast 2 colors.", {0, 100}},
      {{0, 50, 100}, 1, "Cannot delete gradient border colors.", {0, 50, 100}},
      {{0, 50, 100}, 3, "Cannot delete gradient border colors.", {0, 50, 100}},
      {{0, 50, 100}, 7, "Cannot delete gradient border colors.", {0, 50, 100}},
      {{0, 30, 60, 100}, 2, "", {0, 60, 100}},
  };
  // An empty refusal means the stop was deleted. The count is judged before the border: stop 1 of
  // two gives the message about two colours. A number past the last stop is refused as a border.
  for (const tdelete& c : deletes) {
    std::vector<tgradpoint> stops;
    for (int32_t p : c.positions) stops.push_back({int8_t(p), 0, 0, 0, 0, 0});
    tgradient g = Gradient("g", "g.grd", stops);
    EXPECT_EQ(DeleteStopAt(g, c.selected), c.refusal) << c.selected;
    EXPECT_EQ(Positions(g), c.after) << c.selected;
  }

  struct tdrag {
    std::vector<int32_t> positions;
    int32_t stop, dx, moved;
  } drags[] = {
      {{0, 50, 60, 100}, 2, 19, 60 - 1},  // 10 percent: one short of the next
      {{0, 50, 60, 100}, 2, -400, 1},     // one short of the first
      {{0, 50, 60, 100}, 3, 400, 99},     // one short of the last
      {{0, 50, 60, 100}, 2, 6, 53},       // 6 / 1.89 rounds to 3
      {{0, 50, 60, 100}, 1, 40, 0},       // the ends stay
      {{0, 50, 60, 100}, 4, -40, 100},
  };
  // 100 percent span 189 pixels, so 19 pixels are 10 percent. From 50 that would reach 60, where
  // the next stop stands, so the stop is held at 59; inner stops never meet or pass a neighbour.
  for (const tdrag& c : drags) {
    std::vector<tgradpoint> stops;
    for (int32_t p : c.positions) stops.push_back({int8_t(p), 0, 0, 0, 0, 0});
    tgradient g = Gradient("g", "g.grd", stops);
    DragGradientStop(g, c.stop, c.dx);
    EXPECT_EQ(g.stops[c.stop - 1].position, c.moved) << c.stop << " by " << c.dx;
  }

  // Hits at 1.89 pixels a percent, the last stop within 3 pixels winning.
  const tgradient g = Gradient("g", "g.grd", {{0}, {2}, {50}, {100}});
  // The stops lie near pixels 0, 4, 95 and 189. At x 1 both of the first two are within reach and
  // the later wins; 8 is too far from either. The reach also extends past the ends, to -3 and 192,
  // but not to 193.
  const std::pair<int32_t, int32_t> hits[] = {{0, 1},  {-3, 1},  {1, 2},   {6, 2},  {8, 0},
                                              {95, 3}, {189, 4}, {192, 4}, {193, 0}};
  for (const auto& [x, stop] : hits) EXPECT_EQ(GradientStopAt(g, x), stop) << x;

  // A copy, so the table's gradient stays as the reference. Each position p becomes 100 - p with
  // the order turned round, which makes 40 into 60; a second reversal restores the positions and
  // clears the flag.
  tgradient r = GradientTable[2];
  ReverseGradient(r);
  EXPECT_EQ(Positions(r), (std::vector<int32_t>{0, 60, 100}));
  EXPECT_EQ(r.stops[0].blue, 255);
  EXPECT_TRUE(r.reversed);
  ReverseGradient(r);
  EXPECT_EQ(Positions(r), Positions(GradientTable[2]));
  EXPECT_EQ(r.stops[0].red, 255);
  EXPECT_FALSE(r.reversed);
}

TEST_F(GradientEditor, SavedFilesReadBackAndReplaceWhole) {
  const tgradient g = Gradient("Red to blue", "a gradient with a long name.grd",
                               {{0, 255, 0, 0, 0, 0}, {100, 0, 0, 255, 0, 2}});
  // An older, much longer file stands under the same name; if saving only wrote over its start,
  // the old tail would show in the text compared below.
  WriteAll(folder / g.file, std::string(4000, 'x'));
  ASSERT_TRUE(SaveGradientFile(g));
  const std::string text = ReadAll(folder / g.file);
  // Name, stop count, then one line a stop: position, red, green, blue and transparency in three
  // digits, lines ended by CR LF. Source 0 adds nothing; source 2, the background colour, adds a
  // B.
  EXPECT_EQ(text, "Red to blue\r\n2\r\n000 255 000 000 000\r\n100 000 000 255 000 B\r\n");
  // The text does not hold the file name, so the parser is given it separately.
  const tgradient back = ParseGradientText(text, g.file);
  EXPECT_EQ(back.name, g.name);
  EXPECT_EQ(back.file, "a gradient with a long name.grd");
  ASSERT_EQ(back.count, 2);
  for (int32_t i = 0; i < 2; ++i) {
    const tgradpoint &a = g.stops[i], &b = back.stops[i];
    EXPECT_EQ((std::vector<int32_t>{a.position, a.red, a.green, a.blue, a.transparency, a.source}),
              (std::vector<int32_t>{b.position, b.red, b.green, b.blue, b.transparency, b.source}));
  }
  // Nothing but the one file in the folder: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A folder that is not there: refused, nothing written.
  Gradients = (folder / "missing").string();
  // Saving does not create the folder; it fails and leaves the disk as it was.
  EXPECT_FALSE(SaveGradientFile(g));
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(GradientEditor, NewGradientsNeverShareAFileAndTheTableHasARoof) {
  // This file is on disk but not in the table, so grad1 is taken although no entry names it.
  WriteAll(folder / "grad1.grd", "Old\r\n2\r\n000 000 000 000 000\r\n100 000 000 000 000\r\n");
  ASSERT_TRUE(AddNewGradient());
  // A reference into the table: the next addition may move the entries, so it is used only before
  // that.
  const tgradient& first = GradientTable.back();
  EXPECT_EQ(first.file, "grad2.grd");
  // The number in the name is the table's new size, built-ins included, and is independent of the
  // number in the file name.
  EXPECT_EQ(first.name, "Gradient 4");
  EXPECT_EQ(Positions(first), (std::vector<int32_t>{0, 100}));
  // The end stops start with the two paint colours SetUp chose, whose reds are 10 and 200.
  EXPECT_EQ((std::vector<int32_t>{first.stops[0].red, first.stops[1].red}),
            (std::vector<int32_t>{10, 200}));
  // Unsaved, it holds grad2.grd only in the table.
  ASSERT_TRUE(AddNewGradient());
  EXPECT_EQ(GradientTable.back().file, "grad3.grd");

  while (GradientTable.size() < size_t(maxgradients)) ASSERT_TRUE(AddNewGradient());
  // A full table refuses the addition and keeps its size.
  EXPECT_FALSE(AddNewGradient());
  EXPECT_EQ(GradientTable.size(), size_t(maxgradients));
}

TEST_F(GradientEditor, DeletingRemovesTheEntryAndItsFile) {
  GradientTable.push_back(Gradient("Sea", "sea.grd", {{0}, {100}}));
  WriteAll(folder / "sea.grd", "x");
  ActiveGradient = 4;
  GradientEditedItem = 2;
  // The argument is a table number with the built-ins counted, so 4 is the gradient edited as item
  // 2. Both selections pointed at it and must move back to entries that still exist.
  EXPECT_TRUE(RemoveGradientEntry(4));
  EXPECT_FALSE(fs::exists(folder / "sea.grd"));
  EXPECT_EQ(GradientTable.size(), 3u);
  EXPECT_EQ(GradientEditedItem, 1) << "the last one gone, the one before it";
  EXPECT_EQ(ActiveGradient, 3);
  // A never saved gradient: the entry goes, the failure is reported.
  EXPECT_FALSE(RemoveGradientEntry(3));
  EXPECT_EQ(GradientTable.size(), 2u);
  // Entry 2 is a built-in: the call returns true without touching the table.
  EXPECT_TRUE(RemoveGradientEntry(2)) << "the built-ins are not removed";
  EXPECT_EQ(GradientTable.size(), 2u);
}

// Follows one window through opening, drawing, clicking, dragging, adding and inserting. The steps
// depend on each other, since each continues with the selection and table the one before left.
TEST_F(GradientEditor, TheEditorOpensOnTheActiveGradientAndLooksAsItsPicture) {
  GradientTable.push_back(
      Gradient("Sea", "sea.grd", {{0, 0, 40, 90, 0, 0}, {100, 0, 200, 255, 0, 0}}));
  ActiveGradient = 3;
  // A stop index kept from a longer gradient is clamped to this one's.
  GradientSelectedStop = 9;
  gradient_editor();
  ASSERT_NE(GradientEditorWindowId, 0);
  const twinrecord& w = windows[GradientEditorWindowId];
  EXPECT_EQ(w.title, "Gradient editor");
  const trect c = ClientRect(GradientEditorWindowId);
  EXPECT_EQ(c.x2 - c.x1 + 1, 270);
  EXPECT_EQ(c.y2 - c.y1 + 1, 180);
  EXPECT_EQ(GradientEditedItem, 1);
  DrawWindow(GradientEditorWindowId);
  // Opening leaves the stop index alone until the window is drawn; drawing brings 9 down to 3, the
  // last stop of this gradient.
  EXPECT_EQ(GradientSelectedStop, 3);
  const std::string path =
      (fs::path(TOBRA_TEST_SOURCE_DIR) / "golden" / "gradient_editor.bmp").string();
  // The comparison returns a text describing the difference, empty when the window matches the
  // picture.
  EXPECT_EQ(testsupport::CompareWindowWithPicture(GradientEditorWindowId, path), "");

  // A click selects the middle stop; pressed again it is dragged, the move
  // that comes with the release included.
  GradientStopClick(76, 0);
  EXPECT_EQ(GradientSelectedStop, 2);
  PushMotion(300, 200);
  PushButton(true, 300, 200);
  // Pumps the press so that the button counts as held when the stop is clicked. The next move and
  // the release are pushed afterwards and stay queued for the drag itself to read.
  processmessages();
  PushMotion(319, 200);
  PushButton(false, 319, 200);
  GradientStopClick(76, 0);
  // The pointer went from 300 to 319, and 19 pixels are 10 percent, so the stop moves from 40 to
  // 50.
  EXPECT_EQ(Positions(GradientTable[2]), (std::vector<int32_t>{0, 50, 100}));

  // New gives the editor the new gradient; the name field follows it.
  NewGradient();
  // The new gradient is the fifth in the table, hence item 3 after the two built-ins.
  EXPECT_EQ(GradientEditedItem, 3);
  DrawWindow(GradientEditorWindowId);
  // Stop 2 was selected in the old gradient and would be valid here too, so 1 shows that the
  // selection starts afresh.
  EXPECT_EQ(GradientSelectedStop, 1);
  EXPECT_EQ(GradientTable.back().name, "Gradient 5");
  InsertGradientStop();
  EXPECT_EQ(Positions(GradientTable.back()), (std::vector<int32_t>{0, 50, 100}));
  CloseGradientEditor();
  EXPECT_EQ(GradientEditorWindowId, 0);
}

TEST_F(GradientEditor, WithoutEditableGradientsNoWindowOpens) {
  // Only the two built-ins remain, which leaves the editor nothing to edit.
  GradientTable.resize(2);
  gradient_editor();
  EXPECT_EQ(GradientEditorWindowId, 0);
}

}  // namespace
}  // namespace tobra
