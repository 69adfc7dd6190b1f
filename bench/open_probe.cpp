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
//
//   bench_open_probe --libjpeg FILE [float]
//
// The peer of the JPEG open in the same kind of process: libjpeg decodes the
// file, with djpeg's default (the accurate integer) or the floating-point
// inverse DCT, into a picture of 4-byte pixels in fresh memory, each pixel
// written once: djpeg's work to the null device plus the pixels kept.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
// clang-format off: jpeglib.h needs stdio first
#include <jpeglib.h>
// clang-format on

#include "bench/bench_support.h"
#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"

namespace {

int LibjpegOpen(const char* path, bool floating) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_RGBX;
  d.dct_method = floating ? JDCT_FLOAT : JDCT_ISLOW;
  jpeg_start_decompress(&d);
  const size_t row = size_t(d.output_width) * 4;
  auto* picture = static_cast<uint8_t*>(std::malloc(row * d.output_height));
  auto* line = static_cast<uint8_t*>(std::malloc(row));
  if (!picture || !line) return 1;
  // Into one row as djpeg decodes, then the row into the picture, each
  // pixel written there once.
  while (d.output_scanline < d.output_height) {
    const size_t y = d.output_scanline;
    JSAMPROW r = line;
    jpeg_read_scanlines(&d, &r, 1);
    std::memcpy(picture + row * y, line, row);
  }
  std::free(line);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  // Kept to the end, as the picture of an open is.
  volatile uint8_t last = picture[row * d.output_height - 1];
  (void)last;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tobra;
  if (argc >= 3 && std::strcmp(argv[1], "--libjpeg") == 0)
    return LibjpegOpen(argv[2], argc == 4 && std::strcmp(argv[3], "float") == 0);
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
