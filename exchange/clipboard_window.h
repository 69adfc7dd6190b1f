// clipboard_window: the views of the clipboard buffers. The "Clipboard"
// window (a Buffers and a Preview tab), the layers panel's Clipboard tab
// (the same list and buttons) and the Edit menu's buffer list; in each the
// user picks the current buffer, and the window and the tab paste it,
// paste it as a new image or delete it.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

inline constexpr int32_t cliprowheight = 28;

extern int32_t ClipboardWindowId;  // 0 closed
extern int32_t ClipboardPage;      // 1 Buffers, 2 Preview
extern int32_t ClipboardScroll, ClipboardScrollMax;

// Opens the window, or expands it when it is open and collapsed.
void clipboard_open();
void ReopenClipboardWindow();  // at start-up, on the saved workspace
void CloseClipboardWindow();

// The list, drawn into and clicked in an area (click coordinates relative
// to it), with the scroll position and maximum of the view that shows it.
void DrawClipboardListIn(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& scroll,
                         int32_t& scrollmax);
void ClickClipboardListAt(int32_t y, int32_t scroll);
void DrawClipboardPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PasteCurrentBuffer();
void PasteCurrentBufferAsNewImage();
void DeleteCurrentBuffer();

// The preview's reduction: the smallest step from 1 at which width and
// height divided by it fit the area.
int32_t ClipboardPreviewStep(int32_t width, int32_t height, int32_t areawidth, int32_t areaheight);
// The list's scroll maximum for count buffers in an area that high.
int32_t ClipboardScrollMaximum(int32_t count, int32_t areaheight);

// The Edit menu's buffer list: one owner-drawn item per buffer (a thumbnail,
// the name and kind, the size and the time, a check mark on the current
// one) added to the menu under construction; item n is buffer n.
void AddClipboardMenuItems();

void ClipboardWindowInit();

}  // namespace tobra
