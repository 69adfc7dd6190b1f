// View geometry: coordinate crossings, auto-scroll, snapping, the edit
// target and the title text of a document window.
#include "image/view.h"

#include <algorithm>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "toolkit/desktop.h"

namespace tobra {

// Converts positions between the screen and the image for a document window, and builds scrolling,
// snapping and the title on that. ScreenToImage and ImageToScreen carry the zoom rules. The snap
// functions go to image coordinates through the first, adjust them there, and come back through
// the second. They share the image records and the window record that ViewWindow finds, so a
// result is valid only for the scroll, zoom and view rectangle held at the call. SetEditTarget
// settles what painting changes and tells the panels through two hooks, and KeepEditTarget runs
// through it when a mask or selection has gone.
int32_t GridXsize = 16, GridYsize = 16;
int32_t GridXrel = 0, GridYrel = 0;
int32_t GridAbsolute = 0;
int32_t SnapPrecision = 4;
int32_t ShowGrid = 0, SnapToGrid = 0, SnapToGuides = 0, SnapToSlices = 0;
int32_t ShowGuides = 1, ShowSlices = 1, ShowMaps = 1, ShowNotes = 1;

void (*colormodelhook)(int32_t model) = nullptr;
void (*edittargetredrawhook)() = nullptr;

namespace {

// Image numbers start at 1. The range is tested first, so an out-of-range number is rejected
// without reading the table.
bool InUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The document window of an image, or a zeroed record when it has none,
// so that conversions before the first draw use what the records hold.
const twinrecord& ViewWindow(const timage& img) {
  // Static, because the function returns a reference that must outlive the call. With the zeroed
  // record the window origin and view offset are 0, so screen and view coordinates coincide.
  static const twinrecord none{};
  return img.window >= 1 && img.window <= maxwindows ? windows[img.window] : none;
}

// The block start a reduced view shows for an image coordinate: a
// non-negative one goes down to the multiple of p, a negative one stays.
int32_t BlockStart(int32_t i, int32_t p) { return i % p > 0 ? i - i % p : i; }

// Snaps i to every value within the precision, in order; the last one wins.
void SnapTo(int32_t& i, int32_t value) {
  // Each call tests the value the call before it left, so close targets can carry a coordinate on:
  // with precision 4, 10 goes to 13 and then to 16, although 16 is 6 away from 10.
  if (value - SnapPrecision <= i && i <= value + SnapPrecision) i = value;
}

void GridSnapPoint(int32_t& ix, int32_t& iy) {
  // A hidden grid does not snap, even with snapping switched on; guides and slices have no such
  // link to their visibility here.
  if (!ShowGrid || !SnapToGrid) return;
  ix = GridSnap(ix, GridXsize, SnapPrecision);
  iy = GridSnap(iy, GridYsize, SnapPrecision);
}

// Takes two corners so that a rectangle and a point can share it. Each guide may move both
// corners, so a rectangle narrower than the precision can collapse onto one guide.
void GuideSnap(const timage& img, int32_t& ix1, int32_t& iy1, int32_t& ix2, int32_t& iy2) {
  if (!SnapToGuides || img.guidecount <= 0 || !img.guides) return;
  for (int32_t g = 0; g < img.guidecount; ++g) {
    const tguide& guide = img.guides[g];
    // A horizontal guide fixes a y and a vertical one an x. The comma keeps both corner calls
    // under the one condition.
    if (guide.kind == guidehorizontal) SnapTo(iy1, guide.position), SnapTo(iy2, guide.position);
    if (guide.kind == guidevertical) SnapTo(ix1, guide.position), SnapTo(ix2, guide.position);
  }
}

}  // namespace

// The image number is not checked here or in ImageToScreen, so the caller must pass a valid one.
// The result is not limited to the image: a point outside the picture gives a coordinate outside
// it.
void ScreenToImage(int32_t image, int32_t x, int32_t y, int32_t& ix, int32_t& iy) {
  const timage& img = images[image];
  const twinrecord& w = ViewWindow(img);
  const int32_t a = x - w.x1 - w.viewx1, b = y - w.y1 - w.viewy1;
  const int32_t sx = img.scrollx, sy = img.scrolly, z = img.zoom;
  if (z == 0) {
    ix = a + sx, iy = b + sy;
  } else if (z > 0) {
    // Scroll is split into whole pixels and a rest, so a partly scrolled first pixel counts
    // correctly. At zoom 4 with scroll 10, view position 3 gives 10 / 4 + (2 + 3) / 4 = 2 + 1 =
    // pixel 3.
    ix = sx / z + (sx % z + a) / z;
    iy = sy / z + (sy % z + b) / z;
  } else {
    const int32_t p = -z;
    // One screen pixel stands for p image pixels, and the result is the first of them: at zoom -4
    // with scroll 2, view position 1 gives 4 + 8 = 12.
    ix = p * a + p * sx, iy = p * b + p * sy;
  }
}

void ImageToScreen(int32_t image, int32_t ix, int32_t iy, int32_t& x, int32_t& y) {
  const timage& img = images[image];
  const twinrecord& w = ViewWindow(img);
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  const int32_t sx = img.scrollx, sy = img.scrolly, z = img.zoom;
  if (z == 0) {
    x = ix - sx + ox, y = iy - sy + oy;
  } else if (z > 0) {
    // The reverse of the split in ScreenToImage: at zoom 4 with scroll 10, pixel 3 gives (3 - 2) *
    // 4 - 2 = 2, the first of its view pixels 2 to 5.
    x = (ix - sx / z) * z - sx % z + ox;
    y = (iy - sy / z) * z - sy % z + oy;
  } else {
    const int32_t p = -z;
    // Going down to the block start first makes every pixel of a block land on the same screen
    // pixel: at zoom -4 with scroll 2, pixels 12 to 15 give (12 - 8) / 4 = 1.
    x = (BlockStart(ix, p) - sx * p) / p + ox;
    y = (BlockStart(iy, p) - sy * p) / p + oy;
  }
}

void ScreenToImageRect(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& ix1,
                       int32_t& iy1, int32_t& ix2, int32_t& iy2) {
  const timage& img = images[image];
  if (img.zoom >= 0) {
    ScreenToImage(image, x1, y1, ix1, iy1);
    ScreenToImage(image, x2, y2, ix2, iy2);
    return;
  }
  const twinrecord& w = ViewWindow(img);
  const int32_t p = -img.zoom;
  const int32_t a1 = x1 - w.x1 - w.viewx1, b1 = y1 - w.y1 - w.viewy1;
  const int32_t a2 = x2 - w.x1 - w.viewx1, b2 = y2 - w.y1 - w.viewy1;
  const int32_t sx = img.scrollx * p, sy = img.scrolly * p;
  // Scroll was multiplied by p above, since it counts view pixels. The remainder is taken off the
  // first corner and added to the second: with p 4 and scroll 0, view position 5 gives 19 as a
  // first corner and 21 as a second.
  ix1 = p * a1 - a1 % p + sx, iy1 = p * b1 - b1 % p + sy;
  ix2 = p * a2 + a2 % p + sx, iy2 = p * b2 + b2 % p + sy;
}

void AutoScrollView(int32_t image, int32_t x, int32_t y) {
  if (!InUse(image)) return;
  timage& img = images[image];
  const twinrecord& w = ViewWindow(img);
  constexpr int32_t margin = 30;
  const int32_t vx1 = w.x1 + w.viewx1, vy1 = w.y1 + w.viewy1;
  const int32_t vx2 = w.x1 + w.viewx2, vy2 = w.y1 + w.viewy2;
  int32_t dx = 0, dy = 0;
  // The step is the distance by which the pointer has passed the margin, so scrolling speeds up
  // further out: with the right edge at 500, x 480 gives 10 and x 520 gives 50.
  if (vx2 < x + margin) dx = x + margin - vx2;
  // Tested after the right edge, so in a view too narrow for both margins the left edge decides;
  // the top does the same for y.
  if (vx1 > x - margin) dx = x - margin - vx1;
  if (vy2 < y + margin) dy = y + margin - vy2;
  if (vy1 > y - margin) dy = y - margin - vy1;
  const int32_t oldx = img.scrollx, oldy = img.scrolly;
  if (dx != 0) img.scrollx = std::min(std::max(img.scrollx + dx, 0), img.maxscrollx);
  if (dy != 0) img.scrolly = std::min(std::max(img.scrolly + dy, 0), img.maxscrolly);
  // At the end of the scroll range the clamped position stays equal to the old one, and a drag
  // held there causes no redraw.
  if ((img.scrollx != oldx || img.scrolly != oldy) && img.window) DrawWindow(img.window);
}

// With cell 16 and precision 4, 35 has remainder 3 and goes to 32, 45 has remainder 13 and goes to
// 47, and 40 stays. A negative coordinate has a remainder of 0 or less, so it takes the first
// branch and moves toward zero: -5 becomes 0.
int32_t GridSnap(int32_t i, int32_t cell, int32_t precision) {
  // Also keeps the remainder below from dividing by zero.
  if (cell <= 0) return i;
  const int32_t r = i % cell;
  if (r <= precision) return i - r;
  if (r >= cell - precision) return i + (cell - 1 - r);
  return i;
}

// Grid, slices and guides act in that order on the same coordinate, so a guide within reach
// overrides the earlier two. The point goes through whole image pixels, so the position can change
// even when nothing snaps.
void SnapPoint(int32_t image, int32_t& x, int32_t& y) {
  if (!InUse(image)) return;
  const timage& img = images[image];
  int32_t ix = 0, iy = 0;
  ScreenToImage(image, x, y, ix, iy);
  GridSnapPoint(ix, iy);
  if (SnapToSlices && img.slicecount > 0 && img.slices) {
    for (int32_t s = 0; s < img.slicecount; ++s) {
      SnapTo(ix, img.slices[s].x2);
      SnapTo(iy, img.slices[s].y2);
    }
  }
  int32_t unused1 = ix, unused2 = iy;  // one point: both corners are the same
  GuideSnap(img, ix, iy, unused1, unused2);
  ImageToScreen(image, ix, iy, x, y);
  // ImageToScreen gives the corner of the pixel's block; half the zoom moves the point to its
  // middle, 4 screen pixels in at zoom 8.
  if (img.zoom >= 1) x += img.zoom / 2, y += img.zoom / 2;
}

// The corners snap independently, the first to the slices' x1 and y1 and the second to their x2
// and y2. Callers pass the top-left corner first, since only the second is widened at the end.
void SnapRect(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!InUse(image)) return;
  const timage& img = images[image];
  int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  ScreenToImage(image, x1, y1, ix1, iy1);
  ScreenToImage(image, x2, y2, ix2, iy2);
  GridSnapPoint(ix1, iy1);
  GridSnapPoint(ix2, iy2);
  if (SnapToSlices && img.slicecount > 0 && img.slices) {
    for (int32_t s = 0; s < img.slicecount; ++s) {
      const tslice& sl = img.slices[s];
      SnapTo(ix1, sl.x1), SnapTo(iy1, sl.y1);
      SnapTo(ix2, sl.x2), SnapTo(iy2, sl.y2);
    }
  }
  GuideSnap(img, ix1, iy1, ix2, iy2);
  ImageToScreen(image, ix1, iy1, x1, y1);
  ImageToScreen(image, ix2, iy2, x2, y2);
  // The second corner must cover its whole pixel: at zoom 8 a pixel starting at 24 ends at 31,
  // which is 24 + 7.
  if (img.zoom >= 1) x2 += img.zoom - 1, y2 += img.zoom - 1;
}

