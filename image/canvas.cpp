// Image area drawing: the canvas transfer at every zoom and the partial
// redraw DrawImageArea with its own off-screen target for covered views.
#include "image/canvas.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/colorops_simd.h"
#include "helpers/rowhelpers.h"
#include "image/compositor.h"
#include "image/display.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_pool.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_offscreen.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

std::atomic<int64_t> videospeedms{0};
std::atomic<int64_t> videospeedbytes{0};
trect lastdrawnrect;
void (*imageareaoverlayhook)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t) = nullptr;

namespace {

// Scratch rows of every transfer on its thread: grown when a wider view
// needs more, never allocated per row.
thread_local std::vector<uint32_t> sourcerow, secondrow, expandedrow;

// The composite pixels a reduced transfer reads before its rows are shared
// among the pool's threads: below, handing them out costs more than it saves.
constexpr int64_t sharedreducepixels = int64_t(1) << 20;

uint32_t* Scratch(std::vector<uint32_t>& v, int64_t pixels) {
  if (int64_t(v.size()) < pixels) v.resize(size_t(pixels));
  return v.data();
}

// Where a view lies on the drawing target and what it shows.
struct tview {
  int32_t ox, oy;  // target position of the view's top-left pixel
  int32_t sx, sy;  // scroll position (never negative here)
  int32_t zoom;
  int32_t width, height;  // the image
  int32_t handle;
  bool converted;
  bool sample;  // reduced views: the block's first pixel instead of the mean
  // The web optimiser's preview holds red, green, blue (the layers' order);
  // the composites hold blue first.
  bool redfirst = false;
  // Screen position of the target's (0, 0): the dither phase follows the
  // screen, so a window drawn off-screen and a partial redraw agree.
  int32_t screendx = 0, screendy = 0;
};

uint8_t* TargetAt(int32_t x, int32_t y) {
  return rowstarts[size_t(y)] + int64_t(x) * bytesperpixel;
}

// Converts count composite pixels into the target at (x, y).
void ConvertRow(const tview& v, const uint32_t* pixels, int32_t count, int32_t x, int32_t y) {
  ditherx = x + v.screendx;
  dithery = y + v.screendy;
  int32_t offset = 0;
  const uint8_t* source = reinterpret_cast<const uint8_t*>(pixels);
  if (v.redfirst) {
    static thread_local std::vector<uint8_t> swapped;
    swapped.assign(source, source + int64_t(count) * 4);
    for (int32_t i = 0; i < count; ++i)
      std::swap(swapped[size_t(i) * 4], swapped[size_t(i) * 4 + 2]);
    source = swapped.data();
  }
  DitherRowToScreen(0, offset, count * 4, 0, source, TargetAt(x, y));
}

// Reads count pixels of composite row `row` from pixel col; what lies
// outside the composite reads as black.
void ReadPixels(const tview& v, int32_t row, int32_t col, int32_t count, uint32_t* dest) {
  std::memset(dest, 0, size_t(count) * 4);
  if (row < 0 || row >= v.height || col >= v.width) return;
  const int32_t n = std::min(count, v.width - col);
  if (n > 0) MemoryRowRead(col * 4, row, (col + n) * 4 - 1, v.handle, dest);
}

void TransferActual(const tview& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t n = x2 - x1 + 1;
  for (int32_t y = y1; y <= y2; ++y) {
    const int32_t row = v.sy + (y - v.oy);
    const int32_t col = v.sx + (x1 - v.ox);
    const int32_t count = std::max(0, std::min(n, v.width - col));
    if (!v.converted) {
      if (count < n) std::memset(TargetAt(x1, y), 0, size_t(n) * 4);
      if (count > 0) MemoryRowRead(col * 4, row, (col + count) * 4 - 1, v.handle, TargetAt(x1, y));
    } else {
      uint32_t* buf = Scratch(sourcerow, n);
      ReadPixels(v, row, col, n, buf);
      ConvertRow(v, buf, n, x1, y);
    }
  }
}

void TransferMagnified(const tview& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t z = v.zoom, n = x2 - x1 + 1;
  const int32_t start = v.sx + (x1 - v.ox);
  const int32_t col0 = start / z, phase = start % z;
  const int32_t sourcecount = (phase + n + z - 1) / z;
  uint32_t* src = Scratch(sourcerow, sourcecount);
  uint32_t* expanded = Scratch(expandedrow, int64_t(sourcecount) * z);
  int32_t shownrow = -1;
  for (int32_t y = y1; y <= y2; ++y) {
    const int32_t row = (v.sy + (y - v.oy)) / z;
    if (row == shownrow && !v.converted) {
      // The other rows of a block repeat the screen row above.
      std::memcpy(TargetAt(x1, y), TargetAt(x1, y - 1), size_t(n) * 4);
      continue;
    }
    if (row != shownrow) {
      ReadPixels(v, row, col0, sourcecount, src);
      RepeatValues(src, sourcecount, z, expanded);
      shownrow = row;
    }
    if (v.converted) ConvertRow(v, expanded + phase, n, x1, y);
    else std::memcpy(TargetAt(x1, y), expanded + phase, size_t(n) * 4);
  }
}

// View pixels of a reduced row (count of them from composite column x0,
// row y0) from rows copied out of the store.
void ReduceCopied(const tview& v, int32_t y0, int32_t x0, int32_t count, uint32_t* dest) {
  const int32_t p = -v.zoom;
  uint32_t* row0 = Scratch(sourcerow, int64_t(count) * p);
  uint32_t* row1 = Scratch(secondrow, int64_t(count) * p);
  ReadPixels(v, y0, x0, count * p, row0);
  if (v.sample) {
    GatherStrided(row0, count, p, dest);
  } else {
    ReadPixels(v, y0 + p / 2, x0, count * p, row1);
    HalveRows(reinterpret_cast<uint8_t*>(row0), reinterpret_cast<uint8_t*>(row1), count, p,
              reinterpret_cast<uint8_t*>(dest));
  }
}

void TransferReducedRows(const tview& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t p = -v.zoom, n = x2 - x1 + 1;
  const int32_t x0 = (v.sx + (x1 - v.ox)) * p;
  // The view pixels whose blocks lie wholly inside the composite's columns
  // are reduced from its pages in place when no block straddles a page
  // strip; the rest (black beyond the composite) from copied rows.
  const int32_t inside =
      (mempagewidth / 4) % p == 0 && x0 < v.width ? std::min(n, (v.width - x0) / p) : 0;
  const int32_t second = v.sample ? 0 : p / 2;
  // All view rows whose rows lie in one page row are reduced in one pass
  // over its pages, strip by strip: each page is read from top to bottom.
  uint32_t* out = Scratch(expandedrow, int64_t(n) * (v.converted ? mempagerows : 1));
  for (int32_t y = y1; y <= y2;) {
    const int32_t y0 = (v.sy + (y - v.oy)) * p;
    const bool inplace =
        inside > 0 && y0 >= 0 && y0 + second < v.height && y0 % mempagerows + second < mempagerows;
    int32_t rows = 1;
    if (inplace)
      while (y + rows <= y2 && y0 % mempagerows + rows * p + second < mempagerows &&
             y0 + rows * p + second < v.height)
        ++rows;
    const auto dest = [&](int32_t j) {
      return v.converted ? out + int64_t(j) * n : reinterpret_cast<uint32_t*>(TargetAt(x1, y + j));
    };
    int32_t done = 0;
    if (inplace) {
      const auto reduce = [&](const tmemrowpiece& piece) {
        const int32_t k = piece.offset / 4 / p, count = piece.count / 4 / p;
        for (int32_t j = 0; j < rows; ++j) {
          const uint8_t* row0 = piece.bytes + int64_t(j) * p * piece.stride;
          if (v.sample)
            GatherStrided(reinterpret_cast<const uint32_t*>(row0), count, p, dest(j) + k);
          else
            HalveRowsAhead(row0, row0 + int64_t(second) * piece.stride, count, p,
                           reinterpret_cast<uint8_t*>(dest(j) + k),
                           j + 1 < rows ? int64_t(p) * piece.stride : 0);
        }
      };
      // A page that cannot be had: the copied rows redo the whole rows.
      if (MemoryRowInPlace(v.handle, x0 * 4, y0, (x0 + inside * p) * 4 - 1, false, reduce))
        done = inside;
    }
    for (int32_t j = 0; j < rows; ++j) {
      if (done < n) ReduceCopied(v, y0 + j * p, x0 + done * p, n - done, dest(j) + done);
      if (v.converted) ConvertRow(v, dest(j), n, x1, y + j);
    }
    y += rows;
  }
}

// Each view row of a reduced view is made from its own composite rows, so
// the rows of a large one are shared among the pool's threads in bands
// (the dithering of a converted view keeps its position on one thread).
void TransferReduced(const tview& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t p = -v.zoom, rows = y2 - y1 + 1;
  const int32_t threads = RenderThreads();
  if (v.converted || threads < 2 || rows < 2 ||
      int64_t(x2 - x1 + 1) * rows * p * p < sharedreducepixels) {
    TransferReducedRows(v, x1, y1, x2, y2);
    return;
  }
  // Bands of the view rows one page row of the composite holds.
  const int32_t band = std::max(1, mempagerows / p), parts = (rows + band - 1) / band;
  PoolFor(parts, threads, [&](int32_t part, int32_t) {
    const int32_t first = y1 + part * band;
    TransferReducedRows(v, x1, first, x2, std::min(y2, first + band - 1));
  });
}

// Fills x1..y2 of the target (inside the view) with what the view shows.
void Transfer(const tview& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 > x2 || y1 > y2 || v.handle == 0) return;
  const uint64_t started = ClockTicks();
  if (v.zoom == 0) TransferActual(v, x1, y1, x2, y2);
  else if (v.zoom > 0) TransferMagnified(v, x1, y1, x2, y2);
  else TransferReduced(v, x1, y1, x2, y2);
  if (v.zoom == 0) {
    videospeedms += int64_t(ClockTicks() - started);
    videospeedbytes += int64_t(x2 - x1 + 1) * (y2 - y1 + 1) * 4;
  }
}

