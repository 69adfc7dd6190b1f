// Writes the resource libraries every installation starts with, all drawn
// here from formulas: the editable brushes (Brushes/brush.def, written by
// the brush library's own writer) and an animated brush, the patterns
// (Patterns/*.ttx), the colour mixers (System/*.mix), the gradients
// (Gradient/*.grd, as the gradient editor writes them) and the palette
// (Gradient/default.pal: the 216 web colours and a ramp of greys).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "system/gradients.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"

namespace {

using namespace tobra;

// Set by Write and read once at the end of main, so one file that can't be written doesn't stop
// the rest from being written, but still makes the exit code 1.
bool failed = false;

void Write(const std::string& path, const std::string& data) {
  if (!WriteFileReplacing(path, data)) {
    std::fprintf(stderr, "librarygen: cannot write %s\n", path.c_str());
    failed = true;
  }
}

// Appends v as four bytes, low byte first, whatever the host's byte order. The cast keeps a
// negative value's bit pattern.
void Add32(std::string& s, int32_t v) {
  char b[4];
  StoreLE32(b, uint32_t(v));
  s.append(b, 4);
}

// Rounds before clamping, so formulas may overshoot 0..255 freely. The limits are longs because
// lround returns a long and std::clamp needs one type for all three arguments.
uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// A repeatable noise: the same bytes on every build.
double Hash(int32_t x, int32_t y, int32_t seed) {
  // The arithmetic is unsigned on purpose: it wraps modulo 2^32, where signed overflow would be
  // undefined, and negative coordinates convert predictably.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // The low 16 bits over 65535 give 0 to 1, both ends included.
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
// Smooth noise that tiles with the given period.
double Smooth(double x, double y, int32_t period, int32_t seed) {
  // floor, not a plain cast, keeps fx and fy within 0..1 for negative coordinates too.
  const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
  const double fx = x - ix, fy = y - iy;
  auto at = [&](int32_t a, int32_t b) {
    // The double remainder maps any lattice index into 0..period-1, negative ones included: with
    // period 4, index 4 becomes 0 and -1 becomes 3. The last cell therefore blends into the first
    // column or row, which is what makes the noise tile.
    return Hash(((a % period) + period) % period, ((b % period) + period) % period, seed);
  };
  // The smoothstep curve has zero slope at 0 and 1, so no creases show along the lattice lines.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
  const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}
// Sums four layers of Smooth, with periods 4, 8, 16 and 32 and weights 0.5, 0.25, 0.125 and
// 0.0625. The weights add up to 0.9375, so the final division brings the result back to 0..1. At x
// = size each layer's coordinate equals its own period and wraps to 0, so the sum tiles over size
// pixels. Each layer gets its own seed, or they would share lattice values.
double Clouds(double x, double y, int32_t size, int32_t seed) {
  double v = 0, weight = 0.5;
  for (int32_t octave = 0, period = 4; octave < 4; ++octave, period *= 2, weight /= 2)
    v += weight * Smooth(x * period / size, y * period / size, period, seed + octave);
  return v / 0.9375;
}

// ---- Brushes -------------------------------------------------------------------

void WriteBrushes(const std::string& folder) {
  struct {
    const char* name;
    int32_t size, hardness, distortion, angle, spacing, shape;
  } const brushes[] = {
      {"Round 1", 1, 255, 1, 0, 0, 1},      {"Round 3", 3, 255, 1, 0, 0, 1},
      {"Round 5", 5, 255, 1, 0, 1, 1},      {"Round 9", 9, 255, 1, 0, 1, 1},
      {"Round 13", 13, 255, 1, 0, 2, 1},    {"Round 19", 19, 255, 1, 0, 3, 1},
      {"Round 27", 27, 255, 1, 0, 5, 1},    {"Round 35", 35, 255, 1, 0, 7, 1},
      {"Soft 5", 5, 180, 1, 0, 1, 1},       {"Soft 9", 9, 150, 1, 0, 1, 1},
      {"Soft 13", 13, 120, 1, 0, 2, 1},     {"Soft 19", 19, 100, 1, 0, 3, 1},
      {"Soft 27", 27, 80, 1, 0, 5, 1},      {"Soft 45", 45, 60, 1, 0, 9, 1},
      {"Soft 65", 65, 40, 1, 0, 13, 1},     {"Airy 100", 100, 0, 1, 0, 20, 1},
      {"Square 9", 9, 255, 1, 0, 1, 2},     {"Square 19", 19, 200, 1, 0, 3, 2},
      {"Chisel 27", 27, 230, 60, 45, 2, 1}, {"Flat 35", 35, 255, 75, 0, 3, 2},
  };
  // BrushDefinitionsText takes no arguments, so the definitions reach it through the shared
  // BrushTable. Clearing the table first keeps other brushes out of the file, and clearing it
  // afterwards leaves none of these behind.
  BrushTable.clear();
  for (const auto& d : brushes) {
    tbrush b;
    b.name = d.name;
    b.size = d.size, b.hardness = d.hardness, b.distortion = d.distortion;
    b.angle = d.angle, b.spacing = d.spacing, b.shape = d.shape;
    BrushTable.push_back(b);
  }
  Write(folder + "/brush.def", BrushDefinitionsText());
  BrushTable.clear();

  // An eight-pointed star that turns a little with every one of its frames.
  const int32_t side = 32, frames = 8;
  std::string tba = "Tob32_AnimBrush\x1A";
  // A fixed block of 84 bytes, zero-filled so that unused bytes are defined. The name's length
  // goes in byte 20 and its text from byte 21. Byte 83 is set separately, so a name has room for
  // at most 62 bytes. The replacement swaps equal lengths and so keeps the block's size.
  std::string header(84, '\0');
  StoreLE32(&header[0], side);
  StoreLE32(&header[4], side);
  StoreLE32(&header[8], frames);
  StoreLE32(&header[12], 8);
  StoreLE32(&header[16], 1);
  const std::string name = "Turning star";
  header[20] = char(name.size());
  header.replace(21, name.size(), name);
  header[83] = 8;
  tba += header;
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        // 15.5 is the middle of pixels 0..31, so r is 0 at the centre, 1 at the middle of each
        // side and about 1.4 in the corners.
        const double dx = x - 15.5, dy = y - 15.5, r = std::hypot(dx, dy) / 15.5;
        // The outline repeats every pi/4. Eight steps of pi/32 add up to exactly that, so the last
        // frame leads back into the first without a jump. Changing the frame count means changing
        // this step as well.
        const double a = std::atan2(dy, dx) + f * std::numbers::pi / 32;
        // The absolute value turns the four positive lobes of cos(4a) into eight points. The
        // radius runs from 0.55 in the notches to 1 at the tips, and the cube narrows the points.
        const double edge = 0.55 + 0.45 * std::pow(std::fabs(std::cos(4 * a)), 3);
        // The factor 8 spreads the edge over an eighth of the radius, about two pixels: the value
        // is 0 at the outline and reaches 255 at 0.125 inside it.
        tba += char(Byte(255 * std::clamp((edge - r) * 8, 0.0, 1.0)));
      }
  Write(folder + "/Turning star.tba", tba);
}

// ---- Patterns ------------------------------------------------------------------

using tpixelformula = std::function<void(int32_t x, int32_t y, uint8_t rgb[3])>;

// Renders the whole tile into memory before writing anything, because the 23x23 preview comes
// first in the file and picks pixels from all over the tile. After the mark come the preview's
// size, the tile's size, the name, the preview and then the full pixels, three bytes each, row by
// row.
void WritePattern(const std::string& folder, const std::string& name, int32_t w, int32_t h,
                  const tpixelformula& pixel) {
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) pixel(x, y, &pixels[(size_t(y) * w + x) * 3]);
  std::string s = "TTX\x1A";
  Add32(s, 23);
  Add32(s, 23);
  Add32(s, w);
  Add32(s, h);
  // "Checkers" at 32x32 is shown as "Checkers (32x32)", 16 characters, and so stores the length
  // 17. The length is a single byte, so the shown name must stay below 255 characters. The file
  // itself is named without the size.
  const std::string shown = name + " (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  // The stored name carries one byte more than the name shows.
  s += char(shown.size() + 1);
  s += shown;
  s += '\0';
  for (int32_t r = 0; r < 23; ++r)
    for (int32_t c = 0; c < 23; ++c) {
      // Takes the nearest pixel without averaging: column 22 of a tile 64 wide reads x = 61. The
      // limit matters for sides of 11 or less, where rounding could land one past the end: 22 * 8
      // / 23 rounds to 8, which becomes 7.
      const int32_t x = std::min(w - 1, int32_t(std::lround(double(c) * w / 23)));
      const int32_t y = std::min(h - 1, int32_t(std::lround(double(r) * h / 23)));
      s.append(reinterpret_cast<const char*>(&pixels[(size_t(y) * w + x) * 3]), 3);
    }
  s.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  Write(folder + "/" + name + ".ttx", s);
}

