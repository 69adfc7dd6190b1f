// The image browser: which files a folder lists, the thumbnails the loader
// makes (on its thread and inline), the status line and the clicks.
#include "exchange/browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/formats.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/sdk/tobra_sdk.h"
#include "system/config_keys.h"
#include "toolkit/dirtree.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// A reader of "*.gate" files that stops inside its read until the test
// opens the gate: the state in which the loader holds a slot whose image is
// not in use yet, and a module run holds its messages.
struct tgate {
  std::mutex lock;
  std::condition_variable changed;
  int32_t slot = 0;
  bool inside = false, open = false;
};
tgate gate;
tplgsdk gatesdk{};
tplgdata gatedescriptor{};

void GateMain(int32_t, int32_t n) { sdkinit(&gatesdk, n); }
void GateStep(int32_t* done, int32_t n) {
  *done = 1;
  if (!sdkinit(&gatesdk, n) || gatesdk.instance[n]->operation != plgopread) return;
  const int32_t image = gatesdk.instance[n]->image;
  tplgimage* img = PluginImage(&gatesdk, image);
  img->width = 40, img->height = 20;
  const int32_t layer = gatesdk.newlayer(image);
  std::vector<uint8_t> row(40 * 4);
  for (int32_t x = 0; x < 40; ++x) row[size_t(x) * 4 + 2] = 200;
  for (int32_t y = 0; y < 20; ++y) gatesdk.putrow(image, layer, 0, y, 39, row.data());
  PluginSetWarning(&gatesdk, n, "from the module");
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.slot = image;
    gate.inside = true;
    gate.changed.notify_all();
    gate.changed.wait(hold, [] { return gate.open; });
  }
  img->inuse = 1;
}
void GateQuery(int32_t* count, tplgdata** first) {
  PluginDescribe(&gatesdk, &gatedescriptor, plgkindformat, "Gate", "*.gate", fmtread, 1, GateMain,
                 GateStep, "");
  *count = 1;
  *first = &gatedescriptor;
}

class BrowserTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/browser-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    ClearModuleTables();
    FormatsInit();
    add_static();
    ColorManagement = 0;
    BrowseThumbnailSize = 128;
    BrowseSorting = 2;
    BrowseShowNames = 1;
  }
  void TearDown() override {
    StopThumbnailLoader();
    FreeBrowserList();
    ClearModuleTables();
    keymodifiers = 0;
    dirchooserresult = 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }
  void Png(const std::string& name, int32_t w, int32_t h, uint8_t t) {
    const int32_t id = CreateImage(w, h, "p", 72.0f, 3, colormodergb);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t x = 0; x < w; ++x) row[x * 4] = 200, row[x * 4 + 3] = t;
    for (int32_t y = 0; y < h; ++y) LayerPixelRowPut(id, 1, 0, y, w - 1, row.data());
    if (t) images[id].transparencyflags |= 1;
    SplitFileName(root + "/" + name, currentdirectory, filemanagername);
    unattendedsave = 1;
    image_save_nrm(id, 0, 1);
    unattendedsave = 0;
    DestroyImage(id);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& f : tbwfilelist) out.push_back(f->name);
    return out;
  }
  std::string root;
};

TEST_F(BrowserTest, ListsWhatAModuleReadsSortedByName) {
  for (const char* n : {"photo.JPEG", "b.jpg", "xjpg", "notes.txt", "A.png"})
    std::ofstream(root + "/" + n) << n;
  fs::create_directories(root + "/sub.png");
  ListBrowserFolder(root);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.png", "b.jpg", "photo.JPEG"}));
  BrowseSorting = 3;
  ListBrowserFolder(root);
  EXPECT_EQ(Names().back(), "photo.JPEG") << "the largest last";
}