tview ViewOf(int32_t image, int32_t ox, int32_t oy, int32_t handle, bool converted) {
  const timage& img = images[image];
  // A negative scroll position (a narrow skin's scroll bar, an auto-scroll
  // against a negative maximum) would read before the composite.
  return tview{ox,
               oy,
               std::max(img.scrollx, 0),
               std::max(img.scrolly, 0),
               img.zoom,
               img.width,
               img.height,
               handle,
               converted,
               false,
               handle != 0 && handle == img.optimview};
}

bool DirectScreen() { return bytesperpixel == 4 && !IsRGB && !IsRGBEndian; }

// True when a window above the document window on this workspace overlaps
// the rectangle.
bool Covered(int32_t doc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool subtract) {
  bool covered = false;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (i == doc || !w.inuse || w.hidden || w.minimised) continue;
    if (!WindowAbove(i, doc)) continue;
    if (!OnCurrentWorkspace(w)) continue;
    if (w.x2 < x1 || w.x1 > x2 || w.y2 < y1 || w.y1 > y2) continue;
    covered = true;
    if (subtract) SubtractVisibleRect(w.x1 - x1, w.y1 - y1, w.x2 - x1, w.y2 - y1);
  }
  return covered;
}

}  // namespace

int32_t CanvasSource(int32_t image, bool& converted) {
  const timage& img = images[image];
  int32_t source = img.preview;
  if (img.viewmode == viewtabbed &&
      (img.viewtab == viewtaboptimized || (img.viewtab == viewtabpreview && img.optimpane == 1)))
    source = img.optimview;
  if (source == 0 || source == img.preview) {
    converted = !DirectScreen();
    return img.preview;
  }
  converted = true;
  return source;
}

