/*
 * Draws the brush and pattern grids and turns a click in one into a new active item or, on the
 * item already active, a full-size pop-up. A draw clamps the first shown index, stores its row
 * count in the window record and works out the scroll limit. The click then walks the same cell
 * layout with that stored count, so it depends on an earlier draw. A pop-up saves the screen under
 * its box, draws, waits for the button's release and puts the saved pixels back.
 */
#include "tools/brushlists.h"

#include <algorithm>
#include <vector>

#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/previews.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t FirstBrush = 2, LastFirstBrush = 2, FirstPattern = 1, LastFirstPattern = 1;

namespace {

// Brush 1's own cell covers x 0 to 24, so the brush rows start at 26 and their six columns end at
// 26 + 6 * 24 = 170; the seven pattern columns end at 168.
constexpr int32_t cell = 24, brushcolumns = 6, patterncolumns = 7, brushrowleft = 26;

// The range is tested before the table is indexed, so id 0 or one past the end simply counts as
// not open.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

int32_t PatternCount() { return static_cast<int32_t>(PatternTable.size()); }

// The grid rows the window showed at its last draw.
int32_t StoredRows(int32_t window, int32_t field) {
  // With 0 rows the click loops find no grid cell; brush 1's cell needs no row count and still
  // answers.
  return Open(window) ? std::max(0, windows[window].user[field]) : 0;
}

// A draw stores under cursorprocwindow while the clicks read under dispatchwindow: the count is
// found again when both name the same window.
void StoreRows(int32_t field, int32_t rows) {
  if (Open(cursorprocwindow)) windows[cursorprocwindow].user[field] = rows;
}

// A cell at (x, y): black outline, the preview, a raised bevel when active.
void Cell(int32_t x, int32_t y, void (*preview)(int32_t, int32_t, int32_t, int32_t, int32_t),
          int32_t n, bool active) {
  // The outline takes both end lines, 25 pixels for a pitch of 24, so neighbouring cells share a
  // line and the preview gets the 23 x 23 pixels inside.
  DrawRect(x, y, x + cell, y + cell, rgbtocolor(0, 0, 0));
  preview(n, x + 1, y + 1, x + cell - 1, y + cell - 1);
  if (active) DrawRaisedBevel(x + 1, y + 1, x + cell - 1, y + cell - 1);
}

// The shared lines belong to no cell: for the cell at 0, x from 1 to 23 hits, 24 misses and 25 is
// already the next cell.
bool InCell(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return x >= cx + 1 && x <= cx + cell - 1 && y >= cy + 1 && y <= cy + cell - 1;
}

// The box's pixels saved from the screen: only the part on the screen, so
// a brush larger than the screen reads and writes nothing outside it.
struct tsavedscreen {
  int32_t x1 = 0, y1 = 0;
  // Null when no part of the box was on the screen; otherwise RestoreUnder frees it.
  timagebuffer* pixels = nullptr;
};

tsavedscreen SaveUnder(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tsavedscreen s;
  s.x1 = std::max(0, x1), s.y1 = std::max(0, y1);
  const int32_t cx2 = std::min(x2, screenwidth - 1), cy2 = std::min(y2, screenheight - 1);
  // The left edge is clamped from below and the right edge from above, so a box wholly off the
  // screen comes out reversed and nothing is allocated.
  if (cx2 < s.x1 || cy2 < s.y1) return s;
  MemAlloc(s.pixels, ImageBufferSize(s.x1, s.y1, cx2, cy2));
  GetImageClipped(s.x1, s.y1, cx2, cy2, s.pixels);
  return s;
}

void RestoreUnder(tsavedscreen& s) {
  if (s.pixels == nullptr) return;
  // The size comes from the saved image itself, which is why the struct keeps just the top left
  // corner.
  const int32_t w = ImageWidth(s.pixels), h = ImageHeight(s.pixels);
  if (w > 0 && h > 0) {
    putimage(s.x1, s.y1, s.pixels);
    updaterect(s.x1, s.y1, s.x1 + w - 1, s.y1 + h - 1);
  }
  MemFree(s.pixels);
}

void ShowBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  updaterect(std::max(0, x1), std::max(0, y1), std::min(x2, screenwidth - 1),
             std::min(y2, screenheight - 1));
}

