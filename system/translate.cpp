/*
 * Reads a .mo file into a map from built-in text to translation and answers look-ups from that
 * map. LoadMessageCatalogue collects the bytes, has them parsed into a local map and replaces the
 * shared messagecatalogue only when the whole parse succeeded. It then installs TranslateText as
 * the translation hook. The map has no lock, so loading must not overlap with look-ups on other
 * threads.
 */
#include "system/translate.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/os_log.h"
#include "platform/core/os_text.h"

namespace tobra {

tmessagecatalogue messagecatalogue;

namespace {

constexpr uint32_t momagic = 0x950412DEu;

struct tmoreader {
  const uint8_t* data;
  std::size_t size;
  bool swapped;

  // The 32-bit field at offset (the caller checked offset + 4 <= size).
  uint32_t Field(uint64_t offset) const {
    const uint8_t* p = data + offset;
    // Built byte by byte, so the result does not depend on the host's byte order or on alignment.
    const uint32_t le =
        p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    return swapped ? __builtin_bswap32(le) : le;
  }

  // String n of the table at offset: its length and offset, checked.
  bool String(uint64_t table, uint32_t n, std::string_view& out) const {
    // A table entry is eight bytes, the length and then the start. The caller must have checked
    // that the whole table lies inside the file, since both fields are read before any test here.
    const uint64_t at = table + uint64_t{n} * 8;
    const uint32_t length = Field(at), start = Field(at + 4);
    // The terminating NUL must be inside the file too.
    if (uint64_t{start} + length + 1 > size || data[uint64_t{start} + length] != 0) return false;
    out = std::string_view(reinterpret_cast<const char*>(data) + start, length);
    return true;
  }
};

}  // namespace

bool ParseMessageCatalogue(const uint8_t* data, std::size_t size, tmessagecatalogue& out,
                           std::string& error) {
  out.clear();
  if (data == nullptr || size < 28) {
    error = "too short for a catalogue header";
    return false;
  }
  tmoreader r{data, size, false};
  // The magic number reveals the byte order: if it matches only after swapping, all later fields
  // are swapped too.
  if (r.Field(0) != momagic) {
    r.swapped = true;
    if (r.Field(0) != momagic) {
      error = "not a message catalogue";
      return false;
    }
  }
  const uint32_t revision = r.Field(4);
  if ((revision >> 16) > 1) {
    error = "unknown catalogue revision " + std::to_string(revision >> 16);
    return false;
  }
  const uint32_t count = r.Field(8);
  const uint64_t originals = r.Field(12), translations = r.Field(16);
  // In 32 bits a count of 0x20000000 times 8 would wrap to 0 and pass; in 64 bits it is rejected.
  if (originals + uint64_t{count} * 8 > size || translations + uint64_t{count} * 8 > size) {
    error = "string tables pass the end of the file";
    return false;
  }
  for (uint32_t n = 0; n < count; ++n) {
    std::string_view original, translation;
    if (!r.String(originals, n, original) || !r.String(translations, n, translation)) {
      error = "string " + std::to_string(n) + " passes the end of the file";
      out.clear();
      return false;
    }
    // "singular\0plural" and "form0\0form1...": the singular pair only.
    original = original.substr(0, original.find('\0'));
    translation = translation.substr(0, translation.find('\0'));
    if (original.empty() || translation.empty()) continue;
    // emplace keeps the first translation when an original occurs twice.
    out.emplace(std::string(original), std::string(translation));
  }
  return true;
}

bool LoadMessageCatalogue(std::string_view path) {
  std::ifstream file{std::string(path), std::ios::binary};
  if (!file) {
    debuglog("Cannot open the catalogue " + std::string(path));
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  // The last, shorter block makes read() fail but still leaves gcount() above 0, so it is added
  // before the loop ends.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    if (bytes.size() > catalogue_maxbytes) {
      debuglog("The catalogue " + std::string(path) + " is too large");
      return false;
    }
  }
  if (file.bad()) {
    debuglog("Cannot read the catalogue " + std::string(path));
    return false;
  }
  tmessagecatalogue parsed;
  std::string error;
  if (!ParseMessageCatalogue(bytes.data(), bytes.size(), parsed, error)) {
    debuglog("The catalogue " + std::string(path) + " is damaged: " + error);
    return false;
  }
  messagecatalogue = std::move(parsed);
  translatetexthook = TranslateText;  // every unit's messages from now on
  return true;
}

std::string_view TranslateText(std::string_view text) {
  if (messagecatalogue.empty()) return text;
  const auto it = messagecatalogue.find(std::string(text));
  // The view points into the map or at the caller's own text, so a found translation is valid only
  // until another catalogue is loaded.
  return it == messagecatalogue.end() ? text : std::string_view(it->second);
}

}  // namespace tobra
