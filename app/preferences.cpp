/*
 * Builds and runs the preferences window, whose controls mostly write straight into the program's
 * settings while it is open. Opening takes a snapshot of those settings and builds the menus;
 * Cancel copies the snapshot back, while Apply keeps the edits, takes over the values edited in
 * copies (two texts and the spelling language) and refreshes what is derived from the settings.
 * One page number, shared by the page list and the tabs, decides which page shows. Resetting works
 * on the configuration file instead of the variables and then ends the program. PreferencesInit
 * registers the opening command and prepares the browser menu beforehand.
 */
#include "app/preferences.h"

#include <iterator>
#include <string>
#include <vector>

#include "image/memory.h"
#include "panels/toolpalette.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "system/commandtable.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "system/transparencygrid.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/infobar.h"
#include "tools/spellcheck.h"
#include "tools/toolsettings.h"

namespace tobra {

// A nonzero number alone does not prove that the window is open: the test before opening also asks
// whether that window slot is in use.
int32_t PreferencesWindowId = 0;
// Counted from 1, while pagenames is indexed from 0. The tabs hold its address, so setting it and
// redrawing the window is all it takes to turn the page.
int32_t preferencespage = 1;

namespace {

// Every setting the pages bind, with its value at the opening: Cancel puts
// them all back.
int32_t* const boundnumbers[] = {&MaxFontMemory,
                                 &MaxMemoryUse,
                                 &MenuAnimation,
                                 &WindowAnimation,
                                 &RealTimeDithering,
                                 &SmoothMovement,
                                 &FlatToolbar,
                                 &ShowTipsOnStartup,
                                 &DockThumbnails,
                                 &DisplayFrameNumber,
                                 &AutodetectAnimations,
                                 &BrushPreview,
                                 &PreviewAnimatedBrushes,
                                 &UnsupportedWarning,
                                 &ImageBackground,
                                 &ImageBackgroundColor1[0],
                                 &ImageBackgroundColor1[1],
                                 &ImageBackgroundColor1[2],
                                 &ImageBackgroundColor2[0],
                                 &ImageBackgroundColor2[1],
                                 &ImageBackgroundColor2[2],
                                 &UseCustomDialogs,
                                 &SpellcheckColor[0],
                                 &SpellcheckColor[1],
                                 &SpellcheckColor[2],
                                 &SpellcheckAuto,
                                 &DisablePrinting,
                                 &DisableScanning,
                                 &DisableType1ASCII,
                                 &DisableType1Binary,
                                 &DisableTrueType,
                                 &PreviewBrowser,
                                 &ChatRefresh,
                                 &CheckForUpdates};
// Unlike the numbers, these two are edited through the short-string copies below and change on
// Apply.
std::string* const boundtexts[] = {&Fonts, &ChatNick};

// Parallel to the pointer tables: entry i holds the value behind pointer i. The sizes follow the
// tables, so a new setting needs an entry above and nothing here.
int32_t keptnumbers[std::size(boundnumbers)];
std::string kepttexts[std::size(boundtexts)];
tshortstring fontsfield, nickfield;
tmenu* backgroundmenu = nullptr;
// The spell checker's languages in its order; the index is the item whose
// dictionary has the code SpellcheckLanguage names, 0 when none has.
tmenu* dictionarymenu = nullptr;
// The option list writes the user's choice here; SpellcheckLanguage itself stays untouched until
// Apply, which is why neither is in the tables above.
int32_t dictionaryindex = 0;
std::string resethint;

// The order must match the order of the AddTab calls in tobra32_configuration, since a row's
// position is the page number it selects.
const char* const pagenames[preferencepages] = {"Introduction", "Environment", "Caspeno GUI",
                                                "Editing",      "Directories", "Platform specific",
                                                "Language",     "Other"};

// Must run before the controls are built, because they change the settings in place and the
// opening values would be lost.
void Keep() {
  for (size_t i = 0; i < std::size(boundnumbers); ++i) keptnumbers[i] = *boundnumbers[i];
  for (size_t i = 0; i < std::size(boundtexts); ++i) kepttexts[i] = *boundtexts[i];
}

void Restore() {
  for (size_t i = 0; i < std::size(boundnumbers); ++i) *boundnumbers[i] = keptnumbers[i];
  for (size_t i = 0; i < std::size(boundtexts); ++i) *boundtexts[i] = kepttexts[i];
}

// The text fields edit short strings; the settings take them on Apply.
void TakeTextFields() {
  Fonts = ShortString(fontsfield);
  ChatNick = ShortString(nickfield);
}

// The window goes first, as its option lists use the two menus freed after it. BrowserMenu is left
// alone: it is shared with other pages and outlives this window.
void Close() {
  CloseWindow(PreferencesWindowId);
  FreeMenu(backgroundmenu);
  FreeMenu(dictionarymenu);
}

// The dictionary of a language of the spell checker's table, nil for a
// number outside either table.
const tdict* LanguageDictionary(int32_t language) {
  // Both numbers count from 1, so 0 and negative values are turned away before the subtraction.
  // The lookup takes two steps: a language numbered 3 whose dict is 2 gives tdictlist[1].
  if (language < 1 || size_t(language) > tlanguagelist.size()) return nullptr;
  const int32_t dict = tlanguagelist[size_t(language - 1)].dict;
  if (dict < 1 || size_t(dict) > tdictlist.size()) return nullptr;
  return &tdictlist[size_t(dict - 1)];
}

// Adds every language in table order, with or without a dictionary, so that a menu item's number
// is also the language number LanguageDictionary expects.
void BuildDictionaryMenu() {
  NewMenu();
  dictionaryindex = 0;
  for (size_t i = 0; i < tlanguagelist.size(); ++i) {
    AddMenuItem(tlanguagelist[i].name, 0);
    const tdict* d = LanguageDictionary(int32_t(i + 1));
    // The test for 0 keeps the first match: when languages 2 and 5 share the dictionary in use,
    // the menu shows 2.
    if (dictionaryindex == 0 && d != nullptr && d->code == SpellcheckLanguage)
      dictionaryindex = int32_t(i + 1);
  }
  dictionarymenu = CurrentMenu();
}

// Rows are 15 pixels apart and fill 15 pixels, top to top + 14. With y1 = 4 the third row covers
// 34 to 48. A row that would cross y2 is not drawn, nor are those after it.
void DrawPageList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t i = 0; i < preferencepages; ++i) {
    const int32_t top = y1 + 15 * i;
    if (top + 14 > y2) break;
    const bool current = i + 1 == preferencespage;
    // The current page gets the title bar's colour and white text; of the others, rows 1, 3, 5 and
    // 7 get a light grey band.
    if (current) bar(x1, top, x2, top + 14, Window_TitleBarColor1);
    else if (i % 2 == 0) bar(x1, top, x2, top + 14, rgbtocolor(245, 245, 245));
    DrawText(x1 + 6, top + 2, TranslateMessage(pagenames[i]),
             current ? rgbtocolor(255, 255, 255) : Window_TextColor);
  }
}

