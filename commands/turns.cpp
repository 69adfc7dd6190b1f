// turns: quarter turns and flips of the whole image or the current layer,
// the selection-content forms, the layer refit, and the unit's commands.
#include "commands/turns.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "commands/turns_shared.h"
#include "helpers/pixel_layouts.h"
#include "image/display.h"
#include "image/history.h"
#include "image/image.h"
#include "image/paths.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_pool.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "system/repeatstack.h"
#include "system/tob_sys.h"
#include "tools/selectionhelpers.h"

namespace tobra {

bool (*liftselectionhook)(int32_t image) = nullptr;
void (*turnsmessagehook)(const std::string& text) = nullptr;

namespace turns {

bool ImageReady(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].layers;
}

int32_t ActiveImage() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return ImageReady(image) ? image : 0;
}

void Tell(const std::string& text) {
  if (turnsmessagehook) turnsmessagehook(text);
  else message(text);
}

void OutOfMemory() {
  if (outofmemorymessagehook) outofmemorymessagehook();
  else Tell("Not enough memory to complete the operation.");
}

const tpixellayout& LayoutOf(const timage& img) {
  const int32_t k = PixelLayoutIndex(img.colormode, img.channelsize);
  return pixellayouts[k >= 0 ? k : layoutrgb8];
}

void TransparentPattern(const timage& img, uint8_t pattern[16]) {
  std::memset(pattern, 0, 16);
  pattern[LayoutOf(img).transparency] = 255;
}

int32_t NewBlock(int32_t& handle, int32_t width, int32_t height, int32_t element,
                 const uint8_t* pattern) {
  handle = 0;
  const int64_t row = int64_t(width) * element;
  if (width < 1 || height < 1 || !AllocateMemory(handle, row * height, int32_t(row))) {
    handle = 0;
    return 0;
  }
  SetMemoryPattern(handle, pattern, element);
  return 1;
}

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

void Render(int32_t image) {
  InvalidateImage(image);
  waitwhilerender(image);
}

void AfterResize(int32_t image) {
  timage& img = images[image];
  img.scrollx = img.scrolly = 0;
  FreeImageComposites(image);
  RefitImageWindow(image);
}

void RescanContent(int32_t image, int32_t layer) {
  // The pixels changed, perhaps under the image's present stamp: found
  // again now, so that the cache holds the new content whatever the stamp.
  timage& img = images[image];
  Layer(img, layer).boundsstamp = img.changestamp ^ 1;
  int32_t x1, y1, x2, y2;
  LayerContentBounds(image, layer, x1, y1, x2, y2, false);
}

}  // namespace turns

using namespace turns;

