/*
 * Turns each slice of an 8-bit RGB image into a preview of its web form, and into palette indices
 * where its format is indexed. OptimizeImage drives the run: it brings a slice's settings into
 * range, takes the 24-bit path or builds a palette and maps the pixels to it, then measures the
 * slice through its format module. The palette has to be complete before the mapping, and a
 * reserved transparent entry has to be its last. The slices share one preview plane and one index
 * plane the size of the image, and one work record whose colour cache is emptied before each
 * mapping.
 */
#include "exchange/optimize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "exchange/mediancut.h"
#include "exchange/slicehtml.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_dither.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/memorystream.h"
#include "system/params.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "tools/slices.h"

namespace tobra {

void (*optimizemessagehook)(const std::string& text) = nullptr;
bool optimizeestimate = true;

namespace {

constexpr const char* r_packcolor_s1 =
    "To optimize your image for web first convert it to 8-bit RGB format.";

// Image numbers start at 1 and maximages itself is valid; the range is tested first so that
// images[] is not read outside it.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void Message(const std::string& text) {
  if (optimizemessagehook) optimizemessagehook(text);
  else message(text);
}

// The previous pixel's index of the Ordered method: it runs on across rows
// and slices, from 0 at the first pixel of a run.
int32_t orderedprevious = 0;

inline uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// c over the matte m by the pixel's transparency t.
inline uint8_t OverMatte(int32_t c, int32_t m, int32_t t) {
  // The table holds the scaled difference for each transparency; c - m runs from -255 to 255, and
  // blendzero shifts it to a valid column. The fourth byte of a pixel counts transparency, not
  // opacity: 0 is opaque and 255 fully transparent.
  return uint8_t(m + blendtable[t][blendzero + c - m]);
}

// Red goes into the lowest byte, so on a little-endian machine the bytes lie in memory as r, g, b,
// 0, the order of the merged rows that CopySlice writes to the same plane.
inline uint32_t PackRGB(const tRGBa& c) {
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
}

// The document view's grid under a transparent pixel of image column x,
// row y (its cells are fixed to image pixels).
inline uint32_t Checker(int32_t x, int32_t y) {
  // The pattern repeats every 16 columns, and bit 3 of y changes the row type every 8 rows.
  const uint8_t* p = CheckerboardPixel(layoutrgb8, (y & 8) ? 1 : 0, x & 15);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// webformat counts from 1, so 1 is element 0 of the list. Null means a number outside the list or
// a format whose module is not there; the slice is then neither mapped nor measured.
const twebfilter* SliceFormat(const toptimizesettings& o) {
  if (o.webformat < 1 || size_t(o.webformat) > WebExportFormatList.size()) return nullptr;
  const twebfilter& w = WebExportFormatList[size_t(o.webformat - 1)];
  if (w.format < 1 || w.format > filtercount || !filters[w.format]) return nullptr;
  return &w;
}

// The row buffer must hold 4 bytes for each column from x1 to x2, both included. The offset is in
// bytes and is computed in 64 bits, since width times height times 4 can pass the 32-bit range.
void ReadSliceRow(int32_t image, const tslice& s, int32_t y, uint8_t* row) {
  const timage& img = images[image];
  const int64_t offset = (int64_t(y) * img.width + s.x1) * 4;
  ImageMergedRead(image, offset, row, int64_t(s.x2 - s.x1 + 1) * 4);
}

// Two passes of work: the slice's pixels feed the median cut, then its colours are copied without
// duplicates and sorted from dark to bright. The palette can therefore end up with fewer than n
// colours.
void AutoPalette(int32_t image, const tslice& s, int32_t n, tslicepalette& p) {
  ProgressStart("Analyzing image");
  MedianCutBegin(n);
  const int32_t w = s.x2 - s.x1 + 1;
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = s.y1; y <= s.y2; ++y) {
    ReadSliceRow(image, s, y, row.data());
    for (int32_t x = 0; x < w; ++x)
      MedianCutAdd(row[size_t(x) * 4], row[size_t(x) * 4 + 1], row[size_t(x) * 4 + 2]);
    ProgressUpdate(y - s.y1, s.y2 - s.y1);
  }
  const int32_t made = std::min(MedianCutBuild(), n);
  int32_t count = 0;
  for (int32_t i = 0; i < made; ++i) {
    tRGBa c{mediancutpalette[i][0], mediancutpalette[i][1], mediancutpalette[i][2], 0};
    // The a byte serves as the sort key here: it holds the brightness, not a transparency. Later
    // steps take only r, g and b from these entries.
    c.a = uint8_t(LumaInt(c.r, c.g, c.b));
    bool seen = false;
    for (int32_t j = 0; j < count && !seen; ++j)
      seen = p.entries[j].r == c.r && p.entries[j].g == c.g && p.entries[j].b == c.b;
    if (!seen) p.entries[count++] = c;
  }
  // Only now may the median cut end, as the loop above still reads its palette.
  MedianCutEnd();
  // A bubble sort by brightness; the strict comparison leaves colours of equal brightness in the
  // order the median cut gave them. With 0 or 1 entries the inner loop does nothing.
  for (int32_t pass = 0; pass < count; ++pass)
    for (int32_t j = 0; j + 1 < count; ++j)
      if (p.entries[j + 1].a < p.entries[j].a) std::swap(p.entries[j], p.entries[j + 1]);
  p.count = count;
}

}  // namespace

