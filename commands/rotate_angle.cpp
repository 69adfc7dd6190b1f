// rotate_angle: the free-angle layer rotation and its command row.
#include "commands/rotate_angle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "commands/turns.h"
#include "commands/turns_shared.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/view.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_screen.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/selectionhelpers.h"

namespace tobra {

// Turns a raster layer by a free angle and runs the small dialog that asks for it. image_rotate
// opens the dialog and returns; its buttons later change rotateangle, redraw a dashed outline over
// the document and finally call RotateLayerByAngle. The turn copies the layer, fills new pixel and
// mask blocks by mapping each destination pixel back into the copy, then swaps the blocks into the
// layer. The window, image, angle and lift count carry the state between the callbacks, and
// CloseRotate clears the window and the lift count, so values needed afterwards must be copied
// first.
int32_t rotatewindow = 0, rotateimage = 0;
float rotateangle = 0;
int32_t rotateliftsteps = 0;

using namespace turns;

namespace {

// Cosine and sine of the angle, exact at the quarter turns so that a turn
// by 90 degrees copies whole pixels.
void CosSin(float degrees, double& c, double& s) {
  const double d = double(degrees);
  if (std::fmod(d, 90.0) == 0.0) {
    // The double modulo brings negative quarters into 0..3: -90 gives -1, then 3, so the cosine is
    // 0 and the sine -1.
    const int32_t q = ((int32_t(d / 90.0) % 4) + 4) % 4;
    const double cs[4] = {1, 0, -1, 0}, sn[4] = {0, 1, 0, -1};
    c = cs[q], s = sn[q];
    return;
  }
  const double a = d * M_PI / 180.0;
  c = std::cos(a), s = std::sin(a);
}

// Reads one channel as a double: size 1 is a byte, 2 a 16-bit integer, 4 a float. memcpy is used
// because the address need not be aligned for the wider types.
template <int32_t size>
double ChannelGet(const uint8_t* p, int32_t channel) {
  if constexpr (size == 1) {
    return p[channel];
  } else if constexpr (size == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * channel, 2);
    return v;
  } else {
    float f;
    std::memcpy(&f, p + 4 * channel, 4);
    return f;
  }
}

// Integer channels are rounded and clamped to their range, while floats are stored without a
// clamp.
template <int32_t size>
void ChannelPut(uint8_t* p, int32_t channel, double v) {
  if constexpr (size == 4) {
    const float f = float(v);
    std::memcpy(p + 4 * channel, &f, 4);
  } else {
    const int32_t top = size == 1 ? 255 : 65535;
    const int32_t n = std::clamp(RoundFloat(float(v)), 0, top);
    if constexpr (size == 1) {
      p[channel] = uint8_t(n);
    } else {
      const uint16_t u = uint16_t(n);
      std::memcpy(p + 2 * channel, &u, 2);
    }
  }
}

struct tsource {
  int32_t x, y, w, h, ps;  // the layer's place in the image
  std::vector<uint8_t> pixels, mask;
  const uint8_t* outside;  // the transparent pixel
  const uint8_t* At(int32_t px, int32_t py) const {
    px -= x, py -= y;
    if (px < 0 || py < 0 || px >= w || py >= h) return outside;
    return pixels.data() + (int64_t(py) * w + px) * ps;
  }
  uint8_t MaskAt(int32_t px, int32_t py) const {
    px -= x, py -= y;
    if (mask.empty() || px < 0 || py < 0 || px >= w || py >= h) return 255;
    return mask[size_t(int64_t(py) * w + px)];
  }
};

// One destination pixel from the four around (sx, sy). The colour weighs
// only the pixels that are not wholly transparent, renormalised by their
// weight sum, so an edge keeps its colour instead of fading to black; the
// transparency blends all four with the transparent outside.
// The channel size is a template argument, so that each layout's loop has
// its reads and writes fixed.
template <int32_t size>
void Sample(const tsource& s, const tpixellayout& lay, double sx, double sy, uint8_t* out) {
  // A floor and not a plain cast, so that negative coordinates go down: -0.25 gives pixel -1 and
  // fraction 0.75.
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const int32_t ix = int32_t(fx0), iy = int32_t(fy0);
  const double fx = sx - fx0, fy = sy - fy0;
  const uint8_t* p[4];
  const int32_t lx = ix - s.x, ly = iy - s.y;
  if (lx >= 0 && ly >= 0 && lx + 1 < s.w && ly + 1 < s.h) {
    // All four inside: one address and its neighbours.
    const int64_t stride = int64_t(s.w) * s.ps;
    p[0] = s.pixels.data() + int64_t(ly) * stride + int64_t(lx) * s.ps;
    // The order is the pixel itself, below, right, below right, and must match the weights in w.
    p[1] = p[0] + stride, p[2] = p[0] + s.ps, p[3] = p[1] + s.ps;
  } else {
    p[0] = s.At(ix, iy), p[1] = s.At(ix, iy + 1), p[2] = s.At(ix + 1, iy),
    p[3] = s.At(ix + 1, iy + 1);
  }
  const int32_t T = lay.transparency, colours = lay.colours;
  const double w[4] = {(1 - fx) * (1 - fy), (1 - fx) * fy, fx * (1 - fy), fx * fy};
  double covered = 0, t = 0;
  // Transparency 255 is wholly transparent. If the two left pixels are opaque with colour 200, the
  // two right ones transparent and fx is 0.25, t is 0.25 * 255 = 63.75, stored as 64, and covered
  // is 0.75; the colour sum 150 / 0.75 gives 200 again.
  for (int32_t k = 0; k < 4; ++k) {
    t += w[k] * p[k][T];
    if (p[k][T] != 255) covered += w[k];
  }
  out[T] = uint8_t(std::clamp(RoundFloat(float(t)), 0, 255));
  if (covered <= 0) return;  // the transparent pattern stays
  for (int32_t c = 0; c < colours; ++c) {
    double v = 0;
    // A zero weight is skipped as well, since zero times an infinite float would turn the sum into
    // NaN.
    for (int32_t k = 0; k < 4; ++k)
      if (p[k][T] != 255 && w[k] > 0) v += w[k] * ChannelGet<size>(p[k], c);
    ChannelPut<size>(out, c, v / covered);
  }
}

// The layer's pixels and mask copied out of the store; false when there is
// no memory for the copy (the layer is left as it was).
bool ReadSource(const timage& img, const tlayer& l, tsource& s) {
  s.x = l.x, s.y = l.y, s.w = l.width, s.h = l.height, s.ps = img.pixelsize;
  const int64_t row = int64_t(l.width) * s.ps;
  try {
    s.pixels.resize(size_t(row * l.height));
    if (l.maskpresent && l.mask) s.mask.resize(size_t(int64_t(l.width) * l.height));
  } catch (const std::bad_alloc&) { return false; }
  for (int32_t y = 0; y < l.height; ++y)
    if (!MemoryRowRead(0, y, int32_t(row - 1), l.pixels, s.pixels.data() + row * y)) return false;
  if (!s.mask.empty()) {
    for (int32_t y = 0; y < l.height; ++y)
      if (!MemoryRowRead(0, y, l.width - 1, l.mask, s.mask.data() + int64_t(l.width) * y))
        return false;
  }
  return true;
}

bool RotatableLayer(int32_t image) {
  if (!ImageReady(image)) return false;
  timage& img = images[image];
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount &&
         Layer(img, img.currentlayer).pixels != 0 &&
         Layer(img, img.currentlayer).kind == layerraster;
}

// The dashed outline of the turned content over the document on the
// screen; the screen under its box is saved first and put back by
// EraseOutline.
void DrawOutline() {
  if (!RotatableLayer(rotateimage)) return;
  int32_t x1, y1, x2, y2;
  LayerContentBounds(rotateimage, images[rotateimage].currentlayer, x1, y1, x2, y2, false);
  if (x2 < x1 || y2 < y1) return;
  int32_t sx1, sy1, sx2, sy2;
  ImageToScreen(rotateimage, x1, y1, sx1, sy1);
  ImageToScreen(rotateimage, x2, y2, sx2, sy2);
  const int32_t cx = sx1 + (sx2 - sx1 + 1) / 2, cy = sy1 + (sy2 - sy1 + 1) / 2;
  double c, s;
  CosSin(rotateangle, c, s);
  const int32_t xs[4] = {sx1, sx2, sx2, sx1}, ys[4] = {sy1, sy1, sy2, sy2};
  int32_t px[4], py[4];
  int32_t bx1 = screenwidth, by1 = screenheight, bx2 = 0, by2 = 0;
  for (int32_t k = 0; k < 4; ++k) {
    // With y growing downwards a positive angle turns clockwise. For a box from 0,0 to 99,49 the
    // centre is 50,25, and at 90 degrees the top left corner lands at 75,-25, the top right of the
    // turned box.
    px[k] = RoundFloat(float(cx + (xs[k] - cx) * c - (ys[k] - cy) * s));
    py[k] = RoundFloat(float(cy + (xs[k] - cx) * s + (ys[k] - cy) * c));
    bx1 = std::min(bx1, px[k]), by1 = std::min(by1, py[k]);
    bx2 = std::max(bx2, px[k]), by2 = std::max(by2, py[k]);
  }
  // Only the visible part is saved; the corners in px and py stay unclipped so that the lines keep
  // their slope.
  bx1 = std::max(bx1, 0), by1 = std::max(by1, 0);
  bx2 = std::min(bx2, screenwidth - 1), by2 = std::min(by2, screenheight - 1);
  if (bx2 < bx1 || by2 < by1) return;
  SaveRubberBox(bx1, by1, bx2, by2);
  for (int32_t k = 0; k < 4; ++k) DrawDashedLine(px[k], py[k], px[(k + 1) % 4], py[(k + 1) % 4]);
}

void EraseOutline() { EraseRubberBox(); }

void CloseRotate() {
  EraseOutline();
  rotateliftsteps = 0;
  if (rotatewindow >= 1 && rotatewindow <= maxwindows && windows[rotatewindow].inuse)
    CloseWindow(rotatewindow);
  rotatewindow = 0;
}

void RotateOk() {
  const int32_t image = rotateimage;
  const float angle = rotateangle;
  // Copied before CloseRotate, which sets the count to 0. With one lifted step the snapshot of the
  // turn gets a group of 2.
  const int32_t lifted = rotateliftsteps;
  CloseRotate();
  // One undo step takes back the lift and the turn together.
  if (RotateLayerByAngle(image, angle) && lifted > 0) NewestSnapshot(image)->group = lifted + 1;
}

// The outline is erased before the window is redrawn and drawn after it, so the screen saved under
// it is the new one. The angle stops at the ends and does not wrap: 355 + 10 gives 359.
void Step(float by) {
  EraseOutline();
  rotateangle = std::clamp(rotateangle + by, -359.0f, 359.0f);
  if (rotatewindow) DrawWindow(rotatewindow);
  DrawOutline();
}
void StepDown() { Step(-10); }
void StepUp() { Step(10); }

void ImageRotateRow(int32_t image) { image_rotate(image); }

bool CanLiftSelection(int32_t image) {
  return liftselectionhook && ImageReady(image) && images[image].hasselection;
}

const tcommand rotatecommands[] = {
    {"image_rotate", ImageRotateRow, RotatableLayer},
    {"RotateSelectionContent", RotateSelectionContent, CanLiftSelection},
};

}  // namespace

