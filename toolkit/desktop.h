// The desktop: the table of 128 windows the toolkit draws itself, their
// stacking in two layers (ordinary windows below, top-layer panels above,
// a modal window and what opens over it above both),
// activation, minimising, collapsing and maximising, hit testing, placement
// of new windows, the pending-redraw queue, window drawing and desktop
// redraw, moving and resizing, and the per-frame procedure list.
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen/caspeno_style.h"

namespace tobra {

inline constexpr int32_t maxwindows = 128;

// Window flags.
inline constexpr int32_t wfclose = 0x1;
inline constexpr int32_t wfresizable = 0x2;
inline constexpr int32_t wfminimise = 0x4;
inline constexpr int32_t wftoplayer = 0x8;
inline constexpr int32_t wfframeless = 0x10;
inline constexpr int32_t wfplain = 0x20;
inline constexpr int32_t wffixed = 0x40;
inline constexpr int32_t wfmodal = 0x80;
inline constexpr int32_t wfclickthrough = 0x100;
inline constexpr int32_t wftabstyle1 = 0x200;
inline constexpr int32_t wftabstyle2 = 0x400;
inline constexpr int32_t wfnodefault = 0x1000;
inline constexpr int32_t wfgrip = 0x2000;
inline constexpr int32_t wfmaximise = 0x8000;
inline constexpr int32_t wfframestyle = 0x10000;
inline constexpr int32_t wfoutsideclose = 0x20000;
// A modal window that a right press anywhere closes (its close procedure).
inline constexpr int32_t wfrightclose = 0x40000;
// Pop-ups (menus, colour and grid pickers): frameless and fixed, over the
// panels or modal.
inline constexpr int32_t popuptoplayerflags = wftoplayer | wfframeless | wffixed;
inline constexpr int32_t popupmodalflags = wfframeless | wffixed | wfmodal;

using twinproc = void (*)();
using twindowproc = void (*)(int32_t window);
using tmaximiseproc = void (*)(int32_t window, int32_t& width, int32_t& height);
using tpointerproc = void (*)(int32_t x, int32_t y);
using tkeyproc = void (*)(int32_t window, int32_t key);
using ttitleproc = void (*)(int32_t window, std::string& text);

struct twinrecord {
  int32_t inuse = 0;
  int32_t minimised = 0;
  int32_t hidden = 0;
  int32_t collapsed = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t expandedwidth = 0;
  int32_t minwidth = 0, minheight = 0;
  int32_t maxwidth = 0, maxheight = 0;
  int32_t viewx1 = 0, viewy1 = 0, viewx2 = 0, viewy2 = 0;
  int32_t scrollx = 0, scrolly = 0;
  int32_t viewflag1 = 0, viewflag2 = 0;
  int32_t flags = 0;
  int32_t z = 0;
  int32_t titleicon = 0;
  int32_t focusbutton = 0;
  int32_t hoverbutton = 0;
  int32_t pressbutton = 0;
  int32_t buttoncount = 0;
  int32_t focusbuttonx = 0, focusbuttony = 0;
  std::string title;  // at most 63 characters
  std::string dialogtip;
  int32_t listsize = 0;
  int32_t image = 0;
  uint8_t* list = nullptr;  // the window's own copy of its control list
  twinproc closeproc = nullptr;
  twinproc minimiseproc = nullptr;
  twinproc moveproc = nullptr;
  twindowproc afterdrawproc = nullptr;
  tmaximiseproc maximiseproc = nullptr;
  twinproc blockedclickproc = nullptr;
  tpointerproc pointerproc = nullptr;
  int32_t keys[16] = {};
  int32_t keycount = 0;
  tkeyproc keyproc = nullptr;
  int32_t workspace = 0;
  int32_t titletabwidth = 0;
  void* titleimage = nullptr;
  int32_t underlines = 0;
  ttitleproc titleproc = nullptr;
  void* menu = nullptr;
  int32_t anchor1 = 0, anchor2 = 0;
  int32_t focusfield = 0;
  int32_t focusfieldx = 0, focusfieldy = 0;
  int32_t hastabs = 0;
  void* data = nullptr;
  int32_t user[4] = {};
};

struct trect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The table, 1-based: windows[0] is never used.
extern twinrecord windows[maxwindows + 1];
extern int32_t activewindow;
extern int32_t currentworkspace;
extern int32_t slotcursor;
extern trect workarea;
extern trect maximisedrect;
extern int32_t maximisedright2;
extern int32_t fitplacement;

// Sets the work area for a screen of that size (menu bar and status bar of
// 19 rows each) and the maximised rectangle derived from it.
void SetDesktopGeometry(int32_t screenwidth, int32_t screenheight);
// Empties the table and resets every window-manager global (start-up, tests).
void ResetWindowTable();

// Window manager.
int32_t OpenWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::string& title,
                   int32_t flags);
