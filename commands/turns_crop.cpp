// turns: cropping the image or the current layer to the selection, and the
// automatic crop of unused borders with its dialog.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "commands/turns.h"
#include "commands/turns_shared.h"
#include "image/history.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_cursors.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/selectionhelpers.h"

namespace tobra {

// Cuts the image, or just its current layer, down to a rectangle. Whole-image crops, whether the
// box comes from the selection or from the scan for unused borders, meet in CropImageTo, which
// gets the new layer memory first, records the undo step, copies the rows and then swaps the
// memory in. The automatic crop has two stages: crop_image_auto opens the dialog and returns, and
// the OK button later calls interval, which finds the box from the merged image. The stages share
// autocropsettings and autocropimage, so both must stay set until interval has run.
tautocropsettings autocropsettings;
int32_t autocropwindow = 0, autocropimage = 0;

using namespace turns;

namespace {

// A selection byte s over a transparency t: fully selected keeps t, not
// selected becomes fully transparent.
uint8_t Weighted(uint8_t s, uint8_t t) { return uint8_t(255 - multable[s][255 - t]); }

struct tnewlayer {
  int32_t pixels = 0, mask = 0;
};

void FreeNew(std::vector<tnewlayer>& made) {
  for (tnewlayer& n : made) {
    if (n.pixels) DeallocateMemory(n.pixels);
    if (n.mask) DeallocateMemory(n.mask);
  }
  made.clear();
}

// Every layer's new memory of w x h before any old memory goes, so that a
// failed allocation leaves the image whole.
bool AllocateCropped(timage& img, int32_t w, int32_t h, std::vector<tnewlayer>& made) {
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  made.assign(size_t(img.layercount), tnewlayer{});
  // Entry k - 1 belongs to layer k, as layers are numbered from 1. On a false return the blocks
  // made so far stay in the vector, and the caller has to free them with FreeNew.
  for (int32_t k = 1; k <= img.layercount; ++k) {
    const tlayer& l = Layer(img, k);
    tnewlayer& n = made[size_t(k - 1)];
    if (l.pixels && !NewBlock(n.pixels, w, h, img.pixelsize, pattern)) return false;
    if (l.maskpresent && l.mask && !NewBlock(n.mask, w, h, 1, maskfill)) return false;
  }
  return true;
}

}  // namespace

// The guides, slices and maps keep their place over the pixels.
void turns::ShiftPlacedRecords(timage& img, int32_t dx, int32_t dy) {
  // A horizontal guide holds a y position and any other an x, so each moves by one offset only:
  // after a crop that starts at x1 = 40, a vertical guide at 100 stands at 60.
  for (int32_t g = 0; g < img.guidecount && img.guides; ++g)
    img.guides[g].position -= img.guides[g].kind == guidehorizontal ? dy : dx;
  for (int32_t s = 0; s < img.slicecount && img.slices; ++s) {
    tslice& sl = img.slices[s];
    sl.x1 -= dx, sl.x2 -= dx, sl.y1 -= dy, sl.y2 -= dy;
  }
  for (int32_t m = 0; m < img.mapcount && img.maps; ++m)
    for (int32_t k = 0; k < img.maps[m].pointcount && img.maps[m].points; ++k) {
      img.maps[m].points[k].x -= dx;
      img.maps[m].points[k].y -= dy;
    }
}

// One undo step for a whole-image change: the guides (which the
// whole-image snapshot leaves out) and the image.
void turns::RecordWholeImage(int32_t image, const std::string& name) {
  const bool guides = images[image].guidecount > 0;
  if (guides) SaveStateSimple(image, 0, snapguides, name);
  SaveStateSimple(image, 0, snapimage, name);
  // The group of 2 joins the image snapshot with the guides snapshot saved just before it, so
  // nothing may be recorded between the two.
  if (guides) NewestSnapshot(image)->group = 2;
}

void turns::DropSelectionMask(timage& img) {
  if (img.selection) DeallocateMemory(img.selection);
  img.selection = 0;
  img.hasselection = 0;
  img.selx = img.sely = 0;
  if (freeselectionoutlinehook) freeselectionoutlinehook();
  // The image number is worked out from the address, so img has to be an element of images itself,
  // not a copy.
  KeepEditTarget(int32_t(&img - images));
}

namespace {

// Cuts every layer to x1..x2, y1..y2 (inside the image): each becomes that
// size at (0, 0). weighted: pixels outside the selection fade out by its
// bytes.
void CropImageTo(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool weighted,
                 const std::string& name) {
  timage& img = images[image];
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  std::vector<tnewlayer> made;
  if (!AllocateCropped(img, w, h, made)) {
    FreeNew(made);
    OutOfMemory();
    return;
  }
  // The snapshot has to precede the shift of guides, slices and maps, or an undo would bring back
  // the shifted places.
  RecordWholeImage(image, name);
  ShiftPlacedRecords(img, x1, y1);
  ProgressStart("Cropping");
  SetEditTarget(image, editpixels);
  const int32_t ps = img.pixelsize, t = LayoutOf(img).transparency;
  const bool selected = weighted && img.hasselection && img.selection;
  std::vector<uint8_t> row(size_t(w) * size_t(ps)), sel(size_t(w), 255), mask(size_t(w), 255);
  const int32_t total = h * img.layercount;
  int32_t done = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& l = Layer(img, k);
    const tnewlayer& n = made[size_t(k - 1)];
    for (int32_t y = y1; y <= y2; ++y) {
      if (selected) SelectionRowGet(image, x1, y, x2, sel.data());
      if (n.pixels) {
        LayerTargetRowGet(image, k, editpixels, x1, y, x2, row.data());
        if (selected)
          for (int32_t x = 0; x < w; ++x) {
            uint8_t& tt = row[size_t(x) * size_t(ps) + size_t(t)];
            tt = Weighted(sel[size_t(x)], tt);
          }
        MemoryRowWrite(0, y - y1, w * ps - 1, n.pixels, row.data());
      }
      // The layer mask is cut to the box without the selection's weight, unlike in
      // CropLayerToSelection, which applies the selection to both.
      if (n.mask) {
        LayerMaskRowGet(image, k, x1, y, x2, mask.data());
        MemoryRowWrite(0, y - y1, w - 1, n.mask, mask.data());
      }
      ProgressUpdate(++done, total);
    }
    // The old memory can go only now, after this layer's last row was read through it.
    if (n.pixels) {
      DeallocateMemory(l.pixels);
      l.pixels = n.pixels;
      l.x = l.y = 0;
      l.width = w, l.height = h;
    }
    if (n.mask) {
      DeallocateMemory(l.mask);
      l.mask = n.mask;
    }
    RescanContent(image, k);
  }
  RefreshStatusBar();
  DropSelectionMask(img);
  img.width = w, img.height = h;
  AfterResize(image);
  for (int32_t k = 1; k <= img.layercount; ++k) {
    int32_t a1, b1, a2, b2;
    LiveEffectArea(image, k, 0, 0, w - 1, h - 1, a1, b1, a2, b2);
  }
  Changed(image);
  Render(image);
  if (redrawworkareahook) redrawworkareahook();
}

// ---- Auto crop ----

// A pixel's channels and transparency on the byte scale, whatever the
// layout, so that one fuzziness serves every layout.
struct tscan {
  const tpixellayout& layout;
  int32_t mode, fuzziness;
  float reference[5];

