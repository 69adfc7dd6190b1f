/*
 * Gives the interface drawing tests a 32-bit target and a font whose pixels can be worked out by
 * hand. DrawSurface sets the global depth, channel order and routines before it becomes the
 * drawing target, and At reads the result back. SyntheticFontBytes builds a font file in memory,
 * and LoadSyntheticFont passes it through a real file, so that tests use the same loader as the
 * program.
 */
#include "platform/tests/caspeno_font_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_target.h"
#include "platform/tests/scratch_support.h"

namespace tobra::testsupport {

void UsePrivateDataHome() {
  // The folder is made once per process, but the environment is set at each call.
  static const std::string dir = MakeScratchFolder("tobra-drawtest");
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

DrawSurface::DrawSurface(int32_t width, int32_t height, uint32_t fill) {
  UsePrivateDataHome();
  // Depth and channel order are set before the tables and routines are built, and match the masks
  // of the surface below.
  screendepth = 32;
  IsRGB = 0;
  IsRGBEndian = 0;
  InitBlendTables();
  SetDrawRoutines();
  surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SetDrawTarget(surface);
  Fill(fill);
}

DrawSurface::~DrawSurface() { SDL_FreeSurface(surface); }

uint32_t DrawSurface::At(int32_t x, int32_t y) const {
  const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  // Drops the unused top byte, so that comparisons see colour alone.
  return v & 0xFFFFFF;
}

void DrawSurface::Fill(uint32_t colour) {
  for (int32_t y = 0; y < surface->h; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int32_t x = 0; x < surface->w; ++x) std::memcpy(row + 4 * x, &colour, 4);
  }
}

bool DrawSurface::Save(const std::string& path) const {
  return SDL_SaveBMP(surface, path.c_str()) == 0;
}

namespace {
void Put32(std::vector<uint8_t>& out, int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
void PutF(std::vector<uint8_t>& out, float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  Put32(out, v);
}
}  // namespace

// Nine 16-byte headers come first, then for each face its 32-byte glyph records and its bitmap.
// Offsets count from the face's own bitmap: with width 4, glyph 1 starts at 0 and glyph 2 at 28.
std::vector<uint8_t> SyntheticFontBytes(const int32_t counts[9], int32_t width) {
  std::vector<uint8_t> header, body;
  for (int f = 0; f < 9; ++f) {
    std::vector<uint8_t> bits;
    std::vector<uint8_t> glyphs;
    for (int32_t i = 0; i < counts[f]; ++i) {
      const int32_t cp = i + 32;
      int32_t w = width, h = 7, off = static_cast<int32_t>(bits.size());
      uint8_t ink = 255;
      // The blank has no pixels but still advances by width + 1.
      if (i == 0) w = h = off = 0;
      if (cp == 'i') {
        w = 1;
        ink = 128;
      }
      for (int32_t k = 0; k < w * h; ++k) bits.push_back(ink);
      Put32(glyphs, w);
      Put32(glyphs, h);
      Put32(glyphs, off);
      // Seven rows from -7 end just above the baseline.
      Put32(glyphs, -7);
      PutF(glyphs, static_cast<float>(width + 1));
      PutF(glyphs, 0.0f);
      Put32(glyphs, 0);
      Put32(glyphs, 0);
    }
    Put32(header, 0);
    Put32(header, counts[f]);
    Put32(header, 0);
    Put32(header, static_cast<int32_t>(bits.size()));
    body.insert(body.end(), glyphs.begin(), glyphs.end());
    body.insert(body.end(), bits.begin(), bits.end());
  }
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

bool LoadSyntheticFont(const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "tobra-font-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return false;
  const fs::path file = fs::path(tmpl) / "unicx86.dat";
  {
    // The block closes the stream, so the bytes are on disk before the font is loaded.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const bool ok = LoadInterfaceFont(file.string());
  fs::remove_all(tmpl);
  return ok;
}

std::string ProgramFontPath() {
  if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR"))
    return std::string(dir) + "/unicx86.dat";
  // Test programs sit in <build>/tests, the program folder is <build>/bin.
  std::error_code error;
  // A failed lookup does not throw: the path is then empty and the result is the relative
  // bin/unicx86.dat.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return (exe.parent_path().parent_path() / "bin" / "unicx86.dat").string();
}

}  // namespace tobra::testsupport