void DrawCanvasImage(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t screendx, int32_t screendy) {
  bool converted = false;
  const int32_t handle = CanvasSource(image, converted);
  tview v = ViewOf(image, x1, y1, handle, converted);
  v.screendx = screendx, v.screendy = screendy;
  Transfer(v, std::max({x1, cliprect.x1, 0}), std::max({y1, cliprect.y1, 0}),
           std::min({x2, cliprect.x2, maxx}), std::min({y2, cliprect.y2, maxy}));
}

void DrawImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  const timage& img = images[image];
  const int32_t doc = img.window;
  if (doc < 1 || doc > maxwindows || !windows[doc].inuse || img.preview == 0) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 >= img.width || y1 >= img.height || x2 < 0 || y2 < 0) return;
  if (img.zoom < 0) x1 += img.zoom, y1 += img.zoom, x2 -= img.zoom, y2 -= img.zoom;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  trect r;
  ImageToScreen(image, x1, y1, r.x1, r.y1);
  ImageToScreen(image, x2, y2, r.x2, r.y2);
  if (img.zoom > 0) r.x2 += img.zoom - 1, r.y2 += img.zoom - 1;
  const twinrecord& w = windows[doc];
  r.x1 = std::max(r.x1, w.x1 + w.viewx1), r.y1 = std::max(r.y1, w.y1 + w.viewy1);
  r.x2 = std::min(r.x2, w.x1 + w.viewx2), r.y2 = std::min(r.y2, w.y1 + w.viewy2);
  if (r.x1 > r.x2 || r.y1 > r.y2) return;

  const bool inside =
      r.x1 >= workarea.x1 && r.y1 >= workarea.y1 && r.x2 <= workarea.x2 && r.y2 <= workarea.y2;
  const bool offscreen = (!inside || Covered(doc, r.x1, r.y1, r.x2, r.y2, false)) &&
                         BeginOffscreen(r.x2 - r.x1 + 1, r.y2 - r.y1 + 1) != nullptr;
  const int32_t dx = offscreen ? r.x1 : 0, dy = offscreen ? r.y1 : 0;
  if (offscreen) {
    const int32_t wd = r.x2 - r.x1 + 1, ht = r.y2 - r.y1 + 1;
    ResetVisibleRects(wd, ht);
    SubtractVisibleRect(0, 0, workarea.x1 - r.x1 - 1, ht - 1);
    SubtractVisibleRect(0, 0, wd - 1, workarea.y1 - r.y1 - 1);
    SubtractVisibleRect(workarea.x2 - r.x1 + 1, 0, wd - 1, ht - 1);
    SubtractVisibleRect(0, workarea.y2 - r.y1 + 1, wd - 1, ht - 1);
    Covered(doc, r.x1, r.y1, r.x2, r.y2, true);
  }
  const int32_t tx1 = r.x1 - dx, ty1 = r.y1 - dy, tx2 = r.x2 - dx, ty2 = r.y2 - dy;
  PushClip(tx1, ty1, tx2, ty2);
  int32_t handle = img.preview;
  bool converted = !DirectScreen();
  if (img.viewmode == viewtabbed && img.viewtab != viewtaboriginal && img.optimview)
    handle = img.optimview, converted = true;
  tview v = ViewOf(image, w.x1 + w.viewx1 - dx, w.y1 + w.viewy1 - dy, handle, converted);
  v.sample = true;
  v.screendx = dx, v.screendy = dy;
  Transfer(v, std::max(tx1, 0), std::max(ty1, 0), std::min(tx2, maxx), std::min(ty2, maxy));
  // Overlays: guides at zoom 0 and above, the other units' at zoom 0 and
  // (slices and maps) above it; reduced views show none.
  if (img.zoom >= 0) {
    DrawGuides(image, v.ox, v.oy, v.ox + (w.viewx2 - w.viewx1), v.oy + (w.viewy2 - w.viewy1));
    // The view position at the target's first pixel: magnified views need
    // the offset inside the first image pixel, which an image point loses.
    const int32_t vx = std::max(img.scrollx, 0) + r.x1 - (w.x1 + w.viewx1);
    const int32_t vy = std::max(img.scrolly, 0) + r.y1 - (w.y1 + w.viewy1);
    if (imageareaoverlayhook) imageareaoverlayhook(image, tx1, ty1, tx2, ty2, vx, vy);
  }
  PopClip();
  if (offscreen) {
    BlitVisibleRects(r.x1, r.y1);
    EndOffscreen();
    ClearVisibleRects();
  }
  lastdrawnrect = r;
  if (screenupdate) updaterect(r.x1, r.y1, r.x2, r.y2);
  screenupdate = 1;
}

void ShowImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  InvalidateImageArea(image, x1, y1, x2, y2, y2 - y1 + 1);
  if (areaaccepted) CompositeImage(image);
  renderrowsperstep[image] = 512;
  DrawImageArea(image, x1, y1, x2, y2);
}

}  // namespace tobra
