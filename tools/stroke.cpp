#include "tools/stroke.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/blendmodes.h"
#include "system/config_keys.h"
#include "helpers/pixel_layouts.h"
#include "image/canvas.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t StrokeActive = 0;
int32_t StrokeStepCounter = 0;
void (*toolmessagehook)(const std::string& text) = nullptr;

namespace {

const char* const undonames[toolcount + 1] = {
    "", "", "", "", "", "clone", "", "airbrush", "brush", "eraser", "brush FX", "spray"};

// The tool the current stroke paints with (the airbrush leaves segment ends
// to the next segment).
int32_t stroketool = 0;

void TakeForegroundAsPaint() {
  const tpaintcolor& f = ForegroundColor;
  PaintColorRGB[0] = f.rgb.rgb8.red;
  PaintColorRGB[1] = f.rgb.rgb8.green;
  PaintColorRGB[2] = f.rgb.rgb8.blue;
  PaintColorHDR[0] = f.hdr.rgbf.red;
  PaintColorHDR[1] = f.hdr.rgbf.green;
  PaintColorHDR[2] = f.hdr.rgbf.blue;
}

// The gradient and random sources start afresh with every stroke.
void StartColorSource() {
  if (ColorSource == sourcegradient || ColorSource == sourcepatterngradient) {
    BuildGradientTable();
    GradientStepIndex = 0;
    GradientStepDirection = 1;
  }
  if (ColorSource == sourcerandom)
    for (int32_t c = 0; c < 3; ++c) RandomPaintColor[c] = PaintColorRGB[c];
}

void Setup(tdabproc& dab, const tdabproc (&members)[7]) {
  TakeForegroundAsPaint();
  dab = ColorSource >= 1 && ColorSource <= 6 ? members[ColorSource] : nullptr;
  StartColorSource();
}

void Walk(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool clip, int32_t rx1, int32_t ry1,
          int32_t rx2, int32_t ry2, tdabproc dab) {
  if (dab == nullptr) return;
  const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  const bool alongx = dx >= dy;
  int32_t n = (alongx ? dx : dy) + 1;
  int32_t d = alongx ? 2 * dy - dx : 2 * dx - dy;
  const int32_t d1 = alongx ? 2 * dy : 2 * dx, d2 = alongx ? 2 * (dy - dx) : 2 * (dx - dy);
  if (stroketool == toolairbrush && n > 1) --n;
  int32_t x = x1, y = y1;
  for (int32_t i = 0; i < n; ++i) {
    if (StrokeActive) ProcessPendingMessages();
    const bool inside = !clip || (x >= rx1 && x <= rx2 && y >= ry1 && y <= ry2);
    if (inside && (BrushSpacing == 0 || StrokeStepCounter % (BrushSpacing + 1) == 0)) dab(x, y);
    if (d < 0) {
      d += d1;
      (alongx ? x : y) += alongx ? sx : sy;
    } else {
      d += d2;
      x += sx, y += sy;
    }
    ++StrokeStepCounter;
  }
}

bool ValidLayer(int32_t image, int32_t layer) {
  return image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
         layer <= images[image].layercount;
}

// Removes a layer's record after its contents are freed.
void RemoveLayerRecord(int32_t image, int32_t layer) {
  timage& img = images[image];
  DestroyLayer(image, layer);
  std::memmove(&img.layers[layer - 1], &img.layers[layer],
               sizeof(tlayer) * static_cast<size_t>(img.layercount - layer));
  --img.layercount;
  img.currentlayer = std::clamp(layer - 1, 1, std::max(1, img.layercount));
}

void Refuse(const std::string& text) {
  ToolMessage(text);
  WaitForLeftRelease();
}

void ClampToRect(int32_t& x, int32_t& y, const int32_t (&r)[4]) {
  x = std::clamp(x, r[0], r[2]);
  y = std::clamp(y, r[1], r[3]);
}

}  // namespace

void ToolMessage(const std::string& text) {
  if (toolmessagehook) toolmessagehook(text);
  else ShowInfoBox(text);
}

void WaitForLeftRelease() {
  while (MouseButton(1) && !quitrequested) processmessages();
}

void DrawStrokeSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx1, int32_t ry1,
                       int32_t rx2, int32_t ry2, tdabproc dab) {
  Walk(x1, y1, x2, y2, true, rx1, ry1, rx2, ry2, dab);
}

void DrawDabLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tdabproc dab) {
  Walk(x1, y1, x2, y2, false, 0, 0, 0, 0, dab);
}

