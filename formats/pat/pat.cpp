/*
 * Opens a GIMP pattern file as a new image of one layer. The read goes from the header's fixed
 * fields to its name and then to the pixel rows, and each step relies on the checks before it:
 * sizes are compared with the file's length before the image is touched. Rows pass from the file
 * through two buffers into the layer, and the image is marked in use only after the last one.
 */
#include "formats/pat/pat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatpat];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

constexpr const char* headertext = "Error reading file header.";

}  // namespace

void ReadGimpPattern(int32_t n) {
  PluginLog(&sdk, n, ("pat: reading " + run.Path()).c_str());
  tformatfileclose closer{run};
  uint8_t head[56] = {};
  // Stays -1 when the file does not open or seek, so the one test below covers that and a file too
  // short for the fixed fields.
  int64_t size = -1;
  if (FormatOpenFile(run, "rb") && std::fseek(run.file, 0, SEEK_END) == 0) {
    size = std::ftell(run.file);
    std::rewind(run.file);
  }
  if (size < 24 || !FormatReadAll(module, head, 24)) {
    PluginSetError(&sdk, n, headertext);
    return;
  }
  const int64_t headersize = GetBE32(head), width = GetBE32(head + 8), height = GetBE32(head + 12),
                depth = GetBE32(head + 16);
  if (headersize < 24 || headersize > size) {
    PluginSetError(&sdk, n, headertext);
    return;
  }
  if (std::memcmp(head + 20, "GPAT", 4) != 0) {
    PluginSetError(&sdk, n, "File is corrupt or not correct format.");
    return;
  }
  if (depth != 3) {
    PluginSetError(&sdk, n, "Unsupported color depth.");
    return;
  }
  // The name fills the header after its fixed fields; at most 32 bytes
  // of it are looked at.
  const size_t namebytes = size_t(std::min<int64_t>(headersize - 24, 32));
  if (!FormatReadAll(module, head + 24, namebytes) ||
      std::fseek(run.file, long(headersize), SEEK_SET) != 0) {
    PluginSetError(&sdk, n, headertext);
    return;
  }
  ReportFileSize(module, uint64_t(width), uint64_t(height));
  const int32_t maxside = FormatMaxSide(module);
  if (width < 1 || height < 1 || width > maxside || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  // Made after the side limits, so a huge header value does not enter the product; 64 x 64 pixels
  // need 12288 bytes after the header. Extra bytes at the end are accepted.
  if (size - headersize < width * height * 3) {
    PluginSetError(&sdk, n, "Error reading from file.");
    return;
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  const std::string name(reinterpret_cast<const char*>(head + 24),
                         strnlen(reinterpret_cast<const char*>(head + 24), namebytes));
  // One byte is kept back for the closing zero, so a long name is cut to fit.
  const size_t kept = std::min(name.size(), sizeof img->name - 1);
  std::memcpy(img->name, name.data(), kept);
  img->name[kept] = 0;
  img->width = int32_t(width);
  img->height = int32_t(height);
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  // The fourth byte of each pixel starts as 0 and is not written again, so every row goes out
  // fully opaque.
  std::vector<uint8_t> filerow(size_t(width) * 3), row(size_t(width) * 4, 0);
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (!FormatRowProgress(&sdk, n, y, int32_t(height) - 1)) return;
    if (!FormatReadAll(module, filerow.data(), filerow.size())) {
      PluginSetError(&sdk, n, "Error reading from file.");
      return;
    }
    for (size_t x = 0; x < size_t(width); ++x) std::memcpy(&row[x * 4], &filerow[x * 3], 3);
    sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, row.data());
  }
  img->inuse = 1;
}

void GimpPatternAbout(int32_t) { FormatAboutBox(module, "Gimp Pattern (*.pat)"); }

}  // namespace tobra
