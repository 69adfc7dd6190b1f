/*
 * Reads and writes black and white bitmaps packed eight pixels to a byte. Either direction works
 * on a file it opens itself or, when the run has a stream, on that stream, and then skips logging
 * the path and opening the file. The reader checks the two leading zero bytes and both sides
 * before it makes a layer, then expands each bit to a black or white pixel. The writer takes
 * palette indices from the optimized picture rather than colours from the layers, so it first
 * insists on a two-colour version without transparency. The options procedures only build the
 * lists of file extensions.
 */
#include "formats/wbmp/wbmp.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

// The largest side two bytes can hold at seven bits each: 127 * 128 + 127 = 16383.
constexpr int32_t wbmpmaxwrite = 0x3FFF;
constexpr const char* wbmpunsupported = "Unsupported Wireless Bitmap format or image too big.";

tformatstate& module = formatstates[formatwbmp];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// One side; 0 for a value of three or more bytes, and when the data ends.
int32_t ReadSide() {
  uint8_t first = 0, second = 0;
  if (!FormatReadAll(module, &first, 1)) return 0;
  if ((first & 0x80) == 0) return first;
  // A set top bit means another byte follows, so a second byte that has it announces a third.
  if (!FormatReadAll(module, &second, 1) || (second & 0x80) != 0) return 0;
  // The bytes 0x82 0x2C give 2 * 128 + 44 = 300.
  return (first & 0x7F) * 128 + second;
}

}  // namespace

// The value must lie in 0..16383 and out must have room for two bytes; 16384 would make the first
// byte 0x80 + 128, which wraps to 0. For example, 300 is written as 0x82 0x2C.
int32_t PutWbmpSide(uint8_t* out, int32_t value) {
  if (value < 128) {
    out[0] = uint8_t(value);
    return 1;
  }
  out[0] = uint8_t(0x80 + value / 128);
  out[1] = uint8_t(value % 128);
  return 2;
}

