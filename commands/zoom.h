// Zoom and the document window's size: the one entry point every caller
// changes an image's zoom factor through (the zoom tool, the wheel, the
// keys, the Edit menu's View items, the zoom box's menu), and the window
// size an image needs at its factor.
#pragma once
#include <cstdint>

namespace tobra {

// Sets the factor (kept within -8..64) with the image point that was under
// the screen point (x, y) brought to the view's middle. tooldrag: the zoom
// tool's press, which waits for the left button (a released key cancels)
// and lets a dragged rectangle choose the factor. fitwindow: the window is
// resized to the new factor unless it is maximised.
void SetImageZoom(int32_t image, int32_t x, int32_t y, int32_t zoom, bool tooldrag, bool fitwindow);
// The zoom box's menu at the pointer.
void ZoomPopupMenu(int32_t image);
// Waits for a left press and zooms out one step at it.
void ZoomOutAtPointer(int32_t image);
// The outer size of the image's document window at its factor.
void CalcDocWindowSize(int32_t image, int32_t& width, int32_t& height);
// The largest factor, 1:1 at most for an image at 1:1 or smaller, at which
// the window fits the desktop; the image's own factor is left as it was.
int32_t FitZoomToDesktop(int32_t image);

// The factor a rectangle of W x H screen pixels dragged over a V x U view
// asks for, starting at the factor z: even, and at least one step in.
int32_t RectangleZoomFactor(int32_t z, int32_t V, int32_t U, int32_t W, int32_t H);

// The argument of the "SetImageZoom" command: a factor (or with zoomstep a
// step from the current one) for the active image, at the pointer unless
// zoomatcentre asks for the view's centre, with zoomtooldrag as the tool's
// rectangle zoom. A plain factor is a request at the pointer.
inline constexpr int32_t zoomstep = 1, zoomatcentre = 2, zoomtooldrag = 4;
constexpr int32_t ZoomRequest(int32_t factor, int32_t flags) { return flags * 65536 + factor; }
int32_t ZoomRequestFactor(int32_t argument);
int32_t ZoomRequestFlags(int32_t argument);

// Registers "SetImageZoom", "ZoomOutAtPointer" and "ZoomPopupMenu" and
// assigns the window-size, fit and zoom-tool hooks.
void ZoomCommandsInit();

}  // namespace tobra
