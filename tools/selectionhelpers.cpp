/*
 * Edits selection masks and measures the boxes that selections and layer contents fill. A mask
 * holds one byte per pixel, 0 for unselected and 255 for fully selected, with its own size and
 * origin, so image coordinates are shifted by selx and sely on the way in and back on the way out.
 * Rows are copied from memory handles into a buffer, and changed ones are written back. Layer
 * bounds are cached in the layer and scanned again when the image's changestamp moves on.
 */
#include "tools/selectionhelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/raster.h"
#include "platform/core/os_memory.h"

namespace tobra {

int64_t contentboundsscans = 0;
void (*effectareahook)(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;

namespace {

bool HasSelection(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  const timage& img = images[image];
  return img.hasselection && img.selection != 0 && img.selwidth > 0 && img.selheight > 0;
}

// One selection row in selection coordinates.
void SelRow(const timage& img, int32_t y, std::vector<uint8_t>& row) {
  // The last argument of the range is inclusive, hence the width minus 1.
  row.assign(static_cast<size_t>(img.selwidth), 0);
  MemoryRowRead(0, y, img.selwidth - 1, img.selection, row.data());
}

// The first and the last nonzero byte of n, -1 when there is none.
int32_t FirstSetByte(const uint8_t* bytes, int32_t n) {
  int32_t x = 0;
  for (uint64_t v; x + 8 <= n; x += 8) {
    // Copying the eight bytes allows the word to start at any address.
    std::memcpy(&v, bytes + x, 8);
    if (v != 0) break;
  }
  // Finds the exact byte in the word that stopped the loop above, or searches the tail that is too
  // short for a word: with n = 20 the bytes 16 to 19.
  for (; x < n; ++x)
    if (bytes[x]) return x;
  return -1;
}

int32_t LastSetByte(const uint8_t* bytes, int32_t n) {
  int32_t x = n;
  for (uint64_t v; x >= 8; x -= 8) {
    std::memcpy(&v, bytes + x - 8, 8);
    if (v != 0) break;
  }
  // Goes on downwards from the end of the word that was not zero, or through the fewer than eight
  // bytes left at the start.
  while (x > 0)
    if (bytes[--x]) return x;
  return -1;
}

// Mode 1 sets the value, 2 inverts, 3 clears; another mode leaves the byte alone.
uint8_t Combine(int32_t mode, int32_t value, uint8_t b) {
  switch (mode) {
    case 1: return static_cast<uint8_t>(value);
    case 2: return static_cast<uint8_t>(255 - b);
    case 3: return 0;
    default: return b;
  }
}

// The same modes weighted by the coverage m of a rounded corner. With m = 0 the byte stays as it
// is, and with m = 255 the result is that of Combine with value 255, so the corner joins the
// straight parts without a seam. In between, mode 2 takes b = 200 and m = 100 to 100.
uint8_t CombineCorner(int32_t mode, uint8_t b, uint8_t m) {
  switch (mode) {
    case 1: return static_cast<uint8_t>(std::min(255, b + m));
    case 2: return static_cast<uint8_t>(std::min(255, std::abs(m - b)));
    case 3: return static_cast<uint8_t>(std::max(0, b - m));
    default: return b;
  }
}

}  // namespace

void SelectionCombineRect(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t value, int32_t mode, int32_t radius) {
  if (!HasSelection(image)) return;
  const timage& img = images[image];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // From here on the rectangle is in mask coordinates.
  x1 -= img.selx, x2 -= img.selx, y1 -= img.sely, y2 -= img.sely;
  const int32_t w = img.selwidth, h = img.selheight;
  if (x1 >= w || y1 >= h || x2 < 0 || y2 < 0) return;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, w - 1), y2 = std::min(y2, h - 1);
  // The radius shrinks until two corners fit side by side both ways: 5 in a rectangle of 10 x 6
  // becomes 3.
  int32_t r = std::max(radius, 0);
  while (r > 0 && (2 * r > x2 - x1 + 1 || 2 * r > y2 - y1 + 1)) --r;
  // One disc of 2r x 2r coverage bytes serves all four corners, a quarter each. Without memory for
  // it the corners stay square.
  uint8_t* disc = r > 0 ? EllipseAA(2 * r, 2 * r, 16) : nullptr;
  if (r > 0 && disc == nullptr) r = 0;
  std::vector<uint8_t> row;
  for (int32_t y = y1; y <= y2; ++y) {
    // The whole row is read, changed in part and written back, so the bytes beside the rectangle
    // keep their values.
    SelRow(img, y, row);
    const bool band = y >= y1 + r && y <= y2 - r;
    const int32_t bx1 = band ? x1 : x1 + r, bx2 = band ? x2 : x2 - r;
    for (int32_t x = bx1; x <= bx2; ++x) row[x] = Combine(mode, value, row[x]);
    if (!band) {
      // Maps the top rows to the upper half of the disc and the bottom rows to the lower one: with
      // r = 3 and rows 0 to 9, row 2 uses disc row 2 and row 7 uses disc row 3.
      const int32_t i = y < y1 + r ? y - y1 : r + (y - (y2 - r + 1));
      for (int32_t j = 0; j < 2 * r; ++j) {
        const int32_t x = j < r ? x1 + j : x2 - r + 1 + (j - r);
        row[x] = CombineCorner(mode, row[x], disc[static_cast<size_t>(i) * 2 * r + j]);
      }
    }
    MemoryRowWrite(0, y, w - 1, img.selection, row.data());
  }
  if (disc) MemFree(disc);
}

void SelectionPixelPut(int32_t image, int32_t x, int32_t y, uint8_t v) {
  if (!HasSelection(image)) return;
  const timage& img = images[image];
  const int32_t sx = x - img.selx, sy = y - img.sely;
  if (sx < 0 || sy < 0 || sx >= img.selwidth || sy >= img.selheight) return;
  uint8_t b = v;
  // 0 and 255 replace the byte, while a value in between is added to it and stops at 255, so
  // repeated soft pixels build up: 200 and 100 give 255.
  if (v != 0 && v != 255) {
    MemoryRowRead(sx, sy, sx, img.selection, &b);
    b = static_cast<uint8_t>(std::min(255, b + v));
  }
  MemoryRowWrite(sx, sy, sx, img.selection, &b);
}

void GetEditArea(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (image < 1 || image > maximages) return;
  const timage& img = images[image];
  if (!HasSelection(image)) {
    x1 = 0, y1 = 0, x2 = img.width - 1, y2 = img.height - 1;
    return;
  }
  // The box starts inside out so that the first set pixel fixes all four sides. If no byte is set
  // it stays that way in a mask more than one pixel wide and high; SelectionExtent gives the whole
  // image instead.
  x1 = img.selwidth - 1, y1 = img.selheight - 1, x2 = 0, y2 = 0;
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < img.selheight; ++y) {
    SelRow(img, y, row);
    for (int32_t x = 0; x < img.selwidth; ++x)
      if (row[x]) {
        x1 = std::min(x1, x), x2 = std::max(x2, x);
        y1 = std::min(y1, y), y2 = std::max(y2, y);
      }
  }
  x1 += img.selx, x2 += img.selx, y1 += img.sely, y2 += img.sely;
}

