// The native format through the host: a 4000 x 3000 image of four 8-bit RGB
// layers saved and read back, against zlib's own gz functions writing (level
// 9) and reading the exact uncompressed stream the save produced, in the
// same run. Each benchmark prints ours, the peer and their ratio, and the
// growth of the process's peak resident memory during our call beside the
// store's budget (the layers stream row by row through the store).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/formats.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace {

using namespace tobra;
using clockid = std::chrono::steady_clock;

constexpr int32_t width = 4000, height = 3000, layers = 4;

std::string folder;
int32_t format = 0;

double Seconds(clockid::time_point from) {
  return std::chrono::duration<double>(clockid::now() - from).count();
}

// Resident and peak resident memory in kB; the peak restarts at the resident
// size when reset.
int64_t Status(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Start(int32_t budgetmb) {
  folder = BenchScratchFolder();
  StartBenchStore(budgetmb);
  ImageUnitInit();
  ClearModuleTables();
  FormatsInit();
  add_static();
  format = FindFormatForFile("picture.tb");
}

void Stop() {
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse || images[i].layercount) DestroyImage(i);
  FreePluginParams(plugininfo);
  ClearModuleTables();
  ShutdownMemoryEngine();
}

// Four layers of a photograph-like content: smooth ramps with a little noise.
int32_t MakeImage() {
  const int32_t image = CreateImage(width, height, "bench", 300.0f, 3, 1);
  if (!image) return 0;
  std::vector<uint8_t> row(size_t(width) * 4);
  uint32_t seed = 1;
  for (int32_t k = 1; k <= layers; ++k) {
    if (k > 1 && CreateLayer(image, width, height, 0, 0, 0, 0) != k) return 0;
    const tlayer& l = images[image].layers[k - 1];
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t n = int32_t(seed >> 29);
        row[size_t(x) * 4 + 0] = uint8_t((x / 16 + k * 40 + n) & 255);
        row[size_t(x) * 4 + 1] = uint8_t((y / 12 + n) & 255);
        row[size_t(x) * 4 + 2] = uint8_t(((x + y) / 32 + k * 9) & 255);
        row[size_t(x) * 4 + 3] = uint8_t(k == 1 ? 0 : (x / 400) * 25);
      }
      MemoryWrite(row.data(), int64_t(row.size()), l.pixels, int64_t(y) * int64_t(row.size()));
    }
  }
  return image;
}

bool Save(int32_t image, const std::string& file) {
  auto lock = PluginRunLock();
  messagequeue.clear();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopwrite;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  return plugininfo.status != 0;
}

int32_t Open(const std::string& file) {
  auto lock = PluginRunLock();
  messagequeue.clear();
  const int32_t image = ReadThroughModule(format, folder, file);
  if (!image) return 0;
  if (!images[image].inuse || images[image].layercount != layers || !plugininfo.status) {
    DestroyImage(image);
    return 0;
  }
  return image;
}

// The uncompressed stream of a saved file.
std::vector<uint8_t> Inflate(const std::string& path) {
  std::vector<uint8_t> out;
  gzFile gz = gzopen(path.c_str(), "rb");
  std::vector<uint8_t> chunk(1 << 20);
  int got;
  while ((got = gzread(gz, chunk.data(), unsigned(chunk.size()))) > 0)
    out.insert(out.end(), chunk.data(), chunk.data() + got);
  gzclose(gz);
  return out;
}

// The peers: gzip at the module's level over the stream, and its reading.
void PeerWrite(const std::vector<uint8_t>& stream, const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "wb9");
  for (size_t at = 0; at < stream.size(); at += 1 << 20)
    gzwrite(gz, stream.data() + at, unsigned(std::min<size_t>(1 << 20, stream.size() - at)));
  gzclose(gz);
}
int64_t PeerRead(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  std::vector<uint8_t> chunk(1 << 20);
  int64_t total = 0;
  int got;
  while ((got = gzread(gz, chunk.data(), unsigned(chunk.size()))) > 0) total += got;
  gzclose(gz);
  return total;
}

