// The program under a real X server: termination requests at any moment of
// start-up end it in order, a file dropped on its window by another X
// client opens, and so does one named on the command line.
// Google Test first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/app_support.h"
#include "platform/tests/xserver_support.h"
#include "system/config_keys.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using testing::ProgramDir;
using testing::programwaitms;
using testing::tprogram;

class ProgramUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  }
};

// A SIGTERM just as the start-up window maps, or a little later, ends the
// program in order: it was lost in the first milliseconds once.
TEST_F(ProgramUnderX, TerminationRequestAtStartUpEndsInOrder) {
  for (int delayms : {0, 1, 3, 6, 10, 20, 40}) {
    tprogram p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForLog(" SDL_SetVideoMode();", programwaitms)) << p.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayms));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.WaitExit(programwaitms), 0) << "delay " << delayms << "\n" << p.Log();
    const std::string log = p.Log();
    EXPECT_NE(log.find("\nStarted in "), std::string::npos) << delayms;
    EXPECT_NE(log.find("\nScreenDone.\nFinished. Used "), std::string::npos) << delayms << log;
  }
}

// The drag source side of XDND, version 5, offering one file list.
struct tdragsource {
  Display* d = nullptr;
  Window own = 0;
  Atom aware, enter, position, status, drop, finished, selection, typelist, copy, urilist;
  explicit tdragsource() {
    d = XOpenDisplay(nullptr);
    if (!d) return;
    own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    aware = XInternAtom(d, "XdndAware", False);
    enter = XInternAtom(d, "XdndEnter", False);
    position = XInternAtom(d, "XdndPosition", False);
    status = XInternAtom(d, "XdndStatus", False);
    drop = XInternAtom(d, "XdndDrop", False);
    finished = XInternAtom(d, "XdndFinished", False);
    selection = XInternAtom(d, "XdndSelection", False);
    typelist = XInternAtom(d, "XdndTypeList", False);
    copy = XInternAtom(d, "XdndActionCopy", False);
    urilist = XInternAtom(d, "text/uri-list", False);
  }
  ~tdragsource() {
    if (d) XCloseDisplay(d);
  }
  // The top-level window that says it takes XDND drops, other than skip.
  Window FindTarget(Window skip) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (children[i] == skip) continue;
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], aware, 0, 1, False, AnyPropertyType, &type, &format,
                             &n, &after, &data) == Success &&
          data != nullptr && n == 1)
        found = children[i];
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }
  void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(own);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
  }
  // Drops the list on the target and serves the selection until the
  // target says it is finished; true when it accepted the drop.
  bool DropOn(Window target, const std::string& list, int timeoutms) {
    XSetSelectionOwner(d, selection, own, CurrentTime);
    Send(target, enter, 5L << 24, static_cast<long>(urilist), 0, 0);
    Send(target, position, 0, (100L << 16) | 100, CurrentTime, static_cast<long>(copy));
    bool dropped = false;
    const auto until = clock_type::now() + std::chrono::milliseconds(timeoutms);
    while (clock_type::now() < until) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
          if (!(e.xclient.data.l[1] & 1)) return false;
          Send(target, drop, 0, CurrentTime, 0, 0);
          dropped = true;
        } else if (e.type == SelectionRequest) {
          XSelectionRequestEvent& r = e.xselectionrequest;
          XEvent reply;
          std::memset(&reply, 0, sizeof reply);
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = r.requestor;
          reply.xselection.selection = r.selection;
          reply.xselection.target = r.target;
          reply.xselection.time = r.time;
          reply.xselection.property = None;
          if (r.target == urilist) {
            XChangeProperty(d, r.requestor, r.property, urilist, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()),
                            static_cast<int>(list.size()));
            reply.xselection.property = r.property;
          }
          XSendEvent(d, r.requestor, False, NoEventMask, &reply);
          XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
          return (e.xclient.data.l[1] & 1) != 0;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

// The desktop window of this test program itself (other tests bring one
// up in the process), which takes drops as well; 0 when there is none.
Window OwnDesktopWindow() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.wmwindow;
}

