// What the benchmarks of the effect modules share: a 6000 x 4000 8-bit RGBA
// image in a maximised document window on a dummy screen, a gradient for
// the effects that need one, whole runs through the effect host as the
// dialog's OK starts them, and the peers' timings. One-thread seconds are
// processor time, several threads' the clock. Inline, so each benchmark
// links only what it calls.
#pragma once
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "toolkit/desktop.h"

namespace tobra::effectbench {

inline constexpr int32_t width = 6000, height = 4000;

inline double Processor() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
inline double Clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline double Now(int32_t threads) { return threads == 1 ? Processor() : Clock(); }
inline int32_t AllThreads() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }

inline std::vector<uint8_t> LayerRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(x ^ y), p[2] = uint8_t(y * 3), p[3] = 0;
  }
  return row;
}

inline int32_t image = 0;

inline void Start() {
  if (image) return;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();
  StartBenchDesktop(4096);
  ImageUnitInit();
  DocWindowUnitInit();
  HistoryUnitInit();
  screenupdate = 0;
  compiledmodules.clear();
  EffectsInit();
  add_static();
  tgradient g;
  g.name = "Bench";
  g.count = 3;
  g.stops[0] = {0, 0, 0, 80, 0, gradsourcestored};
  g.stops[1] = {50, 250, 120, 0, 0, gradsourcestored};
  g.stops[2] = {100, 255, 255, 255, 0, gradsourcestored};
  GradientTable = {g};
  ActiveGradient = 1;
  image = CreateImage(width, height, "bench", 72.0f, 0, 1);
  const int32_t l = CreateLayer(image, width, height, 0, 0, 0, 0);
  for (int32_t y = 0; y < height; ++y)
    MemoryRowWrite(0, y, width * 4 - 1, Layer(images[image], l).pixels, LayerRow(y).data());
  images[image].currentlayer = l;
  InvalidateImage(image);
  drawoncompletion = 0;
  waitwhilerender(image);
  const int32_t win = OpenImageWindow(image);
  if (win == 0) std::abort();
  MaximizeWindow(win);
  DrawWindow(win);
  layersactiveimagehook = [] { return image; };
}

inline int32_t Effect(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->name == name) return i;
  std::abort();
}

// A whole run as OK starts it, to the result drawn; seconds by processor
// time on one thread, by the clock on more.
inline double TimeOurs(const char* name, int32_t threads,
                       const std::function<void(tplginfo&)>& set) {
  const int32_t effect = Effect(name);
  PrepareEffectRecord(effect, image);
  tplginfo& r = effects[effect]->info;
  r.operation = plgopparams;
  runeffect_dll(effect);
  if (set) set(r);
  effectopacity = 100;
  effectchannel = 1;
  ignoreselection = allowoverflow = 0;
  effectthreads = threads;
  const double t = Now(threads);
  ExecuteEffect(effect);
  for (int32_t turn = 0; runningeffects[image].running; ++turn) {
    ThreadEffects();
    if (turn > 10000000) std::abort();
  }
  const double s = Now(threads) - t;
  EraseHistory(image);
  return s;
}

// convert making a picture of this size from source, its start-up and a
// plain canvas subtracted; processor time of one thread.
inline double MagickMaking(const std::string& source) {
  AllowMagickMemory();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto run = [&](const std::string& what) {
    return RunProgram({"/usr/bin/convert", "-limit", "thread", "1", "-size", size, what, "-depth",
                       "8", "null:"})
        .processor;
  };
  return run(source) - run("xc:black");
}

inline void Report(benchmark::State& state, const std::string& what, double ours, double peer,
                   const char* peerlabel) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what.c_str(), ours / n);
  if (peer > 0) std::printf(", %s %.3f s (ratio %.2f)", peerlabel, peer / n, peer / ours);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace tobra::effectbench
