// Image maps: the clickable rectangles, circles and polygons of an image
// that the web export writes as HTML areas. The map tool selects, moves and
// resizes rectangles and circles and draws all three shapes; the Image menu
// arranges, deletes and clears them.
#pragma once
#include <cstdint>

#include "image/records.h"

namespace tobra {

// The half-open crossing test of polygon map n (1-based): a point on a
// vertex row counts for the edge that starts there going down; a polygon of
// fewer than three vertices contains no point.
bool PointInPolygon(int32_t x, int32_t y, int32_t image, int32_t n);
bool PointInPolygonPoints(int32_t x, int32_t y, const tcoord* points, int32_t count);
// Appends a map of the shape with both points at (x, y), named "map" and
// its number, URL "#", as the active map; its number, 0 when refused.
int32_t AddMap(int32_t image, int32_t kind, int32_t x, int32_t y);
// Removes map n with its points and properties.
void RemoveMap(int32_t image, int32_t n);
// Arrange codes 1..11 of the active map: 1 centre, 2 horizontal centre,
// 3 vertical centre, 4 left, 5 right, 6 top, 7 bottom (every vertex moves
// with the shape's bounds), 8 to the front (end of the array), 9 forward,
// 10 backward, 11 to the back. No undo, no redraw.
void ArrangeMap(int32_t image, int32_t code);
// The bounds of map n's points.
void MapBounds(const tmap& m, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// The map tool's press (tool 26): select, move and resize (ToolMap 1) or
// draw a rectangle (2), a circle (3) or a polygon (4).
void MapToolClick(int32_t image, int32_t x, int32_t y);
// The overlay painter.
void DrawMapsOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                     int32_t vy);

}  // namespace tobra
