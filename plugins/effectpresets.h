// effectpresets: named settings of an effect. The names live in a file of
// 127-byte records per effect ("<name>.tpf" in the category's folder of
// $XDG_DATA_HOME/tobra/Presets); the values of each name in a file of ours
// beside it ("<name>.tpv"), so that retrieving a preset sets its values.
// Both files are replaced whole (temporary file and rename, mode 0600).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

inline constexpr int32_t presetrecordsize = 127;
inline constexpr int32_t presetnamemax = 118;

// The names of a preset file, in file order, up to its last whole record;
// a length byte past 118 is taken as 118.
std::vector<std::string> ParsePresetNames(std::string_view bytes);
// The file holding names (each cut to 118 characters).
std::string PresetFileBytes(const std::vector<std::string>& names);

// The values of one preset: per item of the list its index, kind and cells.
struct tpresetitem {
  int32_t index = 0, kind = 0;
  std::vector<int32_t> cells;
};
struct tpresetvalues {
  std::string name;
  std::vector<tpresetitem> items;
};
// The values file up to its last whole entry, and written back.
std::vector<tpresetvalues> ParsePresetValues(std::string_view bytes);
std::string PresetValuesBytes(const std::vector<tpresetvalues>& presets);
// The settable cells of a list (menus' and texts' addresses are not kept).
tpresetvalues PresetValuesOf(const tplginfo& r, std::string_view name);
// Sets the cells of items whose index and kind still match, each brought
// into its item's range.
void ApplyPresetValues(tplginfo& r, const tpresetvalues& values);

// The preset menu's item ids: "Save..." 1; "Retrieve" and "Delete" each a
// range of their own however many presets there are.
inline constexpr int32_t presetsaveitem = 1;
inline constexpr int32_t presetretrievebase = 0x10000;
inline constexpr int32_t presetdeletebase = 0x20000;
inline constexpr int32_t presetmenumax = 0xFFFF;  // names listed at most
struct tpresetchoice {
  int32_t action = 0;  // 0 none, 1 save, 2 retrieve, 3 delete
  int32_t index = 0;   // 0-based name of the list
};
tpresetchoice PresetMenuChoice(int32_t id, int32_t count);

// The preset file of an effect; empty when its name or category is not a
// single path component.
std::string PresetFilePath(int32_t effect);

// The "Preset" button of the effect dialog and its menu's actions.
void effect_preset();
void effect_preset_save();
void effect_preset_saverecord(int32_t effect, std::string_view name);
void effect_preset_loadrecord(int32_t effect, std::string_view name);
void effect_preset_deleterecord(int32_t effect, std::string_view name);

}  // namespace tobra
