#include "platform/screen/caspeno_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/tests/screen_support.h"
#include "platform/tests/xserver_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

struct tdepthcase {
  int xdepth;       // the desktop's depth
  int bits;         // the window's bits per pixel
  int screendepth;  // what the drawing routines are set up for
  const char* masks;
  const char* shifts;
};
void PrintTo(const tdepthcase& c, std::ostream* os) { *os << "desktop depth " << c.xdepth; }

class ScreenTest : public ::testing::TestWithParam<tdepthcase> {
 protected:
  void SetUp() override { MakePrivateFolder(); }
  void TearDown() override {
    CloseScreen();
    resizehook = nullptr;
  }
};

void ResizeLikeTheShell(int32_t w, int32_t h) { setscreenmode(w, h, videoresizable, true); }

// Where the window is and whether it asked the window manager for no frame.
struct twindowfacts {
  int x = -1, y = -1, w = 0, h = 0, depth = 0;
  bool frameless = false;
};
twindowfacts Facts(unsigned long window) {
  twindowfacts f;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return f;
  XWindowAttributes a;
  Window child;
  if (XGetWindowAttributes(d, window, &a)) {
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &f.x, &f.y, &child);
    f.w = a.width;
    f.h = a.height;
    f.depth = a.depth;
  }
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", True);
  if (motif != None &&
      XGetWindowProperty(d, window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data && count >= 3) {
    const long* v = reinterpret_cast<const long*>(data);
    f.frameless = (v[0] & 2) != 0 && v[2] == 0;  // decorations given, none
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return f;
}

TEST_P(ScreenTest, StartupWindowOpensAtTheDesktopDepthAndIsRecreated) {
  const tdepthcase c = GetParam();
  txserver x(c.xdepth);
  ASSERT_TRUE(x.ok);
  // A window manager would have made the atom; SDL only uses it when it
  // exists (without one it marks the window transient instead).
  Display* helper = XOpenDisplay(nullptr);
  ASSERT_NE(helper, nullptr);
  XInternAtom(helper, "_MOTIF_WM_HINTS", False);
  XSync(helper, False);
  ASSERT_TRUE(caspeno_init());
  int32_t dw, dh, bpp;
  GetDesktopMode(dw, dh, bpp);
  EXPECT_EQ(dw, 1024);
  EXPECT_EQ(dh, 768);
  EXPECT_EQ(bpp, c.xdepth);

  ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  ASSERT_NE(screensurface, nullptr);
  EXPECT_EQ(screensurface->format->BitsPerPixel, c.bits);
  EXPECT_EQ(screendepth, c.screendepth);
  EXPECT_EQ(screenwidth, 512);
  EXPECT_EQ(maxy, 312);
  EXPECT_EQ(videoopen, 1);
  ASSERT_NE(mainwindow, 0u);
  EXPECT_EQ(FindWindowByTitle("Tobra"), mainwindow);
  const twindowfacts f = Facts(mainwindow);
  EXPECT_EQ(f.w, 512);
  EXPECT_EQ(f.h, 313);
  EXPECT_EQ(f.x, (1024 - 512) / 2);  // centred
  EXPECT_EQ(f.y, (768 - 313) / 2);
  EXPECT_EQ(f.depth, c.xdepth);
  EXPECT_TRUE(f.frameless);

  std::string log = ReadLog();
  for (const std::string& line : std::vector<std::string>{
           std::string("Primary surface 512x313, ") + std::to_string(c.bits) + "bits",
           std::string(" Mask: ") + c.masks, std::string(" Shift: ") + c.shifts, " Blitter: SDL",
           " Surface:IsRGB=FALSE", " Surface:IsRGBEndian=FALSE", "ClearBuffer()",
           "InitializeRealtimeDithering (" + std::to_string(c.screendepth) + ")...",
           "SetEventFilter.", "EnableUnicode.", "EnableKeyRepeat."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // The user resizes: the pump hands the size to the hook, which re-creates
  // the window (not cleared again).
  SetResizeHook(ResizeLikeTheShell);
  PushResize(640, 480);
  processmessages();
  EXPECT_EQ(screenwidth, 640);
  EXPECT_EQ(screenheight, 480);
  EXPECT_EQ(maxx, 639);
  EXPECT_EQ(screendepth, c.screendepth);
  log = ReadLog();
  EXPECT_NE(log.find("Primary surface 640x480"), std::string::npos);
  size_t clears = 0;
  for (size_t p = log.find("ClearBuffer()"); p != std::string::npos;
       p = log.find("ClearBuffer()", p + 1))
    ++clears;
  EXPECT_EQ(clears, 1u);
  const twindowfacts g = Facts(mainwindow);
  EXPECT_EQ(g.w, 640);
  EXPECT_FALSE(g.frameless);

  // The caption changes only when the text does.
  SetWindowCaption("Tobra - picture.tb");
  EXPECT_NE(FindWindowByTitle("Tobra - picture.tb"), 0u);
  SetWindowIconBmp(ProgramIconBmp().data(), ProgramIconBmp().size());

  // Full screen and back returns to the window's size.
  ToggleFullscreen();
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(screenwidth, 1024);
  ToggleFullscreen();
  EXPECT_EQ(fullscreen, 0);
  EXPECT_EQ(screenwidth, 640);
  EXPECT_EQ(screenheight, 480);

  CloseScreen();
  EXPECT_EQ(videoopen, 0);
  CloseScreen();  // harmless
  XCloseDisplay(helper);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, ScreenTest,
    ::testing::Values(tdepthcase{24, 32, 32, "00FF0000,0000FF00,000000FF", "16,8,0 Loss: 0,0,0"},
                      tdepthcase{16, 16, 16, "0000F800,000007E0,0000001F", "11,5,0 Loss: 3,2,3"}),
    [](const auto& info) { return "Depth" + std::to_string(info.param.xdepth); });

TEST(ScreenStartTest, EightBitStartupWindowIsCentredToo) {
  MakePrivateFolder();
  txserver x(8);
  ASSERT_TRUE(x.ok);
  ASSERT_TRUE(caspeno_init());
  ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  EXPECT_EQ(screendepth, 8);
  const twindowfacts f = Facts(mainwindow);
  EXPECT_EQ(f.x, (1024 - 512) / 2);
  EXPECT_EQ(f.y, (768 - 313) / 2);
  CloseScreen();
}

// Another client's window named as ours is not taken for the program's: the
// main window is the one SDL made.
TEST(ScreenStartTest, AForeignWindowNamedTobraIsNotTakenForOurs) {
  MakePrivateFolder();
  txserver x(24);
  ASSERT_TRUE(x.ok);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window foreign =
      XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
  XStoreName(other, foreign, "Tobra");
  XMapWindow(other, foreign);
  XSync(other, False);
  ASSERT_TRUE(caspeno_init());
  ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  EXPECT_NE(mainwindow, foreign);
  tx11handles own;
  ASSERT_TRUE(GetX11Handles(own));
  EXPECT_EQ(mainwindow, own.wmwindow);
  CloseScreen();
  XCloseDisplay(other);
}

// A request on a window another client has destroyed (here the answer to
// a drag source that went away) is an X error: logged, and the program
// goes on instead of ending with status 1.
TEST(ScreenStartTest, ARequestOnAWindowThatIsGoneIsLoggedAndSurvived) {
  MakePrivateFolder();
  txserver x(24);
  ASSERT_TRUE(x.ok);
  ASSERT_TRUE(caspeno_init());
  ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  tx11handles own;
  ASSERT_TRUE(GetX11Handles(own));
  Display* sdl = static_cast<Display*>(own.display);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 5, 5, 0, 0, 0);
  XSync(other, False);
  XDestroyWindow(other, gone);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = own.wmwindow;
  e.xclient.message_type = XInternAtom(other, "XdndPosition", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(gone);
  XSendEvent(other, own.wmwindow, False, NoEventMask, &e);
  XSync(other, False);
  // The message is on our connection once the server has answered us.
  own.lock();
  XSync(sdl, False);
  own.unlock();
  ProcessPendingMessages();  // answers the source, which no longer exists
  own.lock();
  XSync(sdl, False);  // the error comes back here
  own.unlock();
  EXPECT_NE(ReadLog().find("X error: BadWindow"), std::string::npos) << ReadLog();
  EXPECT_EQ(videoopen, 1);
  CloseScreen();
  XCloseDisplay(other);
}

// A fresh server that resets when its last client leaves: every start
// finds the display, the first of a run and every later one.
TEST(ScreenStartTest, StartsOnAFreshResettingServerNeverFail) {
  MakePrivateFolder();
  txserver x(24, true);
  ASSERT_TRUE(x.ok);
  int failed = 0;
  for (int run = 0; run < 40; ++run) {
    if (!caspeno_init()) {
      ++failed;
      continue;
    }
    QuitVideo();
  }
  EXPECT_EQ(failed, 0);
}

// The shared-memory mappings of this process: the segment (its inode),
// address and size in bytes.
struct tsegment {
  unsigned long inode = 0;
  uintptr_t address = 0;
  size_t size = 0;
  bool operator==(const tsegment&) const = default;
};
std::vector<tsegment> ScreenSegments() {
  std::vector<tsegment> found;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return found;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo = 0, hi = 0, inode = 0;
    if (std::strstr(line, "/SYSV") != nullptr &&
        std::sscanf(line, "%lx-%lx %*s %*s %*s %lu", &lo, &hi, &inode) == 3)
      found.push_back({inode, lo, hi - lo});
  }
  std::fclose(maps);
  return found;
}

// The window's pixel as the server shows it.
uint32_t ShownPixel(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 0;
  XImage* image = XGetImage(d, mainwindow, x, y, 1, 1, AllPlanes, ZPixmap);
  const uint32_t pixel = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
  if (image) XDestroyImage(image);
  XCloseDisplay(d);
  return pixel;
}

// Every row of the screen its own colour, shown.
void DrawRows() {
  SDL_LockSurface(screensurface);
  for (int y = 0; y < screensurface->h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(screensurface->pixels) +
                                                int64_t(y) * screensurface->pitch);
    for (int x = 0; x < screensurface->w; ++x) row[x] = 0x010203u * uint32_t(y % 80) + 0x10u;
  }
  SDL_UnlockSurface(screensurface);
  SDL_UpdateRect(screensurface, 0, 0, 0, 0);
}

// The screen's memory is one segment, made as large as asked for and kept
// for every mode that fits in it; pages readied ahead for a larger mode hold
// nothing of the one shown. A mode too large gets a new segment in place of
// the old one, and none is left once the video closes.
TEST(ScreenMemoryTest, ModesThatFitKeepOneSegmentThatShowsTheirPixels) {
  MakePrivateFolder();
  txserver x(24);
  ASSERT_TRUE(x.ok);
  ASSERT_TRUE(caspeno_init());
  ReserveScreenMemory(700, 500);
  ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  std::vector<tsegment> segments = ScreenSegments();
  ASSERT_EQ(segments.size(), 1u);
  const tsegment first = segments[0];
  EXPECT_GE(first.size, size_t(700) * 500 * 4);
  DrawRows();
  WarmScreenSegment(true);  // the rest readied while the start-up picture shows

  for (const auto& [w, h] : {std::pair{700, 500}, std::pair{600, 400}}) {
    ASSERT_TRUE(setscreenmode(w, h, videoresizable, true));
    ASSERT_EQ(screensurface->w, w);
    EXPECT_TRUE(ScreenSegments() == std::vector{first}) << w << "x" << h;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(screensurface->pixels), first.address);
    DrawRows();
    for (int y : {0, 1, 79, h / 2, h - 1})
      EXPECT_EQ(ShownPixel(w - 1, y), 0x010203u * uint32_t(y % 80) + 0x10u) << w << "x" << h;
  }

  // Still on the 1024 x 768 screen where the window stands.
  ASSERT_TRUE(setscreenmode(760, 530, videoresizable, true));
  segments = ScreenSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_NE(segments[0].inode, first.inode);
  EXPECT_GE(segments[0].size, size_t(760) * 530 * 4);
  DrawRows();
  EXPECT_EQ(ShownPixel(759, 529), 0x010203u * uint32_t(529 % 80) + 0x10u);
  CloseScreen();
  EXPECT_TRUE(ScreenSegments().empty());
}

