// Measurement units: the table read from units.def at start-up (the user's
// copy first, then the program's), the two unit menus built from it and the
// file written back into the user's folder. Pixels are not in the table:
// every unit list shows them first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/docwindow.h"  // tunit

namespace tobra {

struct tmenu;

extern std::vector<tunit> unitlist;
extern int32_t unitschanged;  // edited since last written
// "pixels" then each unit's plural; the pixels' sign then each unit's
// second sign. Item n - 1 is the unit's number in the table.
extern tmenu* longunitmenu;
extern tmenu* shortunitmenu;

// The factor and digits a unit may have (a factor of 0 would divide).
inline constexpr float minunitfactor = 0.001f, maxunitfactor = 1000.0f;
inline constexpr int32_t maxunitdigits = 6;

// The units of a units.def text; a unit whose factor or digits lie outside
// their range is left out, with its warning in warnings.
std::vector<tunit> ParseUnits(std::string_view text, std::vector<std::string>& warnings);
std::string UnitsText(const std::vector<tunit>& units);
// The user's units.def.
std::string UserUnitsPath();
// Writes the table to the user's file, replacing it only once complete;
// on failure the message "Failed to write Units to: %s" and the table and
// its changed flag stay as they were.
bool SaveUnits();

// The resource loader: reads the file, builds the menus and the rulers'
// unit list.
void init_units();
// The two menus and the rulers' unit list from the table.
void BuildUnitMenus();

}  // namespace tobra