// Changes the settings in place, so the corrected values are what the slice keeps afterwards.
void ClampOptimizeSettings(toptimizesettings& o) {
  switch (o.palettekind) {
    case paletteauto:
    case paletteblackwhite:
    case palettegrayscale:
    case palettevga:
    case palettewebsafe:
    case palettesystem:
    case palettekindcustom: break;
    default: o.palettekind = paletteauto;
  }
  // The valid numbers have gaps, so a range test would not do: 2 lies between dithernone and
  // ditherrandom but is no method, and becomes diffusion.
  switch (o.dithermethod) {
    case dithernone:
    case ditherrandom:
    case ditherordered:
    case ditherdiffusion: break;
    default: o.dithermethod = ditherdiffusion;
  }
  if (o.transparency < transparencynone || o.transparency > transparencydither)
    o.transparency = transparencynone;
  o.ditheramount = std::clamp(o.ditheramount, 0, 1000);
  o.palettesize = std::clamp(o.palettesize, 0, 256);
  // Needs the palette size already clamped. With a size of 0 no index fits, so the result is then
  // notransparentindex.
  if (o.transparentindex < 0 || o.transparentindex >= o.palettesize)
    o.transparentindex = notransparentindex;
  // The matte is kept as 0xRRGGBB; the bits above the red byte are dropped.
  o.mattecolor &= 0xFFFFFF;
}

// Filling with 0xFF bytes makes each 16-bit cell 65535, the mark for an empty cell. Palette
// indices end at 255, so no stored result can look empty.
void tnearestcache::Reset() { std::memset(cells, 0xFF, sizeof cells); }

