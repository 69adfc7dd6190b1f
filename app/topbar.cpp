/*
 * Paints the desktop's top bar and runs the language chooser opened from it. RedrawDesktop sizes
 * the language box from the current Locale, stores that width in languageboxwidth, and calls the
 * menu hook last. language_change shows the names from LanguageChoices in a menu and passes the
 * picked one to ChooseLanguage, which updates Locale without repainting the bar. An empty Locale
 * stands for English throughout.
 */
#include "app/topbar.h"

#include <algorithm>

#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "system/translate.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/menus.h"

namespace tobra {

void (*MenuBarPaintHook)() = nullptr;
int32_t languageboxwidth = 50;

namespace {

constexpr const char* r_tob_sys_language_s1 =
    "You will need to restart %s to apply your new locale: %s";
constexpr int32_t languagefont = 6;

std::string LanguageText() { return Locale.empty() ? std::string("English") : Locale; }

}  // namespace

int32_t LanguageBoxWidth(const std::string& text) {
  const int32_t kept = currentfont;
  currentfont = languagefont;
  const int32_t width = TextWidth(text);
  currentfont = kept;
  // The two cases meet without a jump: 40 pixels of text give 50, 41 give 51.
  return width > 40 ? width + 10 : 50;
}

void RedrawDesktop() {
  // Returning here leaves languageboxwidth at its previous value.
  if (videoopen == 0 || screenwidth <= 0) return;
  const int32_t r = screenwidth - 1;
  bar(0, 0, r, topbarheight - 2, DesktopColor);
  LightenHLine(0, r, 0, 45);
  DarkenHLine(0, r, topbarheight - 2, 45);
  hline(0, r, topbarheight - 1, rgbtocolor(0, 0, 0));

  // The language box at the right end.
  const std::string text = LanguageText();
  languageboxwidth = LanguageBoxWidth(text);
  currentfont = languagefont;
  DrawTextCentered(r - languageboxwidth / 2, 4, text, Window_TextColor);
  // Font 0 must be back before the hook below draws the titles.
  currentfont = 0;
  // With a 1920-pixel screen and a 50-pixel box, the dark line is at x = 1868 and the light one at
  // 1869.
  DarkenVLine(r - languageboxwidth - 1, 1, 16, desktopshade2);
  LightenVLine(r - languageboxwidth, 1, 16, desktopshade2);

  // The menu titles, left of the box.
  if (MenuBarPaintHook != nullptr) MenuBarPaintHook();
}

std::vector<std::string> LanguageChoices() {
  std::vector<std::string> names{"English"};
  tfindrec rec;
  // "de.mo" is offered as "de"; a file named only ".mo" is skipped.
  for (FindFirstEntry(programfolder + "/Locale/*.mo", findfiles, rec); findresult == 0;
       FindNextEntry(rec))
    if (rec.name.size() > 3) names.push_back(rec.name.substr(0, rec.name.size() - 3));
  FindEnd(rec);
  std::sort(names.begin(), names.end());
  return names;
}

void ChooseLanguage(const std::string& choice) {
  message("#" + FormatMsg2(TranslateText(r_tob_sys_language_s1), "Tobra", choice));
  Locale = choice == "English" ? std::string() : choice;
}

void language_change() {
  const std::vector<std::string> names = LanguageChoices();
  NewMenu();
  for (const std::string& name : names) AddMenuItem(name, 0);
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(mousex, 20, menu, result, 0);
  FreeMenu(menu);
  // Results count from 1 in the order of names, so 1 picks names[0]; the initial 0 changes
  // nothing.
  if (result >= 1 && result <= static_cast<int32_t>(names.size()))
    ChooseLanguage(names[static_cast<size_t>(result) - 1]);
}

}  // namespace tobra
