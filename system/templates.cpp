/*
 * Reads document templates from text files into TemplateTable at start-up and writes single
 * templates back in the same form. On reading, ParseTemplateText follows the section headings,
 * splits each line into key and value, and hands the value to the small parsers for numbers,
 * units, colours and switches. On writing, TemplateText builds the whole text and SaveTemplateFile
 * puts it in the Templates folder. Saving does not touch TemplateTable, so a new file is listed
 * only after init_templates runs again.
 */
#include "system/templates.h"
#include "system/resources.h"

#include <algorithm>
#include <cstdio>

#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/units.h"

namespace tobra {

std::vector<ttemplate> TemplateTable;

namespace {

constexpr int64_t maxtemplatebytes = int64_t(1) << 20;

std::string Cut(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

// A whole decimal int32 (a sign allowed), else 0.
int32_t DecimalOrZero(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // The comparison uses the sign and then steps past it, so a lone "-" meets the end test below
  // and gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps v from overflowing on long digit strings. One more than INT32_MAX is let
    // through because -2147483648 is valid; without the minus sign the last line turns it into 0.
    if (v > int64_t(INT32_MAX) + 1) return 0;
  }
  v = negative ? -v : v;
  return v < INT32_MIN || v > INT32_MAX ? 0 : int32_t(v);
}

std::string Trim(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text.substr(a, b - a));
}

}  // namespace

// Splits at the first "=", so a value may hold more of them. The key is trimmed and upper-cased,
// but the value stays as written, and a space before a number therefore makes it read as 0. A line
// without "=" gives two empty strings, which match no key.
void SplitKeyValue(std::string_view line, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  key = UpperCaseStr(Trim(line.substr(0, eq)));
  value = std::string(line.substr(eq + 1));
}

// Reads "number;sign". An empty value returns 0 and leaves unit as it was; otherwise unit becomes
// the number, counted from 1, of the unitlist entry whose sign matches in any case, or 0 when
// there is no sign or none matches.
int32_t ParseValueUnit(std::string_view value, int32_t& unit) {
  if (value.empty()) return 0;
  unit = 0;
  const size_t semi = value.find(';');
  if (semi != std::string_view::npos) {
    const std::string sign = UpperCaseStr(value.substr(semi + 1));
    value = value.substr(0, semi);
    for (size_t i = 0; i < unitlist.size(); ++i)
      if (!sign.empty() && UpperCaseStr(unitlist[i].sign1) == sign) unit = int32_t(i + 1);
  }
  return DecimalOrZero(value);
}

// Missing channels are filled so that the last number is always blue: "128" gives 0, 0, 128 and
// "10,20" gives 10, 0, 20. Each channel is held to 0..255, so 300 becomes 255, and text that is
// not a number counts as 0.
void str2rgb(std::string_view value, int32_t& r, int32_t& g, int32_t& b) {
  const auto channel = [](std::string_view t) { return std::clamp(DecimalOrZero(t), 0, 255); };
  r = g = 0;
  const size_t c1 = value.find(',');
  if (c1 == std::string_view::npos) {
    b = channel(value);
    return;
  }
  r = channel(value.substr(0, c1));
  const size_t c2 = value.find(',', c1 + 1);
  if (c2 == std::string_view::npos) {
    b = channel(value.substr(c1 + 1));
    return;
  }
  g = channel(value.substr(c1 + 1, c2 - c1 - 1));
  b = channel(value.substr(c2 + 1));
}

bool ParseTemplateBool(std::string_view value) {
  const std::string v = UpperCaseStr(value);
  return v == "TRUE" || v == "YES";
}

// Fills t from the lines it knows and leaves other fields as the caller set them, so t should
// start out fresh. Keys before the first known heading or under an unknown one are skipped, and
// when a main key is repeated the last one counts.
void ParseTemplateText(std::string_view text, ttemplate& t) {
  enum { none, main, guides } section = none;
  size_t at = 0;
  std::string key, value;
  for (std::string_view line; NextTextLine(text, at, line);) {
    line = line.substr(0, std::min<size_t>(line.size(), 255));
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = UpperCaseStr(line.substr(1, line.size() - 2));
      section = name == "TOBRA32TEMPLATE" ? main : name == "GUIDES" ? guides : none;
      continue;
    }
    if (section == none) continue;
    SplitKeyValue(line, key, value);
    if (section == guides) {
      if (key != "HORIZONTAL" && key != "VERTICAL") continue;
      // Guides past the limit are dropped, but reading goes on, since a main section may still
      // follow.
      if (int32_t(t.guides.size()) >= maxtemplateguides) continue;
      ttemplateguiderec g;
      g.orientation = key == "HORIZONTAL" ? guidehorizontal : guidevertical;
      g.position = float(ParseValueUnit(value, g.unit));
      t.guides.push_back(g);
      continue;
    }
    // Takes the unit of values that are stored without one.
    int32_t dropped = 0;
    if (key == "NAME") t.name = Cut(value, 31);
    else if (key == "COMMENT") t.comment = Cut(value, 255);
    else if (key == "DPI") t.dpi = ParseValueUnit(value, dropped);
    else if (key == "XRESOLUTION") t.width = ParseValueUnit(value, t.widthunit);
    else if (key == "YRESOLUTION") t.height = ParseValueUnit(value, t.heightunit);
    else if (key == "CONTENTCOLOR") str2rgb(value, t.red, t.green, t.blue);
    else if (key == "CONTENTIMAGE")
      t.contentimage = PlainTemplateFileName(Cut(value, 31)) ? Cut(value, 31) : std::string();
    else if (key == "ANIMATION") t.animation = ParseTemplateBool(value);
    else if (key == "ANIMATIONFRAMES") t.frames = ParseValueUnit(value, dropped);
  }
}

