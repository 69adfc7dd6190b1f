/*
 * Finds and loads the program's resource files: colour mixers, patterns, window layouts, layer
 * styles and the palette. Mixers, patterns and styles follow one path: ScanFolderFiles lists a
 * folder, ReadFilePrefix reads up to a limit, a parser checks the bytes, and accepted items go
 * into a global table that is rebuilt on each run. Mixer and pattern tables are sorted before the
 * active number is clamped, because that number is a 1-based position in the sorted table. Mixer
 * bodies and full pattern pixels are read separately, by that number.
 */
#include "system/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_grids.h"
#include "plugins/sdk/tobra_sdk.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"

namespace tobra {

void (*splashstatushook)(const std::string& text) = nullptr;
std::vector<tmixer> MixerTable;
std::vector<tpattern> PatternTable;
std::string ActivePatternName;
std::vector<std::string> LayoutList;
std::vector<tlivestyle> LiveStyleTable;
uint8_t PaletteColors[maxpalettecolors * 3];
int32_t PaletteColorCount = 0;
void (*modulelibraryhandleshook)(std::vector<void**>& handles) = nullptr;

namespace {

constexpr const char* r_mixer_s1 = "Error loading mixer: %s";
// The layer effect whose fourth parameter version 2 styles lack.
constexpr int32_t styleeffectupgraded = 16;
// A style announcing more than this is damaged, whatever its file size.
constexpr int64_t maxstyleeffects = 1024, maxstyleparams = 4096;

// Equal names keep their order, as the library's order promises.
template <typename T, typename Name>
void SortByName(std::vector<T>& table, size_t first, Name name) {
  // Keeps begin() + first from pointing past the end of a shorter table.
  if (table.size() <= first) return;
  std::stable_sort(table.begin() + static_cast<std::ptrdiff_t>(first), table.end(),
                   [&](const T& a, const T& b) { return name(a) < name(b); });
}

// A length-prefixed name of at most max bytes inside a field of room bytes.
std::string ShortName(std::string_view field, size_t max) {
  if (field.empty()) return {};
  // The smallest of three limits wins: in a 16-byte field with max 15, a length byte of 9 gives 9
  // characters and one of 200 gives 15.
  const size_t length = std::min<size_t>({uint8_t(field[0]), field.size() - 1, max});
  return std::string(field.substr(1, length));
}

// Reads a pattern's full pixels; a failed read leaves them all fill.
void ReadPatternPixels(tpattern& p, uint8_t fill) {
  // Widening before the multiplication keeps the product out of 32-bit range trouble, and negative
  // sizes count as 0.
  const int64_t count = static_cast<int64_t>(std::max(0, p.width)) * std::max(0, p.height) * 3;
  if (count <= 0) return;
  // The fill goes in first, so every early return below still leaves a block of the full size.
  p.pixels.assign(static_cast<size_t>(count), fill);
  // A pattern file name is a name inside the pattern folder, never a path.
  if (p.filename.empty() || p.filename.find('/') != std::string::npos) return;
  std::FILE* f = OpenRegularFile(Patterns + "/" + p.filename);
  if (f == nullptr) return;
  // Reading into a second buffer means a read that stops halfway never mixes file bytes with the
  // fill.
  std::vector<uint8_t> data(static_cast<size_t>(count));
  if (fseeko(f, p.dataoffset, SEEK_SET) == 0 &&
      std::fread(data.data(), 1, data.size(), f) == data.size())
    p.pixels = std::move(data);
  std::fclose(f);
}

}  // namespace

void ShowStartupStatus(const std::string& text) {
  if (splashstatushook != nullptr) splashstatushook(text);
}

// Returns bare file names, so callers put the folder in front again. The loop is driven by the
// global findresult, which the find calls set, and FindEnd closes the search even when nothing
// matched.
std::vector<std::string> ScanFolderFiles(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  // An empty folder would turn the search path into one at the root of the file system.
  if (folder.empty()) return names;
  tfindrec rec;
  for (FindFirstEntry(folder + "/" + std::string(pattern), findfiles, rec); findresult == 0;
       FindNextEntry(rec))
    names.push_back(rec.name);
  FindEnd(rec);
  return names;
}

// Reads at most limit bytes into data but reports the whole file's length in size: a 5000-byte
// file with a limit of 100 gives 100 bytes and size 5000. A short read still returns true, so
// callers must check data.size() themselves.
bool ReadFilePrefix(const std::string& path, int64_t limit, std::string& data, int64_t& size) {
  data.clear();
  size = 0;
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  // ftello reports failure as -1, which is caught here before it could become a buffer size.
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  data.resize(static_cast<size_t>(std::min(size, std::max<int64_t>(limit, 0))));
  const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
  data.resize(got);
  std::fclose(f);
  return true;
}

// Splits at line feeds and drops one carriage return before each. "a\r\n\r\nb\n" gives "a", an
// empty line and "b"; the final line feed adds no further line. Whatever exceeds 255 bytes in a
// line is dropped, not carried over to the next.
std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, 255));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// ---- Colour mixers -----------------------------------------------------------

