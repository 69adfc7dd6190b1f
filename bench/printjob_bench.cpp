// The print job of a 3000 x 2000 8-bit RGBA picture (a photograph-like
// field, a transparent band across it), one thread, processor time: the
// PostScript page of the merged picture in colour on A4, written to a file
// as "Print to file" writes it, against ImageMagick's ps: writer on the same
// pixels (`convert -limit thread 1 rgba:... -background white -alpha remove
// epsf:file`: the system's policy refuses the ps: name, epsf: is the same
// writer with its level 1 hex image; its start-up and the reading of the
// raw file subtracted by a run that only reads it). Every iteration runs
// both, in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/paired_runs.h"
#include "exchange/printing.h"
#include "image/image.h"

namespace {

using namespace tobra;
namespace fs = std::filesystem;

constexpr int32_t width = 3000, height = 2000;

std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> r(size_t(width) * 4);
  uint32_t noise = uint32_t(y) * 2654435761u + 7;
  for (int32_t x = 0; x < width; ++x) {
    noise = noise * 1103515245u + 12345u;
    const int32_t grain = int32_t(noise >> 29) - 4;
    const double fx = x / double(width), fy = y / double(height);
    uint8_t* p = &r[size_t(x) * 4];
    p[0] =
        uint8_t(std::clamp(int32_t(127.5 + 120 * std::sin(6.0 * fx + 2.0 * fy)) + grain, 0, 255));
    p[1] =
        uint8_t(std::clamp(int32_t(127.5 + 120 * std::sin(4.0 * fy - 3.0 * fx)) + grain, 0, 255));
    p[2] = uint8_t(std::clamp(int32_t(255 * fx * fy) + grain, 0, 255));
    p[3] = y >= 900 && y < 1100 ? uint8_t(x * 255 / width) : 0;  // transparency, 0 opaque
  }
  return r;
}

int32_t Picture() {
  static const int32_t id = [] {
    const int32_t image = RenderedBenchImage(width, height, Row);
    printerlist.clear();
    tprinter p;
    p.name = "bench";
    p.colour = 1;
    printerlist.push_back(p);
    printstate = tprintstate{};
    printstate.image = image;
    printstate.printer = 1;
    printstate.colour = 2;
    return image;
  }();
  return id;
}

double OursRun() {
  const std::string path = BenchScratchFolder() + "/ours.ps";
  const double t = ProcessSeconds();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const bool ok = fd >= 0 && WritePrintJob(fd, Picture(), printstate);
  if (fd < 0 || close(fd) != 0 || !ok) std::abort();
  return ProcessSeconds() - t;
}

double MagickRun() {
  AllowMagickMemory();
  const std::string& raw = BenchRawFile(height, Row);
  const std::vector<std::string> read = {"/usr/bin/convert",
                                         "-limit",
                                         "thread",
                                         "1",
                                         "-size",
                                         std::to_string(width) + "x" + std::to_string(height),
                                         "-depth",
                                         "8",
                                         "rgba:" + raw};
  std::vector<std::string> work = read, only = read;
  work.insert(work.end(), {"-background", "white", "-alpha", "remove",
                           "epsf:" + BenchScratchFolder() + "/magick.ps"});
  only.push_back("null:");
  const double worked = RunProgram(work).processor, readonly = RunProgram(only).processor;
  return worked - readonly;
}

void BM_PrintJob(benchmark::State& state) {
  Picture();
  std::vector<tpairedside> sides = {
      {"ours, the PostScript job to a file", "ours_s", OursRun, true, {}},
      {"convert ps: (as epsf:), start-up, read off", "magick_s", MagickRun, false, {}},
  };
  RunPaired(state, "Print job of 3000 x 2000 RGBA", sides);
  std::error_code ec;
  state.counters["ours_MB"] = double(fs::file_size(BenchScratchFolder() + "/ours.ps", ec)) / 1e6;
  state.counters["magick_MB"] =
      double(fs::file_size(BenchScratchFolder() + "/magick.ps", ec)) / 1e6;
}
BENCHMARK(BM_PrintJob)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchScratchFolder(), ec);
  return 0;
}
