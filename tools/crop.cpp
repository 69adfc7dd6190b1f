/*
 * Turns one press of the mouse into a crop. A blocking first drag sets the frame, a second
 * blocking loop adjusts it until it is applied or cancelled, and the result goes to cropapplyhook.
 * The frame lives twice: as cropframe here, and as the shared values which the tool options read
 * and edit. Redraw copies the first to the second, and the loop takes differences back, so a
 * change to cropframe must be followed by Redraw before the next comparison. The geometry helpers
 * feed both drawing and hit testing, so what is seen and what is grabbed agree.
 */
#include "tools/crop.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <SDL/SDL.h>

#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "tools/measure.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "tools/canvasclick.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

tcropframe cropframe;
bool (*cropapplyhook)(int32_t image, const tcropframe& frame) = nullptr;

namespace {

int32_t cropimage = 0;  // the image the frame is up over
// Flips between 0 and 1 on each Redraw, which makes the dashes appear to move.
int32_t dashphase = 0;
constexpr int32_t handlereach = 4;  // screen pixels around a corner that grab it

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Screen = origin + image coordinate x scale.
void ViewScale(int32_t image, float& ox, float& oy, float& scale) {
  int32_t x = 0, y = 0;
  ImageToScreen(image, 0, 0, x, y);
  ox = float(x), oy = float(y);
  // A positive zoom enlarges, a negative one is a divisor and 0 counts as 1: zoom 3 gives scale 3,
  // zoom -4 gives 0.25.
  const int32_t z = images[image].zoom;
  scale = z > 0 ? float(z) : z < 0 ? 1.0f / float(-z) : 1.0f;
}

void CosSin(float degrees, float& c, float& s) {
  if (degrees < 0) degrees += 360;
  const float a = degrees * float(M_PI) / 180.0f;
  c = std::cos(a), s = std::sin(a);
}

// CropPoints holds the top-left corner, the bottom-right corner and the middle, as x, y pairs. The
// middle uses the same integer halves as AdjustFrame's comparison, so an unedited frame compares
// equal: x 10 and width 101 give 60, and 60 - 50 is 10 again.
void WriteSharedState(const tcropframe& f) {
  float cx[4], cy[4];
  CropFrameCorners(f, cx, cy);
  CropAngle = f.angle;
  CropPoints[0] = int32_t(std::floor(cx[0])), CropPoints[1] = int32_t(std::floor(cy[0]));
  CropPoints[2] = int32_t(std::floor(cx[2])), CropPoints[3] = int32_t(std::floor(cy[2]));
  CropPoints[4] = f.x + f.width / 2, CropPoints[5] = f.y + f.height / 2;
  CropSizeLabel(f);
}

void RedrawToolWindows() {
  for (int32_t w : {InfoBarWindowId, ToolWindowId})
    if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

// The overlays of the document window as they were before the frame went up.
void (*chainedoverlay)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;

// Earlier overlays are drawn first, so the darkening and the dashes lie over them.
void FrameOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t sx,
                  int32_t sy) {
  if (chainedoverlay) chainedoverlay(image, x1, y1, x2, y2, sx, sy);
  DrawCropFrame(image, x1, y1, x2, y2);
}

// The document window with the frame over it, the dashes one phase on.
void Redraw(int32_t image) {
  // Must come before the drawing and before AdjustFrame compares again; otherwise a dragged frame
  // would look like an edit in the tool options and be set back to the old values.
  WriteSharedState(cropframe);
  dashphase ^= 1;
  if (images[image].window >= 1) DrawWindow(images[image].window);
}

void SetFrameCursor(int32_t image) {
  int32_t x, y;
  GetMousePos(x, y);
  float sx[4], sy[4];
  CropFrameScreenCorners(image, cropframe, sx, sy);
  static const int32_t shapes[5] = {cursorarrow, cursorcornerrightdown, cursorcornerleftdown,
                                    cursorcornerupleft, cursorcornerupright};
  // The corner is tested before the inside, in the same order as a press is handled, so the cursor
  // shows what a press here would do.
  const int32_t k = CropCornerAt(sx, sy, x, y);
  if (k != 0) SetMouseCursor(shapes[k]);
  else if (InsideCropFrame(sx, sy, float(x) + 0.5f, float(y) + 0.5f))
    SetMouseCursor(cursorarrowmove);
  else SetMouseCursor(cursorarrow);
}

// The first drag: a rubber rectangle (snapped while shown) by the selection
// style; the frame from the pointer positions.
void FirstDrag(int32_t image) {
  int32_t x0, y0, x1, y1;
  GetMousePos(x0, y0);
  x1 = x0, y1 = y0;
  const float ratio = SelectionAspectX > 0 ? float(SelectionAspectY) / float(SelectionAspectX) : 1;
  const int32_t W = std::clamp(SelectionWidth, 1, 16000), H = std::clamp(SelectionHeight, 1, 16000);
  const int32_t px = x0, py = y0;  // the press
  for (;;) {
    // Snapping works on copies, so the drag's own points stay where the pointer put them and
    // snapping never builds up from pass to pass.
    int32_t a = x0, b = y0, c = x1, d = y1;
    SnapRect(image, a, b, c, d);
    ShowToolRectReadout(image, std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d));
    DrawRubberRect(std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d));
    // Tested after drawing, so a press released at once still yields a rectangle; the one left on
    // the screen here is erased after the loop.
    if (!MouseButton(1) || quitrequested) break;
    processmessages();
    EraseRubberRect();
    GetMousePos(x1, y1);
    if (SelectionStyle == 2) {
      // Height over width as asked (y0 + (x1 - x0 + 1) x ratio was one row
      // more), on the side of y0 the pointer is.
      const int32_t h = std::max(RoundFloat(float(std::abs(x1 - x0) + 1) * ratio), 1);
      y1 = y1 >= y0 ? y0 + h - 1 : y0 - h + 1;
    } else if (SelectionStyle == 3) {
      const int32_t cx = x1, cy = y1;
      // The rectangle is centred on the pointer and W wide for odd and even sizes: W = 5 spans cx
      // - 2 to cx + 2, W = 4 spans cx - 2 to cx + 1.
      x0 = cx - W / 2, y0 = cy - H / 2;
      x1 = cx + W - W / 2 - 1, y1 = cy + H - H / 2 - 1;
    } else {
      x0 = px, y0 = py;
    }
  }
  EraseRubberRect();
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  int32_t ix0, iy0, ix1, iy1;
  ScreenToImageRect(image, x0, y0, x1, y1, ix0, iy0, ix1, iy1);
  // Both corners are inclusive, hence the + 1; the lower bound of 1 keeps the half extents in
  // CropFrameCorners from going negative.
  cropframe = {ix0, iy0, std::max(ix1 - ix0 + 1, 1), std::max(iy1 - iy0 + 1, 1), 0};
}