  // Channel number layout.colours, one past the last colour, stands for the transparency, which is
  // read as a byte in every layout. 16-bit values are divided by 257, since 65535 / 257 = 255, and
  // floats are clamped first, so 1.5 counts as 255.
  float Channel(const uint8_t* p, int32_t c) const {
    if (c == layout.colours) return float(p[layout.transparency]);
    if (layout.channelsize == 1) return float(p[c]);
    if (layout.channelsize == 2) {
      uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return float(v) / 257.0f;
    }
    float f;
    std::memcpy(&f, p + 4 * c, 4);
    return std::clamp(f, 0.0f, 1.0f) * 255.0f;
  }
  void SetReference(const uint8_t* p) {
    for (int32_t c = 0; c <= layout.colours; ++c) reference[c] = Channel(p, c);
  }
  // With fuzziness 15, mode 1 takes a pixel of transparency 240 or more as unused, whatever its
  // colour. The other modes need every channel, transparency included, within 15 of the reference:
  // 200 accepts 185 to 215.
  bool Unused(const uint8_t* p) const {
    if (mode == 1) return p[layout.transparency] >= 255 - fuzziness;
    for (int32_t c = 0; c <= layout.colours; ++c)
      if (std::fabs(Channel(p, c) - reference[c]) > float(fuzziness)) return false;
    return true;
  }
};

struct tmerged {
  int32_t image, width, ps;
  std::vector<uint8_t> row;
  // The pointer leads into the one shared buffer and holds this row only until the next call, so a
  // caller must finish with a row before asking for another. The byte offset is computed in 64
  // bits because it can exceed 32.
  const uint8_t* Row(int32_t y) {
    row.resize(size_t(width) * size_t(ps));
    ImageMergedRead(image, int64_t(y) * width * ps, row.data(), int64_t(row.size()));
    return row.data();
  }
};

bool RowUnused(tmerged& m, const tscan& s, int32_t y) {
  const uint8_t* r = m.Row(y);
  for (int32_t x = 0; x < m.width; ++x)
    if (!s.Unused(r + int64_t(x) * m.ps)) return false;
  return true;
}

void CloseAutoCrop() {
  if (autocropwindow >= 1 && autocropwindow <= maxwindows && windows[autocropwindow].inuse)
    CloseWindow(autocropwindow);
  autocropwindow = 0;
}

}  // namespace

