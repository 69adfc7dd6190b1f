/*
 * Measures an image and shows the results: the number of unique colours, a histogram per channel
 * and a window of general facts with the EXIF tags. The counting functions read the merged image
 * row by row, and the windows draw from what was gathered when they opened. OpenHistogramWindow
 * fills histogramrecord before any control can draw from it, and CloseHistogram frees it again.
 * Its channel menus are built once by ImageInfoUnitInit, which must therefore run before the
 * window is opened. The information window is not modal, so its drawing procedures check the image
 * again on each draw.
 */
#include "adjust/imageinfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/records.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_target.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

int32_t histogramwindow = 0;
int32_t histogramchannel = 1;
// Belongs to the histogram window: allocated when it opens and freed by CloseHistogram. DrawPlot
// draws nothing while it is null.
thistogram* histogramrecord = nullptr;
int32_t informationwindow = 0;

namespace {

constexpr const char* r_proc4_countcolors_s1 = "This feature is only for 8-bit RGB images.";
constexpr const char* r_proc4_countcolors_s2 = "Counting unique colors";
constexpr const char* r_proc4_countcolors_s3 = "!This image has total %s of unique colors.";
constexpr const char* r_proc4_histogram_s1 = "Analyzing HDR image";
constexpr const char* r_proc4_histogram_s2 = "Preparing histogram";

bool HasImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers;
}

// The row must already be sized to exactly one row of the image, since its size is the number of
// bytes read. The offset is worked out in 64 bits because a large image passes the 32-bit range.
void ReadRow(int32_t image, int32_t y, std::vector<uint8_t>& row) {
  const timage& img = images[image];
  ImageMergedRead(image, int64_t(y) * img.width * img.pixelsize, row.data(), int64_t(row.size()));
}

uint16_t Word(const uint8_t* p, int32_t c) {
  uint16_t v;
  std::memcpy(&v, p + 2 * c, 2);
  return v;
}

float Float(const uint8_t* p, int32_t c) {
  float v;
  std::memcpy(&v, p + 4 * c, 4);
  return v;
}

// A level of a channel: 8-bit bytes as they are, 16-bit words div 257
// (unsigned in every mode: Lab's a and b keep 32896 as their zero).
int32_t Level(const uint8_t* p, int32_t c, int32_t size) {
  return size == 2 ? Word(p, c) / 257 : p[c];
}

// An HDR value's level: up to 1 linear to 255, above through the scale;
// what falls outside the record is clamped to its ends.
int32_t HdrLevel(float v, float scale) {
  const float level = v <= 1.0f ? 255.0f * v : (v - 1.0f) * scale + 256.0f;
  // Written as a negated comparison so that a NaN, which fails every comparison, also lands on
  // level 0 instead of reaching the rounding.
  if (!(level > 0.0f)) return 0;
  if (level >= float(histogramlevels - 1)) return histogramlevels - 1;
  return RoundFloat(level);
}

}  // namespace

// Marks each colour in a table of one bit per possible 24-bit value, then counts the set bits.
// Returns -1 for a missing image or a layout other than 8-bit RGB, and 0 when all pixels are fully
// transparent.
int64_t CountUniqueColors(int32_t image) {
  if (!HasImage(image)) return -1;
  const timage& img = images[image];
  if (img.colormode != colormodergb || img.channelsize != 1) return -1;
  // 2^24 colours at eight to a byte make 2^21 bytes, so the table takes 2 MiB whatever the image
  // size.
  std::vector<uint8_t> bits(size_t(1) << 21, 0);
  std::vector<uint8_t> row(size_t(img.width) * 4);
  ProgressStart(r_proc4_countcolors_s2);
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    ReadRow(image, y, row);
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &row[size_t(x) * 4];
      // A fully transparent pixel shows no colour, so whatever its colour bytes hold is left out.
      if (p[3] == 255) continue;
      const uint32_t key = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      // The upper bits of the key choose the byte and the lowest three the bit: colour (1, 2, 3)
      // has key 197121, which is bit 1 of byte 24640. Repeated colours set the same bit again and
      // add nothing.
      bits[key >> 3] |= uint8_t(1u << (key & 7));
    }
  }
  RefreshStatusBar();
  int64_t count = 0;
  // The table's size is a multiple of 8, so whole 64-bit words cover it with no remainder.
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, &bits[i], 8);
    count += std::popcount(word);
  }
  return count;
}

