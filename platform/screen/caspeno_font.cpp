// Interface font: reading unicx86.dat, walking texts with their control
// codes, measuring and wrapping. Drawing is in caspeno_fontdraw.cpp.
#include "platform/screen/caspeno_font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/core/os_files.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/core/os_log.h"
#include "platform/core/os_utf8.h"
#include "platform/core/little_endian.h"

namespace tobra {

ttfont interfacefonts[interfacefacecount] = {};
int32_t currentfont = 0;
bool underlineswitch = true;

namespace {

// The faces in use live here for the whole run, their coverage bytes in
// the mapped file.
struct fontmapping {
  const uint8_t* bytes;
  size_t size;
};
std::unique_ptr<tfontfile> loadedfont;
fontmapping loadedmapping{nullptr, 0};

void Unmap(const fontmapping& m) {
  if (m.bytes != nullptr) munmap(const_cast<uint8_t*>(m.bytes), m.size);
}

// What an interface face needs, with room to spare: its glyphs sit on a
// 16-pixel line and the widest is 26 pixels. Larger glyphs serve no
// interface text and let a hostile font make every line cost seconds.
constexpr int32_t maxglyphs = 0x110000;
constexpr int32_t maxglyphside = 48;
constexpr float maxglyphshift = 64.0f;

bool Fail(std::string& error, int32_t face, const std::string& what) {
  error = "face " + std::to_string(face) + ": " + what;
  return false;
}

}  // namespace

tglyphblock::tglyphblock(tglyphblock&& other) noexcept
    : records(other.records), bytes(other.bytes) {
  other.records = nullptr;
  other.bytes = 0;
}

tglyphblock& tglyphblock::operator=(tglyphblock&& other) noexcept {
  if (this != &other) {
    if (records) munmap(records, bytes);
    records = other.records;
    bytes = other.bytes;
    other.records = nullptr;
    other.bytes = 0;
  }
  return *this;
}

tglyphblock::~tglyphblock() {
  if (records) munmap(records, bytes);
}

namespace {

// A block of count records with its pages in place; false when the system
// has no room.
bool MakeGlyphBlock(tglyphblock& block, uint64_t count) {
  block = tglyphblock{};
  if (count == 0) return true;
  const size_t bytes = static_cast<size_t>(count) * sizeof(ttglyph);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                 -1, 0);
  if (p == MAP_FAILED) return false;
  block.records = static_cast<ttglyph*>(p);
  block.bytes = bytes;
  return true;
}

}  // namespace

namespace {

// The file's records are ttglyph's own bytes: where they lie aligned on a
// little-endian host the faces use them where they are, and only the others
// are copied (every face of the generated font is aligned).
static_assert(sizeof(ttglyph) == fontglyphbytes && offsetof(ttglyph, height) == 4 &&
              offsetof(ttglyph, offset) == 8 && offsetof(ttglyph, top) == 12 &&
              offsetof(ttglyph, advance) == 16 && offsetof(ttglyph, left) == 20 &&
              offsetof(ttglyph, unused1) == 24 && offsetof(ttglyph, unused2) == 28);
bool UsableInPlace(const uint8_t* records) {
  return std::endian::native == std::endian::little &&
         reinterpret_cast<uintptr_t>(records) % alignof(ttglyph) == 0;
}

}  // namespace

bool ParseInterfaceFont(const uint8_t* data, size_t size, tfontfile& out, std::string& error) {
  if (size < static_cast<size_t>(fontheaderbytes)) {
    error = "file shorter than its header";
    return false;
  }
  // First the faces' extents from the header, so that the records to copy
  // go into one block made at once.
  uint64_t starts[interfacefacecount];
  uint64_t pos = fontheaderbytes, copied = 0;
  for (int32_t f = 0; f < interfacefacecount; ++f) {
    const uint8_t* entry = data + 16 * f;
    const int32_t count = LoadLE32Signed(entry + 4);
    const int32_t bitmapsize = LoadLE32Signed(entry + 12);
    if (count < 0 || count > maxglyphs) return Fail(error, f, "bad glyph count");
    if (bitmapsize < 0) return Fail(error, f, "bad bitmap size");
    const uint64_t glyphbytes = static_cast<uint64_t>(count) * fontglyphbytes;
    if (glyphbytes > size - pos || static_cast<uint64_t>(bitmapsize) > size - pos - glyphbytes)
      return Fail(error, f, "file ends inside the face");
    starts[f] = pos;
    if (!UsableInPlace(data + pos)) copied += static_cast<uint64_t>(count);
    pos += glyphbytes + static_cast<uint64_t>(bitmapsize);
  }
  if (pos != size) {
    error = "bytes left after the last face";
    return false;
  }
  if (!MakeGlyphBlock(out.glyphs, copied)) {
    error = "no memory for the glyphs";
    return false;
  }
  ttglyph* next = out.glyphs.records;
  for (int32_t f = 0; f < interfacefacecount; ++f) {
    const int32_t count = LoadLE32Signed(data + 16 * f + 4);
    const int32_t bitmapsize = LoadLE32Signed(data + 16 * f + 12);
    const uint8_t* records = data + starts[f];
    const bool inplace = UsableInPlace(records);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = records + static_cast<uint64_t>(i) * fontglyphbytes;
      ttglyph g;
      g.width = LoadLE32Signed(p);
      g.height = LoadLE32Signed(p + 4);
      g.offset = LoadLE32Signed(p + 8);
      g.top = LoadLE32Signed(p + 12);
      g.advance = LoadLEFloat(p + 16);
      g.left = LoadLEFloat(p + 20);
      g.unused1 = LoadLE32Signed(p + 24);
      g.unused2 = LoadLE32Signed(p + 28);
      if (g.width < 0 || g.height < 0 || g.width > maxglyphside || g.height > maxglyphside ||
          g.offset < 0 || g.top < -maxglyphside || g.top > maxglyphside)
        return Fail(error, f, "glyph " + std::to_string(i) + " has a bad size or offset");
      if (!std::isfinite(g.advance) || !std::isfinite(g.left) ||
          std::fabs(g.advance) > maxglyphshift || std::fabs(g.left) > maxglyphshift)
        return Fail(error, f, "glyph " + std::to_string(i) + " has a bad advance");
      if (static_cast<int64_t>(g.width) * g.height + g.offset > bitmapsize)
        return Fail(error, f, "glyph " + std::to_string(i) + " reaches past the bitmap");
      if (!inplace) next[i] = g;
    }
    const ttglyph* glyphs = inplace ? reinterpret_cast<const ttglyph*>(records) : next;
    if (!inplace) next += count;
    out.faces[f] =
        ttfont{count ? glyphs : nullptr, count,
               data + starts[f] + static_cast<uint64_t>(count) * fontglyphbytes, bitmapsize};
  }
  // Every face borrows what it lacks from face 0, so a font whose face 0
  // has no glyph with ink would draw no text at all.
  bool ink = false;
  for (int32_t i = 1; i < out.faces[0].count && !ink; ++i)
    ink = out.faces[0].glyphs[i].width > 0 && out.faces[0].glyphs[i].height > 0;
  if (!ink) return Fail(error, 0, "no glyph that draws anything");
  return true;
}

