// The stroke engine of the stamp, airbrush, brush, eraser, BrushFX and spray
// tools: it picks the dab for the tool and its settings, decides where the
// paint goes (a stroke layer merged into the current layer at the end, or
// the edit target itself after an undo snapshot), then follows the pointer
// until the left button is released, laying a dab every BrushSpacing + 1
// steps along the straight segments between pointer samples and
// re-rendering the touched rectangle at once.
#pragma once
#include <cstdint>
#include <string>

#include "tools/dabs.h"

namespace tobra {

extern int32_t StrokeActive;  // 1 while a stroke runs
extern int32_t StrokeStepCounter;

// Runs a whole stroke from the press at image point (x, y); returns when the
// left button is up and the stroke is merged.
void clickedimage_brush(int32_t image, int32_t x, int32_t y);
// The line walk: dabs at the steps the spacing picks, only inside rx1..ry2.
void DrawStrokeSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx1, int32_t ry1,
                       int32_t rx2, int32_t ry2, tdabproc dab);
void DrawDabLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tdabproc dab);

void SetupBrushDab(tdabproc& dab);
void SetupAirbrushDab(tdabproc& dab);
void SetupSprayDab(tdabproc& dab);
// For the active animated brush: keeps dab as the wrapped dab and puts
// AnimatedBrushDab in its place, starting at the brush's first frame.
void WrapAnimatedBrushDab(tdabproc& dab);
// Paints the brush's current frame through the wrapped dab, then moves to
// the next frame (after the last, the first again).
void AnimatedBrushDab(int32_t x, int32_t y);

// Composites layer `layer` onto the layer below it over x1..y2 (its
// transparency and blend mode, through the row writer so the selection and
// the locks apply) and removes it; the layer below becomes current.
void MergeLayerIntoBelow(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2);

// A message of the painting tools; the shell's message box once the shell
// assigns it (nil: the platform's box).
extern void (*toolmessagehook)(const std::string& text);
void ToolMessage(const std::string& text);
// Pumps events until the left button is up (a refused press must not reach
// anything else).
void WaitForLeftRelease();

}  // namespace tobra