void Set(uint8_t rgb[3], double r, double g, double b) {
  rgb[0] = Byte(r), rgb[1] = Byte(g), rgb[2] = Byte(b);
}
// t = 0 gives a and t = 1 gives b. A t outside that range extrapolates, and Set then clamps each
// channel.
void Mix(uint8_t rgb[3], const double a[3], const double b[3], double t) {
  Set(rgb, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
}

// Each tile is a formula of the pixel's position. When changing a size or a wave, keep the period
// a divisor of the tile's side, or a seam appears where copies meet: Waves repeats every 64 pixels
// across and every 16 down, which fits its 64x32 tile.
void WritePatterns(const std::string& folder) {
  const double pi = std::numbers::pi;
  const double white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  const double brick[3] = {168, 64, 40}, mortar[3] = {214, 206, 190};
  const double sand[3] = {224, 200, 150}, sea[3] = {40, 100, 170}, leaf[3] = {60, 130, 50};
  const double wood1[3] = {150, 100, 55}, wood2[3] = {205, 160, 100};
  const double sky[3] = {90, 140, 220};
  WritePattern(folder, "Checkers", 32, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, white, black, ((x / 16) + (y / 16)) % 2 ? 0.8 : 0.1);
  });
  WritePattern(folder, "Bricks", 64, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    // Bricks are 32 wide, and odd rows shift by half a brick: at y = 16, x = 16 gives bx = 0, a
    // joint, where row 0 has its joint at x = 0. Halving the coordinates for Hash makes the
    // speckles 2x2 pixels.
    const int32_t row = y / 16, bx = (x + (row % 2) * 16) % 32;
    const bool joint = y % 16 < 2 || bx < 2;
    Mix(p, joint ? mortar : brick, black, joint ? 0.0 : 0.25 * Hash(x / 2, y / 2, 1));
  });
  WritePattern(folder, "Stripes", 16, 16,
               [&](int32_t x, int32_t, uint8_t* p) { Mix(p, sky, white, x < 8 ? 0.0 : 0.85); });
  WritePattern(folder, "Lines", 16, 16, [&](int32_t, int32_t y, uint8_t* p) {
    Mix(p, white, black, y % 4 == 0 ? 0.7 : 0.0);
  });
  WritePattern(folder, "Diagonal", 32, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, white, leaf, ((x + y) % 16) < 6 ? 1.0 : 0.1);
  });
  WritePattern(folder, "Dots", 24, 24, [&](int32_t x, int32_t y, uint8_t* p) {
    // Each 12-pixel cell has its centre at 5.5. The dot is solid up to radius 3 and fades out by
    // radius 4.
    const double d = std::hypot(x % 12 - 5.5, y % 12 - 5.5);
    Mix(p, white, sea, std::clamp(4.0 - d, 0.0, 1.0));
  });
  WritePattern(folder, "Grid", 32, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, white, sky, x % 8 == 0 || y % 8 == 0 ? 0.9 : 0.05);
  });
  WritePattern(folder, "Waves", 64, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    const double v = std::sin((y + 4 * std::sin(x * 2 * pi / 64)) * 2 * pi / 16);
    Mix(p, sea, white, 0.5 + 0.5 * v);
  });
  WritePattern(folder, "Noise", 64, 64, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, black, white, 0.3 + 0.5 * Hash(x, y, 7));
  });
  WritePattern(folder, "Clouds", 128, 128, [&](int32_t x, int32_t y, uint8_t* p) {
    // Stretches the contrast: noise up to 0.25 stays plain sky and from 0.875 on is pure white.
    Mix(p, sky, white, std::clamp(Clouds(x, y, 128, 11) * 1.6 - 0.4, 0.0, 1.0));
  });
  WritePattern(folder, "Wood", 64, 64, [&](int32_t x, int32_t y, uint8_t* p) {
    // Dividing by 16 maps the 64 pixels onto Smooth's period of 4, so the bent grain still tiles.
    // The noise shifts the lines by up to 6 pixels, and they repeat every 8.
    const double grain = y + 6 * Smooth(x / 16.0, y / 16.0, 4, 3);
    Mix(p, wood1, wood2, 0.5 + 0.5 * std::sin(grain * 2 * pi / 8));
  });
  WritePattern(folder, "Marble", 96, 96, [&](int32_t x, int32_t y, uint8_t* p) {
    // The clouds distort diagonal waves. Veins appear where the sine crosses zero, and the fourth
    // power keeps them thin.
    const double t = std::sin((x + y) * 2 * pi / 48 + 6 * Clouds(x, y, 96, 21));
    Mix(p, white, black, 0.45 * std::pow(1 - std::fabs(t), 4));
  });
  WritePattern(folder, "Weave", 32, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    const bool over = ((x / 8) + (y / 8)) % 2 == 0;
    // Half a sine wave across each 8-pixel strand makes it bright in the middle and dark at its
    // edges, as if rounded. The strand on top is shaded down its height, the other across its
    // width.
    const double shade = over ? std::sin((y % 8 + 0.5) * pi / 8) : std::sin((x % 8 + 0.5) * pi / 8);
    Mix(p, black, over ? sand : wood2, 0.4 + 0.6 * shade);
  });
  WritePattern(folder, "Scales", 32, 32, [&](int32_t x, int32_t y, uint8_t* p) {
    const int32_t row = y / 8;
    // Odd rows shift by half of the 16-pixel scale. The distance can exceed 1 in the corners,
    // hence the clamp below.
    const double cx = (x + (row % 2) * 8) % 16 - 8, cy = y % 8;
    const double d = std::hypot(cx, cy) / 8;
    Mix(p, leaf, sand, std::clamp(d, 0.0, 1.0));
  });
  WritePattern(folder, "Zigzag", 32, 16, [&](int32_t x, int32_t y, uint8_t* p) {
    // Climbs 0..7 over eight pixels and falls back 7..0 over the next eight, so x = 7 and x = 8
    // both give 7 and the line turns without a break.
    const int32_t ramp = x % 16 < 8 ? x % 8 : 7 - x % 8;
    Mix(p, white, brick, (y + ramp) % 8 < 3 ? 1.0 : 0.0);
  });
  WritePattern(folder, "Crosshatch", 16, 16, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, white, black, (x + y) % 8 == 0 || (x - y + 16) % 8 == 0 ? 0.8 : 0.0);
  });
  WritePattern(folder, "Sand", 64, 64, [&](int32_t x, int32_t y, uint8_t* p) {
    Mix(p, sand, black, 0.25 * Hash(x, y, 5) + 0.1 * Clouds(x, y, 64, 9));
  });
  WritePattern(folder, "Tiles", 48, 48, [&](int32_t x, int32_t y, uint8_t* p) {
    const bool joint = x % 24 < 2 || y % 24 < 2;
    // The four tiles get 0, 1, 2 and again 0. These are small whole numbers, so comparing the
    // doubles for equality is exact.
    const double hue = ((x / 24) + 2 * (y / 24)) % 3;
    const double tile[3] = {hue == 0 ? 200.0 : 90.0, hue == 1 ? 190.0 : 110.0,
                            hue == 2 ? 210.0 : 120.0};
    Mix(p, joint ? mortar : tile, white, joint ? 0.0 : 0.2 * (1 - (x % 24 + y % 24) / 46.0));
  });
}

