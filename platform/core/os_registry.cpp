#include "platform/core/os_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"

namespace tobra {

namespace {

std::string fileoverride;
// Start-up's workers read the store too.
std::atomic<bool> toldunreadable = false;

using tstore = tregstore;

// A store larger than this is not ours to rewrite: it reads as unreadable.
constexpr off_t regfilemax = 64 << 20;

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

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

// Every byte that could end a line, open or close a field, or hide in the
// file is escaped, so no key path or text can write a line of its own.
std::string Escape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case ']': out += "\\]"; break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Key paths keep their "\" separators as they always stood in the file; an
// escape is "\]", "\xHH" (control bytes) or "\\" (a "\" that would
// otherwise start one).
std::string EscapeKeyPath(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      const bool last = i + 1 == s.size();
      const char next = last ? 0 : s[i + 1];
      out += last || next == '\\' || next == ']' || next == 'x' || IsControl(next) ? "\\\\" : "\\";
    } else if (c == ']') {
      out += "\\]";
    } else if (IsControl(c)) {
      const auto u = static_cast<unsigned char>(c);
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads an escaped text from pos up to the unescaped byte stop, leaving pos
// just after it; false when the text is malformed or stop never comes.
bool ReadEscaped(std::string_view line, size_t& pos, char stop, std::string& out) {
  out.clear();
  for (; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == stop) {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c == 'n') {
        c = '\n';
      } else if (c == 'r') {
        c = '\r';
      } else if (c == 'x') {
        const int hi = pos + 2 < line.size() ? HexDigit(line[pos + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(line[pos + 2]) : -1;
        if (lo < 0) return false;
        c = static_cast<char>(hi * 16 + lo);
        pos += 2;
      }
    }
    out += c;
  }
  return false;
}

// Reads a key path from pos (just after "[") up to the unescaped "]".
bool ReadKeyPath(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == ']') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < line.size()) {
      const char next = line[pos + 1];
      if (next == '\\' || next == ']') {
        out += next;
        ++pos;
        continue;
      }
      const int hi = next == 'x' && pos + 3 < line.size() ? HexDigit(line[pos + 2]) : -1;
      const int lo = hi >= 0 ? HexDigit(line[pos + 3]) : -1;
      if (lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        pos += 3;
        continue;
      }
    }
    out += c;
  }
  return false;
}

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// The store's text, or false when a store exists that cannot be read
// (a missing store is an empty one).
bool ReadStoreFile(const std::string& path, std::string& text) {
  text.clear();
  if (path.empty()) return true;
  // Non-blocking: a pipe planted under the name must not hang the program.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= regfilemax;
  char chunk[65536];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<size_t>(std::max<ssize_t>(n, 0)) > size_t(regfilemax))
      ok = false;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// The stored keys; false (said once) when the store exists but cannot be
// read: writing then would wipe it.
bool Load(tstore& store) {
  const std::string path = RegistryFile();
  std::string text;
  if (!ReadStoreFile(path, text)) {
    store.clear();
    if (!toldunreadable.exchange(true)) {
      debuglog("The registry file \"" + path +
               "\" cannot be read; it is left as it is and "
               "nothing is written to it.");
    }
    return false;
  }
  store = ParseRegistryText(text);
  return true;
}

tstore Load() {
  tstore store;
  Load(store);
  return store;
}

bool Save(const tstore& store) {
  const std::string path = RegistryFile();
  if (path.empty()) return false;
  // A complete temporary file renamed over the store; the writer also sweeps
  // the temporaries of writers that died before their rename.
  return WriteFileReplacing(path, FormatRegistryText(store), 0600);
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

tregstore ParseRegistryText(std::string_view text) {
  tstore store;
  tregkey* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    if (line.empty()) continue;
    size_t at = 1;
    std::string first, second;
    if (line.front() == '[') {
      // A key line: the escaped path up to the first unescaped "]", then
      // nothing but blanks. Anything else is no key, and the values below
      // it belong to no key either.
      current = nullptr;
      if (!ReadKeyPath(line, at, first) || !OnlyBlanks(line.substr(at))) continue;
      tregkey& k = store[Lower(first)];
      if (k.path.empty()) k.path = first;
      current = &k;
      continue;
    }
    if (current == nullptr || line.front() != '"') continue;
    if (!ReadEscaped(line, at, '"', first)) continue;
    if (at >= line.size() || line[at] != '=') continue;
    at += 2;
    if (at > line.size() || line[at - 1] != '"' || !ReadEscaped(line, at, '"', second)) continue;
    if (!OnlyBlanks(line.substr(at))) continue;
    current->values[Lower(first)] = tregvalue{first, second};
  }
  return store;
}

std::string FormatRegistryText(const tregstore& store) {
  std::string data = "; Tobra registry\n";
  for (const auto& [lower, key] : store) {
    data += '[' + EscapeKeyPath(key.path) + "]\n";
    for (const auto& [lname, v] : key.values)
      data += "\"" + Escape(v.name) + "\"=\"" + Escape(v.text) + "\"\n";
  }
  return data;
}

std::string RegistryFile() {
  if (!fileoverride.empty()) return fileoverride;
  const std::string folder = GetUserConfigFolder();
  if (folder.empty()) return "";
  return folder + "/registry.reg";
}

// Another store: an unreadable one is told about anew.
void SetRegistryFileOverride(std::string path) {
  fileoverride = std::move(path);
  toldunreadable = false;
}

void RegWriteString(int32_t root, const char* keypath, const char* valuename,
                    std::string_view text) {
  if (!ValidRoot(root) || keypath == nullptr) return;
  tstore store;
  if (!Load(store)) return;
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
  tstore store;
  if (!Load(store)) return false;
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
