/*
 * Collects the query entries of the compiled-in modules and turns their descriptors into tables
 * that the rest of the program searches by identifier or file name. AddCompiledModule gathers the
 * entries; add_static empties the tables, passes each entry to RegisterPluginModule and then sorts
 * the formats and brushes. FilterWebExportPlugins comes after that sort, because its list stores
 * indexes into the format table, and it runs modules through the shared plugininfo record to fetch
 * their save options. Identifiers are given out before the sort and move with their entries, so a
 * format is found by comparing identifiers and not by reading a position out of one.
 */
#include "plugins/registry.h"

#include <algorithm>
#include <cstdio>

#include "system/commandtable.h"
#include "system/params.h"
#include "image/image.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/runner.h"
#include "toolkit/menus.h"

namespace tobra {

// Slots 1 to filtercount are filled without gaps; SortFilters and FindFormatById follow these
// pointers without a null test.
tfilter* filters[maxfilters + 1] = {};
int32_t filtercount = 0;
teffect* effects[maxeffects + 1] = {};
int32_t effectcount = 0;
std::vector<twebfilter> WebExportFormatList;
std::vector<tblendplugin> BlendModePluginTable;
std::vector<tbrushplugin> BrushPluginTable;
std::vector<std::string> ExternalPluginList;
std::string openextensionlist;
std::vector<tcompiledmodule> compiledmodules;
void (*modulewarninghook)(const std::string& text) = nullptr;

namespace {

// The record keeps at most n bytes of a descriptor text.
std::string Cut(const tplgstring& s, size_t n) {
  return std::string(s.text, std::min<size_t>(s.length, n));
}

void FreeWebList() {
  // A menu option's menu was built by the module for this list and is
  // owned by it; a doubled format's two entries share one.
  std::vector<tmenu*> menus;
  // The menu pointers sit inside the parameter records, so they are gathered and freed before
  // ParametersFree gives those records up.
  for (const twebfilter& w : WebExportFormatList)
    for (int32_t i = 0; w.params && i < w.paramcount; ++i) {
      const tparameter& p = w.params[i];
      // The count test comes before values[1] is read: a menu option with fewer than two values
      // has no menu pointer there.
      if (p.kind != paramkindmenu || p.count < 2 || !p.values || !p.values[1].p) continue;
      tmenu* m = static_cast<tmenu*>(p.values[1].p);
      if (std::find(menus.begin(), menus.end(), m) == menus.end()) menus.push_back(m);
    }
  for (tmenu* m : menus) FreeMenuTree(m);
  for (twebfilter& w : WebExportFormatList) ParametersFree(w.params);
  WebExportFormatList.clear();
}

// Byte-order bubble sort of the format table, swapping contents so the
// pointers stay in place; equal names keep their order.
void SortFilters() {
  for (int32_t pass = 0; pass < filtercount; ++pass) {
    bool swapped = false;
    // Each step compares entry i with i + 1, so i stops at filtercount - 1; a table of one entry
    // or none is left alone.
    for (int32_t i = 1; i < filtercount; ++i) {
      if (filters[i]->name.compare(filters[i + 1]->name) > 0) {
        // The whole entry moves, identifier and descriptor number included: after the sort
        // "@f00000001" may stand at any index.
        std::swap(*filters[i], *filters[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// The "&" separator is sorted along with the rest. Its byte, 0x26, is below the digits and
// letters, so it stays ahead of names that begin with one of those.
void SortBrushPlugins() {
  std::stable_sort(BrushPluginTable.begin(), BrushPluginTable.end(),
                   [](const tbrushplugin& a, const tbrushplugin& b) { return a.name < b.name; });
}

}  // namespace

// Eight digits and the terminator fill the nine bytes. Table 'f' with number 26 gives
// "@f0000001A"; the runner reads the nine characters after the "@" as the lookup key.
std::string ModuleId(char table, uint32_t number) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", number);
  return std::string("@") + table + digits;
}

void ModuleWarning(const std::string& text) {
  debuglog("Warning: " + text);
  if (modulewarninghook) modulewarninghook(text);
}

// The query entry is a module's identity: adding it again changes nothing, even with another order
// or name. Sorting after each insertion keeps the list in order at any time, and modules with
// equal order stay as they arrived.
void AddCompiledModule(int32_t order, const std::string& name, tplgqueryproc query) {
  for (const tcompiledmodule& m : compiledmodules)
    if (m.query == query) return;
  compiledmodules.push_back({order, name, query});
  std::stable_sort(
      compiledmodules.begin(), compiledmodules.end(),
      [](const tcompiledmodule& a, const tcompiledmodule& b) { return a.order < b.order; });
}

namespace {

// The range is tested before the slot is read, so 0 or a negative number gives false and never
// indexes the table.
bool ImageInUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Revert reloads the file the image came from: only a modified image with
// a file of its own has something to go back to.
bool Revertible(int32_t image) {
  return ImageInUse(image) && images[image].modified != 0 && ImageFile(image) != nullptr;
}

const tcommand hostcommands[] = {
    {"ImageOpen", [](int32_t) { ImageOpen(1, 1, 1, 0); }, nullptr},
    {"OpenRecentFile", OpenRecentFile, nullptr},
    {"image_save_nrm", [](int32_t image) { image_save_nrm(image, 0, 0); }, ImageInUse},
    {"image_save_as", [](int32_t image) { image_save_nrm(image, 1, 0); }, ImageInUse},
    {"RevertImage", RevertImage, Revertible},
};

}  // namespace

void PluginCommandsInit() { RegisterCommands(hostcommands); }

void ShellInit() {
  debuglog("ShellInit.");
  PluginCommandsInit();
}

// compiledmodules is left as it is, so add_static can fill the tables from it again. The counts
// are zeroed after the loops that depend on them, and an effect's parameters are released before
// the effect that holds their record.
void ClearModuleTables() {
  for (int32_t i = 1; i <= filtercount; ++i) {
    delete filters[i];
    filters[i] = nullptr;
  }
  for (int32_t i = 1; i <= effectcount; ++i) {
    FreePluginParams(effects[i]->info);
    delete effects[i];
    effects[i] = nullptr;
  }
  filtercount = effectcount = 0;
  ExternalPluginList.clear();
  BlendModePluginTable.clear();
  BrushPluginTable.clear();
  openextensionlist.clear();
  FreeWebList();
}

// Expects a list that already begins with a dot: ".jpg,jpe,jpeg" becomes ".jpg;.jpe;.jpeg;". Each
// comma supplies the dot of the next extension, and the closing semicolon lets the next format's
// list follow directly.
void AddOpenFilterExtensions(std::string_view list) {
  std::string s;
  for (char c : list) {
    if (c == ',') s += ";.";
    else s += c;
  }
  openextensionlist += s + ";";
}

// Names and extensions are copied, but the query entry and a blend mode's main procedure are kept
// as pointers, so the module has to stay loaded as long as its entries are in use.
void RegisterPluginModule(tplgqueryproc query, void* library) {
  int32_t count = 0;
  tplgdata* first = nullptr;
  query(&count, &first);
  // Both values were preset, so a query that fills in nothing is caught here and registers
  // nothing.
  if (!first || count < 0) return;
  // A module library's count is outside input: no module has more than
  // its instance slots.
  if (count > TOBRA_SDK_MAXSLOTS) count = TOBRA_SDK_MAXSLOTS;
  for (int32_t k = 0; k < count; ++k) {
    const tplgdata& d = first[k];
    const std::string name = Cut(d.name, 255);
    debuglog(" - " + name);
    switch (d.kind) {
      case plgkindeffect: {
        // A full table skips this descriptor only; the loop goes on, and later ones of another
        // kind can still be registered.
        if (effectcount >= maxeffects) break;
        ++effectcount;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", uint32_t(effectcount));
        debuglog(std::string("   e") + hex);
        teffect* e = new teffect();
        e->id = ModuleId('e', uint32_t(effectcount));
        e->name = Cut(d.name, 31);
        e->category = Cut(d.extensions, 31);
        e->flags = d.flags;
        e->number = d.number;
        e->library = library;
        e->inuse = 0;
        e->query = query;
        effects[effectcount] = e;
        break;
      }
      case plgkindformat:
      // Acquire sources share the table and the 'f' identifiers with the formats; the acquire
      // field is what keeps FindFormatForFile from choosing one.
      case plgkindacquire: {
        if (filtercount >= maxfilters) break;
        ++filtercount;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", uint32_t(filtercount));
        debuglog(std::string("   f") + hex);
        tfilter* f = new tfilter();
        f->id = ModuleId('f', uint32_t(filtercount));
        f->name = Cut(d.name, 31);
        f->shortname = Cut(d.shortname, 31);
        f->extensions = Cut(d.extensions, 127);
        f->flags = d.flags;
        f->number = d.number;
        f->library = library;
        f->acquire = d.kind == plgkindacquire;
        f->query = query;
        filters[filtercount] = f;
        // The test for an empty list also protects substr(1), which throws on an empty string. It
        // drops the "*" of "*.jpg" and leaves the dot that AddOpenFilterExtensions expects.
        if (d.kind == plgkindformat && (f->flags & fmtread) && !f->extensions.empty()) {
          const std::string list = f->extensions.substr(1);
          debuglog("    Registering: " + list);
          AddOpenFilterExtensions(list);
        }
        break;
      }
      case plgkindbrush:
        // The separator is added with the first brush, so the table stays empty when no module
        // brings one.
        if (BrushPluginTable.empty()) BrushPluginTable.push_back({"&", 0, 0});
        BrushPluginTable.push_back({Cut(d.name, 31), d.flags, d.number});
        break;
      case plgkindblend:
        // Blend modes stop at 255: 32 + n must stay a blend number.
        if (BlendModePluginTable.size() >= 223) break;
        BlendModePluginTable.push_back({Cut(d.name, 31), d.flags, d.number, d.main});
        break;
      default: debuglog("Cannot handle \"" + name + "\", unknown plugin type..."); break;
    }
  }
}

// Clearing first lets this run again without doubling entries. Effects are not sorted and keep
// their registration order.
void add_static() {
  ClearModuleTables();
  debuglog("Plugins...");
  for (const tcompiledmodule& m : compiledmodules) RegisterPluginModule(m.query, nullptr);
  SortFilters();
  SortBrushPlugins();
}

// The entry starts without parameters; FilterWebExportPlugins attaches them afterwards. Adding may
// move the vector's entries, so references into the list must be taken after the last addition.
void AddWebExportFormat(const std::string& label, int32_t format, int32_t depth,
                        int32_t transparency, int32_t lossy) {
  twebfilter w;
  w.label = label;
  w.format = format;
  w.depth = depth;
  w.transparency = transparency;
  w.lossy = lossy;
  WebExportFormatList.push_back(w);
}

// Rebuilds the list from the current format table. The entries hold table indexes, so sorting the
// formats again later would leave them pointing at other formats.
void FilterWebExportPlugins() {
  debuglog("Filtering WebExport plugins...");
  FreeWebList();
  for (int32_t i = 1; i <= filtercount; ++i) {
    const tfilter& f = *filters[i];
    if (!(f.flags & fmtweb) || f.shortname.empty()) continue;
    const int32_t lossy = (f.flags & fmtlossy) ? 1 : 0;
    bool doubled = false;
    // A format that writes both indexed and RGB images gets two entries, each with its own
    // transparency flag: fmtindexedalpha for 8-bit, fmtalpha for 24-bit.
    if ((f.flags & fmtindexed) && (f.flags & fmtrgb)) {
      debuglog(" Plugin " + f.shortname + " (8/24-bit)");
      AddWebExportFormat(f.shortname + " 8-bit", i, 8, (f.flags & fmtindexedalpha) ? 1 : 0, lossy);
      AddWebExportFormat(f.shortname + " 24-bit", i, 24, (f.flags & fmtalpha) ? 1 : 0, lossy);
      doubled = true;
    } else {
      // Without fmtindexed the depth is 24. An indexed-only format gets 8, or 1 with fmt1bit, and
      // its transparency then comes from fmtindexedalpha instead.
      int32_t depth = 24, transparency = (f.flags & fmtalpha) ? 1 : 0;
      if (f.flags & fmtindexed) {
        depth = (f.flags & fmt1bit) ? 1 : 8;
        transparency = (f.flags & fmtindexedalpha) ? 1 : 0;
      }
      debuglog(" Plugin " + f.shortname + " (" + std::to_string(depth) + "-bit)");
      AddWebExportFormat(f.shortname, i, depth, transparency, lossy);
    }
    if (!(f.flags & fmtweboptions)) continue;
    debuglog("#Retrieving parameters...");
    // plugininfo and runnernumber are shared, so the lock is held from clearing the record until
    // the parameters are copied out. The run takes the same lock again inside, so it must be one
    // that a thread can take twice.
    auto lock = PluginRunLock();
    ClearPluginParameters();
    plugininfo.operation = plgopwebparams;
    runnernumber = f.number;
    // The runner looks only at what follows the last "@", so the folder in front does not affect
    // the lookup; runnernumber then picks the descriptor within the module.
    runplugin(PluginFolder() + "/" + f.id);
    debuglog("#Parameters: " + std::to_string(plugininfo.paramcount) +
             ", status: " + BoolToText(plugininfo.status));
    // When the module reports failure or has no options, its entries stay in the list without
    // parameters.
    if (plugininfo.paramcount > 0 && plugininfo.status) {
      twebfilter& last = WebExportFormatList.back();
      ParametersSave(plugininfo.params, plugininfo.paramcount, last.params, f.shortname);
      // The count is capped at paramstorerecords, so loops over the stored records, such as the
      // one in FreeWebList, do not run past that limit.
      last.paramcount = std::min(plugininfo.paramcount, paramstorerecords);
      if (doubled) {
        debuglog("#Saving also for duplicated entry...");
        twebfilter& before = WebExportFormatList[WebExportFormatList.size() - 2];
        // Each entry gets a store of its own because FreeWebList frees the parameters of every
        // entry; one shared store would be freed twice.
        ParametersSave(plugininfo.params, plugininfo.paramcount, before.params, f.shortname);
        before.paramcount = last.paramcount;
      }
    }
  }
}

// The match is exact and case-sensitive: "f0000001A" finds "@f0000001A". Since 0 is no valid
// index, callers can test the result as a truth value.
int32_t FindFormatById(std::string_view text) {
  for (int32_t i = 1; i <= filtercount; ++i)
    if (std::string_view(filters[i]->id).substr(1) == text) return i;
  return 0;
}

int32_t FindEffectById(std::string_view text) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (std::string_view(effects[i]->id).substr(1) == text) return i;
  return 0;
}

std::vector<std::string> SplitExtensions(std::string_view list) {
  std::vector<std::string> out;
  if (list.substr(0, 2) == "*.") list.remove_prefix(2);
  size_t start = 0;
  // A trailing comma leaves start equal to the size; that last piece is empty and is dropped, as
  // are pieces between two commas. "*.pbm,pbm.gz" is cut at 3 and continues from 4.
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string_view one = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!one.empty()) out.emplace_back(one);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

int32_t FindFormatForFile(std::string_view filename, int32_t needflags) {
  int32_t found = 0;
  for (int32_t i = 1; i <= filtercount; ++i) {
    if (!filters[i]) continue;
    const tfilter& f = *filters[i];
    // Every bit of needflags has to be set; a format with only some of them is passed over.
    if (f.acquire || (f.flags & needflags) != needflags) continue;
    // The entries of SplitExtensions walked in place, without copies: this
    // runs for every name a search or the browser lists. The name ends in
    // "." and the extension, in any letter case.
    std::string_view list = f.extensions;
    if (list.substr(0, 2) == "*.") list.remove_prefix(2);
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const std::string_view ext = list.substr(0, comma);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      // The name must have room for the dot and the extension, which also keeps the index of the
      // dot from wrapping below zero. For "a.PBM.GZ" and "pbm.gz" the sizes are 8 and 6, so the
      // dot is looked for at index 1.
      if (ext.empty() || ext.size() + 1 > filename.size()) continue;
      const std::string_view end = filename.substr(filename.size() - ext.size());
      if (filename[filename.size() - ext.size() - 1] != '.') continue;
      bool same = true;
      for (size_t k = 0; k < ext.size() && same; ++k)
        same = UpCaseChar(end[k]) == UpCaseChar(ext[k]);
      // The scan goes on after a match, so if entries 3 and 7 both fit, the result is 7.
      if (same) found = i;
    }
  }
  return found;
}

}  // namespace tobra
