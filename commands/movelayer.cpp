#include "commands/movelayer.h"

#include <algorithm>
#include <cstdlib>

#include "commands/lift.h"
#include "commands/turns.h"
#include "image/canvas.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "tools/guides.h"
#include "tools/selectionhelpers.h"
#include "toolkit/desktop.h"
#include "tools/stroke.h"

namespace tobra {

void (*movemessagehook)(const std::string& text) = nullptr;

namespace {

constexpr const char* r_movelayer_s1 = "This layer cannot be moved as it has locked position.";
// The layer record's flag that refuses moves.
constexpr int32_t layerlockposition = 4;

struct trect {
  int32_t x1, y1, x2, y2;
};

bool LiveLayer(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse || !images[image].layers) return false;
  const timage& img = images[image];
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount;
}

int32_t ActiveImage() { return layersactiveimagehook ? layersactiveimagehook() : 0; }

void Tell(const std::string& text) {
  if (movemessagehook) movemessagehook(text);
  else ShowInfoBox(text);
}

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

trect Join(const trect& a, const trect& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Composites and draws the area at once; false when part of it lies off
// the image (the caller renders the whole image at the end).
bool ShowArea(int32_t image, const trect& r) {
  const timage& img = images[image];
  const trect c{std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, img.width - 1),
                std::min(r.y2, img.height - 1)};
  if (c.x1 <= c.x2 && c.y1 <= c.y2) {
    InvalidateImageArea(image, c.x1, c.y1, c.x2, c.y2, img.height);
    waitwhilerender(image);
    DrawImageArea(image, c.x1, c.y1, c.x2, c.y2);
  }
  return c.x1 == r.x1 && c.y1 == r.y1 && c.x2 == r.x2 && c.y2 == r.y2;
}

// The current layer's content, relative to its offset (live effects
// included).
trect RelativeContent(int32_t image) {
  timage& img = images[image];
  const tlayer& l = Layer(img, img.currentlayer);
  trect r{0, 0, l.width - 1, l.height - 1};
  LayerContentBounds(image, img.currentlayer, r.x1, r.y1, r.x2, r.y2, true);
  return {r.x1 - l.x, r.y1 - l.y, r.x2 - l.x, r.y2 - l.y};
}

trect At(const trect& rel, const tlayer& l) {
  return {rel.x1 + l.x, rel.y1 + l.y, rel.x2 + l.x, rel.y2 + l.y};
}

// The move's undo snapshot: the displacement, as the layer-move kind takes
// it back; before: the history's count when the command began, so that the
// step takes back everything it recorded.
void RecordMove(int32_t image, int32_t layer, int32_t dx, int32_t dy, int32_t before,
                const char* name = "move") {
  SaveStateSimple(image, layer, snapposition, name);
  thistorysnap* s = NewestSnapshot(image);
  if (!s) return;
  if (s->image && s->image->layers) s->image->layers[0].x = dx, s->image->layers[0].y = dy;
  s->group = std::max(1, histories[image].count - before);
}

bool SelectedAt(const timage& img, int32_t x, int32_t y) {
  if (!img.hasselection || !img.selection) return false;
  const int32_t sx = x - img.selx, sy = y - img.sely;
  if (sx < 0 || sy < 0 || sx >= img.selwidth || sy >= img.selheight) return false;
  uint8_t b = 0;
  MemoryRead(img.selection, int64_t(sy) * img.selwidth + sx, &b, 1);
  return b != 0;
}

bool Locked(int32_t image) {
  timage& img = images[image];
  if ((Layer(img, img.currentlayer).flags & layerlockposition) == 0) return false;
  Tell(r_movelayer_s1);
  return true;
}

void Nudge(int32_t image, int32_t dx, int32_t dy) {
  if (Locked(image)) return;
  timage& img = images[image];
  const int32_t n = img.currentlayer;
  const trect rel = RelativeContent(image);
  tlayer& l = Layer(img, n);
  const trect old = At(rel, l);
  RecordMove(image, n, dx, dy, histories[image].count);
  l.x += dx, l.y += dy;
  Changed(image);
  if (!ShowArea(image, Join(old, At(rel, l)))) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
}

enum class tconstraint { none, vertical, horizontal };

void Drag(int32_t image, int32_t x, int32_t y) {
  const int32_t before = histories[image].count;
  // Before any copy: a locked layer's copy would be locked too, and left
  // behind unmoved.
  if (Locked(image)) {
    WaitForLeftRelease();
    return;
  }
  tconstraint constraint = tconstraint::none;
  if (AltDown() && CtrlDown()) {
    // The copy becomes the current layer and is the one that moves.
    const int32_t count = images[image].layercount;
    if (ActiveImage() == image) DuplicateActiveLayer();
    if (images[image].layercount == count) {
      WaitForLeftRelease();
      return;
    }
  } else if (CtrlDown()) {
    constraint = tconstraint::vertical;
  } else if (AltDown()) {
    constraint = tconstraint::horizontal;
  }
  bool whole = false;
  bool lifted = false;
  if (SelectedAt(images[image], x, y)) {
    const bool shared =
        images[image].flattened != 0 && images[image].flattened == Layer(images[image], 1).pixels;
    lifted = layer_cutnpaste(image);
    whole = lifted && shared;
  }
  timage& img = images[image];
  const int32_t n = img.currentlayer;
  const trect rel = RelativeContent(image);
  tlayer& l = Layer(img, n);
  const int32_t ox = l.x, oy = l.y;
  int32_t sx, sy;
  GetMousePos(sx, sy);
  int32_t startx, starty;
  ScreenToImage(image, sx, sy, startx, starty);
  SetMouseCursor(cursormove);
  int32_t lastx = sx, lasty = sy;
  for (;;) {
    int32_t mx, my;
    GetMousePos(mx, my);
    if (constraint == tconstraint::vertical) mx = sx;
    if (constraint == tconstraint::horizontal) my = sy;
    if (mx != lastx || my != lasty) {
      lastx = mx, lasty = my;
      int32_t ix, iy;
      ScreenToImage(image, mx, my, ix, iy);
      tlayer& moving = Layer(img, n);
      const trect old = At(rel, moving);
      moving.x = ox + ix - startx, moving.y = oy + iy - starty;
      if (!ShowArea(image, Join(old, At(rel, moving)))) whole = true;
      ShowToolDragReadout(image, ix, iy, moving.x - ox, moving.y - oy);
    }
    if (!MouseButton(1) || quitrequested) break;
    processmessages();
  }
  SetMouseCursor(cursorarrow);
  const int32_t dx = Layer(img, n).x - ox, dy = Layer(img, n).y - oy;
  if (dx == 0 && dy == 0 && histories[image].count == before) return;
  Changed(image);
  RecordMove(image, n, dx, dy, before);
  if (img.animation && lifted && n > 1) {
    // The lifted pixels go back into their frame; a whole frame moved stays
    // a frame of its own.
    trect r = At(rel, Layer(img, n));
    r = {std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, img.width - 1),
         std::min(r.y2, img.height - 1)};
    SaveStateSimple(image, n - 1, snaplayer, "move");
    SaveStateSimple(image, n, snaplayerdeleted, "move");
    if (thistorysnap* s = NewestSnapshot(image)) s->group = histories[image].count - before;
    // Moved off the image, nothing of it comes back: a pixel it does not
    // cover keeps the frame as it is.
    if (r.x1 > r.x2 || r.y1 > r.y2) r = {0, 0, 0, 0};
    MergeLayerIntoBelow(image, n, r.x1, r.y1, r.x2, r.y2);
    whole = true;
  } else if (LayerOptimizeChanges(image, n)) {
    // The layer fitted to its new place gets a new size and offset, which
    // the displacement alone would not take back: the layer as moved is
    // kept in the same step, so that one Undo restores both.
    SaveStateSimple(image, n, snaplayer, "move");
    if (thistorysnap* s = NewestSnapshot(image)) s->group = histories[image].count - before;
    layer_optimize(image, n, 0);
  }
  if (whole) {
    InvalidateImage(image);
  } else {
    trect r = At(rel, Layer(img, n));
    r = {std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, img.width - 1),
         std::min(r.y2, img.height - 1)};
    if (r.x1 <= r.x2 && r.y1 <= r.y2) InvalidateImageArea(image, r.x1, r.y1, r.x2, r.y2, 512);
  }
  waitwhilerender(image);
}

