// Render scheduling: changed rectangles become per-image render areas that
// the per-frame hook RenderImages works off a bounded number of rows per
// call, resuming where it stopped; animation frames and onion skin are
// arranged before each call.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "image/image.h"
#include "platform/screen/caspeno_grids.h"  // drawwindowhook

namespace tobra {

// Rows the compositor renders per call, per image: set by the invalidation
// operations, lowered by the compositor when fewer rows remain. Per image
// because the thumbnail loader thread renders its own image at the same time.
extern int32_t renderrowsperstep[maximages + 1];
// 1 = the compositor asks for the document window to be drawn when an area
// is finished. Each thread has its own (commands clear it around a render).
extern thread_local int32_t drawoncompletion;
// 1 when the last InvalidateImageArea of this thread stored its area.
extern thread_local int32_t areaaccepted;
// 1 when RenderImages found an image with rows to render.
extern std::atomic<int32_t> imagespending;

// Time budget in milliseconds of one image per RenderImages call: a wide
// image with many layers stops early and resumes in the next turn.
extern int32_t renderstepms;

// Onion-skin settings of the animation panel (it owns them once it exists).
extern int32_t onionskinauto;     // "Automatic transparency"
extern int32_t onionskinbefore;   // frames shown below the active one
extern int32_t onionskinafter;    // frames shown above it
extern int32_t onionskinpercent;  // their transparency in per cent

// Progress display and status bar of the shell; nil does nothing.
extern void (*progressstarthook)(const std::string& text);
extern void (*progressupdatehook)(int32_t position, int32_t total);
extern void (*refreshstatusbarhook)();
// Undo of the newest step (the history unit): fills the changed rectangle,
// false when there was nothing to undo.
extern bool (*undobackhook)(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
// The window manager: outer rectangle of a window and the whole desktop.
// Drawing one window is drawwindowhook of the interface drawing below.
extern bool (*windowrecthook)(int32_t window, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
extern void (*redrawworkareahook)();
// The image pixels its document window shows (inclusive, inside the
// image); false when it has no window that shows them. A whole-image
// render composites and draws them before the rest.
extern bool (*shownimagerecthook)(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2,
                                  int32_t& y2);

// Readouts of the tool options bar and the navigator: pointer position in
// image pixels (-1, -1 outside), dragged size, a text of at most 255 bytes,
// and which of them shows.
enum : int32_t { readoutpositionsize = 0, readouttext = 1 };
extern int32_t readoutx, readouty, readoutwidth, readoutheight;
extern std::string readouttextvalue;
extern int32_t readoutmode;
// View point to image pixel (the view geometry unit); nil keeps the point.
extern void (*screentoimagehook)(int32_t image, int32_t& x, int32_t& y);
// Redraws the windows that show the readouts (tool options bar, navigator
// on its readout page); nil does nothing.
extern void (*readoutredrawhook)();
void ShowToolDragReadout(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height);
void ShowToolRectReadout(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ShowToolTextReadout(const std::string& text);

// Makes x1..x2, y1..y2 (inclusive, image pixels) the image's render area,
// `rows` rows per step; rejected (areaaccepted 0) when outside the image,
// empty, or rows below 1. Replaces any pending area.
void InvalidateImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t rows);
// The whole image, 512 rows per step, draw on completion on; the part the
// image's window shows, when it is at most half the image, is composited
// and drawn first.
void InvalidateImage(int32_t image);
// Per-frame hook: composites up to the rows-per-step of every image in use
// that is not fully rendered, in id order.
void RenderImages();
// Returns when the image's area is done, running RenderImages meanwhile.
void waitwhilerender(int32_t image);
// The same, given up when stop answers true between bands; false then.
bool RenderUnlessStopped(int32_t image, bool (*stop)());
// Undoes the newest step and re-renders what it changed.
void UndoLastStep(int32_t image);

// The layer arrangement RenderImages makes for an animation image showing
// frame currentlayer (exposed for the animation preview).
void ArrangeAnimationFrames(int32_t image);

}  // namespace tobra