namespace {

// Where a turn or flip of a W x H image takes pixel (x, y).
enum tplacekind : int32_t { turnright, turnleft, fliphoriz, flipvert };
struct tplace {
  tplacekind kind;
  int32_t W, H;  // the image before
};

void MapPoint(const tplace& p, int32_t& x, int32_t& y) {
  const int32_t ox = x, oy = y;
  switch (p.kind) {
    case turnright: x = p.H - 1 - oy, y = ox; break;
    case turnleft: x = oy, y = p.W - 1 - ox; break;
    case fliphoriz: x = p.W - 1 - ox; break;
    case flipvert: y = p.H - 1 - oy; break;
  }
}

// An inclusive rectangle, kept ordered.
void MapRect(const tplace& p, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  MapPoint(p, x1, y1);
  MapPoint(p, x2, y2);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
}

// A point of the continuous plane (edges, not pixel indices).
void MapPlanePoint(const tplace& p, float& x, float& y) {
  const float ox = x, oy = y;
  switch (p.kind) {
    case turnright: x = float(p.H) - oy, y = ox; break;
    case turnleft: x = oy, y = float(p.W) - ox; break;
    case fliphoriz: x = float(p.W) - ox; break;
    case flipvert: y = float(p.H) - oy; break;
  }
}

int32_t FloorHalf(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// A block of w x h pixels at (x, y): its new top-left corner.
void MapBlock(const tplace& p, int32_t& x, int32_t& y, int32_t w, int32_t h) {
  int32_t x2 = x + w - 1, y2 = y + h - 1;
  MapRect(p, x, y, x2, y2);
}

// A guide lies on the edge before its row or column: the edge e of a
// mirrored axis of n pixels goes to n - e.
void MapGuide(const tplace& p, tguide& g) {
  const bool horizontal = g.kind == guidehorizontal;
  if (g.kind != guidehorizontal && g.kind != guidevertical) return;
  switch (p.kind) {
    case turnright:
      g.kind = horizontal ? guidevertical : guidehorizontal;
      if (horizontal) g.position = p.H - g.position;
      break;
    case turnleft:
      g.kind = horizontal ? guidevertical : guidehorizontal;
      if (!horizontal) g.position = p.W - g.position;
      break;
    case fliphoriz:
      if (!horizontal) g.position = p.W - g.position;
      break;
    case flipvert:
      if (horizontal) g.position = p.H - g.position;
      break;
  }
}

// The selection origin, guides, slices and maps follow the pixels.
void MapPlacedRecords(timage& img, const tplace& p) {
  if (img.hasselection) MapBlock(p, img.selx, img.sely, img.selwidth, img.selheight);
  for (int32_t g = 0; g < img.guidecount && img.guides; ++g) MapGuide(p, img.guides[g]);
  for (int32_t s = 0; s < img.slicecount && img.slices; ++s) {
    tslice& sl = img.slices[s];
    MapRect(p, sl.x1, sl.y1, sl.x2, sl.y2);
  }
  for (int32_t m = 0; m < img.mapcount && img.maps; ++m) {
    tmap& map = img.maps[m];
    if (!map.points || map.pointcount <= 0) continue;
    if ((map.kind == mapkindrectangle || map.kind == mapkindcircle) && map.pointcount >= 2) {
      MapRect(p, map.points[0].x, map.points[0].y, map.points[1].x, map.points[1].y);
    } else {
      for (int32_t k = 0; k < map.pointcount; ++k) MapPoint(p, map.points[k].x, map.points[k].y);
    }
  }
  // A note keeps its box's size (its text is set in it) with the middle
  // over the same pixels.
  for (int32_t n = 0; n < img.notecount && img.notes; ++n) {
    tnote& note = img.notes[n];
    const int32_t w = note.x2 - note.x1, h = note.y2 - note.y1;
    int32_t x1 = note.x1, y1 = note.y1, x2 = note.x2, y2 = note.y2;
    MapRect(p, x1, y1, x2, y2);
    note.x1 = FloorHalf(x1 + x2 - w), note.y1 = FloorHalf(y1 + y2 - h);
    note.x2 = note.x1 + w, note.y2 = note.y1 + h;
  }
  // Path anchors and controls are points of the continuous plane, where
  // pixel i spans i .. i + 1.
  for (int32_t k = 0; k < img.pathcount && img.paths; ++k) {
    tpath& path = img.paths[k];
    for (int32_t g = 0; g < path.segmentcount && path.segments; ++g) {
      tpathsegment& seg = path.segments[g];
      tanchor* pieces = SegmentPieces(seg);
      for (int32_t q = 0; q < seg.pointcount && pieces; ++q) {
        tanchor& a = pieces[q];
        MapPlanePoint(p, a.startx, a.starty);
        MapPlanePoint(p, a.control1x, a.control1y);
        MapPlanePoint(p, a.control2x, a.control2y);
        MapPlanePoint(p, a.endx, a.endy);
      }
    }
  }
  if (img.hasselection && freeselectionoutlinehook) freeselectionoutlinehook();
}

// The layer's cached content box (relative to the layer) turns or flips
// with its pixels; a cache that is not current stays as it is.
void MapContentBounds(tlayer& l, const timage& img, tplacekind kind) {
  if (img.changestamp == 0 || l.boundsstamp != img.changestamp) return;
  MapRect({kind, l.width, l.height}, l.boundsx1, l.boundsy1, l.boundsx2, l.boundsy2);
}

// With the size known here each copy is a register move, not a library call.
template <size_t N>
void ReverseFixed(uint8_t* row, int32_t count) {
  uint8_t t[N];
  for (uint8_t *a = row, *b = row + int64_t(count - 1) * N; a < b; a += N, b -= N) {
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
  }
}

void ReverseElements(uint8_t* row, int32_t count, int32_t element) {
  switch (element) {
    case 1: std::reverse(row, row + count); return;
    case 2: ReverseFixed<2>(row, count); return;
    case 4: ReverseFixed<4>(row, count); return;
    case 8: ReverseFixed<8>(row, count); return;
    case 16: ReverseFixed<16>(row, count); return;
  }
  uint8_t t[16];
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    std::memcpy(t, row + int64_t(i) * element, size_t(element));
    std::memcpy(row + int64_t(i) * element, row + int64_t(j) * element, size_t(element));
    std::memcpy(row + int64_t(j) * element, t, size_t(element));
  }
}

// Target rows whose source columns are read at once: about a megabyte of
// source rows a part holds.
int32_t TurnGroupRows(int32_t rows, int32_t element) {
  const int64_t perpagerow = int64_t(rows) * mempagerows * element;
  return mempagerows * int32_t(std::max<int64_t>(1, (int64_t(1) << 20) / perpagerow));
}

// The target rows ty0 .. ty1 - 1 of the columns c0 .. c1 - 1 of a turn,
// from the source rows those columns take (their columns xa.. held in
// held, a row of them every heldrow bytes, the first source row r0), into
// the target page at page (rows mempagewidth apart).
template <int32_t E>
void TurnIntoPage(const uint8_t* held, int64_t heldrow, int32_t r0, int32_t xa, int32_t w,
                  int32_t h, bool right, int32_t ty0, int32_t ty1, int32_t c0, int32_t c1,
                  uint8_t* page) {
  for (int32_t ty = ty0; ty < ty1; ++ty) {
    // A turn right takes target row ty from source column ty, bottom row
    // first; a turn left from column w - 1 - ty, top row first.
    const int32_t x = right ? ty : w - 1 - ty;
    const uint8_t* column = held + int64_t(x - xa) * E;
    uint8_t* out = page + int64_t(ty - ty0) * mempagewidth;
    if (right)
      for (int32_t c = c0; c < c1; ++c, out += E)
        std::memcpy(out, column + int64_t(h - 1 - c - r0) * heldrow, E);
    else
      for (int32_t c = c0; c < c1; ++c, out += E)
        std::memcpy(out, column + int64_t(c - r0) * heldrow, E);
  }
}

using tturnpage = void (*)(const uint8_t*, int64_t, int32_t, int32_t, int32_t, int32_t, bool,
                           int32_t, int32_t, int32_t, int32_t, uint8_t*);
tturnpage TurnPageFor(int32_t element) {
  switch (element) {
    case 1: return TurnIntoPage<1>;
    case 2: return TurnIntoPage<2>;
    case 4: return TurnIntoPage<4>;
    case 8: return TurnIntoPage<8>;
    case 16: return TurnIntoPage<16>;
    default: return nullptr;
  }
}

// Writes the w x h block of source, a quarter turned, into target (h wide,
// w high). The pool's threads share it by the target's page strips: a part
// reads the source rows that become one strip of target columns and writes
// each target page of the strip through a pin, outside the store's lock, so
// no two parts write one page. progress(rows) tells the calling thread the
// source rows done so far.
template <typename F>
void TurnBlock(int32_t source, int32_t target, int32_t w, int32_t h, int32_t element, bool right,
               F progress) {
  const tturnpage turn = TurnPageFor(element);
  if (!turn || w < 1 || h < 1) return;
  const int32_t strip = mempagewidth / element;  // target columns a page strip holds
  const int32_t parts = (h + strip - 1) / strip;
  const int64_t targetrow = int64_t(h) * element;
  std::vector<std::vector<uint8_t>> held(static_cast<size_t>(std::min(parts, PoolThreads())));
  std::atomic<int32_t> done{0};
  PoolFor(parts, renderthreads, [&](int32_t k, int32_t worker) {
    const int32_t c0 = k * strip, c1 = std::min(h, c0 + strip), rows = c1 - c0;
    // The source rows of target columns c0..c1 - 1.
    const int32_t r0 = right ? h - c1 : c0;
    const int32_t group = TurnGroupRows(rows, element);
    std::vector<uint8_t>& buffer = held[size_t(worker)];
    for (int32_t ty0 = 0; ty0 < w; ty0 += group) {
      const int32_t ty1 = std::min(w, ty0 + group);
      // The source columns of target rows ty0..ty1 - 1.
      const int32_t xa = right ? ty0 : w - ty1, xb = right ? ty1 : w - ty0;
      const int64_t heldrow = int64_t(xb - xa) * element;
      buffer.resize(size_t(heldrow) * size_t(rows));
      // In place, a page row of them a visit: a read this long is copied
      // outside the store's lock, which the other parts would queue for.
      MemoryRowsInPlace(source, xa * element, r0, r0 + rows - 1, xb * element - 1,
                        [&](const tmemrowpiece& p, int32_t y, int32_t n) {
                          uint8_t* held = buffer.data() + int64_t(y - r0) * heldrow + p.offset;
                          for (int32_t k = 0; k < n; ++k)
                            std::memcpy(held + k * heldrow, p.bytes + int64_t(k) * p.stride,
                                        size_t(p.count));
                        });
      for (int32_t py = ty0; py < ty1; py += mempagerows) {
        MemoryPin pin;
        int32_t left = 0;
        // Every byte of the page inside the block is written: no pattern
        // fill first. No memory leaves the page as its pattern.
        uint8_t* page = MemoryDirectAccess(target, int64_t(py) * targetrow + int64_t(c0) * element,
                                           left, pin, true);
        if (page)
          turn(buffer.data(), heldrow, r0, xa, w, h, right, py, std::min(ty1, py + mempagerows), c0,
               c1, page);
      }
    }
    const int32_t now = done += rows;
    if (worker == 0) progress(now);
  });
}

// The handles a turn or a flip makes before it frees any old one, so that a
// failed allocation leaves the image whole.
struct tturned {
  int32_t layer;  // 0 the selection mask
  int32_t pixels = 0, mask = 0;
};

void FreeTurned(std::vector<tturned>& made) {
  for (tturned& t : made) {
    if (t.pixels) DeallocateMemory(t.pixels);
    if (t.mask) DeallocateMemory(t.mask);
  }
  made.clear();
}

// Blocks for layers first..last (and the selection mask), their sides
// exchanged for a quarter turn.
bool AllocateTurned(int32_t image, int32_t first, int32_t last, bool selection, bool quarter,
                    std::vector<tturned>& made) {
  timage& img = images[image];
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  for (int32_t k = first; k <= last; ++k) {
    const tlayer& l = Layer(img, k);
    tturned t{k};
    made.push_back(t);
    tturned& m = made.back();
    int32_t mw = l.pixels ? l.width : img.width, mh = l.pixels ? l.height : img.height;
    if (quarter) std::swap(mw, mh);
    if (l.pixels && !NewBlock(m.pixels, mw, mh, img.pixelsize, pattern)) return false;
    if (l.maskpresent && l.mask && !NewBlock(m.mask, mw, mh, 1, maskfill)) return false;
  }
  if (selection) {
    made.push_back(tturned{0});
    const uint8_t none[1] = {0};
    const int32_t sw = quarter ? img.selheight : img.selwidth;
    const int32_t sh = quarter ? img.selwidth : img.selheight;
    if (!NewBlock(made.back().pixels, sw, sh, 1, none)) return false;
  }
  return true;
}

void Turn(int32_t image, bool right, bool wholeimage, bool record) {
  if (!ImageReady(image)) return;
  timage& img = images[image];
  const int32_t current = img.currentlayer;
  if (!wholeimage && (current < 1 || current > img.layercount || !Layer(img, current).pixels))
    return;
  const int32_t first = wholeimage ? 1 : current, last = wholeimage ? img.layercount : current;
  const bool selection = wholeimage && img.hasselection && img.selection;
  std::vector<tturned> made;
  if (!AllocateTurned(image, first, last, selection, true, made)) {
    FreeTurned(made);
    OutOfMemory();
    return;
  }
  if (record) {
    const int32_t kind = wholeimage ? (right ? snapimagerotatedright : snapimagerotatedleft)
                                    : (right ? snaprotatedright : snaprotatedleft);
    // The opposite turn that undoes this one rounds each note's middle
    // again, which can move it a pixel: the notes are kept as they are, to
    // be put back after it (so their step comes first).
    int32_t steps = 0;
    if (wholeimage && rotatelayershook && img.notecount > 0 && img.notes)
      steps += SaveStateSimple(image, 0, snapnotes, "rotate");
    steps += SaveStateSimple(image, wholeimage ? 1 : current, kind, "rotate");
    if (steps > 1) NewestSnapshot(image)->group = steps;
  }
  int32_t total = 0, done = 0;
  for (int32_t k = first; k <= last; ++k) total += Layer(img, k).pixels ? Layer(img, k).height : 0;
  ProgressStart(right ? "Rotating to right" : "Rotating to left");
  const tplace place{right ? turnright : turnleft, img.width, img.height};
  for (tturned& t : made) {
    if (t.layer == 0) {
      TurnBlock(img.selection, t.pixels, img.selwidth, img.selheight, 1, right, [](int32_t) {});
      DeallocateMemory(img.selection);
      img.selection = t.pixels;
      t.pixels = 0;
      continue;
    }
    tlayer& l = Layer(img, t.layer);
    const int32_t w = l.pixels ? l.width : img.width, h = l.pixels ? l.height : img.height;
    if (t.pixels)
      TurnBlock(l.pixels, t.pixels, w, h, img.pixelsize, right,
                [&, before = done](int32_t rows) { ProgressUpdate(before + rows, total); });
    done += l.pixels ? h : 0;
    if (t.mask) TurnBlock(l.mask, t.mask, w, h, 1, right, [](int32_t) {});
    if (t.pixels) {
      DeallocateMemory(l.pixels);
      l.pixels = t.pixels;
      t.pixels = 0;
    }
    if (t.mask) {
      DeallocateMemory(l.mask);
      l.mask = t.mask;
      t.mask = 0;
    }
    if (!l.pixels) continue;
    MapContentBounds(l, img, place.kind);
    if (wholeimage) {
      MapBlock(place, l.x, l.y, l.width, l.height);
    } else {
      // About its centre.
      l.x += (l.width - l.height) / 2;
      l.y += (l.height - l.width) / 2;
    }
    std::swap(l.width, l.height);
  }
  RefreshStatusBar();
  if (wholeimage) {
    MapPlacedRecords(img, place);
    if (img.hasselection) std::swap(img.selwidth, img.selheight);
    std::swap(img.width, img.height);
    AfterResize(image);
  }
  Changed(image);
  Render(image);
  if (wholeimage && redrawworkareahook) redrawworkareahook();
}

// Mirrors one block in place: each row reversed, or the rows exchanged.
void FlipBlock(int32_t handle, int32_t w, int32_t h, int32_t element, bool horizontal,
               std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  const int32_t last = w * element - 1;
  a.resize(size_t(w) * size_t(element));
  b.resize(a.size());
  if (horizontal) {
    for (int32_t y = 0; y < h; ++y) {
      MemoryRowRead(0, y, last, handle, a.data());
      ReverseElements(a.data(), w, element);
      MemoryRowWrite(0, y, last, handle, a.data());
    }
    return;
  }
  for (int32_t i = 0; i < h / 2; ++i) {
    MemoryRowRead(0, i, last, handle, a.data());
    MemoryRowRead(0, h - 1 - i, last, handle, b.data());
    MemoryRowWrite(0, i, last, handle, b.data());
    MemoryRowWrite(0, h - 1 - i, last, handle, a.data());
  }
}

// Writes the w x h block of source, mirrored, into target, a new block of
// the same size. The pool's threads share it by the target's page rows: a
// part pins the pages of its page row and sets every byte of them outside
// the store's lock, so no two parts write one page, and the source's pages
// are left as they are to whatever shares them (an undo step).
void FlipInto(int32_t source, int32_t target, int32_t w, int32_t h, int32_t element,
              bool horizontal) {
  const int64_t rowbytes = int64_t(w) * element;
  if (w < 1 || h < 1) return;
  const int32_t strips = int32_t((rowbytes + mempagewidth - 1) / mempagewidth);
  const int32_t parts = (h + mempagerows - 1) / mempagerows;
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(std::min(parts, PoolThreads())));
  PoolFor(parts, renderthreads, [&](int32_t k, int32_t worker) {
    const int32_t y0 = k * mempagerows, y1 = std::min(h, y0 + mempagerows);
    std::vector<MemoryPin> pins(static_cast<size_t>(strips));
    std::vector<uint8_t*> pages(static_cast<size_t>(strips));
    for (int32_t s = 0; s < strips; ++s) {
      int32_t left = 0;
      pages[size_t(s)] = MemoryDirectAccess(
          target, int64_t(y0) * rowbytes + int64_t(s) * mempagewidth, left, pins[size_t(s)], true);
      if (!pages[size_t(s)]) return;
    }
    if (horizontal) {
      std::vector<uint8_t>& row = rows[size_t(worker)];
      row.resize(size_t(rowbytes));
      for (int32_t y = y0; y < y1; ++y) {
        MemoryRowRead(0, y, int32_t(rowbytes - 1), source, row.data());
        ReverseElements(row.data(), w, element);
        for (int32_t s = 0; s < strips; ++s)
          std::memcpy(
              pages[size_t(s)] + int64_t(y - y0) * mempagewidth,
              row.data() + int64_t(s) * mempagewidth,
              size_t(std::min<int64_t>(mempagewidth, rowbytes - int64_t(s) * mempagewidth)));
      }
      return;
    }
    // Target rows y0..y1 - 1 take source rows h - y1 .. h - 1 - y0.
    MemoryRowsInPlace(source, 0, h - y1, h - 1 - y0, int32_t(rowbytes - 1),
                      [&](const tmemrowpiece& p, int32_t y, int32_t n) {
                        uint8_t* page = pages[size_t(p.offset / mempagewidth)];
                        for (int32_t k = 0; k < n; ++k)
                          std::memcpy(page + int64_t(h - 1 - y - k - y0) * mempagewidth,
                                      p.bytes + int64_t(k) * p.stride, size_t(p.count));
                      });
  });
}