void SelectionExtent(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (image < 1 || image > maximages) return;
  const timage& img = images[image];
  if (!HasSelection(image)) {
    x1 = 0, y1 = 0, x2 = img.width - 1, y2 = img.height - 1;
    return;
  }
  const int32_t w = img.selwidth, h = img.selheight;
  // One pass over the rows gives both the row and the column extent; a row
  // is searched from each end only, a word at a time over zero runs.
  int32_t rx1 = w, rx2 = -1, ry1 = h, ry2 = -1;
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < h; ++y) {
    SelRow(img, y, row);
    const int32_t first = FirstSetByte(row.data(), w);
    if (first < 0) continue;
    rx1 = std::min(rx1, first), rx2 = std::max(rx2, LastSetByte(row.data(), w));
    // Rows come in rising order, so the latest one with a set byte is the lowest.
    ry1 = std::min(ry1, y), ry2 = y;
  }
  x1 = rx1 + img.selx, x2 = rx2 + img.selx, y1 = ry1 + img.sely, y2 = ry2 + img.sely;
  // A mask without a set byte counts as the whole image.
  if (rx2 < rx1) x1 = 0, x2 = img.width - 1;
  if (ry2 < ry1) y1 = 0, y2 = img.height - 1;
}

namespace {

// The cached box of the layer's pixels that are not fully transparent, in
// layer pixels; empty (x2 < x1) when there are none.
tlayer* ScanContentBounds(int32_t image, int32_t layer) {
  if (image < 1 || image > maximages || !images[image].inuse) return nullptr;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return nullptr;
  tlayer& l = img.layers[layer - 1];
  // A changestamp of 0 is not trusted as a cache key, so such an image is scanned on every call.
  if (l.boundsstamp != img.changestamp || img.changestamp == 0) {
    l.boundsstamp = img.changestamp;
    ++contentboundsscans;
    const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
    // For a colour mode without a known layout, pixels are read as four bytes with the
    // transparency in the last.
    const int32_t ps = li >= 0 ? pixellayouts[li].pixelsize : 4;
    const int32_t to = li >= 0 ? pixellayouts[li].transparency : 3;
    const int32_t W = l.width, H = l.height;
    int32_t bx1 = W, bx2 = -1, by1 = H, by2 = -1;
    if (l.pixels != 0 && W > 0 && H > 0) {
      std::vector<uint8_t> row(static_cast<size_t>(W) * ps);
      for (int32_t y = 0; y < H; ++y) {
        MemoryRowRead(0, y, W * ps - 1, l.pixels, row.data());
        for (int32_t x = 0; x < W; ++x)
          if (row[static_cast<size_t>(x) * ps + to] != 255) {
            bx1 = std::min(bx1, x), bx2 = std::max(bx2, x);
            by1 = std::min(by1, y), by2 = y;
          }
      }
    }
    // With no visible pixel the start values are stored, W and -1, which LayerContentEmpty
    // recognises as an empty box.
    l.boundsx1 = bx1, l.boundsy1 = by1, l.boundsx2 = bx2, l.boundsy2 = by2;
  }
  return &l;
}

}  // namespace

