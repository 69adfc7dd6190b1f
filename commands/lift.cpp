// lift: the floating selection content.
#include "commands/lift.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/geometry_size.h"
#include "commands/turns.h"
#include "commands/turns_shared.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/pixel_rows.h"
#include "platform/core/caspeno_tables.h"
#include "system/commandtable.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

using namespace turns;

namespace {

bool Liftable(int32_t image) {
  if (!ImageReady(image)) return false;
  const timage& img = images[image];
  if (!img.hasselection || !img.selection) return false;
  const int32_t k = img.currentlayer;
  if (k < 1 || k > img.layercount) return false;
  const tlayer& l = img.layers[k - 1];
  return l.kind == layerraster && l.pixels != 0;
}

// One row of the edit area: rows holds the source pixels read from the
// layer and gets the cut written in place; lifted gets the floating row.
struct tliftrow {
  int32_t ps, tpos, channelsize;
  bool bottom;
  tpaintpixel paint;
  coloruniv bg;
  uint8_t pattern[16];
};

void LiftRow(const tliftrow& r, uint8_t* source, uint8_t* lifted, const uint8_t* sel, int32_t count,
             int32_t inside1, int32_t inside2) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = source + int64_t(i) * r.ps;
    uint8_t* o = lifted + int64_t(i) * r.ps;
    const int32_t s = sel[i], t = p[r.tpos];
    if (i < inside1 || i > inside2) {
      // Outside the layer the row reads all bytes 255 (NaN floats in HDR):
      // the floating layer gets plain transparent pixels there.
      std::memcpy(o, r.pattern, size_t(r.ps));
      continue;
    }
    std::memcpy(o, p, size_t(r.ps));
    o[r.tpos] = uint8_t(t + multable[255 - s][255 - t]);
    if (r.channelsize == 2) o[r.tpos + 1] = 0;
    if (r.bottom) {
      // The background colour shows through where the content left.
      if (s != 0) r.paint(p, r.bg, uint8_t(255 - s));
    } else if (t < 255) {
      p[r.tpos] = uint8_t(std::min(255, t + s));
    }
  }
}

// The selection kept for Reselect before it is dropped; false without the
// memory for it.
bool KeepPreviousSelection(int32_t image) { return StorePreviousSelection(image); }

bool LiftHook(int32_t image) { return layer_cutnpaste(image); }

void ResizeRow(int32_t image) { ResizeSelectionContent(image); }

const tcommand liftcommands[] = {
    {"ResizeSelectionContent", ResizeRow, Liftable},
};

}  // namespace

bool layer_cutnpaste(int32_t image) {
  if (!Liftable(image)) return false;
  timage& img = images[image];
  const int32_t source = img.currentlayer;
  int32_t x1, y1, x2, y2;
  GetEditArea(image, x1, y1, x2, y2);
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  if (x1 > x2 || y1 > y2) return false;  // nothing selected within the image
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;

  tliftrow r{};
  const tpixellayout& lay = LayoutOf(img);
  r.ps = img.pixelsize, r.tpos = lay.transparency, r.channelsize = img.channelsize;
  r.bottom = source == 1;
  r.paint = PaintPixelFor(img.colormode, img.channelsize);
  if (!r.paint) return false;
  GetPaintColorPixel(2, img.colormode, img.channelsize, r.bg);
  TransparentPattern(img, r.pattern);

  // Everything that must be had first, so that a refusal leaves the image
  // as it was.
  const bool masked = Layer(img, source).maskpresent && Layer(img, source).mask;
  int32_t floating = 0, floatmask = 0;
  const uint8_t opaque = 255;
  if (!NewBlock(floating, w, h, r.ps, r.pattern) ||
      (masked && !NewBlock(floatmask, w, h, 1, &opaque)) || !KeepPreviousSelection(image)) {
    if (floating) DeallocateMemory(floating);
    if (floatmask) DeallocateMemory(floatmask);
    OutOfMemory();
    return false;
  }

  SaveState(image, source, snaparea, x1, y1, x2, y2, "cut");
  const size_t n = size_t(w);
  std::vector<uint8_t> row(n * size_t(r.ps)), out(row.size()), sel(n), mask(n);
  const tlayer& l = Layer(img, source);
  const int32_t inside1 = std::max(0, l.x - x1);
  const int32_t inside2 = std::min(w - 1, l.x + l.width - 1 - x1);
  for (int32_t y = y1; y <= y2; ++y) {
    LayerTargetRowGet(image, source, editpixels, x1, y, x2, row.data());
    SelectionRowGet(image, x1, y, x2, sel.data());
    const bool inrow = y >= l.y && y < l.y + l.height;
    LiftRow(r, row.data(), out.data(), sel.data(), w, inrow ? inside1 : w, inrow ? inside2 : -1);
    MemoryRowWrite(0, y - y1, w * r.ps - 1, floating, out.data());
    if (masked) {
      LayerMaskRowGet(image, source, x1, y, x2, mask.data());
      MemoryRowWrite(0, y - y1, w - 1, floatmask, mask.data());
    }
    // The cut is written as it is, not mixed again by the selection.
    img.hasselection = 0;
    LayerTargetRowPut(image, source, editpixels, 0, x1, y, x2, row.data());
    img.hasselection = 1;
  }
  RescanContent(image, source);

  // A layer without memory of its own takes the floating pixels.
  const int32_t k = CreateLayer(image, -1, -1, 255, 255, 255, 255);
  if (k == 0) {
    // Only for an image not in use, which was ruled out above.
    DeallocateMemory(floating);
    if (floatmask) DeallocateMemory(floatmask);
    return false;
  }
  tlayer& f = Layer(img, k);
  f.pixels = floating;
  f.x = x1, f.y = y1, f.width = w, f.height = h;
  f.boundsx2 = w - 1, f.boundsy2 = h - 1;
  if (masked) {
    f.mask = floatmask;
    f.maskpresent = f.maskenabled = 1;
  }
  RescanContent(image, k);
  SaveStateSimple(image, k, snaplayeradded, "paste");
  SaveStateSimple(image, k, snapselection, "deselect");
  DropSelectionMask(img);
  Changed(image);
  layer_optimize(image, k, 0);
  Render(image);
  return true;
}

void ResizeSelectionContent(int32_t image) {
  if (layer_cutnpaste(image)) image_size(image, false, false);
}

void LiftCommandsInit() {
  RegisterCommands(liftcommands);
  liftselectionhook = LiftHook;
}

}  // namespace tobra
