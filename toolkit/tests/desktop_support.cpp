/*
 * Prepares the screen, clock, window table and input state around each desktop test, and gives the
 * tests ways to feed in mouse input and read pixels back. SetUp installs a fresh 1024 x 768
 * surface and resets the shared globals that the toolkit reads; TearDown empties the table and
 * lets go of the surface. Mouse helpers work on two levels: PushMotion and PushButton queue SDL
 * events, while PressAt writes the state that exists after an event has been taken in. Events for
 * a loop run by the tested code must be queued before it starts, or be pushed from the pump hook
 * once its window is open.
 */
#include "toolkit/tests/desktop_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

std::vector<int32_t> runtimeerrors;

void InstallTestScreen(SDL_Surface* s) {
  InitBlendTables();
  InstallScreenSurface(s);
  InitializeRealtimeDithering(screendepth);
}

bool LoadTestFont() {
  const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR");
  if (dir != nullptr) return LoadInterfaceFont(std::string(dir) + "/unicx86.dat");
  // The tests sit in <build>/tests, the program folder is <build>/bin.
  std::error_code error;
  // Follows the link to the running binary and goes up two folders, so <build>/tests/x leads to
  // <build>/bin/unicx86.dat. The error_code form reports failure as false instead of throwing.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  return LoadInterfaceFont((exe.parent_path().parent_path() / "bin" / "unicx86.dat").string());
}

void DesktopTest::SetUp() {
  // SDL is started once for the whole run; if that fails the flag stays false and the next test
  // tries again.
  static bool started = false;
  if (!started) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    started = true;
  }
  SDL_Surface* s = SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE);
  ASSERT_NE(s, nullptr) << SDL_GetError();
  InstallTestScreen(s);
  SetDefaultInterfaceStyle();
  // The list is emptied before the hook is set, so a test sees just the errors of its own run.
  runtimeerrors.clear();
  runtimeerrorhook = [](int32_t code) { runtimeerrors.push_back(code); };
  tclockreading start{};
  start.year = 2007;
  start.month = 1;
  start.day = 1;
  SetFakeClock(start, 100000);
  SetDesktopGeometry(1024, 768);
  ResetWindowTable();
  SmoothMovement = 1;
  clickpending = 0;
  drawbusy = 0;
  screenupdate = 1;
  redrawupdate = 1;
  clientonly = 0;
  ResetInputState();
  // Ticks come from the tests' scripts alone, never from the clock on the
  // wall: no tick thread runs (the pump starts none while the flag is set).
  StopTickThread();
  ticktimer = true;
  DrainEvents();
}

void DesktopTest::TearDown() {
  DrainEvents();
  ResetWindowTable();
  UseSystemClock();
  DiscardRubberBands();
  // The surface stays SDL's; no later test may draw into it as the screen.
  screensurface = nullptr;
  drawtarget = nullptr;
}

void PushMotion(int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.x = static_cast<Uint16>(x);
  e.motion.y = static_cast<Uint16>(y);
  SDL_PushEvent(&e);
}

void PushButton(bool down, int32_t x, int32_t y, int32_t button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.type = e.type;
  e.button.button = static_cast<Uint8>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = static_cast<Uint16>(x);
  e.button.y = static_cast<Uint16>(y);
  SDL_PushEvent(&e);
}

void PressAt(int32_t x, int32_t y) {
  mousex = x;
  mousey = y;
  mousebuttons[0] = 1;
}

namespace {

struct tquickclick {
  const int32_t* window = nullptr;
  int32_t x = 0, y = 0;
  void (*kept)(bool) = nullptr;
};
tquickclick quickclick;

// Passes the call on to the earlier hook first, then waits until the pump is blocking and the
// index names a slot in use. The index is read through the pointer at each call, because the
// tested code may set it later.
void QuickClickHook(bool waits) {
  tquickclick& c = quickclick;
  if (c.kept != nullptr) c.kept(waits);
  if (!waits || c.window == nullptr || *c.window < 1 || *c.window > maxwindows ||
      windows[*c.window].inuse == 0)
    return;
  const trect r = ClientRect(*c.window);
  PushMotion(r.x1 + c.x, r.y1 + c.y);
  PushButton(true, r.x1 + c.x, r.y1 + c.y);
  PushButton(false, r.x1 + c.x, r.y1 + c.y);
  // The earlier hook goes back before the record is cleared, since clearing it loses the pointer.
  // The click is thus pushed once.
  pumphook = c.kept;
  c = {};
}

}  // namespace

void QuickClickWhenOpen(const int32_t* window, int32_t x, int32_t y) {
  quickclick = {window, x, y, pumphook};
  pumphook = QuickClickHook;
}

void DrainEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {}
  keyqueue.clear();
  // A press an earlier test left pending would answer this test's first click.
  ForgetButtonPresses();
}

uint32_t ScreenPixel(int32_t x, int32_t y) {
  // The pitch counts bytes, so the row is found on a byte pointer and then read as 32-bit pixels,
  // the depth that SetUp asks for.
  auto* row = static_cast<uint8_t*>(screensurface->pixels) + y * screensurface->pitch;
  return reinterpret_cast<uint32_t*>(row)[x];
}

}  // namespace tobra