TEST_F(ProgramUnderX, DroppedFileReachesTheMainLoop) {
  tprogram p;
  fs::create_directories(p.base / "config" / "tobra");
  std::ofstream(p.base / "config" / "tobra" / "win32.ini") << "[Misc]\r\nWorkingRGBpolicy=3\r\n";
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.WaitForLog("\nStarted in ", programwaitms)) << p.Log();
  tdragsource source;
  ASSERT_NE(source.d, nullptr);
  Window target = 0;
  for (int i = 0; i < 200 && target == 0; ++i) {
    target = source.FindTarget(OwnDesktopWindow());
    if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(target, 0u) << "no window takes drops";
  const std::string file = (p.base / "dropped picture.png").string();
  const bool picture =
      std::system(("convert -size 30x20 xc:red png24:'" + file + "' 2>/dev/null").c_str()) == 0;
  if (!picture) std::ofstream(file) << "";
  std::string uri = "file://";
  for (char c : file) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_TRUE(source.DropOn(target, uri + "\r\n", programwaitms));
  EXPECT_TRUE(p.WaitForLog("\nLoading dropped file " + file + "\n", programwaitms)) << p.Log();
  if (picture) { EXPECT_TRUE(p.WaitForLog(" Res: 30x20\n", programwaitms)) << p.Log(); }
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
}

// The X server's picture of the whole screen as 8-bit RGB, through import.
bool RootScreenshot(const fs::path& file, int32_t& width, int32_t& height,
                    std::vector<uint8_t>& rgb) {
  const std::string ppm = file.string() + ".ppm";
  if (std::system(("import -window root -depth 8 " + ppm + " 2>/dev/null").c_str()) != 0)
    return false;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return false;
  rgb.resize(size_t(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  return bool(in);
}

// How many pixels of the screen have the colour, once at least the wanted
// number do or the program's wait has passed: screenshots until then, as
// drawing may come a while after the log says the file is open.
int64_t PixelsShown(const tprogram& p, uint8_t r, uint8_t g, uint8_t b, int64_t wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(programwaitms);
  int64_t shown = 0;
  do {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!RootScreenshot(p.base / "screen", width, height, rgb)) return 0;
    shown = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      shown += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  } while (shown < wanted && std::chrono::steady_clock::now() < until);
  return shown;
}

// tobra photo.png opens the file in a document window (a missing file
// named beside it gets its message, whose box covers part of the window);
// the screen shows the picture's pixels.
TEST_F(ProgramUnderX, AFileOnTheCommandLineOpensInItsWindow) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  tprogram p;
  // Plain files carry no profile: use the working space without asking.
  fs::create_directories(p.base / "config" / "tobra");
  std::ofstream(p.base / "config" / "tobra" / "win32.ini") << "[Misc]\r\nWorkingRGBpolicy=3\r\n";
  const std::string photo = (p.base / "photo.png").string();
  ASSERT_EQ(std::system(("convert -size 320x240 xc:'rgb(200,30,90)' png24:" + photo).c_str()), 0);
  const std::string missing = (p.base / "missing.png").string();
  // An address as a file manager passes it: blanks percent-encoded.
  fs::create_directories(p.base / "sp ace");
  const std::string spaced = (p.base / "sp ace" / "a b.png").string();
  ASSERT_EQ(std::system(("convert -size 33x22 xc:white png24:'" + spaced + "'").c_str()), 0);
  std::string uri = "file://";
  for (char c : spaced) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  p.arguments = {photo, missing, uri};
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.WaitForLog(" Res: 320x240\n", programwaitms)) << p.Log();
  ASSERT_TRUE(p.WaitForLog(" Res: 33x22\n", programwaitms)) << p.Log();
  ASSERT_TRUE(
      p.WaitForLog("Error opening selected file or file does not exist.;" + missing, programwaitms))
      << p.Log();
  EXPECT_GE(PixelsShown(p, 200, 30, 90, 320 * 240 / 4), 320 * 240 / 4)
      << "the picture is not on the screen";
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
}