TEST_F(BrowserTest, TheLoaderMakesThumbnailsOnItsThreadAndFailedFilesStayEmpty) {
  Png("small.png", 50, 30, 255);
  Png("wide.png", 1000, 10, 0);
  std::ofstream(root + "/broken.png") << "no picture";
  ListBrowserFolder(root);
  ASSERT_EQ(tbwfilelist.size(), 3u);
  StartThumbnailLoader();
  // The loader ends by itself once every file is done.
  for (int32_t i = 0; i < 6000 && loaderbusy.load() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  StopThumbnailLoader();
  EXPECT_EQ(chooserredraw.exchange(0), 1);
  const tbwfile& broken = *tbwfilelist[0];
  const tbwfile& small = *tbwfilelist[1];
  const tbwfile& wide = *tbwfilelist[2];
  EXPECT_EQ(broken.thumbnail.load(), nullptr);
  EXPECT_EQ(broken.failed.load(), 1) << "marked, not left loading";
  EXPECT_EQ(small.failed.load(), 0);
  EXPECT_EQ(wide.failed.load(), 0);
  ASSERT_NE(small.thumbnail.load(), nullptr);
  EXPECT_EQ(small.thumbnail.load()->width, 50);
  EXPECT_EQ(small.thumbnail.load()->height, 30);
  // Fully transparent: the checkerboard, white in the top left square.
  uint32_t v = 0;
  std::memcpy(&v, ImagePixels(small.thumbnail.load()), 4);
  EXPECT_EQ(v, rgbtocolor(255, 255, 255));
  std::memcpy(&v, ImagePixels(small.thumbnail.load()) + 8 * 4, 4);
  EXPECT_EQ(v, rgbtocolor(240, 240, 240));
  ASSERT_NE(wide.thumbnail.load(), nullptr);
  EXPECT_EQ(wide.thumbnail.load()->width, 128);
  EXPECT_EQ(wide.thumbnail.load()->height, 1);
  EXPECT_EQ(wide.width, 1000);
  EXPECT_EQ(wide.resolution, 72);
}

// A file that would not open shows a marked frame, and says so when it is
// selected; a file still loading shows a plain one.
TEST_F(BrowserTest, AFileThatCannotBeReadIsMarked) {
  for (const char* n : {"a.png", "b.png"}) std::ofstream(root + "/" + n) << "xx";
  ListBrowserFolder(root);
  tbwfilelist[0]->failed.store(1);
  const uint32_t red = rgbtocolor(200, 0, 0);
  auto marks = [&](int32_t cellx) {
    int32_t n = 0;
    // Cells of 128 pixels from (105, 105) of the area (100, 100)-(600, 400).
    for (int32_t y = 105; y < 105 + 128; ++y)
      for (int32_t x = cellx; x < cellx + 128; ++x) n += ScreenPixel(x, y) == red;
    return n;
  };
  chessboard(100, 100, 600, 400);
  EXPECT_GT(marks(105), 20) << "the broken file's frame";
  EXPECT_EQ(marks(105 + 133), 0) << "a file still loading";
  browse_images_clicked(5 + 10, 5 + 10);
  EXPECT_EQ(BrowserStatusText(), "a.png, cannot be read (2 bytes)");
}

// The browser opens again at the folder it showed when it was left, also
// when it was left with Cancel.
TEST_F(BrowserTest, TheBrowserOpensWhereItWasLeft) {
  fs::create_directories(root + "/a");
  fs::create_directories(root + "/b");
  lastbrowsedfolder = root + "/a";
  static std::string target;
  target = root + "/b";
  static void (*kept)(bool) = nullptr;
  kept = pumphook;
  // Once the browser waits: the folder field set and Go pressed, then Esc.
  pumphook = [](bool waits) {
    if (kept) kept(waits);
    if (!waits || dirtreewindow == 0) return;
    pumphook = kept;
    SetShortString(dirtreepathfield, target);
    ChooserGo();
    SDL_Event e{};
    e.type = e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
  };
  browse_images(0);
  pumphook = kept;
  EXPECT_EQ(dirtreewindow, 0);
  EXPECT_EQ(browserfolder, root + "/b");
  EXPECT_EQ(lastbrowsedfolder, root + "/b");
}

// While the loader is inside a read, the GUI thread goes on using the image
// table and the message queue: it must neither be handed the loader's slot
// (a reader's image is not in use before its last row) nor lose its texts
// to the loader's hold, and the loader leaves the mouse cursor alone.
TEST_F(BrowserTest, TheLoadersSlotAndHeldTextsStayItsOwnWhileTheGuiThreadGoesOn) {
  RegisterPluginModule(GateQuery);
  std::ofstream(root + "/a.gate") << "gate";
  gate.slot = 0, gate.inside = gate.open = false;
  // Every slot but one taken: the loader gets that one, and a slot search
  // on the GUI thread meets it last.
  std::vector<int32_t> mine;
  for (int32_t id; (id = CreateImage(1, 1, "gui", 72.0f, 1, colormodergb)) != 0;)
    mine.push_back(id);
  ASSERT_FALSE(mine.empty());
  const int32_t spare = mine.back();
  mine.pop_back();
  DestroyImage(spare);
  ListBrowserFolder(root);
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.gate"}));
  messagequeue.clear();
  const int32_t keepvideo = videoopen;
  videoopen = 1;
  SetMouseCursor(1);
  StartThumbnailLoader();
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [] { return gate.inside; });
  }
  const int32_t taken = CreateImage(8, 8, "late", 72.0f, 1, colormodergb);
  QueueMessage("from the gui");
  RenderImages();
  const bool visible = ImageVisible(gate.slot), held = ImageHeldByWorker(gate.slot);
  const int32_t cursor = cursorid;
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
    gate.changed.notify_all();
  }
  StopThumbnailLoader();
  videoopen = keepvideo;
  EXPECT_EQ(gate.slot, spare);
  EXPECT_EQ(taken, 0) << "the table is full: the loader's slot is not free";
  if (taken != 0) DestroyImage(taken);
  EXPECT_FALSE(visible);
  EXPECT_TRUE(held);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(messagequeue, (std::vector<std::string>{"from the gui"}))
      << "the module's text is dropped, the GUI thread's kept";
  EXPECT_FALSE(ImageHeldByWorker(gate.slot)) << "given back with DestroyImage";
  EXPECT_FALSE(images[gate.slot].inuse);
  const timagebuffer* thumb = tbwfilelist[0]->thumbnail.load();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->width, 40);
  uint32_t v = 0;
  std::memcpy(&v, ImagePixels(thumb), 4);
  EXPECT_EQ(v, rgbtocolor(0, 0, 200));
  for (int32_t id : mine) DestroyImage(id);
  messagequeue.clear();
}

