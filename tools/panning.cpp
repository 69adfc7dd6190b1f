/*
 * Scrolls a document view while the pointer drags it, and draws the ruler marks, the clone source
 * cross and the brush cursor straight onto the screen. Ruler marks and brush cursor save the
 * pixels they cover and put them back, while the cross is made by inverting pixels. What is on the
 * screen is kept in shared state: marks, brushsave, and the mark position with CloneMarkShown. A
 * canvas overlay hook drops the cross and brush state when a view is redrawn, since the stored
 * state no longer fits the screen then.
 */
#include "tools/panning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"

namespace tobra {

int32_t CloneMarkShown = 0;

namespace {

// Ids run from 1 to maximages, and 0 stands for no image, so this test must come before images is
// indexed with an id from elsewhere.
bool LiveImageId(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

bool LiveWindow(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// The image view of a window in screen coordinates, inclusive.
tcliprect ViewRect(int32_t w) {
  const twinrecord& r = windows[w];
  return {r.x1 + r.viewx1, r.y1 + r.viewy1, r.x1 + r.viewx2, r.y1 + r.viewy2};
}

bool Inside(const tcliprect& r, int32_t x, int32_t y) {
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// Carries the image to PaintStrip, whose parameters are screen coordinates without an image id.
// PanView sets it for the length of a drag, and at 0 PaintStrip paints nothing.
int32_t panimage = 0;

// Paints a strip that scrolling uncovered from the image's composite.
void PaintStrip(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t rx1, int32_t ry1, int32_t rx2,
                int32_t ry2) {
  if (!LiveImageId(panimage)) return;
  int32_t ix1, iy1, ix2, iy2;
  ScreenToImage(panimage, rx1, ry1, ix1, iy1);
  ScreenToImage(panimage, rx2, ry2, ix2, iy2);
  DrawImageArea(panimage, ix1, iy1, ix2, iy2);
}

// One axis of a pan step: the new scroll offset.
int32_t PanAxis(int32_t scroll, int32_t maxscroll, int32_t delta, bool grab, int32_t travel,
                float factor, int32_t start) {
  // A grab works from the last step: scroll 100 with the pointer 10 further right gives 90, so the
  // image follows. A thumb works from the whole travel since the start, so rounding does not add
  // up: start 100, travel 7 and factor 2.5 give 117.5, rounded to 118. The inner max keeps the
  // clamp's bounds in order when maxscroll is negative.
  const int32_t to =
      grab ? scroll - delta : static_cast<int32_t>(std::lround(travel * factor + start));
  return std::clamp(to, 0, std::max(maxscroll, 0));
}

// ---- ruler marks ----

// The two marks: a 3 x 5 notch on the vertical ruler, 5 x 3 on the
// horizontal one; 1 is drawn in the mark colour, 0 left as it is.
constexpr std::array<uint8_t, 15> vmark = {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0};
// Read in rows of 5 this is a triangle pointing down; vmark, in rows of 3, points right.
constexpr std::array<uint8_t, 15> hmark = {1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0};

// The block under one mark, stored row by row. Both shapes cover 15 pixels, so one array size
// serves 3 x 5 and 5 x 3.
struct tsaved {
  bool saved = false;
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::array<uint32_t, 15> pixels{};
};

// The window rectangle is kept with the saved pixels so that DrawRulerMarks can tell whether they
// still belong to what is on the screen.
struct trulermarks {
  int32_t image = 0;
  int32_t wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
  tsaved vertical, horizontal;
} marks;

void SaveAndDraw(tsaved& s, int32_t x, int32_t y, int32_t w, int32_t h,
                 const std::array<uint8_t, 15>& shape) {
  s.saved = true, s.x = x, s.y = y, s.w = w, s.h = h;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      // The pixel is read before it is drawn over, and also where the shape is 0, so PutBack can
      // restore the full rectangle without knowing the shape.
      s.pixels[size_t(j * w + i)] = getpixel(x + i, y + j);
      if (shape[size_t(j * w + i)]) putpixel(x + i, y + j, 0);
    }
  updaterect(x, y, x + w - 1, y + h - 1);
}

void PutBack(tsaved& s) {
  // The flag is cleared at the end, so a second call draws nothing and cannot bring old pixels
  // back.
  if (!s.saved) return;
  for (int32_t j = 0; j < s.h; ++j)
    for (int32_t i = 0; i < s.w; ++i) putpixel(s.x + i, s.y + j, s.pixels[size_t(j * s.w + i)]);
  updaterect(s.x, s.y, s.x + s.w - 1, s.y + s.h - 1);
  s.saved = false;
}

// ---- clone source mark ----

int32_t markx = 0, marky = 0, markimage = 0;

// Flips an 11 pixel line each way, cut to the image's view. The centre pixel lies on both lines,
// is inverted twice and so keeps its colour. The same call at the same place restores the screen,
// provided nothing was drawn there in between.
void InvertCross(int32_t image, int32_t x, int32_t y) {
  if (!LiveImageId(image) || !LiveWindow(images[image].window)) return;
  const tcliprect v = ViewRect(images[image].window);
  PushClip(v.x1, v.y1, v.x2, v.y2);
  for (int32_t i = x - 5; i <= x + 5; ++i)
    if (Inside(cliprect, i, y)) putpixel(i, y, getpixel(i, y) ^ whitecolor);
  for (int32_t j = y - 5; j <= y + 5; ++j)
    if (Inside(cliprect, x, j)) putpixel(x, j, getpixel(x, j) ^ whitecolor);
  PopClip();
  updaterect(std::max(x - 5, 0), std::max(y - 5, 0), std::min(x + 5, maxx), std::min(y + 5, maxy));
}

int32_t ActiveImage() {
  const int32_t image = ActiveToolImage();
  return LiveImageId(image) ? image : 0;
}

// ---- brush cursor ----

// The screen pixels under the cursor image: the area clamped to the screen,
// its top-left and the window it was drawn in.
struct tbrushsave {
  bool saved = false;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t window = 0;
  std::vector<uint32_t> pixels;
} brushsave;

bool BrushTool(int32_t tool) {
  return tool == 5 || tool == 7 || tool == 8 || tool == 9 || tool == 10 || tool == 11;
}

// Puts the saved pixels back within clip (the view they were drawn in).
void PutBackBrush(const tcliprect& clip) {
  if (!brushsave.saved) return;
  tbrushsave& s = brushsave;
  PushClip(clip.x1, clip.y1, clip.x2, clip.y2);
  for (int32_t j = 0; j < s.h; ++j)
    for (int32_t i = 0; i < s.w; ++i)
      if (Inside(cliprect, s.x + i, s.y + j))
        putpixel(s.x + i, s.y + j, s.pixels[size_t(j) * size_t(s.w) + size_t(i)]);
  PopClip();
  s.saved = false;
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint32_t>().swap(s.pixels);
}

// The table is looked up by the signed difference, and blendzero moves it into the index range:
// screen 200 and cursor 50 read entry blendzero - 150 of row t. The entry is the amount added to
// the screen value.
uint8_t Blend(int32_t screen, int32_t cursor, int32_t t) {
  return static_cast<uint8_t>(screen + blendtable[t][blendzero + cursor - screen]);
}

}  // namespace

// Polls the pointer in a loop of its own until the button or key is released. dx0 and dy0 hold the
// offset the screen shows now, while sx0 and sy0 stay at the offset of the start.
void PanView(int32_t image, int32_t h, int32_t v, float factor) {
  if (!LiveImageId(image)) return;
  timage& img = images[image];
  const int32_t w = img.window;
  if (!LiveWindow(w)) return;
  const int32_t button = MouseButton(2) ? 2 : MouseButton(1) ? 1 : 0;
  if (h && v) SetMouseCursor(cursorhand);
  int32_t sxp, syp;
  GetMousePos(sxp, syp);
  int32_t lx = sxp, ly = syp;
  const int32_t sx0 = img.scrollx, sy0 = img.scrolly;
  int32_t dx0 = sx0, dy0 = sy0;
  bool fast = false;
  panimage = image;
  // Cleared before the loop, or a key released earlier would end a keyboard pan at once.
  keyreleased = 0;
  for (;;) {
    // processmessages can close the image or change its window, so both are checked again on each
    // pass before img is used.
    if (quitrequested || !LiveImageId(image) || images[image].window != w) break;
    if (button > 0 ? !MouseButton(button) : keyreleased != 0) break;
    if (KeyPending()) ReadKey();
    processmessages();
    int32_t qx, qy;
    GetMousePos(qx, qy);
    // A locked axis repeats its last position, so movement along it counts as none.
    if (!h) qx = lx;
    if (!v) qy = ly;
    // When the pointer has rested since the last step, the next tick redraws the client area once
    // after fast scrolling; fast then stays false until the pixels are moved again.
    if (tickflag) {
      if (qx == lx && qy == ly && fast) {
        DrawWindowClient(w);
        fast = false;
      }
      tickflag = 0;
    }
    if (qx == lx && qy == ly) continue;
    // The grab flag of one axis is the permission of the other, so it is true on both only when
    // both are allowed. With v alone, the x axis gets a grab with delta 0 and stays where it is.
    const int32_t nx = img.maxscrollx > 0 ? PanAxis(img.scrollx, img.maxscrollx, qx - lx, v != 0,
                                                    qx - sxp, factor, sx0)
                                          : img.scrollx;
    const int32_t ny = img.maxscrolly > 0 ? PanAxis(img.scrolly, img.maxscrolly, qy - ly, h != 0,
                                                    qy - syp, factor, sy0)
                                          : img.scrolly;
    img.scrollx = nx, img.scrolly = ny;
    const bool tab = img.viewmode == viewtabbed && img.viewtab >= viewtabpreview;
    // Moving screen pixels only works at zoom 0 outside the preview tabs. Elsewhere the client
    // area is redrawn, and only if the offset changed.
    if ((nx == dx0 && ny == dy0) || img.zoom != 0 || tab) {
      if (nx != dx0 || ny != dy0) DrawWindowClient(w);
    } else {
      const tcliprect r = ViewRect(w);
      // The shift is old minus new: going from offset 40 to 50 moves the pixels by -10, to the
      // left, and PaintStrip fills what opens up.
      ScrollWindowRegion(w, r.x1, r.y1, r.x2, r.y2, dx0 - nx, dy0 - ny, PaintStrip);
      dx0 = nx, dy0 = ny;
      fast = true;
    }
    if (img.zoom != 0 || tab) dx0 = nx, dy0 = ny;
    lx = qx, ly = qy;
  }
  panimage = 0;
  if (LiveWindow(w)) DrawWindow(w);
  SetMouseCursor(cursorarrow);
}

void DrawRulerMarks(int32_t x, int32_t y) {
  const int32_t image = ActiveImage();
  if (!ShowRuler || image == 0 || !LiveWindow(images[image].window)) return;
  const twinrecord& w = windows[images[image].window];
  // A window moved or resized since has drawn over the old marks.
  const bool same = marks.image == image && marks.wx1 == w.x1 && marks.wy1 == w.y1 &&
                    marks.wx2 == w.x2 && marks.wy2 == w.y2;
  // Saved pixels are put back only if the window stands where it did. Otherwise they are dropped
  // below, since they would land on unrelated screen content.
  if (same) {
    PutBack(marks.vertical);
    PutBack(marks.horizontal);
  }
  marks.vertical.saved = marks.horizontal.saved = false;
  marks.image = 0;
  if (!Inside(ViewRect(images[image].window), x, y)) return;
  marks.image = image;
  marks.wx1 = w.x1, marks.wy1 = w.y1, marks.wx2 = w.x2, marks.wy2 = w.y2;
  // With view tabs the horizontal ruler starts 18 pixels lower.
  const int32_t top = w.y1 + (images[image].viewmode == viewtabbed ? 48 : 30);
  // Starting 2 before the pointer centres the 5 pixel side on it: y = 100 covers 98 to 102.
  SaveAndDraw(marks.vertical, w.x1 + 12, y - 2, 3, 5, vmark);
  SaveAndDraw(marks.horizontal, x - 2, top, 5, 3, hmark);
}

void EraseRulerMarks() {
  PutBack(marks.vertical);
  PutBack(marks.horizontal);
  marks.image = 0;
}

// In state 1 the mark sits on the chosen source point. In other non-zero states it follows the
// pointer at the clone offset: image point (120, 80) with offset (30, -10) gives (90, 90). A
// positive zoom adds half of itself, 4 pixels at zoom 8.
void DrawCloneSourceMark(int32_t x, int32_t y) {
  const int32_t source = CloneSourceImage;
  if (CloneSourceState == 0 || !LiveImageId(source)) return;
  int32_t px = 0, py = 0;
  if (CloneSourceState == 1) {
    px = CloneSourceX, py = CloneSourceY;
  } else if (const int32_t image = ActiveImage(); image != 0) {
    ScreenToImage(image, x, y, px, py);
    px -= CloneOffsetX, py -= CloneOffsetY;
  }
  int32_t mx, my;
  ImageToScreen(source, px, py, mx, my);
  if (images[source].zoom > 0) mx += images[source].zoom / 2, my += images[source].zoom / 2;
  // The new cross first, then the old one removed: a cross drawn twice at
  // one place stays visible.
  InvertCross(source, mx, my);
  if (CloneMarkShown) InvertCross(markimage, markx, marky);
  markx = mx, marky = my, markimage = source;
  CloneMarkShown = 1;
}

void EraseCloneSourceMark() {
  if (!CloneMarkShown) return;
  CloneMarkShown = 0;
  InvertCross(markimage, markx, marky);
}

// Runs in a fixed order: refresh the cursor image, put the old pixels back, save the new area,
// blend, then update the screen once for both areas.
void DrawBrushCursor(int32_t x, int32_t y) {
  const int32_t image = ActiveImage();
  const int32_t w = image != 0 ? images[image].window : 0;
  const bool shown =
      BrushTool(ActiveTool) && BrushCount() > 0 && image != 0 && LiveWindow(w) &&
      (images[image].viewmode != viewtabbed || images[image].viewtab == viewtaboriginal) &&
      WindowAtPoint(x, y) == w && Inside(ViewRect(w), x, y);
  if (!shown) {
    EraseBrushCursor();
    return;
  }
  const tbrushcursor& c = BrushCursorImage;
  const tbrush* b = BrushAt(ActiveBrush);
  // The cached image depends on brush, zoom and size, so a change in one of them forces a rebuild.
  if (!c.built || c.brush != ActiveBrush || c.zoom != images[image].zoom ||
      (b != nullptr && c.size != b->size))
    BuildBrushCursor();
  const tcliprect view = ViewRect(w);
  // The previous rectangle, for the update of both.
  const bool had = brushsave.saved;
  const tcliprect old = {brushsave.x, brushsave.y, brushsave.x + brushsave.w - 1,
                         brushsave.y + brushsave.h - 1};
  // Must come before the new area is saved. Where the two overlap, the old cursor would otherwise
  // be saved as if it were part of the picture.
  PutBackBrush(LiveWindow(brushsave.window) ? ViewRect(brushsave.window) : view);
  const int32_t cw = c.width, ch = c.height;
  const bool image4 = cw > 0 && ch > 0 && c.pixels.size() >= size_t(cw) * size_t(ch) * 4;
  const int32_t left = x - cw / 2, top = y - ch / 2;
  // Cut to the screen: a 21 pixel wide cursor with its left at -3 covers columns 0 to 17.
  const tcliprect r = {std::max(left, 0), std::max(top, 0), std::min(left + cw - 1, maxx),
                       std::min(top + ch - 1, maxy)};
  PushClip(view.x1, view.y1, view.x2, view.y2);
  if (image4 && r.x1 <= r.x2 && r.y1 <= r.y2) {
    tbrushsave& s = brushsave;
    s.saved = true, s.window = w;
    s.x = r.x1, s.y = r.y1, s.w = r.x2 - r.x1 + 1, s.h = r.y2 - r.y1 + 1;
    s.pixels.assign(size_t(s.w) * size_t(s.h), 0);
    for (int32_t j = 0; j < s.h; ++j)
      for (int32_t i = 0; i < s.w; ++i)
        s.pixels[size_t(j) * size_t(s.w) + size_t(i)] = getpixel(s.x + i, s.y + j);
    for (int32_t py = std::max(r.y1, cliprect.y1); py <= std::min(r.y2, cliprect.y2); ++py)
      for (int32_t px = std::max(r.x1, cliprect.x1); px <= std::min(r.x2, cliprect.x2); ++px) {
        // Counted from the uncut left and top, so a cursor cut off at an edge still shows the
        // right part of its image.
        const uint8_t* p = &c.pixels[(size_t(py - top) * size_t(cw) + size_t(px - left)) * 4];
        const int32_t t = p[3];
        if (t == 255) continue;
        if (t == 0) {
          putpixel(px, py, rgbtocolor(p[0], p[1], p[2]));
          continue;
        }
        int32_t sr, sg, sb;
        colortorgb(getpixel(px, py), sr, sg, sb);
        putpixel(px, py, rgbtocolor(Blend(sr, p[0], t), Blend(sg, p[1], t), Blend(sb, p[2], t)));
      }
  }
  // Both rectangles, within the clip.
  tcliprect u = brushsave.saved ? r : old;
  // One rectangle around both places, so the removal and the new drawing reach the screen
  // together.
  if (had)
    u = {std::min(u.x1, old.x1), std::min(u.y1, old.y1), std::max(u.x2, old.x2),
         std::max(u.y2, old.y2)};
  u = {std::max(u.x1, cliprect.x1), std::max(u.y1, cliprect.y1), std::min(u.x2, cliprect.x2),
       std::min(u.y2, cliprect.y2)};
  PopClip();
  if ((had || brushsave.saved) && u.x1 <= u.x2 && u.y1 <= u.y2) updaterect(u.x1, u.y1, u.x2, u.y2);
}

void EraseBrushCursor() {
  if (!brushsave.saved) return;
  const int32_t image = ActiveImage();
  const int32_t w =
      image != 0 && LiveWindow(images[image].window) ? images[image].window : brushsave.window;
  // With no live window there is no view to restore into, so the saved pixels are thrown away
  // undrawn.
  if (!LiveWindow(w)) {
    brushsave = tbrushsave{};
    return;
  }
  const tcliprect view = ViewRect(w);
  const tcliprect u = {std::max(brushsave.x, view.x1), std::max(brushsave.y, view.y1),
                       std::min(brushsave.x + brushsave.w - 1, view.x2),
                       std::min(brushsave.y + brushsave.h - 1, view.y2)};
  PutBackBrush(view);
  if (u.x1 <= u.x2 && u.y1 <= u.y2) updaterect(u.x1, u.y1, u.x2, u.y2);
}

bool BrushCursorShown() { return brushsave.saved; }

namespace {

// Lets drawings that need a pointer position run as commands, which are handed only an image id.
void PointerMarks(void (*draw)(int32_t, int32_t)) {
  int32_t x, y;
  GetMousePos(x, y);
  draw(x, y);
}

// PanView is started with both axes, so it grabs the image and the factor has no effect.
const tcommand panningcommands[] = {
    {"PanView", [](int32_t image) { PanView(image, 1, 1, 1.0f); }, nullptr},
    {"DrawRulerMarks", [](int32_t) { PointerMarks(DrawRulerMarks); }, nullptr},
    {"DrawCloneSourceMark", [](int32_t) { PointerMarks(DrawCloneSourceMark); }, nullptr},
    {"EraseCloneSourceMark", [](int32_t) { EraseCloneSourceMark(); }, nullptr},
    {"DrawBrushCursor", [](int32_t) { PointerMarks(DrawBrushCursor); }, nullptr},
    {"EraseBrushCursor", [](int32_t) { EraseBrushCursor(); }, nullptr},
};

}  // namespace

namespace {

void (*chainedoverlay)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;

// A drawing of the source's view has covered the crosshair: inverting its
// place again would leave a ghost of it.
void ForgetCoveredMark(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t sx,
                       int32_t sy) {
  if (CloneMarkShown && image == markimage) CloneMarkShown = 0;
  // The saved pixels show the view before this drawing. Putting them back later would stamp old
  // content over the new, so they are dropped.
  if (brushsave.saved && LiveImageId(image) && images[image].window == brushsave.window)
    brushsave = tbrushsave{};
  if (chainedoverlay) chainedoverlay(image, x1, y1, x2, y2, sx, sy);
}

}  // namespace

void PanningInit() {
  RegisterCommands(panningcommands);
  // The test keeps a second call from chaining the hook to itself, which would recurse without
  // end.
  if (canvasoverlayhook != ForgetCoveredMark) {
    chainedoverlay = canvasoverlayhook;
    canvasoverlayhook = ForgetCoveredMark;
  }
}

}  // namespace tobra
