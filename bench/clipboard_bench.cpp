// The clipboard's copy and paste of a 6000 x 4000 RGBA layer (96 MB), whole
// and under a soft selection, against memcpy of the same bytes in the same
// run. The copy ends by pushing the buffer's pages to the swap file: that
// push is timed apart (BM_SwapPush) so the copy's own work can be read off;
// so is the render a whole-layer paste ends with (BM_PasteRender).
// Then the same layer through the X clipboard: xclip reading our copy as
// PNG (made on its request) against xclip reading the same pixels PNG-coded
// by libpng into the same bytes and held by xclip -i, the coding included;
// and our import of what xclip -i holds against xclip -o plus a libpng
// decode. The X runs use the display given, else a private Xvfb; without
// either they are skipped with a line saying so.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "exchange/clipboard_system.h"
#include "exchange/clipboards.h"
#include "formats/png/png.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/tests/xserver_support.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

// A selection over the whole image whose weight runs 1..255 (a paste
// replaces it, so its benchmark makes it again for every run).
void SoftSelection(int32_t id) {
  timage& img = images[id];
  if (img.selection) DeallocateMemory(img.selection);
  if (AllocateMemory(img.selection, int64_t(width) * height, width) != 1) std::abort();
  img.hasselection = 1;
  img.selx = img.sely = 0;
  img.selwidth = width, img.selheight = height;
  std::vector<uint8_t> sel(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) sel[size_t(x)] = uint8_t(1 + (x + y) % 255);
    MemoryRowWrite(0, y, width - 1, img.selection, sel.data());
  }
}

int32_t Fixture(bool soft) {
  static int32_t ids[2] = {0, 0};
  int32_t& id = ids[soft];
  if (id) return id;
  static bool started = false;
  if (!started) {
    StartBenchStore(4096);
    ImageUnitInit();
    HistoryUnitInit();
    started = true;
  }
  id = CreateImage(width, height, "bench", 72.0f, 0, 1);
  CreateLayer(id, width, height, 0, 0, 0, 0);
  images[id].currentlayer = 1;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + size_t(y));
    MemoryRowWrite(0, y, width * 4 - 1, images[id].layers[0].pixels, row.data());
  }
  if (soft) SoftSelection(id);
  return id;
}

void ClearBuffers() {
  while (ClipboardCount() > 0) DeleteClipboardBuffer(1);
}

