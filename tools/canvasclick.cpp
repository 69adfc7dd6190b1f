#include "tools/canvasclick.h"

#include <algorithm>

#include "system/commandtable.h"
#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/widgets.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t CloneSourceX, CloneSourceY, CloneSourceState, CloneSourceImage, CloneSourceLayer;
int32_t CloneOffsetX, CloneOffsetY;

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void WaitForRightRelease() {
  while (MouseButton(3) && !quitrequested) processmessages();
}

void PickColor(int32_t image, int32_t x, int32_t y) {
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || img.width <= 0 || img.height <= 0) return;
  // Nothing outside the composite is read: the point is clamped to it.
  x = std::clamp(x, 0, img.width - 1);
  y = std::clamp(y, 0, img.height - 1);
  const int32_t ps = pixellayouts[li].pixelsize;
  uint8_t pixel[16] = {};
  ImageMergedRead(image, (int64_t(y) * img.width + x) * ps, pixel, ps);
  SetPaintColorFromPixel(1, pixel, img.colormode, img.channelsize);
}

// The factor a rectangle dragged over the view asks for: the view's width
// (or height, for a taller rectangle) over the rectangle's, added to the
// factor, even, and at least one step in.
int32_t RectangleZoom(int32_t zoom, int32_t viewwidth, int32_t viewheight, int32_t w, int32_t h) {
  int32_t z = zoom + (w > h ? viewwidth / w : viewheight / h);
  if (z % 2 != 0) --z;
  return z > zoom ? z : zoom + 2;
}

// A press zooms once, however long it is held: it waits for its release.
// A right press (or Alt) steps out; a left press steps in, or drags a
// rectangle whose middle is then centred and whose size chooses the factor.
void Zoom(int32_t image, bool out) {
  timage& img = images[image];
  const int32_t window = img.window;
  if (window < 1 || window > maxwindows || !windows[window].inuse) return;
  const twinrecord& w = windows[window];
  const int32_t vx1 = w.x1 + w.viewx1, vy1 = w.y1 + w.viewy1;
  const int32_t vx2 = w.x1 + w.viewx2, vy2 = w.y1 + w.viewy2;
  int32_t x, y;
  GetMousePos(x, y);
  int32_t zoom = img.zoom + (out ? -2 : 2);
  SetMouseCursor(out ? cursorzoomout : cursorzoomin);
  if (MouseButton(3)) {
    WaitForRightRelease();
  } else {
    const int32_t x0 = x, y0 = y;
    int32_t rx1 = x0, ry1 = y0, rx2 = x0, ry2 = y0;
    bool shown = false, dragged = false;
    PushClip(vx1, vy1, vx2, vy2);
    while (MouseButton(1) && !quitrequested) {
      processmessages();
      int32_t px, py;
      GetMousePos(px, py);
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
    // A drag without width or height keeps the one step.
    if (dragged) {
      x = (rx2 - rx1 + 1) / 2 + rx1, y = (ry2 - ry1 + 1) / 2 + ry1;
      if (!out)
        zoom = RectangleZoom(img.zoom, vx2 - vx1 + 1, vy2 - vy1 + 1, rx2 - rx1 + 1, ry2 - ry1 + 1);
    }
  }
  int32_t ix, iy;
  ScreenToImage(image, x, y, ix, iy);
  img.zoom = std::clamp(zoom, minimumzoom, maximumzoom);
  // The image point that was under the pointer comes to the view's middle.
  const int32_t z = img.zoom, V = vx2 - vx1 + 1, U = vy2 - vy1 + 1;
  const int32_t cx = z > 0 ? z * ix : z < 0 ? ix / -z : ix;
  const int32_t cy = z > 0 ? z * iy : z < 0 ? iy / -z : iy;
  img.scrollx = std::max(0, cx - V / 2);
  img.scrolly = std::max(0, cy - U / 2);
  DrawWindow(window);
}

void ChooseCloneSource(int32_t image, int32_t x, int32_t y) {
  CloneSourceX = x, CloneSourceY = y;
  CloneSourceState = 1;
  CloneSourceImage = image;
  CloneSourceLayer = images[image].currentlayer;
  SetMouseCursor(cursorarrow);
  WaitForRightRelease();
}

// The stroke tools start from the chosen clone source's offset.
void FixCloneOffset(int32_t x, int32_t y) {
  if (CloneSourceState != 1) return;
  CloneOffsetX = x - CloneSourceX;
  CloneOffsetY = y - CloneSourceY;
  CloneSourceState = 2;
}

// The furniture of the canvas area r (screen coordinates): scroll bars,
// zoom box, size text, grip, rulers. True when the press was one of them.
bool PressOnFurniture(int32_t window, const trect& r, int32_t sx, int32_t sy) {
  timage& img = images[windows[window].image];
  const int32_t S = DocumentScrollSize();
  const int32_t strip = r.y2 - S + 1;
  if (sy >= strip) {
    if (sx > r.x2 - (S + 3)) {
      DragResizeWindow(window, true, true, true, false, false, false);
    } else if (sx >= r.x1 + 100) {
      TrackScrollBar(r.x1 + 100, strip, r.x2 - (S + 3), r.y2, img.scrollx, 0, img.maxscrollx,
                     window, nullptr, false, 64);
      DrawWindow(window);
    }
    return true;  // the zoom box and the size text take presses with their menus
  }
  if (sx >= r.x2 - S + 1) {
    if (sy <= r.y2 - (S + 2)) {
      TrackScrollBar(r.x2 - S + 1, r.y1, r.x2, r.y2 - (S + 2), img.scrolly, 0, img.maxscrolly,
                     window, nullptr, false, 64);
      DrawWindow(window);
    }
    return true;
  }
  // New guides are dragged from the rulers once guides can be made.
  return ShowRuler && (sx < r.x1 + 18 || sy < r.y1 + 18);
}

}  // namespace

