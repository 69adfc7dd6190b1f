// history: the undo history of every image. Each editing command records
// what it is about to change as a snapshot of one of 23 kinds; undo
// restores and discards the newest step (the newest snapshot and the ones
// its group count takes with it). There is no redo and no depth limit.
//
// A snapshot keeps its data in a private image record: areas of layer rows,
// whole layers (memory handles duplicated copy-on-write, so taking them
// copies nothing until the layer is written), records, live effects, the
// selection, maps, slices, paths, guides, notes, the HTML block or the whole
// image.
#pragma once
#include <climits>
#include <cstdint>
#include <string>

#include "image/image.h"

namespace tobra {

// Snapshot kinds.
enum : int32_t {
  snaparea = 1,
  snapposition = 2,
  snaplayeradded = 3,
  snaplayerdeleted = 4,
  snaplayer = 5,
  snaprotatedleft = 6,
  snaprotatedright = 7,
  snapmaskadded = 8,
  snapmaskdeleted = 9,
  snapimage = 10,
  snapimagerotatedright = 11,
  snapimagerotatedleft = 12,
  snapmaps = 13,
  snapslices = 14,
  snapselection = 15,
  snapeffects = 16,
  snapproperties = 17,
  snappaths = 18,
  snaplayerrecord = 19,
  snapguides = 20,
  snapselectionmove = 21,
  snaphtml = 22,
  // The notes: commands that move them (the whole-image flips) record it
  // beside their image step.
  snapnotes = 23,
  snapshotkindcount = 23
};

using thistorycallback = void (*)(int32_t image, int32_t layer);

struct thistorysnap {
  int32_t kind;
  int32_t group;  // snapshots of the step ending here (newest of a step only)
  uint32_t time;  // packed date-time; hours, minutes and seconds meaningful
  void* reserved;
  char name[256];
  timage* image;  // the snapshot's own record
  thistorycallback callback;
};

struct thistory {
  int32_t count;
  thistorysnap* snapshots;  // count records, oldest first; nil when empty
};
extern thistory histories[maximages + 1];

// Appends one snapshot; x1..y2 (inclusive, image pixels) matter for kind 1.
// 1 when recorded; 0 for the turns of layers (kinds 6, 7, 11, 12) while
// rotatelayershook is nil, since their undo could not turn the layers back.
// The caller guarantees a valid image, layer and rectangle.
int32_t SaveState(int32_t image, int32_t layer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, const std::string& name);
int32_t SaveStateSimple(int32_t image, int32_t layer, int32_t kind, const std::string& name);
// The newest snapshot (the command completes it right after SaveState).
thistorysnap* NewestSnapshot(int32_t image);
// Frees snapshot n's contents and removes the last record (n = count).
void DestroySnapshot(int32_t image, int32_t n);
void EraseHistory(int32_t image);
// A private copy of an in-use image, shared with no image slot, that a
// writer on another thread may read while the image changes: its record,
// layers (their pixels and masks copied only when the image writes them),
// selection, guides, paths, slices, maps, HTML and profile names. Cheap:
// no pixel is copied here. nil for a free slot.
timage* CopyImageSnapshot(int32_t image);
// Frees a snapshot's image record and everything it owns.
void FreeSnapshotImage(timage*& snap);
// Does nothing: the brush-effect dab calls it with a row write's arguments.
void EmptyAreaHook(int32_t x1, int32_t y, int32_t x2, int32_t handle, void* buffer);

// While active, an area restore writes back only rows first..last of its
// rectangle (none when first > last), and renders only those of them in
// renderfirst..renderlast: the caller knows the other rows unchanged, or
// not composited since they changed (an effect cancelled midway).
struct tarearows {
  int32_t first = 0, last = -1;
  int32_t renderfirst = INT32_MIN, renderlast = INT32_MAX;
  bool active = false;
};
extern tarearows arearestorerows;

// Undoes the newest step; the four values get the rectangle to render
// again (inverted when nothing changed). false with an empty history, the
// values untouched then.
bool Back(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void ImageRestore(int32_t image, int32_t n);

// A live effect's affected-area procedure (widens a rectangle to what the
// effect changes around it) and its preprocessor (prepares the effect for
// that rectangle), stored untyped in tliveeffect.
using tliveeffectarea = void (*)(int32_t image, int32_t layer, int32_t effect, int32_t& x1,
                                 int32_t& y1, int32_t& x2, int32_t& y2);
using tliveeffectprepare = void (*)(int32_t image, int32_t layer, int32_t effect, int32_t x1,
                                    int32_t y1, int32_t x2, int32_t y2);
void LiveEffectArea(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t& ax1, int32_t& ay1, int32_t& ax2, int32_t& ay2);

// Hooks of the units the restores call (nil: the restore of that kind
// changes nothing more): 90-degree rotations of all layers or the current
// one without recording undo, the colour profile, the zoom and window size
// for a whole image, and the layers panel.
extern void (*rotatelayershook)(int32_t image, bool right, bool alllayers);
extern void (*customprofilehook)(int32_t image, char* profile, int32_t flags);
extern int32_t (*fitzoomtodesktophook)(int32_t image);
extern void (*calcdocwindowsizehook)(int32_t image, int32_t& width, int32_t& height);

// A whole image that changed size: the zoom that fits it on the desktop,
// its document window sized and placed anew (kept 5 pixels inside the free
// area) and clamped to the desktop.
void RefitImageWindow(int32_t image);

// Unit start-up: empty histories, the image unit's hooks assigned.
void HistoryUnitInit();

}  // namespace tobra
