// The document window: one window of the desktop per image. Its control
// list holds a canvas (draw, click and cursor areas) with the border,
// scroll bars, status strip, rulers, grid, guides and overlays around the
// image pixels, the HDR exposure slider and the animation frame strip; in
// web mode tabs show the original, the optimized preview, both side by side
// and the HTML block. The unit also opens and closes the windows with their
// images, and keeps the pointer readouts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/dispatch.h"  // closedwindow: set before a closeproc runs

namespace tobra {

// ---- Settings (configuration keys and menu switches) ----
extern int32_t ShowRuler;
extern int32_t RulerUnits;                         // index into rulerunits, 1 = pixels
extern int32_t RulerColor[3], RulerBackground[3];  // red, green, blue
extern int32_t GuideColor[3];
extern int32_t GuideStyle;  // 1 solid .. 5 inverse dashes (image/styledlines.h)
extern int32_t DisplayFrameNumber;
extern int32_t ShowLayerBoundaries;

// Measurement units (the units unit's table replaces the defaults): unit 1
// is the pixel, the table's units follow. factor: units per inch; digits:
// decimals shown; the two values are the New file dialog's size in the unit.
struct tunit {
  std::string name;
  float factor = 1.0f;
  std::string singular, plural;
  std::string sign1, sign2;  // short signs (templates name units by the first)
  int32_t digits = 0;
  float widthvalue = 0.0f, heightvalue = 0.0f;
};
extern std::vector<tunit> rulerunits;

// ---- Module values ----
extern int32_t framestripstate;       // 0 none, 1 frame strip, 2 an effect runs on it
extern int32_t splitlayout;           // the Preview tab's arrangement (1 side by side)
extern int32_t connectionspeedindex;  // 1..8 for 14.4 .. 1024 kbit/s

// ---- Hooks of the units that own the rest (nil: nothing happens) ----
// The painting tools' canvas click handler (x, y relative to the canvas).
extern void (*canvasclickhook)(int32_t x, int32_t y);
// Drawn over a document window after each drawing of it (the selection
// outline); nil: nothing.
extern void (*documentafterdrawhook)(int32_t window);
// The active tool's pointer shape at an image point (the rules of the
// tools: zoom with Alt, guides, slice and map handles, the text box); nil
// gives the arrow.
extern int32_t (*canvastoolcursorhook)(int32_t image, int32_t ix, int32_t iy);
// Overlays of the image commands over the view (layer frames, slices, maps,
// paths, the text box, notes): view rectangle and scroll position.
extern void (*canvasoverlayhook)(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 int32_t scrollx, int32_t scrolly);
// Animation buttons of the frame strip.
extern void (*gotofirstframehook)();
extern void (*gotolastframehook)();
extern void (*animationpreviewhook)();
// The zoom that fits an image on the desktop and the outer window size for
// its zoom (the zoom commands); the defaults fit by halving down to -8.
extern int32_t (*fitzoomhook)(int32_t image);
extern void (*docwindowsizehook)(int32_t image, int32_t& width, int32_t& height);
// Questions and saving: 1 Yes / 0; 1 Yes, 2 No, 3 Cancel; 1 Yes, 2 No,
// 3 No to all, 4 Cancel. The save hook returns true only when the image
// was written.
extern int32_t (*queryyesnohook)(const std::string& text);
extern int32_t (*queryyesnocancelhook)(const std::string& text);
extern int32_t (*query3hook)(const std::string& text);
extern bool (*saveimagehook)(int32_t image, int32_t a, int32_t b);
// The module options dialog open while an image is saved (0 none) and its
// own close procedure.
extern int32_t moduleoptionsdialog;
extern void (*closefilterdialoghook)();
// Pointer readouts of the tool windows: called by UpdatePointerReadouts to
// refresh the tool options, quick zoom and navigator windows that show it.
extern void (*readoutwindowshook)(int32_t x, int32_t y);

// ---- Lifecycle of document windows ----
extern int32_t untitledcounter;
extern int32_t pendingclose;  // the image whose close waits for the save dialog
extern int32_t shutdownflag;  // all images are being closed for quitting
// The image whose save a quit waits for (its options dialog is open), 0
// none; the quit takes its road again once the save is written and is
// given up when it is not.
extern int32_t shutdownwaitimage;
// Opens the document window of an image (minimised until its creator
// restores it); its index, 0 when the window table is full.
int32_t OpenImageWindow(int32_t image);
int32_t CreateUntitledImage(int32_t width, int32_t height, int32_t mode, float resolution);
void CloseImageWindow();
void CloseImageAfterSaveDialog();
// With the shutdown flag (quitting) every modified image is offered for
// saving before any is closed; Cancel, or a save that fails, keeps them all.
void CloseAllImages();
// The save of an image has ended, written or not (the saving unit calls it
// for every save that ran through the format modules).
void ImageSaveEnded(int32_t image, bool written);

// ---- View builders and draw procedures ----
// The scroll bars' width in the canvas furniture: the skin's knob, 14 without one.
int32_t DocumentScrollSize();
// The view's top in the client area: 3, or below the tab strip with the web tabs.
inline constexpr int32_t singleviewtop = 3;
inline constexpr int32_t tabbedviewtop = 21;
void BuildDocumentView(int32_t image, int32_t top);
void BuildSplitViews(int32_t image);
void DrawCanvas(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The captions of the web document's view tabs, in their order.
inline constexpr const char* viewtabcaptions[4] = {"Original", "Optimized", "Preview", "HTML"};
// The web status (the slices' size and time to load) right of the view tabs.
void DrawWebStatus(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void FillDivider(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawFrameStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t ChooseCanvasCursor(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DocWindowMaxSize(int32_t window, int32_t& width, int32_t& height);
// The handle shape of a rectangle at an image point (slice, map and text
// box editing): corners 11 and 12, edge middles 9 and 10, inside 14, else 0.
int32_t RectHandleCursor(int32_t ix, int32_t iy, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         bool halfmiddle);
// "1.00M" above 1,048,576 bytes, else "1024.00k".
std::string SizeText(double bytes);
// The guides of an image over a view (target coordinates).
void DrawGuides(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The image size of the status strip: "640x480px", or in the ruler unit.
std::string ImageSizeText(int32_t image);

// ---- Pointer readouts ----
void UpdatePointerReadouts(int32_t x, int32_t y);
void UpdatePointerReadout(int32_t x, int32_t y, int32_t window);
// Set to 1 when the pointer leaves the quick zoom window (its control
// shows the readout again).
extern int32_t quickzoomreadout;

// Unit start-up: assigns the render, history and window hooks.
void DocWindowUnitInit();

}  // namespace tobra
