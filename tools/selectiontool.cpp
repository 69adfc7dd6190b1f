#include "tools/selectiontool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/raster.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/ellipse.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t SelectionCombineOf(int32_t mode, bool alt, bool leftshift, bool ctrl) {
  int32_t combine = mode == 2   ? combineadd
                    : mode == 3 ? combinesubtract
                    : mode == 4 ? combinedifference
                                : combinenew;
  if (alt) combine = combineadd;
  if (leftshift) combine = combinesubtract;
  if (ctrl) combine = combinedifference;
  return combine;
}

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

int32_t HeldCombine() {
  return SelectionCombineOf(SelectionMode, AltDown(), LeftShiftDown(), CtrlDown());
}

// A new selection clears what was selected over the image first.
int32_t PrepareCombine(int32_t image, int32_t combine) {
  if (combine != combinenew) return combine;
  const timage& img = images[image];
  SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 0, 1, 0);
  return combineadd;
}

trect ViewRect(int32_t image) {
  const twinrecord& w = windows[images[image].window];
  return {w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2};
}

bool HasWindow(int32_t image) {
  const int32_t w = images[image].window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

void Redraw(int32_t image) {
  if (HasWindow(image)) DrawWindow(images[image].window);
}

std::string Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return " (" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
         std::to_string(y2) + ")";
}

// Coverage bytes c into selection bytes b by the combine mode (a new
// selection was cleared first and adds).
void CombineRow(uint8_t* row, const uint8_t* c, int32_t n, int32_t m) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = row[i], v = c[i];
    row[i] = uint8_t(m == combinesubtract     ? std::max(0, b - v)
                     : m == combinedifference ? std::min(255, std::abs(v - b))
                                              : std::min(255, b + v));
  }
}

// A coverage buffer of w x h bytes whose top-left corner is image pixel
// (bx, by), combined into the selection within its mask rectangle.
void CombineCoverage(int32_t image, const uint8_t* cover, int32_t bx, int32_t by, int32_t w,
                     int32_t h, int32_t m) {
  const timage& img = images[image];
  const int32_t cx1 = std::max(bx, img.selx),
                cx2 = std::min(bx + w - 1, img.selx + img.selwidth - 1);
  const int32_t cy1 = std::max(by, img.sely),
                cy2 = std::min(by + h - 1, img.sely + img.selheight - 1);
  if (cx1 > cx2) return;
  std::vector<uint8_t> row(size_t(cx2 - cx1 + 1));
  for (int32_t y = cy1; y <= cy2; ++y) {
    SelectionRowGet(image, cx1, y, cx2, row.data());
    CombineRow(row.data(), cover + size_t(y - by) * w + (cx1 - bx), cx2 - cx1 + 1, m);
    SelectionRowPut(image, cx1, y, cx2, row.data());
  }
}

// A coverage buffer softened by the tool's Feather: the buffer grows by the
// kernel's reach on every side, its corner moves out by as much.
void FeatherCoverage(uint8_t*& cover, int32_t& bx, int32_t& by, int32_t& w, int32_t& h) {
  if (SelectionFeather <= 0) return;
  int32_t nw = 0, nh = 0;
  uint8_t* blurred = GaussianBlurExpand(cover, w, h, SelectionFeather, nw, nh);
  if (blurred == nullptr) return;
  MemFree(cover);
  cover = blurred;
  bx -= (nw - w) / 2, by -= (nh - h) / 2;
  w = nw, h = nh;
}

// The blurred profile across n selected pixels, framed by the kernel's
// reach r on either side.
std::vector<uint8_t> FeatherProfile(int32_t n, const float (&tap)[201], int32_t r) {
  std::vector<uint8_t> p(size_t(n) + 2 * size_t(r));
  for (int32_t i = 0; i < n + 2 * r; ++i) {
    float v = 0.0f;
    for (int32_t k = -r; k <= r; ++k)
      if (const int32_t j = i - r - k; j >= 0 && j < n) v += tap[100 + k];
    p[size_t(i)] = uint8_t(std::clamp(RoundFloat(v * 255.0f), 0, 255));
  }
  return p;
}

