/*
 * Loads uncompressed true-colour Targa files into a new layer and saves the merged picture as 16,
 * 24 or 32 bits a pixel. Reading checks the header before it touches the image, then converts row
 * by row and marks the image in use only at the end. Writing turns the dialog's choice into a
 * pixel size and a row converter, which it hands to the shared row writer. Both directions swap
 * red with blue and turn opacity into its complement, and both work on the one module state bound
 * below.
 */
#include "formats/tga/tga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

constexpr int32_t tgaheadersize = 18;
constexpr const char* tgareaderror = "Error reading from file";

tformatstate& module = formatstates[formattga];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// Low byte first whatever the machine's byte order: 0x34, 0x12 gives 0x1234.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

void ReadTga(int32_t n) {
  PluginLog(&sdk, n, ("tga: reading " + run.Path()).c_str());
  tformatfileclose closing{run};
  uint8_t header[tgaheadersize];
  // Three bytes reach the type field, so a short file of another type is refused for its type, not
  // as a read error.
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, header, 3)) {
    PluginSetError(&sdk, n, tgareaderror);
    return;
  }
  if (header[2] != 2) {
    PluginSetError(&sdk, n, "Unsupported Targa image format...");
    return;
  }
  if (!FormatReadAll(module, header + 3, tgaheadersize - 3)) {
    PluginSetError(&sdk, n, tgareaderror);
    return;
  }
  const int32_t idlength = header[0], maptype = header[1];
  // Words are taken as signed: 0xFFFF becomes -1, which adds no colour map bytes here and fails
  // the side check below.
  const int32_t maplength = int16_t(Word(header + 5)), mapbits = header[7];
  const int32_t width = int16_t(Word(header + 12)), height = int16_t(Word(header + 14));
  const int32_t depth = header[16];
  const bool topfirst = (header[17] & 0x20) != 0;
  ReportFileSize(module, uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)));
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
    PluginSetError(&sdk, n, "Unsupported RGB components bit depth...");
    return;
  }
  // The sides are outside input: refuse before any layer or buffer exists.
  const int32_t maxside = FormatMaxSide(module);
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  // Pixels start after the header, the id text and any colour map: 10 id bytes and 256 entries of
  // 24 bits put them at 18 + 10 + 768 = 796.
  int64_t skip = idlength;
  if (maptype == 1 && maplength > 0) {
    const int32_t entry = mapbits == 15 || mapbits == 16 ? 2
                          : mapbits == 24                ? 3
                          : mapbits == 32                ? 4
                                                         : 0;
    if (entry == 0) {  // without an entry size the pixels cannot be found
      PluginSetError(&sdk, n, "Unsupported Targa image format...");
      return;
    }
    skip += int64_t(maplength) * entry;
  }
  if (std::fseek(run.file, long(tgaheadersize + skip), SEEK_SET) != 0) {
    PluginSetError(&sdk, n, tgareaderror);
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
  // A 15-bit pixel still fills two bytes, where depth / 8 would give one.
  const int32_t bytes = depth <= 16 ? 2 : depth / 8;
  std::vector<uint8_t> filerow(size_t(width) * bytes), pixels(size_t(width) * 4);
  for (int32_t i = 0; i < height; ++i) {
    if (!FormatRowProgress(&sdk, n, i, height - 1)) return;
    // A short file is an error, not an image with transparent rows.
    if (!FormatReadAll(module, filerow.data(), filerow.size())) {
      PluginSetError(&sdk, n, tgareaderror);
      return;
    }
    const uint8_t* s = filerow.data();
    uint8_t* d = pixels.data();
    for (int32_t x = 0; x < width; ++x, s += bytes, d += 4) {
      if (bytes == 2) {
        const uint32_t v = Word(s);
        // Five bits scale by 8, so 31 becomes 248, and the word's top bit is ignored: 0x7C00 reads
        // as 248, 0, 0.
        d[0] = uint8_t((v >> 10 & 31) * 8), d[1] = uint8_t((v >> 5 & 31) * 8);
        d[2] = uint8_t((v & 31) * 8), d[3] = 0;
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        // The layer holds transparency: file alpha 255 is stored as 0, fully opaque.
        d[3] = bytes == 4 ? uint8_t(255 - s[3]) : 0;
      }
    }
    // Without the top-first bit, file row 0 of a 100-row image lands in row 99.
    sdk.putrow(run.image, layer, 0, topfirst ? i : height - 1 - i, width - 1, pixels.data());
  }
  // Set last, so a read that fails midway never reaches it.
  img->inuse = 1;
}

namespace {

// File rows keep blue, green, red (5 bits each in HiColor words), then the
// opacity in 32-bit rows.
void TgaRow16(const uint8_t* s, uint8_t* d, int32_t width) {
  // Division by 8 undoes the reader's scaling: 255, 128, 0 packs as 31 * 1024 + 16 * 32 + 0 =
  // 0x7E00.
  for (int32_t x = 0; x < width; ++x, s += 4, d += 2)
    PutWord(d, uint32_t(s[2] / 8 + s[1] / 8 * 32 + s[0] / 8 * 1024));
}
void TgaRow24(const uint8_t* s, uint8_t* d, int32_t width) {
  for (int32_t x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
}
void TgaRow32(const uint8_t* s, uint8_t* d, int32_t width) {
  for (int32_t x = 0; x < width; ++x, s += 4, d += 4)
    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = uint8_t(255 - s[3]);
}
// Indexed by the option less one, so the order must follow the dialog's values 1 to 3.
constexpr tmergedrowproc tgarows[] = {TgaRow16, TgaRow24, TgaRow32};

}  // namespace

void WriteTga(int32_t n) {
  PluginLog(&sdk, n, ("tga: writing " + run.Path()).c_str());
  tplgimage* img = FormatRgb8Image(module, n);
  if (!img) return;
  const int32_t option = FormatRadioChoice(module, n, 2, 1, 3);
  // Options 1, 2 and 3 give 2, 3 and 4 bytes a pixel, matching what each row converter advances.
  const int32_t bytes = option + 1, width = img->width, height = img->height;
  uint8_t header[tgaheadersize] = {};
  header[2] = 2;
  PutWord(header + 12, uint32_t(width));
  PutWord(header + 14, uint32_t(height));
  header[16] = uint8_t(bytes * 8);
  // Eight attribute bits tell readers that the fourth byte is alpha.
  header[17] = option == 3 ? 0x08 : 0;
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, header, tgaheadersize)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, "Error creating file.");
    return;
  }
  // Rows are stored bottom first: the header's top-first bit stays clear.
  WriteMergedRows(module, n, img, int64_t(width) * bytes, true, tgarows[option - 1],
                  "Error writing to file.");
}

// The values 1 to 3 are what WriteTga turns into pixel sizes; 2, the 24-bit kind, is preselected.
void TgaOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadioEx(&sdk, n, "HiColor", 1, 1, 2, 0);
  InsertRadioEx(&sdk, n, "RGB 8-bit", 2, 1, 2, 0);
  InsertRadioEx(&sdk, n, "RGB 8-bit+Alpha", 3, 1, 2, 0);
}

void TgaAbout(int32_t) { FormatAboutBox(module, "TrueVision Targa (*.tga,vda,icb,vst)"); }

}  // namespace tobra