void SetEditTarget(int32_t image, int32_t target) {
  if (!InUse(image)) return;
  timage& img = images[image];
  const int32_t previous = img.edittarget;
  // Comes before the layer rule, which can still turn the result into the mask.
  if (target == editselection && !img.hasselection) target = editpixels;
  if (img.currentlayer >= 1 && img.currentlayer <= img.layercount) {
    const tlayer& l = Layer(img, img.currentlayer);
    // Adjustment, fill and text layers are edited only through their masks.
    if (l.kind >= layeradjustment && l.kind <= layertext && l.maskpresent) target = editmask;
  }
  if (colormodelhook) {
    // The image's own model is put back only when leaving a mask or the selection; moving from
    // pixels to pixels leaves the colour window as it is.
    if (target == editpixels && (previous == editmask || previous == editselection))
      colormodelhook(img.colormode);
    if (target == editmask || target == editselection) colormodelhook(colormodegrey);
  }
  // Stored before the redraw hook and the drawing below, so that they find the new target in the
  // record.
  img.edittarget = target;
  if (edittargetredrawhook) edittargetredrawhook();
  if (previous == editselection || target == editselection) {
    // The selection is shown differently while it is being edited.
    InvalidateImage(image);
    waitwhilerender(image);
  } else if (img.window) {
    DrawWindow(img.window);
  }
}