bool ParseMixerHeader(std::string_view header, std::string& name) {
  if (header.size() < size_t(mixerheadersize)) return false;
  const char* p = header.data();
  // The header holds the signature, two sizes that must both be 128, a zero, and at offset 16 a
  // 16-byte field with a length byte and up to 15 characters.
  if (std::memcmp(p, "MIX\0", 4) != 0 || LoadLE32Signed(p + 4) != 128 ||
      LoadLE32Signed(p + 8) != 128 || LoadLE32Signed(p + 12) != 0)
    return false;
  name = ShortName(header.substr(16, 16), 15);
  return true;
}

void init_mixers() {
  debuglog("LoadingColorMixers...");
  ShowStartupStatus("Color mixers...");
  MixerTable.clear();
  for (const std::string& file : ScanFolderFiles(systemfolder, "*.mix")) {
    std::string header, name;
    int64_t size = 0;
    if (!ReadFilePrefix(systemfolder + "/" + file, mixerheadersize, header, size)) continue;
    if (!ParseMixerHeader(header, name)) continue;
    MixerTable.push_back(tmixer{name, file.substr(0, 31), {}});
  }
  SortByName(MixerTable, 0, [](const tmixer& m) -> const std::string& { return m.name; });
  // With 5 mixers a stored 9 becomes 5 and a stored 0 becomes 1. The upper limit is kept at 1 or
  // more because clamp needs low <= high; an empty table is then set to 0, which mixer_load turns
  // down.
  ActiveColorMixer = std::clamp(ActiveColorMixer, 1, std::max<int32_t>(1, MixerTable.size()));
  if (MixerTable.empty()) ActiveColorMixer = 0;
  mixer_load(ActiveColorMixer);
}

// Makes mixer i, counted from 1, the only one with a body in memory. The other bodies are released
// before the file is read, so after a failed read no mixer has a body. A number out of range
// returns before anything is released.
bool mixer_load(int32_t i) {
  debuglog(" Mixer:Load " + IntToText(i));
  if (i < 1 || i > static_cast<int32_t>(MixerTable.size())) return false;
  debuglog("  Mixer:Free memory allocated before...");
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  for (tmixer& m : MixerTable) std::vector<uint8_t>().swap(m.body);
  debuglog("  Mixer:Allocate " + IntToText(mixerbodysize) + " bytes");
  tmixer& mixer = MixerTable[size_t(i - 1)];
  const std::string path = systemfolder + "/" + mixer.file;
  debuglog("  Mixer:LoadFile \"" + path + "\"");
  std::string data;
  int64_t size = 0;
  bool loaded = false;
  if (!ReadFilePrefix(path, mixerheadersize + mixerbodysize, data, size)) {
    message(FormatMsg1(r_mixer_s1, path));
  } else if (data.size() < size_t(mixerheadersize + mixerbodysize)) {
    // A short body would show as garbage: the mixer stays without one.
    debuglog("  Mixer:Body too short (" + IntToText(static_cast<int32_t>(data.size())) + " bytes)");
  } else {
    mixer.body.assign(data.begin() + mixerheadersize, data.end());
    loaded = true;
  }
  debuglog(" Mixer:Finished");
  return loaded;
}

void init_tablet() { debuglog("LoadingTabletMapping..."); }

// ---- Patterns ----------------------------------------------------------------

