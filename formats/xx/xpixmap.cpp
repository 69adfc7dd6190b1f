// X bitmaps and X pixmaps: the C-source picture formats of the X Window
// System, plain or gzip, read into one layer; bitmaps written from the
// merged picture, pixmaps from the optimized (palette) picture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/xx/xx.h"
#include "formats/xx/xxfile.h"

namespace tobra {
namespace {

tplgsdk& sdk = xxmodule.sdk;
tformatrun& run = xxmodule.run;

constexpr const char* createtext = "Error while creating file, disk may be full.";
constexpr const char* truncatedtext = "File probably truncated, not all rows decoded.";

// The longest line a reader keeps: a row of the widest picture at the most
// characters a pixel, with room for its quotes.
constexpr int32_t maxkeychars = 8;
constexpr size_t maxline = size_t(16000) * maxkeychars + 1024;

struct tx11colour {
  const char* name;  // lower case, no blanks
  uint8_t r, g, b;
};
constexpr tx11colour x11colours[] = {
#include "x11colours.inc"
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A percentage as a byte in integers, halves to even (50 gives 128).
uint8_t PercentByte(int64_t n) {
  n = std::clamp<int64_t>(n, 0, 100);
  int64_t q = n * 255 / 100;
  const int64_t rest = n * 255 % 100;
  if (rest > 50 || (rest == 50 && (q & 1))) ++q;
  return uint8_t(q);
}

enum tcolourresult { colourknown, colourunknown, colourhsv };

// The colour of a colour text (red, green, blue, transparency).
tcolourresult ParseColour(std::string_view text, uint8_t out[4]) {
  out[3] = 0;
  if (text.empty()) return colourunknown;
  if (text[0] == '%') return colourhsv;
  if (text[0] == '#') {
    const std::string_view digits = text.substr(1);
    for (char c : digits)
      if (Hex(c) < 0) return colourunknown;
    const size_t per = digits.size() / 3;
    if (digits.size() % 3 != 0 || per < 1 || per > 4) return colourunknown;
    for (size_t c = 0; c < 3; ++c) {
      uint32_t v = 0;
      for (size_t i = 0; i < per; ++i) v = v * 16 + uint32_t(Hex(digits[c * per + i]));
      const uint32_t max = (1u << (4 * per)) - 1;
      // Two digits are the byte itself; four are divided by 257.
      out[c] = uint8_t(per == 2 ? v : per == 4 ? v / 257 : (v * 255 + max / 2) / max);
    }
    return colourknown;
  }
  const std::string up = Upper(text);
  struct tnamed {
    const char* name;
    uint8_t r, g, b, t;
  };
  static constexpr tnamed named[] = {
      {"NONE", 255, 255, 255, 255}, {"BLACK", 0, 0, 0, 0},    {"WHITE", 255, 255, 255, 0},
      {"RED", 255, 0, 0, 0},        {"GREEN", 0, 255, 0, 0},  {"BLUE", 0, 0, 255, 0},
      {"YELLOW", 255, 255, 0, 0},   {"CYAN", 0, 255, 255, 0}, {"MAGENTA", 255, 0, 255, 0}};
  auto set = [&](const tnamed& c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.t;
    return colourknown;
  };
  for (const tnamed& c : named)
    if (up == c.name) return set(c);
  // "gray" and a percentage, the digits alone after the word. The word
  // alone is the X11 table's grey (190), as every other reader shows it.
  if (up.size() > 4 && (up.compare(0, 4, "GRAY") == 0 || up.compare(0, 4, "GREY") == 0)) {
    const std::string_view rest = std::string_view(up).substr(4);
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int64_t n = std::atoll(std::string(rest.substr(0, 6)).c_str());
      out[0] = out[1] = out[2] = PercentByte(n);
      return colourknown;
    }
  }
  std::string key;
  for (char c : text)
    if (!Blank(c)) key += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const tx11colour* end = x11colours + std::size(x11colours);
  const tx11colour* at = std::lower_bound(
      x11colours, end, key, [](const tx11colour& a, const std::string& k) { return k > a.name; });
  if (at != end && key == at->name) {
    out[0] = at->r, out[1] = at->g, out[2] = at->b;
    return colourknown;
  }
  // A name that only begins with one of the basic colours.
  for (const tnamed& c : named)
    if (up.compare(0, std::strlen(c.name), c.name) == 0) return set(c);
  return colourunknown;
}

// A pixel's characters as one number (at most eight of them).
inline uint64_t KeyOf(const char* p, int32_t cpp) {
  uint64_t k = 0;
  std::memcpy(&k, p, size_t(cpp));
  return k;
}

// The colour map of a pixmap read: keys of one or two characters index a
// table directly, longer ones a hash table; the later of two entries of
// one key wins.
struct tcolourmap {
  int32_t cpp = 1;
  std::vector<int32_t> direct;  // entry + 1, 0 for none
  std::unordered_map<uint64_t, int32_t> hashed;
  std::vector<uint32_t> colours;  // 4 bytes each
  void Add(uint64_t key, const uint8_t c[4]) {
    uint32_t v;
    std::memcpy(&v, c, 4);
    colours.push_back(v);
    const int32_t entry = int32_t(colours.size());
    if (cpp <= 2) {
      if (direct.empty()) direct.assign(65536, 0);
      direct[size_t(key)] = entry;
    } else {
      hashed[key] = entry;
    }
  }
  int32_t Find(uint64_t key) const {
    if (cpp <= 2) return direct.empty() ? 0 : direct[size_t(key)];
    const auto it = hashed.find(key);
    return it == hashed.end() ? 0 : it->second;
  }
};

// The numbers of the values line: width, height, colours, characters a
// pixel (further numbers are hot spots and extensions, not used).
bool ValuesLine(std::string_view line, int64_t v[4]) {
  size_t at = 1;
  for (int i = 0; i < 4; ++i) {
    while (at < line.size() && Blank(line[at])) ++at;
    int64_t n = 0;
    size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits)
      if (n < (int64_t(1) << 40)) n = n * 10 + (line[at] - '0');
    v[i] = digits ? n : 0;
  }
  return v[0] && v[1] && v[2] && v[3];
}

// The colour text of a colour line after its key: the text after a "c"
// key that stands alone, up to the closing quote or the next key.
std::string_view ColourText(std::string_view rest) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + 1 < rest.size(); ++i)
    if (rest[i] == 'c' && Blank(rest[i + 1]) && (i == 0 || Blank(rest[i - 1]))) {
      at = i + 2;
      break;
    }
  if (at == std::string_view::npos) return {};
  std::string_view text = rest.substr(at);
  const size_t quote = text.find('"');
  if (quote != std::string_view::npos) text = text.substr(0, quote);
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  // Another key (m, s, g4, g) ends the colour.
  for (size_t i = 1; i + 2 < text.size(); ++i) {
    if (!Blank(text[i - 1])) continue;
    const std::string_view k = text.substr(i);
    if (((k[0] == 'm' || k[0] == 's' || k[0] == 'g' || k[0] == 'c') && Blank(k[1])) ||
        (k.size() > 3 && k[0] == 'g' && k[1] == '4' && Blank(k[2]))) {
      text = text.substr(0, i - 1);
      break;
    }
  }
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void ReadXpm(int32_t n) {
  PluginLog(&sdk, n, ("xx: reading " + run.Path()).c_str());
  txxinput in(xxmodule);
  if (!in.Open()) {
    PluginSetError(
        &sdk, n,
        in.gzip ? "Error while opening compressed image file." : "Failed to open selected image.");
    return;
  }
  int32_t stage = 0, width = 0, height = 0, cpp = 0, row = 0, layer = 0;
  int64_t colourcount = 0;
  tcolourmap map;
  std::vector<uint32_t> pixels;
  tplgimage* img = nullptr;
  std::string line;
  bool ended = false;
  while (!ended && in.Line(line, maxline)) {
    // Byte 26 ends the text.
    const size_t eof = line.find('\x1a');
    if (eof != std::string::npos) line.resize(eof), ended = true;
    if (line == "/* XPM */" && stage == 0) {
      stage = 1;
      continue;
    }
    if (line.empty() || line[0] != '"') continue;
    if (stage == 1) {
      int64_t v[4];
      // The values line is not believed: the read ends there.
      auto disbelieved = [&] {
        char text[256];
        SubstituteArgs4(text, "Error while parsing, cannot determine pixmap format (%s,%s,%s,%s).",
                        std::to_string(v[0]).c_str(), std::to_string(v[1]).c_str(),
                        std::to_string(v[2]).c_str(), std::to_string(v[3]).c_str());
        PluginSetError(&sdk, n, text);
      };
      if (!ValuesLine(line, v)) {
        disbelieved();
        return;
      }
      ReportFileSize(xxmodule, uint64_t(v[0]), uint64_t(v[1]));
      if (!XxSidesFit(xxmodule, n, v[0], v[1])) return;
      if (v[3] > maxkeychars) {
        PluginSetError(&sdk, n, "Error while parsing file format (stage 1).");
        return;
      }
      width = int32_t(v[0]), height = int32_t(v[1]), cpp = int32_t(v[3]);
      colourcount = v[2];
      // No real pixmap names more colours than its pixels or a 16-bit
      // palette, and its colour map and layer fit the budget of one read.
      const int64_t pixelcount = int64_t(width) * height;
      if (colourcount > std::max<int64_t>(pixelcount, 65536) ||
          colourcount * 48 + pixelcount * 4 > formatlayerbudget) {
        disbelieved();
        return;
      }
      // Each colour takes a line of its own: a count beyond the lines a
      // file of this size can hold is not believed.
      const int64_t rowtext = int64_t(width) * cpp + 4;
      if (in.Remaining() >= 0 &&
          in.Remaining() < colourcount * (cpp + 6) + int64_t(height) * rowtext) {
        PluginSetError(&sdk, n, truncatedtext);
        return;
      }
      // A colour line is short whatever the row's width: the stream may
      // inflate to the lines the values line announces and no further.
      in.Limit(colourcount * (cpp + 512) + int64_t(height) * (rowtext + 256) + (int64_t(1) << 20));
      map.cpp = cpp;
      img = FormatImage(xxmodule);
      if (!img) return;
      img->width = width;
      img->height = height;
      layer = sdk.newlayer(run.image);
      if (!layer) {
        PluginSetError(&sdk, n, "Not enough memory to open the image.");
        return;
      }
      pixels.assign(size_t(width), 0);
      stage = 2;
      continue;
    }
    if (stage == 2) {
      if (line.size() < size_t(1 + cpp)) continue;
      const uint64_t key = KeyOf(line.data() + 1, cpp);
      uint8_t colour[4];
      const tcolourresult r =
          ParseColour(ColourText(std::string_view(line).substr(1 + cpp)), colour);
      if (r == colourhsv) {
        PluginSetError(&sdk, n, "Cannot load pixmap, HSV color model not implemented yet.");
        return;
      }
      if (r == colourunknown) continue;
      map.Add(key, colour);
      if (int64_t(map.colours.size()) >= colourcount) stage = 3;
      continue;
    }
    if (stage != 3 || row >= height) continue;  // rows past the height are not pixels
    if (!FormatRowProgress(&sdk, n, row, height - 1)) return;
    // The row's pixels end at its closing quote.
    const size_t close = line.find('"', 1);
    const size_t length = close == std::string::npos ? line.size() : close;
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = 1 + size_t(x) * size_t(cpp);
      const int32_t entry = at + size_t(cpp) <= length ? map.Find(KeyOf(line.data() + at, cpp)) : 0;
      if (!entry) {
        char text[256];
        const std::string key =
            line.substr(std::min(at, length), std::min(size_t(cpp), length - std::min(at, length)));
        SubstituteArgs3(text, "Wrong pixel, cannot find entry in color map (%sx%s,%s).",
                        std::to_string(x).c_str(), std::to_string(row).c_str(), key.c_str());
        PluginSetError(&sdk, n, text);
        return;
      }
      pixels[size_t(x)] = map.colours[size_t(entry - 1)];
    }
    sdk.putrow(run.image, layer, 0, row, width - 1, pixels.data());
    ++row;
  }
  if (in.damaged) {
    PluginSetError(&sdk, n, "Error while decompressing file.");
    return;
  }
  if (stage != 3) {
    char text[256];
    SubstituteArg(text, "Error while parsing file format (stage %s).",
                  std::to_string(stage).c_str());
    PluginSetError(&sdk, n, text);
    return;
  }
  if (row < height) {
    PluginSetError(&sdk, n, truncatedtext);
    return;
  }
  img->inuse = 1;
}