// A rectangle softened by the tool's Feather. The blur of a square-cornered
// box is the product of its row and column profiles, so no buffer of the
// box is needed; rounded corners blur a coverage buffer of the box.
void FeatheredRectangle(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t m,
                        int32_t radius) {
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  int32_t rr = std::max(radius, 0);
  while (rr > 0 && (2 * rr > w || 2 * rr > h)) --rr;
  if (rr > 0) {
    uint8_t* disc = EllipseAA(2 * rr, 2 * rr, 16);
    if (disc) {
      uint8_t* cover = nullptr;
      MemAlloc(cover, int64_t(w) * h);
      std::memset(cover, 255, size_t(w) * size_t(h));
      for (int32_t i = 0; i < 2 * rr; ++i)
        for (int32_t j = 0; j < 2 * rr; ++j) {
          const int32_t y = i < rr ? i : h - 2 * rr + i, x = j < rr ? j : w - 2 * rr + j;
          cover[size_t(y) * w + x] = disc[size_t(i) * 2 * rr + j];
        }
      int32_t bx = x1, by = y1, bw = w, bh = h;
      FeatherCoverage(cover, bx, by, bw, bh);
      CombineCoverage(image, cover, bx, by, bw, bh, m);
      MemFree(cover);
      MemFree(disc);
      return;
    }
    rr = 0;  // no disc to be had: square corners
  }
  float tap[201];
  const int32_t r = BuildGaussianKernel(SelectionFeather, tap);
  const std::vector<uint8_t> across = FeatherProfile(w, tap, r), down = FeatherProfile(h, tap, r);
  const timage& img = images[image];
  const int32_t cx1 = std::max(x1 - r, img.selx),
                cx2 = std::min(x2 + r, img.selx + img.selwidth - 1);
  const int32_t cy1 = std::max(y1 - r, img.sely),
                cy2 = std::min(y2 + r, img.sely + img.selheight - 1);
  if (cx1 > cx2) return;
  const int32_t n = cx2 - cx1 + 1;
  std::vector<uint8_t> row(static_cast<size_t>(n)), c(static_cast<size_t>(n));
  for (int32_t y = cy1; y <= cy2; ++y) {
    const int32_t fy = down[size_t(y - (y1 - r))];
    for (int32_t i = 0; i < n; ++i)
      c[size_t(i)] = uint8_t((across[size_t(cx1 + i - (x1 - r))] * fy + 127) / 255);
    SelectionRowGet(image, cx1, y, cx2, row.data());
    CombineRow(row.data(), c.data(), n, m);
    SelectionRowPut(image, cx1, y, cx2, row.data());
  }
}

}  // namespace

bool ExtendSelectionToImage(int32_t image) {
  if (!ImageHasSelection(image)) return true;
  timage& img = images[image];
  const int32_t x1 = std::min(0, img.selx), y1 = std::min(0, img.sely);
  const int32_t x2 = std::max(img.width, img.selx + img.selwidth) - 1;
  const int32_t y2 = std::max(img.height, img.sely + img.selheight) - 1;
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w == img.selwidth && h == img.selheight) return true;
  int32_t mask = 0;
  if (!AllocateMemory(mask, int64_t(w) * h, w)) {
    if (mask) DeallocateMemory(mask);
    return false;
  }
  const uint8_t zero = 0;
  SetMemoryPattern(mask, &zero, 1);
  std::vector<uint8_t> row(size_t(img.selwidth));
  for (int32_t y = 0; y < img.selheight; ++y) {
    MemoryRowRead(0, y, img.selwidth - 1, img.selection, row.data());
    const int32_t ox = img.selx - x1, oy = img.sely - y1 + y;
    MemoryRowWrite(ox, oy, ox + img.selwidth - 1, mask, row.data());
  }
  DeallocateMemory(img.selection);
  img.selection = mask;
  img.selwidth = w, img.selheight = h, img.selx = x1, img.sely = y1;
  return true;
}

