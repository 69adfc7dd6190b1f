// Draws the program's icon for the desktop's launcher and writes it as PNG
// files, one per size given: <folder>/<n>x<n>/apps/tobra.png, the layout of
// the hicolor icon theme. Each size is drawn at its own scale (not scaled
// down from the largest), so the small ones stay sharp.
//
// The icon: a rounded square in the default skin's teal, a checkerboard
// corner for transparency under a colour swatch, as on the start-up
// picture, and the program's initial set in DejaVu Sans Bold
// (fonts-dejavu-core).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct rgba {
  double r, g, b, a;
};

struct canvas {
  int side;
  std::vector<rgba> pixels;
  rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * side + x]; }
  // Paints c over the pixel, covering the given share of it.
  void blend(int x, int y, rgba c, double cover) {
    if (x < 0 || y < 0 || x >= side || y >= side || cover <= 0) return;
    rgba& p = at(x, y);
    const double a = std::min(1.0, cover) * c.a;
    const double out = a + p.a * (1 - a);
    if (out <= 0) return;
    p.r = (c.r * a + p.r * p.a * (1 - a)) / out;
    p.g = (c.g * a + p.g * p.a * (1 - a)) / out;
    p.b = (c.b * a + p.b * p.a * (1 - a)) / out;
    p.a = out;
  }
};

// The share of the pixel inside a rounded rectangle, from 4 x 4 samples.
double RoundedCover(double px, double py, double x1, double y1, double x2, double y2, double r) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
      if (x < x1 || x > x2 || y < y1 || y > y2) continue;
      const double cx = std::clamp(x, x1 + r, x2 - r), cy = std::clamp(y, y1 + r, y2 - r);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) ++inside;
    }
  return inside / 16.0;
}

void RoundedRect(canvas& c, double x1, double y1, double x2, double y2, double r, rgba top,
                 rgba bottom) {
  for (int y = 0; y < c.side; ++y)
    for (int x = 0; x < c.side; ++x) {
      const double t = std::clamp((y - y1) / std::max(1.0, y2 - y1), 0.0, 1.0);
      const rgba colour{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                        top.b + (bottom.b - top.b) * t, 1};
      c.blend(x, y, colour, RoundedCover(x, y, x1, y1, x2, y2, r));
    }
}

// The letter centred on (cx, cy) at the given pixel height.
bool Letter(canvas& c, FT_Face face, char letter, int pixels, double cx, double cy, rgba colour) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
  if (FT_Load_Char(face, static_cast<unsigned char>(letter), FT_LOAD_RENDER) != 0) return false;
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  const int left = static_cast<int>(std::lround(cx - bm.width / 2.0));
  const int top = static_cast<int>(std::lround(cy - bm.rows / 2.0));
  for (unsigned row = 0; row < bm.rows; ++row)
    for (unsigned col = 0; col < bm.width; ++col)
      c.blend(left + static_cast<int>(col), top + static_cast<int>(row), colour,
              bm.buffer[row * bm.pitch + col] / 255.0);
  return true;
}

canvas Draw(int side, FT_Face bold) {
  canvas c{side, std::vector<rgba>(static_cast<size_t>(side) * side, rgba{0, 0, 0, 0})};
  const double s = side / 48.0;  // drawn on a 48-unit grid
  RoundedRect(c, 3 * s, 3 * s, 45 * s, 45 * s, 8 * s, {0.16, 0.62, 0.60, 1}, {0.07, 0.40, 0.42, 1});
  // The transparency checkerboard in the lower right, the swatch over it.
  const double cell = 4 * s;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double cover = RoundedCover(x, y, 24 * s, 24 * s, 40 * s, 40 * s, 2 * s);
      const int cx = static_cast<int>((x - 24 * s) / cell),
                cy = static_cast<int>((y - 24 * s) / cell);
      c.blend(x, y, (cx + cy) % 2 == 0 ? rgba{1, 1, 1, 1} : rgba{0.78, 0.80, 0.82, 1}, cover);
    }
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      c.blend(x, y, {0.96, 0.55, 0.18, 0.8},
              RoundedCover(x, y, 29 * s, 29 * s, 43 * s, 43 * s, 2 * s));
  if (!Letter(c, bold, 'T', static_cast<int>(std::lround(30 * s)), 19 * s, 20 * s, {1, 1, 1, 1}))
    return {};
  return c;
}

bool WritePng(const std::string& path, canvas& c) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, c.side, c.side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(c.side) * 4);
  auto byte = [](double v) {
    return static_cast<png_byte>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  for (int y = 0; y < c.side; ++y) {
    for (int x = 0; x < c.side; ++x) {
      const rgba& p = c.at(x, y);
      png_byte* o = &row[static_cast<size_t>(x) * 4];
      o[0] = byte(p.r), o[1] = byte(p.g), o[2] = byte(p.b), o[3] = byte(p.a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

// icongen <output folder> <DejaVu folder> <size>...
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icongen <folder> <dejavu folder> <size>...\n");
    return 2;
  }
  const std::string folder = argv[1];
  FT_Library lib;
  FT_Face bold = nullptr;
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Face(lib, (std::string(argv[2]) + "/DejaVuSans-Bold.ttf").c_str(), 0, &bold) != 0) {
    std::fprintf(stderr, "icongen: cannot open DejaVuSans-Bold.ttf in %s\n", argv[2]);
    return 1;
  }
  int status = 0;
  for (int i = 3; i < argc && status == 0; ++i) {
    const int side = std::atoi(argv[i]);
    if (side < 16 || side > 512) {
      std::fprintf(stderr, "icongen: size %s is outside 16..512\n", argv[i]);
      status = 1;
      break;
    }
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    std::string path = folder;
    for (const std::string& part : {size, std::string("apps")}) {
      path += "/" + part;
      mkdir(path.c_str(), 0755);
    }
    canvas c = Draw(side, bold);
    if (c.pixels.empty() || !WritePng(path + "/tobra.png", c)) {
      std::fprintf(stderr, "icongen: cannot write %s/tobra.png\n", path.c_str());
      status = 1;
    }
  }
  FT_Done_Face(bold);
  FT_Done_FreeType(lib);
  return status;
}
