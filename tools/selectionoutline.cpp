#include "tools/selectionoutline.h"

#include <algorithm>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"

namespace tobra {

toutlinecache selectionoutline;
int32_t outlinephase = 0;
int64_t outlinebuilds = 0;

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

bool HasWindow(const timage& img) {
  return img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse;
}

// Drops the map and draws the window it lay on, so no dashes stay behind.
void DropAndRedraw() {
  if (selectionoutline.map == nullptr) return;
  const int32_t owner = selectionoutline.image;
  FreeSelectionOutline();
  if (LiveImage(owner) && HasWindow(images[owner])) DrawWindow(images[owner].window);
}

// The view's rectangle on the screen.
trect ViewRect(const twinrecord& w) {
  return {w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2};
}

// The mask row of image row iy over image columns cx1..cx2 (0 outside the
// mask), scaled to the screen columns through cols (image column of each
// screen column, relative to cx1).
void FetchOutlineRow(const timage& img, int32_t image, int32_t iy, int32_t cx1, int32_t cx2,
                     const std::vector<int32_t>& cols, std::vector<uint8_t>& span,
                     std::vector<uint8_t>& out) {
  std::fill(span.begin(), span.end(), uint8_t(0));
  const int32_t ry = iy - img.sely;
  if (ry >= 0 && ry < img.selheight) {
    const int32_t a = std::max(cx1, img.selx), b = std::min(cx2, img.selx + img.selwidth - 1);
    if (a <= b) SelectionRowGet(image, a, iy, b, span.data() + (a - cx1));
  }
  for (size_t p = 0; p < cols.size(); ++p) out[p] = span[size_t(cols[p])];
}

// Zeroes the map under a window that lies over the document window.
void ClearOutlineUnderWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  toutlinecache& c = selectionoutline;
  x1 = std::max(x1, c.x1), y1 = std::max(y1, c.y1);
  x2 = std::min(x2, c.x2), y2 = std::min(y2, c.y2);
  if (x1 > x2 || y1 > y2) return;
  const int32_t width = c.x2 - c.x1 + 1;
  for (int32_t y = y1; y <= y2; ++y)
    std::fill_n(c.map + size_t(y - c.y1) * width + (x1 - c.x1), x2 - x1 + 1, uint8_t(0));
}

}  // namespace

void FreeSelectionOutline() {
  if (selectionoutline.map) MemFree(selectionoutline.map);
  selectionoutline = toutlinecache{};
}

