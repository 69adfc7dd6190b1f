// The "Layers" panel, single thread: one redraw of the layer list of 100
// layers of a 1000 x 750 8-bit RGBA image, thumbnails on, in a 1000-pixel
// high list on a 1920 x 1080 32-bit surface: the 34 rows it shows, each
// thumbnail reduced 2 x 2 and blended over its checkerboard. The budget is
// one frame at 60 Hz (16 ms); bench/run-all prints the median.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "panels/layerwindow.h"
#include "platform/screen/caspeno_font.h"

namespace tobra {
namespace {

int32_t shown = 0;

int32_t PanelImage100() {
  static int32_t id = 0;
  if (id) return id;
  StartBenchStore(8192);
  ImageUnitInit();
  HistoryUnitInit();
  BuildCheckerboard();
  proc1_init();
  StartBenchScreen(1920, 1080);
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  if (!LoadInterfaceFont((exe.parent_path().parent_path() / "bin" / "unicx86.dat").string()))
    std::fprintf(stderr, "no interface font: the rows are drawn without text\n");
  constexpr int32_t w = 1000, h = 750;
  id = CreateImage(w, h, "bench", 72.0f, 0, 1);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t k = 0; k < 100; ++k) {
    const int32_t l = CreateLayer(id, w, h, 0, 0, 0, 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        p[0] = uint8_t(x + k), p[1] = uint8_t(y), p[2] = uint8_t(k * 2), p[3] = uint8_t(x ^ y);
      }
      MemoryRowWrite(0, y, w * 4 - 1, Layer(images[id], l).pixels, row.data());
    }
  }
  drawoncompletion = 0;
  InvalidateImage(id);
  waitwhilerender(id);
  shown = id;
  layersactiveimagehook = [] { return shown; };
  LayerPreview = 1;
  return id;
}

void BM_LayerListRedraw(benchmark::State& state) {
  PanelImage100();
  LayerListScroll = 0;
  for (auto _ : state) drawexpander(100, 40, 100 + 185, 40 + 999);
  state.counters["layers"] = 100;
}
BENCHMARK(BM_LayerListRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
