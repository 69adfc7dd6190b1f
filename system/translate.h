// The translation catalogue: our own reader of GNU gettext message
// catalogues (.mo), and the look-up that turns a built-in message text into
// the chosen language. Texts are looked up by their built-in wording, so a
// catalogue made for any version keeps translating the texts it knows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tobra {

using tmessagecatalogue = std::unordered_map<std::string, std::string>;

// The catalogue in use (empty: the built-in language).
extern tmessagecatalogue messagecatalogue;

// Largest catalogue file read; real ones are a few hundred kilobytes.
inline constexpr std::size_t catalogue_maxbytes = 16u << 20;

// Parses the bytes of a .mo file (either byte order). The file is hostile
// input: the string count and every offset and length are checked against
// the bytes present, and each string must end inside the file. Plural
// entries keep their first form; the header entry (empty original) and empty
// translations are left out. On failure false with the reason in error.
[[nodiscard]] bool ParseMessageCatalogue(const uint8_t* data, std::size_t size,
                                         tmessagecatalogue& out, std::string& error);
// Reads the file and makes it the catalogue in use; false (logged, the
// catalogue in use unchanged) when it cannot be read or is damaged.
bool LoadMessageCatalogue(std::string_view path);

// The translation of a built-in text, or the text itself.
std::string_view TranslateText(std::string_view text);

}  // namespace tobra
