/*
 * Shows a dialog's effect on the current layer while it is open and takes it back afterwards. The
 * state sits in the one global adjustpreview: a watched value that differs sets changed, the next
 * step restores the backup, runs the setup procedure and restarts the row cursor, and further
 * steps process a band of rows each down to the bottom of the work rectangle. StartAdjustPreview
 * has to come before the watches, which are dropped without a running preview. EndAdjustPreview
 * has to come before ApplyAdjustment, so that the row procedure meets untouched pixels and is not
 * applied twice.
 */
#include "adjust/adjustpreview.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/pixel_layouts.h"
#include "image/canvas.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/progress.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "tools/canvasclick.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"

namespace tobra {

tadjustpreview adjustpreview;
void (*adjustpreviewloophook)(int32_t window) = nullptr;

namespace {

constexpr const char* r_preview_nomemory =
    "Not enough memory for the preview of this adjustment.;Nothing was changed.";
// The widest row of any image: 16000 pixels of 16 bytes.
constexpr int64_t widestrow = 16000 * 16;

tadjustpreview& P = adjustpreview;
std::vector<uint8_t> rowbuffer;
// The selection's box, found once per preview: the selection cannot change
// while the modal dialog is open, and finding it reads the whole mask.
bool selectionboxknown = false;
// The starting values form an empty box, as the second corner lies before the first.
int32_t selx1 = 0, sely1 = 0, selx2 = -1, sely2 = -1;

bool ValidImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers &&
         images[image].layercount > 0 && images[image].currentlayer >= 1 &&
         images[image].currentlayer <= images[image].layercount;
}

int32_t RowsPerStep(const timage& img) {
  int32_t n = previewrowsperstep;
  if (img.zoom < 0) {
    const int32_t p = -img.zoom;
    // Rounds up to a multiple of p: at zoom -5, 128 becomes (128 + 4) / 5 * 5 = 130, while at zoom
    // -4 it stays 128.
    n = (n + p - 1) / p * p;
  }
  return n;
}

// Writes the backup back where it was taken, unmixed by the selection.
void PutBackBackup() {
  if (P.backup == 0 || !ValidImage(P.image)) return;
  timage& img = images[P.image];
  const int32_t saved = img.hasselection;
  // The flag is down only for the copy and is restored at the end; an early return added in
  // between would lose the user's selection.
  img.hasselection = 0;
  const int32_t rowbytes = P.backupwidth * img.pixelsize;
  uint8_t* row = AdjustRowBuffer(P.image, P.backupx, P.backupx + P.backupwidth - 1);
  if (row != nullptr)
    for (int32_t y = 0; y < P.backupheight; ++y) {
      MemoryRowRead(0, y, rowbytes - 1, P.backup, row);
      LayerRowPut(P.image, img.currentlayer, P.backupx, P.backupy + y,
                  P.backupx + P.backupwidth - 1, row);
    }
  img.hasselection = saved;
}

// A backup of the work rectangle (a new handle when the size changed).
// False when the memory cannot be had.
bool TakeBackup() {
  timage& img = images[P.image];
  const int32_t w = P.workx2 - P.workx1 + 1, h = P.worky2 - P.worky1 + 1;
  const int64_t rowbytes = int64_t(w) * img.pixelsize;
  if (w <= 0 || h <= 0 || rowbytes > widestrow) return false;
  if (P.backup != 0 && (w != P.backupwidth || h != P.backupheight)) DeallocateMemory(P.backup);
  if (P.backup == 0 && AllocateMemory(P.backup, rowbytes * h, int32_t(rowbytes)) == 0) {
    P.backup = 0;
    return false;
  }
  P.backupx = P.workx1, P.backupy = P.worky1, P.backupwidth = w, P.backupheight = h;
  uint8_t* row = AdjustRowBuffer(P.image, P.workx1, P.workx2);
  if (row == nullptr) return false;
  for (int32_t y = 0; y < h; ++y) {
    LayerRowGet(P.image, img.currentlayer, P.workx1, P.worky1 + y, P.workx2, row);
    // Byte positions are inclusive, hence the - 1: a row of 100 pixels of 4 bytes is written as
    // bytes 0 to 399.
    MemoryRowWrite(0, y, int32_t(rowbytes) - 1, P.backup, row);
  }
  return true;
}

void FreeWatches() {
  delete[] P.watches;
  P.watches = nullptr;
  P.watchcount = 0;
}

// Stores every watched variable that differs from its record; true when
// one did.
bool CompareWatches() {
  // The loop does not stop at the first difference. Every record is brought up to date in one
  // turn, so several values changed together restart the pass once and not once each.
  bool differs = false;
  for (int32_t i = 0; i < P.watchcount; ++i) {
    tpreviewwatch& w = P.watches[i];
    if (w.address == nullptr) continue;
    if (w.kind == watchfloat) {
      const float v = *static_cast<const float*>(w.address);
      if (v != w.lastfloat) w.lastfloat = v, differs = true;
    } else if (w.kind == watchpair) {
      const int32_t v = *static_cast<const int32_t*>(w.address);
      if (v != w.secondinteger) w.secondinteger = v, differs = true;
    } else {
      const int32_t v = *static_cast<const int32_t*>(w.address);
      if (v != w.lastinteger) w.lastinteger = v, differs = true;
    }
  }
  return differs;
}

// The image part the document window shows, clipped to the image; the
// whole image without a window.
bool VisibleArea(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  const timage& img = images[image];
  x1 = 0, y1 = 0, x2 = img.width - 1, y2 = img.height - 1;
  const int32_t win = img.window;
  if (win >= 1 && win <= maxwindows && windows[win].inuse != 0) {
    const twinrecord& w = windows[win];
    if (w.viewx2 > w.viewx1 && w.viewy2 > w.viewy1) {
      int32_t a1 = 0, b1 = 0, a2 = 0, b2 = 0;
      ScreenToImageRect(image, w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2,
                        a1, b1, a2, b2);
      // The mapped corners may come in either order, so they are sorted before clipping. On an
      // image 800 pixels wide, corners at -20 and 500 give columns 0 to 500.
      x1 = std::max(x1, std::min(a1, a2)), y1 = std::max(y1, std::min(b1, b2));
      x2 = std::min(x2, std::max(a1, a2)), y2 = std::min(y2, std::max(b1, b2));
    }
  }
  return x1 <= x2 && y1 <= y2;
}

void CloseDialog(int32_t window) {
  if (window < 1 || window > maxwindows || windows[window].inuse == 0) return;
  // The close procedure is the dialog's Cancel, so going through it lets the dialog do its own
  // ending; CloseWindow serves windows that have none.
  if (windows[window].closeproc != nullptr) windows[window].closeproc();
  else CloseWindow(window);
}

// Nothing can be previewed: the user is told, and the dialog ends as
// cancelled, so nothing changes.
void PreviewFailed() {
  P.failed = true;
  P.renderpending = false;
  const int32_t window = P.window;
  adjustmessagehook(r_preview_nomemory);
  CloseDialog(window);
  // If the dialog's close procedure has already ended the preview, this returns at once.
  EndAdjustPreview(true);
}

}  // namespace

