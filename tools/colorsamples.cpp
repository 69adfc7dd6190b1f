/*
 * Collects averaged colours from images and shows them as a scrolling list with swatches. A pick
 * goes from PickColorAtPointer through AppendColorSample to AverageColorSample, which stores the
 * mean in the image's own mode and channel size, and conversion to text or screen colour waits
 * until DrawColorSamples asks for it. ClickColorSample finds a swatch by the same row layout and
 * scroll offset that the drawing uses, and turns its sample into the paint colour. The list and
 * its scroll offset are shared state, and the drawing brings the offset back into range.
 */
#include "tools/colorsamples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

std::vector<tcolorsample> ColorSamples;
// Both are in pixels. The limit is recomputed at each draw and is negative when the list is
// shorter than its window.
int32_t ColorSampleScroll = 0, ColorSampleScrollMax = 0;

namespace {

// Colour channels a sample holds: the layout's, without transparency.
int32_t SampleChannels(int32_t mode) {
  // Channel size 1 serves only to find the mode's layout; the caller multiplies the count by the
  // sample's real channel size.
  const int32_t li = PixelLayoutIndex(mode, 1);
  return li < 0 ? 0 : pixellayouts[li].colours;
}

void RedrawWindow(int32_t window) {
  if (window >= 1 && window <= maxwindows && windows[window].inuse != 0) DrawWindow(window);
}

int32_t Word(const tcolorsample& s, int32_t i) {
  uint16_t v;
  // Copied instead of read through a cast pointer, which would break the aliasing and alignment
  // rules for a byte buffer.
  std::memcpy(&v, s.value + 2 * i, 2);
  return v;
}

float Float(const tcolorsample& s, int32_t i) {
  float v;
  std::memcpy(&v, s.value + 4 * i, 4);
  return v;
}

// The channels as 8-bit numbers: 16-bit ones divided by 257.
void EightBit(const tcolorsample& s, int32_t (&v)[4]) {
  // The division truncates: 65535 gives 255, 32896 gives 128 and 32895 gives 127. Float samples
  // must be handled before this call, as their raw bytes would be taken for channels.
  for (int32_t i = 0; i < 4; ++i) v[i] = s.channelsize == 2 ? Word(s, i) / 257 : s.value[i];
}

// A float channel as a display byte: values outside 0..1 are held at the
// ends instead of wrapping round.
int32_t FloatByte(float v) {
  // Written as a negated comparison so that NaN, for which v > 0 is false, also ends up as 0.
  if (!(v > 0)) return 0;
  return std::min(255, RoundFloat(v * 255.0f));
}

std::string SampleImageName(int32_t image) {
  // A sample keeps only the image number, so the name is looked up at each draw and changes to
  // this text once the image is closed.
  if (image < 1 || image > maximages || images[image].inuse == 0) return "Unknown image";
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  const std::string name(images[image].name,
                         strnlen(images[image].name, sizeof images[image].name));
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

const char* ModeName(int32_t mode) {
  static const char* const names[6] = {"", "RGB", "CIE Lab", "CMYK", "Grayscale", "HDR"};
  return mode >= 1 && mode <= 5 ? names[mode] : "";
}

void PutIcon(int32_t x, int32_t y, int32_t which) {
  const timagebuffer* icon = interfaceimages[which];
  if (icon != nullptr) putimagekey(x, y, icon, interfacekeycolor);
}

}  // namespace

// Expects a sum of 0 or more and a count above 0. A tie goes to the even neighbour: 5 / 2 gives 2
// and 7 / 2 gives 4, while 8 / 3 is simply rounded up to 3.
int64_t RoundHalfEven(int64_t sum, int64_t count) {
  const int64_t q = sum / count, r = sum % count;
  if (2 * r > count || (2 * r == count && (q & 1) != 0)) return q + 1;
  return q;
}

// Leaves s untouched when it returns false, and otherwise overwrites it completely.
bool AverageColorSample(int32_t image, int32_t x, int32_t y, int32_t size, tcolorsample& s) {
  if (image < 1 || image > maximages || images[image].inuse == 0) return false;
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || img.width <= 0 || img.height <= 0) return false;
  const tpixellayout& layout = pixellayouts[li];
  // The cap matches the four entries of sums; the float branches stop at three, the size of fsums.
  const int32_t channels = std::min(layout.colours, 4), bytes = layout.channelsize;
  // The size is a step, not a width: 1 reads a single pixel, 2 a square of 3 x 3, 3 of 5 x 5 and 4
  // of 7 x 7.
  const int32_t r = std::clamp(size, 1, 4) - 1;
  // Every position of the square counts, an edge pixel once for each
  // position beyond the edge it stands for.
  int64_t sums[4] = {};
  float fsums[3] = {};
  int64_t count = 0;
  uint8_t px[16] = {};
  for (int32_t yy = y - r; yy <= y + r; ++yy)
    for (int32_t xx = x - r; xx <= x + r; ++xx) {
      // At x = 0 with size 2 the columns -1, 0, 1 read pixels 0, 0, 1. A point outside the image
      // therefore yields edge colours instead of failing.
      const int64_t cx = std::clamp(xx, 0, img.width - 1), cy = std::clamp(yy, 0, img.height - 1);
      ImageMergedRead(image, (cx + int64_t(img.width) * cy) * layout.pixelsize, px,
                      layout.pixelsize);
      ++count;
      for (int32_t c = 0; c < channels; ++c) {
        if (bytes == 1) sums[c] += px[c];
        else if (bytes == 2) sums[c] += px[2 * c] | px[2 * c + 1] << 8;
        else if (c < 3) {
          float f;
          std::memcpy(&f, px + 4 * c, 4);
          fsums[c] += f;
        }
      }
    }
  s = tcolorsample{};
  // The position is stored as it was given, without the clamping used for reading.
  s.colormode = img.colormode, s.channelsize = bytes, s.x = x, s.y = y, s.image = image;
  for (int32_t c = 0; c < channels; ++c) {
    if (bytes == 1) {
      s.value[c] = uint8_t(RoundHalfEven(sums[c], count));
    } else if (bytes == 2) {
      const auto v = uint16_t(RoundHalfEven(sums[c], count));
      std::memcpy(s.value + 2 * c, &v, 2);
    } else if (c < 3) {
      // Floats are averaged without rounding or limiting, so values above 1 survive in the sample;
      // only FloatByte limits them, for display.
      const float f = fsums[c] / float(count);
      std::memcpy(s.value + 4 * c, &f, 4);
    }
  }
  return true;
}

