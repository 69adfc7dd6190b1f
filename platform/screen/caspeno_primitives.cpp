#include "platform/screen/caspeno_primitives.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

tellipseplot ellipseplot = nullptr;

namespace {

constexpr uint32_t black = 0;

// The line walk shared by every line primitive: visits max(dx, dy) + 1
// pixels from (x1, y1) to (x2, y2), calling visit(step, x, y) with steps
// counted from 1. 64-bit error terms: no end points can overflow them.
template <typename F>
void WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& visit) {
  const int64_t dx = std::llabs(int64_t{x2} - x1), dy = std::llabs(int64_t{y2} - y1);
  const int32_t sx = x1 > x2 ? -1 : 1, sy = y1 > y2 ? -1 : 1;
  const bool xmajor = dx >= dy;
  const int64_t n = (xmajor ? dx : dy) + 1;
  int64_t d = xmajor ? 2 * dy - dx : 2 * dx - dy;
  const int64_t i1 = xmajor ? 2 * dy : 2 * dx;
  const int64_t i2 = xmajor ? 2 * (dy - dx) : 2 * (dx - dy);
  int32_t x = x1, y = y1;
  for (int64_t i = 1; i <= n; ++i) {
    visit(i, x, y);
    if (d < 0) {
      d += i1;
      if (xmajor) x += sx;
      else y += sy;
    } else {
      d += i2;
      x += sx;
      y += sy;
    }
  }
}

bool InClip(int32_t x, int32_t y) {
  return x >= cliprect.x1 && x <= cliprect.x2 && y >= cliprect.y1 && y <= cliprect.y2;
}
bool OutsideClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x1 > cliprect.x2 || y1 > cliprect.y2 || x2 < cliprect.x1 || y2 < cliprect.y1;
}
void Order(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}
void ClampToClip(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = std::max(x1, cliprect.x1);
  y1 = std::max(y1, cliprect.y1);
  x2 = std::min(x2, cliprect.x2);
  y2 = std::min(y2, cliprect.y2);
}
bool InTarget(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x <= maxx && y <= maxy; }

// Which target a saved outline belongs to. Pixels go back only into the
// same target at the same size and depth: a buffer of another pixel width
// would be read past its end.
struct tstamp {
  SDL_Surface* target = nullptr;
  int32_t w = 0, h = 0, bpp = 0;
};
tstamp CurrentStamp() { return tstamp{drawtarget, maxx, maxy, bytesperpixel}; }
bool SameTarget(const tstamp& s) {
  return s.target == drawtarget && s.w == maxx && s.h == maxy && s.bpp == bytesperpixel;
}

// An owned image buffer (4-byte aligned storage).
struct townedimage {
  std::vector<uint32_t> store;
  bool empty() const { return store.empty(); }
  timagebuffer* get() { return reinterpret_cast<timagebuffer*>(store.data()); }
  void make(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    store.assign(static_cast<std::size_t>((ImageBufferSize(x1, y1, x2, y2) + 3) / 4), 0);
    getimage(x1, y1, x2, y2, get());
  }
  void clear() { std::vector<uint32_t>().swap(store); }
};

// A saved pixel of a line or ellipse, with whether it lay inside the clip
// when saved (only those are drawn over, so only those are put back).
struct tsavedpixel {
  int32_t x, y;
  uint32_t colour;
  bool inside;
};

tsavedpixel Save(int32_t x, int32_t y) { return tsavedpixel{x, y, getpixel(x, y), InClip(x, y)}; }
void Restore(const tsavedpixel& p) {
  if (p.inside && InTarget(p.x, p.y)) putpixelfast(p.x, p.y, p.colour);
}

// Rubber line state.
struct {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<tsavedpixel> pixels;
  bool saved = false;
  tstamp stamp;
} rubberline;

// Rubber rectangle state: the clamped outline and its four edges.
struct {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  townedimage top, bottom, left, right;
  tstamp stamp;
} rubberrect;

// Rubber box state.
struct {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  townedimage box;
  tstamp stamp;
} rubberbox;

// Ellipse state: the walk's step counter, the saved background and the
// ellipse it belongs to.
struct {
  int32_t counter = 0;
  std::vector<tsavedpixel> saved;
  bool have = false;
  int32_t cx = 0, cy = 0, rx = 0, ry = 0;
  tstamp stamp;
} ellipse;

inline uint32_t DashColour(int32_t counter) { return counter % 32 < 16 ? black : whitecolor; }

void PlotDashed(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  const uint32_t c = DashColour(ellipse.counter);
  putpixel(cx + x, cy + y, c);
  putpixel(cx - x, cy + y, c);
  putpixel(cx + x, cy - y, c);
  putpixel(cx - x, cy - y, c);
  ellipse.counter += 4;
}

