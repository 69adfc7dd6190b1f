/*
 * Computes the masks of editable brushes and keeps the picked brush, the editor's settings and the
 * outline cursor in step. RebuildBrushMask draws the plain shape, then blurs, textures, squeezes
 * and turns it; a step that changes the mask's size replaces the mask and its sides together.
 * Masks are made lazily: SetActiveBrush asks for one through EnsureBrushMask, and later changes of
 * size or hardness rebuild it. BuildBrushCursor samples the finished mask, so it has to run after
 * the rebuild, and BrushOutlineShape turns its image into a pointer shape. Brushes from files can
 * be picked and shown, but are not recomputed here.
 */
#include "tools/brushes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "image/raster.h"
#include "platform/core/os_memory.h"
#include "tools/brushfiles.h"
#include "tools/toolsettings.h"

namespace tobra {

std::vector<tbrush> BrushTable;
int32_t EditBrushSize = 10, EditBrushHardness = 255, EditBrushDistort = 1, EditBrushAngle = 0,
        EditBrushSpacing = 0, EditBrushShape = brushshapecircle, EditBrushTexture = 0;
int32_t PressureSizeScale = 0;
tbrushcursor BrushCursorImage;
void (*brushwindowsredrawhook)() = nullptr;
int32_t (*activezoomhook)() = nullptr;

namespace {

// Nearest with halves to even, and nearest with halves up: the mask steps
// use both, each where its result is defined that way.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
// A value of 2.5 gives 3 here but 2 in RoundEven; -2.5 gives -2 in both.
int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// Reads the mask with 0 outside it.
struct maskview {
  // Only a reference: the mask must not be replaced or resized while a view of it is in use, so
  // the steps below write to a separate vector and move it in at the end.
  const std::vector<uint8_t>& m;
  int32_t w, h;
  int32_t operator()(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return m[static_cast<size_t>(y) * w + x];
  }
};

// Takes a MemAlloc'd mask into a vector and frees it.
std::vector<uint8_t> TakeMask(uint8_t* raw, int32_t w, int32_t h) {
  // The buffer must hold w * h bytes and belongs to this function from here on; the caller must
  // not use it again.
  std::vector<uint8_t> out(raw, raw + static_cast<size_t>(w) * h);
  MemFree(raw);
  return out;
}

void Soften(tbrush& b) {
  // Hardness 255 and 254 give radius 0 and leave the edge hard; 128 gives (255 - 128) / 2 = 63.
  // The blur returns a larger mask, so width and height must change with it. If it returns null,
  // the sharp mask stays.
  const int32_t radius = (255 - b.hardness) / 2;
  if (radius < 1) return;
  int32_t nw = 0, nh = 0;
  uint8_t* blurred = GaussianBlurExpand(b.mask.data(), b.width, b.height, radius, nw, nh);
  if (blurred == nullptr) return;
  b.mask = TakeMask(blurred, nw, nh);
  b.width = nw;
  b.height = nh;
}

void ApplyTexture(tbrush& b) {
  // The pattern number comes from the editor's setting, not from b. It counts from 1, and its
  // pixels must be loaded before they are indexed below.
  if (EditBrushTexture == 0 || !LoadPatternPixels(EditBrushTexture)) return;
  const tpattern& p = PatternTable[EditBrushTexture - 1];
  if (p.width <= 0 || p.height <= 0) return;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      const uint8_t* px =
          &p.pixels[(static_cast<size_t>(y % p.height) * p.width + x % p.width) * 3];
      // The pattern is tiled from the mask's top left corner and its brightness is taken off the
      // paint: grey 100 turns 255 into 155 and 60 into 0, while black leaves the mask as it was.
      const int32_t grey = (px[0] + px[1] + px[2]) / 3;
      uint8_t& v = b.mask[static_cast<size_t>(y) * b.width + x];
      v = static_cast<uint8_t>(std::max(0, v - grey));
    }
}

void Distort(tbrush& b) {
  if (b.distortion <= 1) return;
  const int32_t w = b.width;
  // The width kept is (101 - distortion) percent: 40 pixels at distortion 51 become 40 / (100 /
  // 50) = 20. A narrow mask at a high distortion can round to 0 columns, which leaves an empty
  // mask of width 0 and skips the division by nw.
  const int32_t nw = std::max(0, RoundEven(w / (100.0 / (101 - b.distortion))));
  std::vector<uint8_t> out(static_cast<size_t>(nw) * b.height);
  if (nw > 0) {
    const maskview m{b.mask, w, b.height};
    const double ratio = static_cast<double>(w) / nw;
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < nw; ++x) {
        const double sx = x * ratio;
        const int32_t ix = static_cast<int32_t>(sx);
        const double f = sx - ix;
        // Blends the two source columns around sx. At the right edge ix + 1 can equal w, where the
        // view gives 0.
        out[static_cast<size_t>(y) * nw + x] = static_cast<uint8_t>(
            std::clamp(RoundHalfUp(m(ix + 1, y) * f + (1 - f) * m(ix, y)), 0, 255));
      }
  }
  b.mask = std::move(out);
  b.width = nw;
}

