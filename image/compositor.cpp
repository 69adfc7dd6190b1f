#include "image/compositor.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "helpers/colorops.h"
#include "image/blendmodes.h"
#include "image/display.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "image/pixel_rows.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_pool.h"
#include "platform/core/os_text.h"
#include "platform/core/little_endian.h"

namespace tobra {

std::atomic<int64_t> renderedbytes{0};
std::atomic<int64_t> rendertime{0};
int32_t checkerstyle = 1;
uint8_t checkercolor1[3] = {46, 101, 150};
uint8_t checkercolor2[3] = {255, 255, 255};
void (*imagerenderedhook)(int32_t image) = nullptr;
std::atomic<int32_t> toolwindowrefresh{0};
void (*compositerowpollhook)() = nullptr;
bool (*histogramwantedhook)(int32_t image) = nullptr;
thread_local int32_t compositetimelimit = 0;

namespace {

// Pattern rows A and B of 16 pixels per layout (pixel x and 15 is used;
// the grid's 32-pixel rows repeat after 16).
struct tchecker {
  uint8_t rows[2][16][16];
};
tchecker checkers[pixellayoutcount];
std::once_flag checkeronce;

// The five colour slots of a layout's grid, each a pixel of that layout
// (transparency 0): white, light, dark, colour 1, colour 2.
enum : int32_t { slotwhite, slotlight, slotdark, slotcolour1, slotcolour2, slotcount };
using tgridslots = uint8_t[slotcount][16];

// A pixel of an 8- or 16-bit layout from channel values on the 16-bit
// scale (8-bit values times 257): the high bytes or the words.
void SlotPixel(int32_t fmt, std::initializer_list<int32_t> values16, uint8_t* out) {
  std::memset(out, 0, 16);
  int32_t k = 0;
  for (int32_t v : values16) {
    if (pixellayouts[fmt].channelsize == 1) out[k] = static_cast<uint8_t>(v >> 8);
    else StoreLE16(out + 2 * k, static_cast<uint16_t>(v));
    ++k;
  }
}

// The custom colours of the layouts the configuration gives no values for
// keep their lightness (Lab) or take the plain colour conversion (CMYK).
void CustomSlot(int32_t fmt, const uint8_t rgb[3], uint8_t* out) {
  const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
  const int32_t grey = (r + g + b) / 3;
  switch (pixellayouts[fmt].colormode) {
    case colormodergb: SlotPixel(fmt, {r * 257, g * 257, b * 257}, out); break;
    case colormodegrey: SlotPixel(fmt, {grey * 257}, out); break;
    case colormodelab: SlotPixel(fmt, {LumaInt(r, g, b) * 257, 32896, 32896}, out); break;
    case colormodehdr: {
      std::memset(out, 0, 16);
      for (int32_t k = 0; k < 3; ++k)
        StoreLEFloat(out + 4 * k, static_cast<float>(rgb[k]) / 255.0f);
      break;
    }
    default: {
      coloruniv c{};
      ColorFromRGB8(colormodecmyk, pixellayouts[fmt].channelsize, r, g, b, 0, c);
      std::memcpy(out, &c, 16);
    }
  }
}

void GridSlots(int32_t fmt, tgridslots& s) {
  const tpixellayout& l = pixellayouts[fmt];
  auto w = [](int32_t v) { return v * 257; };
  switch (l.colormode) {
    case colormodergb:
    case colormodehdr:
      if (l.colormode == colormodehdr) {
        const float values[3] = {1.0f, 0.75f, 0.5f};
        for (int32_t i = 0; i < 3; ++i) {
          std::memset(s[i], 0, 16);
          for (int32_t k = 0; k < 3; ++k) StoreLEFloat(s[i] + 4 * k, values[i]);
        }
      } else {
        SlotPixel(fmt, {w(255), w(255), w(255)}, s[slotwhite]);
        SlotPixel(fmt, {w(192), w(192), w(192)}, s[slotlight]);
        SlotPixel(fmt, {w(128), w(128), w(128)}, s[slotdark]);
      }
      break;
    case colormodegrey:
      SlotPixel(fmt, {w(255)}, s[slotwhite]);
      SlotPixel(fmt, {w(192)}, s[slotlight]);
      SlotPixel(fmt, {w(128)}, s[slotdark]);
      break;
    case colormodelab:
      SlotPixel(fmt, {w(255), w(128), w(128)}, s[slotwhite]);
      SlotPixel(fmt, {w(198), w(127), w(128)}, s[slotlight]);
      SlotPixel(fmt, {w(128), w(127), w(127)}, s[slotdark]);
      break;
    default:
      SlotPixel(fmt, {0, 0, 0, 0}, s[slotwhite]);
      SlotPixel(fmt, {w(71), w(48), w(48), w(2)}, s[slotlight]);
      SlotPixel(fmt, {w(122), w(94), w(94), w(46)}, s[slotdark]);
  }
  CustomSlot(fmt, checkercolor1, s[slotcolour1]);
  CustomSlot(fmt, checkercolor2, s[slotcolour2]);
}

// Rows A and B of one layout from its slots: for each style the slot of
// band 0 and band 1 (pixels 0..7 and 8..15) of row A, then of row B.
void FillGridRows(const tgridslots& s, tchecker& rows) {
  static constexpr int32_t styles[4][2][2] = {
      {{slotlight, slotdark}, {slotdark, slotlight}},            // 1 Default
      {{slotlight, slotwhite}, {slotwhite, slotlight}},          // 2 Lighter
      {{slotlight, slotwhite}, {slotdark, slotlight}},           // 3 Mixed
      {{slotcolour1, slotcolour2}, {slotcolour2, slotcolour1}},  // 4 Custom colors
  };
  if (checkerstyle < 1 || checkerstyle > 4) return;
  const auto& style = styles[checkerstyle - 1];
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t x = 0; x < 16; ++x) std::memcpy(rows.rows[r][x], s[style[r][(x >> 3) & 1]], 16);
}

void EnsureTables() {
  InitOverTables();
  InitBlendModeTables();
  // The first render builds it once, whichever thread gets there first;
  // later rebuilds (preferences) happen on the GUI thread.
  std::call_once(checkeronce, BuildCheckerboard);
}

struct tbuffers {
  std::vector<uint8_t> layer, comp, mask, screen;
};

// Per-thread working rows: the thumbnail loader composites on its own
// thread.
tbuffers& Buffers(int32_t n, int32_t ps) {
  thread_local tbuffers b;
  const size_t bytes = static_cast<size_t>(n) * ps;
  if (b.layer.size() < bytes) b.layer.resize(bytes), b.comp.resize(bytes);
  if (b.mask.size() < static_cast<size_t>(n)) b.mask.resize(n);
  if (b.screen.size() < static_cast<size_t>(n) * 4) b.screen.resize(static_cast<size_t>(n) * 4);
  return b;
}

// Thumbnail geometry shared by all layers of an image.
struct tthumb {
  int32_t tw, th;
  float s;
};
tthumb ThumbSize(const timage& img) {
  tthumb t{0, 60, static_cast<float>(img.height) / 60.0f};
  t.tw = RoundFloat(static_cast<float>(img.width) / t.s);
  if (t.tw > 96) {
    t.tw = 96;
    t.s = static_cast<float>(img.width) / 96.0f;
    t.th = RoundFloat(static_cast<float>(img.height) / t.s);
  }
  t.tw = std::max(1, t.tw), t.th = std::max(1, t.th);
  return t;
}

void EnsureThumbnail(tlayer& l, const tthumb& t, int32_t ps) {
  if (l.thumbnail != nullptr) {
    int32_t size[2];
    std::memcpy(size, l.thumbnail, 8);
    if (size[0] == t.tw && size[1] == t.th) return;
    MemFree(l.thumbnail);
  }
  const int64_t bytes = 8 + int64_t(t.tw) * t.th * ps;
  MemAlloc(l.thumbnail, bytes);
  if (l.thumbnail == nullptr) return;
  std::memset(l.thumbnail, 255, static_cast<size_t>(bytes));
  const int32_t size[2] = {t.tw, t.th};
  std::memcpy(l.thumbnail, size, 8);
}

}  // namespace