void image_countcolors(int32_t image) {
  if (!HasImage(image)) return;
  const int64_t count = CountUniqueColors(image);
  // The image itself was checked above, so a negative count can only mean an unsuitable layout.
  if (count < 0) {
    adjustmessagehook(r_proc4_countcolors_s1);
    return;
  }
  std::string text = r_proc4_countcolors_s3;
  text.replace(text.find("%s"), 2, std::to_string(count));
  adjustmessagehook(text);
}

namespace {

// 8-bit RGB, the common case: the merged image's rows read in place where
// nothing stands in for them, the luminance levels a page strip at a time,
// each channel counted into sets that take turns.
void CountRgb8(int32_t image, std::vector<uint8_t>& row, thistogram& h) {
  const timage& img = images[image];
  const int32_t w = img.width, rows = img.height;
  // Page memory is used directly only when neither a clone copy nor a read hook replaces the
  // merged image; otherwise the handle is 0 and each row goes through ReadRow.
  const int32_t handle =
      CloneMergedCopy == 0 && imagemergedreadhook == nullptr ? ImageMergedHandle(image) : 0;
  // On the heap, one pair a thread: kept in every thread's own storage,
  // 32 KiB that each new thread had to clear first.
  static thread_local std::unique_ptr<tcountsets[]> held;
  if (!held) held = std::make_unique<tcountsets[]>(2);
  tcountsets& colours = held[0];
  tcountsets& luma = held[1];
  // The sets outlive the call, so the counts of the previous histogram have to be cleared.
  std::memset(&colours, 0, sizeof colours);
  std::memset(&luma, 0, sizeof luma);
  // The last whole render counted red, green and blue of these very rows
  // already: only the luminance is left to count.
  timghistochannel sums[4] = {};
  const bool rendered = handle != 0 && RenderedRgbCounts(image, sums);
  // A page strip holds whole pixels, so a piece never splits one.
  static_assert(mempagewidth % 4 == 0);
  uint8_t levels[mempagewidth / 4];
  // Works through n pixels in pieces no longer than the levels buffer. That matters for the
  // ReadRow path, where a whole row arrives at once.
  const auto count = [&](const uint8_t* pixels, int32_t n) {
    for (int32_t x = 0; x < n; x += mempagewidth / 4) {
      const int32_t k = std::min(n - x, mempagewidth / 4);
      LumaLevelsRGB8(pixels + 4 * x, k, levels);
      if (!rendered) CountIntoSets(pixels + 4 * x, k, 4, 3, colours);
      CountIntoSets(levels, k, 1, 1, luma);
    }
  };
  for (int32_t y = 0; y < rows; ++y) {
    ProgressUpdate(y, rows - 1);
    int32_t done = 0;  // bytes of the row counted in place
    const auto visit = [&](const tmemrowpiece& p) {
      // The same strip of the next row, when the page holds it, is fetched
      // meanwhile: strips of one row lie in separate pages, too short a run
      // for the processor to foresee.
      if (p.stride != 0 && y % mempagerows + 1 < mempagerows)
        for (int32_t i = 0; i < p.count; i += 64) __builtin_prefetch(p.bytes + p.stride + i);
      count(p.bytes, p.count / 4);
      // Remembers how far the row has been counted, so that a failure in the middle neither
      // repeats nor skips pixels.
      done = p.offset + p.count;
    };
    // A nonzero answer means the whole row was visited. With 0 the pieces already visited stay
    // counted and only the rest is read below.
    if (handle != 0 && MemoryRowInPlace(handle, 0, y, w * 4 - 1, false, visit) != 0) continue;
    // No pages, or a page that could not be had: the rest of the row as a
    // merged read gives it.
    ReadRow(image, y, row);
    count(row.data() + done, w - done / 4);
  }
  // With rendered counts, sums already holds red, green and blue; the luminance always goes to the
  // fourth entry.
  if (!rendered) AddSets(colours, 3, sums);
  AddSets(luma, 1, sums + 3);
  for (int32_t c = 0; c < 4; ++c) std::memcpy(h.counts[c], sums[c].counts, sizeof sums[c].counts);
}

}  // namespace

