// image: layer row access. Image coordinates in, layer coordinates to the
// store; outside parts read as defined values and are dropped on writing;
// writes apply the selection, the active channel and the transparency lock
// in the image's own pixel layout (channel offsets per layout, never the
// byte positions of 4-byte pixels).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/pixel_rows.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/little_endian.h"

namespace tobra {

namespace {

// The "over" rule of one layout: n laid over o with the effective
// transparency w; the result replaces n's channels and transparency.
template <int32_t LI>
void OverPixel(uint8_t* n, const uint8_t* o, int32_t w) {
  layrules[LI](o, n, uint8_t(w), n);
}
using toverpixel = void (*)(uint8_t* n, const uint8_t* o, int32_t w);

// Effective transparency of a new pixel of transparency n under selection
// byte s: 255 - round((255 - n) s / 255), halves up.
int32_t SelectedWeight(int32_t n, int32_t s) { return 255 - ((255 - n) * s * 2 + 255) / 510; }

int32_t SoftShift(int32_t s) {
  if (s > 0 && s < 255 && softselectionshift != 1) s >>= softselectionshift;
  return s;
}

// The row loops of the over rule, written once and instanced per layout so
// that its rule is inlined. New pixels over the old ones by the selection
// bytes s: an unselected pixel keeps the old one.
template <class OVER>
void SelectedRowLoop(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old, const uint8_t* s,
                     int32_t count, OVER over) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* np = src + int64_t(i) * ps;
    const uint8_t* op = old + int64_t(i) * ps;
    if (s[i] == 0) {
      std::memcpy(np, op, size_t(ps));
    } else if (selectionblend == 1 && s[i] < 255) {
      // A fully selected pixel is written as with no selection at all.
      const int32_t w = SelectedWeight(np[t], s[i]);
      if (w > 0 && w < 255) over(np, op, w);
    }
  }
}

// The new colours at the fade weight over the old pixels (their own
// transparency is not used), then by the selection bytes when selected.
template <class OVER>
void FadedRowLoop(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old, const uint8_t* s,
                  bool selected, int32_t fade, int32_t count, OVER over) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* np = src + int64_t(i) * ps;
    const uint8_t* op = old + int64_t(i) * ps;
    np[t] = uint8_t(fade);
    if (fade >= 255) std::memcpy(np, op, size_t(ps));
    else if (fade > 0) over(np, op, fade);
    if (selected) {
      int32_t sv = s[i];
      if (sv == 0) {
        std::memcpy(np, op, size_t(ps));
      } else if (sv < 255) {
        sv = SoftShift(sv);
        if (sv == 0) std::memcpy(np, op, size_t(ps));
        else over(np, op, 255 - sv);
      }
    }
  }
}

using tselectedrow = void (*)(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old,
                              const uint8_t* s, int32_t count);
using tfadedrow = void (*)(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old,
                           const uint8_t* s, bool selected, int32_t fade, int32_t count);

template <int32_t LI>
void SelectedRow(int32_t, int32_t, uint8_t* src, const uint8_t* old, const uint8_t* s,
                 int32_t count) {
  constexpr tpixellayout l = pixellayouts[LI];
  SelectedRowLoop(l.pixelsize, l.transparency, src, old, s, count,
                  [](uint8_t* n, const uint8_t* o, int32_t w) { OverPixel<LI>(n, o, w); });
}
template <int32_t LI>
void FadedRow(int32_t, int32_t, uint8_t* src, const uint8_t* old, const uint8_t* s, bool selected,
              int32_t fade, int32_t count) {
  constexpr tpixellayout l = pixellayouts[LI];
  FadedRowLoop(l.pixelsize, l.transparency, src, old, s, selected, fade, count,
               [](uint8_t* n, const uint8_t* o, int32_t w) { OverPixel<LI>(n, o, w); });
}
// A layout the table does not hold has no over rule: only the copies.
void NoOver(uint8_t*, const uint8_t*, int32_t) {}
void SelectedRowUnknown(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old, const uint8_t* s,
                        int32_t count) {
  SelectedRowLoop(ps, t, src, old, s, count, NoOver);
}
void FadedRowUnknown(int32_t ps, int32_t t, uint8_t* src, const uint8_t* old, const uint8_t* s,
                     bool selected, int32_t fade, int32_t count) {
  FadedRowLoop(ps, t, src, old, s, selected, fade, count, NoOver);
}

