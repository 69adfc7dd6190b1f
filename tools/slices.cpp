/*
 * Keeps each image's array of slices, inclusive pixel rectangles numbered from 1, and edits and
 * paints them. AddSlice and RemoveSlice are where the array grows and shrinks; CutSlice and
 * SlicesFromGuides build on them, and both the active slice number and the web tools' current
 * settings are shared with them. SliceToolClick sends a press to DrawSlice, which drags out a
 * rectangle and cuts it in, or to the edit mode, which selects a slice or hands a grabbed handle
 * to resizeslice. DrawSlicesOverlay paints the result over the document view. Undo is recorded by
 * the two mouse drags, before they change anything.
 */
#include "tools/slices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/docwindow.h"
#include "image/canvas.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/objecttexts.h"
#include "tools/overlays.h"
#include "tools/panning.h"
#include "tools/proc3.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

// The callers test these for nil first, so slices can be made, named and drawn without a format
// table, just without extension, format name or parameters.
std::string (*webformatextensionshook)(int32_t format) = nullptr;
std::string (*webformatnamehook)(int32_t format) = nullptr;
const tparameter* (*webformatparamshook)(int32_t format, int32_t& count) = nullptr;
void (*selectslicehook)(int32_t image, int32_t slice, bool update) = nullptr;

namespace {

// Image numbers start at 1; the range is tested before the array is indexed.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void RedrawDocument(int32_t image) {
  const int32_t w = images[image].window;
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

// Marks the document as modified, stamps the time of the change, and has the layer panel and the
// document's window redrawn.
void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  RedrawDocument(image);
}

uint32_t Device(const int32_t (&rgb)[3]) {
  return rgbtocolor(rgb[0] & 255, rgb[1] & 255, rgb[2] & 255);
}

// Frees the blocks a slice owns but not the record itself, which lies inside the image's array;
// RemoveSlice then closes the gap.
void FreeSlice(tslice& s) {
  MemFree(s.texts);
  MemFree(s.list1);
  MemFree(s.list2);
  ParametersFree(s.settings.params);
}

}  // namespace

bool AddSlice(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Live(image)) return false;
  timage& img = images[image];
  // Both corners belong to the rectangle, so in an image 100 wide x1 = 100 is already outside
  // while x1 = 99 still gives one column. CutSlice and SlicesFromGuides rely on this refusal of
  // empty rectangles.
  if (x2 < x1 || y2 < y1 || x1 >= img.width || y1 >= img.height || x2 < 0 || y2 < 0) return false;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  if (img.slicecount < 0 || !img.slices) img.slicecount = 0;
  // The comparison comes after the clamping, so a rectangle that reaches past the image also
  // counts as a copy of its clamped self.
  for (int32_t k = 0; k < img.slicecount; ++k) {
    const tslice& s = img.slices[k];
    if (s.x1 == x1 && s.y1 == y1 && s.x2 == x2 && s.y2 == y2) return false;
  }
  const int64_t size = int64_t(sizeof(tslice));
  MemGrow(img.slices, (img.slicecount + 1) * size);
  // The reference is taken only after the array has grown, since growing may move it. The new
  // record is raw memory, and zeroing it leaves fields not set below, such as the estimated size,
  // at zero.
  tslice& s = img.slices[img.slicecount];
  ZeroMem(&s, size);
  ++img.slicecount;
  img.currentslice = img.slicecount;
  s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
  s.textcount = slicetexts;
  MemAlloc(s.texts, int64_t(slicetexts) * int64_t(sizeof(tstring255)));
  ZeroMem(s.texts, int64_t(slicetexts) * int64_t(sizeof(tstring255)));
  SetRecordText(s.texts[0], "slice" + std::to_string(img.slicecount));
  // Index 3 is the type and index 4 the colour in the header's 1-based order of texts. The colour
  // is three raw bytes of 255, not readable digits.
  SetRecordText(s.texts[3], std::string(1, char(1)));
  SetRecordText(s.texts[4], std::string(3, char(255)));
  toptimizesettings& o = s.settings;
  o.colors = std::atoi(WebColors.c_str());
  o.transparentindex = notransparentindex;
  o.palettekind = WebPalette;
  o.dithermethod = WebDither;
  o.transparency = WebTransparency;
  // Packed as red, green, blue from the high byte down: 255, 128, 0 becomes 0xFF8000. SelectSlice
  // unpacks it in the same order.
  o.mattecolor = (WebMatte[0] & 255) << 16 | (WebMatte[1] & 255) << 8 | (WebMatte[2] & 255);
  o.ditheramount = WebDitherAmount;
  o.webformat = WebFormat;
  // Must follow the increment of slicecount, because MakeSliceFileName refuses a number above the
  // count.
  MakeSliceFileName(image, img.slicecount, WebFormat);
  int32_t count = 0;
  const tparameter* params = webformatparamshook ? webformatparamshook(WebFormat, count) : nullptr;
  o.paramcount = params ? count : 0;
  if (params && count > 0) ParametersSave(params, count, o.params, "slice");
  img.modified = 1;
  return true;
}

