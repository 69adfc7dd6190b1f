// Skin texture tiling through pushed clips and whole-texture puts.
#include "platform/screen/caspeno_skin.h"

#include <algorithm>

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"

namespace tobra {
namespace {

// The texture at (px, py), visible only within the rectangle.
void PutWithin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py,
               const timagebuffer* t, uint32_t key) {
  // Returning before the push keeps pushes and pops paired, and lets callers pass pieces that came
  // out empty.
  if (x1 > x2 || y1 > y2) return;
  PushClip(x1, y1, x2, y2);
  if (key == nokeycolor) putimage(px, py, t);
  else putimagekey(px, py, t, key);
  PopClip();
}

// One piece across x (columns x1..x2, texture put at px) in the rows
// y1..y2 by the strip's vertical rule.
void StripPiece(int32_t x1, int32_t x2, int32_t px, int32_t y1, int32_t y2, const timagebuffer* t,
                uint32_t key) {
  const int32_t th = t->height;
  // A texture of just the strip's height, or one under 6 rows, is put once from the top and not
  // repeated.
  if (th == y2 - y1 + 1 || th < 6) {
    PutWithin(x1, y1, x2, y2, px, y1, t, key);
    return;
  }
  PutWithin(x1, y1, x2, std::min(y1 + 4, y2), px, y1, t, key);
  // The texture's last row is lined up with y2, so its bottom five rows form the lower edge.
  PutWithin(x1, std::max(y2 - 4, y1), x2, y2, px, y2 - th + 1, t, key);
  const int32_t m = th - 12;
  if (m < 1) return;  // too short a texture for a middle
  // Putting at s - 6 brings texture row 6 to row s, so each step shows rows 6 to th - 7. For a
  // 30-row texture m is 18, and in a strip of rows 0 to 49 the middle steps start at 5, 23 and 41,
  // the last cut at 44.
  for (int32_t s = y1 + 5; s <= y2 - 5; s += m)
    PutWithin(x1, s, x2, std::min(s + m - 1, y2 - 5), px, s - 6, t, key);
}

}  // namespace

void TileSkinStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* texture,
                   uint32_t key) {
  if (texture == nullptr || x2 < x1 || y2 < y1) return;
  const int32_t tw = texture->width;
  // Strips narrower than the two ends keep their pieces inside the strip.
  StripPiece(x1, std::min(x1 + 19, x2), x1, y1, y2, texture, key);
  // The middle repeats texture columns 15 to tw - 21, as each copy is put at s - 15. A texture 100
  // wide gives m = 65, columns 15 to 79, right up to the 20 columns of the right end.
  const int32_t m = tw - 35;
  // At 40 columns the two ends meet exactly, so a middle starts at 41. The test of m also keeps
  // the loop moving forward.
  if (x2 - x1 >= 40 && m > 0) {
    for (int32_t s = x1 + 20; s <= x2 - 20; s += m)
      StripPiece(s, std::min(s + m - 1, x2 - 20), s - 15, y1, y2, texture, key);
  }
  // Drawn last, so in a strip under 40 columns the right end covers part of the left one.
  StripPiece(std::max(x2 - 19, x1), x2, x2 - tw + 1, y1, y2, texture, key);
}

void TileSmallSkinStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const timagebuffer* texture) {
  if (texture == nullptr || x2 < x1 || y2 < y1) return;
  const int32_t tw = texture->width, th = texture->height;
  auto piece = [&](int32_t a, int32_t b, int32_t px) {
    if (th == y2 - y1 + 1) {
      PutWithin(a, y1, b, y2, px, y1, texture, nokeycolor);
      return;
    }
    // Top four rows from the texture's top, all the rest from its bottom. With a strip of 10 rows
    // and a texture of 20, rows 4 to 9 show texture rows 14 to 19.
    PutWithin(a, y1, b, std::min(y1 + 3, y2), px, y1, texture, nokeycolor);
    PutWithin(a, y1 + 4, b, y2, px, y2 - th + 1, texture, nokeycolor);
  };
  piece(x1, std::min(x1 + 3, x2), x1);
  // Four columns at each end are left out of the repeat, so the middle shows texture columns 4 to
  // tw - 5.
  const int32_t m = tw - 8;
  if (x2 - x1 >= 8 && m > 0) {
    for (int32_t s = x1 + 4; s <= x2 - 4; s += m) piece(s, std::min(s + m - 1, x2 - 4), s - 4);
  }
  piece(std::max(x2 - 3, x1), x2, x2 - tw + 1);
}