namespace {

// The writer's 92 pixel characters.
constexpr char alphabet[] =
    " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`";
static_assert(sizeof alphabet - 1 == 92, "the pixel alphabet");

}  // namespace

void WriteXpm(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const tplgoptimize* o = XxOptimized(img);
  if (!o) {
    PluginSetError(&sdk, n, "You have to generate optimized image before saving.");
    return;
  }
  const int32_t colours = std::clamp(o->palettesize, 1, 256);
  const int32_t cpp = colours <= 92 ? 1 : 2;
  char keys[256][2];
  for (int32_t i = 0; i < 256; ++i) keys[i][0] = alphabet[i % 92], keys[i][1] = alphabet[i / 92];
  const int32_t width = img->width, height = img->height;
  // The declaration follows the marker at once: netpbm's reader takes no
  // other line between them, so the comment comes after it.
  std::string text = "/* XPM */\r\nstatic char * " + XxArrayName(img->name) +
                     "[] = {\r\n/* Created with Tobra v1.0/Win32 */\r\n\"" + std::to_string(width) +
                     " " + std::to_string(height) + " " + std::to_string(colours) + " " +
                     std::to_string(cpp) + "\",\r\n";
  for (int32_t i = 0; i < colours; ++i) {
    text += '"';
    text.append(keys[i], size_t(cpp));
    if (i == o->transparentindex) {
      text += "\t c None\",\r\n";
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, " c #%02x%02x%02x", o->colortable[i][0], o->colortable[i][1],
                    o->colortable[i][2]);
      text += hex;
      text += "\",\r\n";
    }
  }
  if (!FormatOpenFile(run, "wb") || !XxWriteText(text)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return;
  }
  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    if (!sdk.readblock(img->optimdata, int64_t(y) * width, indexes.data(), width)) {
      FormatCloseFile(run);
      PluginSetError(&sdk, n, "You have to generate optimized image before saving.");
      return;
    }
    text.assign(1, '"');
    for (uint8_t i : indexes) text.append(keys[i < colours ? i : 0], size_t(cpp));
    text += y == height - 1 ? "\"};\r\n" : "\",\r\n";
    if (!XxWriteText(text)) {
      FormatCloseFile(run);
      PluginSetError(&sdk, n, createtext);
      return;
    }
  }
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, createtext);
    return;
  }
  img->modified = 0;
}

