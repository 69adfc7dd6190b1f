#include "commands/zoom.h"

#include <algorithm>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/stroke.h"

namespace tobra {

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

bool LiveWindow(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse;
}

trect ViewRect(int32_t window) {
  const twinrecord& w = windows[window];
  return {w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2};
}

void ViewCentre(int32_t window, int32_t& x, int32_t& y) {
  const trect v = ViewRect(window);
  x = v.x1 + (v.x2 - v.x1 + 1) / 2;
  y = v.y1 + (v.y2 - v.y1 + 1) / 2;
}

int64_t Scaled(int64_t side, int32_t z) {
  if (z < 0) return side / -z;
  if (z > 0) return side * z;
  return side;
}

// Pumps until the left button is down; false when a key was let go (the
// keys that started the command, held while the user clicks; a key let go
// before the command ran counts too) or the program is quitting.
bool WaitForLeftPress() {
  while (!MouseButton(1)) {
    if (keyreleased || quitrequested) return false;
    processmessages();
  }
  return true;
}

// The zoom tool's rectangle from the press at (x, y) until the release:
// the point becomes its middle and, for a step in, its size the factor.
// False when the command is cancelled before the press.
bool DragZoomRectangle(int32_t image, int32_t window, int32_t& x, int32_t& y, int32_t& zoom) {
  const int32_t z = images[image].zoom;
  if (MouseButton(3)) {
    while (MouseButton(3) && !quitrequested) processmessages();
    return true;
  }
  SetMouseCursor(zoom < z ? cursorzoomout : cursorzoomin);
  if (!MouseButton(1)) {
    if (!WaitForLeftPress()) return false;
    GetMousePos(x, y);
  }
  const trect v = ViewRect(window);
  const int32_t x0 = x, y0 = y;
  int32_t rx1 = x0, ry1 = y0, rx2 = x0, ry2 = y0;
  bool shown = false, dragged = false;
  PushClip(v.x1, v.y1, v.x2, v.y2);
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t px, py;
    GetMousePos(px, py);
    // Judged by the pointer: snapped to whole magnified pixels even a
    // click has a size.
    dragged = px != x0 && py != y0;
    int32_t a1 = std::min(x0, px), b1 = std::min(y0, py), a2 = std::max(x0, px),
            b2 = std::max(y0, py);
    SnapRect(image, a1, b1, a2, b2);
    if (shown && a1 == rx1 && b1 == ry1 && a2 == rx2 && b2 == ry2) continue;
    if (shown) EraseRubberRect();
    rx1 = a1, ry1 = b1, rx2 = a2, ry2 = b2;
    DrawRubberRect(rx1, ry1, rx2, ry2);
    shown = true;
  }
  if (shown) EraseRubberRect();
  PopClip();
  x = (rx2 - rx1 + 1) / 2 + rx1, y = (ry2 - ry1 + 1) / 2 + ry1;
  // A drag without width or height keeps the requested factor, and so
  // does a step out: a rectangle only ever chooses how far to zoom in.
  if (dragged && zoom > z)
    zoom = RectangleZoomFactor(z, v.x2 - v.x1 + 1, v.y2 - v.y1 + 1, rx2 - rx1 + 1, ry2 - ry1 + 1);
  return true;
}

bool WindowIsWorkArea(const twinrecord& w) {
  return w.x1 == workarea.x1 && w.y1 == workarea.y1 && w.x2 == workarea.x2 && w.y2 == workarea.y2;
}

// ---- The zoom box's menu ----
struct tzoomitem {
  const char* caption;
  int32_t factor;  // fixed factors; the others are worked out below
};
enum : int32_t { zoomitemin = 10, zoomitemout = 11, zoomitemfit = 12, zoomitemactual = 13 };
constexpr tzoomitem zoomitems[] = {
    {"800%", 8},     {"600%", 6},          {"400%", 4},          {"200%", 2},  {"100%", 0},
    {"50%", -2},     {"25%", -4},          {"12.5%", -8},        {nullptr, 0}, {"Zoom in", 0},
    {"Zoom out", 0}, {"Fit to screen", 0}, {"Actual pixels", 0},
};

