// The Select drop-down (menu_vyber): the commands that make, change, keep
// and load the active image's selection. Rows whose commands are not
// registered yet show disabled.
#pragma once

#include "app/menus_table.h"

namespace tobra {

extern const tmenutable selectmenu;

void menu_vyber();

}  // namespace tobra