void AppendColorSample(int32_t image, int32_t x, int32_t y) {
  tcolorsample s;
  if (AverageColorSample(image, x, y, PickerSampleSize, s)) {
    ColorSamples.push_back(s);
    RedrawWindow(ToolWindowId);
  }
  // Waits even when no sample was taken, so one press of the button cannot add several samples.
  WaitForLeftRelease();
}

void PickColorAtPointer(int32_t image) {
  // Tested before ScreenToImage is given the number; in this case there is no wait for the button
  // either.
  if (image < 1 || image > maximages || images[image].inuse == 0) return;
  int32_t sx = 0, sy = 0, x = 0, y = 0;
  GetMousePos(sx, sy);
  ScreenToImage(image, sx, sy, x, y);
  AppendColorSample(image, x, y);
}

std::string ColorSampleText(const tcolorsample& s) {
  char text[96] = {};
  // Floats go first because EightBit cannot read them.
  if (s.channelsize == 4) {
    std::snprintf(text, sizeof text, "%.2f,%.2f,%.2f", double(Float(s, 0)), double(Float(s, 1)),
                  double(Float(s, 2)));
    return text;
  }
  int32_t v[4];
  EightBit(s, v);
  switch (s.colormode) {
    case colormodegrey: std::snprintf(text, sizeof text, "%d", v[0]); break;
    case colormodecmyk:
      std::snprintf(text, sizeof text, "%d,%d,%d,%d", v[0], v[1], v[2], v[3]);
      break;
    // a and b are kept with 128 for zero; the list shows them signed.
    case colormodelab:
      // Stored bytes 200, 128, 100 are shown as 200,0,-28.
      std::snprintf(text, sizeof text, "%d,%d,%d", v[0], v[1] - 128, v[2] - 128);
      break;
    default: std::snprintf(text, sizeof text, "%d,%d,%d", v[0], v[1], v[2]); break;
  }
  return text;
}