// Follows the pointer while button 1 is held: a corner turns the frame, a
// press inside it moves it.
void DragFrame(int32_t image, int32_t corner, int32_t x, int32_t y) {
  int32_t ax, ay;
  ScreenToImage(image, x, y, ax, ay);
  // Moves are measured from the frame and the image point at the press, not from the previous
  // step, so rounding in the screen conversion does not accumulate.
  const tcropframe start = cropframe;
  int32_t lastx = x, lasty = y;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    GetMousePos(x, y);
    if (x == lastx && y == lasty) continue;
    lastx = x, lasty = y;
    if (corner != 0) {
      cropframe.angle = CropAngleToward(image, cropframe, corner, x, y);
    } else {
      int32_t bx, by;
      ScreenToImage(image, x, y, bx, by);
      cropframe.x = start.x + (bx - ax), cropframe.y = start.y + (by - ay);
    }
    Redraw(image);
    RedrawToolWindows();
  }
}

enum tend : int32_t { cropgoes = 0, cropapplied = 1, cropcancelled = 2 };

// The frame's loop: the result value, Enter, Esc, the buttons, the wheel,
// the timer tick's redraw.
tend AdjustFrame(int32_t image) {
  // Position of the last left press, at first one that no pointer position in the view matches. A
  // press is remembered even if it starts a drag or lands outside, so pressing the same spot again
  // applies the crop whenever that spot is then inside the frame.
  int32_t lastpx = -1, lastpy = -1;
  ForgetButtonPresses();  // the first drag's press is not the frame's
  for (;;) {
    // Checked anew on each pass, since the image or its window may have gone while messages or
    // commands ran.
    if (!LiveImage(image) || images[image].window < 1) return cropcancelled;
    SetFrameCursor(image);
    processmessages();
    if (quitrequested) return cropcancelled;
    if (CropDecision == 1) return cropapplied;
    if (CropDecision == 2) return cropcancelled;
    // The tool options edit the angle and the middle.
    bool moved = false;
    if (CropAngle != cropframe.angle) {
      // An angle out of range is clamped here and written back by the Redraw below, so it differs
      // for one pass: 400 becomes 359 in both places.
      cropframe.angle = std::clamp(CropAngle, -359.0f, 359.0f);
      moved = true;
    }
    if (CropPoints[4] != cropframe.x + cropframe.width / 2 ||
        CropPoints[5] != cropframe.y + cropframe.height / 2) {
      cropframe.x = CropPoints[4] - cropframe.width / 2;
      cropframe.y = CropPoints[5] - cropframe.height / 2;
      moved = true;
    }
    if (moved || tickflag) {
      tickflag = 0;
      Redraw(image);
    }
    while (KeyPending()) {
      const int32_t key = ReadKey();
      if (key == SDLK_ESCAPE) return cropcancelled;
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return cropapplied;
    }
    if (wheeldelta != 0) {
      // One step of 2 whatever the size of the delta; clearing it afterwards keeps the same turn
      // from zooming again.
      const int32_t step = wheeldelta < 0 ? -2 : 2;
      wheeldelta = 0;
      int32_t x, y;
      GetMousePos(x, y);
      if (setimagezoomhook)
        setimagezoomhook(image, x, y, images[image].zoom + step, false, ZoomFitWindow != 0);
      Redraw(image);
    }
    // Presses are read from the press events, so that a click released
    // before the loop looks still counts.
    int32_t qx, qy;
    if (PeekButtonPress(3, qx, qy)) {
      ForgetButtonPresses();
      while (MouseButton(3) && !quitrequested) processmessages();
      return cropcancelled;
    }
    if (PeekButtonPress(2, qx, qy)) {
      ForgetButtonPresses();
      RunCommand("PanView", image);
      Redraw(image);
      continue;
    }
    if (!PeekButtonPress(1, qx, qy)) continue;
    // Computed afresh for each press, because a zoom, pan or edit may have moved the corners on
    // the screen.
    float sx[4], sy[4];
    CropFrameScreenCorners(image, cropframe, sx, sy);
    const bool inside = InsideCropFrame(sx, sy, float(qx) + 0.5f, float(qy) + 0.5f);
    if (qx == lastpx && qy == lastpy && inside) {
      ForgetButtonPresses();
      WaitForLeftRelease();
      return cropapplied;
    }
    lastpx = qx, lastpy = qy;
    const int32_t w = WindowAtPoint(qx, qy);
    if (w != 0 && (w == InfoBarWindowId || w == ToolWindowId)) {
      // The window's own handlers take the click; what they change in the shared values or
      // CropDecision is picked up at the top of the next pass.
      DispatchWindowClick(w);
      ForgetButtonPresses();
      continue;
    }
    ForgetButtonPresses();
    const int32_t corner = CropCornerAt(sx, sy, qx, qy);
    if (corner != 0 || inside) DragFrame(image, corner, qx, qy);
    else WaitForLeftRelease();
  }
}

}  // namespace