void BuildCheckerboard() {
  for (int32_t fmt = 0; fmt < pixellayoutcount; ++fmt) {
    tgridslots slots;
    GridSlots(fmt, slots);
    FillGridRows(slots, checkers[fmt]);
  }
}

const uint8_t* CheckerboardPixel(int32_t fmt, int32_t row, int32_t x) {
  return checkers[std::clamp(fmt, 0, pixellayoutcount - 1)].rows[row & 1][x & 15];
}

bool LayoutHasCheckerboard(int32_t fmt) {
  return fmt != layoutgrey8 && fmt != layoutgrey16 && fmt != layoutlab16 && fmt != layoutcmyk16;
}

void ProcessLiveEffectsRow(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t count,
                           uint8_t* layerrow, uint8_t* compositerow) {
  const timage& img = images[image];
  const tlayer& l = Layer(const_cast<timage&>(img), layer);
  if (l.effects == nullptr) return;
  for (int32_t i = 1; i <= l.effectcount; ++i) {
    const tliveeffect& e = l.effects[i - 1];
    if (e.enabled && e.processor != nullptr)
      e.processor(image, layer, i, x - l.x, y - l.y, count, layerrow, compositerow);
  }
}

void SelectionOverlayRow(int32_t image, int32_t x, int32_t y, int32_t count,
                         uint8_t* compositerow) {
  if (count <= 0) return;
  std::vector<uint8_t> sel(static_cast<size_t>(count));
  SelectionRowGet(image, x, y, x + count - 1, sel.data());
  static const uint8_t red[4] = {255, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = compositerow + 4 * i;
    const int32_t t = (255 - sel[i]) / 2;
    if (t == 0) {
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
    } else {
      uint8_t src[4] = {red[0], red[1], red[2], static_cast<uint8_t>(t)};
      OverRowRGB8({false, 0}, 1, p, src, nullptr);
    }
  }
}