// Mirrors the w x h block of handle into made, which takes its place (the
// old pages left to whatever shares them); in place when made is 0.
void FlipHandle(int32_t& handle, int32_t& made, int32_t w, int32_t h, int32_t element,
                bool horizontal, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  if (!made) {
    FlipBlock(handle, w, h, element, horizontal, a, b);
    return;
  }
  FlipInto(handle, made, w, h, element, horizontal);
  DeallocateMemory(handle);
  handle = made;
  made = 0;
}

// Flips the layer's pixels and mask into the new blocks in fresh (in place
// without them) and moves its place.
void FlipLayer(int32_t image, int32_t layer, const tplace& place, tturned* fresh,
               std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  timage& img = images[image];
  tlayer& l = Layer(img, layer);
  const bool horizontal = place.kind == fliphoriz;
  const int32_t w = l.pixels ? l.width : img.width, h = l.pixels ? l.height : img.height;
  tturned none{layer};
  tturned& made = fresh ? *fresh : none;
  if (l.pixels) FlipHandle(l.pixels, made.pixels, w, h, img.pixelsize, horizontal, a, b);
  if (l.maskpresent && l.mask) FlipHandle(l.mask, made.mask, w, h, 1, horizontal, a, b);
  if (!l.pixels) return;
  MapContentBounds(l, img, place.kind);
  MapBlock(place, l.x, l.y, l.width, l.height);
}

