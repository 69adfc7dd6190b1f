/*
 * Creates, edits, hit-tests and draws the map shapes of an image. A click of the map tool enters
 * through MapToolClick, which either selects and drags an existing shape or adds one with AddMap
 * and lets the pointer shape it until the button is released or, for a polygon, the right button
 * is pressed. These drags run their own message loops and change the image's map array in place,
 * saving an undo state first. Shape numbers count from 1, with 0 for none selected; later shapes
 * lie on top. Rectangles and circles share a two-corner form, top left first, on which hit tests
 * and drawing rely.
 */
#include "tools/maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "helpers/colorops.h"
#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/objecttexts.h"
#include "tools/overlays.h"
#include "tools/panning.h"
#include "tools/slices.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// The range test comes first so that a bad number never indexes the table. The public functions
// start with it; the helpers here rely on their callers having done so.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void RedrawDocument(int32_t image) {
  const int32_t w = images[image].window;
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

// Keeps the low byte of each channel, so a stored 300 would give 44.
uint32_t Device(const int32_t (&rgb)[3]) {
  return rgbtocolor(rgb[0] & 255, rgb[1] & 255, rgb[2] & 255);
}

// Rectangles and circles keep their two corners in points 1 and 2.
bool Boxed(const tmap& m) {
  return (m.kind == mapkindrectangle || m.kind == mapkindcircle) && m.points && m.pointcount >= 2;
}

// Redraws the union of the old bounds and the shape's present ones, so the old outline is erased
// in the same pass. The 2 extra image pixels on each side take in what is drawn just outside the
// shape.
void Repaint(int32_t image, int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, const tmap& m) {
  int32_t bx1, by1, bx2, by2;
  MapBounds(m, bx1, by1, bx2, by2);
  DrawImageArea(image, std::min(ax1, bx1) - 2, std::min(ay1, by1) - 2, std::max(ax2, bx2) + 2,
                std::max(ay2, by2) + 2);
}

// Called once, after a drag has ended. The stamp is the clock in milliseconds, cut to 32 bits.
void Finish(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
}

// Needs a selected shape that passes Boxed, since it uses both points unchecked. SelectMode makes
// sure of that.
void resizeshape(int32_t image, int32_t handle) {
  timage& img = images[image];
  SaveStateSimple(image, 0, snapmaps, "map resize");
  const int32_t n = img.currentmap;
  // Ends on release or when the program is quitting; without the second test a held button would
  // keep the loop alive.
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, qx, qy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, qx, qy);
    tmap& m = img.maps[n - 1];
    tcoord& a = m.points[0];
    tcoord& b = m.points[1];
    const tcoord oa = a, ob = b;
    switch (handle) {
      case handletopleft: a = {qx, qy}; break;
      case handletop: a.y = qy; break;
      case handletopright: a.y = qy, b.x = qx; break;
      case handleleft: a.x = qx; break;
      case handleright: b.x = qx; break;
      case handlebottomleft: a.x = qx, b.y = qy; break;
      case handlebottom: b.y = qy; break;
      default: b = {qx, qy}; break;
    }
    // Restores the order of the corners after each step, as hit tests and drawing expect the top
    // left one first.
    if (b.x < a.x) std::swap(a.x, b.x);
    if (b.y < a.y) std::swap(a.y, b.y);
    // Compares whole points, two 32-bit numbers of 4 bytes each, so nothing is repainted while the
    // pointer rests.
    if (std::memcmp(&oa, &a, 8) != 0 || std::memcmp(&ob, &b, 8) != 0)
      Repaint(image, oa.x, oa.y, ob.x, ob.y, m);
  }
  Finish(image);
}

void moveshape(int32_t image) {
  timage& img = images[image];
  SaveStateSimple(image, 0, snapmaps, "map move");
  SetMouseCursor(cursormove);
  const int32_t n = img.currentmap;
  // Each step starts from these first positions and the total distance since the press, so
  // rounding does not add up over a long drag. With the corner at (10, 10), a press at (12, 15)
  // and the pointer now at (20, 18), the corner goes to (18, 13).
  const tcoord a0 = img.maps[n - 1].points[0], b0 = img.maps[n - 1].points[1];
  int32_t px, py, ix0, iy0;
  GetMousePos(px, py);
  ScreenToImage(image, px, py, ix0, iy0);
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, qx, qy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, qx, qy);
    tmap& m = img.maps[n - 1];
    const tcoord oa = m.points[0], ob = m.points[1];
    m.points[0] = {a0.x + qx - ix0, a0.y + qy - iy0};
    m.points[1] = {b0.x + qx - ix0, b0.y + qy - iy0};
    // Both corners move by the same amount, so comparing the first is enough.
    if (std::memcmp(&oa, &m.points[0], 8) != 0) Repaint(image, oa.x, oa.y, ob.x, ob.y, m);
  }
  Finish(image);
}

