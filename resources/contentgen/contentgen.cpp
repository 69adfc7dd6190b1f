// Writes the shipped swatches, keyboards, locale and templates into the
// program folder:
//   Gradient/*.tsw    colour sets whose Lab values Little CMS 2 computes
//                     from sRGB (D50, relative colorimetric), as the swatch
//                     panel turns them back
//   System/EN.key     the printable ASCII keys, labelled with their X11
//                     keysym names (x11proto-dev's keysymdef.h)
//   System/International.key
//                     dead keys for the accents of the Latin letters that
//                     keysymdef.h names (eacute, ccedilla, ...)
//   System/EN.loc     an empty locale file
//   Template/*.ttm    document templates
// Usage: contentgen <program folder> <keysymdef.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct tcolor {
  std::string name;
  uint8_t r, g, b;
};

// Writes the low byte first by shifting, so the file is the same whatever the byte order of the
// build machine: 240 becomes F0 00 00 00.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// Copies the bits of the float instead of converting its value, so 1.0f is stored as 0x3F800000,
// low byte first.
void PutFloat(std::string& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(out, v);
}

// A length byte and the text, the field padded with zeros.
void PutShort(std::string& out, const std::string& text, size_t field) {
  // The length byte counts as part of the field, so a field of 32 holds at most 31 characters.
  // "Red" gives the byte 3, three letters and 28 zeros. The field must not exceed 256, or the
  // length would no longer fit its byte.
  const size_t n = std::min(text.size(), field - 1);
  out += char(n);
  out += text.substr(0, n);
  out.append(field - 1 - n, '\0');
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

// The header takes 256 bytes: four of magic, three 32-bit numbers and the 240-byte name. Each
// colour adds 44, a 32-byte name and three floats, so the 20 basic colours make a file of 1136
// bytes.
bool WriteSwatch(const fs::path& path, const std::string& name, const std::vector<tcolor>& colors,
                 cmsHTRANSFORM toLab) {
  std::string out = "TSW>";
  Put32(out, 1);
  Put32(out, 1);
  Put32(out, uint32_t(colors.size()));
  PutShort(out, name, 240);
  for (const tcolor& c : colors) {
    // cmsDoTransform takes untyped pointers, so these buffers must match the formats toLab was
    // created with in main: three bytes in the order R, G, B going in, and three doubles coming
    // out.
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    cmsCIELab lab;
    cmsDoTransform(toLab, rgb, &lab, 1);
    PutShort(out, c.name, 32);
    PutFloat(out, float(lab.L));
    PutFloat(out, float(lab.a));
    PutFloat(out, float(lab.b));
  }
  return WriteFile(path, out);
}

std::string Hex(uint8_t r, uint8_t g, uint8_t b) {
  // Exactly enough for "#RRGGBB" and the terminating zero.
  char t[8];
  std::snprintf(t, sizeof t, "#%02X%02X%02X", r, g, b);
  return t;
}

// The name is stored without its XK_ prefix, and the code point comes from the comment on the
// line, not from the keysym's own value.
struct tkeysym {
  std::string name;
  uint32_t unicode;
};

// Every keysym with a Unicode comment: "#define XK_eacute 0x00e9 /* U+00E9 ...".
std::vector<tkeysym> ReadKeysyms(const char* path) {
  // A file that cannot be opened gives an empty list, which main detects by its size.
  std::ifstream in(path);
  std::vector<tkeysym> syms;
  // The bracket before U+ is optional, so a comment written as "(U+00E9" counts as well. Lines
  // whose comment does not begin with a code point are passed over.
  const std::regex line(
      R"(^#define XK_([A-Za-z0-9_]+)\s+0x[0-9a-fA-F]+\s+/\*\s*\(?U\+([0-9A-Fa-f]{4,6}))");
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_search(text, m, line))
      syms.push_back({m[1].str(), uint32_t(std::stoul(m[2].str(), nullptr, 16))});
  return syms;
}

// Both codes are cut to 16 bits and the label to 23 characters. The letter a gives "0x0061 0x0061
// a" and a line end.
std::string KeyLine(uint32_t typed, uint32_t produced, const std::string& label) {
  char t[32];
  std::snprintf(t, sizeof t, "0x%04x 0x%04x ", typed & 0xFFFF, produced & 0xFFFF);
  return t + label.substr(0, 23) + "\r\n";
}