int32_t ActiveToolImage() {
  if (activewindow < 1 || activewindow > maxwindows || !windows[activewindow].inuse) return 0;
  const int32_t image = windows[activewindow].image;
  return LiveImage(image) ? image : 0;
}

void StrokePress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  FixCloneOffset(x, y);
  clickedimage_brush(image, x, y);
}

void StampPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right) {
  if (right || CtrlDown()) ChooseCloneSource(image, x, y);
  else StrokePress(image, x, y, fx, fy, right);
}

void PanPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  if (ToolPan == 2) PickColor(image, x, y);
}

void ZoomPress(int32_t image, int32_t, int32_t, float, float, bool right) {
  Zoom(image, right || AltDown());
}

void ToolPressAt(int32_t image, int32_t x, int32_t y, float fx, float fy) {
  timage& img = images[image];
  PrevDabX = PrevDabY = nodab;
  const ttoolinfo& row = ToolRow(ActiveTool);
  if (row.editableonly && img.currentlayer >= 1 && img.currentlayer <= img.layercount) {
    const tlayer& l = img.layers[img.currentlayer - 1];
    if (l.kind == layergroup || ((l.flags & 2) && img.edittarget == editpixels)) {
      ToolMessage("Cannot use this tool on this layer because content is not directly editable.");
      WaitForLeftRelease();
      return;
    }
  }
  if (row.press == nullptr) {
    // The other tools' presses come with their units (selections, fills,
    // shapes, text, guides, slices, maps, notes).
    debuglog("Tool " + std::to_string(ActiveTool) + " has no canvas press yet.");
    return;
  }
  row.press(image, x, y, fx, fy, MouseButton(3));
}

