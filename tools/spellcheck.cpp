/*
 * Loads the Aspell library at run time, lists its dictionaries and checks words through a table of
 * its functions. AspellLoad fills that table whole or not at all and raises SpellcheckAvailable.
 * The dictionaries can be read ahead by PrepareSpellcheck; spellcheck_init takes over that result
 * or loads them itself, and shows a warning on failure. After that a speller runs from
 * SpellcheckStart through the word checks and suggestions to SpellcheckDone, which must come
 * before SpellcheckUnload clears the table.
 */
#include "tools/spellcheck.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_registry.h"
#include "system/tob_sys.h"

namespace tobra {

taspellprocs aspell = {};
bool SpellcheckAvailable = false;
std::vector<tdict> tdictlist;
std::vector<tlanguage> tlanguagelist;
// LoadDictionaries loads through this pointer, so a loader put in its place must also fill the
// table and set SpellcheckAvailable.
bool (*aspellloadhook)() = AspellLoad;

namespace {

tmodule aspellmodule = nullptr;

constexpr const char* r_spellcheck_s1 = "Spellchecking";
constexpr const char* r_spellcheck_s2 = "Cannot find library %s";
constexpr const char* r_spellcheck_s3 =
    "Aspell library is not installed in your computer or you are missing;dictionaries. To get "
    "spellcheck working please install this library or;refer to ";
constexpr const char* aspellprojectaddress = "http://aspell.net/";

constexpr size_t maxwordbytes = 255;

// Cuts at a character boundary, so the library never sees half a sequence.
std::string CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). With a limit
  // of 4, "abc" followed by a two byte letter would be split after its first byte, so only "abc"
  // is kept.
  size_t n = limit;
  while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// The slot is written even on failure and is then nil.
template <class P>
bool Resolve(P& slot, const char* name) {
  void* entry = nullptr;
  const bool found = AspellResolve(name, entry);
  slot = reinterpret_cast<P>(entry);
  return found;
}

struct tregion {
  const char* code;
  const char* name;
};
struct tlangname {
  const char* code;
  const char* name;
  tregion regions[3];
};
// Unused regions have a nil code, which SpellLanguageName must test before it compares.
const tlangname langnames[] = {
    {"en", "English", {{"US", "(American)"}, {"GB", "(British)"}, {"CA", "(Canadian)"}}},
    {"de", "German", {{"DE", "(Germany)"}, {"AT", "(Austria)"}, {"CH", "(Swiss)"}}},
    {"fr", "French", {{"FR", "(France)"}, {"CH", "(Swiss)"}, {}}},
    {"pt", "Portuguese", {{"PT", "(Portugal)"}, {"BR", "(Brazilian)"}, {}}},
    {"sk", "Slovak", {}},
    {"cs", "Czech", {}},
    {"fi", "Finnish", {}},
    {"hr", "Croatian", {}},
    {"it", "Italian", {}},
    {"nl", "Dutch", {}},
    {"no", "Norwegian", {}},
    {"pl", "Polish", {}},
    {"ro", "Romanian", {}},
    {"ru", "Russian", {}},
    {"sl", "Slovenian", {}},
};

}  // namespace

// Takes the language from the first two characters and the region from the fourth and fifth:
// "en_GB" gives "English (British)". An unknown region leaves just "English", and an unknown
// language returns the code itself.
std::string SpellLanguageName(std::string_view code) {
  const std::string_view lang = code.substr(0, 2);
  const std::string_view region = code.size() >= 5 ? code.substr(3, 2) : std::string_view();
  for (const tlangname& l : langnames) {
    if (lang != l.code) continue;
    std::string name = l.name;
    for (const tregion& r : l.regions)
      if (r.code != nullptr && region == r.code) name = name + " " + r.name;
    return name;
  }
  return std::string(code);
}

bool AspellResolve(const char* name, void*& entry) {
  entry = GetModuleSymbol(aspellmodule, name);
  return entry != nullptr;
}

