// The gradient tool: a line dragged over a document view fills the whole
// edit target (layer pixels, layer mask or selection) with a linear,
// circular, rectangular or angle gradient of the active gradient, as one
// undo step "gradient". Also the gradient steps the painting tools' gradient
// colour source walks.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"
#include "system/gradients.h"

namespace tobra {

inline constexpr int32_t gradientrampsize = 4096;
inline constexpr int32_t gradientlinear = 1, gradientcircular = 2, gradientrectangular = 3,
                         gradientangle = 4;

// R, G, B, transparency per entry.
using tgradientramp = uint8_t[gradientrampsize][4];

// The ramp of one gradient operation: the gradient laid repeat times end to
// end (repeat clamped to 1..16), cycling 2 reversing every second
// repetition. Entries before the first stop or past the last hold the end
// colours.
void BuildGradientRamp(const tgradient& g, int32_t repeat, int32_t cycling, tgradientramp& ramp);
// count entries (clamped to 32..1024) of g into steps (4 bytes each), no
// repetition, the same end colours outside the stops.
void BuildGradientSteps(const tgradient& g, int32_t count, uint8_t* steps);

// The whole-degree direction 0..359 (counter-clockwise, y down) from (x0,
// y0) nearest by city-block distance to (x1, y1), the first of equals, the
// circle points at distance d rounded halves to even (evenhalves) or up.
int32_t NearestWholeDegree(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float d,
                           bool evenhalves);

// One gradient of kind into the image's edit target from the image points
// (x0, y0) to (x1, y1); radius is the circular kind's (the press point is
// its centre). Reads GradientDrawEnds, GradientSmooth, ToolOpacity and
// PaintMode. On the layer the gradient is laid over a transparent row and
// that row composited into the layer row at ToolOpacity with PaintMode, as a
// layer of its own merged down would be. The caller records the undo step.
// False (nothing changed) for a linear or angle gradient of length 0 or an
// image without a layout.
bool RenderGradient(int32_t image, int32_t kind, const tgradientramp& ramp, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, int32_t radius);

// The drag from the press point (image coordinates) and the gradient on
// release; the right button cancels.
void render_gradient(int32_t image, int32_t ax, int32_t ay);
// The tool table's press of the gradient tool.
void GradientPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);

// The active gradient, nil when the table is empty.
const tgradient* ActiveGradientOrNil();
// The active gradient as effect modules are handed it: its stops with the
// current paint colours in the foreground and background stops (the table
// holds a reversed gradient's stops reversed already). Nil when the table
// is empty. GUI thread; the record is rewritten only when it changes, so a
// module's worker reading it is never raced by the next record reset.
tplggradient* ModuleGradient();

}  // namespace tobra
