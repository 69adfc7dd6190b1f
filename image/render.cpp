/*
 * Turns changes to an image into one pending rectangle per image and composites it in time-limited
 * slices. The invalidation functions write the rectangle to renderareas, where a new one replaces
 * the old. RenderImages passes each visible image that is not done to CompositeImage, and
 * RenderUnlessStopped repeats that until one image is finished. UndoLastStep runs the whole chain:
 * undo, invalidate, wait, redraw. The readout functions stand apart: they store what to show and
 * call the redraw hook.
 */
#include "image/render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "image/blendmodes.h"
#include "image/compositor.h"
#include "image/imageslots.h"
#include "platform/screen/caspeno_grids.h"

namespace tobra {

// Image ids start at 1, so slot 0 stays unused.
int32_t renderrowsperstep[maximages + 1];
thread_local int32_t drawoncompletion = 1;
thread_local int32_t areaaccepted = 0;
std::atomic<int32_t> imagespending{0};

int32_t renderstepms = 40;
int32_t onionskinauto = 0;
int32_t onionskinbefore = 1;
int32_t onionskinafter = 0;
int32_t onionskinpercent = 25;

void (*progressstarthook)(const std::string& text) = nullptr;
void (*progressupdatehook)(int32_t position, int32_t total) = nullptr;
void (*refreshstatusbarhook)() = nullptr;
bool (*undobackhook)(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;
bool (*windowrecthook)(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;
void (*redrawworkareahook)() = nullptr;
bool (*shownimagerecthook)(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;

int32_t readoutx = -1, readouty = -1, readoutwidth = 0, readoutheight = 0;
std::string readouttextvalue;
int32_t readoutmode = readoutpositionsize;
void (*screentoimagehook)(int32_t image, int32_t& x, int32_t& y) = nullptr;
void (*readoutredrawhook)() = nullptr;

// Only the point goes through the hook; width and height must already be in image pixels.
void ShowToolDragReadout(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height) {
  readoutmode = readoutpositionsize;
  if (screentoimagehook) screentoimagehook(image, x, y);
  readoutx = x, readouty = y;
  readoutwidth = width, readoutheight = height;
  if (readoutredrawhook) readoutredrawhook();
}

void ShowToolRectReadout(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The corners are converted on copies because ShowToolDragReadout converts x1, y1 itself;
  // passing ax, ay would convert them twice. Both ends count, so converted columns 10 and 19 give
  // a width of 10.
  int32_t ax = x1, ay = y1, bx = x2, by = y2;
  if (screentoimagehook) screentoimagehook(image, ax, ay), screentoimagehook(image, bx, by);
  ShowToolDragReadout(image, x1, y1, bx - ax + 1, by - ay + 1);
}

void ShowToolTextReadout(const std::string& text) {
  readoutmode = readouttext;
  // At most 255 bytes, cut before a UTF-8 continuation byte.
  size_t n = std::min<size_t>(text.size(), 255);
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  // A two-byte character at bytes 254 and 255 straddles the limit: n steps back from 255 to 254
  // and the whole character is dropped. A text of 255 bytes or fewer skips the loop.
  readouttextvalue = text.substr(0, n);
  if (readoutredrawhook) readoutredrawhook();
}

namespace {
bool ValidImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }
}  // namespace

void InvalidateImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t rows) {
  // Cleared first, so that every early return below reports a rejection.
  areaaccepted = 0;
  if (!ValidImage(image)) return;
  const timage& img = images[image];
  if (x1 >= img.width || y1 >= img.height || x2 < 0 || y2 < 0 || rows <= 0 || x2 < x1 || y2 < y1)
    return;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > img.width - 1) x2 = img.width - 1;
  if (y2 > img.height - 1) y2 = img.height - 1;
  areaaccepted = 1;
  trenderarea& a = renderareas[image];
  ++a.stamp;
  // The rows the replaced area had still to render stay as they were.
  if (!a.done) a.composited = 0;
  // Cleared only after the test above, which needs the replaced area's own state.
  a.done = 0;
  // Cancels a window-first pass that InvalidateImage may have set up.
  a.showing = a.showndrawn = 0;
  a.x1 = x1, a.x2 = x2;
  a.firstrow = a.nextrow = y1;
  a.lastrow = y2;
  // The sum is 64-bit because a large rows value could overflow int32_t. With y1 = 100, y2 = 149
  // and rows = 512, 611 passes 149 and the step becomes the 50 rows there are.
  renderrowsperstep[image] = (int64_t(y1) + rows - 1 > y2) ? y2 - y1 + 1 : rows;
}

void InvalidateImage(int32_t image) {
  if (!ValidImage(image)) return;
  const timage& img = images[image];
  trenderarea& a = renderareas[image];
  ++a.stamp;
  a.done = 0;
  a.x1 = 0, a.x2 = img.width - 1;
  a.firstrow = a.nextrow = 0;
  a.lastrow = img.height - 1;
  // What the window shows goes first when it is at most half the image:
  // its rows are composited again by the whole pass.
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  // The hook's rectangle is used only if it is non-empty and inside the image. In a 1000 x 800
  // image a view of 800 x 500 still goes first, as twice 400000 just equals the 800000 pixels.
  a.showing = shownimagerecthook && shownimagerecthook(image, x1, y1, x2, y2) && x1 >= 0 &&
              y1 >= 0 && x2 < img.width && y2 < img.height && x1 <= x2 && y1 <= y2 &&
              2 * int64_t(x2 - x1 + 1) * (y2 - y1 + 1) <= int64_t(img.width) * img.height;
  if (a.showing) a.showx1 = x1, a.showx2 = x2, a.showfirst = a.shownext = y1, a.showlast = y2;
  a.showndrawn = 0;
  renderrowsperstep[image] = 512;
  drawoncompletion = 1;
}

// Overwrites visibility, blend mode, transparency and name of every layer, so on an animation
// image other values do not outlast the next render pass. The id is not checked here.
void ArrangeAnimationFrames(int32_t image) {
  timage& img = images[image];
  const int32_t f = img.currentlayer;
  renderareas[image].shownframe = f;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& l = Layer(img, k);
    l.visible = k == f;
    l.blendmode = blendnormal;
    l.transparency = 0;
    SetRecordName(l.name, sizeof l.name, "Frame " + std::to_string(k));
  }
  if (!onionskinauto) return;
  const int32_t b = onionskinbefore, a = onionskinafter;
  // The product in binary floating point, as the panel shows it: 25 gives
  // 64 and 50 gives 127.
  const int32_t t = static_cast<int32_t>(std::nearbyint(onionskinpercent * 2.55));
  // The frame b below the active one is the opaque base, and those above it up to f + a, the
  // active one included, get t. With f = 5, b = 2, a = 1, frame 3 is opaque and 4, 5 and 6 use t.
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& l = Layer(img, k);
    if (f - b < k && k <= f + a) l.visible = 1, l.transparency = t;
    if (k == f - b) l.visible = 1, l.transparency = 0;
  }
  // Near the start the base frame would lie before frame 1, so frame 1 takes its place, even if
  // the loop just gave it t.
  if (f - b < 1 && img.layercount >= 1) Layer(img, 1).visible = 1, Layer(img, 1).transparency = 0;
}

