/*
 * Implements the pixel, line, image and dashed-mask drawing as templates over the pixel type, so
 * one body serves 1-, 2- and 4-byte surfaces. InstallDepthRoutines picks the type and Install
 * stores the matching instances in the routine table, through which callers reach them. Most
 * clipped and unclipped variants share a body that takes the limiting rectangle: cliprect for the
 * first, the whole target for the second. Surface rows are found through rowstarts, and rectangle
 * edges, maxx and maxy are inclusive throughout.
 */
#include "platform/screen/caspeno_depth.h"

#include <algorithm>
#include <cstring>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

namespace {

// The part of a w x h area placed at (x, y) that lies inside a rectangle:
// its position, size, and the cut at the left and top of the area.
struct tplacement {
  int32_t x, y, w, h, left, top;
};

bool Place(int32_t x, int32_t y, int32_t w, int32_t h, const tcliprect& r, tplacement& p) {
  if (w <= 0 || h <= 0) return false;
  const int64_t xe = int64_t{x} + w - 1, ye = int64_t{y} + h - 1;
  // Once this test has passed, the cuts below are smaller than h and w, so they fit in 32 bits.
  if (y > r.y2 || ye < r.y1 || x > r.x2 || xe < r.x1) return false;
  p.top = y < r.y1 ? r.y1 - y : 0;
  p.left = x < r.x1 ? r.x1 - x : 0;
  p.y = y + p.top;
  p.x = x + p.left;
  p.h = static_cast<int32_t>(std::min<int64_t>(ye, r.y2) - p.y + 1);
  p.w = static_cast<int32_t>(std::min<int64_t>(xe, r.x2) - p.x + 1);
  // An empty rectangle can get past the overlap test: with x1 = 5, x2 = 2 and an area from 0 to 9,
  // p.w comes out as -2 and is refused here.
  return p.w > 0 && p.h > 0;
}

// The unclipped routines trust their callers to stay inside the target; they
// still stop at its edges so that a caller's mistake cannot write past the
// surface's memory.
tcliprect TargetRect() { return tcliprect{0, 0, maxx, maxy}; }

template <typename P>
inline P* At(int32_t x, int32_t y) {
  // The cast comes before x is added, so x counts pixels and not bytes. Nothing is checked here;
  // callers clip first.
  return reinterpret_cast<P*>(rowstarts[static_cast<std::size_t>(y)]) + x;
}
template <typename P>
inline const P* Pixels(const timagebuffer* image) {
  return reinterpret_cast<const P*>(ImagePixels(image));
}
template <typename P>
inline P* Pixels(timagebuffer* image) {
  return reinterpret_cast<P*>(ImagePixels(image));
}

template <typename P>
inline bool InTarget(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x <= maxx && y <= maxy;
}

template <typename P>
void PutPixelFast(int32_t x, int32_t y, uint32_t colour) {
  if (!InTarget<P>(x, y)) return;
  *At<P>(x, y) = static_cast<P>(colour);
}

template <typename P>
void PutPixel(int32_t x, int32_t y, uint32_t colour) {
  // This is the only test before the write, so cliprect must itself lie inside the target.
  if (y < cliprect.y1 || y > cliprect.y2 || x < cliprect.x1 || x > cliprect.x2) return;
  *At<P>(x, y) = static_cast<P>(colour);
}

template <typename P>
uint32_t GetPixel(int32_t x, int32_t y) {
  // Outside the clip the answer is 0, which a caller cannot tell from a pixel that holds 0.
  if (y < cliprect.y1 || y > cliprect.y2 || x < cliprect.x1 || x > cliprect.x2) return 0;
  return *At<P>(x, y);
}

template <typename P>
inline void FillRun(P* d, int32_t n, uint32_t colour) {
  std::fill_n(d, n, static_cast<P>(colour));
}

template <typename P>
void HLineIn(int32_t x1, int32_t x2, int32_t y, uint32_t colour, const tcliprect& r) {
  if (y < r.y1 || y > r.y2) return;
  // Clamping leaves x1 > x2 both for a run wholly outside and for one given in reverse, so neither
  // draws. Both ends are inclusive: -5 to 3 clipped at 0 fills four pixels.
  x1 = std::max(x1, r.x1);
  x2 = std::min(x2, r.x2);
  if (x1 > x2) return;
  FillRun<P>(At<P>(x1, y), x2 - x1 + 1, colour);
}
template <typename P>
void HLineFast(int32_t x1, int32_t x2, int32_t y, uint32_t colour) {
  HLineIn<P>(x1, x2, y, colour, TargetRect());
}
template <typename P>
void HLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour) {
  HLineIn<P>(x1, x2, y, colour, cliprect);
}

