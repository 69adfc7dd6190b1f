// The New file dialog: lengths in units at a resolution, the memory
// estimate, images, animations and templates made through its OK buttons
// clicked with real mouse events, template guides carried over in their
// units, and the template editor's guides and file.
#include "commands/new_image.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "commands/image_defaults.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "system/units.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

int32_t ImagesInUse() {
  int32_t n = 0;
  for (int32_t id = 1; id <= maximages; ++id) n += images[id].inuse ? 1 : 0;
  return n;
}

// The image in use with the highest id: the newest one here.
int32_t Newest() {
  for (int32_t id = maximages; id >= 1; --id)
    if (images[id].inuse) return id;
  return 0;
}

tunit Unit(const char* sign, float factor) {
  tunit u;
  u.name = sign, u.sign1 = sign, u.sign2 = sign, u.factor = factor, u.digits = 2;
  return u;
}

TEST(NewImageNumbers, UnitLengthsAndTheMemoryEstimate) {
  struct tlength {
    float value, factor;
    int32_t dpi, pixels;
  } lengths[] = {
      {10.0f, 2.54f, 300, 1181},      // 10 cm at 300 dpi
      {50.0f, 25.4f, 300, 591},       // 50 mm at 300 dpi
      {1.0f, 1.0f, 72, 72},           // an inch
      {0.0f, 2.54f, 300, 1},          // never below one pixel
      {99999.0f, 1.0f, 1200, 16000},  // nor above the largest side
      {0.5f, 1.0f, 1, 1},             // halves round up
      {1.5f, 1.0f, 1, 2},
  };
  for (const tlength& l : lengths)
    EXPECT_EQ(UnitLengthToPixels(l.value, l.factor, l.dpi), l.pixels) << l.value << " " << l.dpi;

  struct testimate {
    int32_t width, height, model, frames;
    const char* text;
  } estimates[] = {
      {16, 16, 2, 1, "1.0kB"},          {10, 10, 2, 1, "400b"},  {16, 16, 1, 1, "512b"},
      {16, 32, 1, 1, "1.0kB"},          {8, 8, 3, 1, "512b"},    {8, 8, 5, 1, "1.0kB"},
      {1024, 1024, 2, 1, "4.0Mb"},      {24, 32, 2, 1, "3.0kB"}, {100, 100, 2, 5, "195.3kB"},
      {16000, 16000, 5, 1, "3906.2Mb"},  // 4096000000 bytes: beyond 32 bits
  };
  for (const testimate& e : estimates)
    EXPECT_EQ(MemoryEstimateText(NewImageBytes(e.width, e.height, e.model, e.frames)), e.text)
        << e.width << "x" << e.height << " model " << e.model;
  EXPECT_EQ(NewImageBytes(16000, 16000, 5, 32767), int64_t(16000) * 16000 * 16 * 32767);
}

class NewImage : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    for (int32_t id = 1; id <= maximages; ++id) wasopen[size_t(id)] = images[id].inuse != 0;
    ResetInputState();
    NewImageCommandsInit();
    ImageDefaultsInit();
    clickedcontrol = 0;
    Script({});
    keptunits = unitlist, kepttemplates = TemplateTable, keptfolder = Templates;
    keptcounter = untitledcounter;
    unitlist = {Unit("mm", 25.4f), Unit("cm", 2.54f), Unit("in", 1.0f)};
    TemplateTable.clear();
    newfilestate = tnewfilestate{};
    root = fs::path(GetTempFolder()) /
           ("newimage-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    Templates = root.string();
  }
  void TearDown() override {
    CloseNewFileDialog();
    pumphook = nullptr;
    unitlist = keptunits, TemplateTable = kepttemplates, Templates = keptfolder;
    untitledcounter = keptcounter;
    unitschanged = 0;
    fs::remove_all(root);
    // The images the dialog made go with the fixture's own.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse && !wasopen[size_t(id)]) {
        EraseHistory(id);
        made.push_back(id);
      }
    DocumentFixture::TearDown();
  }
  std::vector<bool> wasopen = std::vector<bool>(size_t(maximages) + 1);
  static void Click(int32_t cx, int32_t cy) { ClickInWindow(newfilestate.window, cx, cy); }
  // The message a call gives, held in the queue instead of shown.
  static std::string Messages(void (*call)()) {
    messagecount = 0;
    drawbusy = 1;
    call();
    drawbusy = 0;
    const std::string text = messagecount > 0 ? messagequeue[messagecount].text : std::string();
    messagecount = 0;
    return text;
  }
  static int32_t Tabs(int32_t w) {
    int32_t n = 0;
    const uint8_t* p = windows[w].list;
    const uint8_t* end = p + windows[w].listsize;
    while (p && p + 2 <= end) {
      const tcontrolheader h = ReadControlHeader(p);
      if (h.kind == ckend || h.next > end || h.next <= p) break;
      n += h.kind == cktab ? 1 : 0;
      p = h.next;
    }
    return n;
  }
  std::vector<tunit> keptunits;
  std::vector<ttemplate> kepttemplates;
  std::string keptfolder;
  int32_t keptcounter = 0;
  fs::path root;
};

