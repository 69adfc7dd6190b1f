// The image compositor: turns the dirty rows of an image's render area into
// its native composite (`flattened`, the image's own layout) and its screen
// composite (`preview`, 0x00RRGGBB pixels over the transparency
// checkerboard), a bounded number of rows per call. It also samples the
// layers' thumbnails and counts the histogram.
#pragma once
#include <atomic>
#include <cstdint>

namespace tobra {

// Total bytes of layer rows composited and milliseconds spent compositing
// since start-up (the system information window shows them).
extern std::atomic<int64_t> renderedbytes;
extern std::atomic<int64_t> rendertime;

// Checkerboard colours (8-bit RGB) under transparent pixels: cells of 8 x 8
// image pixels, light where (x and 8) equals (y and 8). Call
// BuildCheckerboard after changing them.
extern uint8_t checkerlight[3];
extern uint8_t checkerdark[3];
void BuildCheckerboard();

// Called when an area is finished with draw on completion set: the document
// window unit draws the image's window (or closes the bubble first). nil:
// nothing is drawn.
extern void (*imagerenderedhook)(int32_t image);
// Raised when an area is finished with draw on completion set; the main
// loop refreshes the tool windows and clears it.
extern std::atomic<int32_t> toolwindowrefresh;
// Polled once per row, before compositing it: the painting engine polls
// events here while a stroke is in progress. nil: nothing.
extern void (*compositerowpollhook)();

// One histogram channel: 256 level counts and a total the compositor never
// touches.
struct timghistochannel {
  int32_t counts[256];
  int32_t total;
};

// Milliseconds one call may spend before it stops after the current row
// (the rest resumes next call); 0 = rows per step alone decide. Set by
// RenderImages around its calls only, so direct callers that need the
// whole area at once still get it.
extern thread_local int32_t compositetimelimit;

// Renders up to the image's rows-per-step rows of its render area.
void CompositeImage(int32_t image);

// Runs the enabled live effects of a layer over one row (x, y: image
// position of the first pixel).
void ProcessLiveEffectsRow(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t count,
                           uint8_t* layerrow, uint8_t* compositerow);

// Lays the red selection overlay over one composite row of 4-byte pixels
// (8-bit RGB and Lab): selected pixels solid red, unselected a half tint.
void SelectionOverlayRow(int32_t image, int32_t x, int32_t y, int32_t count, uint8_t* compositerow);

}  // namespace tobra
