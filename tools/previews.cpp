/*
 * Draws reduced brushes, cropped patterns and gradient ramps pixel by pixel into the current
 * target. Brush pixels and ramp columns with some transparency go through BlendTargetPixel, which
 * reads the target back, so the background has to be there first; opaque ramp and pattern pixels
 * are put directly with dithering. Brushes, patterns and gradients are looked up by numbers that
 * count from 1, and a number with no entry draws no picture. The brush, pattern and ramp loops are
 * cut to cliprect beforehand, so hidden pixels cost no work.
 */
#include "tools/previews.h"

#include <algorithm>
#include <string>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "system/syshelpers.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"

namespace tobra {

int32_t GradientEditorMarkers = 0;
int32_t GradientEditorStop = 0;

namespace {

// The corners are inclusive, so a box that shares just one edge column or row with the clip is
// still drawn.
bool OutsideClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x1 > cliprect.x2 || y1 > cliprect.y2 || x2 < cliprect.x1 || y2 < cliprect.y1;
}

const tgradient* GradientAt(int32_t n) {
  if (n < 1 || n > static_cast<int32_t>(GradientTable.size())) return nullptr;
  return &GradientTable[n - 1];
}

void DrawBrush(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool label) {
  if (BrushAt(n) == nullptr || OutsideClip(x1, y1, x2, y2)) return;
  // The mask is asked for before the pixels are, because BrushPreviewPixels returns null for a
  // brush without one.
  EnsureBrushMask(n);
  const tbrush& b = *BrushAt(n);
  const uint8_t* src = BrushPreviewPixels(n);
  if (src == nullptr) return;
  const int32_t w = b.width, h = b.height;
  const int32_t m = BrushPreviewReduction(w, h, x2 - x1 + 1, y2 - y1 + 1);
  // Centres the reduced picture in the box: in columns 0 to 31 a picture 25 wide starts at 15 - 12
  // = 3 and ends at 27.
  const int32_t x0 = x1 + (x2 - x1) / 2 - (w / m) / 2, y0 = y1 + (y2 - y1) / 2 - (h / m) / 2;
  // Only the part inside the clip is read and blended.
  const int32_t c1 = std::max(0, cliprect.x1 - x0), c2 = std::min(w / m - 1, cliprect.x2 - x0);
  const int32_t r1 = std::max(0, cliprect.y1 - y0), r2 = std::min(h / m - 1, cliprect.y2 - y0);
  for (int32_t r = r1; r <= r2; ++r) {
    // The reduction takes one source pixel out of each m x m block, with no averaging. The cast
    // comes first so that the whole offset is computed in size_t.
    const uint8_t* row = src + static_cast<size_t>(r) * m * w * (b.fullcolor ? 4 : 1);
    for (int32_t c = c1; c <= c2; ++c) {
      if (b.fullcolor) {
        const uint8_t* px = row + static_cast<size_t>(c) * m * 4;
        // The fourth byte is transparency, so 255 is skipped and the blend weight is its
        // complement. In a mask brush the byte itself is the weight, and the brush shows in black.
        if (px[3] != 255) BlendTargetPixel(x0 + c, y0 + r, px[0], px[1], px[2], 255 - px[3]);
      } else {
        const uint8_t v = row[static_cast<size_t>(c) * m];
        if (v != 0) BlendTargetPixel(x0 + c, y0 + r, 0, 0, 0, v);
      }
    }
  }
  if (!label || m <= 1) return;
  const std::string text = std::to_string(m) + "x";
  const int32_t font = currentfont;
  currentfont = 6;
  // The label is drawn eight times in the desktop colour, shifted by one pixel each way, to give
  // the text on top an outline that stands out from the brush.
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) DrawText(x1 + 1 + dx, y1 - 1 + dy, text, DesktopColor);
  DrawText(x1 + 1, y1 - 1, text, Window_TextColor);
  currentfont = font;
}

}  // namespace

