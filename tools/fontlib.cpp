#include "tools/fontlib.h"

namespace tobra {

tfontcache FontCache;
bool (*substitutefonthook)(int32_t, std::string&, std::string&) = nullptr;

int32_t GlyphLoadFlags(int32_t) { return 0; }
int32_t image_text_addfont(int32_t, std::string_view, int32_t, int32_t) { return 0; }
int32_t AddCurrentStyleFont(int32_t) { return 0; }
bool ReloadFonts(int32_t) { return false; }
void CloseTextFonts() {}
bool image_text_substitutefont(int32_t) { return false; }
void FontCacheInit(int64_t) {}
int32_t FontCacheLookup(FT_Face, uint32_t, int32_t) { return 0; }
const tfontcacheentry& FontCacheEntry(int32_t slot) { return FontCache.entries[size_t(slot - 1)]; }
void FontCacheDestroy() {}
std::string FontCacheReport() { return {}; }
void FontLibUnitInit() {}

}  // namespace tobra
