// The icons inside Windows executables, libraries and icon libraries: our
// own reader of the PE32 and PE32+ resource tree takes every icon image
// resource (type 3) in the directory's order, one frame each.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/miscie/icons.h"
#include "formats/miscie/miscie.h"
#include "formats/miscie/miscie_common.h"

namespace tobra {
namespace {

tplgsdk& sdk = miscie.sdk;
tformatrun& run = miscie.run;

constexpr const char* librarywrong = "Error loading specified icon library.";
constexpr const char* librarynone = "There are no icons in this icon library.";
constexpr uint32_t iconresource = 3;
constexpr int32_t maxiconresources = 65535;
// No icon image comes near this; a larger resource is not one.
constexpr uint32_t maxiconbytes = 4u << 20;

struct tsection {
  uint32_t address, virtualsize, rawsize, rawoffset;
};

// The file of the run read at offsets, every read checked against its size.
struct tpefile {
  int64_t size = 0;
  std::vector<tsection> sections;
  bool Read(int64_t offset, void* out, size_t count) {
    if (offset < 0 || offset + int64_t(count) > size) return false;
    return std::fseek(run.file, long(offset), SEEK_SET) == 0 && FormatReadAll(miscie, out, count);
  }
  // The file offset of count bytes at an address; -1 when they do not lie
  // in one section's bytes of the file.
  int64_t Offset(uint32_t rva, uint32_t count) const {
    for (const tsection& s : sections) {
      if (rva < s.address) continue;
      const uint64_t into = uint64_t(rva) - s.address;
      if (into + count <= s.rawsize && into + count <= std::max(s.virtualsize, s.rawsize))
        return int64_t(s.rawoffset) + int64_t(into);
    }
    return -1;
  }
};

struct tresource {
  uint32_t rva, size;
};

// The icon image resources of the tree at rva (size bytes): type 3, each
// name in the directory's order, its first language. Depth is fixed, so a
// tree that points back into itself cannot loop. false for a damaged tree.
bool IconResources(tpefile& pe, uint32_t root, uint32_t rootsize, std::vector<tresource>& out) {
  const int64_t base = pe.Offset(root, std::min<uint32_t>(rootsize, 16));
  if (base < 0 || rootsize < 16) return false;
  // A directory's entries at offset within the tree: (name, target) pairs.
  auto entries = [&](uint32_t offset, std::vector<std::pair<uint32_t, uint32_t>>& list) {
    list.clear();
    uint8_t head[16];
    if (uint64_t(offset) + 16 > rootsize || !pe.Read(base + offset, head, 16)) return false;
    const uint32_t count = GetLE16(head + 12) + GetLE16(head + 14);
    if (uint64_t(offset) + 16 + uint64_t(count) * 8 > rootsize) return false;
    std::vector<uint8_t> bytes(size_t(count) * 8);
    if (count && !pe.Read(base + offset + 16, bytes.data(), bytes.size())) return false;
    for (uint32_t i = 0; i < count; ++i)
      list.push_back({GetLE32(&bytes[i * 8]), GetLE32(&bytes[i * 8 + 4])});
    return true;
  };
  std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
  if (!entries(0, types)) return false;
  for (const auto& [type, target] : types) {
    if (type != iconresource || !(target & 0x80000000u)) continue;
    if (!entries(target & 0x7FFFFFFFu, names)) return false;
    for (const auto& name : names) {
      if (!(name.second & 0x80000000u) || !entries(name.second & 0x7FFFFFFFu, languages) ||
          languages.empty() || (languages[0].second & 0x80000000u))
        continue;
      uint8_t data[8];
      if (uint64_t(languages[0].second) + 16 > rootsize ||
          !pe.Read(base + languages[0].second, data, 8))
        continue;
      out.push_back({GetLE32(data), GetLE32(data + 4)});
      if (int32_t(out.size()) == maxiconresources) return true;
    }
    break;
  }
  return true;
}

// The headers of a PE32 or PE32+ file and its resource tree's place; false
// for anything else (an NE file among them).
bool ReadHeaders(tpefile& pe, uint32_t& resources, uint32_t& resourcesize) {
  uint8_t dos[64];
  if (!pe.Read(0, dos, 64) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const int64_t at = GetLE32(dos + 60);
  uint8_t coff[24];
  if (!pe.Read(at, coff, 24) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  const uint32_t sections = GetLE16(coff + 6), optional = GetLE16(coff + 20);
  std::vector<uint8_t> opt(optional);
  if (optional < 2 || !pe.Read(at + 24, opt.data(), optional)) return false;
  const uint32_t magic = GetLE16(opt.data());
  const uint32_t dirs = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  if (!dirs || optional < dirs || GetLE32(&opt[dirs - 4]) < 3 || optional < dirs + 24) return false;
  resources = GetLE32(&opt[dirs + 16]);
  resourcesize = GetLE32(&opt[dirs + 20]);
  if (sections > 96) return false;
  std::vector<uint8_t> table(size_t(sections) * 40);
  if (!pe.Read(at + 24 + optional, table.data(), table.size())) return false;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* s = &table[i * 40];
    pe.sections.push_back({GetLE32(s + 12), GetLE32(s + 8), GetLE32(s + 16), GetLE32(s + 20)});
  }
  return true;
}

}  // namespace

void ReadIconLibrary(int32_t n) {
  PluginLog(&sdk, n, ("icon library: reading " + run.Path()).c_str());
  tmisciecall call;
  tpefile pe;
  struct stat st {};
  uint32_t root = 0, rootsize = 0;
  if (!FormatOpenFile(run, "rb") || ::fstat(fileno(run.file), &st) != 0 ||
      (pe.size = st.st_size, !ReadHeaders(pe, root, rootsize))) {
    PluginSetError(&sdk, n, librarywrong);
    return;
  }
  std::vector<tresource> resources;
  if (root == 0 || rootsize == 0) {
    PluginSetError(&sdk, n, librarynone);
    return;
  }
  if (!IconResources(pe, root, rootsize, resources)) {
    PluginSetError(&sdk, n, librarywrong);
    return;
  }
  if (resources.empty()) {
    PluginSetError(&sdk, n, librarynone);
    return;
  }
  if (IconThumbnail(n)) resources.resize(1);
  // Each resource is planned from its head (sides, bytes) before any is
  // decoded; one that cannot be read or decoded stays a transparent frame,
  // its size checked against the file before any buffer takes it.
  std::vector<ticonplan> plans(resources.size());
  bool any = false;
  for (size_t k = 0; k < resources.size(); ++k) {
    if (!FormatRowProgress(&sdk, n, int32_t(k), int32_t(resources.size()))) return;
    const tresource& r = resources[k];
    const int64_t offset = r.size <= maxiconbytes ? pe.Offset(r.rva, r.size) : -1;
    uint8_t head[40];
    const size_t headsize = std::min<size_t>(r.size, sizeof head);
    if (offset < 0 || !pe.Read(offset, head, headsize) ||
        !IconLayout(head, r.size, 0, 0, 0, plans[k].layout).empty()) {
      plans[k] = ticonplan{};
      continue;
    }
    plans[k].offset = uint64_t(offset), plans[k].size = r.size;
    any = true;
  }
  // Frames only of resources it could not read have no size to give.
  if (!any) {
    PluginSetError(&sdk, n, librarynone);
    return;
  }
  if (IconPlansOverlap(plans)) {
    PluginSetError(&sdk, n, iconsharedtext);
    return;
  }
  struct tfetch {
    tpefile& pe;
    std::vector<uint8_t> bytes;
  } fetch{pe, {}};
  PutIconFrames(
      n, plans, 6,
      [](void* context, const ticonplan& p) -> std::string_view {
        auto* f = static_cast<tfetch*>(context);
        f->bytes.resize(size_t(p.size));
        if (!f->pe.Read(int64_t(p.offset), f->bytes.data(), f->bytes.size())) return {};
        return {reinterpret_cast<const char*>(f->bytes.data()), f->bytes.size()};
      },
      &fetch, false);
}

}  // namespace tobra