TEST_F(NewImage, OkMakesTheImageInItsUnitsContentAndModel) {
  untitledcounter = 0;
  ASSERT_TRUE(RunCommand("image_new", 0));
  const int32_t w = newfilestate.window;
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "New file");
  EXPECT_EQ(ShortString(newfilestate.name), "untitled1");
  EXPECT_EQ(Tabs(w), 2) << "no template loaded: no Template tab";
  // 10 cm wide at 300 dpi, 480 pixels high, transparent, grey.
  newfilestate.widthunit = 3;
  newfilestate.widthin[1] = 10.0f;
  newfilestate.dpi = 300;
  NewImageFill = 3, NewImageColorMode = 1;
  Click(210, 52);  // "OK"
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(windows[w].inuse, 0);
  EXPECT_EQ(newfilestate.window, 0);
  const int32_t id = Newest();
  ASSERT_TRUE(id >= 1 && images[id].inuse);
  const timage& img = images[id];
  EXPECT_EQ(img.width, 1181);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(std::string(img.name), "untitled1.tb");
  EXPECT_EQ(img.colormode, 4);
  EXPECT_FLOAT_EQ(img.resolutionx, 300.0f);
  ASSERT_EQ(img.layercount, 1);
  EXPECT_EQ(std::string(img.layers[0].name), "Background");
  uint8_t px[4] = {};
  LayerRowGet(id, 1, 5, 5, 5, px);
  EXPECT_EQ(px[1], 255) << "transparent content";
  // The second opening proposes the next number; Cancel makes nothing and
  // a name with a full stop is kept as it is.
  const int32_t before = ImagesInUse();
  ASSERT_TRUE(RunCommand("image_new", 0));
  EXPECT_EQ(ShortString(newfilestate.name), "untitled2");
  EXPECT_EQ(newfilestate.widthunit, 1) << "the units start at pixels";
  EXPECT_EQ(NewImageWidth, 1181) << "the size is kept";
  Click(210, 72);  // "Cancel"
  EXPECT_EQ(newfilestate.window, 0);
  EXPECT_EQ(ImagesInUse(), before);
  ASSERT_TRUE(RunCommand("image_new", 0));
  SetShortString(newfilestate.name, "photo.png");
  NewImageWidth = 20, NewImageHeight = 10, NewImageFill = 2, NewImageColorMode = 2;
  Click(210, 52);
  ASSERT_TRUE(images[Newest()].inuse);
  EXPECT_EQ(std::string(images[Newest()].name), "photo.png");
  EXPECT_EQ(images[Newest()].colormode, 1);
}

TEST_F(NewImage, ChoosingAnotherUnitShowsTheSameSize) {
  newfilestate.dpi = 300;
  NewImageWidth = 1181;
  NewImageHeight = 591;
  NewFileUnitSync();
  ASSERT_EQ(newfilestate.widthin.size(), 3u);
  EXPECT_NEAR(newfilestate.widthin[1], 10.0f, 0.01f);   // cm
  EXPECT_NEAR(newfilestate.heightin[0], 50.0f, 0.05f);  // mm
  newfilestate.heightunit = 2;
  newfilestate.heightin[0] = 25.4f;
  NewFileUnitSync();
  EXPECT_EQ(NewImageHeight, 300);
  EXPECT_NEAR(newfilestate.heightin[2], 1.0f, 0.001f) << "the inch follows";
  EXPECT_FLOAT_EQ(newfilestate.heightin[0], 25.4f) << "the chosen unit's value stays";
}

