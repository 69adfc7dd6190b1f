// The shell's menus and small windows on a 1920 x 1080 32-bit screen: each
// drop-down's tree built, and each window opened (drawn) and closed, as a
// menu choice does; one frame at 60 Hz is 16.7 ms. Memory Details walks a
// store of 4096 handles (its bound is 50 ms).
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/mainmenu.h"
#include "app/menus_settings.h"
#include "app/preferences.h"
#include "app/sysinfo.h"
#include "bench/bench_support.h"
#include "image/memory.h"
#include "panels/quickzoom.h"
#include "panels/setupdialogs.h"
#include "panels/tips.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "system/bugreport.h"
#include "system/units.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"

namespace tobra {

// The message unit's start (its header clashes with the module runner's,
// which the bench support includes).
void tob_sys_init();

namespace {

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  StartBenchDesktop(1024);
  tob_sys_init();
  SettingsMenusInit();
  BuildSharedOptionMenus();
  BuildUnitMenus();
  screenupdate = 0;  // drawn into the surface only
  VideoFps = 60;     // the one measurement of a run is not what is timed
}

void BM_BuildMenu(benchmark::State& state) {
  Start();
  const tmenutable* tables[] = {&settingsmenu, &windowmenu, &helpmenu, &consolemenu};
  const tmenutable& table = *tables[state.range(0)];
  for (auto _ : state) {
    tmenu* m = BuildMenuTable(table);
    FreeMenuTree(m);
  }
  state.counters["per_16ms"] =
      benchmark::Counter(16e-3 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildMenu)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Closed through its own close procedure, which frees its text.
void CloseTitled(const char* title) {
  const int32_t w = FindWindowTitle(title);
  if (w == 0 || windows[w].closeproc == nullptr) std::abort();
  dispatchwindow = closedwindow = w;
  windows[w].closeproc();
}

void BM_OpenWindow(benchmark::State& state) {
  Start();
  const int64_t which = state.range(0);
  for (auto _ : state) {
    switch (which) {
      case 0:
        tobra32_configuration();
        PreferencesCancel();
        break;
      case 1:
        OpenSystemInfo();
        CloseTitled("System Info");
        break;
      case 2:
        report_bug();
        CloseBugReport();
        break;
      case 3:
        ShowTipOfTheDay();
        CloseTipWindow();
        break;
      case 5:
        openquickzoom();
        CloseQuickZoom();
        break;
      case 6:
        setup_rulers();
        CloseSetupDialog();
        break;
      case 7:
        setup_grid();
        CloseSetupDialog();
        break;
      case 8:
        setup_slices();
        CloseSetupDialog();
        break;
      default:
        OpenMemoryDetails();
        CloseTitled("Memory Details");
        break;
    }
  }
  state.counters["per_16ms"] =
      benchmark::Counter(16e-3 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenWindow)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_MemoryDetails4096(benchmark::State& state) {
  Start();
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (int32_t i = 0; i < memmaxhandles - 1; ++i) {
      int32_t h = 0;
      if (AllocateMemory(h, 4096, 64) == 0) break;
    }
  }
  for (auto _ : state) {
    OpenMemoryDetails();
    CloseTitled("Memory Details");
  }
  state.counters["per_50ms"] =
      benchmark::Counter(50e-3 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemoryDetails4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
