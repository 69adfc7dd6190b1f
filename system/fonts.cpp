#include "system/fonts.h"
#include "system/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/ftbinding.h"
#include "system/tob_sys.h"
#include "system/translate.h"
#include "toolkit/menus.h"

namespace tobra {

std::vector<tfont> FontTable;
tmenu* FontMenu = nullptr;
void (*FontListItemDrawHook)(tmenu*, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
tmenu* FontStyleMenu = nullptr;
std::string fontstylesfamily;
int32_t TextStyle = 1;

namespace {

constexpr const char* readingfonts = "Reading TrueType fonts...";
constexpr size_t maxfamilyname = 99, maxstylename = 31;
// A list cache beyond this is not ours: read as none (a real one lists a
// few hundred bytes per family).
constexpr int64_t maxcachebytes = int64_t(8) << 20;

// The scan's state, alive during init_fonts_dir only.
struct tfontscan {
  uint32_t start = 0;
  std::vector<tfont> cache;  // cache.fnt as read
  // Upper-case path -> (family, style) of the cache: the last family with
  // the path wins, within it the first style.
  std::unordered_map<std::string, std::pair<size_t, size_t>> cachedfiles;
  std::unordered_map<std::string, size_t> families;  // name -> FontTable index
  std::set<std::pair<dev_t, ino_t>> visited;         // each folder once
  std::string previewpath;
  int previewfd = -1;
  bool previewfailed = false;  // warned once; no preview is stored after
};

// A scan made ahead (PrepareFonts) holds its start-up texts and warnings
// for the main thread, which shows them at the scan's turn.
struct theldoutput {
  std::vector<std::string> statuses, warnings;
};
thread_local theldoutput* heldoutput = nullptr;

void Status(const std::string& text) {
  if (heldoutput != nullptr) heldoutput->statuses.push_back(text);
  else ShowStartupStatus(text);
}

void Warn(std::string_view text) {
  if (heldoutput != nullptr) heldoutput->warnings.emplace_back(text);
  else WarningConsole_Add(text);
}

std::string Cut(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

// A decimal int64 of digits only (a sign allowed); false for anything else.
bool WholeNumber(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 18) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// A text file's bytes, at most maxcachebytes; false when it cannot be read.
bool ReadText(const std::string& path, std::string& text) {
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    text.append(block, n);
    if (int64_t(text.size()) > maxcachebytes) {
      std::fclose(f);
      return false;
    }
  }
  std::fclose(f);
  return true;
}

void ReadFontCache(tfontscan& scan, const std::string& path) {
  scan.cache.clear();
  debuglog("open: " + path);
  std::string text;
  if (ReadText(path, text)) ParseFontCache(text, scan.cache);
  for (size_t f = 0; f < scan.cache.size(); ++f) {
    std::set<std::string> seen;  // within a family the first style wins
    for (size_t s = 0; s < scan.cache[f].styles.size(); ++s) {
      const std::string& upper = scan.cache[f].styles[s].upperfile;
      if (seen.insert(upper).second) scan.cachedfiles[upper] = {f, s};
    }
  }
}

// Adds a style to the family of that name (made when new); familyindex is
// 1-based when a family was made, styleindex when a style was added.
void addfont(tfontscan& scan, const std::string& familyname, const std::string& stylename,
             const std::string& file, int32_t previewoffset, int32_t& familyindex,
             int32_t& styleindex) {
  familyindex = 0;
  styleindex = 0;
  const std::string name = Cut(familyname, maxfamilyname);
  auto found = scan.families.find(name);
  size_t index;
  if (found == scan.families.end()) {
    tfont f;
    f.name = name;
    f.previewoffset = previewoffset;
    FontTable.push_back(std::move(f));
    index = FontTable.size() - 1;
    scan.families.emplace(name, index);
    familyindex = int32_t(index + 1);
    if (GetMilliseconds() - scan.start > 1000) Status(std::string(readingfonts) + " " + name);
  } else {
    index = found->second;
  }
  tfont& family = FontTable[index];
  const std::string style = Cut(stylename, maxstylename);
  for (const tfontstyle& known : family.styles) {
    if (known.name != style) continue;
    if (known.file == file) return;
    debuglog("   Same font, same style but different file");
    debuglog("    " + family.name + " " + style);
    debuglog("    " + known.file);
    debuglog("    " + file);
    const auto last3 = [](const std::string& p) {
      return UpperCaseStr(p.size() >= 3 ? p.substr(p.size() - 3) : p);
    };
    if (last3(known.file) == last3(file)) return;
    debuglog("    * duplicate allowed, different file formats");
    break;
  }
  tfontstyle s;
  s.name = style;
  s.file = file;
  s.upperfile = UpperCaseStr(file);
  family.styles.push_back(std::move(s));
  styleindex = int32_t(family.styles.size());
}

void PreviewCacheFailed(tfontscan& scan) {
  if (scan.previewfailed) return;
  scan.previewfailed = true;
  // Without the cache the previews are rendered again next time; the
  // program goes on.
  Warn("Unable to write font preview cache to file:");
  Warn(scan.previewpath);
}

bool SignatureAt(int fd) {
  uint8_t head[4];
  return pread(fd, head, 4, 0) == 4 && std::memcmp(head, fontpreviewsignature, 4) == 0;
}

// Opens cache.fnp for appending; a missing or damaged one is made anew
// (mode 0600 through a temporary file), and then no stored offset holds.
bool OpenPreviewCache(tfontscan& scan) {
  if (scan.previewfd >= 0) return true;
  if (scan.previewfailed) return false;
  int fd = open(scan.previewpath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st = {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4 ||
                  (st.st_size - 4) % fontpreviewsize != 0 || !SignatureAt(fd))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    const std::string_view signature(reinterpret_cast<const char*>(fontpreviewsignature), 4);
    if (WriteFileReplacing(scan.previewpath, signature, 0600))
      fd = open(scan.previewpath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      PreviewCacheFailed(scan);
      return false;
    }
    for (tfont& f : FontTable) f.previewoffset = 0;
    for (tfont& f : scan.cache) f.previewoffset = 0;
  }
  scan.previewfd = fd;
  return true;
}

// Appends the preview to cache.fnp: its offset there, 0 when it could not
// be stored.
int32_t StorePreview(tfontscan& scan, const std::vector<uint8_t>& preview) {
  if (!OpenPreviewCache(scan)) return 0;
  const off_t end = lseek(scan.previewfd, 0, SEEK_END);
  if (end < 4 || end > off_t(INT32_MAX) - fontpreviewsize ||
      pwrite(scan.previewfd, preview.data(), size_t(fontpreviewsize), end) != fontpreviewsize) {
    PreviewCacheFailed(scan);
    close(scan.previewfd);
    scan.previewfd = -1;
    return 0;
  }
  return int32_t(end);
}

// "Aa" at 24 pixels (a face of bitmap sizes only: at its first size) into a
// 32 x 22 preview kept with the family; a face that cannot be drawn gives
// an empty one. Either is stored, so that no later start opens the file to
// try again.
int32_t createpreview(tfontscan& scan, FT_Face face, std::vector<uint8_t>& preview) {
  debuglog("  CreatePreview");
  preview.assign(size_t(fontpreviewsize), 255);
  bool sized = face != nullptr && freetype.FT_Set_Pixel_Sizes(face, 0, 24) == 0;
  if (!sized && face != nullptr && face->num_fixed_sizes > 0 && face->available_sizes != nullptr)
    sized = freetype.FT_Set_Pixel_Sizes(face, 0, FT_UInt(face->available_sizes[0].height)) == 0;
  int32_t pen = 2;
  for (const char c : std::string_view(sized ? "Aa" : "")) {
    FT_UInt glyph = freetype.FT_Get_Char_Index(face, FT_ULong(uint8_t(c)));
    if (glyph == 0) glyph = FT_UInt(uint8_t(c));
    if (freetype.FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.buffer == nullptr || bm.width == 0 || bm.rows == 0) continue;
    for (uint32_t row = 0; row < bm.rows; ++row) {
      const uint8_t* line = bm.buffer + ptrdiff_t(row) * bm.pitch;
      for (uint32_t col = 0; col < bm.width; ++col) {
        const int32_t x = pen + int32_t(col) + slot->bitmap_left;
        const int32_t y = int32_t(row) + 19 - slot->bitmap_top;
        if (x < 0 || x >= fontpreviewwidth || y < 0 || y >= fontpreviewheight) continue;
        const uint8_t coverage = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                     ? ((line[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0)
                                     : line[col];
        preview[size_t(y * fontpreviewwidth + x)] = uint8_t(255 - coverage);
      }
    }
    pen += int32_t(slot->advance.x >> 6);
  }
  return StorePreview(scan, preview);
}

// Whether cache.fnp is ours and holds a whole preview at the offset: only
// 4 + 704 k inside the file.
bool PreviewInside(const tfontscan& scan, int64_t offset) {
  if (offset < 4 || (offset - 4) % fontpreviewsize != 0) return false;
  const int fd = OpenRegularFileFd(scan.previewpath);
  if (fd < 0) return false;
  struct stat st = {};
  const bool inside =
      fstat(fd, &st) == 0 && offset + fontpreviewsize <= int64_t(st.st_size) && SignatureAt(fd);
  close(fd);
  return inside;
}

// The family's preview from its first style's file, when the cache has
// none that can be read.
void RenderPreviewAgain(tfontscan& scan, tfont& family) {
  family.previewoffset = 0;
  if (family.styles.empty()) return;
  FT_Face face = nullptr;
  if (OpenFontFace(family.styles[0].file, 0, &face) != 0) face = nullptr;
  family.previewoffset = createpreview(scan, face, family.preview);
  if (face != nullptr) freetype.FT_Done_Face(face);
}

bool Accepted(const std::string& kind) {
  if (kind == "TTF" || kind == "TTC") return DisableTrueType == 0;
  if (kind == "PFA") return DisableType1ASCII == 0;
  if (kind == "PFB") return DisableType1Binary == 0;
  return kind == "OTF" || kind == "CEF" || kind == "DFONT";
}

void AddFace(tfontscan& scan, const std::string& folder, const std::string& name,
             const std::string& path) {
  FT_Face face = nullptr;
  if (OpenFontFace(path, 0, &face) != 0) {
    debuglog(" Error opening " + folder + "/" + name);
    return;
  }
  std::string family = Cut(face->family_name ? face->family_name : "", 255);
  std::string style = Cut(face->style_name ? face->style_name : "", 255);
  if (!family.empty() && family.back() == '"') family.pop_back();
  if (!style.empty() && style.front() == ' ') style.erase(0, 1);
  if (style.empty()) style = std::string(TranslateText("Unknown"));
  // A face without a family name is listed under its file's name.
  if (family.empty()) family = name.substr(0, name.rfind('.'));
  family[0] = UpCaseChar(family[0]);
  style[0] = UpCaseChar(style[0]);
  debuglog("  " + family + " " + style);
  int32_t familyindex = 0, styleindex = 0;
  // Sizes of a bitmap-only face are its styles; a scalable face's embedded
  // strikes are not.
  if (face->num_fixed_sizes > 0 && face->available_sizes != nullptr && !FT_IS_SCALABLE(face)) {
    std::vector<std::string> sizes;
    for (FT_Int i = 0; i < face->num_fixed_sizes; ++i) {
      sizes.push_back(std::to_string(face->available_sizes[i].height) + "x" +
                      std::to_string(face->available_sizes[i].width));
      debuglog("   " + sizes.back());
    }
    addfont(scan, family, std::string(TranslateText("Regular")), path, 0, familyindex, styleindex);
    for (const std::string& size : sizes) {
      int32_t f = 0;
      addfont(scan, family, size, path, 0, f, styleindex);
    }
  } else {
    addfont(scan, family, style, path, 0, familyindex, styleindex);
  }
  if (familyindex > 0) {
    tfont& f = FontTable[size_t(familyindex - 1)];
    f.previewoffset = createpreview(scan, face, f.preview);
  }
  if (familyindex > 0 && styleindex > 0 && face->num_charmaps > 0)
    debuglog("   " + std::to_string(face->num_charmaps) + " charmaps");
  freetype.FT_Done_Face(face);
}

void ScanFontFolder(tfontscan& scan, const std::string& folder) {
  debuglog("ScanningDirectory " + folder);
  struct stat st = {};
  // A folder reached again (a link in a loop, two roots that meet) is
  // scanned once.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      !scan.visited.insert({st.st_dev, st.st_ino}).second)
    return;
  std::vector<std::string> folders, files;
  tfindrec rec;
  for (FindFirstEntry(folder + "/*.*", findfolders, rec); findresult == 0; FindNextEntry(rec)) {
    if (rec.kind & kindfolder) {
      if (rec.name != "." && rec.name != "..") folders.push_back(rec.name);
    } else {
      files.push_back(rec.name);
    }
  }
  FindEnd(rec);
  for (const std::string& sub : folders) ScanFontFolder(scan, folder + "/" + sub);
  for (const std::string& name : files) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !Accepted(UpperCaseStr(name.substr(dot + 1)))) continue;
    const std::string path = folder + "/" + name;
    const auto cached = scan.cachedfiles.find(UpperCaseStr(path));
    if (cached == scan.cachedfiles.end()) {
      AddFace(scan, folder, name, path);
      continue;
    }
    // Every style the cached family has in this file (a bitmap face has
    // one per size); the file itself is not opened.
    const tfont& family = scan.cache[cached->second.first];
    for (size_t s = cached->second.second; s < family.styles.size(); ++s) {
      if (family.styles[s].upperfile != cached->first) continue;
      int32_t f = 0, st2 = 0;
      addfont(scan, family.name, family.styles[s].name, path, family.previewoffset, f, st2);
    }
  }
}

// The bubble sort of the resource tables (stable), logging the pass that
// found the table in order.
template <class Greater>
void BubbleSort(std::vector<tfont>& table, Greater greater) {
  const size_t n = table.size();
  for (size_t pass = 1; pass < n; ++pass) {
    bool swapped = false;
    for (size_t i = 0; i + pass < n; ++i)
      if (greater(table[i], table[i + 1])) {
        std::swap(table[i], table[i + 1]);
        swapped = true;
      }
    if (!swapped) {
      debuglog("  Sort optimized " + std::to_string(pass) + "/" + std::to_string(n));
      return;
    }
  }
}

void WriteFontsCache(const std::string& path) {
  debuglog("openw: " + path);
  std::string text =
      "; Tobra Font Cache, do not edit!\r\n\r\nFonts=" + std::to_string(FontTable.size()) +
      "\r\n\r\n";
  for (const tfont& f : FontTable) {
    text += "[" + f.name;
    if (f.previewoffset > 0) text += "#" + std::to_string(f.previewoffset);
    text += "]\r\n" + std::to_string(f.styles.size()) + "\r\n";
    for (const tfontstyle& s : f.styles) {
      text += s.name + "\r\n" + s.file + "\r\n" + std::to_string(s.codes.size()) + "\r\n";
      for (uint32_t c : s.codes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X\r\n", c);
        text += hex;
      }
    }
    text += "\r\n";
  }
  // A list the file holds already stays as it is: replacing it flushes it
  // to the disk, which at every start-up costs more than the whole scan.
  std::string old;
  int64_t oldsize = 0;
  if (ReadFilePrefix(path, int64_t(text.size()) + 1, old, oldsize) &&
      oldsize == int64_t(text.size()) && old == text)
    return;
  // Private, and replaced whole: a run that stops half way leaves the old
  // list.
  if (!WriteFileReplacing(path, text, 0600)) debuglog(" Cannot write " + path);
}

// Every preview the cache holds, read back at once; a family whose offset
// does not name a whole preview inside the file is rendered again.
void LoadFontThumbnails(tfontscan& scan) {
  debuglog("  open: " + scan.previewpath);
  std::string bytes;
  if (scan.previewfd >= 0) {
    close(scan.previewfd);
    scan.previewfd = -1;
  }
  if (std::FILE* f = OpenRegularFile(scan.previewpath)) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && int64_t(bytes.size()) < INT32_MAX)
      bytes.append(block, n);
    std::fclose(f);
  }
  const bool signed_ = bytes.size() >= 4 && std::memcmp(bytes.data(), fontpreviewsignature, 4) == 0;
  for (tfont& f : FontTable) {
    if (!f.preview.empty()) continue;
    const int64_t at = f.previewoffset;
    if (signed_ && at >= 4 && (at - 4) % fontpreviewsize == 0 &&
        at + fontpreviewsize <= int64_t(bytes.size())) {
      f.preview.assign(bytes.begin() + at, bytes.begin() + at + fontpreviewsize);
    }
  }
}

}  // namespace

