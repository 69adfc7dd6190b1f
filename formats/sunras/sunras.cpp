/*
 * Reads and writes uncompressed 24- and 32-bit Sun rasters, with big-endian headers of eight
 * 32-bit fields. ReadRas refuses what it cannot place (other depths, other types, a colour map,
 * sides out of range) before it makes a layer, then converts one file row at a time into the
 * editor's four-byte pixels. WriteRas fills the header from the merged image and leaves the rows
 * to WriteMergedRows, which gets RasRow24 or RasRow32 as its converter. The depth comes from the
 * radio choice that RasOptions sets up.
 */
#include "formats/sunras/sunras.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

constexpr uint32_t rasmagic = 0x59A66A95;
constexpr int32_t rasheadersize = 32;

tformatstate& module = formatstates[formatras];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// Rows end on a 16-bit boundary.
int64_t RowLength(int32_t width, int32_t depth) {
  // Five pixels at 24 bits take 15 bytes and are padded to 16; at 32 bits the length is already
  // even and nothing is added.
  const int64_t n = int64_t(width) * (depth / 8);
  return n + (n & 1);
}

// Owns the file and the two buffers of one call: every path releases them.
struct trascall {
  uint8_t* filerow = nullptr;
  uint8_t* pixelrow = nullptr;
  ~trascall() {
    sdk.freemem(reinterpret_cast<void**>(&filerow));
    sdk.freemem(reinterpret_cast<void**>(&pixelrow));
    FormatCloseFile(run);
  }
};

}  // namespace

void ReadRas(int32_t n) {
  PluginLog(&sdk, n, ("ras: reading " + run.Path()).c_str());
  trascall call;
  uint8_t header[rasheadersize];
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, header, rasheadersize)) {
    PluginSetError(&sdk, n, "Error while reading image header.");
    return;
  }
  if (GetBE32(header) != rasmagic) {
    PluginSetError(&sdk, n, "This is not a Sun Rasterfile Format image.");
    return;
  }
  // Kept unsigned until checked: a side of 2^31 or more would turn negative as int32_t, but here
  // it simply exceeds maxside. The casts to int32_t further down rely on that check.
  const uint32_t width = GetBE32(header + 4), height = GetBE32(header + 8);
  ReportFileSize(module, width, height);
  const uint32_t depth = GetBE32(header + 12), type = GetBE32(header + 20);
  const uint32_t maplength = GetBE32(header + 28);
  if (depth != 24 && depth != 32) {
    PluginSetError(&sdk, n, "Unsupported pixel depth.");
    return;
  }
  // Type 3 is the same uncompressed layout with red first, the form other
  // writers (ImageMagick) use.
  if (type != 0 && type != 1 && type != 3) {
    PluginSetError(&sdk, n, "Compressed and experimental RAS files not supported yet.");
    return;
  }
  if (maplength != 0) {
    PluginSetError(&sdk, n, "Unexpected colormap, cannot determine image data position in file.");
    return;
  }
  // The sides are outside input: refuse before any layer or buffer exists.
  const uint32_t maxside = uint32_t(FormatMaxSide(module));
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = int32_t(width);
  img->height = int32_t(height);
  const int32_t layer = sdk.newlayer(run.image);
  const int64_t rowlength = RowLength(int32_t(width), int32_t(depth));
  sdk.getmem(reinterpret_cast<void**>(&call.filerow), rowlength);
  sdk.getmem(reinterpret_cast<void**>(&call.pixelrow), int64_t(width) * 4);
  if (!layer || !call.filerow || !call.pixelrow) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  const int32_t bytes = int32_t(depth / 8);
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (!FormatRowProgress(&sdk, n, y, int32_t(height) - 1)) return;
    if (!FormatReadAll(module, call.filerow, size_t(rowlength))) {
      PluginSetError(&sdk, n, "Error reading image data, file is corrupted.");
      return;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* s = call.filerow + int64_t(x) * bytes;
      uint8_t* d = call.pixelrow + int64_t(x) * 4;
      // A 32-bit pixel starts with its opacity byte, so the colours begin one byte later.
      const uint8_t* c = depth == 24 ? s : s + 1;
      if (type == 3) {
        d[0] = c[0], d[1] = c[1], d[2] = c[2];
      } else {
        d[0] = c[2], d[1] = c[1], d[2] = c[0];
      }
      // The editor stores transparency, the file opacity: a file byte of 255 becomes 0, fully
      // opaque. A 24-bit file has no such byte and gives opaque pixels.
      d[3] = depth == 24 ? 0 : uint8_t(255 - s[0]);
    }
    sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, call.pixelrow);
  }
  img->inuse = 1;
}

namespace {

// File rows keep blue, green, red; 32-bit rows put the opacity first.
void RasRow24(const uint8_t* s, uint8_t* d, int32_t width) {
  // The source advances by four bytes and the target by three, so the transparency byte is
  // dropped.
  for (int32_t x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
}
// Undoes what ReadRas does for types 0 and 1: transparency 0 is written as opacity 255, in front
// of blue, green and red.
void RasRow32(const uint8_t* s, uint8_t* d, int32_t width) {
  for (int32_t x = 0; x < width; ++x, s += 4, d += 4)
    d[0] = uint8_t(255 - s[3]), d[1] = s[2], d[2] = s[1], d[3] = s[0];
}

}  // namespace

void WriteRas(int32_t n) {
  PluginLog(&sdk, n, ("ras: writing " + run.Path()).c_str());
  tplgimage* img = FormatRgb8Image(module, n);
  if (!img) return;
  // The choice 2 is the value RasOptions gives its alpha button; the default 1 means 24 bits.
  const int32_t depth = FormatRadioChoice(module, n, 1, 1, 2) == 2 ? 32 : 24;
  const int32_t width = img->width, height = img->height;
  const int64_t rowlength = RowLength(width, depth);
  // Not cleared, so each of the eight fields below has to be written.
  uint8_t header[rasheadersize];
  PutBE32(header, rasmagic);
  PutBE32(header + 4, uint32_t(width));
  PutBE32(header + 8, uint32_t(height));
  PutBE32(header + 12, uint32_t(depth));
  PutBE32(header + 16, uint32_t(rowlength * height));
  // Type 1 goes with blue first, the order both row converters produce; type 3 would make ReadRas
  // swap red and blue.
  PutBE32(header + 20, 1);
  PutBE32(header + 24, 0);
  PutBE32(header + 28, 0);
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, header, rasheadersize)) {
    // No guard object owns the file in this function, so it is closed by hand before the error is
    // set.
    FormatCloseFile(run);
    PluginSetError(&sdk, n, "Error writing image header.");
    return;
  }
  // The pad byte of odd rows stays zero: the row conversions never reach it.
  WriteMergedRows(module, n, img, rowlength, false, depth == 24 ? RasRow24 : RasRow32,
                  "Error writing image data, disk may be full.");
}

void RasOptions(int32_t n) {
  ParamListClear(&sdk, n);
  // The numbers 1 and 2 are what WriteRas compares with; change them in both places.
  InsertRadioEx(&sdk, n, "RGB 8-bit", 1, 1, 1, 0);
  InsertRadioEx(&sdk, n, "RGB 8-bit+Alpha", 2, 1, 1, 0);
}

void RasAbout(int32_t) { FormatAboutBox(module, "Sun RasterFile Format (*.ras)"); }

}  // namespace tobra