void SetupBrushDab(tdabproc& dab) {
  const tbrush* b = BrushAt(ActiveBrush);
  if (b != nullptr && b->fullcolor) {
    TakeForegroundAsPaint();
    dab = FullColorBrushDab;
    return;
  }
  Setup(dab, brushdabs);
}
void SetupAirbrushDab(tdabproc& dab) { Setup(dab, airbrushdabs); }
void SetupSprayDab(tdabproc& dab) { Setup(dab, spraydabs); }

void MergeLayerIntoBelow(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
  if (!ValidLayer(image, layer) || layer < 2) return;
  timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return;
  const tlayer& l = img.layers[layer - 1];
  x1 = std::max({x1, l.x, 0}), y1 = std::max({y1, l.y, 0});
  x2 = std::min({x2, l.x + l.width - 1, img.width - 1});
  y2 = std::min({y2, l.y + l.height - 1, img.height - 1});
  if (x1 <= x2 && y1 <= y2) {
    const int32_t n = x2 - x1 + 1, ps = pixellayouts[li].pixelsize;
    std::vector<uint8_t> top(static_cast<size_t>(n) * ps), below(top.size());
    const toverlayer over{false, l.transparency};
    const int32_t target = img.edittarget;
    img.edittarget = editpixels;
    for (int32_t y = y1; y <= y2; ++y) {
      LayerRowGet(image, layer, x1, y, x2, top.data());
      LayerRowGet(image, layer - 1, x1, y, x2, below.data());
      if (l.blendmode != blendnormal && layoutrows[li].blend)
        layoutrows[li].blend(image, top.data(), below.data(), x1, y, n, l.blendmode);
      layoutrows[li].over(over, n, below.data(), top.data(), nullptr);
      LayerRowPut(image, layer - 1, x1, y, x2, below.data());
    }
    img.edittarget = target;
  }
  RemoveLayerRecord(image, layer);
}

