#include "commands/selection_transforms.h"

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "tools/canvasclick.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

namespace {

constexpr int32_t diamond = 5;

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void NoMemory() {
  if (outofmemorymessagehook) outofmemorymessagehook();
}

// The plane a transform reads and replaces: the selection or a layer mask.
struct tplane {
  int32_t image, layer;
  bool onmask;
  int32_t width, height;
  int32_t* handle;
};

bool PlaneOf(int32_t image, int32_t layer, bool onmask, tplane& p) {
  if (!LiveImage(image)) return false;
  timage& img = images[image];
  if (onmask) {
    if (layer < 1 || layer > img.layercount) return false;
    tlayer& l = img.layers[layer - 1];
    if (!l.maskpresent || l.mask == 0 || l.width <= 0 || l.height <= 0) return false;
    p = {image, layer, true, l.width, l.height, &l.mask};
    return true;
  }
  if (!ImageHasSelection(image)) return false;
  p = {image, 0, false, img.selwidth, img.selheight, &img.selection};
  return true;
}

// The first steps: the selection's store and step, or the mask's.
bool BeginPlane(const tplane& p, const char* selectionname, const char* maskname) {
  if (!p.onmask) return BeginSelectionChange(p.image, selectionname, false);
  const timage& img = images[p.image];
  SetEditTarget(p.image, editmask);
  SaveState(p.image, p.layer, snaparea, 0, 0, img.width - 1, img.height - 1, maskname);
  return true;
}

void EndPlane(const tplane& p) {
  if (!p.onmask) {
    EndSelectionChange(p.image);
    return;
  }
  timage& img = images[p.image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(p.image);
  waitwhilerender(p.image);
}

std::vector<uint8_t> ReadPlane(const tplane& p) {
  std::vector<uint8_t> v(size_t(p.width) * p.height);
  for (int32_t y = 0; y < p.height; ++y)
    MemoryRowRead(0, y, p.width - 1, *p.handle, v.data() + size_t(y) * p.width);
  return v;
}

void WritePlane(const tplane& p, int32_t handle, const std::vector<uint8_t>& bytes) {
  for (int32_t y = 0; y < p.height; ++y)
    MemoryRowWrite(0, y, p.width - 1, handle, bytes.data() + size_t(y) * p.width);
}

// The plane's new bytes in a new handle; false (nothing changed) without
// memory.
bool ReplacePlane(const tplane& p, const std::vector<uint8_t>& bytes) {
  int32_t h = 0;
  if (!AllocateMemory(h, int64_t(bytes.size()), p.width)) {
    if (h) DeallocateMemory(h);
    return false;
  }
  WritePlane(p, h, bytes);
  DeallocateMemory(*p.handle);
  *p.handle = h;
  return true;
}

void Morphology(int32_t image, int32_t layer, bool onmask, bool grow) {
  tplane p;
  if (!PlaneOf(image, layer, onmask, p)) return;
  // The new plane is had before anything changes.
  int32_t probe = 0;
  if (!AllocateMemory(probe, int64_t(p.width) * p.height, p.width)) {
    if (probe) DeallocateMemory(probe);
    NoMemory();
    return;
  }
  DeallocateMemory(probe);
  if (!BeginPlane(p, grow ? "selection grow" : "selection shrink",
                  grow ? "expand mask" : "crunch mask"))
    return;
  const std::vector<uint8_t> src = ReadPlane(p);
  std::vector<uint8_t> dst(src.size());
  DiamondFilter(src.data(), dst.data(), p.width, p.height, grow);
  if (!ReplacePlane(p, dst)) NoMemory();
  EndPlane(p);
}

// The keys and menus pass 0 for the active image.
int32_t Target(int32_t image) { return image != 0 ? image : ActiveToolImage(); }

bool Selected(int32_t image) { return ImageHasSelection(Target(image)); }

bool MaskedLayer(int32_t image) {
  image = Target(image);
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount &&
         img.layers[img.currentlayer - 1].maskpresent;
}

}  // namespace

void DiamondFilter(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, bool grow) {
  if (w <= 0 || h <= 0) return;
  // Each source row framed by its edge bytes, five on either side.
  const int32_t pw = w + 2 * diamond;
  std::vector<uint8_t> framed(size_t(pw) * h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* f = framed.data() + size_t(y) * pw;
    const uint8_t* s = src + size_t(y) * w;
    std::fill_n(f, diamond, s[0]);
    std::copy_n(s, w, f + diamond);
    std::fill_n(f + diamond + w, diamond, s[w - 1]);
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = dst + size_t(y) * w;
    std::fill_n(out, w, grow ? uint8_t(0) : uint8_t(255));
    for (int32_t dy = -diamond; dy <= diamond; ++dy) {
      const int32_t k = diamond - std::abs(dy);
      const uint8_t* r = framed.data() + size_t(std::clamp(y + dy, 0, h - 1)) * pw + diamond;
      for (int32_t x = 0; x < w; ++x) {
        uint8_t m = out[x];
        for (int32_t dx = -k; dx <= k; ++dx)
          m = grow ? std::max(m, r[x + dx]) : std::min(m, r[x + dx]);
        out[x] = m;
      }
    }
  }
}

void selection_flip_horiz(int32_t image) {
  if (!ImageHasSelection(image) || !BeginSelectionChange(image, "selection flip", false)) return;
  timage& img = images[image];
  img.selx = img.width - img.selx - img.selwidth;
  std::vector<uint8_t> row(size_t(img.selwidth));
  for (int32_t r = 0; r < img.selheight; ++r) {
    MemoryRowRead(0, r, img.selwidth - 1, img.selection, row.data());
    std::reverse(row.begin(), row.end());
    MemoryRowWrite(0, r, img.selwidth - 1, img.selection, row.data());
  }
  EndSelectionChange(image);
}

void FlipSelectionVert(int32_t image) {
  if (!ImageHasSelection(image) || !BeginSelectionChange(image, "selection flip", false)) return;
  timage& img = images[image];
  img.sely = img.height - img.sely - img.selheight;
  const int32_t w = img.selwidth, h = img.selheight;
  std::vector<uint8_t> a(static_cast<size_t>(w)), b(static_cast<size_t>(w));
  for (int32_t i = 0; i < h / 2; ++i) {
    MemoryRowRead(0, i, w - 1, img.selection, a.data());
    MemoryRowRead(0, h - 1 - i, w - 1, img.selection, b.data());
    MemoryRowWrite(0, i, w - 1, img.selection, b.data());
    MemoryRowWrite(0, h - 1 - i, w - 1, img.selection, a.data());
  }
  EndSelectionChange(image);
}

void selection_smooth(int32_t image, int32_t layer, bool onmask) {
  tplane p;
  if (!PlaneOf(image, layer, onmask, p)) return;
  if (!BeginPlane(p, "selection feather", "smooth mask")) return;
  std::vector<uint8_t> plane = ReadPlane(p);
  // A fixed softening: sigma one pixel.
  GaussianBlur8(plane.data(), p.width, p.height, 10);
  WritePlane(p, *p.handle, plane);
  EndPlane(p);
}

void GrowSelection(int32_t image, int32_t layer, bool onmask) {
  Morphology(image, layer, onmask, true);
}

void ShrinkSelection(int32_t image, int32_t layer, bool onmask) {
  Morphology(image, layer, onmask, false);
}

void selection_align(int32_t image, int32_t mode) {
  if (!ImageHasSelection(image) || mode < 1 || mode > 7) return;
  int32_t x1, y1, x2, y2;
  SelectionExtent(image, x1, y1, x2, y2);
  if (!BeginSelectionChange(image, "selection align", false)) return;
  timage& img = images[image];
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  const int32_t left = mode == 1 || mode == 2 ? img.width / 2 - w / 2
                       : mode == 4            ? 0
                       : mode == 5            ? img.width - w
                                              : x1;
  const int32_t top = mode == 1 || mode == 3 ? img.height / 2 - h / 2
                      : mode == 6            ? 0
                      : mode == 7            ? img.height - h
                                             : y1;
  img.selx += left - x1, img.sely += top - y1;
  EndSelectionChange(image);
}

namespace {

int32_t CurrentLayer(int32_t image) { return images[Target(image)].currentlayer; }

const tcommand transformcommands[] = {
    {"selection_flip_horiz", [](int32_t i) { selection_flip_horiz(Target(i)); }, Selected},
    {"FlipSelectionVert", [](int32_t i) { FlipSelectionVert(Target(i)); }, Selected},
    {"selection_smooth", [](int32_t i) { selection_smooth(Target(i), 0, false); }, Selected},
    {"GrowSelection", [](int32_t i) { GrowSelection(Target(i), 0, false); }, Selected},
    {"ShrinkSelection", [](int32_t i) { ShrinkSelection(Target(i), 0, false); }, Selected},
    // The Layer menu's mask items, on the current layer.
    {"layer_mask_smooth", [](int32_t i) { selection_smooth(Target(i), CurrentLayer(i), true); },
     MaskedLayer},
    {"layer_mask_grow", [](int32_t i) { GrowSelection(Target(i), CurrentLayer(i), true); },
     MaskedLayer},
    {"layer_mask_shrink", [](int32_t i) { ShrinkSelection(Target(i), CurrentLayer(i), true); },
     MaskedLayer},
    // The argument is the alignment (the menu rows carry it), on the active
    // image.
    {"selection_align", [](int32_t mode) { selection_align(ActiveToolImage(), mode); },
     [](int32_t) { return ImageHasSelection(ActiveToolImage()); }},
};

}  // namespace

void SelectionTransformsInit() { RegisterCommands(transformcommands); }

}  // namespace tobra