void RemoveSlice(int32_t image, int32_t n) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (n < 1 || n > img.slicecount || !img.slices) return;
  // The owned blocks go first; the move below overwrites the only pointers to them.
  FreeSlice(img.slices[n - 1]);
  // Keeps the same slice active when one before it goes: with 5 active, removing 2 makes it number
  // 4. Removing the active slice itself passes the role to its successor, or to the new last slice
  // through the clamp below, which gives 0 when none is left.
  if (n < img.currentslice) --img.currentslice;
  std::memmove(img.slices + (n - 1), img.slices + n, size_t(img.slicecount - n) * sizeof(tslice));
  --img.slicecount;
  if (img.currentslice > img.slicecount) img.currentslice = img.slicecount;
  const int64_t size = int64_t(sizeof(tslice));
  // The count is already lowered here, so the old size is one record more than the new one.
  MemRealloc(img.slices, (img.slicecount + 1) * size, img.slicecount * size);
  img.modified = 1;
}

// The reverse of the settings part of AddSlice: what was stored there goes back to the web tools.
// The format's own parameters are not copied here; selectslicehook is called last, when the
// globals already hold the slice's values.
void SelectSlice(int32_t image, int32_t n, bool update) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (n < 1 || n > img.slicecount || !img.slices) return;
  img.currentslice = n;
  const toptimizesettings& o = img.slices[n - 1].settings;
  WebFormat = o.webformat;
  WebDither = o.dithermethod;
  WebPalette = o.palettekind;
  WebTransparency = o.transparency;
  WebDitherAmount = o.ditheramount;
  WebMatte[0] = o.mattecolor >> 16 & 255;
  WebMatte[1] = o.mattecolor >> 8 & 255;
  WebMatte[2] = o.mattecolor & 255;
  WebColors = std::to_string(o.colors);
  if (update) RedrawDocument(image);
  if (selectslicehook) selectslicehook(image, n, update);
}

// With "/a/photo.png", 3 and "*.jpg,jpe,jpeg", dropping the star and everything from the comma
// leaves ".jpg", and the result is "photos3.jpg". Without extensions the name ends after the
// number.
std::string SliceFileName(const std::string& imagename, int32_t n, const std::string& extensions) {
  std::string ext = extensions.empty() ? std::string() : extensions.substr(1);
  if (const size_t comma = ext.find(','); comma != std::string::npos) ext.resize(comma);
  std::string name = imagename;
  // The folder is dropped before the extension is looked for, so a dot in a folder name cannot cut
  // the name short.
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  std::string result = name + "s" + std::to_string(n) + ext;
  if (result.size() > 127) result.resize(127);
  return result;
}

void MakeSliceFileName(int32_t image, int32_t n, int32_t format) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (n < 1 || n > img.slicecount || !img.slices) return;
  const std::string extensions = webformatextensionshook ? webformatextensionshook(format) : "";
  const std::string name = SliceFileName(img.name, n, extensions);
  tstring127& f = img.slices[n - 1].settings.filename;
  // The record text is a length byte and characters without a closing zero, so the copy is bounded
  // by the field's size.
  const size_t len = std::min(name.size(), sizeof(f.text));
  std::memcpy(f.text, name.data(), len);
  f.length = uint8_t(len);
}

