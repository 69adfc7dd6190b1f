// The desktop background (BackgroundColor) also surrounds the document
// windows' canvases and carries their status texts in TextColor: both
// skins keep it light enough for those texts to read (contrast above 4.5).
//
// Writes the shipped skins into Skins/<name>/: skin.ini from the skin key
// table the loader reads (every key, its shipped value, the colours from
// the skin's palette), and the 24-bit BMP files the table names. Two skins come from
// one drawing with two palettes: "Fresh" (light, teal accents; the default)
// and "Graphite" (darker frames, blue accents). Bitmaps that sit on a
// window are drawn over that skin's window colour, since the marks are put
// without a key; title buttons and push buttons are keyed (magenta, and
// the corner colour), so their rounded corners show what is behind them.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/skin_keys.h"

namespace {

struct rgb {
  int r, g, b;
};

struct palette {
  const char* name;
  rgb desktop, background, window, text, titletext, titledim;
  rgb title1, title2, inactive1, inactive2;
  rgb menu, menutext, disabled, button, buttontext;
  rgb edit, edittext, selected, accent, accentdark, border, face1, face2, help1, help2, helpborder;
};

constexpr palette skins[] = {
    {"Fresh",         {236, 239, 243}, {150, 158, 168}, {236, 239, 243}, {28, 36, 46},
     {255, 255, 255}, {232, 236, 240}, {18, 104, 118},  {44, 150, 160},  {128, 137, 148},
     {160, 168, 178}, {250, 251, 252}, {28, 36, 46},    {150, 156, 164}, {244, 246, 248},
     {28, 36, 46},    {255, 255, 255}, {0, 0, 0},       {172, 216, 222}, {18, 126, 140},
     {12, 88, 100},   {146, 156, 168}, {255, 255, 255}, {226, 231, 237}, {255, 253, 236},
     {246, 240, 212}, {70, 78, 88}},
    {"Graphite",      {204, 208, 214}, {134, 140, 150}, {214, 218, 224}, {20, 24, 30},
     {255, 255, 255}, {214, 220, 228}, {48, 68, 108},   {82, 114, 168},  {96, 102, 112},
     {128, 134, 144}, {234, 236, 240}, {20, 24, 30},    {128, 134, 142}, {226, 229, 234},
     {20, 24, 30},    {255, 255, 255}, {0, 0, 0},       {176, 196, 232}, {52, 92, 170},
     {34, 64, 124},   {120, 128, 140}, {246, 247, 249}, {206, 211, 218}, {252, 252, 238},
     {238, 236, 214}, {52, 58, 68}},
};

constexpr rgb magenta{255, 0, 255};

struct canvas {
  int w, h;
  std::vector<double> px;  // r, g, b in 0..255
  canvas(int width, int height, rgb fill) : w(width), h(height), px(size_t(width) * height * 3) {
    for (int i = 0; i < w * h; ++i)
      px[3 * i] = fill.r, px[3 * i + 1] = fill.g, px[3 * i + 2] = fill.b;
  }
  void blend(int x, int y, rgb c, double a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    a = std::min(a, 1.0);
    double* p = &px[(size_t(y) * w + x) * 3];
    p[0] += (c.r - p[0]) * a, p[1] += (c.g - p[1]) * a, p[2] += (c.b - p[2]) * a;
  }
  void set(int x, int y, rgb c) { blend(x, y, c, 1.0); }
  // Coverage of a shape by 4 x 4 samples per pixel.
  void shape(const std::function<bool(double, double)>& inside, rgb c, double alpha = 1.0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int n = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        blend(x, y, c, alpha * n / 16.0);
      }
  }
  // Every pixel's colour exactly; for keyed corners that must stay exact.
  void each(const std::function<void(int, int)>& f) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f(x, y);
  }
  bool write(const std::string& path) const {
    const int rowbytes = (w * 3 + 3) & ~3;
    std::vector<uint8_t> f(54 + size_t(rowbytes) * h, 0);
    auto put16 = [&](size_t o, uint32_t v) { f[o] = v & 255, f[o + 1] = (v >> 8) & 255; };
    auto put32 = [&](size_t o, uint32_t v) { put16(o, v & 0xFFFF), put16(o + 2, v >> 16); };
    f[0] = 'B', f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(rowbytes * h));
    put32(38, 2835), put32(42, 2835);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double* p = &px[(size_t(y) * w + x) * 3];
        uint8_t* o = &f[54 + size_t(h - 1 - y) * rowbytes + size_t(x) * 3];  // bottom row first
        o[0] = uint8_t(std::lround(std::clamp(p[2], 0.0, 255.0)));
        o[1] = uint8_t(std::lround(std::clamp(p[1], 0.0, 255.0)));
        o[2] = uint8_t(std::lround(std::clamp(p[0], 0.0, 255.0)));
      }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), file) == f.size();
    return std::fclose(file) == 0 && ok;
  }
};

