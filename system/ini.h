// The INI engine: the one reader and writer of the line-oriented settings
// files (configuration, skin.ini, window layouts, gallery settings). It
// holds one document at a time as a flat table in file order: section
// headers, comments and keys are all entries, so a document survives a
// read-modify-write cycle in its order, while look-ups ignore sections and
// match names without regard to ASCII letter case (the first match wins).
//
// Use: open, read or set, then save and/or release. GUI thread only; every
// operation reports through the debug log and none shows a message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr std::size_t ininamemax = 123;   // longer names are cut
inline constexpr std::size_t inivaluemax = 255;  // longer values are cut
inline constexpr std::size_t inilinemax = 255;   // the rest of a longer line is skipped
// The table starts with room for this many entries and grows past it: a
// full table must not drop keys a save would then lose.
inline constexpr std::size_t initablestart = 512;
// A bound for hostile files only (a real document holds a few hundred
// entries): lines past it are dropped, and the log says how many, except
// the keys the reader of the document knows (IniOpenFile).
inline constexpr std::size_t initablemax = 65536;

struct tinivariable {
  int32_t used = 0;   // read through a getter, or merged
  std::string name;   // the text before the first "=", or the whole line
  std::string value;  // the text after it; empty for headers and comments
};

// The document: entries in file order, and the file it came from (and that
// IniSaveToFile writes). Callers may read the entries and change their
// values in place; names and the number of entries change only through the
// operations below (the name look-ups follow them).
extern std::vector<tinivariable> initable;
extern std::string inifilename;

// A fresh table, then the file read into it. True only when the whole file
// was read; then it becomes the current file. Lines may end in LF or CR LF;
// empty lines are dropped. Past initablemax entries a line is still taken
// when known says its name is a key the reader knows and the table holds no
// entry of that name (any letter case) yet; the rest are dropped, with one
// log line.
bool IniOpenFile(std::string_view filename, bool (*known)(std::string_view name) = nullptr);
// Adds every entry of the other file whose name (letter case counting) the
// current table lacks, at the end of the table.
void IniMerge(std::string_view filename);

// Whether an entry of that name (any letter case) exists.
bool IniHasName(std::string_view name);
// The value of the first entry of that name (any letter case), marked used;
// empty (and a log line) when there is none.
std::string IniGetString(std::string_view name);
// Sets every entry of that name; appends a new entry when none matches.
void IniSetString(std::string_view name, std::string_view value);

// 0 unless the value is a whole number (blanks, sign, $ % & 0x prefixes).
int32_t IniGetInteger(std::string_view name);
// Raised to min, then lowered to max (max wins when min > max).
int32_t IniGetIntegerClamped(std::string_view name, int32_t min, int32_t max);
// True for "YES", "TRUE" or "ON" in any letter case.
bool IniGetBoolean(std::string_view name);
// "r,g,b": each part unsigned, low 8 bits kept (300 gives 44), missing or
// malformed parts 0.
void IniGetColor(std::string_view name, uint8_t& red, uint8_t& green, uint8_t& blue);
void IniGetIntTriple(std::string_view name, int32_t& a, int32_t& b, int32_t& c);
void IniGetIntQuad(std::string_view name, int32_t& a, int32_t& b, int32_t& c, int32_t& d);

// Rewrites the current file from the table with CR LF line ends: an entry
// with a value as name=value, a header "[..." after an empty line, any other
// entry as name=; entries with an empty name are left out. The new text
// replaces the file only once it is completely written, so a failed save
// leaves the old file whole. The table is empty afterwards in every case.
bool IniSaveToFile();
// Logs the entries nobody read (headers aside) and frees the table.
void IniReleaseMemory();
// Every entry to the debug log.
void IniDump();
// Copies a text file line by line (lines cut at 255 characters); the copy
// replaces the destination only once it is complete.
bool CopyTextFile(std::string_view source, std::string_view destination);

// The split of one read line into an entry (used false).
tinivariable IniParseLine(std::string_view line);
// The text IniSaveToFile writes for the table.
std::string IniDocumentText(const std::vector<tinivariable>& table);

}  // namespace tobra
