// history: taking, completing, destroying and erasing undo snapshots, and
// the deep copies of image data they keep.
#include "image/history.h"

#include <malloc.h>

#include <cstring>

#include "image/history_copy.h"
#include "image/memory.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"

namespace tobra {

// Indexed directly by image number, 1 to maximages, so slot 0 goes unused. Zero initialisation
// matters: a history starts with count 0 and no array, and the first SaveState grows it from 0
// bytes to one entry.
thistory histories[maximages + 1] = {};
tarearows arearestorerows;

namespace historycopy {

// Owned blocks whose layout belongs to another unit (the web export's slice
// lists, path anchors) are copied whole, as many bytes as the block holds.
void* CopyBlock(const void* block) {
  // The size is asked from the allocator, so block must be the start of a heap block, not a
  // pointer into one. The copy is flat: pointers stored inside the block would still point at the
  // original's data.
  if (!block) return nullptr;
  const size_t n = malloc_usable_size(const_cast<void*>(block));
  void* copy = nullptr;
  MemAlloc(copy, int64_t(n));
  if (copy) std::memcpy(copy, block, n);
  return copy;
}

// count records of a list; nil for none.
template <typename T>
T* CopyArray(const T* from, int64_t count) {
  // An empty or missing list gives nil rather than a block of no bytes, which lets callers test
  // the result alone. The copy is flat, so each pointer inside the records must be replaced by the
  // caller afterwards.
  if (!from || count <= 0) return nullptr;
  T* to = nullptr;
  MemAlloc(to, count * int64_t(sizeof(T)));
  if (to) std::memcpy(static_cast<void*>(to), from, size_t(count) * sizeof(T));
  return to;
}

// Copies the record flat and then replaces the pointers it owns: fonts, characters and each font's
// thumbnail. A pointer left shared would be released twice, once with the layer and once by
// FreeSnapshotImage.
ttextdata* CopyTextObject(const ttextdata* from) {
  if (!from) return nullptr;
  ttextdata* to = CopyArray(from, 1);
  if (!to) return nullptr;
  to->fonts = CopyArray(from->fonts, from->fontcount);
  to->characters = CopyArray(from->characters, from->charcount);
  // A count must not outlive its list: the thumbnail loop below runs on to->fontcount and would
  // otherwise index nil.
  if (!to->fonts) to->fontcount = 0;
  if (!to->characters) to->charcount = 0;
  for (int32_t k = 0; k < to->fontcount; ++k)
    to->fonts[k].thumbnail = CopyArray(from->fonts[k].thumbnail, from->thumbnailsize);
  return to;
}

// Takes over all of from except the fields that to owns or is known by, which are put back from
// keep. The old contents of to are therefore read, so it must be initialised: a zeroed record ends
// with pixel and mask handles 0 and no effects, ready for SaveLayerHandles and CopyLiveEffects. A
// text object already in to is overwritten, not released.
void CopyLayerRecord(const tlayer& from, tlayer& to) {
  const tlayer keep = to;
  to = from;
  to.pixels = keep.pixels;
  to.mask = keep.mask;
  to.effectcount = keep.effectcount;
  to.effects = keep.effects;
  to.expanded = keep.expanded;
  to.thumbnail = keep.thumbnail;
  to.marked = keep.marked;
  to.uniqueid = keep.uniqueid;
  to.textobject = CopyTextObject(from.textobject);
}

// Gives to its own effect array with its own parameter blocks. Whatever to.effects pointed at
// before is dropped without being freed, so a record that already has effects needs
// FreeEffectCopies first.
void CopyLiveEffects(const tlayer& from, tlayer& to) {
  to.effectcount = from.effectcount;
  to.expanded = from.expanded;
  to.effects = nullptr;
  if (from.effectcount <= 0 || !from.effects) return;
  MemAlloc(to.effects, int64_t(from.effectcount) * int64_t(sizeof(tliveeffect)));
  // The working buffer of an effect is not copied. Zeroing leaves it nil, where FreeEffectCopies
  // would otherwise hand a garbage pointer to MemFree.
  ZeroMem(to.effects, int64_t(from.effectcount) * int64_t(sizeof(tliveeffect)));
  for (int32_t e = 0; e < from.effectcount; ++e) {
    const tliveeffect& s = from.effects[e];
    tliveeffect& d = to.effects[e];
    d.kind = s.kind;
    d.enabled = s.enabled;
    d.preprocessor = s.preprocessor;
    d.processor = s.processor;
    d.destroyer = s.destroyer;
    d.affectedarea = s.affectedarea;
    d.parametercount = s.parametercount;
    if (s.parameters && s.parametercount > 0) {
      // Parameters take 4 bytes each, so an effect with 3 of them gets a block of 12.
      MemAlloc(d.parameters, int64_t(s.parametercount) * 4);
      std::memcpy(d.parameters, s.parameters, size_t(s.parametercount) * 4);
    }
  }
}

// The blocks hanging from each effect go before the array that holds their pointers. The count is
// cleared last, because the loop needs it.
void FreeEffectCopies(tlayer& l) {
  for (int32_t e = 0; e < l.effectcount && l.effects; ++e) {
    MemFree(l.effects[e].parameters);
    MemFree(l.effects[e].buffer);
  }
  MemFree(l.effects);
  l.effectcount = 0;
}

// Points and properties are copied per map because the flat array copy still holds the source's
// pointers. Their lengths can be read from d, which already has the copied counts.
void CopyMaps(const timage& from, timage& to) {
  to.mapcount = from.mapcount;
  to.currentmap = from.currentmap;
  to.maps = CopyArray(from.maps, from.mapcount);
  if (!to.maps) to.mapcount = 0;
  for (int32_t m = 0; m < to.mapcount; ++m) {
    tmap& d = to.maps[m];
    d.points = CopyArray(from.maps[m].points, d.pointcount);
    d.properties = CopyArray(from.maps[m].properties, d.propertycount);
  }
}

// The store has a fixed size: TOBRA_MAXPARAMS entries are read whatever number is in use, and
// TOBRA_MAXVALUES values for each entry that has them. A shorter source array would be read past
// its end.
tparameter* CopyParameterStore(const tparameter* from) {
  tparameter* to = CopyArray(from, TOBRA_MAXPARAMS);
  for (int32_t p = 0; p < TOBRA_MAXPARAMS && to; ++p)
    to[p].values = CopyArray(from[p].values, TOBRA_MAXVALUES);
  return to;
}

void CopySlices(const timage& from, timage& to) {
  to.slicecount = from.slicecount;
  to.currentslice = from.currentslice;
  to.slices = CopyArray(from.slices, from.slicecount);
  if (!to.slices) to.slicecount = 0;
  // Runs on the count in to, which is 0 when the array could not be copied. Each slice then gets
  // its own texts, lists and parameter store in place of the pointers the flat copy brought along.
  for (int32_t k = 0; k < to.slicecount; ++k) {
    const tslice& s = from.slices[k];
    tslice& d = to.slices[k];
    d.texts = CopyArray(s.texts, s.textcount);
    // The length of these two lists is not recorded in a form used here, so the allocator's block
    // size decides how much is copied.
    d.list1 = CopyBlock(s.list1);
    d.list2 = CopyBlock(s.list2);
    d.settings.params = s.settings.params ? CopyParameterStore(s.settings.params) : nullptr;
  }
}

void CopyPaths(const timage& from, timage& to) {
  to.pathcount = from.pathcount;
  to.currentpath = from.currentpath;
  to.paths = nullptr;
  if (from.pathcount <= 0 || !from.paths) return;
  MemAlloc(to.paths, int64_t(from.pathcount) * int64_t(sizeof(tpath)));
  for (int32_t k = 0; k < from.pathcount; ++k) {
    const tpath& s = from.paths[k];
    tpath& d = to.paths[k];
    d = s;
    // Cleared before the test below, so that a path without segments does not keep the source's
    // pointer after the assignment above.
    d.segments = nullptr;
    if (!s.segments || s.segmentcount <= 0) continue;
    MemAlloc(d.segments, int64_t(s.segmentcount) * int64_t(sizeof(tpathsegment)));
    for (int32_t g = 0; g < s.segmentcount; ++g) {
      d.segments[g] = s.segments[g];
      d.segments[g].points = CopyBlock(s.segments[g].points);
    }
  }
}

// The count starts at 0 and is set only once the array exists. A note whose text or extra data has
// no copy gets length 0 for it, so length and pointer agree.
void CopyNotes(const timage& from, timage& to) {
  to.notecount = 0;
  to.notes = CopyArray(from.notes, from.notecount);
  if (!to.notes) return;
  to.notecount = from.notecount;
  for (int32_t k = 0; k < to.notecount; ++k) {
    tnote& d = to.notes[k];
    d.text = CopyArray(from.notes[k].text, from.notes[k].textlength);
    // extrasize counts bytes, hence the cast: CopyArray multiplies the count by the size of the
    // element type.
    d.extra = CopyArray(static_cast<const uint8_t*>(from.notes[k].extra), from.notes[k].extrasize);
    if (!d.text) d.textlength = 0;
    if (!d.extra) d.extrasize = 0;
  }
}

void CopyGuides(const timage& from, timage& to) {
  to.guidecount = from.guidecount;
  to.guides = nullptr;
  if (from.guidecount <= 0 || !from.guides) return;
  MemAlloc(to.guides, int64_t(from.guidecount) * int64_t(sizeof(tguide)));
  std::memcpy(to.guides, from.guides, size_t(from.guidecount) * sizeof(tguide));
}

thtml* CopyHtml(const thtml* from) {
  if (!from) return nullptr;
  thtml* d = nullptr;
  MemAlloc(d, sizeof(thtml));
  *d = *from;
  // The assignment above copied the source's pointer; it is dropped at once so that the two
  // records never both own the lines.
  d->lines = nullptr;
  if (from->lines && from->linecount > 0) {
    MemAlloc(d->lines, int64_t(from->linecount) * int64_t(sizeof(thtmlline)));
    std::memcpy(d->lines, from->lines, size_t(from->linecount) * sizeof(thtmlline));
  } else {
    d->linecount = 0;
  }
  return d;
}

// The selection's pixels are taken through a duplicated handle, so the snapshot holds one of its
// own to release. Without a selection the handle is 0, which the marking and freeing code skips.
void CopySelection(const timage& from, timage& to) {
  to.selwidth = from.selwidth;
  to.selheight = from.selheight;
  to.selx = from.selx;
  to.sely = from.sely;
  to.hasselection = from.hasselection;
  to.selection = from.hasselection ? DuplicateMemoryHandle(from.selection) : 0;
}

// A fixed 256 bytes are read whatever the length of the name, so from must point at a buffer of at
// least that size.
void CopyProfileName(const char* from, char*& to) {
  to = nullptr;
  if (!from) return;
  MemAlloc(to, 256);
  std::memcpy(to, from, 256);
}

}  // namespace historycopy

using namespace historycopy;

namespace {

// Creates the snapshot's single layer record on the first call and returns the same one later,
// which lets several recorders add to it in turn. It starts zeroed, so fields that no recorder
// sets read as no handle and no list when the snapshot is freed.
tlayer& SavedLayer(timage& snap) {
  if (!snap.layers) {
    MemAlloc(snap.layers, sizeof(tlayer));
    ZeroMem(snap.layers, sizeof(tlayer));
    snap.layercount = 1;
  }
  return snap.layers[0];
}

// Snapshot handles go to the swap file first when memory is short. Shared
// pages have no memory of their own, so this moves only private copies.
// Handles of 0 (no mask, no selection, an area snapshot's unused fields)
// are no memory and are left out.
void MarkForSwapping(timage& snap) {
  auto mark = [](int32_t handle) {
    if (handle != 0) ForceMemorySwap(handle);
  };
  for (int32_t k = 0; k < snap.layercount && snap.layers; ++k) {
    mark(snap.layers[k].pixels);
    mark(snap.layers[k].mask);
  }
  mark(snap.selection);
}

// The mask handle is used only when maskpresent says there is one. CopyLayerRecord preserves both
// handles in to, so the two calls may come in either order.
void SaveLayerHandles(const tlayer& from, tlayer& to) {
  to.pixels = DuplicateMemoryHandle(from.pixels);
  to.mask = from.maskpresent ? DuplicateMemoryHandle(from.mask) : 0;
}

// The layer a snapshot keeps, when the image has it.
const tlayer* SourceLayer(const tsnapsource& from) {
  const timage& img = images[from.image];
  // Layer numbers start at 1: with 5 layers, number 3 gives layers[2], while 0 and 6 give nil.
  const bool haslayer = from.layer >= 1 && from.layer <= img.layercount && img.layers;
  return haslayer ? &img.layers[from.layer - 1] : nullptr;
}

}  // namespace

namespace historycopy {

// Keeps a rectangle of the current edit target as a layer-shaped record, with its position and
// size in the layer fields. A rectangle that is exactly the whole layer shares the layer's memory;
// anything else is copied row by row.
void RecordArea(const tsnapsource& from, timage& snap) {
  const int32_t image = from.image, layer = from.layer;
  const int32_t x1 = from.x1, y1 = from.y1, x2 = from.x2, y2 = from.y2;
  timage& img = images[image];
  tlayer& s = SavedLayer(snap);
  // Both corners belong to the area: x1 = 10 and x2 = 19 give a width of 10. At 4 bytes a pixel a
  // row then takes 40 bytes.
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  const int64_t rowbytes = int64_t(w) * img.pixelsize;
  s.x = x1, s.y = y1, s.width = w, s.height = h;
  snap.edittarget = img.edittarget;
  snap.currentlayer = layer;
  // The whole layer's pixels: the snapshot shares its pages, each copied
  // only when the layer first writes it.
  const tlayer* l = SourceLayer(from);
  // Sharing is possible only if the handle holds exactly the wanted data, so the edit target must
  // be the pixels and all four sides must match the layer.
  if (l && img.edittarget == editpixels && l->pixels && x1 == l->x && y1 == l->y && w == l->width &&
      h == l->height) {
    s.pixels = DuplicateMemoryHandle(l->pixels);
    // A failed duplication is not the end: control falls through to the row copy below.
    if (s.pixels) {
      MarkForSwapping(snap);
      return;
    }
  }
  // Without memory for the rows the step still exists, with its rectangle, target and layer number
  // but no copied rows.
  if (!AllocateMemory(s.pixels, rowbytes * h, int32_t(rowbytes))) return;
  void* row = nullptr;
  MemAlloc(row, rowbytes);
  for (int32_t y = y1; y <= y2; ++y) {
    LayerRowGet(image, layer, x1, y, x2, row);
    // Rows are packed from the top of the area, not of the image: with y1 = 50 and 40 bytes a row,
    // row 53 goes to offset 120.
    MemoryWrite(row, rowbytes, s.pixels, int64_t(y - y1) * rowbytes);
  }
  MemFree(row);
  MarkForSwapping(snap);
}

// The part shared by whole-image undo steps and CopyImageSnapshot. Paths, guides, notes and the
// HTML are not included; CopyImageSnapshot adds guides, paths and HTML itself. The snapshot must
// come in zeroed.
void CopyWholeImage(const timage& img, timage& snap) {
  snap.width = img.width;
  snap.height = img.height;
  snap.animation = img.animation;
  snap.layercount = img.layercount;
  snap.channels = img.channels;
  snap.channelsize = img.channelsize;
  snap.pixelsize = img.pixelsize;
  snap.pixelpad = img.pixelpad;
  snap.colormode = img.colormode;
  std::memcpy(snap.author, img.author, sizeof snap.author);
  snap.markerx = img.markerx;
  snap.markery = img.markery;
  CopyProfileName(img.profilename, snap.profilename);
  CopyProfileName(img.profilename2, snap.profilename2);
  CopySelection(img, snap);
  CopySlices(img, snap);
  CopyMaps(img, snap);
  if (img.layercount > 0 && img.layers) {
    MemAlloc(snap.layers, int64_t(img.layercount) * int64_t(sizeof(tlayer)));
    // Needed before the loop, since CopyLayerRecord keeps the handles and effect fields it finds
    // in the destination.
    ZeroMem(snap.layers, int64_t(img.layercount) * int64_t(sizeof(tlayer)));
    for (int32_t k = 0; k < img.layercount; ++k) {
      CopyLayerRecord(img.layers[k], snap.layers[k]);
      CopyLiveEffects(img.layers[k], snap.layers[k]);
      SaveLayerHandles(img.layers[k], snap.layers[k]);
    }
  } else {
    // layercount was taken over above and must not promise layers that the snapshot does not have.
    snap.layercount = 0;
  }
}

void RecordWholeImage(const tsnapsource& from, timage& snap) {
  CopyWholeImage(images[from.image], snap);
  MarkForSwapping(snap);
}

// Stores only the layer number beside an empty layer record; the layer's own position is not read
// here.
void RecordPosition(const tsnapsource& from, timage& snap) {
  SavedLayer(snap);
  snap.currentlayer = from.layer;
}

// Added layers and masks and rotated layers: undoing them needs no data.
void RecordCurrentLayer(const tsnapsource& from, timage& snap) {
  // Reads the image's current layer and not from.layer, so the layer number given to SaveState has
  // no influence on these kinds.
  snap.currentlayer = images[from.image].currentlayer;
}

// Keeps the layer's fields, text object, pixels and mask, but not its live effects. When the layer
// does not exist, only its number is recorded.
void RecordLayer(const tsnapsource& from, timage& snap) {
  snap.currentlayer = from.layer;
  const tlayer* l = SourceLayer(from);
  if (!l) return;
  tlayer& saved = SavedLayer(snap);
  CopyLayerRecord(*l, saved);
  SaveLayerHandles(*l, saved);
  MarkForSwapping(snap);
}

void RecordDeletedLayer(const tsnapsource& from, timage& snap) {
  RecordLayer(from, snap);
  // SavedLayer returns the record RecordLayer has just filled, so the effects join the same layer.
  if (const tlayer* l = SourceLayer(from)) CopyLiveEffects(*l, SavedLayer(snap));
}

// The mask that is about to go is kept, so that undoing its removal brings
// it back.
void RecordDeletedMask(const tsnapsource& from, timage& snap) {
  snap.currentlayer = from.layer;
  const tlayer* l = SourceLayer(from);
  if (!l) return;
  tlayer& saved = SavedLayer(snap);
  saved.maskpresent = l->maskpresent;
  saved.maskenabled = l->maskenabled;
  // The snapshot gets a handle of its own, which stays valid when the layer gives up its mask. The
  // pixels are left out.
  saved.mask = l->maskpresent ? DuplicateMemoryHandle(l->mask) : 0;
  if (saved.mask) ForceMemorySwap(saved.mask);
}

// This and the next four recorders each keep one list of the image and no layer record, so the
// snapshot's layers stay nil.
void RecordMaps(const tsnapsource& from, timage& snap) { CopyMaps(images[from.image], snap); }
void RecordSlices(const tsnapsource& from, timage& snap) { CopySlices(images[from.image], snap); }
void RecordPaths(const tsnapsource& from, timage& snap) { CopyPaths(images[from.image], snap); }
void RecordGuides(const tsnapsource& from, timage& snap) { CopyGuides(images[from.image], snap); }
void RecordNotes(const tsnapsource& from, timage& snap) { CopyNotes(images[from.image], snap); }
void RecordHtml(const tsnapsource& from, timage& snap) {
  snap.html = CopyHtml(images[from.image].html);
}

void RecordSelection(const tsnapsource& from, timage& snap) {
  CopySelection(images[from.image], snap);
  MarkForSwapping(snap);
}

void RecordEffects(const tsnapsource& from, timage& snap) {
  snap.currentlayer = from.layer;
  if (const tlayer* l = SourceLayer(from)) CopyLiveEffects(*l, SavedLayer(snap));
}

void RecordProperties(const tsnapsource& from, timage& snap) {
  snap.currentlayer = from.layer;
  // Fetched before the source test, so the snapshot has a layer record even if the layer is
  // missing.
  tlayer& saved = SavedLayer(snap);
  const tlayer* l = SourceLayer(from);
  if (!l) return;
  saved.blendmode = l->blendmode;
  saved.transparency = l->transparency;
  saved.flags = l->flags;
}

// Fields and text object only: pixels, mask and live effects stay empty in the snapshot.
void RecordLayerRecord(const tsnapsource& from, timage& snap) {
  snap.currentlayer = from.layer;
  if (const tlayer* l = SourceLayer(from)) CopyLayerRecord(*l, SavedLayer(snap));
}

// Nothing is read from the image: the step begins with selx and sely at 0, not with the
// selection's present place.
void RecordSelectionMove(const tsnapsource&, timage& snap) { snap.selx = snap.sely = 0; }

}  // namespace historycopy

namespace {

// The hundredths come with the clock call but do not enter the packed stamp.
uint32_t ClockStamp() {
  tdatetime dt;
  uint16_t hundredths = 0;
  GetClockTime(dt.hour, dt.minute, dt.second, hundredths);
  uint32_t packed = 0;
  PackDateTime(dt, packed);
  return packed;
}

}  // namespace

// Appends one undo step to the image's history and lets the recorder listed for its kind fill in
// the data; call it before the change, while the old state can still be read. Returns 1 when the
// step was added and 0 when it was refused. The image number indexes histories unchecked, so it
// must be from 1 to maximages.
int32_t SaveState(int32_t image, int32_t layer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, const std::string& name) {
  // A turn is undone by the opposite turn (rotatelayershook, assigned by
  // commands/turns): without it the step would restore nothing, so it is
  // not recorded at all.
  const bool turn = kind == snaprotatedleft || kind == snaprotatedright ||
                    kind == snapimagerotatedright || kind == snapimagerotatedleft;
  if (turn && rotatelayershook == nullptr) {
    debuglog("History.SaveState refused (kind=" + std::to_string(kind) +
             "): layer turns cannot be undone yet");
    return 0;
  }
  thistory& h = histories[image];
  const int32_t n = h.count + 1;
  debuglog("History.SaveState (image=" + std::to_string(image) + ",layer=" + std::to_string(layer) +
           ",snapshot=" + std::to_string(n) + ",name=\"" + name + "\")");
  // The array grows by one entry, from 3 to 4 for example, and may move: pointers obtained earlier
  // from NewestSnapshot are no longer valid.
  MemRealloc(h.snapshots, int64_t(h.count) * int64_t(sizeof(thistorysnap)),
             int64_t(n) * int64_t(sizeof(thistorysnap)));
  h.count = n;
  thistorysnap& s = h.snapshots[n - 1];
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  // Copies at most one byte less than the field holds, so the zero left by the memset ends even a
  // name that was cut.
  std::strncpy(s.name, name.c_str(), sizeof s.name - 1);
  s.group = 1;
  s.kind = kind;
  s.time = ClockStamp();
  MemAlloc(s.image, sizeof(timage));
  // The recorders set only what their kind needs, and SavedLayer tests for nil, so everything else
  // must read as zero.
  ZeroMem(s.image, sizeof(timage));
  timage& snap = *s.image;
  // Kinds count from 1. A kind outside the table, or one without a recorder, still leaves a step,
  // with its name, time and an empty image.
  if (kind >= 1 && kind <= snapshotkindcount && snapshotkinds[kind].record)
    snapshotkinds[kind].record({image, layer, x1, y1, x2, y2}, snap);
  return 1;
}

// For kinds whose recorder ignores the rectangle. The zeros do not mean the whole layer:
// RecordArea would take them as the single pixel at 0,0.
int32_t SaveStateSimple(int32_t image, int32_t layer, int32_t kind, const std::string& name) {
  return SaveState(image, layer, kind, 0, 0, 0, 0, name);
}

// The pointer leads into the history's array and holds only until the next SaveState,
// DestroySnapshot or EraseHistory. An empty history gives nil.
thistorysnap* NewestSnapshot(int32_t image) {
  thistory& h = histories[image];
  return h.count > 0 ? &h.snapshots[h.count - 1] : nullptr;
}

// Makes a copy that stands outside the history and belongs to the caller, who releases it with
// FreeSnapshotImage. The fields not copied, such as window, modified and the notes, stay zero.
timage* CopyImageSnapshot(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return nullptr;
  const timage& img = images[image];
  timage* snap = nullptr;
  MemAlloc(snap, sizeof(timage));
  ZeroMem(snap, sizeof(timage));
  timage& s = *snap;
  historycopy::CopyWholeImage(img, s);
  std::memcpy(s.name, img.name, sizeof s.name);
  s.resolutionx = img.resolutionx;
  s.resolutiony = img.resolutiony;
  s.created = img.created;
  s.currentlayer = img.currentlayer;
  s.changestamp = img.changestamp;
  s.cmsmode = img.cmsmode;
  s.transparencyflags = img.transparencyflags;
  s.inuse = 1;
  historycopy::CopyGuides(img, s);
  historycopy::CopyPaths(img, s);
  s.html = historycopy::CopyHtml(img.html);
  return snap;
}

// Serves undo steps and free-standing copies alike, since parts never recorded are zero. It uses
// the same release routines as a real image, which is why the copy functions must leave no pointer
// shared with the source.
void FreeSnapshotImage(timage*& snap) {
  if (!snap) return;
  timage& s = *snap;
  for (int32_t k = 0; k < s.layercount && s.layers; ++k) {
    // Memory handles, text object and effects go first, because the layer array freed after the
    // loop holds the only references to them.
    tlayer& l = s.layers[k];
    if (l.pixels) DeallocateMemory(l.pixels);
    if (l.mask) DeallocateMemory(l.mask);
    FreeTextObject(l.textobject);
    FreeEffectCopies(l);
  }
  MemFree(s.layers);
  s.layercount = 0;
  if (s.selection) DeallocateMemory(s.selection);
  FreeImageMaps(s);
  FreeImageSlices(s);
  FreeImagePaths(s);
  FreeImageHtml(s);
  FreeImageNotes(s);
  FreeImageExif(s);
  MemFree(s.guides);
  MemFree(s.profilename);
  MemFree(s.profilename2);
  MemFree(snap);
}

void DestroySnapshot(int32_t image, int32_t n) {
  thistory& h = histories[image];
  if (n < 1 || n > h.count) return;
  FreeSnapshotImage(h.snapshots[n - 1].image);
  // Both sizes are worked out from the old count, so it is lowered only after the resize.
  MemRealloc(h.snapshots, int64_t(h.count) * int64_t(sizeof(thistorysnap)),
             int64_t(h.count - 1) * int64_t(sizeof(thistorysnap)));
  --h.count;
}

void EraseHistory(int32_t image) {
  if (image < 1 || image > maximages) return;
  thistory& h = histories[image];
  // Counting down keeps n equal to h.count, so the entry whose image is freed is also the one the
  // shrinking array drops.
  for (int32_t n = h.count; n >= 1; --n) DestroySnapshot(image, n);
  h.count = 0;
  MemFree(h.snapshots);
}

// Ignores its arguments, so a hook pointed here can be called without a test for nil.
void EmptyAreaHook(int32_t, int32_t, int32_t, int32_t, void*) {}

}  // namespace tobra
