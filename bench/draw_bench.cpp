// The drawing core's hot paths: the dithered conversion of true-colour rows
// to a 16-bit screen (the display conversion of every document window) and
// a full-screen bar fill at each depth.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>

#include <cstdint>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/core/caspeno_tables.h"

#ifdef TOBRA_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace {

using namespace tobra;

// Times how fast a 1920 x 1080 frame is converted from true colour to 16 bits, and how fast it is
// filled with one colour, reporting megapixels a second. The library's routines draw into whatever
// screen is installed globally, so their benchmarks call Screen first and Release last, outside
// the timed loop. The conversions all read the same Picture, which lets the dithered and plain
// rows be compared with SDL's blit and pixman's dither; those two use private buffers and no
// installed screen.
constexpr int W = 1920, H = 1080;

// Installs a surface as the screen the way setscreenmode does.
SDL_Surface* Screen(int bits, uint32_t r, uint32_t g, uint32_t b) {
  // The surface must be installed before the dither set-up, which reads the global screendepth.
  // The bits argument can't stand in for it: a 15-bit screen is also created with 16 bits and
  // differs only in its masks.
  InitBlendTables();
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, bits, r, g, b, 0);
  InstallScreenSurface(s);
  InitializeRealtimeDithering(screendepth);
  return s;
}

// Takes the surface Screen returned. The globals are cleared before the surface is freed, so none
// of them is left pointing at released pixels when the next benchmark installs its own screen.
void Release(SDL_Surface* s) {
  FreeRealtimeDithering();
  screensurface = drawtarget = nullptr;
  bytesperpixel = 0;
  SDL_FreeSurface(s);
}

// A true-colour picture with gradients, four bytes per pixel, red first
// (the layout of the compositor's rows).
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(static_cast<size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * W + x) * 4];
      // Multiplying before dividing keeps the ramp in integers: x = 960 gives 127, and the last
      // column, 1919, gives 254, so 255 is not reached.
      q[0] = static_cast<uint8_t>(x * 255 / W);
      q[1] = static_cast<uint8_t>(y * 255 / H);
      q[2] = static_cast<uint8_t>((x + y) & 255);
      q[3] = 0;
    }
  return p;
}

void BM_Dither32To16_Tobra(benchmark::State& state) {
  SDL_Surface* s = Screen(16, 0xF800, 0x07E0, 0x001F);
  const std::vector<uint8_t> src = Picture();
  for (auto _ : state) {
    for (int y = 0; y < H; ++y) {
      // The dither position is passed through globals, so it is set again for each row: column 0,
      // and the row's own y to keep the pattern aligned vertically.
      ditherx = 0;
      dithery = y;
      rgbrowtocolordither(&src[static_cast<size_t>(y) * W * 4], 4, W, rowstarts[y]);
    }
    benchmark::DoNotOptimize(s->pixels);
  }
  // One iteration counts as 1920 x 1080 / 1e6 = 2.0736 megapixels, and kIsRate divides the total
  // by the measured time; 100 iterations in one second show as 207.36.
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  Release(s);
}
BENCHMARK(BM_Dither32To16_Tobra)->Unit(benchmark::kMillisecond);

// Same source, screen and row loop as the dithered benchmark, so the difference between the two is
// the cost of dithering.
void BM_Plain32To16_Tobra(benchmark::State& state) {
  SDL_Surface* s = Screen(16, 0xF800, 0x07E0, 0x001F);
  const std::vector<uint8_t> src = Picture();
  for (auto _ : state) {
    for (int y = 0; y < H; ++y)
      rgbrowtocolor(&src[static_cast<size_t>(y) * W * 4], 4, W, rowstarts[y]);
    benchmark::DoNotOptimize(s->pixels);
  }
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  Release(s);
}
BENCHMARK(BM_Plain32To16_Tobra)->Unit(benchmark::kMillisecond);

// The floor: SDL's own undithered blit from a 32-bit to a 16-bit surface.
void BM_Blit32To16_SDL(benchmark::State& state) {
  std::vector<uint8_t> src = Picture();
  // The surface borrows src's memory, so the vector has to outlive it. The masks put red in the
  // lowest byte, matching Picture's order on a little-endian machine, and the zero alpha mask
  // makes the fourth byte padding.
  SDL_Surface* from =
      SDL_CreateRGBSurfaceFrom(src.data(), W, H, 32, W * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
  SDL_Surface* to = SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 16, 0xF800, 0x07E0, 0x001F, 0);
  for (auto _ : state) {
    SDL_BlitSurface(from, nullptr, to, nullptr);
    benchmark::DoNotOptimize(to->pixels);
  }
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  SDL_FreeSurface(from);
  SDL_FreeSurface(to);
}
BENCHMARK(BM_Blit32To16_SDL)->Unit(benchmark::kMillisecond);

#ifdef TOBRA_BENCH_PIXMAN
// pixman's ordered (Bayer 8 x 8) dither of a SRC composite into r5g6b5.
void BM_Dither32To16_Pixman(benchmark::State& state) {
  std::vector<uint8_t> src = Picture();
  std::vector<uint16_t> dst(static_cast<size_t>(W) * H);
  pixman_image_t* from = pixman_image_create_bits(PIXMAN_x8b8g8r8, W, H,
                                                  reinterpret_cast<uint32_t*>(src.data()), W * 4);
  pixman_image_t* to =
      pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<uint32_t*>(dst.data()), W * 2);
  // Dithering is a property of the destination image in pixman, so it is set on to, not on from.
  pixman_image_set_dither(to, PIXMAN_DITHER_ORDERED_BAYER_8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, W, H);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  pixman_image_unref(from);
  pixman_image_unref(to);
}
BENCHMARK(BM_Dither32To16_Pixman)->Unit(benchmark::kMillisecond);
#endif

// A full-screen bar at each depth (argument: the SDL bits and the depth).
void BM_BarFill(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  SDL_Surface* s = depth == 8    ? Screen(8, 0, 0, 0)
                   : depth == 15 ? Screen(16, 0x7C00, 0x03E0, 0x001F)
                   : depth == 16 ? Screen(16, 0xF800, 0x07E0, 0x001F)
                                 : Screen(32, 0xFF0000, 0xFF00, 0xFF);
  uint32_t c = rgbtocolor(10, 200, 30);
  for (auto _ : state) {
    bar(0, 0, W - 1, H - 1, c);
    // Flipping the lowest bit alternates two colours, so each fill changes the pixels left by the
    // last. At 32 bits blue goes from 30 to 31 and back.
    c ^= 1;
    benchmark::DoNotOptimize(s->pixels);
  }
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  Release(s);
}
BENCHMARK(BM_BarFill)->Arg(8)->Arg(15)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same fill row by row through the per-depth hline (no SDL).
void BM_HLineFill(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  // There is no 15-bit case here: an argument of 15 would select the 32-bit screen.
  SDL_Surface* s = depth == 8    ? Screen(8, 0, 0, 0)
                   : depth == 16 ? Screen(16, 0xF800, 0x07E0, 0x001F)
                                 : Screen(32, 0xFF0000, 0xFF00, 0xFF);
  uint32_t c = rgbtocolor(10, 200, 30);
  for (auto _ : state) {
    for (int y = 0; y < H; ++y) hline(0, W - 1, y, c);
    c ^= 1;
    benchmark::DoNotOptimize(s->pixels);
  }
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
  Release(s);
}
BENCHMARK(BM_HLineFill)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