// ---- Colour mixers ---------------------------------------------------------------

void HsvToRgb(double h, double s, double v, uint8_t* p) {
  // Hue is a fraction of a full turn, and the two remainders wrap any value into 0..1: -0.05
  // becomes 0.95. WriteMixers relies on this, since the warm mixer and the wheel pass negative
  // hues.
  h = std::fmod(std::fmod(h, 1.0) + 1.0, 1.0) * 6;
  const int32_t i = int32_t(h);
  // Within each sixth of the circle one channel holds v, one holds the floor a, and the third
  // falls along b or rises along c. Hue 0.5 at full saturation and value gives i = 3 and f = 0, so
  // the row {a, b, v} is 0, 1, 1: cyan.
  const double f = h - i, a = v * (1 - s), b = v * (1 - s * f), c = v * (1 - s * (1 - f));
  const double rgb[6][3] = {{v, c, a}, {b, v, a}, {a, v, c}, {a, b, v}, {c, a, v}, {v, a, b}};
  Set(p, rgb[i % 6][0] * 255, rgb[i % 6][1] * 255, rgb[i % 6][2] * 255);
}

void WriteMixer(const std::string& folder, const std::string& file, const std::string& name,
                const tpixelformula& pixel) {
  // The explicit length is needed because the mark ends in a zero byte, which would otherwise be
  // dropped as the string's terminator.
  std::string s("MIX\0", 4);
  Add32(s, 128);
  Add32(s, 128);
  Add32(s, 0);
  // One length byte and up to 15 characters, padded with zeros; a longer name is cut. "Hue,
  // Saturation" fills the field exactly.
  std::string field(16, '\0');
  field[0] = char(std::min<size_t>(name.size(), 15));
  field.replace(1, std::min<size_t>(name.size(), 15), name.substr(0, 15));
  s += field;
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      uint8_t rgb[3];
      pixel(x, y, rgb);
      s.append(reinterpret_cast<const char*>(rgb), 3);
    }
  Write(folder + "/" + file, s);
}

