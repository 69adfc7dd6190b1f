/*
 * Keeps a list of picked colours and turns it into a selection. AddRangeColorAt and
 * RemoveRangeColor edit the shared colorrange, keeping its entries packed from index 0 and moving
 * selected and scroll along with count. ApplyColorRange reads the merged image row by row,
 * measures the pixels against the list with RangeDistance and changes the selection bytes as the
 * mode asks. Its refusals all come before the selection change begins, so a change once begun is
 * also ended.
 */
#include "tools/colorrange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "system/tob_sys.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

tcolorrange colorrange;

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

int32_t Compared(const tpixellayout& lay) { return std::min(lay.colours, 3); }

// The listed colour of an image pixel.
void ColorOf(const tpixellayout& lay, const uint8_t* p, uint8_t* c) {
  // Unused channels must be 0, since AddRangeColorAt compares all three bytes to find duplicates.
  c[0] = c[1] = c[2] = 0;
  for (int32_t k = 0; k < Compared(lay); ++k) c[k] = uint8_t(Channel8(p, k, lay.channelsize));
}

}  // namespace

int32_t RangeDistance(const uint8_t* pixel, int32_t colormode, int32_t channelsize,
                      const uint8_t* color) {
  const int32_t li = PixelLayoutIndex(colormode, channelsize);
  // Larger than the highest fuzziness of 127, so an unknown layout matches nothing.
  if (li < 0) return 1024;
  const tpixellayout& lay = pixellayouts[li];
  const int32_t n = Compared(lay);
  int32_t d = 0;
  for (int32_t k = 0; k < n; ++k) d += std::abs(Channel8(pixel, k, lay.channelsize) - color[k]);
  // The division drops the remainder: differences 10, 20 and 1 give 31 / 3 = 10, and a total of 2
  // over three channels counts as 0.
  return d / n;
}

bool AddRangeColorAt(int32_t image, int32_t x, int32_t y) {
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
  const tpixellayout& lay = pixellayouts[li];
  if (colorrange.count >= maxrangecolors) return false;
  uint8_t p[16] = {}, c[3];
  ImageMergedRead(image, (int64_t(y) * img.width + x) * lay.pixelsize, p, lay.pixelsize);
  ColorOf(lay, p, c);
  for (int32_t i = 0; i < colorrange.count; ++i)
    if (std::memcmp(colorrange.colors[i], c, 3) == 0) return false;
  std::memcpy(colorrange.colors[colorrange.count++], c, 3);
  colorrange.selected = colorrange.count;
  // The strip shows the newest ten.
  if (colorrange.count > rangeslots) colorrange.scroll = colorrange.count - rangeslots;
  return true;
}

void RemoveRangeColor() {
  tcolorrange& r = colorrange;
  if (r.selected < 1 || r.selected > r.count) return;
  std::memmove(r.colors[r.selected - 1], r.colors[r.selected], size_t(r.count - r.selected) * 3);
  --r.count;
  // The entry before the removed one becomes selected; removing the first keeps 1 while others
  // remain, and emptying the list gives 0.
  if (!(r.selected == 1 && r.count > 0)) --r.selected;
  // With 12 colours and scroll 2, a removal leaves 11, less than 2 + 10, so scroll drops to 1 and
  // the strip stays full.
  if (r.count < r.scroll + rangeslots) r.scroll = std::max(0, r.scroll - 1);
}

bool ApplyColorRange(int32_t image) {
  if (!LiveImage(image)) return false;
  tcolorrange& r = colorrange;
  if (r.count <= 0) {
    message("Cannot create selection, no colors were selected.");
    return false;
  }
  const int32_t mode = std::clamp(r.mode, 1, 4), fuzz = std::clamp(r.fuzziness, 0, 127);
  if (mode != 1 && !ImageHasSelection(image)) {
    message("Before you can apply this you must create selection.");
    return false;
  }
  timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return false;
  const tpixellayout& lay = pixellayouts[li];
  if (!BeginSelectionChange(image, "color range", true)) return false;
  if (mode == 1) SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 0, 1, 0);
  // Avoids a division by 0; at fuzziness 0 only distance 0 matches, which gives the full 255.
  const float divisor = float(fuzz == 0 ? 1 : fuzz);
  std::vector<uint8_t> row(size_t(img.width) * lay.pixelsize), sel(size_t(img.width));
  for (int32_t y = 0; y < img.height; ++y) {
    ImageMergedRead(image, int64_t(y) * img.width * lay.pixelsize, row.data(), int64_t(row.size()));
    SelectionRowGet(image, 0, y, img.width - 1, sel.data());
    bool changed = false;
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &row[size_t(x) * lay.pixelsize];
      int32_t d = -1;
      // The search ends at the first listed colour within the fuzziness, not the nearest, so the
      // order of the list can affect the value.
      for (int32_t i = 0; i < r.count && d < 0; ++i) {
        const int32_t di = RangeDistance(p, img.colormode, img.channelsize, r.colors[i]);
        if (di <= fuzz) d = di;
      }
      if (d < 0) continue;
      // Fuzziness 40 and distance 10 give 63.75, rounded to 64, so v is 191.
      const int32_t v = 255 - int32_t(std::floor(255.0f / divisor * float(d) + 0.5f));
      uint8_t& b = sel[size_t(x)];
      // A colour at the very edge of the fuzziness weighs nothing: it leaves
      // the byte as it is rather than clearing it.
      if (mode <= 2) {
        if (v <= 0) continue;
        b = v >= 255 ? 255 : uint8_t(std::min(255, b + v));
      } else if (mode == 3) {
        // The weight v plays no part here: a match at whatever distance clears the byte fully.
        b = 0;
      } else {
        // A partly selected byte counts as selected, so 100 becomes 0 just as 255 does.
        b = b == 0 ? 255 : 0;
      }
      changed = true;
    }
    if (changed) SelectionRowPut(image, 0, y, img.width - 1, sel.data());
  }
  EndSelectionChange(image);
  return true;
}

}  // namespace tobra
