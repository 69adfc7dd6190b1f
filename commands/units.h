// The Define units dialog that edits the measurement unit table (the table,
// its menus and its file are the system unit's).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/units.h"

namespace tobra {

// The Define units dialog and its actions.
void edit_units();
void edit_units_edit(bool isnew);
void edit_units_remove();
void edit_units_close();

// Registers "edit_units".
void UnitCommandsInit();

}  // namespace tobra