void Flip(int32_t image, bool horizontal, bool wholeimage) {
  if (!ImageReady(image)) return;
  timage& img = images[image];
  const int32_t current = img.currentlayer;
  if (!wholeimage && (current < 1 || current > img.layercount || !Layer(img, current).pixels))
    return;
  const std::string name = horizontal ? "horizontal flip" : "vertical flip";
  const tplace place{horizontal ? fliphoriz : flipvert, img.width, img.height};
  std::vector<uint8_t> a, b;
  if (wholeimage) {
    // One step: the guides (which the whole-image snapshot leaves out) and
    // the image, its pages shared with the snapshot until written; the
    // paths and notes too, which it leaves out as well.
    int32_t steps = 0;
    if (img.guidecount > 0) steps += SaveStateSimple(image, 0, snapguides, name);
    if (img.pathcount > 0 && img.paths) steps += SaveStateSimple(image, 0, snappaths, name);
    if (img.notecount > 0 && img.notes) steps += SaveStateSimple(image, 0, snapnotes, name);
    steps += SaveStateSimple(image, 0, snapimage, name);
    if (steps > 1) NewestSnapshot(image)->group = steps;
    const bool selection = img.hasselection && img.selection;
    // Into new blocks, each the undo step's pages left as they are rather
    // than copied before they are written; in place when they cannot be had.
    std::vector<tturned> made;
    if (!AllocateTurned(image, 1, img.layercount, selection, false, made)) FreeTurned(made);
    ProgressStart("Flipping");
    for (int32_t k = 1; k <= img.layercount; ++k) {
      FlipLayer(image, k, place, made.empty() ? nullptr : &made[size_t(k - 1)], a, b);
      ProgressUpdate(k, img.layercount);
    }
    if (selection) {
      int32_t none = 0;
      FlipHandle(img.selection, made.empty() ? none : made.back().pixels, img.selwidth,
                 img.selheight, 1, horizontal, a, b);
    }
    MapPlacedRecords(img, place);
  } else {
    SaveStateSimple(image, current, snaplayer, name);
    std::vector<tturned> made;
    if (!AllocateTurned(image, current, current, false, false, made)) FreeTurned(made);
    ProgressStart("Flipping");
    FlipLayer(image, current, place, made.empty() ? nullptr : &made[0], a, b);
    ProgressUpdate(1, 1);
  }
  RefreshStatusBar();
  if (!wholeimage) layer_optimize(image, current, 0);
  Changed(image);
  Render(image);
}