// All callers share one buffer, which grows once to the widest row and then stays in place. A
// returned row is therefore good only until the next user fills it, and two rows cannot be held at
// the same time.
uint8_t* AdjustRowBuffer(int32_t image, int32_t x1, int32_t x2) {
  if (image < 1 || image > maximages || x2 < x1) return nullptr;
  const int64_t bytes = (int64_t(x2) - x1 + 1) * images[image].pixelsize;
  if (bytes <= 0 || bytes > widestrow) return nullptr;
  if (rowbuffer.size() < size_t(widestrow)) rowbuffer.resize(size_t(widestrow));
  return rowbuffer.data();
}

void MapAdjustRowWith(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      tadjustmap map, void* context) {
  if (!ValidImage(image) || x1 > x2 || map == nullptr) return;
  const timage& img = images[image];
  const int32_t layout = PixelLayoutIndex(img.colormode, img.channelsize);
  if (layout < 0 || img.pixelsize != pixellayouts[layout].pixelsize) return;
  // The in-place call takes one function and one context pointer, so the map, its own context and
  // the layout travel together in this record. It lives on the stack and is valid only during this
  // call.
  struct tplace {
    tadjustmap map;
    void* context;
    int32_t layout;
  } place{map, context, layout};
  auto inplace = [](void* c, uint8_t* p, int32_t n) {
    const tplace& t = *static_cast<const tplace*>(c);
    t.map(t.context, t.layout, p, n);
  };
  // True means the row has been mapped already; going on to the copying route would map it a
  // second time.
  if (LayerRowMapInPlace(image, layer, x1, y, x2, inplace, &place)) return;
  uint8_t* row = AdjustRowBuffer(image, x1, x2);
  if (row == nullptr) return;
  LayerRowGet(image, layer, x1, y, x2, row);
  map(context, layout, row, x2 - x1 + 1);
  LayerRowPut(image, layer, x1, y, x2, row);
}

