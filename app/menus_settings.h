// The Settings (menu 8), Help (10) and error-console (11) drop-downs and
// the commands of their view toggles and of the error console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/menus_table.h"

namespace tobra {

extern const tmenutable settingsmenu, helpmenu, consolemenu;

// The error console's last chosen item (its own, apart from the bar's).
extern int32_t errorconsolechoice;
// The error console shows at most the log's last megabyte.
inline constexpr size_t errorconsolelimit = 1 << 20;

// The last limit bytes of a regular file, from its first whole line when
// cut; false when it cannot be read.
bool ReadLogTail(const std::string& path, size_t limit, std::string& text);

void menu_nastavenia();
void menu_napoveda();
void menu_reportbug();
void SettingsMenusInit();

}  // namespace tobra