// Builds both keyboards in memory from the same keysym list, then writes them and the empty locale
// file, stopping at the first failure.
bool WriteKeyboards(const fs::path& system, const std::vector<tkeysym>& syms) {
  std::string en =
      "; English keyboard: every printable ASCII key as it is\r\n"
      "; typed produced label\r\n";
  std::vector<bool> listed(0x7F, false);
  for (const tkeysym& s : syms) {
    // The range is tested before listed is indexed, as the vector ends at 0x7E. When several
    // keysyms share a code point, the first one in the file supplies the label.
    if (s.unicode < 0x20 || s.unicode > 0x7E || listed[s.unicode]) continue;
    listed[s.unicode] = true;
    // An accent's own name would make the key a dead one.
    const bool accent = s.name == "grave";
    en += KeyLine(s.unicode, s.unicode, accent ? s.name + " key" : s.name);
  }

  // The accents: the keysym of the spacing accent, the ASCII key a US
  // keyboard makes it with (0: the accent's own character), the name
  // keysymdef.h gives it inside letter names, and the label the text tool
  // knows.
  struct taccent {
    const char* spacing;
    uint32_t fallback, key;
    const char* inletters;
    // Differs from the name inside the letters for one accent: keysymdef.h writes diaeresis, the
    // label is dieresis.
    const char* label;
  } accents[] = {
      {"grave", 0x0060, '`', "grave", "grave"},
      {"acute", 0x00B4, '\'', "acute", "acute"},
      {"asciicircum", 0x005E, '^', "circumflex", "circumflex"},
      {"diaeresis", 0x00A8, '"', "diaeresis", "dieresis"},
      {"asciitilde", 0x007E, '~', "tilde", "tilde"},
      {"cedilla", 0x00B8, 0, "cedilla", "cedilla"},
      {"caron", 0x02C7, 0, "caron", "caron"},
      {"", 0x02DA, 0, "ring", "ring"},
      {"breve", 0x02D8, 0, "breve", "breve"},
      {"ogonek", 0x02DB, 0, "ogonek", "ogonek"},
  };
  std::string intl =
      "; International keyboard: dead keys for accents\r\n"
      "; A dead key composes its accent with the next letter typed.\r\n";
  for (const taccent& a : accents) {
    // The code point from the keysym file wins over the fallback. The ring has an empty spacing
    // name, which no keysym can match, so it keeps 0x02DA.
    uint32_t code = a.fallback;
    for (const tkeysym& s : syms)
      if (s.name == a.spacing) code = s.unicode;
    std::vector<std::string> letters;
    std::string composed;  // the letters' own lines: the text tool looks them up by name
    // Looks for names made of one letter and the accent, so "eacute" matches but "dead_acute" is
    // too long. The length is compared first, which also makes substr(1) valid. Code points from
    // 0x10000 on are left out because KeyLine keeps only 16 bits.
    for (const tkeysym& s : syms)
      if (s.name.size() == 1 + std::strlen(a.inletters) && s.name.substr(1) == a.inletters &&
          std::isalpha(static_cast<unsigned char>(s.name[0])) && s.unicode < 0x10000) {
        char t[64];
        std::snprintf(t, sizeof t, "%c U+%04X", s.name[0], s.unicode);
        letters.push_back(t);
        composed += KeyLine(s.unicode, s.unicode, std::string(1, s.name[0]) + a.label);
      }
    // An accent without letters gets no section at all.
    if (letters.empty()) continue;
    intl += "\r\n[" + std::string(a.label) + "]\r\n";
    // The typed code is the ASCII key if there is one, so acute gives "0x0027 0x00b4 acute". The
    // cedilla has none and uses its own character for both codes.
    intl += KeyLine(a.key != 0 ? a.key : code, code, a.label);
    // What the accent composes with, for reference (not key lines).
    std::string row = ";";
    for (const std::string& l : letters) {
      // Keeps the comment lines within 70 characters. An entry such as "e U+00E9" takes nine with
      // its space, so seven fit on a line.
      if (row.size() + l.size() > 70) {
        intl += row + "\r\n";
        row = ";";
      }
      row += " " + l;
    }
    intl += row + "\r\n" + composed;
  }
  return WriteFile(system / "EN.key", en) && WriteFile(system / "International.key", intl) &&
         WriteFile(system / "EN.loc", "");
}

struct ttemplatefile {
  const char* file;
  const char* text;
};

