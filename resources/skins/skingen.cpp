// The desktop background (BackgroundColor) also surrounds the document
// windows' canvases and carries their status texts in TextColor: both
// skins keep it light enough for those texts to read (contrast above 4.5).
//
// Writes the shipped skins into Skins/<name>/: skin.ini with every key the
// skin loader reads, and the 24-bit BMP files it names. Two skins come from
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
#include <vector>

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

std::string skinini(const palette& p) {
  std::string s = "[Skin]\r\n";
  auto key = [&](const char* k, const std::string& v) { s += std::string(k) + "=" + v + "\r\n"; };
  key("DialogStyle", "1");
  key("TextureStyle", "0");
  for (const char* k : {"BackgroundTexture", "Window_Texture", "Button_Texture", "Menu_Texture"})
    key(k, "");
  s += "\r\n[Colors]\r\n";
  key("BackgroundColor", triple(p.background));
  key("TextColor", triple(p.text));
  key("DesktopColor", triple(p.desktop));
  key("ActiveObject", triple(p.accent));
  key("ActiveObjectBorder", "1");
  key("EditColor", triple(p.edittext));
  key("EditBackground", triple(p.edit));
  key("EditSelected", triple(p.selected));
  key("EditRoundedCorners", "FALSE");
  s += "\r\n[Window]\r\n";
  key("Window_ButtonTransparent", "255,0,255");
  key("Window_Close", "close.bmp");
  key("Window_Minimize", "minimize.bmp");
  key("Window_Maximize", "maximize.bmp");
  key("Window_DialogTip", "tip.bmp");
  key("Window_CloseClicked", "close_down.bmp");
  key("Window_MinimizeClicked", "minimize_down.bmp");
  key("Window_MaximizeClicked", "maximize_down.bmp");
  key("Window_DialogTipClicked", "tip_down.bmp");
  for (const char* k : {"Window_CloseButton", "Window_MinimizeButton", "Window_MaximizeButton",
                        "Window_CloseButtonDisabled", "Window_MinimizeButtonDisabled",
                        "Window_MaximizeButtonDisabled"})
    key(k, "");
  for (const char* k : {"Window_CloseArea", "Window_MinimizeArea", "Window_MaximizeArea",
                        "Window_MoveArea", "Window_ResizeTop", "Window_ResizeLeft",
                        "Window_ResizeLeftTop", "Window_ResizeLeftBottom", "Window_ResizeRight",
                        "Window_ResizeRightTop", "Window_ResizeRightBottom", "Window_ResizeBottom"})
    key(k, "0,0,0,0");
  key("Shadow_Color", "0,0,0");
  for (const char* k : {"Shadow_BottomLeft", "Shadow_Bottom", "Shadow_BottomRight", "Shadow_Right",
                        "Shadow_TopRight"})
    key(k, "");
  key("Window_Color", triple(p.window));
  key("Window_TextColor", triple(p.text));
  key("Window_TitleColor", triple(p.titletext));
  key("Window_TitleDimColor", triple(p.titledim));
  key("Window_TitleShadowColor", "0,0,0");
  key("Window_TitleShadow", "FALSE");
  key("Window_TitleBackground", "");
  key("Window_TitlePosition", "0");
  key("Window_TitleLeft", "0");
  key("Window_TitleRight", "0");
  key("Window_TitleLeftTool", "0");
  key("Window_TitleRightTool", "0");
  key("Window_TitleCenter", "FALSE");
  key("Window_TitleLight", "15");
  key("Window_TitleBackgroundBitmap", "");
  key("Window_TitleBarColor1", triple(p.title1));
  key("Window_TitleBarColor2", triple(p.title2));
  key("Window_TitleBarInactiveColor1", triple(p.inactive1));
  key("Window_TitleBarInactiveColor2", triple(p.inactive2));
  s += "\r\n[Buttons]\r\n";
  key("Button_Normal", "button.bmp");
  key("Button_Clicked", "button_down.bmp");
  key("Button_Over", "button_over.bmp");
  for (const char* k : {"Button_SmallNormal", "Button_SmallClicked", "Button_SmallOver"})
    key(k, "");
  key("Button_Color", triple(p.button));
  key("Button_TextColor", triple(p.buttontext));
  key("Button_Shadow", "16");
  key("Button_MouseOver", "TRUE");
  key("Button_OverSize", "0");
  s += "\r\n[Menus]\r\n";
  key("Menu_Color", triple(p.menu));
  key("Menu_TextColor", triple(p.menutext));
  key("Menu_TextDisabled", triple(p.disabled));
  key("Menu_UseButtonHilight", "FALSE");
  key("Menu_ItemHilight", "0");
  key("Menu_Over", "menu_over.bmp");
  key("Menu_OverTextColor", triple(p.menutext));
  key("Menu_Lighten", "50,25,12");
  key("Menu_Darken", "50,25,12");
  key("Window_Lighten", "60,30,15");
  key("Window_Darken", "60,30,15");
  key("Button_Lighten", "50,25,12");
  key("Button_Darken", "50,25,12");
  key("Button_Highlight", "0");
  key("Help_BorderColor", triple(p.helpborder));
  key("Help_BackgroundColor1", triple(p.help1));
  key("Help_BackgroundColor2", triple(p.help2));
  s += "\r\n[Controls]\r\n";
  key("CheckBox_On", "check_on.bmp");
  key("CheckBox_Off", "check_off.bmp");
  key("Radio_On", "radio_on.bmp");
  key("Radio_Off", "radio_off.bmp");
  for (const char* k : {"EditBox", "EditBox_Slider", "Menu_Select", "Menu_SelectEx"}) key(k, "");
  key("Menu_SelectOffset", "0");
  for (const char* k : {"Window_Title", "Window_TitleDim", "Window_TitleTool",
                        "Window_TitleToolDim", "Window_TitleDock"})
    key(k, "");
  for (const char* k : {"Window_SizeTop", "Window_SizeLeft", "Window_SizeRight",
                        "Window_SizeBottom", "Window_TitleRepeatArea1", "Window_TitleRepeatArea2"})
    key(k, "0");
  for (const char* k :
       {"Window_Left", "Window_Right", "Window_Bottom", "Window_Bottom2", "Window_Top"})
    key(k, "");
  key("ScrollBar_NoDecoration", "FALSE");
  key("ScrollBar_HideEmpty", "FALSE");
  for (const char* k : {"ScrollBarH_Left", "ScrollBarH_LeftEmpty", "ScrollBarH_Knob",
                        "ScrollBarH_RightEmpty", "ScrollBarH_Right", "ScrollBarV_Top",
                        "ScrollBarV_TopEmpty", "ScrollBarV_Knob", "ScrollBarV_BottomEmpty",
                        "ScrollBarV_Bottom", "Tab_Background", "Tab_Active", "Tab_Inactive"})
    key(k, "");
  key("Tab_RelativeSize", "0");
  key("Tab_TitlePosition", "0");
  key("Tab_FillBottom", "FALSE");
  key("Tab_FillColor", triple(p.window));
  key("Tab_InactiveColor", triple(mix(p.window, p.border, 0.35)));
  key("Tab_Select", "0");
  key("Tab_SelectLow", "0");
  key("Tab_Native", "FALSE");
  key("Progress_State", "");
  key("Progress_Background", "");
  key("Progress_Color", triple(p.accent));
  key("Progress_BackgroundColor", triple(p.edit));
  key("Progress_Animate", "FALSE");
  key("Progress_AnimateRepeat", "0");
  return s;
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
    struct item {
      const char* file;
      canvas picture;
    };
    const item items[] = {
        {"check_on.bmp", checkbox(p, true)},
        {"check_off.bmp", checkbox(p, false)},
        {"radio_on.bmp", radio(p, true)},
        {"radio_off.bmp", radio(p, false)},
        {"close.bmp", titlebutton(p, 'x', false)},
        {"close_down.bmp", titlebutton(p, 'x', true)},
        {"minimize.bmp", titlebutton(p, '_', false)},
        {"minimize_down.bmp", titlebutton(p, '_', true)},
        {"maximize.bmp", titlebutton(p, 'o', false)},
        {"maximize_down.bmp", titlebutton(p, 'o', true)},
        {"tip.bmp", titlebutton(p, '?', false)},
        {"tip_down.bmp", titlebutton(p, '?', true)},
        {"button.bmp", pushbutton(p, 0)},
        {"button_over.bmp", pushbutton(p, 1)},
        {"button_down.bmp", pushbutton(p, 2)},
        {"menu_over.bmp", menuover(p)},
    };
    for (const item& i : items)
      if (!i.picture.write(folder + "/" + i.file)) {
        std::fprintf(stderr, "skingen: cannot write %s/%s\n", folder.c_str(), i.file);
        return 1;
      }
    const std::string ini = skinini(p);
    FILE* f = std::fopen((folder + "/skin.ini").c_str(), "wb");
    if (f == nullptr || std::fwrite(ini.data(), 1, ini.size(), f) != ini.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "skingen: cannot write %s/skin.ini\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
