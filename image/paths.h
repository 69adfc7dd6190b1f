// Paths: an image's vector paths of cubic pieces (the records tpath,
// tpathsegment and tanchor of image/image.h), the anchors added by the path
// tool, the ellipse and rectangle added as closed segments, and a segment
// turned into an anti-aliased coverage mask.
#pragma once
#include <cstdint>

#include "image/image.h"

namespace tobra {

// The path tool's mode (1 new, 2 add, 3 subtract): a segment's combine
// mode is it less one at the last point added.
extern int32_t PathToolMode;

// The pieces of a segment (nil when none).
inline tanchor* SegmentPieces(tpathsegment& s) { return static_cast<tanchor*>(s.points); }

// After a path edit: the image is marked changed, its panels refreshed
// and its document window drawn again.
void PathsChanged(int32_t image);

// A new path named name (at most 31 bytes), visible, the image's current
// one; its index (1-based), 0 without memory.
int32_t NewPath(int32_t image, const char* name);
// A new empty segment of the path, its current one; its index, 0 on none.
int32_t NewPathSegment(int32_t image, int32_t path);

// Appends an anchor (x, y) to a segment: completes an open piece, removes
// an anchor hit within 2 pixels (not the first), closes the segment on its
// first anchor (a new current segment follows), else adds a straight piece.
void AddPathPoint(int32_t image, int32_t path, int32_t segment, float x, float y);
// A closed ellipse or rectangle inscribed in x1..x2, y1..y2, as a new
// segment of the current path ("Circle 1" or "Rectangle 1" made first when
// the image has none). One undo step "Path".
void AddEllipseToPath(int32_t image, float x1, float y1, float x2, float y2);
void AddRectangleToPath(int32_t image, float x1, float y1, float x2, float y2);
// The add-points press of the path tool ("Path 1" made first when none).
void PathToolClick(int32_t image, float x, float y);

// Over the segment's anchors: the smallest x and y, and width and height
// (largest - smallest + 1). False for an index out of range.
bool PathSegmentBounds(int32_t image, int32_t path, int32_t segment, float& x, float& y,
                       float& width, float& height);

// The segment's coverage: width x height bytes, row-major, 0..255, the
// pieces flattened (curves in steps of 0.01, points closer than 3 pixels
// dropped) and filled with 16 x 16 sub-samples, even-odd. left and top
// (when given) receive the image position of the buffer's first byte. nil
// with width and height 0 for fewer than 3 points or a bad index; the
// caller frees the buffer with MemFree.
uint8_t* Rasterize(int32_t image, int32_t path, int32_t segment, int32_t& width, int32_t& height,
                   int32_t* left = nullptr, int32_t* top = nullptr);

}  // namespace tobra
