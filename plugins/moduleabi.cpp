#include "plugins/moduleabi.h"

#include <elf.h>

#include <cstdint>
#include <cstring>

namespace tobra {

namespace {

#if defined(__x86_64__)
constexpr uint16_t hostmachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t hostmachine = EM_AARCH64;
#else
#error "the module libraries' machine of this host is not known"
#endif
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "headers are read in host order");

// The file may be cut anywhere: a range is inside only when both ends are.
bool Inside(std::string_view file, uint64_t offset, uint64_t size) {
  return offset <= file.size() && size <= file.size() - offset;
}

// Headers are copied out: the file's bytes have no alignment.
template <typename T>
T Take(std::string_view file, uint64_t offset) {
  T value;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

tmoduleabiresult Damaged(std::string& why, const char* what) {
  why = what;
  return moduleabidamaged;
}

}  // namespace

tmoduleabiresult ReadModuleAbi(std::string_view file, tplgabi& record, std::string& why) {
  why.clear();
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
    return Damaged(why, "not a library (no ELF header)");
  const auto header = Take<Elf64_Ehdr>(file, 0);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_machine != hostmachine)
    return Damaged(why, "a library for another machine");
  if (header.e_type != ET_DYN) return Damaged(why, "not a shared library");
  // Section counts beyond the header's 16 bits (SHN_XINDEX, e_shnum 0) are
  // not made by any module build: refused rather than decoded.
  const uint64_t count = header.e_shnum;
  if (header.e_shentsize != sizeof(Elf64_Shdr) || count == 0 || header.e_shstrndx == SHN_UNDEF ||
      header.e_shstrndx >= count || !Inside(file, header.e_shoff, count * sizeof(Elf64_Shdr)))
    return Damaged(why, "damaged library (section table)");
  const auto section = [&](uint64_t i) {
    return Take<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  if (names.sh_type != SHT_STRTAB || !Inside(file, names.sh_offset, names.sh_size))
    return Damaged(why, "damaged library (section names)");
  const std::string_view nametable = file.substr(names.sh_offset, names.sh_size);
  const std::string_view wanted(TOBRA_ABI_SECTION, sizeof TOBRA_ABI_SECTION);  // with its 0
  bool found = false;
  for (uint64_t i = 0; i < count; ++i) {
    const Elf64_Shdr s = section(i);
    if (s.sh_name >= nametable.size() || nametable.substr(s.sh_name, wanted.size()) != wanted)
      continue;
    // Two records would leave open which one the loaded library uses.
    if (found) return Damaged(why, "damaged library (two layout records)");
    if (s.sh_type != SHT_PROGBITS || s.sh_size != sizeof record ||
        !Inside(file, s.sh_offset, s.sh_size))
      return Damaged(why, "damaged library (layout record)");
    record = Take<tplgabi>(file, s.sh_offset);
    found = true;
  }
  if (!found) {
    why = "no layout record";
    return moduleabimissing;
  }
  return moduleabifound;
}

}  // namespace tobra
