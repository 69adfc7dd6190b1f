#include "tools/stroke.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/blendmodes.h"
#include "system/config_keys.h"
#include "helpers/pixel_layouts.h"
#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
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
#include "tools/brushfiles.h"
#include "tools/brushfx.h"
#include "tools/canvasclick.h"
#include "tools/clone.h"
#include "tools/eraser.h"
#include "tools/paintcolor.h"
#include "tools/panning.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t StrokeActive = 0;
int32_t StrokeStepCounter = 0;
void (*toolmessagehook)(const std::string& text) = nullptr;

namespace {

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

// Removes the stroke's layer; the one below it is current again.
void RemoveStrokeLayer(int32_t image, int32_t layer) {
  RemoveLayerRecord(image, layer);
  images[image].currentlayer = std::clamp(layer - 1, 1, std::max(1, images[image].layercount));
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

namespace {
tdabproc wrappedanimateddab = nullptr;
}  // namespace

void WrapAnimatedBrushDab(tdabproc& dab) {
  tbrush* b = BrushAt(ActiveBrush);
  if (b == nullptr || dab == nullptr || dab == AnimatedBrushDab) return;
  LoadAnimatedFrames(ActiveBrush);
  b->paintframe = 1;
  wrappedanimateddab = dab;
  dab = AnimatedBrushDab;
}

void AnimatedBrushDab(int32_t x, int32_t y) {
  tbrush* b = BrushAt(ActiveBrush);
  if (b == nullptr || wrappedanimateddab == nullptr) return;
  const int32_t f = b->paintframe;
  const bool swap = f >= 1 && f <= b->framecount && size_t(f) <= b->frames.size();
  // The frame stands in for the mask while the wrapped dab paints it.
  if (swap) std::swap(b->mask, b->frames[size_t(f - 1)]);
  wrappedanimateddab(x, y);
  if (swap) std::swap(b->mask, b->frames[size_t(f - 1)]);
  b->paintframe = f + 1 > b->framecount ? 1 : f + 1;
}
void SetupSprayDab(tdabproc& dab) { Setup(dab, spraydabs); }

namespace {

// Moves a layer's memory of w x h into a new handle of nw x nh with the old
// content at (ox, oy); the rest reads as fill (pattern of length len).
bool GrowHandle(int32_t& handle, int32_t w, int32_t h, int32_t ps, int32_t nw, int32_t nh,
                int32_t ox, int32_t oy, const uint8_t* fill, int32_t len) {
  int32_t grown = 0;
  if (!AllocateMemory(grown, int64_t(nw) * nh * ps, nw * ps)) return false;
  SetMemoryPattern(grown, fill, len);
  std::vector<uint8_t> row(size_t(w) * ps);
  for (int32_t r = 0; r < h; ++r) {
    MemoryRead(handle, int64_t(r) * w * ps, row.data(), int64_t(row.size()));
    MemoryWrite(row.data(), int64_t(row.size()), grown, (int64_t(r + oy) * nw + ox) * ps);
  }
  DeallocateMemory(handle);
  handle = grown;
  return true;
}

// Grows a raster layer so that it holds x1..y2: what is merged there must
// not fall outside it. The new area is transparent (its mask shows it).
void GrowLayerToCover(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  timage& img = images[image];
  tlayer& l = img.layers[layer - 1];
  if (l.pixels == 0 || l.width <= 0 || l.height <= 0) return;
  const int32_t nx1 = std::min(l.x, x1), ny1 = std::min(l.y, y1);
  const int32_t nx2 = std::max(l.x + l.width - 1, x2), ny2 = std::max(l.y + l.height - 1, y2);
  const int32_t nw = nx2 - nx1 + 1, nh = ny2 - ny1 + 1;
  if (nw == l.width && nh == l.height) return;
  if (nw > maximageside || nh > maximageside) return;
  uint8_t pattern[16];
  const int32_t len = LayerFillPattern(img, 255, 255, 255, 255, pattern);
  const int32_t ox = l.x - nx1, oy = l.y - ny1;
  if (!GrowHandle(l.pixels, l.width, l.height, img.pixelsize, nw, nh, ox, oy, pattern, len)) {
    if (outofmemorymessagehook) outofmemorymessagehook();
    return;
  }
  const uint8_t shown = 255;
  if (l.maskpresent && !GrowHandle(l.mask, l.width, l.height, 1, nw, nh, ox, oy, &shown, 1)) {
    // Without a grown mask the layer keeps its size: the pixels go back.
    int32_t back = 0;
    if (AllocateMemory(back, int64_t(l.width) * l.height * img.pixelsize,
                       l.width * img.pixelsize)) {
      std::vector<uint8_t> row(size_t(l.width) * img.pixelsize);
      for (int32_t r = 0; r < l.height; ++r) {
        MemoryRead(l.pixels, (int64_t(r + oy) * nw + ox) * img.pixelsize, row.data(),
                   int64_t(row.size()));
        MemoryWrite(row.data(), int64_t(row.size()), back, int64_t(r) * row.size());
      }
      DeallocateMemory(l.pixels);
      l.pixels = back;
    }
    if (outofmemorymessagehook) outofmemorymessagehook();
    return;
  }
  l.x = nx1, l.y = ny1, l.width = nw, l.height = nh;
  l.boundsstamp = img.changestamp ^ 1;
}

}  // namespace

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
    GrowLayerToCover(image, layer - 1, x1, y1, x2, y2);
    const int32_t n = x2 - x1 + 1, ps = pixellayouts[li].pixelsize;
    std::vector<uint8_t> top(static_cast<size_t>(n) * ps), below(top.size());
    // The mask weighs the upper pixels as it does in the composite.
    const bool maskon = l.maskpresent && l.maskenabled;
    std::vector<uint8_t> mask(maskon ? size_t(n) : 0);
    const toverlayer over{maskon, std::clamp(l.transparency, 0, 255)};
    const int32_t target = img.edittarget;
    img.edittarget = editpixels;
    for (int32_t y = y1; y <= y2; ++y) {
      LayerRowGet(image, layer, x1, y, x2, top.data());
      LayerRowGet(image, layer - 1, x1, y, x2, below.data());
      if (maskon) LayerMaskRowGet(image, layer, x1, y, x2, mask.data());
      if (l.blendmode != blendnormal && layoutrows[li].blend)
        layoutrows[li].blend(image, top.data(), below.data(), x1, y, n, l.blendmode);
      layoutrows[li].over(over, n, below.data(), top.data(), maskon ? mask.data() : nullptr);
      LayerRowPut(image, layer - 1, x1, y, x2, below.data());
    }
    img.edittarget = target;
  }
  RemoveStrokeLayer(image, layer);
}

