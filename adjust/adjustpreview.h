// adjustpreview: the live preview the Image > Adjust dialogs share. It
// watches the dialog's variables, reruns the dialog's row procedure over the
// visible part of the current layer (or the selection's box) a band of rows
// per loop turn from a backup of the untouched pixels, shows each band at
// once, runs the dialog's modal loop, and puts every byte back when it ends.
// One preview exists at a time.
//
// Calling order of a dialog:
//   build and draw the window (its close procedure is the dialog's Cancel);
//   StartAdjustPreview (image, row, setup, window);
//   WatchPreviewValue for each control variable;
//   RunAdjustPreviewDialog (window);
//   OK:     close the window, EndAdjustPreview (false), ApplyAdjustment (...);
//   Cancel: close the window, EndAdjustPreview (true), and UndoLastStep when
//           the dialog was opened for an adjustment layer made just before.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace tobra {

// Processes pixels x1..x2 of row y of the layer in place (LayerRowGet,
// change, LayerRowPut). Kept apart from the dialogs so they run headless.
using tadjustrow = void (*)(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
// Runs at the start of every pass: builds the dialog's tables and, on an
// adjustment layer, writes the dialog's values into its live effect.
using tadjustsetup = void (*)(int32_t image, int32_t layer);

// Kinds of watched values: a 32-bit integer (1 and 2 alike), a 32-bit
// integer compared with a second slot, a 32-bit float.
inline constexpr int32_t watchinteger = 1, watchrect = 2, watchpair = 3, watchfloat = 4;

struct tpreviewwatch {
  void* address = nullptr;
  int32_t kind = watchinteger;
  int32_t lastinteger = -123456;
  float lastfloat = -0.123456f;
  int32_t secondinteger = 123;
};

// Rows processed per turn: 128, raised to a multiple of |zoom| on reduced
// views (129 at zoom -3).
inline constexpr int32_t previewrowsperstep = 128;
// The row cursor before the first change: past any image's last row.
inline constexpr int32_t previewidlerow = 16001;

struct tadjustpreview {
  bool active = false;
  bool renderpending = false;
  bool changed = false;
  bool failed = false;  // the backup could not be had: nothing is previewed
  int32_t image = 0;
  int32_t window = 0;
  tadjustrow row = nullptr;
  tadjustsetup setup = nullptr;
  int32_t backup = 0;  // memory handle of the untouched pixels, 0 none
  int32_t backupx = 0, backupy = 0, backupwidth = 0, backupheight = 0;
  int32_t workx1 = 0, worky1 = 0, workx2 = -1, worky2 = -1;
  int32_t rowcursor = previewidlerow;
  int32_t firstunshown = previewidlerow;
  int32_t originx = -1, originy = -1;  // the visible origin of the last turn
  int32_t passes = 0;                  // passes started (tests)
  int32_t watchcount = 0;
  tpreviewwatch* watches = nullptr;  // owned, watchcount records
};
extern tadjustpreview adjustpreview;

// Begins a preview of the image's current layer; either procedure may be
// nil. Watches the dialog window's rectangle so that moving it restarts.
void StartAdjustPreview(int32_t image, tadjustrow row, tadjustsetup setup, int32_t dialogwindow);
// Appends a watch of a dialog variable (kinds above).
void WatchPreviewValue(void* address, int32_t kind);
// The dialog's modal loop: runs until the window is closed (its OK or
// Cancel procedure closes it) or Escape calls its close procedure.
void RunAdjustPreviewDialog(int32_t dialogwindow);
// Ends the preview and writes the backup back; rerender true re-renders the
// whole image and waits (Cancel). Nothing when no preview is running.
void EndAdjustPreview(bool rerender);
// One turn's work: restarts a pass after a change, processes a band of
// rows and shows it. The modal loop calls it; tests may too.
void RenderAdjustPreviewStep();
// One turn of the preview for loops of the dialog's own (a handle drag):
// compares the watched values, then runs a step without waiting when a pass
// is pending, else waits in the event pump.
void PumpAdjustPreview();
// The rectangle a pass covers: the box of the selection's non-zero bytes,
// else the image part visible in its document window (the whole image when
// it has none). False when empty.
bool AdjustPreviewArea(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// The apply step of every adjustment: unless the current layer is an
// adjustment layer, one undo snapshot of the layer over the whole image
// named undoname, the row procedure over every row with progress text
// progress (reported per row when perrow, else once); then the image is
// marked modified, the panels refreshed and the image re-rendered. False
// when the image has no current layer.
bool ApplyAdjustment(int32_t image, tadjustrow row, const std::string& undoname,
                     const std::string& progress, bool perrow);
// The finish every image change of the adjustments shares: modified flag,
// change time, panels refresh, whole-image render and wait.
void FinishAdjustment(int32_t image);

// A buffer for one row x1..x2 of the image's layout, shared by the row
// procedures (GUI thread only); nil when the span is empty or too wide.
uint8_t* AdjustRowBuffer(int32_t image, int32_t x1, int32_t x2);

// The row road of every per-pixel adjustment: row y, pixels x1..x2 of the
// layer, mapped by map (context, layout, pixels, count) in the layer's own
// pages where that stores the same bytes as the copy (no selection, every
// channel, the pixels as edit target), else through AdjustRowBuffer,
// LayerRowGet and LayerRowPut. map must change each pixel by itself alone.
// Nothing when the image's pixel size is not its layout's.
using tadjustmap = void (*)(void* context, int32_t layout, uint8_t* pixels, int32_t count);
void MapAdjustRowWith(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      tadjustmap map, void* context);
// The same with any callable map (layout, pixels, count).
template <class F>
void MapAdjustRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, F&& map) {
  using tf = std::decay_t<F>;  // a procedure's name becomes a pointer
  tf f = std::forward<F>(map);
  MapAdjustRowWith(
      image, layer, x1, y, x2,
      [](void* c, int32_t layout, uint8_t* p, int32_t n) { (*static_cast<tf*>(c))(layout, p, n); },
      &f);
}

// Channels first..last of count 8-bit pixels of pixelsize bytes each
// through table: the table-driven adjustments' pixel loop.
void MapChannelsByTable(const uint8_t table[256], uint8_t* pixels, int32_t count, int32_t pixelsize,
                        int32_t first, int32_t last);

// The image a command's argument names: itself, or for 0 (the keys) the
// image of the active document window.
int32_t AdjustTargetImage(int32_t argument);

// Whether the image exists with a current layer, and whether that layer is
// an adjustment layer (its pixels are never read or changed).
bool HasAdjustableLayer(int32_t image);
bool CurrentLayerIsAdjustment(int32_t image);

// When set, RunAdjustPreviewDialog hands its window to this instead of
// looping (tests that drive a dialog step by step).
extern void (*adjustpreviewloophook)(int32_t window);

}  // namespace tobra