bool LoadInterfaceFont(std::string_view path) {
  currentfont = 0;
  const std::string name(path);
  const int fd = OpenRegularFileFd(name);
  if (fd < 0) {
    debuglog("Cannot open the interface font " + name);
    return false;
  }
  // Mapped, not read: the coverage bytes (most of the file) are then used
  // in place and only the pages of glyphs actually drawn are ever touched;
  // reading and copying them was most of the time before the first window.
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    debuglog("Cannot read the interface font " + name);
    return false;
  }
  const fontmapping mapping{static_cast<const uint8_t*>(map), static_cast<size_t>(st.st_size)};
  auto font = std::make_unique<tfontfile>();
  std::string error;
  if (!ParseInterfaceFont(mapping.bytes, mapping.size, *font, error)) {
    Unmap(mapping);
    debuglog("Damaged interface font " + name + " (" + error + ")");
    return false;
  }
  loadedfont = std::move(font);
  Unmap(loadedmapping);
  loadedmapping = mapping;
  std::memcpy(interfacefonts, loadedfont->faces, sizeof interfacefonts);
  return true;
}

// ---- walking texts ----

int32_t TokenLength(std::string_view text, size_t i) {
  const uint8_t c = static_cast<uint8_t>(text[i]);
  const size_t left = text.size() - i;
  switch (c) {
    case 3:
    case 10: return static_cast<int32_t>(left < 4 ? left : 4);
    case 9:
      if (left >= 3 && static_cast<uint8_t>(text[i + 2]) == 9)
        return static_cast<int32_t>(left < 4 ? left : 4);
      return static_cast<int32_t>(left < 2 ? left : 2);
    default: break;
  }
  if (c < 0x80) return 1;
  int32_t length = 1;
  Utf8DecodeChar(text.substr(i), length);
  return length < 1 ? 1 : length;
}

const ttglyph* FindGlyph(int32_t face, uint32_t codepoint, int32_t& usedface) {
  if (codepoint < 32 || codepoint > 0x7FFFFFFF) return nullptr;
  const int64_t g = static_cast<int64_t>(codepoint) - 32;
  if (face < 0 || face >= interfacefacecount) face = 0;
  if (g >= interfacefonts[face].count && face != 0) face = 0;
  if (g >= interfacefonts[face].count || interfacefonts[face].glyphs == nullptr) return nullptr;
  usedface = face;
  return &interfacefonts[face].glyphs[g];
}

bool GlyphInk(const ttglyph& glyph, int32_t face) {
  return static_cast<int64_t>(glyph.width) * glyph.height + glyph.offset <=
         interfacefonts[face].bitmapsize;
}

int32_t TextWidth(std::string_view text) {
  struct Measure {
    void Colour(uint8_t, uint8_t, uint8_t) {}
    void Swatch(uint8_t, uint8_t, uint8_t, float) {}
    void Underline() {}
    void Glyph(const ttglyph&, int32_t, int32_t, float) {}
  } m;
  return RoundFloat(WalkText(text, currentfont, 0.0f, m));
}

namespace {

// Start of the last blank token of a line, or npos.
size_t LastBlank(std::string_view line) {
  size_t blank = std::string_view::npos;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') blank = i;
    i += static_cast<size_t>(TokenLength(line, i));
  }
  return blank;
}

}  // namespace

std::vector<std::string> WrapTextLines(std::string_view text, int32_t width) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size();) {
    const size_t n = static_cast<size_t>(TokenLength(text, i));
    const std::string_view token = text.substr(i, n);
    i += n;
    std::string& line = lines.back();
    std::string candidate = line;
    candidate.append(token);
    // A blank that overhangs the line shows nothing; the next word that
    // does not fit breaks there and drops it.
    if (line.empty() || token == " " || TextWidth(candidate) <= width) {
      line = std::move(candidate);
      continue;
    }
    const size_t blank = LastBlank(line);
    std::string next;
    if (blank != std::string_view::npos) {
      next = line.substr(blank + 1);
      line.resize(blank);
    }
    // Without a blank the word is broken here: the line keeps what fits.
    next.append(token);
    lines.push_back(std::move(next));
  }
  return lines;
}

int32_t CountWrappedLines(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text) {
  return static_cast<int32_t>(WrapTextLines(text, x2 - x1 + 1).size());
}

}  // namespace tobra