void Report(benchmark::State& state, double ours, double peer, int64_t peakkb, int32_t budget,
            const char* what) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["zlib_s"] = peer / n;
  state.counters["ratio"] = ours / peer;
  state.counters["peak_growth_MB"] = double(peakkb) / 1024.0;
  state.counters["budget_MB"] = budget;
  std::printf("%s, budget %d MB: ours %.3f s, zlib %.3f s, ratio %.3f, peak growth %.1f MB\n", what,
              budget, ours / n, peer / n, ours / peer, double(peakkb) / 1024.0);
}

void BM_TbSave(benchmark::State& state) {
  const int32_t budget = int32_t(state.range(0));
  Start(budget);
  const int32_t image = MakeImage();
  if (!image || !Save(image, "first.tb")) state.SkipWithError("image or first save");
  const std::vector<uint8_t> stream = Inflate(folder + "/first.tb");
  double ours = 0, peer = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = Status("VmRSS:");
    ResetPeak();
    auto t = clockid::now();
    if (!Save(image, "ours.tb")) state.SkipWithError("save");
    ours += Seconds(t);
    peak = std::max(peak, Status("VmHWM:") - before);
    t = clockid::now();
    PeerWrite(stream, folder + "/peer.tb");
    peer += Seconds(t);
  }
  Report(state, ours, peer, peak, budget, "save");
  state.SetBytesProcessed(state.iterations() * int64_t(stream.size()));
  Stop();
}

void BM_TbRead(benchmark::State& state) {
  const int32_t budget = int32_t(state.range(0));
  Start(budget);
  const int32_t image = MakeImage();
  if (!image || !Save(image, "ours.tb")) state.SkipWithError("image or save");
  DestroyImage(image);
  double ours = 0, peer = 0;
  int64_t peak = 0, bytes = 0;
  for (auto _ : state) {
    const int64_t before = Status("VmRSS:");
    ResetPeak();
    auto t = clockid::now();
    const int32_t back = Open("ours.tb");
    ours += Seconds(t);
    peak = std::max(peak, Status("VmHWM:") - before);
    if (!back) state.SkipWithError("read");
    state.PauseTiming();
    DestroyImage(back);
    state.ResumeTiming();
    t = clockid::now();
    bytes = PeerRead(folder + "/ours.tb");
    peer += Seconds(t);
  }
  Report(state, ours, peer, peak, budget, "read");
  state.SetBytesProcessed(state.iterations() * bytes);
  Stop();
}

// The read in a new process (the open probe, with the editor's default
// budget) against `zcat` of the same file, both less their run on a file of
// one 1 x 1 layer (the start-up); processor time, page faults included.
void BM_TbReadProgram(benchmark::State& state) {
  Start(1024);
  const int32_t image = MakeImage();
  if (!image || !Save(image, "ours.tb")) state.SkipWithError("image or save");
  DestroyImage(image);
  const int32_t tiny = CreateImage(1, 1, "bench", 300.0f, 3, 1);
  if (!tiny || !Save(tiny, "tiny.tb")) state.SkipWithError("small image or save");
  DestroyImage(tiny);
  Stop();
  const std::string probe = OpenProbePath();
  double ours = 0, peer = 0, peak = 0, peerpeak = 0;
  for (auto _ : state) {
    const tprogramrun big = RunProgram({probe, folder, "ours.tb"});
    ours += big.processor - RunProgram({probe, folder, "tiny.tb"}).processor;
    peak = std::max(peak, big.peakmb);
    const tprogramrun zbig = RunProgram({"zcat", folder + "/ours.tb"});
    peer += zbig.processor - RunProgram({"zcat", folder + "/tiny.tb"}).processor;
    peerpeak = std::max(peerpeak, zbig.peakmb);
  }
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["zcat_s"] = peer / n;
  state.counters["ours_peak_MB"] = peak;
  state.counters["zcat_peak_MB"] = peerpeak;
  std::printf("read, new process: ours %.3f s, zcat %.3f s, ratio %.3f, peak %.1f MB (zcat %.1f)\n",
              ours / n, peer / n, ours / peer, peak, peerpeak);
}

// 1024 MB: the 192 MB of layers stay in memory; 64 MB: a third of them.
BENCHMARK(BM_TbSave)->Arg(1024)->Arg(64)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_TbRead)->Arg(1024)->Arg(64)->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_TbReadProgram)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  return 0;
}