void ParseFontCache(std::string_view text, std::vector<tfont>& out) {
  out.clear();
  std::vector<std::string_view> lines;
  size_t at = 0;
  for (std::string_view line; NextTextLine(text, at, line);) lines.push_back(line);
  const size_t count = lines.size();
  size_t i = 0;
  while (i < count) {
    const std::string_view head = lines[i++];
    if (head.size() < 2 || head.front() != '[' || head.back() != ']') continue;
    tfont family;
    const std::string_view inner(head.data() + 1, head.size() - 2);
    const size_t hash = inner.find('#');
    if (hash == std::string_view::npos) {
      family.name = Cut(inner, maxfamilyname);
    } else {
      family.name = Cut(inner.substr(0, hash), maxfamilyname);
      int64_t offset = 0;
      if (WholeNumber(inner.substr(hash + 1), offset) && offset > 0 && offset <= INT32_MAX)
        family.previewoffset = int32_t(offset);
    }
    int64_t styles = 0;
    // Each style takes at least three lines.
    if (i >= count || !WholeNumber(lines[i], styles) || styles < 1 ||
        styles > int64_t(count - i - 1) / 3) {
      if (i < count) ++i;
      continue;
    }
    ++i;
    bool whole = true;
    for (int64_t s = 0; s < styles && whole; ++s) {
      if (count - i < 3) {
        whole = false;
        break;
      }
      tfontstyle style;
      style.name = Cut(lines[i], maxstylename);
      style.file = std::string(lines[i + 1]);
      style.upperfile = UpperCaseStr(style.file);
      int64_t codes = 0;
      const bool listed = WholeNumber(lines[i + 2], codes) && codes >= 1;
      i += 3;
      if (listed) {
        if (codes > int64_t(count - i)) {
          whole = false;
          break;
        }
        for (int64_t c = 0; c < codes; ++c)
          style.codes.push_back(
              uint32_t(std::strtoul(std::string(lines[i + size_t(c)]).c_str(), nullptr, 16)));
        i += size_t(codes);
      }
      family.styles.push_back(std::move(style));
    }
    if (!whole) continue;  // a family cut short is left out
    out.push_back(std::move(family));
  }
}