void CloseWindow(int32_t& window);
void ActivateWindow(int32_t window);
void RaisePanel(int32_t window);
void MinimizeWindow(int32_t window);
void RestoreWindow(int32_t window);
void MaximizeWindow(int32_t window);
bool IsWindowMaximised(int32_t window);
int32_t WindowAtPoint(int32_t x, int32_t y);
// The lowest z of a shown modal window (0 none): from it up, every window
// lies above the panels.
int32_t ModalFloorZ();
// True when upper lies above lower in the one stacking order of both
// layers: what draws over, hides and is hit before the other.
bool WindowAbove(int32_t upper, int32_t lower);
int32_t TopmostWindow();
int32_t MaxWindowZ();
int32_t FindWindowTitle(const std::string& text);
// 0 when all 128 slots are taken; callers then refuse to open a window.
int32_t FindFreeWindowSlot();
bool RectClearOfPanels(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PlaceNewWindow(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2,
                    int32_t& y2);
void CentreRectOnWindow(int32_t window, int32_t width, int32_t height, int32_t& x1, int32_t& y1,
                        int32_t& x2, int32_t& y2);
void QueueWindowRedraw(int32_t window);
int32_t QueuedRedrawCount();
bool WindowQueued(int32_t window);
void ClickFocusedField(int32_t window);
// What the last ClickFocusedField left: its window and the clicked-control
// number of its dispatch (a click that ended the edit may have pressed a
// button), for the modal loop that window runs next; cleared when the
// window closes.
struct tfocusclick {
  int32_t window = 0;
  int32_t clicked = 0;
};
extern tfocusclick focusfieldclick;
// A window is on the current workspace when its workspace is 0 or current.
bool OnCurrentWorkspace(const twinrecord& w);
// The client area of a window: the outer rectangle less the frame (skin
// frame sizes plus 3 left, 18 top, 3 right, 3 bottom), or the whole
// rectangle for a frameless window. Every reader of control coordinates,
// the hover code included, uses this one rule.
trect ClientRect(int32_t window);
trect ClientRectOf(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Called for a click on the focus field (the click dispatcher assigns it).
extern void (*dispatchwindowclickhook)(int32_t window);
// The message shown when a window cannot be opened because the table is
// full; the default logs it. The application's message box assigns it.
extern void (*windowtablefullhook)();

// Drawing and desktop redraw.
extern int32_t screenupdate;
extern int32_t drawbusy;
extern int32_t clientonly;
extern int32_t redrawupdate;
extern int32_t livemovewindow;
extern int32_t dragrender;
// The frame and title bar of a framed window, drawn by the renderer.
extern void (*drawwindowframe)(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const std::string& title, bool active, int32_t flags);
void DrawWindow(int32_t window);
void DrawWindowBuffered(int32_t window);
// Appearance animation of DrawWindowBuffered (settings): on/off, and 1
// slide, 2 fade.
extern int32_t WindowAnimation;
extern int32_t WindowAnimationType;
void DrawWindowClient(int32_t window);
void RedrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RedrawWorkArea();
void FlushWindowRedraws();
void BlinkWindow(int32_t window);
// Moves the visible parts of a screen rectangle of a window by (dx, dy) and
// has repaint paint each strip that comes in new (rx1..ry2, screen
// coordinates).
using trepaintproc = void (*)(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              int32_t rx1, int32_t ry1, int32_t rx2, int32_t ry2);
void ScrollWindowRegion(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                        int32_t dy, trepaintproc repaint);
void WindowMovedHook();
// The live move's cache of the moved window: rendered once, then copied.
void StartDragImage(int32_t window);
void EndDragImage();
// The desktop background's texture (the skin's BackgroundTexture), tiled
// when set, else BackgroundColor fills it.
extern const timagebuffer* BackgroundTexture;
// Fills the background of a rectangle (texture or colour); assignable.
extern void (*drawbackgroundhook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Moving and resizing.
extern int32_t SmoothMovement;
extern int32_t clickpending;
extern int32_t clickx, clicky;
// Longest time in ms from the first press of a double click to the second,
// and how far (in pixels either way) the second of a desktop double click
// may lie from the first.
inline constexpr uint64_t doubleclicktime = 500;
inline constexpr int32_t doubleclickdistance = 2;
// A left press on the empty desktop at (x, y): true when it is the second
// of a double click. Only a press counts (one PeekButtonPress still holds):
// the repeats of a held button never make a double click.
bool DesktopDoubleClick(int32_t x, int32_t y);
void DragWindow(int32_t window, bool buttonheld);
void DragResizeWindow(int32_t window, bool buttonheld, bool lockleft, bool locktop, bool lockright,
                      bool lockbottom, bool relative);
void ClampRectToDesktop(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
// Moves a rectangle into the work area, its size kept (one larger than the
// area keeps its top left corner in it); one inside stays where it is.
void KeepRectOnDesktop(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void SnapPanelRect(int32_t window, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
bool HitWindowRect(int32_t window, int32_t x, int32_t y, int32_t rx1, int32_t ry1, int32_t rx2,
                   int32_t ry2);
void ClampResizingWindow(int32_t window, trect& r, bool lockleft, bool locktop);
void ClampResizeLive(int32_t window, trect& r, bool lockleft, bool locktop);
// Pointer shape used by the resize loop; the cursor unit assigns it.
extern void (*setcursorhook)(int32_t shape);

// Per-frame procedures: called once per main-loop turn (and by the modal
// loops), in registration order. A nil procedure is ignored; the name
// plays no further role.
using tbackproc = void (*)();
void AddBackProc(tbackproc proc, const std::string& name);
void RunBackProcs();
int32_t BackProcCount();

// Number of workspaces offered (a setting).
extern int32_t Workspaces;

// Start-up of the desktop unit: defaults of the window manager, skin and
// dialogs, and the hooks through which the interface drawing reaches the
// window manager. Called once before the configuration is read.
void desktop_init();

}  // namespace tobra