bool CommitSelectionShape(int32_t image, int32_t shape, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2, int32_t combine) {
  if (!LiveImage(image)) return false;
  debuglog("Selection:StorePrevious");
  if (!BeginSelectionChange(image, "selection", true)) return false;
  if (!ExtendSelectionToImage(image)) {
    if (outofmemorymessagehook) outofmemorymessagehook();
  }
  const timage& img = images[image];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  debuglog((combine == combineadd ? "Selection:Create{ALT}" : "Selection:Create") +
           Corners(x1, y1, x2, y2));
  const int32_t m = PrepareCombine(image, combine);
  switch (shape) {
    case shapeellipse: Ellipse(image, x1, y1, x2, y2, m); break;
    case shaperow: SelectionCombineRect(image, 0, y1, img.width - 1, y1, 255, m, 0); break;
    case shapecolumn: SelectionCombineRect(image, x1, 0, x1, img.height - 1, 255, m, 0); break;
    default:
      if (SelectionFeather > 0) FeatheredRectangle(image, x1, y1, x2, y2, m, SelectionCornerRadius);
      else SelectionCombineRect(image, x1, y1, x2, y2, 255, m, SelectionCornerRadius);
      break;
  }
  EndSelectionChange(image);
  return true;
}

bool CommitSelectionPolygon(int32_t image, std::vector<int32_t> xs, std::vector<int32_t> ys,
                            int32_t combine) {
  if (!LiveImage(image)) return false;
  const size_t n = std::min(xs.size(), ys.size());
  if (n <= 2) {
    Deselect(image);
    return true;
  }
  const int32_t bx = *std::min_element(xs.begin(), xs.begin() + n);
  const int32_t by = *std::min_element(ys.begin(), ys.begin() + n);
  const int32_t ex = *std::max_element(xs.begin(), xs.begin() + n);
  const int32_t ey = *std::max_element(ys.begin(), ys.begin() + n);
  if (bx == ex || by == ey) {
    Deselect(image);
    return true;
  }
  int32_t w = 0, h = 0;
  uint8_t* cover = FillPolygonAA(int32_t(n), xs.data(), ys.data(), w, h);
  if (cover == nullptr) return false;
  if (!BeginSelectionChange(image, "selection", true)) {
    MemFree(cover);
    return false;
  }
  if (!ExtendSelectionToImage(image) && outofmemorymessagehook) outofmemorymessagehook();
  const int32_t m = PrepareCombine(image, combine);
  int32_t cbx = bx, cby = by;
  FeatherCoverage(cover, cbx, cby, w, h);
  CombineCoverage(image, cover, cbx, cby, w, h, m);
  MemFree(cover);
  EndSelectionChange(image);
  return true;
}

void FixedSelectionRect(int32_t image, int32_t x, int32_t y, bool keepinside, int32_t& x1,
                        int32_t& y1, int32_t& x2, int32_t& y2) {
  const timage& img = images[image];
  const int32_t w = std::max(1, SelectionWidth), h = std::max(1, SelectionHeight);
  x1 = x - w / 2, y1 = y - h / 2;
  if (keepinside) {
    if (x1 + w - 1 > img.width - 1) x1 = img.width - w;
    if (y1 + h - 1 > img.height - 1) y1 = img.height - h;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  }
  x2 = x1 + w - 1, y2 = y1 + h - 1;
}

namespace {

// The whole selection follows the pointer while the button is held; the
// mask then covers the image as well, so dragging it back restores it.
void MoveSelection(int32_t image, int32_t px, int32_t py) {
  SaveStateSimple(image, 0, snapselection, "move selection");
  timage& img = images[image];
  const int32_t ox = img.selx, oy = img.sely;
  int32_t lastx = mousex, lasty = mousey;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    if (tickflag) {
      tickflag = 0;
      DrawMarchingAnts(image);
      continue;
    }
    int32_t sx, sy;
    GetMousePos(sx, sy);
    if (sx == lastx && sy == lasty) continue;
    lastx = sx, lasty = sy;
    int32_t ix, iy;
    ScreenToImage(image, sx, sy, ix, iy);
    FreeSelectionOutline();
    img.selx = ox + (ix - px), img.sely = oy + (iy - py);
    BuildSelectionOutline(image);
    // The window's after-draw puts the ants on.
    if (HasWindow(image)) DrawWindowClient(img.window);
  }
  if (!ExtendSelectionToImage(image) && outofmemorymessagehook) outofmemorymessagehook();
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  FreeSelectionOutline();
  Redraw(image);
}

// The rubber band of a shape between the screen points (x1, y1), (x2, y2).
struct tbandstate {
  int32_t shape;
  bool drawn = false;
};

