/*
 * Reads an uncompressed 256-colour picture into one layer of four-byte pixels and offers an about
 * box. ReadScx takes the file strictly in order: a ten-byte header, a 768-byte palette, then one
 * index byte per pixel, row after row. The sides are checked before an image is touched, and the
 * image is marked in use only after the last row. Error paths just set a message and return,
 * because tscxcall releases what the call holds.
 */
#include "formats/scx/scx.h"

#include <cstring>
#include <string>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

constexpr int32_t scxheadersize = 10;
constexpr int32_t scxpalettesize = 768;

tformatstate& module = formatstates[formatscx];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// Owns the file and the two row buffers of one call. It is made before the file is opened, so its
// destructor covers each return; the pointers start null because some returns come before the
// allocations.
struct tscxcall {
  uint8_t* indexes = nullptr;
  uint8_t* pixels = nullptr;
  ~tscxcall() {
    sdk.freemem(reinterpret_cast<void**>(&indexes));
    sdk.freemem(reinterpret_cast<void**>(&pixels));
    FormatCloseFile(run);
  }
};

}  // namespace

void ReadScx(int32_t n) {
  PluginLog(&sdk, n, ("scx: reading " + run.Path()).c_str());
  tscxcall call;
  uint8_t header[scxheadersize];
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, header, scxheadersize)) {
    PluginSetError(&sdk, n, "Cannot open file, it is probably corrupted.");
    return;
  }
  if (std::memcmp(header, "RIX3", 4) != 0) {
    PluginSetError(&sdk, n, "File has bad or has not ColoRIX format.");
    return;
  }
  if ((header[8] & 7) != 7 || header[9] != 0) {
    PluginSetError(&sdk, n, "ColoRIX format is supported only in 256 colors.");
    return;
  }
  // Both sides are little-endian 16-bit values: the bytes 0x40 and 0x01 give 320.
  const int32_t width = header[4] | header[5] << 8, height = header[6] | header[7] << 8;
  ReportFileSize(module, uint32_t(width), uint32_t(height));
  // The sides are outside input: refuse before any layer or buffer exists.
  const int32_t maxside = FormatMaxSide(module);
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = width;
  img->height = height;
  const int32_t layer = sdk.newlayer(run.image);
  uint8_t palette[scxpalettesize];
  if (!FormatReadAll(module, palette, scxpalettesize)) {
    PluginSetError(&sdk, n, "Error reading color palette from file.");
    return;
  }
  // The levels are 6-bit; the products wrap as bytes, as the format's own
  // viewers show a level above 63.
  for (uint8_t& level : palette) level = uint8_t(level * 4);
  sdk.getmem(reinterpret_cast<void**>(&call.indexes), width);
  sdk.getmem(reinterpret_cast<void**>(&call.pixels), int64_t(width) * 4);
  if (!layer || !call.indexes || !call.pixels || img->layercount < 1) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  const int32_t handle = img->layers[0].pixels;
  const int64_t rowbytes = int64_t(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    if (!FormatRowProgress(&sdk, n, y + 1, height)) return;
    if (!FormatReadAll(module, call.indexes, size_t(width))) {
      PluginSetError(&sdk, n, "Error reading data from file.");
      return;
    }
    for (int32_t x = 0; x < width; ++x) {
      // Three palette bytes per index: index 255 starts at 765 and ends at 767, the last byte of
      // the palette, so a pixel byte cannot reach past it.
      const uint8_t* c = palette + call.indexes[x] * 3;
      uint8_t* d = call.pixels + int64_t(x) * 4;
      d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = 0;
    }
    sdk.writeblock(call.pixels, rowbytes, handle, y * rowbytes);
  }
  img->inuse = 1;
}

void ScxAbout(int32_t) { FormatAboutBox(module, "ColoRIX (*.scx,sct,sci)"); }

}  // namespace tobra
