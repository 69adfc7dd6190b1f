// The video starts with SDL's input method waiting: keys typed into the
// window still come through the user's locale's input method, composed
// and beyond Latin-1, and the program's locale stays its own.
#include "platform/screen/caspeno_screen.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/tests/screen_support.h"
#include "platform/tests/xserver_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

// Keycodes the server's keyboard leaves without symbols, given these.
std::vector<int> MapSpareKeys(Display* d, const std::vector<KeySym>& symbols) {
  int low = 0, high = 0;
  XDisplayKeycodes(d, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  std::vector<int> codes;
  for (int code = high; code >= low && codes.size() < symbols.size(); --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (!empty) continue;
    KeySym s = symbols[codes.size()];
    XChangeKeyboardMapping(d, code, 1, &s, 1);
    codes.push_back(code);
  }
  XFree(map);
  XSync(d, False);
  return codes;
}

void SendKey(Display* d, Window w, int code) {
  // Apart in time: SDL takes a release and a press of one key at the same
  // moment for the keyboard's repeat.
  static Time moment = 1000;
  for (int type : {KeyPress, KeyRelease}) {
    moment += 50;
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = moment;
    e.xkey.x = e.xkey.y = 1;
    e.xkey.same_screen = True;
    e.xkey.keycode = static_cast<unsigned>(code);
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XSync(d, False);
}

// The characters of the keys that reach the queue, once as many as asked
// for have come or the pump has run long enough.
std::vector<int32_t> TypedCharacters(size_t wanted) {
  std::vector<int32_t> typed;
  for (int turn = 0; turn < 400 && typed.size() < wanted; ++turn) {
    ProcessPendingMessages();
    for (const tkey& k : keyqueue)
      if (k.character != 0) typed.push_back(k.character);
    keyqueue.clear();
    if (typed.size() < wanted) SDL_Delay(5);
  }
  return typed;
}

class InputMethod : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr) oldall = all, hadall = true;
    // The user's locale, with its compose table: the one every Debian has.
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    CloseScreen();
    if (hadall) setenv("LC_ALL", oldall.c_str(), 1);
    else unsetenv("LC_ALL");
  }
  std::string oldall;
  bool hadall = false;
};

TEST_F(InputMethod, KeysAreComposedAndReachBeyondLatin1WithTheProgramsLocaleKept) {
  txserver x(24);
  ASSERT_TRUE(x.ok);
  Display* helper = XOpenDisplay(nullptr);
  ASSERT_NE(helper, nullptr);
  const std::vector<int> keys = MapSpareKeys(helper, {XK_Cyrillic_a, XK_dead_acute, XK_e});
  ASSERT_EQ(keys.size(), 3u);
  const int cyrillic = keys[0], deadacute = keys[1], e = keys[2];
  const std::string programlocale = std::setlocale(LC_ALL, nullptr);

  // Twice: the input method waits again in a video started anew.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(caspeno_init());
    ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
    ASSERT_NE(mainwindow, 0u);
    // SDL's switch to the user's locale for its input method was not made
    // while the video started, nor left behind.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), programlocale);

    // The first key opens the method that SDL was promised (round 0); the
    // start-up's own call opens it before any key (round 1).
    if (round == 1) {
      OpenInputMethod();
      EXPECT_NE(ReadLog().find("Input method opened."), std::string::npos);
    }
    SendKey(helper, mainwindow, cyrillic);
    SendKey(helper, mainwindow, deadacute);
    SendKey(helper, mainwindow, e);
    SendKey(helper, mainwindow, e);
    const std::vector<int32_t> typed = TypedCharacters(3);
    EXPECT_EQ(typed, (std::vector<int32_t>{0x0430, 0x00E9, 'e'}));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), programlocale);
    QuitVideo();
  }
  XCloseDisplay(helper);
}

}  // namespace
}  // namespace tobra