rgb mix(rgb a, rgb b, double t) {
  return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
          int(std::lround(a.b + (b.b - a.b) * t))};
}

bool inroundrect(double x, double y, double x1, double y1, double x2, double y2, double r) {
  if (x < x1 || y < y1 || x > x2 || y > y2) return false;
  const double cx = std::clamp(x, x1 + r, x2 - r), cy = std::clamp(y, y1 + r, y2 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A check box of 13 x 13 over the window colour: white box, grey border,
// an accent tick when on.
canvas checkbox(const palette& p, bool on) {
  canvas c(13, 13, p.window);
  c.shape([](double x, double y) { return inroundrect(x, y, 1, 1, 12, 12, 2); }, p.border);
  c.shape([](double x, double y) { return inroundrect(x, y, 2, 2, 11, 11, 1.5); }, p.edit);
  if (on) {
    auto near = [](double x, double y, double ax, double ay, double bx, double by, double wdt) {
      const double dx = bx - ax, dy = by - ay;
      const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      const double qx = ax + t * dx - x, qy = ay + t * dy - y;
      return qx * qx + qy * qy <= wdt * wdt;
    };
    c.shape(
        [&](double x, double y) {
          return near(x, y, 3.6, 6.8, 5.6, 9.0, 1.05) || near(x, y, 5.6, 9.0, 9.6, 3.8, 1.05);
        },
        p.accent);
  }
  return c;
}

// A radio button of 12 x 12: a white disc in a grey ring, an accent dot
// when on.
canvas radio(const palette& p, bool on) {
  canvas c(12, 12, p.window);
  auto disc = [](double r) {
    return [r](double x, double y) { return (x - 6) * (x - 6) + (y - 6) * (y - 6) <= r * r; };
  };
  c.shape(disc(5.5), p.border);
  c.shape(disc(4.5), p.edit);
  if (on) c.shape(disc(2.6), p.accent);
  return c;
}

// Title buttons of 12 x 12 on magenta: a light rounded square with the
// symbol in the title bar's dark colour; pressed ones darker.
canvas titlebutton(const palette& p, char symbol, bool pressed) {
  canvas c(12, 12, magenta);
  const rgb face = pressed ? mix(p.title1, p.window, 0.45) : mix(p.window, rgb{255, 255, 255}, 0.5);
  const rgb ink = pressed ? rgb{255, 255, 255} : p.title1;
  // Exact magenta must stay outside the button; inside only solid colours.
  c.each([&](int x, int y) {
    if (inroundrect(x + 0.5, y + 0.5, 0, 0, 12, 12, 2.5)) c.set(x, y, face);
  });
  auto box = [&](int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) c.set(x, y, ink);
  };
  switch (symbol) {
    case 'x':
      for (int i = 0; i < 6; ++i) {
        box(3 + i, 3 + i, 3 + i, 3 + i), box(8 - i, 3 + i, 8 - i, 3 + i);
        box(4 + i, 3 + i, 4 + i, 3 + i), box(7 - i, 3 + i, 7 - i, 3 + i);
      }
      break;
    case '_': box(3, 8, 8, 9); break;
    case 'o': box(3, 3, 8, 4), box(3, 3, 3, 8), box(8, 3, 8, 8), box(3, 8, 8, 8); break;
    default:  // "?"
      box(4, 2, 7, 2), box(8, 3, 8, 5), box(3, 3, 3, 3), box(6, 5, 7, 6), box(6, 7, 6, 7),
          box(6, 9, 6, 10);
  }
  return c;
}

// Push buttons of 44 x 22: rounded corners on the key colour (the corner
// pixels keep the exact key), a light face that is flat in its middle rows
// and columns, so stretching it by repeating them shows no bands.
canvas pushbutton(const palette& p, int look) {
  const rgb key{255, 0, 255};
  canvas c(44, 22, key);
  const rgb border = look == 1 ? p.accent : look == 2 ? p.accentdark : p.border;
  const rgb top = look == 2 ? p.face2 : p.face1,
            middle = look == 2 ? mix(p.face2, p.border, 0.25) : mix(p.face1, p.face2, 0.5);
  const rgb bottom = look == 2 ? p.face1 : p.face2;
  c.each([&](int x, int y) {
    const double fx = x + 0.5, fy = y + 0.5;
    if (!inroundrect(fx, fy, 0, 0, 44, 22, 3.5)) return;
    const bool edge = !inroundrect(fx, fy, 1, 1, 43, 21, 2.5);
    rgb face = y < 5    ? mix(top, middle, y / 5.0)
               : y > 16 ? mix(middle, bottom, (y - 16) / 5.0)
                        : middle;
    c.set(x, y, edge ? border : face);
  });
  return c;
}

// The menu highlight strip: the accent's light tint with a thin edge.
canvas menuover(const palette& p) {
  canvas c(40, 17, p.menu);
  c.each([&](int x, int y) {
    const bool edge = x == 0 || y == 0 || x == 39 || y == 16;
    c.set(x, y, edge ? mix(p.selected, p.accent, 0.35) : p.selected);
  });
  return c;
}

std::string triple(rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The palette entry a colour key of the key table names.
bool role(const palette& p, std::string_view name, rgb& out) {
  const struct {
    const char* name;
    rgb colour;
  } roles[] = {
      {"background", p.background},
      {"text", p.text},
      {"desktop", p.desktop},
      {"accent", p.accent},
      {"edittext", p.edittext},
      {"edit", p.edit},
      {"selected", p.selected},
      {"window", p.window},
      {"titletext", p.titletext},
      {"titledim", p.titledim},
      {"title1", p.title1},
      {"title2", p.title2},
      {"inactive1", p.inactive1},
      {"inactive2", p.inactive2},
      {"button", p.button},
      {"buttontext", p.buttontext},
      {"menu", p.menu},
      {"menutext", p.menutext},
      {"disabled", p.disabled},
      {"helpborder", p.helpborder},
      {"help1", p.help1},
      {"help2", p.help2},
      {"tabinactive", mix(p.window, p.border, 0.35)},
  };
  for (const auto& r : roles)
    if (name == r.name) {
      out = r.colour;
      return true;
    }
  return false;
}

// The picture drawn for a bitmap key of the key table.
bool picture(const palette& p, std::string_view key, canvas& out) {
  const struct {
    const char* key;
    std::function<canvas()> draw;
  } pictures[] = {
      {"CheckBox_On", [&] { return checkbox(p, true); }},
      {"CheckBox_Off", [&] { return checkbox(p, false); }},
      {"Radio_On", [&] { return radio(p, true); }},
      {"Radio_Off", [&] { return radio(p, false); }},
      {"Window_Close", [&] { return titlebutton(p, 'x', false); }},
      {"Window_CloseClicked", [&] { return titlebutton(p, 'x', true); }},
      {"Window_Minimize", [&] { return titlebutton(p, '_', false); }},
      {"Window_MinimizeClicked", [&] { return titlebutton(p, '_', true); }},
      {"Window_Maximize", [&] { return titlebutton(p, 'o', false); }},
      {"Window_MaximizeClicked", [&] { return titlebutton(p, 'o', true); }},
      {"Window_DialogTip", [&] { return titlebutton(p, '?', false); }},
      {"Window_DialogTipClicked", [&] { return titlebutton(p, '?', true); }},
      {"Button_Normal", [&] { return pushbutton(p, 0); }},
      {"Button_Over", [&] { return pushbutton(p, 1); }},
      {"Button_Clicked", [&] { return pushbutton(p, 2); }},
      {"Menu_Over", [&] { return menuover(p); }},
  };
  for (const auto& i : pictures)
    if (key == i.key) {
      out = i.draw();
      return true;
    }
  return false;
}

// One skin: every bitmap the key table ships, then skin.ini.
bool writeskin(const palette& p, const std::string& folder) {
  for (const tobra::tskinkey& k : tobra::SkinKeys()) {
    if (!tobra::SkinKeyIsBitmap(k) || *k.shipped == 0) continue;
    canvas c(1, 1, p.window);
    if (!picture(p, k.name, c)) {
      std::fprintf(stderr, "skingen: no picture for %s\n", k.name);
      return false;
    }
    if (!c.write(folder + "/" + k.shipped)) {
      std::fprintf(stderr, "skingen: cannot write %s/%s\n", folder.c_str(), k.shipped);
      return false;
    }
  }
  bool known = true;
  const std::string ini = tobra::ShippedSkinText([&](std::string_view name) {
    rgb c{0, 0, 0};
    if (!role(p, name, c)) {
      std::fprintf(stderr, "skingen: no palette colour %.*s\n", int(name.size()), name.data());
      known = false;
    }
    return triple(c);
  });
  if (!known) return false;
  FILE* f = std::fopen((folder + "/skin.ini").c_str(), "wb");
  if (f == nullptr || std::fwrite(ini.data(), 1, ini.size(), f) != ini.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "skingen: cannot write %s/skin.ini\n", folder.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen skinsfolder\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  for (const palette& p : skins) {
    const std::string folder = root + "/" + p.name;
    mkdir(folder.c_str(), 0755);
    if (!writeskin(p, folder)) return 1;
  }
  return 0;
}
