/*
 * Builds the table of gradients at start-up and converts single gradients between records and file
 * text. Two built-ins go in first, then parsed files are appended, sorted and followed by a pass
 * that writes the paint colours into the stops tagged for them. The tag stays beside the colour
 * bytes, so that pass can be repeated with other colours. Parser and writer share one fixed-column
 * stop line, so their layouts must change together.
 */
#include "system/gradients.h"

#include <algorithm>
#include <cctype>

#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "system/resources.h"

namespace tobra {

std::vector<tgradient> GradientTable;

namespace {

// A gradient file larger than this is not a gradient file.
constexpr int64_t maxgradientfile = 1 << 16;

// A number with blanks around it; anything else 0.
int32_t Number(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return TextToInt(s);
}

// Characters first..first+2 of a stop line.
int32_t Field(std::string_view line, size_t first) {
  // The test comes first because substr throws when its start lies past the end; a short line thus
  // reads its missing fields as 0.
  return first < line.size() ? Number(line.substr(first, 3)) : 0;
}

std::string Padded(int32_t v) {
  // The clamp holds the result to exactly three characters (7 gives "007"), which keeps the later
  // columns at the offsets the parser reads.
  std::string s = IntToText(std::clamp(v, 0, 999));
  return std::string(3 - std::min<size_t>(3, s.size()), '0') + s;
}

tgradient BuiltIn(const char* name, uint8_t lastsource, uint8_t lasttransparency) {
  tgradient g;
  g.name = name;
  g.count = 2;
  // The zero colours are placeholders: both stops carry a paint source, so ApplyGradientColors
  // fills them in.
  g.stops[0] = {0, 0, 0, 0, 0, gradsourceforeground};
  g.stops[1] = {100, 0, 0, 0, lasttransparency, lastsource};
  return g;
}

}  // namespace

tgradient ParseGradientText(std::string_view text, const std::string& file) {
  tgradient g;
  g.file = file;
  const std::vector<std::string> lines = TextLines(text);
  if (!lines.empty()) g.name = lines[0].substr(0, 32);
  int32_t count = lines.size() > 1 ? Number(lines[1]) : 0;
  count = std::clamp<int32_t>(count, 0, maxgradientstops);
  count = std::min<int32_t>(count, int32_t(lines.size() > 2 ? lines.size() - 2 : 0));
  g.count = uint8_t(count);
  for (int32_t i = 0; i < count; ++i) {
    const std::string& line = lines[size_t(i) + 2];
    tgradpoint& p = g.stops[i];
    p.position = int8_t(std::clamp(Field(line, 0), 0, 100));
    p.red = uint8_t(std::clamp(Field(line, 4), 0, 255));
    p.green = uint8_t(std::clamp(Field(line, 8), 0, 255));
    p.blue = uint8_t(std::clamp(Field(line, 12), 0, 255));
    p.transparency = uint8_t(std::clamp(Field(line, 16), 0, 255));
    p.source = gradsourcestored;
    // Five three-digit fields and four blanks take 19 characters, then a blank and the letter at
    // index 20. A line of any other length keeps its stored colour.
    if (line.size() == 21) {
      const char c = char(std::toupper(uint8_t(line[20])));
      if (c == 'F') p.source = gradsourceforeground;
      else if (c == 'B') p.source = gradsourcebackground;
    }
  }
  return g;
}

std::string GradientFileText(const tgradient& g) {
  std::string text = g.name + "\r\n" + IntToText(g.count) + "\r\n";
  for (int32_t i = 0; i < g.count && i < maxgradientstops; ++i) {
    const tgradpoint& p = g.stops[i];
    text += Padded(p.position) + " " + Padded(p.red) + " " + Padded(p.green) + " " +
            Padded(p.blue) + " " + Padded(p.transparency);
    if (p.source == gradsourceforeground) text += " F";
    else if (p.source == gradsourcebackground) text += " B";
    text += "\r\n";
  }
  return text;
}

void ApplyGradientColors(const uint8_t foreground[3], const uint8_t background[3]) {
  for (tgradient& g : GradientTable)
    for (int32_t i = 0; i < g.count && i < maxgradientstops; ++i) {
      tgradpoint& p = g.stops[i];
      const uint8_t* c = p.source == gradsourceforeground   ? foreground
                         : p.source == gradsourcebackground ? background
                                                            : nullptr;
      // Only the colour bytes change; transparency and source stay, and stored stops are passed
      // over.
      if (c != nullptr) p.red = c[0], p.green = c[1], p.blue = c[2];
    }
}

void init_gradients() {
  debuglog("LoadingGradients...");
  ShowStartupStatus("Gradients...");
  GradientTable.clear();
  GradientTable.push_back(BuiltIn("Foreground, Background", gradsourcebackground, 0));
  GradientTable.push_back(BuiltIn("Foreground, Transparent", gradsourceforeground, 255));
  for (const std::string& file : ScanFolderFiles(Gradients, "*.grd")) {
    // The limit counts the built-ins, so at most 62 files get in, taken in scan order before the
    // sort.
    if (GradientTable.size() >= size_t(maxgradients)) break;
    std::string text;
    int64_t size = 0;
    if (!ReadFilePrefix(Gradients + "/" + file, maxgradientfile, text, size)) continue;
    tgradient g = ParseGradientText(text, file);
    // The gradient tools blend between neighbouring stops: fewer than two
    // would leave them nothing to draw.
    if (g.count < 2) {
      debuglog(" Skipped gradient \"" + file + "\"");
      continue;
    }
    GradientTable.push_back(std::move(g));
  }
  // Sorting starts after the built-ins, which must stay entries 1 and 2. Names compare by byte,
  // capitals before small letters, and equal names keep their scan order.
  std::stable_sort(GradientTable.begin() + 2, GradientTable.end(),
                   [](const tgradient& a, const tgradient& b) { return a.name < b.name; });
  // The index counts from 1, so the table size is itself a valid choice.
  ActiveGradient = std::min<int32_t>(ActiveGradient, int32_t(GradientTable.size()));
  uint8_t fg[3], bg[3];
  for (int32_t i = 0; i < 3; ++i) {
    fg[i] = uint8_t(std::clamp(ActiveColor[i], 0, 255));
    bg[i] = uint8_t(std::clamp(ActiveBackgroundColor[i], 0, 255));
  }
  ApplyGradientColors(fg, bg);
}

}  // namespace tobra