namespace {

// The histogram record's valid flag: counted by a whole render.
constexpr int32_t histogramvalid = 1;

// The screen composites whose lone-layer rows are stored past the cache
// (larger than a processor's cache holds).
constexpr int64_t streamedscreenbytes = int64_t(32) << 20;

// Stage 1, once per call: the image's composite buffers and its histogram
// record, allocated on first use. Returns the histogram to count into, nil
// when this pass does not count.
timghistochannel* PrepareImageBuffers(int32_t image, timage& img, int32_t y, bool whole) {
  // Row sizes in 64 bits: a width past the side limit must fail to
  // allocate, never wrap to a small row.
  const int64_t screenrow = int64_t(img.width) * 4, flatrow = int64_t(img.width) * img.pixelsize;
  if (img.preview == 0 &&
      (screenrow > INT32_MAX ||
       !AllocateMemory(img.preview, screenrow * img.height, int32_t(screenrow))))
    img.preview = 0;
  if (img.flattened == 0 &&
      (flatrow > INT32_MAX ||
       !AllocateMemory(img.flattened, flatrow * img.height, int32_t(flatrow))))
    img.flattened = 0;
  const int32_t colourchannels = std::max(1, img.channels - 1);
  if (img.histogram == nullptr) {
    MemAlloc(img.histogram, sizeof(timghistogram));
    if (img.histogram != nullptr) {
      std::memset(img.histogram, 0, sizeof(timghistogram));
      MemAlloc(img.histogram->channels, int64_t(sizeof(timghistochannel)) * colourchannels);
      if (img.histogram->channels != nullptr)
        std::memset(img.histogram->channels, 0, sizeof(timghistochannel) * colourchannels);
    }
  }
  // Counted only for a page that shows it: the count costs more than the
  // rest of a lone layer's render.
  const bool counting = whole && drawoncompletion && img.histogram != nullptr &&
                        img.histogram->channels != nullptr &&
                        (histogramwantedhook == nullptr || histogramwantedhook(image));
  timghistochannel* histo = nullptr;
  if (img.histogram != nullptr) {
    // The record's second word is its valid flag.
    img.histogram->kind = counting ? histogramvalid : 0;
    if (counting) {
      histo = static_cast<timghistochannel*>(img.histogram->channels);
      if (y == 0)
        for (int32_t c = 0; c < colourchannels; ++c)
          std::memset(histo[c].counts, 0, sizeof histo[c].counts);
    }
  }
  return histo;
}

// Where the thumbnails stand: the next thumbnail row and the image row it
// samples.
struct tthumbcursor {
  tthumb size;
  float rowacc = 0.0f;
  int32_t row = 0;
};

// The first thumbnail row at or after y, its sampled row reached by the
// same additions as a pass from the top makes.
tthumbcursor ThumbCursorAt(const tthumb& size, int32_t y) {
  tthumbcursor t{size};
  while (RoundFloat(t.rowacc) < y) t.rowacc += t.size.s, ++t.row;
  return t;
}

// The first thumbnail row at or after y, with every layer's thumbnail
// allocated at the image's thumbnail size.
tthumbcursor StartThumbnails(timage& img, int32_t y) {
  const tthumbcursor t = ThumbCursorAt(ThumbSize(img), y);
  for (int32_t i = 1; i <= img.layercount; ++i)
    EnsureThumbnail(Layer(img, i), t.size, img.pixelsize);
  return t;
}

// Copies the sampled pixels of one layer row (image columns x1..x2) into
// thumbnail row t.row; right is the image's last column.
void SampleThumbnailRow(const tlayer& l, const tthumbcursor& t, int32_t x1, int32_t x2,
                        int32_t right, int32_t ps, const uint8_t* layerrow) {
  uint8_t* dst = static_cast<uint8_t*>(l.thumbnail) + 8 + int64_t(t.row) * t.size.tw * ps;
  float colacc = 0.0f;
  int32_t j = 0;
  while (RoundFloat(colacc) < x1) colacc += t.size.s, ++j;
  // The sampled columns only rise: each goes to the next thumbnail pixel
  // until one lies past the span; those whose rounding passes the image's
  // last column take that column.
  for (int32_t x; j < t.size.tw && ((x = RoundFloat(colacc)) <= x2 || x2 == right);
       colacc += t.size.s, ++j)
    std::memcpy(dst + int64_t(j) * ps, layerrow + int64_t(std::min(x, x2) - x1) * ps, ps);
}

// Whether the bottom layer, when it is shown, becomes the composite row as
// it is (no mask, Normal, fully shown).
bool BottomTrades(const tlayer& l) {
  return l.visible && l.kind != layergroup && !l.maskpresent && l.blendmode == blendnormal &&
         l.transparency == 0;
}

// A Normal layer without live effects that covers the whole span is laid
// over comprow straight from its pages, with no copy of its row (on one
// thread, or rows long enough to be read without the store's lock, which
// threads sharing the rows would otherwise wait for); the mask row (nil
// when it does not apply) is read first. false when the layer
// takes the copying path, nothing done then.
bool OverInPlace(timage& img, tlayer& l, int32_t fmt, int32_t x1, int32_t y, int32_t x2,
                 const tthumbcursor* sampling, uint8_t* comprow, uint8_t* maskrow, int32_t image,
                 int32_t layer) {
  const int32_t ps = img.pixelsize;
  if (l.pixels == 0 || l.effectcount > 0 || l.blendmode != blendnormal ||
      ps != pixellayouts[fmt].pixelsize || mempagewidth % ps != 0)
    return false;
  // The whole span inside the layer, in 64 bits.
  const int64_t lx1 = int64_t(x1) - l.x, lx2 = int64_t(x2) - l.x, ly = int64_t(y) - l.y;
  if (lx1 < 0 || lx2 >= l.width || ly < 0 || ly >= l.height) return false;
  if (maskrow != nullptr) LayerMaskRowGet(image, layer, x1, y, x2, maskrow);
  const toverlayer over{maskrow != nullptr, std::clamp(l.transparency, 0, 255)};
  const toverrow rule = layoutrows[fmt].over;
  bool visited = false;
  const bool ahead = ly % mempagerows + 4 < mempagerows;
  const auto visit = [&](const tmemrowpiece& piece) {
    visited = true;
    const int32_t k = piece.offset / ps, count = piece.count / ps;
    if (sampling != nullptr && l.thumbnail != nullptr)
      SampleThumbnailRow(l, *sampling, x1 + k, x1 + k + count - 1, img.width - 1, ps, piece.bytes);
#if defined(__SSE2__)
    // Rows a few steps ahead in the same pages, as the row reads do: every
    // page strip is its own stream.
    if (ahead && piece.stride != 0)
      for (int32_t b = 0; b < piece.count; b += 64)
        _mm_prefetch(reinterpret_cast<const char*>(piece.bytes + 4 * piece.stride + b),
                     _MM_HINT_T0);
#endif
    rule(over, count, comprow + int64_t(k) * ps, piece.bytes,
         maskrow != nullptr ? maskrow + k : nullptr);
  };
  const int32_t b1 = int32_t(lx1) * ps, b2 = int32_t(lx2) * ps + ps - 1;
  // Nothing visited (a bad handle): the copying path reads what it reads.
  return MemoryRowInPlace(l.pixels, b1, int32_t(ly), b2, false, visit) != 0 || visited;
}

// Whether the image's composite is its one layer's pixels as they are: a
// lone layer that covers the image and trades its rows.
bool CompositeIsTheLayer(timage& img) {
  if (img.layercount != 1) return false;
  const tlayer& l = Layer(img, 1);
  return BottomTrades(l) && l.effectcount == 0 && l.pixels != 0 && l.x == 0 && l.y == 0 &&
         l.width == img.width && l.height == img.height;
}

// Stage 2, per row: the visible layers bottom up into comprow (image row y,
// columns x1..x2). The bottom layer may trade buffers with comprow instead
// of being laid over, so both pointers can change.
void CompositeLayerStack(int32_t image, timage& img, int32_t fmt, int32_t x1, int32_t x2, int32_t y,
                         const tthumbcursor* sampling, uint8_t*& layerrow, uint8_t*& comprow,
                         uint8_t* maskrow, bool inplace) {
  const int32_t ps = img.pixelsize, n = x2 - x1 + 1;
  // A bottom layer that trades buffers replaces the composite row whole:
  // the transparent start is needed only under any other, and by live
  // effects, which see the composite row below their layer.
  if (img.layercount < 1 || !BottomTrades(Layer(img, 1)) || Layer(img, 1).effectcount > 0)
    std::memset(comprow, 255, static_cast<size_t>(n) * ps);
  for (int32_t i = 1; i <= img.layercount; ++i) {
    tlayer& l = Layer(img, i);
    if (!l.visible || l.kind == layergroup) continue;
    renderedbytes.fetch_add(int64_t(n) * ps, std::memory_order_relaxed);
    const bool maskon = l.maskpresent && l.maskenabled;
    if (i > 1 && inplace &&
        OverInPlace(img, l, fmt, x1, y, x2, sampling, comprow, maskon ? maskrow : nullptr, image,
                    i))
      continue;
    if (l.pixels != 0) {
      LayerTargetRowGet(image, i, editpixels, x1, y, x2, layerrow);
    } else {
      // No pixel memory (adjustment and fill layers): their live effects
      // make the content; nothing of the rows below may be left here.
      std::memset(layerrow, 255, static_cast<size_t>(n) * ps);
    }
    if (sampling != nullptr && l.thumbnail != nullptr)
      SampleThumbnailRow(l, *sampling, x1, x2, img.width - 1, ps, layerrow);
    if (l.effectcount > 0) ProcessLiveEffectsRow(image, i, x1, y, n, layerrow, comprow);
    if (maskon) LayerMaskRowGet(image, i, x1, y, x2, maskrow);
    if (i == 1 && BottomTrades(l)) {
      std::swap(layerrow, comprow);
      continue;
    }
    if (l.blendmode != blendnormal) {
      if (tblendrow blend = layoutrows[fmt].blend)
        blend(image, layerrow, comprow, x1, y, n, l.blendmode);
    }
    layoutrows[fmt].over({maskon, std::clamp(l.transparency, 0, 255)}, n, comprow, layerrow,
                         maskrow);
  }
}

}  // namespace

