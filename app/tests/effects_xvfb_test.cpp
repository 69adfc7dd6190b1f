// The Effects menu run as a person runs it, on a real X server through the
// real main loop: a 640 x 480 picture made by ImageMagick (with transparent
// and half-transparent areas) opened into its window, every item of the
// effect categories chosen from the menu at its defaults, its dialog's OK
// clicked, the run waited for in the main loop and Edit > Undo; a few items
// chosen in the open drop-down by keys and by clicks, Esc typed into a
// long run, Ctrl+F; Depth of field through a layer mask that the gradient
// tool draws; the frame effects on a four-frame GIF. A result whose rule
// draws no random numbers equals a test host's run on the same file (the
// first of each category also written as PNG by the program and read
// back); a random one changes the picture. Undo gives every byte back.
//
// A screenshot per category (and of Depth of field's result) is taken from
// the X server and its document view held against the layer's pixels. The
// shots go as PPM into the test's own folder, which goes with the test, or
// into TOBRA_SCREENSHOT_DIR/effects when that names a folder, for a person
// to look at.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/menus_effects.h"
#include "app/menus_file.h"
#include "app/menus_layer.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "app/tests/effect_menu_support.h"
#include "app/tests/session_support.h"
#include "app/topbar.h"
#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/view.h"
#include "panels/layermasks.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "tools/canvasclick.h"
#include "tools/gradienttool.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"
#include "toolkit/tests/screenshot_support.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::AllLayers;
using testing::CategoryEffects;
using testing::Click;
using testing::Feed;
using testing::idle;
using testing::Key;
using testing::MenuIdOf;
using testing::Move;
using testing::Pixels;
using testing::Play;
using testing::Press;
using testing::PutPixels;
using testing::RunAtDefaults;
using testing::RunSteps;
using testing::steps;
using testing::tstep;
using testing::twhere;
using testing::Until;

// Main loop turns a run may take: its rows are redrawn turn by turn.
constexpr int32_t runturns = 100000;

// The items whose rules draw random numbers (their module's seed comes
// from the clock): checked for their properties, not against a host run.
const std::vector<std::string> randomitems = {"Add noise",
                                              "Diffusion",
                                              "Clouds",
                                              "Tiles",
                                              "Super Nova",
                                              "Broken painting",
                                              "Chalk",
                                              "Sponge",
                                              "Paintbrush",
                                              "Graphic pen",
                                              "Toxic rain",
                                              "Water painting",
                                              "Wind",
                                              "Glass",
                                              "Alpha diffusion",
                                              "Snow",
                                              "Rain",
                                              "Volumetric fog",
                                              "Animated water drops",
                                              "Animated snow"};
// Options announced and none given: the menu runs nothing.
const std::vector<std::string> emptyitems = {"Chromatic aberration"};

bool Listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The topmost open menu holding an item of that caption, and its place.
tmenu* OpenMenuWith(const std::string& caption, int32_t& item, int32_t& window) {
  tmenu* found = nullptr;
  for (int32_t w = 1; w <= maxwindows; ++w) {
    if (!windows[w].inuse || windows[w].menu == nullptr) continue;
    tmenu* m = static_cast<tmenu*>(windows[w].menu);
    for (int32_t n = 1; n <= m->count; ++n)
      if (m->items[size_t(n - 1)].caption == caption &&
          (found == nullptr || windows[w].z > windows[window].z))
        found = m, item = n, window = w;
  }
  return found;
}

// The keys that walk the open menu to an item: Down to it, then Right into
// its submenu or Enter; keys typed behind it go with them. Comes again
// until the menu holding it is open.
tstep Walk(const std::string& caption, std::vector<int32_t> behind = {}, int32_t left = 2000) {
  return [=] {
    int32_t n = 0, w = 0;
    tmenu* m = OpenMenuWith(caption, n, w);
    if (m == nullptr) {
      if (left > 0) steps.push_front(Walk(caption, behind, left - 1));
      return;
    }
    const tmenuitem& item = m->items[size_t(n - 1)];
    EXPECT_TRUE(MenuItemSelectable(item)) << caption << " is offered";
    for (int32_t h = m->highlight + 1; h <= n; ++h)
      if (MenuItemSelectable(m->items[size_t(h - 1)])) Key(SDLK_DOWN)();
    if (item.submenu != nullptr) Key(SDLK_RIGHT)();
    else Key(SDLK_RETURN, 13)();
    for (int32_t key : behind) Key(key)();
  };
}