template <typename P>
void VLineIn(int32_t x, int32_t y1, int32_t y2, uint32_t colour, const tcliprect& r) {
  if (x < r.x1 || x > r.x2) return;
  y1 = std::max(y1, r.y1);
  y2 = std::min(y2, r.y2);
  // Narrowed once before the loop; a reversed or fully clipped span makes the loop run zero times.
  const P c = static_cast<P>(colour);
  for (int32_t y = y1; y <= y2; ++y) *At<P>(x, y) = c;
}
template <typename P>
void VLineFast(int32_t x, int32_t y1, int32_t y2, uint32_t colour) {
  VLineIn<P>(x, y1, y2, colour, TargetRect());
}
template <typename P>
void VLine(int32_t x, int32_t y1, int32_t y2, uint32_t colour) {
  VLineIn<P>(x, y1, y2, colour, cliprect);
}

// Copies the placed part of a buffer; Op decides per pixel (plain copy, key
// skip, key xor).
enum class tput { copy, key, keyxor };

// The operation is a template argument, so the choice is made at compile time and the pixel loop
// carries no test for it.
template <typename P, tput op>
void PutImageIn(int32_t x, int32_t y, const timagebuffer* image, uint32_t key, const tcliprect& r) {
  tplacement p;
  if (!Place(x, y, image->width, image->height, r, p)) return;
  const P k = static_cast<P>(key);
  // Image rows are packed at width pixels with no padding, so skipping the cut rows and columns is
  // plain pixel arithmetic. The source advances by the full image width even when only p.w pixels
  // are drawn.
  const P* src = Pixels<P>(image) + static_cast<int64_t>(p.top) * image->width + p.left;
  for (int32_t i = 0; i < p.h; ++i, src += image->width) {
    P* d = At<P>(p.x, p.y + i);
    if constexpr (op == tput::copy) {
      std::memcpy(d, src, static_cast<std::size_t>(p.w) * sizeof(P));
    } else {
      for (int32_t j = 0; j < p.w; ++j) {
        const P v = src[j];
        // Both key modes leave the target alone where the source equals the key, which was
        // narrowed to the pixel type first. In xor mode, drawing the same image twice at one place
        // restores the target, since d ^ v ^ v is d.
        if (v == k) continue;
        if constexpr (op == tput::key) d[j] = v;
        else d[j] = static_cast<P>(d[j] ^ v);
      }
    }
  }
}
template <typename P>
void PutImageFast(int32_t x, int32_t y, const timagebuffer* image) {
  PutImageIn<P, tput::copy>(x, y, image, 0, TargetRect());
}
template <typename P>
void PutImage(int32_t x, int32_t y, const timagebuffer* image) {
  PutImageIn<P, tput::copy>(x, y, image, 0, cliprect);
}
template <typename P>
void PutImageKeyFast(int32_t x, int32_t y, const timagebuffer* image, uint32_t key) {
  PutImageIn<P, tput::key>(x, y, image, key, TargetRect());
}
template <typename P>
void PutImageKey(int32_t x, int32_t y, const timagebuffer* image, uint32_t key) {
  PutImageIn<P, tput::key>(x, y, image, key, cliprect);
}
template <typename P>
void PutImageKeyXor(int32_t x, int32_t y, const timagebuffer* image, uint32_t key) {
  PutImageIn<P, tput::keyxor>(x, y, image, key, cliprect);
}

// Reads a w x h block at (x1, y1) into dst (row length w); pixels outside
// the target read as 0, so a buffer is always fully written.
template <typename P>
void ReadBlock(int32_t x1, int32_t y1, int32_t w, int32_t h, P* dst) {
  for (int32_t i = 0; i < h; ++i, dst += w) {
    const int32_t y = y1 + i;
    if (y < 0 || y > maxy) {
      std::fill_n(dst, w, P{0});
      continue;
    }
    // a and b are the first and last target columns the block covers; a > b means that it lies
    // wholly to the left or right.
    const int32_t a = std::max(x1, 0);
    const int32_t b = static_cast<int32_t>(std::min<int64_t>(int64_t{x1} + w - 1, maxx));
    if (a > b) {
      std::fill_n(dst, w, P{0});
      continue;
    }
    // Each row is zeros, copied pixels, zeros, and the three counts add up to w. For x1 = -2, w =
    // 6 and maxx = 2, a is 0 and b is 2, which gives 2 zeros, 3 pixels and 1 zero.
    std::fill_n(dst, a - x1, P{0});
    std::memcpy(dst + (a - x1), At<P>(a, y), static_cast<std::size_t>(b - a + 1) * sizeof(P));
    std::fill_n(dst + (b - x1 + 1), x1 + w - 1 - b, P{0});
  }
}

template <typename P>
void GetImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, timagebuffer* image) {
  if (x2 < x1 || y2 < y1) {
    image->width = 0;
    image->height = 0;
    return;
  }
  // Only the size fields are set here, so the buffer must already have room for width * height
  // pixels.
  image->width = x2 - x1 + 1;
  image->height = y2 - y1 + 1;
  ReadBlock<P>(x1, y1, image->width, image->height, Pixels<P>(image));
}