void WriteMixers(const std::string& folder) {
  const double pi = std::numbers::pi;
  WriteMixer(folder, "spectrum.mix", "Spectrum", [](int32_t x, int32_t y, uint8_t* p) {
    // The pure hue lies halfway down, fading to white at the top row and black at the bottom. Rows
    // divide by 127 to reach both ends, but columns divide by 128 because hue is circular and a
    // full turn would repeat the first column's red.
    const double t = y / 127.0;
    uint8_t c[3];
    HsvToRgb(x / 128.0, 1, 1, c);
    const double lift = t < 0.5 ? 1 - 2 * t : 0, drop = t > 0.5 ? 2 * t - 1 : 0;
    Set(p, (c[0] + (255 - c[0]) * lift) * (1 - drop), (c[1] + (255 - c[1]) * lift) * (1 - drop),
        (c[2] + (255 - c[2]) * lift) * (1 - drop));
  });
  WriteMixer(folder, "huesat.mix", "Hue, Saturation",
             [](int32_t x, int32_t y, uint8_t* p) { HsvToRgb(x / 128.0, 1 - y / 127.0, 1, p); });
  WriteMixer(folder, "hueval.mix", "Hue, Value",
             [](int32_t x, int32_t y, uint8_t* p) { HsvToRgb(x / 128.0, 1, 1 - y / 127.0, p); });
  WriteMixer(folder, "greys.mix", "Greys", [](int32_t x, int32_t y, uint8_t* p) {
    // An 8x8 board of 16-pixel squares, numbered row by row from 0, black, to 63, white. The
    // division of x and y must stay in integers to keep the squares flat.
    const double v = (x / 16 + 8 * (y / 16)) * 255.0 / 63;
    Set(p, v, v, v);
  });
  WriteMixer(folder, "warm.mix", "Warm", [](int32_t x, int32_t y, uint8_t* p) {
    HsvToRgb(-0.05 + 0.2 * x / 127.0, 0.3 + 0.7 * y / 127.0, 1 - 0.5 * y / 127.0, p);
  });
  WriteMixer(folder, "cool.mix", "Cool", [](int32_t x, int32_t y, uint8_t* p) {
    HsvToRgb(0.45 + 0.25 * x / 127.0, 0.3 + 0.7 * y / 127.0, 1 - 0.5 * y / 127.0, p);
  });
  WriteMixer(folder, "earth.mix", "Earth", [](int32_t x, int32_t y, uint8_t* p) {
    HsvToRgb(0.05 + 0.12 * x / 127.0, 0.35 + 0.4 * y / 127.0, 0.85 - 0.6 * y / 127.0, p);
  });
  WriteMixer(folder, "pastel.mix", "Pastel", [](int32_t x, int32_t y, uint8_t* p) {
    HsvToRgb(x / 128.0, 0.15 + 0.3 * y / 127.0, 1, p);
  });
  WriteMixer(folder, "rgbcube.mix", "RGB cube", [](int32_t x, int32_t y, uint8_t* p) {
    // Sixteen 32-pixel squares are slices of constant blue, from 0 at the top left to 15 at the
    // bottom right. Red grows rightwards and green downwards within each.
    const int32_t b = (x / 32) + 4 * (y / 32);
    Set(p, (x % 32) * 255.0 / 31, (y % 32) * 255.0 / 31, b * 255.0 / 15);
  });
  WriteMixer(folder, "wheel.mix", "Colour wheel", [pi](int32_t x, int32_t y, uint8_t* p) {
    const double dx = x - 63.5, dy = y - 63.5;
    // Pixels beyond the circle keep full saturation, so the corners are filled as well.
    const double r = std::min(1.0, std::hypot(dx, dy) / 63.5);
    HsvToRgb(std::atan2(dy, dx) / (2 * pi), r, 1, p);
  });
}