// The over rule's columns of the image unit, indexed like pixellayouts.
struct tlayoutover {
  toverpixel pixel;
  tselectedrow selected;
  tfadedrow faded;
};
template <int32_t LI>
constexpr tlayoutover OverColumns() {
  return {OverPixel<LI>, SelectedRow<LI>, FadedRow<LI>};
}
constexpr tlayoutover layoutover[pixellayoutcount] = {
    OverColumns<0>(), OverColumns<1>(), OverColumns<2>(), OverColumns<3>(), OverColumns<4>(),
    OverColumns<5>(), OverColumns<6>(), OverColumns<7>(), OverColumns<8>(),
};
constexpr tlayoutover unknownover = {NoOver, SelectedRowUnknown, FadedRowUnknown};

// Where the channels of a pixel lie, and the layout's rules (its table row).
struct tlayout {
  int32_t colours;       // colour channels
  int32_t cs;            // bytes per channel
  int32_t transparency;  // byte offset of the transparency byte
  int32_t ps;            // bytes per pixel
  const tpixellayout* rules;
  const tlayoutover* over;
};

// From the layout table; a layout it does not hold (no image is created
// with one) is read from the image record's own counts, with the grey rules
// of its mode's 8-bit layout (RGB's for an unknown mode) and no over rule.
tlayout Layout(const timage& img) {
  const int32_t i = PixelLayoutIndex(img.colormode, img.channelsize);
  if (i >= 0 && pixellayouts[i].channelsize == img.channelsize) {
    const tpixellayout& p = pixellayouts[i];
    return {p.colours, p.channelsize, p.transparency, p.pixelsize, &p, &layoutover[i]};
  }
  tlayout l;
  l.colours = img.channels - 1;
  l.cs = img.channelsize;
  l.transparency = l.colours * l.cs;
  l.ps = img.pixelsize;
  l.rules = &pixellayouts[i >= 0 ? PixelLayoutIndex(img.colormode, 1) : layoutrgb8];
  l.over = &unknownover;
  return l;
}

// Row buffers of the mask and selection branches: one per thread, so an
// effect's worker and the GUI thread may both use them.
std::vector<uint8_t>& RowBytes(size_t n) {
  thread_local std::vector<uint8_t> buf;
  if (buf.size() < n) buf.resize(n);
  return buf;
}
std::vector<uint8_t>& RowPixels(size_t n) {
  thread_local std::vector<uint8_t> buf;
  if (buf.size() < n) buf.resize(n);
  return buf;
}

// The active channel and the transparency lock: bytes the write must not
// change are taken back from the old pixels.
void KeepProtected(const timage& img, const tlayer& layer, int32_t ac, uint8_t* row,
                   const uint8_t* old, int32_t count) {
  const tlayout l = Layout(img);
  const bool lock = (layer.flags & layerlocktransparency) != 0;
  if (ac == 0 && !lock) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* n = row + int64_t(i) * l.ps;
    const uint8_t* o = old + int64_t(i) * l.ps;
    if (ac != 0)
      for (int32_t c = 0; c < l.colours; ++c)
        if (c != ac - 1) std::memcpy(n + c * l.cs, o + c * l.cs, size_t(l.cs));
    if (lock) n[l.transparency] = o[l.transparency];
  }
}

bool ValidImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// What a merged read reads without a hook: the flattened composite, else
// the only layer.
int32_t MergedHandle(const timage& img) {
  return img.flattened != 0 ? img.flattened : (img.layercount > 0 ? img.layers[0].pixels : 0);
}

