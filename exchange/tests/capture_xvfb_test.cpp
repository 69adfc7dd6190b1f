// The screen capture on a real X server without a window manager: a
// pattern set as the root window's background comes back pixel for pixel,
// opaque and without the program's own window, in new untitled images
// numbered with File > New's counter, and the window comes back; No takes
// nothing.
#include <SDL/SDL.h>
// Before X11's headers, whose CursorShape macro would rename a procedure.
#include "platform/screen/caspeno_cursors.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/capture.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_log.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_sysinfo.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"

namespace tobra {
namespace {

uint32_t Pattern(int32_t x, int32_t y) {
  return uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x * 3 ^ y) & 255);
}

int32_t ImagesInUse() {
  int32_t n = 0;
  for (int32_t i = 1; i <= maximages; ++i) n += images[i].inuse ? 1 : 0;
  return n;
}

// The question's No is focused: "y" answers Yes, Escape No.
void PushKey(SDLKey key) {
  SDL_Event e{};
  e.type = e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.unicode = key < 128 ? Uint16(key) : 0;
  SDL_PushEvent(&e);
  e.type = e.key.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

class CaptureOnX : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    CaptureUnitInit();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    root = DefaultRootWindow(display);
    XWindowAttributes a{};
    XGetWindowAttributes(display, root, &a);
    width = a.width, height = a.height;
    ASSERT_EQ(a.depth, 24) << "the pattern is written as 24-bit true colour";
    // The pattern as the root's background: it stays whatever is exposed.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        pixels[size_t(y) * size_t(width) + size_t(x)] = Pattern(x, y);
    const int screen = DefaultScreen(display);
    pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height), 24);
    XImage* im = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                              reinterpret_cast<char*>(pixels.data()), unsigned(width),
                              unsigned(height), 32, 0);
    ASSERT_NE(im, nullptr);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, im, 0, 0, 0, 0, unsigned(width), unsigned(height));
    im->data = nullptr;  // the vector owns the pixels
    XDestroyImage(im);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSync(display, False);
    SetFakeClock({2024, 3, 7, 0, 9, 0, 0, 0}, 1000);
    QuietMessages = 1;
    messagecount = 0;
  }
  void TearDown() override {
    QuietMessages = 0;
    messagecount = 0;
    UseSystemClock();
    if (display) {
      XSetWindowBackgroundPixmap(display, root, None);
      XClearWindow(display, root);
      if (pixmap) XFreePixmap(display, pixmap);
      XCloseDisplay(display);
    }
    DocumentFixture::TearDown();
    // The next program's tests may start on a private X server of their
    // own: SDL must not stay connected to this one.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The cursors died with the video: none of them may be freed again.
    ResetMouseCursors();
  }
  // "" when the image shows the root's pattern and is opaque everywhere,
  // else the first differences. No window manager runs here, so the
  // program's window must have been taken off the screen, not left in
  // the picture.
  std::string CompareCapture(int32_t id) {
    std::string diff;
    int32_t found = 0;
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int32_t y = 0; y < height; ++y) {
      LayerPixelRowGet(id, 1, 0, y, width - 1, row.data());
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row.data() + size_t(x) * 4;
        const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if ((p[3] != 0 || got != Pattern(x, y)) && found++ < 5)
          diff += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(got) +
                  " t" + std::to_string(p[3]) + "; ";
      }
    }
    return diff;
  }

  Display* display = nullptr;
  Window root = 0;
  Pixmap pixmap = 0;
  int32_t width = 0, height = 0;
};

TEST_F(CaptureOnX, YesCapturesTheRootIntoNewUntitledImagesNoTakesNothing) {
  const int32_t before = ImagesInUse();
  const int32_t counter = untitledcounter;
  PushKey(SDLK_ESCAPE);
  import_screencapture(1);
  EXPECT_EQ(ImagesInUse(), before);
  EXPECT_EQ(untitledcounter, counter) << "No takes no number";

  CaptureDelay = 3000;
  const uint64_t start = ClockTicks();
  PushKey(SDLK_y);
  import_screencapture(1);
  EXPECT_GE(ClockTicks() - start, 3000u) << "the delay waited";
  ASSERT_EQ(ImagesInUse(), before + 1);
  int32_t first = 0;
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse &&
        std::string(images[i].name) == "untitled" + std::to_string(counter + 1) + ".tb")
      first = i;
  ASSERT_NE(first, 0);
  EXPECT_EQ(images[first].width, width);
  EXPECT_EQ(images[first].height, height);
  EXPECT_EQ(images[first].colormode, colormodergb);
  EXPECT_EQ(images[first].modified, 1);
  EXPECT_NE(images[first].window, 0);
  EXPECT_EQ(CompareCapture(first), "");
  EXPECT_EQ(messagecount, 0) << "no closing box";

  PushKey(SDLK_y);
  import_screencapture(1);
  EXPECT_EQ(untitledcounter, counter + 2) << "consecutive numbers";
  // The program's window is back.
  tx11handles x;
  ASSERT_TRUE(GetX11Handles(x));
  XWindowAttributes w{};
  XGetWindowAttributes(display, Window(x.wmwindow), &w);
  EXPECT_EQ(w.map_state, IsViewable);
}

// The question names the delay the setting gives, and promises no notice:
// the window comes back by itself.
TEST_F(CaptureOnX, TheQuestionSaysTheDelayOfTheSetting) {
  for (const auto& [ms, seconds] : {std::pair{3000, "3"}, {1500, "1.5"}, {10000, "10"}}) {
    CaptureDelay = ms;
    std::vector<std::string> logged;
    HoldDebugLogLines(&logged);
    PushKey(SDLK_ESCAPE);
    import_screencapture(1);
    HoldDebugLogLines(nullptr);
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        std::string("Prompt: Main program window will be now minimized and Tobra "
                                    "will;try to capture your whole screen in ") +
                            seconds + " seconds.;;Do you want to continue ?"),
              logged.end())
        << ms;
  }
  CaptureDelay = 3000;
}

TEST_F(CaptureOnX, WithoutAFreeImageSlotItSaysSo) {
  std::vector<int32_t> made;
  while (FindFreeImageSlot() != 0) made.push_back(CreateImage(1, 1, "filler", 72, 1, colormodergb));
  const int32_t counter = untitledcounter;
  import_screencapture(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "!Too many images are open: close one and capture again.");
  EXPECT_EQ(untitledcounter, counter);
  for (int32_t id : made) DestroyImage(id);
}

}  // namespace
}  // namespace tobra
