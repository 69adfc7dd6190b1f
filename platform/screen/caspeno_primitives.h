// Line-art primitives on the drawing target: outlines, lines, dotted, dashed
// and inverted lines, the ellipse walk, and the rubber bands that show a
// temporary outline and take it away without redrawing what lies beneath.
// Temporary outlines are black (device colour 0) and white (whitecolor).
#pragma once
#include <cstdint>

namespace tobra {

void DrawRectUnclipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void DrawDottedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// These three update what they drew on the screen.
void DrawDashedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawDashedHLine(int32_t x1, int32_t y, int32_t x2);
void DrawDashedVLine(int32_t x, int32_t y1, int32_t y2);
// Inverts every other group of four line pixels; twice with the same phase
// restores the line.
void DrawInvertedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t phase);

// Called for every step of the ellipse walk with the centre and the
// first-quadrant offset; a caller may install its own before DrawEllipse
// with a mode other than 1..3.
using tellipseplot = void (*)(int32_t cx, int32_t cy, int32_t x, int32_t y);
extern tellipseplot ellipseplot;
// mode 1 dashed outline; 2 restores the outline saved last (wherever it
// was), then saves the background and draws; 3 restores the saved outline
// (its own centre and radii, whatever is passed). Modes 2 and 3 update the
// screen. Other modes walk with the installed ellipseplot.
void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t colour, int32_t mode);

// Rubber bands. Each saves exactly the pixels its outline may cover and puts
// them all back on erase, even where the clip has narrowed since, so no edge
// is left behind; pixels are only restored inside the current target.
void SaveRubberLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void EraseRubberLine();
void DrawRubberRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void EraseRubberRect();
void SaveRubberBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void EraseRubberBox();
// Forgets every saved outline without drawing (a new target, a new mode).
void DiscardRubberBands();

}  // namespace tobra