void TurnLayersBack(int32_t image, bool right, bool alllayers) {
  Turn(image, right, alllayers, false);
}

// The selection-content forms: the lift and the transform are one step.
void OnLiftedLayer(int32_t image, void (*transform)(int32_t image)) {
  if (!ImageReady(image) || !liftselectionhook || !images[image].hasselection) return;
  const int32_t before = histories[image].count;
  if (!liftselectionhook(image)) return;
  const int32_t lifted = histories[image].count - before;
  // The content stays where it was lifted: a layer's flip mirrors its place
  // about the image and its turn goes about its own centre, which for the
  // floating layer refitted to the image is the image's centre too.
  const int32_t layer = images[image].currentlayer;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, n1 = 0, m1 = 0, n2 = 0, m2 = 0;
  RescanContent(image, layer);
  LayerContentBounds(image, layer, x1, y1, x2, y2, false);
  transform(image);
  if (layer == images[image].currentlayer) {
    RescanContent(image, layer);
    LayerContentBounds(image, layer, n1, m1, n2, m2, false);
    tlayer& l = Layer(images[image], layer);
    const int32_t dx = ((x1 + x2) - (n1 + n2)) / 2, dy = ((y1 + y2) - (m1 + m2)) / 2;
    if (dx != 0 || dy != 0) {
      l.x += dx, l.y += dy;
      layer_optimize(image, layer, 0);
      Render(image);
    }
  }
  thistorysnap* s = NewestSnapshot(image);
  if (s && histories[image].count > before + lifted) s->group = lifted + 1;
}