void BuildSlicePalette(int32_t image, const tslice& s, tslicepalette& p) {
  const toptimizesettings& o = s.settings;
  const bool reserve = o.transparency > transparencynone;
  // The wanted number of colours counts for the Auto and grayscale kinds only; the other kinds
  // have sizes of their own.
  int32_t n = std::clamp(o.colors, 2, 256);
  p.count = 0;
  p.custom = false;
  int32_t kind = o.palettekind;
  // A Custom palette without colours has nothing to map to: the image's
  // own colours instead.
  int32_t customsize = std::clamp(o.palettesize, 0, 256);
  // A finished run stores its reserved entry as the transparent index. Leaving that entry out here
  // and appending a new one below keeps the palette from growing each time a Custom slice is
  // optimised again.
  const int32_t customtransparent =
      o.transparentindex >= 0 && o.transparentindex < customsize ? o.transparentindex : -1;
  // A table holding only its transparent entry counts as empty too: size 1 with index 0 leaves 1 -
  // 1 = 0 colours, so Auto is used.
  if (kind == palettekindcustom && customsize - (customtransparent >= 0 ? 1 : 0) <= 0)
    kind = paletteauto;
  switch (kind) {
    case paletteauto:
      // 255 colours and the reserved entry make exactly 256, the size of the entries array.
      if (n == 256 && reserve) n = 255;
      AutoPalette(image, s, n, p);
      break;
    case paletteblackwhite:
      p.entries[0] = {0, 0, 0, 0};
      p.entries[1] = {255, 255, 255, 0};
      p.count = 2;
      break;
    case palettegrayscale: {
      // The reserved entry needs room in 256.
      if (n == 256 && reserve) n = 255;
      // With n = 4 the step is 85 and the greys are 0, 85, 170 and 255. The clamp of n to at least
      // 2 keeps the divisor from being 0, and Clamp255 catches a sum that rounding carries past
      // 255.
      const float step = 255.0f / float(n - 1);
      float v = 0;
      for (int32_t i = 0; i < n; ++i, v += step) {
        const uint8_t g = Clamp255(RoundFloat(v));
        p.entries[i] = {g, g, g, 0};
      }
      p.count = n;
      break;
    }
    case palettevga: {
      static constexpr uint8_t vga[16][3] = {
          {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
          {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      for (int32_t i = 0; i < 16; ++i) p.entries[i] = {vga[i][0], vga[i][1], vga[i][2], 0};
      p.count = 16;
      break;
    }
    // Six levels a channel in steps of 51 (0, 51, 102, 153, 204, 255) give 216 entries, blue
    // changing fastest. The loop appends through p.count, which must still be 0 here.
    case palettewebsafe:
      for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < 6; ++j)
          for (int32_t k = 0; k < 6; ++k)
            p.entries[p.count++] = {uint8_t(51 * i), uint8_t(51 * j), uint8_t(51 * k), 0};
      break;
    case palettesystem:
      // The index itself is the colour: 3 bits red, 3 bits green, 2 bits blue, each stretched to
      // 0..255. Index 224 has red 7, green 0 and blue 0, which gives 255, 0, 0.
      for (int32_t i = 0; i < 256; ++i)
        p.entries[i] = {uint8_t(((i >> 5) & 7) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                        uint8_t((i & 3) * 255 / 3), 0};
      // With a reserved entry, number 255 (white) gives way to it.
      p.count = reserve ? 255 : 256;
      break;
    case palettekindcustom:
      // The transparent entry is left out wherever the user put it; the
      // rest keep their order.
      for (int32_t i = 0; i < customsize; ++i)
        if (i != customtransparent) p.entries[p.count++] = o.colortable[i];
      // 256 colours with none of them transparent leave no room, so the last one is dropped for
      // the reserved entry.
      if (reserve && p.count == 256) p.count = 255;
      for (int32_t i = 0; i < p.count; ++i) p.entries[i].a = 0;
      p.custom = true;
      break;
    default: break;
  }
  // From here on count includes the reserved entry; NearestPaletteIndex takes it off again by this
  // flag.
  p.reserved = reserve;
  if (reserve) {
    // The transparent entry shows the matte where the format cannot.
    p.entries[p.count] = {uint8_t(o.mattecolor >> 16), uint8_t(o.mattecolor >> 8),
                          uint8_t(o.mattecolor), 0};
    ++p.count;
  }
}

int32_t NearestPaletteIndex(const tslicepalette& p, tnearestcache& cache, int32_t r, int32_t g,
                            int32_t b) {
  // The reserved entry is not searched, so a visible pixel whose colour equals the matte is not
  // turned transparent by the search.
  const int32_t m = p.reserved ? p.count - 1 : p.count;
  // A cache cell covers 8 levels of each channel, so two close colours of the user could share
  // one. Looking for an exact match before the cache keeps them apart.
  if (p.custom)
    for (int32_t i = 0; i < m; ++i)
      if (p.entries[i].r == r && p.entries[i].g == g && p.entries[i].b == b) return i;
  // The top 5 bits of each channel form a 15-bit key: 255, 0, 8 gives 31 + 0 + 1024 = 1055. The
  // arguments must lie in 0..255, or the key leaves the table. The first colour searched in a cell
  // settles the index for the others in it.
  const int32_t key = (r >> 3) + (g >> 3) * 32 + (b >> 3) * 1024;
  if (cache.cells[key] != 65535) return cache.cells[key];
  // The starting bound is above the largest possible distance, 3 * 255 * 255 = 195075, so the
  // first entry compared replaces it.
  int32_t best = 0, bound = 16581376;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t dr = r - p.entries[i].r, dg = g - p.entries[i].g, db = b - p.entries[i].b;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bound) bound = d, best = i;
  }
  cache.cells[key] = uint16_t(best);
  return best;
}

namespace {

// The working storage of one slice run.
struct tslicework {
  tslicepalette palette;
  // Its contents hold for one palette only, so MapSlice empties it before use.
  tnearestcache cache;
  // Diffusion errors for red, green and blue, by column counted from the slice's left edge.
  std::vector<int32_t> error[3];
};

// Maps the slice row by row to the palette in work and writes both planes. The caller must have
// built that palette for this slice, allocated both planes and put the rectangle inside the image.
// Slice numbers count from 1.
void MapSlice(int32_t image, int32_t number, tslicework& work) {
  timage& img = images[image];
  const tslice& s = img.slices[number - 1];
  const toptimizesettings& o = s.settings;
  const tslicepalette& p = work.palette;
  const int32_t n = p.count;
  const int32_t w = s.x2 - s.x1 + 1;
  const int32_t amount = o.ditheramount;
  const int32_t mr = o.mattecolor >> 16 & 255, mg = o.mattecolor >> 8 & 255,
                mb = o.mattecolor & 255;
  debuglog(" DitherAndMapColorsToIndexed");
  ProgressStart("Optimizing and dithering image");
  work.cache.Reset();
  // Zeroed for each slice, so that no error is carried over from the slice mapped before it.
  for (auto& e : work.error) e.assign(16001, 0);
  std::vector<uint8_t> row(size_t(w) * 4), index(static_cast<size_t>(w));
  std::vector<uint32_t> preview(static_cast<size_t>(w));
  auto nearest = [&](int32_t r, int32_t g, int32_t b) {
    return NearestPaletteIndex(p, work.cache, r, g, b);
  };
  // The dither amount is a percentage: a difference of 20 becomes 10 at 50 and 200 at the upper
  // limit of 1000.
  auto scaled = [&](int32_t d) { return RoundFloat(float(d * amount) / 100.0f); };
  for (int32_t y = s.y1; y <= s.y2; ++y) {
    ReadSliceRow(image, s, y, row.data());
    // Without transparency the whole row is laid over the matte before any dithering. The matte
    // mode does this pixel by pixel in matted(), and the dither mode does not use the matte for
    // its pixels.
    if (o.transparency == transparencynone)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = &row[size_t(x) * 4];
        if (px[3] == 0) continue;
        px[0] = OverMatte(px[0], mr, px[3]);
        px[1] = OverMatte(px[1], mg, px[3]);
        px[2] = OverMatte(px[2], mb, px[3]);
      }
    int32_t carry[3] = {0, 0, 0};
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = &row[size_t(x) * 4];
      int32_t c[3] = {px[0], px[1], px[2]};
      const int32_t t = px[3];
      int32_t i = 0;
      bool transparent = false;
      // Transparent matte: the colour over the matte; fully transparent
      // pixels take the reserved entry.
      auto matted = [&] {
        if (t == 255) {
          transparent = true;
          // This is the reserved entry only because BuildSlicePalette appends one when
          // transparency is on; both callers of matted() have tested for the matte mode first.
          return n - 1;
        }
        return nearest(OverMatte(c[0], mr, t), OverMatte(c[1], mg, t), OverMatte(c[2], mb, t));
      };
      switch (o.dithermethod) {
        case ditherrandom: {
          const int32_t i0 = nearest(c[0], c[1], c[2]);
          // q steps through r, g and b as neighbouring bytes, which relies on their order in
          // tRGBa.
          const uint8_t* q = &p.entries[i0].r;
          // The range of the noise is the channel's distance from its nearest palette colour,
          // scaled by the amount: 40 away at 50 per cent gives a range of 20, and a colour that is
          // in the palette gets 0.
          for (int32_t k = 0; k < 3; ++k)
            c[k] = Clamp255(c[k] +
                            RandomInt(RoundFloat(float(std::abs(c[k] - q[k]) * amount) / 100.0f)));
          if (o.transparency == transparencymatte) {
            i = matted();
          } else if (o.transparency == transparencydither) {
            // The draw is ranged by the pixel's transparency, so the more transparent a pixel is,
            // the more often it takes the reserved entry.
            if (RandomInt(t) > 127) i = n - 1, transparent = true;
            else i = nearest(c[0], c[1], c[2]);
          } else {
            i = nearest(c[0], c[1], c[2]);
          }
          break;
        }
        case ditherordered: {
          const int32_t col = x & 15, line = y & 15;
          // The previous index may come from a slice with a larger palette, hence the clamp: 200
          // becomes 15 in a palette of 16.
          const uint8_t* q = &p.entries[std::clamp(orderedprevious, 0, n - 1)].r;
          for (int32_t k = 0; k < 3; ++k) {
            // Limiting e to -128..127 puts e + 128 in 0..255, the scale for the comparison with
            // the matrix. An e of 20 is added where the cell is below 148. Green has a matrix of
            // its own; red and blue share the other.
            const int32_t e = std::clamp(scaled(c[k] - q[k]), -128, 127);
            if (dithermatrix[k == 1 ? 1 : 0][line][col] < e + 128) c[k] = Clamp255(c[k] + e);
          }
          i = nearest(c[0], c[1], c[2]);
          orderedprevious = i;
          break;
        }
        case ditherdiffusion: {
          int32_t v[3];
          for (int32_t k = 0; k < 3; ++k) {
            // The clamp also protects the search: a value outside 0..255 would give
            // NearestPaletteIndex a key outside its cache.
            v[k] = Clamp255(c[k] + carry[k] + work.error[k][size_t(x)]);
            px[k] = uint8_t(v[k]);
          }
          i = nearest(v[0], v[1], v[2]);
          const uint8_t* q = &p.entries[i].r;
          for (int32_t k = 0; k < 3; ++k) {
            std::vector<int32_t>& err = work.error[k];
            const int32_t e = scaled(v[k] - q[k]);
            const int32_t h = e / 2, right = h * 7 / 16;
            carry[k] = right;
            if (x < img.width - 1) err[size_t(x) + 1] = h - right;
            const int32_t d = (e - h) * 5 / 16;
            err[size_t(x)] = x > 0 ? err[size_t(x)] + d : d;
            if (x > 0) err[size_t(x) - 1] += d;
          }
          break;
        }
        // Only dithernone gets here, since ClampOptimizeSettings leaves no other method. In the
        // dither mode it gives the reserved entry to fully transparent pixels alone; partly
        // transparent ones are mapped by their own colour.
        default:
          if (o.transparency == transparencymatte) {
            i = matted();
          } else if (o.transparency == transparencydither && t == 255) {
            i = n - 1, transparent = true;
          } else {
            i = nearest(c[0], c[1], c[2]);
          }
      }
      index[size_t(x)] = uint8_t(i);
      // The preview shows the grid where the index plane holds the reserved entry. Image
      // coordinates are used, so the grid runs on unbroken across slice borders.
      preview[size_t(x)] = transparent ? Checker(s.x1 + x, y) : PackRGB(p.entries[i]);
    }
    // The preview offset counts bytes at 4 a pixel, the index offset bytes at 1 a pixel: width
    // 100, y 2 and x1 10 give 840 and 210.
    MemoryWrite(preview.data(), int64_t(w) * 4, img.optimview, (int64_t(y) * img.width + s.x1) * 4);
    MemoryWrite(index.data(), w, img.optimdata, int64_t(y) * img.width + s.x1);
    ProgressUpdate(y - s.y1, s.y2 - s.y1);
  }
  RefreshStatusBar();
}

