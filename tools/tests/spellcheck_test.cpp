// The spell checker against a fake library (an injected procedure table,
// whose answers the tests choose) and against the real GNU Aspell with
// Debian's English dictionaries.
#include "tools/spellcheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_registry.h"
#include "system/tob_sys.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// ---- The fake library ----
struct tfakedict {
  // These strings own the text that fakeinfos points into, so fakedicts must stay unchanged while
  // an enumeration is open.
  std::string name, code, jargon;
};
std::vector<tfakedict> fakedicts;
// Refilled whole each time an enumeration starts, before an element is handed out, so the
// addresses given to the caller are not moved by the vector growing.
std::vector<AspellDictInfo> fakeinfos;
int fakecheckanswer = 1;
unsigned fakeerror = 0;
std::vector<std::string> fakesuggestions;
std::vector<std::string> fakecalls;  // what reached the library
std::string lastchecked;
int lastcheckedsize = -1;
// A speller is counted when the result is turned into one, not when it is asked for, so a creation
// that fails adds nothing. The tests expect zero once everything they started has been released.
int liveobjects = 0;  // configs, enumerations and spellers not yet deleted

AspellConfig* FakeConfig() {
  ++liveobjects;
  fakecalls.push_back("new_config");
  // The small fixed addresses here and in the table are only non-null handles. The fakes do not
  // read through them, and real storage is used just for the two cursors.
  return reinterpret_cast<AspellConfig*>(0x10);
}
struct tfakeenum {
  size_t at = 0;
};
struct tfakestrings {
  size_t at = 0;
};

// The entries are matched to the members of taspellprocs by position alone. Several share a type,
// such as the word check and the two entries returning 0 after the suggestion cursor's delete, so
// swapping those would still compile and answer the wrong call.
const taspellprocs fakeprocs = {
    FakeConfig,
    [](AspellConfig*) { return reinterpret_cast<AspellDictInfoList*>(0x20); },
    [](AspellConfig*) {
      --liveobjects;
      fakecalls.push_back("delete_config");
    },
    [](const AspellDictInfoList*) {
      ++liveobjects;
      fakeinfos.clear();
      for (const tfakedict& d : fakedicts) {
        // The braces zero the members that are not set below.
        AspellDictInfo info = {};
        info.name = d.name.c_str();
        info.code = d.code.c_str();
        info.jargon = d.jargon.c_str();
        fakeinfos.push_back(info);
      }
      return reinterpret_cast<AspellDictInfoEnumeration*>(new tfakeenum);
    },
    [](AspellDictInfoEnumeration* e) -> const AspellDictInfo* {
      auto* f = reinterpret_cast<tfakeenum*>(e);
      // Hands out the current element and steps on; null marks the end, as in the real library.
      // The next entry tests for the end without moving the cursor.
      return f->at < fakeinfos.size() ? &fakeinfos[f->at++] : nullptr;
    },
    [](const AspellDictInfoEnumeration* e) {
      return int(reinterpret_cast<const tfakeenum*>(e)->at >= fakeinfos.size());
    },
    [](AspellDictInfoEnumeration* e) {
      --liveobjects;
      delete reinterpret_cast<tfakeenum*>(e);
    },
    [](AspellConfig*, const char* key, const char* value) {
      // Kept as key=value in order of arrival, so a test can compare the whole configuration, its
      // order included.
      fakecalls.push_back(std::string(key) + "=" + value);
      return 1;
    },
    [](AspellConfig*) { return reinterpret_cast<AspellCanHaveError*>(0x30); },
    [](const AspellCanHaveError*) { return fakeerror; },
    [](AspellCanHaveError*) {
      ++liveobjects;
      return reinterpret_cast<AspellSpeller*>(0x40);
    },
    [](AspellSpeller*, const char* word, int size) {
      // The word is read up to its terminating zero while the size is stored apart, so a test can
      // see that both were cut to the same length.
      lastchecked = word;
      lastcheckedsize = size;
      return fakecheckanswer;
    },
    [](AspellSpeller*, const char*, int) { return reinterpret_cast<const AspellWordList*>(0x50); },
    [](const AspellWordList*) {
      ++liveobjects;
      return reinterpret_cast<AspellStringEnumeration*>(new tfakestrings);
    },
    [](AspellStringEnumeration* e) -> const char* {
      auto* f = reinterpret_cast<tfakestrings*>(e);
      return f->at < fakesuggestions.size() ? fakesuggestions[f->at++].c_str() : nullptr;
    },
    [](AspellStringEnumeration* e) {
      --liveobjects;
      delete reinterpret_cast<tfakestrings*>(e);
    },
    [](AspellSpeller*, const char*, int) { return 0; },
    [](AspellSpeller*, const char*, int) { return 0; },
    [](AspellSpeller*, const char*, int, const char*, int) { return 0; },
    [](AspellSpeller*) {
      fakecalls.push_back("save_all");
      return 1;
    },
    [](AspellSpeller*) {
      --liveobjects;
      fakecalls.push_back("delete_speller");
    },
};