// The half extents are half a pixel short, so the corners are the centres of the corner pixels: x
// 10 and width 101 give a middle of 60.5 and corners at 10.5 and 110.5, which floor to the pixels
// 10 and 110.
void CropFrameCorners(const tcropframe& f, float cx[4], float cy[4]) {
  const float mx = float(f.x) + float(f.width) / 2, my = float(f.y) + float(f.height) / 2;
  const float hx = float(f.width) / 2 - 0.5f, hy = float(f.height) / 2 - 0.5f;
  const float rx[4] = {-hx, hx, hx, -hx}, ry[4] = {-hy, -hy, hy, hy};
  float c, s;
  CosSin(f.angle, c, s);
  for (int32_t k = 0; k < 4; ++k) {
    cx[k] = mx + rx[k] * c - ry[k] * s;
    cy[k] = my + rx[k] * s + ry[k] * c;
  }
}

void CropFrameScreenCorners(int32_t image, const tcropframe& f, float sx[4], float sy[4]) {
  float cx[4], cy[4], ox, oy, scale;
  CropFrameCorners(f, cx, cy);
  ViewScale(image, ox, oy, scale);
  for (int32_t k = 0; k < 4; ++k) sx[k] = ox + cx[k] * scale, sy[k] = oy + cy[k] * scale;
}