void EraseBand(tbandstate& b) {
  if (!b.drawn) return;
  if (b.shape == shapeellipse) DrawEllipse(0, 0, 0, 0, 0, 3);
  else if (b.shape == shaperow || b.shape == shapecolumn) EraseRubberLine();
  else EraseRubberRect();
  b.drawn = false;
}

void DrawBand(int32_t image, tbandstate& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const trect v = ViewRect(image);
  if (b.shape == shaperow || b.shape == shapecolumn) {
    EraseBand(b);
    if (b.shape == shaperow) {
      SaveRubberLine(v.x1, y2, v.x2, y2);
      DrawDashedHLine(v.x1, y2, v.x2);
    } else {
      SaveRubberLine(x2, v.y1, x2, v.y2);
      DrawDashedVLine(x2, v.y1, v.y2);
    }
  } else if (b.shape == shapeellipse) {
    DrawEllipse(x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2, (x2 - x1) / 2, (y2 - y1) / 2, 0, 2);
  } else {
    DrawRubberRect(x1, y1, x2, y2);
  }
  b.drawn = true;
}

// The pointer at the press and at the release marks the corners of a
// dragged rectangle, so its far pixel on each side is not taken: a drag of
// 200 x 150 pixels selects 200 x 150. A drag along one axis keeps one pixel
// across. The image rectangle comes ordered.
void DropFarPixels(int32_t x1, int32_t y1, int32_t& x2, int32_t& y2) {
  x2 = std::max(x1, x2 - 1), y2 = std::max(y1, y2 - 1);
}

// The band's screen rectangle for the drag from (sx, sy) to (ex, ey).
void BandRect(int32_t image, int32_t shape, int32_t sx, int32_t sy, int32_t ex, int32_t ey,
              int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (SelectionStyle == 3 && (shape == shaperectangle || shape == shapeellipse)) {
    int32_t ix, iy, a, b, c, d;
    ScreenToImage(image, ex, ey, ix, iy);
    FixedSelectionRect(image, ix, iy, shape == shaperectangle, a, b, c, d);
    ImageToScreen(image, a, b, x1, y1);
    ImageToScreen(image, c, d, x2, y2);
    return;
  }
  if (SelectionStyle == 2) {
    const float ratio = float(std::clamp(SelectionAspectY, 1, 16000)) /
                        float(std::clamp(SelectionAspectX, 1, 16000));
    ey = sy + int32_t(std::floor(float(ex - sx + 1) * ratio + 0.5f));
  }
  x1 = std::min(sx, ex), x2 = std::max(sx, ex), y1 = std::min(sy, ey), y2 = std::max(sy, ey);
  SnapRect(image, x1, y1, x2, y2);
  if (shape != shaperectangle && shape != shapeellipse) return;
  // The band ends where the selection will: on the far edge of the last
  // image pixel taken.
  int32_t a, b, c, d;
  ScreenToImage(image, x1, y1, a, b);
  ScreenToImage(image, x2, y2, c, d);
  DropFarPixels(a, b, c, d);
  ImageToScreen(image, c, d, x2, y2);
  const int32_t zoom = images[image].zoom;
  if (zoom >= 1) x2 += zoom - 1, y2 += zoom - 1;
}

}  // namespace

