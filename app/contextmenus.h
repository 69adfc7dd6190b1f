// The right-button menus of a Layers row (layer_popupmenu) and of a
// document canvas (layer_popupmenu2), and the "Guideline properties..."
// dialog of the guide under the pointer.
#pragma once
#include <cstdint>

#include "app/menus_table.h"

namespace tobra {

struct tguidedialog {
  int32_t window = 0, image = 0, guide = 0, position = 0;
};
extern tguidedialog guidedialog;
extern const tmenutable layerpopupmenu;

// The layers Go to lists: up to seven on each side of the current one.
void GoToRange(int32_t current, int32_t count, int32_t& first, int32_t& last);
// The layer's colour label, 0 none, 1..7.
void SetColourLabel(int32_t image, int32_t layer, int32_t value);
// The canvas menu's rows for the image, with the guide items when guide > 0.
tmenutable CanvasMenuTable(int32_t image, int32_t guide);
void layer_popupmenu(int32_t image, int32_t layer);
void layer_popupmenu2(int32_t image, int32_t layer);
// Removes guide n (1-based) with an undo step; false when there is none.
bool DeleteGuide(int32_t image, int32_t guide);
void OpenGuideDialog(int32_t image, int32_t guide);
// OK applies the edited position; Escape and the close box cancel.
void GuidePropertiesDone(bool apply);
void ContextMenusInit();

}  // namespace tobra