// "Units..." opens the Define units dialog; once it is closed the dialog
// comes back with its name, its size in pixels and the units as they are.
TEST_F(NewImage, UnitsOpensTheUnitsDialogAndTheDialogComesBack) {
  ASSERT_TRUE(RunCommand("image_new", 0));
  const std::string name = ShortString(newfilestate.name);
  newfilestate.dpi = 300;
  newfilestate.widthunit = 3;
  newfilestate.widthin[1] = 10.0f;
  const trect c = ClientRect(newfilestate.window);
  PressAt(c.x1 + 210, c.y1 + 132);  // "Units..."
  bool shown = false;
  Script({Up(c.x1 + 210, c.y1 + 132), Idle(),
          [&] {
            shown = FindWindowTitle("Define units...") != 0;
            unitlist.push_back(Unit("pt", 72.0f));  // as the Add button would
          },
          Key(SDLK_ESCAPE), Key(SDLK_n, 'n')});
  DispatchWindowClick(newfilestate.window);
  mousebuttons[0] = 0;
  EXPECT_FALSE(ScriptOverran());
  EXPECT_TRUE(shown);
  EXPECT_EQ(FindWindowTitle("Define units..."), 0);
  ASSERT_NE(newfilestate.window, 0);
  EXPECT_EQ(windows[newfilestate.window].title, "New file");
  EXPECT_EQ(ShortString(newfilestate.name), name);
  EXPECT_EQ(NewImageWidth, 1181);
  EXPECT_EQ(newfilestate.widthunit, 1);
  ASSERT_EQ(newfilestate.widthin.size(), 4u);
  EXPECT_NEAR(newfilestate.widthin[3], 1181.0f * 72.0f / 300.0f, 0.01f);
}

TEST_F(NewImage, AnAnimationHasItsFramesFilledLikeTheFirst) {
  ASSERT_TRUE(RunCommand("image_new", 0));
  newfilestate.tab = 2;
  newfilestate.frames = 5;
  NewImageWidth = 30, NewImageHeight = 20, NewImageFill = 3;
  DrawWindow(newfilestate.window);
  Click(210, 31);  // the Animation tab's "OK"
  const int32_t id = Newest();
  ASSERT_TRUE(id >= 1 && images[id].inuse);
  EXPECT_EQ(images[id].animation, 1);
  EXPECT_EQ(images[id].currentlayer, 1);
  ASSERT_EQ(images[id].layercount, 5);
  for (int32_t l = 1; l <= 5; ++l) {
    uint8_t px[4] = {};
    LayerRowGet(id, l, 29, 19, 29, px);
    EXPECT_EQ(px[3], 255) << "frame " << l;
    EXPECT_EQ(Layer(images[id], l).width, 30);
  }
}

// Template unit codes: 0 pixels, k the k-th unit, as the file reader
// stores them; guides land at their converted pixel positions.
TEST_F(NewImage, ATemplateGivesItsSizeGuidesAndColour) {
  ttemplate t;
  ParseTemplateText(
      "[TOBRA32TEMPLATE]\nNAME=Card\nXRESOLUTION=640\nYRESOLUTION=20;mm\nCONTENTCOLOR=10,20,30\n"
      "[GUIDES]\nVERTICAL=50;mm\nHORIZONTAL=7\nVERTICAL=1;in\n",
      t);
  TemplateTable = {t};
  ASSERT_TRUE(RunCommand("image_new", 0));
  EXPECT_EQ(Tabs(newfilestate.window), 3);
  newfilestate.tab = 3;
  newfilestate.dpi = 300;
  DrawWindow(newfilestate.window);
  const int32_t before = ImagesInUse();
  // No template selected: the message, and the dialog stays.
  EXPECT_EQ(Messages([] { app_newtemplate(); }), "First select template to create image from.");
  EXPECT_NE(newfilestate.window, 0) << "the dialog stays";
  EXPECT_EQ(ImagesInUse(), before);
  Click(30, 30);  // the first line of the list
  EXPECT_EQ(newfilestate.selectedtemplate, 1);
  Click(210, 31);
  const int32_t id = Newest();
  ASSERT_TRUE(id >= 1 && images[id].inuse);
  const timage& img = images[id];
  EXPECT_EQ(img.width, 640) << "a plain number is pixels";
  EXPECT_EQ(img.height, 236) << "20 mm at 300 dpi";
  EXPECT_EQ(std::string(img.name), "Card.tb");
  uint8_t px[4] = {};
  LayerRowGet(id, 1, 0, 0, 0, px);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{10, 20, 30, 0}))
      << "the template's colour, opaque";
  ASSERT_EQ(img.guidecount, 3);
  EXPECT_EQ(img.guides[0].kind, guidevertical);
  EXPECT_EQ(img.guides[0].position, 591);
  EXPECT_EQ(img.guides[1].kind, guidehorizontal);
  EXPECT_EQ(img.guides[1].position, 7);
  EXPECT_EQ(img.guides[2].position, 300);
  EXPECT_EQ(newfilestate.widthunit, 1);
}

