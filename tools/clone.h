// The stamp tool's dab: copies the pixels of the clone source (a layer of
// the same or another open image, or its flattened layers) offset by
// CloneOffsetX/Y into the pixels under the brush, weighted by the mask, the
// fade-out and the source pixels' own opacity.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/dabs.h"

namespace tobra {

// The source row of the dab, sized to the brush in the source's layout.
extern std::vector<uint8_t> CloneRowBuffer;

// Whether the chosen clone source can feed a dab on image: it must still be
// open, its layer must still exist (unless all layers are cloned), and its
// pixels must be of the image's layout, since the dab converts nothing.
bool CloneSourceUsable(int32_t image);
void CloneDab(int32_t x, int32_t y);
// The stamp's dab set-up: refuses without a usable source, else CloneDab.
void assign_clonetool(tdabproc& dab);
// A stamp stroke that clones all layers of its own image reads a copy of
// the merged image taken at its start (CloneMergedCopy), so it never clones
// the paint it lays; released at the stroke's end. Take does nothing for
// another source or with one layer cloned.
void TakeCloneMergedCopy(int32_t image);
void ReleaseCloneMergedCopy();

}  // namespace tobra