void BM_Copy(benchmark::State& state) {
  const int32_t id = Fixture(state.range(0) != 0);
  for (auto _ : state) {
    clipboard_copy(id, false, false);
    state.PauseTiming();
    ClearBuffers();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4);
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Paste(benchmark::State& state) {
  const bool soft = state.range(0) != 0;
  const int32_t id = Fixture(soft);
  ClearBuffers();
  clipboard_copy(id, false, false);
  for (auto _ : state) {
    // Into the current layer; under a selection the paste also keeps it
    // for undo and drops it.
    keymodifiers = KMOD_LALT;
    clipboard_paste(id, 0);
    state.PauseTiming();
    keymodifiers = 0;
    EraseHistory(id);
    if (soft) SoftSelection(id);
    state.ResumeTiming();
  }
  ClearBuffers();
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4);
}
BENCHMARK(BM_Paste)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The render a whole-layer paste ends with (every pixel changed), alone:
// the paste's own work is BM_Paste less this.
void BM_PasteRender(benchmark::State& state) {
  const int32_t id = Fixture(false);
  for (auto _ : state) {
    InvalidateImage(id);
    waitwhilerender(id);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4);
}
BENCHMARK(BM_PasteRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwapPush(benchmark::State& state) {
  Fixture(false);  // the store
  const int64_t bytes = int64_t(width) * height * 4;
  std::vector<uint8_t> row(size_t(width) * 4, 9);
  for (auto _ : state) {
    state.PauseTiming();
    int32_t h = 0;
    if (AllocateMemory(h, bytes, width * 4) != 1) std::abort();
    for (int32_t y = 0; y < height; ++y) MemoryRowWrite(0, y, width * 4 - 1, h, row.data());
    state.ResumeTiming();
    ForceMemorySwap(h);
    state.PauseTiming();
    DeallocateMemory(h);
    state.ResumeTiming();
  }
}
// A few runs: the paused filling of each new block outweighs the push.
BENCHMARK(BM_SwapPush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Memcpy96(benchmark::State& state) {
  const size_t n = size_t(width) * height * 4;
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Memcpy96)->Unit(benchmark::kMillisecond)->UseRealTime();

// The X side, made once: the display given, else a private Xvfb, and a
// window for the clipboard. False when there is none (the dummy driver).
bool StartX() {
  static int32_t ready = 0;  // 1 running, -1 none
  static std::unique_ptr<testsupport::txserver> server;
  if (ready != 0) return ready > 0;
  ready = -1;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::strcmp(driver, "dummy") == 0) {
    std::printf("clipboard: SDL_VIDEODRIVER=dummy, the xclip runs are skipped\n");
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    server = std::make_unique<testsupport::txserver>(24);
    if (!server->ok) {
      std::printf("clipboard: no DISPLAY and no Xvfb, the xclip runs are skipped\n");
      return false;
    }
  }
  if (!caspeno_init() || !setscreenmode(startupwidth, startupheight, videoframeless, false)) {
    std::printf("clipboard: no X window, the xclip runs are skipped\n");
    return false;
  }
  clipboardimageproducer = ProduceClipboardImage;
  ready = 1;
  return true;
}

// The pictures the X runs offer: the layer, and a noise layer of 2400 x
// 2000 whose PNG (about 19 MB) passes the largest property, so that it goes
// in INCR chunks both ways.
constexpr int32_t noisewidth = 2400, noiseheight = 2000;

struct tpicture {
  int32_t id, w, h;
};

tpicture Picture(bool noise) {
  if (!noise) return {Fixture(false), width, height};
  static int32_t id = 0;
  if (id == 0) {
    Fixture(false);  // the store
    id = CreateImage(noisewidth, noiseheight, "noise", 72.0f, 0, 1);
    CreateLayer(id, noisewidth, noiseheight, 0, 0, 0, 0);
    images[id].currentlayer = 1;
    std::vector<uint8_t> row(size_t(noisewidth) * 4);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < noiseheight; ++y) {
      for (uint8_t& b : row) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
      }
      MemoryRowWrite(0, y, noisewidth * 4 - 1, images[id].layers[0].pixels, row.data());
    }
  }
  return {id, noisewidth, noiseheight};
}

// A picture's pixels as the clipboard offers them (alpha is opacity).
const std::vector<uint8_t>& PictureRgba(bool noise) {
  static std::vector<uint8_t> pictures[2];
  std::vector<uint8_t>& rgba = pictures[noise];
  if (!rgba.empty()) return rgba;
  const tpicture p = Picture(noise);
  rgba.resize(size_t(p.w) * size_t(p.h) * 4);
  for (int32_t y = 0; y < p.h; ++y)
    MemoryRowRead(0, y, p.w * 4 - 1, images[p.id].layers[0].pixels,
                  rgba.data() + size_t(y) * size_t(p.w) * 4);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = uint8_t(255 - rgba[i]);
  return rgba;
}

// The peer's coding: libpng's simplified writer with its defaults (every
// filter tried on every row, zlib's default level), the bytes our coder
// makes too.
std::string LibpngEncode(const uint8_t* rgba, int32_t w, int32_t h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w), image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) std::abort();
  out.resize(size);
  return out;
}

// What xclip -i holds: the picture PNG-coded, once.
const std::string& HeldPng(bool noise = false) {
  static std::string pngs[2];
  std::string& png = pngs[noise];
  if (png.empty()) {
    const tpicture p = Picture(noise);
    png = LibpngEncode(PictureRgba(noise).data(), p.w, p.h);
  }
  return png;
}