void Rotate(tbrush& b) {
  if (b.angle < 1) return;
  const double a = b.angle * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const int32_t w = b.width, h = b.height;
  // The corner (0, 0) stays at (0, 0) when turned, so the extremes can start at 0. A 3 x 1 mask at
  // 90 degrees has its far corner at (0, 2), which gives a box 1 wide and 3 high.
  int32_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  const int32_t cx[4] = {0, w - 1, 0, w - 1}, cy[4] = {0, 0, h - 1, h - 1};
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t rx = RoundHalfUp(cx[i] * c - cy[i] * s);
    const int32_t ry = RoundHalfUp(cx[i] * s + cy[i] * c);
    minx = std::min(minx, rx), maxx = std::max(maxx, rx);
    miny = std::min(miny, ry), maxy = std::max(maxy, ry);
  }
  const int32_t nw = maxx - minx + 1, nh = maxy - miny + 1;
  const maskview m{b.mask, w, h};
  // Works backwards: each output pixel is turned by -a about the centre to find its source point,
  // so the result has no holes as it would if source pixels were moved forwards.
  const double c2 = std::cos(-a), s2 = std::sin(-a);
  std::vector<uint8_t> out(static_cast<size_t>(nw) * nh);
  for (int32_t y = 0; y < nh; ++y)
    for (int32_t x = 0; x < nw; ++x) {
      const double dx = x - nw / 2, dy = y - nh / 2;
      const double sx = dx * c2 - dy * s2 + w / 2;
      const double sy = dx * s2 + dy * c2 + h / 2;
      // The cast cuts towards zero, so a point at -0.5 gives ix 0 and fx -0.5, with weights 1.5
      // and -0.5. The sum can then leave 0..255, which is why it is clamped before it becomes a
      // byte.
      const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
      const double fx = sx - ix, fy = sy - iy;
      const double v = m(ix, iy) * (1 - fx) * (1 - fy) + m(ix, iy + 1) * (1 - fx) * fy +
                       m(ix + 1, iy) * fx * (1 - fy) + m(ix + 1, iy + 1) * fx * fy;
      out[static_cast<size_t>(y) * nw + x] =
          static_cast<uint8_t>(std::clamp(RoundHalfUp(v), 0, 255));
    }
  b.mask = std::move(out);
  b.width = nw;
  b.height = nh;
}

bool Editable(const tbrush* b) { return b != nullptr && !b->fromfile; }

void RedrawBrushWindows() {
  if (brushwindowsredrawhook) brushwindowsredrawhook();
}

}  // namespace

// The pointer leads into BrushTable's storage: adding a brush can move the table, so fetch it
// again afterwards.
tbrush* BrushAt(int32_t n) {
  if (n < 1 || n > BrushCount()) return nullptr;
  return &BrushTable[n - 1];
}

