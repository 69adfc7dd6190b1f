// Quitting with unsaved work on a real X server: Ctrl+Q offers every
// modified image for saving, waits for the format's options dialog and
// ends only once every save it was asked for is written; a Cancel anywhere
// on the way keeps the program running with every image open. Real PNG and
// JPEG files, the keys pushed through the event pump one pump call at a time.
// And a file opened while a message is up opens below it; Ctrl+Alt+I
// resizes an open image through its dialog.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/mainloop.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "app/tests/session_support.h"
#include "commands/geometry_size.h"
#include "formats/formats.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/screen/os_events.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::Feed;
using testing::idle;
using testing::Key;
using testing::steps;
using testing::tstep;

class DocumentsUnderX : public testing::AppDesktop {
 protected:
  std::string folder;
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    AppDesktop::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/quit-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    DocWindowUnitInit();
    PrecalcMulTables();
    ClearModuleTables();
    FormatsInit();
    add_static();
    ClearPluginParameters();
    ModuleOptionsInit(message);
    ColorManagement = 0;
    AutodetectAnimations = 0;
    saveimagehook = [](int32_t image, int32_t saveas, int32_t flags) {
      return image_save_nrm(image, saveas, flags) != savenotwritten;
    };
    closefilterdialoghook = CloseFilterDialog;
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
    shutdownflag = 0;
    shutdownwaitimage = 0;
    if (moduleoptionsdialog) CloseFilterDialog();
    // Nothing is left to ask about when the windows close.
    for (int32_t id = 1; id <= maximages; ++id) images[id].modified = 0;
    AppDesktop::TearDown();
    saveimagehook = nullptr;
    closefilterdialoghook = nullptr;
    ModuleOptionsInit(nullptr);
    unattendedsave = 0;
    FreePluginParams(plugininfo);
    ClearModuleTables();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // A file of one colour written by the program itself.
  void MakeFile(const std::string& name, uint8_t value) {
    const int32_t made = CreateImage(40, 30, "made", 72.0f, 1, 1);
    ASSERT_NE(made, 0);
    Paint(made, value);
    currentdirectory = folder;
    filemanagername = name;
    unattendedsave = 1;
    ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
    unattendedsave = 0;
    DestroyImage(made);
  }
  static void Paint(int32_t image, uint8_t value) {
    const timage& img = images[image];
    std::vector<uint8_t> row(size_t(img.width) * 4);
    for (size_t i = 0; i < row.size(); i += 4) row[i] = row[i + 1] = value, row[i + 2] = 30;
    for (int32_t y = 0; y < img.height; ++y)
      LayerPixelRowPut(image, 1, 0, y, img.width - 1, row.data());
    InvalidateImage(image);
    images[image].modified = 1;
  }
  // The first pixel's first channel of a file as the program reads it.
  int32_t FileValue(const std::string& name) {
    const int32_t image = OpenFileByName(Path(name));
    if (image == 0) return -1;
    uint8_t pixel[4] = {};
    LayerPixelRowGet(image, 1, 0, 0, 0, pixel);
    int32_t win = images[image].window;
    CloseWindow(win);
    images[image].window = 0;
    DestroyImage(image);
    return pixel[0];
  }
  int32_t Open(const std::string& name) {
    const int32_t image = OpenFileByName(Path(name));
    EXPECT_NE(image, 0) << name;
    EXPECT_NE(images[image].window, 0);
    return image;
  }
  // Main loop steps until the loop would end or the session is played.
  tloopnext Run(int32_t bound = 400) {
    tloopnext next = loopouter;
    for (int32_t i = 0; i < bound && next != loopquit; ++i) {
      next = MainLoopStep(next);
      if (steps.empty() && idle > 3) break;
    }
    return next;
  }
  static int32_t OpenImages() {
    int32_t n = 0;
    for (int32_t id = 1; id <= maximages; ++id) n += images[id].inuse;
    return n;
  }
};

tstep CtrlQ() { return Key(SDLK_q, 'q', KMOD_LCTRL); }