// Pumps our side until another program owns the clipboard.
bool WaitForOtherOwner(uint32_t before) {
  for (int32_t i = 0; i < 1000; ++i) {
    ProcessPendingMessages();
    if (ClipboardSequence() != before && !ClipboardIsOwn()) return true;
    usleep(5000);
  }
  return false;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const std::vector<std::string> xclipout = {"xclip", "-selection", "clipboard",
                                           "-t",    "image/png",  "-o"};
const std::vector<std::string> xclipin = {"xclip",     "-selection", "clipboard", "-t",
                                          "image/png", "-i",         "-quiet"};

// xclip reads our copy: the claim, the PNG made on request, the transfer.
void XclipReadsOurs(benchmark::State& state, bool noise) {
  if (!StartX()) {
    state.SkipWithError("no X display");
    return;
  }
  ClearBuffers();
  clipboard_copy(Picture(noise).id, false, false);
  size_t got = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ExportClipboard();
    std::string png;
    if (!testsupport::RunPumping(xclipout, "", png, 120000)) std::abort();
    state.SetIterationTime(Seconds(start));
    got = png.size();
    // The same bytes as the peer's.
    state.PauseTiming();
    if (png != HeldPng(noise)) std::abort();
    state.ResumeTiming();
  }
  ClearBuffers();
  state.counters["png_MB"] = double(got) / 1e6;
}

// The peer: the same pixels coded by libpng into the same bytes, held by
// xclip -i and read by xclip -o; the coding and the read timed.
void XclipReadsXclip(benchmark::State& state, bool noise) {
  if (!StartX()) {
    state.SkipWithError("no X display");
    return;
  }
  const std::vector<uint8_t>& rgba = PictureRgba(noise);
  const tpicture p = Picture(noise);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string png = LibpngEncode(rgba.data(), p.w, p.h);
    double seconds = Seconds(start);
    const uint32_t before = ClipboardSequence();
    testsupport::tbackground holder{testsupport::StartBackground(xclipin, png)};
    if (!WaitForOtherOwner(before)) std::abort();
    const auto read = std::chrono::steady_clock::now();
    std::string out;
    if (!testsupport::RunPumping(xclipout, "", out, 120000) || out != png) std::abort();
    seconds += Seconds(read);
    state.SetIterationTime(seconds);
  }
}

void BM_XclipReadsOurs(benchmark::State& state) { XclipReadsOurs(state, false); }
BENCHMARK(BM_XclipReadsOurs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_XclipReadsXclip(benchmark::State& state) { XclipReadsXclip(state, false); }
BENCHMARK(BM_XclipReadsXclip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The noise picture, sent in chunks.
void BM_XclipReadsOursIncr(benchmark::State& state) { XclipReadsOurs(state, true); }
BENCHMARK(BM_XclipReadsOursIncr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_XclipReadsXclipIncr(benchmark::State& state) { XclipReadsXclip(state, true); }
BENCHMARK(BM_XclipReadsXclipIncr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Our import of the picture xclip -i holds: the transfer, the decode, the
// new buffer.
void BM_ImportFromXclip(benchmark::State& state) {
  if (!StartX()) {
    state.SkipWithError("no X display");
    return;
  }
  const std::string& png = HeldPng();
  ClearBuffers();
  const uint32_t before = ClipboardSequence();
  testsupport::tbackground holder{testsupport::StartBackground(xclipin, png)};
  if (!WaitForOtherOwner(before)) std::abort();
  for (auto _ : state) {
    ImportSystemClipboard();
    state.PauseTiming();
    if (ClipboardCount() != 1) std::abort();
    ClearBuffers();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportFromXclip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: xclip -o of the same holder and a libpng decode to RGBA.
void BM_XclipAndLibpng(benchmark::State& state) {
  if (!StartX()) {
    state.SkipWithError("no X display");
    return;
  }
  const std::string& png = HeldPng();
  const uint32_t before = ClipboardSequence();
  testsupport::tbackground holder{testsupport::StartBackground(xclipin, png)};
  if (!WaitForOtherOwner(before)) std::abort();
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (auto _ : state) {
    std::string out;
    if (!testsupport::RunPumping(xclipout, "", out, 120000) || out != png) std::abort();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, out.data(), out.size())) std::abort();
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) std::abort();
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_XclipAndLibpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
