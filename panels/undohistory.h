// The "Undo history" window: the undo steps of one image, newest first;
// the newest n of them are marked and undone at once.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

struct tundohistorystate {
  int32_t image = 0;
  int32_t selected = 1;  // the newest this many steps are marked
  int32_t scroll = 0, scrollmax = 0;
  int32_t window = 0;
};
extern tundohistorystate undohistory;

// Opens the window on an image with undo steps; docked: under the tool
// options bar (its history button), closed by a click outside it.
void view_undo_history(int32_t image, bool docked);
// The number of steps (a step's snapshots undone together count once).
int32_t UndoStepCount(int32_t image);
// Line m (1-based, newest first): "09:05.07" and the step's name with its
// first letter upper-cased, the two joined by the toolkit's tab to 55.
std::string UndoLine(int32_t image, int32_t m);
// The window's buttons and list.
void UndoHistoryUndo();
void UndoHistorySelectAll();
void CloseUndoHistory();
void DrawUndoList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickUndoList(int32_t x, int32_t y);

void UndoHistoryUnitInit();

}  // namespace tobra
