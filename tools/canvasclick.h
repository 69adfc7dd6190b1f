// The press on a document window's canvas: the window's furniture (rulers,
// scroll bars, zoom box, resize grip) is handled as such; a right press
// belongs to the layer menu unless the tool uses the right button; any other
// press is turned into image coordinates and handed to the active tool.
// What each tool does with a press and which pointer it shows is its row of
// the tool table (tools/toolsettings.h); the procedures here fill the rows.
#pragma once
#include <cstdint>

namespace tobra {

// The zoom commands (their unit assigns them; nil: the zoom tool and the
// zoom box do nothing): SetImageZoom, for the zoom tool's press (tooldrag:
// it waits for the release and a dragged rectangle chooses the factor) and
// the crop tool's, and the zoom box's menu.
extern void (*setimagezoomhook)(int32_t image, int32_t x, int32_t y, int32_t zoom, bool tooldrag,
                                bool fitwindow);
extern void (*zoompopupmenuhook)(int32_t image);
// The text tool's edit (x, y in image coordinates); nil until its unit runs.
extern void (*TextToolHook)(int32_t image, int32_t x, int32_t y);
// The canvas's right-button menu (the shell's context menus assign it;
// nil: the press only waits for its release).
extern void (*canvasmenuhook)(int32_t image, int32_t layer);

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

// The canvas presses of the tool table's rows (ttoolpress).
// The stroke tools: a stroke from the press, fixing a chosen clone offset.
void StrokePress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// The stamp: a right or Ctrl press chooses the clone source, any other a stroke.
void StampPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// The pan tool's colour-picker mode picks the merged composite's colour.
void PanPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// Zooms in, out with Alt or a right press, through setimagezoomhook.
void ZoomPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// The pointer of the tools that paint with the brush shape (ttoolcursor).
int32_t BrushToolCursor(int32_t image, int32_t ix, int32_t iy);

// After the configuration is read: the paint colours and brushes from it,
// and the document window's hooks.
void ToolsUnitInit();
// The tools' rows of the command table (part of ToolsUnitInit).
void ToolCommandsInit();

}  // namespace tobra