// ---- X bitmaps ----

namespace {

// The number of a C literal at p (hexadecimal with 0x, else decimal); the
// place after it in end.
bool CNumber(const std::string& s, size_t& at, uint32_t& v) {
  while (at < s.size() && !(s[at] >= '0' && s[at] <= '9')) {
    if (s[at] == '}' || s[at] == ';') return false;
    ++at;
  }
  if (at >= s.size()) return false;
  v = 0;
  if (s[at] == '0' && at + 1 < s.size() && (s[at + 1] | 0x20) == 'x') {
    at += 2;
    for (int h; at < s.size() && (h = Hex(s[at])) >= 0; ++at) v = (v << 4 | uint32_t(h)) & 0xFFFF;
  } else {
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
      v = (v * 10 + uint32_t(s[at] - '0')) & 0xFFFFFF;
  }
  return true;
}

}  // namespace

void ReadXbm(int32_t n) {
  PluginLog(&sdk, n, ("xx: reading " + run.Path()).c_str());
  txxinput in(xxmodule);
  if (!in.Open()) {
    PluginSetError(&sdk, n, "Failed to open selected image.");
    return;
  }
  int64_t width = 0, height = 0;
  bool wide = false;  // X10 bitmaps hold 16-bit words
  std::string line, data;
  // The defines, then the array's opening brace.
  while (in.Line(line, 4096)) {
    char name[256];
    long long value = 0;
    if (std::sscanf(line.c_str(), " #define %255s %lld", name, &value) == 2) {
      const std::string_view s(name);
      if (s.size() >= 6 && s.substr(s.size() - 6) == "_width") width = value;
      if (s.size() >= 7 && s.substr(s.size() - 7) == "_height") height = value;
      continue;
    }
    const size_t brace = line.find('{');
    if (brace == std::string::npos) continue;
    wide = line.find("short") != std::string::npos;
    data = line.substr(brace + 1);
    break;
  }
  if (width < 1 || height < 1) {
    PluginSetError(&sdk, n, in.Failure("Error while parsing file format (stage 1)."));
    return;
  }
  ReportFileSize(xxmodule, uint64_t(width), uint64_t(height));
  if (!XxSidesFit(xxmodule, n, width, height)) return;
  const int32_t unit = wide ? 16 : 8;
  const int64_t perrow = (width + unit - 1) / unit;  // literals a row
  const int64_t count = perrow * height;
  // Each literal takes at least two characters ("0,").
  if (in.Remaining() >= 0 && in.Remaining() + int64_t(data.size()) < count * 2) {
    PluginSetError(&sdk, n, truncatedtext);
    return;
  }
  in.Limit(count * 16 + (int64_t(1) << 20));
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  img->width = int32_t(width);
  img->height = int32_t(height);
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  std::vector<uint8_t> pixels(size_t(width) * 4, 0);
  size_t at = 0;
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (!FormatRowProgress(&sdk, n, y, int32_t(height) - 1)) return;
    for (int64_t i = 0; i < perrow; ++i) {
      uint32_t v = 0;
      while (!CNumber(data, at, v)) {
        // The literals run on over lines; the closing brace ends them.
        if (at < data.size() || !in.Line(data, maxline)) {
          PluginSetError(&sdk, n, in.Failure(truncatedtext));
          return;
        }
        at = 0;
      }
      // The first pixel is the lowest bit; a set bit is ink.
      for (int32_t b = 0; b < unit; ++b) {
        const int64_t x = i * unit + b;
        if (x >= width) break;
        uint8_t* d = &pixels[size_t(x) * 4];
        d[0] = d[1] = d[2] = (v >> b) & 1 ? 0 : 255;
      }
    }
    sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, pixels.data());
  }
  img->inuse = 1;
}