// Closing the browser or changing folder while the loader is inside a read:
// the stop waits for that file, the loader takes no further one, and its
// slot is given back.
TEST_F(BrowserTest, StoppingInsideAReadWaitsForThatFileAndEndsTheLoader) {
  RegisterPluginModule(GateQuery);
  for (const char* n : {"a.gate", "b.gate", "c.gate"}) std::ofstream(root + "/" + n) << n;
  gate.slot = 0, gate.inside = gate.open = false;
  ListBrowserFolder(root);
  ASSERT_EQ(tbwfilelist.size(), 3u);
  StartThumbnailLoader();
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [] { return gate.inside; });
  }
  // The gate opens once the stop has asked the loader to end.
  std::thread opener([] {
    while (loaderabort.load() == 0) std::this_thread::yield();
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
    gate.changed.notify_all();
  });
  StopThumbnailLoader();
  opener.join();
  EXPECT_EQ(loaderbusy.load(), 0);
  EXPECT_NE(tbwfilelist[0]->thumbnail.load(), nullptr) << "the file it was reading is finished";
  EXPECT_EQ(tbwfilelist[1]->thumbnail.load(), nullptr);
  EXPECT_EQ(tbwfilelist[2]->thumbnail.load(), nullptr);
  EXPECT_FALSE(ImageHeldByWorker(gate.slot));
  EXPECT_FALSE(images[gate.slot].inuse);
}

