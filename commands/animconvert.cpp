/*
 * Converts a layered image to an animation and back, and appends copies of an animation's frames.
 * Both forms share one record: a frame is an ordinary layer, and the image's animation flag tells
 * the two apart. Each public command checks the image, saves undo state, edits the layers and ends
 * in Changed, which marks the image modified and has it drawn again. Conversion saves its undo
 * state before it touches a layer, while duplication saves one state per added frame and then
 * groups them.
 */
#include "commands/animconvert.h"

#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/queries.h"
#include "tools/paintcolor.h"

namespace tobra {

bool (*framesorderquestionhook)(const std::string& text) = nullptr;

namespace {

constexpr const char* r_duplicateanimation_s1 =
    "Do you want to swap frame order in animation copy ?";

// Slots count from 1. The range is tested first, so an image number out of range never indexes the
// array.
bool LiveImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers &&
         images[image].layercount > 0;
}

bool IsAnimation(int32_t image) { return LiveImage(image) && images[image].animation != 0; }

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  // The backup writer compares this stamp with the one it last wrote and skips the image when they
  // match, so an edit has to renew it.
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

void Rename(tlayer& l, const std::string& name) { SetRecordName(l.name, sizeof l.name, name); }

// c over the background b with transparency t (0 opaque .. 255 clear), in
// the channel's own units: b + round((255 - t)(c - b) / 255).
template <class T>
T Over(T c, T b, int32_t t) {
  // The difference may be negative, hence the float. For c = 200, b = 100 and t = 51 it is 204 *
  // 100 / 255 = 80, giving 180; t = 255 gives b itself.
  const float d = float(255 - t) * (float(c) - float(b)) / 255.0f;
  return T(int32_t(b) + RoundFloat(d));
}
// Floating-point channels are not rounded: the nearest float of the exact
// weighted value.
template <>
float Over<float>(float c, float b, int32_t t) {
  return float(double(b) + double(255 - t) * (double(c) - double(b)) / 255.0);
}

template <class T>
void FlattenPixel(uint8_t* p, const uint8_t* bg, const tpixellayout& lay) {
  // The transparency is one byte whatever the channel type T. An opaque pixel returns early and
  // keeps its exact bits.
  const int32_t t = p[lay.transparency];
  if (t == 0) return;
  for (int32_t k = 0; k < lay.colours; ++k) {
    T c, b;
    // Copied through memcpy because the byte buffer promises no alignment for two-byte or float
    // channels.
    std::memcpy(&c, p + k * sizeof(T), sizeof(T));
    std::memcpy(&b, bg + k * sizeof(T), sizeof(T));
    c = Over<T>(c, b, t);
    std::memcpy(p + k * sizeof(T), &c, sizeof(T));
  }
  p[lay.transparency] = 0;
}

// Every pixel of the layer, in its layout, made opaque over the background
// colour; the row in place.
void FlattenLayer(int32_t image, tlayer& l, const tpixellayout& lay, const uint8_t* bg) {
  if (!l.pixels || l.width <= 0 || l.height <= 0) return;
  const int32_t rowbytes = l.width * lay.pixelsize;
  std::vector<uint8_t> row(static_cast<size_t>(rowbytes));
  for (int32_t y = 0; y < l.height; ++y) {
    // The last argument of the range is the last byte, not the length: 10 pixels of 4 bytes are
    // bytes 0 to 39.
    MemoryRowRead(0, y, rowbytes - 1, l.pixels, row.data());
    for (int32_t x = 0; x < l.width; ++x) {
      uint8_t* p = row.data() + size_t(x) * lay.pixelsize;
      if (lay.channelsize == 1) FlattenPixel<uint8_t>(p, bg, lay);
      else if (lay.channelsize == 2) FlattenPixel<uint16_t>(p, bg, lay);
      else FlattenPixel<float>(p, bg, lay);
    }
    MemoryRowWrite(0, y, rowbytes - 1, l.pixels, row.data());
  }
}

void ToAnimation(int32_t image) {
  timage& img = images[image];
  // A colour mode without a known layout leaves here, before any layer or the animation flag is
  // changed.
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return;
  const tpixellayout& lay = pixellayouts[li];
  coloruniv colour{};
  GetPaintColorPixel(2, img.colormode, img.channelsize, colour);
  // Kept as plain bytes in the image's own pixel format, so that FlattenPixel can read its
  // channels as whichever type the layout calls for.
  uint8_t bg[sizeof(coloruniv)];
  std::memcpy(bg, &colour, sizeof bg);
  ProgressStart("Converting");
  for (int32_t n = 1; n <= img.layercount; ++n) {
    ProgressUpdate(n, img.layercount);
    tlayer& l = Layer(img, n);
    // The mask is dropped, not applied: flattening looks only at each pixel's own transparency.
    // The handle is zeroed so that nothing uses the freed memory.
    if (l.maskpresent) {
      l.maskpresent = 0;
      if (l.mask) DeallocateMemory(l.mask);
      l.mask = 0;
    }
    FlattenLayer(image, l, lay, bg);
    Rename(l, "Frame " + std::to_string(n));
  }
  RefreshStatusBar();
  img.animation = 1;
}

// The pixels stay as they are, so transparency flattened away by ToAnimation does not return; only
// undo brings it back.
void ToImage(int32_t image) {
  timage& img = images[image];
  for (int32_t n = 1; n <= img.layercount; ++n) {
    tlayer& l = Layer(img, n);
    l.visible = 1;
    l.transparency = 0;
    Rename(l, n == 1 ? "Background" : "Layer " + std::to_string(n));
  }
  img.animation = 0;
}

bool AskSwap() {
  return framesorderquestionhook ? framesorderquestionhook(r_duplicateanimation_s1)
                                 : QueryYesNo(r_duplicateanimation_s1) == 1;
}

const tcommand animcommands[] = {
    {"convert_image_anim", convert_image_anim, LiveImage},
    {"duplicateanimation", duplicateanimation, IsAnimation},
};

}  // namespace

void convert_image_anim(int32_t image) {
  if (!LiveImage(image)) return;
  // Saved before the conversion, since masks, names and pixels are about to be overwritten.
  SaveStateSimple(image, 0, snapimage, "Convert");
  if (images[image].animation) ToImage(image);
  else ToAnimation(image);
  Changed(image);
}

void duplicateanimation(int32_t image) {
  if (!IsAnimation(image)) return;
  timage& img = images[image];
  const bool swap = AskSwap();
  // The count is fixed here because layercount grows with every copy made below.
  const int32_t c = img.layercount;
  const int32_t before = histories[image].count;
  ProgressStart("Duplicating animation");
  for (int32_t k = 1; k <= c; ++k) {
    ProgressUpdate(k, c);
    if (img.layercount >= maxlayers) break;
    // Making the last layer current puts each copy at the end, so the source numbers 1 to c stay
    // valid. With three frames the result is 1 2 3 1 2 3, or 1 2 3 3 2 1 when swapped.
    img.currentlayer = img.layercount;
    duplicatelayer_newdoc(image, swap ? c - k + 1 : k, image, false);
    SaveStateSimple(image, img.layercount, snaplayeradded, "duplicate frame");
  }
  RefreshStatusBar();
  // The newest snapshot gets the number of states this command added, making them one undo step: a
  // history that went from 5 to 8 gets a group of 3.
  if (thistorysnap* s = NewestSnapshot(image); s && histories[image].count > before)
    s->group = histories[image].count - before;
  Changed(image);
}

void AnimConvertCommandsInit() { RegisterCommands(animcommands); }

}  // namespace tobra