// Takes the place of AspellLoad behind aspellloadhook. A successful load has to fill the global
// procedure table and set the flag as well as return true.
bool FakeLoad() {
  aspell = fakeprocs;
  SpellcheckAvailable = true;
  return true;
}

// Gives each test a directory, log and registry of its own and puts the fake library behind
// aspellloadhook. Nothing is loaded until a test calls spellcheck_init or PrepareSpellcheck, so it
// can first fill fakedicts or put AspellLoad back for the real loader.
class Spellcheck : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-spell-XXXXXX";
    // mkdtemp writes the unique name over the six X characters in place, so it needs the writable
    // buffer and its result is already in tmpl.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    setenv("XDG_DATA_HOME", (root / "log").c_str(), 1);
    ResetDebugLog();
    // An empty registry of this test's own: the default library file.
    SetRegistryFileOverride((root / "registry.reg").string());
    // Unloading comes before the records are cleared, so whatever it still calls in a table left
    // over is not counted against the new test.
    SpellcheckUnload();
    fakedicts.clear();
    fakecalls.clear();
    fakesuggestions.clear();
    fakecheckanswer = 1;
    fakeerror = 0;
    liveobjects = 0;
    aspellloadhook = FakeLoad;
    WarningConsole_Init();
  }
  void TearDown() override {
    TextBufferFree(warningbuffer);
    warningbuffer = nullptr;
    // Unload before the directory goes: one test loads its library through a link below root. The
    // hook is then put back so that the fake does not outlive the fixture.
    SpellcheckUnload();
    aspellloadhook = AspellLoad;
    SetRegistryFileOverride("");
    fs::remove_all(root);
  }
  std::string Log() { return ReadAll(DebugLogPath()); }
  // Only the end of a line is tied down, by the newline, so the text may follow a prefix. A last
  // line without its newline is not found.
  bool Logged(const std::string& line) { return Log().find(line + "\n") != std::string::npos; }
  // Flattens the table to name=number, the number counting dictionaries from 1 in enumeration
  // order: Czech=6 is the sixth of fakedicts.
  std::vector<std::string> Languages() {
    std::vector<std::string> out;
    for (const tlanguage& l : tlanguagelist) out.push_back(l.name + "=" + std::to_string(l.dict));
    return out;
  }
  fs::path root;
};

// A known region gives its own name and an unknown one falls back to the language, as en_AU does
// to English. Case matters: en_gb loses its region and EN_GB comes back unchanged, as do codes
// that are not known, too short or empty.
TEST_F(Spellcheck, DisplayNamesFromCodes) {
  const struct {
    const char* code;
    const char* name;
  } cases[] = {{"en_GB", "English (British)"},
               {"en_US", "English (American)"},
               {"de_CH", "German (Swiss)"},
               {"fr_CH", "French (Swiss)"},
               {"pt_BR", "Portuguese (Brazilian)"},
               {"en_AU", "English"},
               {"en", "English"},
               {"eo", "eo"},
               {"sk_SK", "Slovak"},
               {"EN_GB", "EN_GB"},
               {"en_gb", "English"},
               {"", ""},
               {"e", "e"}};
  for (const auto& c : cases) EXPECT_EQ(SpellLanguageName(c.code), c.name) << c.code;
}

