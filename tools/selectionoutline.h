// The selection outline on the canvas (marching ants): the edge pixels of
// the selection mask found once per view into a byte map of the document
// window's view, then drawn from it at every timer tick with a dash phase
// that moves two pixels a tick.
#pragma once
#include <cstdint>

namespace tobra {

// The outline cache: one map for the program, (x2 - x1 + 1) x (y2 - y1 + 1)
// bytes over the screen rectangle x1..y2; 0 no outline, 1..8 an outline
// pixel with dash index 0..7. The key is what the map was built for.
struct toutlinecache {
  uint8_t* map = nullptr;
  int32_t image = 0;
  int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0, zoom = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
extern toutlinecache selectionoutline;
// 0, 2, 4 or 6: advanced by 2 at every drawing.
extern int32_t outlinephase;
// How many maps have been built (the key's reuse is tested).
extern int64_t outlinebuilds;

// Builds the map for the image's document window, keeps it when the view
// is unchanged, or drops it (drawing the window again) when nothing is to
// be shown: no image, no selection, the selection edited as the target,
// or a web tab showing the preview or the HTML page.
void BuildSelectionOutline(int32_t image);
// Draws the map with the next dash phase.
void DrawMarchingAnts(int32_t image);
// Whether DrawMarchingAnts moves the ants of the image: its outline is
// built and its window shown (the idle loop ticks for them).
bool MarchingAntsShown(int32_t image);
void FreeSelectionOutline();
// Drop, rebuild and draw for the active image (the menu loop's tick).
void RefreshSelectionOutline();
// After a document window is drawn: its image's outline on top.
void DrawOutlineAfterWindow(int32_t window);

// Assigns the hooks and registers the two commands.
void SelectionOutlineInit();

}  // namespace tobra