// The sign of each cross product tells the side of one edge. Accepting none or four makes the test
// independent of the direction in which the corners run; a product of 0, on the edge's line,
// counts with the positive ones.
bool InsideCropFrame(const float sx[4], const float sy[4], float qx, float qy) {
  int32_t above = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const float ax = sx[k], ay = sy[k], bx = sx[(k + 1) % 4], by = sy[(k + 1) % 4];
    if ((qy - ay) * (bx - ax) - (qx - ax) * (by - ay) >= 0) ++above;
  }
  return above == 0 || above == 4;
}

int32_t CropCornerAt(const float sx[4], const float sy[4], int32_t qx, int32_t qy) {
  // Where the reach of two corners overlaps on a small frame, the lower number wins.
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t x = int32_t(std::floor(sx[k])), y = int32_t(std::floor(sy[k]));
    if (std::abs(x - qx) <= handlereach && std::abs(y - qy) <= handlereach) return k + 1;
  }
  return 0;
}

float CropAngleToward(int32_t image, const tcropframe& f, int32_t k, int32_t qx, int32_t qy) {
  if (k < 1 || k > 4) return f.angle;
  // Measured to the pointer pixel's centre without rounding, so that the
  // nearest of the steps wins rather than the first that rounds onto it.
  tcropframe t = f;
  float best = f.angle;
  float nearest = 1e30f;
  const float px = float(qx) + 0.5f, py = float(qy) + 0.5f;
  // Tries each angle in turn and measures how far corner k would land from the pointer, as the sum
  // of the x and y distances. From an angle of 30, step 0 tries -150, taken as 210, and step 360
  // tries 30 itself. On a tie the earlier step stays.
  for (int32_t step = 0; step < 720; ++step) {
    float d = f.angle - 180 + 0.5f * float(step);
    if (d < 0) d += 360;
    if (d >= 360) d -= 360;
    t.angle = d;
    float sx[4], sy[4];
    CropFrameScreenCorners(image, t, sx, sy);
    const float dist = std::abs(sx[k - 1] - px) + std::abs(sy[k - 1] - py);
    if (dist < nearest) nearest = dist, best = d;
  }
  return best;
}

void CropSizeLabel(const tcropframe& f) {
  CropSizeText = std::to_string(f.width) + "px x " + std::to_string(f.height) + "px";
}

