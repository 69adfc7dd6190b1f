// The gradient library: records the gradient loader fills at start-up and
// the gradient tool, its picker and the editor read and edit.
#pragma once
#include <cstdint>
#include <string>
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

}  // namespace tobra