// Counts the first `channels` bytes of n pixels of ps bytes into the sets.
void CountIntoSets(const uint8_t* row, int32_t n, int32_t ps, int32_t channels, tcountsets& s) {
  int32_t i = 0;
  if (std::endian::native == std::endian::little && ps == 4 && channels == 3) {
    // Four-byte pixels read whole, their channels taken by shifts; sixteen
    // pixels of one colour (a fill, a flat background) count at once.
    auto four = [&s](const uint8_t* p) {
      uint32_t v[4];
      std::memcpy(v, p, 16);
      for (int32_t k = 0; k < 4; ++k) {
        ++s.sets[0][k][v[k] & 255];
        ++s.sets[1][k][(v[k] >> 8) & 255];
        ++s.sets[2][k][(v[k] >> 16) & 255];
      }
    };
    constexpr uint64_t colours = 0x00FFFFFF00FFFFFFull;
    auto flat = [](const uint8_t* p, int32_t words, uint64_t want) {
      uint64_t diff = 0;
      for (int32_t k = 0; k < words; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        diff |= (w & colours) ^ want;
      }
      return diff == 0;
    };
    for (; i + 16 <= n; i += 16) {
      const uint8_t* p = row + int64_t(i) * 4;
      uint64_t first;
      std::memcpy(&first, p, 8);
      const uint64_t want = (first & 0xFFFFFF) * 0x100000001ull;
      if (flat(p, 2, want) && flat(p + 16, 6, want)) {
        s.sets[0][0][want & 255] += 16;
        s.sets[1][0][(want >> 8) & 255] += 16;
        s.sets[2][0][(want >> 16) & 255] += 16;
        continue;
      }
      for (int32_t j = 0; j < 16; j += 4) four(p + j * 4);
    }
    for (; i + 4 <= n; i += 4) four(row + int64_t(i) * 4);
  }
  if (std::endian::native == std::endian::little && ps == 1 && channels == 1) {
    // Single bytes eight at a time, two to each set.
    for (; i + 8 <= n; i += 8) {
      uint64_t v;
      std::memcpy(&v, row + i, 8);
      for (int32_t k = 0; k < 8; ++k) ++s.sets[0][k & 3][(v >> (8 * k)) & 255];
    }
  }
  for (; i + 4 <= n; i += 4)
    for (int32_t c = 0; c < channels; ++c) {
      const uint8_t* p = row + int64_t(i) * ps + c;
      ++s.sets[c][0][p[0]], ++s.sets[c][1][p[ps]], ++s.sets[c][2][p[2 * ps]],
          ++s.sets[c][3][p[3 * ps]];
    }
  for (; i < n; ++i)
    for (int32_t c = 0; c < channels; ++c) ++s.sets[c][0][row[int64_t(i) * ps + c]];
}

void AddSets(const tcountsets& s, int32_t channels, timghistochannel* histo) {
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t v = 0; v < 256; ++v)
      histo[c].counts[v] +=
          int32_t(s.sets[c][0][v] + s.sets[c][1][v] + s.sets[c][2][v] + s.sets[c][3][v]);
}

namespace {

// Counts the first `channels` bytes (at most 4) of n pixels of ps bytes.
void CountHistogramRow(const uint8_t* row, int32_t n, int32_t ps, int32_t channels,
                       timghistochannel* histo) {
  if (n < 256) {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < channels; ++c) ++histo[c].counts[row[int64_t(i) * ps + c]];
    return;
  }
  tcountsets s;
  std::memset(s.sets, 0, sizeof(uint32_t) * 4 * 256 * channels);
  CountIntoSets(row, n, ps, channels, s);
  AddSets(s, channels, histo);
}

// The channels the histogram counts of a composite row: the colour
// channels of the 8-bit layouts with a checkerboard but grey (8-bit RGB its
// three); 0 for the others.
int32_t CountedChannels(const timage& img, int32_t fmt) {
  if (!LayoutHasCheckerboard(fmt) || pixellayouts[fmt].channelsize != 1 || fmt == layoutgrey8)
    return 0;
  return std::min(pixellayouts[fmt].colours, std::max(1, img.channels - 1));
}

// n pixels of an 8-bit RGB composite row over the checkerboard row pattern
// (x: the image column of the first) as 0x00RRGGBB screen pixels. Returns
// whether any pixel was transparent.
bool DirectScreenRow(const uint8_t* comprow, uint8_t* out, int32_t n, int32_t x,
                     const uint8_t (*pattern)[16], bool streamed = false) {
  bool seen = false;
  for (int32_t i = 0; i < n; ++i) {
    // Runs of opaque pixels only swap red and blue, in vectors.
    if ((i & 3) == 0) {
      i += OpaqueRowToScreen(comprow + 4 * i, out + 4 * i, n - i, streamed);
      if (i >= n) break;
    }
    const uint8_t* p = comprow + 4 * i;
    const int32_t t = p[3];
    int32_t rr = p[0], gg = p[1], bb = p[2];
    if (t != 0) {
      seen = true;
      const uint8_t* c = pattern[(x + i) & 15];
      const int32_t* bt = blendtable[t] + blendzero;
      rr = c[0] + bt[rr - c[0]], gg = c[1] + bt[gg - c[1]], bb = c[2] + bt[bb - c[2]];
    }
    out[4 * i] = uint8_t(bb), out[4 * i + 1] = uint8_t(gg), out[4 * i + 2] = uint8_t(rr),
            out[4 * i + 3] = 0;
  }
  return seen;
}

