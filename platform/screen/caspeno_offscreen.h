// Off-screen composition of partly covered windows: the visible part as a
// list of disjoint rectangles, an off-screen surface of the window's size,
// and the copy of the listed rectangles to the screen.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

inline constexpr int32_t visiblerectsmax = 256;

// Public: the window manager reads the entries, and a non-zero count tells
// the control drawing that it works in window-relative coordinates.
extern tcliprect visiblerects[visiblerectsmax];
extern int32_t visiblerectcount;
extern int32_t visiblewidth;
extern int32_t visibleheight;
// Set when a subtraction needed more than visiblerectsmax entries: the list
// then stands for the whole window (drawn in full, never beyond its bounds).
extern int32_t visiblerectsoverflow;

void ResetVisibleRects(int32_t width, int32_t height);
void SubtractVisibleRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClearVisibleRects();

// Creates an off-screen surface in the screen's format and makes it the
// drawing target; one composition at a time.
SDL_Surface* BeginOffscreen(int32_t width, int32_t height);
// Copies every listed rectangle to the screen surface at (dx + x1, dy + y1).
void BlitVisibleRects(int32_t dx, int32_t dy);
// Frees the off-screen surface and makes the screen the target again.
void EndOffscreen();

}  // namespace tobra