// Inverts the layout of DrawPageList, so the row height of 15 must change in both. A click at y =
// 14 gives page 1, y = 15 gives page 2, and y = 120 gives 9, which is below the last row and
// ignored.
void ClickPageList(int32_t x, int32_t y) {
  const int32_t page = y / 15 + 1;
  if (page < 1 || page > preferencepages) return;
  preferencespage = page;
  DrawWindow(PreferencesWindowId);
}

// Headings and page texts start at x = 128, clear of the page list, which ends at 120.
void Title(std::string_view text) { AddLabel(128, 8, TranslateMessage(text), 0, labelbold); }
void Text(int32_t y1, int32_t y2, const char* text) { AddTextBlock(128, y1, -8, y2, text, 0, 0); }

const tcommand preferencecommands[] = {
    {"tobra32_configuration", [](int32_t) { tobra32_configuration(); }, nullptr},
};

}  // namespace

void tobra32_configuration() {
  // A second opening must stop here: Keep would otherwise overwrite the snapshot with half-edited
  // values, and Cancel could no longer bring back the originals.
  if (PreferencesWindowId != 0 && windows[PreferencesWindowId].inuse) return;
  Keep();
  preferencespage = 1;
  SetShortString(fontsfield, Fonts);
  SetShortString(nickfield, ChatNick);
  NewMenu();
  // The option list stores the item's number counted from 1, as it does for the dictionaries, so
  // ImageBackground is 1 for the first item and 4 for "Custom colors". Reordering the items would
  // change the meaning of stored settings.
  for (const char* item : {"Default", "Lighter", "Mixed", "Custom colors"})
    AddMenuItem(TranslateMessage(item), 0);
  backgroundmenu = CurrentMenu();
  BuildDictionaryMenu();
  resethint = std::string(
      TranslateMessage("Reset configuration to default.;Configuration: %s;Default settings: %s"));
  // Each search finds the first placeholder still left, so the configuration's path takes the
  // first %s and the default file's path the second. A translation lacking one is left as it is.
  if (size_t at = resethint.find("%s"); at != std::string::npos)
    resethint.replace(at, 2, configfile);
  if (size_t at = resethint.find("%s"); at != std::string::npos)
    resethint.replace(at, 2, programfolder + "/config.def");
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(440, 300, x1, y1, x2, y2);
  PreferencesWindowId = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Preferences")),
                                   wfclose | wfmodal | wftabstyle2);
  if (PreferencesWindowId == 0) return;
  // Closing the window by its frame therefore counts as Cancel and drops the edits.
  windows[PreferencesWindowId].closeproc = PreferencesCancel;
  BeginControls();
  // Negative coordinates count from the right or bottom edge. The drawing and the click area need
  // the same rectangle, or clicks would land on a different row from the one seen.
  AddDrawArea(4, 4, 120, -31, DrawPageList);
  AddClickArea(4, 4, 120, -31, ClickPageList);
  AddSeparator(0, -1, -26);
  AddProcButton(-134, -21, -74, -4, TranslateMessage("Apply"), PreferencesApply, 1);
  AddProcButton(-68, -21, -8, -4, TranslateMessage("Cancel"), PreferencesCancel, 0);
  // The list, the separator, Apply and Cancel come before the first tab and so belong to no single
  // page. From here each AddTab starts the next page; the captions are empty because the list at
  // the left does the choosing.
  AddTab("", &preferencespage);
  Title("Tobra Preferences");
  Text(26, 72,
       "This place is for setting most of options in this application. You will be able to "
       "customize it so it fits your daily work needs better.");
  Text(74, 168,
       "You may have favourite platform and you want Tobra to look same or you just moved from "
       "another graphics editor and you would like to change your keyboard hotkeys like you "
       "were in your old editor. We will do our best to let you customize as much features as "
       "possible.");
  Text(170, 234,
       "You can import and/or export your preferences if you are planning to buy new computer, "
       "reinstall operating system or if you have just moved to newer version of this "
       "application.");
  AddButton(128, -50, 188, -33, TranslateMessage("Import"), 0);
  AddButton(193, -50, 253, -33, TranslateMessage("Export"), 0);
  AddProcButton(-68, -50, -8, -33, TranslateMessage("Reset"), resetconfig, 0);
  AddHint(-68, -50, -8, -33, resethint);
  AddTab("", &preferencespage);
  Title("Environment");
  Text(26, 90,
       "Here you can customize various application environment features. Speed test will "
       "benchmark package of available routines and choose fastest.");
  AddLabel(128, 100, TranslateMessage("Font cache size:"), 0, 0);
  AddLabel(270, 100, TranslateMessage("RAM:"), 0, 0);
  AddIntField(305, 96, 365, 113, &MaxFontMemory, 32, 1024, 0);
  AddLabel(370, 100, "Kb", 0, 0);
  AddLabel(128, 122, TranslateMessage("Maximum memory to use:"), 0, 0);
  AddLabel(270, 122, TranslateMessage("RAM:"), 0, 0);
  AddIntField(305, 118, 365, 135, &MaxMemoryUse, 2, 2048, 0);
  AddLabel(370, 122, "Mb", 0, 0);
  AddTab("", &preferencespage);
  Title("Caspeno GUI");
  Text(26, 90,
       "Caspeno is a portable graphics user interface built-in and developed especially for "
       "Tobra. It looks and functions same way on all platforms. It is able to use skinning.");
  // A setting added to this table, or to the similar ones below, must also go into boundnumbers,
  // or Cancel would leave it changed.
  const struct {
    const char* caption;
    int32_t* var;
  } gui[] = {{"Animated pop-up menus", &MenuAnimation},
             {"Animated window appearance", &WindowAnimation},
             {"Realtime dithering in HiColor and 256 color resolutions", &RealTimeDithering},
             {"Smooth movement of windows", &SmoothMovement},
             {"Use flat icons in Tools palette", &FlatToolbar},
             {"Show tips on startup", &ShowTipsOnStartup},
             {"Display image thumbnails in dock/taskbar", &DockThumbnails}};
  for (size_t i = 0; i < std::size(gui); ++i)
    AddCheckBox(128, 95 + 17 * int32_t(i), gui[i].var, TranslateMessage(gui[i].caption), 0);
  AddTab("", &preferencespage);
  Title("Editing");
  Text(26, 80,
       "In this section you can modify various options used while working with image "
       "documents.");
  const struct {
    const char* caption;
    int32_t* var;
  } editing[] = {{"Show animation control in document", &DisplayFrameNumber},
                 {"Autodetect animations while opening files", &AutodetectAnimations},
                 {"Display brush preview", &BrushPreview},
                 {"Preview animated brushes", &PreviewAnimatedBrushes},
                 {"Warn about unsupported features of export format", &UnsupportedWarning}};
  // The five boxes sit at 82 to 150 in steps of 17. A sixth, at 167, would run into the group
  // frame at 172.
  for (size_t i = 0; i < std::size(editing); ++i)
    AddCheckBox(128, 82 + 17 * int32_t(i), editing[i].var, TranslateMessage(editing[i].caption), 0);
  AddGroupFrame(128, 172, -8, -34, "");
  AddLabel(136, 184, TranslateMessage("Background:"), 0, 0);
  AddOptionList(210, 180, 320, 197, backgroundmenu, &ImageBackground);
  AddLabel(136, 206, TranslateMessage("Color 1:"), 0, 0);
  AddColorButton(210, 202, 240, 219, nullptr, 0, &ImageBackgroundColor1[0],
                 &ImageBackgroundColor1[1], &ImageBackgroundColor1[2], 0);
  AddLabel(250, 206, TranslateMessage("Color 2:"), 0, 0);
  AddColorButton(300, 202, 330, 219, nullptr, 0, &ImageBackgroundColor2[0],
                 &ImageBackgroundColor2[1], &ImageBackgroundColor2[2], 0);
  AddTab("", &preferencespage);
  Title("Directories");
  Text(26, 100,
       "This place is for setting additional directories. For example if you have additional "
       "directory with fonts collection add it here. Separate multiple directories with "
       "semicolon.");
  AddLabel(128, 110, TranslateMessage("Fonts:"), 0, 0);
  AddEditField(175, 106, -8, 123, &fontsfield, editshortstring);
  AddTab("", &preferencespage);
  Title("Platform specific");
  Text(26, 90,
       "In this section you can set various options not present on all platforms where Tobra "
       "exists.");
  AddCheckBox(128, 100, &UseCustomDialogs, TranslateMessage("Use native OS file/open dialogs"), 0);
  AddTab("", &preferencespage);
  Title("Spellchecking");
  AddLabel(128, 34, TranslateMessage("Language:"), 0, 0);
  AddOptionList(200, 30, 380, 47, dictionarymenu, &dictionaryindex);
  AddLabel(128, 56, TranslateMessage("Color:"), 0, 0);
  AddColorButton(200, 52, 230, 69, nullptr, 0, &SpellcheckColor[0], &SpellcheckColor[1],
                 &SpellcheckColor[2], 0);
  AddCheckBox(128, 78, &SpellcheckAuto, TranslateMessage("Autocheck spelling as I type"), 0);
  AddTab("", &preferencespage);
  Title("Other");
  const struct {
    const char* caption;
    int32_t* var;
  } other[] = {{"Disable printing support", &DisablePrinting},
               {"Disable scanning support", &DisableScanning},
               {"Disable support for ASCII Type1 fonts", &DisableType1ASCII},
               {"Disable support for binary Type1 fonts", &DisableType1Binary},
               {"Disable support for TrueType fonts", &DisableTrueType}};
  // The last box is at 46 + 17 * 4 = 114; one more, at 131, would reach into the browser row at
  // 136.
  for (size_t i = 0; i < std::size(other); ++i)
    AddCheckBox(128, 46 + 17 * int32_t(i), other[i].var, TranslateMessage(other[i].caption), 0);
  AddLabel(128, 140, TranslateMessage("Browser:"), 0, 0);
  // Takes the address of the BrowserMenu pointer, where the option lists above take the menu
  // itself.
  AddOptionListRef(210, 136, -118, 153, reinterpret_cast<void* const*>(&BrowserMenu),
                   &PreviewBrowser);
  AddButton(-113, 136, -63, 153, TranslateMessage("New"), 0);
  AddButton(-58, 136, -8, 153, TranslateMessage("Delete"), 0);
  AddLabel(128, 162, TranslateMessage("Chat nick:"), 0, 0);
  AddEditField(210, 158, -8, 175, &nickfield, editshortstring);
  AddLabel(128, 184, TranslateMessage("Chat refresh:"), 0, 0);
  AddIntField(210, 180, 260, 197, &ChatRefresh, 1, 60, 0);
  AddLabel(265, 184, TranslateMessage("seconds"), 0, 0);
  AddCheckBox(128, 206, &CheckForUpdates,
              TranslateMessage("Automatically check for updates on startup"), 0);
  EndControls(PreferencesWindowId);
  DrawWindowBuffered(PreferencesWindowId);
}

