#include "commands/selection_transforms.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "tools/canvasclick.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

void (*planeblurhook)(int32_t handle, int32_t width, int32_t height, int32_t size) = nullptr;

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

// One source row framed by its edge bytes, margin on either side: the
// plane's border is extended, not taken as 0. Rows above and below the plane
// repeat its edge rows.
void ReadFramedRow(const tplane& p, int32_t y, std::vector<uint8_t>& framed,
                   int32_t margin = diamond) {
  uint8_t* f = framed.data();
  MemoryRowRead(0, std::clamp(y, 0, p.height - 1), p.width - 1, *p.handle, f + margin);
  std::fill_n(f, margin, f[margin]);
  std::fill_n(f + margin + p.width, margin, f[margin + p.width - 1]);
}

// Grow or Shrink through a window of eleven source rows into a new handle,
// one output row at a time: a 16000 x 16000 mask needs a few rows of heap,
// not the plane twice over.
void Morphology(int32_t image, int32_t layer, bool onmask, bool grow) {
  tplane p;
  if (!PlaneOf(image, layer, onmask, p)) return;
  // The new plane is had before anything changes.
  int32_t target = 0;
  if (!AllocateMemory(target, int64_t(p.width) * p.height, p.width)) {
    if (target) DeallocateMemory(target);
    NoMemory();
    return;
  }
  if (!BeginPlane(p, grow ? "selection grow" : "selection shrink",
                  grow ? "expand mask" : "crunch mask")) {
    DeallocateMemory(target);
    return;
  }
  constexpr int32_t span = 2 * diamond + 1;
  const size_t framedwidth = size_t(p.width) + 2 * diamond;
  // Window slot (y + diamond) % span holds source row y (edge rows repeat).
  std::vector<std::vector<uint8_t>> window(span, std::vector<uint8_t>(framedwidth));
  for (int32_t y = -diamond; y < diamond; ++y) ReadFramedRow(p, y, window[size_t(y + diamond)]);
  std::vector<uint8_t> out(size_t(p.width));
  const uint8_t* rows[span];
  for (int32_t y = 0; y < p.height; ++y) {
    // The row entering at the bottom replaces the one that left the top.
    ReadFramedRow(p, y + diamond, window[size_t(y + 2 * diamond) % span]);
    for (int32_t dy = -diamond; dy <= diamond; ++dy)
      rows[dy + diamond] = window[size_t(y + dy + diamond) % span].data() + diamond;
    DiamondRow(rows, out.data(), p.width, grow);
    MemoryRowWrite(0, y, p.width - 1, target, out.data());
  }
  DeallocateMemory(*p.handle);
  *p.handle = target;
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

void DiamondRow(const uint8_t* const rows[11], uint8_t* out, int32_t w, bool grow) {
  std::fill_n(out, w, grow ? uint8_t(0) : uint8_t(255));
  for (int32_t dy = -diamond; dy <= diamond; ++dy) {
    const int32_t k = diamond - std::abs(dy);
    const uint8_t* r = rows[dy + diamond];
    for (int32_t x = 0; x < w; ++x) {
      uint8_t m = out[x];
      for (int32_t dx = -k; dx <= k; ++dx)
        m = grow ? std::max(m, r[x + dx]) : std::min(m, r[x + dx]);
      out[x] = m;
    }
  }
}

void selection_flip_horiz(int32_t image) {
  if (!ImageHasSelection(image) || !BeginSelectionChange(image, "selection flip", false)) return;
  timage& img = images[image];
  img.selx = img.width - img.selx - img.selwidth;
  ProgressStart("Flipping");
  std::vector<uint8_t> row(size_t(img.selwidth));
  for (int32_t r = 0; r < img.selheight; ++r) {
    ProgressUpdate(r + 1, img.selheight - 1);
    MemoryRowRead(0, r, img.selwidth - 1, img.selection, row.data());
    std::reverse(row.begin(), row.end());
    MemoryRowWrite(0, r, img.selwidth - 1, img.selection, row.data());
  }
  RefreshStatusBar();
  EndSelectionChange(image);
}

void FlipSelectionVert(int32_t image) {
  if (!ImageHasSelection(image) || !BeginSelectionChange(image, "selection flip", false)) return;
  timage& img = images[image];
  img.sely = img.height - img.sely - img.selheight;
  const int32_t w = img.selwidth, h = img.selheight;
  std::vector<uint8_t> a(static_cast<size_t>(w)), b(static_cast<size_t>(w));
  ProgressStart("Flipping");
  for (int32_t i = 0; i < h / 2; ++i) {
    ProgressUpdate(i + 1, h / 2 - 1);
    MemoryRowRead(0, i, w - 1, img.selection, a.data());
    MemoryRowRead(0, h - 1 - i, w - 1, img.selection, b.data());
    MemoryRowWrite(0, i, w - 1, img.selection, b.data());
    MemoryRowWrite(0, h - 1 - i, w - 1, img.selection, a.data());
  }
  RefreshStatusBar();
  EndSelectionChange(image);
}

void selection_smooth(int32_t image, int32_t layer, bool onmask) {
  tplane p;
  if (!PlaneOf(image, layer, onmask, p) || planeblurhook == nullptr) return;
  // The plane blur counts outside as 255, which would select a faint frame
  // along the image's edge: it blurs a copy framed by the plane's own edge
  // bytes, wider than the kernel's reach of two pixels, in paged memory.
  constexpr int32_t frame = 8;
  const int32_t fw = p.width + 2 * frame, fh = p.height + 2 * frame;
  int32_t framed = 0;
  if (!AllocateMemory(framed, int64_t(fw) * fh, fw)) {
    if (framed) DeallocateMemory(framed);
    NoMemory();
    return;
  }
  if (!BeginPlane(p, "selection feather", "smooth mask")) {
    DeallocateMemory(framed);
    return;
  }
  std::vector<uint8_t> row(static_cast<size_t>(fw));
  for (int32_t y = -frame; y < p.height + frame; ++y) {
    ReadFramedRow(p, y, row, frame);
    MemoryRowWrite(0, y + frame, fw - 1, framed, row.data());
  }
  // A fixed softening: sigma one pixel.
  planeblurhook(framed, fw, fh, 10);
  for (int32_t y = 0; y < p.height; ++y) {
    MemoryRowRead(frame, y + frame, frame + p.width - 1, framed, row.data());
    MemoryRowWrite(0, y, p.width - 1, *p.handle, row.data());
  }
  DeallocateMemory(framed);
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
