// history: the copies that snapshots take and restores put back, and the
// table of snapshot kinds (shared by the snapshot and the restore halves of
// the unit, not for clients).
#pragma once
#include "image/history.h"

namespace tobra::historycopy {

void* CopyBlock(const void* block);
ttextdata* CopyTextObject(const ttextdata* from);
// Every field but the handles, live effects, expanded, thumbnail, marked
// and id; the text object is copied deeply.
void CopyLayerRecord(const tlayer& from, tlayer& to);
// The first seven fields of each effect and a copy of its parameters.
void CopyLiveEffects(const tlayer& from, tlayer& to);
void FreeEffectCopies(tlayer& l);
void CopyMaps(const timage& from, timage& to);
void CopySlices(const timage& from, timage& to);
void CopyPaths(const timage& from, timage& to);
void CopyGuides(const timage& from, timage& to);
// The notes with their texts and extra blocks.
void CopyNotes(const timage& from, timage& to);
thtml* CopyHtml(const thtml* from);
// The selection fields and a duplicate of its handle.
void CopySelection(const timage& from, timage& to);
void CopyProfileName(const char* from, char*& to);

// What a snapshot is taken of: the image, the layer and, for an area, its
// rectangle (inclusive, image pixels).
struct tsnapsource {
  int32_t image, layer;
  int32_t x1, y1, x2, y2;
};
// The record procedures of the snapshot kinds (history.cpp): each fills the
// new snapshot's own record from the image.
using tsnaprecordproc = void (*)(const tsnapsource& from, timage& snap);
void RecordArea(const tsnapsource& from, timage& snap);
void RecordPosition(const tsnapsource& from, timage& snap);
void RecordCurrentLayer(const tsnapsource& from, timage& snap);
void RecordLayer(const tsnapsource& from, timage& snap);
void RecordDeletedLayer(const tsnapsource& from, timage& snap);
void RecordDeletedMask(const tsnapsource& from, timage& snap);
void RecordWholeImage(const tsnapsource& from, timage& snap);
// The size, layout, layers (pixels and masks shared until written),
// selection, slices, maps and profile names of an image.
void CopyWholeImage(const timage& img, timage& snap);
void RecordMaps(const tsnapsource& from, timage& snap);
void RecordSlices(const tsnapsource& from, timage& snap);
void RecordSelection(const tsnapsource& from, timage& snap);
void RecordEffects(const tsnapsource& from, timage& snap);
void RecordProperties(const tsnapsource& from, timage& snap);
void RecordPaths(const tsnapsource& from, timage& snap);
void RecordLayerRecord(const tsnapsource& from, timage& snap);
void RecordGuides(const tsnapsource& from, timage& snap);
void RecordSelectionMove(const tsnapsource& from, timage& snap);
void RecordHtml(const tsnapsource& from, timage& snap);
void RecordNotes(const tsnapsource& from, timage& snap);

// Undoes snapshot n of the image (history_restore.cpp).
using tsnaprestoreproc = void (*)(int32_t image, int32_t n);

// One row per snapshot kind, indexed by the kind (row 0 and the kinds that
// keep nothing have nil procedures): how it is taken and how it is undone.
struct tsnapshotkind {
  tsnaprecordproc record;
  tsnaprestoreproc restore;
};
extern const tsnapshotkind snapshotkinds[snapshotkindcount + 1];

}  // namespace tobra::historycopy