// Ctrl+Q and Yes to saving: an image goes back to the file it came from
// with no question about overwriting it; the quit waits behind the
// format's options dialog with every image open and the file untouched;
// OK writes the painting, the next image is offered, and only once both
// files are written does the loop end.
TEST_F(DocumentsUnderX, YesSaveWaitsForTheOptionsAndWritesBeforeTheEnd) {
  MakeFile("photo.png", 200);
  MakeFile("photo.jpg", 200);
  MakeFile("other.png", 10);
  const int32_t png = Open("photo.png");
  const int32_t jpg = Open("photo.jpg");
  const int32_t other = Open("other.png");  // unmodified
  Paint(png, 60);
  Paint(jpg, 90);
  const auto waiting = [&](int32_t image) {
    ASSERT_NE(moduleoptionsdialog, 0) << "the options dialog is open";
    EXPECT_EQ(activewindow, moduleoptionsdialog);
    EXPECT_EQ(shutdownwaitimage, image);
    EXPECT_TRUE(images[png].inuse && images[jpg].inuse && images[other].inuse);
    EXPECT_EQ(shutdownflag, 0);
  };
  // The files as they were (read as bytes: nothing may run a module while
  // the options dialog waits).
  const std::string pngbefore = ReadAll(Path("photo.png"));
  const std::string jpgbefore = ReadAll(Path("photo.jpg"));
  steps = {CtrlQ(), Key(SDLK_y, 'y')};
  EXPECT_NE(Run(), loopquit);
  waiting(png);
  EXPECT_EQ(ReadAll(Path("photo.png")), pngbefore) << "nothing written before OK";

  // OK (the dialog's default button), then the JPEG's questions.
  idle = 0;
  steps = {Key(SDLK_RETURN, 13), Key(SDLK_y, 'y')};
  EXPECT_NE(Run(), loopquit);
  waiting(jpg);
  EXPECT_NE(ReadAll(Path("photo.png")), pngbefore);
  EXPECT_EQ(ReadAll(Path("photo.jpg")), jpgbefore);
  EXPECT_EQ(images[png].modified, 0);

  idle = 0;
  steps = {Key(SDLK_RETURN, 13)};
  EXPECT_EQ(Run(), loopquit);
  EXPECT_EQ(OpenImages(), 0) << "closed once everything was saved";
  EXPECT_EQ(shutdownwaitimage, 0);
  shutdownflag = 0;
  EXPECT_EQ(FileValue("photo.png"), 60) << "the painting is in the file";
  EXPECT_NEAR(FileValue("photo.jpg"), 90, 6);
}

// The options dialog's close box, or Cancel to the question, give up the
// quit: the loop goes on, every image (the unmodified one too)
// stays open and the file keeps its old pixels.
TEST_F(DocumentsUnderX, CancelAnywhereKeepsEveryImageOpen) {
  MakeFile("photo.jpg", 200);
  MakeFile("other.png", 10);
  const int32_t other = Open("other.png");
  const int32_t image = Open("photo.jpg");
  Paint(image, 60);
  const std::vector<std::vector<tstep>> sessions = {
      {CtrlQ(), Key(SDLK_c, 'c')},                    // Cancel to saving
      {CtrlQ(), Key(SDLK_y, 'y'), Key(SDLK_ESCAPE)},  // the options' close
  };
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(i);
    idle = 0;
    steps.assign(sessions[i].begin(), sessions[i].end());
    EXPECT_NE(Run(), loopquit);
    EXPECT_EQ(moduleoptionsdialog, 0);
    EXPECT_TRUE(images[other].inuse);
    ASSERT_TRUE(images[image].inuse);
    EXPECT_EQ(images[image].modified, 1);
    EXPECT_STREQ(images[image].name, "photo.jpg");
    EXPECT_EQ(shutdownflag, 0);
    EXPECT_EQ(shutdownwaitimage, 0);
  }
  EXPECT_NEAR(FileValue("photo.jpg"), 200, 6) << "the old file is kept";

  // After all that, the quit still works: No closes unsaved.
  idle = 0;
  steps = {CtrlQ(), Key(SDLK_n, 'n')};
  EXPECT_EQ(Run(), loopquit);
  EXPECT_EQ(OpenImages(), 0);
  shutdownflag = 0;
}

