#include "tools/colorsamples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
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
int32_t ColorSampleScroll = 0, ColorSampleScrollMax = 0;

namespace {

// Colour channels a sample holds: the layout's, without transparency.
int32_t SampleChannels(int32_t mode) {
  const int32_t li = PixelLayoutIndex(mode, 1);
  return li < 0 ? 0 : pixellayouts[li].colours;
}

void RedrawWindow(int32_t window) {
  if (window >= 1 && window <= maxwindows && windows[window].inuse != 0) DrawWindow(window);
}

int32_t Word(const tcolorsample& s, int32_t i) {
  uint16_t v;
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
  for (int32_t i = 0; i < 4; ++i) v[i] = s.channelsize == 2 ? Word(s, i) / 257 : s.value[i];
}

// A float channel as a display byte: values outside 0..1 are held at the
// ends instead of wrapping round.
int32_t FloatByte(float v) {
  if (!(v > 0)) return 0;
  return std::min(255, RoundFloat(v * 255.0f));
}

std::string SampleImageName(int32_t image) {
  if (image < 1 || image > maximages || images[image].inuse == 0) return "Unknown image";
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

void AppendColorSample(int32_t image, int32_t x, int32_t y) {
  if (image < 1 || image > maximages || images[image].inuse == 0) return;
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || img.width <= 0 || img.height <= 0) return;
  const tpixellayout& layout = pixellayouts[li];
  const int32_t channels = layout.colours, size = layout.channelsize;
  x = std::clamp(x, 0, img.width - 1);
  y = std::clamp(y, 0, img.height - 1);
  const int32_t half = std::clamp(PickerSampleSize, 1, 4) - 1;
  const int32_t x1 = std::max(0, x - half), x2 = std::min(img.width - 1, x + half);
  const int32_t y1 = std::max(0, y - half), y2 = std::min(img.height - 1, y + half);
  double sums[4] = {};
  std::vector<uint8_t> row(static_cast<size_t>(x2 - x1 + 1) * layout.pixelsize);
  for (int32_t j = y1; j <= y2; ++j) {
    ImageMergedRead(image, (int64_t(j) * img.width + x1) * layout.pixelsize, row.data(),
                    static_cast<int64_t>(row.size()));
    for (int32_t i = 0; i <= x2 - x1; ++i) {
      const uint8_t* px = row.data() + static_cast<size_t>(i) * layout.pixelsize;
      for (int32_t c = 0; c < channels; ++c) {
        if (size == 1) sums[c] += px[c];
        else if (size == 2) sums[c] += px[2 * c] | px[2 * c + 1] << 8;
        else {
          float f;
          std::memcpy(&f, px + 4 * c, 4);
          sums[c] += f;
        }
      }
    }
  }
  const double n = double(x2 - x1 + 1) * (y2 - y1 + 1);
  tcolorsample s;
  s.colormode = img.colormode, s.channelsize = size, s.x = x, s.y = y, s.image = image;
  for (int32_t c = 0; c < channels; ++c) {
    const double mean = sums[c] / n;
    if (size == 1) {
      s.value[c] = static_cast<uint8_t>(std::lround(mean));
    } else if (size == 2) {
      const auto v = static_cast<uint16_t>(std::lround(mean));
      std::memcpy(s.value + 2 * c, &v, 2);
    } else {
      const auto f = static_cast<float>(mean);
      std::memcpy(s.value + 4 * c, &f, 4);
    }
  }
  ColorSamples.push_back(s);
  RedrawWindow(ToolWindowId);
  WaitForLeftRelease();
}

std::string ColorSampleText(const tcolorsample& s) {
  char text[96] = {};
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
  ColorSampleScrollMax = count * colorsamplerow - (y2 - y1 + 1);
  ColorSampleScroll = std::max(0, std::min(ColorSampleScroll, ColorSampleScrollMax));
  const uint32_t black = rgbtocolor(0, 0, 0), grey = rgbtocolor(128, 128, 128);
  const int32_t font = currentfont;
  for (int32_t i = 0; i < count; ++i) {
    const tcolorsample& s = ColorSamples[size_t(i)];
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

void ClickColorSample(int32_t x, int32_t y) {
  int32_t top = -ColorSampleScroll;
  for (const tcolorsample& s : ColorSamples) {
    if (x >= 137 && y >= top && y <= top + 13) {
      // The pixel the sample stands for, opaque, in its own layout.
      uint8_t pixel[20] = {};
      const int32_t bytes = SampleChannels(s.colormode) * s.channelsize;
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
  ColorSamples.shrink_to_fit();
  RedrawWindow(ToolWindowId);
}

}  // namespace tobra
