/*
 * Builds an image's vector paths from clicks and ready-made shapes, and turns a segment into a
 * coverage mask. Images, paths and segments are addressed by 1-based indexes, while the arrays
 * behind them start at 0. A click or shape saves an undo step, picks or makes the current path,
 * then feeds points to AddPathPoint, which holds the rules for starting, joining, removing and
 * closing. PathsChanged comes last because it can redraw the window. Growing an array can move it,
 * so pointers into it must be fetched again afterwards.
 */
#include "image/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/raster.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t PathToolMode = 1;

namespace {

// Half the side of the square around an anchor, in path units: an anchor at 10 is hit from 8 to
// 12, both ends included.
constexpr float hit = 2.0f;
// Control point distance, as a share of the radius, at which one cubic closely follows a quarter
// of a circle.
constexpr float kappa = 0.5522847498f;

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Checks each index before it is used and gives null for a bad one. The pointer leads into the
// path's segment array, so it must not be used after NewPathSegment has grown that array.
tpathsegment* Segment(int32_t image, int32_t path, int32_t segment) {
  if (!LiveImage(image)) return nullptr;
  timage& img = images[image];
  if (!img.paths || path < 1 || path > img.pathcount) return nullptr;
  tpath& p = img.paths[path - 1];
  if (!p.segments || segment < 1 || segment > p.segmentcount) return nullptr;
  return &p.segments[segment - 1];
}

bool Hits(float px, float py, float qx, float qy) {
  return qx - hit <= px && px <= qx + hit && qy - hit <= py && py <= qy + hit;
}

}  // namespace

// The index is not checked here, so callers test it with LiveImage first.
void PathsChanged(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    DrawWindow(img.window);
}

namespace {

// The current path, made with the name when the image has none.
int32_t CurrentPath(int32_t image, const char* name) {
  timage& img = images[image];
  if (img.pathcount <= 0 || !img.paths) return NewPath(image, name);
  // A current index that no longer fits the path count falls back to the first path.
  if (img.currentpath < 1 || img.currentpath > img.pathcount) img.currentpath = 1;
  return img.currentpath;
}

// Takes five points, the last equal to the first. Point 1 starts a piece, point 2 completes it,
// points 3 and 4 add one each and point 5 closes the outline, which gives four pieces and a fresh
// empty segment after them.
void AddShape(int32_t image, const char* name, const float (*points)[2]) {
  if (!LiveImage(image)) return;
  // Saved before CurrentPath, which may add a path, so that the undo step covers that path as
  // well.
  SaveStateSimple(image, 0, snappaths, "Path");
  const int32_t path = CurrentPath(image, name);
  if (path == 0) return;
  const int32_t segment = NewPathSegment(image, path);
  if (segment == 0) return;
  for (int32_t i = 0; i < 5; ++i) AddPathPoint(image, path, segment, points[i][0], points[i][1]);
}

}  // namespace

int32_t NewPath(int32_t image, const char* name) {
  if (!LiveImage(image)) return 0;
  timage& img = images[image];
  const int32_t n = std::max(0, img.pathcount);
  MemRealloc(img.paths, int64_t(n) * int64_t(sizeof(tpath)),
             int64_t(n + 1) * int64_t(sizeof(tpath)));
  tpath& p = img.paths[n];
  // The grown part must be zeroed: NewPathSegment reads the segments pointer and count to tell
  // whether the path has any yet.
  std::memset(&p, 0, sizeof p);
  SetRecordName(p.name, int32_t(sizeof p.name), name);
  p.visible = 1;
  img.pathcount = n + 1;
  img.currentpath = n + 1;
  return n + 1;
}

int32_t NewPathSegment(int32_t image, int32_t path) {
  if (!LiveImage(image)) return 0;
  timage& img = images[image];
  if (!img.paths || path < 1 || path > img.pathcount) return 0;
  tpath& p = img.paths[path - 1];
  // Without an array the stored count is ignored, so the first segment lands at index 0.
  const int32_t n = p.segments ? std::max(0, p.segmentcount) : 0;
  MemRealloc(p.segments, int64_t(n) * int64_t(sizeof(tpathsegment)),
             int64_t(n + 1) * int64_t(sizeof(tpathsegment)));
  std::memset(&p.segments[n], 0, sizeof(tpathsegment));
  p.segmentcount = n + 1;
  p.currentsegment = n + 1;
  p.visible = 1;
  return n + 1;
}

