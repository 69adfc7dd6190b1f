/*
 * Loads swatch, keyboard and locale files at start-up into the tables and menus that other units
 * read. Swatch files pass through ReadFileBounded and ParseSwatchFile into SwatchTable, keyboard
 * files through ParseKeyboardText into KeyboardTable, and locale files are only listed by name.
 * One menu at a time is built between NewMenu and CurrentMenu, with its items added in table
 * order, so item n stands for table entry n - 1. Both init functions empty their tables and menus
 * first, so they can run again.
 */
#include "system/swatches.h"
#include "system/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/translate.h"
#include "toolkit/menus.h"

namespace tobra {

std::vector<tswatch> SwatchTable;
tmenu* SwatchMenu = nullptr;
std::vector<tkeyboard> KeyboardTable;
tmenu* KeyboardMenu = nullptr;
int32_t ActiveKeyboard = 0;
tmenu* LocaleMenu = nullptr;
bool localesfound = false;

namespace {

// Real swatch files hold a few hundred colours; this bounds what is read.
constexpr int64_t maxswatchbytes = int64_t(16) << 20;
constexpr size_t maxkeyboardbytes = size_t(1) << 20;

void Status(const std::string& text) { ShowStartupStatus(text); }

// The keyboards are numbered in list order and the first one is the fallback
// choice, so the list is in name order (bytes), never in the order the file
// system happens to keep the folder.
std::vector<std::string> SortedFolderFiles(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names = ScanFolderFiles(folder, pattern);
  std::sort(names.begin(), names.end());
  return names;
}

// A length byte and up to field - 1 characters.
std::string ShortString(const uint8_t* p, size_t field) {
  // The stored length is capped to the field, so a wrong byte cannot pull in the data that
  // follows: 200 in a 32-byte field gives 31 characters.
  const size_t n = std::min<size_t>(p[0], field - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Appends the file to bytes block by block. A file of exactly limit bytes passes; a larger one or
// a read error gives false and leaves the part read so far in bytes, so callers must not use it
// then.
bool ReadFileBounded(const std::string& path, std::string& bytes, int64_t limit) {
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  char block[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    bytes.append(block, n);
    if (int64_t(bytes.size()) > limit) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

// Names without their last four characters (".key", ".loc").
std::string MenuName(const std::string& file) {
  return file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
}

// Four hexadecimal digits at a fixed column, at most 65535. A line that ends too early or a single
// other character makes the whole number 0.
int32_t Hex4(std::string_view line, size_t at) {
  if (line.size() < at + 4) return 0;
  int32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = line[i];
    int32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

bool ParseSwatchFile(const uint8_t* data, size_t size, tswatch& out) {
  out = tswatch{};
  // The size test must come first: it covers the header reads that follow and keeps the unsigned
  // size - swatchheadersize below from wrapping round.
  if (size < swatchheadersize || std::memcmp(data, swatchsignature, 4) != 0 ||
      LoadLE32Signed(data + 4) != 1 || LoadLE32Signed(data + 8) != 1)
    return false;
  const int64_t n = LoadLE32Signed(data + 12);
  // Every record the count names must be in the file.
  if (n < 0 || n > int64_t((size - swatchheadersize) / swatchcolorsize)) return false;
  out.name = ShortString(data + 16, 240);
  out.colors.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* r = data + swatchheadersize + size_t(i) * swatchcolorsize;
    tswatchcolor& c = out.colors[size_t(i)];
    c.name = ShortString(r, 32);
    c.L = LoadLEFloat(r + 32);
    c.a = LoadLEFloat(r + 36);
    c.b = LoadLEFloat(r + 40);
  }
  return true;
}

void init_swatches() {
  debuglog("LoadingSwatches...");
  Status("Swatches...");
  SwatchTable.clear();
  FreeMenu(SwatchMenu);
  tfindrec rec;
  for (FindFirstEntry(Gradients + "/*.tsw", findfiles, rec); findresult == 0; FindNextEntry(rec)) {
    const std::string path = Gradients + "/" + rec.name;
    std::string bytes;
    tswatch set;
    if (!ReadFileBounded(path, bytes, maxswatchbytes) ||
        !ParseSwatchFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), set)) {
      debuglog(" Incorrect swatch file " + path);
      continue;
    }
    SwatchTable.push_back(std::move(set));
  }
  FindEnd(rec);
  // Sorting comes before the menu is built, so that both share one order. Sets with equal names
  // stay in the order the folder gave them.
  std::stable_sort(SwatchTable.begin(), SwatchTable.end(),
                   [](const tswatch& a, const tswatch& b) { return a.name < b.name; });
  NewMenu();
  for (const tswatch& s : SwatchTable) AddMenuItem(s.name, 0);
  if (SwatchTable.empty()) AddMenuItem(TranslateText("none"), midisabled);
  SwatchMenu = CurrentMenu();
}

void ParseKeyboardText(std::string_view text, tkeyboard& out) {
  size_t at = 0;
  for (std::string_view line; NextTextLine(text, at, line);) {
    line = line.substr(0, std::min<size_t>(line.size(), 255));
    if (line.empty() || line[0] != '0') continue;
    tkeyboard_key key;
    // The columns are fixed: in "0x0061 0x00E1 acute" the digits at 2 give typed 97, those at 9
    // give produced 225, and the label starts at 14.
    key.typed = Hex4(line, 2);
    key.produced = Hex4(line, 9);
    // Without the length test, substr would throw on a line shorter than 14 characters.
    if (line.size() > 14) key.label = std::string(line.substr(14, 23));
    out.keys.push_back(std::move(key));
  }
}

// The match is exact and case-sensitive: "acute" is an accent, "Acute" is an ordinary label.
bool IsDeadKeyLabel(std::string_view label) {
  for (const char* accent : {"caron", "acute", "circumflex", "dieresis", "tilde", "cedilla",
                             "grave", "ring", "breve", "ogonek"})
    if (label == accent) return true;
  return false;
}

void init_locales() {
  debuglog("InitLocales...");
  Status("Searching for locales...");
  KeyboardTable.clear();
  ActiveKeyboard = 0;
  FreeMenu(KeyboardMenu);
  FreeMenu(LocaleMenu);
  NewMenu();
  bool english = false;
  for (const std::string& name : SortedFolderFiles(systemfolder, "*.key")) {
    debuglog(" Keyboard: " + name);
    AddMenuItem(MenuName(name), 0);
    // The entry is added before its file is read, so table and menu stay in step even when the
    // reading fails.
    KeyboardTable.emplace_back();
    if (UpperCaseStr(name.substr(0, 3)) == "EN.") {
      // The size just after the insertion is this keyboard's number counted from 1. A later match
      // replaces an earlier one.
      ActiveKeyboard = int32_t(KeyboardTable.size());
      english = true;
    }
    std::string text;
    // A file that cannot be read is listed without keys.
    if (ReadFileBounded(systemfolder + "/" + name, text, int64_t(maxkeyboardbytes)))
      ParseKeyboardText(text, KeyboardTable.back());
    else debuglog(" Cannot read keyboard " + name);
  }
  KeyboardMenu = CurrentMenu();
  if (!KeyboardTable.empty() && !english) ActiveKeyboard = 1;
  NewMenu();
  int32_t locales = 0;
  for (const std::string& name : SortedFolderFiles(systemfolder, "*.loc")) {
    debuglog(" Locale: " + name);
    AddMenuItem(MenuName(name), 0);
    ++locales;
  }
  LocaleMenu = CurrentMenu();
  localesfound = locales > 0;
  debuglog("Found " + std::to_string(KeyboardTable.size()) + " keyboards, " +
           std::to_string(locales) + " locales...");
}

void FreeSwatchesAndKeyboards() {
  SwatchTable.clear();
  KeyboardTable.clear();
  // The number must go back to 0 with the table, or it would point at an entry that is gone.
  ActiveKeyboard = 0;
  localesfound = false;
  FreeMenu(SwatchMenu);
  FreeMenu(KeyboardMenu);
  FreeMenu(LocaleMenu);
}

}  // namespace tobra