// ---- Gradients and the palette -------------------------------------------------------

void WriteGradients(const std::string& folder) {
  struct tstop {
    // Positions run from 0 to 100 and so fit the int8_t they are stored in. The fixed-colour
    // gradients use source 0, while those built on the foreground and background use 1 and 2.
    int32_t position, red, green, blue, transparency, source;
  };
  auto gradient = [&](const std::string& file, const std::string& name,
                      std::initializer_list<tstop> stops) {
    tgradient g;
    g.name = name;
    for (const tstop& s : stops) {
      // Stops are stored in the order listed, and count advances with each one. The array in
      // tgradient has to hold the longest list, the rainbow's seven. The casts are required, as
      // braces reject narrowing from int32_t.
      g.stops[g.count++] = {int8_t(s.position), uint8_t(s.red),          uint8_t(s.green),
                            uint8_t(s.blue),    uint8_t(s.transparency), uint8_t(s.source)};
    }
    Write(folder + "/" + file, GradientFileText(g));
  };
  gradient("blackwhite.grd", "Black, White", {{0, 0, 0, 0, 0, 0}, {100, 255, 255, 255, 0, 0}});
  gradient("rainbow.grd", "Rainbow",
           {{0, 255, 0, 0, 0, 0},
            {17, 255, 160, 0, 0, 0},
            {33, 255, 255, 0, 0, 0},
            {50, 0, 200, 0, 0, 0},
            {67, 0, 160, 255, 0, 0},
            {83, 40, 0, 200, 0, 0},
            {100, 150, 0, 200, 0, 0}});
  gradient("copper.grd", "Copper",
           {{0, 110, 50, 20, 0, 0}, {45, 240, 170, 120, 0, 0}, {100, 90, 40, 15, 0, 0}});
  gradient("chrome.grd", "Chrome",
           {{0, 40, 60, 90, 0, 0},
            {48, 230, 235, 245, 0, 0},
            {52, 90, 70, 50, 0, 0},
            {100, 240, 230, 210, 0, 0}});
  gradient("sunset.grd", "Sunset",
           {{0, 40, 20, 90, 0, 0}, {55, 230, 90, 60, 0, 0}, {100, 255, 210, 90, 0, 0}});
  gradient("fire.grd", "Fire",
           {{0, 0, 0, 0, 0, 0},
            {35, 200, 20, 0, 0, 0},
            {70, 255, 180, 0, 0, 0},
            {100, 255, 255, 220, 0, 0}});
  gradient("sea.grd", "Sea",
           {{0, 0, 30, 60, 0, 0}, {60, 20, 120, 170, 0, 0}, {100, 170, 230, 240, 0, 0}});
  gradient("fadefg.grd", "Foreground, Fade",
           {{0, 0, 0, 0, 0, 1}, {50, 0, 0, 0, 128, 1}, {100, 0, 0, 0, 255, 1}});
  gradient("fgbgfg.grd", "Foreground, Background, Foreground",
           {{0, 0, 0, 0, 0, 1}, {50, 255, 255, 255, 0, 2}, {100, 0, 0, 0, 0, 1}});
  gradient("transparentstripe.grd", "Transparent stripes",
           {{0, 0, 0, 0, 0, 1},
            {25, 0, 0, 0, 255, 1},
            {50, 0, 0, 0, 0, 1},
            {75, 0, 0, 0, 255, 1},
            {100, 0, 0, 0, 0, 1}});

  // Bare RGB triples with no header, blue changing fastest. Of the 32 multiples of 8 only 0 is
  // also a multiple of 51, so 31 greys follow the 216 colours: 247 entries, 741 bytes.
  std::string pal;
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t g = 0; g < 6; ++g)
      for (int32_t b = 0; b < 6; ++b) {
        pal += char(r * 51);
        pal += char(g * 51);
        pal += char(b * 51);
      }
  // The greys between the web colours' six.
  for (int32_t v = 0; v < 256; v += 8)
    if (v % 51 != 0)
      for (int32_t k = 0; k < 3; ++k) pal += char(v);
  Write(folder + "/default.pal", pal);
}

// Creates missing parents too. The result comes from the error code because create_directories
// returns false for a folder that already exists, which is no failure here.
bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: librarygen programfolder\n");
    return 2;
  }
  // All four folders must exist before the writers run, so a failure here ends the program at
  // once, unlike a failed file.
  const std::string root = argv[1];
  for (const char* sub : {"/Brushes", "/Patterns", "/System", "/Gradient"})
    if (!MakeFolder(root + sub)) return 1;
  WriteBrushes(root + "/Brushes");
  WritePatterns(root + "/Patterns");
  WriteMixers(root + "/System");
  WriteGradients(root + "/Gradient");
  return failed ? 1 : 0;
}