// Stage 3, per row: the composite row over the checkerboard, counting the
// histogram on the way. On the direct path (8-bit RGB, no colour
// management) the result goes to screen as 0x00RRGGBB pixels; otherwise
// comprow is changed in place for the display conversion. Returns whether
// any pixel was transparent.
bool ScreenStage(const timage& img, int32_t fmt, bool direct, int32_t x1, int32_t y, int32_t n,
                 uint8_t* comprow, uint8_t* screen, timghistochannel* histo, int32_t preview,
                 bool inplace) {
  // Grey and the 16-bit Lab and CMYK rows pass as they are: no grid, no
  // histogram, no transparency mark.
  if (!LayoutHasCheckerboard(fmt)) return false;
  const int32_t ps = img.pixelsize;
  const uint8_t(*pattern)[16] = checkers[fmt].rows[(y & 8) ? 1 : 0];
  // The histogram counts the composite before the grid is laid under it.
  if (histo != nullptr)
    if (const int32_t channels = CountedChannels(img, fmt))
      CountHistogramRow(comprow, n, ps, channels, histo);
  bool seen = false;
  if (direct) {
    // Straight into the screen composite's pages when it exists; into the
    // screen row (then copied) when that cannot be had, or when threads
    // share the rows: the pages are visited under the store's one lock,
    // and a copy holds it for less time than the conversion.
    bool visited = false;
    const auto visit = [&](const tmemrowpiece& piece) {
      visited = true;
      const int32_t k = piece.offset / 4;
      if (DirectScreenRow(comprow + 4 * k, piece.bytes, piece.count / 4, x1 + k, pattern))
        seen = true;
    };
    if (preview == 0 || !inplace ||
        (!MemoryRowInPlace(preview, x1 * 4, y, x1 * 4 + n * 4 - 1, true, visit) && !visited)) {
      if (DirectScreenRow(comprow, screen, n, x1, pattern)) seen = true;
      if (preview != 0) MemoryRowWrite(x1 * 4, y, x1 * 4 + n * 4 - 1, preview, screen);
    }
  } else if (pixellayouts[fmt].channelsize == 1) {
    // 8-bit Lab, CMYK and grey: transparency byte after the channels.
    const int32_t nc = pixellayouts[fmt].colours;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* p = comprow + int64_t(i) * ps;
      const int32_t t = p[nc];
      if (t == 0) continue;
      seen = true;
      p[nc] = 0;
      const uint8_t* c = pattern[(x1 + i) & 15];
      const int32_t* bt = blendtable[t] + blendzero;
      for (int32_t k = 0; k < nc; ++k)
        p[k] = (fmt == layoutgrey8 || img.channelvisible[k]) ? uint8_t(c[k] + bt[p[k] - c[k]]) : 0;
    }
  } else if (fmt == layoutrgb16 || fmt == layoutgrey16 || fmt == layouthdr) {
    // 16-bit RGB, 16-bit grey and HDR over the checkerboard in floats.
    const int32_t nc = pixellayouts[fmt].colours, tb = pixellayouts[fmt].transparency;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* p = comprow + int64_t(i) * ps;
      const int32_t t = p[tb];
      if (t == 0) continue;
      seen = true;
      const uint8_t* c = pattern[(x1 + i) & 15];
      const float o = 1.0f - bytefloattable[t];
      for (int32_t k = 0; k < nc; ++k) {
        if (fmt == layouthdr) {
          const float cv = LoadLEFloat(c + 4 * k);
          const float v = t == 255 ? cv : cv + (LoadLEFloat(p + 4 * k) - cv) * o;
          std::memcpy(p + 4 * k, &v, 4);
        } else {
          const float cv = LoadLE16(c + 2 * k);
          const uint16_t v = t == 255
                                 ? LoadLE16(c + 2 * k)
                                 : uint16_t(RoundFloat(cv + (float(LoadLE16(p + 2 * k)) - cv) * o));
          std::memcpy(p + 2 * k, &v, 2);
        }
      }
    }
  }
  return seen;
}

}  // namespace

namespace {

// Whether the stored composite is every row as a finished render left it,
// with a histogram record to count into: nothing pending, nothing lost.
bool CompositeAsRendered(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  const timage& img = images[image];
  const trenderarea& area = renderareas[image];
  const int32_t fmt = PixelLayoutIndex(img.colormode, img.channelsize);
  // The selection's overlay is counted but never stored: a render it is.
  return area.done && area.composited && img.flattened != 0 && img.preview != 0 && fmt >= 0 &&
         img.width > 0 && img.height > 0 && img.histogram != nullptr &&
         img.histogram->channels != nullptr &&
         !(img.edittarget == editselection && fmt == layoutrgb8) &&
         GetMemoryFaults(img.flattened).lostwrites == 0;
}

}  // namespace

bool RenderedRgbCounts(int32_t image, timghistochannel* counts) {
  if (!CompositeAsRendered(image)) return false;
  const timage& img = images[image];
  if (PixelLayoutIndex(img.colormode, img.channelsize) != layoutrgb8 ||
      img.histogram->kind != histogramvalid || std::max(1, img.channels - 1) < 3)
    return false;
  const auto* histo = static_cast<const timghistochannel*>(img.histogram->channels);
  for (int32_t c = 0; c < 3; ++c) counts[c] = histo[c];
  return true;
}

bool RecountHistogram(int32_t image) {
  if (!CompositeAsRendered(image)) return false;
  timage& img = images[image];
  const int32_t fmt = PixelLayoutIndex(img.colormode, img.channelsize);
  const int32_t colourchannels = std::max(1, img.channels - 1);
  if (colourchannels > 4) return false;
  // Counted aside over the whole image: a row that cannot be read leaves
  // the record as it was.
  const int32_t channels = CountedChannels(img, fmt);
  // On the heap, one a thread: 16 KiB in every thread's own storage made
  // each new thread clear it first, the start-up's dozen included.
  static thread_local std::unique_ptr<tcountsets> held;
  if (!held) held = std::make_unique<tcountsets>();
  tcountsets& sets = *held;
  std::memset(sets.sets, 0, sizeof sets.sets);
  const int32_t ps = img.pixelsize, rowbytes = img.width * ps;
  for (int32_t y = 0; y < img.height && channels > 0; ++y) {
    bool failed = false;
    const auto count = [&](const tmemrowpiece& piece) {
      if (piece.offset % ps != 0 || piece.count % ps != 0) failed = true;
      else CountIntoSets(piece.bytes, piece.count / ps, ps, channels, sets);
    };
    if (MemoryRowInPlace(img.flattened, 0, y, rowbytes - 1, false, count) == 0 || failed)
      return false;
  }
  timghistochannel counts[4];
  for (int32_t c = 0; c < colourchannels; ++c)
    std::memset(counts[c].counts, 0, sizeof counts[c].counts);
  AddSets(sets, channels, counts);
  // As a whole render that counts: the record valid, the counts replaced.
  drawoncompletion = 1;
  img.histogram->kind = histogramvalid;
  auto* histo = static_cast<timghistochannel*>(img.histogram->channels);
  for (int32_t c = 0; c < colourchannels; ++c)
    std::memcpy(histo[c].counts, counts[c].counts, sizeof counts[c].counts);
  return true;
}

