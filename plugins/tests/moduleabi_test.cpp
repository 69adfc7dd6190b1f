// The layout record read from a library file without loading it: the
// records of the built fixture modules, and files cut or edited the ways a
// hostile or damaged library would be.
#include "plugins/moduleabi.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cmake/test_files.h"

namespace tobra {
namespace {

const tplgabi own = TOBRA_ABI_INIT;

// The header fields and section headers of a library, for editing its
// bytes (the fixture is our own build: it is read without checks).
struct tlibrary {
  std::string bytes;
  Elf64_Ehdr* Header() { return reinterpret_cast<Elf64_Ehdr*>(bytes.data()); }
  Elf64_Shdr* Section(size_t i) {
    return reinterpret_cast<Elf64_Shdr*>(bytes.data() + Header()->e_shoff) + i;
  }
  const char* Name(size_t i) {
    return bytes.data() + Section(Header()->e_shstrndx)->sh_offset + Section(i)->sh_name;
  }
  size_t Find(const char* name) {
    for (size_t i = 0; i < Header()->e_shnum; ++i)
      if (std::strcmp(Name(i), name) == 0) return i;
    return 0;
  }
};

tmoduleabiresult Read(const std::string& bytes, tplgabi& record, std::string& why) {
  return ReadModuleAbi(bytes, record, why);
}

TEST(ModuleAbiTest, TheRecordComesFromTheFileOfEachBuild) {
  tplgabi record{};
  std::string why;
  ASSERT_EQ(Read(ReadAll(TOBRA_FIXTURE_MODULE), record, why), moduleabifound) << why;
  EXPECT_EQ(std::memcmp(&record, &own, sizeof own), 0);
  ASSERT_EQ(Read(ReadAll(TOBRA_FIXTURE_OLDABI), record, why), moduleabifound) << why;
  EXPECT_EQ(record.info, own.info + 8);  // what the other build claims
  EXPECT_EQ(record.data, own.data);
}

TEST(ModuleAbiTest, EveryCutOfTheFileIsRefused) {
  // The linker puts the section table last: no shorter file holds it whole.
  // Cuts through the file header and through the table are tried one by
  // one; between them a cut loses the whole table, as a cut at 256 does.
  tlibrary whole{ReadAll(TOBRA_FIXTURE_MODULE)};
  ASSERT_GT(whole.bytes.size(), sizeof(Elf64_Ehdr));
  const size_t table = whole.Header()->e_shoff;
  ASSERT_GT(table, 256u);
  for (size_t size = 0; size < whole.bytes.size(); size = size == 256 ? table - 1 : size + 1) {
    tplgabi record{};
    std::string why;
    // A copy of its own, so the sanitizer sees every read past the cut.
    const std::string cut = whole.bytes.substr(0, size);
    ASSERT_EQ(Read(cut, record, why), moduleabidamaged) << size;
    ASSERT_FALSE(why.empty()) << size;
  }
}

TEST(ModuleAbiTest, EditedHeadersAreRefused) {
  using tedit = std::function<void(tlibrary&, size_t record)>;
  struct tcase {
    tedit edit;
    const char* why;  // the reason given; "no layout record" is the one of a sound file
  };
  const char* machine = "a library for another machine";
  const char* table = "damaged library (section table)";
  const char* names = "damaged library (section names)";
  const char* record = "damaged library (layout record)";
  const char* missing = "no layout record";
  const tcase cases[] = {
      {[](tlibrary& l, size_t) { l.Header()->e_ident[EI_CLASS] = ELFCLASS32; }, machine},
      {[](tlibrary& l, size_t) { l.Header()->e_ident[EI_DATA] = ELFDATA2MSB; }, machine},
      {[](tlibrary& l, size_t) { l.Header()->e_machine = EM_ARM; }, machine},
      {[](tlibrary& l, size_t) { l.Header()->e_type = ET_EXEC; }, "not a shared library"},
      {[](tlibrary& l, size_t) { l.Header()->e_shentsize = 40; }, table},
      {[](tlibrary& l, size_t) { l.Header()->e_shnum = 0; }, table},
      // One more section than the file holds, and an offset that wraps.
      {[](tlibrary& l, size_t) { l.Header()->e_shnum += 1; }, table},
      {[](tlibrary& l, size_t) { l.Header()->e_shoff = ~uint64_t(0) - 8; }, table},
      {[](tlibrary& l, size_t) { l.Header()->e_shstrndx = l.Header()->e_shnum; }, table},
      {[](tlibrary& l, size_t) { l.Section(l.Header()->e_shstrndx)->sh_type = SHT_PROGBITS; },
       names},
      {[](tlibrary& l, size_t) { l.Section(l.Header()->e_shstrndx)->sh_size = l.bytes.size(); },
       names},
      {[](tlibrary& l, size_t r) { l.Section(r)->sh_size -= 4; }, record},
      {[](tlibrary& l, size_t r) { l.Section(r)->sh_offset = l.bytes.size() - 4; }, record},
      {[](tlibrary& l, size_t r) { l.Section(r)->sh_type = SHT_NOBITS; }, record},
      {[](tlibrary& l, size_t r) { l.Section(r + 1)->sh_name = l.Section(r)->sh_name; },
       "damaged library (two layout records)"},
      // The record's name changed, pointing past the names, or cut by
      // their end.
      {[](tlibrary& l, size_t r) { l.Section(r)->sh_name += 1; }, missing},
      {[](tlibrary& l, size_t r) { l.Section(r)->sh_name = 0xfffffff0; }, missing},
      {[](tlibrary& l, size_t r) {
         l.Section(l.Header()->e_shstrndx)->sh_size = l.Section(r)->sh_name + 4;
       },
       missing},
  };
  tlibrary good{ReadAll(TOBRA_FIXTURE_MODULE)};
  const size_t at = good.Find(TOBRA_ABI_SECTION);
  ASSERT_NE(at, 0u);
  ASSERT_LT(at + 1, size_t(good.Header()->e_shnum));
  int32_t i = 0;
  for (const tcase& c : cases) {
    tlibrary edited = good;
    c.edit(edited, at);
    tplgabi out{};
    std::string why;
    const tmoduleabiresult result = Read(edited.bytes, out, why);
    EXPECT_EQ(result, c.why == missing ? moduleabimissing : moduleabidamaged) << i;
    EXPECT_EQ(why, c.why) << i++;
  }
}

}  // namespace
}  // namespace tobra