// The part of the span x1..x2 of row y inside a box at (bx, by) of bw x bh,
// in the box's coordinates: row, columns a..b, and skip, the index of a in
// the caller's span. In 64 bits: a layer or selection placed near the 32-bit
// limits must not wrap into the span.
struct tspan {
  int32_t row, a, b, skip;
};
bool SpanInBox(int32_t x1, int32_t y, int32_t x2, int32_t bx, int32_t by, int32_t bw, int32_t bh,
               tspan& s) {
  const int64_t row = int64_t(y) - by;
  if (row < 0 || row >= bh) return false;
  const int64_t a = std::max<int64_t>(int64_t(x1) - bx, 0);
  const int64_t b = std::min<int64_t>(int64_t(x2) - bx, int64_t(bw) - 1);
  if (a > b) return false;
  s.row = int32_t(row);
  s.a = int32_t(a);
  s.b = int32_t(b);
  s.skip = int32_t(a + bx - x1);
  return true;
}

bool InBox(int32_t x, int32_t y, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
  const int64_t dx = int64_t(x) - bx, dy = int64_t(y) - by;
  return dx >= 0 && dy >= 0 && dx < bw && dy < bh;
}

// Clipping common to the row operations. false: the row or span lies
// outside the layer. skip = pixels of the buffer left of the layer.
struct tclip {
  int32_t yl, xl1, xl2, skip;
};
bool ClipToLayer(const tlayer& l, int32_t x1, int32_t y, int32_t x2, tclip& c) {
  tspan s;
  if (!SpanInBox(x1, y, x2, l.x, l.y, l.width, l.height, s)) return false;
  c = {s.row, s.a, s.b, s.skip};
  return true;
}

}  // namespace

namespace {

// A grey byte m as a pixel of the layout, bytes past the channels zero.
void GreyPixel(const tlayout& l, uint8_t m, uint8_t* p) {
  std::memset(p, 0, size_t(l.ps));
  for (int32_t c = 0; c < l.colours && c < 4; ++c) {
    const uint8_t v = uint8_t(l.rules->greybase[c] + l.rules->greysign[c] * m);
    if (l.cs == 1) p[c] = v;
    else if (l.cs == 2) StoreLE16(p + 2 * c, uint16_t(v * 257));
    else StoreLEFloat(p + 4 * c, bytefloattable[v]);
  }
}

uint8_t GreyOfPixel(const tlayout& l, const uint8_t* p) {
  auto ch = [&](int32_t c) -> int32_t {
    if (l.cs == 1) return p[c];
    if (l.cs == 2) return (LoadLE16(p + 2 * c) * 255 + 32767) / 65535;
    const float f = LoadLEFloat(p + 4 * c);
    return f <= 0.0f ? 0 : f >= 1.0f ? 255 : RoundFloat(f * 255.0f);
  };
  const int32_t n = std::min(l.rules->greychannels, l.colours);
  if (n < 1) return 0;
  int32_t sum = 0;
  for (int32_t c = 0; c < n; ++c) sum += ch(c);
  const int32_t mean = sum / n;
  if (!l.rules->ink) return uint8_t(mean);
  const int32_t ink = mean + ch(l.colours - 1);
  return uint8_t(ink >= 255 ? 0 : 255 - ink);
}

void GreyRowToPixels(const tlayout& l, const uint8_t* grey, int32_t count, uint8_t* pixels) {
  for (int32_t i = 0; i < count; ++i) GreyPixel(l, grey[i], pixels + int64_t(i) * l.ps);
}

void PixelsToGreyRow(const tlayout& l, const uint8_t* pixels, int32_t count, uint8_t* grey) {
  for (int32_t i = 0; i < count; ++i) grey[i] = GreyOfPixel(l, pixels + int64_t(i) * l.ps);
}

}  // namespace