void PlotSaving(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  const uint32_t c = DashColour(ellipse.counter);
  // All four are read before any is set: a point on an axis comes twice.
  ellipse.saved.push_back(Save(cx + x, cy + y));
  ellipse.saved.push_back(Save(cx - x, cy + y));
  ellipse.saved.push_back(Save(cx + x, cy - y));
  ellipse.saved.push_back(Save(cx - x, cy - y));
  ellipse.counter += 4;
  putpixel(cx + x, cy + y, c);
  putpixel(cx - x, cy + y, c);
  putpixel(cx + x, cy - y, c);
  putpixel(cx - x, cy - y, c);
}

void WalkEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  if (ellipseplot == nullptr) return;
  const int64_t a2 = int64_t{rx} * rx, b2 = int64_t{ry} * ry;
  int64_t x = 0, y = ry;
  int64_t d = b2 - a2 * ry + a2 / 4;
  int64_t u = 0, v = 2 * a2 * ry;
  while (u < v) {
    ellipseplot(cx, cy, static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (d >= 0) {
      y -= 1;
      v -= 2 * a2;
      d -= v;
    }
    x += 1;
    u += 2 * b2;
    d += b2 + u;
  }
  d += ((3 * (a2 - b2)) / 2 - (u + v)) / 2;
  while (y >= 0) {
    ellipseplot(cx, cy, static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (d <= 0) {
      x += 1;
      u += 2 * b2;
      d += u;
    }
    y -= 1;
    v -= 2 * a2;
    d += a2 - v;
  }
}

void UpdateBoxClamped(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Order(x1, y1, x2, y2);
  if (OutsideClip(x1, y1, x2, y2)) return;
  ClampToClip(x1, y1, x2, y2);
  updaterect(x1, y1, x2, y2);
}

// Puts the saved ellipse back, updates its box and forgets it.
void RestoreEllipse() {
  if (!ellipse.have) return;
  if (SameTarget(ellipse.stamp)) {
    // Newest first: a pixel the walk met twice gets the value saved first,
    // from before the outline was drawn.
    for (auto p = ellipse.saved.rbegin(); p != ellipse.saved.rend(); ++p) Restore(*p);
    updaterect(ellipse.cx - ellipse.rx, ellipse.cy - ellipse.ry, ellipse.cx + ellipse.rx,
               ellipse.cy + ellipse.ry);
  }
  std::vector<tsavedpixel>().swap(ellipse.saved);
  ellipse.have = false;
}

void PutBackRect() {
  auto& r = rubberrect;
  if (SameTarget(r.stamp)) {
    putimagefast(r.x1, r.y1, r.top.get());
    putimagefast(r.x1, r.y2, r.bottom.get());
    putimagefast(r.x1, r.y1, r.left.get());
    putimagefast(r.x2, r.y1, r.right.get());
  }
}
void UpdateRectEdges(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  updaterect(x1, y1, x2, y1);
  updaterect(x1, y2, x2, y2);
  updaterect(x1, y1, x1, y2);
  updaterect(x2, y1, x2, y2);
}
void FreeRect() {
  rubberrect.top.clear();
  rubberrect.bottom.clear();
  rubberrect.left.clear();
  rubberrect.right.clear();
}
bool RectSaved() {
  return !rubberrect.top.empty() && !rubberrect.bottom.empty() && !rubberrect.left.empty() &&
         !rubberrect.right.empty();
}

}  // namespace

void DrawRectUnclipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (x2 < x1 || y2 < y1) return;
  hlinefast(x1, x2, y1, colour);
  hlinefast(x1, x2, y2, colour);
  vlinefast(x1, y1, y2, colour);
  vlinefast(x2, y1, y2, colour);
}

void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  hline(x1, x2, y1, colour);
  hline(x1, x2, y2, colour);
  vline(x1, y1, y2, colour);
  vline(x2, y1, y2, colour);
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  WalkLine(x1, y1, x2, y2, [colour](int64_t, int32_t x, int32_t y) { putpixel(x, y, colour); });
}

void DrawDottedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  WalkLine(x1, y1, x2, y2, [colour](int64_t i, int32_t x, int32_t y) {
    if (i % 2 == 1) putpixel(x, y, colour);
  });
}

void DrawDashedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  WalkLine(x1, y1, x2, y2,
           [](int64_t i, int32_t x, int32_t y) { putpixel(x, y, i % 8 < 4 ? black : whitecolor); });
  UpdateBoxClamped(x1, y1, x2, y2);
}

void DrawDashedHLine(int32_t x1, int32_t y, int32_t x2) {
  for (int32_t x = x1; x <= x2; ++x) putpixel(x, y, (x & 7) < 4 ? black : whitecolor);
  updaterect(x1, y, x2, y);
}

void DrawDashedVLine(int32_t x, int32_t y1, int32_t y2) {
  for (int32_t y = y1; y <= y2; ++y) putpixel(x, y, (y & 7) < 4 ? black : whitecolor);
  updaterect(x, y1, x, y2);
}

void DrawInvertedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t phase) {
  const int64_t wanted = phase != 0 ? 0 : 1;
  WalkLine(x1, y1, x2, y2, [wanted](int64_t i, int32_t x, int32_t y) {
    if ((i / 4) % 2 == wanted) putpixel(x, y, 0x7FFFFFFFu - getpixel(x, y));
  });
}

void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t colour, int32_t mode) {
  if (rx == 0 || ry == 0) return;
  switch (mode & 255) {
    case 1: ellipseplot = PlotDashed; break;
    case 2:
      // The outline saved last goes first, walked with its own centre and
      // radii: a walk of other radii would put its pixels in wrong places
      // and leave the old outline on the screen.
      RestoreEllipse();
      ellipseplot = PlotSaving;
      ellipse.have = true;
      ellipse.cx = cx, ellipse.cy = cy, ellipse.rx = rx, ellipse.ry = ry;
      ellipse.stamp = CurrentStamp();
      ellipse.saved.clear();
      break;
    case 3: RestoreEllipse(); return;
    default: break;
  }
  ellipse.counter = 0;
  WalkEllipse(cx, cy, rx, ry);
  if ((mode & 255) == 2) updaterect(cx - rx, cy - ry, cx + rx, cy + ry);
}

void SaveRubberLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto& r = rubberline;
  r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
  r.pixels.clear();
  WalkLine(x1, y1, x2, y2, [&r](int64_t, int32_t x, int32_t y) { r.pixels.push_back(Save(x, y)); });
  r.saved = true;
  r.stamp = CurrentStamp();
}

void EraseRubberLine() {
  auto& r = rubberline;
  if (!r.saved) return;
  if (SameTarget(r.stamp)) {
    for (const tsavedpixel& p : r.pixels) Restore(p);
    updaterect(r.x1, r.y1, r.x2, r.y2);
  }
  std::vector<tsavedpixel>().swap(r.pixels);
  r.saved = false;
}

void DrawRubberRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto& r = rubberrect;
  Order(x1, y1, x2, y2);
  const bool hadold = RectSaved();
  const int32_t ox1 = r.x1, oy1 = r.y1, ox2 = r.x2, oy2 = r.y2;
  const bool oldshown = hadold && SameTarget(r.stamp);
  if (hadold) {
    PutBackRect();
    FreeRect();
  }
  if (OutsideClip(x1, y1, x2, y2)) {
    // The old outline left the target; show that on the screen too.
    if (oldshown) UpdateRectEdges(ox1, oy1, ox2, oy2);
    return;
  }
  ClampToClip(x1, y1, x2, y2);
  r.top.make(x1, y1, x2, y1);
  r.bottom.make(x1, y2, x2, y2);
  r.left.make(x1, y1, x1, y2);
  r.right.make(x2, y1, x2, y2);
  r.stamp = CurrentStamp();
  DrawDashedHLine(x1, y1, x2);
  DrawDashedHLine(x1, y2, x2);
  DrawDashedVLine(x1, y1, y2);
  DrawDashedVLine(x2, y1, y2);
  if (oldshown) UpdateRectEdges(ox1, oy1, ox2, oy2);
  r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
}

void EraseRubberRect() {
  auto& r = rubberrect;
  if (!RectSaved()) return;
  // Put back whatever the current clip: the edges are the target's own
  // pixels, and leaving some behind would leave stale dashes.
  if (SameTarget(r.stamp)) {
    PutBackRect();
    UpdateRectEdges(r.x1, r.y1, r.x2, r.y2);
  }
  FreeRect();
}

void SaveRubberBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto& b = rubberbox;
  Order(x1, y1, x2, y2);
  bool putback = false;
  const int32_t ox1 = b.x1, oy1 = b.y1, ox2 = b.x2, oy2 = b.y2;
  if (!b.box.empty()) {
    if (SameTarget(b.stamp)) {
      putimagefast(b.x1, b.y1, b.box.get());
      putback = true;
    }
    b.box.clear();
  }
  if (!OutsideClip(x1, y1, x2, y2)) {
    ClampToClip(x1, y1, x2, y2);
    b.box.make(x1, y1, x2, y2);
    b.stamp = CurrentStamp();
    b.x1 = x1, b.y1 = y1, b.x2 = x2, b.y2 = y2;
  }
  if (putback) updaterect(ox1, oy1, ox2, oy2);
}

void EraseRubberBox() {
  auto& b = rubberbox;
  if (b.box.empty()) return;
  // The whole saved box goes back, even where the clip has since narrowed:
  // a partial put-back leaves the shape drawn into it on the screen.
  if (SameTarget(b.stamp)) {
    putimagefast(b.x1, b.y1, b.box.get());
    updaterect(b.x1, b.y1, b.x2, b.y2);
  }
  b.box.clear();
}

void DiscardRubberBands() {
  std::vector<tsavedpixel>().swap(rubberline.pixels);
  rubberline.saved = false;
  FreeRect();
  rubberbox.box.clear();
  std::vector<tsavedpixel>().swap(ellipse.saved);
  ellipse.have = false;
}

}  // namespace tobra