// Many thumbnails while the GUI thread creates, renders and destroys
// images and queues texts: every thumbnail made, every GUI image whole.
// Under the sanitizers a shared slot or text list shows as an error.
TEST_F(BrowserTest, ThumbnailsLoadWhileTheGuiThreadCreatesAndDestroysImages) {
  for (int32_t i = 0; i < 24; ++i) Png("f" + std::to_string(i) + ".png", 60 + i, 40, 0);
  ListBrowserFolder(root);
  ASSERT_EQ(tbwfilelist.size(), 24u);
  messagequeue.clear();
  // A finished render draws its window from the thread that rendered it.
  static std::atomic<int32_t> drawnfromworker{0};
  static std::thread::id gui;
  gui = std::this_thread::get_id();
  drawnfromworker = 0;
  auto keephook = imagerenderedhook;
  imagerenderedhook = [](int32_t) {
    if (std::this_thread::get_id() != gui) ++drawnfromworker;
  };
  // The tool colours are the GUI thread's: a read on the worker asks none.
  static std::atomic<int32_t> coloursfromworker{0};
  coloursfromworker = 0;
  auto keepcolours = toolcolorshook;
  toolcolorshook = [](uint8_t*, uint8_t*) {
    if (std::this_thread::get_id() != gui) ++coloursfromworker;
  };
  StartThumbnailLoader();
  int32_t rounds = 0;
  while (loaderbusy.load() != 0 || rounds < 50) {
    std::vector<int32_t> made;
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t id = CreateImage(16, 16, "gui", 72.0f, 1, colormodergb);
      ASSERT_NE(id, 0);
      EXPECT_FALSE(ImageHeldByWorker(id));
      InvalidateImage(id);
      made.push_back(id);
    }
    RenderImages();
    QueueMessage("gui");
    for (int32_t id : made) {
      EXPECT_EQ(images[id].width, 16);
      EXPECT_EQ(images[id].layercount, 1);
      DestroyImage(id);
    }
    messagequeue.clear();
    ++rounds;
  }
  StopThumbnailLoader();
  imagerenderedhook = keephook;
  toolcolorshook = keepcolours;
  EXPECT_EQ(drawnfromworker.load(), 0);
  EXPECT_EQ(coloursfromworker.load(), 0);
  for (const auto& f : tbwfilelist) {
    ASSERT_NE(f->thumbnail.load(), nullptr) << f->name;
    EXPECT_EQ(f->thumbnail.load()->height, 40) << f->name;
  }
}

// The Options window answers its own clicks inside the chooser: OK closes
// it and the folder is listed again with the new settings.
TEST_F(BrowserTest, OptionsRunUntilOkAndListTheFolderAgain) {
  for (const char* n : {"a.png", "b.png"}) std::ofstream(root + "/" + n) << n << n << n;
  std::ofstream(root + "/c.png") << "c";
  dirtreepath = root;
  ListBrowserFolder(root);
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  BrowseSorting = 3;                                        // as the option list sets it
  QuickClickWhenOpen(&browseroptionswindow, 200 - 34, 80);  // OK
  browse_images_options();
  EXPECT_EQ(browseroptionswindow, 0);
  EXPECT_EQ(Names().front(), "c.png") << "listed again, by size";
  StopThumbnailLoader();
}

// Every layout's merged pixel becomes the colour a person expects: 16-bit
// values divided by 257, CMYK inks taken away from white, floats times
// 255, Lab through the colour engine (white and black stay so).
TEST_F(BrowserTest, ThumbnailsTurnEveryLayoutIntoItsColour) {
  const std::string keptfolder = programfolder;
  if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
  InitColorManagement();
  WaitForColorTransforms();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const struct {
    const char* what;
    int32_t mode, chsize;
    std::vector<double> channels;
    int32_t r, g, b;
  } cases[] = {
      {"RGB 16", colormodergb, 2, {65535, 32896, 0}, 255, 128, 0},
      {"CMYK 8", colormodecmyk, 1, {255, 0, 0, 0}, 0, 255, 255},
      {"CMYK 16 black", colormodecmyk, 2, {0, 0, 0, 65535}, 0, 0, 0},
      {"grey 8", colormodegrey, 1, {77}, 77, 77, 77},
      {"grey 16", colormodegrey, 2, {51400}, 200, 200, 200},
      {"HDR", colormodehdr, 4, {1.0, 0.5, 0.0}, 255, 128, 0},
      {"Lab 8 white", colormodelab, 1, {255, 128, 128}, 255, 255, 255},
      {"Lab 8 black", colormodelab, 1, {0, 128, 128}, 0, 0, 0},
      {"Lab 16 white", colormodelab, 2, {65535, 32896, 32896}, 255, 255, 255},
  };
  for (const auto& c : cases) {
    const int32_t id = NewImage(4, 4, c.mode, c.chsize);
    AddLayer(id, 4, 4, 0, 0, testsupport::Pixel(c.mode, c.chsize, c.channels, 0));
    InvalidateImage(id);
    CompositeImage(id);
    int32_t tw = 0, th = 0;
    timagebuffer* thumb = BrowserThumbnail(id, 128, tw, th);
    ASSERT_NE(thumb, nullptr) << c.what;
    uint32_t v = 0;
    std::memcpy(&v, ImagePixels(thumb) + (size_t(3) * 4 + 3) * 4, 4);
    // The colour engine's Lab white and black may miss by one.
    const int32_t slack = c.mode == colormodelab ? 1 : 0;
    bool near = false;
    for (int32_t dr = -slack; dr <= slack; ++dr)
      for (int32_t dg = -slack; dg <= slack; ++dg)
        for (int32_t db = -slack; db <= slack; ++db)
          near = near || v == rgbtocolor(std::clamp(c.r + dr, 0, 255), std::clamp(c.g + dg, 0, 255),
                                         std::clamp(c.b + db, 0, 255));
    EXPECT_TRUE(near) << c.what << ": " << std::hex << v;
    FreeInterfaceImage(thumb);
  }
  DoneColorManagement();
  programfolder = keptfolder;
}