void RenderImages() {
  imagespending = 0;
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageVisible(id) || renderareas[id].done) continue;
    imagespending = 1;
    if (images[id].animation) ArrangeAnimationFrames(id);
    // The time limit is set for this call alone and put back to 0, so that other callers of
    // CompositeImage do not inherit it.
    compositetimelimit = renderstepms;
    CompositeImage(id);
    compositetimelimit = 0;
  }
}

// Each turn serves all pending images, not just this one. At least one pass runs, even for an
// invalid id or a finished area.
bool RenderUnlessStopped(int32_t image, bool (*stop)()) {
  if (progressstarthook) progressstarthook("Rendering image");
  const bool valid = image >= 1 && image <= maximages;
  bool stopped = false;
  do {
    RenderImages();
    if (valid && progressupdatehook)
      progressupdatehook(renderareas[image].nextrow, renderareas[image].lastrow);
    // Asked after the pass, so a stop in the very turn that completes the area still returns
    // false. The loop also ends when the image is no longer in use.
    stopped = stop != nullptr && stop();
  } while (!stopped && valid && images[image].inuse && !renderareas[image].done);
  if (refreshstatusbarhook) refreshstatusbarhook();
  return !stopped;
}

void waitwhilerender(int32_t image) { RenderUnlessStopped(image, nullptr); }

void UndoLastStep(int32_t image) {
  if (!ValidImage(image)) return;
  const int32_t window = images[image].window;
  int32_t w1 = 0, w2 = 0, w3 = 0, w4 = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  // Measured before the undo, because the comparison below needs the window's old rectangle.
  const bool hadrect = windowrecthook && windowrecthook(window, w1, w2, w3, w4);
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  if (undobackhook == nullptr || !undobackhook(image, x1, y1, x2, y2)) return;
  InvalidateImageArea(image, x1, y1, x2, y2, 512);
  waitwhilerender(image);
  if (freeselectionoutlinehook) freeselectionoutlinehook();
  // Without a first rectangle the window counts as unchanged, which also keeps a nil
  // windowrecthook from being called. A moved or resized window needs the whole work area redrawn,
  // not just itself.
  const bool same = !hadrect || (windowrecthook(window, n1, n2, n3, n4) && n1 == w1 && n2 == w2 &&
                                 n3 == w3 && n4 == w4);
  if (same) {
    if (drawwindowhook) drawwindowhook(window);
  } else if (redrawworkareahook) {
    redrawworkareahook();
  }
}

}  // namespace tobra