// Fills the record from the merged image. Channel 3 holds the item that is listed first in the
// channel menu, and 0 to 2 hold those after it, whatever the colour mode. For a missing image or
// an unknown layout the record is left all zero.
void histogram_create(int32_t image, thistogram& h) {
  std::memset(&h, 0, sizeof h);
  if (!HasImage(image)) return;
  const timage& img = images[image];
  const int32_t layout = PixelLayoutIndex(img.colormode, img.channelsize);
  if (layout < 0) return;
  const tpixellayout& pl = pixellayouts[layout];
  std::vector<uint8_t> row(size_t(img.width) * size_t(pl.pixelsize));
  const bool hdr = layout == layouthdr;
  if (hdr) {
    ProgressStart(r_proc4_histogram_s1);
    // The maxima start at 0, so negative values do not count, and std::max in this argument order
    // passes over a NaN.
    float m[3] = {0, 0, 0};
    for (int32_t y = 0; y < img.height; ++y) {
      ProgressUpdate(y, img.height - 1);
      ReadRow(image, y, row);
      for (int32_t x = 0; x < img.width; ++x)
        for (int32_t c = 0; c < 3; ++c) m[c] = std::max(m[c], Float(&row[size_t(x) * 16], c));
    }
    // The three maxima may come from different pixels, so this is an upper bound for the luminance
    // of the pixels, not necessarily one that occurs.
    h.hdrluminance = 0.2126f * m[0] + 0.7152f * m[1] + 0.0722f * m[2];
    // Spreads the range from 1 to the maximum luminance over levels 256 to 511: with a maximum of
    // 5 the scale is 255 / 4 = 63.75, and HdrLevel puts the value 5 at 4 * 63.75 + 256 = 511.
    h.hdrscale = 255.0f / (h.hdrluminance - 1.0f);
    for (int32_t c = 0; c < 3; ++c) h.hdrmaxima[c] = m[c];
  }
  ProgressStart(r_proc4_histogram_s2);
  const int32_t size = pl.channelsize;
  // CountRgb8 does its own reading; the loop below serves the other layouts a pixel at a time.
  if (layout == layoutrgb8) {
    CountRgb8(image, row, h);
  } else {
    for (int32_t y = 0; y < img.height; ++y) {
      ProgressUpdate(y, img.height - 1);
      ReadRow(image, y, row);
      for (int32_t x = 0; x < img.width; ++x) {
        const uint8_t* p = &row[size_t(x) * size_t(pl.pixelsize)];
        switch (pl.colormode) {
          case colormodergb: {
            const int32_t r = Level(p, 0, size), g = Level(p, 1, size), b = Level(p, 2, size);
            ++h.counts[0][r], ++h.counts[1][g], ++h.counts[2][b];
            ++h.counts[3][LumaInt(r, g, b)];
            break;
          }
          // Lightness goes to channel 3, a and b to 0 and 1; channel 2 stays empty.
          case colormodelab:
            ++h.counts[3][Level(p, 0, size)];
            ++h.counts[0][Level(p, 1, size)];
            ++h.counts[1][Level(p, 2, size)];
            break;
          // Cyan is listed first and so goes to channel 3, followed by magenta, yellow and black
          // in 0 to 2. The ink table in Ramp follows the same order.
          case colormodecmyk:
            ++h.counts[3][Level(p, 0, size)];
            ++h.counts[0][Level(p, 1, size)];
            ++h.counts[1][Level(p, 2, size)];
            ++h.counts[2][Level(p, 3, size)];
            break;
          case colormodegrey: ++h.counts[3][Level(p, 0, size)]; break;
          case colormodehdr: {
            const float r = Float(p, 0), g = Float(p, 1), b = Float(p, 2);
            ++h.counts[0][HdrLevel(r, h.hdrscale)];
            ++h.counts[1][HdrLevel(g, h.hdrscale)];
            ++h.counts[2][HdrLevel(b, h.hdrscale)];
            ++h.counts[3][HdrLevel(0.2126f * r + 0.7152f * g + 0.0722f * b, h.hdrscale)];
            break;
          }
          default: break;
        }
      }
    }
  }
  RefreshStatusBar();
  h.pixelcount = img.width * img.height;
  h.image = image;
  h.rangestart = h.rangeend = -1;
  // Only HDR images use the whole width of the record; the others stop at level 255.
  const int32_t levels = hdr ? histogramlevels : 256;
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t i = 0; i < levels; ++i) {
      h.totals[c] += h.counts[c][i];
      h.maxima[c] = std::max(h.maxima[c], h.counts[c][i]);
    }
}

