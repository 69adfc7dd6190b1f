// The Channel tab: one 30-pixel row for the composite, one per channel and
// one for the selection, each with a thumbnail of the current layer seen
// through that channel; a click picks the channel the image shows and
// edits, a click on an eye switches one channel's visibility.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "panels/layerwindow.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "tools/previews.h"

namespace tobra {

// Returns the image the panel shows; the callers here take 0 as no image and do nothing.
int32_t PanelImage();

namespace {

constexpr int32_t thumbw = 36, thumbh = 30;

uint8_t Byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// A 16-bit value brought to 8 bits as the list shows it.
uint8_t Word8(uint16_t w) { return Byte(RoundFloat(float(w) / 256.0f)); }

// Colour and transparency of one layer pixel as row `row` shows it.
void ChannelPixel(const timage& img, const uint8_t* p, int32_t row, float exposure, uint8_t rgb[3],
                  int32_t& t) {
  // The channel count includes the transparency, so an RGB image with 4 channels has 3 colours.
  // The transparency is read as a single byte whatever the channel size, and so needs no
  // conversion.
  const int32_t cs = img.channelsize, mode = img.colormode;
  const int32_t colours = img.channels - 1;
  t = p[PixelAlphaOffset(cs, mode)];
  // Zeroed so that a channel the mode lacks reads as 0. Up to four colours are brought to 0..255,
  // whatever their stored width.
  int32_t v[4] = {};
  for (int32_t c = 0; c < std::min(colours, 4); ++c) {
    if (cs == 4) {
      float f = 0.0f;
      std::memcpy(&f, p + 4 * c, 4);
      // The exposure passed in already holds the factor 255: with an image exposure of 1, a float
      // of 0.2 becomes 51. Brighter values are held at 255.
      v[c] = Byte(RoundFloat(f * exposure));
    } else if (cs == 2) {
      uint16_t w = 0;
      std::memcpy(&w, p + 2 * c, 2);
      v[c] = Word8(w);
    } else {
      v[c] = p[c];
    }
  }
  // Rows count from 1 here because row 0 is the composite. In RGB, rows 1 to 3 show v[0] to v[2]
  // as grey and row 4 shows the transparency.
  if (row >= 1) {
    // The last row is the transparency itself, shown inverted.
    const int32_t g = row <= colours ? v[row - 1] : 255 - t;
    rgb[0] = rgb[1] = rgb[2] = uint8_t(g);
    return;
  }
  // If the Lab conversion reports failure, the lightness stands in as a grey, so rgb is set either
  // way.
  if (mode == colormodelab) {
    if (!LabToRgbPixel(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), rgb[0], rgb[1], rgb[2]))
      rgb[0] = rgb[1] = rgb[2] = uint8_t(v[0]);
  } else if (mode == colormodecmyk) {
    // Black takes its share first and the ink covers what is left. With C = 102 (0.4) and K = 51
    // (0.2) the cover is 0.4 * 0.8 + 0.2 = 0.52, which gives red 122.
    const float k = float(v[3]) / 255.0f;
    for (int32_t i = 0; i < 3; ++i)
      rgb[i] = uint8_t(
          RoundFloat(255.0f * (1.0f - std::min(1.0f, float(v[i]) / 255.0f * (1.0f - k) + k))));
  } else if (mode == colormodegrey) {
    rgb[0] = rgb[1] = rgb[2] = uint8_t(v[0]);
  } else {
    for (int32_t i = 0; i < 3; ++i) rgb[i] = uint8_t(v[i]);
  }
}

// Mixes a colour into the pixel already on the screen, so the checkerboard has to be drawn first.
// The table row for t gives the part of the difference to add; blendzero shifts the index because
// a difference can be negative.
void BlendOver(int32_t x, int32_t y, const uint8_t rgb[3], int32_t t) {
  int32_t sr = 0, sg = 0, sb = 0;
  colortorgb(getpixel(x, y), sr, sg, sb);
  const int32_t* bt = blendtable[std::clamp(t, 0, 255)];
  putpixel(x, y,
           rgbtocolor(sr + bt[blendzero + rgb[0] - sr], sg + bt[blendzero + rgb[1] - sg],
                      sb + bt[blendzero + rgb[2] - sb]));
}

// Samples one layer pixel for each thumbnail pixel and stretches the layer to 36 x 30 without
// keeping its proportions.
void DrawChannelThumb(int32_t image, int32_t row, int32_t x1, int32_t y) {
  const timage& img = images[image];
  const tlayer& l = Layer(images[image], img.currentlayer);
  // A layer without pixels (or of no width) shows the checkerboard only.
  if (l.pixels == 0 || l.width < 1 || l.height < 1) return;
  const float sx = float(thumbw) / float(l.width), sy = float(thumbh) / float(l.height);
  const int32_t ps = img.pixelsize;
  // Holds the scale to 255 as well, so ChannelPixel multiplies once. A negative exposure counts as
  // 0.
  const float exposure = std::max(0.0f, 255.0f * img.exposure);
  std::vector<uint8_t> px(size_t(ps) + 16);
  for (int32_t r = 0; r < thumbh; ++r) {
    // Rounding can land one past the end on a small layer: at height 15 the scale is 2, and r = 29
    // gives 14.5, which may round to 15. The limit keeps it at 14.
    const int32_t ly = std::min(l.height - 1, RoundFloat(float(r) / sy));
    for (int32_t c = 0; c < thumbw; ++c) {
      const int32_t lx = std::min(l.width - 1, RoundFloat(float(c) / sx));
      // The offset is worked out in 64 bits, since rows times width times pixel size can pass the
      // 32-bit range.
      MemoryRead(l.pixels, (int64_t(ly) * l.width + lx) * ps, px.data(), ps);
      uint8_t rgb[3];
      int32_t t = 0;
      ChannelPixel(img, px.data(), row, exposure, rgb, t);
      // The layer's own transparency is added to the pixel's: 200 and 100 make 300, held at 255.
      BlendOver(x1 + c, y + r, rgb, std::min(255, t + l.transparency));
    }
  }
}

// The mask has one byte per pixel and is drawn inverted, so 0 comes out white. Without a mask the
// checkerboard stays visible.
void DrawSelectionRow(int32_t image, int32_t x1, int32_t y) {
  const timage& img = images[image];
  DrawCheckerboard(x1, y, x1 + thumbw - 1, y + thumbh - 1);
  if (img.selwidth >= 1 && img.selheight >= 1 && img.selection != 0) {
    const float sx = float(thumbw) / float(img.selwidth);
    const float sy = float(thumbh) / float(img.selheight);
    for (int32_t r = 0; r < thumbh; ++r)
      for (int32_t c = 0; c < thumbw; ++c) {
        const int32_t cx = std::min(img.selwidth - 1, RoundFloat(float(c) / sx));
        const int32_t cy = std::min(img.selheight - 1, RoundFloat(float(r) / sy));
        uint8_t v = 0;
        MemoryRead(img.selection, int64_t(cy) * img.selwidth + cx, &v, 1);
        const int32_t g = 255 - v;
        putpixel(x1 + c, y + r, rgbtocolor(g, g, g));
      }
  }
  DrawRaisedBevel(x1, y, x1 + thumbw - 1, y + thumbh - 1);
  DrawText(x1 + 41, y + 4, TranslateMessage("Selection"), rgbtocolor(0, 0, 0));
}

}  // namespace