void SelectMode(int32_t image, int32_t x, int32_t y) {
  timage& img = images[image];
  // From last to first, so the shape drawn on top gets the click.
  for (int32_t n = img.mapcount; n >= 1; --n) {
    const tmap& m = img.maps[n - 1];
    if (Boxed(m)) {
      const tcoord a = m.points[0], b = m.points[1];
      // Only the selected shape has handles. They are tested before its interior, otherwise a
      // press on a handle within the box would start a move.
      if (n == img.currentmap) {
        if (const int32_t h = HandleAt(a.x, a.y, b.x, b.y, x, y); h != 0) {
          resizeshape(image, h);
          RedrawDocument(image);
          return;
        }
      }
      // For a circle too this is the bounding box, so a click in a corner outside the round
      // outline still takes it.
      if (a.x <= x && x <= b.x && a.y <= y && y <= b.y) {
        if (img.currentmap != n) {
          img.currentmap = n;
          RedrawDocument(image);
        }
        moveshape(image);
        RedrawDocument(image);
        return;
      }
    } else if (m.kind == mapkindpolygon && PointInPolygon(x, y, image, n)) {
      // Polygons are edited in the map properties, not by dragging.
      WaitForLeftRelease();
      return;
    }
  }
  // The click hit nothing, so the selection is dropped.
  if (img.currentmap != 0) {
    img.currentmap = 0;
    RedrawDocument(image);
  }
  WaitForLeftRelease();
}

void DrawBox(int32_t image, int32_t n, int32_t x0, int32_t y0) {
  timage& img = images[image];
  int32_t sx0, sy0;
  GetMousePos(sx0, sy0);
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, qx, qy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, qx, qy);
    int32_t ax = x0, ay = y0;
    // Style 2 makes the height follow the horizontal drag: from (10, 20) with the pointer at x =
    // 40, the second corner is (40, 50).
    if (MapStyle == 2) {
      qy = ay + (qx - ax);
    } else if (MapStyle == 3) {
      // Style 3 has a fixed size centred on the pointer, wherever the drag began. With a width of
      // 100 and the pointer at 200, it covers 150 to 249; the - 1 is there because both corners
      // belong to the shape.
      ax = qx - MapWidth / 2, ay = qy - MapHeight / 2;
      qx = ax + MapWidth - 1, qy = ay + MapHeight - 1;
    }
    DrawRulerMarks(sx, sy);
    ShowToolDragReadout(image, sx, sy, std::abs(sx - sx0) + 1, std::abs(sy - sy0) + 1);
    UpdatePointerReadouts(sx, sy);
    tmap& m = img.maps[n - 1];
    const tcoord oa = m.points[0], ob = m.points[1];
    // Sorting here lets the drag go in any direction and still leaves the top left corner first.
    m.points[0] = {std::min(ax, qx), std::min(ay, qy)};
    m.points[1] = {std::max(ax, qx), std::max(ay, qy)};
    if (std::memcmp(&oa, &m.points[0], 8) != 0 || std::memcmp(&ob, &m.points[1], 8) != 0)
      Repaint(image, oa.x, oa.y, ob.x, ob.y, m);
  }
  EraseRulerMarks();
}