namespace {

// ---- Histogram window ----

tmenu* channelmenus[5] = {};  // by colour mode
tmenu* viewmenu = nullptr;
int32_t histogramview = 1;
// The plot column under the pointer, 0 to 255, or -1 when there is none. In an HDR image it stands
// for record level 2 * column.
int32_t histogramlevel = -1;

// The record channel of display item n: channel 4 first.
int32_t RecordChannel(int32_t item) { return item <= 1 ? 3 : item - 2; }

// Clamped to 1..5 because the result, less one, indexes channelmenus.
int32_t ModeOf(int32_t image) {
  return HasImage(image) ? std::clamp(images[image].colormode, int32_t(1), int32_t(5)) : 1;
}

// The first and the last occupied level of the displayed channel.
std::string RangeText(const thistogram& h) {
  const int32_t c = RecordChannel(histogramchannel);
  const timage& img = images[h.image];
  // HDR levels are not linear over their whole range, so the real maximum is shown instead of
  // level numbers.
  if (img.colormode == colormodehdr) {
    const float top = c == 3 ? h.hdrluminance : h.hdrmaxima[c];
    return "0 to " + FloatToText2(top);
  }
  int32_t first = 0, last = 255;
  while (first < 255 && h.counts[c][first] == 0) ++first;
  while (last > 1 && h.counts[c][last] == 0) --last;
  // The a and b channels of Lab have their zero at level 128, so levels 8 to 248 read as -120 to
  // 120.
  const int32_t shift = img.colormode == colormodelab && c < 2 ? 128 : 0;
  return IntToText(first - shift) + " to " + IntToText(last - shift);
}

// Gives the colour of column i in the bar below the plot, for record channel c. Channel 3 keeps
// the plain grey ramp in RGB, HDR and Lab, but is cyan in CMYK.
void Ramp(int32_t mode, int32_t c, int32_t i, int32_t& r, int32_t& g, int32_t& b) {
  r = g = b = i;
  if (mode == colormodergb || mode == colormodehdr) {
    if (c < 3) { r = c == 0 ? i : 0, g = c == 1 ? i : 0, b = c == 2 ? i : 0; }
  } else if (mode == colormodelab && c < 2) {
    const int32_t a0[3] = {0, 223, 174}, b0[3] = {0, 185, 255};
    const int32_t a1[3] = {255, 0, 185}, b1[3] = {207, 176, 0};
    const int32_t* from = c == 0 ? a0 : b0;
    const int32_t* to = c == 0 ? a1 : b1;
    // Two straight runs meet in a neutral grey: i = 0 gives the first colour, 127 and 128 both
    // give 178, and 255 gives the second colour.
    int32_t v[3];
    for (int32_t k = 0; k < 3; ++k)
      v[k] = i < 128 ? from[k] + (178 - from[k]) * i / 127 : 178 + (to[k] - 178) * (i - 128) / 127;
    r = v[0], g = v[1], b = v[2];
  } else if (mode == colormodecmyk) {
    // White to the ink at full strength.
    const int32_t ink[4][3] = {{255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {0, 255, 255}};
    // For cyan (c = 3) at i = 128, red falls to 255 - 128 = 127 while green and blue stay at 255.
    r = 255 + (ink[c][0] - 255) * i / 255;
    g = 255 + (ink[c][1] - 255) * i / 255;
    b = 255 + (ink[c][2] - 255) * i / 255;
  }
}

void DrawPlot(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const thistogram* h = histogramrecord;
  if (!h || !HasImage(h->image)) return;
  const int32_t mode = images[h->image].colormode;
  const int32_t c = RecordChannel(histogramchannel);
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (int32_t i = 0; i < 256 && x1 + i <= x2; ++i) {
    // The plot has 256 columns, so for HDR each column steps two record levels.
    const int32_t level = mode == colormodehdr ? 2 * i : i;
    // The scaled counts can be taller than the plot, so they are cut off at its top edge.
    const int32_t height = std::min(h->scaled[c][level], y2 - 16 - y1);
    if (height > 0) DrawLine(x1 + i, y2 - 16 - height, x1 + i, y2 - 16, black);
  }
  DrawSunkenBevel(x1 - 2, y2 - 13, x2 + 2, y2 + 2);
  for (int32_t i = 0; i < 256 && x1 + i <= x2; ++i) {
    int32_t r, g, b;
    Ramp(mode, c, i, r, g, b);
    DrawLine(x1 + i, y2 - 11, x1 + i, y2, rgbtocolor(r, g, b));
  }
  const uint32_t text = rgbtocolor(0, 0, 0);
  // These texts lie below the drawing area, beside the labels that OpenHistogramWindow places:
  // with y2 at 180 the rows fall on 197 and 212. Moving the area or the labels means moving both.
  DrawText(x1 + 54, y2 + 17, RangeText(*h), text);
  DrawText(x1 + 54, y2 + 32, IntToText(h->pixelcount), text);
  if (histogramlevel >= 0) {
    const int32_t level = mode == colormodehdr ? 2 * histogramlevel : histogramlevel;
    const int32_t count = h->counts[c][level];
    const int32_t shift = mode == colormodelab && c < 2 ? 128 : 0;
    const float hundredth = float(h->pixelcount) / 100.0f;
    // The test avoids a division by zero when the record holds no pixels.
    const float percent = hundredth > 0.0f ? float(count) / hundredth : 0.0f;
    DrawText(x1 + 154, y2 + 17, IntToText(histogramlevel - shift), text);
    DrawText(x1 + 154, y2 + 32, IntToText(count) + " (" + FloatToText2(percent) + "%)", text);
  }
}

void DrawHeader(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y1; y <= y2; ++y) DrawLine(x1, y, x2, y, rgbtocolor(245, 245, 245));
  DrawText(x1 + 30, y1 + 7, "Histogram", rgbtocolor(0, 0, 0));
  DrawText(x1 + 33, y1 + 19, "Shows value amount of each input level", rgbtocolor(128, 128, 128));
}

// Used as close procedure, before a new histogram and after a failed open. The channel menus are
// not freed here because later windows use them again.
void CloseHistogram() {
  if (histogramwindow) CloseWindow(histogramwindow);
  FreeMenu(viewmenu);
  MemFree(histogramrecord);
}

// Columns 7 to 262 of the window become levels 0 to 255; elsewhere the level is -1. The window is
// redrawn only when the level changes, not on each movement of the pointer.
void HistogramPointer(int32_t x, int32_t y) {
  const int32_t level = x >= 7 && x <= 262 && y >= 80 && y <= 184 ? x - 7 : -1;
  if (level == histogramlevel) return;
  histogramlevel = level;
  if (histogramwindow) DrawWindow(histogramwindow);
}

}  // namespace

