/*
 * Turns a mouse press into a line, ellipse, rectangle, polygon or Bezier curve on the image.
 * ShapePress picks the tool's routine, which pumps pointer samples and keeps rubber feedback on
 * the screen until the drag or clicks end. The screen points then become image points, and the
 * shape is filled through a coverage mask, stroked with a brush dab or added to the paths. Dab
 * strokes share global state: prepare_brush_apply, StartShapeStroke and ShapeDab run in that
 * order, then the segments, then EndBrushApply. The undo step has to be saved before the target
 * layer's pixels change.
 */
#include "tools/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/core/os_memory.h"
#include "image/paths.h"
#include "image/pixel_rows.h"
#include "image/raster.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/lookup_tables.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/ellipse.h"
#include "tools/gradienttool.h"
#include "tools/panning.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

constexpr float degree = 3.14159265358979f / 180.0f;

// Image numbers start at 1, so 0 is rejected along with closed slots.
bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

bool CurrentLayerValid(const timage& img) {
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount;
}

bool HasWindow(int32_t image) {
  const int32_t w = images[image].window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

// Screen rectangle of the image's view, used to clip the rubber feedback. Without a window the
// result is empty, with its right edge left of its left edge.
trect ViewRect(int32_t image) {
  if (!HasWindow(image)) return {0, 0, -1, -1};
  const twinrecord& w = windows[images[image].window];
  return {w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2};
}

// A screen length in image pixels at the view's zoom.
int32_t ToImageLength(const timage& img, int32_t n) {
  // A positive zoom divides and a negative one multiplies: 10 screen pixels are 2 image pixels at
  // zoom 4 (the rest is dropped) and 30 at zoom -3.
  if (img.zoom > 0) return n / img.zoom;
  if (img.zoom < 0) return n * -img.zoom;
  return n;
}

void MarkChanged(timage& img) {
  // The mask in the stamp keeps it non-negative when the millisecond clock goes past 31 bits.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds() & 0x7FFFFFFF);
  layerpanelrefresh = 1;
}

// Shows the changed box and waits for its render; the path modes change
// no pixels and only redraw the window.
void ShowChange(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  InvalidateImageArea(image, x1, y1, x2, y2, 512);
  if (areaaccepted) {
    waitwhilerender(image);
  } else {
    // No render was accepted, so waiting for one would be pointless: the area is marked done and
    // the window drawn directly.
    renderareas[image].done = 1;
    if (HasWindow(image)) DrawWindow(images[image].window);
  }
}

// The drag's pointer samples one by one (a quick drag ends where the button
// went up); the waiting pump runs only while the left button is down, so a
// press already released ends at once.
struct tsample {
  int32_t x = 0, y = 0, left = 0, right = 0;
};
tsample NextSample(bool wait) {
  // Samples already queued are taken without blocking, because processmessages may wait for an
  // event that a finished drag no longer sends.
  if (!wait || !strokesamples.empty()) ProcessPendingMessages();
  else processmessages();
  tsample s;
  float pressure;
  ReadStrokeSample(s.x, s.y, s.left, s.right, pressure);
  // A quit request is turned into a right press with the left button up. Loops that test the right
  // button cancel, and those that test just the left one end.
  if (quitrequested) s.left = 0, s.right = 1;
  return s;
}
void StartSamples() {
  // Samples left from before the press are dropped first, or the drag would begin with positions
  // that don't belong to it.
  ClearStrokeSamples();
  strokerecording = 1;
}
void EndSamples() {
  strokerecording = 0;
  ClearStrokeSamples();
}
// Holds on until the cancelling right button is up, so that its tail isn't handled as new input. A
// quit request ends the wait too.
void WaitRightRelease() {
  while (MouseButton(3) && !quitrequested) processmessages();
}

// The dab of DrawEllipse's walk.
tdabproc ellipsedab = nullptr;
// Plot callback for DrawEllipse: one computed offset is mirrored into the four quadrants. The
// callback has no room for a dab argument, so ellipsedab must be set before the walk starts.
void EllipseOutlineDab(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  ellipsedab(cx + x, cy + y);
  ellipsedab(cx - x, cy + y);
  ellipsedab(cx + x, cy - y);
  ellipsedab(cx - x, cy - y);
}

// Shape strokes go wherever the dab lands on the image.
void ShapeSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tdabproc dab) {
  // The image comes from PaintImage, so StartShapeStroke must have run. The limits passed on are
  // the image's edges in inclusive coordinates.
  const timage& img = images[PaintImage];
  DrawStrokeSegment(x1, y1, x2, y2, 0, 0, img.width - 1, img.height - 1, dab);
}

// The dab stroke's start: the counters and the image painted.
void StartShapeStroke(int32_t image) {
  // Forgets the previous dab's position and the step count, so that a new stroke doesn't carry on
  // from where the last one ended.
  PaintImage = image;
  StrokeStepCounter = 0;
  DabCount = 0;
  PrevDabX = PrevDabY = nodab;
}

// With no active brush the side counts as 1, which keeps the bounds computed from it usable.
int32_t BrushSide(bool width) {
  const tbrush* b = BrushAt(ActiveBrush);
  return b == nullptr ? 1 : width ? b->width : b->height;
}