void MapChannelsByTable(const uint8_t table[256], uint8_t* pixels, int32_t count, int32_t pixelsize,
                        int32_t first, int32_t last) {
  // first and last are byte offsets inside a pixel, both inclusive. With an inverting table,
  // offsets 0 to 2 turn the pixel 10, 20, 30, 255 into 245, 235, 225, 255.
  if (pixels == nullptr || count <= 0 || first < 0 || first > last || last >= pixelsize) return;
  if (pixelsize == 4 && first == 0 && last == 2) {
    // Three colour bytes and the transparency, the common case: a fixed
    // stride the compiler can unroll.
    for (int32_t i = 0; i < count; ++i, pixels += 4) {
      const uint8_t a = table[pixels[0]], b = table[pixels[1]], c = table[pixels[2]];
      pixels[0] = a, pixels[1] = b, pixels[2] = c;
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i, pixels += pixelsize)
    for (int32_t k = first; k <= last; ++k) pixels[k] = table[pixels[k]];
}

int32_t AdjustTargetImage(int32_t argument) { return argument >= 1 ? argument : ActiveToolImage(); }

bool HasAdjustableLayer(int32_t image) { return ValidImage(image); }

bool CurrentLayerIsAdjustment(int32_t image) {
  if (!ValidImage(image)) return false;
  timage& img = images[image];
  return Layer(img, img.currentlayer).kind == layeradjustment;
}

bool AdjustPreviewArea(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!ValidImage(image)) return false;
  const timage& img = images[image];
  if (img.hasselection != 0) {
    // The stored box counts only for the previewed image. A question about another image
    // overwrites it and clears the flag, so the next question about the previewed one measures the
    // selection again.
    if (!selectionboxknown || P.image != image) {
      SelectionExtent(image, selx1, sely1, selx2, sely2);
      selectionboxknown = P.active && P.image == image;
    }
    x1 = std::max(selx1, 0), y1 = std::max(sely1, 0);
    x2 = std::min(selx2, img.width - 1), y2 = std::min(sely2, img.height - 1);
    return x1 <= x2 && y1 <= y2;
  }
  return VisibleArea(image, x1, y1, x2, y2);
}