// The move tool's press: Shift marks, anything else drags.
void MoveToolPress(int32_t image, int32_t x, int32_t y) {
  if (ShiftDown()) ToggleLayerMarkAt(image, x, y);
  else movelayer(image, x, y, 0, 0);
}

// The key handler passes (dx + 2 dy) times the step, 1 or 10.
void MoveLayerRow(int32_t code) {
  const int32_t a = std::abs(code);
  const int32_t image = ActiveImage();
  if (a == 1 || a == 10) movelayer(image, 0, 0, code, 0);
  else if (a == 2 || a == 20) movelayer(image, 0, 0, 0, code / 2);
}

void AlignRow(int32_t mode) { layer_align(ActiveImage(), mode); }

bool ActiveLayer(int32_t) { return LiveLayer(ActiveImage()); }

const tcommand movecommands[] = {
    {"movelayer", MoveLayerRow, ActiveLayer},
    {"layer_align", AlignRow, ActiveLayer},
};

}  // namespace

void movelayer(int32_t image, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  if (!LiveLayer(image)) {
    if (dx == 0 && dy == 0) WaitForLeftRelease();
    return;
  }
  if (dx != 0 || dy != 0) Nudge(image, dx, dy);
  else Drag(image, x, y);
}

void ToggleLayerMarkAt(int32_t image, int32_t x, int32_t y) {
  if (image >= 1 && image <= maximages && images[image].inuse && images[image].layers) {
    timage& img = images[image];
    for (int32_t n = img.layercount; n >= 1; --n) {
      int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
      LayerContentBounds(image, n, x1, y1, x2, y2, false);
      if (x < x1 || x > x2 || y < y1 || y > y2) continue;
      tlayer& l = Layer(img, n);
      l.marked = l.marked ? 0 : 1;
      layerpanelrefresh = 1;
      DrawWindow(img.window);
      break;
    }
  }
  WaitForLeftRelease();
}

void layer_align(int32_t image, int32_t mode) {
  if (!LiveLayer(image) || mode < 1 || mode > 7) return;
  timage& img = images[image];
  const int32_t n = img.currentlayer;
  tlayer& l = Layer(img, n);
  int32_t x1 = 0, y1 = 0, x2 = l.width - 1, y2 = l.height - 1;
  LayerContentBounds(image, n, x1, y1, x2, y2, true);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  int32_t left = x1, top = y1;
  if (mode == 1 || mode == 2) left = (img.width - w) / 2;
  if (mode == 4) left = 0;
  if (mode == 5) left = img.width - w;
  if (mode == 1 || mode == 3) top = (img.height - h) / 2;
  if (mode == 6) top = 0;
  if (mode == 7) top = img.height - h;
  RecordMove(image, n, left - x1, top - y1, histories[image].count, "align");
  l.x += left - x1, l.y += top - y1;
  Changed(image);
  InvalidateImage(image);
  waitwhilerender(image);
}

void MoveLayerCommandsInit() {
  RegisterCommands(movecommands);
  movelayerpresshook = MoveToolPress;
}

}  // namespace tobra
