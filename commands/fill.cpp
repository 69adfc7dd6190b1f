/*
 * Fills part of a layer row by row, and flattens layers onto the background colour. The menu
 * commands, Clear and the dialog all leave their request in FillSettings, and apply_fillwith reads
 * it from there, so whoever calls it must set that record first. It checks the request, works out
 * the area and colour, saves the undo state and only then writes pixels. Removing alpha goes its
 * own way, straight to each layer's memory. Throughout, a pixel's last say is its transparency
 * value, where 0 is opaque and 255 wholly clear.
 */
#include "commands/fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/pixel_rows.h"
#include "image/render.h"
#include "panels/colorpicker.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "tools/paintcolor.h"
#include "toolkit/queries.h"
#include "tools/selectionhelpers.h"

namespace tobra {

tfillsettings FillSettings;
int32_t (*removealphachoicehook)() = nullptr;

namespace {

// The fixed colours of sources 7..17 as red, green, blue.
constexpr uint8_t fixedcolours[][3] = {
    {0, 0, 0},     {63, 63, 63}, {127, 127, 127}, {191, 191, 191}, {255, 255, 255}, {255, 0, 0},
    {255, 255, 0}, {0, 255, 0},  {0, 255, 255},   {0, 0, 255},     {255, 0, 255},
};

bool LiveImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].layers;
}

// Gives 0 when no hook is assigned or the image is not live; the callers' own LiveImage test then
// turns the command into a no-op.
int32_t ActiveImage() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return LiveImage(image) ? image : 0;
}

// Source 6 is refused because it is the separator's place in the dialog's list.
bool ValidSource(int32_t s) {
  return (s >= fillforeground && s <= fillcustom) || (s >= fillfirstfixed && s <= filllastfixed);
}

// The fill colour as an opaque pixel of the image's layout.
void FillColour(const timage& img, int32_t source, coloruniv& colour) {
  // Pattern and transparent sources match no branch below and keep this zeroed colour; the
  // pattern's pixels are set later, one by one.
  std::memset(&colour, 0, sizeof colour);
  if (source == fillforeground || source == fillbackground) {
    GetPaintColorPixel(source, img.colormode, img.channelsize, colour);
  } else if (source == fillcustom) {
    const tpaintcolor& f = PaintColorSlot(1);
    // The picker starts from the colour in slot 1 and returns red in the high byte: 0x336699 is
    // split into 51, 102 and 153.
    const int32_t c = PickCustomColor(f.rgb.rgb8.red, f.rgb.rgb8.green, f.rgb.rgb8.blue);
    ColorFromRGB8(img.colormode, img.channelsize, (c >> 16) & 255, (c >> 8) & 255, c & 255, 0,
                  colour);
  } else if (source >= fillfirstfixed && source <= filllastfixed) {
    // The table starts at source 7, so source 12 reads entry 5, which is red.
    const uint8_t* rgb = fixedcolours[source - fillfirstfixed];
    ColorFromRGB8(img.colormode, img.channelsize, rgb[0], rgb[1], rgb[2], 0, colour);
  }
}

// The area to fill: the selection's extent, else the layer within the image.
bool FillArea(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // The corners are inclusive and are cut to the image. A layer at x = -10 with width 50 in an
  // image 30 wide gives 0..29. With a selection the layer's own bounds are not consulted. False
  // means that nothing is left after the cut.
  const timage& img = images[image];
  if (img.hasselection) {
    SelectionExtent(image, x1, y1, x2, y2);
  } else {
    const tlayer& l = Layer(const_cast<timage&>(img), layer);
    x1 = l.x, y1 = l.y, x2 = l.x + l.width - 1, y2 = l.y + l.height - 1;
  }
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  return x1 <= x2 && y1 <= y2;
}

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

}  // namespace

