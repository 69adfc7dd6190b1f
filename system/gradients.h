// The gradient library: records the gradient loader fills at start-up and
// the gradient tool, its picker and the editor read and edit.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr int32_t maxgradientstops = 16;
inline constexpr int32_t maxgradients = 64;

// Where a stop's colour comes from.
inline constexpr uint8_t gradsourcestored = 0;
inline constexpr uint8_t gradsourceforeground = 1;
inline constexpr uint8_t gradsourcebackground = 2;

struct tgradpoint {
  int8_t position;  // percent 0..100 along the gradient
  uint8_t red, green, blue;
  uint8_t transparency;  // 0 opaque .. 255 fully transparent
  uint8_t source;        // gradsource*
};

struct tgradient {
  std::string name;   // shown name
  std::string file;   // file name in the Gradients folder; empty for the built-ins
  uint8_t count = 0;  // stops used, 2..maxgradientstops
  bool reversed = false;
  tgradpoint stops[maxgradientstops] = {};
};

// Entries 1 and 2 are the built-in gradients; ActiveGradient (a key) picks
// entry n as GradientTable[n - 1].
extern std::vector<tgradient> GradientTable;

// A gradient file's text (line 1 the name, line 2 the stop count, a line per
// stop: position, red, green, blue, transparency as three digits each, then
// " F" or " B" for a stop in the foreground or background colour). At most
// maxgradientstops are kept; a count beyond the lines present is cut to
// them. The record is cleared first and keeps the whole file name.
tgradient ParseGradientText(std::string_view text, const std::string& file);
// The text the gradient file of g holds, CR LF line ends.
std::string GradientFileText(const tgradient& g);
// Writes the paint colours into every stop that follows them.
void ApplyGradientColors(const uint8_t foreground[3], const uint8_t background[3]);
// Start-up: the two built-ins, then the Gradients folder's "*.grd" files
// sorted by name (a file of fewer than two stops is skipped with a log
// line); lowers ActiveGradient to the count, applies the colours.
void init_gradients();

}  // namespace tobra