// Enumeration order gives the dictionary numbers; a second dictionary of the
// same display name gets no entry; the table ends sorted by bytes with a
// prefix first.
TEST_F(Spellcheck, StartUpBuildsTheSortedLanguageTable) {
  fakedicts = {
      {"slovak", "sk", ""},    {"en", "en", ""},
      {"en_AU", "en_AU", ""},  {"british", "en_GB", ""},
      {"en_US", "en_US", "x"}, {"czech", "cs", ""},
      {"esperanto", "eo", ""}, {"a-very-long-dictionary-name-over-31-bytes", "de_AT", "j"}};
  spellcheck_init();
  ASSERT_TRUE(SpellcheckAvailable);
  // All eight dictionaries stay in this list, though the language table below has seven entries:
  // en is number 2 and en_AU number 3, both read English, and the first keeps the name.
  ASSERT_EQ(tdictlist.size(), 8u);
  EXPECT_EQ(tdictlist[7].name, "a-very-long-dictionary-name-ove");
  // Byte order puts capitals before small letters, so eo comes after Slovak.
  EXPECT_EQ(Languages(), (std::vector<std::string>{"Czech=6", "English=2", "English (American)=5",
                                                   "English (British)=4", "German (Austria)=8",
                                                   "Slovak=1", "eo=7"}));
  // Start-up has given back both its configuration and its enumeration.
  EXPECT_EQ(liveobjects, 0);
  EXPECT_TRUE(Logged(" british, code: en_GB, jargon: "));
  EXPECT_TRUE(Logged(" en_US, code: en_US, jargon: x"));
  const std::string log = Log();
  EXPECT_LT(log.find("Spellcheck.Init\n"), log.find("Spellcheck.EnumerateDictionaries\n"));
  EXPECT_LT(log.find("Spellcheck.AssignNames\n"), log.find("Spellcheck.Sort\n"));
  EXPECT_FALSE(Logged("Warning: Spellchecking"));
}

// Begun ahead on its thread, the load ends as the load at the step's turn:
// the same tables, its log lines after the step's own, and a missing
// library's warning at the step, not before.
TEST_F(Spellcheck, ALoadBegunAheadEndsAsTheLoadAtItsTurn) {
  fakedicts = {{"british", "en_GB", ""}, {"en", "en", ""}, {"en_US", "en_US", "x"}};
  spellcheck_init();
  const std::vector<std::string> languages = Languages();
  // The log from the first line of the load to its end, the pattern for the load begun ahead.
  const std::string direct = Log().substr(Log().find("Spellcheck.Init\n"));
  SpellcheckUnload();
  ResetDebugLog();
  debuglog("before");
  PrepareSpellcheck();
  debuglog("between");
  spellcheck_init();
  EXPECT_EQ(Languages(), languages);
  const std::string log = Log();
  // Searching for one joined string also proves that the early load wrote nothing between the two
  // markers, which would have split it.
  EXPECT_NE(log.find("before\nbetween\n" + direct), std::string::npos) << log;

  SpellcheckUnload();
  aspellloadhook = [] { return false; };
  PrepareSpellcheck();
  debuglog("meanwhile");
  spellcheck_init();
  EXPECT_FALSE(SpellcheckAvailable);
  EXPECT_TRUE(tlanguagelist.empty());
  const std::string failed = Log();
  // The log was not reset for this half, so the last occurrence is the one wanted. The marker and
  // the step's first line must be adjacent, which leaves no room for an early warning.
  const size_t step = failed.rfind("meanwhile\nSpellcheck.Init\n");
  const size_t warning = failed.rfind("Warning: Cannot find library");
  ASSERT_NE(step, std::string::npos) << failed;
  ASSERT_NE(warning, std::string::npos) << failed;
  EXPECT_LT(step, warning);
}

