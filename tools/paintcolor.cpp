#include "tools/paintcolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "system/syshelpers.h"
#include "system/config_keys.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {

tpaintcolor ForegroundColor, BackgroundPaintColor;
int32_t ColorPanelValues[4];
float ColorPanelHDR[3];

namespace {

int32_t Percent(int32_t byte) { return static_cast<int32_t>(std::floor(byte / 2.55 + 0.5)); }

// The Lab part needs the colour transforms, made in the background at
// start-up: a colour set before they are ready gets its Lab part when it is
// first read, so that start-up never waits for them. By slot.
bool labpending[3];

void ComputeLab(tpaintcolor& c) {
  if (!RgbToLabPixel(c.rgb.rgb8.red, c.rgb.rgb8.green, c.rgb.rgb8.blue, c.lab.lab8.l, c.lab.lab8.a,
                     c.lab.lab8.b)) {
    // Without colour management the Lab part is black.
    c.lab.lab8.l = 0;
    c.lab.lab8.a = c.lab.lab8.b = 128;
  }
}

// Every part from the RGB part; the Lab part too when lab is set, unless the
// transforms are not made yet: then true, and the caller marks it pending.
bool FromRGB(tpaintcolor& c, bool lab) {
  const uint8_t r = c.rgb.rgb8.red, g = c.rgb.rgb8.green, b = c.rgb.rgb8.blue;
  c.grey.grey8.grey = static_cast<uint8_t>((r + g + b) / 3);
  c.hdr.rgbf.red = bytefloattable[r];
  c.hdr.rgbf.green = bytefloattable[g];
  c.hdr.rgbf.blue = bytefloattable[b];
  RGBToHSV(r, g, b, c.hsv.ints[0], c.hsv.ints[1], c.hsv.ints[2]);
  RGBToCMYK(r, g, b, c.cmyk.cmyk8.cyan, c.cmyk.cmyk8.magenta, c.cmyk.cmyk8.yellow,
            c.cmyk.cmyk8.black);
  if (!lab) return false;
  if (!ColorTransformsReady()) return true;
  ComputeLab(c);
  return false;
}

void SetRGB(tpaintcolor& c, int32_t r, int32_t g, int32_t b) {
  c.rgb.rgb8.red = static_cast<uint8_t>(r);
  c.rgb.rgb8.green = static_cast<uint8_t>(g);
  c.rgb.rgb8.blue = static_cast<uint8_t>(b);
}

}  // namespace

const tpaintcolor& PaintColorSlot(int32_t slot) {
  tpaintcolor& c = slot == 2 ? BackgroundPaintColor : ForegroundColor;
  bool& pending = labpending[slot == 2 ? 2 : 1];
  if (pending) {
    pending = false;
    ComputeLab(c);
  }
  return c;
}

// Only a reader of the Lab part waits for the colour transforms: the
// start-up reads the RGB parts (gradient stops, the colour panel) while
// they are still being made.
const tpaintcolor& PaintColorForModel(int32_t slot, int32_t model) {
  if (model == paintmodellab) return PaintColorSlot(slot);
  return slot == 2 ? BackgroundPaintColor : ForegroundColor;
}

void (*paintcolorchangedhook)(int32_t slot) = nullptr;

void SwapColors() {
  std::swap(ForegroundColor, BackgroundPaintColor);
  std::swap(labpending[1], labpending[2]);
  UpdateGradientColors();
  if (paintcolorchangedhook != nullptr) paintcolorchangedhook(1);
}