// 24-bit formats: the slice as it is, over the matte where the format has
// no transparency.
void CopySlice(int32_t image, const tslice& s, bool keeptransparency) {
  timage& img = images[image];
  const toptimizesettings& o = s.settings;
  const int32_t mr = o.mattecolor >> 16 & 255, mg = o.mattecolor >> 8 & 255,
                mb = o.mattecolor & 255;
  const int32_t w = s.x2 - s.x1 + 1;
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = s.y1; y <= s.y2; ++y) {
    ReadSliceRow(image, s, y, row.data());
    if (!keeptransparency)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = &row[size_t(x) * 4];
        if (px[3] == 0) continue;
        px[0] = OverMatte(px[0], mr, px[3]);
        px[1] = OverMatte(px[1], mg, px[3]);
        px[2] = OverMatte(px[2], mb, px[3]);
        // The matte is now mixed in, so the pixel is marked opaque; otherwise the preview would
        // carry a transparency the format cannot store.
        px[3] = 0;
      }
    MemoryWrite(row.data(), int64_t(w) * 4, img.optimview, (int64_t(y) * img.width + s.x1) * 4);
  }
}

void TurnOnAdvancedDocument(int32_t image) {
  timage& img = images[image];
  debuglog(" TurnOnAdvancedDocument");
  const int32_t win = img.window;
  const bool open = win >= 1 && win <= maxwindows && windows[win].inuse;
  // Tested before viewmode is set below, so the window grows only when the tabs first appear and
  // not on each later run. An image without an open window still gets the tabbed mode.
  if (img.viewmode != viewtabbed && open) {
    twinrecord& w = windows[win];
    // Room for the view tabs.
    if (!IsWindowMaximised(win) && w.y2 < workarea.y2 - 25) w.y2 += 18;
    w.minwidth = std::max(w.minwidth, 220);
  }
  img.viewmode = viewtabbed;
  // Only the original view is left for the result; another chosen tab stays as it is.
  if (img.viewtab == viewtaboriginal) img.viewtab = viewtaboptimized;
}