namespace {

// What one call of CompositeArea works with: the area, the layout and the
// display path of its rows, and where they go.
struct tpass {
  int32_t image = 0;
  timage* img = nullptr;
  trenderarea* area = nullptr;
  // Read once, never changed: a worker may be writing the edit target.
  int32_t edittarget = 0;
  int32_t x1 = 0, x2 = 0, y2 = 0, n = 0, ps = 0, fmt = 0, d = cmsoff;
  bool whole = false, direct = false, flatwrites = false;
  // Rows worked on straight in the store's pages (one thread alone), and
  // layers laid over from their pages (also when threads share rows read
  // without the store's lock).
  bool inplace = true, overinplace = true;
  // Colour-managed screen rows: through the transform, in bands of rows
  // when this thread composites them alone.
  bool managed = false, banded = false;
  void* transform = nullptr;
  timghistochannel* histo = nullptr;
  tthumbcursor thumb;
  uint8_t* band = nullptr;
  int32_t bandcap = 0, bandfirst = 0, bandrows = 0;
  // A lone covering layer on the direct path: its rows go from its pages
  // to the screen composite's pinned pages (tlonerows).
  bool lone = false;
};

// The screen composite's pages of one page row, pinned while a lone
// layer's rows are written into them, and the histogram counted over the
// step's rows before it is added in.
struct tlonerows {
  std::vector<MemoryPin> pins;
  std::vector<uint8_t*> pages;
  int32_t pagerow = -1;
  int32_t channels = 0;
  std::unique_ptr<tcountsets> sets;
};

// The native composite of a lone covering layer shares the layer's pages
// (a page is copied only when one side writes it) instead of holding a
// copy of every row; decided at the start of a whole pass.
void ShareLoneLayer(timage& img, trenderarea& area) {
  area.flatshared = 0;
  const int32_t pixels = Layer(img, 1).pixels;
  if (img.flattened == 0 || !CompositeIsTheLayer(img)) return;
  if (img.flattened == pixels) {
    area.flatshared = 1;  // the layer's own handle: never freed here
  } else if (int32_t shared = DuplicateMemoryHandle(pixels)) {
    DeallocateMemory(img.flattened);
    img.flattened = shared;
    area.flatshared = 1;
  }
}

// Stage 1: the area's geometry and display path, the buffers made. False
// when there is nothing to composite (the area is marked done). With
// sharedflat the native composite shares the lone layer's pages already:
// no row of it is written.
bool BeginPass(int32_t image, trenderarea& area, bool sharedflat, tpass& p) {
  timage& img = images[image];
  p.image = image, p.img = &img, p.area = &area;
  p.edittarget = img.edittarget;
  p.x1 = area.x1, p.x2 = area.x2, p.y2 = area.lastrow;
  const int32_t y = area.nextrow;
  p.d = img.cmsmode == cmssame ? cmsoff : img.cmsmode;
  if (img.colormode == colormodehdr) p.d = cmsoff;  // HDR images are never colour-managed
  p.ps = img.pixelsize;
  p.fmt = PixelLayoutIndex(img.colormode, img.channelsize);
  p.n = p.x2 - p.x1 + 1;
  if (p.fmt < 0 || p.n <= 0 || y > p.y2 || p.ps <= 0) {
    area.done = 1, area.renderedonce = 1;
    return false;
  }
  p.whole = p.x1 == 0 && area.firstrow == 0 && p.x2 == img.width - 1 && p.y2 == img.height - 1;
  if (img.flattened == 0) area.composited = 0;  // made anew below: no row written yet
  p.histo = PrepareImageBuffers(image, img, y, p.whole);
  if (p.whole && y == 0) ShareLoneLayer(img, area);
  p.flatwrites = img.flattened != 0 && !(p.whole && area.flatshared) && !sharedflat;
  p.direct = p.fmt == layoutrgb8 && p.d == cmsoff;
  p.transform = p.d == cmsdisplay ? img.displaytransform : img.prooftransform;
  p.managed = img.preview != 0 && !p.direct && (p.d == cmsdisplay || p.d == cmsproof) &&
              img.colormode != colormodehdr;
  p.thumb = StartThumbnails(img, y);
  return true;
}

// Rows this call: all remaining when at most one more than a step is left.
int32_t StepRows(int32_t image, int32_t y, int32_t y2) {
  int32_t rows = renderrowsperstep[image];
  if (rows <= 0) rows = 512;
  if (rows >= y2 - y) rows = y2 - y + 1, renderrowsperstep[image] = rows;
  return rows;
}

// A step's rows are shared among the pool's threads, unless a row poll,
// live effects or the selection overlay want them one by one on this
// thread, or the rows are too narrow to be worth it. Every row's bytes
// are the same either way.
bool SharedRows(const tpass& p, int32_t rows, int32_t threads) {
  timage& img = *p.img;
  for (int32_t i = 1; i <= img.layercount; ++i)
    if (Layer(img, i).effectcount > 0) return false;
  return threads > 1 && compositerowpollhook == nullptr &&
         !(p.edittarget == editselection && p.fmt == layoutrgb8) && p.n >= 64 &&
         rows >= 2 * threads;
}

// Rows composited on this thread alone collect into bands the transform
// shares among threads (about 4 MiB of composite rows a band).
void StartBands(tpass& p, int32_t rows, int32_t y) {
  if (!p.banded) return;
  p.bandcap = std::min(std::max(int32_t((4 << 20) / (int64_t(p.n) * p.ps)), int32_t(16)), rows);
  thread_local std::vector<uint8_t> band;
  band.resize(size_t(p.bandcap) * size_t(p.n) * size_t(p.ps));
  p.band = band.data();
  p.bandfirst = y, p.bandrows = 0;
}

void FlushBand(tpass& p) {
  if (p.bandrows > 0)
    WriteScreenBand(p.img->colormode, p.img->channelsize, p.transform, p.x1, p.bandfirst, p.x2,
                    p.bandrows, p.img->preview, p.band);
  p.bandrows = 0;
}

// An image lower than its thumbnail stands for several thumbnail rows with
// each of its rows, and its last row for those whose rounding passes it:
// they repeat the row just sampled.
void RepeatThumbnailRows(timage& img, tthumbcursor& t, int32_t y, int32_t ps) {
  t.rowacc += t.size.s, ++t.row;
  for (; t.row < t.size.th && (RoundFloat(t.rowacc) == y || y == img.height - 1);
       t.rowacc += t.size.s, ++t.row)
    for (int32_t i = 1; i <= img.layercount; ++i)
      if (void* th = Layer(img, i).thumbnail) {
        uint8_t* rows = static_cast<uint8_t*>(th) + 8;
        const size_t bytes = size_t(t.size.tw) * size_t(ps);
        std::memcpy(rows + size_t(t.row) * bytes, rows + size_t(t.row - 1) * bytes, bytes);
      }
}

// Stage 4, per row: the screen row of the layouts that do not go straight
// to screen, through the display transform or the layout's own row.
void WriteDisplayRow(tpass& p, int32_t y, const uint8_t* comprow) {
  timage& img = *p.img;
  if (p.banded) {
    if (p.bandrows == 0) p.bandfirst = y;
    std::memcpy(p.band + size_t(p.bandrows) * size_t(p.n) * size_t(p.ps), comprow,
                size_t(p.n) * p.ps);
    if (++p.bandrows == p.bandcap) FlushBand(p);
  } else if (p.managed) {
    // A band of one row: the transform runs outside the store's lock.
    WriteScreenBand(img.colormode, img.channelsize, p.transform, p.x1, y, p.x2, 1, img.preview,
                    comprow);
  } else if (img.preview != 0 && !p.direct) {
    WriteScreenRow(img.colormode, img.channelsize, img.exposure, p.d, p.transform, p.x1, y, p.x2,
                   img.preview, comprow);
  }
}

// Pins the screen composite's pages of row y's page row, strips of columns
// x1..x2; false when one cannot be had.
bool PinLonePages(const tpass& p, tlonerows& lr, int32_t y) {
  const int32_t pagerow = y / mempagerows;
  if (lr.pagerow == pagerow) return true;
  const int32_t first = p.x1 * 4 / mempagewidth, last = (p.x2 * 4 + 3) / mempagewidth;
  lr.pins.resize(size_t(last - first + 1));
  lr.pages.assign(lr.pins.size(), nullptr);
  lr.pagerow = -1;
  const int64_t rowbytes = int64_t(p.img->width) * 4;
  for (int32_t j = first; j <= last; ++j) {
    int32_t left = 0;
    uint8_t* page = MemoryDirectAccess(
        p.img->preview, int64_t(pagerow) * mempagerows * rowbytes + int64_t(j) * mempagewidth, left,
        lr.pins[size_t(j - first)], false);
    if (!page) return false;
    lr.pages[size_t(j - first)] = page;
  }
  lr.pagerow = pagerow;
  return true;
}

// Rows y .. y + rows - 1 of a lone covering layer, all in one page row:
// its pages read in place from one visit of the first row (the rows below
// lie a stride further in the same pieces, so the store's bookkeeping is
// done once for them all), the histogram counted and the first row sampled
// for the thumbnail (sampling given only for a band of one row) on the
// way, and the screen pixels written straight into the screen composite's
// pinned pages (the layer's strips are the screen composite's: both 4-byte
// pixels from column 0). One read and one write of every pixel, no row
// copied in between. False, nothing done, when a page cannot be had: the
// rows take the stages then.
bool LoneLayerBand(tpass& p, tlonerows& lr, int32_t y, int32_t rows, const tthumbcursor* sampling,
                   bool& seen) {
  timage& img = *p.img;
  tlayer& l = Layer(img, 1);
  if (!PinLonePages(p, lr, y)) return false;
  renderedbytes.fetch_add(int64_t(p.n) * 4 * rows, std::memory_order_relaxed);
  const int32_t first = p.x1 * 4 / mempagewidth;
  // A screen composite past the cache would only push the layer's rows
  // out of it: its stores go around it.
  const bool streamed = int64_t(img.width) * img.height * 4 >= streamedscreenbytes;
  bool visited = false;
  const auto visit = [&](const tmemrowpiece& piece) {
    visited = true;
    const int32_t k = piece.offset / 4, count = piece.count / 4, x = p.x1 + k;
    if (sampling != nullptr && l.thumbnail != nullptr)
      SampleThumbnailRow(l, *sampling, x, x + count - 1, img.width - 1, 4, piece.bytes);
    uint8_t* const page = lr.pages[size_t(x * 4 / mempagewidth - first)] + x * 4 % mempagewidth;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* bytes = piece.bytes + int64_t(r) * piece.stride;
      if (lr.sets) CountIntoSets(bytes, count, 4, lr.channels, *lr.sets);
      uint8_t* out = page + int64_t((y + r) % mempagerows) * mempagewidth;
      if (DirectScreenRow(bytes, out, count, x, checkers[p.fmt].rows[((y + r) & 8) ? 1 : 0],
                          streamed))
        seen = true;
    }
  };
  // Nothing visited (a bad handle): the stages read what they read. A band
  // cut short after some pieces is not counted twice.
  const bool done = MemoryRowInPlace(l.pixels, p.x1 * 4, y, p.x2 * 4 + 3, false, visit) != 0;
  if (streamed) FenceStreamedStores();
  return done || visited;
}