bool apply_fillwith() {
  // The dialog goes first, so it is closed even when one of the checks below refuses the fill.
  CloseFillDialog();
  tfillsettings& f = FillSettings;
  if (!LiveImage(f.image) || !ValidSource(f.source)) return false;
  timage& img = images[f.image];
  // A layer number out of range falls back to the current layer, and the correction is stored in
  // FillSettings because f is a reference.
  if (f.layer < 1 || f.layer > img.layercount) f.layer = img.currentlayer;
  if (f.layer < 1 || f.layer > img.layercount) return false;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return false;
  const tpixellayout& lay = pixellayouts[li];
  int32_t x1, y1, x2, y2;
  // Tested before the colour is fetched, so an empty area never brings up the colour picker.
  if (!FillArea(f.image, f.layer, x1, y1, x2, y2)) return false;
  coloruniv colour;
  FillColour(img, f.source, colour);
  uint8_t* fill = reinterpret_cast<uint8_t*>(&colour);
  fill[lay.transparency] = 0;
  const bool pattern = f.source == fillpattern;
  // This is the last refusal; it has to come before SaveState, or a fill that does nothing would
  // leave an undo step.
  if (pattern && patternpixelhook == nullptr) return false;
  // The opacity byte rounds halves up: 50 percent is 128.
  const int32_t opacity = std::clamp(f.opacity, 1, 100);
  // Opacity turned into transparency: 100 percent gives 0, 50 gives 127 and 1 gives 252. As the
  // opacity is at least 1, the result never reaches 255.
  const int32_t tf = 255 - (opacity * 255 + 50) / 100;

  ProgressStart("Filling");
  SaveState(f.image, f.layer, snaparea, x1, y1, x2, y2, "fill");
  const int32_t n = x2 - x1 + 1, ps = lay.pixelsize, t = lay.transparency;
  std::vector<uint8_t> row(size_t(n) * ps), sel(img.hasselection ? size_t(n) : 0);
  for (int32_t y = y1; y <= y2; ++y) {
    LayerRowGet(f.image, f.layer, x1, y, x2, row.data());
    if (f.source == filltransparent) {
      // Transparency adds the selection's weight itself, so the row is not
      // mixed by it once more.
      if (img.hasselection) SelectionRowGet(f.image, x1, y, x2, sel.data());
      for (int32_t i = 0; i < n; ++i) {
        uint8_t& tb = row[size_t(i) * ps + t];
        // The sum is capped so that it cannot wrap in a byte: transparency 100 with weight 200
        // gives 255, while weight 0 leaves the pixel alone. Opacity is not used for this source.
        tb = img.hasselection ? uint8_t(std::min(255, tb + sel[size_t(i)])) : 255;
      }
      const int32_t had = img.hasselection;
      // Switched off only around the write and put back at once, since the next row's test reads
      // it again.
      img.hasselection = 0;
      LayerRowPut(f.image, f.layer, x1, y, x2, row.data());
      img.hasselection = had;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = &row[size_t(i) * ps];
        if (pattern) {
          uint8_t r = 0, g = 0, b = 0;
          if (patternpixelhook(i, y, r, g, b))
            ColorFromRGB8(img.colormode, img.channelsize, r, g, b, 0, fill);
          fill[t] = 0;
        }
        if (tf == 0) {
          // Taken before the copy, which overwrites the whole pixel including its transparency.
          const uint8_t own = p[t];
          std::memcpy(p, fill, size_t(ps));
          if (f.preserve) p[t] = own;
        } else if (tf < 255) {
          layrules[li](p, fill, uint8_t(tf), p);
        }
      }
      LayerRowPut(f.image, f.layer, x1, y, x2, row.data());
    }
    ProgressUpdate(y - y1 + 1, y2 - y1 + 1);
  }
  RefreshStatusBar();
  Changed(f.image);
  InvalidateImageArea(f.image, x1, y1, x2, y2, y2 - y1 + 1);
  waitwhilerender(f.image);
  return true;
}

// Replaces every field of FillSettings, so an opacity left from an earlier fill does not carry
// over. With the custom source nothing is painted until the dialog's OK, and the colour itself is
// asked for after that.
void fillimagewith(int32_t image, int32_t source, bool preserve) {
  if (!LiveImage(image)) return;
  FillSettings = {image, images[image].currentlayer, source, 100, preserve};
  if (source == fillcustom) FillWithDialog();
  else apply_fillwith();
}

void ClearImageArea(int32_t image) {
  if (!LiveImage(image)) return;
  const timage& img = images[image];
  // The two tests joined by || are decided together before the ?:, so either one alone selects the
  // background colour.
  const int32_t source = img.currentlayer == 1 || img.animation ? fillbackground : filltransparent;
  FillSettings = {image, img.currentlayer, source, 100, false};
  apply_fillwith();
}