void EstimateSlice(int32_t image, int32_t number) {
  tslice& s = images[image].slices[number - 1];
  const twebfilter* wf = SliceFormat(s.settings);
  debuglog("@PreviewCompression");
  debuglog(" Slice " + std::to_string(number) + " (" + std::to_string(s.x1) + "," +
           std::to_string(s.y1) + "," + std::to_string(s.x2) + "," + std::to_string(s.y2) + ")");
  // Cleared first, so a missing format or a failed module leaves 0 and not the size from an
  // earlier run.
  s.estimatedsize = 0;
  if (!wf) return;
  const tfilter& f = *filters[wf->format];
  const bool lossy = (f.flags & fmtlossy) != 0;
  // A lossy format needs the written bytes kept, because they are decoded again below; for the
  // others a count is enough.
  if (lossy) MemoryStream_Init();
  else MemoryStream_InitCount();
  ProgressStart(FormatMsg1("Estimating compressed file size, slice %s", std::to_string(number)));
  const bool written = RunSliceModule(image, number, s, f, plgopstreamwrite);
  // A module that failed has said why (the runner queues its text); its
  // count would be no size of this slice.
  if (written) s.estimatedsize = MemoryStream_Size();
  else debuglog(" the size of slice " + std::to_string(number) + " is not known");
  debuglog("@");
  if (lossy && written) {
    // Writing leaves the stream at its end, so it is rewound before the module reads it.
    MemoryStream_Seek(0);
    debuglog("@RetrieveVisuallyChangedImage");
    ProgressStart(
        FormatMsg1("Decompressing visually changed data, slice %s", std::to_string(number)));
    RunSliceModule(image, number, s, f, plgopstreamread);
    debuglog("@");
  }
  MemoryStream_Done();
}

