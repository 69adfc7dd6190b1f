#include "platform/core/os_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "platform/core/os_files.h"

namespace tobra {

namespace {

std::string fileoverride;

struct tregvalue {
  std::string name;  // as written, for the file
  std::string text;
};
struct tregkey {
  std::string path;                         // "3\Software\Tobra", as first written
  std::map<std::string, tregvalue> values;  // by lower-case name
};
// By lower-case full path; every key above a stored key is stored too.
using tstore = std::map<std::string, tregkey>;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ValidRoot(int32_t root) { return root >= regclassesroot && root <= regdyndata; }

// "Software\\Tobra\" -> "Software\Tobra"; "/" counts as "\" too.
std::string CleanPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string FullPath(int32_t root, std::string_view path) {
  std::string p = std::to_string(root);
  const std::string clean = CleanPath(path);
  if (!clean.empty()) p += '\\' + clean;
  return p;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case ']': out += "\\]"; break;
      default: out += c;
    }
  }
  return out;
}

// Reads a quoted, escaped text starting at pos (at the opening quote); false
// when it is malformed.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c == 'n') c = '\n';
      else if (c == 'r') c = '\r';
    }
    out += c;
  }
  return false;
}

// The file: lines "[path]" (path escaped, "]" as "\]") and below them
// "name"="text". Malformed lines are skipped, never fatal.
tstore Load() {
  tstore store;
  std::ifstream in(RegistryFile(), std::ios::binary);
  if (!in) return store;
  std::string line;
  tregkey* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string path;
      for (size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size() && (line[i + 1] == '\\' || line[i + 1] == ']')) {
          path += line[++i];
        } else {
          path += line[i];
        }
      }
      tregkey& k = store[Lower(path)];
      if (k.path.empty()) k.path = path;
      current = &k;
      continue;
    }
    if (current == nullptr) continue;
    size_t pos = 0;
    std::string name, text;
    if (!ReadQuoted(line, pos, name)) continue;
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    if (!ReadQuoted(line, pos, text)) continue;
    current->values[Lower(name)] = tregvalue{name, text};
  }
  return store;
}

bool Save(const tstore& store) {
  const std::string path = RegistryFile();
  if (path.empty()) return false;
  std::string data = "; Tobra registry\n";
  for (const auto& [lower, key] : store) {
    data += '[';
    for (char c : key.path) {
      if (c == ']') data += '\\';
      data += c;
    }
    data += "]\n";
    for (const auto& [lname, v] : key.values)
      data += "\"" + Escape(v.name) + "\"=\"" + Escape(v.text) + "\"\n";
  }
  return WriteFileReplacing(path, data, 0600);
}

// Creates the key and every key above it.
tregkey& MakeKey(tstore& store, const std::string& full) {
  tregkey* last = nullptr;
  size_t pos = 0;
  while (true) {
    const size_t next = full.find('\\', pos);
    const std::string part = full.substr(0, next);
    tregkey& k = store[Lower(part)];
    if (k.path.empty()) k.path = part;
    last = &k;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return *last;
}

}  // namespace

std::string RegistryFile() {
  if (!fileoverride.empty()) return fileoverride;
  const std::string folder = GetUserConfigFolder();
  if (folder.empty()) return "";
  return folder + "/registry.reg";
}

void SetRegistryFileOverride(std::string path) { fileoverride = std::move(path); }

void RegWriteString(int32_t root, const char* keypath, const char* valuename,
                    std::string_view text) {
  if (!ValidRoot(root) || keypath == nullptr) return;
  tstore store = Load();
  tregkey& key = MakeKey(store, FullPath(root, keypath));
  if (!text.empty()) {
    const std::string name = valuename ? valuename : "";
    key.values[Lower(name)] = tregvalue{name, std::string(text)};
  }
  Save(store);
}

void RegWriteStringStr(int32_t root, std::string_view keypath, std::string_view valuename,
                       std::string_view text) {
  const std::string k(keypath), v(valuename);
  RegWriteString(root, k.c_str(), v.c_str(), text);
}

bool RegKeyExists(int32_t root, std::string_view keypath) {
  if (!ValidRoot(root)) return false;
  if (CleanPath(keypath).empty()) return true;  // a root always exists
  const tstore store = Load();
  return store.count(Lower(FullPath(root, keypath))) != 0;
}

void RegReadString(int32_t root, std::string_view keypath, std::string_view valuename,
                   std::string& text) {
  text.clear();
  if (!ValidRoot(root)) return;
  const tstore store = Load();
  const auto key = store.find(Lower(FullPath(root, keypath)));
  if (key == store.end()) return;
  const auto value = key->second.values.find(Lower(valuename));
  if (value == key->second.values.end()) return;
  // The value did not fit the reader's buffer: nothing rather than a part.
  if (value->second.text.size() > regvaluemax) return;
  text = value->second.text;
}

bool RegRemoveKey(int32_t root, std::string_view keypath) {
  if (!ValidRoot(root) || CleanPath(keypath).empty()) return false;
  tstore store = Load();
  const std::string lower = Lower(FullPath(root, keypath));
  const auto key = store.find(lower);
  if (key == store.end()) return false;
  // A key with sub-keys stays, as the system's own delete refuses it.
  const std::string below = lower + "\\";
  const auto sub = store.lower_bound(below);
  if (sub != store.end() && sub->first.compare(0, below.size(), below) == 0) return false;
  store.erase(key);
  return Save(store);
}

}  // namespace tobra