int32_t FontStyleRank(std::string_view style) {
  static const std::unordered_map<std::string, int32_t> ranks = {
      {"LIGHT", 1},
      {"REGULAR", 2},
      {"NORMAL", 3},
      {"ROMAN", 4},
      {"BOOK", 5},
      {"REGULARCONDENSED", 6},
      {"CONDENSED", 7},
      {"PLAIN", 8},
      {"LIGHTBOLD", 10},
      {"DEMI", 11},
      {"DEMIBOLD", 12},
      {"DEMIBOLDROMAN", 13},
      {"MEDIUM", 14},
      {"BOLD", 15},
      {"ULTRABOLD", 16},
      {"BOLDCONDENSED", 17},
      {"LIGHTITALIC", 20},
      {"ITALIC", 21},
      {"OBLIQUE", 22},
      {"REGULAROBLIQUE", 23},
      {"BOOKOBLIQUE", 24},
      {"DEMIOBLIQUE", 25},
      {"REGULARITALIC", 26},
      {"REGULARCONDENSEDITALIC", 27},
      {"INCLINED", 28},
      {"DEMIBOLDITALIC", 30},
      {"MEDIUMITALIC", 31},
      {"BOLDITALIC", 32},
      {"BOLDOB", 33},
      {"BOLDOBLIQUE", 34},
      {"BOLDCONDENSEDITALIC", 35},
      {"DEMIBOLDOBLIQUE", 36},
      {"BOLDINCLINED", 37},
  };
  std::string key = UpperCaseStr(style);
  key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
  const auto found = ranks.find(key);
  if (found != ranks.end()) return found->second;
  debuglog(" unknown font style: " + std::string(style));
  return 99;
}

