/*
 * Converts between a fill pattern file and an image, one row at a time. Both directions work on
 * the image and file held in the module's shared run, so neither takes them as arguments. Writing
 * builds the whole header in memory, with the name and a small preview, and then streams the
 * merged picture as three-byte pixels. Reading lets ParsePatternHeader check the header and find
 * the pixels, then widens each row to four bytes and puts it into a new layer. A failed step sets
 * an error and returns before the image is marked as saved or in use.
 */
#include "formats/ttx/ttx.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formatmodule.h"
#include "system/resources.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatttx];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

constexpr int32_t previewside = 23;

// Low byte first whatever the machine's own order: 768 (0x300) becomes 00 03 00 00.
void PutLE32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

}  // namespace

void WriteTtx(int32_t n) {
  PluginLog(&sdk, n, ("ttx: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(module);
  if (!img) return;
  const int32_t width = img->width, height = img->height;
  if (width > maxpatternwidth || height > maxpatternheight) {
    PluginSetError(&sdk, n, "Tobra texture cannot be larger than 768x512 points.");
    return;
  }
  // The name ends with a byte the pattern loader does not take as part of
  // it (a zero), so the list shows the whole name.
  std::string name =
      std::string(img->name) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
  // The length byte also counts the closing zero, so 254 characters is the longest name that still
  // fits: 254 + 1 = 255.
  name.resize(std::min<size_t>(name.size(), 254));
  std::vector<uint8_t> head(21 + name.size() + 1 + size_t(previewside * previewside * 3));
  std::memcpy(head.data(), "TTX\x1a", 4);
  PutLE32(&head[4], previewside);
  PutLE32(&head[8], previewside);
  PutLE32(&head[12], width);
  PutLE32(&head[16], height);
  head[20] = uint8_t(name.size() + 1);
  std::memcpy(&head[21], name.data(), name.size());
  head[21 + name.size()] = 0;
  // The preview samples the current layer at the nearest pixel of each of
  // its 23 x 23 points (the sides are never ties: 23 is prime).
  uint8_t* preview = &head[22 + name.size()];
  // Layers count from 1; the inner max keeps the clamp's upper bound from falling below its lower
  // one when the layer count is 0.
  const int32_t layer = std::clamp(img->currentlayer, 1, std::max(img->layercount, 1));
  for (int32_t r = 0; r < previewside; ++r)
    for (int32_t s = 0; s < previewside; ++s) {
      // Width 768 and s = 22 give (33792 + 23) / 46 = 735. On very narrow images the rounding can
      // reach the width itself (width 1, s = 22 gives 1), hence the min.
      const int32_t x = std::min((2 * s * width + previewside) / (2 * previewside), width - 1);
      const int32_t y = std::min((2 * r * height + previewside) / (2 * previewside), height - 1);
      uint8_t colour[64] = {};
      sdk.getpixel(run.image, layer, x, y, colour);
      std::memcpy(preview, colour, 3);
      preview += 3;
    }
  tformatfileclose closer{run};
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, head.data(), head.size())) {
    PluginSetError(&sdk, n, "Error writing to file.");
    return;
  }
  std::vector<uint8_t> merged(size_t(width) * 4), row(size_t(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    // Offset and length are in bytes, four to a pixel; the fourth is dropped when the row is
    // packed.
    sdk.mergedread(run.image, int64_t(y) * width * 4, merged.data(), int64_t(width) * 4);
    for (int32_t x = 0; x < width; ++x) std::memcpy(&row[size_t(x) * 3], &merged[size_t(x) * 4], 3);
    if (!FormatWriteAll(module, row.data(), row.size())) {
      PluginSetError(&sdk, n, "Error writing data to file.");
      return;
    }
  }
  // Closed explicitly because buffered data can still fail to reach the disk here; only after that
  // does the image count as saved.
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing data to file.");
    return;
  }
  img->modified = 0;
}

void ReadTtx(int32_t n) {
  PluginLog(&sdk, n, ("ttx: reading " + run.Path()).c_str());
  tformatfileclose closer{run};
  // The header and preview as the start-up loader reads them: the same
  // checks, the same offset of the pixels.
  constexpr size_t headerlimit = 21 + 255 + size_t(maxpatternpreview) * maxpatternpreview * 3;
  std::string data(headerlimit, '\0');
  // Stays -1 when the file cannot be opened or sought, which the test below turns into an error.
  int64_t size = -1;
  if (FormatOpenFile(run, "rb") && std::fseek(run.file, 0, SEEK_END) == 0) {
    size = std::ftell(run.file);
    std::rewind(run.file);
  }
  tpattern pattern;
  if (size < 0) {
    PluginSetError(&sdk, n, "Error reading from file.");
    return;
  }
  // A small pattern can be shorter than the largest possible header, so the buffer is cut to what
  // was really read.
  data.resize(FormatReadSome(module, data.data(), data.size()));
  // The header read may have run on into the pixels, so the position is set back to their start.
  if (!ParsePatternHeader(data, size, pattern) ||
      std::fseek(run.file, long(pattern.dataoffset), SEEK_SET) != 0) {
    PluginSetError(&sdk, n, "Error reading from file.");
    return;
  }
  ReportFileSize(module, uint64_t(pattern.width), uint64_t(pattern.height));
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = pattern.width;
  img->height = pattern.height;
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  // The fourth byte of each pixel is zeroed once here and not touched by the row loop.
  std::vector<uint8_t> filerow(size_t(pattern.width) * 3), row(size_t(pattern.width) * 4, 0);
  for (int32_t y = 0; y < pattern.height; ++y) {
    if (!FormatRowProgress(&sdk, n, y, pattern.height - 1)) return;
    if (!FormatReadAll(module, filerow.data(), filerow.size())) {
      PluginSetError(&sdk, n, "Error reading data from file.");
      return;
    }
    for (size_t x = 0; x < size_t(pattern.width); ++x) std::memcpy(&row[x * 4], &filerow[x * 3], 3);
    sdk.putrow(run.image, layer, 0, y, pattern.width - 1, row.data());
  }
  // Reached only when every row has been stored; a stopped or failed read leaves the flag as it
  // was.
  img->inuse = 1;
}

void TtxAbout(int32_t) {
  sdk.aboutbox("Tobra32 Pattern (*.ttx)", "Tobra format module", "Copyright the Tobra authors",
               "All rights reserved.", "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

}  // namespace tobra