int32_t BrushPreviewReduction(int32_t w, int32_t h, int32_t bw, int32_t bh) {
  // The divisions round up, and the larger result serves both axes to keep the proportions. A 100
  // x 40 brush in a 32 x 32 box needs 4 across and 2 down, so it gets 4 and is drawn 25 x 10.
  if (bw < 1 || bh < 1 || (w <= bw && h <= bh)) return 1;
  return std::max((w + bw - 1) / bw, (h + bh - 1) / bh);
}

const uint8_t* BrushPreviewPixels(int32_t n) {
  const tbrush* b = BrushAt(n);
  if (b == nullptr || !b->hasmask || b->width <= 0 || b->height <= 0) return nullptr;
  const size_t need = static_cast<size_t>(b->width) * b->height * (b->fullcolor ? 4 : 1);
  const std::vector<uint8_t>* src = &b->mask;
  // previewframe counts from 1; a number outside the frames present falls back to the mask.
  if (b->animated && b->previewframe >= 1 && b->previewframe <= b->framecount &&
      b->previewframe <= static_cast<int32_t>(b->frames.size()))
    src = &b->frames[b->previewframe - 1];
  // A brush read from a file whose frame is shorter than its size says is
  // not read past its end.
  return src->size() >= need ? src->data() : nullptr;
}

void BlendTargetPixel(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t w) {
  if (x < cliprect.x1 || x > cliprect.x2 || y < cliprect.y1 || y > cliprect.y2) return;
  int32_t sr, sg, sb;
  colortorgb(getpixel(x, y), sr, sg, sb);
  // The rows are indexed by the complement of the weight. The difference between the new and the
  // old component can be negative, so blendzero shifts it to a valid index.
  const int32_t* row = blendtable[255 - std::clamp(w, 0, 255)];
  sr += row[blendzero + r - sr];
  sg += row[blendzero + g - sg];
  sb += row[blendzero + b - sb];
  // The dither position is handed over in these shared variables, so they must be set before the
  // colour is converted.
  ditherx = x, dithery = y;
  putpixel(x, y, rgbtocolordither(sr, sg, sb));
}

void DrawBrushPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBrush(n, x1, y1, x2, y2, true);
}

void DrawBrushPreviewPlain(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBrush(n, x1, y1, x2, y2, false);
}

void DrawPatternPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (n < 1 || n > static_cast<int32_t>(PatternTable.size()) || OutsideClip(x1, y1, x2, y2) ||
      !LoadPatternPixels(n))
    return;
  const tpattern& p = PatternTable[n - 1];
  if (p.width <= 0 || p.height <= 0 ||
      p.pixels.size() < static_cast<size_t>(p.width) * p.height * 3)
    return;
  // The clip is pushed before cliprect is read below: x2 and y2 reach the loops only through it.
  PushClip(x1, y1, x2, y2);
  // The picture is cut at the box, never scaled or tiled.
  const int32_t c1 = std::max(0, cliprect.x1 - x1), c2 = std::min(p.width - 1, cliprect.x2 - x1);
  const int32_t r1 = std::max(0, cliprect.y1 - y1), r2 = std::min(p.height - 1, cliprect.y2 - y1);
  for (int32_t r = r1; r <= r2; ++r) {
    const uint8_t* row = p.pixels.data() + static_cast<size_t>(r) * p.width * 3;
    for (int32_t c = c1; c <= c2; ++c) {
      const uint8_t* px = row + static_cast<size_t>(c) * 3;
      ditherx = x1 + c, dithery = y1 + r;
      putpixel(x1 + c, y1 + r, rgbtocolordither(px[0], px[1], px[2]));
    }
  }
  PopClip();
}

