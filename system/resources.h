// The resource libraries: colour mixers, patterns, window layout names,
// saved layer styles and the palette colours, each filled once at start-up
// from its folder or file and read by the tools and windows afterwards.
// Each reader takes the bytes of one file and refuses what does not fit
// them, so a damaged file is skipped (and logged) and nothing else is lost.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// The start-up window's status line; nil until the window unit assigns it
// (and again once the window is gone).
extern void (*splashstatushook)(const std::string& text);
void ShowStartupStatus(const std::string& text);

// The names of the ordinary files of folder that match pattern, in the
// order the folder lists them.
std::vector<std::string> ScanFolderFiles(const std::string& folder, std::string_view pattern);
// Up to limit bytes of a regular file; false when it does not open. size
// gets the file's whole size.
bool ReadFilePrefix(const std::string& path, int64_t limit, std::string& data, int64_t& size);
// The lines of a text (LF or CR LF ends), each cut to 255 bytes.
std::vector<std::string> TextLines(std::string_view text);

// ---- Colour mixers -----------------------------------------------------------

inline constexpr int32_t mixerheadersize = 32;
inline constexpr int32_t mixerbodysize = 128 * 128 * 3;

struct tmixer {
  std::string name;           // at most 15 bytes
  std::string file;           // file name in systemfolder
  std::vector<uint8_t> body;  // 128 x 128 RGB; empty until mixer_load
};
extern std::vector<tmixer> MixerTable;  // sorted by name; mixer n is MixerTable[n - 1]

// The name of a mixer file's 32-byte header; false when it is not one.
bool ParseMixerHeader(std::string_view header, std::string& name);
void init_mixers();
// Frees every held body and loads mixer i's; false when it cannot be read.
bool mixer_load(int32_t i);

// Pen pressure mapping is not read from any file.
void init_tablet();

// ---- Patterns ----------------------------------------------------------------

inline constexpr int32_t maxpatterns = 128;
inline constexpr int32_t maxpatternwidth = 768, maxpatternheight = 512;
// Previews are 23 x 23 as the pattern writer makes them; more is refused.
inline constexpr int32_t maxpatternpreview = 256;

struct tpattern {
  std::string name;      // at most 32 bytes
  std::string filename;  // inside the pattern folder
  int64_t dataoffset = 0;
  int32_t width = 0, height = 0;
  int32_t previewwidth = 0, previewheight = 0;
  std::vector<uint8_t> pixels;   // width x height x 3, empty until loaded
  std::vector<uint8_t> preview;  // previewwidth x previewheight x 3
};
extern std::vector<tpattern> PatternTable;  // sorted by name; pattern n is PatternTable[n - 1]
extern std::string ActivePatternName;

// The header and preview of a pattern file from its first bytes; the file's
// whole size must hold the full pixels too. False when the file is not a
// pattern this table can keep.
bool ParsePatternHeader(std::string_view data, int64_t filesize, tpattern& pattern);
void init_patterns();
// Loads pattern n's pixels when they are missing (a failed read fills them
// with 191); 0 for n outside 1..count, else 1.
int32_t LoadPatternPixels(int32_t n);
// The module interface's record (tplgpattern) of the active pattern, its
// pixels loaded; nil while no pattern is loaded. It stays valid until the
// pattern table is read again. Any thread.
void* CurrentPatternRecord();

// ---- Window layouts ----------------------------------------------------------

inline constexpr int32_t maxlayouts = 32;
extern std::vector<std::string> LayoutList;  // file names without ".lay", sorted
void init_layouts();

// ---- Saved layer styles ------------------------------------------------------

struct tlivestyleeffect {
  int32_t kind = 0;
  int32_t enabled = 0;
  std::vector<int32_t> params;
};
struct tlivestyle {
  std::string path;  // full file name
  int32_t previewwidth = 0, previewheight = 0;
  std::vector<uint8_t> preview;  // width x height x 4
  std::vector<tlivestyleeffect> effects;
};
extern std::vector<tlivestyle> LiveStyleTable;  // in scan order

// The live-effect kinds 1..livekindcount and the parameters each holds
// (index 0: no kind chosen yet); style files and the effect engine both
// count by this table.
inline constexpr int32_t livekindcount = 23;
inline constexpr int32_t livekindparamcounts[livekindcount + 1] = {
    0, 0, 0, 3, 1, 4, 0, 4, 257, 3, 4, 5, 10, 8, 8, 10, 4, 6, 262, 273, 3, 258, 5, 0};

inline constexpr std::string_view stylesignature = "TSTY";
inline constexpr int32_t stylepreviewside = 64;
// The number of parameters a live-effect kind holds (0 for kind 0, "no
// kind chosen yet"); -1 for a kind this program does not know.
int32_t StyleKindParamCount(int32_t kind);
// A style file's bytes; false (with the reason for the log) when it is not
// a style this program reads: its signature, version 1.2 or 1.3, a 64 x 64
// preview, and each known kind's parameter count are checked, and nothing
// is read past the end.
bool ParseStyle(std::string_view data, tlivestyle& style, std::string& reason);
// The file of a style as version 1.3 writes it (previewwidth x
// previewheight x 4 preview bytes are the caller's to have).
std::string StyleFileBytes(const tlivestyle& style);
// Writes the style's file at its path through a temporary file; false when
// that failed (the old file is left as it was).
bool WriteStyleFile(const tlivestyle& style);
void init_styles();

// ---- Palette -----------------------------------------------------------------

inline constexpr int32_t maxpalettecolors = 1024;
extern uint8_t PaletteColors[maxpalettecolors * 3];
extern int32_t PaletteColorCount;
// The file the Palette key names: a bare name lies in the Gradients folder.
std::string PaletteFilePath();
void LoadPalette();

// ---- Module libraries ----------------------------------------------------------

// The library handle fields of every registered effect, format, brush-effect
// and blend-mode entry, in that order; assigned by the plug-in host.
extern void (*modulelibraryhandleshook)(std::vector<void**>& handles);
// Releases every module library and clears its field.
void UnloadModuleLibraries();

}  // namespace tobra
