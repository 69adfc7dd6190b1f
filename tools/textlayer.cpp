#include "tools/textlayer.h"

namespace tobra {

topentext OpenText;
uint32_t (*deadkeynexthook)() = nullptr;
void (*textredrawwindowhook)(int32_t image) = nullptr;

int32_t CreateTextLayer(int32_t) { return 0; }
void BeginNewText(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
bool TextRecordSound(int32_t, int32_t, std::string&) { return false; }
bool TakeOverText(int32_t, int32_t) { return false; }
void StoreOpenText() {}
void EndOpenText() {}
void MeasureCharacter(int32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t, bool) {}
bool InsertCharacter(int32_t, int32_t, uint32_t, int32_t, bool) { return false; }
int32_t InsertTextUtf8(int32_t, int32_t, std::string_view, int32_t) { return 0; }
void EraseCharacter(int32_t, int32_t, int32_t) {}
void RestyleCharacters(int32_t, int32_t, int32_t, int32_t) {}
bool GlyphsOverlap(const ttextobj&, const ttextobj&) { return false; }
void FindingOverlappedGlyphs(int32_t, int32_t, int32_t&, int32_t&) {}
void ClearCharacters(int32_t, int32_t, int32_t, int32_t, bool, bool) {}
void ClearTextArea(int32_t, int32_t, int32_t, int32_t) {}
void ResetTextLayerPixels(int32_t, int32_t) {}
int32_t NearestCharacter(int32_t, int32_t) { return 0; }
uint32_t UnicodeGlyphSearch(std::string_view) { return 0; }
bool HasTextSelection() { return false; }
void ClearTextSelection(int32_t) {}

}  // namespace tobra
