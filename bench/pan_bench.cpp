// Panning a document view at 1:1 on a 1920 x 1080 32-bit screen: PanView
// itself, driven by pushed middle-button drags of 60 pointer moves (8
// pixels right and 4 down each) over a maximised window on a 4000 x 3000
// 8-bit RGB image, each move scrolling the pixels on the screen and
// painting the strips that come in. Prints the moves per second ("fps")
// and that over a 60 Hz display ("x_60fps": above 1 keeps up).
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "tools/panning.h"

namespace tobra {
namespace {

constexpr int32_t kMoves = 60;

int32_t Start() {
  static int32_t id = 0;
  if (id) return id;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();  // the event queue
  StartBenchDesktop(2048);
  ImageUnitInit();
  DocWindowUnitInit();
  HistoryUnitInit();
  screenupdate = 0;  // drawn into the surface only: no display to update
  constexpr int32_t w = 4000, h = 3000;
  id = CreateImage(w, h, "bench", 72.0f, 0, 1);
  const int32_t l = CreateLayer(id, w, h, 0, 0, 0, 0);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = 0;
    }
    MemoryRowWrite(0, y, w * 4 - 1, Layer(images[id], l).pixels, row.data());
  }
  InvalidateImage(id);
  drawoncompletion = 0;
  waitwhilerender(id);
  const int32_t win = OpenImageWindow(id);
  if (win == 0) std::abort();
  RestoreWindow(win);
  ActivateWindow(win);
  MaximizeWindow(win);
  DrawWindow(win);
  return id;
}

void Push(uint8_t type, int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.type = type;
    e.motion.x = Uint16(x), e.motion.y = Uint16(y);
    e.motion.state = SDL_BUTTON(2);
  } else {
    e.button.type = type;
    e.button.button = 2;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = Uint16(x), e.button.y = Uint16(y);
  }
  SDL_PushEvent(&e);
}

int32_t step = 0, startx = 0, starty = 0;

// Each pump of the pan meets the next move, then the release.
void NextMove(bool) {
  ++step;
  if (step <= kMoves) Push(SDL_MOUSEMOTION, startx + 8 * step, starty + 4 * step);
  else if (step == kMoves + 1) Push(SDL_MOUSEBUTTONUP, startx + 8 * kMoves, starty + 4 * kMoves);
}

void BM_PanView(benchmark::State& state) {
  const int32_t id = Start();
  timage& img = images[id];
  const twinrecord& w = windows[img.window];
  startx = w.x1 + w.viewx1 + 200, starty = w.y1 + w.viewy1 + 200;
  for (auto _ : state) {
    state.PauseTiming();
    img.scrollx = img.maxscrollx, img.scrolly = img.maxscrolly;  // the drag pulls back
    DrawWindow(img.window);
    Push(SDL_MOUSEMOTION, startx, starty);
    Push(SDL_MOUSEBUTTONDOWN, startx, starty);
    ProcessPendingMessages();
    step = 0;
    pumphook = NextMove;
    state.ResumeTiming();
    PanView(id, 1, 1, 1.0f);
    state.PauseTiming();
    pumphook = nullptr;
    state.ResumeTiming();
  }
  const double moves = double(state.iterations()) * kMoves;
  state.counters["fps"] = benchmark::Counter(moves, benchmark::Counter::kIsRate);
  state.counters["x_60fps"] = benchmark::Counter(moves / 60.0, benchmark::Counter::kIsRate);
  state.counters["view_w"] = w.viewx2 - w.viewx1 + 1;
  state.counters["view_h"] = w.viewy2 - w.viewy1 + 1;
}
BENCHMARK(BM_PanView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tobra
