// The Effects drop-down (menu_efekty), generated as it opens from the
// effect table: one submenu per category, its effects sorted by name and
// enabled by what the active image needs, the repeat of the last used
// effect and the effect explorer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

struct teffectcategory {
  std::string name;              // as the first of its effects writes it
  std::vector<int32_t> effects;  // indices into the effect table, sorted by name
};

// Categories matched without case, each sorted by effect name, then the
// categories by name (byte order); at most 32 of at most 32 effects.
std::vector<teffectcategory> GroupEffects();

// The drop-down's rows for the effect table as it is now (valid until the
// next call).
struct tmenutable EffectsMenuTable();

// Runs a row of the table as the drop-down's choice: an effect chosen in
// a category's submenu makes that category the one its dialog explores.
bool RunEffectsMenuItem(const struct tmenutable& table, int32_t id);
void menu_efekty();
// Unit start-up: the key table's "LastEffectReady" asks the command table.
void EffectsMenuInit();

}  // namespace tobra
