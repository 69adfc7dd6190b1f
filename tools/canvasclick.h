// The press on a document window's canvas: the window's furniture (rulers,
// scroll bars, zoom box, resize grip) is handled as such; a right press
// belongs to the layer menu unless the tool uses the right button; any other
// press is turned into image coordinates and handed to the active tool.
// This is the one list of the tools and of what each does with a press.
#pragma once
#include <cstdint>

namespace tobra {

// The stamp's clone source (chosen by a right or Ctrl press).
extern int32_t CloneSourceX, CloneSourceY, CloneSourceState, CloneSourceImage, CloneSourceLayer;
extern int32_t CloneOffsetX, CloneOffsetY;

// The canvas press: x, y relative to the canvas area of the active window.
void ToolCanvasClick(int32_t x, int32_t y);
// Tool dispatch at an image point (fx, fy before rounding), as a press
// inside the view gives it.
void ToolPressAt(int32_t image, int32_t x, int32_t y, float fx, float fy);
// The image of the active document window, 0 without one.
int32_t ActiveToolImage();
// The pointer over the view of a document window: the brush outline at the
// image's zoom for the tools that paint with the brush shape while brush
// previews are on, the arrow for the others (the canvas's cursor hook).
inline constexpr int32_t minoutlineside = 5, maxoutlineside = 512;
int32_t CanvasToolCursor(int32_t image, int32_t ix, int32_t iy);

// After the configuration is read: the paint colours and brushes from it,
// and the document window's hooks.
void ToolsUnitInit();
// The tools' rows of the command table (part of ToolsUnitInit).
void ToolCommandsInit();

}  // namespace tobra