void ToolCanvasClick(int32_t x, int32_t y) {
  const int32_t window = activewindow;
  const int32_t image = ActiveToolImage();
  if (image == 0) return;
  timage& img = images[image];
  if (runningeffects[image].running) return;
  if (!renderareas[image].done) waitwhilerender(image);
  const trect r = clickarearect;
  const int32_t sx = r.x1 + x, sy = r.y1 + y;
  if (MouseButton(3)) {
    if (sx < r.x1 || sx > r.x2 || sy < r.y1 || sy > r.y2) return;
    if (!ToolRow(ActiveTool).rightpress) {
      WaitForRightRelease();  // the layer menu opens here once layer menus exist
      return;
    }
  }
  if (PressOnFurniture(window, r, sx, sy)) return;
  const twinrecord& w = windows[window];
  const int32_t vx = sx - (w.x1 + w.viewx1) + img.scrollx;
  const int32_t vy = sy - (w.y1 + w.viewy1) + img.scrolly;
  float fx = float(vx), fy = float(vy);
  int32_t ix = vx, iy = vy;
  if (img.zoom > 0) {
    fx = float(vx) / float(img.zoom), fy = float(vy) / float(img.zoom);
    ix = RoundFloat(fx), iy = RoundFloat(fy);
  } else if (img.zoom < 0) {
    ix = vx * -img.zoom, iy = vy * -img.zoom;
    fx = float(ix), fy = float(iy);
  }
  ToolPressAt(image, ix, iy, fx, fy);
}

int32_t CanvasToolCursor(int32_t image, int32_t ix, int32_t iy) {
  const ttoolcursor cursor = ToolRow(ActiveTool).cursor;
  return cursor != nullptr ? cursor(image, ix, iy) : cursorarrow;
}

int32_t BrushToolCursor(int32_t image, int32_t, int32_t) {
  const tbrush* b = BrushAt(ActiveBrush);
  if (!BrushPreview || b == nullptr || image != ActiveToolImage()) return cursorarrow;
  const timage& img = images[image];
  if (img.viewmode == viewtabbed && img.viewtab != viewtaboriginal) return cursorarrow;
  const tbrushcursor& c = BrushCursorImage;
  if (!c.built || c.brush != ActiveBrush || c.size != b->size || c.zoom != img.zoom)
    BuildBrushCursor();
  // An outline too small to see, or larger than a pointer may be, is
  // shown as the crosshair.
  if (c.width < minoutlineside || c.height < minoutlineside || c.width > maxoutlineside ||
      c.height > maxoutlineside)
    return cursorcross;
  static int32_t shown = 0;  // the serial of the cursor image the shape was made from
  if (shown != c.serial) {
    shown = c.serial;
    SetCustomCursor(BrushOutlineShape(c));
  }
  return cursorcustom;
}

namespace {

bool MergeableImage(int32_t image) {
  return LiveImage(image) && images[image].currentlayer > 1 &&
         images[image].currentlayer <= images[image].layercount;
}

// The current layer composited onto the one below, over the whole image.
void MergeDown(int32_t image) {
  const timage& img = images[image];
  MergeLayerIntoBelow(image, img.currentlayer, 0, 0, img.width - 1, img.height - 1);
  InvalidateImage(image);
  waitwhilerender(image);
}

const tcommand toolcommands[] = {
    {"ChangeBrushSize", ChangeBrushSize, nullptr},
    {"ChangeBrushHardness", ChangeBrushHardness, nullptr},
    {"SwapColors", [](int32_t) { SwapColors(); }, nullptr},
    {"MergeLayerIntoBelow", MergeDown, MergeableImage},
};

}  // namespace

void ToolCommandsInit() { RegisterCommands(toolcommands); }

void ToolsUnitInit() {
  ToolCommandsInit();
  PaintColorUnitInit();
  BrushUnitInit();
  activezoomhook = [] {
    const int32_t image = ActiveToolImage();
    return image ? images[image].zoom : 0;
  };
  canvasclickhook = ToolCanvasClick;
  canvastoolcursorhook = CanvasToolCursor;
}

}  // namespace tobra
