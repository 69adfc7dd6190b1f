// Canvas overlays, single thread: one full drawing of the overlays of a
// 1920 x 1080 view (DrawCanvasOverlays) over a 3840 x 2160 image with 200
// slices (a 20 x 10 grid, the active one with its handles), 200 maps
// (rectangles, circles and polygons, one active) and 50 notes, at zooms -2,
// 0 and 4; and the repaint of a handle drag's changed rectangle (a partial
// redraw of 120 x 120 image pixels with its overlays). The target is one
// 60 Hz frame: 16 ms.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_target.h"
#include "system/config_keys.h"
#include "tools/maps.h"
#include "tools/notes.h"
#include "tools/objecttexts.h"
#include "tools/overlays.h"
#include "tools/slices.h"

namespace tobra {
namespace {

int32_t Furnished() {
  static int32_t id = 0;
  if (id) return id;
  StartBenchStore(512);
  ImageUnitInit();
  StartBenchScreen(1920, 1080);
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const char* given = std::getenv("TOBRA_FONT");
  const std::string font = given != nullptr
                               ? std::string(given)
                               : (exe.parent_path().parent_path() / "bin" / "unicx86.dat").string();
  if (!LoadInterfaceFont(font))
    std::fprintf(stderr, "no interface font: the labels are drawn without text\n");
  constexpr int32_t w = 3840, h = 2160;
  id = CreateImage(w, h, "bench.png", 72.0f, 0, 1);
  for (int32_t j = 0; j < 10; ++j)
    for (int32_t i = 0; i < 20; ++i) AddSlice(id, i * 192, j * 216, i * 192 + 191, j * 216 + 215);
  images[id].currentslice = 57;
  for (int32_t k = 0; k < 200; ++k) {
    const int32_t x = (k * 97) % (w - 200), y = (k * 61) % (h - 200);
    const int32_t kind = k % 3 == 0   ? mapkindrectangle
                         : k % 3 == 1 ? mapkindcircle
                                      : mapkindpolygon;
    const int32_t n = AddMap(id, kind, x, y);
    tmap& m = images[id].maps[n - 1];
    if (kind == mapkindpolygon) {
      MemRealloc(m.points, 16, 40);
      m.pointcount = 5;
      m.points[1] = {x + 150, y + 20}, m.points[2] = {x + 180, y + 160};
      m.points[3] = {x + 60, y + 190}, m.points[4] = {x - 10, y + 90};
    } else {
      m.points[1] = {x + 120 + k % 50, y + 120 + k % 50};
    }
  }
  images[id].currentmap = 100;
  for (int32_t k = 0; k < 50; ++k) {
    const int32_t n = AddNote(id, (k * 173) % (w - 300), (k * 89) % (h - 200), 160, 110);
    tnote& t = images[id].notes[n - 1];
    SetRecordText(t.author, "Reviewer " + std::to_string(k));
    const std::string text = "The shadow on the left needs another look before we ship.";
    MemAlloc(t.text, int64_t(text.size()));
    std::memcpy(t.text, text.data(), text.size());
    t.textlength = int32_t(text.size());
  }
  ShowSlices = ShowMaps = ShowNotes = 1;
  SliceColor[0] = 255, SliceAutoColor[2] = 255, SliceHilight = 40, MapHilight = 40;
  screenupdate = 0;
  return id;
}

void BM_OverlaysFullView(benchmark::State& state) {
  const int32_t id = Furnished();
  images[id].zoom = int32_t(state.range(0));
  for (auto _ : state) DrawCanvasOverlays(id, 0, 0, 1919, 1079, 600, 400);
}
BENCHMARK(BM_OverlaysFullView)->Arg(-2)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// A handle drag repaints the union of the old and new rectangles: the
// overlays of that screen area only.
void BM_OverlaysDragArea(benchmark::State& state) {
  const int32_t id = Furnished();
  images[id].zoom = 0;
  for (auto _ : state) DrawAreaOverlays(id, 700, 300, 819, 419, 1300, 700);
}
BENCHMARK(BM_OverlaysDragArea)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
