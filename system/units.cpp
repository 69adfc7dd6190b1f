#include "system/units.h"

#include <charconv>
#include <cstdio>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/menus.h"

namespace tobra {

std::vector<tunit> unitlist;
int32_t unitschanged = 0;
tmenu* longunitmenu = nullptr;
tmenu* shortunitmenu = nullptr;

namespace {

constexpr const char* r_proc2_edit_units_s4 = "Failed to write Units to: %s";
constexpr const char* r_proc2_edit_units_s5 = "Unit \"%s\" of units.def is left out: %s.";
constexpr const char* unitsheader =
    "; Units definition file, do not edit, change values inside Tobra";
// A units file larger than this is not a units file.
constexpr size_t maxunitsfile = 1 << 20;

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

bool ParseFloat(std::string_view s, float& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '+'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseInt(std::string_view s, int32_t& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ReadFileText(const std::string& path, std::string& text) {
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  text.clear();
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= maxunitsfile)
    text.append(buffer, got);
  std::fclose(f);
  return text.size() <= maxunitsfile;
}

}  // namespace

void BuildUnitMenus() {
  FreeMenu(longunitmenu);
  FreeMenu(shortunitmenu);
  NewMenu();
  AddMenuItem("pixels", 0);
  for (const tunit& u : unitlist) AddMenuItem(u.plural, 0);
  longunitmenu = CurrentMenu();
  NewMenu();
  AddMenuItem("px", 0);
  for (const tunit& u : unitlist) AddMenuItem(u.sign2, 0);
  shortunitmenu = CurrentMenu();
  // The rulers' list: the pixel, then the table, each named by the sign
  // the size text shows after its numbers.
  rulerunits.assign(1, tunit{"px", 1.0f});
  for (tunit u : unitlist) {
    if (!u.sign2.empty()) u.name = u.sign2;
    rulerunits.push_back(u);
  }
}

std::vector<tunit> ParseUnits(std::string_view text, std::vector<std::string>& warnings) {
  std::vector<tunit> units;
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    tunit u;
    u.name = Cut(line.substr(1, line.size() - 2), 15);
    if (i + 6 >= lines.size()) {
      warnings.push_back(FormatMsg2(r_proc2_edit_units_s5, u.name, "the file ends inside it"));
      break;
    }
    float factor = 0;
    int32_t digits = 0;
    const bool factorok =
        ParseFloat(lines[i + 1], factor) && factor >= minunitfactor && factor <= maxunitfactor;
    const bool digitsok = ParseInt(lines[i + 2], digits) && digits >= 0 && digits <= maxunitdigits;
    if (!factorok || !digitsok) {
      warnings.push_back(FormatMsg2(
          r_proc2_edit_units_s5, u.name,
          !factorok ? "its factor is not within 0.001..1000" : "its digits are not within 0..6"));
      i += 6;
      continue;
    }
    u.factor = factor;
    u.digits = digits;
    u.sign1 = Cut(lines[i + 3], 2);
    u.sign2 = Cut(lines[i + 4], 2);
    u.singular = Cut(lines[i + 5], 15);
    u.plural = Cut(lines[i + 6], 15);
    units.push_back(u);
    i += 6;
  }
  return units;
}

std::string UnitsText(const std::vector<tunit>& units) {
  std::string text = std::string(unitsheader) + "\n\n";
  for (size_t n = 0; n < units.size(); ++n) {
    const tunit& u = units[n];
    char factor[48];
    std::snprintf(factor, sizeof factor, "%.7E", double(u.factor));
    text += "[" + u.name + "]\n" + factor + "\n" + std::to_string(u.digits) + "\n" + u.sign1 +
            "\n" + u.sign2 + "\n" + u.singular + "\n" + u.plural + "\n";
    if (n + 1 < units.size()) text += "\n";
  }
  return text;
}

std::string UserUnitsPath() { return userfolder + "/units.def"; }

bool SaveUnits() {
  const std::string path = UserUnitsPath();
  if (!WriteFileReplacing(path, UnitsText(unitlist), 0600)) {
    message("!" + FormatMsg1(r_proc2_edit_units_s4, path));
    return false;
  }
  unitschanged = 0;
  return true;
}

void init_units() {
  debuglog("LoadingUnitsDefinitions...");
  ShowStartupStatus("Units definitions...");
  unitlist.clear();
  std::string text;
  for (const std::string& path : {UserUnitsPath(), systemfolder + "/units.def"}) {
    if (!ReadFileText(path, text)) continue;
    std::vector<std::string> warnings;
    unitlist = ParseUnits(text, warnings);
    for (const std::string& w : warnings) {
      debuglog(w);
      WarningConsole_Add(w);
    }
    break;
  }
  unitschanged = 0;
  BuildUnitMenus();
}

}  // namespace tobra