bool LayerContentEmpty(int32_t image, int32_t layer) {
  const tlayer* l = ScanContentBounds(image, layer);
  // A bad image or layer number counts as empty too.
  return l == nullptr || l->boundsx2 < l->boundsx1 || l->boundsy2 < l->boundsy1;
}

void LayerContentBounds(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2,
                        int32_t& y2, bool witheffects) {
  tlayer* found = ScanContentBounds(image, layer);
  // The caller's coordinates stay untouched for a bad image or layer.
  if (found == nullptr) return;
  tlayer& l = *found;
  x1 = l.boundsx1, y1 = l.boundsy1, x2 = l.boundsx2, y2 = l.boundsy2;
  // The callers that move or turn content take an empty layer whole.
  if (x2 < x1 || y2 < y1) x1 = 0, y1 = 0, x2 = l.width - 1, y2 = l.height - 1;
  // Each effect gets the box the one before it left, still in layer pixels. The box is a copy, so
  // the cached bounds stay free of effects.
  if (witheffects && effectareahook)
    for (int32_t e = 1; e <= l.effectcount; ++e) effectareahook(image, layer, e, x1, y1, x2, y2);
  // Moves the box into image coordinates: content at 5 to 9 in a layer placed at x 40 becomes 45
  // to 49.
  x1 += l.x, x2 += l.x, y1 += l.y, y2 += l.y;
}

}  // namespace tobra