// The rows from y on (before end) that LoneLayerBand can take at once: to
// the end of y's page row, stopping before the next row the thumbnail
// samples.
int32_t LoneBandRows(const tthumbcursor& t, int32_t y, int32_t end) {
  int32_t last = std::min(end, (y / mempagerows + 1) * mempagerows);
  if (t.row < t.size.th) last = std::min(last, std::max(y, RoundFloat(t.rowacc)));
  return last - y;
}

// One row y through every stage, on the calling thread's buffers and
// thumbnail cursor t; its histogram counts into h, a transparent pixel sets
// seen. A lone layer's row takes its short way when lone is given.
void CompositeRow(tpass& p, int32_t y, tthumbcursor& t, timghistochannel* h, bool& seen,
                  tlonerows* lone = nullptr) {
  timage& img = *p.img;
  const bool sampling = RoundFloat(t.rowacc) == y && t.row < t.size.th;
  if (lone && LoneLayerBand(p, *lone, y, 1, sampling ? &t : nullptr, seen)) {
    if (sampling) RepeatThumbnailRows(img, t, y, p.ps);
    return;
  }
  tbuffers& buf = Buffers(p.n, p.ps);
  uint8_t* layerrow = buf.layer.data();
  uint8_t* comprow = buf.comp.data();
  CompositeLayerStack(p.image, img, p.fmt, p.x1, p.x2, y, sampling ? &t : nullptr, layerrow,
                      comprow, buf.mask.data(), p.overinplace);
  if (sampling) RepeatThumbnailRows(img, t, y, p.ps);
  if (p.flatwrites)
    MemoryWrite(comprow, int64_t(p.n) * p.ps, img.flattened,
                int64_t(p.ps) * (p.x1 + int64_t(img.width) * y));
  // The overlay shows the selection while it is the edit target; on the
  // direct path it is laid on before the checkerboard, so it shows there
  // too. Only the 8-bit RGB layout has the red it paints.
  if (p.edittarget == editselection && p.fmt == layoutrgb8)
    SelectionOverlayRow(p.image, p.x1, y, p.n, comprow);
  if (ScreenStage(img, p.fmt, p.direct, p.x1, y, p.n, comprow, buf.screen.data(), h, img.preview,
                  p.inplace))
    seen = true;
  WriteDisplayRow(p, y, comprow);
}

// The rows y .. y + rows - 1 in parts taken from one counter by the pool's
// threads; each thread counts into its own histogram, added up after.
// A lone layer's rows go their short way, each worker with the screen
// composite's pages of its own page row pinned and its own count sets.
void CompositeRowsShared(tpass& p, int32_t y, int32_t rows, int32_t threads, bool& seen) {
  const int32_t colourchannels = std::max(1, p.img->channels - 1);
  // A lone layer's parts are a quarter of a page row: fewer pins of the
  // screen composite's pages, still parts for every worker.
  const int32_t partrows = p.lone ? mempagerows / 4 : std::max(int32_t(4), rows / (8 * threads));
  const int32_t parts = (rows + partrows - 1) / partrows;
  thread_local std::vector<std::array<timghistochannel, 4>> held;
  // By reference: in a worker the name is that thread's own.
  std::vector<std::array<timghistochannel, 4>>& counts = held;
  counts.assign(size_t(p.histo ? threads : 0), {});
  std::vector<char> seens(size_t(threads), 0);
  std::vector<tlonerows> lones(size_t(p.lone ? threads : 0));
  const int32_t lonechannels = p.lone && p.histo ? CountedChannels(*p.img, p.fmt) : 0;
  PoolFor(parts, threads, [&](int32_t k, int32_t worker) {
    const int32_t a = y + k * partrows, b = y + std::min(rows, (k + 1) * partrows);
    tthumbcursor t = ThumbCursorAt(p.thumb.size, a);
    timghistochannel* h = p.histo ? counts[size_t(worker)].data() : nullptr;
    tlonerows* lone = p.lone ? &lones[size_t(worker)] : nullptr;
    if (lone && lonechannels > 0 && !lone->sets) {
      lone->channels = lonechannels;
      lone->sets = std::make_unique<tcountsets>();
      std::memset(lone->sets->sets, 0, sizeof lone->sets->sets);
    }
    bool s = false;
    for (int32_t yy = a; yy < b;) {
      const int32_t band = lone ? LoneBandRows(t, yy, b) : 0;
      if (band > 1 && LoneLayerBand(p, *lone, yy, band, nullptr, s)) {
        yy += band;
        continue;
      }
      CompositeRow(p, yy, t, h, s, lone);
      ++yy;
    }
    if (s) seens[size_t(worker)] = 1;
  });
  for (int32_t k = 0; k < threads; ++k) {
    seen = seen || seens[size_t(k)];
    if (p.histo)
      for (int32_t c = 0; c < std::min(colourchannels, 4); ++c)
        for (int32_t v = 0; v < 256; ++v) p.histo[c].counts[v] += counts[size_t(k)][c].counts[v];
  }
  for (const tlonerows& lone : lones)
    if (lone.sets) AddSets(*lone.sets, lone.channels, p.histo);
}