void GreyToPixel(const timage& img, uint8_t m, uint8_t* p) { GreyPixel(Layout(img), m, p); }

uint8_t PixelToGrey(const timage& img, const uint8_t* p) { return GreyOfPixel(Layout(img), p); }

// ---- Direct mask and selection rows ----

void SelectionRowGet(int32_t image, int32_t x1, int32_t y, int32_t x2, uint8_t* bytes) {
  if (!ValidImage(image) || x2 < x1) return;
  const timage& img = images[image];
  const int32_t n = x2 - x1 + 1;
  std::memset(bytes, 0, size_t(n));
  tspan s;
  if (!SpanInBox(x1, y, x2, img.selx, img.sely, img.selwidth, img.selheight, s)) return;
  MemoryRowRead(s.a, s.row, s.b, img.selection, bytes + s.skip);
}

void SelectionRowPut(int32_t image, int32_t x1, int32_t y, int32_t x2, const uint8_t* bytes) {
  if (!ValidImage(image) || x2 < x1) return;
  const timage& img = images[image];
  tspan s;
  if (!SpanInBox(x1, y, x2, img.selx, img.sely, img.selwidth, img.selheight, s)) return;
  MemoryRowWrite(s.a, s.row, s.b, img.selection, bytes + s.skip);
}

uint8_t SelectionPixelGet(int32_t image, int32_t x, int32_t y) {
  uint8_t s = 0;
  SelectionRowGet(image, x, y, x, &s);
  return s;
}

namespace {
// A layer without pixel memory is addressed as if it covered the image.
void MaskGeometry(const timage& img, const tlayer& l, int32_t& x, int32_t& y, int32_t& w,
                  int32_t& h) {
  if (l.pixels) {
    x = l.x, y = l.y, w = l.width, h = l.height;
  } else {
    x = 0, y = 0, w = img.width, h = img.height;
  }
}
}  // namespace

void LayerMaskRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                     uint8_t* bytes) {
  if (!ValidImage(image) || x2 < x1) return;
  timage& img = images[image];
  std::memset(bytes, 255, size_t(x2 - x1 + 1));
  if (layer < 1 || layer > img.layercount) return;
  int32_t lx, ly, lw, lh;
  MaskGeometry(img, Layer(img, layer), lx, ly, lw, lh);
  tspan s;
  // A layer without a mask reads as one: 255 everywhere.
  if (!Layer(img, layer).mask || !SpanInBox(x1, y, x2, lx, ly, lw, lh, s)) return;
  MemoryRowRead(s.a, s.row, s.b, Layer(img, layer).mask, bytes + s.skip);
}

void LayerMaskRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                     const uint8_t* bytes) {
  if (!ValidImage(image) || x2 < x1) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  int32_t lx, ly, lw, lh;
  MaskGeometry(img, Layer(img, layer), lx, ly, lw, lh);
  tspan s;
  if (!Layer(img, layer).mask || !SpanInBox(x1, y, x2, lx, ly, lw, lh, s)) return;
  MemoryRowWrite(s.a, s.row, s.b, Layer(img, layer).mask, bytes + s.skip);
}

// ---- Edit-target rows ----

void LayerRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (!ValidImage(image)) return;
  LayerTargetRowGet(image, layer, images[image].edittarget, x1, y, x2, buffer);
}

