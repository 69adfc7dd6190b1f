/*
 * Turns an image file into a small preview in the screen's pixel format. MakeThumbnail opens the
 * file into a temporary image slot, merges its layers, gets the reduction from ThumbnailFit, then
 * samples the merged picture row by row over white into a new buffer and destroys the slot.
 * InitImport has to run before the file requester can reach this code, because it sets the hooks.
 */
#include "exchange/import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "exchange/browser.h"
#include "exchange/clipboards.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/imageopen.h"
#include "system/tob_sys.h"
#include "tools/infobar.h"

namespace tobra {

namespace {

int32_t Round(float v) { return int32_t(std::nearbyint(v)); }

// One merged pixel as 8-bit RGB and its transparency, whatever the image's
// layout (Lab through the helpers' conversion, as the clipboard turns it).
void PixelRgb(const tclipboard& layout, const uint8_t* p, uint8_t out[4]) {
  if (layout.kind == colormodergb && layout.channelsize == 1) std::memcpy(out, p, 4);
  else ClipboardPixelToRGB8(layout, p, out);
}

}  // namespace

// Dividing both sides by the same f keeps the proportions: 1000 x 500 into 128 x 128 stops at f of
// about 7.8 and gives 128 x 64. A picture that already fits leaves f at 1 and is not enlarged.
void ThumbnailFit(int32_t width, int32_t height, int32_t maxwidth, int32_t maxheight, float& f,
                  int32_t& tw, int32_t& th) {
  // The sides below never drop under 1, so a limit of 0 would keep the loop running forever.
  maxwidth = std::max(1, maxwidth), maxheight = std::max(1, maxheight);
  f = 1.0f;
  tw = width, th = height;
  while (tw > maxwidth || th > maxheight) {
    f += 0.1f;
    tw = std::max(1, Round(float(width) / f));
    th = std::max(1, Round(float(height) / f));
  }
}

bool MakeThumbnail(const std::string& path, int32_t maxwidth, int32_t maxheight,
                   timagebuffer*& image, tthumbinfo& info) {
  std::string folder, name;
  SplitFileName(path, folder, name);
  // Once the slot is known to be in use, each way out of this function has to destroy it.
  const int32_t slot = ImageOpenQuiet(folder, name, maxwidth, maxheight);
  if (slot == 0 || !images[slot].inuse) return false;
  timage& img = images[slot];
  if (img.layercount < 1 || img.width < 1 || img.height < 1) {
    DestroyImage(slot);
    return false;
  }
  // The merged picture: a layered file previews its result.
  InvalidateImage(slot);
  CompositeImage(slot);
  const int32_t w = img.width, h = img.height;
  float f = 1;
  int32_t tw = 0, th = 0;
  ThumbnailFit(w, h, maxwidth, maxheight, f, tw, th);
  // Distance to the second sample in both directions: f of 7.8 gives 4, while f of 1 gives 0 (a
  // half rounds to even), so an unreduced picture is not blurred.
  const int32_t b = Round(f / 2);
  void* block = nullptr;
  MemAlloc(block, ImageBufferSize(1, 1, tw, th));
  if (!block) {
    DestroyImage(slot);
    return false;
  }
  image = static_cast<timagebuffer*>(block);
  image->width = tw, image->height = th;
  tclipboard layout{};
  layout.kind = img.colormode;
  layout.channelsize = img.channelsize;
  layout.pixelsize = img.pixelsize;
  const size_t ps = size_t(img.pixelsize);
  std::vector<uint8_t> upper(size_t(w) * ps), lower(size_t(w) * ps);
  auto readrow = [&](std::vector<uint8_t>& row, int32_t y) {
    // Below the picture the last row serves: a transparent row would fade
    // the bottom edge.
    y = std::clamp(y, 0, h - 1);
    ImageMergedRead(slot, int64_t(y) * w * int64_t(ps), row.data(), int64_t(row.size()));
  };
  readrow(lower, 0);
  const bool rgb8 = img.colormode == colormodergb && img.channelsize == 1;
  uint8_t* out = ImagePixels(image);
  for (int32_t y = 0; y < th; ++y) {
    const int32_t sy = Round(float(y) * f);
    upper.swap(lower);
    readrow(upper, sy);
    readrow(lower, sy + b);
    ditherx = 0, dithery = y;
    for (int32_t x = 0; x < tw; ++x) {
      const int32_t sx = std::min(Round(float(x) * f), w - 1);
      // Near the right edge the step shrinks to keep sx + bx inside the row: with w 10, sx 9 and b
      // 4 it becomes 0.
      const int32_t bx = sx + b > w - 1 ? w - 1 - sx : b;
      uint8_t p[4];
      if (rgb8) {
        const uint8_t* q[4] = {&upper[size_t(sx) * 4], &lower[size_t(sx) * 4],
                               &upper[size_t(sx + bx) * 4], &lower[size_t(sx + bx) * 4]};
        for (int32_t c = 0; c < 4; ++c)
          p[c] = uint8_t((q[0][c] + q[1][c] + q[2][c] + q[3][c]) >> 2);
      } else {
        PixelRgb(layout, &upper[size_t(sx) * ps], p);
      }
      int32_t r = p[0], g = p[1], bl = p[2];
      // The fourth byte is transparency, so 0 means opaque and needs no blending with the white
      // ground.
      if (p[3] != 0) BlendRgb(255, 255, 255, r, g, bl, p[3], r, g, bl);
      ditherx = x;
      const uint32_t colour =
          interfacedithering ? rgbtocolordither(r, g, bl) : rgbtocolor(r, g, bl);
      StoreScreenPixel(out + (size_t(y) * size_t(tw) + size_t(x)) * size_t(bytesperpixel), colour);
    }
  }
  // Reports the file's own size where known, since the slot may hold a reduced picture.
  info.width = img.originalwidth > 0 ? img.originalwidth : w;
  info.height = img.originalheight > 0 ? img.originalheight : h;
  info.resolution = Round(img.resolutionx);
  info.animated = img.animation != 0;
  DestroyImage(slot);
  return true;
}

void InitImport() {
  BrowseThumbnailSize = 128;
  BrowseSorting = 2;
  BrowseShowNames = 1;
  thumbnailhook = MakeThumbnail;
  browseimageshook = [] { browse_images(1); };
}

}  // namespace tobra