// The editor: a guide added and set in its own dialog, the template saved
// to the template folder and applied to the table.
TEST_F(NewImage, TheTemplateEditorEditsGuidesSavesAndApplies) {
  ttemplate t;
  t.name = "Poster", t.width = 100, t.height = 50, t.widthunit = 2, t.dpi = 150;
  TemplateTable = {t};
  EXPECT_EQ(Messages(edittemplate), "First select template to edit.");
  EXPECT_EQ(templateeditorwindow, 0);
  newfilestate.selectedtemplate = 1;
  const auto in = [](const char* title, int32_t cx, int32_t cy) -> std::vector<tstep> {
    auto at = [=](int32_t& x, int32_t& y) {
      const int32_t w = FindWindowTitle(title);
      if (w == 0) return false;
      const trect c = ClientRect(w);
      x = c.x1 + cx, y = c.y1 + cy;
      return true;
    };
    return {[=] {
              int32_t x, y;
              if (at(x, y)) {
                Move(x, y)();
                Down(x, y)();
              }
            },
            [=] {
              int32_t x, y;
              if (at(x, y)) Up(x, y)();
            }};
  };
  // Add opens the guide dialog on the new guide; Apply there keeps it,
  // Save... writes the file, Apply stores the template.
  Script(Then(Then(in("Edit template...", 360, 13), in("Edit guide...", 170, 64)),
              Then(in("Edit template...", 297, 188), in("Edit template...", 360, 188))));
  edittemplate();
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(templateeditorwindow, 0);
  ASSERT_EQ(TemplateTable.size(), 1u);
  ASSERT_EQ(TemplateTable[0].guides.size(), 1u);
  EXPECT_EQ(TemplateTable[0].guides[0].orientation, guidehorizontal);
  EXPECT_EQ(TemplateTable[0].guides[0].unit, 0);
  const std::string saved = ReadAll(root / "Poster.ttm");
  ASSERT_FALSE(saved.empty());
  ttemplate back;
  ParseTemplateText(saved, back);
  EXPECT_EQ(back.name, "Poster");
  EXPECT_EQ(back.width, 100);
  EXPECT_EQ(back.widthunit, 2);
  EXPECT_EQ(back.dpi, 150);
  EXPECT_EQ(back.guides.size(), 1u);
  // An existing file is replaced only after Yes; Escape closes the editor
  // without applying.
  WriteAll(root / "Poster.ttm", "kept");
  // (Each press at a point of its own: one at the point of the last would
  // be taken for a double click.)
  Script(Then(in("Edit template...", 280, 186), {Key(SDLK_n, 'n'), Key(SDLK_ESCAPE)}));
  edittemplate();
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ReadAll(root / "Poster.ttm"), "kept");
  Script(Then(in("Edit template...", 310, 190), {Key(SDLK_y, 'y'), Key(SDLK_ESCAPE)}));
  edittemplate();
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ReadAll(root / "Poster.ttm"), saved);
  EXPECT_EQ(TemplateFileName("a/b:c"), "a_b_c.ttm");
  EXPECT_EQ(TemplateFileName(""), "template.ttm");
}

}  // namespace
}  // namespace tobra
