// Shared set-up for the drawing-core tests: real SDL software surfaces in
// every screen format, installed as the screen the way setscreenmode does,
// and a private data folder so the debug log can be read back.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tobra {

struct tdepthcase {
  const char* name;
  int32_t bits;  // SDL bits per pixel
  uint32_t rmask, gmask, bmask;
  int32_t depth;  // expected screendepth
  int32_t isrgb, isrgbendian;
};

// 8, 15, 16, 32 bits in every channel order the drawing core supports.
const std::vector<tdepthcase>& DepthCases();
std::string DepthCaseName(const tdepthcase& c);
// Test names and failure messages show the case by its name, not its bytes.
inline void PrintTo(const tdepthcase& c, std::ostream* os) { *os << c.name; }

// A surface of the format (the 8-bit one carries the fixed palette).
SDL_Surface* MakeSurface(const tdepthcase& c, int32_t w, int32_t h);
// Installs the surface as the screen: format facts, SetDrawRoutines,
// SetDrawTarget, PrepareScreenBuffer and the dithering tables.
void InstallScreen(SDL_Surface* s);
// Frees the rubber bands, dither tables and screen state (not the surface).
void UninstallScreen();

// Fills the surface's pixels with a fixed pseudo-random pattern.
void Scribble(SDL_Surface* s, uint32_t seed);
// The raw device colour at (x, y), read from the surface's bytes.
uint32_t RawPixel(SDL_Surface* s, int32_t x, int32_t y);
// A byte copy of the surface's pixel rows (pitch included).
std::vector<uint8_t> Snapshot(SDL_Surface* s);
// "" when the surface equals the snapshot, else the first differing pixels.
std::string DiffFromSnapshot(SDL_Surface* s, const std::vector<uint8_t>& snap);

// Points XDG_DATA_HOME at a fresh temporary folder and restarts the log.
void UsePrivateLog();
// Every log line written since UsePrivateLog, header excluded.
std::vector<std::string> LogLines();
bool LogHas(const std::string& line);

// Records the screen updates (x, y, w, h) instead of showing them.
struct tupdate {
  int32_t x, y, w, h;
  bool operator==(const tupdate&) const = default;
};
extern std::vector<tupdate> updates;
void RecordUpdates();

}  // namespace tobra