// The factor of a chosen item (1-based), or false for none.
bool ZoomItemFactor(int32_t image, int32_t item, int32_t& factor) {
  const int32_t z = images[image].zoom;
  if (item < 1 || item > int32_t(std::size(zoomitems)) || zoomitems[item - 1].caption == nullptr)
    return false;
  switch (item) {
    case zoomitemin: factor = z + 2; break;
    case zoomitemout: factor = z - 2; break;
    case zoomitemfit: factor = FitZoomToDesktop(image); break;
    case zoomitemactual: factor = 0; break;
    default: factor = zoomitems[item - 1].factor;
  }
  return true;
}

tmenu* BuildZoomMenu(int32_t z) {
  NewMenu();
  for (int32_t n = 1; n <= int32_t(std::size(zoomitems)); ++n) {
    const tzoomitem& item = zoomitems[n - 1];
    if (item.caption == nullptr) AddMenuItem("", miseparator);
    else if (n < zoomitemin) AddCheckItem(item.caption, z == item.factor, 0);
    else {
      const bool off = (n == zoomitemin && z >= maximumzoom) ||
                       (n == zoomitemout && z < minimumzoom + 1) || (n == zoomitemactual && z == 0);
      AddMenuItem(item.caption, off ? midisabled : 0);
    }
  }
  return CurrentMenu();
}

// ---- Command rows ----
void SetImageZoomCommand(int32_t argument) {
  const int32_t image = ActiveToolImage();
  if (image == 0) return;
  const int32_t flags = ZoomRequestFlags(argument);
  int32_t factor = ZoomRequestFactor(argument);
  if (flags & zoomstep) factor += images[image].zoom;
  int32_t x, y;
  if (flags & zoomatcentre) ViewCentre(images[image].window, x, y);
  else GetMousePos(x, y);
  SetImageZoom(image, x, y, factor, (flags & zoomtooldrag) != 0, ZoomFitWindow != 0);
}

bool HasActiveImage(int32_t) { return ActiveToolImage() != 0; }

const tcommand zoomcommands[] = {
    {"SetImageZoom", SetImageZoomCommand, HasActiveImage},
    {"ZoomOutAtPointer", [](int32_t) { ZoomOutAtPointer(ActiveToolImage()); }, HasActiveImage},
    {"ZoomPopupMenu", [](int32_t) { ZoomPopupMenu(ActiveToolImage()); }, HasActiveImage},
};

}  // namespace

int32_t RectangleZoomFactor(int32_t z, int32_t V, int32_t U, int32_t W, int32_t H) {
  W = std::max(W, 1), H = std::max(H, 1);
  int32_t factor = z + (W > H ? V / W : U / H);
  if (factor % 2 != 0) --factor;
  return factor > z ? factor : z + 2;
}

int32_t ZoomRequestFactor(int32_t argument) { return int16_t(uint32_t(argument) & 0xFFFF); }
int32_t ZoomRequestFlags(int32_t argument) {
  return int32_t((int64_t(argument) - ZoomRequestFactor(argument)) / 65536);
}

void SetImageZoom(int32_t image, int32_t x, int32_t y, int32_t zoom, bool tooldrag,
                  bool fitwindow) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  const int32_t window = img.window;
  if (!LiveWindow(window)) return;
  if (tooldrag && !DragZoomRectangle(image, window, x, y, zoom)) return;
  int32_t ix = 0, iy = 0;
  ScreenToImage(image, x, y, ix, iy);
  img.zoom = std::clamp(zoom, minimumzoom, maximumzoom);
  twinrecord& w = windows[window];
  if (fitwindow && !IsWindowMaximised(window)) {
    int32_t width = 0, height = 0;
    CalcDocWindowSize(image, width, height);
    fitplacement = 1;
    PlaceNewWindow(width, height, w.x1, w.y1, w.x2, w.y2);
  }
  if (freeselectionoutlinehook) freeselectionoutlinehook();
  // A first draw, not shown, lays the view out for the new factor.
  screenupdate = 0;
  DrawWindow(window);
  const trect v = ViewRect(window);
  const int32_t V = v.x2 - v.x1 + 1, U = v.y2 - v.y1 + 1, z = img.zoom;
  img.scrollx = std::max<int32_t>(0, int32_t(Scaled(ix, z)) - V / 2);
  img.scrolly = std::max<int32_t>(0, int32_t(Scaled(iy, z)) - U / 2);
  if (ZoomFitWindow && !WindowIsWorkArea(w)) RedrawWorkArea();
  else DrawWindow(window);
}

