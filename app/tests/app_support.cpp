#include "app/tests/app_support.h"

#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>

#include "app/mainloop.h"
#include "app/program.h"
#include "app/startup_steps.h"
#include "app/system/config.h"
#include "app/system/tob_sys.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_startup.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"

namespace tobra::testing {

std::vector<std::string> actions;
std::vector<std::string> conditions;

namespace {

void Record(std::string_view name, int32_t argument) {
  actions.push_back(std::string(name) + "(" + std::to_string(argument) + ")");
}

bool Condition(std::string_view name) {
  for (const std::string& c : conditions)
    if (c == name) return true;
  return false;
}

}  // namespace

void AppDesktop::SetUp() {
  static bool started = false;
  if (!started) {
    InitPlatform();
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    ImageUnitInit();
    desktop_init();
    ModuleDefaults();
    ASSERT_TRUE(SystemInit());
    DesktopConfigurationStandIn();
    CloseStartupWindowStandIn();
    started = true;
  }
  ResetWindowTable();
  tob_sys_init();
  actions.clear();
  conditions.clear();
  loopactionhook = Record;
  loopconditionhook = Condition;
  activeimage = activelayer = LastActiveImage = LayersChanged = 0;
  quitrequested = 0;
  keyqueue.clear();
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {}
}

void CloseAllWindows() {
  for (int32_t w = 1; w <= maxwindows; ++w) {
    if (!windows[w].inuse || windows[w].closeproc == nullptr) continue;
    dispatchwindow = closedwindow = w;
    windows[w].closeproc();
  }
}

void AppDesktop::TearDown() {
  CloseAllWindows();
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse) DestroyImage(id);
  ResetWindowTable();
  keyqueue.clear();
  tob_sys_done();
}

void PressKey(int32_t symbol, int32_t modifiers) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = static_cast<SDLKey>(symbol);
  e.key.keysym.mod = static_cast<SDLMod>(modifiers);
  SDL_PushEvent(&e);
  RunPendingSteps();
}

void RunPendingSteps() {
  for (int i = 0; i < 50 && (SDL_PollEvent(nullptr) == 1 || KeyPending()); ++i)
    MainLoopStep(loopinner);
}

}  // namespace tobra::testing

namespace tobra::testing {
namespace {

// The swap file the desktop's start-up made goes with the test program.
struct tappenvironment : ::testing::Environment {
  void TearDown() override { ShutdownMemoryEngine(); }
};
[[maybe_unused]] ::testing::Environment* const appenvironment =
    ::testing::AddGlobalTestEnvironment(new tappenvironment);

}  // namespace
}  // namespace tobra::testing
