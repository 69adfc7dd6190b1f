// The "Tool options" window: a panel 201 pixels wide with one page per
// tool, the page of ActiveTool shown; its controls are bound to the tool
// settings, so a change of tool or sub-mode only needs a redraw. Its place
// is kept in the window memory of ToolSetupWindow.
#pragma once
#include <cstdint>

namespace tobra {

struct tmenu;

// The window's index, 0 while it is closed.
extern int32_t ToolOptionsWindowId;
// The zoom page's half: 1 the magnifier, 2 its settings; 1 at every opening.
extern int32_t QuickZoomPage;
// The text page's sub-page selector: no control sets it.
extern int32_t TextAdvancedPage;

// Parts of the pages that other units draw; nil leaves them empty: the
// navigator's preview (pan tool, mode 1) and the magnifier (pan tool mode 2
// and the zoom page).
extern void (*navigatorpagehook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
extern void (*magnifierpagehook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The web preview tool's "Preview" button: the web optimiser; nil: the
// button does nothing.
extern void (*webpreviewhook)();

// The magnifier's settings the zoom page shows on its second half, owned
// by the panels' quick zoom (nil pointers leave their rows out).
struct tmagnifiersettings {
  int32_t* factor = nullptr;  // 1..32
  int32_t* grid = nullptr;    // 1-based in *gridmenu
  tmenu* const* gridmenu = nullptr;
  int32_t* showcursor = nullptr;
  int32_t* showfactor = nullptr;
  // Drawn first at every draw of the settings: keeps the factor 1 or even.
  void (*keepfactor)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
};
// Gives them; nil: the settings half stays empty.
extern const tmagnifiersettings* (*magnifiersettingshook)();

// Opens the window (an open one collapsed is expanded, an expanded one is
// left as it is); without a saved place it docks at the work area's bottom
// right, 201 x 158.
void OpenToolOptions();
// The close procedure: keeps the client rectangle in the window memory.
void CloseToolOptions();
void RedrawToolOptions();
// The window's key procedure: the wheel (-1 up, -2 down) scrolls the
// colour sampler list by 30 while the pan tool samples.
void ToolOptionsKey(int32_t window, int32_t key);

}  // namespace tobra
