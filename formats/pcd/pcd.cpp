/*
 * Opens a Photo CD picture at the largest of three fixed resolutions that the file is long enough
 * to hold. The file's length alone picks the level, and its table entry then gives the sides and
 * the place to read from. Luma and chroma come in blocks of two rows, are turned into RGB pixel by
 * pixel and stored in a single layer. No header field is examined on the way.
 */
#include "formats/pcd/pcd.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatpcd];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// One resolution: its sides in pixels and the byte at which its data starts.
struct tpcdlevel {
  int32_t width, height;
  int64_t offset;
};
// The levels stored as plain luma and chroma, where each is read.
constexpr tpcdlevel pcdlevels[] = {{192, 128, 8192}, {384, 256, 47104}, {768, 512, 196608}};

// The value is brought into 0 to 255 before the cast, since converting a float outside the
// target's range is undefined.
uint8_t Clamp(float v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); }

}  // namespace

// Chroma is centred on 156 for c1 and 137 for c2; at these values all three colours equal the
// scaled luma. A y of 100 then gives 140.7, stored as 141.
void YccToRgb(uint8_t y, uint8_t c1, uint8_t c2, uint8_t& red, uint8_t& green, uint8_t& blue) {
  const float l = 1.407488f * float(y);
  const float b = float(int32_t(c1) - 156), r = float(int32_t(c2) - 137);
  red = Clamp(l + 1.3230336f * r);
  green = Clamp(l - 0.3954176f * b - 0.67392f * r);
  blue = Clamp(l + 2.0360448f * b);
}

// A level takes 3 / 2 bytes a pixel: the first ends at 8192 + 36864 = 45056, the second at 194560,
// the third at 786432. A file of 200000 bytes thus has 2. The table must stay in rising order, as
// the count stops at the first level that does not fit.
int32_t PcdLevels(int64_t filesize) {
  int32_t count = 0;
  for (const tpcdlevel& l : pcdlevels) {
    if (l.offset + int64_t(l.width) * l.height * 3 / 2 > filesize) break;
    ++count;
  }
  return count;
}

void ReadPcd(int32_t n) {
  PluginLog(&sdk, n, ("pcd: reading " + run.Path()).c_str());
  tformatfileclose closer{run};
  int64_t size = -1;
  if (FormatOpenFile(run, "rb") && std::fseek(run.file, 0, SEEK_END) == 0)
    size = std::ftell(run.file);
  if (size < 0) {
    char text[256];
    SubstituteArg(text, "Error opening image file \"%s\"", run.Path().c_str());
    PluginSetError(&sdk, n, text);
    return;
  }
  const int32_t levels = PcdLevels(size);
  const std::string count = std::to_string(levels);
  char text[256];
  if (levels == 0) {
    SubstituteArg(text, "Error while reading data from file (%s).", count.c_str());
    PluginSetError(&sdk, n, text);
    return;
  }
  // Each level covers the smaller ones before it: only the largest counts.
  const tpcdlevel& l = pcdlevels[levels - 1];
  ReportFileSize(module, uint64_t(l.width), uint64_t(l.height));
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = l.width;
  img->height = l.height;
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  if (std::fseek(run.file, long(l.offset), SEEK_SET) != 0) {
    SubstituteArg(text, "Error while reading data from file (%s).", count.c_str());
    PluginSetError(&sdk, n, text);
    return;
  }
  const size_t w = size_t(l.width);
  // One block is two luma rows of w bytes and two chroma rows of w / 2, so 3 * w in all. For a
  // width of 768 that is 2304 bytes, with C1 at 1536 and C2 at 1920.
  std::vector<uint8_t> pair(w * 3), row(w * 4, 0);
  for (int32_t p = 0; p < l.height / 2; ++p) {
    if (!FormatRowProgress(&sdk, n, p, l.height / 2 - 1)) return;
    if (!FormatReadAll(module, pair.data(), pair.size())) {
      SubstituteArgs2(text, "Error while reading data from file (%s,%s).", count.c_str(),
                      std::to_string(p).c_str());
      PluginSetError(&sdk, n, text);
      return;
    }
    // Two rows of luma share one row of chroma: C1 then C2, one value a
    // pair of pixels.
    const uint8_t* chroma = &pair[w * 2];
    // Both rows use the same chroma, and x / 2 gives pixels 0 and 1 the same value, so each chroma
    // sample colours a square of 2 x 2 pixels.
    for (int32_t half = 0; half < 2; ++half) {
      const uint8_t* luma = &pair[w * size_t(half)];
      for (size_t x = 0; x < w; ++x)
        YccToRgb(luma[x], chroma[x / 2], chroma[w / 2 + x / 2], row[x * 4], row[x * 4 + 1],
                 row[x * 4 + 2]);
      sdk.putrow(run.image, layer, 0, 2 * p + half, l.width - 1, row.data());
    }
  }
  img->inuse = 1;
}

void PcdAbout(int32_t) { FormatAboutBox(module, "Kodak PCD (*.pcd)"); }

}  // namespace tobra
