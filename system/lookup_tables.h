// The program-wide lookup tables that compositing, blend modes, live effects
// and gradients index instead of multiplying and dividing per pixel. The
// product and blend tables are owned by the units that first needed them;
// PrecalcTables makes sure all of them are built, under the names the rest
// of the shell uses, and adds the default curve.
#pragma once
#include <cstdint>

#include "image/blendmodes.h"
#include "image/overcomp.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {

// round(64 - 64 cos(pi i / 255)): a raised-cosine ramp from 0 to 128.
inline uint8_t (&costable)[256] = cosinetable;
// 255 - round(a b / 255): 255 on row 0 and column 0.
inline uint8_t (&inversemultable)[256][256] = invmultable;
// The curve through (0, 0), (0, 255), (255, 255), (255, 255).
extern uint8_t defaultcurve[256];

// Fills table entries along the cubic Bezier curve of the four control
// points (single-precision weights, 101 segments walked with Bresenham,
// x and y clamped to 0..255, later steps overwriting earlier ones). Entries
// the curve never reaches keep their content.
void BuildCurveTable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t x3, int32_t y3, uint8_t* table);

// Builds every table above (and multable, bytefloattable, screentable).
// Runs once inside SystemInit; running it again gives the same tables.
void PrecalcTables();

}  // namespace tobra