// Row 0 names the composite and the last row of each table the transparency. A row outside the
// table, or an unknown mode, gives an empty string.
std::string ChannelRowName(int32_t mode, int32_t row) {
  static const char* const rgb[] = {"RGB", "Red", "Green", "Blue", "Alpha"};
  static const char* const lab[] = {"Lab", "Lightness", "a chrominance", "b chrominance", "Alpha"};
  static const char* const cmyk[] = {"CMYK", "Cyan", "Magenta", "Yellow", "Black", "Alpha"};
  static const char* const grey[] = {"Grayscale", "Gray", "Alpha"};
  const char* name = "";
  if ((mode == colormodergb || mode == colormodehdr) && row >= 0 && row <= 4) name = rgb[row];
  if (mode == colormodelab && row >= 0 && row <= 4) name = lab[row];
  if (mode == colormodecmyk && row >= 0 && row <= 5) name = cmyk[row];
  if (mode == colormodegrey && row >= 0 && row <= 2) name = grey[row];
  // These two composite names are returned as they are; the others go through the translation,
  // except an empty one.
  if (row == 0 && (mode == colormodergb || mode == colormodelab)) return name;
  return *name ? std::string(TranslateMessage(name)) : std::string();
}

void updatechannelinfo(int32_t x1, int32_t y1, int32_t x2, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  timage& img = images[image];
  int32_t y = y1 + 1;
  // Runs up to and including channels: the composite, the colours and the transparency, five rows
  // for an RGB image with 4 channels. The highlight comes first because the rest of the row is
  // drawn over it.
  for (int32_t i = 0; i <= img.channels; ++i, y += thumbh) {
    if (i == img.activechannel)
      LightenBar(x1 + 37, y, x2, y + 29, LayerRowSelect > 0 ? LayerRowSelect : 30);
    for (int32_t x = x1 + 37; x <= x2; x += 2) putpixel(x, y + 29, rgbtocolor(192, 192, 192));
    DrawCheckerboard(x1, y, x1 + thumbw - 1, y + thumbh - 1);
    if (LayerPreview) DrawChannelThumb(image, i, x1, y);
    DrawRaisedBevel(x1, y, x1 + thumbw - 1, y + thumbh - 1);
    DrawText(x1 + 41, y + 4, ChannelRowName(img.colormode, i), rgbtocolor(0, 0, 0));
    // The composite's eye is always shown. The upper bound keeps the index inside the four
    // visibility flags, so the fifth CMYK row has no eye.
    const bool eye = i == 0 || (i >= 1 && i <= 4 && img.channelvisible[i - 1]);
    if (eye && interfaceimages[imageeye] != nullptr)
      putimagekey(x2 - 17, y + 1, interfaceimages[imageeye], interfacekeycolor);
  }
  // The loop has left y just below the last row, so this row follows it with a gap of 5 pixels.
  if (img.hasselection) DrawSelectionRow(image, x1, y + 5);
}

