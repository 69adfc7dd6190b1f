// history: the copies that snapshots take and restores put back (shared by
// the snapshot and the restore halves of the unit, not for clients).
#pragma once
#include "image/image.h"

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
thtml* CopyHtml(const thtml* from);
// The selection fields and a duplicate of its handle.
void CopySelection(const timage& from, timage& to);
void CopyProfileName(const char* from, char*& to);

}  // namespace tobra::historycopy

namespace tobra {
// Frees a snapshot's image record and everything it owns.
void FreeSnapshotImage(timage*& snap);
}  // namespace tobra