// A transparent layer above the current one that a line or ellipse is
// drawn on, blended by PaintMode when merged; 0 when none could be had.
int32_t TemporaryLayer(int32_t image) {
  // The caller has to merge the returned layer with MergeLayerIntoBelow. Layer numbers start at 1
  // and the array at 0, hence the minus one.
  timage& img = images[image];
  const int32_t layer = CreateLayer(image, img.width, img.height, 255, 255, 255, 255);
  if (layer == 0) return 0;
  img.layers[layer - 1].blendmode = PaintMode;
  return layer;
}

}  // namespace

// Checks what a dab mode needs before anything is touched. False leaves the state as it was, so
// the caller just returns; after true, each way out must go through EndBrushApply to reset
// softselectionshift and end the BrushFX stroke.
bool prepare_brush_apply(int32_t mode) {
  if (BrushCount() == 0) {
    ToolMessage("There are no brushes installed.");
    return false;
  }
  // Mode 3 is BrushFX, which can't paint until one of its effects is chosen.
  if (mode == 3 && ToolBrushFX == 0) {
    ToolMessage("First you must select Brush FX type by clicking on its icon.");
    return false;
  }
  softselectionshift = 3;
  return true;
}

void EndBrushApply() {
  // The library and its scratch are not kept between shapes.
  EndBrushFxStroke();
  softselectionshift = 1;
}

// Modes 2, 3 and 4 give the brush, BrushFX and spray dabs. Another mode, or a setup that provides
// no dab, gives null; the callers then call EndBrushApply and paint nothing.
tdabproc ShapeDab(int32_t mode) {
  tdabproc dab = nullptr;
  if (mode == 2) SetupBrushDab(dab);
  else if (mode == 3) SetupBrushFxDab(dab);
  else if (mode == 4) SetupSprayDab(dab);
  // The wrapper goes on last because it works on the dab that the setup above chose.
  if (dab != nullptr) {
    const tbrush* b = BrushAt(ActiveBrush);
    if (b != nullptr && b->animated) WrapAnimatedBrushDab(dab);
  }
  return dab;
}

// Corners of a line drawn as a rectangle, half the width to either side of each end. For (10,10)
// to (50,10), width 6 and angle 0, they are (10,7), (10,13), (50,13), (50,7), then (10,7) again to
// close the outline. The two ends are taken in opposite order, or the outline would cross itself.
void PlainLineCorners(int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t width, int32_t xs[5],
                      int32_t ys[5]) {
  // The differences become floats before they are squared, so a long line can't overflow an
  // integer.
  const float L = std::sqrt(float(ex - sx) * float(ex - sx) + float(ey - sy) * float(ey - sy));
  const int32_t i = NearestWholeDegree(sx, sy, ex, ey, L, false);
  // The sides stand at right angles to the direction rounded to a whole degree, not to the exact
  // one.
  const float w = float(width) / 2.0f, a = float(i + 90) * degree;
  auto corner = [&](int32_t k, int32_t x, int32_t y, float t) {
    xs[k] = x + RoundFloat(w * std::cos(t));
    // Screen y grows downwards while the angle turns upwards, so the sine is subtracted.
    ys[k] = RoundFloat(float(y) - w * std::sin(t));
  };
  const float half = 180.0f * degree;
  corner(0, sx, sy, a);
  corner(1, sx, sy, a + half);
  corner(2, ex, ey, a + half);
  corner(3, ex, ey, a);
  xs[4] = xs[0], ys[4] = ys[0];
}

// Paints the current colour through a mask of w times h bytes, stored row by row, whose top left
// lies at image point x, y. The mask may hang over the image's edges. False means no live image,
// layer or known pixel layout; a mask wholly outside the image is true with nothing painted. It
// saves no undo step, so the caller must do that first.
bool LayCoverage(int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                 const uint8_t* coverage) {
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || !CurrentLayerValid(img)) return false;
  const int32_t ps = pixellayouts[li].pixelsize;
  coloruniv colour{};
  if (img.edittarget == editpixels) {
    GetPaintColorPixel(1, img.colormode, img.channelsize, colour);
  } else {
    // The mask and the selection take the colour's grey.
    const auto& c = ForegroundColor.rgb.rgb8;
    // The grey is the plain mean of the three channels: 30, 60 and 90 give 60.
    GreyToPixel(img, uint8_t((c.red + c.green + c.blue) / 3), colour.ch8);
  }
  // Percent becomes a 0 to 255 scale: 100 gives 255 and 20 gives 51. A setting outside 1 to 100 is
  // clamped first.
  const int32_t op = RoundFloat(float(std::clamp(ToolOpacity, 1, 100)) * 2.55f);
  const int32_t x1 = std::max(x, 0), x2 = std::min(x + w - 1, img.width - 1);
  const int32_t y1 = std::max(y, 0), y2 = std::min(y + h - 1, img.height - 1);
  if (x1 > x2 || y1 > y2) return true;
  const tpaintpixel paint = paintpixels[li];
  std::vector<uint8_t> row(size_t(x2 - x1 + 1) * ps);
  for (int32_t r = y1; r <= y2; ++r) {
    // Offsets into the mask count from the uncut x and y. With x = -3 the loop starts at column 0
    // and reads mask byte 3, so the part cut off is skipped and not shifted into view.
    const uint8_t* cov = coverage + size_t(r - y) * w;
    LayerRowGet(image, img.currentlayer, x1, r, x2, row.data());
    for (int32_t c = x1; c <= x2; ++c) {
      const int32_t v = cov[c - x];
      if (v == 0) continue;
      // The painter's last argument falls as coverage rises. Full coverage at full opacity gives
      // 0; coverage 128 with op 51 gives 255 - 26 = 229.
      paint(&row[size_t(c - x1) * ps], colour, uint8_t(255 - (v * op + 127) / 255));
    }
    // The whole span goes back, and pixels without coverage return just as they were read.
    LayerRowPut(image, img.currentlayer, x1, r, x2, row.data());
  }
  return true;
}

