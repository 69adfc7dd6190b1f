// The shape tools: lines, ellipses, rectangles, polygons, poly lines and
// cubic Bezier curves dragged or clicked over a document view into the
// current edit target, plain (rasterised at ToolOpacity), stroked with the
// brush, BrushFX or spray dab, or (ellipse and rectangle) added to the
// image's paths. Each shape is one undo step named after its tool.
#pragma once
#include <cstdint>

#include "tools/dabs.h"

namespace tobra {

// render_object's shapes.
inline constexpr int32_t objectline = 1, objectellipse = 2, objectrectangle = 3;

// True when a dab stroke may start: a brush is installed and, for mode 3
// (BrushFX), a type is chosen. Tells the user otherwise.
bool prepare_brush_apply(int32_t mode);
// Ends a shape's dab stroke: the BrushFX library and scratch are freed.
void EndBrushApply();
// The dab of a shape's mode (2 brush, 3 BrushFX, 4 spray) for PaintImage,
// with the paint colour and the colour source's start; nil when the mode
// has none or the BrushFX type refuses the image.
tdabproc ShapeDab(int32_t mode);

// The plain line's outline from screen point S to E at width: the square
// ends of a band whose direction is quantised to whole degrees, five
// corners (the first repeated) in screen coordinates.
void PlainLineCorners(int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t width, int32_t xs[5],
                      int32_t ys[5]);
// Lays the foreground colour at ToolOpacity through coverage (w x h bytes,
// its top left at image point x, y) over the image's edit target in its
// own pixel layout. False for an image without a layout.
bool LayCoverage(int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                 const uint8_t* coverage);
// A closed polygon of n image points laid as LayCoverage does, feathered
// by SelectionFeather, as one undo step named name. False (no step) when
// its box has no width or height.
bool FillShapePolygon(int32_t image, int32_t n, const int32_t* xs, const int32_t* ys,
                      const char* name);

// The cubic curve through P0..P3 (image points) in 100 straight pieces
// stroked with dab; the step counter runs on across them.
void StrokeBezierCurve(const int32_t (&p)[4][2], tdabproc dab);

// The tool procedures: image and the press in image coordinates; each
// follows the pointer itself until its shape is drawn or cancelled.
void DrawPlainLine(int32_t image, int32_t ax, int32_t ay);
void render_object(int32_t image, int32_t ax, int32_t ay, int32_t shape);
void render_lines(int32_t image, int32_t ax, int32_t ay);
void beziere(int32_t image, int32_t ax, int32_t ay);

// The tool table's press of the Bezier, line, ellipse, rectangle and polygon
// tools.
void ShapePress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);

}  // namespace tobra
