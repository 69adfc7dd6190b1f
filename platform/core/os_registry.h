// The registry: a small key-value store of our own in the per-user folder
// ($XDG_CONFIG_HOME/tobra/registry.reg), reached through the same five
// operations and root selectors the program always used. Keys are paths of
// names separated by "\" and, like the values' names, found in any letter
// case; every write replaces the file as a whole (a complete temporary file
// renamed over it), so a failed write leaves the old store, and a store that
// exists but cannot be read is never written over. GUI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tobra {

// Root selectors; no others are defined.
inline constexpr int32_t regclassesroot = 1;
inline constexpr int32_t reglocalmachine = 2;
inline constexpr int32_t regcurrentuser = 3;
inline constexpr int32_t regdyndata = 4;

// Longest value text a read returns; a longer one reads as the empty text.
inline constexpr std::size_t regvaluemax = 254;

// Creates the key (and every key above it); when the text is not empty it
// becomes the value (an empty value name is the key's default value). An
// empty text creates the key and writes no value.
void RegWriteString(int32_t root, const char* keypath, const char* valuename,
                    std::string_view text);
void RegWriteStringStr(int32_t root, std::string_view keypath, std::string_view valuename,
                       std::string_view text);
bool RegKeyExists(int32_t root, std::string_view keypath);
// The value, or the empty text when the key, the value or the store cannot
// be read or the value is longer than regvaluemax.
void RegReadString(int32_t root, std::string_view keypath, std::string_view valuename,
                   std::string& text);
// Deletes a key that has no sub-keys; true on success.
bool RegRemoveKey(int32_t root, std::string_view keypath);

// The store's file; tests point it elsewhere (the empty text restores it).
std::string RegistryFile();
void SetRegistryFileOverride(std::string path);

// The store as the file holds it, for the fuzz target and tests.
struct tregvalue {
  std::string name;  // as written
  std::string text;
};
struct tregkey {
  std::string path;                         // "3\Software\Tobra", as first written
  std::map<std::string, tregvalue> values;  // by lower-case name
};
// By lower-case full path; every key above a stored key is stored too.
using tregstore = std::map<std::string, tregkey>;

// Reads the file's text: lines "[path]" and below them "name"="text", both
// escaped; any line end (LF, CR LF, CR) counts; malformed lines are skipped.
tregstore ParseRegistryText(std::string_view text);
// The file's text for a store; ParseRegistryText gives the store back.
std::string FormatRegistryText(const tregstore& store);

}  // namespace tobra
