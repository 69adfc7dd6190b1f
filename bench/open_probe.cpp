// A cold open in a process of its own: starts the store with the editor's
// default budget and the format modules, reads one file into a new image as
// the editor does, and ends. The benchmarks start it as they start their
// peer programs, so the process start-up, the dynamic linking and the first
// touch of every page count as they count for the peers; a run on a 1 x 1
// file of the same kind gives the start-up to subtract.
//
//   bench_open_probe FOLDER FILE [shown]
//
// With "shown" the opened image is also composited whole, as its first
// picture is, so that the peak counts the composites the editor keeps.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"

int main(int argc, char** argv) {
  using namespace tobra;
  const bool shown = argc == 4 && std::string(argv[3]) == "shown";
  if (argc != 3 && !shown) {
    std::fprintf(stderr, "usage: bench_open_probe FOLDER FILE [shown]\n");
    return 2;
  }
  BenchScratchFolder();
  MemoryUnitInit();
  MaxMemoryUse = 512;  // the configuration's default
  if (CreateSwapFile() != 1) return 1;
  ImageUnitInit();
  FormatsInit();
  add_static();
  const int32_t image = ReadThroughModule(FindFormatForFile(argv[2]), argv[1], argv[2]);
  const bool opened = image && images[image].inuse && plugininfo.status;
  if (opened && shown) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
  // The picture stays until the process ends, as the peers' pictures do;
  // only the scratch folder (the swap file's marker) goes.
  std::error_code ec;
  std::filesystem::remove_all(BenchScratchFolder(), ec);
  return opened ? 0 : 1;
}
