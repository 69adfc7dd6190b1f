/*
 * Takes a press on a document's canvas from window coordinates to the active tool's action.
 * ToolCanvasClick, hooked in by ToolsUnitInit, first settles right-button menus and the window's
 * furniture, then converts the point by scroll and zoom. ToolPressAt next decides whether the tool
 * may act on the current layer and calls the press procedure in the tool's row. Stamp presses and
 * strokes share the clone source variables: choosing a source arms them, and the next stroke turns
 * them into an offset.
 */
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
#include "tools/colorsamples.h"
#include "tools/fontlib.h"
#include "tools/guides.h"
#include "tools/measure.h"
#include "tools/overlays.h"
#include "tools/paintcolor.h"
#include "tools/panning.h"
#include "tools/pickers.h"
#include "tools/selection.h"
#include "tools/selectionoutline.h"
#include "tools/selectiontool.h"
#include "tools/stroke.h"
#include "tools/tablet.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

void (*setimagezoomhook)(int32_t image, int32_t x, int32_t y, int32_t zoom, bool tooldrag,
                         bool fitwindow) = nullptr;
void (*zoompopupmenuhook)(int32_t image) = nullptr;
void (*TextToolHook)(int32_t, int32_t, int32_t) = nullptr;
void (*canvasmenuhook)(int32_t image, int32_t layer) = nullptr;

// The state is 1 once a source is chosen and 2 once a stroke has fixed the offset.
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
  // A colour mode and channel size without a layout, or an empty image, has no pixel to read; the
  // clamps below also need a width and height of at least 1.
  if (li < 0 || img.width <= 0 || img.height <= 0) return;
  // Nothing outside the composite is read: the point is clamped to it.
  x = std::clamp(x, 0, img.width - 1);
  y = std::clamp(y, 0, img.height - 1);
  const int32_t ps = pixellayouts[li].pixelsize;
  uint8_t pixel[16] = {};
  // The offset is in bytes and computed in 64 bits: 40000 x 40000 pixels of 4 bytes come to 6.4
  // billion, past what 32 bits hold.
  ImageMergedRead(image, (int64_t(y) * img.width + x) * ps, pixel, ps);
  SetPaintColorFromPixel(1, pixel, img.colormode, img.channelsize);
}

// The layer current at this moment is remembered as the source, whichever is current when the
// stroke is made.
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
  // Just the first stroke after a choice sets the offset; later ones keep it, so the source moves
  // along with them. Source (100, 50) and a stroke at (130, 40) give (30, -10).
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
    // The grip is tested before the scroll bar, whose range starts at 100 and ends where the grip
    // begins.
    if (sx > r.x2 - (S + 3)) {
      DragResizeWindow(window, true, true, true, false, false, false);
    } else if (sx >= r.x1 + 100) {
      TrackScrollBar(r.x1 + 100, strip, r.x2 - (S + 3), r.y2, img.scrollx, 0, img.maxscrollx,
                     window, nullptr, false, 64);
      DrawWindow(window);
    }
    // The zoom box opens the zoom menu; the size text takes its own.
    else if (sx <= r.x1 + 30 && zoompopupmenuhook)
      zoompopupmenuhook(windows[window].image);
    // The whole strip takes the press, gaps included, so a near miss of the zoom box or scroll bar
    // never paints.
    return true;
  }
  if (sx >= r.x2 - S + 1) {
    if (sy <= r.y2 - (S + 2)) {
      TrackScrollBar(r.x2 - S + 1, r.y1, r.x2, r.y2 - (S + 2), img.scrolly, 0, img.maxscrolly,
                     window, nullptr, false, 64);
      DrawWindow(window);
    }
    return true;
  }
  // New guides are dragged out of the rulers.
  const bool left = sx < r.x1 + 18, top = sy < r.y1 + 18;
  // The rulers are bands 18 pixels wide along the left and top; while they are hidden, the same
  // pixels belong to the tool.
  if (!ShowRuler || (!left && !top)) return false;
  DragNewGuide(windows[window].image, left && top ? guidedragcorner
                                      : top       ? guidedragtop
                                                  : guidedragleft);
  return true;
}

}  // namespace

// Gives 0 for a missing window as well as for a window whose image is not live, so callers need
// one test.
int32_t ActiveToolImage() {
  if (activewindow < 1 || activewindow > maxwindows || !windows[activewindow].inuse) return 0;
  const int32_t image = windows[activewindow].image;
  return LiveImage(image) ? image : 0;
}

void StrokePress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  // Must come before the stroke begins, as the offset is taken from the stroke's starting point.
  FixCloneOffset(x, y);
  clickedimage_brush(image, x, y);
}

void StampPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right) {
  // Alt chooses the source too, like Ctrl and the right button.
  if (right || CtrlDown() || AltDown()) ChooseCloneSource(image, x, y);
  else StrokePress(image, x, y, fx, fy, right);
}

void PanPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  if (ToolPan == 1) PanView(image, 1, 1, 1.0f);
  else if (ToolPan == 2) PickColor(image, x, y);
  else if (ToolPan == 3) AppendColorSample(image, x, y);
  else if (ToolPan == 4) image_ruler(image);
}

void ZoomPress(int32_t image, int32_t, int32_t, float, float, bool right) {
  if (setimagezoomhook == nullptr) return;
  int32_t x, y;
  // The hook takes the mouse position, not the image point handed to this procedure.
  GetMousePos(x, y);
  const bool out = right || AltDown();
  // Zoom 4 asks for 6 going in and for 2 going out.
  setimagezoomhook(image, x, y, images[image].zoom + (out ? -2 : 2), true, ZoomFitWindow != 0);
}