void DrawPolygon(int32_t image, int32_t n) {
  timage& img = images[image];
  // The press that started the polygon is still down, so it counts as held and does not add a
  // vertex. Only a change from up to down does.
  bool held = true;
  while (!MouseButton(3) && !quitrequested) {
    processmessages();
    int32_t sx, sy, qx, qy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, qx, qy);
    tmap& m = img.maps[n - 1];
    // The last point is provisional and follows the pointer. A click leaves it where it is and
    // appends a new one. Starting at A, then clicking B and C, gives A, B, C and the moving point,
    // which is dropped at the end.
    const tcoord last = m.points[m.pointcount - 1];
    m.points[m.pointcount - 1] = {qx, qy};
    const bool down = MouseButton(1);
    if (down && !held) {
      // The block is enlarged before the count, since both sizes are computed from the old count
      // at 8 bytes a point. last is a copy, so it survives the block moving.
      MemRealloc(m.points, int64_t(m.pointcount) * 8, int64_t(m.pointcount + 1) * 8);
      m.points[m.pointcount] = {qx, qy};
      ++m.pointcount;
    }
    held = down;
    if (last.x != qx || last.y != qy || down) {
      const int32_t w = img.window;
      if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindowClient(w);
    }
  }
  // The last vertex only followed the pointer.
  tmap& m = img.maps[n - 1];
  // Pressing the right button straight away leaves a single vertex, never none.
  if (m.pointcount > 1) --m.pointcount;
  while (MouseButton(3) && !quitrequested) processmessages();
}

}  // namespace

bool PointInPolygonPoints(int32_t x, int32_t y, const tcoord* p, int32_t count) {
  // Fewer than three vertices enclose nothing.
  if (!p || count < 3) return false;
  bool inside = false;
  // Casts a ray to the right and flips the result at each edge it crosses; an odd number means
  // inside. j trails i by one and starts at the last vertex, which closes the outline.
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    const int32_t yi = p[i].y, yj = p[j].y;
    // One end counts and the other does not, so a vertex shared by two edges is not counted twice.
    // Level edges fail both tests, so the division below never meets a zero. In the square (0, 0)
    // to (10, 10), the point (5, 5) crosses only the right edge and is inside.
    if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
      const double cross =
          double(p[i].x) + double(y - yi) * double(p[j].x - p[i].x) / double(yj - yi);
      if (double(x) < cross) inside = !inside;
    }
  }
  return inside;
}

bool PointInPolygon(int32_t x, int32_t y, int32_t image, int32_t n) {
  if (!Live(image)) return false;
  const timage& img = images[image];
  if (n < 1 || n > img.mapcount || !img.maps) return false;
  return PointInPolygonPoints(x, y, img.maps[n - 1].points, img.maps[n - 1].pointcount);
}

void MapBounds(const tmap& m, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // Without points this stays an empty box, with x2 below x1, and callers can test for that.
  x1 = y1 = 0, x2 = y2 = -1;
  for (int32_t k = 0; m.points && k < m.pointcount; ++k) {
    const tcoord c = m.points[k];
    if (k == 0) {
      x1 = x2 = c.x, y1 = y2 = c.y;
      continue;
    }
    x1 = std::min(x1, c.x), y1 = std::min(y1, c.y);
    x2 = std::max(x2, c.x), y2 = std::max(y2, c.y);
  }
}

int32_t AddMap(int32_t image, int32_t kind, int32_t x, int32_t y) {
  if (!Live(image)) return 0;
  timage& img = images[image];
  // With no array the count is set to zero first, so the old size passed below is right.
  if (img.mapcount < 0 || !img.maps) img.mapcount = 0;
  const int64_t size = int64_t(sizeof(tmap));
  MemRealloc(img.maps, img.mapcount * size, (img.mapcount + 1) * size);
  tmap& m = img.maps[img.mapcount];
  // Clears the whole record, as the enlarged block may hold anything. The reference is taken after
  // the reallocation because the array may have moved.
  ZeroMem(&m, size);
  ++img.mapcount;
  img.currentmap = img.mapcount;
  m.kind = kind;
  m.pointcount = 2;
  // Room for two points of 8 bytes each. Both start at the click, so the shape is valid, though
  // one pixel in size, before any drag.
  MemAlloc(m.points, 16);
  m.points[0] = m.points[1] = {x, y};
  m.propertycount = mapproperties;
  MemAlloc(m.properties, int64_t(mapproperties) * int64_t(sizeof(tstring255)));
  ZeroMem(m.properties, int64_t(mapproperties) * int64_t(sizeof(tstring255)));
  SetRecordText(m.properties[0], "map" + std::to_string(img.mapcount));
  SetRecordText(m.properties[1], "#");
  return img.mapcount;
}

void RemoveMap(int32_t image, int32_t n) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (n < 1 || n > img.mapcount || !img.maps) return;
  // The record owns these two blocks, so they go before the following records are moved over it.
  MemFree(img.maps[n - 1].points);
  MemFree(img.maps[n - 1].properties);
  std::memmove(img.maps + (n - 1), img.maps + n, size_t(img.mapcount - n) * sizeof(tmap));
  --img.mapcount;
  const int64_t size = int64_t(sizeof(tmap));
  MemRealloc(img.maps, (img.mapcount + 1) * size, img.mapcount * size);
  // If the selected number is now past the end, the new last shape is selected, or 0 when none is
  // left.
  if (img.currentmap > img.mapcount) img.currentmap = img.mapcount;
}

