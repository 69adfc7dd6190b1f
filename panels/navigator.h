// The "Navigator" panel about the active image: the pointer's readouts, a
// reduced preview with the visible part marked (dragged to scroll) and the
// zoom presets, a magnified view around the pointer, the EXIF tags. The
// magnified view and the tile preview are shared with other windows.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t NavigatorWindowId;
extern int32_t NavigatorPage;      // 1 Info, 2 Navigator, 3 Zoom, 4 EXIF
extern int32_t NavigatorZoomStep;  // 1..16
extern char NavigatorZoomText[16];
extern int32_t ZoomViewFactor;  // 1..32
extern int32_t ZoomViewShowCursor, ZoomViewShowFactor, ZoomViewGrid, ZoomViewLocked;
extern int32_t ZoomViewLockedX, ZoomViewLockedY;
extern int32_t ExifScroll, ExifScrollMax;

// The zoom factor of preset step 1..16 and its text; 0 and "" outside.
int32_t NavigatorPresetFactor(int32_t step);
const char* NavigatorPresetText(int32_t step);

void opennavigator();
void ReopenNavigator();  // at start-up: the saved record's workspace
void CloseNavigator();
void ApplyNavigatorZoom();

// The preview's divisor and rectangle for the image in that area.
int32_t NavigatorDivisor(int32_t image, int32_t width, int32_t height);
void DrawNavigatorPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DragNavigatorView(int32_t x, int32_t y);
void DrawNavigatorInfo(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The magnified view around the pointer's image point (or the locked one).
void DrawZoomView(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The first image column and row the zoom view shows, and their counts.
bool ZoomViewSource(int32_t image, int32_t x1, int32_t y1, int32_t& x2, int32_t& y2, int32_t& sx,
                    int32_t& sy, int32_t& columns, int32_t& rows);
void DrawExifList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawTilePreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

void NavigatorInit();

}  // namespace tobra
