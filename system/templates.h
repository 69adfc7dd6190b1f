// The template library: the ready-made documents the new-image dialog
// offers (name, size with units, resolution, background colour or picture,
// animation, comment, guides), read from the *.ttm files of the Templates
// folder at start-up.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"  // guidehorizontal, guidevertical

namespace tobra {

inline constexpr int32_t maxtemplates = 128;
// Guides a template may carry; later ones in a file are dropped.
inline constexpr int32_t maxtemplateguides = 256;

// Unit codes, the same for the file, the editor and the new image: 0
// pixels, k the k-th unit of the measurement units' table (a sign no unit
// has reads as pixels). A unit option list's item is the code plus one.
struct ttemplateguiderec {
  int32_t orientation = guidehorizontal;
  int32_t unit = 0;
  float position = 0;
};

struct ttemplate {
  std::string name;  // at most 31 characters
  int32_t width = 0, height = 0, dpi = 0, frames = 0;
  int32_t widthunit = 0, heightunit = 0;
  int32_t red = 255, green = 255, blue = 255;
  bool animation = false;
  std::string contentimage;  // at most 31 characters, a plain file name
  std::string comment;       // at most 255 characters
  std::vector<ttemplateguiderec> guides;
};

// At most maxtemplates, sorted by name.
extern std::vector<ttemplate> TemplateTable;

// The value parsers of the loader.
// Key (before the first "=", upper-cased and trimmed) and value (after it,
// as it stands); a line without "=" gives two empty texts.
void SplitKeyValue(std::string_view line, std::string& key, std::string& value);
// "21;cm": 21 and the unit whose first sign is cm (any case, the last of
// several); "800": 800 in pixels; an empty value gives 0 and leaves the
// unit. Text that is not a whole int32 gives 0.
int32_t ParseValueUnit(std::string_view value, int32_t& unit);
// "r,g,b"; a part that does not parse is 0; each clamped to 0..255.
void str2rgb(std::string_view value, int32_t& r, int32_t& g, int32_t& b);
bool ParseTemplateBool(std::string_view value);

// One template file's text.
void ParseTemplateText(std::string_view text, ttemplate& out);
// A name that stays inside the template folder: no folder separators, not
// "." or "..", no control characters.
bool PlainTemplateFileName(std::string_view name);
// The file text of a template, read back by ParseTemplateText to the same
// record (guide positions rounded to whole numbers).
std::string TemplateText(const ttemplate& t);
// Writes the template as name in the template folder (".ttm" appended
// when missing), replacing an old file only once complete; false when the
// name is not plain or the file could not be written.
bool SaveTemplateFile(const ttemplate& t, std::string_view name);
void init_templates();

}  // namespace tobra
