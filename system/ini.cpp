#include "system/ini.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <unordered_map>
#include <utility>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"

namespace tobra {

std::vector<tinivariable> initable;
std::string inifilename;

namespace {

// Reads the next line into line, cut at inilinemax characters (the rest is
// skipped); a CR before the LF is not part of the line. False at the end of
// the file with nothing read.
bool ReadTextLine(std::FILE* file, std::string& line) {
  line.clear();
  bool any = false;
  bool cut = false;
  int c;
  // The file is this thread's alone: no stream lock per character.
  while ((c = getc_unlocked(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < inilinemax + 1) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > inilinemax) line.resize(inilinemax);
  return any;
}

struct tfileclose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using tfile = std::unique_ptr<std::FILE, tfileclose>;

tfile OpenForReading(std::string_view filename) {
  if (filename.empty()) return nullptr;
  return tfile(OpenRegularFile(filename));
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Look-ups by name without a pass over the table: for each name in upper
// case its first and last entry, and for each entry the next one of its
// name. A document of many entries read through many getters would
// otherwise cost entries x getters. Made again on the first look-up after
// the table was read, saved or released, or changed its length or storage
// from outside.
constexpr std::size_t noentry = static_cast<std::size_t>(-1);
struct tnameindex {
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> ends;
  std::vector<std::size_t> next;
  const tinivariable* data = nullptr;
  std::size_t size = 0;
  bool valid = false;
};
tnameindex nameindex;

void InvalidateIndex() { nameindex.valid = false; }

void IndexEntry(std::size_t i) {
  const auto [at, fresh] = nameindex.ends.try_emplace(UpperCaseAnsi(initable[i].name), i, i);
  nameindex.next.push_back(noentry);
  if (!fresh) {
    nameindex.next[at->second.second] = i;
    at->second.second = i;
  }
  nameindex.data = initable.data();
  nameindex.size = initable.size();
}

const tnameindex& CurrentIndex() {
  tnameindex& x = nameindex;
  if (x.valid && x.data == initable.data() && x.size == initable.size()) return x;
  x.ends.clear();
  x.next.clear();
  x.ends.reserve(initable.size());
  x.next.reserve(initable.size());
  for (std::size_t i = 0; i < initable.size(); ++i) IndexEntry(i);
  x.data = initable.data();
  x.size = initable.size();
  x.valid = true;
  return x;
}

// Index of the first entry whose name matches without regard to case.
std::ptrdiff_t FindEntry(std::string_view name) {
  const tnameindex& x = CurrentIndex();
  const auto at = x.ends.find(UpperCaseAnsi(name));
  return at == x.ends.end() ? -1 : static_cast<std::ptrdiff_t>(at->second.first);
}

// Text before the next "," (the "," removed too), or the empty text when
// no "," remains.
std::string TakeGroupPart(std::string& rest) {
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos) return {};
  std::string part = rest.substr(0, comma);
  rest.erase(0, comma + 1);
  return part;
}

// The n comma-separated parts of a value: all empty when it holds no ",".
std::vector<std::string> SplitGroup(std::string_view name, std::size_t n) {
  std::vector<std::string> parts(n);
  std::string rest = IniGetString(name);
  if (rest.find(',') == std::string::npos) return parts;
  for (std::size_t i = 0; i + 1 < n; ++i) parts[i] = TakeGroupPart(rest);
  parts[n - 1] = rest;
  return parts;
}

uint8_t ColorPart(const std::string& text) {
  if (text.find('-') != std::string::npos) return 0;  // unsigned parts only
  return static_cast<uint8_t>(static_cast<uint32_t>(TextToInt(text)) & 0xFFu);
}

void LogDropped(std::size_t dropped) {
  if (dropped > 0) debuglog("INI: table full, " + std::to_string(dropped) + " entries dropped");
}

}  // namespace

tinivariable IniParseLine(std::string_view line) {
  tinivariable entry;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    entry.name = std::string(line.substr(0, ininamemax));
  } else {
    entry.name = std::string(line.substr(0, std::min(equals, ininamemax)));
    entry.value = std::string(line.substr(equals + 1, inivaluemax));
  }
  return entry;
}

bool IniOpenFile(std::string_view filename, bool (*known)(std::string_view name)) {
  debuglog("INI: OpenFile " + Quoted(filename));
  InvalidateIndex();
  initable.clear();
  initable.reserve(initablestart);
  tfile file = OpenForReading(filename);
  if (!file) return false;
  std::string line;
  std::size_t dropped = 0;
  // The names in the table once it is full (made at the first known key
  // past the bound): each known key comes in once, so the table stays
  // bounded by the bound and the reader's keys.
  std::unordered_set<std::string> names;
  while (ReadTextLine(file.get(), line)) {
    if (line.empty()) continue;
    tinivariable entry = IniParseLine(line);
    if (initable.size() >= initablemax) {
      if (known == nullptr || !known(entry.name)) {
        ++dropped;
        continue;
      }
      if (names.empty())
        for (const tinivariable& e : initable) names.insert(UpperCaseAnsi(e.name));
      if (!names.insert(UpperCaseAnsi(entry.name)).second) {
        ++dropped;
        continue;
      }
    }
    initable.push_back(std::move(entry));
  }
  LogDropped(dropped);
  if (std::ferror(file.get())) return false;  // a folder, or a failing disk
  inifilename = std::string(filename);
  return true;
}

void IniMerge(std::string_view filename) {
  const uint32_t start = GetMilliseconds();
  std::vector<tinivariable> saved = std::move(initable);
  std::string savedname = std::move(inifilename);
  initable.clear();
  inifilename.clear();
  if (!IniOpenFile(filename)) {
    debuglog("  Failed to load file...");
  } else {
    for (tinivariable& other : initable) {
      bool present = false;
      for (const tinivariable& own : saved)
        if (own.name == other.name) {
          present = true;
          break;
        }
      if (!present) {
        // The keys the program knows come in even past the bound: a file
        // crowded with unknown lines must not leave it without them.
        debuglog("  Adding: " + other.name + "=" + other.value);
        saved.push_back(tinivariable{0, other.name, other.value});
      }
      other.used = 1;
    }
    debuglog(" Merge complete, " + std::to_string(GetMilliseconds() - start) + " ticks");
  }
  IniReleaseMemory();
  initable = std::move(saved);
  inifilename = std::move(savedname);
}

bool IniHasName(std::string_view name) { return FindEntry(name) >= 0; }

std::string IniGetString(std::string_view name) {
  const std::ptrdiff_t i = FindEntry(name);
  if (i < 0) {
    debuglog(" Variable " + Quoted(name) + " not found");
    return {};
  }
  initable[static_cast<std::size_t>(i)].used = 1;
  return initable[static_cast<std::size_t>(i)].value;
}

void IniSetString(std::string_view name, std::string_view value) {
  const std::string_view kept = value.substr(0, inivaluemax);
  const tnameindex& x = CurrentIndex();
  if (const auto at = x.ends.find(UpperCaseAnsi(name)); at != x.ends.end()) {
    for (std::size_t i = at->second.first; i != noentry; i = x.next[i])
      initable[i].value = std::string(kept);
    return;
  }
  // A value the program sets is kept whatever the file held.
  initable.push_back(tinivariable{0, std::string(name.substr(0, ininamemax)), std::string(kept)});
  IndexEntry(initable.size() - 1);
}

int32_t IniGetInteger(std::string_view name) { return TextToInt(IniGetString(name)); }

int32_t IniGetIntegerClamped(std::string_view name, int32_t min, int32_t max) {
  int32_t v = IniGetInteger(name);
  if (v < min) v = min;
  if (v > max) v = max;
  return v;
}

bool IniGetBoolean(std::string_view name) {
  const std::string v = UpperCaseAnsi(IniGetString(name));
  return v == "YES" || v == "TRUE" || v == "ON";
}

void IniGetColor(std::string_view name, uint8_t& red, uint8_t& green, uint8_t& blue) {
  const std::vector<std::string> p = SplitGroup(name, 3);
  red = ColorPart(p[0]);
  green = ColorPart(p[1]);
  blue = ColorPart(p[2]);
}

void IniGetIntTriple(std::string_view name, int32_t& a, int32_t& b, int32_t& c) {
  const std::vector<std::string> p = SplitGroup(name, 3);
  a = TextToInt(p[0]);
  b = TextToInt(p[1]);
  c = TextToInt(p[2]);
}

void IniGetIntQuad(std::string_view name, int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  const std::vector<std::string> p = SplitGroup(name, 4);
  a = TextToInt(p[0]);
  b = TextToInt(p[1]);
  c = TextToInt(p[2]);
  d = TextToInt(p[3]);
}

std::string IniDocumentText(const std::vector<tinivariable>& table) {
  std::string text;
  for (const tinivariable& entry : table) {
    if (entry.name.empty()) continue;
    if (!entry.value.empty()) {
      text += entry.name + "=" + entry.value + "\r\n";
    } else if (entry.name[0] == '[') {
      text += "\r\n" + entry.name + "\r\n";
    } else {
      text += entry.name + "=\r\n";
    }
  }
  return text;
}

bool IniSaveToFile() {
  debuglog("INI: Save to file " + Quoted(inifilename));
  const bool ok = WriteFileReplacing(inifilename, IniDocumentText(initable), 0600);
  if (!ok) debuglog("INI: cannot write " + Quoted(inifilename) + ", the old file is kept");
  InvalidateIndex();
  initable.clear();
  return ok;
}

void IniReleaseMemory() {
  debuglog("INI: ReleaseMemory");
  // A file crowded with unknown keys would otherwise write one line for each
  // at every start: the first ones name themselves, the rest are counted.
  constexpr std::size_t named = 100;
  std::size_t unused = 0;
  for (const tinivariable& entry : initable)
    if (entry.used == 0 && (entry.name.empty() || entry.name[0] != '[') && ++unused <= named)
      debuglog(" Unused variable " + Quoted(entry.name));
  if (unused > named) debuglog(" " + std::to_string(unused - named) + " more unused variables");
  InvalidateIndex();
  initable.clear();
  initable.shrink_to_fit();
}

void IniDump() {
  debuglog("");
  debuglog("INI_File {");
  for (const tinivariable& entry : initable) {
    if (!entry.name.empty() && entry.name[0] == '[' && entry.value.empty())
      debuglog(" " + entry.name);
    else debuglog(" " + entry.name + "=" + Quoted(entry.value));
  }
  debuglog(" };");
  debuglog("");
}

bool CopyTextFile(std::string_view source, std::string_view destination) {
  tfile file = OpenForReading(source);
  if (!file) return false;
  std::string text, line;
  while (ReadTextLine(file.get(), line)) text += line + "\r\n";
  if (std::ferror(file.get())) return false;
  return WriteFileReplacing(destination, text, 0600);
}

}  // namespace tobra
