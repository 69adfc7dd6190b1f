// The Image drop-down (menu_obraz): the commands that act on the active
// image as a whole. Rows whose commands are not registered yet show
// disabled.
#pragma once

#include "app/menus_table.h"

namespace tobra {

extern const tmenutable imagemenu;

void menu_obraz();

// The texture-mode switch of Image > Edit mode.
extern int32_t TextureMode;
// Registers the Image menu's own commands: Manage colors, the edit targets
// and Texture mode.
void ImageMenuInit();

}  // namespace tobra