template <typename P>
void PutImageRow(int32_t x, int32_t y, const timagebuffer* image) {
  tplacement p;
  // Only the image's width counts, its height is not read. The limit is the target, not cliprect.
  if (!Place(x, y, image->width, 1, TargetRect(), p)) return;
  std::memcpy(At<P>(p.x, p.y), Pixels<P>(image) + p.left,
              static_cast<std::size_t>(p.w) * sizeof(P));
}

template <typename P>
void GetImageRow(int32_t x1, int32_t x2, int32_t y, timagebuffer* image) {
  // The row and column readers set width alone and leave height as it was.
  if (x2 < x1) {
    image->width = 0;
    return;
  }
  image->width = x2 - x1 + 1;
  ReadBlock<P>(x1, y, image->width, 1, Pixels<P>(image));
}

template <typename P>
void PutImageColumn(int32_t x, int32_t y, const timagebuffer* image) {
  tplacement p;
  // A column buffer keeps its length in width, so width is passed as the height of a
  // one-pixel-wide area, and p.top is the number of leading pixels to skip.
  if (!Place(x, y, 1, image->width, TargetRect(), p)) return;
  const P* src = Pixels<P>(image) + p.top;
  for (int32_t i = 0; i < p.h; ++i) *At<P>(p.x, p.y + i) = src[i];
}

template <typename P>
void GetImageColumn(int32_t x, int32_t y1, int32_t y2, timagebuffer* image) {
  if (y2 < y1) {
    image->width = 0;
    return;
  }
  image->width = y2 - y1 + 1;
  P* dst = Pixels<P>(image);
  for (int32_t i = 0; i < image->width; ++i) {
    const int32_t y = y1 + i;
    dst[i] = InTarget<P>(x, y) ? *At<P>(x, y) : P{0};
  }
}

template <typename P>
void PutDashMask(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* mask,
                 uint32_t colour1, uint32_t colour2, int32_t phase) {
  tplacement p;
  const int64_t w = int64_t{x2} - x1 + 1;
  // The width is bounded before it is narrowed to 32 bits for Place.
  if (w <= 0 || w > maxtargetside * 4 || y2 < y1) return;
  if (!Place(x1, y1, static_cast<int32_t>(w), y2 - y1 + 1, cliprect, p)) return;
  // Every byte value has an entry and a keep mask, so the walk has no
  // branch to mispredict on a busy outline: 0 and 9..255 keep the pixel.
  P pattern[256] = {};
  P keep[256];
  for (int32_t v = 0; v < 256; ++v) keep[v] = static_cast<P>(~P(0));
  for (int32_t i = 0; i < 8; ++i) {
    // The % operator keeps the sign of its left side, so 8 is added to bring k into 0..7. With
    // phase 3, mask value 1 (i = 0) gives -3, then 5, hence colour1; mask value 4 gives 0, hence
    // colour2. Raising phase by one shifts the dashes one mask value along.
    const int32_t k = ((i - phase) % 8 + 8) % 8;
    pattern[i + 1] = static_cast<P>(k < 4 ? colour2 : colour1);
    keep[i + 1] = 0;
  }
  // The mask holds one byte per pixel of the unclipped box, so its row length stays w whatever the
  // clip cuts off.
  const uint8_t* m = mask + static_cast<int64_t>(p.top) * w + p.left;
  for (int32_t i = 0; i < p.h; ++i, m += w) {
    P* d = At<P>(p.x, p.y + i);
    for (int32_t j = 0; j < p.w; ++j) {
      const uint8_t v = m[j];
      // For mask values 1 to 8 keep is 0 and the pattern replaces the pixel; for the others keep
      // is all ones and the pattern 0, so the pixel is written back unchanged.
      d[j] = static_cast<P>((d[j] & keep[v]) | pattern[v]);
    }
  }
}

// All slots are set together for one P, so the table does not mix pixel widths. A slot added to
// the set needs its line here.
template <typename P>
void Install() {
  putpixelfast = PutPixelFast<P>;
  putpixel = PutPixel<P>;
  getpixel = GetPixel<P>;
  hlinefast = HLineFast<P>;
  hline = HLine<P>;
  vlinefast = VLineFast<P>;
  vline = VLine<P>;
  putimagefast = PutImageFast<P>;
  putimage = PutImage<P>;
  getimage = GetImage<P>;
  putimagerow = PutImageRow<P>;
  getimagerow = GetImageRow<P>;
  putimagekeyfast = PutImageKeyFast<P>;
  putimagekey = PutImageKey<P>;
  putimagekeyxor = PutImageKeyXor<P>;
  putdashmask = PutDashMask<P>;
  putimagecolumn = PutImageColumn<P>;
  getimagecolumn = GetImageColumn<P>;
}

}  // namespace

void InstallDepthRoutines(int32_t pixelbytes) {
  switch (pixelbytes) {
    case 1: Install<uint8_t>(); break;
    case 2: Install<uint16_t>(); break;
    case 4: Install<uint32_t>(); break;
    // Any other width leaves the table as it was.
    default: break;
  }
}

}  // namespace tobra
