// One session through the program's periphery on a real X server, every
// step by keys and clicks through the real main loop: a generated folder
// searched and a result opened, the screen captured, the Assistant opened
// with F1 and a link followed, the capture printed with Ctrl+P to a
// recording lp on a private PATH, and Help's update check and support chat
// against a stub HTTP server on 127.0.0.1.
#include <SDL/SDL.h>
// Before X11's headers, whose CursorShape macro would rename a procedure.
#include "platform/screen/caspeno_cursors.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/menus_file.h"
#include "app/menus_settings.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "app/tests/session_support.h"
#include "exchange/exchange.h"
#include "exchange/help.h"
#include "exchange/online.h"
#include "exchange/printing.h"
#include "exchange/search.h"
#include "exchange/tests/stubserver_support.h"
#include "formats/formats.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/screen/os_events.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::Feed;
using testing::idle;
using testing::Key;
using testing::Play;
using testing::Press;
using testing::RunSteps;
using testing::steps;
using testing::tstep;
using testing::Type;
using testing::Until;
using testing::WindowTitled;
using testsupport::StubServer;

int32_t ImagesInUse() {
  int32_t n = 0;
  for (int32_t id = 1; id <= maximages; ++id) n += images[id].inuse ? 1 : 0;
  return n;
}

constexpr uint32_t rootcolour = 0x336699;

class WalkthroughUnderX : public testing::SessionUnderX {
 protected:
  void SetUp() override {
    SessionUnderX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FreePrinterList();
    DefaultPrinter.clear();
    DisablePrinting = 0;
    CaptureDelay = 50;
    UpdateServer = UpdateServerConfirmed = ChatServer = ChatNick = "";
    chatintervalms.store(600000);  // no timed polls: every request is the session's
    // The root shows one colour wherever the program's window is not.
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowBackground(display, DefaultRootWindow(display), rootcolour);
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);
  }
  void TearDown() override {
    if (folder.empty()) return;
    pumphook = nullptr;
    if (chatwindow) CloseChatWindow();
    JoinChatThread();
    chatintervalms.store(0);
    SessionUnderX::TearDown();
    FreeSearchResults();
    FreePrinterList();
    DefaultPrinter.clear();
    UpdateServer = UpdateServerConfirmed = ChatServer = ChatNick = "";
    CaptureDelay = 3000;
    if (display) {
      XSetWindowBackgroundPixmap(display, DefaultRootWindow(display), None);
      XClearWindow(display, DefaultRootWindow(display));
      XCloseDisplay(display);
    }
  }

  // A file of one colour written by the program itself.
  void MakeFile(const std::string& path, uint8_t value) {
    const int32_t made = CreateImage(40, 30, "made", 72.0f, 1, 1);
    ASSERT_NE(made, 0);
    std::vector<uint8_t> row(40 * 4);
    for (size_t i = 0; i < row.size(); i += 4) row[i] = row[i + 1] = value, row[i + 2] = 30;
    for (int32_t y = 0; y < 30; ++y) LayerPixelRowPut(made, 1, 0, y, 39, row.data());
    const fs::path p(path);
    currentdirectory = p.parent_path().string();
    filemanagername = p.filename().string();
    unattendedsave = 1;
    ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
    unattendedsave = 0;
    DestroyImage(made);
  }

  Display* display = nullptr;
};

