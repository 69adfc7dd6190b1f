// Swatches, keyboards and locales: the start-up loaders of the named colour
// sets (*.tsw, CIE L*a*b* colours) of the swatch panel and the colour
// picker, the keyboard definitions (*.key) the text tool remaps typed
// characters with (dead keys for accents), and the list of locale files.
// The program reads these files and never writes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

struct tmenu;

// ---- Swatch files ----
inline constexpr size_t swatchheadersize = 256;
inline constexpr size_t swatchcolorsize = 44;
inline constexpr char swatchsignature[4] = {'T', 'S', 'W', '>'};

struct tswatchcolor {
  std::string name;           // at most 31 characters
  float L = 0, a = 0, b = 0;  // D50 Lab
};
struct tswatch {
  std::string name;  // at most 239 characters
  std::vector<tswatchcolor> colors;
};
// Sorted by name.
extern std::vector<tswatch> SwatchTable;
// One item per set in table order, or a disabled "none".
extern tmenu* SwatchMenu;

// A swatch file's bytes: false for a wrong signature or version, or when
// the colour count is negative or names more records than the bytes hold.
bool ParseSwatchFile(const uint8_t* data, size_t size, tswatch& out);
// Reads every *.tsw of the Gradients folder.
void init_swatches();

// ---- Keyboards and locales ----
struct tkeyboard_key {
  int32_t typed = 0, produced = 0;
  std::string label;  // at most 23 characters: an accent name makes a dead key
};
struct tkeyboard {
  std::vector<tkeyboard_key> keys;  // in file order
};
// One per *.key of the system folder, in name order; ActiveKeyboard n is
// KeyboardTable[n - 1], 0 none.
extern std::vector<tkeyboard> KeyboardTable;
extern tmenu* KeyboardMenu;
extern int32_t ActiveKeyboard;
extern tmenu* LocaleMenu;
extern bool localesfound;

// The key lines of a keyboard file: lines that start with "0".
void ParseKeyboardText(std::string_view text, tkeyboard& out);
// Whether a key's label names an accent (the key is a dead key).
bool IsDeadKeyLabel(std::string_view label);
void init_locales();

// Frees the tables and menus (shutdown, tests).
void FreeSwatchesAndKeyboards();

}  // namespace tobra
