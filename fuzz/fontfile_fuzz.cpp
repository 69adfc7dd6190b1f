// Feeds bytes to the font library as a font file (TrueType, OpenType or
// Type 1: the library tells them by their content), opened, sized and
// selected as the text tool does, and its glyphs rendered into the glyph
// cache in every anti-aliasing mode. Every glyph the cache keeps holds
// exactly its rows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/os_files.h"
#include "system/ftbinding.h"
#include "tools/fontlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const std::string path = [] {
    if (!LoadFreeType() || freetype.FT_Init_FreeType(&FreeTypeLibrary) != 0) std::abort();
    return GetTempFolder() + "/fuzz-" + std::to_string(getpid()) + ".ttf";
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  FT_Face face = nullptr;
  if (OpenFontFace(path, 0, &face) != 0 || face == nullptr) {
    std::remove(path.c_str());
    return 0;
  }
  if (freetype.FT_Set_Char_Size(face, 0, 24 * 64, 72, 72) == 0) {
    freetype.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const uint32_t codes[] = {'A', 'g', 0xE9, 0x20AC, ' '};
    for (int32_t mode = textaliasnone; mode <= textaliasbest; ++mode) {
      FontCacheInit(256 * 1024);  // each mode renders afresh
      for (const uint32_t code : codes) {
        const int32_t slot =
            FontCacheLookup(face, freetype.FT_Get_Char_Index(face, code), GlyphLoadFlags(mode));
        if (slot == 0) continue;
        const tfontcacheentry& e = FontCacheEntry(slot);
        const size_t rowbytes = size_t(e.pitch < 0 ? -int64_t(e.pitch) : e.pitch);
        if (e.bitmap.size() != size_t(e.rows) * rowbytes) std::abort();
      }
    }
  }
  FontCacheDestroy();
  freetype.FT_Done_Face(face);
  std::remove(path.c_str());
  return 0;
}