void ToolPressAt(int32_t image, int32_t x, int32_t y, float fx, float fy) {
  // A target removed by a command that did not say so: the layer, never
  // a freed mask or selection handle.
  KeepEditTarget(image);
  timage& img = images[image];
  // Forgets the last stroke's end, so the new press is not taken as its continuation.
  PrevDabX = PrevDabY = nodab;
  const ttoolinfo& row = ToolRow(ActiveTool);
  // The painting tools' Ctrl+click is the colour picker's, whatever the
  // layer: it reads the composite and edits nothing.
  if (row.ctrlpicks && CtrlDown() && !MouseButton(3)) {
    PickColor(image, x, y);
    WaitForLeftRelease();
    return;
  }
  // Layers are numbered from 1 and stored from 0. A current layer outside the range skips this
  // test and reaches the tool.
  if (row.editableonly && img.currentlayer >= 1 && img.currentlayer <= img.layercount) {
    const tlayer& l = img.layers[img.currentlayer - 1];
    // A group is refused whatever the edit target; the flagged layers are refused only while their
    // pixels are the target.
    if (l.kind == layergroup || ((l.flags & 2) && img.edittarget == editpixels)) {
      ToolMessage("Cannot use this tool on this layer because content is not directly editable.");
      WaitForLeftRelease();
      return;
    }
  }
  // Comes after the layer test, so text is bound by it too; without the hook, the tool's row
  // decides.
  if (ActiveTool == tooltext && TextToolHook != nullptr) {
    TextToolHook(image, x, y);
    return;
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
  // A press while an effect runs on this image is dropped, not kept for later.
  if (runningeffects[image].running) return;
  // Waits for the render, so a tool that reads the composite finds it finished.
  if (!renderareas[image].done) waitwhilerender(image);
  // Copied, because the waits and drags below handle messages that may change the shared
  // rectangle.
  const trect r = clickarearect;
  const int32_t sx = r.x1 + x, sy = r.y1 + y;
  if (MouseButton(3)) {
    if (sx < r.x1 || sx > r.x2 || sy < r.y1 || sy > r.y2) return;
    // Tools without a use for the right button get the menu after the release, even over the
    // furniture; the others go on as with a left press.
    if (!ToolRow(ActiveTool).rightpress) {
      WaitForRightRelease();
      if (canvasmenuhook != nullptr) canvasmenuhook(image, img.currentlayer);
      return;
    }
  }
  if (PressOnFurniture(window, r, sx, sy)) return;
  const twinrecord& w = windows[window];
  const int32_t vx = sx - (w.x1 + w.viewx1) + img.scrollx;
  const int32_t vy = sy - (w.y1 + w.viewy1) + img.scrolly;
  float fx = float(vx), fy = float(vy);
  int32_t ix = vx, iy = vy;
  // Positive zoom enlarges: at 4, view x 11 is 2.75, rounded to pixel 3, and the tool gets both.
  // Negative zoom reduces: at -4, view x 10 is pixel 40, with no fraction to keep. At 0 the view
  // point is used as it is.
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
  if (cursor != nullptr) return cursor(image, ix, iy);
  // The palette's choice for the tools without a pointer of their own.
  return ToolCursor > 0 ? ToolCursor : cursorarrow;
}

int32_t BrushToolCursor(int32_t image, int32_t, int32_t) {
  const tbrush* b = BrushAt(ActiveBrush);
  if (!BrushPreview || b == nullptr || image != ActiveToolImage()) return cursorarrow;
  const timage& img = images[image];
  if (img.viewmode == viewtabbed && img.viewtab != viewtaboriginal) return cursorarrow;
  const tbrushcursor& c = BrushCursorImage;
  // The outline depends on brush, size and zoom, so a change in one of them rebuilds it; c refers
  // to the shared image and shows the new one afterwards.
  if (!c.built || c.brush != ActiveBrush || c.size != b->size || c.zoom != img.zoom)
    BuildBrushCursor();
  // An outline too small to see, or larger than a pointer may be, is
  // shown as the crosshair.
  if (c.width < minoutlineside || c.height < minoutlineside || c.width > maxoutlineside ||
      c.height > maxoutlineside)
    return cursorcross;
  static int32_t shown = 0;  // the serial of the cursor image the shape was made from
  // The pointer shape is made again only for a new serial, which spares the work on calls where
  // the outline is unchanged.
  if (shown != c.serial) {
    shown = c.serial;
    SetCustomCursor(BrushOutlineShape(c));
  }
  return cursorcustom;
}

namespace {

const tcommand toolcommands[] = {
    {"ChangeBrushSize", ChangeBrushSize, nullptr},
    {"ChangeBrushHardness", ChangeBrushHardness, nullptr},
    {"SwapColors",
     [](int32_t) {
       SwapColors();
       // The tool window is redrawn to show the swapped colours, if it is open.
       if (ToolWindowId >= 1 && ToolWindowId <= maxwindows && windows[ToolWindowId].inuse)
         DrawWindow(ToolWindowId);
     },
     nullptr},
};

}  // namespace

void ToolCommandsInit() {
  RegisterCommands(toolcommands);
  PickerCommandsInit();
  SelectionCommandsInit();
  SelectionOutlineInit();
  SelectionToolInit();
}

void ToolsUnitInit() {
  ToolCommandsInit();
  // Before the units that chain the canvas overlay hook.
  OverlaysInit();
  PanningInit();
  MeasureCommandsInit();
  TabletUnitInit();
  PaintColorUnitInit();
  FontLibUnitInit();
  // Answers 0 when no document is active.
  activezoomhook = [] {
    const int32_t image = ActiveToolImage();
    return image ? images[image].zoom : 0;
  };
  canvasclickhook = ToolCanvasClick;
  canvastoolcursorhook = CanvasToolCursor;
}

}  // namespace tobra