// Each overlapped slice is replaced by up to four strips around the overlap: the full width above,
// then left and right down to the slice's bottom, then the piece below. Cutting (20,30)-(59,69)
// out of (0,0)-(99,99) leaves (0,0)-(99,29), (0,30)-(19,99), (60,30)-(99,99) and (20,70)-(59,99).
void CutSlice(int32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!Live(image)) return;
  timage& img = images[image];
  // After a removal i stays, since the next slice has moved into its place. The strips are
  // appended and visited later, but they no longer overlap the rectangle, so the loop ends.
  for (int32_t i = 1; i <= img.slicecount;) {
    // A copy, not a reference: the calls below free, move and grow the array.
    const tslice s = img.slices[i - 1];
    if (s.x2 < x0 || s.y2 < y0 || x1 < s.x1 || y1 < s.y1) {
      ++i;
      continue;
    }
    const int32_t ix1 = std::max(x0, s.x1), iy1 = std::max(y0, s.y1);
    const int32_t ix2 = std::min(x1, s.x2), iy2 = std::min(y1, s.y2);
    RemoveSlice(image, i);
    // Where the overlap reaches an edge of the slice, the strip on that side has its end before
    // its start and AddSlice refuses it.
    AddSlice(image, s.x1, s.y1, s.x2, iy1 - 1);
    AddSlice(image, s.x1, iy1, ix1 - 1, s.y2);
    AddSlice(image, ix2 + 1, iy1, s.x2, s.y2);
    AddSlice(image, ix1, iy2 + 1, ix2, s.y2);
  }
  // Added last so that it, and not one of the strips, ends up active.
  AddSlice(image, x0, y0, x1, y1);
}

// The image's edges and the guides bound the bands: width 100 with a vertical guide at 40 gives
// columns 0-39 and 40-99. A guide at 0 makes an empty band, which AddSlice refuses. True tells
// that guides exist, not that a slice was added.
bool SlicesFromGuides(int32_t image) {
  if (!Live(image)) return false;
  timage& img = images[image];
  if (img.guidecount <= 0 || !img.guides) return false;
  std::vector<int32_t> xs{0}, ys{0};
  for (int32_t g = 0; g < img.guidecount; ++g) {
    if (img.guides[g].kind == guidevertical) xs.push_back(img.guides[g].position);
    else if (img.guides[g].kind == guidehorizontal) ys.push_back(img.guides[g].position);
  }
  xs.push_back(img.width);
  ys.push_back(img.height);
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size(); ++i)
      AddSlice(image, xs[i], ys[j], xs[i + 1] - 1, ys[j + 1] - 1);
  return true;
}

std::string SliceLabel(const tslice& s) {
  std::string text;
  if (s.settings.webformat > 0 && webformatnamehook) text = webformatnamehook(s.settings.webformat);
  // A size of zero means no estimate yet and is left out; 12800 bytes show as 12.5kb.
  if (s.estimatedsize > 0) {
    char kb[32];
    std::snprintf(kb, sizeof kb, "%.1fkb", double(s.estimatedsize) / 1024.0);
    text += (text.empty() ? "" : ", ") + std::string(kb);
  }
  if (!text.empty()) text += " ";
  return text + "(" + std::to_string(s.x2 - s.x1 + 1) + "x" + std::to_string(s.y2 - s.y1 + 1) + ")";
}

// The arrays follow the order of tobjecthandle, so the index plus one is the handle. Corners come
// before edge middles and therefore win on a rectangle so small that they overlap.
int32_t HandleAt(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  const int32_t mx = x1 + (x2 - x1 + 1) / 2, my = y1 + (y2 - y1 + 1) / 2;
  const int32_t hx[8] = {x1, x2, x1, x2, mx, mx, x1, x2};
  const int32_t hy[8] = {y1, y1, y2, y2, y1, y2, my, my};
  for (int32_t h = 0; h < 8; ++h)
    if (std::abs(x - hx[h]) <= 2 && std::abs(y - hy[h]) <= 2) return h + 1;
  return 0;
}

