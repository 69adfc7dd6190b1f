// The Path tab of the "Layers" panel: the image's paths listed with their
// shape and point counts, and SVG path data imported into a new path fitted
// to the image. A path's segments hold cubic pieces (tanchor); a straight
// line is a piece whose control points are its ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace tobra {

using tpathshape = std::vector<tanchor>;

// Bounds of what the reader takes: a file, one joined element, one token.
inline constexpr int64_t svgmaxfile = 64 << 20;
inline constexpr size_t svgmaxelement = 1 << 20;
inline constexpr size_t svgmaxtoken = 64;

// The subpaths of SVG path data ("M10 10 L20 10 L20 20 Z"): each moveto
// starts a shape; pieces before any moveto go to a shape of their own.
void ParseSvgPathData(std::string_view data, std::vector<tpathshape>& shapes);
// The d attributes of every path element of an SVG text, in order.
std::vector<std::string> SvgPathAttributes(std::string_view text);
// Scales and centres the shapes into an image of that size, 10 pixels
// free at the tighter sides.
void FitShapesToImage(std::vector<tpathshape>& shapes, int32_t width, int32_t height);
// "Shapes: 1, Points: 3": the shapes that have pieces, and their pieces
// plus one for each that does not end closed.
void PathCounts(const tpath& path, int32_t& shapes, int32_t& points);

// Reads the SVG file into a new current path of the image, one undo step;
// "" or the message shown.
std::string ImportSvgFile(int32_t image, const std::string& path);
void ImportPathFromSvg();
// The current path's segments, rasterised and combined by their modes (0
// add, 1 subtract, 2 difference), written into the selection over their
// box as one "selection" step; the path is then hidden. False with nothing
// changed when there is no path to take.
bool PathToSelection(int32_t image);

void drawpathlist(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedpathlist(int32_t x, int32_t y);
void clickedpathstroke(int32_t x, int32_t y);

}  // namespace tobra