void makeselection(int32_t image, int32_t x, int32_t y) {
  if (!LiveImage(image) || !HasWindow(image)) return;
  const int32_t shape = ToolSelection;
  if ((shape == shaperectangle || shape == shapeellipse) && SelectionStyle == 3 &&
      (SelectionWidth < 1 || SelectionHeight < 1)) {
    ToolMessage("!Fixed selection size is too small, increase it in Tool options.");
    SetMouseCursor(cursorarrow);
    WaitForLeftRelease();
    return;
  }
  if (SelectionMode == 3 && !ImageHasSelection(image)) {
    ToolMessage("There is no selection you can subtract from.");
    WaitForLeftRelease();
    return;
  }
  debuglog("Selection:Init");
  if (ImageHasSelection(image) && SelectionMode == 1 && !AltDown() && !CtrlDown() &&
      !LeftShiftDown() && SelectionPixelGet(image, x, y) > 0) {
    MoveSelection(image, x, y);
    return;
  }
  timage& img = images[image];
  const trect v = ViewRect(image);
  PushClip(v.x1, v.y1, v.x2, v.y2);
  int32_t sx, sy;
  GetMousePos(sx, sy);
  int32_t ex = sx, ey = sy, lastx = sx, lasty = sy;
  int32_t px = x, py = y;
  bool moving = false;
  int32_t movex = 0, movey = 0, movesx = 0, movesy = 0;
  tbandstate band{shape};
  int32_t bx1, by1, bx2, by2;
  SetMouseCursor(cursorcross);
  BandRect(image, shape, sx, sy, ex, ey, bx1, by1, bx2, by2);
  DrawBand(image, band, bx1, by1, bx2, by2);
  bool cancelled = false;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t mx, my;
    GetMousePos(mx, my);
    if (MouseButton(3)) {
      cancelled = true;
      break;
    }
    while (KeyPending()) {
      if (ReadKey() == ' ' && !moving)
        moving = true, movex = mx, movey = my, movesx = sx, movesy = sy;
    }
    if (keyreleased && moving) {
      keyreleased = 0;
      moving = false;
      ScreenToImage(image, sx, sy, px, py);
    }
    if (moving) sx = movesx + (mx - movex), sy = movesy + (my - movey);
    if (RightShiftDown() || SelectionStyle == 2) my = sy + (mx - sx);
    if (mx == lastx && my == lasty && !moving) continue;
    lastx = mx, lasty = my;
    ex = mx, ey = my;
    UpdatePointerReadouts(ex, ey);
    const int32_t oldx = img.scrollx, oldy = img.scrolly;
    AutoScrollView(image, ex, ey);
    sx -= img.scrollx - oldx, sy -= img.scrolly - oldy;
    BandRect(image, shape, sx, sy, ex, ey, bx1, by1, bx2, by2);
    // The dragged rectangle's corner and size, in image pixels.
    if (shape == shaperectangle || shape == shapeellipse)
      ShowToolRectReadout(image, bx1, by1, bx2, by2);
    DrawBand(image, band, bx1, by1, bx2, by2);
  }
  EraseBand(band);
  PopClip();
  SetMouseCursor(cursorarrow);
  if (cancelled) {
    while (MouseButton(3) && !quitrequested) processmessages();
    return;
  }
  const int32_t combine = HeldCombine();
  // The press's image point, wherever the view scrolled meanwhile.
  ImageToScreen(image, px, py, sx, sy);
  int32_t x1, y1, x2, y2;
  if (SelectionStyle == 3 && (shape == shaperectangle || shape == shapeellipse)) {
    int32_t ix, iy;
    ScreenToImage(image, ex, ey, ix, iy);
    FixedSelectionRect(image, ix, iy, shape == shaperectangle, x1, y1, x2, y2);
  } else {
    if (ex == sx && ey == sy) {
      Deselect(image);
      return;
    }
    int32_t a = sx, b = sy, c = ex, d = ey;
    if (shape == shaperow || shape == shapecolumn) {
      SnapPoint(image, c, d);
    } else {
      if (SelectionStyle == 2) {
        const float ratio = float(std::clamp(SelectionAspectY, 1, 16000)) /
                            float(std::clamp(SelectionAspectX, 1, 16000));
        d = b + int32_t(std::floor(float(c - a + 1) * ratio + 0.5f));
      }
      SnapPoint(image, a, b);
      SnapPoint(image, c, d);
    }
    ScreenToImage(image, a, b, x1, y1);
    ScreenToImage(image, c, d, x2, y2);
    if (shape == shaperow) y1 = y2;
    if (shape == shapecolumn) x1 = x2;
    if (shape == shaperectangle || shape == shapeellipse) {
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
      DropFarPixels(x1, y1, x2, y2);
    }
  }
  CommitSelectionShape(image, shape, x1, y1, x2, y2, combine);
}