// The shift moves the right and bottom squares only; the middles are taken from the unshifted
// rectangle. The overlay passes 1 because the active slice's right and bottom lines lie one pixel
// outside it.
void DrawHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t shift) {
  const int32_t mx = x1 + (x2 - x1) / 2, my = y1 + (y2 - y1) / 2;
  const int32_t rx = x2 + shift, by = y2 + shift;
  for (const auto& [cx, cy] :
       {std::pair{x1, y1}, {mx, y1}, {rx, y1}, {x1, my}, {rx, my}, {x1, by}, {mx, by}, {rx, by}})
    bar(cx - 2, cy - 2, cx + 2, cy + 2, colour);
}

namespace {

// A corner handle answers to two of these four tests, which is how one drag moves two edges.
bool MovesTop(int32_t h) { return h == handletopleft || h == handletop || h == handletopright; }
bool MovesBottom(int32_t h) {
  return h == handlebottomleft || h == handlebottom || h == handlebottomright;
}
bool MovesLeft(int32_t h) { return h == handletopleft || h == handleleft || h == handlebottomleft; }
bool MovesRight(int32_t h) {
  return h == handletopright || h == handleright || h == handlebottomright;
}

void RepaintUnion(int32_t image, const tslice& a, const tslice& b) {
  DrawImageArea(image, std::min(a.x1, b.x1) - 2, std::min(a.y1, b.y1) - 2, std::max(a.x2, b.x2) + 2,
                std::max(a.y2, b.y2) + 2);
}

// Draw mode: the new rectangle dragged from (x0, y0), cut into the slices.
void DrawSlice(int32_t image, int32_t x0, int32_t y0) {
  timage& img = images[image];
  // Saved before the whole-image slice is added below, so one undo takes back that one too.
  SaveStateSimple(image, 0, snapslices, "slice add");
  ShowSlices = 1;
  // The first slice drawn is cut out of a slice covering the whole image, so the rest of the image
  // stays tiled.
  if (img.slicecount <= 0) AddSlice(image, 0, 0, img.width - 1, img.height - 1);
  const int32_t win = img.window;
  const bool view = win >= 1 && win <= maxwindows && windows[win].inuse;
  int32_t ax = x0, ay = y0, bx = x0, by = y0;
  int32_t sx0 = 0, sy0 = 0;
  GetMousePos(sx0, sy0);
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy;
    GetMousePos(sx, sy);
    DrawRulerMarks(sx, sy);
    ShowToolDragReadout(image, sx, sy, std::abs(sx - sx0) + 1, std::abs(sy - sy0) + 1);
    UpdatePointerReadouts(sx, sy);
    ScreenToImage(image, sx, sy, bx, by);
    // The anchor is set again on each turn, since the fixed size style overwrites it.
    ax = x0, ay = y0;
    // Style 2 makes the height follow the width, sign included: from (10, 50) to x = 30 the other
    // corner lies at y = 70. Style 3 centres a fixed size on the pointer: width 100 at x = 200
    // covers 150 to 249.
    if (SliceStyle == 2) {
      by = ay + (bx - ax);
    } else if (SliceStyle == 3) {
      ax = bx - SliceWidth / 2, ay = by - SliceHeight / 2;
      bx = ax + SliceWidth - 1, by = ay + SliceHeight - 1;
    }
    if (view) {
      int32_t r1x = std::min(ax, bx), r1y = std::min(ay, by);
      int32_t r2x = std::max(ax, bx), r2y = std::max(ay, by);
      SnapRect(image, r1x, r1y, r2x, r2y);
      int32_t s1x, s1y, s2x, s2y;
      ImageToScreen(image, r1x, r1y, s1x, s1y);
      ImageToScreen(image, r2x, r2y, s2x, s2y);
      const twinrecord& w = windows[win];
      // Keeps the rubber rectangle within the window's view when the pointer leaves it.
      PushClip(w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2);
      DrawRubberRect(s1x, s1y, s2x, s2y);
      PopClip();
    }
  }
  EraseRubberRect();
  EraseRulerMarks();
  // The drag may run up or left, while CutSlice needs its corners in order.
  CutSlice(image, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
  Changed(image);
}

}  // namespace

