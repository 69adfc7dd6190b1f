// Dragging "Size:" of a drop shadow in the Live effects window: each step
// changes the size by one, as a slider drag does. The preview must keep up
// with the frame (16 ms), the document's visible 1920 x 1080 with 100 ms at
// Size 50; Size 300 is reported beside it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "adjust/liveeffects.h"
#include "adjust/livewindow.h"
#include "bench/bench_support.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace {

// A 1920 x 1080 image whose layer is an opaque 1600 x 900 block in the
// middle carrying a drop shadow, and the window's state on it (the window
// itself is not needed for its procedures).
void SetUpWindow(int32_t size) {
  static int32_t image = 0;
  if (image == 0) {
    image = RenderedBenchImage(1920, 1080, [](int32_t) {
      return std::vector<uint8_t>(1920 * 4, 255);  // transparent
    });
    const tlayer& l = Layer(images[image], 1);
    std::vector<uint8_t> row(1600 * 4);
    for (size_t i = 0; i < row.size(); i += 4)
      row[i] = 200, row[i + 1] = 90, row[i + 2] = 40, row[i + 3] = 0;
    for (int32_t y = 90; y < 990; ++y)
      MemoryRowWrite(160 * 4, y, 1760 * 4 - 1, l.pixels, row.data());
    AppendLiveEffect(image, 1, fxdropshadow);
    livewindow.image = image;
    livewindow.layer = 1;
    livewindow.previewimage = CreateImage(64, 64, "style", 72, 0, colormodergb);
  }
  SelectLiveEffect(1);
  livewindow.page[4] = size;
  ApplyLiveEffectEdits();
  LivePreview();
}

void BM_PreviewAfterSizeStep(benchmark::State& state) {
  SetUpWindow(50);
  int32_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    livewindow.page[4] = 50 + (++step & 1);
    ApplyLiveEffectEdits();
    state.ResumeTiming();
    // What the window's redraw does with the new value.
    DrawLivePreview(285, 15, 349, 79);
  }
}

void BM_VisibleViewAfterSizeStep(benchmark::State& state) {
  const int32_t size = int32_t(state.range(0));
  SetUpWindow(size);
  int32_t step = 0;
  for (auto _ : state) {
    livewindow.page[4] = size + ((++step & 1) ? -1 : 0);
    ApplyLiveEffectEdits();
  }
}

}  // namespace
}  // namespace tobra

BENCHMARK(tobra::BM_PreviewAfterSizeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(tobra::BM_VisibleViewAfterSizeStep)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);
