/*
 * Runs the commands that replace or change an image's whole selection mask. Select all, Deselect
 * and Invert share one frame: BeginSelectionChange stores the old selection and records an undo
 * step, the command edits the mask, and EndSelectionChange marks the image changed and redraws it.
 * Reselect goes its own way and moves the stored mask back into the image. Each image has one
 * entry in previousselections, and a mask handle belongs either to that entry or to the image.
 */
#include "tools/selection.h"

#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/canvasclick.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"

namespace tobra {

namespace {

// The range is tested first because the number is used as an index into images.
bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void NoMemory() {
  if (outofmemorymessagehook) outofmemorymessagehook();
}

// A mask of w x h bytes that reads as 0 everywhere.
int32_t NewMask(int32_t w, int32_t h) {
  int32_t handle = 0;
  // The size is computed in 64 bits: 50000 x 50000 bytes would not fit in an int32_t.
  if (w <= 0 || h <= 0 || !AllocateMemory(handle, int64_t(w) * h, w)) {
    if (handle) DeallocateMemory(handle);
    return 0;
  }
  const uint8_t zero = 0;
  SetMemoryPattern(handle, &zero, 1);
  return handle;
}

void EmptyStore(int32_t image) {
  tselectstack& p = previousselections[image];
  if (p.mask) DeallocateMemory(p.mask);
  p.valid = 0;
}

}  // namespace

bool ImageHasSelection(int32_t image) {
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  return img.hasselection && img.selection != 0 && img.selwidth > 0 && img.selheight > 0;
}

bool CanReselect(int32_t image) {
  return LiveImage(image) && previousselections[image].valid && previousselections[image].mask;
}

bool StorePreviousSelection(int32_t image) {
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  if (!ImageHasSelection(image)) {
    // Storing "no selection" drops the older entry, so after Select all on an image without a
    // selection there is nothing to reselect.
    EmptyStore(image);
    return true;
  }
  // The copy shares the mask's pages until one side writes.
  const int32_t copy = DuplicateMemoryHandle(img.selection);
  // The copy is made before the old entry is emptied, so a failure here leaves that entry usable.
  if (copy == 0) return false;
  EmptyStore(image);
  tselectstack& p = previousselections[image];
  p.valid = 1;
  p.mask = copy;
  p.width = img.selwidth, p.height = img.selheight, p.x = img.selx, p.y = img.sely;
  return true;
}

bool BeginSelectionChange(int32_t image, const std::string& undoname, bool needmask) {
  if (!LiveImage(image)) return false;
  timage& img = images[image];
  // Everything that may fail comes before anything is changed.
  int32_t mask = 0;
  if (needmask && !ImageHasSelection(image)) {
    mask = NewMask(img.width, img.height);
    if (mask == 0) {
      NoMemory();
      return false;
    }
  }
  if (!StorePreviousSelection(image)) {
    if (mask) DeallocateMemory(mask);
    NoMemory();
    return false;
  }
  // The undo step must be taken while the image still has its old selection; the new mask goes in
  // only afterwards.
  SaveStateSimple(image, 0, snapselection, undoname);
  if (mask) {
    // A mask may still be held although ImageHasSelection said no, for instance with hasselection
    // at 0, so it is freed before its handle is overwritten.
    if (img.selection) DeallocateMemory(img.selection);
    img.selection = mask;
    img.hasselection = 1;
    img.selwidth = img.width, img.selheight = img.height;
    img.selx = 0, img.sely = 0;
  }
  return true;
}

void EndSelectionChange(int32_t image) {
  KeepEditTarget(image);
  timage& img = images[image];
  img.modified = 1;
  // The new stamp also makes the cached content bounds of the layers out of date, so they are
  // scanned again on the next request.
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  FreeSelectionOutline();
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    DrawWindow(img.window);
}

void selectall(int32_t image) {
  if (!BeginSelectionChange(image, "select all", true)) return;
  const timage& img = images[image];
  // Mode 1 writes 255 over the rectangle, whether the mask is new or was there before.
  SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 255, 1, 0);
  EndSelectionChange(image);
}

void Deselect(int32_t image) {
  if (!ImageHasSelection(image)) return;
  // No mask is needed for a selection that is about to go. The store now holds a copy, which is
  // what Reselect brings back.
  if (!BeginSelectionChange(image, "deselect", false)) return;
  timage& img = images[image];
  DeallocateMemory(img.selection);
  img.hasselection = 0;
  img.selx = 0, img.sely = 0;
  EndSelectionChange(image);
}

void invertselection(int32_t image) {
  if (!ImageHasSelection(image)) return;
  if (!BeginSelectionChange(image, "invert selection", false)) return;
  const timage& img = images[image];
  // Mode 2 turns each byte b into 255 - b, so a partly selected 40 becomes 215.
  SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 255, 2, 0);
  EndSelectionChange(image);
}

void Reselect(int32_t image) {
  if (!CanReselect(image)) return;
  // The current selection is kept by this undo step only; it does not go into the store.
  SaveStateSimple(image, 0, snapselection, "reselect");
  timage& img = images[image];
  tselectstack& p = previousselections[image];
  if (img.selection) DeallocateMemory(img.selection);
  img.hasselection = 1;
  img.selwidth = p.width, img.selheight = p.height, img.selx = p.x, img.sely = p.y;
  img.selection = p.mask;  // the entry's copy becomes the image's
  // The handle now belongs to the image, and clearing it here keeps the next EmptyStore from
  // freeing a mask in use. It also means that a second Reselect does nothing until a selection is
  // stored again.
  p.mask = 0;
  p.valid = 0;
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  FreeSelectionOutline();
  InvalidateImage(image);
  waitwhilerender(image);
}

namespace {

// The keys pass 0 for the active image, the menus the image itself.
int32_t Target(int32_t image) { return image != 0 ? image : ActiveToolImage(); }

// Each row holds a name, the action and the condition for it; action and condition resolve the
// image through Target, so both look at the same one.
const tcommand selectioncommands[] = {
    {"selectall", [](int32_t i) { selectall(Target(i)); },
     [](int32_t i) { return LiveImage(Target(i)); }},
    {"Deselect", [](int32_t i) { Deselect(Target(i)); },
     [](int32_t i) { return ImageHasSelection(Target(i)); }},
    {"invertselection", [](int32_t i) { invertselection(Target(i)); },
     [](int32_t i) { return ImageHasSelection(Target(i)); }},
    {"Reselect", [](int32_t i) { Reselect(Target(i)); },
     [](int32_t i) { return CanReselect(Target(i)); }},
};

}  // namespace

void SelectionCommandsInit() { RegisterCommands(selectioncommands); }

}  // namespace tobra
