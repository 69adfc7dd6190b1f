// The File (menu_subor) and Edit (menu_editacia) drop-downs, their
// commands and the commands' rows in the command table.
#pragma once
#include <cstdint>

#include "app/menus_table.h"

namespace tobra {

extern const tmenutable filemenu, editmenu, imagemenu;

void menu_subor();
void menu_editacia();

// An untitled image of the configured new-image size at once, without the
// New file dialog (the tests make their documents so).
void FileNewImage();
// File > Exit: refused while an effect runs; otherwise the orderly road
// of the close box (every modified image offered for saving, the
// configuration saved, the whole shutdown).
void FileExit();
// Registers the commands of the two menus that no lower unit registers.
void FileCommandsInit();

}  // namespace tobra