// One picture of every common format, made by the other tools, named on
// the command line: each opens in a window of its own, and the screen
// shows them.
TEST_F(ProgramUnderX, APictureOfEachCommonFormatOpens) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  tprogram p;
  fs::create_directories(p.base / "config" / "tobra");
  std::ofstream(p.base / "config" / "tobra" / "win32.ini") << "[Misc]\r\nWorkingRGBpolicy=3\r\n";
  const std::string source = (p.base / "source.ppm").string();
  ASSERT_EQ(std::system(("convert -size 80x48 plasma:red-blue -depth 8 " + source).c_str()), 0);
  // Each a size of its own, so that the log tells them apart.
  const struct {
    const char* name;
    const char* command;
    int32_t width;
  } files[] = {
      {"a.bmp", "ppmtobmp", 61},       {"a.gif", "pnmquant 256 | ppmtogif", 62},
      {"a.pcx", "ppmtopcx", 63},       {"a.tga", "pamtotga -rgb -norle", 64},
      {"a.tif", "pnmtotiff -lzw", 65}, {"a.wbmp", "ppmtopgm | pgmtopbm | pbmtowbmp", 66},
  };
  for (const auto& f : files) {
    const std::string file = (p.base / f.name).string();
    const std::string make = "pamcut -width " + std::to_string(f.width) + " " + source + " | " +
                             f.command + " > " + file + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << f.name;
    p.arguments.push_back(file);
  }
  const std::string psd = (p.base / "a.psd").string();
  ASSERT_EQ(std::system(("convert " + source + " \\( " + source +
                         " -crop 20x10+0+0 -repage +5+5 \\) -type TrueColorAlpha " + psd)
                            .c_str()),
            0);
  p.arguments.push_back(psd);
  ASSERT_TRUE(p.Start());
  for (const auto& f : files)
    EXPECT_TRUE(p.WaitForLog(" Res: " + std::to_string(f.width) + "x48\n", programwaitms))
        << f.name << "\n"
        << p.Log();
  EXPECT_TRUE(p.WaitForLog(" Res: 80x48\n", programwaitms)) << "a.psd\n" << p.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const char* shots = std::getenv("TOBRA_SCREENSHOT_DIR");
  const fs::path shot = shots ? fs::path(shots) / "formats" : p.base / "formats";
  ASSERT_TRUE(RootScreenshot(shot, width, height, rgb));
  std::printf("screenshot: %s.ppm\n", shot.string().c_str());
  EXPECT_EQ(p.Log().find("MessageBox("), std::string::npos) << p.Log();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
}

// A termination request while the program waits for an answer (the
// colour-management question of a file opened from the command line)
// ends the question unanswered, and the shutdown runs in its order.
TEST_F(ProgramUnderX, TerminationDuringAQuestionCancelsItAndShutsDown) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  tprogram p;
  // Always ask how to manage the colours of an RGB image.
  fs::create_directories(p.base / "config" / "tobra");
  std::ofstream(p.base / "config" / "tobra" / "win32.ini") << "[Misc]\r\nWorkingRGBpolicy=4\r\n";
  const std::string photo = (p.base / "photo.png").string();
  ASSERT_EQ(std::system(("convert -size 40x30 xc:'rgb(20,130,90)' png24:" + photo).c_str()), 0);
  p.arguments = {photo};
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.WaitForLog("Prompt: Color management\n", programwaitms)) << p.Log();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
  const std::string log = p.Log();
  size_t at = 0;
  for (const char* line : {"Started in ", " Res: 40x30\n", "Prompt: Color management\n",
                           "Quit requested: the question ends as cancelled.\n",
                           "ClosingImages...\n", "ScreenDone.\nFinished. Used "}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
  }
}

// Whether a window manager holds the screen: only one client at a time may
// redirect the root window's structure requests.
bool WindowManagerRunning(Display* d) {
  static bool refused;
  refused = false;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    refused = true;
    return 0;
  });
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
  XSync(d, False);
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  XSync(d, False);
  XSetErrorHandler(previous);
  return refused;
}

// The viewable window with this name below the root (inside a frame or
// not); 0 when there is none.
Window FindNamed(Display* d, Window parent, const char* name, int depth = 0) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (depth > 3 || !XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &title) && title != nullptr && std::strcmp(title, name) == 0 &&
        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
    if (title) XFree(title);
    if (found == 0) found = FindNamed(d, children[i], name, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// Where the window's frame and the window itself begin on the screen.
struct tplacement {
  int framex = -1, framey = -1, clientx = -1, clienty = -1;
};
tplacement Placement(Display* d, Window w) {
  tplacement p;
  Window root = DefaultRootWindow(d), frame = w, child = 0;
  for (;;) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, frame, &r, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    frame = parent;
  }
  XWindowAttributes a;
  if (XGetWindowAttributes(d, frame, &a)) p.framex = a.x, p.framey = a.y;
  XTranslateCoordinates(d, w, root, 0, 0, &p.clientx, &p.clienty, &child);
  return p;
}

std::string IniValue(const std::string& ini, const std::string& key) {
  const size_t at = ini.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return ini.substr(from, ini.find_first_of("\r\n", from) - from);
}