// Fills a polygon in image points with anti-aliased edges, as one undo step called name. False
// comes back before any pixel or history change, so a caller can simply redraw; a polygon with no
// width or no height ends that way too.
bool FillShapePolygon(int32_t image, int32_t n, const int32_t* xs, const int32_t* ys,
                      const char* name) {
  if (!LiveImage(image) || n < 2) return false;
  timage& img = images[image];
  if (!CurrentLayerValid(img)) return false;
  // Works on copies, since FillPolygonAA takes pointers it may write through and the caller's
  // arrays are const.
  std::vector<int32_t> px(xs, xs + n), py(ys, ys + n);
  int32_t x1 = 999999, y1 = 999999, x2 = 0, y2 = 0;
  for (int32_t k = 0; k < n; ++k) {
    x1 = std::min(x1, px[size_t(k)]), x2 = std::max(x2, px[size_t(k)]);
    y1 = std::min(y1, py[size_t(k)]), y2 = std::max(y2, py[size_t(k)]);
  }
  if (x1 >= x2 || y1 >= y2) return false;
  int32_t w = 0, h = 0;
  uint8_t* coverage = FillPolygonAA(n, px.data(), py.data(), w, h);
  if (coverage == nullptr) return false;
  // Feathering enlarges the mask on all sides, so its origin moves back by half the growth: from
  // 10 to 16 wide, x1 moves 3 to the left. If the blur returns null, the sharp mask is used as it
  // is.
  if (SelectionFeather > 0) {
    int32_t nw = 0, nh = 0;
    uint8_t* blurred = GaussianBlurExpand(coverage, w, h, SelectionFeather, nw, nh);
    if (blurred != nullptr) {
      // This routine owns the masks it gets; the sharp one has to be freed before its pointer is
      // replaced.
      MemFree(coverage);
      coverage = blurred;
      x1 -= (nw - w) / 2, y1 -= (nh - h) / 2;
      w = nw, h = nh;
    }
  }
  // Saved before LayCoverage so that the step holds the old pixels, and after feathering so that
  // it covers the enlarged box.
  SaveState(image, img.currentlayer, 1, std::max(x1, 0), std::max(y1, 0),
            std::min(x1 + w - 1, img.width - 1), std::min(y1 + h - 1, img.height - 1), name);
  LayCoverage(image, x1, y1, w, h, coverage);
  MemFree(coverage);
  MarkChanged(img);
  ShowChange(image, x1, y1, x1 + w - 1, y1 + h - 1);
  return true;
}

// Strokes the cubic curve as 100 straight pieces, each starting at the rounded end of the one
// before, so no gaps open. The first and last points lie on the curve and the middle two pull it.
// The brush state must be prepared and dab must not be null.
void StrokeBezierCurve(const int32_t (&p)[4][2], tdabproc dab) {
  int32_t ox = p[0][0], oy = p[0][1];
  float t = 0;
  for (int32_t step = 1; step <= 100; ++step) {
    t += 0.01f;
    int32_t x, y;
    // Adding 0.01 a hundred times in floats doesn't land exactly on 1, so the end point is set
    // directly.
    if (step == 100) {
      x = p[3][0], y = p[3][1];  // the last piece ends on the fourth point
    } else {
      // The four weights add up to 1. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125, so x
      // values 0, 0, 100, 100 give 50.
      const float u = 1 - t, a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
      x = RoundFloat(a * float(p[0][0]) + b * float(p[1][0]) + c * float(p[2][0]) +
                     d * float(p[3][0]));
      y = RoundFloat(a * float(p[0][1]) + b * float(p[1][1]) + c * float(p[2][1]) +
                     d * float(p[3][1]));
    }
    ShapeSegment(ox, oy, x, y, dab);
    ox = x, oy = y;
  }
}

// Drags a rubber line until the left button is up, then fills the line as a thin polygon. It works
// in screen points up to the end and has no cancel by the right button.
void DrawPlainLine(int32_t image, int32_t ax, int32_t ay) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  const trect view = ViewRect(image);
  const bool window = HasWindow(image);
  // The press point: a quick drag's pointer may have moved on already.
  int32_t sx, sy;
  ImageToScreen(image, ax, ay, sx, sy);
  int32_t ex = sx, ey = sy;
  // Drawing and erasing must alternate: the erase takes no coordinates and puts back what the last
  // draw saved.
  auto band = [&](bool draw) {
    if (!window) return;
    PushClip(view.x1, view.y1, view.x2, view.y2);
    if (draw) SaveRubberLine(sx, sy, ex, ey);
    else EraseRubberLine();
    PopClip();
  };
  band(true);
  StartSamples();
  for (bool first = true;; first = false) {
    // The first sample is taken without waiting, because a quick click may be over before the loop
    // starts.
    const tsample q = NextSample(!first && MouseButton(1));
    if (q.x != ex || q.y != ey) {
      band(false);
      ex = q.x, ey = q.y;
      if (window) DrawRulerMarks(ex, ey);
      UpdatePointerReadouts(ex, ey);
      band(true);
    }
    // Tested after the move was handled, so the position of the release still counts as the line's
    // end.
    if (!q.left) break;
  }
  EndSamples();
  band(false);
  int32_t xs[5], ys[5];
  // The width is applied in screen points, before the conversion, so the line is as wide on the
  // screen as the setting says and its width in image pixels depends on the zoom.
  PlainLineCorners(sx, sy, ex, ey, std::clamp(LineWidth, 1, 300), xs, ys);
  for (int32_t k = 0; k < 5; ++k) ScreenToImage(image, xs[k], ys[k], xs[k], ys[k]);
  // Checked after the drag, since messages were handled during it.
  if (!CurrentLayerValid(img)) return;
  FillShapePolygon(image, 5, xs, ys, "line");
}