void OpenHistogramWindow(int32_t image) {
  if (!HasImage(image)) return;
  CloseHistogram();
  histogramlevel = -1;
  histogramchannel = 1;
  MemAlloc(histogramrecord, int64_t(sizeof(thistogram)));
  if (!histogramrecord) return;
  thistogram& h = *histogramrecord;
  histogram_create(image, h);
  for (int32_t c = 0; c < 4; ++c) {
    // Divides so that the highest column is about 96 pixels tall; at least 1, so an empty channel
    // does not divide by zero. The division is whole: a maximum of 1000 gives 10 and a height of
    // 100, while 191 gives 1 and a height of 191, which DrawPlot cuts off.
    const int32_t s = std::max(1, h.maxima[c] / 96);
    for (int32_t i = 0; i < histogramlevels; ++i) h.scaled[c][i] = h.counts[c][i] / s;
  }
  NewMenu();
  for (const char* v : {"8-bit", "10-bit", "12-bit", "16-bit", "32-bit"}) AddMenuItem(v, 0);
  viewmenu = CurrentMenu();
  const int32_t size = images[image].channelsize;
  // Picks the menu position for the channel size: 2 bytes is the fourth item, 4 bytes the fifth,
  // and anything else the first.
  histogramview = size == 2 ? 4 : size == 4 ? 5 : 1;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(270, 255, x1, y1, x2, y2);
  histogramwindow = OpenWindow(x1, y1, x2, y2, "Histogram", wfmodal | wfclose);
  // The record and the view menu were made before the window and must be released here.
  if (!histogramwindow) {
    CloseHistogram();
    return;
  }
  windows[histogramwindow].closeproc = CloseHistogram;
  windows[histogramwindow].pointerproc = [](int32_t x, int32_t y) { HistogramPointer(x, y); };
  BeginControls();
  AddDrawArea(0, 0, -1, 32, DrawHeader);
  AddLabel(50, 44, "Channel:", 0, labelright);
  AddOptionList(55, 40, 145, 57, channelmenus[ModeOf(image) - 1], &histogramchannel);
  AddLabel(185, 44, "View:", 0, labelright);
  AddOptionList(190, 40, 255, 57, viewmenu, &histogramview);
  AddGroupFrame(4, 185, -5, -5, "");
  AddLabel(52, 197, "Range:", 0, labelright);
  AddLabel(52, 212, "Pixels:", 0, labelright);
  AddLabel(153, 197, "Level:", 0, labelright);
  AddLabel(153, 212, "Count:", 0, labelright);
  AddDrawArea(4, 60, 259, 180, DrawPlot);
  EndControls(histogramwindow);
  RestoreWindow(histogramwindow);
  DrawWindow(histogramwindow);
}