void StartAdjustPreview(int32_t image, tadjustrow row, tadjustsetup setup, int32_t dialogwindow) {
  // An older preview has to end before the fields are reset: its backup handle is overwritten
  // below, and with it the only copy of the untouched pixels.
  if (P.active) EndAdjustPreview(true);
  if (!ValidImage(image)) return;
  timage& img = images[image];
  // The preview shows the image itself, not the optimised web view.
  if (img.viewmode == viewtabbed && img.viewtab != viewtaboriginal) {
    img.viewtab = viewtaboriginal;
    if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
      DrawWindow(img.window);
  }
  FreeWatches();
  P.active = true;
  P.renderpending = true;
  P.changed = false;
  P.failed = false;
  P.backup = 0;
  P.image = image;
  P.window = dialogwindow;
  P.row = row;
  P.setup = setup;
  // With the cursor below the last row, a step processes nothing until a change moves it to the
  // top of the area.
  P.rowcursor = P.firstunshown = previewidlerow;
  // -1 says that no origin has been recorded yet, which keeps the dialog loop from taking the
  // first turn for a scroll.
  P.originx = P.originy = -1;
  P.passes = 0;
  selectionboxknown = false;
  if (dialogwindow >= 1 && dialogwindow <= maxwindows) {
    twinrecord& w = windows[dialogwindow];
    for (int32_t* v : {&w.x1, &w.y1, &w.x2, &w.y2}) WatchPreviewValue(v, watchrect);
  }
}

// Keeps the address and reads it again on later turns, so the variable has to live until the
// preview ends. The new record starts with unlikely values such as -123456, so that the first
// comparison normally reports a change. Kinds outside 1 to 4 are clamped into that range.
void WatchPreviewValue(void* address, int32_t kind) {
  if (!P.active || address == nullptr) return;
  auto* grown = new tpreviewwatch[size_t(P.watchcount) + 1];
  std::copy(P.watches, P.watches + P.watchcount, grown);
  grown[P.watchcount] = tpreviewwatch{address, std::clamp(kind, watchinteger, watchfloat)};
  delete[] P.watches;
  P.watches = grown;
  ++P.watchcount;
}

void RenderAdjustPreviewStep() {
  if (!P.active || !ValidImage(P.image)) return;
  timage& img = images[P.image];
  const int32_t layer = img.currentlayer;
  const bool adjustment = CurrentLayerIsAdjustment(P.image);
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  if (!AdjustPreviewArea(P.image, x1, y1, x2, y2)) {
    // With nothing to show the pass is dropped, not left pending, so the dialog loop goes back to
    // waiting for events.
    P.renderpending = false;
    P.changed = false;
    return;
  }
  P.workx1 = x1, P.worky1 = y1, P.workx2 = x2, P.worky2 = y2;
  const int32_t n = RowsPerStep(img);
  if (P.changed) {
    P.rowcursor = P.firstunshown = y1;
    ++P.passes;
    // Runs before any row of the pass, as the row procedure may depend on the tables built here.
    // It also runs on adjustment layers, whose effect takes the values while their pixels stay out
    // of the backup.
    if (P.setup != nullptr) P.setup(P.image, layer);
    if (P.row != nullptr && !adjustment) {
      const int32_t saved = img.hasselection;
      img.hasselection = 0;
      bool ok = true;
      if (P.backup == 0) {
        ok = TakeBackup();
      } else {
        // The old pixels go back first, so each pass starts from the untouched image and effects
        // do not pile up. Only then may a different rectangle be saved; taken earlier, the new
        // backup would hold previewed pixels as if they were the original ones. An unchanged
        // rectangle keeps its backup.
        PutBackBackup();
        if (x1 != P.backupx || y1 != P.backupy || x2 - x1 + 1 != P.backupwidth ||
            y2 - y1 + 1 != P.backupheight)
          ok = TakeBackup();
      }
      img.hasselection = saved;
      if (!ok) {
        PreviewFailed();
        return;
      }
    }
    P.changed = false;
  }
  if (P.row != nullptr && P.rowcursor > y2) {
    P.renderpending = false;
  } else {
    // The cursor advances by the full band even where no row is processed, past the bottom edge or
    // on an adjustment layer, so that the display and the end of the pass follow the same count.
    for (int32_t i = 0; i < n; ++i, ++P.rowcursor)
      if (P.row != nullptr && !adjustment && P.rowcursor < img.height && P.rowcursor <= y2)
        P.row(P.image, layer, x1, P.rowcursor, x2);
    if (P.row == nullptr && P.rowcursor > y2) P.renderpending = false;
    const int32_t last = std::min(P.rowcursor, y2);
    // Rows 0 to 299 in bands of 128: the first turn ends at cursor 128 and shows nothing yet, the
    // second at 256 and shows rows 0 to 256, the third at 384 and shows 256 to 299. Row 256 is
    // drawn twice because the second turn had not processed it.
    if ((P.rowcursor - P.firstunshown > n || P.rowcursor >= y2) && P.firstunshown <= last) {
      const int32_t draw = drawoncompletion;
      drawoncompletion = 0;
      ShowImageArea(P.image, x1, P.firstunshown, x2, last);
      drawoncompletion = draw;
      if (img.hasselection != 0 && img.window != 0) {
        FreeSelectionOutline();
        BuildSelectionOutline(P.image);
        DrawMarchingAnts(P.image);
      }
      P.firstunshown = P.rowcursor;
    }
  }
  // Without a selection the area is the visible part, so its origin lets the dialog loop notice
  // scrolling.
  if (img.hasselection == 0) P.originx = x1, P.originy = y1;
}