void clickedchannellist(int32_t x, int32_t y) {
  if (MouseButton(3)) return;
  const int32_t image = PanelImage();
  if (image == 0) return;
  timage& img = images[image];
  const int32_t before = img.activechannel;
  // Rows 0 .. channels - 1: the last (transparency) row is not selectable.
  for (int32_t i = 0; i < img.channels; ++i) {
    // Must match the drawing, which starts at y1 + 1: row 1 covers y 31 to 60 and its eye 33 to
    // 44.
    const int32_t t = 1 + thumbh * i;
    if (y >= t + 2 && y <= t + 13 && x >= 173 && x <= 185) {
      if (i >= 1 && i <= 4) {
        img.channelvisible[i - 1] = img.channelvisible[i - 1] ? 0 : 1;
        img.modified = 1;
        img.changestamp = int32_t(GetMilliseconds());
        InvalidateImage(image);
      }
      // Leaves before the row test below, so a click on an eye does not also select its row.
      break;
    }
    if (y >= t && y <= t + 29) {
      img.activechannel = i;
      // Selecting a row resets the eyes: the composite turns all four on, a channel leaves just
      // its own on.
      for (int32_t k = 1; k <= 4; ++k) img.channelvisible[k - 1] = i == 0 || i == k ? 1 : 0;
    }
  }
  RedrawLayerWindow();
  if (img.activechannel != before) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
  while (MouseButton(1)) processmessages();
}

}  // namespace tobra