bool AspellLoad() {
  SpellcheckAvailable = false;
  std::string text, folder;
  RegReadString(reglocalmachine, aspellregistrykey, "AspellVersion", text);
  int32_t version = aspelldefaultversion;
  // At most nine digits are accepted, so atoi cannot overflow; any other text keeps the default
  // version.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() < 10)
    version = std::atoi(text.c_str());
  RegReadString(reglocalmachine, aspellregistrykey, "Path", folder);
  std::string file = aspellfilepattern;
  file.replace(file.find("%s"), 2, std::to_string(version));
  if (!folder.empty()) file = folder + "/" + file;
  debuglog("Queried registry for aspell");
  debuglog(" Version: " + std::to_string(version));
  debuglog(" InstallationPath: " + folder);
  debuglog(" DLL: " + file);
  // A library that is already loaded is used again, so a changed registry path counts only after
  // AspellUnload.
  if (aspellmodule == nullptr) aspellmodule = LoadModuleStr(file);
  if (aspellmodule == nullptr) {
    debuglog(" Error loading spellchecking engine...");
    return false;
  }
  // The entries are gathered in a local table and reach the shared one only when complete.
  taspellprocs p = {};
  const char* missing = nullptr;
  // After the first missing symbol the rest are not looked up, so the log names that first one.
  auto need = [&missing](auto& slot, const char* name) {
    if (missing == nullptr && !Resolve(slot, name)) missing = name;
  };
  need(p.new_aspell_config, "new_aspell_config");
  need(p.get_aspell_dict_info_list, "get_aspell_dict_info_list");
  need(p.delete_aspell_config, "delete_aspell_config");
  need(p.aspell_dict_info_list_elements, "aspell_dict_info_list_elements");
  need(p.aspell_dict_info_enumeration_next, "aspell_dict_info_enumeration_next");
  need(p.aspell_dict_info_enumeration_at_end, "aspell_dict_info_enumeration_at_end");
  need(p.delete_aspell_dict_info_enumeration, "delete_aspell_dict_info_enumeration");
  need(p.aspell_config_replace, "aspell_config_replace");
  need(p.new_aspell_speller, "new_aspell_speller");
  need(p.aspell_error_number, "aspell_error_number");
  need(p.to_aspell_speller, "to_aspell_speller");
  need(p.aspell_speller_check, "aspell_speller_check");
  need(p.aspell_speller_suggest, "aspell_speller_suggest");
  need(p.aspell_word_list_elements, "aspell_word_list_elements");
  need(p.aspell_string_enumeration_next, "aspell_string_enumeration_next");
  need(p.delete_aspell_string_enumeration, "delete_aspell_string_enumeration");
  need(p.aspell_speller_add_to_session, "aspell_speller_add_to_session");
  need(p.aspell_speller_add_to_personal, "aspell_speller_add_to_personal");
  need(p.aspell_speller_store_replacement, "aspell_speller_store_replacement");
  need(p.aspell_speller_save_all_word_lists, "aspell_speller_save_all_word_lists");
  need(p.delete_aspell_speller, "delete_aspell_speller");
  if (missing != nullptr) {
    // The library stays loaded; a half-filled table is never used.
    debuglog(std::string(" Failed to load symbol ") + missing);
    aspell = {};
    return false;
  }
  // The flag is raised only once the table is filled, because other functions call through the
  // table on the strength of the flag.
  aspell = p;
  SpellcheckAvailable = true;
  return true;
}

void AspellUnload() {
  if (aspellmodule != nullptr) FreeModule(aspellmodule);
  aspellmodule = nullptr;
}

// Leaves the library loaded, so that AspellLoad can fill the table again without loading it anew.
void SpellcheckReset() {
  SpellcheckAvailable = false;
  aspell = {};
  tdictlist.clear();
  tlanguagelist.clear();
}

void SpellcheckUnload() {
  debuglog("Spellcheck.Done");
  // The table is cleared first, as its pointers lead into the library that is unloaded next.
  SpellcheckReset();
  AspellUnload();
}

