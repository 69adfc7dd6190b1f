/*
 * Exercises a registry-style store of keys and named text values that is kept in a single text
 * file. The operations work through that file: a write has to carry over the keys already there,
 * and a read has to find keys and names in any case. ParseRegistryText and FormatRegistryText are
 * also tested directly, as inverse steps, with random keys and texts. Further tests damage the
 * file, make it unreadable or place leftover temporary files beside it, to pin down what is
 * skipped, refused, kept or deleted.
 */
#include "platform/core/os_registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/core/os_log.h"

#include "platform/tests/screen_support.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { root = tobra::testsupport::MakePrivateFolder(); }
  std::string Read(int32_t r, const char* key, const char* name) {
    // The variable starts non-empty, so an empty result proves that RegReadString cleared it for a
    // missing key or value.
    std::string t = "left over";
    RegReadString(r, key, name, t);
    return t;
  }
  std::string root;
};

TEST_F(RegistryTest, WritesReadsAndKeepsTheRules) {
  // An empty text creates the key and no value.
  RegWriteString(regcurrentuser, "Software\\Tobra\\Empty", "Name", "");
  EXPECT_TRUE(RegKeyExists(regcurrentuser, "Software\\Tobra\\Empty"));
  EXPECT_TRUE(RegKeyExists(regcurrentuser, "software\\TOBRA"));  // keys above, any case
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra\\Empty", "Name"), "");
  // The default value has the empty name.
  RegWriteString(regclassesroot, ".tb", "", "Tobra32.Image.tb");
  EXPECT_EQ(Read(regclassesroot, ".TB", ""), "Tobra32.Image.tb");
  EXPECT_EQ(Read(regclassesroot, ".tb", "Other"), "");
  // Roots are separate stores.
  EXPECT_EQ(Read(reglocalmachine, ".tb", ""), "");
  EXPECT_FALSE(RegKeyExists(reglocalmachine, ".tb"));
  // A missing key empties the caller's variable.
  EXPECT_EQ(Read(regcurrentuser, "No\\Such\\Key", "x"), "");
  // Texts that need escaping survive the file.
  const std::string odd = "a \"quoted\" \\path\\ [x] ]\nline two\r";
  RegWriteStringStr(regcurrentuser, "Software\\Tobra", "odd", odd);
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "ODD"), odd);
  // Overwriting keeps one value.
  RegWriteString(regcurrentuser, "Software\\Tobra", "odd", "plain");
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "odd"), "plain");
  // The store is one private file.
  struct stat st;
  ASSERT_EQ(stat(RegistryFile().c_str(), &st), 0);
  // Only the owner may read or write the file; the mask drops the file-type bits that st_mode also
  // carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// 254 characters is the longest value a read hands back; from 255 on the result is empty, not a
// cut text.
TEST_F(RegistryTest, LongValuesReadAsEmpty) {
  RegWriteString(regcurrentuser, "K", "v254", std::string(254, 'x'));
  RegWriteString(regcurrentuser, "K", "v255", std::string(255, 'x'));
  RegWriteString(regcurrentuser, "K", "v300", std::string(300, 'x'));
  EXPECT_EQ(Read(regcurrentuser, "K", "v254").size(), 254u);
  EXPECT_EQ(Read(regcurrentuser, "K", "v255"), "");
  EXPECT_EQ(Read(regcurrentuser, "K", "v300"), "");
}

TEST_F(RegistryTest, RemoveOnlyKeysWithoutSubKeys) {
  RegWriteString(regcurrentuser, "A\\B\\C", "n", "1");
  // This key shares the leading characters of A\B but is not below it. In byte order "-" comes
  // before the backslash, so it also sorts between A\B and A\B\C, where a check of just the next
  // key would miss the real sub-key.
  RegWriteString(regcurrentuser, "A\\B-sibling", "n", "2");
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, "A\\B"));
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, "A\\Missing"));
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, ""));
  EXPECT_TRUE(RegRemoveKey(regcurrentuser, "A\\B\\C"));
  EXPECT_FALSE(RegKeyExists(regcurrentuser, "A\\B\\C"));
  // Removing A\B\C left its parent in place, so A\B can go now, and the lower-case spelling finds
  // it.
  EXPECT_TRUE(RegRemoveKey(regcurrentuser, "a\\b"));
  EXPECT_EQ(Read(regcurrentuser, "A\\B-sibling", "n"), "2");
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped) {
  {
    std::ofstream f(RegistryFile());
    // The leading 3 in a section name is the root regcurrentuser. Damage must stay within its own
    // line: "d" comes after three bad lines and still belongs to Good.
    f << "\"orphan\"=\"no key yet\"\n[3\\Good]\n\"a\"=\"1\"\ngarbage line\n\"b\"=\"unterminated\n"
         "\"c\"\"2\"\n\"d\"=\"4\"\n[3\\Next\n";
  }
  EXPECT_EQ(Read(regcurrentuser, "Good", "a"), "1");
  EXPECT_EQ(Read(regcurrentuser, "Good", "b"), "");
  EXPECT_EQ(Read(regcurrentuser, "Good", "c"), "");
  EXPECT_EQ(Read(regcurrentuser, "Good", "d"), "4");
  // A store that cannot be written changes nothing and reports nothing.
  SetRegistryFileOverride(root + "/no/such/folder/registry.reg");
  RegWriteString(regcurrentuser, "X", "y", "z");
  // The failed write must not show up in a later read either, so no value may linger in memory.
  EXPECT_EQ(Read(regcurrentuser, "X", "y"), "");
}