// A piece runs from one anchor to the next, so the first click leaves a piece with only its start.
// Clicks at (0,0), (10,0) and (10,10) give one open piece, then the same piece completed, then a
// second piece from (10,0) to (10,10).
void AddPathPoint(int32_t image, int32_t path, int32_t segment, float x, float y) {
  tpathsegment* s = Segment(image, path, segment);
  if (s == nullptr) return;
  const int32_t n = s->points ? std::max(0, s->pointcount) : 0;
  tanchor* a = SegmentPieces(*s);
  const int64_t size = int64_t(sizeof(tanchor));
  if (n == 0) {
    MemRealloc(s->points, 0, size);
    a = SegmentPieces(*s);
    std::memset(a, 0, sizeof(tanchor));
    // A control point lying exactly on its anchor is what Rasterize takes as the sign of a
    // straight piece.
    a[0].startx = a[0].control1x = x;
    a[0].starty = a[0].control1y = y;
    s->pointcount = 1;
    // Modes 1 to 3 are stored as 0 to 2; a value outside is first brought to the nearer end.
    s->combinemode = std::clamp(PathToolMode, 1, 3) - 1;
    return;
  }
  tanchor& last = a[n - 1];
  // Tested before any hit test, so the second anchor is accepted even when it lies right beside
  // the first.
  if (!last.complete) {
    last.control2x = last.endx = x;
    last.control2y = last.endy = y;
    last.complete = 1;
    last.pulled1 = last.pulled2 = last.closes = 0;
    return;
  }
  for (int32_t k = 2; k <= n; ++k) {
    if (!Hits(x, y, a[k - 1].endx, a[k - 1].endy)) continue;
    if (k < n) {
      // Removing the anchor between two pieces joins them: the earlier piece keeps its start and
      // first control point and takes the end side of the later one.
      a[k - 1].control2x = a[k].control2x, a[k - 1].control2y = a[k].control2y;
      a[k - 1].endx = a[k].endx, a[k - 1].endy = a[k].endy;
      a[k - 1].pulled2 = a[k].pulled2, a[k - 1].closes = a[k].closes;
      // With n = 4 and k = 2, a[1] has taken over the end of a[2], and the one piece left, a[3],
      // moves down to index 2. This has to precede the shrinking, which cuts off the last element.
      std::memmove(&a[k], &a[k + 1], size_t(n - k - 1) * sizeof(tanchor));
    }
    MemRealloc(s->points, n * size, (n - 1) * size);
    s->pointcount = n - 1;
    return;
  }
  s->combinemode = std::clamp(PathToolMode, 1, 3) - 1;
  const bool closes = Hits(x, y, a[0].startx, a[0].starty);
  // Snapping to the exact start makes the outline meet itself without a gap of up to 2 pixels.
  if (closes) x = a[0].startx, y = a[0].starty;
  MemRealloc(s->points, n * size, (n + 1) * size);
  // The array may have moved, so a is read again; last still refers to the old storage.
  a = SegmentPieces(*s);
  tanchor& p = a[n];
  std::memset(&p, 0, sizeof p);
  p.startx = p.control1x = a[n - 1].endx;
  p.starty = p.control1y = a[n - 1].endy;
  p.control2x = p.endx = x;
  p.control2y = p.endy = y;
  p.complete = 1;
  p.closes = closes;
  // Stored before NewPathSegment runs, since that call may move the segment that s points to.
  s->pointcount = n + 1;
  // The next click starts a new sub-path.
  if (closes) NewPathSegment(image, path);
}

void AddEllipseToPath(int32_t image, float x1, float y1, float x2, float y2) {
  const float cx = x1 + (x2 - x1) / 2, cy = y1 + (y2 - y1) / 2;
  // Top, right, bottom, left and top again: the four points where the ellipse touches its box.
  const float points[5][2] = {{cx, y1}, {x2, cy}, {cx, y2}, {x1, cy}, {cx, y1}};
  if (!LiveImage(image)) return;
  AddShape(image, "Circle 1", points);
  timage& img = images[image];
  if (img.pathcount <= 0 || !img.paths) return;
  tpath& p = img.paths[img.currentpath - 1];
  // The closing piece opened a new current segment: the ellipse is the one before.
  tpathsegment* s = Segment(image, img.currentpath, p.segmentcount - 1);
  // AddPathPoint reads points within 2 pixels of an anchor as a removal or an early close, so a
  // tiny ellipse can end with another piece count, and the control points are then left alone.
  if (s == nullptr || s->pointcount != 4) return;
  tanchor* a = SegmentPieces(*s);
  // For a box of 0..100 both ways, kx is about 27.6, and the first piece runs from (50,0) to
  // (100,50) with control points (77.6,0) and (100,22.4).
  const float kx = (x2 - x1) / 2 * kappa, ky = (y2 - y1) / 2 * kappa;
  const float c[4][4] = {{cx + kx, y1, x2, cy - ky},
                         {x2, cy + ky, cx + kx, y2},
                         {cx - kx, y2, x1, cy + ky},
                         {x1, cy - ky, cx - kx, y1}};
  for (int32_t i = 0; i < 4; ++i) {
    a[i].control1x = c[i][0], a[i].control1y = c[i][1];
    a[i].control2x = c[i][2], a[i].control2y = c[i][3];
  }
  PathsChanged(image);
}

