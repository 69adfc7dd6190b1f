// The spell checker: a small service over GNU Aspell, opened at run time by
// its soname so a machine without it still runs with every word counted
// correct. Start-up resolves the 21 procedures by name, enumerates the
// installed dictionaries and builds a sorted table of readable language
// names for the preferences. The text tool runs one check pass (start,
// words, suggestions, done) after every change of its text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <aspell.h>

namespace tobra {

// The library's procedures, in the order they are resolved.
struct taspellprocs {
  AspellConfig* (*new_aspell_config)();
  AspellDictInfoList* (*get_aspell_dict_info_list)(AspellConfig* config);
  void (*delete_aspell_config)(AspellConfig* config);
  AspellDictInfoEnumeration* (*aspell_dict_info_list_elements)(const AspellDictInfoList* list);
  const AspellDictInfo* (*aspell_dict_info_enumeration_next)(AspellDictInfoEnumeration* e);
  int (*aspell_dict_info_enumeration_at_end)(const AspellDictInfoEnumeration* e);
  void (*delete_aspell_dict_info_enumeration)(AspellDictInfoEnumeration* e);
  int (*aspell_config_replace)(AspellConfig* config, const char* key, const char* value);
  AspellCanHaveError* (*new_aspell_speller)(AspellConfig* config);
  unsigned int (*aspell_error_number)(const AspellCanHaveError* result);
  AspellSpeller* (*to_aspell_speller)(AspellCanHaveError* result);
  int (*aspell_speller_check)(AspellSpeller* speller, const char* word, int size);
  const AspellWordList* (*aspell_speller_suggest)(AspellSpeller* speller, const char* word,
                                                  int size);
  AspellStringEnumeration* (*aspell_word_list_elements)(const AspellWordList* list);
  const char* (*aspell_string_enumeration_next)(AspellStringEnumeration* e);
  void (*delete_aspell_string_enumeration)(AspellStringEnumeration* e);
  int (*aspell_speller_add_to_session)(AspellSpeller* speller, const char* word, int size);
  int (*aspell_speller_add_to_personal)(AspellSpeller* speller, const char* word, int size);
  int (*aspell_speller_store_replacement)(AspellSpeller* speller, const char* mis, int missize,
                                          const char* cor, int corsize);
  int (*aspell_speller_save_all_word_lists)(AspellSpeller* speller);
  void (*delete_aspell_speller)(AspellSpeller* speller);
};
inline constexpr int32_t aspellprocedurecount = 21;

// The library's file: the registry's "Path" folder (when set) and this
// pattern with the version (registry "AspellVersion", else 15) for %s.
inline constexpr const char* aspellfilepattern = "libaspell.so.%s";
inline constexpr int32_t aspelldefaultversion = 15;
// The registry key the version and folder are read from.
inline constexpr const char* aspellregistrykey = "SOFTWARE\\Aspell";

extern taspellprocs aspell;
// True only when the library loaded and all 21 procedures resolved.
extern bool SpellcheckAvailable;

// One installed dictionary; each text at most 31 bytes.
struct tdict {
  std::string name, code, jargon;
};
// Dictionaries in the library's enumeration order, referred to by their
// 1-based position.
extern std::vector<tdict> tdictlist;
// A readable name (at most 251 bytes, unique) and its dictionary's number.
struct tlanguage {
  std::string name;
  int32_t dict = 0;
};
// Sorted by name after start-up.
extern std::vector<tlanguage> tlanguagelist;

// The suggestions for one word, in the library's order, each at most 255
// bytes. Owned by whoever received it; released with FreeSuggestions.
struct tspellsuggestionrec {
  int32_t count = 0;
  std::vector<std::string> list;
};

using tspeller = AspellSpeller*;

// Start-up: loads the library (through aspellloadhook), fills both tables,
// or queues the start-up warning.
void spellcheck_init();
// Starts the load and the tables on a thread of their own (the library and
// the dictionary list take milliseconds): spellcheck_init then waits for it
// and logs its lines at its turn. Nothing may use the tables in between.
void PrepareSpellcheck();
// Logs "Spellcheck.Done" and unloads the library.
void SpellcheckUnload();
// Appends a language unless one of that display name exists.
void AddSpellLanguage(int32_t dict, std::string_view name);
// The readable name of a dictionary code ("en_GB" gives "English (British)").
std::string SpellLanguageName(std::string_view code);
// A speller for the dictionary of that name (or, failing a name, of that
// code, which is what the preferences store); 0 when there is none.
tspeller SpellcheckStart(std::string_view name);
// True when the word is correct or no check is possible.
bool SpellcheckWord(tspeller speller, std::string_view word);
// The library's suggestions, nil when it offers none.
tspellsuggestionrec* SpellcheckSuggest(tspeller speller, std::string_view word);
void FreeSuggestions(tspellsuggestionrec*& list);
// Logs "Spellcheck.Done"; a live speller saves its word lists and goes.
void SpellcheckDone(tspeller speller);
// Registry lookup, library load and resolution; sets SpellcheckAvailable.
bool AspellLoad();
// Fills one table entry from the loaded library; false when it lacks name.
bool AspellResolve(const char* name, void*& entry);
void AspellUnload();
// The loader spellcheck_init calls; tests put a fake library in its place.
extern bool (*aspellloadhook)();
// The start-up warning's lines (the text is cut to 255 bytes first).
std::vector<std::string> SpellcheckWarningLines();
// Clears the tables and the availability (tests and unload).
void SpellcheckReset();

}  // namespace tobra