namespace {

// One stroke from its start to its commit.
struct tstroke {
  int32_t image = 0;
  int32_t layer = 0;         // the painted layer L
  bool strokelayer = false;  // L is a stroke layer merged at the end; else direct
  std::string undoname;
  tdabproc dab = nullptr;
  int32_t box[4] = {15999, 15999, 0, 0};  // bounding box of the touched areas
  int32_t inner[4] = {}, outer[4] = {};
  int32_t ox = 0, oy = 0;          // the previous image point
  int32_t lx = nodab, ly = nodab;  // the axis-lock values
  bool first = true;
  uint64_t lastsegment = 0;
  int32_t savedbrush = 0, savedspacing = 0, basesize = 1;
  bool sourceshifted = false;  // the stroke layer moved the clone source up one
};

// The stroke start: refusals, the dab, where the paint goes and the stroke
// state. False when there is no stroke (nothing changed then).
bool BeginStroke(int32_t image, int32_t x, int32_t y, tstroke& s) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  timage& img = images[image];
  const int32_t C = img.currentlayer;
  if (!ValidLayer(image, C)) return false;
  const tlayer& current = img.layers[C - 1];
  if (current.kind == layergroup || ((current.flags & 2) && img.edittarget == editpixels)) {
    Refuse("Cannot use this tool on this layer because it's content is not directly editable.");
    return false;
  }
  ClearStrokeSamples();
  if (BrushCount() == 0) {
    Refuse("There are no brushes installed.");
    return false;
  }
  const tbrush* brush = BrushAt(ActiveBrush);
  if (brush != nullptr && brush->fullcolor && ActiveTool != toolbrush) {
    Refuse("This tool cannot be used with full color brush.");
    return false;
  }
  const ttoolinfo& row = ToolRow(ActiveTool);
  PaintImage = image;  // the set-ups look at the painted image and its colour mode
  if (row.dabsetup != nullptr) row.dabsetup(s.dab);
  else debuglog("No dab for tool " + std::to_string(ActiveTool) + ".");  // stamp, eraser, BrushFX
  if (s.dab == nullptr) return false;
  stroketool = ActiveTool;
  s.image = image;
  if (stroketool == toolstamp) TakeCloneMergedCopy(image);
  s.undoname = row.undoname;