// ---- Information window ----

namespace {

int32_t infoimage = 0, infotab = 1, infolayer = 1, exifscroll = 0, exifscrollmax = 0;
tmenu* layermenu = nullptr;
// In the order of the labels array in image_information, which pairs them by index.
std::string infotexts[6];

// Rounds down, so 1536 bytes read as 1 kB, and caps the figure at INT32_MAX because the formatter
// is given a 32-bit number.
std::string Kb(int64_t bytes) {
  return IntToTextSep(int32_t(std::min<int64_t>(bytes / 1024, INT32_MAX))) + " kB";
}

std::string CreatedText(uint32_t packed) {
  if (packed == 0) return "unknown";
  tdatetime dt;
  UnpackDateTime(packed, dt);
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  // A month outside 1 to 12 shows as a question mark instead of reading past the table.
  const char* month = dt.month >= 1 && dt.month <= 12 ? months[dt.month - 1] : "?";
  char text[64];
  std::snprintf(text, sizeof text, "%d.%s %d, %02d:%02d.%02d", dt.day, month, dt.year, dt.hour,
                dt.minute, dt.second);
  return text;
}

void DrawLayerFacts(int32_t x1, int32_t y1, int32_t, int32_t) {
  // The window stays open while the user works on, so the image may be gone or have fewer layers
  // than when the menu was built.
  if (!HasImage(infoimage) || infolayer < 1 || infolayer > images[infoimage].layercount) return;
  tlayer& l = Layer(images[infoimage], infolayer);
  const uint32_t text = rgbtocolor(0, 0, 0);
  DrawText(x1, y1,
           IntToText(l.width) + "x" + IntToText(l.height) + " (" +
               Kb(int64_t(l.width) * l.height * 4) + ")",
           text);
  if (BlendModeMenu) DrawText(x1, y1 + 15, MenuItemTitle(l.blendmode, BlendModeMenu), text);
  // A mask is counted as one byte a pixel, against four for the layer's own pixels above.
  if (l.maskpresent) DrawText(x1, y1 + 30, Kb(int64_t(l.width) * l.height), text);
}

// Draws the tag list and also sets the scroll range, which the scroll bar reads through its
// pointer to exifscrollmax.
void DrawExif(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const texif* exif = HasImage(infoimage) ? images[infoimage].exif : nullptr;
  if (!exif || exif->count <= 0 || !exif->tags) {
    exifscrollmax = 0;
    return;
  }
  x1 += 2, y1 += 2, x2 -= 2, y2 -= 2;
  PushClip(x1, y1, x2, y2);
  // Each tag takes 15 pixels: 20 tags in a box with y2 - y1 = 200 give 300 - 200 + 1 = 101. When
  // everything fits the range is 0.
  exifscrollmax = std::max(0, exif->count * 15 + y1 - y2 + 1);
  // The list may have become shorter since the last draw, so the old position is brought back into
  // range.
  exifscroll = std::clamp(exifscroll, 0, exifscrollmax);
  const uint32_t text = rgbtocolor(0, 0, 0);
  for (int32_t k = 0; k < exif->count; ++k) {
    const int32_t y = y1 - exifscroll + 15 * k;
    // Rows wholly outside the box are skipped; one that is partly visible is drawn and cut by the
    // clip.
    if (y < y1 - 15 || y > y2) continue;
    const texiftag& t = exif->tags[k];
    // Goes by the tag's number, not its place on screen, so the stripes move with the text when
    // scrolling.
    if (k % 2 == 1) DarkenBar(x1, y, x2, y + 14, 15);
    std::string name;
    // The stored length is limited to 31 characters so that a larger one cannot read past that
    // many.
    EllipsizeText(std::string_view(t.name.text, std::min<size_t>(t.name.length, 31)), 115, name);
    DrawText(x1 + 5, y + 2, name, text);
    // The kind decides which member of the value is read, the text or the number.
    const std::string value =
        t.kind == exifkindtext
            ? std::string(t.value.text.text, std::min<size_t>(t.value.text.length, 31))
            : std::to_string(t.value.number);
    DrawText(x1 + 125, y + 2, value, text);
  }
  PopClip();
}

void CloseInformation() {
  if (informationwindow) CloseWindow(informationwindow);
  FreeMenu(layermenu);
  // With image 0 HasImage is false, so the drawing procedures have nothing to show after closing.
  infoimage = 0;
}

}  // namespace