TEST(ScreenPaletteTest, EightBitPaletteValues) {
  const auto p = BuildScreenPalette();
  ASSERT_EQ(p.size(), 256u);
  const int levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b) {
        const SDL_Color& c = p[r * 32 + g * 4 + b];
        ASSERT_EQ(c.r, levels[r]);
        ASSERT_EQ(c.g, levels[g]);
        ASSERT_EQ(c.b, b * 85);
        ASSERT_EQ(c.unused, 0);
      }
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// A window property as bytes, with its type; empty when it is not set.
std::string WindowProperty(Display* d, unsigned long window, const char* name, Atom& type) {
  std::string text;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  type = 0;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

// A name with accents, a dash and blanks reaches the title bar whole: the
// UTF-8 title for window managers that read it, and the classic title in
// an encoding that keeps every letter (Latin-1 where that suffices).
TEST(ScreenCaptionTest, NamesWithAccentsReachBothTitles) {
  MakePrivateFolder();
  testsupport::txserver x(24);
  ASSERT_TRUE(x.ok);
  ASSERT_TRUE(caspeno_init());
  ASSERT_TRUE(setscreenmode(640, 480, videoresizable, false));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const struct {
    const char* caption;
    const char* latin1;  // the classic title when Latin-1 holds it, else nullptr
  } cases[] = {{"photo.png - Tobra", "photo.png - Tobra"},
               {"\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich - fa\xC3\xA7"
                "ade.jpg - Tobra",
                "\xC9t\xE9 \xE0 Z\xFCrich - fa\xE7"
                "ade.jpg - Tobra"},
               {"\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich \xE2\x80\x93 fa\xC3\xA7"
                "ade.jpg - Tobra",
                nullptr},
               {"Tobra", "Tobra"}};
  for (const auto& c : cases) {
    SetWindowCaption(c.caption);
    XSync(d, False);
    Atom type = 0;
    EXPECT_EQ(WindowProperty(d, mainwindow, "_NET_WM_NAME", type), c.caption);
    EXPECT_EQ(type, utf8) << c.caption;
    XTextProperty p{};
    ASSERT_TRUE(XGetWMName(d, mainwindow, &p)) << c.caption;
    char** list = nullptr;
    int count = 0;
    ASSERT_EQ(Xutf8TextPropertyToTextList(d, &p, &list, &count), Success) << c.caption;
    ASSERT_GE(count, 1);
    EXPECT_EQ(std::string(list[0]), c.caption) << "the classic title keeps every letter";
    if (c.latin1 != nullptr) {
      EXPECT_EQ(p.encoding, XA_STRING) << c.caption;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.value), p.nitems), c.latin1);
    }
    XFreeStringList(list);
    XFree(p.value);
    EXPECT_EQ(WindowProperty(d, mainwindow, "_NET_WM_ICON_NAME", type), "")
        << "no icon title is set";
  }
  // A name too long is cut between two letters, never inside one.
  std::string longname;
  for (int i = 0; i < 200; ++i) longname += "\xC3\xA9";
  SetWindowCaption(longname);
  XSync(d, False);
  EXPECT_EQ(windowcaption, longname.substr(0, 254));
  Atom type = 0;
  EXPECT_EQ(WindowProperty(d, mainwindow, "_NET_WM_NAME", type), windowcaption);
  XCloseDisplay(d);
  CloseScreen();
}

}  // namespace
}  // namespace tobra