// A new image is named in the requester during the quit; its PNG options
// come next, and the quit ends once it is written under that name.
TEST_F(DocumentsUnderX, ANewImageIsNamedAndSavedDuringTheQuit) {
  untitledcounter = 0;
  const int32_t image = CreateUntitledImage(30, 20, 1, 72);
  ASSERT_NE(image, 0);
  RestoreWindow(images[image].window);
  Paint(image, 90);
  currentdirectory = folder;
  // A point of its own in the name field for every run, which a press at
  // the point of the one before would be taken for a double click.
  static int32_t run = 0;
  const int32_t dx = 90 + (run++ % 40);
  auto field = [dx](int32_t& x, int32_t& y) {
    const trect c = ClientRect(filemanagerwindow);
    x = c.x1 + dx, y = c.y1 + 12;
  };
  steps = {CtrlQ(), Key(SDLK_y, 'y'), Click(field, true), Click(field, false)};
  for (char c : std::string("new.png")) steps.push_back(Key(c, c));
  steps.push_back(Key(SDLK_RETURN, 13));  // ends the edit and takes the typed name
  EXPECT_NE(Run(), loopquit);
  ASSERT_NE(moduleoptionsdialog, 0);
  EXPECT_STREQ(images[image].name, "untitled1.tb") << "named only once it is saved";
  idle = 0;
  steps = {Key(SDLK_RETURN, 13)};
  EXPECT_EQ(Run(), loopquit);
  EXPECT_EQ(OpenImages(), 0);
  EXPECT_EQ(FileValue("new.png"), 90);
  shutdownflag = 0;
}

// A message box up while files are still loading (one named on the
// command line is missing) stays on top and active; the document window of
// the next file opens below it.
TEST_F(DocumentsUnderX, AFileOpenedUnderAMessageStaysBelowIt) {
  MakeFile("photo.png", 120);
  EXPECT_EQ(OpenFileByName(Path("missing.png")), 0);
  const int32_t box = activewindow;
  ASSERT_NE(box, 0);
  ASSERT_NE(windows[box].flags & wfmodal, 0) << "the message about the missing file";
  const int32_t image = Open("photo.png");
  ASSERT_NE(image, 0);
  EXPECT_EQ(activewindow, box);
  EXPECT_LT(windows[images[image].window].z, windows[box].z);
  EXPECT_EQ(TopmostWindow(), box);
}

// Ctrl+Alt+I opens the Image size dialog over the image; "2:1" and OK
// double the image, and one Ctrl+Z takes it back.
TEST_F(DocumentsUnderX, ImageSizeByItsKeysAndButtons) {
  HistoryUnitInit();  // the undo of the start-up
  MakeFile("photo.png", 120);
  const int32_t image = Open("photo.png");
  ASSERT_NE(image, 0);
  ActivateWindow(images[image].window);
  Run();
  auto at = [](int32_t cx, int32_t cy) {
    return [=](int32_t& x, int32_t& y) {
      const trect c = ClientRect(imagesizestate.window);
      x = c.x1 + cx, y = c.y1 + cy;
    };
  };
  steps = {Key(SDLK_i, 'i', KMOD_LCTRL | KMOD_LALT)};
  Run();
  const int32_t dialog = imagesizestate.window;
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(windows[dialog].title, "Image size");
  EXPECT_EQ(activewindow, dialog);
  steps = {Click(at(190, 57), true), Click(at(190, 57), false), Click(at(200, 16), true),
           Click(at(200, 16), false)};
  Run();
  EXPECT_EQ(windows[dialog].inuse, 0);
  EXPECT_EQ(images[image].width, 80);
  EXPECT_EQ(images[image].height, 60);
  EXPECT_EQ(images[image].modified, 1);
  EXPECT_EQ(histories[image].count, 1);
  ActivateWindow(images[image].window);
  Run();
  EXPECT_EQ(activeimage, image);
  steps = {Key(SDLK_z, 'z', KMOD_LCTRL)};
  idle = 0;
  Run();
  EXPECT_EQ(images[image].width, 40);
  EXPECT_EQ(images[image].height, 30);
}

}  // namespace
}  // namespace tobra