void WriteXbm(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t width = img->width, height = img->height, size = img->pixelsize;
  const std::string name = XxArrayName(img->name);
  std::string text = "#define " + name + "_width " + std::to_string(width) + "\r\n#define " + name +
                     "_height " + std::to_string(height) + "\r\nstatic unsigned char " + name +
                     "_bits[] = {\r\n";
  if (!FormatOpenFile(run, "wb") || !XxWriteText(text)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return;
  }
  const int64_t perrow = (int64_t(width) + 7) / 8, total = perrow * height;
  std::vector<uint8_t> merged(size_t(width) * size_t(size));
  int64_t written = 0;
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    sdk.mergedread(run.image, int64_t(y) * width * size, merged.data(), int64_t(width) * size);
    text.clear();
    for (int64_t i = 0; i < perrow; ++i, ++written) {
      uint32_t v = 0;
      for (int32_t b = 0; b < 8 && i * 8 + b < width; ++b)
        if (GreyOf(&merged[size_t(i * 8 + b) * size_t(size)], img->colormode) < 128) v |= 1u << b;
      char literal[8];
      std::snprintf(literal, sizeof literal, "0x%02x", v);
      text += written % 12 == 0 ? "   " : " ";
      text += literal;
      if (written + 1 < total) text += written % 12 == 11 ? ",\r\n" : ",";
    }
    if (!XxWriteText(text)) {
      FormatCloseFile(run);
      PluginSetError(&sdk, n, createtext);
      return;
    }
  }
  if (!XxWriteText(" };\r\n") || !FormatCloseFile(run)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return;
  }
  img->modified = 0;
}

}  // namespace tobra