// The bound numbers already hold their new values, so what remains is the values edited in copies
// and the state computed from settings: the memory budget, the transparency grids and the tool
// palette's look.
void PreferencesApply() {
  TakeTextFields();
  const int32_t language = dictionaryindex;
  Close();
  // With no language chosen, or one without a dictionary, the lookup gives nil and the previous
  // SpellcheckLanguage stays.
  if (const tdict* d = LanguageDictionary(language)) SpellcheckLanguage = d->code;
  SetMemoryBudget(MaxMemoryUse);
  BuildTransparencyGrids();
  RedrawToolPalette();
}

// Restores once the window that edits the settings is closed. Nothing has to be recomputed,
// because the budget and the grids are rebuilt on Apply and still match the old values. The text
// fields and the chosen dictionary are simply dropped.
void PreferencesCancel() {
  Close();
  Restore();
}

int32_t ResetConfigurationFile(const std::string& resetfile, const std::string& target) {
  std::string data;
  int64_t size = 0;
  // The source is read before the target is touched, so a missing reset file changes nothing. The
  // read is limited to 16 << 20 = 16,777,216 bytes.
  if (!ReadFilePrefix(resetfile, 16 << 20, data, size)) return 1;
  // Written whole: a failure leaves the configuration as it was.
  return WriteFileReplacing(target, data) ? 0 : 2;
}