void crop_image(int32_t image) {
  if (!ImageReady(image)) return;
  timage& img = images[image];
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  GetEditArea(image, x1, y1, x2, y2);
  // A mask dragged partly off the image crops to the part over it.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  // A mask wholly off the image ends up with an empty box: on an image 100 wide, columns 120..150
  // become 120..99.
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  if (x2 < x1 || y2 < y1) {
    Tell("Selection is too small to crop image.");
    return;
  }
  CropImageTo(image, x1, y1, x2, y2, true, "crop");
}

void CropLayerToSelection(int32_t image) {
  if (!ImageReady(image) || !images[image].hasselection) return;
  timage& img = images[image];
  const int32_t L = img.currentlayer;
  if (L < 1 || L > img.layercount || !Layer(img, L).pixels) return;
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  SelectionExtent(image, x1, y1, x2, y2);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w < 1 || h < 1 || w > maximageside || h > maximageside) return;
  tlayer& l = Layer(img, L);
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  const bool hasmask = l.maskpresent && l.mask;
  int32_t pixels = 0, mask = 0;
  if (!NewBlock(pixels, w, h, img.pixelsize, pattern) ||
      (hasmask && !NewBlock(mask, w, h, 1, maskfill))) {
    if (pixels) DeallocateMemory(pixels);
    OutOfMemory();
    return;
  }
  SaveStateSimple(image, L, snaplayer, "crop");
  const int32_t ps = img.pixelsize, t = LayoutOf(img).transparency;
  std::vector<uint8_t> row(size_t(w) * size_t(ps)), sel(size_t(w), 0), m(size_t(w), 0);
  for (int32_t y = y1; y <= y2; ++y) {
    SelectionRowGet(image, x1, y, x2, sel.data());
    LayerTargetRowGet(image, L, editpixels, x1, y, x2, row.data());
    for (int32_t x = 0; x < w; ++x) {
      uint8_t& tt = row[size_t(x) * size_t(ps) + size_t(t)];
      // The unselected share is added to the transparency and stops at 255: transparency 100 with
      // selection byte 205 gives 150, and selection byte 0 gives full transparency.
      tt = uint8_t(std::min(255, tt + 255 - sel[size_t(x)]));
    }
    MemoryRowWrite(0, y - y1, w * ps - 1, pixels, row.data());
    if (hasmask) {
      LayerMaskRowGet(image, L, x1, y, x2, m.data());
      for (int32_t x = 0; x < w; ++x) m[size_t(x)] = Weighted(sel[size_t(x)], m[size_t(x)]);
      MemoryRowWrite(0, y - y1, w - 1, mask, m.data());
    }
  }
  DeallocateMemory(l.pixels);
  l.pixels = pixels;
  if (hasmask) {
    DeallocateMemory(l.mask);
    l.mask = mask;
  }
  l.x = x1, l.y = y1, l.width = w, l.height = h;
  RescanContent(image, L);
  Changed(image);
  layer_optimize(image, L, 0);
  // The mask must be saved before DropSelectionMask frees it. The group of 2 below joins this step
  // with the layer snapshot, so a single undo restores both the layer and the selection.
  SaveStateSimple(image, 0, snapselection, "deselect");
  DropSelectionMask(img);
  NewestSnapshot(image)->group = 2;
  Changed(image);
  Render(image);
}