bool ParsePatternHeader(std::string_view data, int64_t filesize, tpattern& pattern) {
  // The fixed part is 21 bytes: four sizes from offset 4 and the name's length byte at 20. Name,
  // preview and pixels follow. A name length of 6 with a 10 x 10 preview puts the preview at 27
  // and the pixels at 27 + 300 = 327.
  if (data.size() < 21) return false;
  const char* p = data.data();
  const int32_t pw = LoadLE32Signed(p + 4), ph = LoadLE32Signed(p + 8);
  const int32_t w = LoadLE32Signed(p + 12), h = LoadLE32Signed(p + 16);
  // The sizes are bounded before they are multiplied, so the byte counts below stay within 64
  // bits.
  if (w < 1 || h < 1 || w > maxpatternwidth || h > maxpatternheight) return false;
  if (pw < 0 || ph < 0 || pw > maxpatternpreview || ph > maxpatternpreview) return false;
  const size_t length = uint8_t(p[20]);
  const int64_t previewat = 21 + int64_t(length);
  const int64_t previewbytes = int64_t(pw) * ph * 3;
  const int64_t dataoffset = previewat + previewbytes;
  // The bytes at hand must reach the end of the preview, but the pixels are only checked against
  // the file's length, since they are read later from dataoffset.
  if (int64_t(data.size()) < dataoffset || filesize < dataoffset + int64_t(w) * h * 3) return false;
  // The last byte counted by the length is left out: a length of 6 keeps 5 characters. At most 32
  // are kept.
  pattern.name = std::string(data.substr(21, length > 0 ? length - 1 : 0)).substr(0, 32);
  pattern.width = w, pattern.height = h;
  pattern.previewwidth = pw, pattern.previewheight = ph;
  pattern.preview.assign(data.begin() + previewat, data.begin() + dataoffset);
  pattern.dataoffset = dataoffset;
  pattern.pixels.clear();
  return true;
}

void init_patterns() {
  debuglog("LoadingPatterns...");
  ShowStartupStatus("Patterns...");
  PatternTable.clear();
  // The longest possible header, name and preview together, so the limit never cuts off a preview
  // that the parser would accept.
  constexpr int64_t headerlimit = 21 + 255 + int64_t(maxpatternpreview) * maxpatternpreview * 3;
  for (const std::string& file : ScanFolderFiles(Patterns, "*.ttx")) {
    // The cap applies in the order of the folder scan, before sorting, so it decides which files
    // are listed and not only how many.
    if (PatternTable.size() >= size_t(maxpatterns)) break;
    std::string data;
    int64_t size = 0;
    if (!ReadFilePrefix(Patterns + "/" + file, headerlimit, data, size)) continue;
    tpattern pattern;
    if (!ParsePatternHeader(data, size, pattern)) {
      debuglog(" Skipped pattern \"" + file + "\"");
      continue;
    }
    pattern.filename = file;
    PatternTable.push_back(std::move(pattern));
  }
  SortByName(PatternTable, 0, [](const tpattern& p) -> const std::string& { return p.name; });
  const int32_t count = static_cast<int32_t>(PatternTable.size());
  ActivePattern = count == 0 ? 0 : std::clamp(ActivePattern, 1, count);
  if (count == 0) return;
  ActivePatternName = PatternTable[size_t(ActivePattern - 1)].name;
  // Only the active pattern's pixels are read here; the others wait until LoadPatternPixels asks
  // for them.
  ReadPatternPixels(PatternTable[size_t(ActivePattern - 1)], 192);
}

// Returns 0 only for a number outside the table. When the file cannot be read, the pixels hold the
// fill value and the result is still 1; as they are then no longer empty, later calls do not try
// the file again.
int32_t LoadPatternPixels(int32_t n) {
  if (n < 1 || n > static_cast<int32_t>(PatternTable.size())) return 0;
  tpattern& p = PatternTable[size_t(n - 1)];
  if (p.pixels.empty()) ReadPatternPixels(p, 191);
  return 1;
}

void* CurrentPatternRecord() {
  // One record a pattern, rewritten only when its pixels moved: a module
  // still reading the record of an earlier run never sees it change. The
  // lock keeps two threads' resets from loading the pixels at once.
  static tplgpattern records[maxpatterns];
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  const int32_t n = ActivePattern;
  if (n < 1 || n > maxpatterns || !LoadPatternPixels(n)) return nullptr;
  const tpattern& p = PatternTable[size_t(n - 1)];
  if (p.width < 1 || p.width > maxpatternwidth || p.height < 1 || p.height > maxpatternheight ||
      p.pixels.size() < size_t(p.width) * size_t(p.height) * 3)
    return nullptr;
  tplgpattern& r = records[n - 1];
  // The record points into the pattern's own pixel vector and does not own it, so it holds only as
  // long as that vector is neither cleared nor reallocated.
  if (r.pixels != p.pixels.data() || r.width != p.width || r.height != p.height)
    r = tplgpattern{p.width, p.height, p.pixels.data()};
  return &r;
}

