// Shared by the interface drawing tests: a 32-bit software drawing target
// and a small synthetic interface font whose glyphs are easy to probe.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tobra::testsupport {

// Points the data and configuration folders at a private temporary folder,
// so that nothing a test logs reaches the real home folder.
void UsePrivateDataHome();

// Makes a 32-bit surface (0x00RRGGBB) of that size the drawing target, with
// the routine table filled for it, cleared to the colour.
struct DrawSurface {
  SDL_Surface* surface = nullptr;
  DrawSurface(int32_t width, int32_t height, uint32_t fill = 0);
  ~DrawSurface();
  DrawSurface(const DrawSurface&) = delete;
  DrawSurface& operator=(const DrawSurface&) = delete;
  uint32_t At(int32_t x, int32_t y) const;  // 0x00RRGGBB
  void Fill(uint32_t colour);
  // Writes the surface as a BMP (for a person to look at).
  bool Save(const std::string& path) const;
};

// Font bytes: face f has glyphs for code points 32 .. 32 + counts[f] - 1;
// every glyph but the blank is a solid block `width` wide and 7 rows high
// sitting on the baseline (top -7), advance width + 1. Glyph "i" (0x69) is
// one column of coverage 128, to probe blending.
std::vector<uint8_t> SyntheticFontBytes(const int32_t counts[9], int32_t width);
// Writes the bytes to a file in a fresh temporary folder and loads them.
bool LoadSyntheticFont(const std::vector<uint8_t>& bytes);
// The generated font of the build's program folder.
std::string ProgramFontPath();

}  // namespace tobra::testsupport
