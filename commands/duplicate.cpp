/*
 * Builds a second open image from a live one: it creates an untitled image of the same size and
 * mode, empties it of its starting layers and fills it from the source. The pixel format and the
 * layers go in first, then the selection, buffers, records and profile, and the window comes
 * forward last. The optimisation buffers and the embedded profile are duplicated rather than
 * shared, so either image can later give up its own.
 */
#include "commands/duplicate.h"

#include <cstring>

#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/history_copy.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/records.h"
#include "image/render.h"
#include "platform/core/os_memory.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"

namespace tobra {

namespace {

bool LiveImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].layers;
}

int32_t Duplicate(int32_t handle) { return handle != 0 ? DuplicateMemoryHandle(handle) : 0; }

void* CopyBytes(const void* from, int32_t size) {
  if (from == nullptr || size <= 0) return nullptr;
  void* to = nullptr;
  MemAlloc(to, size);
  std::memcpy(to, from, size_t(size));
  return to;
}

}  // namespace

// Only the last dot counts, so "a.b.png" gives "a.b copy.png".
std::string DuplicateName(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string out =
      dot == std::string::npos ? name + " copy" : name.substr(0, dot) + " copy" + name.substr(dot);
  // Cut to the record's field without splitting a UTF-8 sequence.
  char field[64];
  SetRecordName(field, sizeof field, out);
  return field;
}

int32_t DuplicateImage(int32_t image) {
  if (!LiveImage(image)) return 0;
  const timage& src = images[image];
  const int32_t id =
      CreateUntitledImage(src.width, src.height, src.colormode, float(RoundFloat(src.resolutionx)));
  if (id == 0) return 0;
  timage& img = images[id];
  SetRecordName(img.name, sizeof img.name, DuplicateName(src.name));
  // The layers go from the top down, so the count is also the index of the layer to destroy.
  while (img.layercount > 0) {
    DestroyLayer(id, img.layercount);
    --img.layercount;
  }
  MemFree(img.layers);
  img.channels = src.channels, img.channelsize = src.channelsize;
  img.pixelsize = src.pixelsize, img.pixelpad = src.pixelpad;
  img.layercount = img.currentlayer = 0;
  // Copying in ascending order into an empty list keeps each layer's number, which is why the
  // source's currentlayer can be taken over afterwards.
  for (int32_t i = 1; i <= src.layercount; ++i) duplicatelayer_newdoc(image, i, id, false);
  img.currentlayer = src.currentlayer;
  if (src.hasselection) historycopy::CopySelection(src, img);
  img.optimview = Duplicate(src.optimview);
  img.optimdata = Duplicate(src.optimdata);
  img.optimpane = src.optimpane, img.optimstamp = src.optimstamp;
  historycopy::CopyMaps(src, img);
  historycopy::CopySlices(src, img);
  historycopy::CopyGuides(src, img);
  historycopy::CopyPaths(src, img);
  historycopy::CopyNotes(src, img);
  // The copy looks as the source does: its profile and its animation.
  if (src.profilename) {
    historycopy::CopyProfileName(src.profilename, img.profilename);
    if (customprofilehook) customprofilehook(id, img.profilename, 0);
  }
  img.embeddedprofile = CopyBytes(src.embeddedprofile, src.embeddedsize);
  // The size follows the pointer: with no copied block it is 0, whatever the source's size says.
  img.embeddedsize = img.embeddedprofile ? src.embeddedsize : 0;
  img.animation = src.animation;
  InvalidateImage(id);
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse) {
    RestoreWindow(img.window);
    ActivateWindow(img.window);
  }
  waitwhilerender(id);
  return id;
}

namespace {

const tcommand duplicatecommands[] = {
    {"DuplicateImage", [](int32_t image) { DuplicateImage(image); }, LiveImage},
};

}  // namespace

void DuplicateCommandsInit() { RegisterCommands(duplicatecommands); }

}  // namespace tobra