// On a 16-bit screen with the interface dithered, a picture that fits is
// dithered at each pixel's own position, as the interface draws it.
TEST_F(BrowserTest, AThumbnailThatFitsIsDitheredAsTheInterface) {
  SDL_Surface* kept = screensurface;
  SDL_Surface* s16 = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 64, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(s16, nullptr);
  InstallTestScreen(s16);
  interfacedithering = true;
  const int32_t id = NewImage(16, 16, colormodergb);
  AddLayer(id, 16, 16, 0, 0, {100, 150, 203, 0});
  InvalidateImage(id);
  CompositeImage(id);
  int32_t tw = 0, th = 0;
  timagebuffer* thumb = BrowserThumbnail(id, 128, tw, th);
  ASSERT_NE(thumb, nullptr);
  int32_t differ = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint16_t v = 0;
      std::memcpy(&v, ImagePixels(thumb) + (size_t(y) * 16 + x) * 2, 2);
      ditherx = x, dithery = y;
      EXPECT_EQ(v, uint16_t(rgbtocolordither(100, 150, 203))) << x << "," << y;
      differ += v != uint16_t(rgbtocolor(100, 150, 203));
    }
  EXPECT_GT(differ, 0) << "the colour falls between two of the screen's";
  FreeInterfaceImage(thumb);
  interfacedithering = false;
  InstallTestScreen(kept);
  SDL_FreeSurface(s16);
}

TEST_F(BrowserTest, StoppingWaitsForTheLoader) {
  for (int32_t i = 0; i < 20; ++i) Png("f" + std::to_string(i) + ".png", 300, 200, 0);
  ListBrowserFolder(root);
  StartThumbnailLoader();
  StopThumbnailLoader();
  EXPECT_EQ(loaderbusy.load(), 0);
  FreeBrowserList();  // the loader is gone: nothing of it writes any more
  EXPECT_TRUE(tbwfilelist.empty());
}

TEST_F(BrowserTest, StatusLineAndClicks) {
  for (const char* n : {"a.png", "b.png", "c.png"}) std::ofstream(root + "/" + n) << "xx";
  ListBrowserFolder(root);
  EXPECT_EQ(BrowserStatusText(), "6 bytes in 3 images");
  chessboard(100, 100, 600, 400);  // the grid's width for the clicks
  browse_images_clicked(5 + 10, 5 + 10);
  EXPECT_EQ(browserselected, 1);
  EXPECT_EQ(BrowserStatusText(), "a.png, (2 bytes)");
  tbwfilelist[0]->width = 640, tbwfilelist[0]->height = 480, tbwfilelist[0]->resolution = 72;
  tbwfilelist[0]->size = 52311;
  tbwfilelist[0]->thumbnail.store(static_cast<timagebuffer*>(nullptr));
  keymodifiers = KMOD_LCTRL;
  browse_images_clicked(5 + 128 + 5 + 10, 5 + 10);
  EXPECT_EQ(browsermulti, 1);
  EXPECT_EQ(browserselected, 0);
  EXPECT_EQ(BrowserStatusText(), "52,313 bytes in 2 selected images");
  keymodifiers = 0;
  browse_images_clicked(5 + 10, 5 + 10);
  EXPECT_EQ(browserselected, 1);
  EXPECT_EQ(dirchooserresult, 0);
  browse_images_clicked(5 + 10, 5 + 10);
  EXPECT_EQ(dirchooserresult, 1) << "a click on the selected thumbnail opens it";
  browse_images_clicked(5 + 10, 5 + 300);
  EXPECT_EQ(browserselected, 1) << "a click beside every cell changes nothing";
}

}  // namespace
}  // namespace tobra