void resizeslice(int32_t image, int32_t handle) {
  if (!Live(image)) return;
  timage& img = images[image];
  const int32_t a = img.currentslice;
  if (a < 1 || a > img.slicecount || !img.slices) return;
  SaveStateSimple(image, 0, snapslices, "slice resize");
  // Neighbours are found by the rectangle as it was at the press; after the first move the edges
  // would no longer tell who touched it.
  const tslice start = img.slices[a - 1];
  // The neighbours touching the dragged edges, and how far each edge may go
  // so that A and every neighbour keep at least one pixel.
  std::vector<int32_t> top, bottom, left, right;
  // The limits start at the image's edges and each neighbour tightens them. One above that starts
  // at row 10 sets miny1 to 11, which leaves it row 10 itself.
  int32_t miny1 = 0, maxy2 = img.height - 1, minx1 = 0, maxx2 = img.width - 1;
  for (int32_t k = 1; k <= img.slicecount; ++k) {
    if (k == a) continue;
    const tslice& s = img.slices[k - 1];
    // A neighbour must share at least one column or row with the slice; one that meets it at a
    // corner only stays put.
    const bool columns = s.x2 >= start.x1 && s.x1 <= start.x2;
    const bool rows = s.y2 >= start.y1 && s.y1 <= start.y2;
    if (MovesTop(handle) && columns && s.y2 + 1 == start.y1)
      top.push_back(k), miny1 = std::max(miny1, s.y1 + 1);
    if (MovesBottom(handle) && columns && s.y1 - 1 == start.y2)
      bottom.push_back(k), maxy2 = std::min(maxy2, s.y2 - 1);
    if (MovesLeft(handle) && rows && s.x2 + 1 == start.x1)
      left.push_back(k), minx1 = std::max(minx1, s.x1 + 1);
    if (MovesRight(handle) && rows && s.x1 - 1 == start.x2)
      right.push_back(k), maxx2 = std::min(maxx2, s.x2 - 1);
  }
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, qx, qy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, qx, qy);
    tslice& s = img.slices[a - 1];
    const tslice old = s;
    // The bounds are built so that the lower one never exceeds the upper, which std::clamp
    // requires. The opposite edge is the other limit, so a dragged edge can meet it but not cross
    // it.
    if (MovesTop(handle)) s.y1 = std::clamp(qy, miny1, std::max(miny1, s.y2));
    if (MovesBottom(handle)) s.y2 = std::clamp(qy, std::min(s.y1, maxy2), maxy2);
    if (MovesLeft(handle)) s.x1 = std::clamp(qx, minx1, std::max(minx1, s.x2));
    if (MovesRight(handle)) s.x2 = std::clamp(qx, std::min(s.x1, maxx2), maxx2);
    // Neighbours are set from the clamped edge, one pixel away from it, so neither a gap nor an
    // overlap opens between them.
    for (int32_t k : top) img.slices[k - 1].y2 = s.y1 - 1;
    for (int32_t k : bottom) img.slices[k - 1].y1 = s.y2 + 1;
    for (int32_t k : left) img.slices[k - 1].x2 = s.x1 - 1;
    for (int32_t k : right) img.slices[k - 1].x1 = s.x2 + 1;
    // Compares the first 16 bytes only, so it relies on the record starting with its four 32 bit
    // coordinates. An idle pointer causes no repaint.
    if (std::memcmp(&old, &s, 16) != 0) {
      // The neighbours reach beyond A: repaint the rows or columns they span.
      tslice area = s;
      for (const auto* list : {&top, &bottom, &left, &right})
        for (int32_t k : *list) {
          const tslice& n = img.slices[k - 1];
          area.x1 = std::min(area.x1, n.x1), area.y1 = std::min(area.y1, n.y1);
          area.x2 = std::max(area.x2, n.x2), area.y2 = std::max(area.y2, n.y2);
        }
      RepaintUnion(image, old, area);
    }
  }
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
}

// A handle drag and draw mode follow the button until its release and return directly; the other
// ways out reach the wait at the end.
void SliceToolClick(int32_t image, int32_t x, int32_t y) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (ToolSlice != 2) {
    DrawSlice(image, x, y);
    return;
  }
  for (int32_t i = 1; i <= img.slicecount && img.slices; ++i) {
    const tslice& s = img.slices[i - 1];
    if (i == img.currentslice) {
      if (const int32_t h = HandleAt(s.x1, s.y1, s.x2, s.y2, x, y); h != 0) {
        resizeslice(image, h);
        RedrawDocument(image);
        return;
      }
    }
    // The border pixels do not count: a slice over columns 0 to 9 answers to 1 to 8.
    if (s.x1 < x && x < s.x2 && s.y1 < y && y < s.y2) {
      if (i == img.currentslice) {
        SetMouseCursor(cursormove);
        img.modified = 1;
      } else {
        SelectSlice(image, i, true);
      }
      break;
    }
  }
  WaitForLeftRelease();
}

void DrawSlicesOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                       int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (img.slicecount <= 0 || !img.slices) return;
  const int32_t z = img.zoom;
  const uint32_t active = Device(SliceColor), other = Device(SliceAutoColor);
  const uint32_t white = rgbtocolor(255, 255, 255);
  PushClip(x1, y1, x2, y2);
  for (int32_t n = 1; n <= img.slicecount; ++n) {
    // Works on a copy, so clamping for display leaves the document's slice as it is.
    tslice s = img.slices[n - 1];
    // Slices from a file: never trusted to lie inside the image.
    s.x1 = std::max(s.x1, 0), s.y1 = std::max(s.y1, 0);
    s.x2 = std::min(s.x2, img.width - 1), s.y2 = std::min(s.y2, img.height - 1);
    if (s.x2 < s.x1 || s.y2 < s.y1) continue;
    const int32_t sx1 = OverlayNear(s.x1, z, vx, x1), sy1 = OverlayNear(s.y1, z, vy, y1);
    const int32_t sx2 = OverlayFar(s.x2, z, vx, x1), sy2 = OverlayFar(s.y2, z, vy, y1);
    // The margin of 3 is the reach of a handle, 2 pixels plus the shift of 1, so a slice just
    // outside the view still shows its handles.
    if (sx1 > x2 + 3 || sy1 > y2 + 3 || sx2 < x1 - 3 || sy2 < y1 - 3) continue;
    const bool isactive = n == img.currentslice;
    const uint32_t colour = isactive ? active : other;
    if (!isactive) LightenBar(sx1, sy1, sx2, sy2, SliceHilight);
    // Each slice draws its top and left lines; the right and bottom ones come from the neighbours'
    // lines, except at the image's last column and row. The active slice draws all four sides in
    // its own colour.
    const bool lastrow = s.y2 == img.height - 1, lastcolumn = s.x2 == img.width - 1;
    hline(sx1, sx2, sy1, colour);
    vline(sx1, sy1, sy2, colour);
    if (lastrow) hline(sx1, sx2, sy2, colour);
    if (lastcolumn) vline(sx2, sy1, sy2, colour);
    if (isactive) {
      if (!lastrow) hline(sx1, sx2 + 1, sy2 + 1, colour);
      if (!lastcolumn) vline(sx2 + 1, sy1, sy2 + 1, colour);
      DrawHandles(sx1, sy1, sx2, sy2, colour, 1);
    }
    char number[16];
    std::snprintf(number, sizeof number, "%02d", int(n));
    const std::string second = SliceLabel(s);
    // Labels are clipped to the part of the slice inside the view, so they cannot run into a
    // neighbour. This push has its own pop at the end of the turn, and the skips above come before
    // it.
    PushClip(std::max(sx1, x1), std::max(sy1, y1), std::min(sx2, x2), std::min(sy2, y2));
    // The measured width of the number places the second label, so a three digit number pushes it
    // to the right.
    const int32_t w = TextWidth(number), t = TextWidth(second);
    bar(sx1 + 2, sy1 + 3, sx1 + w + 7, sy1 + 13, colour);
    hline(sx1 + 3, sx1 + w + 7, sy1 + 2, colour);
    hline(sx1 + 3, sx1 + w + 7, sy1 + 14, colour);
    DrawText(sx1 + 5, sy1 + 3, number, white);
    bar(sx1 + w + 9, sy1 + 3, sx1 + w + t + 14, sy1 + 13, colour);
    hline(sx1 + w + 9, sx1 + w + t + 13, sy1 + 2, colour);
    hline(sx1 + w + 9, sx1 + w + t + 13, sy1 + 14, colour);
    DrawText(sx1 + w + 12, sy1 + 3, second, white);
    PopClip();
  }
  PopClip();
}

}  // namespace tobra