// A press or release on an item of the open menu (once its menu is drawn).
tstep OnItem(const std::string& caption, bool down, int32_t left = 2000) {
  return [=] {
    int32_t n = 0, w = 0;
    tmenu* m = OpenMenuWith(caption, n, w);
    if (m == nullptr || m->items[size_t(n - 1)].y2 <= m->items[size_t(n - 1)].y1) {
      if (left > 0) steps.push_front(OnItem(caption, down, left - 1));
      return;
    }
    const tmenuitem& item = m->items[size_t(n - 1)];
    const trect c = ClientRect(w);
    const int32_t x = c.x1 + (item.x1 + item.x2) / 2, y = c.y1 + (item.y1 + item.y2) / 2;
    Click([=](int32_t& cx, int32_t& cy) { cx = x, cy = y; }, down)();
  };
}

// A point of an image on the screen, through its view.
twhere OnImage(int32_t image, int32_t ix, int32_t iy) {
  return [=](int32_t& x, int32_t& y) { ImageToScreen(image, ix, iy, x, y); };
}

bool RowEnabled(const tmenutable& table, int32_t id) {
  for (size_t i = 0; i < table.rowcount; ++i)
    if (table.rows[i].id == id) return MenuRowEnabled(table.rows[i]);
  return false;
}

// A name fit for a file.
std::string FileWord(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  return name;
}