// Runs its own message loop until the left button is released, so the click that opened it does
// not return before then.
void BrushPopup(int32_t n) {
  tbrush* b = BrushAt(n);
  if (b == nullptr) return;
  int32_t mx, my, x1, y1, x2, y2;
  GetMousePos(mx, my);
  BrushPopupBox(n, mx, my, x1, y1, x2, y2);
  tsavedscreen saved = SaveUnder(x1, y1, x2, y2);
  if (b->animated) LoadAnimatedFrames(n);
  int32_t frame = 1;
  // Spacing doubles as the animation's pace: spacing 10 holds a frame for 5 * 10 = 50 ms, and 0
  // counts as 1 so that the loop still sleeps.
  const int32_t delay = b->spacing == 0 ? 1 : b->spacing;
  // The box can reach beyond the clicked window, and DrawBrushPopup limits its loops to cliprect,
  // so a narrower clip would cut the brush.
  ResetClip();
  DrawBrushPopup(n, frame, x1, y1, x2, y2);
  ShowBox(x1, y1, x2, y2);
  while (MouseButton(1) && !quitrequested) {
    ProcessPendingMessages();
    // Messages just handled may have changed the brush table, so the pointer is fetched again; the
    // break still leads to the restore below.
    b = BrushAt(n);
    if (b == nullptr) break;
    if (b->animated && b->framecount > 1) {
      // Frames count from 1 and wrap: with three frames the order is 1, 2, 3, 1.
      frame = frame >= b->framecount ? 1 : frame + 1;
      DelayMs(5 * delay);
      DrawBrushPopup(n, frame, x1, y1, x2, y2);
      ShowBox(x1, y1, x2, y2);
    } else {
      DelayMs(5);
    }
  }
  RestoreUnder(saved);
  ReleaseAnimatedFrames(0);
}

void PatternPopup(int32_t n) {
  if (n < 1 || n > PatternCount() || !LoadPatternPixels(n)) return;
  const tpattern& p = PatternTable[n - 1];
  // Three bytes a pixel must be there for the whole pattern before the loops below index them.
  if (p.width <= 0 || p.height <= 0 ||
      p.pixels.size() < static_cast<size_t>(p.width) * p.height * 3)
    return;
  int32_t mx, my;
  GetMousePos(mx, my);
  int32_t x1 = mx - p.width / 2, y1 = my - p.height / 2;
  int32_t x2 = x1 + p.width - 1, y2 = y1 + p.height - 1;
  // On a screen 1000 wide, a box from 950 to 1049 moves by -50 to 900..999. The inner min limits
  // the move left to x1, so a pattern wider than the screen starts at 0 and hangs over on the
  // right.
  const int32_t dx = std::max(0, -x1) - std::max(0, std::min(x2 - (screenwidth - 1), x1));
  const int32_t dy = std::max(0, -y1) - std::max(0, std::min(y2 - (screenheight - 1), y1));
  x1 += dx, x2 += dx, y1 += dy, y2 += dy;
  tsavedscreen saved = SaveUnder(x1, y1, x2, y2);
  ResetClip();
  PushClip(x1, y1, x2, y2);
  // The limits are the clip in pattern coordinates, so pixels outside it are not worked out at
  // all.
  for (int32_t j = std::max(0, cliprect.y1 - y1); j <= std::min(p.height - 1, cliprect.y2 - y1);
       ++j)
    for (int32_t i = std::max(0, cliprect.x1 - x1); i <= std::min(p.width - 1, cliprect.x2 - x1);
         ++i) {
      const uint8_t* px = p.pixels.data() + (static_cast<size_t>(j) * p.width + i) * 3;
      // The dither position follows the pattern's own pixels, not the screen's, so the look does
      // not depend on where the box lands.
      ditherx = i, dithery = j;
      putpixel(x1 + i, y1 + j, rgbtocolordither(px[0], px[1], px[2]));
    }
  PopClip();
  // The box has no margin: the bevel comes after the pixels and covers the pattern's outermost
  // ones.
  DrawRaisedBevel(x1, y1, x2, y2);
  ShowBox(x1, y1, x2, y2);
  while (MouseButton(1) && !quitrequested) processmessages();
  RestoreUnder(saved);
}

