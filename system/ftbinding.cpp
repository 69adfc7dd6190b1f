/*
 * Keeps one open module, one procedure table and one FreeType handle for the whole program.
 * LoadFreeType fills the table but leaves FreeTypeLibrary nil; the library has to be started
 * through the table before OpenFontFace, which calls through both unchecked. Calling LoadFreeType
 * again under the same soname reuses the open module and resolves the names afresh.
 */
#include "system/ftbinding.h"

#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

tfreetypeprocs freetype = {};
FT_Library FreeTypeLibrary = nullptr;
std::string freetypesoname = "libfreetype.so.6";
int64_t freetypefaceopens = 0;
bool (*loadfreetypehook)() = LoadFreeType;

namespace {

tmodule freetypemodule = nullptr;
std::string loadedsoname;  // the file freetypemodule was opened from

// P is deduced from the slot, so the cast takes the signature declared in the table.
template <class P>
bool Resolve(P& slot, const char* name) {
  slot = reinterpret_cast<P>(GetModuleSymbol(freetypemodule, name));
  if (slot == nullptr) debuglog(std::string(" Failed to load symbol ") + name);
  return slot != nullptr;
}

}  // namespace

bool LoadFreeType() {
  // FT_Done_FreeType lives inside the module, so it has to run before FreeModule unmaps its code.
  if (freetypemodule != nullptr && loadedsoname != freetypesoname) {
    // Another library named: faces of the old one must not outlive it.
    if (FreeTypeLibrary != nullptr && freetype.FT_Done_FreeType != nullptr)
      freetype.FT_Done_FreeType(FreeTypeLibrary);
    FreeTypeLibrary = nullptr;
    freetype = {};
    FreeModule(freetypemodule);
  }
  // A failed open leaves the module nil, so the next call tries again.
  if (freetypemodule == nullptr) {
    freetypemodule = LoadModuleStr(freetypesoname);
    loadedsoname = freetypesoname;
  }
  if (freetypemodule == nullptr) {
    debuglog(" Error loading TrueType engine...");
    return false;
  }
  tfreetypeprocs p = {};
  // The && chain stops at the first missing name, so a failure logs one symbol; the module stays
  // open.
  const bool found =
      Resolve(p.FT_Init_FreeType, "FT_Init_FreeType") &&
      Resolve(p.FT_Done_FreeType, "FT_Done_FreeType") && Resolve(p.FT_New_Face, "FT_New_Face") &&
      Resolve(p.FT_New_Memory_Face, "FT_New_Memory_Face") &&
      Resolve(p.FT_Open_Face, "FT_Open_Face") && Resolve(p.FT_Done_Face, "FT_Done_Face") &&
      Resolve(p.FT_Set_Char_Size, "FT_Set_Char_Size") &&
      Resolve(p.FT_Set_Pixel_Sizes, "FT_Set_Pixel_Sizes") &&
      Resolve(p.FT_Load_Glyph, "FT_Load_Glyph") && Resolve(p.FT_Load_Char, "FT_Load_Char") &&
      Resolve(p.FT_Set_Transform, "FT_Set_Transform") &&
      Resolve(p.FT_Render_Glyph, "FT_Render_Glyph") &&
      Resolve(p.FT_Get_Kerning, "FT_Get_Kerning") &&
      Resolve(p.FT_Get_Glyph_Name, "FT_Get_Glyph_Name") &&
      Resolve(p.FT_Select_Charmap, "FT_Select_Charmap") &&
      Resolve(p.FT_Set_Charmap, "FT_Set_Charmap") &&
      Resolve(p.FT_Get_Char_Index, "FT_Get_Char_Index") &&
      Resolve(p.FT_Attach_File, "FT_Attach_File");
  // A half-resolved table would call through nil later: all or nothing.
  freetype = found ? p : tfreetypeprocs{};
  return found;
}

FT_Error OpenFontFace(const std::string& path, FT_Long index, FT_Face* face) {
  // Counted before the call, so failed opens count too.
  ++freetypefaceopens;
  return freetype.FT_New_Face(FreeTypeLibrary, path.c_str(), index, face);
}

}  // namespace tobra
