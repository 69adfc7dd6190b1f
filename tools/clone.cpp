/*
 * Paints clone strokes one dab at a time. assign_clonetool hands out CloneDab only once
 * CloneSourceUsable accepts the source, and CloneDab asks again on each call. A dab walks down the
 * brush mask: for each row it reads the source and target pixels, mixes them in memory and writes
 * the target row back. PrevDabX, PrevDabY and DabCount carry the stroke's state from one dab to
 * the next.
 */
#include "tools/clone.h"

#include <algorithm>
#include <cstring>

#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/pixel_rows.h"
#include "platform/core/caspeno_tables.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

std::vector<uint8_t> CloneRowBuffer;

namespace {

// Image numbers count from 1; the range is tested before images is indexed, so 0 or a number past
// maximages yields false.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

}  // namespace

bool CloneSourceUsable(int32_t image) {
  if (CloneSourceState == 0 || !Live(image) || !Live(CloneSourceImage)) return false;
  const timage& src = images[CloneSourceImage];
  const timage& img = images[image];
  if (!CloneAllLayers && (CloneSourceLayer < 1 || CloneSourceLayer > src.layercount)) return false;
  // The last test lets CloneDab index pixellayouts and paintpixels without checking the index
  // again.
  return src.colormode == img.colormode && src.channelsize == img.channelsize &&
         PixelLayoutIndex(img.colormode, img.channelsize) >= 0;
}

void CloneDab(int32_t x, int32_t y) {
  if (!CloneSourceUsable(PaintImage)) return;
  const timage& img = images[PaintImage];
  const tbrush* brush = BrushAt(ActiveBrush);
  if (brush == nullptr || brush->width <= 0 || brush->height <= 0) return;
  const int32_t W = brush->width, H = brush->height;
  if (brush->mask.size() < static_cast<size_t>(W) * H) return;
  if (img.currentlayer < 1 || img.currentlayer > img.layercount) return;
  // A repeat of the last position is dropped before DabCount grows, so a pointer at rest neither
  // adds paint nor uses up the fade-out.
  if (x == PrevDabX && y == PrevDabY) return;
  PrevDabX = x, PrevDabY = y;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  const int32_t ps = pixellayouts[li].pixelsize, tp = pixellayouts[li].transparency;
  const tpaintpixel paint = paintpixels[li];
  // BrushFadeout 5 at DabCount 40 gives 5 / 10 * 40 = 20: a mask value of 200 then counts as 180,
  // one of 15 as 0.
  const int32_t fade = BrushFadeout > 0 ? RoundFloat(BrushFadeout / 10.0f * DabCount) : 0;
  thread_local std::vector<uint8_t> row;
  row.resize(static_cast<size_t>(W) * ps);
  CloneRowBuffer.resize(static_cast<size_t>(W) * ps);
  // An even brush reaches one pixel further left and up: width 4 covers x - 2 to x + 1, width 5
  // covers x - 2 to x + 2.
  const int32_t x0 = x - W / 2, y0 = y - H / 2;
  for (int32_t i = 0; i < H; ++i) {
    const int32_t iy = y0 + i;
    const uint8_t* mrow = &brush->mask[static_cast<size_t>(i) * W];
    if (std::all_of(mrow, mrow + W, [](uint8_t v) { return v == 0; })) continue;
    // With CloneOffsetX 30, target column 100 reads source column 70.
    const int32_t sx = x0 - CloneOffsetX, sy = iy - CloneOffsetY;
    if (CloneAllLayers)
      FlattenedRowGet(CloneSourceImage, sx, sy, sx + W - 1, CloneRowBuffer.data());
    else
      LayerPixelRowGet(CloneSourceImage, CloneSourceLayer, sx, sy, sx + W - 1,
                       CloneRowBuffer.data());
    LayerRowGet(PaintImage, img.currentlayer, x0, iy, x0 + W - 1, row.data());
    bool touched = false;
    for (int32_t j = 0; j < W; ++j) {
      int32_t v = mrow[j];
      if (v == 0) continue;
      if (BrushFadeout != 0) v = std::max(v - fade, 0);
      const uint8_t* s = &CloneRowBuffer[static_cast<size_t>(j) * ps];
      // t is a transparency: at 255 there is nothing to paint and the target pixel stays as read.
      const int32_t t = 255 - multable[v][255 - s[tp]];
      if (t == 255) continue;
      coloruniv c{};
      std::memcpy(&c, s, std::min<size_t>(size_t(ps), sizeof c));
      paint(row.data() + static_cast<size_t>(j) * ps, c, uint8_t(t));
      touched = true;
    }
    if (touched) LayerRowPut(PaintImage, img.currentlayer, x0, iy, x0 + W - 1, row.data());
  }
  // With a BrushSpacing of 4 the count grows by 5 per dab, even if no pixel was touched.
  DabCount += BrushSpacing + 1;
}

void TakeCloneMergedCopy(int32_t image) {
  // Released first, so an earlier copy is not leaked and the handle is 0 whenever the tests below
  // decline.
  ReleaseCloneMergedCopy();
  if (!CloneAllLayers || CloneSourceImage != image || !Live(image)) return;
  if (const int32_t merged = ImageMergedHandle(image); merged != 0)
    CloneMergedCopy = DuplicateMemoryHandle(merged);
}

void ReleaseCloneMergedCopy() {
  if (CloneMergedCopy != 0) DeallocateMemory(CloneMergedCopy);
  CloneMergedCopy = 0;
}

void assign_clonetool(tdabproc& dab) {
  dab = nullptr;
  if (CloneSourceState == 0 || !Live(CloneSourceImage) ||
      (!CloneAllLayers &&
       (CloneSourceLayer < 1 || CloneSourceLayer > images[CloneSourceImage].layercount))) {
    // A source that is gone is forgotten, while the mismatch below keeps it, as it may still suit
    // another image.
    CloneSourceState = 0;
    ToolMessage("!First select clone source by right clicking in image.");
    WaitForLeftRelease();
    return;
  }
  if (!CloneSourceUsable(PaintImage)) {
    ToolMessage("!The clone source image has a different color mode or depth.");
    WaitForLeftRelease();
    return;
  }
  dab = CloneDab;
}

}  // namespace tobra
