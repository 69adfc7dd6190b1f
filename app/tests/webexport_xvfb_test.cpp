// The web export as a person uses it on a real X server, every step by keys
// and clicks through the real main loop: a PNG opened with Ctrl+O, two
// slices drawn with the slice tool and an image map with the map tool, the
// web tools opened from the Window menu, one slice optimised as GIF and the
// other as JPEG, the document window's Optimized tab, the colour table
// edited by its swatch menu and its web-safe shift, the Slice tab's URL, the
// map's properties, File > Save for web... into a new folder and File >
// Preview in browser with a recording opener first on the PATH. The windows
// are kept as screenshots (TOBRA_SCREENSHOT_DIR, else the temporary folder).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/mainmenu.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "app/tests/session_support.h"
#include "commands/imageobjects.h"
#include "exchange/mapproperties.h"
#include "exchange/optimize.h"
#include "exchange/tests/netpbm_support.h"
#include "exchange/webtools.h"
#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/png_support.h"
#include "image/view.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "plugins/registry.h"
#include "plugins/saveforweb.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/tabs_support.h"
#include "tools/canvasclick.h"
#include "tools/overlays.h"
#include "tools/proc3.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::Key;
using testing::Move;
using testing::Play;
using testing::Press;
using testing::steps;
using testing::tstep;
using testing::twhere;
using testing::Type;
using testing::Until;
using testsupport::ReadPpm;

constexpr int32_t width = 320, height = 240;
const std::vector<std::string> webtabs = {"Optimize", "Color table", "Slice", "Map"};
const std::vector<std::string> viewtabs(std::begin(viewtabcaptions), std::end(viewtabcaptions));

std::string Plain(std::string caption) {
  std::erase(caption, '~');
  return caption;
}

// The open menu window (the topmost) that holds an item of that caption.
const tmenuitem* ShownItem(const std::string& caption, int32_t& window) {
  window = 0;
  const tmenuitem* found = nullptr;
  for (int32_t w = 1; w <= maxwindows; ++w) {
    if (!windows[w].inuse || windows[w].menu == nullptr) continue;
    if (window != 0 && windows[w].z < windows[window].z) continue;
    const tmenu& m = *static_cast<const tmenu*>(windows[w].menu);
    for (const tmenuitem& item : m.items)
      if (Plain(item.caption) == caption) found = &item, window = w;
  }
  return found;
}

// The middle of a shown menu item.
twhere Item(const std::string& caption) {
  return [=](int32_t& x, int32_t& y) {
    int32_t w = 0;
    const tmenuitem* item = ShownItem(caption, w);
    ASSERT_NE(item, nullptr) << caption;
    x = windows[w].x1 + (item->x1 + item->x2) / 2;
    y = windows[w].y1 + (item->y1 + item->y2) / 2;
  };
}

// A menu item chosen as a hand does it: the title clicked, the item
// clicked once the drop-down shows it.
void Menu(std::vector<tstep>& into, int32_t title, const std::string& caption) {
  Press(into, [title](int32_t& x, int32_t& y) {
    x = (menutitles[title].x1 + menutitles[title].x2) / 2;
    y = (menutitles[title].y1 + menutitles[title].y2) / 2;
  });
  into.push_back(Until([caption] {
    int32_t w = 0;
    return ShownItem(caption, w) != nullptr;
  }));
  Press(into, Item(caption));
}

// An option list's choice: the list opened, its item clicked.
void Choose(std::vector<tstep>& into, twhere list, const std::string& caption) {
  Press(into, list);
  into.push_back(Until([caption] {
    int32_t w = 0;
    return ShownItem(caption, w) != nullptr;
  }));
  Press(into, Item(caption));
}

void Tab(std::vector<tstep>& into, const int32_t* window, const std::vector<std::string>& tabs,
         int32_t n) {
  Press(into, testing::At(window, TabHeaderX(tabs, n) + 5, 9));
  into.push_back(testing::NextTurn());  // the page shows before the next click
}

// The screen point of an image pixel in its document window.
twhere Pixel(const int32_t* image, int32_t ix, int32_t iy) {
  return [=](int32_t& x, int32_t& y) { ImageToScreen(*image, ix, iy, x, y); };
}