void SetPaintColor(int32_t slot, const coloruniv& in, int32_t model) {
  tpaintcolor c;
  bool pending = false;  // the Lab part waits for the transforms
  std::memset(&c, 0, sizeof c);
  switch (model) {
    case paintmodelrgb:
      SetRGB(c, in.rgb8.red, in.rgb8.green, in.rgb8.blue);
      pending = FromRGB(c, true);
      ColorPanelValues[0] = in.rgb8.red;
      ColorPanelValues[1] = in.rgb8.green;
      ColorPanelValues[2] = in.rgb8.blue;
      break;
    case paintmodellab: {
      uint8_t r = 0, g = 0, b = 0;
      LabToRgbPixel(in.lab8.l, in.lab8.a, in.lab8.b, r, g, b);  // black without colour management
      SetRGB(c, r, g, b);
      FromRGB(c, false);
      c.lab.lab8.l = in.lab8.l;
      c.lab.lab8.a = in.lab8.a;
      c.lab.lab8.b = in.lab8.b;
      ColorPanelValues[0] = Percent(in.lab8.l);
      ColorPanelValues[1] = in.lab8.a - 128;
      ColorPanelValues[2] = in.lab8.b - 128;
      break;
    }
    case paintmodelcmyk: {
      uint8_t r, g, b;
      CMYKToRGB(in.cmyk8.cyan, in.cmyk8.magenta, in.cmyk8.yellow, in.cmyk8.black, r, g, b);
      SetRGB(c, r, g, b);
      pending = FromRGB(c, true);
      std::memcpy(c.cmyk.ch8, in.ch8, 4);
      for (int32_t i = 0; i < 4; ++i) ColorPanelValues[i] = Percent(in.ch8[i]);
      break;
    }
    case paintmodelgrey:
      SetRGB(c, in.grey8.grey, in.grey8.grey, in.grey8.grey);
      pending = FromRGB(c, true);
      ColorPanelValues[0] = in.grey8.grey;
      break;
    case paintmodelhdr: {
      const float f[3] = {in.rgbf.red, in.rgbf.green, in.rgbf.blue};
      int32_t v[3];
      for (int32_t i = 0; i < 3; ++i) {
        // Halves to even; only the top is limited, and NaN or negative
        // values end at 0 so the byte cannot wrap.
        const double x = std::nearbyint(static_cast<double>(f[i]) * 255.0);
        v[i] = x > 0 ? static_cast<int32_t>(std::min(x, 255.0)) : 0;
        ColorPanelHDR[i] = f[i];
      }
      SetRGB(c, v[0], v[1], v[2]);
      pending = FromRGB(c, true);
      c.hdr.rgbf.red = f[0];
      c.hdr.rgbf.green = f[1];
      c.hdr.rgbf.blue = f[2];
      break;
    }
    case paintmodelhsv: {
      int32_t r, g, b;
      HSVToRGB(in.ints[0], in.ints[1], in.ints[2], r, g, b);
      SetRGB(c, r, g, b);
      pending = FromRGB(c, true);
      std::memcpy(c.hsv.ints, in.ints, sizeof in.ints);
      ColorPanelValues[0] = static_cast<int32_t>(std::floor(in.ints[0] * 360.0 / 255 + 0.5));
      ColorPanelValues[1] = Percent(in.ints[1]);
      ColorPanelValues[2] = Percent(in.ints[2]);
      break;
    }
    default: break;  // another model: all zero
  }
  if (slot == 1) ForegroundColor = c;
  if (slot == 2) BackgroundPaintColor = c;
  if (slot == 1 || slot == 2) labpending[slot] = pending;
  if (slot == 1 || slot == 2) UpdateGradientColors();
  if ((slot == 1 || slot == 2) && paintcolorchangedhook != nullptr) paintcolorchangedhook(slot);
}

void SetPaintColorRGB(int32_t slot, int32_t r, int32_t g, int32_t b) {
  coloruniv c{};
  c.rgb8.red = static_cast<uint8_t>(r);
  c.rgb8.green = static_cast<uint8_t>(g);
  c.rgb8.blue = static_cast<uint8_t>(b);
  SetPaintColor(slot, c, paintmodelrgb);
}