void clickedimage_brush(int32_t image, int32_t x, int32_t y) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  const int32_t C = img.currentlayer;
  if (!ValidLayer(image, C)) return;
  const tlayer& current = img.layers[C - 1];
  if (current.kind == layergroup || ((current.flags & 2) && img.edittarget == editpixels)) {
    Refuse("Cannot use this tool on this layer because it's content is not directly editable.");
    return;
  }
  ClearStrokeSamples();
  if (BrushCount() == 0) {
    Refuse("There are no brushes installed.");
    return;
  }
  const tbrush* brush = BrushAt(ActiveBrush);
  if (brush != nullptr && brush->fullcolor && ActiveTool != toolbrush) {
    Refuse("This tool cannot be used with full color brush.");
    return;
  }
  tdabproc dab = nullptr;
  switch (ActiveTool) {
    case toolairbrush: SetupAirbrushDab(dab); break;
    case toolbrush: SetupBrushDab(dab); break;
    case toolspray: SetupSprayDab(dab); break;
    default:
      // The stamp, eraser and BrushFX dabs come with their own units.
      debuglog("No dab for tool " + std::to_string(ActiveTool) + ".");
      break;
  }
  if (dab == nullptr) return;
  stroketool = ActiveTool;
  const std::string undoname = undonames[ActiveTool];

  // Where the paint goes: a stroke layer above the current one (its pages
  // stay the store's fill pattern until a dab writes them), or the mask or
  // selection directly after a snapshot of the whole image.
  int32_t L = C;
  const bool strokelayer = img.edittarget == editpixels;
  if (strokelayer) {
    L = CreateLayer(image, img.width, img.height, 255, 255, 255, 255);
    if (L == 0) return;  // no memory: the store has said so
    img.layers[L - 1].transparency = 255 - PercentToByte(BrushPressure);
    img.layers[L - 1].blendmode = PaintMode;
  } else {
    SaveState(image, C, 1, 0, 0, img.width - 1, img.height - 1, undoname);
  }
  if (brush != nullptr && brush->animated) {
    // Animated brushes come with the brush library files.
  }
  img.modified = 1;
  img.changestamp = static_cast<int32_t>(ClockTicks() & 0x7FFFFFFF);
  PaintImage = image;
  const int32_t savedbrush = ActiveBrush, savedspacing = BrushSpacing;
  const int32_t basesize = brush != nullptr ? brush->size : 1;

  StrokeStepCounter = 0;
  DabCount = 0;
  // A stroke's first dab is never taken for the last stroke's repeat, however
  // the stroke was started.
  PrevDabX = PrevDabY = nodab;
  softselectionshift = 3;
  strokerecording = 1;
  {
    int32_t sx, sy, left, right;
    float pressure;
    ReadStrokeSample(sx, sy, left, right, pressure);  // the press itself
  }
  int32_t box[4] = {15999, 15999, 0, 0};
  StrokeActive = 1;
  selectionblend = 0;
  const tbrush* active = BrushAt(ActiveBrush);
  const int32_t W = active ? active->width : 1, H = active ? active->height : 1;
  const tlayer& pl = img.layers[L - 1];
  const int32_t inner[4] = {pl.x - W, pl.y - H, pl.x + pl.width - 1 + W, pl.y + pl.height - 1 + H};
  const int32_t outer[4] = {inner[0] - W, inner[1] - H, inner[2] + W, inner[3] + H};
  int32_t ox = x, oy = y;
  uint64_t lastsegment = ClockTicks();
  int32_t lx = nodab, ly = nodab;
  bool first = true;

  for (;;) {
    int32_t mx, my;
    GetMousePos(mx, my);
    if (!strokesamples.empty()) {
      ProcessPendingMessages();
    } else {
      processmessages();
      while (strokesamples.empty() && (tickflag || secondflag) && MouseButton(1) &&
             !quitrequested) {
        tickflag = secondflag = 0;
        processmessages();
      }
    }
    int32_t sx, sy, left, right;
    float pressure;
    ReadStrokeSample(sx, sy, left, right, pressure);
    if (quitrequested) left = 0;
    if (first) lx = sx, ly = sy, first = false;
    if (AltDown()) sy = ly;
    else ly = sy;
    if (ShiftDown()) sx = lx;
    else lx = sx;
    if (pressure > 0 && PressureSizeScale > 0)
      SetBrushSize(basesize + RoundFloat(PressureSizeScale * pressure), false);
    if (KeyPending()) ReadKey();
    int32_t ix, iy;
    ScreenToImage(image, sx, sy, ix, iy);
    const uint64_t now = ClockTicks();
    const bool draw =
        !left || now - lastsegment > 50 || std::abs(ix - ox) > 2 || std::abs(iy - oy) > 2;
    if (draw) {
      if (left) lastsegment = now;
      AutoScrollView(image, sx, sy);
      if (left && !MouseButton(1) && !strokesamples.empty()) SetMouseCursor(cursorwait);
      ClampToRect(ox, oy, outer);
      ClampToRect(ix, iy, outer);
      DrawStrokeSegment(ox, oy, ix, iy, inner[0], inner[1], inner[2], inner[3], dab);
      const tbrush* b = BrushAt(ActiveBrush);
      const int32_t bw = b ? b->width : 1, bh = b ? b->height : 1;
      const int32_t a[4] = {std::min(ox, ix) - (bw >> 1) - 1, std::min(oy, iy) - (bh >> 1) - 1,
                            std::max(ox, ix) + (bw >> 1) + 1, std::max(oy, iy) + (bh >> 1) + 1};
      box[0] = std::min(box[0], a[0]), box[1] = std::min(box[1], a[1]);
      box[2] = std::max(box[2], a[2]), box[3] = std::max(box[3], a[3]);
      InvalidateImageArea(image, a[0], a[1], a[2], a[3], a[3] - a[1] + 1);
      if (a[2] >= 0 && a[3] >= 0 && a[0] < img.width && a[1] < img.height) CompositeImage(image);
      renderrowsperstep[image] = 512;
      DrawImageArea(image, a[0], a[1], a[2], a[3]);
      ox = ix, oy = iy;
      UpdatePointerReadouts(sx, sy);
    }
    if (!left) break;
  }

  ActiveBrush = savedbrush;
  BrushSpacing = savedspacing;
  SetBrushSize(basesize, false);
  SetMouseCursor(cursorarrow);
  strokerecording = 0;
  ClearStrokeSamples();
  StrokeActive = 0;
  selectionblend = 1;
  if (strokelayer && ValidLayer(image, L)) {
    const int32_t bx1 = std::max(box[0], 0), by1 = std::max(box[1], 0);
    const int32_t bx2 = std::min(box[2], img.width - 1), by2 = std::min(box[3], img.height - 1);
    // A stroke wholly off the image leaves nothing to merge or undo.
    if (bx1 <= bx2 && by1 <= by2) {
      SaveState(image, L - 1, 1, bx1, by1, bx2, by2, undoname);
      MergeLayerIntoBelow(image, L, bx1, by1, bx2, by2);
      InvalidateImageArea(image, bx1, by1, bx2, by2, by2 - by1 + 1);
      CompositeImage(image);
    } else {
      MergeLayerIntoBelow(image, L, 1, 1, 0, 0);
    }
  }
  softselectionshift = 1;
  stroketool = 0;
}

}  // namespace tobra
