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

// The transparency grid under transparent pixels: cells of 8 x 8 image
// pixels fixed to image coordinates, row A for image rows with (y and 8)
// clear, row B for the others. checkerstyle picks the cells: 1 Default
// (light and dark grey), 2 Lighter (light grey and white), 3 Mixed (light
// and white over dark and light), 4 Custom colors (the two colours, 8-bit
// RGB); any other style leaves the rows as they are. Each layout has its
// own rows in its own pixel format. Call BuildCheckerboard after changing
// them (the shell does, from the configuration).
extern int32_t checkerstyle;
extern uint8_t checkercolor1[3];
extern uint8_t checkercolor2[3];
void BuildCheckerboard();
// Pattern pixel x (0..15) of row 0 (A) or 1 (B) of a layout: its bytes in
// that layout.
const uint8_t* CheckerboardPixel(int32_t fmt, int32_t row, int32_t x);
// False for grey and the 16-bit Lab and CMYK layouts, which show no grid.
bool LayoutHasCheckerboard(int32_t fmt);

// Called when an area is finished with draw on completion set: the document
// window unit draws the image's window (or closes the bubble first). nil:
// nothing is drawn.
extern void (*imagerenderedhook)(int32_t image);
// Raised when an area is finished with draw on completion set; the main
// loop refreshes the tool windows and clears it.
extern std::atomic<int32_t> toolwindowrefresh;
// Whether a whole render of the image counts its histogram: the colour
// window says whether its histogram page is shown; one not counted is left
// stale (its page counts it from the composite when shown). nil: always.
extern bool (*histogramwantedhook)(int32_t image);
// Polled once per row, before compositing it: the painting engine polls
// events here while a stroke is in progress. nil: nothing.
extern void (*compositerowpollhook)();

// One histogram channel: 256 level counts and a total the compositor never
// touches.
struct timghistochannel {
  int32_t counts[256];
  int32_t total;
};

// Four sets of counters per channel (at most 4) that take turns: in flat
// areas one counter would otherwise be incremented again before its last
// increment was stored. Filled over any number of rows, then added.
struct tcountsets {
  uint32_t sets[4][4][256];
};
// Counts the first `channels` bytes of n pixels of ps bytes into the sets.
void CountIntoSets(const uint8_t* row, int32_t n, int32_t ps, int32_t channels, tcountsets& s);
// Adds the sets of the first `channels` channels to their counts.
void AddSets(const tcountsets& s, int32_t channels, timghistochannel* histo);

// Milliseconds one call may spend before it stops after the current row
// (the rest resumes next call); 0 = rows per step alone decide. Set by
// RenderImages around its calls only, so direct callers that need the
// whole area at once still get it.
extern thread_local int32_t compositetimelimit;

// Renders up to the image's rows-per-step rows of its render area.
void CompositeImage(int32_t image);

// Counts the histogram again from the native composite, as a whole render
// would, without compositing: when no area is pending and every row is as
// fresh as a whole render makes it. false (nothing changed) otherwise, and
// then only a render counts it.
bool RecountHistogram(int32_t image);
// The red, green and blue counts of an 8-bit RGB image's last whole render,
// where every stored composite row is as that render left it (so they are
// the counts of the merged image as it stands) into counts[0..2]; false
// otherwise.
bool RenderedRgbCounts(int32_t image, timghistochannel* counts);

// Runs the enabled live effects of a layer over one row (x, y: image
// position of the first pixel).
void ProcessLiveEffectsRow(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t count,
                           uint8_t* layerrow, uint8_t* compositerow);

// Lays the red selection overlay over one composite row of 4-byte pixels
// (8-bit RGB and Lab): selected pixels solid red, unselected a half tint.
void SelectionOverlayRow(int32_t image, int32_t x, int32_t y, int32_t count, uint8_t* compositerow);

}  // namespace tobra