std::string FontKind(const tfont& font) {
  if (font.styles.empty()) return std::string();
  const std::string& file = font.styles[0].file;
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : UpperCaseStr(file.substr(dot + 1));
}

void FindFontFace(std::string_view family, std::string_view style, const uint8_t*& data,
                  std::string& file) {
  file.clear();
  data = nullptr;
  const std::string f = UpperCaseStr(family), s = UpperCaseStr(style);
  for (const tfont& font : FontTable) {
    if (UpperCaseStr(font.name) != f || font.styles.empty()) continue;
    for (const tfontstyle& st : font.styles) {
      if (!s.empty() && UpperCaseStr(st.name) != s) continue;
      file = st.file;
      data = font.preview.empty() ? nullptr : font.preview.data();
      return;
    }
    return;
  }
}

void FreeFonts() {
  FontTable.clear();
  FreeMenu(FontMenu);
  FreeMenu(FontStyleMenu);
  fontstylesfamily.clear();
}

namespace {

// How a scan ended, for the part that must run on the main thread.
enum class tfontscanend { done, nolibrary, noengine };

// Everything of the start-up's font loading but the menus and the
// warnings: the library, the caches, the folders, the sorted table and its
// previews. Touches no menu, so it may run on a thread of its own.
tfontscanend ScanFonts(bool& severalkinds) {
  tfontscan scan;
  scan.start = GetMilliseconds();
  const std::string cachepath = userfolder + "/cache.fnt";
  scan.previewpath = userfolder + "/cache.fnp";
  Status(readingfonts);
  FontTable.clear();
  fontstylesfamily.clear();
  debuglog("LoadingTrueTypeFonts...");
  if (!loadfreetypehook()) return tfontscanend::nolibrary;
  debuglog(" LibInit()");
  if (FreeTypeLibrary == nullptr && freetype.FT_Init_FreeType(&FreeTypeLibrary) != 0) {
    FreeTypeLibrary = nullptr;
    return tfontscanend::noengine;
  }
  debuglog("ReadingFontCache...");
  ReadFontCache(scan, cachepath);

  debuglog("RetrieveFonts...");
  size_t at = 0;
  while (at <= Fonts.size()) {
    size_t end = Fonts.find(';', at);
    if (end == std::string::npos) end = Fonts.size();
    if (end > at) ScanFontFolder(scan, NativePath(Fonts.substr(at, end - at)));
    at = end + 1;
  }
  ScanFontFolder(scan, programfolder + "/Fonts");
  const std::string shellfonts = GetShellFolder("Fonts");
  if (!shellfonts.empty()) ScanFontFolder(scan, shellfonts);
  // The fonts every desktop program sees.
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string datadirs = dirs != nullptr && *dirs ? dirs : "/usr/local/share:/usr/share";
  at = 0;
  while (at <= datadirs.size()) {
    size_t end = datadirs.find(':', at);
    if (end == std::string::npos) end = datadirs.size();
    if (end > at) ScanFontFolder(scan, datadirs.substr(at, end - at) + "/fonts");
    at = end + 1;
  }

  bool known = false;
  for (const tfont& f : FontTable) known = known || UpperCaseStr(f.name) == UpperCaseStr(TextFont);
  if (!known) TextFont = FontTable.empty() ? std::string() : FontTable[0].name;
  Status(std::string(readingfonts) + " " + std::to_string(FontTable.size()) + " found");

  debuglog(" SortFonts");
  BubbleSort(FontTable, [](const tfont& a, const tfont& b) { return a.name > b.name; });
  debuglog(" SortFontStyles");
  for (tfont& f : FontTable) {
    std::vector<std::pair<int32_t, tfontstyle>> ranked;
    for (tfontstyle& s : f.styles) ranked.emplace_back(FontStyleRank(s.name), std::move(s));
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ranked.size(); ++i) f.styles[i] = std::move(ranked[i].second);
  }
  std::vector<std::string> kinds;
  for (const tfont& f : FontTable) kinds.push_back(FontKind(f));
  severalkinds = false;
  for (const std::string& k : kinds) severalkinds = severalkinds || k != kinds[0];
  if (severalkinds)
    BubbleSort(FontTable, [](const tfont& a, const tfont& b) { return FontKind(a) > FontKind(b); });