TEST_F(RegistryTest, AStoreThatCannotBeReadIsNeverWrittenOver) {
  RegWriteString(regcurrentuser, "Software\\Tobra", "kept", "yes");
  const std::string before = ReadAll(RegistryFile());
  struct tcase {
    const char* what;
    bool needsnonroot;
    void (*spoil)(const std::string& path);
    void (*restore)(const std::string& path);
  } cases[] = {
      {"no read permission", true, [](const std::string& p) { chmod(p.c_str(), 0); },
       [](const std::string& p) { chmod(p.c_str(), 0600); }},
      {"larger than any store", false,
       [](const std::string& p) { std::filesystem::resize_file(p, 65 << 20); },
       [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
  };
  for (const tcase& c : cases) {
    if (c.needsnonroot && geteuid() == 0) continue;  // root reads any file
    SCOPED_TRACE(c.what);
    c.spoil(RegistryFile());
    // Taking the size needs no read permission on the file itself, so this works after chmod too.
    // In the other case it is 65 << 20, which is 68157440 bytes.
    const auto size = std::filesystem::file_size(RegistryFile());
    RegWriteString(regcurrentuser, "Software\\Tobra", "new", "value");
    EXPECT_FALSE(RegRemoveKey(regcurrentuser, "Software\\Tobra"));
    // An unreadable store reads as empty. A write that built on such a reading would save just the
    // new value and lose "kept".
    EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "kept"), "");
    EXPECT_EQ(std::filesystem::file_size(RegistryFile()), size);
    c.restore(RegistryFile());
    // Contents can be compared only in the permission case, because restoring the oversized file
    // cuts it to 0 bytes. The line after this puts the text back, so the next case starts from the
    // same store.
    if (size < 1000) { EXPECT_EQ(ReadAll(RegistryFile()), before); }
    std::ofstream(RegistryFile(), std::ios::binary) << before;
  }
  // Said once for the run, however many writes were refused.
  const std::string log = ReadAll(DebugLogPath());
  size_t count = 0;
  for (size_t at = log.find("cannot be read"); at != std::string::npos;
       at = log.find("cannot be read", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(RegistryTest, KeyPathsCannotForgeLinesOrKeys) {
  RegWriteString(regcurrentuser, "Software\\Tobra", "victim", "safe");
  // The first three try to end the section line early and smuggle in a header or a value. The last
  // two contain literal text that looks like escape sequences, such as \x0A, which must come back
  // as those characters and not be decoded.
  const char* forgers[] = {
      "A\n[3\\Software\\Tobra]\n\"victim\"=\"forged\"",
      "B\r[3\\Software\\Tobra]\r\"victim\"=\"forged\"",
      "C] \n\"victim\"=\"forged\"",
      "D\\]\\x41\\\\\x01\x7f\"=\"",
      "E\\x0A\\n",
  };
  for (const char* key : forgers) {
    SCOPED_TRACE(key);
    RegWriteStringStr(regcurrentuser, key, "name", "value");
    EXPECT_EQ(Read(regcurrentuser, key, "name"), "value");
    EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "victim"), "safe");
  }
  // Every forger stayed below its own first name; the victim's key holds
  // its one value.
  const tregstore store = ParseRegistryText(ReadAll(RegistryFile()));
  for (const auto& [lower, key] : store) {
    // A store key is the root digit, a backslash and the path, so index 2 is the first letter of
    // the path: "a" to "e" for the forgers. The other names allowed are the victim's key and the
    // keys above it.
    const bool own = lower == "3" || lower == "3\\software" || lower == "3\\software\\tobra" ||
                     (lower.size() > 2 && lower[2] >= 'a' && lower[2] <= 'e');
    EXPECT_TRUE(own) << key.path;
  }
  EXPECT_EQ(store.at("3\\software\\tobra").values.size(), 1u);
}

TEST_F(RegistryTest, HandWrittenStoresKeepEveryKeyOnTheNextWrite) {
  struct tcase {
    const char* what;
    const char* text;
  } cases[] = {
      {"CR line ends", "[3\\A]\r\"v\"=\"1\"\r[3\\B]\r\"v\"=\"2\"\r"},
      {"CR LF line ends", "[3\\A]\r\n\"v\"=\"1\"\r\n[3\\B]\r\n\"v\"=\"2\"\r\n"},
      {"blanks after the key",
       "[3\\B]\n\"v\"=\"0\"\n[3\\A] \t\n\"v\"=\"1\"\n[3\\B]\n\"v\"=\"2\"\n"},
      {"no line end at all", "[3\\A]\n\"v\"=\"1\"\n[3\\B]\n\"v\"=\"2\""},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the whole store. The write to C then makes the code parse this text and
    // save it again, so a key that the parser missed would be gone for good.
    std::ofstream(RegistryFile(), std::ios::binary | std::ios::trunc) << c.text;
    RegWriteString(regcurrentuser, "C", "v", "3");
    EXPECT_EQ(Read(regcurrentuser, "A", "v"), "1");
    // In the blanks case B appears twice and the later value, 2, wins over 0. Were the header of A
    // refused for its trailing blanks, its value would land in B and A would read empty.
    EXPECT_EQ(Read(regcurrentuser, "B", "v"), "2");
    EXPECT_EQ(Read(regcurrentuser, "C", "v"), "3");
  }
}

// Any key path, name and text reads back as written, and writing one key
// loses no other.
TEST_F(RegistryTest, EveryKeyAndTextSurvivesTheFile) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 gen(1234);
  const std::string alphabet = std::string("ab\\]\"x0F=[ \t\n\r\x01\x7f\xC3\xA9", 17);
  auto text = [&](size_t most) {
    std::string t;
    // The length runs from 0 to most inclusive, so empty paths, names and texts occur as well.
    for (size_t n = gen() % (most + 1); n > 0; --n) t += alphabet[gen() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 200; ++round) {
    tregstore store;
    for (int k = 0; k < 4; ++k) {
      const std::string path = text(12);
      tregkey& key = store[path];  // tolower leaves this alphabet alone but "F"
      key.path = path;
      for (int v = 0; v < 3; ++v) {
        const std::string name = text(6);
        key.values[name] = tregvalue{name, text(20)};
      }
    }
    // Keys are found in any case: the file keeps them by lower-case path.
    tregstore lowered;
    for (auto& [path, key] : store) {
      std::string low = path;
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which bytes above 0x7F become where char is signed.
      for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      tregkey& dest = lowered[low];
      if (dest.path.empty()) dest.path = key.path;
      for (auto& [name, value] : key.values) {
        std::string lname = name;
        for (char& ch : lname) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        dest.values[lname] = value;
      }
    }
    const tregstore back = ParseRegistryText(FormatRegistryText(lowered));
    // Equal sizes, together with finding every expected key below, rule out extra keys in the
    // parsed store.
    ASSERT_EQ(back.size(), lowered.size()) << round;
    for (const auto& [low, key] : lowered) {
      const auto found = back.find(low);
      ASSERT_NE(found, back.end()) << round;
      EXPECT_EQ(found->second.path, key.path);
      ASSERT_EQ(found->second.values.size(), key.values.size());
      for (const auto& [lname, value] : key.values) {
        EXPECT_EQ(found->second.values.at(lname).name, value.name);
        EXPECT_EQ(found->second.values.at(lname).text, value.text);
      }
    }
  }
  // And through the operations, key paths included.
  for (int round = 0; round < 20; ++round) {
    // The "v" keeps the text from being empty, since an empty text stores no value. The "K" keeps
    // the path non-empty and apart from "Fixed".
    const std::string key = "K" + text(10), name = text(5), value = "v" + text(20);
    RegWriteStringStr(regcurrentuser, key, name, value);
    // This second write loads and saves the store with the odd key already in it, so the read of
    // that key below covers two passes through the file.
    RegWriteStringStr(regcurrentuser, "Fixed", "n", "still here");
    EXPECT_EQ(Read(regcurrentuser, key.c_str(), name.c_str()), value) << round;
    EXPECT_EQ(Read(regcurrentuser, "Fixed", "n"), "still here");
  }
}

TEST_F(RegistryTest, TemporaryFilesOfDeadWritersAreSwept) {
  const pid_t child = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child remains as a zombie and its process id still counts as
  // existing.
  waitpid(child, nullptr, 0);
  const std::string file = RegistryFile();
  const std::string beside = file.substr(0, file.rfind('/') + 1) + ".";
  const std::string name = file.substr(file.rfind('/') + 1);
  // For a store named registry.reg and process 4321 this gives .registry.reg.tobra-4321-Ab3dEf in
  // the same folder. The id in the name tells whether the writer still runs; "other" lacks this
  // pattern and must be left alone.
  const std::string dead = beside + name + ".tobra-" + std::to_string(child) + "-Ab3dEf";
  const std::string live = beside + name + ".tobra-1-Ab3dEf";  // init runs as long as we do
  const std::string other = file + ".tmpx";
  for (const std::string& p : {dead, live, other}) std::ofstream(p) << "[3\\Half]\n";
  RegWriteString(regcurrentuser, "K", "v", "1");
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
  for (const std::string& p : {live, other}) std::filesystem::remove(p);
}

}  // namespace
}  // namespace tobra