void RedrawClicked() {
  if (Open(dispatchwindow)) DrawWindow(dispatchwindow);
}
}  // namespace

void DrawBrushList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = BrushCount();
  if (count == 0) return;
  const int32_t rows = (y2 - y1 + 1) / cell;
  StoreRows(brushrowsfield, rows);
  // Keeps the last page full: 50 brushes in 4 rows of 6 allow 50 - 24 + 1 = 27 at most. The test
  // for 2 must follow, since a short list gives a value below it.
  if (FirstBrush + brushcolumns * rows - 1 > count) FirstBrush = count - brushcolumns * rows + 1;
  if (FirstBrush < 2) FirstBrush = 2;
  Cell(x1, y1, DrawBrushPreview, 1, ActiveBrush == 1);
  int32_t drawn = 0;
  // The first row is drawn even in an area lower than a cell; further rows need their whole
  // height.
  for (int32_t k = 0, y = y1; k == 0 || y + cell <= y2; ++k, y += cell)
    for (int32_t j = 0; j < brushcolumns; ++j) {
      const int32_t n = FirstBrush + brushcolumns * k + j;
      if (n > count) break;
      Cell(x1 + brushrowleft + cell * j, y, DrawBrushPreview, n, n == ActiveBrush);
      ++drawn;
    }
  // Counted from the cells really drawn: 50 brushes with 24 drawn give 27, and a list that fits
  // gives 2.
  LastFirstBrush = std::max(2, count - drawn + 1);
}

// The point is relative to the list's top left corner, where brush 1's cell lies.
void ClickBrushList(int32_t x, int32_t y) {
  const int32_t count = BrushCount();
  if (count == 0) return;
  int32_t n = 0;
  if (InCell(x, y, 0, 0)) n = 1;
  const int32_t rows = StoredRows(dispatchwindow, brushrowsfield);
  for (int32_t k = 0; n == 0 && k < rows; ++k)
    for (int32_t j = 0; j < brushcolumns; ++j) {
      const int32_t i = FirstBrush + brushcolumns * k + j;
      if (i <= count && InCell(x, y, brushrowleft + cell * j, cell * k)) {
        n = i;
        break;
      }
    }
  tbrush* b = BrushAt(n);
  if (b == nullptr) return;
  // Set before the test for the active brush, so clicking that one again also brings back its own
  // spacing.
  BrushSpacing = b->spacing;
  if (n == ActiveBrush) {
    if (b->width > 22 || b->height > 22) BrushPopup(n);
    return;
  }
  SetActiveBrush(n);
  RedrawClicked();
}

void DrawPatternList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = PatternCount();
  if (count == 0) return;
  const int32_t rows = (y2 - y1 + 1) / cell;
  StoreRows(patternrowsfield, rows);
  // Same clamp as for the brushes, but from 1 and with seven columns: 30 patterns in 3 rows allow
  // 30 - 21 + 1 = 10.
  if (FirstPattern + patterncolumns * rows - 1 > count)
    FirstPattern = count - patterncolumns * rows + 1;
  if (FirstPattern < 1) FirstPattern = 1;
  int32_t drawn = 0;
  for (int32_t k = 0, y = y1; k == 0 || y + cell <= y2; ++k, y += cell)
    for (int32_t j = 0; j < patterncolumns; ++j) {
      const int32_t n = FirstPattern + patterncolumns * k + j;
      if (n > count) break;
      Cell(x1 + cell * j, y, DrawPatternPreview, n, n == ActivePattern);
      ++drawn;
    }
  LastFirstPattern = std::max(1, count - drawn + 1);
}