void crop_image_auto(int32_t image) {
  if (!ImageReady(image)) return;
  CloseAutoCrop();
  autocropimage = image;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(250, 230, x1, y1, x2, y2);
  autocropwindow = OpenWindow(x1, y1, x2, y2, "Auto crop image...", wfclose | wfmodal);
  if (autocropwindow == 0) return;
  windows[autocropwindow].closeproc = CloseAutoCrop;
  // The controls are bound to the global settings themselves, so choices last until the next
  // opening, and Cancel does not put the old ones back.
  tautocropsettings& s = autocropsettings;
  BeginControls();
  AddProcButton(170, 8, 240, 28, "OK", interval, 0);
  AddProcButton(170, 33, 240, 53, "Cancel", CloseAutoCrop, 0);
  AddGroupFrame(8, 4, 160, 74, "Crop mode");
  AddRadioButton(18, 20, "Transparent", 1, &s.mode, 0);
  AddRadioButton(18, 38, "Left top pixel", 2, &s.mode, 0);
  AddRadioButton(18, 56, "Bottom right pixel", 3, &s.mode, 0);
  AddGroupFrame(8, 80, 240, 128, "Crop areas");
  AddCheckBox(18, 94, &s.left, "Left", 0);
  AddCheckBox(18, 110, &s.right, "Right", 0);
  AddCheckBox(128, 94, &s.top, "Top", 0);
  AddCheckBox(128, 110, &s.bottom, "Bottom", 0);
  AddGroupFrame(8, 134, 240, 176, "Options");
  AddLabel(18, 154, "Fuzziness:", 0, 0);
  AddIntField(100, 150, 150, 167, &s.fuzziness, 0, 255, 0);
  EndControls(autocropwindow);
  RestoreWindow(autocropwindow);
  ActivateWindow(autocropwindow);
  DrawWindow(autocropwindow);
}

void interval() {
  CloseAutoCrop();
  const int32_t image = autocropimage;
  if (!ImageReady(image)) return;
  SetMouseCursor(cursorwait);
  timage& img = images[image];
  waitwhilerender(image);
  const tautocropsettings& st = autocropsettings;
  tscan s{LayoutOf(img), std::clamp(st.mode, 1, 3), std::clamp(st.fuzziness, 0, 255), {}};
  tmerged m{image, img.width, img.pixelsize, {}};
  int32_t left = 0, top = 0, right = img.width - 1, bottom = img.height - 1;
  // The reference is copied out of the row buffer before the scans overwrite it: the first pixel
  // of row 0 in mode 2, the last pixel of the bottom row in mode 3.
  if (s.mode != 1)
    s.SetReference(m.Row(s.mode == 2 ? 0 : bottom) + (s.mode == 2 ? 0 : right) * m.ps);
  // Both loops leave at least one row, so an image of nothing but unused pixels still yields a
  // box: with 50 rows, top ends at 49 and the second loop does not move.
  if (st.top)
    while (top < bottom && RowUnused(m, s, top)) ++top;
  if (st.bottom)
    while (bottom > top && RowUnused(m, s, bottom)) --bottom;
  // The columns in one pass over the rows: left is the first used column
  // of any row (at most right), right the last (at least left).
  if (st.left || st.right) {
    // Rows can only widen the used range, so later ones are searched just outside it. In an image
    // 10 wide, a first row used in 3..6 gives firstused 3 and lastused 6; a next row used in 2..4
    // moves firstused to 2, and on the right only 9, 8 and 7 are tested.
    int32_t firstused = right, lastused = left;
    for (int32_t y = 0; y < img.height; ++y) {
      const uint8_t* r = m.Row(y);
      if (st.left)
        for (int32_t x = left; x < firstused; ++x)
          if (!s.Unused(r + int64_t(x) * m.ps)) {
            firstused = x;
            break;
          }
      if (st.right)
        for (int32_t x = right; x > lastused; --x)
          if (!s.Unused(r + int64_t(x) * m.ps)) {
            lastused = x;
            break;
          }
    }
    if (st.left) left = firstused;
    // When no pixel is used and both sides are ticked, left has moved to the right edge while
    // lastused is still 0; the max keeps one column instead of a negative width.
    if (st.right) right = std::max(lastused, left);
  }
  SetMouseCursor(cursorarrow);
  if (left == 0 && top == 0 && right == img.width - 1 && bottom == img.height - 1) {
    Tell("!There is no unused space around image, crop is not needed.");
    return;
  }
  CropImageTo(image, left, top, right, bottom, false, "crop");
}

}  // namespace tobra