bool CanLift(int32_t image) {
  return liftselectionhook && ImageReady(image) && images[image].hasselection;
}

bool HasImage(int32_t image) { return ImageReady(image); }
bool HasSelection(int32_t image) { return ImageReady(image) && images[image].hasselection; }
bool PaintableLayer(int32_t image) {
  if (!ImageReady(image)) return false;
  timage& img = images[image];
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount &&
         Layer(img, img.currentlayer).pixels != 0 &&
         Layer(img, img.currentlayer).kind == layerraster;
}
bool SelectionOnLayer(int32_t image) { return HasSelection(image) && PaintableLayer(image); }

// The command rows get the active image as their argument.
// Each is offered again by Edit > Repeat.
void OfferRepeat(const char* name) {
  if (runningcommand) PushRepeatCommand(runningcommand->name, name);
}
template <bool right, bool whole>
void TurnRow(int32_t image) {
  Turn(image, right, whole, true);
  OfferRepeat(right ? "rotate right" : "rotate left");
}
template <bool horizontal, bool whole>
void FlipRow(int32_t image) {
  Flip(image, horizontal, whole);
  OfferRepeat(horizontal ? "horizontal flip" : "vertical flip");
}

const tcommand turnscommands[] = {
    {"image_rotate_left", TurnRow<false, true>, HasImage},
    {"image_rotate_right", TurnRow<true, true>, HasImage},
    {"image_flip_horiz", FlipRow<true, true>, HasImage},
    {"image_flip_vert", FlipRow<false, true>, HasImage},
    {"image_rotate_left layer", TurnRow<false, false>, PaintableLayer},
    {"image_rotate_right layer", TurnRow<true, false>, PaintableLayer},
    {"image_flip_horiz layer", FlipRow<true, false>, PaintableLayer},
    {"image_flip_vert layer", FlipRow<false, false>, PaintableLayer},
    {"RotateSelectionContentLeft", RotateSelectionContentLeft, CanLift},
    {"RotateSelectionContentRight", RotateSelectionContentRight, CanLift},
    {"FlipSelectionContentHoriz", FlipSelectionContentHoriz, CanLift},
    {"FlipSelectionContentVert", FlipSelectionContentVert, CanLift},
    {"crop_image", crop_image, HasSelection},
    {"CropLayerToSelection", CropLayerToSelection, SelectionOnLayer},
    {"crop_image_auto", crop_image_auto, HasImage},
};

}  // namespace