// Under a window manager that frames the window with a title bar, the
// place saved at the end is the place restored at the next start: three
// runs in a row keep the frame's corner where the first one put it.
TEST(ProgramUnderAWindowManager, TheWindowKeepsItsPlaceOverRuns) {
  if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
  if (std::system("command -v twm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no window manager to test with (twm; scripts/install-deps installs it)";
  testsupport::txserver server(24);
  ASSERT_TRUE(server.ok);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  tprogram holder;  // the window manager's settings live with the first run's folders
  const std::string rc = (holder.base / "twmrc").string();
  // The fonts a bare X server has; placed at once, not by the user.
  std::ofstream(rc) << "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                       "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n"
                       "RandomPlacement\nNoGrabServer\n";
  testsupport::tbackground wm{testsupport::StartBackground({"twm", "-f", rc}, "")};
  ASSERT_NE(wm.pid, 0);
  // A loaded machine may take long to start it: waited for while it runs.
  bool exited = false;
  for (int i = 0; i < programwaitms / 10 && !exited && !WindowManagerRunning(d); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    exited = waitpid(wm.pid, nullptr, WNOHANG) == wm.pid;
  }
  if (exited) wm.pid = 0;
  ASSERT_TRUE(WindowManagerRunning(d)) << (exited ? "twm ended" : "twm did not start");
  // A size that fits the 1024 x 768 screen at that place with its frame:
  // a window is kept wholly on the desktop.
  std::string ini =
      "[Environment]\r\nWindowPosX=100\r\nWindowPosY=80\r\nWindowSizeX=800\r\n"
      "WindowSizeY=600\r\n";
  for (int run = 1; run <= 3; ++run) {
    tprogram p;
    fs::create_directories(p.base / "config" / "tobra");
    std::ofstream(p.base / "config" / "tobra" / "win32.ini", std::ios::binary) << ini;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForLog("\nStarted in ", programwaitms)) << p.Log();
    tplacement at;
    for (int i = 0; i < programwaitms / 10; ++i) {
      const Window w = FindNamed(d, DefaultRootWindow(d), "Tobra");
      if (w != 0) at = Placement(d, w);
      if (at.framex == 100 && at.framey == 80) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(at.framex, 100) << "run " << run;
    EXPECT_EQ(at.framey, 80) << "run " << run;
    EXPECT_GT(at.clienty, at.framey) << "the window manager gave the window a title bar";
    kill(p.pid, SIGTERM);
    ASSERT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
    ini = ReadAll(p.base / "config" / "tobra" / "win32.ini");
    EXPECT_EQ(IniValue(ini, "WindowPosX"), "100") << "run " << run;
    EXPECT_EQ(IniValue(ini, "WindowPosY"), "80") << "run " << run;
  }
  XCloseDisplay(d);
}

// A settings file of extreme numbers, every integer the lowest int32: the
// window comes up on the screen, and a picture named on the command line
// opens in it and is shown.
TEST_F(ProgramUnderX, ExtremeSettingsKeepTheWindowOnTheScreen) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  tprogram p;
  fs::create_directories(p.base / "config" / "tobra");
  std::string ini = "[Misc]\r\nWorkingRGBpolicy=3\r\n";
  for (std::size_t i = 0; i < configkeycount; ++i) {
    const tconfigkey& k = configkeys[i];
    const std::string v = "-2147483648";
    if (std::string(k.name) == "WorkingRGBpolicy") continue;
    if (k.type == keyinteger || k.type == keygamma) ini += std::string(k.name) + "=" + v + "\r\n";
    if (k.type == keycolor) ini += std::string(k.name) + "=" + v + "," + v + "," + v + "\r\n";
  }
  std::ofstream(p.base / "config" / "tobra" / "win32.ini") << ini;
  const std::string photo = (p.base / "photo.png").string();
  ASSERT_EQ(std::system(("convert -size 320x240 xc:'rgb(200,30,90)' png24:" + photo).c_str()), 0);
  p.arguments = {photo};
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.WaitForLog(" Res: 320x240\n", programwaitms)) << p.Log();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = FindNamed(d, DefaultRootWindow(d), "Tobra");
  ASSERT_NE(w, 0u);
  const tplacement at = Placement(d, w);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
  const int screenw = DisplayWidth(d, DefaultScreen(d)),
            screenh = DisplayHeight(d, DefaultScreen(d));
  XCloseDisplay(d);
  EXPECT_GE(at.framex, 0);
  EXPECT_GE(at.framey, 0);
  EXPECT_LE(at.clientx + a.width, screenw);
  EXPECT_LE(at.clienty + a.height, screenh);
  EXPECT_GE(PixelsShown(p, 200, 30, 90, 320 * 240 / 4), 320 * 240 / 4)
      << "the picture is not on the screen";
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.WaitExit(programwaitms), 0) << p.Log();
}

}  // namespace
}  // namespace tobra