void ColorSampleDisplay(const tcolorsample& s, int32_t& r, int32_t& g, int32_t& b) {
  if (s.channelsize == 4) {
    r = FloatByte(Float(s, 0)), g = FloatByte(Float(s, 1)), b = FloatByte(Float(s, 2));
    return;
  }
  int32_t v[4];
  EightBit(s, v);
  switch (s.colormode) {
    case colormodegrey: r = g = b = v[0]; return;
    case colormodecmyk: {
      const double c = v[0] / 255.0, m = v[1] / 255.0, y = v[2] / 255.0, k = v[3] / 255.0;
      double d = 1 - k;
      if (d == 0) d = 0.00000001;
      // Black takes its share first and the ink covers part of what is left: c = 51 and k = 51 are
      // 0.2 each, so 0.2 * 0.8 + 0.2 = 0.36 and r = 255 * 0.64, rounded to 163.
      r = static_cast<int32_t>(std::lround(255 * (1 - std::min(1.0, c * d + k))));
      g = static_cast<int32_t>(std::lround(255 * (1 - std::min(1.0, m * d + k))));
      b = static_cast<int32_t>(std::lround(255 * (1 - std::min(1.0, y * d + k))));
      return;
    }
    case colormodelab: {
      uint8_t rr = 0, gg = 0, bb = 0;
      // Without colour management the swatch shows the lightness alone.
      if (!LabToRgbPixel(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), rr, gg, bb))
        rr = gg = bb = uint8_t(v[0]);
      r = rr, g = gg, b = bb;
      return;
    }
    default: r = v[0], g = v[1], b = v[2]; return;
  }
}

void DrawColorSamples(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PushClip(x1, y1, x2, y2);
  const int32_t count = static_cast<int32_t>(ColorSamples.size());
  // A list 320 pixels tall in a window of 200 can scroll by 120.
  ColorSampleScrollMax = count * colorsamplerow - (y2 - y1 + 1);
  // The outer max must come last: with a negative limit the inner min gives a negative offset,
  // which is then raised to 0.
  ColorSampleScroll = std::max(0, std::min(ColorSampleScroll, ColorSampleScrollMax));
  const uint32_t black = rgbtocolor(0, 0, 0), grey = rgbtocolor(128, 128, 128);
  // The rows switch fonts, so the caller's font is kept here and put back at the end.
  const int32_t font = currentfont;
  for (int32_t i = 0; i < count; ++i) {
    const tcolorsample& s = ColorSamples[size_t(i)];
    // Rows outside the window are drawn too and rely on the clip set above to be cut off.
    const int32_t top = y1 - ColorSampleScroll + i * colorsamplerow;
    currentfont = 1;
    DrawText(x1, top, SampleImageName(s.image), black);
    currentfont = 6;
    DrawTextRight(x2 - 30, top, ModeName(s.colormode), grey);
    PutIcon(x1, top + 13, imagecross);
    DrawText(x1 + 20, top + 16, std::to_string(s.x) + "," + std::to_string(s.y), black);
    PutIcon(x1 + 60, top + 13, imagedot);
    DrawText(x1 + 80, top + 16, ColorSampleText(s), black);
    int32_t r, g, b;
    ColorSampleDisplay(s, r, g, b);
    bar(x2 - 25, top, x2, top + 13, rgbtocolor(r, g, b));
    DrawRaisedBevel(x2 - 25, top, x2, top + 13);
    currentfont = 0;
    for (int32_t x = x1; x <= x2; x += 2) putpixel(x, top + 31, grey);
  }
  currentfont = font;
  PopClip();
}

// Takes x and y relative to the list's top left corner, since the first row starts at minus the
// scroll offset with no y1 added.
void ClickColorSample(int32_t x, int32_t y) {
  int32_t top = -ColorSampleScroll;
  for (const tcolorsample& s : ColorSamples) {
    // Only the swatch reacts, not the rest of the row. These bounds have to follow the swatch
    // rectangle in DrawColorSamples if that is moved or resized.
    if (x >= 137 && y >= top && y <= top + 13) {
      // The pixel the sample stands for, opaque, in its own layout.
      uint8_t pixel[20] = {};
      const int32_t bytes = SampleChannels(s.colormode) * s.channelsize;
      // A 16-bit CMYK sample copies 4 * 2 = 8 bytes. The clamp keeps the copy inside pixel, and
      // the bytes after the colours stay 0.
      std::memcpy(pixel, s.value, size_t(std::clamp(bytes, 0, 16)));
      SetPaintColorFromPixel(1, pixel, s.colormode, s.channelsize);
      RedrawWindow(ToolWindowId);
      break;
    }
    top += colorsamplerow;
  }
  WaitForLeftRelease();
}

void ClearColorSamples() {
  ColorSamples.clear();
  // clear alone keeps the capacity; this asks for the memory back. The scroll offset needs no
  // reset, as the next draw of the empty list sets it to 0.
  ColorSamples.shrink_to_fit();
  RedrawWindow(ToolWindowId);
}

}  // namespace tobra