void LayerTargetRowGet(int32_t image, int32_t layer, int32_t target, int32_t x1, int32_t y,
                       int32_t x2, void* buffer) {
  if (x1 > x2 || !ValidImage(image)) return;
  timage& img = images[image];
  const int32_t ps = img.pixelsize;
  uint8_t* buf = static_cast<uint8_t*>(buffer);
  const int32_t n = x2 - x1 + 1;
  if (layer < 1 || layer > img.layercount) {
    debuglog("Someone tried to read from non-existing layer !!!");
    std::memset(buf, 255, size_t(n) * ps);
    return;
  }
  const tlayer& l = Layer(img, layer);
  tclip c;
  if (!ClipToLayer(l, x1, y, x2, c)) {
    std::memset(buf, 255, size_t(n) * ps);
    return;
  }
  const int32_t count = c.xl2 - c.xl1 + 1;
  std::memset(buf, 255, size_t(c.skip) * ps);
  const int32_t right = n - c.skip - count;
  std::memset(buf + int64_t(c.skip + count) * ps, 255, size_t(right) * ps);
  if (target < 0) return;
  uint8_t* dst = buf + int64_t(c.skip) * ps;
  switch (target) {
    case 0:
      if (l.pixels) MemoryRowRead(c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, l.pixels, dst);
      else std::memset(dst, 255, size_t(count) * ps);
      break;
    case 1: {
      auto& m = RowBytes(size_t(count));
      std::memset(m.data(), 255, size_t(count));
      if (l.mask) MemoryRowRead(c.xl1, c.yl, c.xl2, l.mask, m.data());
      GreyRowToPixels(Layout(img), m.data(), count, dst);
      break;
    }
    case 2: {
      auto& s = RowBytes(size_t(n));
      SelectionRowGet(image, x1, y, x2, s.data());
      GreyRowToPixels(Layout(img), s.data(), n, buf);
      break;
    }
    default: break;
  }
}

void LayerRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (!ValidImage(image)) return;
  LayerTargetRowPut(image, layer, images[image].edittarget, images[image].activechannel, x1, y, x2,
                    buffer);
}

void LayerTargetRowPut(int32_t image, int32_t layer, int32_t target, int32_t channel, int32_t x1,
                       int32_t y, int32_t x2, void* buffer) {
  if (x1 > x2 || !ValidImage(image)) return;
  timage& img = images[image];
  if (img.layercount < 1 || layer < 1) return;
  if (layer > img.layercount) layer = img.layercount;
  const tlayer& l = Layer(img, layer);
  tclip c;
  if (!ClipToLayer(l, x1, y, x2, c) || target < 0) return;
  const int32_t ps = img.pixelsize;
  const int32_t count = c.xl2 - c.xl1 + 1;
  uint8_t* src = static_cast<uint8_t*>(buffer) + int64_t(c.skip) * ps;
  const int32_t ix1 = x1 + c.skip, ix2 = ix1 + (c.xl2 - c.xl1);
  switch (target) {
    case 0: {
      if (!l.pixels) return;
      const bool protect = channel != 0 || (l.flags & layerlocktransparency);
      if (img.hasselection || protect) {
        auto& old = RowPixels(size_t(count) * ps);
        MemoryRowRead(c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, l.pixels, old.data());
        if (img.hasselection) {
          auto& s = RowBytes(size_t(count));
          SelectionRowGet(image, ix1, y, ix2, s.data());
          const tlayout lay = Layout(img);
          lay.over->selected(ps, lay.transparency, src, old.data(), s.data(), count);
        }
        KeepProtected(img, l, channel, src, old.data(), count);
      }
      MemoryRowWrite(c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, l.pixels, src);
      break;
    }
    case 1: {
      // A mask removed under the target: nothing to write, never a freed handle.
      if (!l.mask) return;
      auto& m = RowBytes(size_t(count) * 2);
      uint8_t* bytes = m.data();
      uint8_t* sel = m.data() + count;
      PixelsToGreyRow(Layout(img), src, count, bytes);
      if (img.hasselection) {
        SelectionRowGet(image, ix1, y, ix2, sel);
        auto& old = RowPixels(size_t(count));
        MemoryRowRead(c.xl1, c.yl, c.xl2, l.mask, old.data());
        for (int32_t i = 0; i < count; ++i)
          if (sel[i] == 0) bytes[i] = old[i];
      }
      MemoryRowWrite(c.xl1, c.yl, c.xl2, l.mask, bytes);
      break;
    }
    case 2: {
      auto& m = RowBytes(size_t(count));
      PixelsToGreyRow(Layout(img), src, count, m.data());
      SelectionRowPut(image, ix1, y, ix2, m.data());
      if (freeselectionoutlinehook) freeselectionoutlinehook();
      break;
    }
    default: break;
  }
}