// Shows one image at a time: asking again for the same image only brings its window back, while
// another image replaces it. The texts and the layer menu are made once here and do not follow
// later changes to the image.
void image_information(int32_t image) {
  if (!HasImage(image)) return;
  if (informationwindow && infoimage == image) {
    RestoreWindow(informationwindow);
    return;
  }
  CloseInformation();
  infoimage = image;
  infolayer = 1, infotab = 1, exifscroll = 0;
  const timage& img = images[image];
  NewMenu();
  for (int32_t k = 1; k <= img.layercount; ++k) AddMenuItem(img.layers[k - 1].name, 0);
  layermenu = CurrentMenu();
  std::string name;
  EllipsizeText(img.name, 175, name);
  infotexts[0] = name;
  infotexts[1] = CreatedText(img.created);
  // Gammas are stored in hundredths, so 220 shows as 2.2. A single gamma takes precedence over the
  // three separate ones, and red alone decides whether those are present.
  if (img.gamma > 0) infotexts[2] = FloatToText2(float(img.gamma) / 100.0f);
  else if (img.gammared > 0)
    infotexts[2] = FloatToText2(float(img.gammared) / 100.0f) + ", " +
                   FloatToText2(float(img.gammagreen) / 100.0f) + ", " +
                   FloatToText2(float(img.gammablue) / 100.0f);
  else infotexts[2] = "unknown";
  infotexts[3] = IntToText(img.width) + "x" + IntToText(img.height) + ", " +
                 IntToText(RoundFloat(img.resolutionx)) + " DPI";
  // Adds up the displayed image, the selection at one byte a pixel and the layers. For 1000x1000
  // pixels with one unmasked layer and bytesperpixel 4, that is 8000000 bytes, or 7812 kB.
  int64_t bytes = int64_t(img.width) * img.height * std::max(1, bytesperpixel);
  if (img.hasselection) bytes += int64_t(img.selwidth) * img.selheight;
  for (int32_t k = 0; k < img.layercount; ++k) {
    const tlayer& l = img.layers[k];
    bytes += int64_t(l.width) * l.height * 4 * (l.maskpresent ? 2 : 1);
  }
  infotexts[4] = Kb(bytes);
  infotexts[5] = img.hasselection ? IntToText(img.selwidth) + "x" + IntToText(img.selheight) +
                                        " (" + Kb(int64_t(img.selwidth) * img.selheight) + ")"
                                  : std::string();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(260, 245, x1, y1, x2, y2);
  informationwindow = OpenWindow(x1, y1, x2, y2, "Information", wfclose | wfminimise);
  if (!informationwindow) {
    CloseInformation();
    return;
  }
  windows[informationwindow].closeproc = CloseInformation;
  BeginControls();
  AddTab("Information", &infotab);
  const char* labels[] = {"Name:", "Created:", "Gamma:", "Resolution:", "Size:", "Selection:"};
  const int32_t rows[] = {30, 60, 75, 90, 105, 120};
  for (int32_t k = 0; k < 6; ++k) {
    AddLabel(70, rows[k], labels[k], 0, labelright);
    AddLabel(75, rows[k], infotexts[k], 0, 0);
  }
  AddGroupFrame(5, 135, 248, 217, "");
  AddLabel(70, 150, "Layer:", 0, labelright);
  AddLabel(70, 170, "Resolution:", 0, labelright);
  AddLabel(70, 185, "Type:", 0, labelright);
  AddLabel(70, 200, "Mask:", 0, labelright);
  AddOptionList(75, 146, 220, 163, layermenu, &infolayer);
  AddDrawArea(75, 170, 240, 230, DrawLayerFacts);
  AddTab("EXIF", &infotab);
  AddDrawArea(5, 25, -20, -6, DrawExif);
  AddScrollBar(-17, 25, -4, -6, &exifscroll, 0, &exifscrollmax);
  EndControls(informationwindow);
  RestoreWindow(informationwindow);
  DrawWindow(informationwindow);
}

namespace {

const tcommand infocommands[] = {
    {"image_countcolors", image_countcolors, HasImage},
    {"OpenHistogramWindow", OpenHistogramWindow, HasImage},
    {"image_information", image_information, HasImage},
};

}  // namespace

// Builds one channel menu for each colour mode, at index mode - 1, and registers the commands. The
// order of the names must match RecordChannel and the channels that histogram_create fills.
void ImageInfoUnitInit() {
  static const char* const lists[5][4] = {{"Luminance", "Red", "Green", "Blue"},
                                          {"Lightness", "a chrominance", "b chrominance", nullptr},
                                          {"Cyan", "Magenta", "Yellow", "Black"},
                                          {"Grayscale", nullptr, nullptr, nullptr},
                                          {"Luminance", "Red", "Green", "Blue"}};
  for (int32_t m = 0; m < 5; ++m) {
    // A menu that already exists is kept, so a repeated call does not build it twice.
    if (channelmenus[m]) continue;
    NewMenu();
    for (const char* item : lists[m])
      if (item) AddMenuItem(item, 0);
    channelmenus[m] = CurrentMenu();
  }
  RegisterCommands(infocommands);
}

}  // namespace tobra
