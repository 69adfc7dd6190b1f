// Draws the start-up picture and writes it as splash.dat: a bottom-up
// 32-bit BMP 540 pixels wide whose rows 20..332 (from the bottom), columns
// 11..522, are what the 512 x 313 start-up window shows. Every pixel is
// opaque (alpha 255); the program shows other alpha values as white.
//
// The picture: a light, quiet background, the program's name set in
// DejaVu Sans Bold (fonts-dejavu-core), a small emblem of a checkerboard
// under a colour swatch, a line of text and a colour band along the foot.
// The strip the progress texts are written into (window rows 131..145 from
// x 29) is left plain so the grey texts stay readable.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int fullwidth = 540, fullheight = 333;
constexpr int shownx = 11, showny = 20;  // first shown column, row from the bottom
constexpr int width = 512, height = 313;

struct rgb {
  double r, g, b;
};

// The picture in window coordinates, top row first.
std::vector<rgb> picture(static_cast<size_t>(width) * height);

rgb& at(int x, int y) { return picture[static_cast<size_t>(y) * width + x]; }

rgb mix(rgb a, rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void blend(int x, int y, rgb c, double cover) {
  if (x < 0 || y < 0 || x >= width || y >= height || cover <= 0) return;
  at(x, y) = mix(at(x, y), c, std::min(1.0, cover));
}

void fill(int x1, int y1, int x2, int y2, rgb c) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) blend(x, y, c, 1.0);
}

// Text with FreeType's anti-aliased rendering; baseline at y.
bool text(FT_Face face, int pixels, int x, int y, const std::string& s, rgb c, double spacing) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
  double pen = x;
  for (unsigned char ch : s) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col)
        blend(static_cast<int>(pen) + g->bitmap_left + static_cast<int>(col),
              y - g->bitmap_top + static_cast<int>(row), c,
              bm.buffer[row * static_cast<unsigned>(bm.pitch) + col] / 255.0);
    pen += g->advance.x / 64.0 + spacing;
  }
  return true;
}

void draw_emblem(int x0, int y0) {
  // A 64 x 64 tile: an 8-pixel checkerboard (the transparency grid) with a
  // rounded colour swatch laid half over it.
  const rgb light{0.86, 0.87, 0.89}, dark{0.70, 0.72, 0.76};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) at(x0 + x, y0 + y) = ((x / 8 + y / 8) & 1) ? dark : light;
  const rgb teal{0.05, 0.49, 0.56}, orange{0.95, 0.55, 0.18};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // A disc of radius 26 around (40, 38), its colour running teal to orange.
      const double dx = x + 0.5 - 40, dy = y + 0.5 - 38;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double cover = std::clamp(26.5 - d, 0.0, 1.0);
      blend(x0 + x, y0 + y, mix(teal, orange, std::clamp((x + y) / 120.0, 0.0, 1.0)), cover * 0.92);
    }
  // A one-pixel frame.
  const rgb frame{0.35, 0.38, 0.43};
  for (int i = 0; i < 64; ++i) {
    at(x0 + i, y0) = at(x0 + i, y0 + 63) = frame;
    at(x0, y0 + i) = at(x0 + 63, y0 + i) = frame;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: splashgen splash.dat fontfolder\n");
    return 2;
  }
  const std::string folder = argv[2];
  FT_Library lib;
  FT_Face bold = nullptr, book = nullptr;
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Face(lib, (folder + "/DejaVuSans-Bold.ttf").c_str(), 0, &bold) != 0 ||
      FT_New_Face(lib, (folder + "/DejaVuSans.ttf").c_str(), 0, &book) != 0) {
    std::fprintf(stderr, "splashgen: cannot open the DejaVu fonts in %s\n", folder.c_str());
    return 1;
  }

  // Background: a soft vertical gradient.
  const rgb top{0.976, 0.980, 0.988}, bottom{0.910, 0.925, 0.945};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) at(x, y) = mix(top, bottom, y / double(height - 1));

  draw_emblem(40, 44);
  const rgb ink{0.12, 0.16, 0.23}, soft{0.36, 0.40, 0.47};
  bool ok = text(bold, 60, 124, 100, "Tobra", ink, 0.5);
  ok = ok && text(book, 15, 128, 121, "Raster image editor", soft, 0.3);

  // A thin rule above the foot, then the colour band.
  fill(24, 262, width - 25, 262, rgb{0.80, 0.82, 0.86});
  const rgb b1{0.05, 0.49, 0.56}, b2{0.23, 0.40, 0.68}, b3{0.95, 0.55, 0.18};
  for (int y = 296; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double t = x / double(width - 1);
      at(x, y) = t < 0.5 ? mix(b1, b2, t * 2) : mix(b2, b3, (t - 0.5) * 2);
    }
  ok = ok && text(book, 11, 24, 284, "Layers, brushes, effects and colour management", soft, 0.2);

  // A one-pixel border keeps the frameless window's edge visible.
  const rgb border{0.55, 0.58, 0.63};
  for (int x = 0; x < width; ++x) at(x, 0) = at(x, height - 1) = border;
  for (int y = 0; y < height; ++y) at(0, y) = at(width - 1, y) = border;
  FT_Done_Face(bold);
  FT_Done_Face(book);
  FT_Done_FreeType(lib);
  if (!ok) {
    std::fprintf(stderr, "splashgen: cannot render the texts\n");
    return 1;
  }

  // The file: 54-byte headers, then 540 x 333 pixels bottom-up, B G R A.
  const uint32_t rowbytes = fullwidth * 4, pixelbytes = rowbytes * fullheight;
  std::vector<uint8_t> file(54 + static_cast<size_t>(pixelbytes), 0);
  auto put16 = [&](size_t o, uint32_t v) { file[o] = v & 255, file[o + 1] = (v >> 8) & 255; };
  auto put32 = [&](size_t o, uint32_t v) { put16(o, v & 0xFFFF), put16(o + 2, v >> 16); };
  file[0] = 'B', file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, fullwidth);
  put32(22, fullheight);
  put16(26, 1);
  put16(28, 32);
  put32(34, pixelbytes);
  put32(38, 2835), put32(42, 2835);
  for (int row = 0; row < fullheight; ++row)
    for (int x = 0; x < fullwidth; ++x) {
      // Window row y lies at stored row showny + 312 - y, column x at shownx + x;
      // the margins outside the shown part repeat the background.
      const int y = std::clamp(showny + height - 1 - row, 0, height - 1);
      const rgb c = at(std::clamp(x - shownx, 0, width - 1), y);
      uint8_t* p = &file[54 + static_cast<size_t>(row) * rowbytes + static_cast<size_t>(x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255));
      p[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255));
      p[2] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255));
      p[3] = 255;
    }
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "splashgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