TEST_F(WalkthroughUnderX, SearchCaptureHelpPrintUpdateAndChat) {
  // ---- File > Search for images... on a generated folder ----
  fs::create_directories(folder + "/pictures/sub/deeper");
  MakeFile(folder + "/pictures/a.png", 100);
  MakeFile(folder + "/pictures/sub/deeper/photo.jpg", 200);
  fs::rename(folder + "/pictures/sub/deeper/photo.jpg", folder + "/pictures/sub/deeper/photo.JPEG");
  std::ofstream(folder + "/pictures/notes.txt") << "not a picture";
  fs::create_directory_symlink(folder + "/pictures", folder + "/pictures/sub/loop");
  ASSERT_TRUE(RunMenuItem(filemenu, 18));
  ASSERT_NE(searchwindow, 0);
  EXPECT_EQ(windows[searchwindow].title, "Search...");
  // The start folder's field: its editor starts with the whole text
  // selected, so the typed folder replaces it.
  std::vector<tstep> session;
  Press(session, &searchwindow, 60, 72);
  Type(session, folder + "/pictures");
  // "..." (which also ends the edit) offers the folder chooser over the
  // dialog, on the start folder; its OK keeps that folder.
  int32_t chooser = 0, chooseractive = 0, choosertop = 0;
  Press(session, &searchwindow, -15, 72);
  // Its folder tree is read first, pumping once per entry.
  session.push_back(Until([] { return dirtreewindow != 0 && windows[dirtreewindow].inuse; }));
  session.push_back([&] {
    chooser = dirtreewindow;
    chooseractive = activewindow;
    choosertop = TopmostWindow();
  });
  Press(session, &dirtreewindow, -100, -13);  // OK
  Play(session);
  ASSERT_NE(chooser, 0) << "the chooser opened";
  EXPECT_EQ(chooseractive, chooser) << "in front of the dialog";
  EXPECT_EQ(choosertop, chooser);
  EXPECT_EQ(dirtreewindow, 0) << "its OK was pressed";
  EXPECT_EQ(ShortString(searchfolder), folder + "/pictures");
  session.clear();
  Press(session, &searchwindow, -87, 28);  // Search
  Play(session);
  ASSERT_NE(searchwindow, 0);
  EXPECT_EQ(windows[searchwindow].title, "Search results...");
  ASSERT_EQ(tresultlist.size(), 2u) << "notes.txt is no picture; the link to a folder is not taken";
  int32_t jpeg = 0;
  for (size_t i = 0; i < tresultlist.size(); ++i)
    if (tresultlist[i].name == "photo.JPEG") jpeg = int32_t(i) + 1;
  ASSERT_NE(jpeg, 0);
  EXPECT_EQ(tresultlist[size_t(jpeg) - 1].folder, folder + "/pictures/sub/deeper");
  // Its row, then Open.
  const int32_t before = ImagesInUse();
  session.clear();
  Press(session, &searchwindow, 60, 20 + 2 + 15 * (jpeg - 1) + 7);
  // The row shows selected before the hand reaches Open.
  session.push_back(Until([jpeg] { return resultselected == jpeg; }));
  session.push_back([] {});
  Press(session, &searchwindow, -113, -12);  // Open
  Play(session);
  EXPECT_EQ(resultselected, jpeg);
  ASSERT_EQ(ImagesInUse(), before + 1);
  int32_t opened = 0;
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse && std::string(images[id].name) == "photo.JPEG") opened = id;
  ASSERT_NE(opened, 0);
  EXPECT_NE(images[opened].window, 0);
  EXPECT_EQ(activewindow, searchwindow) << "the results stay in front";
  session.clear();
  Press(session, &searchwindow, -48, -12);  // Close
  Play(session);
  EXPECT_EQ(searchwindow, 0);

  // ---- File > Import > Current Screen capture..., Yes ----
  const int32_t counter = untitledcounter;
  steps = {Key(SDLK_y, 'y')};
  ASSERT_TRUE(RunMenuItem(filemenu, 104));
  RunSteps();
  int32_t captured = 0;
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse &&
        std::string(images[id].name) == "untitled" + std::to_string(counter + 1) + ".tb")
      captured = id;
  ASSERT_NE(captured, 0);
  const int32_t sw = DisplayWidth(display, DefaultScreen(display));
  const int32_t sh = DisplayHeight(display, DefaultScreen(display));
  EXPECT_EQ(images[captured].width, sw);
  EXPECT_EQ(images[captured].height, sh);
  // The program's window was off the screen: the root's colour everywhere,
  // opaque.
  for (const auto& [px, py] : {std::pair{0, 0}, {sw / 2, sh / 2}, {sw - 1, sh - 1}, {5, 60}}) {
    uint8_t p[4] = {};
    LayerPixelRowGet(captured, 1, px, py, px, p);
    EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], rootcolour) << px << "," << py;
    EXPECT_EQ(p[3], 0);
  }
  EXPECT_EQ(activeimage, captured);

  // ---- F1: the Assistant on "help"; a link is followed, Back returns ----
  Play({Key(SDLK_F1)});
  ASSERT_NE(AssistantWindowId, 0);
  EXPECT_EQ(windows[AssistantWindowId].title, "Assistant");
  EXPECT_EQ(helptopic, "help");
  // Down until a link is in sight of the text area.
  const thlplink* link = nullptr;
  for (int32_t turn = 0; turn < 60 && link == nullptr; ++turn) {
    const trect c = ClientRect(AssistantWindowId);
    for (const thlplink& l : helplinks)
      if (l.y1 >= 4 && l.y2 <= c.y2 - c.y1 - 36 && l.x2 > l.x1 + 4 && link == nullptr) link = &l;
    if (link == nullptr) Play({Key(SDLK_DOWN)});
  }
  ASSERT_NE(link, nullptr) << "the help topic links to another";
  const std::string target = link->target;
  const int32_t lx = (link->x1 + link->x2) / 2, ly = 1 + (link->y1 + link->y2) / 2;
  session.clear();
  Press(session, &AssistantWindowId, lx, ly);
  Play(session);
  EXPECT_EQ(helptopic, target);
  ASSERT_EQ(helphistory.size(), 1u);
  EXPECT_EQ(helphistory[0].topic, "help");
  session.clear();
  Press(session, &AssistantWindowId, 30, -12);  // Back
  Play(session);
  EXPECT_EQ(helptopic, "help");
  EXPECT_TRUE(helphistory.empty());
  CloseAssistant();

  // ---- Ctrl+P: the capture printed to a recording lp ----
  Script("lpstat", "echo office\necho photo\n");
  Script("lpoptions", "echo 'printer-type=8 device-uri=ipp://h/q'\n");
  Script("lp", "echo \"$@\" > \"" + folder +
                   "/lp.args\"\nfor a; do last=$a; done\ncp \"$last\" \"" + folder + "/job.ps\"\n");
  ActivateWindow(images[captured].window);
  Play({Key(SDLK_p, 'p', KMOD_LCTRL)});
  ASSERT_NE(printwindow, 0);
  EXPECT_EQ(windows[printwindow].title, "Print");
  EXPECT_EQ(printerlist.size(), 3u) << "two printers and Print to file";
  Play({Key(SDLK_RETURN, 13)});  // OK
  EXPECT_EQ(printwindow, 0);
  const std::string args = ReadAll(folder + "/lp.args");
  EXPECT_EQ(args.rfind("-d office -t Tobra ", 0), 0u) << args;
  const std::string job = ReadAll(folder + "/job.ps");
  EXPECT_EQ(job.rfind("%!PS-Adobe-3.0", 0), 0u);
  EXPECT_NE(job.find(std::to_string(sw) + " " + std::to_string(sh) + " 8 ["), std::string::npos)
      << "the picture itself, at its size";
  EXPECT_EQ(DefaultPrinter, "office");

  // ---- Help > Check for updates against the stub server ----
  StubServer server;
  UpdateServer = server.Address();
  server.Answer(200, "1;700;2007-10-01");
  std::vector<std::string> logged;
  HoldDebugLogLines(&logged);
  const bool ran = RunMenuItem(helpmenu, 13);
  HoldDebugLogLines(nullptr);
  ASSERT_TRUE(ran);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /services/update.php?o=Linux&a=x86_64&b=699&m=0&v=1.0 HTTP/1.1");
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "MessageBox: @There is a new version of Tobra for Linux available.;The most "
                      "recent build is 700, released on 2007-10-01"),
            logged.end());
  RunSteps();
  EXPECT_NE(WindowTitled("System notice"), 0) << "the answer is shown";
  Play({Key(SDLK_RETURN, 13)});
  EXPECT_EQ(WindowTitled("System notice"), 0);

  // ---- Help > Support chat...: join, a typed line, the close's logout ----
  ChatServer = server.Address();
  ChatNick = "walker";
  server.Answer(200, "x;2;bob|Users;ann|Admins;1;ann|12:00|hello");
  ASSERT_TRUE(RunMenuItem(helpmenu, 14));
  ASSERT_NE(chatwindow, 0);
  EXPECT_EQ(windows[chatwindow].title, "Chat");
  ASSERT_TRUE(server.WaitFor(2));
  EXPECT_EQ(server.Requests()[1],
            "GET /services/chat.php?n=walker&v=Tobra%201.0.699%20%5BLinux%2Fx86_64%5D&o=Linux "
            "HTTP/1.1");
  for (int32_t i = 0; i < 6000 && ChatLists()->users.size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    const auto lists = ChatLists();
    ASSERT_EQ(lists->users.size(), 2u);
    EXPECT_EQ(lists->users[0].nick, "ann");
    EXPECT_EQ(lists->users[0].status, "Admins");
    EXPECT_EQ(lists->users[1].nick, "bob");
    ASSERT_EQ(lists->messages.size(), 1u);
    EXPECT_EQ(lists->messages[0].text, "hello");
  }
  // The input field has the focus: typed text goes to it, Enter sends it.
  session.clear();
  Type(session, "hi there");
  session.push_back(Key(SDLK_RETURN, 13));
  Play(session);
  ASSERT_TRUE(server.WaitFor(3));
  EXPECT_EQ(server.Requests()[2], "GET /services/chat.php?n=walker&m=hi%20there HTTP/1.1");
  // Escape closes the window; the worker logs out and ends.
  Play({Key(SDLK_ESCAPE)});
  EXPECT_EQ(chatwindow, 0);
  JoinChatThread();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3], "GET /services/chat.php?n=walker&a=logout HTTP/1.1");
}

}  // namespace
}  // namespace tobra