void ClickPatternList(int32_t x, int32_t y) {
  const int32_t count = PatternCount();
  if (count == 0) return;
  int32_t n = 0;
  // Patterns keep their row count in a field of their own, so a window holding both lists does not
  // mix them.
  const int32_t rows = StoredRows(dispatchwindow, patternrowsfield);
  for (int32_t k = 0; n == 0 && k < rows; ++k)
    for (int32_t j = 0; j < patterncolumns; ++j) {
      const int32_t i = FirstPattern + patterncolumns * k + j;
      if (i <= count && InCell(x, y, cell * j, cell * k)) {
        n = i;
        break;
      }
    }
  if (n == 0) return;
  const tpattern& p = PatternTable[n - 1];
  if (n == ActivePattern) {
    if (p.width > 22 || p.height > 22) PatternPopup(n);
    return;
  }
  ActivePattern = n;
  RedrawClicked();
}

void BrushPopupBox(int32_t n, int32_t mx, int32_t my, int32_t& x1, int32_t& y1, int32_t& x2,
                   int32_t& y2) {
  const tbrush* b = BrushAt(n);
  const int32_t w = b != nullptr ? b->width : 0, h = b != nullptr ? b->height : 0;
  x1 = mx - (w / 2 + 3), y1 = my - (h / 2 + 3);
  // The edges are inclusive and leave 3 pixels around the brush: width 40 at mx 100 gives 77 to
  // 122, with the brush at 80 to 119.
  x2 = x1 + w + 5, y2 = y1 + h + 5;
  // Onto the screen first at the top left, then back from the right and
  // bottom: a box wider than the screen ends with its right edge on it.
  const int32_t dx = std::max(0, -x1), dy = std::max(0, -y1);
  x1 += dx, x2 += dx, y1 += dy, y2 += dy;
  // Measured after the first move. On a screen 1000 wide, a brush of 1200 at mx 500 goes from
  // -103..1102 to 0..1205 and then to -206..999.
  const int32_t ex = std::max(0, x2 - (screenwidth - 1)), ey = std::max(0, y2 - (screenheight - 1));
  x1 -= ex, x2 -= ex, y1 -= ey, y2 -= ey;
}

void DrawBrushPopup(int32_t n, int32_t frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tbrush* b = BrushAt(n);
  if (b == nullptr) return;
  // The background is laid again for each frame, because the pixels below are blended and would
  // otherwise build up over the previous frame.
  if (drawbackgroundhook != nullptr) drawbackgroundhook(x1, y1, x2, y2);
  else bar(x1, y1, x2, y2, BackgroundColor);
  DrawRaisedBevel(x1, y1, x2, y2);
  const int32_t w = b->width, h = b->height, bytes = b->fullcolor ? 4 : 1;
  const std::vector<uint8_t>* src = &b->mask;
  // A frame number without loaded pixels falls back to the mask.
  if (b->animated && frame >= 1 && frame <= static_cast<int32_t>(b->frames.size()))
    src = &b->frames[frame - 1];
  if (w <= 0 || h <= 0 || src->size() < static_cast<size_t>(w) * h * bytes) return;
  // The table's meaning: a mask byte is paint (255 full), a full-colour
  // pixel's fourth byte a transparency (255 none), as the previews read it.
  const int32_t i1 = std::max(0, cliprect.x1 - (x1 + 3)),
                i2 = std::min(w - 1, cliprect.x2 - (x1 + 3));
  const int32_t j1 = std::max(0, cliprect.y1 - (y1 + 3)),
                j2 = std::min(h - 1, cliprect.y2 - (y1 + 3));
  for (int32_t j = j1; j <= j2; ++j)
    for (int32_t i = i1; i <= i2; ++i) {
      const uint8_t* px = src->data() + (static_cast<size_t>(j) * w + i) * bytes;
      // Transparency is turned into coverage, so 255 leaves the background and 0 covers it; a mask
      // brush paints black by its mask byte.
      if (b->fullcolor) BlendTargetPixel(x1 + 3 + i, y1 + 3 + j, px[0], px[1], px[2], 255 - px[3]);
      else BlendTargetPixel(x1 + 3 + i, y1 + 3 + j, 0, 0, 0, px[0]);
    }
}
}  // namespace tobra