bool RotateLayerByAngle(int32_t image, float degrees) {
  if (!RotateLayerContent(image, degrees)) return false;
  Render(image);
  return true;
}

// Turns the content about the centre of its bounds and leaves the redraw to the caller. On false
// the layer keeps its pixels, mask, size and place, and no undo step was added.
bool RotateLayerContent(int32_t image, float degrees) {
  if (!ImageReady(image)) return false;
  timage& img = images[image];
  const int32_t current = img.currentlayer;
  if (current < 1 || current > img.layercount) return false;
  tlayer& l = Layer(img, current);
  if (l.kind != layerraster || !l.pixels) return false;
  degrees = std::clamp(degrees, -359.0f, 359.0f);
  int32_t x1, y1, x2, y2;
  RescanContent(image, current);
  LayerContentBounds(image, current, x1, y1, x2, y2, false);
  if (x2 < x1 || y2 < y1) return false;
  double c, s;
  CosSin(degrees, c, s);
  // The corners are turned about the origin, as only their spread counts here, not their place.
  double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
  for (const int32_t cx : {x1, x2})
    for (const int32_t cy : {y1, y2}) {
      const double x = cx * c - cy * s, y = cx * s + cy * c;
      minx = std::min(minx, x), maxx = std::max(maxx, x);
      miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
  // The spread is one less than the pixel count, and the other 2 leave a border of one transparent
  // pixel on each side. Content from x 0 to 99 at angle 0 gives 99 + 3 = 102 columns, which end up
  // at -1 to 100.
  const int64_t W = int64_t(std::lround(maxx - minx)) + 3;
  const int64_t H = int64_t(std::lround(maxy - miny)) + 3;
  if (W > maximageside || H > maximageside) {
    OutOfMemory();
    return false;
  }
  const tpixellayout& lay = LayoutOf(img);
  const int32_t ps = img.pixelsize;
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  tsource src;
  src.outside = pattern;
  const bool hasmask = l.maskpresent && l.mask;
  int32_t pixels = 0, mask = 0;
  if (!ReadSource(img, l, src) || !NewBlock(pixels, int32_t(W), int32_t(H), ps, pattern) ||
      (hasmask && !NewBlock(mask, int32_t(W), int32_t(H), 1, maskfill))) {
    // When the mask block fails, the pixel block already exists and must be freed; after a failed
    // read pixels is still 0.
    if (pixels) DeallocateMemory(pixels);
    OutOfMemory();
    return false;
  }
  // Saved before the layer changes but after the copy and the new blocks exist, so a lack of
  // memory for them adds no undo step.
  SaveStateSimple(image, current, snaplayer, "rotate");
  ProgressStart("Rotating layer");
  const int32_t ox = x1 + (x2 - x1 + 1) / 2, oy = y1 + (y2 - y1 + 1) / 2;
  const int32_t hw = int32_t(W / 2), hh = int32_t(H / 2);
  // A band of rows made block by block: a turned row walks across the
  // source's rows, and a block keeps the source it reads in the cache.
  constexpr int32_t bandrows = 32, blockcolumns = 64;
  const int64_t rowbytes = W * ps;
  std::vector<uint8_t> band(size_t(rowbytes) * bandrows),
      maskband(hasmask ? size_t(W) * bandrows : 0);
  void (*sample)(const tsource&, const tpixellayout&, double, double, uint8_t*) =
      lay.channelsize == 1   ? Sample<1>
      : lay.channelsize == 2 ? Sample<2>
                             : Sample<4>;
  for (int32_t j0 = 0; j0 < H; j0 += bandrows) {
    const int32_t rows = std::min<int32_t>(bandrows, int32_t(H) - j0);
    for (int32_t i0 = 0; i0 < W; i0 += blockcolumns) {
      const int32_t i1 = std::min<int32_t>(i0 + blockcolumns, int32_t(W));
      for (int32_t j = j0; j < j0 + rows; ++j) {
        uint8_t* row = band.data() + int64_t(j - j0) * rowbytes;
        uint8_t* maskrow = hasmask ? maskband.data() + int64_t(j - j0) * W : nullptr;
        for (int32_t i = i0; i < i1; ++i) {
          uint8_t* out = row + int64_t(i) * ps;
          // Needed for each pixel: the band still holds the rows of the previous one, and Sample
          // leaves the colour bytes alone when nothing covers the pixel.
          std::memcpy(out, pattern, size_t(ps));
          // The inverse turn: -a, with cos(-a) = c and sin(-a) = -s.
          const double u = i - hw, v = j - hh;
          // At 90 degrees c is 0 and s is 1, so a pixel 10 right of the centre reads the source 10
          // above it, a clockwise turn.
          const double sx = ox + u * c + v * s, sy = oy - u * s + v * c;
          const double fx = std::floor(sx), fy = std::floor(sy);
          // All four source pixels beyond the layer: the transparent pattern
          // (and a mask byte of 255) as the sampling would give it.
          if (fx + 1 < src.x || fx >= src.x + src.w || fy + 1 < src.y || fy >= src.y + src.h) {
            if (hasmask) maskrow[i] = 255;
            continue;
          }
          sample(src, lay, sx, sy, out);
          // The mask takes the single byte at the floored position and is not blended.
          if (hasmask) maskrow[i] = src.MaskAt(int32_t(fx), int32_t(fy));
        }
      }
    }
    for (int32_t j = j0; j < j0 + rows; ++j) {
      MemoryRowWrite(0, j, int32_t(rowbytes) - 1, pixels, band.data() + int64_t(j - j0) * rowbytes);
      if (hasmask)
        MemoryRowWrite(0, j, int32_t(W) - 1, mask, maskband.data() + int64_t(j - j0) * W);
      ProgressUpdate(j, int32_t(H) - 1);
    }
  }
  RefreshStatusBar();
  DeallocateMemory(l.pixels);
  l.pixels = pixels;
  if (hasmask) {
    DeallocateMemory(l.mask);
    l.mask = mask;
  }
  l.width = int32_t(W), l.height = int32_t(H);
  // Puts pixel hw, hh of the new block on ox, oy, so the content turns in place. Content from 0 to
  // 99 at angle 0 gives 50 - 51 = -1.
  l.x = ox - hw, l.y = oy - hh;
  RescanContent(image, current);
  Changed(image);
  layer_optimize(image, current, 1);
  return true;
}

// Returns with the dialog still open; the turn itself happens later in RotateOk. An earlier dialog
// is closed first, which also resets the lift count.
void image_rotate(int32_t image) {
  if (!RotatableLayer(image)) return;
  CloseRotate();
  rotateimage = image;
  rotateangle = 0;
  // Beside the document window, within the desktop.
  int32_t x = 0, y = 0;
  const int32_t doc = images[image].window;
  if (doc >= 1 && doc <= maxwindows && windows[doc].inuse) x = windows[doc].x1, y = windows[doc].y1;
  int32_t x1 = x - 10, y1 = y - 25, x2 = x + 255, y2 = y + 25;
  ClampRectToDesktop(x1, y1, x2, y2);
  rotatewindow = OpenWindow(x1, y1, x2, y2, "Rotate", wfclose | wfmodal | wfrightclose);
  if (rotatewindow == 0) return;
  windows[rotatewindow].closeproc = CloseRotate;
  BeginControls();
  AddProcButton(170, 5, 210, 22, "OK", RotateOk, 0);
  AddProcButton(213, 5, 253, 22, "Cancel", CloseRotate, 0);
  AddProcButton(122, 5, 139, 22, "<", StepDown, 0);
  AddProcButton(142, 5, 159, 22, ">", StepUp, 0);
  AddLabel(40, 9, "Angle:", 0, labelright);
  AddFloatField(45, 5, 105, 22, &rotateangle, -359, 359, 2, 0);
  EndControls(rotatewindow);
  RestoreWindow(rotatewindow);
  ActivateWindow(rotatewindow);
  DrawWindow(rotatewindow);
  DrawOutline();
}

void RotateSelectionContent(int32_t image) {
  if (!CanLiftSelection(image)) return;
  const int32_t before = histories[image].count;
  if (!liftselectionhook(image)) return;
  // The number of undo steps the lift added, which RotateOk later groups with the turn.
  const int32_t lifted = histories[image].count - before;
  image_rotate(image);
  // Set after image_rotate, whose call to CloseRotate resets it to 0.
  if (rotatewindow) rotateliftsteps = lifted;
}

void RotateAngleCommandsInit() { RegisterCommands(rotatecommands); }

}  // namespace tobra