void RebuildBrushMask(int32_t n) {
  tbrush* b = BrushAt(n);
  if (!Editable(b)) return;
  b->mask.clear();
  b->hasmask = false;
  b->width = b->height = std::max(0, b->size);
  if (b->size == 1) {
    // One full pixel, which also skips Soften below, as a blur would spread it thin.
    b->mask.assign(1, 255);
  } else if (b->shape == brushshapecircle) {
    uint8_t* e = EllipseAA(b->size, b->size, 16);
    if (e == nullptr) return;
    b->mask = TakeMask(e, b->size, b->size);
  } else if (b->shape == brushshaperectangle && b->size > 0) {
    b->mask.assign(static_cast<size_t>(b->size) * b->size, 255);
  } else {
    b->width = b->height = 0;
    return;  // a shape without a mask: previews and dabs skip it
  }
  b->hasmask = true;
  // The order matters: the blur enlarges the mask, so the texture comes after it to cover the soft
  // rim too, and before the squeeze and the turn, so that the pattern is squeezed and turned with
  // the brush.
  if (b->size != 1) Soften(*b);
  ApplyTexture(*b);
  Distort(*b);
  Rotate(*b);
}

void EnsureBrushMask(int32_t n) {
  const tbrush* b = BrushAt(n);
  if (Editable(b) && !b->hasmask) RebuildBrushMask(n);
}

void SetActiveBrush(int32_t n) {
  tbrush* b = BrushAt(n);
  if (b == nullptr) return;
  // Must be set before ReleaseAnimatedFrames, which spares the active brush: the frames of the
  // brush picked before could not be freed otherwise.
  ActiveBrush = n;
  BrushSpacing = b->spacing;
  // Only the picked animated brush holds its frames.
  if (b->animated) LoadAnimatedFrames(n);
  ReleaseAnimatedFrames(n);
  if (b->fromfile) return;
  // These copies come before EnsureBrushMask because ApplyTexture reads EditBrushTexture. Brushes
  // from files have returned already, so picking one leaves the editor's settings alone.
  EditBrushSize = b->size;
  EditBrushHardness = b->hardness;
  EditBrushDistort = b->distortion;
  EditBrushAngle = b->angle;
  EditBrushSpacing = b->spacing;
  EditBrushShape = b->shape;
  EditBrushTexture = b->texture;
  EnsureBrushMask(n);
}

// With redraw false only the size and mask change; the cursor image and the brush windows stay as
// they were until the caller refreshes them.
void SetBrushSize(int32_t size, bool redraw) {
  tbrush* b = BrushAt(ActiveBrush);
  if (!Editable(b)) return;
  b->size = std::clamp(size, 1, brushmaxsize);
  EditBrushSize = b->size;
  RebuildBrushMask(ActiveBrush);
  if (!redraw) return;
  BuildBrushCursor();
  RedrawBrushWindows();
}

void ChangeBrushSize(int32_t step) {
  const tbrush* b = BrushAt(ActiveBrush);
  if (Editable(b)) SetBrushSize(b->size + step, true);
}

void ChangeBrushHardness(int32_t step) {
  tbrush* b = BrushAt(ActiveBrush);
  if (!Editable(b)) return;
  b->hardness = std::clamp(b->hardness + step, 0, 255);
  RebuildBrushMask(ActiveBrush);
  BuildBrushCursor();
  RedrawBrushWindows();
}

// The settings are stored without clamping, so they must be within their ranges before the call.
// The cursor and the windows are not refreshed here.
void ApplyBrushEditor() {
  tbrush* b = BrushAt(ActiveBrush);
  if (!Editable(b)) return;
  b->size = EditBrushSize;
  b->hardness = EditBrushHardness;
  b->distortion = EditBrushDistort;
  b->angle = EditBrushAngle;
  b->spacing = EditBrushSpacing;
  b->shape = EditBrushShape;
  b->texture = EditBrushTexture;
  RebuildBrushMask(ActiveBrush);
  BrushSpacing = EditBrushSpacing;
}