void image_rotate_right(bool wholeimage, bool record) {
  Turn(ActiveImage(), true, wholeimage, record);
}
void image_rotate_left(bool wholeimage, bool record) {
  Turn(ActiveImage(), false, wholeimage, record);
}
void image_flip_horiz(bool wholeimage) { Flip(ActiveImage(), true, wholeimage); }
void image_flip_vert(bool wholeimage) { Flip(ActiveImage(), false, wholeimage); }

void RotateSelectionContentRight(int32_t image) { OnLiftedLayer(image, TurnRow<true, false>); }
void RotateSelectionContentLeft(int32_t image) { OnLiftedLayer(image, TurnRow<false, false>); }
void FlipSelectionContentHoriz(int32_t image) { OnLiftedLayer(image, FlipRow<true, false>); }
void FlipSelectionContentVert(int32_t image) { OnLiftedLayer(image, FlipRow<false, false>); }

void TurnMemoryBlock(int32_t source, int32_t target, int32_t width, int32_t height, int32_t element,
                     bool right) {
  TurnBlock(source, target, width, height, element, right, [](int32_t) {});
}

void FlipMemoryBlock(int32_t handle, int32_t width, int32_t height, int32_t element,
                     bool horizontal) {
  std::vector<uint8_t> a, b;
  FlipBlock(handle, width, height, element, horizontal, a, b);
}