// Whether the window still shows the part of the area drawn before the
// rest: its pixels on the screen are already the ones the area ends with.
bool ShownPartStillDrawn(int32_t image, const trenderarea& area) {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  return area.showndrawn && shownimagerecthook && shownimagerecthook(image, x1, y1, x2, y2) &&
         x1 == area.showx1 && y1 == area.showfirst && x2 == area.showx2 && y2 == area.showlast;
}

// The area finished: the last band written, the image drawn when asked.
void FinishArea(tpass& p) {
  FlushBand(p);
  trenderarea& area = *p.area;
  area.done = 1;
  area.renderedonce = 1;
  if (p.whole) area.composited = 1;
  if (drawoncompletion) {
    if (imagerenderedhook && !ShownPartStillDrawn(p.image, area)) imagerenderedhook(p.image);
    toolwindowrefresh = 1;
  }
}

// Renders up to the rows per step of one area of the image: the image's
// render area, or the part of it its window shows. The time limit is
// looked at between rows on this thread, and after a shared step.
void CompositeArea(int32_t image, trenderarea& area, bool sharedflat = false) {
  const uint32_t started = GetMilliseconds();
  if (area.done) return;
  tpass p;
  if (!BeginPass(image, area, sharedflat, p)) return;
  timage& img = *p.img;
  int32_t y = area.nextrow;
  const int32_t rows = StepRows(image, y, p.y2);
  const int32_t threads = RenderThreads();
  // A lone covering layer on the direct path goes from its pages to the
  // screen's; shared among threads only when its rows are read without
  // the store's lock, for which they would otherwise queue.
  const bool lone = p.direct && !p.flatwrites && img.preview != 0 && img.pixelsize == 4 &&
                    CompositeIsTheLayer(img) && p.edittarget != editselection;
  const bool shared = SharedRows(p, rows, threads) && (!lone || p.n * 4 >= memunlockedread);
  // Shared rows each go through the transform on their own thread.
  p.banded = p.managed && !shared;
  p.inplace = !shared;
  p.overinplace = !shared || int64_t(p.n) * p.ps >= memunlockedread;
  p.lone = lone;
  StartBands(p, rows, y);

  bool seen = false;
  if (shared) {
    CompositeRowsShared(p, y, rows, threads, seen);
    y += rows;
    area.nextrow = y;
    if (y > p.y2) FinishArea(p);
  } else {
    tlonerows lone;
    if (p.lone && p.histo && (lone.channels = CountedChannels(img, p.fmt)) > 0) {
      lone.sets = std::make_unique<tcountsets>();
      std::memset(lone.sets->sets, 0, sizeof lone.sets->sets);
    }
    // The lone rows' counts go in before the area is finished and drawn.
    const auto addsets = [&] {
      if (lone.sets) AddSets(*lone.sets, lone.channels, p.histo), lone.sets.reset();
    };
    for (int32_t r = 0; r < rows;) {
      if (compositerowpollhook) compositerowpollhook();
      // Unless rows are polled one by one, a lone layer's go a band at a time.
      const int32_t band =
          p.lone && compositerowpollhook == nullptr ? LoneBandRows(p.thumb, y, y + rows - r) : 0;
      if (band > 1 && LoneLayerBand(p, lone, y, band, nullptr, seen)) {
        y += band, r += band;
      } else {
        CompositeRow(p, y, p.thumb, p.histo, seen, p.lone ? &lone : nullptr);
        ++y, ++r;
      }
      area.nextrow = y;
      if (y > p.y2) {
        addsets();
        FinishArea(p);
        break;
      }
      if (compositetimelimit > 0 &&
          uint32_t(GetMilliseconds() - started) >= uint32_t(compositetimelimit))
        break;
    }
    addsets();
  }
  FlushBand(p);
  if (seen) img.transparencyflags |= 1;
  else if (p.whole) img.transparencyflags &= ~1;
  rendertime.fetch_add(int64_t(uint32_t(GetMilliseconds() - started)), std::memory_order_relaxed);
}

}  // namespace

void CompositeImage(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  EnsureTables();
  trenderarea& area = renderareas[image];
  if (area.done || !area.showing) {
    CompositeArea(image, area);
    return;
  }
  // The part the window shows first, on its own and drawn when it is
  // finished; then the whole area as it would have been anyway, so that
  // every stored row, the histogram and the thumbnails come out of the
  // same pass as without it.
  if (images[image].flattened == 0) area.composited = 0;  // made anew by the part
  trenderarea part{};
  part.x1 = area.showx1, part.x2 = area.showx2;
  part.firstrow = area.showfirst, part.nextrow = area.shownext, part.lastrow = area.showlast;
  const int32_t rows = renderrowsperstep[image], draw = drawoncompletion;
  drawoncompletion = 0;
  // A lone covering layer's composite shares its pages from the part's
  // start, as the whole pass would make it: the part writes none of its
  // rows only for the whole pass to drop them.
  timage& img = images[image];
  const bool wholearea = area.x1 == 0 && area.firstrow == 0 && area.x2 == img.width - 1 &&
                         area.lastrow == img.height - 1;
  const bool lone = wholearea && area.nextrow == 0 && CompositeIsTheLayer(img);
  if (lone && part.nextrow == part.firstrow) {
    // None yet (the image's size changed): it starts out sharing them.
    if (img.flattened == 0) img.flattened = DuplicateMemoryHandle(Layer(img, 1).pixels);
    if (img.flattened != 0) ShareLoneLayer(img, area);
    else area.flatshared = 0;  // made anew by the part: its rows written
  }
  CompositeArea(image, part, lone && area.flatshared);
  drawoncompletion = draw;
  renderrowsperstep[image] = rows;
  area.shownext = part.nextrow;
  if (!part.done) return;
  area.showing = 0;
  area.renderedonce = 1;
  if (draw && imagerenderedhook) {
    imagerenderedhook(image);
    area.showndrawn = 1;
  }
}

}  // namespace tobra