bool image_removealpha(int32_t image) {
  if (!LiveImage(image)) return false;
  timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return false;
  const bool anim = img.animation != 0;
  const int32_t answer =
      removealphachoicehook
          ? removealphachoicehook()
          : QueryChoice(
                "How do you want to proceed ?",
                "This will remove alpha channel from active layer;or whole image by "
                "adding to background color.",
                anim ? "Frame;Remove from active frame." : "Layer;Remove from active layer.",
                anim ? "Animation;Remove from whole animation." : "Image;Remove from whole image.",
                "Cancel", 3);
  // Any other answer leaves before a snapshot is taken or a pixel touched.
  if (answer != 1 && answer != 2) return false;
  const int32_t first = answer == 1 ? img.currentlayer : 1;
  const int32_t last = answer == 1 ? img.currentlayer : img.layercount;
  if (first < 1 || last > img.layercount) return false;
  const tpixellayout& lay = pixellayouts[li];
  coloruniv bg;
  GetPaintColorPixel(fillbackground, img.colormode, img.channelsize, bg);
  uint8_t* base = reinterpret_cast<uint8_t*>(&bg);
  // The background must be opaque here, as it lies under every pixel.
  base[lay.transparency] = 0;
  int32_t total = 0, done = 0;
  for (int32_t i = first; i <= last; ++i) total += std::max(0, Layer(img, i).height);
  ProgressStart("Removing alpha");
  for (int32_t i = first; i <= last; ++i) {
    tlayer& l = Layer(img, i);
    if (l.pixels == 0 || l.width <= 0 || l.height <= 0) continue;
    // The whole layer: its pixels outside the image change too.
    SaveStateSimple(image, i, snaplayer, "remove alpha");
    const int32_t ps = lay.pixelsize;
    const int64_t rowbytes = int64_t(l.width) * ps;
    std::vector<uint8_t> row(static_cast<size_t>(rowbytes));
    for (int32_t y = 0; y < l.height; ++y) {
      // Read from the layer's memory rather than through LayerRowGet, with offsets counted from
      // the layer's own corner; the image's position and selection do not enter into it.
      MemoryRead(l.pixels, y * rowbytes, row.data(), rowbytes);
      for (int32_t x = 0; x < l.width; ++x) {
        uint8_t* p = &row[size_t(x) * ps];
        // The pixel laid over the background by its own transparency.
        uint8_t out[16];
        std::memcpy(out, base, 16);
        // The arguments are the lower pixel, the upper pixel, the upper one's transparency and the
        // result. In apply_fillwith the layer's pixel is the lower one; here it is the upper.
        layrules[li](base, p, p[lay.transparency], out);
        out[lay.transparency] = 0;
        // Copies up to and including the transparency byte; bytes of the pixel beyond it stay as
        // they were.
        std::memcpy(p, out, size_t(lay.transparency) + 1);
      }
      MemoryWrite(row.data(), rowbytes, l.pixels, y * rowbytes);
      ProgressUpdate(++done, total);
    }
  }
  RefreshStatusBar();
  Changed(image);
  InvalidateImage(image);
  waitwhilerender(image);
  return true;
}

namespace {

const tcommand fillcommands[] = {
    {"fillimagewith", [](int32_t source) { fillimagewith(ActiveImage(), source, false); }, nullptr},
    {"fillimagewith keep", [](int32_t source) { fillimagewith(ActiveImage(), source, true); },
     nullptr},
    // The menu's Clear passes 0 and decides; the Del key passes its source.
    {"apply_fillwith",
     [](int32_t source) {
       const int32_t image = ActiveImage();
       if (source == 0 || !LiveImage(image)) return ClearImageArea(image);
       // Set here rather than through fillimagewith, so that the custom source goes straight to
       // the colour picker without opening the dialog.
       FillSettings = {image, images[image].currentlayer, source, 100, false};
       apply_fillwith();
     },
     nullptr},
    {"image_removealpha", [](int32_t image) { image_removealpha(image); }, LiveImage},
};

}  // namespace

void FillCommandsInit() { RegisterCommands(fillcommands); }

}  // namespace tobra