namespace {

// The drag of a line, ellipse or rectangle from the press at screen point
// sx, sy: the rubber feedback follows the pointer (Alt and Shift
// constrain it), the view scrolls with it and the start point moves with
// the scroll. False when a right press cancels the shape.
bool DragShape(int32_t image, int32_t shape, int32_t& sx, int32_t& sy, int32_t& ex, int32_t& ey) {
  // On return sx, sy and ex, ey are the screen ends that belong to the view's final scroll
  // position, so the caller must convert these and not its own copy of the press point.
  timage& img = images[image];
  const trect view = ViewRect(image);
  const bool window = HasWindow(image);
  ex = sx, ey = sy;
  // The ellipse and rectangle feedback shows the snapped box.
  auto box = [&](int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    x1 = std::min(sx, ex), y1 = std::min(sy, ey), x2 = std::max(sx, ex), y2 = std::max(sy, ey);
    SnapRect(image, x1, y1, x2, y2);
  };
  auto feedback = [&](bool draw) {
    if (!window) return;
    PushClip(view.x1, view.y1, view.x2, view.y2);
    if (shape == objectline) {
      if (draw) SaveRubberLine(sx, sy, ex, ey);
      else EraseRubberLine();
    } else if (shape == objectrectangle) {
      int32_t x1, y1, x2, y2;
      box(x1, y1, x2, y2);
      if (draw) DrawRubberRect(x1, y1, x2, y2);
      else EraseRubberRect();
    } else {
      int32_t x1, y1, x2, y2;
      box(x1, y1, x2, y2);
      if (draw) {
        // The area under the ellipse is saved one pixel larger on each side, then the outline goes
        // on top.
        SaveRubberBox(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
        DrawEllipse(x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2, (x2 - x1) / 2, (y2 - y1) / 2, 0, 2);
      } else {
        // Undone in reverse order: first the outline, then the saved area beneath it.
        DrawEllipse(0, 0, 0, 0, 0, 3);
        EraseRubberBox();
      }
    }
    PopClip();
  };
  feedback(true);
  StartSamples();
  for (bool first = true;; first = false) {
    tsample q = NextSample(!first && MouseButton(1));
    // The feedback goes before the wait, so nothing stays on the screen while the right button is
    // still held.
    if (q.right) {
      feedback(false);
      EndSamples();
      WaitRightRelease();
      return false;
    }
    // For a line, Alt keeps it horizontal and Shift vertical.
    if (shape == objectline) {
      if (AltDown()) q.y = sy;
      if (ShiftDown()) q.x = sx;
    } else if (AltDown() && q.y - sy != q.x - sx) {
      // Alt makes the box square by the horizontal distance: a drag of 30, 12 becomes 30, 30. The
      // sign is copied as well, so -30, 12 becomes -30, -30.
      q.y = sy + (q.x - sx);
    }
    if (q.x != ex || q.y != ey) {
      // The old feedback is erased before the ends change and the view scrolls; otherwise the
      // saved pixels would go back over a picture that has moved.
      feedback(false);
      if (window) DrawRulerMarks(q.x, q.y);
      ShowToolDragReadout(image, q.x, q.y, std::abs(q.x - sx) + 1, std::abs(q.y - sy) + 1);
      UpdatePointerReadouts(q.x, q.y);
      ex = q.x, ey = q.y;
      const int32_t oldx = img.scrollx, oldy = img.scrolly;
      if (window) AutoScrollView(image, ex, ey);
      // Keeps the start on the same spot of the image: when scrollx grows by 8, a start at 100
      // moves to 92.
      sx -= img.scrollx - oldx, sy -= img.scrolly - oldy;
      feedback(true);
    }
    if (!q.left) break;
  }
  EndSamples();
  feedback(false);
  return true;
}

// The ellipse or rectangle from corner x0, y0 to x1, y1 added to the
// paths (the tool's path mode); the paths record their own step, which
// takes the tool's name.
void ShapeIntoPath(int32_t image, int32_t shape, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   const char* name) {
  timage& img = images[image];
  // The count tells afterwards whether the path call recorded a step. If it didn't, the newest
  // step belongs to an earlier edit and must keep its name.
  const int32_t steps = histories[image].count;
  if (shape == objectellipse) AddEllipseToPath(image, float(x0), float(y0), float(x1), float(y1));
  else AddRectangleToPath(image, float(x0), float(y0), float(x1), float(y1));
  if (histories[image].count > steps)
    if (thistorysnap* snap = NewestSnapshot(image))
      std::snprintf(snap->name, sizeof snap->name, "%s", name);
  MarkChanged(img);
  renderareas[image].done = 1;
  if (HasWindow(image)) DrawWindow(img.window);
}

// The filled rectangle or ellipse (the tool's fill mode). On the layer a
// temporary layer carries the ellipse, merged with PaintMode; the mask and
// the selection take it straight.
void FillShape(int32_t image, int32_t shape, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               const char* name) {
  timage& img = images[image];
  // The drag may run in any direction; the boxes for undo, fill and redraw need the low corner
  // first.
  const int32_t lx = std::min(x0, x1), ly = std::min(y0, y1);
  const int32_t hx = std::max(x0, x1), hy = std::max(y0, y1);
  if (shape == objectrectangle) {
    SaveState(image, img.currentlayer, 1, lx, ly, hx, hy, name);
    coloruniv colour{};
    GetPaintColorPixel(1, img.colormode, img.channelsize, colour);
    FillRectWithColorSource(image, img.currentlayer, lx, ly, hx, hy, colour, ToolOpacity);
    MarkChanged(img);
    ShowChange(image, lx, ly, hx, hy);
    return;
  }
  // Remembered before a temporary layer is created, so the undo step names the layer that will
  // receive the merge.
  const int32_t below = img.currentlayer;
  const bool temporary = img.edittarget == editpixels;
  // When the ellipse is drawn straight onto its target, the step must be saved beforehand, so the
  // feather setting serves as the margin.
  int32_t margin = std::max(SelectionFeather, 0);
  if (!temporary) {
    SaveState(image, below, 1, lx - margin, ly - margin, hx + margin, hy + margin, name);
    Ellipse(image, x0, y0, x1, y1, ellipsepaint);
  } else {
    const int32_t layer = TemporaryLayer(image);
    if (layer == 0) return;
    // Ellipse reports how far it reached past its box, which is known only after drawing. Saving
    // the step afterwards still works here because the layer below stays unchanged until the
    // merge.
    margin = Ellipse(image, x0, y0, x1, y1, ellipsepaint);
    SaveState(image, below, 1, std::max(lx - margin, 0), std::max(ly - margin, 0),
              std::min(hx + margin, img.width - 1), std::min(hy + margin, img.height - 1), name);
    MergeLayerIntoBelow(image, layer, lx - margin, ly - margin, hx + margin, hy + margin);
  }
  MarkChanged(img);
  ShowChange(image, lx - margin, ly - margin, hx + margin, hy + margin);
}

// The undo step of a stroke's bounds (b: x1, y1, x2, y2), cut to the
// image.
void SaveStrokeBounds(int32_t image, const int32_t (&b)[4], const char* name) {
  timage& img = images[image];
  SaveState(image, img.currentlayer, 1, std::max(b[0], 0), std::max(b[1], 0),
            std::min(b[2], img.width - 1), std::min(b[3], img.height - 1), name);
}

// The shape stroked with the brush dabs of mode (the drag from screen
// point sx, sy to ex, ey, image corners x0, y0 and x1, y1).
void StrokeShape(int32_t image, int32_t shape, int32_t mode, int32_t x0, int32_t y0, int32_t x1,
                 int32_t y1, int32_t sx, int32_t sy, int32_t ex, int32_t ey, const char* name) {
  timage& img = images[image];
  const int32_t lx = std::min(x0, x1), ly = std::min(y0, y1);
  const int32_t hx = std::max(x0, x1), hy = std::max(y0, y1);
  // From here on each return must pass through EndBrushApply.
  if (!prepare_brush_apply(mode == 4 && shape != objectline ? 2 : mode)) return;
  StartShapeStroke(image);
  const tdabproc dab = ShapeDab(mode);
  if (dab == nullptr) {
    EndBrushApply();
    return;
  }
  const int32_t bw = BrushSide(true), bh = BrushSide(false);
  if (shape == objectline) {
    const int32_t b[4] = {lx - bw / 2, ly - bw / 2, hx + bw / 2, hy + bw / 2};
    // Saved before the temporary layer exists, while the current layer is still the one being
    // painted.
    SaveStrokeBounds(image, b, name);
    // A temporary layer carries the stroke unless the dab paints in place.
    const bool temporary = img.edittarget == editpixels && (mode != 3 || !BrushFxDirect());
    int32_t layer = 0;
    if (temporary) {
      layer = TemporaryLayer(image);
      if (layer == 0) {
        EndBrushApply();
        return;
      }
      if (mode == 3) SetupDodgeBurnLayer(image, layer);
    }
    ShapeSegment(x0, y0, x1, y1, dab);
    EndBrushApply();
    // The brush state is already closed here; the merge applies the blend mode that TemporaryLayer
    // set.
    if (layer != 0) MergeLayerIntoBelow(image, layer, b[0], b[1], b[2], b[3]);
    MarkChanged(img);
    ShowChange(image, b[0], b[1], b[2], b[3]);
    return;
  }
  if (shape == objectellipse) {
    const int32_t rx = ToImageLength(img, std::abs(ex - sx) / 2);
    const int32_t ry = ToImageLength(img, std::abs(ey - sy) / 2);
    // An ellipse with a half axis under one image pixel is dropped before an undo step is made: at
    // zoom 4 a drag of 7 gives 7 / 2 = 3, then 3 / 4 = 0.
    if (rx == 0 || ry == 0) {
      EndBrushApply();
      return;
    }
    // The half distance keeps its sign, so a drag to the left puts the centre left of the start:
    // from 140 to 100 at zoom 2 it is x0 - 10.
    const int32_t cx = x0 + ToImageLength(img, (ex - sx) / 2);
    const int32_t cy = y0 + ToImageLength(img, (ey - sy) / 2);
    const int32_t b[4] = {cx - rx - bw, cy - ry - bh, cx + rx + bw, cy + ry + bh};
    SaveStrokeBounds(image, b, name);
    ellipsedab = dab;
    // The plot procedure is shared with other users of DrawEllipse, the rubber ellipse among them,
    // so it is swapped for this one walk and put back.
    const tellipseplot saved = ellipseplot;
    ellipseplot = EllipseOutlineDab;
    DrawEllipse(cx, cy, rx, ry, 0, 255);
    ellipseplot = saved;
    EndBrushApply();
    MarkChanged(img);
    ShowChange(image, b[0], b[1], b[2], b[3]);
    return;
  }
  const int32_t b[4] = {lx - bw, ly - bh, hx + bw, hy + bh};
  SaveStrokeBounds(image, b, name);
  // The sides run round in one direction, each starting where the last ended, and the stroke
  // counters aren't reset at the corners.
  ShapeSegment(x0, y0, x1, y0, dab);
  ShapeSegment(x1, y0, x1, y1, dab);
  ShapeSegment(x1, y1, x0, y1, dab);
  ShapeSegment(x0, y1, x0, y0, dab);
  EndBrushApply();
  MarkChanged(img);
  ShowChange(image, b[0], b[1], b[2], b[3]);
}

}  // namespace

void render_object(int32_t image, int32_t ax, int32_t ay, int32_t shape) {
  if (!LiveImage(image) || shape < objectline || shape > objectrectangle) return;
  timage& img = images[image];
  // The gradient table has to be ready before painting starts to read colours from it.
  if (ColorSource == sourcegradient || ColorSource == sourcepatterngradient) BuildGradientTable();
  // The press point: a quick drag's pointer may have moved on already.
  int32_t sx, sy, ex, ey;
  ImageToScreen(image, ax, ay, sx, sy);
  SetMouseCursor(cursorcross);
  const bool drawn = DragShape(image, shape, sx, sy, ex, ey);
  SetMouseCursor(cursorarrow);
  if (!drawn || !CurrentLayerValid(img)) return;
  int32_t x0, y0, x1, y1;
  // Converted after the drag, because DragShape moves the start point when the view scrolls.
  ScreenToImage(image, sx, sy, x0, y0);
  ScreenToImage(image, ex, ey, x1, y1);
  const int32_t mode = std::clamp(shape == objectline      ? ToolLine
                                  : shape == objectellipse ? ToolCircle
                                                           : ToolRectangle,
                                  1, 4);
  const char* name = shape == objectline ? "line" : shape == objectellipse ? "circle" : "rectangle";
  // Mode 4 means the paths for an ellipse or rectangle but the spray for a line. Mode 1 fills, and
  // modes 2 and 3 stroke with the brush or BrushFX.
  if (mode == 4 && shape != objectline) ShapeIntoPath(image, shape, x0, y0, x1, y1, name);
  else if (mode == 1 && shape != objectline) FillShape(image, shape, x0, y0, x1, y1, name);
  else if (mode == 1) DrawPlainLine(image, ax, ay);  // not reached: the press sends mode 1 there
  else StrokeShape(image, shape, mode, x0, y0, x1, y1, sx, sy, ex, ey, name);
}

// Collects points click by click. In mode 1 they form a polygon, filled once a click lands back on
// the start. In modes 2 to 4 each click strokes its segment at once, and a right press ends the
// line.
void render_lines(int32_t image, int32_t ax, int32_t ay) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  if (!CurrentLayerValid(img)) return;
  const int32_t mode = std::clamp(ToolPolygon, 1, 4);
  if (ColorSource == sourcegradient || ColorSource == sourcepatterngradient) BuildGradientTable();
  const trect view = ViewRect(image);
  const bool window = HasWindow(image);
  // The press point: a quick drag's pointer may have moved on already.
  int32_t sx, sy;
  ImageToScreen(image, ax, ay, sx, sy);
  std::vector<int32_t> xs{sx}, ys{sy};
  // The poly line's undo step is recorded once its dab may run.
  tdabproc dab = nullptr;
  if (mode >= 2) {
    if (!prepare_brush_apply(mode)) {
      WaitForLeftRelease();
      return;
    }
    StartShapeStroke(image);
    dab = ShapeDab(mode);
    if (dab == nullptr) {
      EndBrushApply();
      return;
    }
    MarkChanged(img);
    // Where later clicks will fall isn't known yet, so the step covers the whole image, and one
    // undo takes back all segments.
    SaveState(image, img.currentlayer, 1, 0, 0, img.width - 1, img.height - 1, "poly line");
  }
  // Kept in image points so that a segment starts exactly where the last one ended, without a
  // second rounding from the screen.
  int32_t fromx = ax, fromy = ay;  // the segment's start in image points
  bool down = true;                // the press that began the tool is held
  StartSamples();
  for (;;) {
    SetMouseCursor(cursorcross);
    int32_t ex = sx, ey = sy;
    auto band = [&](bool draw) {
      if (!window) return;
      PushClip(view.x1, view.y1, view.x2, view.y2);
      if (draw) SaveRubberLine(sx, sy, ex, ey);
      else EraseRubberLine();
      PopClip();
    };
    band(true);
    bool clicked = false;
    for (bool first = true; !clicked; first = false) {
      tsample q = NextSample(!first || !down);
      // In mode 1 the points are thrown away and the redraw wipes their dashed lines. In the
      // stroke modes the segments already painted stay.
      if (q.right) {
        band(false);
        EndSamples();
        WaitRightRelease();
        if (mode >= 2) EndBrushApply();
        SetMouseCursor(cursorarrow);
        if (window) DrawWindow(img.window);
        return;
      }
      if (mode == 1)
        SetMouseCursor(std::abs(q.x - xs[0]) < 4 && std::abs(q.y - ys[0]) < 4 ? cursorpoint
                                                                              : cursorcross);
      if (AltDown()) q.y = sy;
      if (ShiftDown()) q.x = sx;
      if (q.x != ex || q.y != ey) {
        band(false);
        if (window) DrawRulerMarks(q.x, q.y);
        ShowToolDragReadout(image, q.x, q.y, std::abs(q.x - sx) + 1, std::abs(q.y - sy) + 1);
        UpdatePointerReadouts(q.x, q.y);
        ex = q.x, ey = q.y;
        band(true);
      }
      // A click counts when the button goes down after having been up, so the press that started
      // the tool isn't taken as the second point.
      if (q.left && !down) clicked = true;
      down = q.left != 0;
    }
    band(false);
    if (mode >= 2) {
      int32_t tx, ty;
      ScreenToImage(image, ex, ey, tx, ty);
      // Set again for each segment, since messages handled between clicks could have changed this
      // shared value.
      PaintImage = image;
      ShapeSegment(fromx, fromy, tx, ty, dab);
      InvalidateImage(image);
      waitwhilerender(image);
      fromx = tx, fromy = ty;
      sx = ex, sy = ey;
      continue;
    }
    if (window) {
      PushClip(view.x1, view.y1, view.x2, view.y2);
      // The finished side and its corner marks are drawn on the screen only; no pixel of the image
      // changes until the polygon is closed.
      DrawDashedLine(sx, sy, ex, ey);
      bar(sx - 1, sy - 1, sx + 1, sy + 1, 0);
      bar(ex - 1, ey - 1, ex + 1, ey + 1, 0);
      PopClip();
      updaterect(std::min(sx, ex) - 1, std::min(sy, ey) - 1, std::max(sx, ex) + 1,
                 std::max(sy, ey) + 1);
    }
    xs.push_back(ex), ys.push_back(ey);
    sx = ex, sy = ey;
    // A click within 3 pixels of the start closes the outline and is snapped onto it: with the
    // start at (100,100), a click at (102,99) is stored as (100,100). The size test keeps the
    // first click after the start from closing it.
    if (std::abs(ex - xs[0]) <= 3 && std::abs(ey - ys[0]) <= 3 && xs.size() > 2) {
      xs.back() = xs[0], ys.back() = ys[0];
      break;
    }
  }
  // The closing click's release.
  while (!strokesamples.empty()) NextSample(false);
  EndSamples();
  WaitForLeftRelease();
  SetMouseCursor(cursorarrow);
  for (size_t k = 0; k < xs.size(); ++k) ScreenToImage(image, xs[k], ys[k], xs[k], ys[k]);
  // A successful fill redraws the view itself; after a failed one the dashed lines would stay
  // without this redraw.
  if (!FillShapePolygon(image, int32_t(xs.size()), xs.data(), ys.data(), "polygon") && window)
    DrawWindow(img.window);
}