void DrawColorRamp(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r1, int32_t g1,
                   int32_t b1, int32_t t1, int32_t r2, int32_t g2, int32_t b2, int32_t t2) {
  // The steps divide by the number of columns, so the last column stays one step short of colour
  // 2: from 0 to 200 over 100 columns the step is 2 and the last value 198.
  const int32_t n = x2 - x1 + 1;
  if (n < 1 || y2 < y1 || OutsideClip(x1, y1, x2, y2)) return;
  const float from[4] = {float(r1), float(g1), float(b1), float(t1)};
  const float step[4] = {float(r2 - r1) / n, float(g2 - g1) / n, float(b2 - b1) / n,
                         float(t2 - t1) / n};
  const int32_t cx1 = std::max(x1, cliprect.x1), cx2 = std::min(x2, cliprect.x2);
  const int32_t cy1 = std::max(y1, cliprect.y1), cy2 = std::min(y2, cliprect.y2);
  for (int32_t x = cx1; x <= cx2; ++x) {
    int32_t v[4];
    for (int32_t i = 0; i < 4; ++i)
      v[i] = std::clamp(RoundFloat(from[i] + step[i] * float(x - x1)), 0, 255);
    for (int32_t y = cy1; y <= cy2; ++y) {
      // With no transparency the target need not be read, and the colour is put directly.
      if (v[3] > 0) {
        BlendTargetPixel(x, y, v[0], v[1], v[2], 255 - v[3]);
      } else {
        ditherx = x, dithery = y;
        putpixel(x, y, rgbtocolordither(v[0], v[1], v[2]));
      }
    }
  }
}

void DrawCheckerboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < x1 || y2 < y1) return;
  PushClip(x1, y1, x2, y2);
  const uint32_t grey = rgbtocolor(192, 192, 192);
  // The cells are counted from the box's own corner, and those that pass its right or bottom edge
  // are cut by the clip.
  for (int32_t r = 0; y1 + 4 * r <= y2; ++r)
    for (int32_t c = 0; x1 + 4 * c <= x2; ++c) {
      const int32_t x = x1 + 4 * c, y = y1 + 4 * r;
      bar(x, y, x + 3, y + 3, ((r + c) & 1) == 0 ? whitecolor : grey);
    }
  PopClip();
}

void DrawGradientPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tgradient* g = GradientAt(n);
  if (g == nullptr) return;
  const int32_t count = std::min<int32_t>(g->count, maxgradientstops);
  // Stop positions are percentages of the box: in a box from 0 to 200, position 50 lands 100
  // pixels from the left.
  const float scale = float(x2 - x1) / 100.0f;
  // Lives outside the loop because the last marker is placed where the last ramp really ended,
  // after the limit on its width.
  float end = 0;
  PushClip(x1, y1, x2, y2);
  for (int32_t k = 0; k + 1 < count; ++k) {
    const tgradpoint &a = g->stops[k], &b = g->stops[k + 1];
    const float start = float(a.position) * scale;
    end = float(b.position) * scale;
    if (end - start > float(x2 - x1)) end = start + float(x2 - x1);
    DrawColorRamp(x1 + RoundFloat(start), y1, x1 + RoundFloat(end), y2, a.red, a.green, a.blue,
                  a.transparency, b.red, b.green, b.blue, b.transparency);
  }
  // The markers lie below the box, from y2 + 3 down, so the box's clip has to be gone before they
  // are drawn.
  PopClip();
  if (GradientEditorMarkers == 0) return;
  for (int32_t k = 0; k < count; ++k) {
    const tgradpoint& p = g->stops[k];
    // A single stop has no ramp and so no end; its marker uses its own position.
    const int32_t x =
        x1 + RoundFloat(k + 1 == count && count > 1 ? end : float(p.position) * scale);
    bar(x - 3, y2 + 4, x + 3, y2 + 12, rgbtocolor(p.red, p.green, p.blue));
    DrawRaisedBevel(x - 3, y2 + 4, x + 3, y2 + 12);
    if (k + 1 == GradientEditorStop) DrawRect(x - 4, y2 + 3, x + 4, y2 + 13, Window_TextColor);
  }
}

void DrawGradientOverChecker(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The stops that follow the paint colours show the colours a stroke
  // would use.
  UpdateGradientColors();
  // The checkerboard goes first, since the transparent parts of the ramp blend with what is
  // already on the target.
  DrawCheckerboard(x1, y1, x2, y2);
  DrawGradientPreview(n, x1, y1, x2, y2);
}

void DrawBarBrushBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBrushPreviewPlain(ActiveBrush, x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

void DrawBarPatternBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawPatternPreview(ActivePattern, x1, y1, x2, y2);
}

void DrawBarGradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawGradientOverChecker(ActiveGradient, x1, y1, x2, y2);
}

}  // namespace tobra