void ArrangeMap(int32_t image, int32_t code) {
  if (!Live(image)) return;
  timage& img = images[image];
  const int32_t n = img.currentmap;
  if (n < 1 || n > img.mapcount || !img.maps) return;
  tmap& m = img.maps[n - 1];
  // Codes 1 to 7 place the shape in the image, 8 to 11 change its order among the shapes.
  if (code >= 1 && code <= 7) {
    int32_t x1, y1, x2, y2;
    MapBounds(m, x1, y1, x2, y2);
    if (x2 < x1) return;
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, W = img.width, H = img.height;
    int32_t nx = x1, ny = y1;
    switch (code) {
      // Centres by halves: a shape 50 wide in an image 200 wide goes to 100 - 25 = 75.
      case 1: nx = W / 2 - w / 2, ny = H / 2 - h / 2; break;
      case 2: nx = W / 2 - w / 2; break;
      case 3: ny = H / 2 - h / 2; break;
      case 4: nx = 0; break;
      // Bounds are inclusive, so the right edge ends up at W - 1, the last column.
      case 5: nx = W - w; break;
      case 6: ny = 0; break;
      default: ny = H - h; break;
    }
    // Every vertex moves, so a polygon keeps its shape.
    for (int32_t k = 0; k < m.pointcount; ++k) m.points[k].x += nx - x1, m.points[k].y += ny - y1;
    return;
  }
  int32_t to = n;
  switch (code) {
    case 8: to = img.mapcount; break;
    case 9: to = std::min(n + 1, img.mapcount); break;
    case 10: to = std::max(n - 1, 1); break;
    case 11: to = 1; break;
    default: return;
  }
  // Copied before the shift overwrites its slot. The pointers in the record travel with it, so no
  // points or properties are duplicated or freed.
  const tmap moved = m;
  // Closes the gap by one place. Moving shape 2 of 4 to the top shifts 3 and 4 down to 2 and 3,
  // and the copy goes into slot 4, keeping the others in order.
  if (to > n) std::memmove(img.maps + (n - 1), img.maps + n, size_t(to - n) * sizeof(tmap));
  else if (to < n) std::memmove(img.maps + to, img.maps + (to - 1), size_t(n - to) * sizeof(tmap));
  img.maps[to - 1] = moved;
  img.currentmap = to;
}

void MapToolClick(int32_t image, int32_t x, int32_t y) {
  if (!Live(image)) return;
  timage& img = images[image];
  // Modes 2 to 4 draw a new shape; any other value selects.
  if (ToolMap <= 1 || ToolMap > 4) {
    if (img.mapcount > 0 && img.maps) SelectMode(image, x, y);
    else WaitForLeftRelease();
    return;
  }
  // Saved before the shape is added, so that undo takes away the whole new shape.
  SaveStateSimple(image, 0, snapmaps, "map");
  ShowMaps = 1;
  const int32_t kind = ToolMap == 2   ? mapkindrectangle
                       : ToolMap == 3 ? mapkindcircle
                                      : mapkindpolygon;
  const int32_t n = AddMap(image, kind, x, y);
  RedrawDocument(image);
  if (kind == mapkindpolygon) DrawPolygon(image, n);
  else DrawBox(image, n, x, y);
  Finish(image);
  layerpanelrefresh = 1;
  RedrawDocument(image);
}

void DrawMapsOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                     int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (img.mapcount <= 0 || !img.maps) return;
  const int32_t z = img.zoom;
  const uint32_t active = Device(MapColor), other = Device(MapAutoColor);
  // Keeps the overlay inside the given area. The loop below leaves only by continue, so the
  // PopClip at the end always matches.
  PushClip(x1, y1, x2, y2);
  for (int32_t n = 1; n <= img.mapcount; ++n) {
    const tmap& m = img.maps[n - 1];
    if (m.kind < mapkindrectangle || m.kind > mapkindpolygon || !m.points || m.pointcount < 1)
      continue;
    const bool isactive = n == img.currentmap;
    const uint32_t colour = isactive ? active : other;
    if (m.kind == mapkindpolygon || !Boxed(m)) {
      // A polygon of fewer than three vertices draws its lines only.
      auto at = [&](int32_t k) {
        return std::pair{OverlayNear(m.points[k].x, z, vx, x1),
                         OverlayNear(m.points[k].y, z, vy, y1)};
      };
      for (int32_t k = 0; k < m.pointcount; ++k) {
        const auto [ax, ay] = at(k);
        const auto [bx, by] = at(k + 1 < m.pointcount ? k + 1 : 0);
        // One vertex gives a dot, a line onto itself. With two, the closing line would only
        // retrace the first, so it is drawn from three on.
        if (m.pointcount == 1 || k + 1 < m.pointcount || m.pointcount >= 3)
          DrawLine(ax, ay, bx, by, colour);
      }
      continue;
    }
    const tcoord a = m.points[0], b = m.points[1];
    const int32_t sx1 = OverlayNear(a.x, z, vx, x1), sy1 = OverlayNear(a.y, z, vy, y1);
    const int32_t sx2 = OverlayFar(b.x, z, vx, x1), sy2 = OverlayFar(b.y, z, vy, y1);
    // Skips shapes out of sight. The margin of 3 keeps one whose handles still reach into the
    // area.
    if (sx1 > x2 + 3 || sy1 > y2 + 3 || sx2 < x1 - 3 || sy2 < y1 - 3) continue;
    if (m.kind == mapkindrectangle) {
      DrawRect(sx1, sy1, sx2, sy2, colour);
      if (isactive) {
        // The light fill is inset by one pixel, so it needs a difference of at least 2: from 10 to
        // 12 leaves column 11.
        if (sx2 - sx1 >= 2 && sy2 - sy1 >= 2)
          LightenBar(sx1 + 1, sy1 + 1, sx2 - 1, sy2 - 1, MapHilight);
        DrawHandles(sx1, sy1, sx2, sy2, colour, 0);
      }
      if (m.properties && m.propertycount >= 3) {
        // Text stays within the frame and the visible area, so a small box cuts it off.
        PushClip(std::max(sx1 + 1, x1), std::max(sy1 + 1, y1), std::min(sx2 - 1, x2),
                 std::min(sy2 - 1, y2));
        // currentfont is shared by all drawing, so it is put back afterwards.
        const int32_t font = currentfont;
        currentfont = 6;
        DrawText(sx1 + 3, sy1 + 3, std::to_string(n) + ". " + RecordText(m.properties[0]), colour);
        DrawText(sx1 + 3, sy1 + 15,
                 RecordText(m.properties[1]) + "\x08 (" + RecordText(m.properties[2]) + ")\x06",
                 colour);
        currentfont = font;
        PopClip();
      }
      continue;
    }
    if (isactive) {
      DrawRect(sx1, sy1, sx2, sy2, colour);
      DrawHandles(sx1, sy1, sx2, sy2, colour, 0);
    }
    const int32_t cx = sx1 + (sx2 - sx1 + 1) / 2, cy = sy1 + (sy2 - sy1 + 1) / 2;
    // The radius comes from the width alone. Columns 10 to 29 give 20 pixels, a centre at 20 and a
    // radius of 10.
    const int32_t r = (sx2 - sx1 + 1) / 2;
    if (isactive && MapHilight != 0)
      for (int32_t dy = -r; dy <= r; ++dy) {
        if (cy + dy < y1 || cy + dy > y2) continue;
        // dy never exceeds r, so the root is never of a negative number. For r = 5 and dy = 3 the
        // row reaches 4 pixels to each side.
        const int32_t d = int32_t(std::sqrt(double(r) * r - double(dy) * dy));
        LightenHLine(cx - d, cx + d, cy + dy, MapHilight);
      }
    // Starts at the leftmost point, 180 degrees, and goes round in 180 lines of 2 degrees each.
    // The last ends at 540 degrees, the same direction, so the outline closes.
    int32_t px = cx - r, py = cy;
    for (int32_t step = 1; step <= 180; ++step) {
      const float angle = float(180 + 2 * step) * 3.14159265f / 180.0f;
      const int32_t nx = RoundFloat(float(cx) + float(r) * std::cos(angle));
      const int32_t ny = RoundFloat(float(cy) - float(r) * std::sin(angle));
      DrawLine(px, py, nx, ny, colour);
      px = nx, py = ny;
    }
  }
  PopClip();
}

}  // namespace tobra