void PumpAdjustPreview() {
  // changed is set here and cleared by the step once it has restarted, so a value altered halfway
  // through a pass abandons the remaining rows and begins again from the backup.
  if (P.active && CompareWatches()) P.changed = true;
  if (P.changed) P.renderpending = true;
  if (P.active && P.renderpending) {
    ProcessPendingMessages();
    RenderAdjustPreviewStep();
  } else {
    processmessages();
  }
}

void RunAdjustPreviewDialog(int32_t window) {
  // The first turn counts as a change: an unchanged dialog shows one pass.
  if (P.active) P.changed = P.renderpending = true;
  if (adjustpreviewloophook != nullptr) {
    adjustpreviewloophook(window);
    return;
  }
  if (window < 1 || window > maxwindows) return;
  FreeSelectionOutline();
  // Presses queued before the loop are forgotten, so that they are not taken for clicks in the
  // dialog.
  ForgetButtonPresses();
  while (windows[window].inuse != 0) {
    PumpAdjustPreview();
    // Handlers may close the dialog at several points of a turn, so the window is checked again
    // after them before the turn goes on.
    if (windows[window].inuse == 0) break;
    if (quitrequested != 0) {
      // Left set for the main loop; the dialog ends as cancelled.
      CloseDialog(window);
      break;
    }
    TrackMouseHover(true);
    if (tickflag != 0) {
      tickflag = 0;
      if (P.active && ValidImage(P.image) && images[P.image].hasselection != 0)
        DrawMarchingAnts(P.image);
    }
    if (secondflag != 0) {
      secondflag = 0;
      check_bubble_help();
    }
    const int32_t active = activewindow;
    if (active >= 1 && active <= maxwindows && windows[active].inuse != 0 &&
        windows[active].pointerproc != nullptr) {
      const twinrecord& w = windows[active];
      // The procedure gets positions relative to its window: with the left edge at 100, a mouse at
      // 130 arrives as 30.
      if (mousex >= w.x1 && mousex <= w.x2 && mousey >= w.y1 && mousey <= w.y2)
        w.pointerproc(mousex - w.x1, mousey - w.y1);
    }
    if (wheeldelta != 0) {
      const int32_t under = WindowAtPoint(mousex, mousey);
      const int32_t delta = wheeldelta;
      // Cleared before the call, so the same movement is not handled twice. Only the direction is
      // passed on, as key -1 or -2: a delta of 3 still gives a single -1.
      wheeldelta = 0;
      if (under >= 1 && under <= maxwindows && windows[under].keyproc != nullptr)
        windows[under].keyproc(under, delta > 0 ? -1 : -2);
    }
    if (KeyPending()) {
      const int32_t key = ReadKey();
      // Escape is taken here and does not reach the window's own key handling.
      if (key == SDLK_ESCAPE) {
        CloseDialog(window);
        break;
      }
      DispatchWindowKey(window, key);
      if (windows[window].inuse == 0) break;
    }
    int32_t px = 0, py = 0;
    if (PeekButtonPress(1, px, py) || MouseButtonRepeat(1)) {
      // A repeat from a held button has no queued press to give a position, so the present mouse
      // position stands in.
      if (!PeekButtonPress(1, px, py)) px = mousex, py = mousey;
      const int32_t under = WindowAtPoint(px, py);
      // Only the dialog gets ordinary clicks, which is what makes it modal; another window can
      // just run its blocked-click procedure or be dragged.
      if (under == window) {
        DispatchWindowClick(window);
      } else if (under >= 1 && under <= maxwindows && windows[under].inuse != 0) {
        if (windows[under].blockedclickproc != nullptr) windows[under].blockedclickproc();
        else DragWindow(under, true);
      }
      ForgetButtonPresses();
      if (windows[window].inuse == 0) break;
    }
    if (P.active && ValidImage(P.image)) {
      const timage& img = images[P.image];
      if (img.hasselection != 0 && img.window != 0) BuildSelectionOutline(P.image);
      int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      // Compares the visible origin with the one the last step recorded. A difference means that
      // the view has scrolled, and a new pass then covers the part now in sight.
      if (img.hasselection == 0 && VisibleArea(P.image, x1, y1, x2, y2) &&
          (x1 != P.originx || y1 != P.originy) && P.originx != -1) {
        P.changed = true;
        P.originx = x1, P.originy = y1;
      }
    }
  }
  FreeSelectionOutline();
}