std::vector<std::string> SpellcheckWarningLines() {
  std::string pattern = r_spellcheck_s2;
  pattern.replace(pattern.find("%s"), 2, aspellfilepattern);
  std::string tail = std::string(r_spellcheck_s3) + aspellprojectaddress + ";";
  std::string text = std::string("\x07") + r_spellcheck_s1 + "\x06;" + pattern + ";" + tail;
  std::string joined;
  // The semicolons of the texts mark line ends and turn into CR LF here. The cut to 255 bytes
  // comes after that, so each line end counts as two.
  for (char c : text) joined += c == ';' ? std::string("\r\n") : std::string(1, c);
  joined = joined.substr(0, 255);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < joined.size()) {
    size_t end = joined.find("\r\n", start);
    if (end == std::string::npos) end = joined.size();
    lines.push_back(joined.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Several dictionaries may share a display name, for instance variants of one region; the first
// one listed keeps it. dict is the 1-based place in tdictlist.
void AddSpellLanguage(int32_t dict, std::string_view name) {
  for (const tlanguage& l : tlanguagelist)
    if (l.name == name) return;
  debuglog(" " + std::string(name));
  tlanguagelist.push_back({CutUtf8(name, 251), dict});
}

namespace {

// The library and its dictionaries: all of the start-up step but its log
// line and the warning, whose console opens only shortly before the step.
bool LoadDictionaries() {
  tdictlist.clear();
  tlanguagelist.clear();
  // The flag is tested besides the result, as the loader behind the hook may have been replaced.
  if (!aspellloadhook() || !SpellcheckAvailable) return false;
  debuglog("Spellcheck.EnumerateDictionaries");
  AspellConfig* config = aspell.new_aspell_config();
  AspellDictInfoList* list = aspell.get_aspell_dict_info_list(config);
  // The list belongs to the library and is not freed here; the config and the enumeration are ours
  // to delete.
  aspell.delete_aspell_config(config);
  AspellDictInfoEnumeration* e = aspell.aspell_dict_info_list_elements(list);
  auto field = [](const char* s) { return s == nullptr ? std::string() : CutUtf8(s, 31); };
  while (e != nullptr) {
    const AspellDictInfo* info = aspell.aspell_dict_info_enumeration_next(e);
    if (info != nullptr) {
      tdict d{field(info->name), field(info->code), field(info->jargon)};
      debuglog(" " + d.name + ", code: " + d.code + ", jargon: " + d.jargon);
      tdictlist.push_back(d);
    }
    // The next entry is fetched before the end is tested, so an empty list shows up as a nil entry
    // and ends the loop.
    if (info == nullptr || aspell.aspell_dict_info_enumeration_at_end(e) != 0) break;
  }
  if (e != nullptr) aspell.delete_aspell_dict_info_enumeration(e);
  debuglog("Spellcheck.AssignNames");
  // The numbers stored here are places in tdictlist, so only the language list is sorted below and
  // tdictlist must keep its order.
  for (size_t i = 0; i < tdictlist.size(); ++i)
    AddSpellLanguage(int32_t(i + 1), SpellLanguageName(tdictlist[i].code));
  debuglog("Spellcheck.Sort");
  // Byte order, a prefix first: what std::string's comparison gives. A
  // stable sort keeps the exchange sort's result for the unique names.
  std::stable_sort(tlanguagelist.begin(), tlanguagelist.end(),
                   [](const tlanguage& a, const tlanguage& b) { return a.name < b.name; });
  return true;
}

// The result of the work done ahead; loaded is read only once WaitAheadWork has returned true.
struct {
  taheadwork work;
  bool loaded = false;
} ahead;

}  // namespace

void PrepareSpellcheck() {
  BeginAheadWork(ahead.work, [] { ahead.loaded = LoadDictionaries(); });
}

void spellcheck_init() {
  debuglog("Spellcheck.Init");
  bool loaded = false;
  // If the work ran ahead, its log lines are written now, after the start line, where a direct
  // load would have put them. If not, the dictionaries are loaded here.
  if (WaitAheadWork(ahead.work)) {
    debuglog(ahead.work.lines);
    ahead.work.lines.clear();
    loaded = ahead.loaded;
  } else {
    loaded = LoadDictionaries();
  }
  if (!loaded)
    for (const std::string& line : SpellcheckWarningLines()) WarningConsole_Add(line);
}

// Names are searched through the whole list before any code is tried, so a name match wins.
// Returns nil when spellchecking is unavailable, the dictionary is unknown or the library reports
// an error. A speller returned here is the caller's to end with SpellcheckDone.
tspeller SpellcheckStart(std::string_view name) {
  if (!SpellcheckAvailable) return nullptr;
  debuglog("Spellcheck.Start (" + std::string(name) + ")");
  const tdict* found = nullptr;
  for (const tdict& d : tdictlist)
    if (d.name == name) {
      found = &d;
      break;
    }
  // The preferences store a dictionary's code: a name that matches none is
  // taken as a code.
  if (found == nullptr)
    for (const tdict& d : tdictlist)
      if (d.code == name) {
        found = &d;
        break;
      }
  if (found == nullptr) {
    debuglog(" Error, not found");
    return nullptr;
  }
  debuglog(" Found " + found->name);
  debuglog("Spellcheck.CreateConfig (lang,utf8)");
  AspellConfig* config = aspell.new_aspell_config();
  aspell.aspell_config_replace(config, "lang", found->name.c_str());
  // Words go in and suggestions come out as UTF-8, which is what CutUtf8 relies on.
  aspell.aspell_config_replace(config, "encoding", "utf-8");
  AspellCanHaveError* result = aspell.new_aspell_speller(config);
  const uint16_t error = uint16_t(aspell.aspell_error_number(result));
  if (error != 0) {
    debuglog(" Error " + std::to_string(error));
    aspell.delete_aspell_config(config);
    return nullptr;
  }
  AspellSpeller* speller = aspell.to_aspell_speller(result);
  aspell.delete_aspell_config(config);
  return speller;
}

// Without a speller every word passes as correct, so nothing gets marked. With one, any answer
// other than 1 counts as misspelled, and of a word over 255 bytes only the beginning is checked.
bool SpellcheckWord(tspeller speller, std::string_view word) {
  if (!SpellcheckAvailable || speller == nullptr) return true;
  const std::string w = CutUtf8(word, maxwordbytes);
  return aspell.aspell_speller_check(speller, w.c_str(), int(w.size())) == 1;
}

// Needs a speller from a successful SpellcheckStart. The caller owns the record and ends it with
// FreeSuggestions; nil means there are no suggestions.
tspellsuggestionrec* SpellcheckSuggest(tspeller speller, std::string_view word) {
  auto* rec = new tspellsuggestionrec;
  const std::string w = CutUtf8(word, maxwordbytes);
  const AspellWordList* list = aspell.aspell_speller_suggest(speller, w.c_str(), int(w.size()));
  AspellStringEnumeration* e = list ? aspell.aspell_word_list_elements(list) : nullptr;
  if (e != nullptr) {
    while (const char* s = aspell.aspell_string_enumeration_next(e)) {
      // Copied because the string belongs to the enumeration, which is deleted below.
      rec->list.push_back(CutUtf8(s, maxwordbytes));
      ++rec->count;
    }
    aspell.delete_aspell_string_enumeration(e);
  }
  // FreeSuggestions takes the pointer by reference and sets it to nil, so the return below hands
  // back nil for an empty list.
  if (rec->count == 0) FreeSuggestions(rec);
  return rec;
}

void FreeSuggestions(tspellsuggestionrec*& list) {
  delete list;
  list = nullptr;
}

void SpellcheckDone(tspeller speller) {
  debuglog("Spellcheck.Done");
  if (speller == nullptr) return;
  // The word lists are saved while the speller still exists, so words added to the personal list
  // are kept.
  aspell.aspell_speller_save_all_word_lists(speller);
  aspell.delete_aspell_speller(speller);
}

}  // namespace tobra