void SetPaintColorFromPixel(int32_t slot, const void* pixel, int32_t model, int32_t channelsize) {
  // Only the pixel's own bytes are read: a pixel at a row's end has no 16.
  const int32_t li = PixelLayoutIndex(model, channelsize);
  const size_t size = model == paintmodelhsv ? 12
                      : li >= 0              ? size_t(pixellayouts[li].pixelsize)
                                             : 0;
  coloruniv c{};
  std::memcpy(&c, pixel, size);
  if (channelsize == 2 && model >= paintmodelrgb && model <= paintmodelgrey) {
    static constexpr int32_t channels[5] = {0, 3, 3, 4, 1};
    coloruniv n{};
    for (int32_t i = 0; i < channels[model]; ++i) n.ch8[i] = static_cast<uint8_t>(c.ch16[i] / 257);
    c = n;
  }
  SetPaintColor(slot, c, model);
}

void GetPaintColorPixel(int32_t slot, int32_t model, int32_t channelsize, coloruniv& out) {
  const tpaintcolor& p = PaintColorForModel(slot, model);
  switch (model) {
    case paintmodelrgb: out = p.rgb; break;
    case paintmodellab: out = p.lab; break;
    case paintmodelcmyk: out = p.cmyk; break;
    case paintmodelgrey: out = p.grey; break;
    case paintmodelhdr: out = p.hdr; return;
    case paintmodelhsv: out = p.hsv; return;
    default: out = coloruniv{}; return;
  }
  if (channelsize != 2) return;
  static constexpr int32_t channels[5] = {0, 3, 3, 4, 1};
  const coloruniv bytes = out;
  out = coloruniv{};
  for (int32_t i = 0; i < channels[model]; ++i)
    out.ch16[i] = static_cast<uint16_t>(bytes.ch8[i] * 257);
  out.ch8[channels[model] * 2] = bytes.ch8[channels[model]];  // the transparency byte
}

void PackPixels8To4(uint8_t* row, int32_t n) {
  for (int32_t i = 1; i < n; ++i)
    std::memmove(row + 4 * static_cast<size_t>(i), row + 8 * static_cast<size_t>(i), 4);
}

void UnpackPixels4To8(uint8_t* row, int32_t n) {
  for (int32_t i = n - 1; i >= 1; --i)
    std::memmove(row + 8 * static_cast<size_t>(i), row + 4 * static_cast<size_t>(i), 4);
}

void PaintColorUnitInit() {
  // The gradient stops that follow the paint colours read them here.
  paintcolorrgbhook = [](int32_t slot, uint8_t& r, uint8_t& g, uint8_t& b) {
    coloruniv c{};
    GetPaintColorPixel(slot, colormodergb, 1, c);
    r = c.rgb8.red, g = c.rgb8.green, b = c.rgb8.blue;
  };
  SetPaintColorRGB(1, ActiveColor[0], ActiveColor[1], ActiveColor[2]);
  SetPaintColorRGB(2, ActiveBackgroundColor[0], ActiveBackgroundColor[1], ActiveBackgroundColor[2]);
  // New images, layers and frames with background content, and pixels read
  // off a layer, take the background paint colour.
  backgroundcolorhook = [](uint8_t& r, uint8_t& g, uint8_t& b) {
    coloruniv c{};
    GetPaintColorPixel(2, colormodergb, 1, c);
    r = c.rgb8.red, g = c.rgb8.green, b = c.rgb8.blue;
  };
  // Saving the configuration records the paint colours as the run leaves
  // them, in 8-bit RGB whatever model they were last set in.
  paintcolorsavehook = [] {
    for (int32_t slot = 1; slot <= 2; ++slot) {
      coloruniv c{};
      GetPaintColorPixel(slot, colormodergb, 1, c);
      int32_t* setting = slot == 1 ? ActiveColor : ActiveBackgroundColor;
      setting[0] = c.rgb8.red;
      setting[1] = c.rgb8.green;
      setting[2] = c.rgb8.blue;
    }
  };
}

}  // namespace tobra