void EndAdjustPreview(bool rerender) {
  if (!P.active) return;
  // Cleared before the rest, so that a second or nested call returns at once.
  P.active = false;
  P.changed = false;
  P.renderpending = false;
  FreeWatches();
  selectionboxknown = false;
  // Without a backup no pixels were previewed, as on an adjustment layer, so there is nothing to
  // write back or render.
  if (P.backup == 0 || P.row == nullptr) {
    if (P.backup != 0) DeallocateMemory(P.backup);
    P.backup = 0;
    return;
  }
  if (ValidImage(P.image) && !CurrentLayerIsAdjustment(P.image)) PutBackBackup();
  // After OK the caller passes false, because ApplyAdjustment renders the image itself; Cancel
  // needs the render here to show the restored pixels.
  if (rerender && ValidImage(P.image)) {
    InvalidateImage(P.image);
    waitwhilerender(P.image);
  }
  DeallocateMemory(P.backup);
  P.backup = 0;
}

void FinishAdjustment(int32_t image) {
  if (!ValidImage(image)) return;
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

bool ApplyAdjustment(int32_t image, tadjustrow row, const std::string& undoname,
                     const std::string& progress, bool perrow) {
  if (!ValidImage(image)) return false;
  timage& img = images[image];
  // An adjustment layer already holds its values in the live effect, so it needs no row work and
  // no snapshot here, only the finish.
  if (!CurrentLayerIsAdjustment(image) && row != nullptr) {
    const int32_t layer = img.currentlayer;
    // Has to come before the first row, or undo would bring back changed pixels.
    SaveState(image, layer, 1, 0, 0, img.width - 1, img.height - 1, undoname);
    ProgressStart(progress);
    if (!perrow) ProgressUpdate(1, 1);
    for (int32_t y = 0; y < img.height; ++y) {
      // With 600 rows the reports run from 0 of 599 to 599 of 599, so the last row reads as
      // complete.
      if (perrow) ProgressUpdate(y, img.height - 1);
      // The full width is passed even when there is a selection; keeping the change inside it is
      // left to the way the row procedure stores its pixels.
      row(image, layer, 0, y, img.width - 1);
    }
    RefreshStatusBar();
  }
  FinishAdjustment(image);
  return true;
}

}  // namespace tobra