void ReadWbmp(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("wbmp: reading " + run.Path()).c_str());
  tformatfileclose closing{run};
  if (!run.stream && !FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, "Error while opening selected file.");
    return;
  }
  uint8_t head[2];
  if (!FormatReadAll(module, head, 2)) {
    PluginSetError(&sdk, n, "Error while reading image header.");
    return;
  }
  if (head[0] != 0 || head[1] != 0) {
    PluginSetError(&sdk, n, wbmpunsupported);
    return;
  }
  const int32_t width = ReadSide();
  // The height is not read after a bad width, since where it starts would be unknown; both cases
  // end in the same error below.
  const int32_t height = width ? ReadSide() : 0;
  ReportFileSize(module, uint64_t(width), uint64_t(height));
  if (width == 0 || height == 0) {
    PluginSetError(&sdk, n, wbmpunsupported);
    return;
  }
  const int32_t maxside = FormatMaxSide(module);
  // Checked before the layer and row buffers are made, so an oversized header costs no memory.
  if (width > maxside || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = width;
  img->height = height;
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  // Each row starts on a new byte: 10 pixels take 2 bytes, the last 6 bits being padding.
  const size_t rowbytes = size_t(width + 7) / 8;
  std::vector<uint8_t> bits(rowbytes), pixels(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    if (!FormatRowProgress(&sdk, n, y, height - 1)) return;
    // A short file is an error, not a picture with black rows after it.
    if (!FormatReadAll(module, bits.data(), rowbytes)) {
      PluginSetError(&sdk, n, "Error reading image data, file is truncated.");
      return;
    }
    for (int32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit is white.
      const uint8_t v = (bits[size_t(x) / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      uint8_t* d = &pixels[size_t(x) * 4];
      d[0] = d[1] = d[2] = v, d[3] = 0;
    }
    sdk.putrow(run.image, layer, 0, y, width - 1, pixels.data());
  }
  img->inuse = 1;
}

void WriteWbmp(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("wbmp: writing " + run.Path()).c_str());
  const tplginfo* r = sdk.instance[n];
  tplgimage* img = FormatImage(module);
  if (!img) return;
  // The palette checks below look at the settings of the first slice.
  const auto* slice = static_cast<const tplgslice*>(img->slices);
  // Without an optimized version: how to make one, or the way around.
  if (!img->optimdata) {
    PluginSetError(&sdk, n,
                   "WBMP files are made from the black and white optimized version of an image,;"
                   "and this image has none. Optimize it first (Image > Optimize to...),;"
                   "or save it as PNG or BMP.");
    return;
  }
  if (img->slicecount < 1 || !slice) {
    PluginSetError(&sdk, n, "Optimize your image to Black & White before saving as WBMP.");
    return;
  }
  // 65535 lies outside the palette's index range and stands for no transparent entry.
  if (slice->settings.transparentindex != 65535) {
    PluginSetError(&sdk, n, "WBMP format cannot handle transparency.");
    return;
  }
  if (slice->settings.palettesize != 2) {
    PluginSetError(&sdk, n, "WBMP format can handle only 2 colors, black and white.");
    return;
  }
  const tformatarea area = FormatWorkArea(img, r);
  const int32_t width = area.Width(), height = area.Height();
  // This limit is what lets PutWbmpSide manage with two bytes a side.
  if (width > wbmpmaxwrite || height > wbmpmaxwrite) {
    PluginSetError(&sdk, n, "You cannot save images bigger than 16k x 16k pixels in WBMP format.");
    return;
  }
  tformatfileclose closing{run};
  // Two zero bytes for the type and fixed header, then at most two bytes for each side, six in
  // all.
  uint8_t head[6] = {0, 0};
  int32_t used = 2;
  used += PutWbmpSide(head + used, width);
  used += PutWbmpSide(head + used, height);
  // The file is opened only after every check has passed, so a refused image does not overwrite an
  // existing file.
  if ((!run.stream && !FormatOpenFile(run, "wb")) || !FormatWriteAll(module, head, size_t(used))) {
    PluginSetError(&sdk, n, "Error creating output file and/or writing image header.");
    return;
  }
  const size_t rowbytes = size_t(width + 7) / 8;
  // The static_cast matters: with size_t(width) the compiler would take indices for a function
  // declaration.
  std::vector<uint8_t> indices(static_cast<size_t>(width)), bits(rowbytes);
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    // The optimized picture has one index per pixel over the full image width. In an image 100
    // wide with an area starting at (10, 5), row 2 begins at 7 * 100 + 10 = 710.
    const int64_t offset = int64_t(area.y1 + y) * img->width + area.x1;
    if (!sdk.readblock(img->optimdata, offset, indices.data(), width)) {
      PluginSetError(&sdk, n, "Error reading the optimized image.");
      return;
    }
    // Bits are only ever set below, so the previous row must be cleared first; this also leaves
    // the padding bits 0.
    std::memset(bits.data(), 0, rowbytes);
    for (int32_t x = 0; x < width; ++x)
      if (indices[size_t(x)] != 0) bits[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    if (!FormatWriteAll(module, bits.data(), rowbytes)) {
      PluginSetError(&sdk, n, "Error writing to file.");
      return;
    }
  }
  // Only a file opened here is closed here; a failure at this point still counts as a failed write
  // and leaves the image marked as modified.
  if (!run.stream && !FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing to file.");
    return;
  }
  img->modified = 0;
}

void WbmpOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadio(&sdk, n, "WBM Extension", 1, 1, 1);
  InsertRadio(&sdk, n, "WBMP Extension", 2, 1, 1);
  InsertRadio(&sdk, n, "WAP Extension", 3, 1, 1);
}

void WbmpWebOptions(int32_t n) {
  sdk.menubegin(0);
  for (const char* item : {"WBM", "WBMP", "WAP"}) sdk.menuadditem(item, 0);
  // The finished menu is collected after its last item and before InsertMenu, which needs it.
  void* menu = sdk.menuresult();
  ParamListClear(&sdk, n);
  InsertMenu(&sdk, n, "Extension:", 1, menu);
}

void WbmpAbout(int32_t) {
  sdk.aboutbox("Wireless Bitmap (*.wbm,wbmp,wap)", "Tobra format module",
               "Copyright the Tobra authors", "All rights reserved.",
               "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

}  // namespace tobra