// The press is the first of four points and three clicks add the rest. Nothing is painted or
// recorded until all four are set, so a right press just restores the screen. The ways out after
// the prompt is shown go through finish, which puts back the status text and the cursor.
void beziere(int32_t image, int32_t ax, int32_t ay) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  if (!CurrentLayerValid(img)) return;
  const std::string resting = statustext;
  statustext = "Enter 4 points with left mouse button clicking to draw Bezier curve.";
  DrawStatusBar();
  if (ColorSource == sourcegradient || ColorSource == sourcepatterngradient) BuildGradientTable();
  int32_t screen[4][2] = {}, points[4][2] = {};
  ImageToScreen(image, ax, ay, screen[0][0], screen[0][1]);
  points[0][0] = ax, points[0][1] = ay;
  SetMouseCursor(cursorcross);
  // The markers' saved screen areas, put back from the last to the first.
  std::vector<std::vector<uint8_t>> slots(4);
  int32_t slotxy[4][2] = {};
  auto marker = [&](int32_t k, int32_t x, int32_t y) {
    std::vector<uint8_t>& s = slots[size_t(k)];
    // The pixels under the marker are saved before the cross and number are drawn, in a buffer
    // sized for exactly this box.
    s.assign(size_t(ImageBufferSize(x - 5, y - 10, x + 20, y + 6)), 0);
    getimage(x - 5, y - 10, x + 20, y + 6, reinterpret_cast<timagebuffer*>(s.data()));
    slotxy[k][0] = x - 5, slotxy[k][1] = y - 10;
    DrawDashedLine(x - 5, y, x + 5, y);
    DrawDashedLine(x, y - 5, x, y + 5);
    const std::string number = std::to_string(k + 1);
    DrawTextUnclipped(x + 4, y - 9, number, whitecolor);
    DrawTextUnclipped(x + 3, y - 10, number, 0);
    updaterect(x - 5, y - 10, x + 20, y + 6);
  };
  // The reverse order matters where markers overlap: a later marker's saved area contains part of
  // an earlier marker, which must be removed after it.
  auto restore = [&](int32_t upto) {
    for (int32_t k = upto; k >= 0; --k) {
      // An empty slot means that no marker was drawn, as happens without a window.
      if (slots[size_t(k)].empty()) continue;
      const auto* b = reinterpret_cast<const timagebuffer*>(slots[size_t(k)].data());
      putimage(slotxy[k][0], slotxy[k][1], b);
      updaterect(slotxy[k][0], slotxy[k][1], slotxy[k][0] + ImageWidth(b) - 1,
                 slotxy[k][1] + ImageHeight(b) - 1);
    }
  };
  auto finish = [&] {
    statustext = resting;
    DrawStatusBar();
    SetMouseCursor(cursorarrow);
  };
  StartSamples();
  bool down = true;
  for (int32_t k = 0; k < 4; ++k) {
    if (HasWindow(image)) marker(k, screen[k][0], screen[k][1]);
    // The fourth point gets its marker but no rubber line, since no click follows it.
    if (k == 3) break;
    int32_t lx = screen[k][0], ly = screen[k][1], ex = lx, ey = ly;
    auto band = [&](bool draw) {
      if (!HasWindow(image)) return;
      if (draw) SaveRubberLine(lx, ly, ex, ey);
      else EraseRubberLine();
    };
    band(true);
    bool clicked = false;
    for (bool first = true; !clicked; first = false) {
      tsample q = NextSample(!first || !down);
      if (q.right) {
        band(false);
        EndSamples();
        WaitRightRelease();
        // Markers 0 to k exist at this moment, so these are the ones to remove.
        restore(k);
        finish();
        return;
      }
      if (AltDown()) q.y = ly;
      if (ShiftDown()) q.x = lx;
      if (q.x != ex || q.y != ey) {
        band(false);
        if (HasWindow(image)) DrawRulerMarks(q.x, q.y);
        ShowToolDragReadout(image, q.x, q.y, std::abs(q.x - lx) + 1, std::abs(q.y - ly) + 1);
        UpdatePointerReadouts(q.x, q.y);
        ex = q.x, ey = q.y;
        band(true);
      }
      if (q.left && !down) clicked = true;
      down = q.left != 0;
    }
    band(false);
    screen[k + 1][0] = ex, screen[k + 1][1] = ey;
    // Each point is the previous image point plus the converted distance: at zoom 4, a move of 10
    // screen pixels from 100 gives 102.
    points[k + 1][0] = points[k][0] + (img.zoom == 0 ? ex - lx : ToImageLength(img, ex - lx));
    points[k + 1][1] = points[k][1] + (img.zoom == 0 ? ey - ly : ToImageLength(img, ey - ly));
  }
  while (!strokesamples.empty()) NextSample(false);
  EndSamples();
  WaitForLeftRelease();
  // The markers go before painting, so that the old screen areas aren't put back over the new
  // curve.
  restore(3);
  // Mode 1 the brush, 2 the spray, 3 BrushFX: the BrushFX dab only after
  // the BrushFX checks.
  const int32_t mode = std::clamp(ToolBezier, 1, 3);
  // The tool numbers its modes differently from ShapeDab: 1, 2, 3 become 2, 4, 3.
  const int32_t dabmode = mode == 1 ? 2 : mode == 2 ? 4 : 3;
  if (!prepare_brush_apply(dabmode == 3 ? 3 : 2)) {
    finish();
    return;
  }
  StartShapeStroke(image);
  const tdabproc dab = ShapeDab(dabmode);
  if (dab == nullptr) {
    EndBrushApply();
    finish();
    return;
  }
  // Saved once a dab is certain, so a failed setup leaves no empty step in the history.
  SaveState(image, img.currentlayer, 1, 0, 0, img.width - 1, img.height - 1, "beziere");
  MarkChanged(img);
  StrokeBezierCurve(points, dab);
  EndBrushApply();
  InvalidateImage(image);
  waitwhilerender(image);
  finish();
}

// Entry point for the shape tools. Right presses are ignored here; within a running shape the
// sample loops look at the right button themselves.
void ShapePress(int32_t image, int32_t x, int32_t y, float, float, bool right) {
  if (right) return;
  switch (ActiveTool) {
    case toolbezier: beziere(image, x, y); break;
    case toolline:
      // The same clamp as in render_object, so a setting below 1 also draws the plain line.
      if (std::clamp(ToolLine, 1, 4) == 1) DrawPlainLine(image, x, y);
      else render_object(image, x, y, objectline);
      break;
    case toolcircle: render_object(image, x, y, objectellipse); break;
    case toolrectangle: render_object(image, x, y, objectrectangle); break;
    case toolpolygon: render_lines(image, x, y); break;
    default: break;
  }
}

}  // namespace tobra