  // Where the paint goes: a stroke layer above the current one (its pages
  // stay the store's fill pattern until a dab writes them), or the mask or
  // selection directly after a snapshot of the whole image.
  s.layer = C;
  s.strokelayer = img.edittarget == editpixels && !ErasesToTransparency(s.dab) &&
                  (stroketool != toolbrushfx || !BrushFxDirect());
  if (s.strokelayer) {
    s.layer = CreateLayer(image, img.width, img.height, 255, 255, 255, 255);
    if (s.layer == 0) {  // no memory: the store has said so
      if (stroketool == toolbrushfx) EndBrushFxStroke();
      ReleaseCloneMergedCopy();
      return false;
    }
    const bool eraser = ActiveTool == tooleraser;
    img.layers[s.layer - 1].transparency =
        eraser && EraserIgnorePressure ? 0 : 255 - PercentToByte(BrushPressure);
    img.layers[s.layer - 1].blendmode = eraser ? blendnormal : PaintMode;
    if (stroketool == toolbrushfx) SetupDodgeBurnLayer(image, s.layer);
    if (CloneSourceImage == image && CloneSourceLayer >= s.layer) {
      ++CloneSourceLayer;
      s.sourceshifted = true;
    }
  } else {
    SaveState(image, C, 1, 0, 0, img.width - 1, img.height - 1, s.undoname);
  }
  if (brush != nullptr && brush->animated) WrapAnimatedBrushDab(s.dab);
  img.modified = 1;
  img.changestamp = static_cast<int32_t>(ClockTicks() & 0x7FFFFFFF);
  PaintImage = image;
  s.savedbrush = ActiveBrush, s.savedspacing = BrushSpacing;
  s.basesize = brush != nullptr ? brush->size : 1;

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
  StrokeActive = 1;
  selectionblend = 0;
  const tbrush* active = BrushAt(ActiveBrush);
  const int32_t W = active ? active->width : 1, H = active ? active->height : 1;
  const tlayer& pl = img.layers[s.layer - 1];
  s.inner[0] = pl.x - W, s.inner[1] = pl.y - H;
  s.inner[2] = pl.x + pl.width - 1 + W, s.inner[3] = pl.y + pl.height - 1 + H;
  s.outer[0] = s.inner[0] - W, s.outer[1] = s.inner[1] - H;
  s.outer[2] = s.inner[2] + W, s.outer[3] = s.inner[3] + H;
  s.ox = x, s.oy = y;
  s.lastsegment = ClockTicks();
  return true;
}