void BuildSelectionOutline(int32_t image) {
  if (!LiveImage(image) || !HasWindow(images[image])) return DropAndRedraw();
  const timage& img = images[image];
  if (!img.hasselection || img.selection == 0 || img.selwidth <= 0 || img.selheight <= 0 ||
      img.edittarget == editselection)
    return DropAndRedraw();
  if (img.viewmode == viewtabbed && img.viewtab >= viewtabpreview) return DropAndRedraw();
  const twinrecord& w = windows[img.window];
  const trect v = ViewRect(w);
  if (v.x2 < v.x1 || v.y2 < v.y1) return DropAndRedraw();
  int32_t ix1, iy1, ix2, iy2, sx1, sx2, unused;
  int32_t sy1 = v.y1, sy2 = v.y2;
  ScreenToImage(image, v.x1, v.y1, ix1, iy1);
  ScreenToImage(image, v.x2, v.y2, ix2, iy2);
  // Whole image pixels across.
  ImageToScreen(image, ix1, iy1, sx1, unused);
  ImageToScreen(image, ix2, iy2, sx2, unused);
  if (img.zoom > 1) sx2 += img.zoom - 1, sy2 += img.zoom - 1;
  toutlinecache& c = selectionoutline;
  if (c.map && c.image == image && c.ix1 == ix1 && c.iy1 == iy1 && c.ix2 == ix2 && c.iy2 == iy2 &&
      c.zoom == img.zoom && c.x1 == sx1 && c.y1 == sy1 && c.x2 == sx2 && c.y2 == sy2)
    return;
  FreeSelectionOutline();
  const int32_t width = sx2 - sx1 + 1, height = sy2 - sy1 + 1;
  if (width <= 0 || height <= 0) return;
  uint8_t* map = nullptr;
  MemAlloc(map, int64_t(width) * height);
  ++outlinebuilds;
  c = {map, image, ix1, iy1, ix2, iy2, img.zoom, sx1, sy1, sx2, sy2};

  // The image column of each screen column, one more on either side.
  std::vector<int32_t> cols(size_t(width) + 2);
  int32_t cx1 = 0, cx2 = 0;
  for (int32_t p = 0; p < width + 2; ++p) {
    int32_t ix, iy;
    ScreenToImage(image, sx1 - 1 + p, sy1, ix, iy);
    cols[size_t(p)] = ix;
    cx1 = p == 0 ? ix : std::min(cx1, ix), cx2 = p == 0 ? ix : std::max(cx2, ix);
  }
  for (int32_t& col : cols) col -= cx1;
  std::vector<uint8_t> span(size_t(cx2 - cx1 + 1));
  // A ring of the rows above, at and below the screen row.
  std::vector<uint8_t> ring[3];
  int32_t ringrow[3];
  for (auto& r : ring) r.resize(cols.size());
  auto imagerow = [&](int32_t y) {
    int32_t ix, iy;
    ScreenToImage(image, sx1, y, ix, iy);
    return iy;
  };
  for (int32_t k = 0; k < 3; ++k) {
    ringrow[k] = imagerow(sy1 - 1 + k);
    FetchOutlineRow(img, image, ringrow[k], cx1, cx2, cols, span, ring[k]);
  }
  int32_t up = 0, mid = 1, down = 2;
  for (int32_t y = sy1; y <= sy2; ++y) {
    const uint8_t *u = ring[up].data(), *m = ring[mid].data(), *d = ring[down].data();
    uint8_t* out = map + size_t(y - sy1) * width;
    for (int32_t p = 0; p < width; ++p) {
      const bool edge =
          m[p + 1] != 0 && (m[p] == 0 || m[p + 2] == 0 || u[p + 1] == 0 || d[p + 1] == 0);
      out[p] = edge ? uint8_t(((p + y) & 7) + 1) : 0;
    }
    if (y == sy2) break;
    // The next row below: a row of the same image row is copied, not read.
    const int32_t next = imagerow(y + 2);
    std::swap(up, mid), std::swap(mid, down);
    if (next == ringrow[mid]) {
      ring[down] = ring[mid];
    } else {
      FetchOutlineRow(img, image, next, cx1, cx2, cols, span, ring[down]);
    }
    ringrow[down] = next;
  }
  // Nothing is drawn over the windows that lie above the document window.
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& o = windows[i];
    if (i == img.window || !o.inuse || o.minimised || o.hidden || !OnCurrentWorkspace(o)) continue;
    if (WindowAbove(i, img.window)) ClearOutlineUnderWindow(o.x1, o.y1, o.x2, o.y2);
  }
}

bool MarchingAntsShown(int32_t image) {
  return LiveImage(image) && selectionoutline.map != nullptr && selectionoutline.image == image &&
         HasWindow(images[image]);
}

void DrawMarchingAnts(int32_t image) {
  if (!MarchingAntsShown(image)) return;
  const timage& img = images[image];
  outlinephase += 2;
  if (outlinephase > 7) outlinephase = 0;
  const toutlinecache& c = selectionoutline;
  const trect v = ViewRect(windows[img.window]);
  PushClip(v.x1, v.y1, v.x2, v.y2);
  putdashmask(c.x1, c.y1, c.x2, c.y2, c.map, rgbtocolor(128, 128, 128), whitecolor, outlinephase);
  PopClip();
  updaterect(std::max(c.x1, v.x1), std::max(c.y1, v.y1), std::min(c.x2, v.x2),
             std::min(c.y2, v.y2));
}

void RefreshSelectionOutline() {
  FreeSelectionOutline();
  const int32_t image = ActiveToolImage();
  BuildSelectionOutline(image);
  DrawMarchingAnts(image);
}

void DrawOutlineAfterWindow(int32_t window) {
  if (window < 1 || window > maxwindows) return;
  const int32_t image = windows[window].image;
  if (!LiveImage(image) || !images[image].hasselection) return;
  BuildSelectionOutline(image);
  DrawMarchingAnts(image);
}

namespace {

const tcommand outlinecommands[] = {
    {"BuildSelectionOutline", BuildSelectionOutline, nullptr},
    {"DrawMarchingAnts", DrawMarchingAnts, nullptr},
};

}  // namespace

void SelectionOutlineInit() {
  RegisterCommands(outlinecommands);
  freeselectionoutlinehook = FreeSelectionOutline;
  menutickhook = RefreshSelectionOutline;
  documentafterdrawhook = DrawOutlineAfterWindow;
}

}  // namespace tobra
