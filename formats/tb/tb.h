// The native layered format module (tb): every layer with its pixels at the
// image's own layout, masks, live effects, the selection, the image record,
// its profile and HTML text, in one gzip stream of little-endian records.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadImageFile(int32_t n);
void WriteTob(int32_t n);
void TbAbout(int32_t n);

// The text scramble of names and notes, keyed by the format's key.
std::string ScrambleString(const std::string& text, const std::string& key);
std::string UnscrambleString(const std::string& text, const std::string& key);
// The four-character key of a blend mode, four zero bytes for a mode
// without one; the mode of a key, 0 when the key is not in the table.
void BlendModeKey(int32_t mode, char key[4]);
int32_t BlendModeFromKey(const char key[4]);

}  // namespace tobra