void DrawCropFrame(int32_t image, int32_t vx1, int32_t vy1, int32_t vx2, int32_t vy2) {
  // Returns before PushClip, so the clip stays paired with the PopClip at the end.
  if (!CropActive || image != cropimage || !LiveImage(image)) return;
  float sx[4], sy[4];
  CropFrameScreenCorners(image, cropframe, sx, sy);
  PushClip(vx1, vy1, vx2, vy2);
  // Each row outside the turned frame darkened once: the frame is convex, so
  // a row's pixel centres inside it are one run.
  const int32_t amount = desktopshade1;
  for (int32_t y = vy1; y <= vy2; ++y) {
    const float cy = float(y) + 0.5f;
    float lo = 1e30f, hi = -1e30f;
    for (int32_t k = 0; k < 4; ++k) {
      const float ax = sx[k] + 0.5f, ay = sy[k] + 0.5f;
      const float bx = sx[(k + 1) % 4] + 0.5f, by = sy[(k + 1) % 4] + 0.5f;
      // Collects where the row's centre line crosses the edges. A level edge on that line adds
      // both its ends, which also avoids a division by zero.
      if ((ay <= cy && cy <= by) || (by <= cy && cy <= ay)) {
        const float x = ay == by ? std::min(ax, bx) : ax + (cy - ay) * (bx - ax) / (by - ay);
        const float x2 = ay == by ? std::max(ax, bx) : x;
        lo = std::min(lo, x), hi = std::max(hi, x2);
      }
    }
    // The first and last pixels whose centres lie inside: lo 100.5 and hi 200.5 give 100 and 200,
    // so darkening stops at 99 and resumes at 201. A row that misses the frame has lo > hi, and
    // first = vx2 + 1 darkens it whole in one call.
    const int32_t first = lo > hi ? vx2 + 1 : int32_t(std::ceil(lo - 0.5f));
    const int32_t last = lo > hi ? vx2 : int32_t(std::floor(hi - 0.5f));
    if (first > vx1) DarkenHLine(vx1, std::min(first - 1, vx2), y, amount);
    if (lo <= hi && last < vx2) DarkenHLine(std::max(last + 1, vx1), vx2, y, amount);
  }
  int32_t px[4], py[4];
  for (int32_t k = 0; k < 4; ++k)
    px[k] = int32_t(std::floor(sx[k])), py[k] = int32_t(std::floor(sy[k]));
  for (int32_t k = 0; k < 4; ++k)
    DrawInvertedLine(px[k], py[k], px[(k + 1) % 4], py[(k + 1) % 4], dashphase);
  const uint32_t handle = rgbtocolor(96, 96, 96);
  // Drawn after the lines so the handles cover their ends; each is 5 pixels wide, inside the 9
  // pixels that grab a corner.
  for (int32_t k = 0; k < 4; ++k) DrawRect(px[k] - 2, py[k] - 2, px[k] + 2, py[k] + 2, handle);
  PopClip();
}

void CropToolClick(int32_t image, int32_t, int32_t) {
  // The CropActive test keeps a press that arrives while a frame is up from starting a second loop
  // inside the first.
  if (!LiveImage(image) || images[image].window < 1 || CropActive) return;
  FirstDrag(image);
  if (quitrequested) return;
  // The image and CropActive must be set before Redraw, or DrawCropFrame draws nothing; clearing
  // CropDecision keeps an earlier choice from ending the new frame at once.
  cropimage = image;
  CropActive = 1;
  CropDecision = 0;
  dashphase = 0;
  WriteSharedState(cropframe);
  chainedoverlay = canvasoverlayhook;
  canvasoverlayhook = FrameOverlay;
  Redraw(image);
  RedrawToolWindows();
  const tend end = AdjustFrame(image);
  // The overlay hook and shared state are restored before the crop is applied, so redraws from
  // here on show no frame; cropframe itself keeps the result for the hook.
  canvasoverlayhook = chainedoverlay;
  chainedoverlay = nullptr;
  CropActive = 0;
  CropDecision = 0;
  cropimage = 0;
  SetMouseCursor(cursorarrow);
  // The image is tested again because it may have been closed during the loop.
  if (end == cropapplied && LiveImage(image) && cropapplyhook) cropapplyhook(image, cropframe);
  if (LiveImage(image) && images[image].window >= 1) DrawWindow(images[image].window);
  RedrawToolWindows();
}

void TransformToolPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  if (ToolTransform == 3) CropToolClick(image, x, y);
  else if (ToolTransform == 1) ObjectToolClick(image, x, y);
  else EmptyToolHandler(image, x, y);
}

}  // namespace tobra
