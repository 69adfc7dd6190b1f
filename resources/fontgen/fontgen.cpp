// fontgen: renders the interface font file unicx86.dat from free outline
// fonts with FreeType. A build tool, run once per build; the program itself
// only reads the file it writes.
//
// The file: nine 16-byte face entries (pointer, glyph count, pointer, bitmap
// size; the pointers are written as 0), then per face its 32-byte glyph
// records and its coverage bytes. Glyph i is code point i + 32; glyph 0 is
// the blank. Every face is drawn on a 16-pixel line whose baseline lies 9
// pixels below its top, so the glyph offsets are relative to that baseline.
//
// Usage: fontgen <output file> <DejaVu folder> <unifont.otf>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FaceSpec {
  const char* file;      // inside the DejaVu folder
  int pixels;            // em size in pixels
  uint32_t last;         // last code point covered
  const char* fallback;  // same-size fallback inside the DejaVu folder
};

// Face 0 is the normal interface face and the fall-back of every other face
// for code points beyond their own range, so it alone reaches to the end of
// the Basic Multilingual Plane (with unifont behind DejaVu). The others cover
// every script and symbol block the interface uses, up to U+2BFF.
//   0 normal  1 bold  2 oblique  3 bold oblique  4 fixed width
//   5 small   6 condensed  7 condensed bold (the status bar and the tab
//   captions, so that the memory text fits its field)  8 serif
constexpr FaceSpec kFaces[9] = {
    {"DejaVuSans.ttf", 11, 0xFFFF, nullptr},
    {"DejaVuSans-Bold.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
    {"DejaVuSans-Oblique.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
    {"DejaVuSans-BoldOblique.ttf", 11, 0x2BFF, "DejaVuSans-Bold.ttf"},
    {"DejaVuSansMono.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
    {"DejaVuSans.ttf", 9, 0x2BFF, nullptr},
    {"DejaVuSansCondensed.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
    {"DejaVuSansCondensed-Bold.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
    {"DejaVuSerif.ttf", 11, 0x2BFF, "DejaVuSans.ttf"},
};

// Unifont is drawn on a 16-pixel grid with its baseline 14 rows down; moved
// 3 rows lower its glyphs sit on our baseline and stay within the line but
// for two rows above it.
constexpr int kUnifontPixels = 16;
constexpr int kUnifontDrop = 3;

struct Glyph {
  int32_t width = 0, height = 0, offset = 0, top = 0;
  float advance = 0.0f, left = 0.0f;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putf(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(out, v);
}

struct Font {
  FT_Face face = nullptr;
  int drop = 0;
};

bool open_font(FT_Library lib, const std::string& path, int pixels, int drop, Font& f) {
  if (FT_New_Face(lib, path.c_str(), 0, &f.face) != 0) {
    std::fprintf(stderr, "fontgen: cannot open %s\n", path.c_str());
    return false;
  }
  if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixels)) != 0) {
    std::fprintf(stderr, "fontgen: cannot size %s\n", path.c_str());
    return false;
  }
  f.drop = drop;
  return true;
}

// Surrogates and private-use code points have no glyph in any face.
bool skipped(uint32_t cp) { return cp >= 0xD800 && cp <= 0xF8FF; }

// Renders cp from the first font of the chain that has it; false when none has.
bool render(const std::vector<Font*>& chain, uint32_t cp, Glyph& g, std::vector<uint8_t>& bits) {
  for (Font* f : chain) {
    FT_UInt index = FT_Get_Char_Index(f->face, cp);
    if (index == 0) continue;
    if (FT_Load_Glyph(f->face, index, FT_LOAD_TARGET_LIGHT) != 0) continue;
    if (FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_LIGHT) != 0) continue;
    FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) continue;
    g.advance = static_cast<float>(slot->advance.x) / 64.0f;
    g.left = static_cast<float>(slot->bitmap_left);
    g.top = -slot->bitmap_top + f->drop;
    g.width = static_cast<int32_t>(bm.width);
    g.height = static_cast<int32_t>(bm.rows);
    g.offset = static_cast<int32_t>(bits.size());
    for (unsigned r = 0; r < bm.rows; ++r) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
      bits.insert(bits.end(), row, row + bm.width);
    }
    if (g.width == 0 || g.height == 0) {
      g.width = g.height = 0;
      g.offset = 0;
    }
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fontgen <output> <dejavu folder> <unifont.otf>\n");
    return 2;
  }
  const std::string out_path = argv[1];
  const std::string dejavu = std::string(argv[2]) + "/";
  const std::string unifont_path = argv[3];

  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) {
    std::fprintf(stderr, "fontgen: FreeType does not start\n");
    return 1;
  }
  Font unifont;
  if (!open_font(lib, unifont_path, kUnifontPixels, kUnifontDrop, unifont)) return 1;

  std::vector<uint8_t> header;
  std::vector<uint8_t> body;
  for (const FaceSpec& spec : kFaces) {
    Font own, fallback;
    if (!open_font(lib, dejavu + spec.file, spec.pixels, 0, own)) return 1;
    std::vector<Font*> chain{&own};
    if (spec.fallback) {
      if (!open_font(lib, dejavu + spec.fallback, spec.pixels, 0, fallback)) return 1;
      chain.push_back(&fallback);
    }
    chain.push_back(&unifont);

    const uint32_t count = spec.last - 32 + 1;
    std::vector<Glyph> glyphs(count);
    std::vector<uint8_t> bits;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t cp = i + 32;
      if (skipped(cp)) continue;
      if (!render(chain, cp, glyphs[i], bits)) glyphs[i] = Glyph{};
    }
    // The blank only moves the pen.
    glyphs[0].width = glyphs[0].height = glyphs[0].offset = 0;
    glyphs[0].top = 0;

    // Coverage bytes padded to whole words, so that every face's records
    // lie aligned and the program uses them in place.
    bits.resize((bits.size() + 3) & ~size_t(3), 0);
    put32(header, 0);
    put32(header, count);
    put32(header, 0);
    put32(header, static_cast<uint32_t>(bits.size()));
    for (const Glyph& g : glyphs) {
      put32(body, static_cast<uint32_t>(g.width));
      put32(body, static_cast<uint32_t>(g.height));
      put32(body, static_cast<uint32_t>(g.offset));
      put32(body, static_cast<uint32_t>(g.top));
      putf(body, g.advance);
      putf(body, g.left);
      put32(body, 0);
      put32(body, 0);
    }
    body.insert(body.end(), bits.begin(), bits.end());
    FT_Done_Face(own.face);
    if (fallback.face) FT_Done_Face(fallback.face);
  }
  FT_Done_Face(unifont.face);
  FT_Done_FreeType(lib);

  const std::string tmp = out_path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", tmp.c_str());
    return 1;
  }
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(body.data(), 1, body.size(), f) == body.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", out_path.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
