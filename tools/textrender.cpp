#include "tools/textrender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "platform/core/os_log.h"
#include "system/config_keys.h"
#include "tools/fontlib.h"
#include "tools/textlayer.h"
#include "tools/toolsettings.h"

namespace tobra {

void (*updatecursorscreenposhook)(int32_t image) = nullptr;

namespace {

bool IsSpaceOrBreak(uint16_t c) { return c == textspace || c == textlinebreak; }

FT_Face FaceOf(int32_t font) {
  if (font < 1 || font > TextFontCount()) return nullptr;
  return static_cast<FT_Face>(OpenText.fonts[size_t(font - 1)].face);
}

// The text colour as a pixel of the image's layout: CMYK through the
// integer conversion, Lab through the colour engine (without it, L from the
// grey value and a, b at zero), HDR and 16-bit by their own scales.
void TextColourPixel(const timage& img, const tRGBa& c, coloruniv& out) {
  out = coloruniv{};
  if (img.colormode == colormodelab) {
    uint8_t l = 0, a = 128, b = 128;
    if (!RgbToLabPixel(c.r, c.g, c.b, l, a, b)) l = uint8_t((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
    ColorFromLab8(img.colormode, img.channelsize, l, a, b, 0, out);
    return;
  }
  if (img.colormode == colormodecmyk) {
    int32_t cc, m, y, k;
    RGBToCMYKInt(c.r, c.g, c.b, cc, m, y, k);
    ColorFromCMYK8(img.colormode, img.channelsize, cc, m, y, k, 0, out);
    return;
  }
  ColorFromRGB8(img.colormode, img.channelsize, c.r, c.g, c.b, 0, out);
}

// Coverage of pixel x of a cached bitmap row.
inline uint8_t Coverage(const tfontcacheentry& e, const uint8_t* row, int32_t x) {
  if (e.pixelmode == FT_PIXEL_MODE_MONO) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  return row[x];
}

struct tdirty {
  int32_t x1 = 99999, y1 = 99999, x2 = 0, y2 = 0;
  bool empty() const { return x1 > x2 || y1 > y2; }
};

}  // namespace

void TextFormatting(int32_t image, int32_t layer) {
  int32_t start = 1;
  float width = 0;
  int32_t height = 0;
  const int32_t count = TextCount();
  for (int32_t i = 1; i <= count; ++i) {
    const ttextobj& c = TextChar(i);
    width += c.advancex;
    height = std::max(height, int32_t(c.lineheight));
    if (c.character != textlinebreak && i != count) continue;
    bool changed = false;
    const uint16_t w = uint16_t(std::clamp(RoundFloat(width), 0, 65535));
    for (int32_t k = start; k <= i; ++k) {
      ttextobj& t = TextChar(k);
      if (t.lineheight != height) changed = true;
      t.linewidth = w;
      t.lineheight = uint16_t(height);
    }
    if (changed) {
      int32_t first = start, last = i;
      FindingOverlappedGlyphs(image, layer, first, last);
      ClearCharacters(image, layer, first, last, false, false);
      TextRender(image, layer, first, last);
    }
    start = i + 1;
    width = 0;
    height = 0;
  }
}

namespace {

// Where a character lies: its glyph (0 for a space, a line break or a code
// the face lacks), its bitmap's left column, the pen's line offset while it
// is placed, and the pen after it (the cursor's place behind it).
struct tplace {
  uint32_t glyph = 0;
  int32_t gx = 0;
  float peny = 0, afterx = 0, aftery = 0;
};

// Lays every character out from the area's top-left corner. A glyph that
// would pass the right edge takes the word it belongs to onto a new line
// (the word starting after the line's last space that follows ink); a word
// alone on its line, longer than the area is wide, breaks at that glyph.
// Each word moves down at most once per line it starts, so the layout stays
// linear in the text times the longest word.
std::vector<tplace> LayOut(int32_t ax1, int32_t ax2) {
  const int32_t count = TextCount();
  std::vector<tplace> place(size_t(count) + 1);
  float penx = 0, peny = 0;
  uint32_t previous = 0;
  int32_t previousfont = 0;
  int32_t linestart = 1, wordstart = 0;
  bool inked = false;  // a glyph before the line's last space
  bool afterspace = false;
  for (int32_t i = 1; i <= count; ++i) {
    const ttextobj& c = TextChar(i);
    FT_Face face = FaceOf(c.font);
    const bool blank = IsSpaceOrBreak(c.character);
    const uint32_t g = face && !blank ? freetype.FT_Get_Char_Index(face, c.character) : 0;
    const int32_t lh = c.lineheight;
    tplace& p = place[size_t(i)];
    p.glyph = g;
    if (!blank) {
      if (afterspace && inked) wordstart = i;
      afterspace = false;
    }
    if (g != 0) {
      if (TextAutoKerning && FT_HAS_KERNING(face) && previous != 0 && previousfont == c.font) {
        FT_Vector k{0, 0};
        if (freetype.FT_Get_Kerning(face, previous, g, FT_KERNING_DEFAULT, &k) == 0)
          penx += F26Dot6ToFloat(int32_t(k.x));
      }
      int32_t gx = RoundFloat(float(ax1) + penx + c.bearingx);
      if (gx + c.width - 1 > ax2) {
        peny += float(lh + TextLeading);
        penx = 0;
        if (wordstart > linestart) {
          // The word starts the next line: lay it out again from there.
          linestart = wordstart, wordstart = 0;
          inked = afterspace = false;
          previous = 0, previousfont = 0;
          i = linestart - 1;
          continue;
        }
        gx = RoundFloat(float(ax1) + c.bearingx);
        linestart = i, wordstart = 0;
      }
      p.gx = gx;
    }
    p.peny = peny;
    if (!blank) inked = true;
    if (c.character == textspace) afterspace = true;
    penx += c.advancex + float(TextKerning);
    peny -= c.advancey;
    if (c.character == textlinebreak) {
      penx = 0;
      peny += float(lh + TextLeading);
      linestart = i + 1, wordstart = 0;
      inked = afterspace = false;
    }
    p.afterx = penx, p.aftery = peny;
    previous = g;
    previousfont = c.font;
  }
  return place;
}

}  // namespace

void TextRender(int32_t image, int32_t layer, int32_t first, int32_t last) {
  if (image < 1 || image > maximages || !images[image].inuse || layer < 1 ||
      layer > images[image].layercount)
    return;
  const timage& img = images[image];
  const int32_t count = TextCount();
  const int32_t ax1 = OpenText.area[0], ay1 = OpenText.area[1], ax2 = OpenText.area[2];
  const std::vector<tplace> place = LayOut(ax1, ax2);
  // The area grows down to its last line (the cursor's too), as far as the
  // layer reaches, so no line of the text is cut off at the area's bottom.
  int32_t needed = OpenText.area[3];
  for (int32_t i = 1; i <= count; ++i) {
    const ttextobj& c = TextChar(i);
    const tplace& p = place[size_t(i)];
    const float baseline = float(ay1) + p.peny + float(c.lineheight);
    if (p.glyph != 0) needed = std::max(needed, RoundFloat(baseline - c.bearingy) + c.height - 1);
    if (i == OpenText.cursor)
      needed = std::max(needed, RoundFloat(float(ay1) + p.aftery) + c.lineheight);
  }
  const tlayer& l = img.layers[layer - 1];
  OpenText.area[3] = std::max(OpenText.area[3], std::min(needed, l.y + l.height - 1));
  const int32_t ay2 = OpenText.area[3];
  const bool whole = first == 1 && last == count;
  debuglog("TextRender " + std::to_string(first) + ":" + std::to_string(last));
  if (whole) ClearTextArea(image, layer, ay1, ay2);
  const float resolution = img.resolutionx;
  tdirty dirty;
  OpenText.cursorx = ax1, OpenText.cursortop = ay1;
  OpenText.cursorbottom = RoundFloat(float(TextFontSize) * resolution / 72.0f + float(ay1));
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  const tlayrule lay = li >= 0 ? layrules[li] : nullptr;
  const int32_t ps = img.pixelsize;
  const int32_t loadflags = GlyphLoadFlags(TextAntialiasing);
  std::vector<uint8_t> row;
  for (int32_t i = 1; i <= count; ++i) {
    ttextobj& c = TextChar(i);
    const tplace& p = place[size_t(i)];
    FT_Face face = FaceOf(c.font);
    const int32_t w = c.width, h = c.height, lh = c.lineheight;
    const uint32_t g = p.glyph;
    const int32_t gx = p.gx;
    const float peny = p.peny;
    if (g != 0 && i >= first && i <= last) {
      const int32_t gy = RoundFloat(float(ay1) + peny + float(lh) - c.bearingy);
      c.baseline = int16_t(RoundFloat(float(ay1) + peny + float(lh)) + TextBaseline);
      c.left = int16_t(gx), c.top = int16_t(gy);
      c.right = int16_t(gx + w - 1), c.bottom = int16_t(gy + h - 1);
      const int32_t slot = w > 0 && h > 0 ? FontCacheLookup(face, g, loadflags) : 0;
      if (slot > 0 && gx <= ax2 && gy <= ay2 && lay) {
        const tfontcacheentry& e = FontCacheEntry(slot);
        // The bitmap drawn is the one cached; the record's size is only
        // trusted as far as the bitmap reaches.
        const int32_t bw = std::min(w, e.width), bh = std::min(h, e.rows);
        const int64_t rowbytes = e.pitch < 0 ? -int64_t(e.pitch) : int64_t(e.pitch);
        coloruniv colour;
        TextColourPixel(img, c.colour, colour);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(&colour);
        if (bw > 0) {
          dirty.x1 = std::min(dirty.x1, gx), dirty.x2 = std::max(dirty.x2, gx + w - 1);
          row.resize(size_t(bw) * size_t(ps));
        }
        for (int32_t r = 0; r < bh && bw > 0; ++r) {
          const int32_t y = RoundFloat(float(ay1) + peny + float(r + lh) - c.bearingy);
          if (y < ay1 || y > ay2) continue;
          dirty.y1 = std::min(dirty.y1, y), dirty.y2 = std::max(dirty.y2, y);
          TextLayerRowGet(image, layer, gx, y, gx + bw - 1, row.data());
          const uint8_t* bits = e.bitmap.data() + int64_t(r) * rowbytes;
          for (int32_t x = 0; x < bw; ++x) {
            const uint8_t cov = Coverage(e, bits, x);
            if (cov == 0) continue;
            uint8_t* px = row.data() + size_t(x) * size_t(ps);
            lay(px, src, uint8_t(255 - cov), px);
          }
          TextLayerRowPut(image, layer, gx, y, gx + bw - 1, row.data());
        }
      }
    }
    if (i == OpenText.cursor) {
      OpenText.cursorx = RoundFloat(float(ax1) + p.afterx) - 1;
      OpenText.cursortop = RoundFloat(float(ay1) + p.aftery);
      OpenText.cursorbottom = OpenText.cursortop + lh;
    }
  }
  if (count > 0 && !dirty.empty()) {
    if (whole) dirty = {ax1, ay1, ax2, ay2};
    InvalidateTextRect(image, layer, dirty.x1 - 2, dirty.y1 - 2, dirty.x2 + 2, dirty.y2 + 2);
  }
  if (updatecursorscreenposhook) updatecursorscreenposhook(image);
}

bool RerenderTextLayer(int32_t image, int32_t layer) {
  if (!TakeOverText(image, layer)) return false;
  if (!ReloadFonts(image)) {
    EndOpenText();
    return false;
  }
  FontCacheInit(int64_t(std::clamp(MaxFontMemory, 32, 1024)) * 1024);
  for (int32_t i = 1; i <= TextCount(); ++i) {
    const ttextobj c = TextChar(i);
    FT_Face face = FaceOf(c.font);
    const uint32_t g =
        face && !IsSpaceOrBreak(c.character) ? freetype.FT_Get_Char_Index(face, c.character) : 0;
    // The stored colour stays the character's own.
    MeasureCharacter(image, layer, i, c.character, g, c.font, false);
  }
  TextFormatting(image, layer);
  TextRender(image, layer, 1, TextCount());
  StoreOpenText();
  FontCacheDestroy();
  EndOpenText();
  return true;
}

}  // namespace tobra