// ---- Window layouts ----------------------------------------------------------

void init_layouts() {
  debuglog("LoadLayouts...");
  ShowStartupStatus("Layouts...");
  LayoutList.clear();
  // The program's layouts and the user's own (saved there), each name once.
  for (const std::string& folder : {systemfolder, userfolder}) {
    if (folder.empty()) continue;
    for (const std::string& file : ScanFolderFiles(folder, "*.lay")) {
      // This leaves only the inner loop; for the second folder the same test stops at the first
      // file.
      if (LayoutList.size() >= size_t(maxlayouts)) break;
      // Takes off the four characters of the extension: "wide.lay" is listed as "wide".
      std::string name = file.substr(0, file.size() >= 4 ? file.size() - 4 : 0);
      if (std::find(LayoutList.begin(), LayoutList.end(), name) == LayoutList.end())
        LayoutList.push_back(std::move(name));
    }
  }
  std::stable_sort(LayoutList.begin(), LayoutList.end());
}

// ---- Saved layer styles ------------------------------------------------------

int32_t StyleKindParamCount(int32_t kind) {
  // livekindcount itself is a valid index here, so livekindparamcounts needs livekindcount + 1
  // entries. -1 marks an unknown kind.
  return kind >= 0 && kind <= livekindcount ? livekindparamcounts[kind] : -1;
}

// Walks through the data with the position at, and the int32 helper does not check the end, so
// each group of reads needs a need() call before it. On failure the style may be partly filled and
// should be dropped, as init_styles does.
bool ParseStyle(std::string_view data, tlivestyle& style, std::string& reason) {
  size_t at = 0;
  auto need = [&](int64_t bytes) { return bytes >= 0 && int64_t(data.size() - at) >= bytes; };
  auto int32 = [&] {
    const int32_t v = LoadLE32Signed(data.data() + at);
    at += 4;
    return v;
  };
  if (!need(12)) return reason = "too short", false;
  const uint16_t format = LoadLE16(data.data() + 4), version = LoadLE16(data.data() + 6);
  at = 8;
  const int32_t effects = int32();
  // Tested before the signature, so an older file is reported as old and not as damaged.
  // init_styles compares this exact text to choose its log line, so both places must change
  // together.
  if (format != 1 || (version != 2 && version != 3)) return reason = "old non-compatible", false;
  if (data.substr(0, 4) != stylesignature) return reason = "bad signature", false;
  if (effects < 0 || effects > maxstyleeffects) return reason = "bad effect count", false;
  if (!need(8)) return reason = "too short", false;
  const int32_t w = int32(), h = int32();
  if (w != stylepreviewside || h != stylepreviewside) return reason = "bad preview size", false;
  const int64_t previewbytes = int64_t(w) * h * 4;
  if (!need(previewbytes)) return reason = "preview cut short", false;
  style.previewwidth = w, style.previewheight = h;
  style.preview.assign(data.begin() + std::ptrdiff_t(at),
                       data.begin() + std::ptrdiff_t(at + size_t(previewbytes)));
  at += size_t(previewbytes);
  style.effects.clear();
  for (int32_t e = 0; e < effects; ++e) {
    if (!need(12)) return reason = "effects cut short", false;
    tlivestyleeffect effect;
    effect.kind = int32();
    effect.enabled = int32();
    const int32_t n = int32();
    // The count is bounded and checked against the bytes left before anything is read, so a
    // damaged count cannot start a long loop.
    if (n < 0 || n > maxstyleparams || !need(int64_t(n) * 4))
      return reason = "bad parameter count", false;
    // Version 2 styles lack the fourth parameter of kind 16, which later
    // versions store; 75 is what those styles looked like.
    const bool upgraded = version == 2 && effect.kind == styleeffectupgraded && n == 3;
    // A kind this program does not know renders nothing, whatever it holds.
    const int32_t expected = StyleKindParamCount(effect.kind);
    // Known kinds must match their count exactly, apart from the version 2 case. Unknown kinds
    // give -1, pass with their parameters intact, and are written out again by StyleFileBytes.
    if (expected >= 0 && n != expected && !upgraded) return reason = "bad parameter count", false;
    for (int32_t k = 0; k < n; ++k) effect.params.push_back(int32());
    if (upgraded) effect.params.push_back(75);
    effect.enabled = effect.enabled != 0;
    style.effects.push_back(std::move(effect));
  }
  return true;
}