// One segment from the previous image point to (ix, iy), shown at once.
void DrawSegment(tstroke& s, int32_t ix, int32_t iy) {
  ClampToRect(s.ox, s.oy, s.outer);
  ClampToRect(ix, iy, s.outer);
  DrawStrokeSegment(s.ox, s.oy, ix, iy, s.inner[0], s.inner[1], s.inner[2], s.inner[3], s.dab);
  const tbrush* b = BrushAt(ActiveBrush);
  const int32_t bw = b ? b->width : 1, bh = b ? b->height : 1;
  const int32_t a[4] = {std::min(s.ox, ix) - (bw >> 1) - 1, std::min(s.oy, iy) - (bh >> 1) - 1,
                        std::max(s.ox, ix) + (bw >> 1) + 1, std::max(s.oy, iy) + (bh >> 1) + 1};
  s.box[0] = std::min(s.box[0], a[0]), s.box[1] = std::min(s.box[1], a[1]);
  s.box[2] = std::max(s.box[2], a[2]), s.box[3] = std::max(s.box[3], a[3]);
  ShowImageArea(s.image, a[0], a[1], a[2], a[3]);
  s.ox = ix, s.oy = iy;
}

// The sample loop: follows the pointer until a sample's left button is up;
// the last segment always reaches the release point.
void FollowStroke(tstroke& s) {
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
    if (s.first) {
      s.lx = sx, s.ly = sy, s.first = false;
      if (stroketool == toolstamp) DrawCloneSourceMark(sx, sy);
    }
    if (AltDown() && stroketool != tooleraser) sy = s.ly;  // Alt erases to transparency
    else s.ly = sy;
    if (ShiftDown()) sx = s.lx;
    else s.lx = sx;
    if (pressure > 0 && PressureSizeScale > 0)
      SetBrushSize(s.basesize + RoundFloat(PressureSizeScale * pressure), false);
    if (KeyPending()) ReadKey();
    int32_t ix, iy;
    ScreenToImage(s.image, sx, sy, ix, iy);
    const uint64_t now = ClockTicks();
    const bool draw =
        !left || now - s.lastsegment > 50 || std::abs(ix - s.ox) > 2 || std::abs(iy - s.oy) > 2;
    if (draw) {
      if (left) s.lastsegment = now;
      AutoScrollView(s.image, sx, sy);
      if (left && !MouseButton(1) && !strokesamples.empty()) SetMouseCursor(cursorwait);
      DrawSegment(s, ix, iy);
      UpdatePointerReadouts(sx, sy);
    }
    if (!left) break;
  }
}

// The stroke end: the settings back, the stroke layer merged into the layer
// below it as one undo step.
void CommitStroke(tstroke& s) {
  ActiveBrush = s.savedbrush;
  BrushSpacing = s.savedspacing;
  SetBrushSize(s.basesize, false);
  SetMouseCursor(cursorarrow);
  strokerecording = 0;
  ClearStrokeSamples();
  StrokeActive = 0;
  selectionblend = 1;
  const timage& img = images[s.image];
  if (s.strokelayer && ValidLayer(s.image, s.layer)) {
    const int32_t bx1 = std::max(s.box[0], 0), by1 = std::max(s.box[1], 0);
    const int32_t bx2 = std::min(s.box[2], img.width - 1);
    const int32_t by2 = std::min(s.box[3], img.height - 1);
    // A stroke wholly off the image leaves nothing to merge or undo.
    if (bx1 <= bx2 && by1 <= by2) {
      SaveState(s.image, s.layer - 1, 1, bx1, by1, bx2, by2, s.undoname);
      MergeLayerIntoBelow(s.image, s.layer, bx1, by1, bx2, by2);
      ShowImageArea(s.image, bx1, by1, bx2, by2);
    } else {
      MergeLayerIntoBelow(s.image, s.layer, 1, 1, 0, 0);
    }
  }
  softselectionshift = 1;
  if (stroketool == toolbrushfx) EndBrushFxStroke();
  if (stroketool == toolstamp) {
    EraseCloneSourceMark();
    ReleaseCloneMergedCopy();
  }
  if (s.sourceshifted) --CloneSourceLayer;
  stroketool = 0;
}

}  // namespace

void clickedimage_brush(int32_t image, int32_t x, int32_t y) {
  tstroke s;
  if (!BeginStroke(image, x, y, s)) return;
  FollowStroke(s);
  CommitStroke(s);
}

}  // namespace tobra