class EffectsUnderX : public testing::AppDesktop {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
    AppDesktop::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/effects-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    shots = folder;
    if (const char* dir = std::getenv("TOBRA_SCREENSHOT_DIR")) {
      shots = std::string(dir) + "/effects";
      fs::create_directories(shots);
    }
    // The dialogs' OK records "Last used" presets: into the test's folder.
    SetDataFolderOverride(folder + "/data");
    DocWindowUnitInit();
    HistoryUnitInit();
    PrecalcMulTables();
    ClearModuleTables();
    compiledmodules.clear();
    FormatsInit();
    EffectsInit();
    add_static();
    ClearPluginParameters();
    ModuleOptionsInit(message);
    ColorManagement = 0;
    AutodetectAnimations = 0;
    mainmenu_init();
    LayerMasksUnitInit();
    RedrawDesktop();  // the top bar lays the titles out
    lastusedeffect = 0;
    EffectsMenuInit();  // over the test's own condition hook: Ctrl+F asks it
    kept = {ActiveTool, ToolGradient, ActiveGradient, ActivePattern};
    keptgradients = GradientTable;
    keptpatterns = PatternTable;
    // The program's own gradients and patterns, as its start-up reads them.
    init_gradients();
    init_patterns();
    SetPaintColorRGB(1, 0, 0, 0);
    SetPaintColorRGB(2, 255, 255, 255);
    // The image the Layers panel acts on, as the program's start-up has it.
    previousimagehook = layersactiveimagehook;
    layersactiveimagehook = [] { return activeimage; };
    // Presses on a document view reach the active tool, as the tools'
    // unit start-up has them.
    canvasclickhook = ToolCanvasClick;
    // The program's start-up has the main loop finish effect runs and
    // start their further frames each turn.
    static const bool threadeffects = (AddBackProc(ThreadEffects, "ThreadEffects"), true);
    (void)threadeffects;
    // No tick thread: the only events are the session's.
    StopTickThread();
    ticktimer.store(true);
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {}
    steps.clear();
    idle = 0;
    pumphook = Feed;
  }
  void TearDown() override {
    if (folder.empty()) return;
    pumphook = nullptr;
    ticktimer.store(false);
    steps.clear();
    if (effectdialog) CloseEffectDialog();
    FreePluginParams(lastusedinfo);
    lastusedeffect = 0;
    layersactiveimagehook = previousimagehook;
    canvasclickhook = nullptr;
    ActiveTool = kept[0], ToolGradient = kept[1], ActiveGradient = kept[2], ActivePattern = kept[3];
    GradientTable = keptgradients;
    PatternTable = keptpatterns;
    for (int32_t id = 1; id <= maximages; ++id) images[id].modified = 0;
    AppDesktop::TearDown();
    ModuleOptionsInit(nullptr);
    FreePluginParams(plugininfo);
    ClearModuleTables();
    compiledmodules.clear();
    SetDataFolderOverride("");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // A file made by ImageMagick's convert in the test's folder (format:
  // the output's format prefix).
  void Convert(const std::string& arguments, const std::string& format, const std::string& name) {
    const std::string command = "convert " + arguments + " " + format + folder + "/" + name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The file opened into its window, the active one once the loop turned.
  int32_t Open(const std::string& name) {
    const int32_t image = OpenFileByName(folder + "/" + name);
    EXPECT_TRUE(image != 0 && images[image].inuse) << name;
    if (image == 0 || !images[image].inuse) return 0;
    EXPECT_NE(images[image].window, 0);
    ActivateWindow(images[image].window);
    RunSteps();
    EXPECT_EQ(activeimage, image);
    return image;
  }
  // The same file read as a test host reads it: no window.
  int32_t Twin(const std::string& name) {
    const int32_t image = ImageOpenQuiet(folder, name, 0, 0);
    return image != 0 && images[image].inuse ? image : 0;
  }

  // Effect e chosen from the menu as its row runs when clicked (what the
  // drop-down does with its choice), the dialog's OK clicked and the run
  // waited for through the main loop.
  void RunFromMenu(int32_t image, int32_t e) {
    const tmenutable table = EffectsMenuTable();
    const int32_t id = MenuIdOf(table, e);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(RunEffectsMenuItem(table, id)) << "offered";
    EXPECT_EQ(effectdialog != 0,
              (effects[e]->flags & effecthasoptions) != 0 && !Listed(emptyitems, effects[e]->name))
        << "its options asked";
    std::vector<tstep> session;
    if (effectdialog != 0) Press(session, &effectdialog, -100, -13);  // OK
    session.push_back(
        Until([image] { return effectdialog == 0 && runningeffects[image].running.load() == 0; }));
    Play(session, runturns);
    EXPECT_EQ(effectdialog, 0);
    ASSERT_EQ(runningeffects[image].running.load(), 0);
  }

  // Edit > Undo as its row runs.
  static void EditUndo() { ASSERT_TRUE(RunMenuItem(editmenu, 1)); }

  // The current layer's pixels written by the program's PNG writer and
  // read back.
  std::vector<uint8_t> ThroughPng(int32_t image, const std::string& name) {
    const timage& img = images[image];
    const int32_t copy = CreateImage(img.width, img.height, "result", 72.0f, 1, colormodergb);
    PutPixels(copy, Pixels(image));
    images[copy].transparencyflags = img.transparencyflags;  // its transparency is saved too
    currentdirectory = folder;
    filemanagername = FileWord(name) + ".png";
    unattendedsave = 1;
    const int32_t saved = image_save_nrm(copy, 0, 1);
    unattendedsave = 0;
    DestroyImage(copy);
    EXPECT_EQ(saved, savewritten) << name;
    const int32_t read = Twin(FileWord(name) + ".png");
    if (read == 0) return {};
    const std::vector<uint8_t> bytes = Pixels(read);
    DestroyImage(read);
    return bytes;
  }

  // The screen as X shows it, kept as PPM (a header before the rows
  // import gave); the document view's opaque pixels (where no mask is on)
  // on a grid of image points must be the current layer's.
  void LookAt(int32_t image, const std::string& name) {
    const std::string raw = folder + "/shot.rgb";
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(TakeWindowScreenshot(raw, rgb)) << name;
    fs::remove(raw);
    const int32_t sw = screensurface->w, sh = screensurface->h;
    const std::string shot = shots + "/" + FileWord(name) + ".ppm";
    std::ofstream(shot, std::ios::binary)
        << "P6\n"
        << sw << " " << sh << "\n255\n"
        << std::string(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    const timage& img = images[image];
    const tlayer& l = img.layers[img.currentlayer - 1];
    const bool masked = l.maskpresent && l.maskenabled;
    const std::vector<uint8_t> pixels = Pixels(image);
    const twinrecord& w = windows[img.window];
    const int32_t slack = screendepth < 24 ? 8 : 0;
    int32_t points = 0, looked = 0, wrong = 0;
    for (int32_t iy = 8; iy < img.height; iy += 16)
      for (int32_t ix = 8; ix < img.width; ix += 16) {
        ++points;
        const uint8_t* p = &pixels[(size_t(iy) * img.width + ix) * 4];
        int32_t x = 0, y = 0;
        ImageToScreen(image, ix, iy, x, y);
        if (p[3] != 0 || masked || x < w.x1 + w.viewx1 || x > w.x1 + w.viewx2 ||
            y < w.y1 + w.viewy1 || y > w.y1 + w.viewy2 || x >= sw || y >= sh)
          continue;
        ++looked;
        const uint8_t* s = &rgb[(size_t(y) * sw + x) * 3];
        for (int32_t k = 0; k < 3; ++k) wrong += std::abs(s[k] - p[k]) > slack ? 1 : 0;
      }
    EXPECT_GT(looked, points / 2) << name << ": the view shows the picture";
    EXPECT_EQ(wrong, 0) << name << ": the screen shows the result (" << shot << ")";
  }

  // One of the program's own gradients picked, as its list's click does.
  static void PickGradient(const std::string& name) {
    ActiveGradient = 0;
    for (size_t i = 0; i < GradientTable.size(); ++i)
      if (GradientTable[i].name == name) ActiveGradient = int32_t(i) + 1;
    ASSERT_NE(ActiveGradient, 0) << name << " is one of the program's gradients";
  }

  // Layer > Add layer mask > Show all; the gradient tool's drag over the
  // mask from the left edge to the right one, black to white; then the
  // layer's picture clicked in the Layers panel (the pixels edited again).
  void DrawDepthMap(int32_t image) {
    ASSERT_TRUE(RunMenuItem(layermenu_table, 301));
    ASSERT_EQ(images[image].edittarget, editmask);
    ASSERT_NO_FATAL_FAILURE(PickGradient("Foreground, Background"));
    ToolGradient = gradientlinear;
    ActiveTool = 0;
    const int32_t y = images[image].height / 2, right = images[image].width - 1;
    Play({Key(SDLK_g, 'g'), Click(OnImage(image, 0, y), true),
          Move(OnImage(image, right / 2, y), SDL_BUTTON(1)),
          Click(OnImage(image, right, y), false)});
    EXPECT_EQ(ActiveTool, toolgradient);
    std::vector<uint8_t> mask(size_t(images[image].width));
    LayerMaskRowGet(image, 1, 0, y, right, mask.data());
    EXPECT_LE(mask.front(), 2) << "black on the left";
    EXPECT_GE(mask.back(), 253) << "white on the right";
    SetEditTarget(image, editpixels);
    RunSteps();
  }

  std::string folder, shots;
  std::vector<int32_t> kept;
  std::vector<tgradient> keptgradients;
  std::vector<tpattern> keptpatterns;
  int32_t (*previousimagehook)() = nullptr;
};

// A row of the picture's categories: the items run (empty: all of them)
// and whether a gradient is picked first.
struct tcategory {
  const char* name;
  std::vector<std::string> only;
  bool gradient = false;
};

TEST_F(EffectsUnderX, EveryItemOfTheCategoriesRunsFromTheMenuOnAPicture) {
  // A gradient, a disc and a rectangle with noise, kept off the extremes
  // (Normalize and Expand histogram have a range to widen); one area
  // transparent (the alpha stroke's), one half-transparent.
  Convert(
      "-size 640x480 gradient:'#f0c020-#2040a0' -fill '#c03030' -draw 'circle 200,240 200,140' "
      "-fill '#20a060' -draw 'rectangle 380,120 560,360' -seed 3 -attenuate 0.4 +noise Gaussian "
      "+level 8%,92% -alpha set -region 120x90+20+20 -alpha transparent +region "
      "-region 120x90+500+370 -channel A -evaluate set 50% +channel +region",
      "png32:", "picture.png");
  const int32_t image = Open("picture.png");
  ASSERT_NE(image, 0);
  ASSERT_EQ(images[image].width, 640);
  ASSERT_EQ(images[image].height, 480);
  const int32_t twin = Twin("picture.png");
  ASSERT_NE(twin, 0);
  const std::vector<uint8_t> original = Pixels(image);
  ASSERT_TRUE(Pixels(twin) == original) << "the host reads the file as the window shows it";
  ASSERT_NE(currentpatternhook(), nullptr) << "a pattern to add and to displace with";
  const tcategory categories[] = {
      {"Blur"},
      {"Other", {"Add noise", "Diffusion", "Remove noise"}},
      {"Special"},
      {"Texturize"},
      {"Render", {}, true},
      {"Artistic"},
      {"Deformation"},
      {"Video"},
      {"Lighting effects"},
      {"Weather"},
  };
  int32_t ran = 0;
  bool png = false;
  for (const tcategory& c : categories) {
    if (c.gradient) { ASSERT_NO_FATAL_FAILURE(PickGradient("Rainbow")); }
    const std::vector<int32_t> items = CategoryEffects(c.name);
    ASSERT_FALSE(items.empty()) << c.name;
    bool shot = false;
    for (const int32_t e : items) {
      const std::string name = effects[e]->name;
      if (!c.only.empty() && !Listed(c.only, name)) continue;
      SCOPED_TRACE(std::string(c.name) + " > " + name);
      ++ran;
      const bool depth = name == "Depth of field";
      if (depth) DrawDepthMap(image);
      const int32_t before = histories[image].count;
      ASSERT_NO_FATAL_FAILURE(RunFromMenu(image, e));
      const std::vector<uint8_t> after = Pixels(image);
      if (Listed(emptyitems, name)) {
        EXPECT_TRUE(after == original) << "nothing ran";
        EXPECT_EQ(histories[image].count, before);
        continue;
      }
      EXPECT_GT(histories[image].count, before) << "a step to undo";
      EXPECT_FALSE(after == original) << "the picture changed";
      if (!Listed(randomitems, name)) {
        PutPixels(twin, original);
        if (depth) {
          ASSERT_EQ(SaveMaskFile(image, 1, folder + "/depth.tbm"), "");
          ASSERT_EQ(LoadMaskFile(twin, 1, folder + "/depth.tbm"), "");
          SetEditTarget(twin, editpixels);
        }
        RunAtDefaults(e, twin);
        EXPECT_TRUE(Pixels(twin) == after) << "from the menu and from a test host";
        // The program's PNG writer keeps every byte: once is enough.
        if (!png) { EXPECT_TRUE(ThroughPng(image, name) == Pixels(twin)) << "saved as PNG"; }
        png = true;
        if (depth) UndoLastStep(twin);  // the mask goes again
      }
      if (!shot) LookAt(image, c.name);
      shot = true;
      if (depth) {
        // Black blurs the most, white the least; the finished run switches
        // the mask off, and the screen shows the whole layer again.
        const tlayer& l = images[image].layers[0];
        EXPECT_EQ(l.maskpresent, 1);
        EXPECT_EQ(l.maskenabled, 0);
        EXPECT_TRUE(RowEnabled(layermenu_table, 401)) << "Layer > Enable mask";
        EXPECT_FALSE(RowEnabled(layermenu_table, 402)) << "Layer > Disable mask";
        int64_t black = 0, white = 0;
        for (int32_t y = 0; y < 480; ++y)
          for (int32_t x = 0; x < 64; ++x)
            for (int32_t k = 0; k < 3; ++k) {
              const size_t at = (size_t(y) * 640 + x) * 4 + k, far = at + (640 - 64) * 4;
              black += std::abs(after[at] - original[at]);
              white += std::abs(after[far] - original[far]);
            }
        EXPECT_GT(black, 8 * white) << "the black end blurred, the white end kept";
        LookAt(image, "Depth of field");
      }
      EditUndo();
      EXPECT_TRUE(Pixels(image) == original) << "after Undo";
      EXPECT_EQ(histories[image].count, before) << "one step undone";
      if (depth) {
        EXPECT_EQ(images[image].layers[0].maskenabled, 1) << "the mask on again";
        EditUndo();  // the gradient
        EditUndo();  // the mask
        EXPECT_EQ(images[image].layers[0].maskpresent, 0);
      }
    }
  }
  EXPECT_EQ(ran, 11 + 3 + 11 + 2 + 11 + 9 + 11 + 14 + 1 + 3);
  DestroyImage(twin);
}

// The open drop-down walked by keys to Blur > Gaussian blur (its dialog's
// OK clicked) and Ctrl+F repeating it with the same values; Artistic >
// Water painting chosen with Esc typed right behind the choice, so that
// the key reaches the run's wait however fast the machine is: the run is
// cancelled and the layer given back; Texturize > Pointilize chosen by
// clicks on the title and the rows.
TEST_F(EffectsUnderX, TheOpenMenuRunsByKeysAndClicksEscCancelsAndCtrlFRepeats) {
  Convert("-size 640x480 gradient:'#e05010-#1030b0' -seed 5 -attenuate 0.5 +noise Gaussian",
          "png24:", "keys.png");
  const int32_t image = Open("keys.png");
  ASSERT_NE(image, 0);
  const int32_t twin = Twin("keys.png");
  ASSERT_NE(twin, 0);
  const std::vector<uint8_t> original = Pixels(image);
  const auto ended = [image] { return runningeffects[image].running.load() == 0; };

  std::vector<tstep> session = {Key(SDLK_c, 0, KMOD_LALT), Walk("Blur"), Walk("Gaussian blur"),
                                Until([] { return effectdialog != 0; })};
  Press(session, &effectdialog, -100, -13);  // OK
  session.push_back(Until(ended));
  Play(session, runturns);
  const int32_t gauss = FindEffectById(testing::EffectIdOf("Gaussian blur"));
  EXPECT_EQ(lastusedeffect, gauss);
  EXPECT_EQ(histories[image].count, 1);
  PutPixels(twin, original);
  RunAtDefaults(gauss, twin);
  EXPECT_TRUE(Pixels(image) == Pixels(twin)) << "Gaussian blur as a test host runs it";
  EXPECT_FALSE(Pixels(image) == original);

  Play({Key(SDLK_f, 0, KMOD_LCTRL), Until(ended)}, runturns);
  EXPECT_EQ(histories[image].count, 2) << "Ctrl+F ran it again";
  RunAtDefaults(gauss, twin);
  EXPECT_TRUE(Pixels(image) == Pixels(twin)) << "twice as a test host runs it";
  EditUndo();
  EditUndo();
  EXPECT_TRUE(Pixels(image) == original);

  Play({Key(SDLK_c, 0, KMOD_LALT), Walk("Artistic"), Walk("Water painting", {SDLK_ESCAPE}),
        Until(ended)},
       runturns);
  EXPECT_EQ(lastusedeffect, FindEffectById(testing::EffectIdOf("Water painting"))) << "it ran";
  EXPECT_TRUE(Pixels(image) == original) << "Esc gave the layer back";
  EXPECT_EQ(histories[image].count, 0) << "nothing to undo";

  const tmenutitle& title = menutitles[6];
  const auto ontitle = [&title](int32_t& x, int32_t& y) {
    x = (title.x1 + title.x2) / 2, y = (title.y1 + title.y2) / 2;
  };
  Play({Click(ontitle, true), Click(ontitle, false), OnItem("Texturize", true),
        OnItem("Texturize", false), OnItem("Pointilize", true), OnItem("Pointilize", false),
        Until(ended)},
       runturns);
  const int32_t pointilize = FindEffectById(testing::EffectIdOf("Pointilize"));
  EXPECT_EQ(lastusedeffect, pointilize);
  EXPECT_EQ(histories[image].count, 1);
  PutPixels(twin, original);
  RunAtDefaults(pointilize, twin);
  EXPECT_TRUE(Pixels(image) == Pixels(twin)) << "Pointilize as a test host runs it";
  EditUndo();
  EXPECT_TRUE(Pixels(image) == original);
  DestroyImage(twin);
}

// The Animation and Video items on a four-frame GIF made by ImageMagick:
// the frame effects walk every frame (Reconstruct background adds one),
// the others change the current one; Edit > Undo gives every frame back.
TEST_F(EffectsUnderX, AnimationAndVideoItemsOnAFourFrameGifAreUndoneWhole) {
  std::string frames = "-delay 10";
  for (int32_t f = 0; f < 4; ++f) {
    const std::string x = std::to_string(30 + 30 * f);
    frames += " \\( -size 160x120 xc:'#203060' -fill '#f0a020' -draw 'circle " + x + ",60 " + x +
              ",35' \\)";
  }
  Convert(frames + " -loop 0", "", "frames.gif");
  const int32_t image = Open("frames.gif");
  ASSERT_NE(image, 0);
  ASSERT_EQ(images[image].animation, 1);
  ASSERT_EQ(images[image].layercount, 4);
  const std::vector<uint8_t> original = AllLayers(image);
  ASSERT_NO_FATAL_FAILURE(PickGradient("Rainbow"));  // for Gradient colorize
  // What their defaults leave as it is on these frames: an Amount of 1
  // (each frame with itself alone), shifts of 0, the transition into the
  // frame itself, no half-transparent pixel.
  const std::vector<std::string> still = {"Animation motion blur", "Component cycle", "Transition",
                                          "Alpha diffusion"};
  {
    const int32_t twin = Twin("frames.gif");
    ASSERT_NE(twin, 0);
    ASSERT_TRUE(AllLayers(twin) == original);
    DestroyImage(twin);
  }
  int32_t ran = 0;
  for (const char* category : {"Animation", "Video"}) {
    const std::vector<int32_t> items = CategoryEffects(category);
    ASSERT_FALSE(items.empty()) << category;
    bool shot = false;
    for (const int32_t e : items) {
      const std::string name = effects[e]->name;
      SCOPED_TRACE(std::string(category) + " > " + name);
      ++ran;
      const int32_t before = histories[image].count;
      const int32_t frame = images[image].currentlayer;
      ASSERT_NO_FATAL_FAILURE(RunFromMenu(image, e));
      const std::vector<uint8_t> after = AllLayers(image);
      EXPECT_GT(histories[image].count, before) << "a step to undo";
      EXPECT_EQ(after == original, Listed(still, name)) << "the frames changed";
      if (!Listed(randomitems, name)) {
        const int32_t twin = Twin("frames.gif");
        ASSERT_NE(twin, 0);
        RunAtDefaults(e, twin);
        EXPECT_EQ(images[twin].layercount, images[image].layercount);
        EXPECT_TRUE(AllLayers(twin) == after) << "from the menu and from a test host";
        DestroyImage(twin);
      }
      if (!shot) LookAt(image, std::string(category) + " frames");
      shot = true;
      EditUndo();
      EXPECT_EQ(images[image].layercount, 4);
      EXPECT_TRUE(AllLayers(image) == original) << "every frame after Undo";
      EXPECT_EQ(histories[image].count, before) << "one step undone";
      // Undoing a whole-image step leaves the top frame current; the next
      // item runs on the frame it ran on, as a person picks it again.
      images[image].currentlayer = frame;
    }
  }
  EXPECT_EQ(ran, 9 + 14);
}

}  // namespace
}  // namespace tobra
