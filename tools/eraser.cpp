/*
 * Erases under the active brush, either by laying down the background colour or by raising
 * transparency. SetupEraserDab runs first: it picks the dab for the stroke and, for the background
 * kind, stores the colour that EraserDab later reads. Both dabs pass a per-row function to one
 * shared walk, which reads, changes and writes back the layer rows. The walk also keeps the last
 * dab position and the step count in the shared stroke state.
 */
#include "tools/eraser.h"

#include <cstring>
#include <vector>

#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "platform/screen/os_events.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// The shared walk of both dabs: the repeat check, each brush row read,
// handed to paint(pixels, mask row, count, pixel layout) and written back
// when paint says it touched a pixel, and the step count.
template <typename F>
void WalkBrushRows(int32_t x, int32_t y, F paint) {
  if (PaintImage < 1 || PaintImage > maximages || !images[PaintImage].inuse) return;
  const timage& img = images[PaintImage];
  const tbrush* brush = BrushAt(ActiveBrush);
  if (brush == nullptr || brush->width <= 0 || brush->height <= 0) return;
  const int32_t W = brush->width, H = brush->height;
  // The row pointers below index the mask without further checks, so it must hold W * H bytes.
  if (brush->mask.size() < static_cast<size_t>(W) * H) return;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || img.currentlayer < 1 || img.currentlayer > img.layercount) return;
  // A second dab at the same point would erase partly masked pixels further. The position is
  // stored only once the checks above have passed.
  if (x == PrevDabX && y == PrevDabY) return;
  PrevDabX = x, PrevDabY = y;
  thread_local std::vector<uint8_t> row;
  row.resize(static_cast<size_t>(W) * pixellayouts[li].pixelsize);
  // An odd brush centres exactly: W 5 at x 10 covers 8..12. An even one reaches one pixel further
  // left: W 4 covers 8..11.
  const int32_t x0 = x - W / 2, y0 = y - H / 2;
  for (int32_t i = 0; i < H; ++i) {
    const uint8_t* mrow = &brush->mask[static_cast<size_t>(i) * W];
    LayerRowGet(PaintImage, img.currentlayer, x0, y0 + i, x0 + W - 1, row.data());
    if (paint(row.data(), mrow, W, li))
      LayerRowPut(PaintImage, img.currentlayer, x0, y0 + i, x0 + W - 1, row.data());
  }
  // Counted once per dab, even if no row was touched; a spacing of 3 adds 4.
  DabCount += BrushSpacing + 1;
}

// The background colour as a pixel of the target: the stroke's RGB on 8-bit
// RGB, the colour slot's pixel in the other layouts, its grey on a mask or
// selection target.
coloruniv BackgroundPixel(const timage& img, int32_t li) {
  coloruniv c{};
  if (img.edittarget != editpixels) {
    // The plain average of the three channels, rounded down: 255, 128 and 0 give 127.
    GreyToPixel(img, uint8_t((PaintColorRGB[0] + PaintColorRGB[1] + PaintColorRGB[2]) / 3), c.ch8);
  } else if (li == layoutrgb8) {
    for (int32_t k = 0; k < 3; ++k) c.ch8[k] = uint8_t(PaintColorRGB[k]);
  } else {
    GetPaintColorPixel(2, img.colormode, img.channelsize, c);
  }
  return c;
}

}  // namespace

void EraserDab(int32_t x, int32_t y) {
  // Checked here as well as in the walk, because BackgroundPixel needs a valid image and layout
  // before the walk starts.
  if (PaintImage < 1 || PaintImage > maximages || !images[PaintImage].inuse) return;
  const timage& img = images[PaintImage];
  const int32_t li0 = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li0 < 0) return;
  const coloruniv colour = BackgroundPixel(img, li0);
  WalkBrushRows(x, y, [&](uint8_t* row, const uint8_t* mrow, int32_t n, int32_t li) {
    const int32_t ps = pixellayouts[li].pixelsize;
    const tpaintpixel paint = paintpixels[li];
    bool touched = false;
    for (int32_t j = 0; j < n; ++j) {
      if (mrow[j] == 0) continue;
      touched = true;
      paint(row + static_cast<size_t>(j) * ps, colour, uint8_t(255 - mrow[j]));
    }
    return touched;
  });
}

void TransparentEraseDab(int32_t x, int32_t y) {
  WalkBrushRows(x, y, [](uint8_t* row, const uint8_t* mrow, int32_t n, int32_t li) {
    const int32_t ps = pixellayouts[li].pixelsize, tp = pixellayouts[li].transparency;
    bool touched = false;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t v = mrow[j];
      if (v == 0) continue;
      touched = true;
      uint8_t& t = row[static_cast<size_t>(j) * ps + tp];
      // Opacity is 255 - t, and adding 127 rounds the division. With t 55 and v 128, opacity 200
      // becomes 100 and t 155; v 255 makes the pixel wholly transparent.
      t = uint8_t(255 - ((255 - t) * (255 - v) + 127) / 255);
    }
    return touched;
  });
}

void SetupEraserDab(tdabproc& dab) {
  // Cleared first, so each early return below leaves the stroke without a dab.
  dab = nullptr;
  if (PaintImage < 1 || PaintImage > maximages || !images[PaintImage].inuse) return;
  const timage& img = images[PaintImage];
  const int32_t C = img.currentlayer;
  if (C < 1 || C > img.layercount) return;
  if ((AltDown() || C != 1) && img.animation == 0 && img.edittarget == editpixels) {
    if (img.layers[C - 1].flags & 8) {
      ToolMessage(
          "!You cannot perform transparent erase on this;layer while it has locked "
          "transparency.");
      WaitForLeftRelease();
      return;
    }
    dab = TransparentEraseDab;
    return;
  }
  // Replaces the stroke's paint colour in both its integer and float forms; the transparent branch
  // above returns before this and leaves them alone.
  const tpaintcolor& b = BackgroundPaintColor;
  PaintColorRGB[0] = b.rgb.rgb8.red;
  PaintColorRGB[1] = b.rgb.rgb8.green;
  PaintColorRGB[2] = b.rgb.rgb8.blue;
  PaintColorHDR[0] = b.hdr.rgbf.red;
  PaintColorHDR[1] = b.hdr.rgbf.green;
  PaintColorHDR[2] = b.hdr.rgbf.blue;
  dab = EraserDab;
}

// A null dab, as left by a refused setup, gives false.
bool ErasesToTransparency(tdabproc dab) { return dab == TransparentEraseDab; }

}  // namespace tobra
