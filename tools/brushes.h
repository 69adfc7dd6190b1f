// The brush table: every brush the painting tools can use, each with a grey
// mask (0 no paint, 255 full paint) that the dabs stamp along a stroke.
// Editable brushes are six numbers (size, hardness, distortion, angle,
// shape, spacing) and their masks are computed here; brushes read from
// files keep the masks or colour frames they were read with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/caspeno_cursors.h"
#include "system/resources.h"  // PatternTable, LoadPatternPixels

namespace tobra {

inline constexpr int32_t brushshapecircle = 1;
inline constexpr int32_t brushshaperectangle = 2;
inline constexpr int32_t brushmaxsize = 300;

struct tbrush {
  std::string name;  // at most 15 bytes in brush.def
  std::string text;  // always empty
  int32_t width = 0, height = 0;
  std::vector<uint8_t> mask;  // width x height bytes (4 per pixel for full colour)
  bool hasmask = false;       // false: no mask computed yet, or a shape with none
  bool animated = false;
  bool fullcolor = false;  // frames of R, G, B, transparency
  bool fromfile = false;   // never recomputed, never written to brush.def
  int32_t framecount = 0;
  int32_t appearance = 0;
  int32_t paintframe = 1;                    // 1-based frame of the next dab
  int32_t previewframe = 1;                  // 1-based frame the previews show
  std::vector<std::vector<uint8_t>> frames;  // empty until the brush is picked
  std::string file;                          // an animated brush's file
  int32_t spacing = 0;
  int32_t size = 1;        // 1..300
  int32_t hardness = 255;  // 0..255, 255 a hard edge
  int32_t distortion = 1;  // 1..100, above 1 squeezes the mask horizontally
  int32_t angle = 0;       // 0..359 degrees
  int32_t shape = brushshapecircle;
  int32_t texture = 0;  // pattern number, 0 none
};

// Numbered from 1: brush n is BrushTable[n - 1]. ActiveBrush (a key) picks
// one; 0 while the table is empty.
extern std::vector<tbrush> BrushTable;
inline int32_t BrushCount() { return static_cast<int32_t>(BrushTable.size()); }
tbrush* BrushAt(int32_t n);  // nil outside 1..count

// The brush editor's settings.
extern int32_t EditBrushSize, EditBrushHardness, EditBrushDistort, EditBrushAngle, EditBrushSpacing,
    EditBrushShape, EditBrushTexture;
// Pixels by which full pen pressure enlarges the brush during a stroke.
extern int32_t PressureSizeScale;

// The brush-outline cursor: w x h pixels of R, G, B, transparency, never
// more than half opaque; with the brush, size and zoom it was built for.
struct tbrushcursor {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int32_t brush = 0, size = 0, zoom = 0;
  bool built = false;
  int32_t serial = 0;  // new with every build
};
extern tbrushcursor BrushCursorImage;
// The cursor image as a pointer shape: black where the brush's inside (at
// least half its paint) meets the outside, white one pixel further out,
// transparent elsewhere; the hot spot on the dab's centre.
tcustomcursor BrushOutlineShape(const tbrushcursor& cursor);

// Redraws of the windows that show the brush (tool options bar, brush
// panel); nil while they do not exist.
extern void (*brushwindowsredrawhook)();
// The zoom of the active image for the cursor (0 without one).
extern int32_t (*activezoomhook)();

void SetActiveBrush(int32_t n);
void EnsureBrushMask(int32_t n);
void RebuildBrushMask(int32_t n);
void ChangeBrushSize(int32_t step);
void SetBrushSize(int32_t size, bool redraw);
void ChangeBrushHardness(int32_t step);
void ApplyBrushEditor();
void BuildBrushCursor();

}  // namespace tobra
