// Seed fills: the fill can painting and the wand selecting the region of
// the seed's colour on 8000 x 8000 RGBA (uniform: the whole image; maze: a
// one-pixel-wide corridor winding through walls, so every row is reached
// many times), against ImageMagick's convert -floodfill and libvips
// vips_draw_flood (equal) on the same pixels; the regions are checked to
// be the same size. And the marching ants: the outline map of a 1920 x 1080
// view over a noise mask at zooms -4, 0 and 4, and one tick's drawing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/floodfill.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"
#include "tools/selectionoutline.h"
#include "tools/toolsettings.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t side = 8000;

// Walls on every other row, open at alternate ends: one corridor through
// the whole image, 4000 rows of it.
bool MazeWall(int32_t x, int32_t y) {
  if (y % 2 == 0) return false;
  return (y % 4 == 1) ? x != side - 1 : x != 0;
}

void FixtureRow(bool maze, int32_t y, uint8_t* row) {
  for (int32_t x = 0; x < side; ++x) {
    uint8_t* p = row + size_t(x) * 4;
    const bool wall = maze && MazeWall(x, y);
    p[0] = wall ? 0 : 200, p[1] = wall ? 0 : 180, p[2] = wall ? 0 : 160, p[3] = 0;
  }
}

int32_t FixtureImage(bool maze) {
  static int32_t ids[2] = {0, 0};
  int32_t& id = ids[maze];
  if (id) return id;
  static bool started = false;
  if (!started) {
    StartBenchStore(4096);
    ImageUnitInit();
    HistoryUnitInit();
    ToolSettingsInit();
    started = true;
  }
  id = CreateImage(side, side, "bench", 72.0f, 0, 1);
  CreateLayer(id, side, side, 0, 0, 0, 0);
  images[id].currentlayer = 1;
  std::vector<uint8_t> row(size_t(side) * 4);
  for (int32_t y = 0; y < side; ++y) {
    FixtureRow(maze, y, row.data());
    MemoryRowWrite(0, y, side * 4 - 1, images[id].layers[0].pixels, row.data());
  }
  return id;
}

int64_t SelectedCount(int32_t id) {
  int64_t n = 0;
  std::vector<uint8_t> row(static_cast<size_t>(side));
  for (int32_t y = 0; y < side; ++y) {
    SelectionRowGet(id, 0, y, side - 1, row.data());
    for (uint8_t b : row) n += b != 0;
  }
  return n;
}

int64_t RegionSize(bool maze) {
  if (!maze) return int64_t(side) * side;
  // The corridor rows plus the one opening of every wall row.
  return int64_t(side / 2) * side + side / 2;
}

