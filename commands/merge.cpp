/*
 * Merges the current layer into the one below it, or flattens all layers, or just the visible
 * ones, into one new layer. flattenlayers copies the finished composite into a memory block before
 * it touches the layer list, so a refused question or a failed allocation leaves the layers as
 * they were. Messages and questions go to hooks when these are set and to the toolkit's boxes
 * otherwise; without the effects hook that step is skipped.
 */
#include "commands/merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "toolkit/queries.h"
#include "tools/stroke.h"

namespace tobra {

void (*mergemessagehook)(const std::string& text) = nullptr;
bool (*mergequestionhook)(const std::string& text) = nullptr;
void (*mergeeffectshook)(int32_t image, int32_t layer) = nullptr;

namespace {

bool LiveImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].layers;
}

// With no hook or no usable image the result is 0, which LiveImage refuses, so the commands do
// nothing.
int32_t ActiveImage() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return LiveImage(image) ? image : 0;
}

void Message(const std::string& text) {
  if (mergemessagehook) mergemessagehook(text);
  else ShowInfoBox(text);
}

bool Ask(const std::string& text) {
  return mergequestionhook ? mergequestionhook(text) : QueryYesNo(text) == 1;
}

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

bool Mergeable(int32_t image) {
  return LiveImage(image) && images[image].currentlayer > 1 &&
         images[image].currentlayer <= images[image].layercount;
}

}  // namespace

void mergedown(int32_t image) {
  if (!Mergeable(image)) return;
  timage& img = images[image];
  const int32_t n = img.currentlayer;
  // The whole lower layer is kept, not an area: the merge may grow it.
  SaveStateSimple(image, n - 1, snaplayer, "merge down");
  SaveStateSimple(image, n, snaplayerdeleted, "merge down");
  if (thistorysnap* s = NewestSnapshot(image)) s->group = 2;
  // Runs after both records and before the merge, so the undo data holds the layer as it was
  // before the hook.
  if (mergeeffectshook && Layer(img, n).effectcount > 0) mergeeffectshook(image, n);
  MergeLayerIntoBelow(image, n, 0, 0, img.width - 1, img.height - 1);
  KeepEditTarget(image);
  Changed(image);
  InvalidateImage(image);
  waitwhilerender(image);
}

bool flattenlayers(int32_t image, bool visibleonly) {
  if (!LiveImage(image)) return false;
  timage& img = images[image];
  int32_t hidden = 0;
  for (int32_t i = 1; i <= img.layercount; ++i) hidden += Layer(img, i).visible ? 0 : 1;
  if (visibleonly && hidden == img.layercount) {
    Message("Atleast one layer must be visible.");
    return false;
  }
  if (visibleonly &&
      !Ask("Do you really want to merge all visible layers?;Areas outside the image will be lost."))
    return false;
  if (!visibleonly && hidden > 0 && !Ask("Flatten layers and discard hidden?")) return false;

  // The composite of every change made so far, not one a render still owes.
  waitwhilerender(image);
  // 64 bits from the first factor on: 30000 by 30000 pixels of 4 bytes make 3600000000 bytes, too
  // many for int32_t.
  const int64_t rowbytes = int64_t(img.width) * img.pixelsize;
  int32_t pixels = 0;
  if (!AllocateMemory(pixels, rowbytes * img.height, int32_t(rowbytes))) {
    if (outofmemorymessagehook) outofmemorymessagehook();
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(rowbytes));
  for (int32_t y = 0; y < img.height; ++y) {
    ImageMergedRead(image, y * rowbytes, row.data(), rowbytes);
    MemoryWrite(row.data(), rowbytes, pixels, y * rowbytes);
  }

  // Recorded only once the composite is in hand, so the early returns above leave no undo step
  // behind.
  SaveStateSimple(image, img.currentlayer, snapimage, "flatten layers");
  int32_t kept = 0;
  // Kept layers close up towards the front while the others are destroyed. With visibleonly and
  // layers 2 and 4 of 4 hidden, these move to slots 0 and 1 and kept ends at 2; a plain flatten
  // keeps none.
  for (int32_t i = 1; i <= img.layercount; ++i) {
    if (visibleonly && !Layer(img, i).visible) {
      if (kept != i - 1) std::memcpy(&img.layers[kept], &img.layers[i - 1], sizeof(tlayer));
      ++kept;
    } else {
      DestroyLayer(image, i);
    }
  }
  img.layercount = kept;
  img.currentlayer = kept;
  const int32_t n = CreateLayer(image, -1, -1, 255, 255, 255, 255);
  if (n == 0) {
    // No layer has taken the block over, so it is freed here.
    DeallocateMemory(pixels);
    KeepEditTarget(image);
    Changed(image);
    return false;
  }
  tlayer& l = Layer(img, n);
  SetRecordName(l.name, sizeof l.name, visibleonly ? "Merged" : "Background");
  l.x = l.y = 0;
  l.width = img.width, l.height = img.height;
  l.pixels = pixels;
  l.visible = 1;
  l.transparency = 0;
  // Flipping the lowest bit gives a value that differs from the current changestamp, so the bounds
  // do not pass as up to date.
  l.boundsstamp = img.changestamp ^ 1;
  // The masks went with the layers: painting goes to the one that is left.
  KeepEditTarget(image);
  InvalidateImage(image);
  waitwhilerender(image);
  Changed(image);
  return true;
}

namespace {

void FlattenRow(int32_t visibleonly) { flattenlayers(ActiveImage(), visibleonly != 0); }

// The first two rows run the same merge: one on the active image, the other on the image given as
// its argument.
const tcommand mergecommands[] = {
    {"mergedown", [](int32_t) { mergedown(ActiveImage()); },
     [](int32_t) { return Mergeable(ActiveImage()); }},
    {"MergeLayerIntoBelow", mergedown, Mergeable},
    {"flattenlayers", FlattenRow, nullptr},
};

}  // namespace

void MergeCommandsInit() { RegisterCommands(mergecommands); }

}  // namespace tobra