void Cleanup(int32_t image) {
  debuglog(" FreeMemory");
  MedianCutEnd();
  (void)image;
}

void RedrawDocument(int32_t image) {
  const int32_t w = images[image].window;
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

}  // namespace

void OptimizeImage(int32_t image) {
  if (!Live(image) || WebExportFormatList.empty()) return;
  timage& img = images[image];
  // The row code takes each pixel as 4 bytes, which holds only for RGB with 1 byte a channel.
  if (img.colormode != colormodergb || img.channelsize != 1) {
    Message("#" + std::string(TranslateMessage(r_packcolor_s1)));
    return;
  }
  // The pointer shape belongs to the window: without one there is none.
  if (videoopen) SetMouseCursor(3), LockMouseCursor();
  // Each exit from here on has to call this, or the pointer stays locked in its busy shape. The
  // returns above come before the lock and need no call.
  auto finish = [&] {
    if (!videoopen) return;
    UnlockMouseCursor();
    SetMouseCursor(1);
  };
  // Noted before the planes are released, as it tells a first optimisation from a repeated one.
  const bool had = img.optimview != 0;
  if (img.optimview) DeallocateMemory(img.optimview);
  if (img.optimdata) DeallocateMemory(img.optimdata);
  const int64_t pixels = int64_t(img.width) * img.height;
  if (!AllocateMemory(img.optimview, pixels * 4, img.width * 4)) {
    // Zeroed so that the next run does not release a plane that was not allocated.
    img.optimview = 0;
    debuglog("ImageOptimizerEnd");
    finish();
    memory_error();
    return;
  }
  if (img.slicecount <= 0 || !img.slices) {
    debuglog("  No slices, creating default one " + std::to_string(img.width) + "x" +
             std::to_string(img.height));
    AddSlice(image, 0, 0, img.width - 1, img.height - 1);
  }
  orderedprevious = 0;
  // On the heap because of its size: the cache alone takes 65536 bytes.
  auto work = std::make_unique<tslicework>();
  for (int32_t number = 1; number <= img.slicecount && img.slices; ++number) {
    tslice& s = img.slices[number - 1];
    toptimizesettings& o = s.settings;
    // Settings come from files and option lists: their ranges first, the
    // rectangle inside the image.
    s.x1 = std::clamp(s.x1, 0, img.width - 1), s.x2 = std::clamp(s.x2, s.x1, img.width - 1);
    // The second corner is clamped against the first one already corrected, so a slice keeps at
    // least one row and column: y from 150 to 20 in an image 100 high becomes 99 to 99.
    s.y1 = std::clamp(s.y1, 0, img.height - 1), s.y2 = std::clamp(s.y2, s.y1, img.height - 1);
    if (o.webformat < 1 || size_t(o.webformat) > WebExportFormatList.size()) {
      // The default format is clamped as well, since it may lie outside the list; the slice's file
      // name is then made again for the new format.
      o.webformat = std::clamp(WebFormat, 1, int32_t(WebExportFormatList.size()));
      MakeSliceFileName(image, number, o.webformat);
    }
    ClampOptimizeSettings(o);
    const twebfilter* wf = SliceFormat(o);
    int32_t n = 0;
    if (wf && wf->depth == 24) {
      o.colors = 0;
      const tfilter& f = *filters[wf->format];
      // A lossy format with transparency gets no copy here: its preview is left to the read-back
      // in EstimateSlice.
      if (!wf->transparency || !(f.flags & fmtlossy)) CopySlice(image, s, wf->transparency != 0);
    } else if (wf) {
      // The first slice with an indexed format allocates the index plane for the whole image and
      // later ones share it.
      if (!img.optimdata && !AllocateMemory(img.optimdata, pixels, img.width)) {
        img.optimdata = 0;
        Cleanup(image);
        debuglog("ImageOptimizerEnd");
        finish();
        memory_error();
        return;
      }
      if (wf->depth == 1) o.palettekind = paletteblackwhite, o.colors = 2;
      BuildSlicePalette(image, s, work->palette);
      MapSlice(image, number, *work);
      n = work->palette.count;
    }
    if (!had || number == 1) TurnOnAdvancedDocument(image);
    img.optimstamp = img.changestamp;
    // The reserved entry is the last, hence n - 1. A 24-bit slice has n = 0 and so stores no
    // transparent index and an empty palette.
    o.transparentindex = n > 0 && o.transparency > transparencynone ? n - 1 : notransparentindex;
    o.palettesize = n;
    for (int32_t i = 0; i < n; ++i) {
      o.colortable[i].r = work->palette.entries[i].r;
      o.colortable[i].g = work->palette.entries[i].g;
      o.colortable[i].b = work->palette.entries[i].b;
    }
    if (optimizeestimate) EstimateSlice(image, number);
  }
  Cleanup(image);
  // Done after the loop, because a slice whose format was replaced there has a new file name.
  WriteSliceHtml(image);
  RedrawDocument(image);
  debuglog("#ImageOptimizerEnd");
  finish();
}

void packcolor() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  if (image != 0) OptimizeImage(image);
}

}  // namespace tobra
