/*
 * Saves an animation as one brush file: a 100-byte header, then the rows of each frame from the
 * top down, one byte a pixel in grey or four in full colour, without padding. The options
 * procedure builds the parameter list, and the writer later reads the values back by their
 * position in it, while the name travels through a shared string. The image checks run before the
 * file is opened, so a refused picture creates no file.
 */
#include "formats/anibrush/anibrush.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatanibrush];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

constexpr int32_t maxbrushside = 200;

// The brush name the options dialog edits (a length-prefixed text).
tplgstring brushname;

// Lowest byte first whatever the machine's order: 200 is stored as C8 00 00 00.
void PutLE32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Falls back when the list is too short, absent or holds too few values, so a save without options
// still gets defaults.
int32_t Value(const tplginfo* r, int32_t item, int32_t index, int32_t fallback) {
  return r->paramcount > item && r->params && r->params[item].count > index
             ? r->params[item].values[index].i
             : fallback;
}

}  // namespace

void AnimatedBrushOptions(int32_t n) {
  PluginSetStr(&brushname, "Untitled");
  // The host does not free the menus of a save's option list: the module
  // builds its two once and hands the same ones to every list.
  static void* appearance = nullptr;
  static void* colours = nullptr;
  if (!appearance) {
    sdk.menubegin(0);
    for (const char* item : {"Continuous", "Angle based", "Speed based"}) sdk.menuadditem(item, 0);
    appearance = sdk.menuresult();
  }
  if (!colours) {
    sdk.menubegin(0);
    for (const char* item : {"Grayscale brush", "Fullcolor brush"}) sdk.menuadditem(item, 0);
    colours = sdk.menuresult();
  }
  // The order below is a contract with the writer: the separator takes position 2, so the menus
  // are read at 3 and 4.
  ParamListClear(&sdk, n);
  InsertEditBoxStr(&sdk, n, "Brush name:", &brushname);
  InsertMeter(&sdk, n, "Default spacing:", 5, 0, 32);
  InsertSeparator(&sdk, n);
  InsertMenu(&sdk, n, "Appearance:", 1, appearance);
  InsertMenu(&sdk, n, "Colours:", 1, colours);
}

void WriteAnimatedBrush(int32_t n) {
  PluginLog(&sdk, n, ("anibrush: writing " + run.Path()).c_str());
  const tplginfo* r = sdk.instance[n];
  tplgimage* img = FormatImage(module);
  if (!img) return;
  if (!img->animation) {
    PluginSetError(&sdk, n, "You cannot save image as animated brush.");
    return;
  }
  const int32_t width = img->width, height = img->height, frames = img->layercount;
  if (width > maxbrushside || height > maxbrushside) {
    PluginSetError(&sdk, n, "Image is too big, brush size is limited to 200x200 pixels.");
    return;
  }
  // Meters keep their value first, menus their selection first.
  const int32_t spacing = std::clamp(Value(r, 1, 0, 5), 0, 32);
  // A selection of 0 or less becomes 1, the first entry.
  const int32_t appearance = std::clamp(Value(r, 3, 0, 1), 1, 3);
  const bool full = Value(r, 4, 0, 1) == 2;
  char name[256];
  PluginGetStr(&brushname, name);
  if (!brushname.length) std::strcpy(name, "Untitled");
  // The name field spans bytes 37 to 98, so 62 bytes is the most that leaves the depth byte at 99
  // intact.
  const size_t namelength = std::min<size_t>(std::strlen(name), 62);
  uint8_t head[100] = {};
  std::memcpy(head, "Tob32_AnimBrush\x1a", 16);
  PutLE32(head + 16, width);
  PutLE32(head + 20, height);
  PutLE32(head + 24, frames);
  PutLE32(head + 28, spacing);
  PutLE32(head + 32, appearance);
  head[36] = uint8_t(namelength);
  std::memcpy(head + 37, name, namelength);
  head[99] = full ? 32 : 8;
  // Declared before the open so that every early return below passes through it.
  tformatfileclose closer{run};
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, head, sizeof head)) {
    PluginSetError(&sdk, n, "Error creating file.");
    return;
  }
  std::vector<uint8_t> row(size_t(width) * 4), grey(static_cast<size_t>(width));
  // Layers count from 1, hence the f - 1 in the progress: frame 2, row 4 of 10-row frames is step
  // 14.
  for (int32_t f = 1; f <= frames; ++f)
    for (int32_t y = 0; y < height; ++y) {
      PluginProgress(&sdk, n, (f - 1) * height + y, frames * height);
      // Where a layer does not reach the row reads white and transparent.
      std::memset(row.data(), 255, row.size());
      sdk.getrow(run.image, f, 0, y, width - 1, row.data());
      if (!full)
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t* p = &row[size_t(x) * 4];
          // Inverted mean: white gives 0 and black 255; (200, 100, 0) averages 100 and is stored
          // as 155.
          grey[size_t(x)] = uint8_t(255 - (p[0] + p[1] + p[2]) / 3);
        }
      if (!FormatWriteAll(module, full ? row.data() : grey.data(),
                          full ? row.size() : grey.size())) {
        PluginSetError(&sdk, n, "Error writing data to file.");
        return;
      }
    }
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error closing created file.");
    return;
  }
  // Reached only after a successful close, so a failed save leaves the image marked as modified.
  img->modified = 0;
}

void AnimatedBrushAbout(int32_t) { FormatAboutBox(module, "Tobra32 Animated Brush (*.tba)"); }

}  // namespace tobra