// The preferences store the code; the dictionary name is tried first.
TEST_F(Spellcheck, StartAcceptsNamesAndCodes) {
  // The third entry's name is the second one's code. Asking for en_GB must therefore give the
  // dictionary named en_GB, not british, while en_CA matches only as a code and gives the name
  // en_GB.
  fakedicts = {{"en", "en", ""}, {"british", "en_GB", ""}, {"en_GB", "en_CA", ""}};
  spellcheck_init();
  const struct {
    const char* asked;
    const char* lang;  // what the library's configuration got, "" for none
  } cases[] = {
      {"british", "british"}, {"en_GB", "en_GB"}, {"en", "en"}, {"en_CA", "en_GB"}, {"fr", ""}};
  for (const auto& c : cases) {
    fakecalls.clear();
    tspeller s = SpellcheckStart(c.asked);
    // An unknown language is turned away before a configuration is made, so the library sees no
    // call at all.
    if (*c.lang == 0) {
      EXPECT_EQ(s, nullptr) << c.asked;
      EXPECT_TRUE(fakecalls.empty()) << c.asked;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.asked;
    // The configuration is deleted as soon as the speller exists; the speller does not need it
    // afterwards.
    EXPECT_EQ(fakecalls, (std::vector<std::string>{"new_config", std::string("lang=") + c.lang,
                                                   "encoding=utf-8", "delete_config"}))
        << c.asked;
    SpellcheckDone(s);
  }
  EXPECT_TRUE(Logged(" Error, not found"));
  EXPECT_TRUE(Logged("Spellcheck.Start (en_CA)"));
  EXPECT_EQ(liveobjects, 0);
}

TEST_F(Spellcheck, SpellerErrorsAndCheckAnswers) {
  fakedicts = {{"en", "en", ""}};
  spellcheck_init();
  fakeerror = 0x10007;  // read as 16 bits: 7
  EXPECT_EQ(SpellcheckStart("en"), nullptr);
  EXPECT_TRUE(Logged(" Error 7"));
  // The failed start must still have deleted its configuration.
  EXPECT_EQ(liveobjects, 0);
  fakeerror = 0;
  tspeller s = SpellcheckStart("en");
  ASSERT_NE(s, nullptr);
  // Only 1 means correct. The library's error answer, -1, counts as a wrong word, and so does an
  // unexpected 2.
  for (int answer : {1, 0, -1, 2}) {
    fakecheckanswer = answer;
    EXPECT_EQ(SpellcheckWord(s, "word"), answer == 1) << answer;
  }
  EXPECT_EQ(lastcheckedsize, 4);
  // Cut to 255 bytes, never through a character: 127 two-byte letters fit.
  std::string longword;
  for (int i = 0; i < 200; ++i) longword += "\xc3\xa9";
  SpellcheckWord(s, longword);
  EXPECT_EQ(lastcheckedsize, 254);
  EXPECT_EQ(lastchecked.size(), 254u);
  // Without a speller every word passes, so callers need no check of their own.
  EXPECT_TRUE(SpellcheckWord(nullptr, "anything"));
  fakecalls.clear();
  SpellcheckDone(s);
  // The personal words are saved before the speller is deleted, since afterwards there is no
  // object left to save from.
  EXPECT_EQ(fakecalls, (std::vector<std::string>{"save_all", "delete_speller"}));
  fakecalls.clear();
  SpellcheckDone(nullptr);
  EXPECT_TRUE(fakecalls.empty());
  EXPECT_EQ(liveobjects, 0);
}

TEST_F(Spellcheck, SuggestionsAreCutAndAnEmptyListIsNil) {
  fakedicts = {{"en", "en", ""}};
  spellcheck_init();
  tspeller s = SpellcheckStart("en");
  // No suggestions gives null rather than an empty record, so a caller must test the pointer
  // before reading the list.
  EXPECT_EQ(SpellcheckSuggest(s, "qzx"), nullptr);
  fakesuggestions = {"first", std::string(300, 'a'), "third"};
  tspellsuggestionrec* list = SpellcheckSuggest(s, "frist");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3);
  ASSERT_EQ(list->list.size(), 3u);
  EXPECT_EQ(list->list[0], "first");
  EXPECT_EQ(list->list[1].size(), 255u);
  EXPECT_EQ(list->list[2], "third");
  FreeSuggestions(list);
  // Freeing also clears the caller's own pointer, which makes the second call harmless.
  EXPECT_EQ(list, nullptr);
  FreeSuggestions(list);  // nil: nothing
  SpellcheckDone(s);
  EXPECT_EQ(liveobjects, 0);
}