void ZoomPopupMenu(int32_t image) {
  if (!LiveImage(image) || !LiveWindow(images[image].window)) return;
  tmenu* menu = BuildZoomMenu(images[image].zoom);
  int32_t chosen = 0;
  ExecMenu(mousex, mousey, menu, chosen, emraised);
  FreeMenu(menu);
  int32_t factor = 0;
  if (!ZoomItemFactor(image, chosen, factor)) return;
  while ((MouseButton(1) || MouseButton(3)) && !quitrequested) processmessages();
  int32_t x, y;
  ViewCentre(images[image].window, x, y);
  SetImageZoom(image, x, y, factor, false, ZoomFitWindow != 0);
}

void ZoomOutAtPointer(int32_t image) {
  if (!LiveImage(image) || !LiveWindow(images[image].window)) return;
  SetMouseCursor(cursorzoomout);
  const bool pressed = WaitForLeftPress();
  SetMouseCursor(cursorarrow);
  if (!pressed) return;
  int32_t x, y;
  GetMousePos(x, y);
  SetImageZoom(image, x, y, images[image].zoom - 2, false, ZoomFitWindow != 0);
  WaitForLeftRelease();
}

void CalcDocWindowSize(int32_t image, int32_t& width, int32_t& height) {
  const timage& img = images[image];
  int64_t w = Scaled(img.width, img.zoom) + Window_SizeLeft + Window_SizeRight + 9 + 16;
  int64_t h = Scaled(img.height, img.zoom) + Window_SizeTop + Window_SizeBottom + 26 + 16;
  if (ShowRuler) w += 18, h += 18;
  if (DisplayFrameNumber && img.animation) h += 20;
  if (img.viewmode == viewtabbed) h += 18;
  w = std::max<int64_t>(w, 150), h = std::max<int64_t>(h, 100);
  if (LiveWindow(img.window)) {
    w = std::max<int64_t>(w, windows[img.window].minwidth);
    h = std::max<int64_t>(h, windows[img.window].minheight);
  }
  // 16000 pixels at 64 times do not fit an int32 window; no desktop is
  // that large, so the size is capped where it can still be placed.
  width = int32_t(std::min<int64_t>(w, 1 << 24));
  height = int32_t(std::min<int64_t>(h, 1 << 24));
}

int32_t FitZoomToDesktop(int32_t image) {
  if (!LiveImage(image)) return 0;
  timage& img = images[image];
  const int32_t kept = img.zoom;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  fitplacement = 1;
  // As large as the screen: the placement cuts it to the room there is.
  PlaceNewWindow(workarea.x2 - workarea.x1 + 1, workarea.y2 - workarea.y1 + 1, x1, y1, x2, y2);
  const int32_t roomw = x2 - x1 + 1, roomh = y2 - y1 + 1;
  auto fits = [&] {
    int32_t w = 0, h = 0;
    CalcDocWindowSize(image, w, h);
    return w <= roomw && h <= roomh;
  };
  while (!fits() && img.zoom >= minimumzoom + 1) img.zoom -= 2;
  while (img.zoom < 0) {
    img.zoom += 2;
    if (!fits()) {
      img.zoom -= 2;
      break;
    }
  }
  const int32_t found = std::max(img.zoom, minimumzoom);
  img.zoom = kept;
  return found;
}

void ZoomCommandsInit() {
  RegisterCommands(zoomcommands);
  fitzoomhook = FitZoomToDesktop;
  docwindowsizehook = CalcDocWindowSize;
  setimagezoomhook = SetImageZoom;
  zoompopupmenuhook = ZoomPopupMenu;
}

}  // namespace tobra