bool LayerRowMapInPlace(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                        tlayerrowmap map, void* context) {
  if (map == nullptr || x1 > x2 || !ValidImage(image)) return false;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount || img.edittarget != editpixels ||
      img.activechannel != 0 || img.hasselection)
    return false;
  const tlayer& l = Layer(img, layer);
  const int32_t ps = img.pixelsize;
  // Pieces end at the store's page strips: whole pixels only when the
  // pixel size divides a strip.
  if ((l.flags & layerlocktransparency) || ps < 1 || mempagewidth % ps != 0) return false;
  tclip c;
  if (!ClipToLayer(l, x1, y, x2, c) || !l.pixels) return true;  // the pair changes nothing
  MemoryRowInPlace(l.pixels, c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, true,
                   [&](const tmemrowpiece& p) { map(context, p.bytes, p.count / ps); });
  return true;
}

void LayerRowPutFaded(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer) {
  if (x1 > x2 || !ValidImage(image)) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = Layer(img, layer);
  tclip c;
  if (!ClipToLayer(l, x1, y, x2, c) || img.edittarget < editpixels) return;
  const int32_t ps = img.pixelsize;
  const int32_t count = c.xl2 - c.xl1 + 1;
  uint8_t* src = static_cast<uint8_t*>(buffer) + int64_t(c.skip) * ps;
  const int32_t ix1 = x1 + c.skip, ix2 = ix1 + (c.xl2 - c.xl1);
  if (img.edittarget != editpixels) {
    // No fade on the mask and the selection: the plain writer's rules.
    LayerRowPut(image, layer, ix1, y, ix2, src);
    return;
  }
  if (!l.pixels) return;
  const tlayout lay = Layout(img);
  const int32_t fade = fadeweights[image];
  auto& old = RowPixels(size_t(count) * ps);
  MemoryRowRead(c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, l.pixels, old.data());
  auto& s = RowBytes(size_t(count));
  if (img.hasselection) SelectionRowGet(image, ix1, y, ix2, s.data());
  lay.over->faded(ps, lay.transparency, src, old.data(), s.data(), img.hasselection != 0, fade,
                  count);
  KeepProtected(img, l, img.activechannel, src, old.data(), count);
  MemoryRowWrite(c.xl1 * ps, c.yl, c.xl2 * ps + ps - 1, l.pixels, src);
}

void LayerPixelRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer) {
  if (!ValidImage(image)) return;
  LayerTargetRowGet(image, layer, images[image].edittarget, x1, y, x2, buffer);
}

void LayerPixelRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer) {
  if (!ValidImage(image)) return;
  // Every channel, whichever one the user works on.
  LayerTargetRowPut(image, layer, images[image].edittarget, 0, x1, y, x2, buffer);
}

int32_t ImageMergedRead(int32_t image, int64_t offset, void* dest, int64_t count) {
  if (image < 1 || image > maximages || offset < 0 || count <= 0) return 0;
  if (CloneMergedCopy == 0 && imagemergedreadhook) {
    imagemergedreadhook(image, offset, dest, count);
    return 1;
  }
  const int32_t handle = CloneMergedCopy != 0 ? CloneMergedCopy : MergedHandle(images[image]);
  // An image without pixels reads as fully transparent white, never as
  // whatever the caller's buffer held.
  if (handle == 0 || !MemoryRead(handle, offset, dest, count)) {
    std::memset(dest, 255, static_cast<size_t>(count));
    return 0;
  }
  return 1;
}