// Asks first, then leaves the window and the program running unless the copy succeeded; both
// failures end in a message naming the file concerned.
void resetconfig() {
  if (!QueryYesNo(TranslateMessage(
          "Are you sure you want to reset configuration data ?;;If you choose Yes program will "
          "be closed immediately;to reset it. Please first save all your opened work;as you "
          "will lose it by restarting this program...")))
    return;
  const std::string source = programfolder + "/config.def";
  switch (ResetConfigurationFile(source, configfile)) {
    case 0:
      // The settings in memory are still the old ones. Without this flag, saving them on the way
      // out would overwrite the file just reset.
      configsavesuppressed = true;
      quitrequested = 1;
      return;
    case 1: {
      std::string text(TranslateMessage("Cannot find default configuration at: %s"));
      if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, source);
      message(text);
      return;
    }
    default: {
      std::string text(TranslateMessage("Failed to open configuration for writing:;%s"));
      if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, configfile);
      message(text);
      return;
    }
  }
}

// Called from AppCommandsInit, before the configuration is read, so nothing here may depend on a
// setting.
void PreferencesInit() {
  RegisterCommands(preferencecommands);
  // The browser list the Other page and the browser tool's pages offer:
  // web pages are shown by the one program that opens documents.
  if (BrowserMenu == nullptr) {
    // Built just when no menu exists yet, so a list already in place is kept and a repeated call
    // does not replace a menu that controls may refer to.
    NewMenu();
    AddMenuItem(openerprogram, 0);
    BrowserMenu = CurrentMenu();
  }
}

}  // namespace tobra
