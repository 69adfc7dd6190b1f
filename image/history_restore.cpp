// history: undoing the newest step (Back), the restore of every snapshot
// kind, whole-image restores and the affected-area bookkeeping.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "image/history.h"
#include "image/history_copy.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_pool.h"
#include "platform/core/os_text.h"
#include "toolkit/desktop.h"

namespace tobra {

// Undoes the newest step of an image's history. Back takes the snapshots from the end of the list;
// for each one Restore looks up its kind in snapshotkinds and calls the procedure that writes the
// saved data into the live image, and only then is the snapshot destroyed. Restores that change
// what is drawn widen one shared rectangle, which Back resets at the start and hands out at the
// end, so undoing is work for one thread at a time. Data put back is copied or duplicated from the
// snapshot, because the snapshot's own record is freed right afterwards.
void (*rotatelayershook)(int32_t image, bool right, bool alllayers) = nullptr;
void (*customprofilehook)(int32_t image, char* profile, int32_t flags) = nullptr;
int32_t (*fitzoomtodesktophook)(int32_t image) = nullptr;
void (*calcdocwindowsizehook)(int32_t image, int32_t& width, int32_t& height) = nullptr;

using namespace historycopy;

namespace {

// The rectangle Back reports, widened by every restore that changes pixels.
struct tarea {
  int32_t x1, y1, x2, y2;
  // Corners are inclusive, and an inverted rectangle acts as empty. For a 100 x 80 image Back
  // starts with 99,79,0,0; joining 10,20,30,40 gives exactly 10,20,30,40.
  void Join(int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    x1 = std::min(x1, a1), y1 = std::min(y1, b1);
    x2 = std::max(x2, a2), y2 = std::max(y2, b2);
  }
};
// Shared by all restores and meaningful only between the reset in Back and the end of that call.
tarea affected;

void JoinWholeImage(int32_t image) {
  affected.Join(0, 0, images[image].width - 1, images[image].height - 1);
}

// Begins with the whole image and is clamped to it, so the joined rectangle is the whole image.
// The call still matters: LiveEffectArea also runs each effect's preprocessor, which the layer
// needs after its content or effects were replaced.
void JoinLiveEffectArea(int32_t image, int32_t layer) {
  int32_t a1, b1, a2, b2;
  const timage& img = images[image];
  LiveEffectArea(image, layer, 0, 0, img.width - 1, img.height - 1, a1, b1, a2, b2);
  affected.Join(a1, b1, a2, b2);
}

// The old effects go first, since the copies take their place in the record. The area is joined
// last so that the preprocessors run for the restored effects, not the old ones.
void RestoreLiveEffects(int32_t image, int32_t layer, const tlayer& saved) {
  DestroyLayerEffects(image, layer);
  CopyLiveEffects(saved, Layer(images[image], layer));
  JoinLiveEffectArea(image, layer);
}

// The text object is freed first because the copy puts a new deep copy over the pointer. Pixels,
// mask and live effects are not part of this copy; callers that need them back do that themselves.
void RestoreLayerRecord(tlayer& l, const tlayer& saved) {
  FreeTextObject(l.textobject);
  CopyLayerRecord(saved, l);
}

// Writes the saved rows back where they came from: layers[0] of the snapshot holds the block, and
// its x, y, width and height are the rectangle in image pixels. Nothing happens when no block was
// saved or the image has no layers.
void RestoreArea(int32_t image, int32_t layer, const timage& snap) {
  timage& img = images[image];
  if (!snap.layers || layer < 1 || img.layercount < 1) return;
  const tlayer& s = snap.layers[0];
  if (!s.pixels) return;
  const int32_t w = s.width, h = s.height, x1 = s.x, y1 = s.y;
  // 64 bits, because offsets into the block are multiples of this: 30000 rows of 30000 pixels at 4
  // bytes make 3.6 billion bytes, more than an int32_t holds.
  const int64_t rowbytes = int64_t(w) * img.pixelsize;
  // The edit target and selection flag are changed only for the writes below, and both are put
  // back before the area is computed. A return added in between would leave the user editing the
  // wrong target.
  const int32_t target = img.edittarget;
  const int32_t hadselection = img.hasselection;
  img.edittarget = snap.edittarget;
  // The layer target restores what was saved whatever is selected now; the
  // mask and selection targets write as their row writers do.
  if (img.edittarget == editpixels) img.hasselection = 0;
  // Inclusive image rows. A block at y 100 with 50 rows gives 100..149; an active limit of
  // 120..130 cuts that to 120..130. The default limit 0..-1 leaves from above to, and then no row
  // is written.
  int32_t from = y1, to = y1 + h - 1;
  if (arearestorerows.active) {
    from = std::max(from, arearestorerows.first);
    to = std::min(to, arearestorerows.last);
  }
  // Each row of pixels goes back on its own (the store and the pixel row
  // writer take any thread): many rows are shared out among the
  // processors a page strip at a time, since the Esc of a run waits on
  // them. The mask and selection targets keep to this thread.
  auto restore = [&](int32_t first, int32_t last) {
    // Each call has its own row buffer, so strips running at the same time share none.
    void* row = nullptr;
    MemAlloc(row, rowbytes);
    for (int32_t y = first; y <= last; ++y) {
      MemoryRead(s.pixels, int64_t(y - y1) * rowbytes, row, rowbytes);
      LayerRowPut(image, layer, x1, y, x1 + w - 1, row);
    }
    MemFree(row);
  };
  auto restorerows = [&](int32_t first, int32_t last) {
    constexpr int32_t chunk = mempagerows;
    const int32_t chunks = last >= first ? (last - first) / chunk + 1 : 0;
    // At least four strips per thread: 7 strips stay on this thread, 8 go to two.
    const int32_t threads = img.edittarget != editpixels ? 1 : chunks / 4;
    if (threads <= 1) {
      restore(first, last);
      return;
    }
    PoolFor(chunks, threads, [&](int32_t k, int32_t) {
      // Strip k begins k * chunk rows after first; the last one is cut at last. Strips never
      // overlap, so no row is written twice.
      const int32_t f = first + k * chunk;
      restore(f, std::min(last, f + chunk - 1));
    });
  };
  // The whole page rows of a snapshot of the whole layer go back by
  // sharing its pages, no byte moved: the plain pixel writer would write
  // them as they are (nothing selected, no channel or transparency kept).
  const tlayer& l = Layer(img, std::min(layer, img.layercount));
  bool shared = false;
  // The layer must still have the position and size it was saved with, otherwise row r of the
  // snapshot's block would not be row r of the layer's block.
  if (img.edittarget == editpixels && img.activechannel == 0 &&
      (l.flags & layerlocktransparency) == 0 && l.pixels != 0 && s.x == l.x && s.y == l.y &&
      s.width == l.width && s.height == l.height && from <= to) {
    const int32_t r1 = from - y1, r2 = to - y1;  // rows of both blocks
    // Rounded up, so a page that the range enters midway is left to the row writer. Say a page has
    // 64 rows and the block 300: rows 10..200 give first page 1 and last page 201 / 64 - 1 = 2.
    // Pages 1 and 2 (rows 64..191) are shared, while 10..63 and 192..200 are written. If the range
    // ends at row 299, the last page is 4, though it holds only 44 rows.
    const int32_t firstpage = (r1 + mempagerows - 1) / mempagerows;
    // The last page row is whole when the rows reach the block's end.
    const int32_t lastpage = (r2 == h - 1 ? r2 / mempagerows + 1 : (r2 + 1) / mempagerows) - 1;
    // When sharing is refused, shared stays false and all the rows are written the ordinary way
    // below.
    if (firstpage <= lastpage && MemorySharePageRows(s.pixels, l.pixels, firstpage, lastpage)) {
      shared = true;
      // The rows before and after the shared pages. Either range may be empty (from above to),
      // which restorerows accepts.
      restorerows(from, y1 + firstpage * mempagerows - 1);
      restorerows(y1 + std::min(h - 1, (lastpage + 1) * mempagerows - 1) + 1, to);
    }
  }
  if (!shared) restorerows(from, to);
  img.hasselection = hadselection;
  img.edittarget = target;
  // Only the rows composited since they changed need a render.
  if (arearestorerows.active) {
    // This narrows only the rectangle to render; the pixels outside it are already back.
    from = std::max(from, arearestorerows.renderfirst);
    to = std::min(to, arearestorerows.renderlast);
  }
  if (from > to) return;
  int32_t a1, b1, a2, b2;
  LiveEffectArea(image, std::min(layer, img.layercount), x1, from, x1 + w - 1, to, a1, b1, a2, b2);
  affected.Join(a1, b1, a2, b2);
}

// The current handle is released before CopySelection overwrites it. Without a selection handle
// the flag is cleared too, so it never claims a selection that has no mask.
void RestoreSelection(timage& img, const timage& snap) {
  if (img.selection) DeallocateMemory(img.selection);
  CopySelection(snap, img);
  if (img.selection == 0) img.hasselection = 0;
}

// Layers are numbered from 1. Restores test this because the number comes from the snapshot and
// need not fit the image's present layers.
bool LayerValid(const timage& img, int32_t layer) {
  return layer >= 1 && layer <= img.layercount && img.layers;
}

// What a restore reads: the snapshot, its own record, the layer it names
// and the layer it saved (nil when it saved none).
struct tsnapview {
  timage& img;
  thistorysnap& s;
  timage& snap;
  int32_t layer;
  const tlayer* saved;
};
// n counts from 1. The view refers straight into the history and the image, so it must not be kept
// after the snapshot is destroyed.
tsnapview View(int32_t image, int32_t n) {
  thistorysnap& s = histories[image].snapshots[n - 1];
  timage& snap = *s.image;
  const tlayer* saved = snap.layers && snap.layercount > 0 ? &snap.layers[0] : nullptr;
  return {images[image], s, snap, snap.currentlayer, saved};
}

void RestoreAreaKind(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  RestoreArea(image, v.layer, v.snap);
}

// The saved x and y are the distance of the move, not the old position: a layer at x 50 with 20
// saved goes back to 30.
void RestorePosition(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (LayerValid(v.img, v.layer) && v.saved) {
    Layer(v.img, v.layer).x -= v.saved->x;
    Layer(v.img, v.layer).y -= v.saved->y;
  }
  JoinWholeImage(image);
}

void RestoreLayerAdded(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (LayerValid(v.img, v.layer)) RemoveLayerRecord(image, v.layer);
  JoinWholeImage(image);
}

// L may be one above the layer count, for a deleted top layer: with 3 layers left, layer 4 can
// return. The current layer is set to L - 1 so that the new layer comes out as number L; if it
// gets another number, nothing is filled in.
void RestoreLayerDeleted(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  const int32_t L = v.layer;
  if (!v.saved || L < 1 || L > v.img.layercount + 1) return;
  v.img.currentlayer = L - 1;
  const int32_t k = CreateLayer(image, -1, -1, 255, 255, 255, 255);
  if (k != L) return;
  tlayer& l = Layer(v.img, L);
  RestoreLayerRecord(l, *v.saved);
  // Duplicates give the layer handles of its own, so destroying the snapshot does not take its
  // pixels or mask away. They are set before the effects, whose preprocessors run for this layer.
  l.pixels = DuplicateMemoryHandle(v.saved->pixels);
  l.mask = DuplicateMemoryHandle(v.saved->mask);
  RestoreLiveEffects(image, L, *v.saved);
  JoinLiveEffectArea(image, L);
}

// Replaces record, pixels and mask but keeps the layer's present live effects, whose preprocessors
// are run again on the restored content. The old handles are released first because they are
// overwritten below.
void RestoreLayer(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (!v.saved || !LayerValid(v.img, v.layer)) return;
  tlayer& l = Layer(v.img, v.layer);
  if (l.pixels) DeallocateMemory(l.pixels);
  if (l.mask) DeallocateMemory(l.mask);
  RestoreLayerRecord(l, *v.saved);
  l.pixels = DuplicateMemoryHandle(v.saved->pixels);
  l.mask = DuplicateMemoryHandle(v.saved->mask);
  JoinLiveEffectArea(image, v.layer);
}

// A layer turned one way is turned back the other.
void RestoreRotatedLayer(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  // The hook is told to turn only the current layer, so the saved layer has to be current first.
  v.img.currentlayer = v.layer;
  if (rotatelayershook) rotatelayershook(image, v.s.kind == snaprotatedleft, false);
}

void RestoreMaskAdded(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (LayerValid(v.img, v.layer)) {
    tlayer& l = Layer(v.img, v.layer);
    if (l.mask) DeallocateMemory(l.mask);
    l.maskpresent = 0;
  }
  JoinWholeImage(image);
}

void RestoreMaskDeleted(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (!v.saved || !LayerValid(v.img, v.layer) || !v.saved->maskpresent) return;
  tlayer& l = Layer(v.img, v.layer);
  if (l.mask) DeallocateMemory(l.mask);
  l.mask = DuplicateMemoryHandle(v.saved->mask);
  // The flag follows the handle, so a mask without memory is not marked as present.
  l.maskpresent = l.mask != 0;
  l.maskenabled = v.saved->maskenabled;
  JoinWholeImage(image);
}

void RestoreWholeImage(int32_t image, int32_t n) {
  const timage& img = images[image];
  // Read before ImageRestore overwrites them; img is a reference and shows the new values
  // afterwards.
  const int32_t width = img.width, height = img.height, animation = img.animation;
  ImageRestore(image, n);
  // Only a step that changed the window's content size (a crop, a resize, a
  // conversion to frames) refits it: undoing a reorder or a flatten keeps
  // the user's zoom and window where they are.
  if (img.width != width || img.height != height || img.animation != animation)
    RefitImageWindow(image);
  // Uses the restored size. Going from 200 x 150 back to 100 x 80, the rectangle starts as
  // 199,149,0,0 and becomes 0,0,99,79.
  JoinWholeImage(image);
}

void RestoreRotatedImage(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  // These kinds have no record procedure: turning all layers the opposite way is the whole undo,
  // and the kind alone gives the direction.
  if (rotatelayershook) rotatelayershook(image, v.s.kind == snapimagerotatedleft, true);
}

// Like slices, paths, guides, notes and HTML, maps do not widen the affected rectangle. A step
// made only of these returns it inverted.
void RestoreMaps(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  FreeImageMaps(v.img);
  CopyMaps(v.snap, v.img);
}

void RestoreSlices(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  FreeImageSlices(v.img);
  CopySlices(v.snap, v.img);
}

void RestoreSelectionKind(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  RestoreSelection(v.img, v.snap);
  JoinWholeImage(image);
}

void RestoreEffects(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  v.img.currentlayer = v.layer;
  if (v.saved && LayerValid(v.img, v.layer)) RestoreLiveEffects(image, v.layer, *v.saved);
}

void RestoreProperties(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (v.saved && LayerValid(v.img, v.layer)) {
    tlayer& l = Layer(v.img, v.layer);
    // The id is renewed, not put back: the layer gets a new number along with its old blend mode,
    // transparency and flags.
    l.uniqueid = nextrandomhook ? nextrandomhook() : NextRandom();
    l.blendmode = v.saved->blendmode;
    l.transparency = v.saved->transparency;
    l.flags = v.saved->flags;
  }
  JoinWholeImage(image);
}

void RestorePaths(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  FreeImagePaths(v.img);
  CopyPaths(v.snap, v.img);
}

void RestoreLayerRecordKind(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  if (!v.saved || !LayerValid(v.img, v.layer)) return;
  // The mask's switch changes the look of the whole layer, which the area
  // restore of the same step does not render.
  const bool masklook = Layer(v.img, v.layer).maskenabled != v.saved->maskenabled;
  // Has to follow the comparison above, which needs the mask switch as it was before the undo. The
  // callback comes after it and so finds the restored record.
  RestoreLayerRecord(Layer(v.img, v.layer), *v.saved);
  if (v.s.callback) v.s.callback(image, v.layer);
  if (masklook) JoinWholeImage(image);
}

void RestoreGuides(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  MemFree(v.img.guides);
  CopyGuides(v.snap, v.img);
}

// As with a layer move, the snapshot holds the distance: selx 40 with 15 saved returns to 25.
void RestoreSelectionMove(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  v.img.selx -= v.snap.selx;
  v.img.sely -= v.snap.sely;
  JoinWholeImage(image);
}

// In place: the HTML view's controls hold the block's address.
void RestoreHtml(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  timage& img = v.img;
  if (!img.html) {
    MemAlloc(img.html, sizeof(thtml));
    ZeroMem(img.html, sizeof(thtml));
  }
  // The old lines are freed here because the block is overwritten next and their pointer would be
  // lost.
  MemFree(img.html->lines);
  thtml* copy = CopyHtml(v.snap.html);
  // The block takes over what the copy points to, so only the copy's outer record is freed below.
  // With nothing saved, the block stays at its address, zeroed.
  if (copy) *img.html = *copy;
  else ZeroMem(img.html, sizeof(thtml));
  MemFree(copy);
}

void RestoreNotes(int32_t image, int32_t n) {
  const tsnapview v = View(image, n);
  FreeImageNotes(v.img);
  CopyNotes(v.snap, v.img);
}

// An unknown kind, or one without a restore procedure, changes nothing; Back still removes the
// snapshot.
void Restore(int32_t image, int32_t n) {
  const int32_t kind = histories[image].snapshots[n - 1].kind;
  if (kind >= 1 && kind <= snapshotkindcount && snapshotkinds[kind].restore)
    snapshotkinds[kind].restore(image, n);
}

bool UndoBack(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  return Back(image, x1, y1, x2, y2);
}

}  // namespace

namespace historycopy {

// Rows are found by position, so their order must match the kind numbers in history.h. A new kind
// needs its row at its own number and a higher snapshotkindcount; if the row is left out at the
// end, its procedures are nil and undoing that kind does nothing.
const tsnapshotkind snapshotkinds[snapshotkindcount + 1] = {
    {nullptr, nullptr},                           // no kind
    {RecordArea, RestoreAreaKind},                // snaparea
    {RecordPosition, RestorePosition},            // snapposition
    {RecordCurrentLayer, RestoreLayerAdded},      // snaplayeradded
    {RecordDeletedLayer, RestoreLayerDeleted},    // snaplayerdeleted
    {RecordLayer, RestoreLayer},                  // snaplayer
    {RecordCurrentLayer, RestoreRotatedLayer},    // snaprotatedleft
    {RecordCurrentLayer, RestoreRotatedLayer},    // snaprotatedright
    {RecordCurrentLayer, RestoreMaskAdded},       // snapmaskadded
    {RecordDeletedMask, RestoreMaskDeleted},      // snapmaskdeleted
    {RecordWholeImage, RestoreWholeImage},        // snapimage
    {nullptr, RestoreRotatedImage},               // snapimagerotatedright
    {nullptr, RestoreRotatedImage},               // snapimagerotatedleft
    {RecordMaps, RestoreMaps},                    // snapmaps
    {RecordSlices, RestoreSlices},                // snapslices
    {RecordSelection, RestoreSelectionKind},      // snapselection
    {RecordEffects, RestoreEffects},              // snapeffects
    {RecordProperties, RestoreProperties},        // snapproperties
    {RecordPaths, RestorePaths},                  // snappaths
    {RecordLayerRecord, RestoreLayerRecordKind},  // snaplayerrecord
    {RecordGuides, RestoreGuides},                // snapguides
    {RecordSelectionMove, RestoreSelectionMove},  // snapselectionmove
    {RecordHtml, RestoreHtml},                    // snaphtml
    {RecordNotes, RestoreNotes},                  // snapnotes
};

}  // namespace historycopy

void LiveEffectArea(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t& ax1, int32_t& ay1, int32_t& ax2, int32_t& ay2) {
  ax1 = x1, ay1 = y1, ax2 = x2, ay2 = y2;
  const timage& img = images[image];
  if (LayerValid(img, layer)) {
    const tlayer& l = img.layers[layer - 1];
    for (int32_t e = 1; e <= l.effectcount && l.effects; ++e) {
      int32_t r1 = x1, r2 = y1, r3 = x2, r4 = y2;
      const tliveeffect& fx = l.effects[e - 1];
      if (fx.affectedarea)
        reinterpret_cast<tliveeffectarea>(fx.affectedarea)(image, layer, e, r1, r2, r3, r4);
      ax1 = std::min(ax1, r1), ay1 = std::min(ay1, r2);
      ax2 = std::max(ax2, r3), ay2 = std::max(ay2, r4);
      // The preprocessor gets this effect's own rectangle before clamping, so it may reach outside
      // the image. Calling this function therefore prepares effects as well as measuring them.
      if (fx.preprocessor)
        reinterpret_cast<tliveeffectprepare>(fx.preprocessor)(image, layer, e, r1, r2, r3, r4);
    }
  }
  // In an image 100 wide, -3..103 becomes 0..99. A rectangle wholly outside the image comes out
  // inverted.
  ax1 = std::max(ax1, 0), ay1 = std::max(ay1, 0);
  ax2 = std::min(ax2, img.width - 1), ay2 = std::min(ay2, img.height - 1);
}

void RefitImageWindow(int32_t image) {
  timage& img = images[image];
  if (fitzoomtodesktophook) img.zoom = fitzoomtodesktophook(image);
  const int32_t win = img.window;
  // An image without an open window still gets its new zoom, but nothing is placed.
  if (win < 1 || win > maxwindows || !windows[win].inuse || !calcdocwindowsizehook) return;
  int32_t width = 0, height = 0;
  calcdocwindowsizehook(image, width, height);
  twinrecord& w = windows[win];
  fitplacement = 1;
  PlaceNewWindow(width, height, w.x1, w.y1, w.x2, w.y2);
  ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
}

// Rebuilds the image from snapshot n without removing the snapshot. Paths, guides, notes and the
// HTML block are left alone. It also widens the affected rectangle.
void ImageRestore(int32_t image, int32_t n) {
  timage& img = images[image];
  const timage& snap = *histories[image].snapshots[n - 1].image;
  FreeImageComposites(image);
  // The old layers are destroyed while the record array and count are still in place; both are
  // then cleared so that the layers created below number from 1 again.
  for (int32_t k = 1; k <= img.layercount; ++k) DestroyLayer(image, k);
  MemFree(img.layers);
  img.layercount = 0;
  img.currentlayer = 0;
  // Size and pixel format come before the layers, since LiveEffectArea clamps to the image's size
  // while they are rebuilt.
  img.width = snap.width;
  img.height = snap.height;
  img.animation = snap.animation;
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    windows[img.window].titleicon = img.animation ? 2 : 1;
  img.channels = snap.channels;
  img.channelsize = snap.channelsize;
  img.pixelsize = snap.pixelsize;
  img.pixelpad = snap.pixelpad;
  img.colormode = snap.colormode;
  std::memcpy(img.author, snap.author, sizeof img.author);
  img.markerx = snap.markerx;
  img.markery = snap.markery;
  // A snapshot without a profile name leaves the image's present one unchanged. The hook runs
  // after the new name is stored, because it is given that name.
  if (snap.profilename) {
    debuglog(std::string("History.ImageRestore, color profile: ") + snap.profilename);
    MemFree(img.profilename);
    CopyProfileName(snap.profilename, img.profilename);
    if (customprofilehook) customprofilehook(image, img.profilename, 0);
  }
  if (snap.profilename2) {
    debuglog(std::string("History.ImageRestore, proof profile: ") + snap.profilename2);
    MemFree(img.profilename2);
    CopyProfileName(snap.profilename2, img.profilename2);
  }
  RestoreSelection(img, snap);
  FreeImageSlices(img);
  CopySlices(snap, img);
  FreeImageMaps(img);
  CopyMaps(snap, img);
  for (int32_t k = 1; k <= snap.layercount && snap.layers; ++k) {
    const int32_t l = CreateLayer(image, -1, -1, 255, 255, 255, 255);
    // A failed creation ends the loop, so the image keeps the layers restored up to then.
    if (l < 1) break;
    const tlayer& saved = snap.layers[k - 1];
    RestoreLayerRecord(Layer(img, l), saved);
    DestroyLayerEffects(image, l);
    CopyLiveEffects(saved, Layer(img, l));
    Layer(img, l).pixels = DuplicateMemoryHandle(saved.pixels);
    Layer(img, l).mask = DuplicateMemoryHandle(saved.mask);
    int32_t a1, b1, a2, b2;
    // The rectangle is dropped; the call is made to run the effects' preprocessors, and so comes
    // after the pixels and mask are in place.
    LiveEffectArea(image, l, 0, 0, img.width - 1, img.height - 1, a1, b1, a2, b2);
  }
  JoinWholeImage(image);
}

bool Back(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (image < 1 || image > maximages) return false;
  timage& img = images[image];
  thistory& h = histories[image];
  // Inverted on purpose, so that the first Join sets all four sides.
  affected = {img.width - 1, img.height - 1, 0, 0};
  if (h.count <= 0) return false;
  // Read before the loop, because the newest snapshot, which holds the count for the step, is
  // destroyed first. With 5 snapshots and a group of 3, numbers 5, 4 and 3 are undone and 2
  // remain; a group of 0 still undoes one.
  int32_t g = h.snapshots[h.count - 1].group;
  debuglog("History.Back (image=" + std::to_string(image) + ",count=" + std::to_string(g) + ")");
  // A group larger than the list stops at its end.
  do {
    const int32_t n = h.count;
    debuglog(" History.Restore (snapshot=" + std::to_string(n) +
             ",layer=" + std::to_string(h.snapshots[n - 1].image->currentlayer) + ")");
    Restore(image, n);
    debuglog(" History.Destroy (snapshot=" + std::to_string(n) + ")");
    // Must follow the restore, which reads the snapshot's record. It also lowers h.count, which
    // the next turn uses as n.
    DestroySnapshot(image, n);
    --g;
  } while (g > 0 && h.count > 0);
  // An undo counts as a change, even when it brings back the state that was last saved.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  x1 = affected.x1, y1 = affected.y1, x2 = affected.x2, y2 = affected.y2;
  debuglog("History.AffectedArea (" + std::to_string(x1) + "," + std::to_string(y1) + "," +
           std::to_string(x2) + "," + std::to_string(y2) + ")");
  return true;
}

void HistoryUnitInit() {
  // Clears the records without freeing anything, so it belongs before the first snapshot; later it
  // would lose the memory the lists point to. Slot 0 is cleared as well, though Back accepts
  // images only from 1.
  for (int32_t i = 0; i <= maximages; ++i) histories[i] = {};
  erasehistoryhook = EraseHistory;
  undobackhook = UndoBack;
}

}  // namespace tobra
