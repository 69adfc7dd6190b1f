// The pictures of the tools and their sub-modes, and the small pictures of
// the tool palette and the tool options bar: 32-bit BMP image records drawn
// with DrawBmpAlpha (fourth byte 255 copied, 0 skipped). They are drawn
// once from a few strokes each, on first use, and kept for the run.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// The 24 x 24 picture of a tool in a sub-mode value (ignored for tools
// without sub-modes). Nil for a value that has no picture of its own; for
// BrushFX every type without one gets the general BrushFX picture.
const uint8_t* ToolIcon(int32_t tool, int32_t mode);

// Other pictures; each is a BMP record of the size given.
enum tsmallicon : int32_t {
  iconlogo,           // 48 x 25: the palette's logo
  iconswapcolors,     // 8 x 8
  icondefaultcolors,  // 8 x 8
  iconeditimage,      // 14 x 14: the three edit targets
  iconeditmask,
  iconeditselection,
  iconshowslices,  // 24 x 24: the slice toggle (the image-map toggle
                   // shows the map-select picture)
  iconnewfile,     // 16 x 16: the bar's four file buttons
  iconopenfile,
  iconsavefile,
  iconbrowse,
  iconposition,  // 12 x 12: the bar's readouts
  iconcolor,
  iconselectnew,  // 18 x 17: the selection combine modes
  iconselectadd,
  iconselectsubtract,
  iconselectinvert,
  iconalignleft,  // 18 x 17: the move page's alignment buttons
  iconaligncenter,
  iconalignright,
  iconaligntop,
  iconalignmiddle,
  iconalignbottom,
  iconorderfront,  // 18 x 17: the image map page's order buttons
  iconorderforward,
  iconorderbackward,
  iconorderback,
  icontextleft,  // 24 x 24: the text alignment radios
  icontextcentre,
  icontextright,
  iconrolespacing,  // 12 x 12: what a field of the bar sets
  iconrolepressure,
  iconrolefadeout,
  iconrolegradientsize,
  iconrolerepeat,
  iconrolecorner,
  iconrolefeather,
  smalliconcount
};
const uint8_t* SmallIcon(int32_t which);

// A picture in the screen's format for the toolkit's image controls, with
// its half-covered pixels put over the interface face and its empty ones
// in IconKeyColor(); made once per picture and screen format. Nil for nil.
const timagebuffer* IconImage(const uint8_t* record);
int32_t IconKeyColor();

}  // namespace tobra
