// registry: the tables of the format and effect modules, filled once at
// start-up from the compiled-in modules' query entries, the lists derived
// from them (readable extensions, web-export formats, external blend modes)
// and the lookups by identifier and by file name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

inline constexpr int32_t maxfilters = 64;
inline constexpr int32_t maxeffects = 256;

// Format (and acquire source) entry; the table is sorted by name.
struct tfilter {
  std::string name;        // at most 31 bytes
  std::string shortname;   // at most 31 bytes
  std::string extensions;  // at most 127 bytes: "*.jpg,jpe,jpeg"
  std::string id;          // "@f" + 8 upper-case hexadecimal digits
  int32_t flags = 0;
  int32_t number = 0;
  int32_t acquire = 0;
  void* library = nullptr;  // none for compiled-in modules
  tplgqueryproc query = nullptr;
};

struct tanimationstep {
  int32_t param = 0, operand = 0, operation = 0;
};

struct teffect {
  std::string name;      // at most 31 bytes
  std::string category;  // the Effects submenu, at most 31 bytes
  std::string id;        // "@e" + 8 digits
  int32_t flags = 0;
  int32_t number = 0;
  void* library = nullptr;
  tplgqueryproc query = nullptr;
  tplginfo info{};  // the effect's own record, filled by the effect host
  int32_t firstframe = 0, lastframe = 0, savedlayer = 0;
  tanimationstep animation[32];
  int32_t animcount = 0;
  int32_t allframes = 0;
  int32_t inuse = 0;
};

struct twebfilter {
  std::string label;   // short name, with " 8-bit" / " 24-bit" for doubled formats
  int32_t format = 0;  // index into filters
  int32_t depth = 0;
  int32_t transparency = 0;
  int32_t lossy = 0;
  int32_t paramcount = 0;
  tparameter* params = nullptr;  // a parameter store, or nil
};

struct tblendplugin {
  std::string name;
  int32_t flags = 0;
  int32_t number = 0;
  tplgmainproc rowproc = nullptr;
};

struct tbrushplugin {
  std::string name;
  int32_t flags = 0;
  int32_t number = 0;
};

// 1-based tables; entry 0 unused. Entries are owned by the registry.
extern tfilter* filters[maxfilters + 1];
extern int32_t filtercount;
extern teffect* effects[maxeffects + 1];
extern int32_t effectcount;
extern std::vector<twebfilter> WebExportFormatList;
extern std::vector<tblendplugin> BlendModePluginTable;
// Brush effects added by modules (after the "&" separator entry).
extern std::vector<tbrushplugin> BrushPluginTable;
// Module libraries outside the program: never filled.
extern std::vector<std::string> ExternalPluginList;
// ".jpg;.jpe;.jpeg;" for every readable format.
extern std::string openextensionlist;

// The compiled-in modules: each format and effect library's init adds its
// modules with their place in the registration order (1 jpeg .. 31
// weather), so the order holds whatever order the inits run in.
struct tcompiledmodule {
  int32_t order = 0;
  std::string name;
  tplgqueryproc query = nullptr;
};
extern std::vector<tcompiledmodule> compiledmodules;
void AddCompiledModule(int32_t order, const std::string& name, tplgqueryproc query);

// The warning hook a module's query entry reports problems through (the
// start-up warning console); nil logs only.
extern void (*modulewarninghook)(const std::string& text);
void ModuleWarning(const std::string& text);

// Start-up, in this order: ShellInit, add_static, FilterWebExportPlugins.
void ShellInit();
// The plug-in host's rows of the command table: open, save, revert and the
// recent files (part of ShellInit).
void PluginCommandsInit();
void add_static();
// Registers the descriptors of one query entry (library nil for the
// compiled-in modules).
void RegisterPluginModule(tplgqueryproc query, void* library = nullptr);
void AddOpenFilterExtensions(std::string_view list);
void FilterWebExportPlugins();
void AddWebExportFormat(const std::string& label, int32_t format, int32_t depth,
                        int32_t transparency, int32_t lossy);
// Empties every table (start-up and tests).
void ClearModuleTables();

// The 1-based index of the entry whose id without its "@" is the text, 0
// when none.
int32_t FindFormatById(std::string_view text);
int32_t FindEffectById(std::string_view text);

// The readable format for a file name: its ending matched without case to
// "." + each extension; the last match in table order wins; 0 for none.
int32_t FindFormatForFile(std::string_view filename, int32_t needflags = fmtread);
// The extensions of a list ("*.pbm,pbm.gz" gives pbm and pbm.gz).
std::vector<std::string> SplitExtensions(std::string_view list);

// "@e" / "@f" + 8 upper-case hexadecimal digits.
std::string ModuleId(char table, uint32_t number);

}  // namespace tobra