void KeepEditTarget(int32_t image) {
  if (!InUse(image)) return;
  timage& img = images[image];
  // Checked before Layer is called with this number; a current layer out of range counts as having
  // no mask.
  const bool layer = img.currentlayer >= 1 && img.currentlayer <= img.layercount;
  const bool nomask =
      img.edittarget == editmask && (!layer || !Layer(img, img.currentlayer).maskpresent);
  const bool noselection = img.edittarget == editselection && !img.hasselection;
  // Goes through SetEditTarget so that the colour model and panels follow. The outcome need not be
  // pixels: on an adjustment layer with a mask, losing the selection ends at the mask.
  if (nomask || noselection) SetEditTarget(image, editpixels);
}

std::string ZoomLabel(int32_t zoom) {
  // The scale the view draws: z screen pixels an image pixel, or one a |z|
  // image pixels; -1, 0 and 1 all draw 1:1.
  if (zoom >= -1 && zoom <= 1) return "100";
  // Widened before multiplying, so a large factor cannot overflow.
  if (zoom > 1) return std::to_string(int64_t(zoom) * 100);
  // 100 / |z| to one decimal, rounded half up in tenths, without ".0".
  const int64_t tenths = (2000 / -int64_t(zoom) + 1) / 2;
  // For zoom -6, 2000 / 6 is 333, and (333 + 1) / 2 gives 167 tenths, written as 16.7. For -4 it
  // is 250 tenths, written as 25.
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

void DocWindowTitle(int32_t window, std::string& text) {
  text.clear();
  // The text is already cleared, so a window without a usable image gets an empty title.
  if (window < 1 || window > maxwindows || !InUse(windows[window].image)) return;
  const timage& img = images[windows[window].image];
  const std::string bold(1, '\x07'), normal(1, '\x06');
  // Names come from files: drawn as text, never as the font's codes.
  text = bold + DrawableText(img.name) + normal;
  if (img.colormode == colormodehdr)
    text += " " + std::to_string(img.width) + "x" + std::to_string(img.height);
  text += " " + bold + "@ " + ZoomLabel(img.zoom) + "%" + normal;
  // The range check protects the table lookup below, whose entries must stay in the order of the
  // colour mode numbers, starting at 1.
  if (img.colormode >= colormodergb && img.colormode <= colormodehdr) {
    static const char* const opening[] = {"(RGB", "(Lab", "(CMYK", "(Grayscale", "(HDR"};
    text += std::string(" ") + opening[img.colormode - 1];
    if (img.channelsize == 2) text += " 16bit";
    if (img.channelsize == 4) text += " 32bit";
    // A null profile name shows as a question mark instead of being read.
    auto name = [](const char* p) { return DrawableText(p ? p : "?"); };
    if (img.cmsmode == 1 || img.cmsmode == 3) text += "/" + name(img.profilename);
    if (img.cmsmode == 2) text += "/" + name(img.profilename) + "/" + name(img.profilename2);
    if (img.edittarget == editmask) text += "/Mask";
    if (img.edittarget == editselection) text += "/Selection";
    text += ")" + normal;
  }
  if (text.size() > 255) text.resize(255);
}

}  // namespace tobra