void BM_Wand(benchmark::State& state) {
  const bool maze = state.range(0) != 0;
  const int32_t id = FixtureImage(maze);
  FillFuzziness = 0, FillIgnoreAlpha = 0, SelectionMode = 1;
  for (auto _ : state) {
    FloodFillAt(id, 1, 0, 0, floodwand);
    state.PauseTiming();
    EraseHistory(id);
    state.ResumeTiming();
  }
  if (SelectedCount(id) != RegionSize(maze)) state.SkipWithError("wrong region");
  Deselect(id);
  EraseHistory(id);
}
BENCHMARK(BM_Wand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillCan(benchmark::State& state) {
  const bool maze = state.range(0) != 0;
  const int32_t id = FixtureImage(maze);
  FillFuzziness = 0, FillIgnoreAlpha = 0;
  for (auto _ : state) {
    // The colour the region has not (whichever run of either fixture came
    // before), so every run fills.
    uint8_t seed[4];
    LayerRowGet(id, 1, 0, 0, 0, seed);
    const bool red = seed[0] != 255;
    SetPaintColorRGB(1, red ? 255 : 200, 0, red ? 0 : 160);
    if (!FloodFillAt(id, 1, 0, 0, floodfillcan)) state.SkipWithError("nothing filled");
    state.PauseTiming();
    EraseHistory(id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillCan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ImageMagick from a memory-mapped pixel cache to nowhere, less the same
// command on a 1 x 1 picture.
std::string MagickInput(bool maze, bool tiny) {
  const std::string path =
      BenchScratchFolder() + (maze ? "/maze" : "/uniform") + (tiny ? "-tiny" : "") + ".mpc";
  static bool made[2][2] = {};
  if (made[maze][tiny]) return path;
  made[maze][tiny] = true;
  const std::string raw = BenchScratchFolder() + "/fixture.rgba";
  const int32_t n = tiny ? 1 : side;
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::vector<uint8_t> row(size_t(side) * 4);
    for (int32_t y = 0; y < n; ++y) {
      FixtureRow(maze, y, row.data());
      // ImageMagick's alpha is opacity: 255 opaque.
      for (int32_t x = 0; x < n; ++x) row[size_t(x) * 4 + 3] = 255;
      std::fwrite(row.data(), 1, size_t(n) * 4, f);
    }
    std::fclose(f);
  }
  const std::string size = std::to_string(n) + "x" + std::to_string(n);
  RunProgram({"convert", "-size", size, "-depth", "8", "rgba:" + raw, path});
  return path;
}

void BM_MagickFloodfill(benchmark::State& state) {
  const bool maze = state.range(0) != 0;
  const std::string big = MagickInput(maze, false), tiny = MagickInput(maze, true);
  for (auto _ : state) {
    const tprogramrun a = RunProgram({"convert", big, "-fuzz", "0", "-fill", "red", "-floodfill",
                                      "+0+0", "rgb(200,180,160)", "null:"});
    const tprogramrun b = RunProgram({"convert", tiny, "-fuzz", "0", "-fill", "red", "-floodfill",
                                      "+0+0", "rgb(200,180,160)", "null:"});
    state.SetIterationTime(std::max(0.0, a.processor - b.processor));
  }
}
BENCHMARK(BM_MagickFloodfill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

#if TOBRA_BENCH_VIPS
void BM_VipsDrawFlood(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_selection");
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
  const bool maze = state.range(0) != 0;
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  for (int32_t y = 0; y < side; ++y) FixtureRow(maze, y, &pixels[size_t(y) * side * 4]);
  VipsImage* img =
      vips_image_new_from_memory(pixels.data(), pixels.size(), side, side, 4, VIPS_FORMAT_UCHAR);
  static bool red = true;  // across repetitions too: every run fills
  int64_t area = 0;
  for (auto _ : state) {
    double ink[4] = {red ? 255.0 : 200.0, 0, red ? 0.0 : 160.0, 0};
    int left = 0, top = 0, width = 0, height = 0;
    if (vips_draw_flood(img, ink, 4, 0, 0, "equal", TRUE, "left", &left, "top", &top, "width",
                        &width, "height", &height, nullptr) != 0)
      state.SkipWithError(vips_error_buffer());
    area = int64_t(width) * height;
    red = !red;
  }
  benchmark::DoNotOptimize(area);
  g_object_unref(img);
}
BENCHMARK(BM_VipsDrawFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// A 1920 x 1080 document view over a noise mask (about half selected, in
// blobs of a few pixels), the map built afresh at each zoom.
int32_t OutlineImage() {
  static int32_t id = 0;
  if (id) return id;
  FixtureImage(false);
  StartBenchScreen(1920, 1080);
  id = CreateImage(7680, 4320, "outline", 72.0f, 0, 1);
  CreateLayer(id, 7680, 4320, 0, 0, 0, 0);
  BeginSelectionChange(id, "bench", true);
  timage& img = images[id];
  std::vector<uint8_t> row(size_t(img.width));
  uint32_t s = 1;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; x += 4) {
      s = s * 1664525u + 1013904223u;
      std::memset(&row[size_t(x)], (s >> 31) ? 255 : 0, 4);
    }
    SelectionRowPut(id, 0, y, img.width - 1, row.data());
  }
  // A window record whose view is the whole 1920 x 1080 screen.
  const int32_t w = 1;
  windows[w].inuse = 1;
  windows[w].x1 = windows[w].y1 = 0;
  windows[w].x2 = 1919, windows[w].y2 = 1079;
  windows[w].viewx1 = windows[w].viewy1 = 0;
  windows[w].viewx2 = 1919, windows[w].viewy2 = 1079;
  windows[w].image = id;
  img.window = w;
  return id;
}

void BM_OutlineBuild(benchmark::State& state) {
  const int32_t id = OutlineImage();
  images[id].zoom = int32_t(state.range(0));
  images[id].scrollx = images[id].scrolly = 0;
  for (auto _ : state) {
    FreeSelectionOutline();
    BuildSelectionOutline(id);
    benchmark::DoNotOptimize(selectionoutline.map);
  }
}
BENCHMARK(BM_OutlineBuild)->Arg(-4)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_OutlineTick(benchmark::State& state) {
  const int32_t id = OutlineImage();
  images[id].zoom = 0;
  FreeSelectionOutline();
  BuildSelectionOutline(id);
  for (auto _ : state) {
    DrawMarchingAnts(id);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OutlineTick)->Unit(benchmark::kMillisecond);

}  // namespace