// Accepts only a name that stays inside its folder: no separators of either kind, no "." or "..",
// no control characters. The cast to uint8_t matters where char is signed, as bytes from 128 up
// would otherwise be negative and count as control characters.
bool PlainTemplateFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || uint8_t(c) < 32 || c == 127) return false;
  return true;
}

namespace {

// A value as a file line holds it: no line breaks.
std::string OneLine(std::string_view text, size_t n) {
  std::string s = Cut(text, n);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The counterpart of ParseValueUnit: a unit outside the list, or one with an empty sign, is left
// out, and the number then reads back with unit 0.
std::string Measure(int32_t value, int32_t unit) {
  std::string s = std::to_string(value);
  if (unit >= 1 && unit <= int32_t(unitlist.size()) && !unitlist[size_t(unit - 1)].sign1.empty())
    s += ";" + unitlist[size_t(unit - 1)].sign1;
  return s;
}

}  // namespace

std::string TemplateText(const ttemplate& t) {
  std::string s = "[TOBRA32TEMPLATE]\n";
  s += "NAME=" + OneLine(t.name, 31) + "\n";
  s += "COMMENT=" + OneLine(t.comment, 255) + "\n";
  s += "DPI=" + std::to_string(t.dpi) + "\n";
  s += "XRESOLUTION=" + Measure(t.width, t.widthunit) + "\n";
  s += "YRESOLUTION=" + Measure(t.height, t.heightunit) + "\n";
  s += "CONTENTCOLOR=" + std::to_string(t.red) + "," + std::to_string(t.green) + "," +
       std::to_string(t.blue) + "\n";
  if (PlainTemplateFileName(t.contentimage))
    s += "CONTENTIMAGE=" + OneLine(t.contentimage, 31) + "\n";
  s += std::string("ANIMATION=") + (t.animation ? "TRUE" : "FALSE") + "\n";
  s += "ANIMATIONFRAMES=" + std::to_string(t.frames) + "\n";
  if (!t.guides.empty()) {
    s += "\n[GUIDES]\n";
    // Positions are rounded because the reader takes whole numbers only; "12.5" would come back as
    // 0.
    for (const ttemplateguiderec& g : t.guides)
      s += std::string(g.orientation == guidehorizontal ? "HORIZONTAL=" : "VERTICAL=") +
           Measure(RoundFloat(g.position), g.unit) + "\n";
  }
  return s;
}

bool SaveTemplateFile(const ttemplate& t, std::string_view name) {
  std::string file(name);
  // The ending is tested in any case: "photo" becomes "photo.ttm", while "photo.TTM" is kept. The
  // length test comes first so that size() - 4 cannot wrap round.
  if (file.size() < 4 || LowerCaseStr(file.substr(file.size() - 4)) != ".ttm") file += ".ttm";
  if (!PlainTemplateFileName(file) || Templates.empty()) return false;
  return WriteFileReplacing(Templates + "/" + file, TemplateText(t), 0644);
}

void init_templates() {
  debuglog("LoadingTemplates...");
  ShowStartupStatus("Templates...");
  TemplateTable.clear();
  tfindrec rec;
  // The limit counts listed templates, not files tried, and applies before sorting, so beyond it
  // the folder's order decides which ones are kept.
  for (FindFirstEntry(Templates + "/*.ttm", findfiles, rec);
       findresult == 0 && int32_t(TemplateTable.size()) < maxtemplates; FindNextEntry(rec)) {
    const std::string path = Templates + "/" + rec.name;
    std::FILE* f = OpenRegularFile(path);
    if (f == nullptr) {
      debuglog(" Cannot read template " + path);
      continue;
    }
    std::string text;
    char block[16384];
    size_t n;
    // The size is tested after each read, so text can pass the limit by at most one block before
    // the loop ends, and that excess is what marks the file as too large.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 &&
           int64_t(text.size()) <= maxtemplatebytes)
      text.append(block, n);
    // A file that cannot be read to its end (or is far larger than any
    // template) is not listed.
    const bool whole = !std::ferror(f) && int64_t(text.size()) <= maxtemplatebytes;
    std::fclose(f);
    if (!whole) {
      debuglog(" Cannot read template " + path);
      continue;
    }
    ttemplate t;
    ParseTemplateText(text, t);
    TemplateTable.push_back(std::move(t));
  }
  FindEnd(rec);
  std::stable_sort(TemplateTable.begin(), TemplateTable.end(),
                   [](const ttemplate& a, const ttemplate& b) { return a.name < b.name; });
}

}  // namespace tobra
