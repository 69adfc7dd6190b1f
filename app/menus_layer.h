// The Animation and Layer drop-downs, the frame navigation they and the
// keys share, and the wiring of the "Layers" panel into the shell (its
// opener, its Window row, its key conditions, its redraws).
#pragma once
#include <cstdint>

namespace tobra {

void menu_animacia();
void menu_vrstva();
extern const struct tmenutable animationmenu;
extern const struct tmenutable layermenu_table;

// Frame navigation of an animation image (no wrap-around).
void GoToFirstFrame(int32_t image);
void GoToPreviousFrame(int32_t image);
void GoToNextFrame(int32_t image);
void GoToLastFrame(int32_t image);

// Registers the menus' commands, the panel's opener and its key
// conditions ("LayersWindow", "LayersPage").
void LayerMenusInit();
// The outer turn's part: redraws the panel when the layers changed.
void RefreshLayerPanel(bool changed);

}  // namespace tobra