  // Previews the cache cannot give are rendered before the list is
  // written, so the list names where they now lie.
  for (tfont& f : FontTable)
    if (f.preview.empty() && !PreviewInside(scan, f.previewoffset)) RenderPreviewAgain(scan, f);
  debuglog(" WriteFontsCache");
  WriteFontsCache(cachepath);
  debuglog(" FreeCacheMemory");
  debuglog(" LoadFontThumbnails");
  LoadFontThumbnails(scan);
  // A family whose preview could be neither read nor stored shows an empty
  // one.
  for (tfont& f : FontTable)
    if (f.preview.empty()) f.preview.assign(size_t(fontpreviewsize), 255);
  return tfontscanend::done;
}

// The rest, on the main thread: the font menu and the warnings.
void FinishFonts(tfontscanend end, bool severalkinds) {
  FreeMenu(FontMenu);
  FreeMenu(FontStyleMenu);
  if (end == tfontscanend::nolibrary) {
    WarningConsole_Add("\x07TrueType font support\x06");
    WarningConsole_Add("Cannot find library " + freetypesoname);
    WarningConsole_Add("Text functions will be disabled as font rendering library is missing.");
    WarningConsole_Add("You can still open images containing text but you cannot modify texts.");
    return;
  }
  if (end == tfontscanend::noengine) fatalerror("Failed to properly initialize type manager.");
  debuglog(" CreateFontsMenus");
  NewMenu();
  AddMenuItem("Recent", miseparator);
  for (int32_t i = 0; i < recentfontcount; ++i)
    if (!recentfonts[i].empty()) AddMenuItem(recentfonts[i], 0);
  static const std::pair<const char*, const char*> headings[] = {
      {"TTF", "TrueType"},     {"TTC", "TrueType collection"},
      {"PFA", "Type 1 ASCII"}, {"PFB", "Type 1 Binary"},
      {"OTF", "OpenType"},     {"DFONT", "Apple"}};
  std::string previouskind;
  for (size_t i = 0; i < FontTable.size(); ++i) {
    const std::string kind = FontKind(FontTable[i]);
    if (severalkinds && (i == 0 || kind != previouskind))
      for (const auto& h : headings)
        if (kind == h.first) AddMenuItem(h.second, miseparator);
    previouskind = kind;
    AddMenuItem(FontTable[i].name, 0);
  }
  if (FontTable.empty()) AddMenuItem(TranslateText("none"), midisabled);
  FontMenu = CurrentMenu();
  FontMenu->itemheight = 26;
  FontMenu->drawproc = FontListItemDrawHook;
  debuglog("Fonts OK, " + std::to_string(FontTable.size()) + " found");
  if (FontTable.empty()) {
    WarningConsole_Add("\x07TrueType font support\x06");
    WarningConsole_Add("There are no fonts installed and text functions will be disabled.");
    WarningConsole_Add("Maybe your \"Fonts\" variable in Tobra configuration file is pointing");
    WarningConsole_Add("to incorrect or empty directory...");
  }
}