// Pixel sizes are the paper size at the given resolution: 210 mm at 300 dpi is 2480 pixels and 297
// mm is 3508. The photo gives centimetres instead, with the unit after a semicolon. Horizontal
// guides divide the height and vertical ones the width, so the thirds of 900 x 600 lie at 200 and
// 400, and at 300 and 600.
const ttemplatefile templates[] = {
    {"A4 portrait.ttm",
     "[TOBRA32TEMPLATE]\r\nName=A4 portrait, 300 dpi\r\nComment=ISO A4 paper, 210 x 297 mm\r\n"
     "DPI=300\r\nXResolution=2480\r\nYResolution=3508\r\nContentColor=255,255,255\r\n"},
    {"Letter portrait.ttm",
     "[TOBRA32TEMPLATE]\r\nName=US Letter portrait, 300 dpi\r\nComment=8.5 x 11 inches\r\n"
     "DPI=300\r\nXResolution=2550\r\nYResolution=3300\r\nContentColor=255,255,255\r\n"},
    {"Photo 15 x 10 cm.ttm",
     "[TOBRA32TEMPLATE]\r\nName=Photo 15 x 10 cm\r\nComment=A postcard print\r\nDPI=300\r\n"
     "XResolution=15;cm\r\nYResolution=10;cm\r\nContentColor=255,255,255\r\n"},
    {"Screen 1920 x 1080.ttm",
     "[TOBRA32TEMPLATE]\r\nName=Screen 1920 x 1080\r\nComment=Full HD wallpaper\r\nDPI=96\r\n"
     "XResolution=1920\r\nYResolution=1080\r\nContentColor=0,0,0\r\n"},
    {"Web banner.ttm",
     "[TOBRA32TEMPLATE]\r\nName=Web banner 468 x 60\r\nComment=An animated banner\r\nDPI=72\r\n"
     "XResolution=468\r\nYResolution=60\r\nContentColor=255,255,255\r\nAnimation=yes\r\n"
     "AnimationFrames=8\r\n"},
    {"Icon 32 x 32.ttm",
     "[TOBRA32TEMPLATE]\r\nName=Icon 32 x 32\r\nComment=An application icon\r\nDPI=72\r\n"
     "XResolution=32\r\nYResolution=32\r\nContentColor=192,192,192\r\n\r\n[Guides]\r\n"
     "Horizontal=16\r\nVertical=16\r\n"},
    {"Thirds 900 x 600.ttm",
     "[TOBRA32TEMPLATE]\r\nName=Rule of thirds 900 x 600\r\nComment=Guides on the thirds\r\n"
     "DPI=72\r\nXResolution=900\r\nYResolution=600\r\nContentColor=255,255,255\r\n\r\n"
     "[Guides]\r\nHorizontal=200\r\nHorizontal=400\r\nVertical=300\r\nVertical=600\r\n"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: contentgen <program folder> <keysymdef.h>\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The folders must exist before the files are written, since opening a stream does not create
  // them. Folders that are already there are accepted.
  for (const char* sub : {"Gradient", "System", "Template"}) fs::create_directories(root / sub);

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // D50
  cmsHTRANSFORM toLab =
      cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  if (toLab == nullptr) return 1;
  const std::vector<tcolor> basic = {
      {"Black", 0, 0, 0},      {"White", 255, 255, 255}, {"Red", 255, 0, 0},
      {"Lime", 0, 255, 0},     {"Blue", 0, 0, 255},      {"Yellow", 255, 255, 0},
      {"Cyan", 0, 255, 255},   {"Magenta", 255, 0, 255}, {"Silver", 192, 192, 192},
      {"Grey", 128, 128, 128}, {"Maroon", 128, 0, 0},    {"Olive", 128, 128, 0},
      {"Green", 0, 128, 0},    {"Purple", 128, 0, 128},  {"Teal", 0, 128, 128},
      {"Navy", 0, 0, 128},     {"Orange", 255, 165, 0},  {"Brown", 165, 42, 42},
      {"Pink", 255, 192, 203}, {"Gold", 255, 215, 0},
  };
  std::vector<tcolor> web, greys;
  // Six levels per channel in steps of 51, from 0 to 255, make 216 colours with blue changing
  // fastest.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        const uint8_t R = uint8_t(r * 51), G = uint8_t(g * 51), B = uint8_t(b * 51);
        web.push_back({Hex(R, G, B), R, G, B});
      }
  for (int i = 0; i <= 16; ++i) {
    // The last step is 16 * 16 = 256, which would wrap to 0 in a byte. The clamp makes it 255, so
    // the 17 greys run from black to white.
    const uint8_t v = uint8_t(std::min(255, i * 16));
    greys.push_back({Hex(v, v, v), v, v, v});
  }
  bool ok = WriteSwatch(root / "Gradient" / "Basic colors.tsw", "Basic colors", basic, toLab) &&
            WriteSwatch(root / "Gradient" / "Web safe.tsw", "Web safe colors", web, toLab) &&
            WriteSwatch(root / "Gradient" / "Greys.tsw", "Greys", greys, toLab);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);

  const std::vector<tkeysym> syms = ReadKeysyms(argv[2]);
  // Printable ASCII has 95 characters, 0x20 to 0x7E, so a shorter list cannot label all the keys.
  if (syms.size() < 95) {
    std::fprintf(stderr, "contentgen: no keysyms in %s\n", argv[2]);
    return 1;
  }
  ok = ok && WriteKeyboards(root / "System", syms);
  // After a failure ok stays false, the remaining files are skipped and the message below is
  // printed.
  for (const ttemplatefile& t : templates) ok = ok && WriteFile(root / "Template" / t.file, t.text);
  if (!ok) {
    std::fprintf(stderr, "contentgen: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
