// What the effect benchmarks share: a 6000 x 4000 8-bit RGBA image of
// noise in a maximised document window on a dummy screen, an effect's run
// as the dialog's OK starts it (the undo copy, the worker, the wait, the
// render and drawing), timed on one thread (processor time) or all (the
// clock), and the peers' runs on the same pixels (libvips in memory,
// ImageMagick's convert on a raw file) with the ratios printed. Inline:
// only the effect benchmarks include it.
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
#include "image/display.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra::benchruns {

inline constexpr int32_t width = 6000, height = 4000;

inline double Processor() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
inline double Clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// One thread: processor time; all threads: the clock.
inline double Now(int32_t threads) { return threads == 1 ? Processor() : Clock(); }
inline int32_t AllThreads() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }

// Noise, opaque, as the layers store it (transparency 0).
inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  return x ^ (x >> 16);
}
inline std::vector<uint8_t> LayerRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v = Hash(uint32_t(y) * 7919u + uint32_t(x));
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0;
  }
  return row;
}
// The same row as the peers read it: straight alpha, 255 opaque.
inline std::vector<uint8_t> PeerRow(int32_t y) {
  std::vector<uint8_t> row = LayerRow(y);
  for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  return row;
}

inline int32_t image = 0;

inline int32_t Start() {
  if (image) return image;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();  // the event queue
  StartBenchDesktop(4096);
  ImageUnitInit();
  DocWindowUnitInit();
  HistoryUnitInit();
  screenupdate = 0;  // drawn into the surface only: no display to update
  compiledmodules.clear();
  EffectsInit();
  add_static();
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
  RestoreWindow(win);
  ActivateWindow(win);
  MaximizeWindow(win);
  DrawWindow(win);
  layersactiveimagehook = [] { return image; };
  return image;
}

inline int32_t Effect(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->name == name) return i;
  std::abort();
}

// The effect's list asked for, set, and the run as OK starts it, to its
// end (the host's wait returns with the result drawn).
inline void PrepareRun(int32_t effect, const std::function<void(tplginfo&)>& set) {
  PrepareEffectRecord(effect, image);
  tplginfo& r = effects[effect]->info;
  // An effect without options runs at once, as its menu item starts it.
  if (effects[effect]->flags & 0x1) {
    r.operation = plgopparams;
    runeffect_dll(effect);
    if (r.paramcount < 1) std::abort();
  }
  if (set) set(r);
  effectopacity = 100;
  effectchannel = 1;
  ignoreselection = allowoverflow = 0;
}
inline void FinishRun() {
  for (int32_t turn = 0; runningeffects[image].running; ++turn) {
    ThreadEffects();
    if (turn > 1000000) std::abort();
  }
}
inline double TimeOurs(int32_t effect, int32_t threads, const std::function<void(tplginfo&)>& set) {
  PrepareRun(effect, set);
  effectthreads = renderthreads = threads;
  const double t = Now(threads);
  ExecuteEffect(effect);
  FinishRun();
  const double s = Now(threads) - t;
  EraseHistory(image);  // the next run blurs the result again: the same work
  return s;
}

inline void Value(tplginfo& r, int32_t index, int32_t slot, int32_t v) {
  if (index >= r.paramcount || slot >= r.params[index].count) std::abort();
  r.params[index].values[slot].i = v;
}

inline const std::string& RawFile() { return BenchRawFile(height, PeerRow); }

inline void Report(benchmark::State& state, const std::string& what, double ours, double vips,
                   double magick, const char* vipslabel = "vips", double extra = 0,
                   const char* extralabel = nullptr) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what.c_str(), ours / n);
  if (vips > 0) {
    state.counters["vips_s"] = vips / n;
    std::printf(", %s %.3f s (ratio %.2f)", vipslabel, vips / n, vips / ours);
  }
  if (magick > 0) {
    state.counters["magick_s"] = magick / n;
    std::printf(", convert %.3f s (ratio %.2f)", magick / n, magick / ours);
  }
  if (extra > 0 && extralabel) {
    state.counters["vips1_s"] = extra / n;
    std::printf(", %s %.3f s (ratio %.2f)", extralabel, extra / n, extra / ours);
  }
  std::printf("\n");
  std::fflush(stdout);
}

#if TOBRA_BENCH_VIPS
struct tvipsimage {
  std::vector<uint8_t> pixels = BenchPixels(height, PeerRow);
  VipsImage* in = nullptr;
  tvipsimage() {
    in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                    VIPS_FORMAT_UCHAR);
    if (!in) std::abort();
    in->Type = VIPS_INTERPRETATION_sRGB;
  }
  ~tvipsimage() { g_object_unref(in); }
};
inline tvipsimage& VipsSource() {
  StartVipsOneThread("bench_effect_runs");
  static tvipsimage v;
  return v;
}
template <class F>
inline double TimeVips(int32_t threads, F op) {
  vips_concurrency_set(threads);
  const double t = Now(threads);
  VipsImage* out = nullptr;
  const int failed = op(VipsSource().in, &out);
  if (!VipsMakeAll(failed, out)) {
    std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
    std::abort();
  }
  return Now(threads) - t;
}
#endif

}  // namespace tobra::benchruns
