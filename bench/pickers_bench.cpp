// The pickers under the tool options bar, single thread, on a 1920 x 1080
// 32-bit surface: opening the brush picker with 200 brushes (sizes up to
// 300, every tenth animated) and the pattern picker with 128 patterns of 64
// x 64, and one wheel step's redraw of each grid. A frame at 60 frames a
// second is 16.7 ms; the times are printed as the benchmark's.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_support.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/brushes.h"
#include "tools/pickers.h"

namespace tobra {
namespace {

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  InitBlendTables();
  StartBenchScreen(1920, 1080);
  SetDefaultInterfaceStyle();
  ConvertInterfaceImages();
  SetDesktopGeometry(1920, 1080);
  desktop_init();
  ResetWindowTable();
  // The interface font beside the program, when the build made it.
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
    const std::filesystem::path font =
        std::filesystem::path(exe).parent_path().parent_path() / "bin" / "unicx86.dat";
    if (std::filesystem::exists(font)) (void)LoadInterfaceFont(font.string());
  }
  BrushTable.clear();
  for (int32_t i = 0; i < 200; ++i) {
    tbrush b;
    b.size = 1 + (i * 299) / 199;
    b.hardness = i % 3 == 0 ? 255 : 200;
    BrushTable.push_back(b);
    RebuildBrushMask(BrushCount());
    if (i % 10 == 9) {
      tbrush& a = BrushTable.back();
      a.fromfile = true, a.animated = true, a.framecount = 4, a.previewframe = 2;
      a.frames.assign(4, a.mask);
    }
  }
  ActiveBrush = 1;
  PatternTable.clear();
  for (int32_t i = 0; i < 128; ++i) {
    tpattern p;
    p.width = p.height = 64;
    p.pixels.resize(64 * 64 * 3);
    for (size_t k = 0; k < p.pixels.size(); ++k) p.pixels[k] = uint8_t(k * 7 + i * 13);
    PatternTable.push_back(p);
  }
  ActivePattern = 1;
}

void BM_OpenBrushPicker(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    BrushPickerTab = 1;
    clicked_activebrush();
    CloseBrushPicker();
  }
}
BENCHMARK(BM_OpenBrushPicker)->Unit(benchmark::kMillisecond);

void BM_BrushPickerWheel(benchmark::State& state) {
  Start();
  BrushPickerTab = 1;
  clicked_activebrush();
  int32_t step = 0;
  for (auto _ : state) {
    // Down to the end and back, one wheel step a time.
    const int32_t key = (step++ / 40) % 2 == 0 ? -2 : -1;
    windows[BrushPickerWindowId].keyproc(BrushPickerWindowId, key);
  }
  CloseBrushPicker();
}
BENCHMARK(BM_BrushPickerWheel)->Unit(benchmark::kMillisecond);

void BM_OpenPatternPicker(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    PatternPickerTab = 1;
    clicked_activepattern();
    ClosePatternPicker();
  }
}
BENCHMARK(BM_OpenPatternPicker)->Unit(benchmark::kMillisecond);

void BM_PatternPickerWheel(benchmark::State& state) {
  Start();
  PatternPickerTab = 1;
  clicked_activepattern();
  int32_t step = 0;
  for (auto _ : state) {
    const int32_t key = (step++ / 40) % 2 == 0 ? -2 : -1;
    windows[PatternPickerWindowId].keyproc(PatternPickerWindowId, key);
  }
  ClosePatternPicker();
}
BENCHMARK(BM_PatternPickerWheel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
