// The .mo reader on catalogues built here byte by byte, sound and damaged.
#include "system/translate.h"

#include "system/tests/catalogue_support.h"

#include "platform/core/os_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace tobra {
namespace {

namespace fs = std::filesystem;

// The length of 19 keeps the NUL between singular and plural inside the string: 8 + 1 + 10 bytes.
// "Cancel" must stay second, as the damage test changes fields of the second table entry.
const std::vector<std::pair<std::string, std::string>> sample = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Cancel", "Abbrechen"},
    {"%s file", std::string("%s Datei\0%s Dateien", 19)},
    {"Untranslated", ""},
};

TEST(TranslateTest, ReadsBothByteOrdersAndKeepsTheSingular) {
  for (const bool big : {false, true}) {
    const std::vector<uint8_t> bytes = BuildCatalogue(sample, big);
    tmessagecatalogue cat;
    std::string error;
    ASSERT_TRUE(ParseMessageCatalogue(bytes.data(), bytes.size(), cat, error)) << error;
    // Two of the four entries remain, and of the plural entry only the text before its first NUL.
    EXPECT_EQ(cat.size(), 2u);  // no header, no empty translation
    EXPECT_EQ(cat["Cancel"], "Abbrechen");
    EXPECT_EQ(cat["%s file"], "%s Datei");
  }
}

TEST(TranslateTest, DamagedCataloguesAreRefused) {
  const std::vector<uint8_t> good = BuildCatalogue(sample);
  // The header is 28 bytes long and each table entry is a 4-byte length followed by a 4-byte
  // offset, so 28 + 8 is the length of the second string and 28 + 12 its offset. The large values
  // also catch sums done in 32 bits: 0x40000000 entries of 8 bytes would wrap round to 0.
  struct tdamage {
    const char* what;
    std::size_t at;  // the 32-bit field changed, or the new size with value 0
    uint32_t value;
  } cases[] = {
      {"bad magic", 0, 0x12345678},
      {"revision 2", 4, 0x00020000},
      {"count beyond the file", 8, 0x40000000},
      {"originals table past the end", 12, 0xFFFFFFF0},
      {"string offset past the end", 28 + 12, 0xFFFFFFFF},
      {"string length past the end", 28 + 8, 0x7FFFFFFF},
      {"string without its NUL", 28 + 8, 7},  // "Cancel" is 6 bytes long
  };
  for (const tdamage& d : cases) {
    std::vector<uint8_t> bytes = good;
    Put32(bytes, d.at, d.value, false);
    tmessagecatalogue cat;
    std::string error;
    EXPECT_FALSE(ParseMessageCatalogue(bytes.data(), bytes.size(), cat, error)) << d.what;
    EXPECT_FALSE(error.empty()) << d.what;
    // Entries read before the damage was met must not be left behind.
    EXPECT_TRUE(cat.empty()) << d.what;
  }
  // No bytes at all, one byte less than the header, and a whole catalogue without its last byte.
  for (const std::size_t size : {std::size_t{0}, std::size_t{27}, good.size() - 1}) {
    tmessagecatalogue cat;
    std::string error;
    EXPECT_FALSE(ParseMessageCatalogue(good.data(), size, cat, error)) << size;
  }
}

// Works on the global catalogue through real files. TMPDIR must be set, since a path can't be
// built from a null pointer.
TEST(TranslateTest, ALoadedCatalogueTranslatesAndABadOneKeepsTheOld) {
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / ("mo-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::vector<uint8_t> bytes = BuildCatalogue(sample);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is loaded.
  std::ofstream(folder / "de.mo", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // The text is 28 bytes, as long as a header, so it is not refused merely for being too short.
  std::ofstream(folder / "bad.mo", std::ios::binary) << "not a catalogue at all, none";
  ASSERT_TRUE(LoadMessageCatalogue((folder / "de.mo").string()));
  EXPECT_EQ(TranslateText("Cancel"), "Abbrechen");
  // An entry with an empty translation shows the original text instead of nothing.
  EXPECT_EQ(TranslateText("Untranslated"), "Untranslated");
  EXPECT_EQ(TranslateMessage("Cancel"), "Abbrechen");  // what the lower units call
  EXPECT_FALSE(LoadMessageCatalogue((folder / "bad.mo").string()));
  EXPECT_FALSE(LoadMessageCatalogue((folder / "absent.mo").string()));
  // A folder in place of a file must fail like the damaged and the absent one, and after all three
  // the German text is still in use.
  EXPECT_FALSE(LoadMessageCatalogue(folder.string()));
  EXPECT_EQ(TranslateText("Cancel"), "Abbrechen");
  // The catalogue and the hook are globals that outlive the test, so both are reset; without
  // entries a text comes back unchanged.
  messagecatalogue.clear();
  EXPECT_EQ(TranslateText("Cancel"), "Cancel");
  translatetexthook = nullptr;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tobra