void TileCappedTexture(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture,
                       uint32_t key) {
  if (texture == nullptr) return;
  int32_t l = 25, r = 90;
  // Only the two title textures take their cap widths from the style, where 0 keeps the default.
  if (texture == Window_Title.image || texture == Window_TitleDim.image) {
    if (Window_TitleRepeatArea1 != 0) l = Window_TitleRepeatArea1;
    if (Window_TitleRepeatArea2 != 0) r = Window_TitleRepeatArea2;
  }
  const int32_t tw = texture->width, y2 = y + texture->height - 1;
  PutWithin(x1, y, std::min(x1 + l - 1, x2), y2, x1, y, texture, key);
  // The right cap never starts inside the left one. With the defaults and columns 0 to 99 it would
  // begin at 10, so it is cut to begin at 25.
  PutWithin(std::max(x2 - r + 1, x1 + l), y, x2, y2, x2 - tw + 1, y, texture, key);
  // The 2 leaves out one texture column beside each cap: with 200 columns and the defaults m is
  // 83, and columns 26 to 108 repeat.
  const int32_t m = tw - (l + r + 2);
  if (x1 + l <= x2 - r && m > 0) {
    for (int32_t s = x1 + l; s <= x2 - r; s += m)
      PutWithin(s, y, std::min(s + m - 1, x2 - r), y2, s - l - 1, y, texture, key);
  }
}

void TileCappedRow(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture, uint32_t key) {
  if (texture == nullptr) return;
  const int32_t tw = texture->width, y2 = y + texture->height - 1;
  PutWithin(x1, y, std::min(x1 + 4, x2), y2, x1, y, texture, key);
  // On a short row the left cap wins: the right one starts at x1 + 5 at the earliest and is
  // dropped if that lies past x2.
  PutWithin(std::max(x2 - 4, x1 + 5), y, x2, y2, x2 - tw + 1, y, texture, key);
  const int32_t m = tw - 12;
  if (x2 - x1 >= 10 && m > 0) {
    for (int32_t s = x1 + 5; s <= x2 - 5; s += m)
      PutWithin(s, y, std::min(s + m - 1, x2 - 5), y2, s - 6, y, texture, key);
  }
}

// TileCappedRow turned on its side: five fixed rows at each end, and texture rows 6 to th - 7
// repeated between them.
void TileCappedColumn(int32_t x, int32_t y1, int32_t y2, const timagebuffer* texture,
                      uint32_t key) {
  if (texture == nullptr) return;
  const int32_t th = texture->height, x2 = x + texture->width - 1;
  PutWithin(x, y1, x2, std::min(y1 + 4, y2), x, y1, texture, key);
  PutWithin(x, std::max(y2 - 4, y1 + 5), x2, y2, x, y2 - th + 1, texture, key);
  const int32_t m = th - 12;
  if (y2 - y1 >= 10 && m > 0) {
    for (int32_t s = y1 + 5; s <= y2 - 5; s += m)
      PutWithin(x, s, x2, std::min(s + m - 1, y2 - 5), x, s - 6, texture, key);
  }
}

void TileImageRow(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture) {
  // A width of 0 would never move the loop on, so it is refused here.
  if (texture == nullptr || texture->width <= 0 || x2 < x1) return;
  // One clip serves the whole row and cuts the last copy: a texture 30 wide over columns 0 to 99
  // is put at 0, 30, 60 and 90, the last showing 10 columns.
  PushClip(x1, y, x2, y + texture->height - 1);
  for (int32_t x = x1; x <= x2; x += texture->width) putimage(x, y, texture);
  PopClip();
}

void TileImageColumn(int32_t x, int32_t y1, int32_t y2, const timagebuffer* texture) {
  if (texture == nullptr || texture->height <= 0 || y2 < y1) return;
  // The clip is one texture wide, and y2 cuts the last copy if it runs over.
  PushClip(x, y1, x + texture->width - 1, y2);
  for (int32_t y = y1; y <= y2; y += texture->height) putimage(x, y, texture);
  PopClip();
}

}  // namespace tobra