namespace {

// The content box (x1..y2) and the extent layer_optimize gives the layer
// (nx1, ny1, nw x nh); false when it leaves the layer as it is.
bool OptimizedExtent(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2,
                     int32_t& y2, int32_t& nx1, int32_t& ny1, int64_t& nw, int64_t& nh) {
  if (!ImageReady(image)) return false;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return false;
  const tlayer& l = Layer(img, layer);
  if (l.kind != layerraster || !l.pixels) return false;
  x1 = y1 = x2 = y2 = 0;
  // Callers change pixels and offsets within one tick of the stamp.
  RescanContent(image, layer);
  LayerContentBounds(image, layer, x1, y1, x2, y2, false);
  if (x1 <= 0 && y1 <= 0 && x2 >= img.width - 1 && y2 >= img.height - 1) return false;
  nx1 = std::min(x1, 0), ny1 = std::min(y1, 0);
  const int32_t nx2 = std::max(x2, img.width - 1), ny2 = std::max(y2, img.height - 1);
  nw = int64_t(nx2) - nx1 + 1, nh = int64_t(ny2) - ny1 + 1;
  return nw <= maximageside && nh <= maximageside;
}

}  // namespace

bool LayerOptimizeChanges(int32_t image, int32_t layer) {
  int32_t x1, y1, x2, y2, nx1, ny1;
  int64_t nw, nh;
  return OptimizedExtent(image, layer, x1, y1, x2, y2, nx1, ny1, nw, nh);
}

void layer_optimize(int32_t image, int32_t layer, int32_t) {
  int32_t x1, y1, x2, y2, nx1, ny1;
  int64_t nw, nh;
  if (!OptimizedExtent(image, layer, x1, y1, x2, y2, nx1, ny1, nw, nh)) return;
  timage& img = images[image];
  tlayer& l = Layer(img, layer);
  const int32_t ps = img.pixelsize;
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  int32_t pixels = 0, mask = 0;
  const bool hasmask = l.maskpresent && l.mask;
  if (!NewBlock(pixels, int32_t(nw), int32_t(nh), ps, pattern) ||
      (hasmask && !NewBlock(mask, int32_t(nw), int32_t(nh), 1, maskfill))) {
    if (pixels) DeallocateMemory(pixels);
    OutOfMemory();
    return;
  }
  ProgressStart("Optimizing layer");
  const int32_t cw = x2 - x1 + 1;
  std::vector<uint8_t> row(size_t(cw) * size_t(ps));
  const int32_t sx = x1 - l.x, dx = x1 - nx1;
  for (int32_t y = y1; y <= y2; ++y) {
    MemoryRowRead(sx * ps, y - l.y, (sx + cw) * ps - 1, l.pixels, row.data());
    MemoryRowWrite(dx * ps, y - ny1, (dx + cw) * ps - 1, pixels, row.data());
    if (hasmask) {
      MemoryRowRead(sx, y - l.y, sx + cw - 1, l.mask, row.data());
      MemoryRowWrite(dx, y - ny1, dx + cw - 1, mask, row.data());
    }
    ProgressUpdate(y - y1 + 1, y2 - y1 + 1);
  }
  DeallocateMemory(l.pixels);
  l.pixels = pixels;
  if (hasmask) {
    DeallocateMemory(l.mask);
    l.mask = mask;
  }
  l.x = nx1, l.y = ny1;
  l.width = int32_t(nw), l.height = int32_t(nh);
  RescanContent(image, layer);
  RefreshStatusBar();
  Changed(image);
  int32_t a1, b1, a2, b2;
  LiveEffectArea(image, layer, 0, 0, img.width - 1, img.height - 1, a1, b1, a2, b2);
}

void TurnsCommandsInit() {
  RegisterCommands(turnscommands);
  rotatelayershook = TurnLayersBack;
}

}  // namespace tobra
