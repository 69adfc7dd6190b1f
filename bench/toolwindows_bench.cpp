// The tool options bar and the Tool options window redrawn after a change
// of the active tool, on a 1920 x 1080 32-bit screen: every iteration steps
// to the next of the 26 tools and draws both windows, as the palette's
// click does. One frame at 60 Hz is 16.7 ms; the time per change is
// printed with the frames it leaves per 16 ms.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "image/layers.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/infobar.h"
#include "tools/proc3.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {
namespace {

void StartWindows() {
  static bool started = false;
  if (started) return;
  started = true;
  StartBenchDesktop(256);
  proc1_init();
  proc3_init();
  screenupdate = 0;  // drawn into the surface only: no display to update
  open_infobar();
  OpenToolOptions();
  if (InfoBarWindowId == 0 || ToolOptionsWindowId == 0) std::abort();
}

void BM_ToolChangeRedraw(benchmark::State& state) {
  StartWindows();
  int32_t tool = 0;
  for (auto _ : state) {
    ActiveTool = tool % toolcount + 1;
    ++tool;
    DrawWindow(InfoBarWindowId);
    DrawWindow(ToolOptionsWindowId);
  }
  state.counters["changes_per_16ms"] =
      benchmark::Counter(16e-3 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToolChangeRedraw)->Unit(benchmark::kMillisecond);

void BM_InfoBarRedraw(benchmark::State& state) {
  StartWindows();
  int32_t tool = 0;
  for (auto _ : state) {
    ActiveTool = tool % toolcount + 1;
    ++tool;
    DrawWindow(InfoBarWindowId);
  }
}
BENCHMARK(BM_InfoBarRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