// Without the library every word is correct and one warning names the file.
TEST_F(Spellcheck, AMissingLibraryWarnsAndChecksNothing) {
  aspellloadhook = AspellLoad;
  // A version not expected on the machine makes the load fail even where Aspell is installed.
  RegWriteString(reglocalmachine, aspellregistrykey, "AspellVersion", "99");
  spellcheck_init();
  EXPECT_FALSE(SpellcheckAvailable);
  EXPECT_TRUE(tdictlist.empty());
  EXPECT_TRUE(tlanguagelist.empty());
  EXPECT_EQ(SpellcheckStart("en"), nullptr);
  EXPECT_TRUE(SpellcheckWord(nullptr, "qzxv"));
  EXPECT_TRUE(Logged(" Version: 99"));
  EXPECT_TRUE(Logged(" DLL: libaspell.so.99"));
  EXPECT_TRUE(Logged(" Error loading spellchecking engine..."));
  // An unavailable checker returns before it writes the line that a start otherwise logs.
  EXPECT_FALSE(Logged("Spellcheck.Start (en)"));
  const std::vector<std::string> lines = SpellcheckWarningLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\x07Spellchecking\x06");
  // The %s stays as it is in the warning; the file name with its version appears only in the log's
  // DLL line.
  EXPECT_EQ(lines[1], "Cannot find library libaspell.so.%s");
  EXPECT_EQ(lines[4], "refer to http://aspell.net/");
  // The log shows the font-switch bytes escaped.
  EXPECT_TRUE(Logged("Warning: \\x07Spellchecking\\x06"));
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(Logged("Warning: " + lines[i])) << i;
}

// A library without the procedures stays loaded but unavailable; the log
// names the first one missing.
TEST_F(Spellcheck, AnIncompleteLibraryIsUnavailable) {
  aspellloadhook = AspellLoad;
  fs::create_directories(root / "lib");
  // Under Aspell's file name the link leads to zlib, which opens as a library but has none of the
  // procedures. The name ends in 15 because the registry gives no version here and the loader
  // falls back to that one.
  fs::create_symlink("/usr/lib/x86_64-linux-gnu/libz.so.1", root / "lib/libaspell.so.15");
  RegWriteString(reglocalmachine, aspellregistrykey, "Path", (root / "lib").c_str());
  spellcheck_init();
  EXPECT_FALSE(SpellcheckAvailable);
  EXPECT_TRUE(Logged(" Failed to load symbol new_aspell_config"));
  EXPECT_TRUE(Logged(" Version: 15"));
  // The user gets the same warning as for a missing file; only the log tells the two cases apart.
  EXPECT_TRUE(Logged("Warning: Cannot find library libaspell.so.%s"));
}

TEST_F(Spellcheck, TheRealLibraryWithEnglishDictionaries) {
  aspellloadhook = AspellLoad;
  spellcheck_init();
  if (!SpellcheckAvailable || tdictlist.empty())
    GTEST_SKIP() << "GNU Aspell or its English dictionaries are not installed";
  bool british = false;
  for (const tlanguage& l : tlanguagelist) british |= l.name == "English (British)";
  EXPECT_TRUE(british);
  // Strictly less, so this proves both the order and that no display name occurs twice.
  for (size_t i = 1; i < tlanguagelist.size(); ++i)
    EXPECT_LT(tlanguagelist[i - 1].name, tlanguagelist[i].name);
  tspeller s = SpellcheckStart("en_GB");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(SpellcheckWord(s, "colour"));
  EXPECT_TRUE(SpellcheckWord(s, "layers"));
  // Checks a wrong word too, since a speller that accepted everything would pass the two lines
  // before.
  EXPECT_FALSE(SpellcheckWord(s, "teh"));
  tspellsuggestionrec* list = SpellcheckSuggest(s, "teh");
  ASSERT_NE(list, nullptr);
  bool the = false;
  for (const std::string& w : list->list) the |= w == "the";
  EXPECT_TRUE(the);
  FreeSuggestions(list);
  SpellcheckDone(s);
}

}  // namespace
}  // namespace tobra