// The key of a tool's letter, again until its sub-mode is the one wanted.
tstep ToolMode(int32_t letter, const int32_t* mode, int32_t wanted, int32_t tool,
               int32_t left = 6) {
  return [=] {
    if ((ActiveTool == tool && *mode == wanted) || left == 0) return;
    steps.push_front(ToolMode(letter, mode, wanted, tool, left - 1));
    steps.push_front([] {});
    steps.push_front(Key(letter, letter));
  };
}

// A drag with the left button from one point to another.
void Drag(std::vector<tstep>& into, twhere from, twhere via, twhere to) {
  into.push_back(Click(from, true));
  into.push_back(Move(via));
  into.push_back(Move(to));
  into.push_back(Click(to, false));
}

// The window lies wholly on the screen and nothing covers its corners or
// its middle.
bool Shown(int32_t window) {
  if (window < 1 || window > maxwindows || !windows[window].inuse) return false;
  const twinrecord& w = windows[window];
  if (w.x1 < 0 || w.y1 < 0 || w.x2 >= screenwidth || w.y2 >= screenheight) return false;
  for (const auto& [x, y] : {std::pair{w.x1 + 1, w.y1 + 1},
                             {w.x2 - 1, w.y1 + 1},
                             {w.x1 + 1, w.y2 - 1},
                             {w.x2 - 1, w.y2 - 1},
                             {(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2}})
    if (WindowAtPoint(x, y) != window) return false;
  return true;
}

std::string Text(const tstring255& s) { return std::string(s.text, s.length); }

class WebExportUnderX : public testing::SessionUnderX {
 protected:
  void SetUp() override {
    SessionUnderX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FilterWebExportPlugins();
    ImageObjectCommandsInit();
    proc3_init();
    keptoverlay = imageareaoverlayhook;
    keptcanvasoverlay = canvasoverlayhook;
    OverlaysInit();
    canvasclickhook = ToolCanvasClick;
    kept = {ShowSlices, ShowMaps, ActiveTool, ToolSlice, ToolMap};
    ShowSlices = ShowMaps = 1;
    layersactiveimagehook = [] { return activeimage; };
    keptopen = OpenImageHook;
    OpenImageHook = OpenThroughHost;
    queryyesnohook = [](const std::string& text) { return QueryYesNo(text); };
    messages.clear();
    optimizemessagehook = [](const std::string& t) { messages.push_back(t); };
    saveforwebmessagehook = [](const std::string& t) { messages.push_back(t); };
    openerprogram = "xdg-open";
    RedrawDesktop();  // the top bar lays the menu titles out
  }
  void TearDown() override {
    if (folder.empty()) return;
    if (WebToolsWindow) CloseWebToolsWindow();
    CloseSaveForWebDialog();
    CancelMapProperties();
    SessionUnderX::TearDown();
    optimizemessagehook = nullptr;
    saveforwebmessagehook = nullptr;
    layersactiveimagehook = nullptr;
    queryyesnohook = nullptr;
    imageareaoverlayhook = keptoverlay;
    canvasoverlayhook = keptcanvasoverlay;
    canvasclickhook = nullptr;
    OpenImageHook = keptopen;
    ShowSlices = kept[0], ShowMaps = kept[1], ActiveTool = kept[2];
    ToolSlice = kept[3], ToolMap = kept[4];
    currentdirectory.clear();
    filemanagername.clear();
  }

  // A picture of many colours as another program would have written it.
  void MakePicture(const std::string& path) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        p[0] = uint8_t(x * 255 / (width - 1));
        p[1] = uint8_t(y * 255 / (height - 1));
        p[2] = uint8_t((x / 40 + y / 40) % 2 ? 200 : 60);
        p[3] = 255;
      }
    ASSERT_TRUE(testsupport::WritePngRGBA(path, width, height, rgba));
  }

  // The screen as X shows it, kept as a PNG file; the number of colours
  // inside the window.
  size_t Shot(const std::string& name, int32_t window) {
    std::vector<uint8_t> rgb;
    const std::string raw = folder + "/shot.rgb";
    EXPECT_TRUE(TakeWindowScreenshot(raw, rgb)) << name;
    fs::remove(raw);
    if (rgb.empty()) return 0;
    const int32_t sw = screensurface->w, sh = screensurface->h;
    std::vector<uint8_t> rgba(size_t(sw) * sh * 4);
    for (size_t i = 0; i < size_t(sw) * sh; ++i) {
      for (int32_t c = 0; c < 3; ++c) rgba[i * 4 + c] = rgb[i * 3 + c];
      rgba[i * 4 + 3] = 255;
    }
    const std::string path = ShotPath((name + ".png").c_str());
    EXPECT_TRUE(testsupport::WritePngRGBA(path, sw, sh, rgba));
    std::printf("screenshot: %s\n", path.c_str());
    std::set<uint32_t> colours;
    const twinrecord& w = windows[window];
    for (int32_t y = std::max(w.y1, 0); y <= std::min(w.y2, sh - 1); ++y)
      for (int32_t x = std::max(w.x1, 0); x <= std::min(w.x2, sw - 1); ++x) {
        const uint8_t* p = &rgb[(size_t(y) * sw + x) * 3];
        colours.insert(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    return colours.size();
  }
  // A shot as a step of the session, once the loop has drawn what came
  // before it.
  void ShotStep(std::vector<tstep>& into, const std::string& name, const int32_t* window,
                size_t& colours) {
    into.push_back([] {});
    into.push_back([this, name, window, &colours] { colours = Shot(name, *window); });
  }

  static int32_t Format(const std::string& label) {
    for (size_t i = 0; i < WebExportFormatList.size(); ++i)
      if (WebExportFormatList[i].label == label) return int32_t(i) + 1;
    ADD_FAILURE() << "no web format " << label;
    return 1;
  }

  // The slice's file as its decoder reads it against what the optimiser
  // made: the index plane through the palette, or the decoded preview.
  void ExpectSliceFile(int32_t image, int32_t n, const std::string& decoder, bool indexed) {
    const timage& img = images[image];
    const tslice& s = img.slices[n - 1];
    const std::string name(s.settings.filename.text, s.settings.filename.length);
    SCOPED_TRACE(name);
    int32_t fw = 0, fh = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(
        ReadPpm(decoder + " '" + folder + "/site/img/" + name + "' 2>/dev/null", fw, fh, rgb));
    ASSERT_EQ(fw, s.x2 - s.x1 + 1);
    ASSERT_EQ(fh, s.y2 - s.y1 + 1);
    int32_t bad = 0;
    std::vector<uint8_t> index(size_t(img.width)), preview(size_t(img.width) * 4);
    for (int32_t y = 0; y < fh; ++y) {
      MemoryRowRead(0, s.y1 + y, img.width - 1, img.optimdata, index.data());
      MemoryRowRead(0, s.y1 + y, img.width * 4 - 1, img.optimview, preview.data());
      for (int32_t x = 0; x < fw; ++x) {
        const uint8_t* got = &rgb[(size_t(y) * fw + x) * 3];
        const size_t ix = size_t(s.x1 + x);
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t want =
              indexed ? (&s.settings.colortable[index[ix]].r)[c] : preview[ix * 4 + size_t(c)];
          bad += got[c] != want;
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }

  static inline std::vector<std::string> messages;
  std::array<int32_t, 5> kept{};  // the overlays shown, the tool and its modes
  int32_t (*keptopen)(bool, bool, bool, const std::string&) = nullptr;
  void (*keptoverlay)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
  void (*keptcanvasoverlay)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) = nullptr;
};

TEST_F(WebExportUnderX, SliceOptimiseEditSaveAndPreviewByHand) {
  const int32_t gif = Format("GIF"), jpeg = Format("JPEG");
  MakePicture(folder + "/photo.png");
  Script("xdg-open", "echo \"$1\" > \"" + folder + "/opened.txt\"\n");

  // ---- Ctrl+O, the name typed into the requester, Enter ----
  currentdirectory = folder;
  std::vector<tstep> session{Key(SDLK_o, 'o', KMOD_LCTRL),
                             Until([] { return filemanagerwindow != 0; })};
  // The name field: beside the folder tree in the advanced view.
  Press(session, [](int32_t& x, int32_t& y) {
    testing::At(&filemanagerwindow, FileManagerView == 2 ? 300 : 100, 12)(x, y);
  });
  Type(session, "photo.png");
  session.push_back(Key(SDLK_RETURN, 13));
  Play(session);
  int32_t image = 0;
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse && std::string(images[id].name) == "photo.png") image = id;
  ASSERT_NE(image, 0) << "the picture opened";
  ASSERT_EQ(images[image].width, width);
  ASSERT_EQ(activeimage, image);
  int32_t document = images[image].window;

  // ---- K for the slice tool; a drag from the top middle past the far
  // corner leaves two slices, the right half the active one ----
  session = {ToolMode('k', &ToolSlice, 1, toolslice)};
  Drag(session, Pixel(&image, width / 2, 0), Pixel(&image, width * 3 / 4, height / 2),
       Pixel(&image, width + 20, height + 20));
  // ---- I for the map tool, its rectangle mode; a door in the left half ----
  session.push_back(ToolMode('i', &ToolMap, 2, toolmap));
  Drag(session, Pixel(&image, 40, 40), Pixel(&image, 80, 80), Pixel(&image, 120, 100));
  Play(session);
  timage& img = images[image];
  ASSERT_EQ(img.slicecount, 2);
  EXPECT_EQ(img.currentslice, 2);
  EXPECT_EQ(img.slices[0].x1, 0);
  EXPECT_EQ(img.slices[0].x2, width / 2 - 1);
  EXPECT_EQ(img.slices[1].x1, width / 2);
  EXPECT_EQ(img.slices[1].x2, width - 1);
  EXPECT_EQ(img.slices[1].y2, height - 1);
  ASSERT_EQ(img.mapcount, 1);
  EXPECT_EQ(img.maps[0].kind, mapkindrectangle);
  EXPECT_EQ(img.maps[0].points[0].x, 40);
  EXPECT_EQ(img.maps[0].points[1].y, 100);

  // ---- Window > Show web tools; GIF for the right half, Optimize ----
  session.clear();
  Menu(session, 9, "Show web tools");
  session.push_back(Until([] { return WebToolsWindow != 0; }));
  bool toolsshown = false;
  session.push_back([&] { toolsshown = Shown(WebToolsWindow); });
  Tab(session, &WebToolsWindow, webtabs, 1);
  Choose(session, testing::At(&WebToolsWindow, 50, 30), "GIF");
  Press(session, &WebToolsWindow, 160, -11);  // Optimize
  size_t colours = 0;
  ShotStep(session, "webexport-optimize-gif", &WebToolsWindow, colours);
  Play(session);
  ASSERT_NE(WebToolsWindow, 0);
  EXPECT_EQ(windows[WebToolsWindow].title, "Web tools");
  EXPECT_TRUE(toolsshown) << "wholly on the screen, in front of the document";
  EXPECT_EQ(WebFormat, gif);
  EXPECT_EQ(img.slices[1].settings.webformat, gif);
  ASSERT_NE(img.optimview, 0) << "optimised";
  ASSERT_NE(img.optimdata, 0);
  EXPECT_GT(img.slices[1].settings.palettesize, 16);
  EXPECT_GT(img.slices[1].estimatedsize, 0);
  EXPECT_EQ(img.viewmode, viewtabbed);
  EXPECT_GT(colours, 8u);

  // ---- The document window's tabs: Original, then Optimized ----
  session.clear();
  Tab(session, &document, viewtabs, 1);
  session.push_back(Until([&] { return img.viewtab == viewtaboriginal; }));
  Tab(session, &document, viewtabs, 2);
  ShotStep(session, "webexport-optimized-view", &document, colours);
  Play(session);
  EXPECT_EQ(img.viewtab, viewtaboptimized);
  // The view shows the optimised pixels: the middle of the GIF half on the
  // screen is its palette colour.
  {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(TakeWindowScreenshot(folder + "/view.rgb", rgb));
    int32_t sx = 0, sy = 0;
    ImageToScreen(image, width * 3 / 4, height / 2, sx, sy);
    const uint8_t* got = &rgb[(size_t(sy) * screensurface->w + sx) * 3];
    std::vector<uint8_t> index(static_cast<size_t>(width));
    MemoryRowRead(0, height / 2, width - 1, img.optimdata, index.data());
    const tRGBa& want = img.slices[1].settings.colortable[index[size_t(width * 3 / 4)]];
    EXPECT_NEAR(got[0], want.r, 1);
    EXPECT_NEAR(got[1], want.g, 1);
    EXPECT_NEAR(got[2], want.b, 1);
  }

  // ---- K again for the slice selector; the left half chosen, JPEG ----
  session = {ToolMode('k', &ToolSlice, 2, toolslice)};
  Press(session, Pixel(&image, width / 4, height / 2));
  session.push_back(Until([&] { return img.currentslice == 1; }));
  session.push_back(testing::NextTurn());
  Choose(session, testing::At(&WebToolsWindow, 50, 30), "JPEG");
  Press(session, &WebToolsWindow, 160, -11);
  ShotStep(session, "webexport-optimize-jpeg", &WebToolsWindow, colours);
  Play(session);
  EXPECT_EQ(img.currentslice, 1);
  EXPECT_EQ(img.slices[0].settings.webformat, jpeg);
  EXPECT_EQ(img.slices[1].settings.webformat, gif) << "the GIF half kept its format";
  EXPECT_GT(img.slices[0].estimatedsize, 0);

  // ---- The GIF half again; its colour table: Delete color from the
  // first swatch's menu, then the shift to web-safe colours ----
  session.clear();
  Press(session, Pixel(&image, width * 3 / 4, height / 2));
  session.push_back(Until([&] { return img.currentslice == 2; }));
  session.push_back(testing::NextTurn());
  Tab(session, &WebToolsWindow, webtabs, 2);
  ShotStep(session, "webexport-colortable", &WebToolsWindow, colours);
  Play(session);
  ASSERT_EQ(WebToolsTab, 2);
  EXPECT_GT(colours, 16u) << "the swatches";
  toptimizesettings& o = img.slices[1].settings;
  const int32_t size = o.palettesize;
  const tRGBa second = o.colortable[1];
  session.clear();
  Press(session, testing::At(&WebToolsWindow, 2 + 5, 21 + 5), 3);
  session.push_back(Until([] {
    int32_t w = 0;
    return ShownItem("Delete color", w) != nullptr;
  }));
  Press(session, Item("Delete color"));
  Play(session);
  EXPECT_EQ(o.palettekind, palettekindcustom);
  EXPECT_EQ(o.palettesize, size - 1)
      << "the first colour went, the map is made again with the rest";
  EXPECT_EQ(o.colortable[0].r, second.r);
  EXPECT_EQ(o.colortable[0].g, second.g);
  EXPECT_EQ(o.colortable[0].b, second.b);
  ASSERT_EQ(WebTableNotSafe, 1) << "an adaptive palette has colours off the web-safe grid";
  session.clear();
  Press(session, &WebToolsWindow, 10, -11);
  // The table drawn again once the image is optimised with the new colours.
  session.push_back(Until([] { return WebTableNotSafe == 0; }));
  ShotStep(session, "webexport-colortable-websafe", &WebToolsWindow, colours);
  Play(session);
  EXPECT_EQ(WebTableNotSafe, 0);
  // The second row of swatches starts with the colour a click there picks:
  // sixteen a row.
  {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(TakeWindowScreenshot(folder + "/table.rgb", rgb));
    ASSERT_GT(o.palettesize, 16);
    const trect c = ClientRect(WebToolsWindow);
    const int32_t sx = c.x1 + 2 + 8, sy = c.y1 + 21 + 11 + 8;  // off the web-safe mark
    const uint8_t* got = &rgb[(size_t(sy) * screensurface->w + sx) * 3];
    EXPECT_EQ(got[0], o.colortable[16].r);
    EXPECT_EQ(got[1], o.colortable[16].g);
    EXPECT_EQ(got[2], o.colortable[16].b);
  }
  for (int32_t i = 0; i < o.palettesize; ++i) {
    EXPECT_EQ(o.colortable[i].r % 51, 0) << i;
    EXPECT_EQ(o.colortable[i].g % 51, 0) << i;
    EXPECT_EQ(o.colortable[i].b % 51, 0) << i;
  }
  // Optimised again: the GIF half's preview holds web-safe colours only.
  int32_t offgrid = 0;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    MemoryRowRead(0, y, width * 4 - 1, img.optimview, row.data());
    for (int32_t x = width / 2; x < width; ++x)
      for (int32_t c = 0; c < 3; ++c) offgrid += row[size_t(x) * 4 + size_t(c)] % 51 != 0;
  }
  EXPECT_EQ(offgrid, 0);

  // ---- The Slice tab: the GIF half links somewhere ----
  session.clear();
  Tab(session, &WebToolsWindow, webtabs, 3);
  Press(session, &WebToolsWindow, 120, 52);
  Type(session, "http://example.com/door");
  session.push_back(Key(SDLK_RETURN, 13));
  ShotStep(session, "webexport-slice", &WebToolsWindow, colours);
  Play(session);
  EXPECT_EQ(Text(img.slices[1].texts[1]), "http://example.com/door");

  // ---- The Map tab's Properties: an alternate text, OK ----
  session.clear();
  Tab(session, &WebToolsWindow, webtabs, 4);
  ShotStep(session, "webexport-map", &WebToolsWindow, colours);
  Press(session, &WebToolsWindow, 158, -11);  // Properties
  session.push_back(Until([] { return MapPropertiesWindow != 0; }));
  Press(session, &MapPropertiesWindow, 120, 42 + 105 + 8);
  Type(session, "a door");
  int32_t dialog = 0;
  bool dialogshown = false;
  session.push_back([&] { dialog = activewindow, dialogshown = Shown(activewindow); });
  ShotStep(session, "webexport-map-properties", &MapPropertiesWindow, colours);
  Press(session, &MapPropertiesWindow, -113, -12);  // OK
  Play(session);
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(windows[dialog].title, "Map properties...");
  EXPECT_TRUE(dialogshown) << "wholly on the screen, in front";
  EXPECT_EQ(MapPropertiesWindow, 0) << "OK closed it";
  EXPECT_EQ(Text(img.maps[0].properties[3]), "a door");

  // ---- File > Save for web... into a new folder ----
  session.clear();
  Menu(session, 1, "Save for web");
  session.push_back(Until([] { return SaveForWebWindow != 0; }));
  int32_t savewindow = 0;
  bool saveshown = false, questionshown = false;
  session.push_back([&] { savewindow = SaveForWebWindow, saveshown = Shown(SaveForWebWindow); });
  Press(session, &SaveForWebWindow, 150, 39);
  Type(session, folder + "/site");
  session.push_back(Key(SDLK_RETURN, 13));
  ShotStep(session, "webexport-save-for-web", &SaveForWebWindow, colours);
  Press(session, &SaveForWebWindow, -108, -12);  // Save
  // The question whether to make the folder: Yes.
  session.push_back(Until([] {
    return SaveForWebWindow == 0 ||
           (activewindow != SaveForWebWindow && windows[activewindow].title.empty());
  }));
  session.push_back([&] { questionshown = Shown(activewindow); });
  session.push_back(Key(SDLK_y, 'y'));
  Play(session);
  ASSERT_NE(savewindow, 0);
  EXPECT_TRUE(saveshown) << "wholly on the screen, in front";
  EXPECT_TRUE(questionshown) << "the question";
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(SaveForWebWindow, 0);
  const std::string page = ReadAll(folder + "/site/index.html");
  ASSERT_FALSE(page.empty()) << "the page is written";
  const std::string giffile(o.filename.text, o.filename.length);
  const tstring127& jf = img.slices[0].settings.filename;
  const std::string jpegfile(jf.text, jf.length);
  EXPECT_EQ(giffile, "photos2.gif");
  EXPECT_EQ(jpegfile, "photos1.jpg");
  EXPECT_NE(page.find("<img src=\"img/" + giffile + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"img/" + jpegfile + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"http://example.com/door\""), std::string::npos) << page;
  EXPECT_NE(page.find("<area shape=\"rect\" coords=\"40,40,120,100\""), std::string::npos) << page;
  ExpectSliceFile(image, 2, "giftopnm", true);
  // The module decodes with the float IDCT; so does djpeg here.
  ExpectSliceFile(image, 1, "djpeg -pnm -dct float", false);
  const std::string tidy =
      "tidy -q -e '" + folder + "/site/index.html' > '" + folder + "/tidy.txt' 2>&1";
  // Warnings (the page's own old attributes) are no errors.
  EXPECT_LT(WEXITSTATUS(std::system(tidy.c_str())), 2) << ReadAll(folder + "/tidy.txt");

  // ---- File > Preview in browser: the opener gets the private copy ----
  session.clear();
  Menu(session, 1, "Preview in browser");
  Play(session);
  EXPECT_TRUE(messages.empty()) << messages.front();
  const std::string preview = SaveForWebPreviewFolder();
  ASSERT_FALSE(preview.empty());
  // The opener runs beside the program: its record is waited for.
  std::string opened;
  for (int32_t i = 0; i < testing::programwaitms / 10 && opened.empty(); ++i) {
    opened = ReadAll(folder + "/opened.txt");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(opened, preview + "/index.html\n");
  EXPECT_EQ(ReadAll(preview + "/index.html"), page) << "the same page";
  EXPECT_EQ(ReadAll(preview + "/img/" + giffile), ReadAll(folder + "/site/img/" + giffile));
  std::error_code ec;
  fs::remove_all(preview, ec);
}

}  // namespace
}  // namespace tobra