void BuildBrushCursor() {
  if (!BrushPreview) return;
  static int32_t serial = 0;
  BrushCursorImage = tbrushcursor{};
  // Raised even when there is no brush, so a user of the image can tell by the serial that it was
  // replaced.
  BrushCursorImage.serial = ++serial;
  const tbrush* b = BrushAt(ActiveBrush);
  if (b == nullptr) return;
  tbrushcursor& c = BrushCursorImage;
  c.brush = ActiveBrush;
  c.size = b->size;
  c.zoom = activezoomhook ? activezoomhook() : 0;
  int32_t w = b->width, h = b->height;
  double step = 1;
  // step is the number of mask pixels per cursor pixel. A 10 pixel brush at zoom 2 gives 20 pixels
  // with step 0.5; at zoom -4 it gives 2 pixels with step 4.
  if (c.zoom > 0) {
    step = 1.0 / c.zoom;
    w *= c.zoom, h *= c.zoom;
  } else if (c.zoom < 0) {
    step = -c.zoom;
    w /= -c.zoom, h /= -c.zoom;
  }
  c.width = w;
  c.height = h;
  // Set before the size test: a brush zoomed down to nothing, such as 5 pixels at zoom -8, counts
  // as built with no pixels.
  c.built = true;
  if (w <= 0 || h <= 0 || b->width <= 0 || b->height <= 0) return;
  c.pixels.resize(static_cast<size_t>(w) * h * 4);
  const std::vector<uint8_t>& src = b->fullcolor && !b->frames.empty() ? b->frames[0] : b->mask;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = std::clamp(static_cast<int32_t>(x * step), 0, b->width - 1);
      const int32_t sy = std::clamp(static_cast<int32_t>(y * step), 0, b->height - 1);
      uint8_t* out = &c.pixels[(static_cast<size_t>(y) * w + x) * 4];
      const size_t i = static_cast<size_t>(sy) * b->width + sx;
      if (b->fullcolor) {
        if ((i + 1) * 4 > src.size()) continue;
        out[0] = src[i * 4], out[1] = src[i * 4 + 1], out[2] = src[i * 4 + 2];
        out[3] = static_cast<uint8_t>(src[i * 4 + 3] / 2 + 127);
      } else {
        if (i >= src.size()) continue;
        out[0] = out[1] = out[2] = 0;
        // Full paint gives transparency 127 and no paint 254. Mask byte 128 gives 127 / 2 + 127 =
        // 190 and 127 gives 191, so BrushOutlineShape's limit of 190 depends on this formula.
        out[3] = static_cast<uint8_t>((255 - src[i]) / 2 + 127);
      }
    }
}

tcustomcursor BrushOutlineShape(const tbrushcursor& c) {
  tcustomcursor shape;
  if (c.width <= 0 || c.height <= 0 ||
      c.pixels.size() < static_cast<size_t>(c.width) * c.height * 4)
    return shape;
  // Inside: transparency at most 190, that is a mask byte of 128 or more.
  const auto inside = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < c.width && y < c.height &&
           c.pixels[(static_cast<size_t>(y) * c.width + x) * 4 + 3] <= 190;
  };
  const auto edge = [&](int32_t x, int32_t y) {  // an inside pixel beside the outside
    return inside(x, y) &&
           (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1));
  };
  // One pixel of margin all round for the white ring.
  shape.width = c.width + 2;
  shape.height = c.height + 2;
  shape.hotx = c.width / 2 + 1;
  shape.hoty = c.height / 2 + 1;
  // One bit per pixel, rows filled up to whole bytes, the leftmost pixel in the highest bit: a 10
  // pixel cursor makes a 12 pixel shape with 2 bytes a row.
  const int32_t stride = (shape.width + 7) / 8;
  shape.data.assign(static_cast<size_t>(stride) * shape.height, 0);
  shape.mask.assign(shape.data.size(), 0);
  for (int32_t y = 0; y < shape.height; ++y)
    for (int32_t x = 0; x < shape.width; ++x) {
      const int32_t cx = x - 1, cy = y - 1;
      const size_t at = static_cast<size_t>(y) * stride + x / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // Black sets the bit in both planes, white in mask alone, and transparent pixels in neither.
      // Only the four direct neighbours count, so the white ring has no pixel that touches the
      // edge just by a corner.
      if (edge(cx, cy)) {
        shape.data[at] |= bit;
        shape.mask[at] |= bit;
      } else if (!inside(cx, cy) &&
                 (edge(cx - 1, cy) || edge(cx + 1, cy) || edge(cx, cy - 1) || edge(cx, cy + 1))) {
        shape.mask[at] |= bit;
      }
    }
  return shape;
}

}  // namespace tobra
