/*
 * Builds SDL surfaces in the tested pixel formats, makes one of them the drawing core's screen,
 * and reads back what drawing left in pixels, log and update calls. A test makes a surface,
 * installs it, draws, then uninstalls the screen before freeing the surface, which stays the
 * caller's. The screen state is global, so one surface is installed at a time. To check log lines,
 * UsePrivateLog must run before the code that writes them, because LogLines returns what follows
 * its marker.
 */
#include "platform/tests/caspeno_draw_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/tests/scratch_support.h"

namespace tobra {

std::vector<tupdate> updates;

const std::vector<tdepthcase>& DepthCases() {
  // Tests pick rows by index, so a new format belongs at the end. The 15-bit rows also ask SDL for
  // 16 bits; their five-bit green mask tells them apart.
  static const std::vector<tdepthcase> cases = {
      {"8", 8, 0, 0, 0, 8, 0, 0},
      {"15", 16, 0x7C00, 0x03E0, 0x001F, 15, 0, 0},
      {"15rgb", 16, 0x001F, 0x03E0, 0x7C00, 15, 1, 0},
      {"16", 16, 0xF800, 0x07E0, 0x001F, 16, 0, 0},
      {"16rgb", 16, 0x001F, 0x07E0, 0xF800, 16, 1, 0},
      {"32", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 32, 0, 0},
      {"32rgb", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 32, 1, 0},
      {"32endian", 32, 0x0000FF00, 0x00FF0000, 0xFF000000, 32, 0, 1},
  };
  return cases;
}

std::string DepthCaseName(const tdepthcase& c) { return std::string("bits") + c.name; }

SDL_Surface* MakeSurface(const tdepthcase& c, int32_t w, int32_t h) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, c.bits, c.rmask, c.gmask, c.bmask, 0);
  if (s != nullptr && c.bits == 8) {
    SDL_Color pal[256];
    for (int r = 0; r < 8; ++r)
      for (int g = 0; g < 8; ++g)
        for (int b = 0; b < 4; ++b) {
          SDL_Color& e = pal[r * 32 + g * 4 + b];
          // Rounds r * 255 / 7 to the nearest integer: r = 2 gives 1027 / 14 = 73, where the exact
          // value is 72.86. Blue needs no rounding, since 255 / 3 is 85.
          e.r = static_cast<Uint8>((r * 255 * 2 + 7) / 14);
          e.g = static_cast<Uint8>((g * 255 * 2 + 7) / 14);
          e.b = static_cast<Uint8>(b * 85);
          e.unused = 0;
        }
    SDL_SetColors(s, pal, 0, 256);
  }
  return s;
}

void InstallScreen(SDL_Surface* s) {
  InitBlendTables();
  InstallScreenSurface(s);
  // Comes last because screendepth must already describe the new surface.
  InitializeRealtimeDithering(screendepth);
}

void UninstallScreen() {
  DiscardRubberBands();
  FreeRealtimeDithering();
  ClearVisibleRects();
  screensurface = nullptr;
  drawtarget = nullptr;
  bytesperpixel = 0;
  // An empty function rather than none keeps the hook callable after the screen is gone.
  screenupdatehook = [](int32_t, int32_t, int32_t, int32_t) {};
}

void Scribble(SDL_Surface* s, uint32_t seed) {
  auto* p = static_cast<uint8_t*>(s->pixels);
  // The same seed gives the same bytes, and the added 1 keeps seed 0 from starting at zero: its
  // first byte is 60. The loop fills the row padding too.
  uint32_t v = seed * 2654435761u + 1;
  for (int32_t i = 0; i < s->pitch * s->h; ++i) {
    v = v * 1664525u + 1013904223u;
    p[i] = static_cast<uint8_t>(v >> 24);
  }
}

uint32_t RawPixel(SDL_Surface* s, int32_t x, int32_t y) {
  const int bpp = s->format->BytesPerPixel;
  const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * bpp;
  uint32_t v = 0;
  // Lowest byte first, whatever the pixel size: bytes FE F7 read as 0xF7FE.
  for (int i = 0; i < bpp; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

std::vector<uint8_t> Snapshot(SDL_Surface* s) {
  const auto* p = static_cast<const uint8_t*>(s->pixels);
  return std::vector<uint8_t>(p, p + s->pitch * s->h);
}

std::string DiffFromSnapshot(SDL_Surface* s, const std::vector<uint8_t>& snap) {
  const int bpp = s->format->BytesPerPixel;
  std::ostringstream out;
  int shown = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const uint8_t* now = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * bpp;
      // The count rises only at a differing pixel, and the first five are listed. Offsets use the
      // surface's pitch, so the snapshot must come from a surface of the same layout.
      if (std::memcmp(now, snap.data() + y * s->pitch + x * bpp, bpp) != 0 && shown++ < 5)
        out << "(" << x << "," << y << ") ";
    }
  return out.str();
}

namespace {
std::string logroot;
}

void UsePrivateLog() {
  if (logroot.empty()) logroot = testsupport::MakeScratchFolder("caspeno-test");
  // Again at every test: the environment is put back after each one, and
  // the log removed below must be this folder's, never the shared one that
  // other test programs write.
  setenv("XDG_DATA_HOME", (logroot + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (logroot + "/config").c_str(), 1);
  setenv("TMPDIR", logroot.c_str(), 1);
  const std::string path = DebugLogPath();
  if (!path.empty()) std::filesystem::remove(path);
  ResetDebugLog();
  debuglog("-- test --");
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::ifstream in(DebugLogPath());
  std::string line;
  bool started = false;
  while (std::getline(in, line)) {
    // The carriage return goes first, or the marker below would not match. The marker is tested
    // after the push, so it is not returned itself.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (started) lines.push_back(line);
    if (line == "-- test --") started = true;
  }
  return lines;
}

bool LogHas(const std::string& line) {
  for (const std::string& l : LogLines())
    if (l == line) return true;
  return false;
}

void RecordUpdates() {
  updates.clear();
  screenupdatehook = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    updates.push_back(tupdate{x, y, w, h});
  };
}

}  // namespace tobra
