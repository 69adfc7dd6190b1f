// The "Undo history" window: lists the steps of an image's history (a step
// is its newest snapshot and the older ones its group count takes with
// it), marks the newest n and undoes them in one go.
#include "panels/undohistory.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/infobar.h"
#include "tools/toolwindows.h"

namespace tobra {

// Lets the user pick a depth in an image's undo history by clicking a row, then calls Back once
// per marked step. This single shared state ties the callbacks together: view_undo_history fills
// it, the draw and click callbacks read it to map rows to steps, and the buttons act on its
// selection. There is one list at a time, because opening closes the previous one. Steps are never
// stored; they are recounted from the snapshots' group counts whenever they are needed.
tundohistorystate undohistory;

namespace {

constexpr int32_t lineheight = 15;

// Image ids start at 1; the range test comes first so that a bad id never indexes the array.
bool Valid(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

bool Open() {
  const int32_t w = undohistory.window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

std::string Two(int32_t v) { return (v < 10 ? "0" : "") + IntToText(v); }

// The newest snapshot of step m (1-based, newest first), or -1.
int32_t SnapshotOfStep(int32_t image, int32_t m) {
  const thistory& h = histories[image];
  int32_t n = h.count - 1;
  for (int32_t step = 1; n >= 0; ++step) {
    if (step == m) return n;
    // A group of 0 still counts as one snapshot; without the minimum the loop would not advance.
    n -= std::max(1, h.snapshots[n].group);
  }
  return -1;
}

void Redraw() {
  if (Open()) DrawWindow(undohistory.window);
}

void RunUndoHistory(int32_t image) {
  const int32_t id = Valid(image) ? image : layersactiveimagehook ? layersactiveimagehook() : 0;
  view_undo_history(id, false);
}

// Resolves the image as RunUndoHistory does, so both speak of the same one; with no usable image
// the answer is false.
bool HasHistory(int32_t image) {
  const int32_t id = Valid(image) ? image : layersactiveimagehook ? layersactiveimagehook() : 0;
  return Valid(id) && histories[id].count > 0;
}

const tcommand historycommands[] = {
    {"view_undo_history", RunUndoHistory, HasHistory},
};

}  // namespace

int32_t UndoStepCount(int32_t image) {
  if (!Valid(image)) return 0;
  const thistory& h = histories[image];
  int32_t steps = 0;
  // Must use the same stride as SnapshotOfStep, or the list would show rows that have no snapshot.
  for (int32_t n = h.count - 1; n >= 0; n -= std::max(1, h.snapshots[n].group)) ++steps;
  return steps;
}

std::string UndoLine(int32_t image, int32_t m) {
  const int32_t n = SnapshotOfStep(image, m);
  if (n < 0) return {};
  const thistorysnap& s = histories[image].snapshots[n];
  tdatetime dt;
  UnpackDateTime(s.time, dt);
  std::string name(TranslateMessage(s.name));
  // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return Two(dt.hour) + ":" + Two(dt.minute) + "." + Two(dt.second) + "\t\x37" + name;
}

void DrawUndoList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t image = undohistory.image;
  if (!Valid(image)) return;
  const int32_t lines = UndoStepCount(image);
  // Ten steps in a list 138 pixels high give 150 - 138 + 3 = 15. A short list gives a negative
  // maximum, so the outer max in the next line must come last to hold the scroll at 0.
  undohistory.scrollmax = lines * lineheight + y1 - y2 + 3;
  undohistory.scroll = std::max(0, std::min(undohistory.scroll, undohistory.scrollmax));
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  for (int32_t m = 1; m <= lines; ++m) {
    const int32_t y = y1 - undohistory.scroll + 5 + lineheight * (m - 1);
    if (y > y2 || y + 12 < y1) continue;
    const bool marked = m <= undohistory.selected;
    // The band runs from y - 3 to y + 11, exactly lineheight pixels, so neighbouring marked rows
    // join without a gap.
    if (marked) bar(x1 + 2, y - 3, x2 - 2, y + 11, EditSelected);
    std::string text;
    EllipsizeWords(UndoLine(image, m), x2 - x1 - 11, text);
    DrawText(x1 + 6, y, text, marked ? rgbtocolor(255, 255, 255) : TextColor);
  }
  PopClip();
}

// Takes y relative to the list's top and repeats the row geometry of DrawUndoList without y1;
// change both together. Unscrolled, row 1 covers 2 to 16 and row 2 covers 17 to 31. A click below
// the last row keeps the selection.
void ClickUndoList(int32_t, int32_t y) {
  const int32_t lines = UndoStepCount(undohistory.image);
  for (int32_t i = 1; i <= lines; ++i) {
    const int32_t top = 5 - undohistory.scroll + lineheight * (i - 1);
    if (y >= top - 3 && y <= top + 11) {
      undohistory.selected = i;
      Redraw();
      return;
    }
  }
}

void UndoHistorySelectAll() {
  // Back ignores calls past the oldest step.
  if (Valid(undohistory.image)) undohistory.selected = histories[undohistory.image].count;
  Redraw();
}

void CloseUndoHistory() {
  if (Open()) CloseWindow(undohistory.window);
  undohistory.window = 0;
}

void UndoHistoryUndo() {
  const int32_t image = undohistory.image;
  const int32_t count = undohistory.selected;
  CloseUndoHistory();
  if (!Valid(image)) return;
  timage& img = images[image];
  const int32_t win = img.window;
  const bool haswindow = win >= 1 && win <= maxwindows && windows[win].inuse;
  const trect before =
      haswindow ? trect{windows[win].x1, windows[win].y1, windows[win].x2, windows[win].y2}
                : trect{};
  // Starts as an inverted box, so the first area Back reports replaces it: for a 100 x 80 image,
  // (99, 79)-(0, 0) joined with (10, 5)-(20, 8) gives the latter.
  int32_t ax1 = img.width - 1, ay1 = img.height - 1, ax2 = 0, ay2 = 0;
  ProgressStart(std::string(TranslateMessage("Undo")));
  for (int32_t i = 1; i <= count; ++i) {
    ProgressUpdate(i, count);
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    // Ends early when the history runs out, which happens after "Select all" if groups make the
    // steps fewer than the snapshots.
    if (!Back(image, x1, y1, x2, y2)) break;
    if (x1 <= x2 && y1 <= y2) {
      ax1 = std::min(ax1, x1), ay1 = std::min(ay1, y1);
      ax2 = std::max(ax2, x2), ay2 = std::max(ay2, y2);
    }
  }
  RefreshStatusBar();
  if (!images[image].inuse) return;
  if (ax1 <= ax2 && ay1 <= ay2) InvalidateImageArea(image, ax1, ay1, ax2, ay2, 512);
  if (freeselectionoutlinehook) freeselectionoutlinehook();
  layerpanelrefresh = 1;
  // Redrawing the window alone is enough only if its frame has not moved or changed size;
  // otherwise the surroundings it uncovered need painting too.
  const bool same = haswindow && windows[win].inuse && windows[win].x1 == before.x1 &&
                    windows[win].y1 == before.y1 && windows[win].x2 == before.x2 &&
                    windows[win].y2 == before.y2;
  if (same) DrawWindow(win);
  else RedrawWorkArea();
}

void view_undo_history(int32_t image, bool docked) {
  if (!Valid(image) || histories[image].count < 1) return;
  CloseUndoHistory();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t flags = wfclose | wfmodal;
  if (docked) {
    // Under the tool options bar, whose history arrow opened it.
    const int32_t bar = InfoBarWindowId;
    const int32_t dock =
        bar >= 1 && bar <= maxwindows && windows[bar].inuse ? windows[bar].y2 : workarea.y1;
    // Gives the same 250 pixel width as the free window: 460 - 211 + 1. Here bar is a window id
    // and hides the drawing function of that name.
    x1 = workarea.x2 - 460;
    x2 = workarea.x2 - 211;
    y1 = dock - 15;
    y2 = dock + 164;
    flags = wfclose | wffixed | wfmodal | wfoutsideclose;
  } else {
    PlaceNewWindow(250, 173, x1, y1, x2, y2);
  }
  const int32_t win =
      OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Undo history")), flags);
  if (win == 0) return;
  // Must be set before the window is drawn, since DrawUndoList takes its image from here.
  undohistory = tundohistorystate{image, 1, 0, 0, win};
  windows[win].closeproc = CloseUndoHistory;
  // The docked form moves the controls 3 pixels up and left; doubling d at the bottom also
  // shortens the list, from 6-144 to 3-138.
  const int32_t d = docked ? 3 : 0;
  BeginControls();
  AddDrawArea(5 - d, 6 - d, 156 - d, 144 - 2 * d, DrawUndoList);
  AddClickArea(5 - d, 6 - d, 156 - d, 144 - 2 * d, ClickUndoList);
  AddScrollBar(158 - d, 6 - d, 171 - d, 144 - 2 * d, &undohistory.scroll, 0,
               &undohistory.scrollmax);
  AddProcButton(178 - d, 6 - d, 238 - d, 23 - d, TranslateMessage("Undo"), UndoHistoryUndo, 0);
  AddProcButton(178 - d, 26 - d, 238 - d, 43 - d, TranslateMessage("Cancel"), CloseUndoHistory, 0);
  AddProcButton(178 - d, 56 - d, 238 - d, 73 - d, TranslateMessage("Select all"),
                UndoHistorySelectAll, 0);
  EndControls(win);
  windows[win].focusbutton = 1;  // Undo is the default button
  DrawWindowBuffered(win);
}

void UndoHistoryUnitInit() {
  RegisterCommands(historycommands);
  // Opening through the hook gives the docked form, while the registered command opens the free
  // window.
  undohistoryhook = [](int32_t image) { view_undo_history(image, true); };
}

}  // namespace tobra
