// The FreeType binding: the library is opened at run time by its soname and
// its functions are resolved by name into one table, so a machine without
// it still runs (text functions off) and the missing road stays testable.
// The font scan starts the library; the text tool uses the same handle.
#pragma once
#include <cstdint>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tobra {

// The procedures, in the order they are resolved.
struct tfreetypeprocs {
  FT_Error (*FT_Init_FreeType)(FT_Library* library);
  FT_Error (*FT_Done_FreeType)(FT_Library library);
  FT_Error (*FT_New_Face)(FT_Library library, const char* path, FT_Long index, FT_Face* face);
  FT_Error (*FT_New_Memory_Face)(FT_Library library, const FT_Byte* base, FT_Long size,
                                 FT_Long index, FT_Face* face);
  FT_Error (*FT_Open_Face)(FT_Library library, const FT_Open_Args* args, FT_Long index,
                           FT_Face* face);
  FT_Error (*FT_Done_Face)(FT_Face face);
  FT_Error (*FT_Set_Char_Size)(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt xdpi,
                               FT_UInt ydpi);
  FT_Error (*FT_Set_Pixel_Sizes)(FT_Face face, FT_UInt width, FT_UInt height);
  FT_Error (*FT_Load_Glyph)(FT_Face face, FT_UInt glyph, FT_Int32 flags);
  FT_Error (*FT_Load_Char)(FT_Face face, FT_ULong code, FT_Int32 flags);
  void (*FT_Set_Transform)(FT_Face face, FT_Matrix* matrix, FT_Vector* delta);
  FT_Error (*FT_Render_Glyph)(FT_GlyphSlot slot, FT_Render_Mode mode);
  FT_Error (*FT_Get_Kerning)(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt mode,
                             FT_Vector* kerning);
  FT_Error (*FT_Get_Glyph_Name)(FT_Face face, FT_UInt glyph, FT_Pointer buffer, FT_UInt size);
  FT_Error (*FT_Select_Charmap)(FT_Face face, FT_Encoding encoding);
  FT_Error (*FT_Set_Charmap)(FT_Face face, FT_CharMap charmap);
  FT_UInt (*FT_Get_Char_Index)(FT_Face face, FT_ULong code);
  FT_Error (*FT_Attach_File)(FT_Face face, const char* path);
};
inline constexpr int32_t freetypeprocedurecount = 18;

extern tfreetypeprocs freetype;
// The library handle, nil until the font scan starts the library.
extern FT_Library FreeTypeLibrary;
// The library file LoadFreeType opens (tests name a missing one).
extern std::string freetypesoname;
// Faces opened through OpenFontFace since start-up (a start that reads the
// font caches opens none).
extern int64_t freetypefaceopens;

// Opens the library once and resolves the procedures in order: false (and
// " Error loading TrueType engine..." or " Failed to load symbol <name>"
// logged, nothing resolved) when the file or a name is missing.
bool LoadFreeType();
// The loader the font scan calls; tests put a failing one in its place.
extern bool (*loadfreetypehook)();
// FT_New_Face on FreeTypeLibrary, counted.
FT_Error OpenFontFace(const std::string& path, FT_Long index, FT_Face* face);

// 26.6 fixed point and four-character tags.
inline int32_t F26Dot6ToInt(int32_t v) { return v >> 6; }
inline float F26Dot6ToFloat(int32_t v) { return float(v) / 64.0f; }
inline uint32_t FtMakeTag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

}  // namespace tobra
