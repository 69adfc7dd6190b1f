// The desktop's top bar: rows 0 to 18 of the screen above the work area.
// It holds the menu titles (drawn by the menu bar through MenuBarPaintHook)
// and, at its right end, the language box that opens the language chooser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// Rows of the bar: 0..17 filled, 18 the black line under it.
inline constexpr int32_t topbarheight = 19;

// The menu bar draws its titles into the bar (font 0, the bar already
// filled); nil while no menu bar exists.
extern void (*MenuBarPaintHook)();

// Width of the language box, kept for the main loop's click test: the box
// spans x = screen width - 1 - languageboxwidth .. screen width - 1.
extern int32_t languageboxwidth;

// Paints the whole bar: background, the language box, then the menu titles.
void RedrawDesktop();
// The language box's width for a text: 50, or the text's width plus 10
// when it is wider than 40 pixels (interface font 6).
int32_t LanguageBoxWidth(const std::string& text);
// The names the chooser offers: "English" and every Locale/*.mo catalogue,
// sorted by text.
std::vector<std::string> LanguageChoices();
// Takes a choice of the chooser: says a restart is needed and sets Locale
// ("English" clears it).
void ChooseLanguage(const std::string& choice);
// The language chooser: a pop-up menu under the box.
void language_change();

}  // namespace tobra
