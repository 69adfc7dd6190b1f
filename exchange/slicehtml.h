// slicehtml: the generated blocks of an image's HTML page. The table that
// puts the image together from its slice images (lines of kind 4) and the
// image maps of each slice (kind 3) are made again after every
// optimisation; the user's lines (kind 1) stay where they are. An image
// without a page gets the default one first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace tobra {

enum : int32_t { htmlkinduser = 1, htmlkindmap = 3, htmlkindtable = 4 };
inline constexpr int32_t htmllinemax = 251;

// Regenerates the table and map blocks of the image's page.
void WriteSliceHtml(int32_t image);
// A line of a kind at the end of the page.
void AppendHtmlLine(thtml& html, std::string_view text, int32_t kind);

// Text and attribute values from the user or from file names, escaped for
// HTML (&, <, >, " and ') with control bytes dropped; a path for src and
// href with its unsafe bytes percent-encoded as well (URLs the user typed
// keep their own escapes and reserved characters).
std::string HtmlEscape(std::string_view text);
std::string HtmlPath(std::string_view path);
std::string HtmlUrl(std::string_view url);

// The HTML attributes of a map's property strings, in their order (name,
// href, target, alt, class, style and the five event handlers).
inline constexpr int32_t areaattributecount = mapproperties;
extern const char* const areaattributenames[areaattributecount];
// " name="value"" appended to a tag, escaped (href as a URL); nothing for
// an empty value.
void AppendAreaAttribute(std::string& text, std::string_view name, std::string_view value);

// The lines of a generated text: at most htmllinemax bytes each, broken at
// the last space before the limit (between attributes), never inside one
// when a space exists.
std::vector<std::string> SplitHtmlLine(std::string_view text);

}  // namespace tobra