// A scan begun ahead and what it held.
struct tfontsahead {
  taheadwork work;
  theldoutput output;
  tfontscanend end = tfontscanend::done;
  bool severalkinds = false;
} ahead;

}  // namespace

void PrepareFonts() {
  if (ahead.work.worker.joinable()) return;
  ahead.output = theldoutput{};
  BeginAheadWork(ahead.work, [] {
    heldoutput = &ahead.output;
    ahead.end = ScanFonts(ahead.severalkinds);
    heldoutput = nullptr;
  });
}

void init_fonts_dir() {
  tfontscanend end = tfontscanend::done;
  bool severalkinds = false;
  if (WaitAheadWork(ahead.work)) {
    debuglog(ahead.work.lines);
    for (const std::string& text : ahead.output.statuses) Status(text);
    for (const std::string& text : ahead.output.warnings) WarningConsole_Add(text);
    ahead.work.lines.clear();
    ahead.output = theldoutput{};
    end = ahead.end;
    severalkinds = ahead.severalkinds;
  } else {
    end = ScanFonts(severalkinds);
  }
  FinishFonts(end, severalkinds);
}

void FontStylesUpdate() {
  if (FontStyleMenu != nullptr && TextFont == fontstylesfamily) return;
  const tfont* family = nullptr;
  for (const tfont& f : FontTable)
    if (UpperCaseStr(f.name) == UpperCaseStr(TextFont)) {
      family = &f;
      break;
    }
  if (family != nullptr) TextFont = family->name;
  FreeMenu(FontStyleMenu);
  NewMenu();
  if (family != nullptr && !family->styles.empty()) {
    for (const tfontstyle& s : family->styles) AddMenuItem(s.name, 0);
  } else {
    AddMenuItem(TranslateText("none"), midisabled);
  }
  FontStyleMenu = CurrentMenu();
  // A list made again for the same family (its menu was freed, or the name
  // was typed in another case) keeps the style chosen in it.
  if (TextFont != fontstylesfamily) TextStyle = 1;
  fontstylesfamily = TextFont;
}

}  // namespace tobra