void FlattenedRowGet(int32_t image, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (x1 > x2 || !ValidImage(image)) return;
  timage& img = images[image];
  const int32_t ps = img.pixelsize;
  uint8_t* buf = static_cast<uint8_t*>(buffer);
  std::memset(buf, 255, size_t(x2 - x1 + 1) * ps);
  if (y < 0 || y >= img.height) return;
  const int32_t a = std::max(x1, 0), b = std::min(x2, img.width - 1);
  if (a > b) return;
  const int64_t offset = (int64_t(a) + int64_t(y) * img.width) * ps;
  uint8_t* dst = buf + int64_t(a - x1) * ps;
  const int64_t bytes = int64_t(b - a + 1) * ps;
  // A stamp stroke's copy of the merged image, when it holds one.
  ImageMergedRead(image, offset, dst, bytes);
}

int32_t ImageMergedHandle(int32_t image) {
  return ValidImage(image) ? MergedHandle(images[image]) : 0;
}

// ---- Single pixels ----

void LayerPixelGetPlain(int32_t image, int32_t layer, int32_t x, int32_t y, coloruniv& colour) {
  if (!ValidImage(image)) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = Layer(img, layer);
  const bool inside = InBox(x, y, l.x, l.y, l.width, l.height);
  if (!inside && !(l.flags & layerlocktransparency)) {
    uint8_t r = 255, g = 255, b = 255;
    if (backgroundcolorhook) backgroundcolorhook(r, g, b);
    colour.rgb8 = {r, g, b, 255};
    return;
  }
  const int32_t xl = int32_t(std::clamp<int64_t>(int64_t(x) - l.x, 0, std::max(l.width - 1, 0)));
  const int32_t yl = int32_t(std::clamp<int64_t>(int64_t(y) - l.y, 0, std::max(l.height - 1, 0)));
  const int32_t ps = img.pixelsize;
  if (l.pixels) MemoryRowRead(xl * ps, yl, xl * ps + ps - 1, l.pixels, &colour);
}

void LayerPixelGet(int32_t image, int32_t layer, int32_t x, int32_t y, coloruniv& colour) {
  if (!ValidImage(image)) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = Layer(img, layer);
  switch (img.edittarget) {
    case 0: LayerPixelGetPlain(image, layer, x, y, colour); break;
    case 1: {
      if (!l.maskpresent) return;
      uint8_t m = 255;
      if (InBox(x, y, l.x, l.y, l.width, l.height)) LayerMaskRowGet(image, layer, x, y, x, &m);
      GreyToPixel(img, m, colour.ch8);
      break;
    }
    case 2: {
      if (!img.hasselection) return;
      uint8_t s = 255;
      if (InBox(x, y, img.selx, img.sely, img.selwidth, img.selheight))
        s = SelectionPixelGet(image, x, y);
      GreyToPixel(img, s, colour.ch8);
      break;
    }
    default: break;
  }
}