void AddRectangleToPath(int32_t image, float x1, float y1, float x2, float y2) {
  const float points[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  AddShape(image, "Rectangle 1", points);
  if (LiveImage(image)) PathsChanged(image);
}

void PathToolClick(int32_t image, float x, float y) {
  if (!LiveImage(image)) return;
  SaveStateSimple(image, 0, snappaths, "Path");
  const int32_t path = CurrentPath(image, "Path 1");
  if (path == 0) return;
  // The reference stays good through NewPathSegment, which grows this path's segments and not the
  // path array. It is taken after CurrentPath because that may grow the path array.
  tpath& p = images[image].paths[path - 1];
  if (!p.segments || p.segmentcount <= 0) NewPathSegment(image, path);
  p.visible = 1;
  if (p.currentsegment < 1 || p.currentsegment > p.segmentcount) p.currentsegment = p.segmentcount;
  AddPathPoint(image, path, p.currentsegment, x, y);
  PathsChanged(image);
}

// Looks at anchors and not at control points, so a curve can bulge out of this box; Rasterize
// allows for that. Anchors at x 10 and 14 give a width of 5.
bool PathSegmentBounds(int32_t image, int32_t path, int32_t segment, float& x, float& y,
                       float& width, float& height) {
  tpathsegment* s = Segment(image, path, segment);
  if (s == nullptr) return false;
  float x1 = 999999.0f, y1 = 999999.0f, x2 = 0.0f, y2 = 0.0f;
  const tanchor* a = SegmentPieces(*s);
  for (int32_t i = 0; a && i < s->pointcount; ++i) {
    x1 = std::min({x1, a[i].startx, a[i].endx}), y1 = std::min({y1, a[i].starty, a[i].endy});
    x2 = std::max({x2, a[i].startx, a[i].endx}), y2 = std::max({y2, a[i].starty, a[i].endy});
  }
  x = x1, y = y1, width = x2 - x1 + 1, height = y2 - y1 + 1;
  return true;
}

// Flattens the pieces relative to the corner of the anchor box, fills the polygon and adds the
// corner back to report the position.
uint8_t* Rasterize(int32_t image, int32_t path, int32_t segment, int32_t& width, int32_t& height,
                   int32_t* left, int32_t* top) {
  width = height = 0;
  tpathsegment* s = Segment(image, path, segment);
  float bx, by, bw, bh;
  if (s == nullptr || !PathSegmentBounds(image, path, segment, bx, by, bw, bh)) return nullptr;
  debuglog("Path.Segment.Rasterize (" + std::to_string(segment) + ")");
  std::vector<int32_t> xs, ys;
  float px = 0, py = 0;
  bool any = false;
  auto add = [&](float x, float y) {
    // Compares with the last point kept, not the last one offered, so small steps along a curve
    // add up until one is far enough away.
    if (any && ((x == px && y == py) || (std::fabs(x - px) < 3 && std::fabs(y - py) < 3))) return;
    any = true;
    px = x, py = y;
    xs.push_back(RoundFloat(x)), ys.push_back(RoundFloat(y));
  };
  const tanchor* a = SegmentPieces(*s);
  const int32_t n = a ? s->pointcount : 0;
  for (int32_t i = 0; i < n; ++i) {
    const tanchor& q = a[i];
    const float sx = q.startx - bx, sy = q.starty - by, ex = q.endx - bx, ey = q.endy - by;
    const float c1x = q.control1x - bx, c1y = q.control1y - by;
    const float c2x = q.control2x - bx, c2y = q.control2y - by;
    // Exact comparison works because AddPathPoint copies the anchor values into the control
    // points. A straight piece needs only its two ends.
    if (q.control1x == q.startx && q.control1y == q.starty && q.control2x == q.endx &&
        q.control2y == q.endy) {
      add(sx, sy), add(ex, ey);
      continue;
    }
    add(sx, sy);
    for (float t = 0.01f; t <= 1.0f; t += 0.01f) {
      const float u = 1 - t;
      // The cubic Bezier formula: at t = 0.5 the start, two control points and end weigh 1/8, 3/8,
      // 3/8 and 1/8.
      add(u * u * u * sx + 3 * t * u * u * c1x + 3 * t * t * u * c2x + t * t * t * ex,
          u * u * u * sy + 3 * t * u * u * c1y + 3 * t * t * u * c2y + t * t * t * ey);
    }
  }
  // The polygon closes by itself: a last point on the first one (a closed
  // segment's end, or the line back of an open one) adds no vertex, so an
  // open straight line stays two points and gives nothing.
  if (xs.size() > 1 && xs.back() == xs.front() && ys.back() == ys.front())
    xs.pop_back(), ys.pop_back();
  debuglog("Path.Segment.Finished (" + std::to_string(xs.size()) + " points)");
  if (xs.size() < 3) return nullptr;
  // Taken before FillPolygonAA, which changes both arrays. A curve reaching 5 pixels left of an
  // anchor box at 20 gives mx = -5 and left = 15.
  const int32_t mx = *std::min_element(xs.begin(), xs.end());
  const int32_t my = *std::min_element(ys.begin(), ys.end());
  int32_t w = 0, h = 0;
  uint8_t* cover = FillPolygonAA(int32_t(xs.size()), xs.data(), ys.data(), w, h);
  if (cover == nullptr) return nullptr;
  width = w, height = h;
  if (left) *left = RoundFloat(bx) + mx;
  if (top) *top = RoundFloat(by) + my;
  return cover;
}

}  // namespace tobra