void LassoSelection(int32_t image, int32_t x, int32_t y, int32_t kind) {
  if (!LiveImage(image) || !HasWindow(image)) return;
  // A press inside the selection without a modifier drags it; with one the
  // lasso is drawn in the mode the modifier gives.
  if (ImageHasSelection(image) && SelectionMode == 1 && !AltDown() && !CtrlDown() &&
      !LeftShiftDown() && SelectionPixelGet(image, x, y) > 0) {
    makeselection(image, x, y);
    return;
  }
  if (SelectionMode == 3 && !ImageHasSelection(image)) {
    ToolMessage("There is no selection you can subtract from.");
    WaitForLeftRelease();
    return;
  }
  const trect v = ViewRect(image);
  std::vector<int32_t> xs, ys;
  int32_t sx, sy;
  GetMousePos(sx, sy);
  xs.push_back(sx), ys.push_back(sy);
  auto near = [&](int32_t px, int32_t py, int32_t d) {
    return std::abs(px - xs[0]) < d && std::abs(py - ys[0]) < d;
  };
  PushClip(v.x1, v.y1, v.x2, v.y2);
  int32_t lastx = sx, lasty = sy;
  if (kind == 1) {
    while (MouseButton(1) && !quitrequested) {
      processmessages();
      int32_t mx, my;
      GetMousePos(mx, my);
      SetMouseCursor(near(mx, my, 4) ? cursorcross : cursorarrow);
      if (mx == lastx && my == lasty) continue;
      DrawDashedLine(lastx, lasty, mx, my);
      UpdatePointerReadouts(mx, my);
      xs.push_back(mx), ys.push_back(my);
      lastx = mx, lasty = my;
    }
    if (std::abs(lastx - xs[0]) > 3 && std::abs(lasty - ys[0]) > 3)
      xs.push_back(lastx), ys.push_back(lasty);
    xs.back() = xs[0], ys.back() = ys[0];
  } else {
    bool closed = false;
    while (!closed && !quitrequested) {
      while (MouseButton(1) && !quitrequested) processmessages();
      SaveRubberLine(lastx, lasty, lastx, lasty);
      int32_t mx = lastx, my = lasty;
      bool fixed = false;
      while (!fixed && !quitrequested) {
        processmessages();
        if (MouseButton(3)) {
          EraseRubberLine();
          while (MouseButton(3) && !quitrequested) processmessages();
          PopClip();
          Redraw(image);
          return;
        }
        int32_t nx, ny;
        GetMousePos(nx, ny);
        if (nx != mx || ny != my) {
          mx = nx, my = ny;
          EraseRubberLine();
          SaveRubberLine(lastx, lasty, mx, my);
          DrawDashedLine(lastx, lasty, mx, my);
          UpdatePointerReadouts(mx, my);
        }
        if (MouseButton(1)) fixed = true;
      }
      EraseRubberLine();
      DrawDashedLine(lastx, lasty, mx, my);
      xs.push_back(mx), ys.push_back(my);
      lastx = mx, lasty = my;
      if (xs.size() > 1 && near(mx, my, 4)) {
        xs.back() = xs[0], ys.back() = ys[0];
        closed = true;
      }
    }
    while (MouseButton(1) && !quitrequested) processmessages();
  }
  PopClip();
  const int32_t combine = HeldCombine();
  for (size_t i = 0; i < xs.size(); ++i) ScreenToImage(image, xs[i], ys[i], xs[i], ys[i]);
  CommitSelectionPolygon(image, std::move(xs), std::move(ys), combine);
  Redraw(image);
}

void SelectionPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  if (ToolSelection == shapefreehand || ToolSelection == shapepolygon)
    LassoSelection(image, x, y, ToolSelection == shapefreehand ? 1 : 2);
  else makeselection(image, x, y);
}

void NudgeSelectionBy(int32_t image, int32_t dx, int32_t dy) {
  if (!ImageHasSelection(image) || (dx == 0 && dy == 0)) return;
  SaveStateSimple(image, 0, snapselectionmove, "Selection");
  if (thistorysnap* s = NewestSnapshot(image); s && s->kind == snapselectionmove && s->image)
    s->image->selx = dx, s->image->sely = dy;
  timage& img = images[image];
  img.selx += dx, img.sely += dy;
  EndSelectionChange(image);
}

void NudgeSelection(int32_t code) {
  // The key handler passes (dx + 2 dy) x step, the step 1 or 10.
  const int32_t a = std::abs(code);
  const int32_t image =
      activewindow >= 1 && activewindow <= maxwindows ? windows[activewindow].image : 0;
  if (a == 1 || a == 10) NudgeSelectionBy(image, code, 0);
  else NudgeSelectionBy(image, 0, code / 2);
}

namespace {

const tcommand toolcommands[] = {
    {"NudgeSelection", NudgeSelection, nullptr},
};

}  // namespace

void SelectionToolInit() { RegisterCommands(toolcommands); }

}  // namespace tobra