void TargetPixelPut(int32_t image, int32_t layer, int32_t x, int32_t y, const coloruniv& colour) {
  if (!ValidImage(image)) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = Layer(img, layer);
  const bool inside = InBox(x, y, l.x, l.y, l.width, l.height);
  const int32_t ps = img.pixelsize;
  switch (img.edittarget) {
    case 0: {
      if (!inside || !l.pixels) return;
      uint8_t np[16];
      std::memcpy(np, colour.ch8, 16);
      uint8_t op[16] = {};
      const int32_t xl = int32_t(int64_t(x) - l.x), yl = int32_t(int64_t(y) - l.y);  // inside
      MemoryRowRead(xl * ps, yl, xl * ps + ps - 1, l.pixels, op);
      if (img.hasselection) {
        int32_t s = SelectionPixelGet(image, x, y);
        if (s == 0) return;
        if (s < 255) {
          s = SoftShift(s);
          // Each channel and the transparency move from old towards new by s.
          const tlayout lay = Layout(img);
          for (int32_t c = 0; c < lay.colours; ++c) {
            uint8_t* p = np + c * lay.cs;
            const uint8_t* o = op + c * lay.cs;
            if (lay.cs == 1) {
              *p = uint8_t(*o + blendtable[255 - s][blendzero + *p - *o]);
            } else if (lay.cs == 2) {
              const int32_t ov = LoadLE16(o), nv = LoadLE16(p);
              StoreLE16(p, uint16_t(ov + RoundFloat(float(s) * float(nv - ov) / 255.0f)));
            } else {
              const float ov = LoadLEFloat(o);
              StoreLEFloat(p, ov + float(s) * (LoadLEFloat(p) - ov) / 255.0f);
            }
          }
          uint8_t* t = np + lay.transparency;
          *t = uint8_t(op[lay.transparency] +
                       blendtable[255 - s][blendzero + *t - op[lay.transparency]]);
        }
      }
      KeepProtected(img, l, img.activechannel, np, op, 1);
      MemoryRowWrite(xl * ps, yl, xl * ps + ps - 1, l.pixels, np);
      break;
    }
    case 1: {
      if (!l.maskpresent || !inside) return;
      if (img.hasselection && SelectionPixelGet(image, x, y) == 0) return;
      const uint8_t m = PixelToGrey(img, colour.ch8);
      LayerMaskRowPut(image, layer, x, y, x, &m);
      break;
    }
    case 2: {
      if (!img.hasselection) return;
      const uint8_t s = PixelToGrey(img, colour.ch8);
      SelectionRowPut(image, x, y, x, &s);
      break;
    }
    default: break;
  }
}

int32_t ColorSource = 1;
bool (*patternpixelhook)(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b) = nullptr;

void FillRectWithColorSource(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, const coloruniv& colour, int32_t opacity) {
  if (!ValidImage(image) || x1 > x2 || y1 > y2) return;
  const timage& img = images[image];
  const tlayout lay = Layout(img);
  const int32_t n = x2 - x1 + 1;
  std::vector<uint8_t> row(size_t(n) * lay.ps);
  const bool pattern = ColorSource == 2 && patternpixelhook;
  opacity = std::clamp(opacity, 0, 100);
  if (opacity == 100 && !pattern) {
    // Each row from a fresh copy: under a selection the writer mixes its
    // buffer with the old row in place.
    std::vector<uint8_t> filled(row.size());
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(&filled[size_t(i) * lay.ps], colour.ch8, size_t(lay.ps));
    for (int32_t y = y1; y <= y2; ++y) {
      row = filled;
      LayerRowPut(image, layer, x1, y, x2, row.data());
    }
    return;
  }
  // round(opacity x 2.55) as the binary product gives it: halves go down
  // (50 percent is 127), so computed in integers.
  const int32_t t = 255 - (opacity * 255 + 49) / 100;
  uint8_t fill[16];
  std::memcpy(fill, colour.ch8, 16);
  for (int32_t y = y1; y <= y2; ++y) {
    LayerRowGet(image, layer, x1, y, x2, row.data());
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* p = &row[size_t(i) * lay.ps];
      if (pattern) {
        uint8_t r = 0, g = 0, b = 0;
        if (patternpixelhook(std::abs(x1 + i), std::abs(y), r, g, b))
          ColorFromRGB8(img.colormode, img.channelsize, r, g, b, 0, fill);
      }
      uint8_t nw[16];
      std::memcpy(nw, fill, 16);
      nw[lay.transparency] = uint8_t(t);
      if (t == 0) std::memcpy(p, nw, size_t(lay.ps));
      else if (t < 255) {
        lay.over->pixel(nw, p, t);
        std::memcpy(p, nw, size_t(lay.ps));
      }
    }
    LayerRowPut(image, layer, x1, y, x2, row.data());
  }
}

void LayerMaskPixelGet(int32_t image, int32_t layer, int32_t x, int32_t y, uint8_t& value) {
  value = 255;
  if (!ValidImage(image)) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  LayerMaskRowGet(image, layer, x, y, x, &value);
}

}  // namespace tobra
