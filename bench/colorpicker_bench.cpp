// The custom colour picker, single thread, on a 1920 x 1080 32-bit surface:
// one pointer move of a drag in the field (the strip's component stays, so
// the field is kept and only the marker moves) and in the strip (the field
// is rebuilt for the new component), each the whole window's redraw. A
// frame at 60 frames a second is 16.7 ms; the times are printed as the
// benchmark's.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "panels/colorpicker.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"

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
  SetPaintColorRGB(1, 200, 90, 30);
}

// Axis 1 (hue): a field move sets saturation and value.
void BM_PickerFieldMove(benchmark::State& state) {
  Start();
  ColorPicker.axis = 1;
  opencolorpicker();
  int32_t step = 0;
  for (auto _ : state) {
    ColorPicker.value[picks] = step % 256;
    ColorPicker.value[pickv] = 255 - step % 256;
    ++step;
    DrawWindow(ColorPicker.window);
  }
  PickerClose();
}
BENCHMARK(BM_PickerFieldMove)->Unit(benchmark::kMillisecond);

void BM_PickerStripMove(benchmark::State& state) {
  Start();
  ColorPicker.axis = 1;
  opencolorpicker();
  int32_t step = 0;
  for (auto _ : state) {
    ColorPicker.value[pickh] = step++ % 256;
    DrawWindow(ColorPicker.window);
  }
  PickerClose();
}
BENCHMARK(BM_PickerStripMove)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