// Writes the layout that ParseStyle reads, as format 1 and version 3. A version 2 style that was
// loaded and is saved again thus becomes version 3, with the added fourth parameter stored. The
// preview must hold width * height * 4 bytes, or the effects after it would be read from the wrong
// place.
std::string StyleFileBytes(const tlivestyle& style) {
  std::string out(stylesignature);
  auto put16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
  auto put32 = [&](int32_t v) {
    const uint32_t u = uint32_t(v);
    // Bytes go out lowest first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
    for (int32_t shift = 0; shift < 32; shift += 8) out += char((u >> shift) & 0xFF);
  };
  put16(1);
  put16(3);
  put32(int32_t(style.effects.size()));
  put32(style.previewwidth);
  put32(style.previewheight);
  out.append(reinterpret_cast<const char*>(style.preview.data()), style.preview.size());
  for (const tlivestyleeffect& e : style.effects) {
    put32(e.kind);
    put32(e.enabled != 0);
    put32(int32_t(e.params.size()));
    for (int32_t v : e.params) put32(v);
  }
  return out;
}

bool WriteStyleFile(const tlivestyle& style) {
  return WriteFileReplacing(style.path, StyleFileBytes(style));
}

void init_styles() {
  debuglog("InitStyles...");
  ShowStartupStatus("Searching for styles...");
  LiveStyleTable.clear();
  const std::string folder = programfolder + "/Styles";
  // 64 MiB. A longer file is read only that far, and the parser refuses it if its effects run past
  // the cut.
  constexpr int64_t maxstylefile = 64 << 20;
  for (const std::string& file : ScanFolderFiles(folder, "*.sty")) {
    std::string data, reason;
    int64_t size = 0;
    if (!ReadFilePrefix(folder + "/" + file, maxstylefile, data, size)) continue;
    tlivestyle style;
    style.path = folder + "/" + file;
    if (!ParseStyle(data, style, reason)) {
      if (reason == "old non-compatible") debuglog(" Skipping old non-compatible style " + file);
      else debuglog(" Skipping damaged style " + file + " (" + reason + ")");
      continue;
    }
    LiveStyleTable.push_back(std::move(style));
  }
}

// ---- Palette -----------------------------------------------------------------

std::string PaletteFilePath() {
  // A bare name is looked up in the gradients folder, while one with a slash or backslash is taken
  // as a path. The root variable is expanded last, so it may stand in either form.
  std::string name = Palette;
  if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos)
    name = Gradients + "/" + name;
  return ExpandRootVariable(name);
}

void LoadPalette() {
  debuglog("LoadPalette()");
  // Set to 0 first, so a missing or unreadable file leaves an empty palette and not the previous
  // count.
  PaletteColorCount = 0;
  // The colour buttons of every dialog offer it.
  colorchooser.sharedpalette = PaletteColors;
  // The chooser gets the addresses and not copies, so a later LoadPalette shows there without
  // further steps.
  colorchooser.sharedcount = &PaletteColorCount;
  std::string data;
  int64_t size = 0;
  if (Palette.empty() || !ReadFilePrefix(PaletteFilePath(), sizeof PaletteColors, data, size))
    return;
  // The read limit was the size of PaletteColors, so the copy always fits.
  std::memcpy(PaletteColors, data.data(), data.size());
  // Three bytes make a colour; 10 bytes give 3 colours and the odd byte is not counted.
  PaletteColorCount = static_cast<int32_t>(data.size() / 3);
}

// ---- Module libraries ----------------------------------------------------------

void UnloadModuleLibraries() {
  if (modulelibraryhandleshook == nullptr) return;
  std::vector<void**> handles;
  modulelibraryhandleshook(handles);
  // The hook hands over the addresses of the handle variables; a variable that holds null has no
  // library to free and is passed over.
  for (void** handle : handles)
    if (handle != nullptr && *handle != nullptr) FreeModule(*handle);
}

}  // namespace tobra
