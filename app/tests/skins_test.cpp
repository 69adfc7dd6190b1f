// The skin loader on the desktop the program brings up: damaged skins fall
// back to the shipped one, bitmaps are checked against their files and
// confined to the skin's folder, and the values of skin.ini reach the
// interface style as they should.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/skins.h"
#include "system/config_keys.h"
#include "app/tests/app_support.h"
#include "platform/core/little_endian.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::ProgramDir;

// A BMP file: 8-bit (a palette of grey levels) or 24-bit, rows bottom-up.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, int32_t bits,
                             const std::function<uint8_t(int, int, int)>& value) {
  const int32_t rowbytes = ((w * (bits / 8)) + 3) & ~3;
  const int32_t offset = bits == 8 ? 54 + 1024 : 54;
  std::vector<uint8_t> f(size_t(offset) + size_t(rowbytes) * h, 0);
  f[0] = 'B', f[1] = 'M';
  StoreLE32(&f[2], uint32_t(f.size()));
  StoreLE32(&f[10], uint32_t(offset));
  StoreLE32(&f[14], 40);
  StoreLE32(&f[18], uint32_t(w));
  StoreLE32(&f[22], uint32_t(h));
  StoreLE16(&f[26], 1);
  StoreLE16(&f[28], uint16_t(bits));
  if (bits == 8)
    for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = uint8_t(i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bits / 8; ++c)
        f[size_t(offset) + size_t(h - 1 - y) * rowbytes + x * (bits / 8) + c] = value(x, y, c);
  return f;
}

uint32_t Pixel(const timagebuffer* image, int32_t x, int32_t y) {
  uint32_t c = 0;
  const uint8_t* p = ImagePixels(image) + (int64_t(y) * image->width + x) * bytesperpixel;
  for (int32_t b = 0; b < bytesperpixel; ++b) c |= uint32_t(p[b]) << (8 * b);
  return c;
}

// A Skins folder of its own holding a copy of the shipped Fresh skin; the
// configuration's Skins and ActiveSkin are put back afterwards.
class SkinLoader : public testing::AppDesktop {
 public:
  fs::path root;
  std::string keptskins, keptactive;
  void SetUp() override {
    AppDesktop::SetUp();
    std::string templ = (fs::temp_directory_path() / "tobra-skins-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    fs::copy(ProgramDir() / "Skins" / "Fresh", root / "Fresh", fs::copy_options::recursive);
    keptskins = tobra::Skins;
    keptactive = ActiveSkin;
    tobra::Skins = root.string();
  }
  void TearDown() override {
    tobra::Skins = keptskins;
    ActiveSkin = keptactive;
    LoadSkin();
    if (!root.empty()) fs::remove_all(root);
    AppDesktop::TearDown();
  }
  // A copy of Fresh whose skin.ini has the given lines appended (a later
  // line does not override: the first match wins, so a replaced key is
  // removed from the copy first).
  fs::path Variant(const std::string& name, const std::vector<std::string>& replaced) {
    const fs::path folder = root / name;
    fs::copy(root / "Fresh", folder, fs::copy_options::recursive);
    std::ifstream in(folder / "skin.ini");
    std::string text, line;
    while (std::getline(in, line)) {
      bool drop = false;
      for (const std::string& r : replaced)
        if (line.rfind(r.substr(0, r.find('=') + 1), 0) == 0) drop = true;
      if (!drop) text += line + "\n";
    }
    for (const std::string& r : replaced) text += r + "\r\n";
    WriteAll(folder / "skin.ini", text);
    return folder;
  }
};

// Every way a skin can be damaged leaves the shipped skin in use, and says
// so; a sound skin is taken as it is.
TEST_F(SkinLoader, DamagedSkinsFallBackToTheShippedOne) {
  struct tcase {
    const char* name;
    std::function<void(SkinLoader&)> make;
    bool taken;
  };
  const std::vector<uint8_t> good = MakeBmp(12, 12, 24, [](int, int, int) { return 77; });
  const tcase cases[] = {
      {"Sound",
       [&](SkinLoader& t) { WriteBytes(t.Variant("Sound", {"Radio_On=r.bmp"}) / "r.bmp", good); },
       true},
      {"NoIni", [](SkinLoader& t) { fs::create_directory(t.root / "NoIni"); }, false},
      {"Missing", [](SkinLoader& t) { t.Variant("Missing", {"Radio_On=gone.bmp"}); }, false},
      {"UpOut", [](SkinLoader& t) { t.Variant("UpOut", {"Radio_On=../Fresh/radio_on.bmp"}); },
       false},
      {"Absolute", [](SkinLoader& t) { t.Variant("Absolute", {"Radio_On=/etc/passwd"}); }, false},
      {"Backslash",
       [](SkinLoader& t) { t.Variant("Backslash", {"Radio_On=..\\Fresh\\radio_on.bmp"}); }, false},
      {"Hidden", [](SkinLoader& t) { t.Variant("Hidden", {"Radio_On=.radio.bmp"}); }, false},
      {"LinkOut",
       [](SkinLoader& t) {
         const fs::path f = t.Variant("LinkOut", {"Radio_On=l.bmp"});
         fs::create_symlink(t.root / "Fresh" / "radio_on.bmp", f / "l.bmp");
       },
       false},
      {"LinkIn",
       [](SkinLoader& t) {
         const fs::path f = t.Variant("LinkIn", {"Radio_On=l.bmp"});
         fs::create_symlink(f / "radio_off.bmp", f / "l.bmp");
       },
       true},
      {"Truncated",
       [&](SkinLoader& t) {
         std::vector<uint8_t> cut = good;
         cut.resize(200);
         WriteBytes(t.Variant("Truncated", {"Radio_On=r.bmp"}) / "r.bmp", cut);
       },
       false},
      {"Oversized",
       [&](SkinLoader& t) {
         std::vector<uint8_t> big = good;
         StoreLE32(&big[18], 16000), StoreLE32(&big[22], 16000);
         WriteBytes(t.Variant("Oversized", {"Radio_On=r.bmp"}) / "r.bmp", big);
       },
       false},
      {"Depth32",
       [&](SkinLoader& t) {
         std::vector<uint8_t> deep = good;
         StoreLE16(&deep[28], 32);
         WriteBytes(t.Variant("Depth32", {"Radio_On=r.bmp"}) / "r.bmp", deep);
       },
       false},
      {"NotAName", [](SkinLoader&) {}, false},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(*this);
    ActiveSkin = std::string(c.name) == "NotAName" ? "../Fresh" : c.name;
    Radio_On = nullptr;
    LoadSkin();
    EXPECT_EQ(ActiveSkin, c.taken ? c.name : "Fresh");
    ASSERT_NE(Radio_On, nullptr) << "a skin is in place whatever happened";
    testing::CloseAllWindows();  // the warning's box
  }
}

// With the shipped skin gone too, a run-time load keeps the look it has.
TEST_F(SkinLoader, WithoutAnyUsableSkinTheCurrentLookStays) {
  fs::remove_all(root / "Fresh");
  const timagebuffer* radio = Radio_On;
  const uint32_t window = Window_Color;
  ActiveSkin = "Nothing";
  LoadSkin();
  EXPECT_EQ(Radio_On, radio);
  EXPECT_EQ(Window_Color, window);
  testing::CloseAllWindows();
}

// The value rules of skin.ini.
TEST_F(SkinLoader, ValuesReachTheInterfaceStyleByTheirRules) {
  Variant("Edge", {"DialogStyle=0", "Tab_Select=0", "Tab_SelectLow=12", "Tab_FillColor=300,0,0",
                   "BackgroundColor=300,0,0", "Window_TitleBackground=0,0,0",
                   "Window_ButtonTransparent=-1,0,0", "Button_Shadow=16", "Window_SizeLeft=2"});
  const int32_t ordinary = OpenWindow(100, 100, 300, 300, "Ordinary", wfclose);
  const int32_t fixed = OpenWindow(100, 100, 300, 300, "Fixed", wfclose | wffixed);
  const int32_t left = windows[ordinary].x1, fixedleft = windows[fixed].x1;
  ActiveSkin = "Edge";
  LoadSkin();
  ASSERT_EQ(ActiveSkin, "Edge");
  EXPECT_EQ(DialogStyle, 1);
  EXPECT_EQ(Tab_Select, screendepth == 8 ? 40 : 30);
  EXPECT_EQ(Tab_SelectLow, 12);
  EXPECT_EQ(Tab_FillColor, rgbtocolor(44, 0, 0)) << "plain colours keep the low byte";
  EXPECT_EQ(BackgroundColor, rgbtocolor(255, 0, 0)) << "adjusted colours are clamped";
  EXPECT_TRUE(Window_HasTitleBackground);
  EXPECT_EQ(Window_TitleBackground, rgbtocolor(0, 0, 0));
  // Each title button is transparent where it has its own corner colour.
  ASSERT_NE(Window_Close.image, nullptr);
  EXPECT_EQ(Window_Close.key, Pixel(Window_Close.image, 0, Window_Close.image->height - 1));
  EXPECT_EQ(Button_OuterShadow, 5);
  EXPECT_EQ(windows[ordinary].x1, left - 2) << "the inside stays where it was";
  EXPECT_EQ(windows[fixed].x1, fixedleft);

  Variant("Plain", {"Window_TitleBackground=", "Window_ButtonTransparent=255,0,255"});
  ActiveSkin = "Plain";
  LoadSkin();
  EXPECT_FALSE(Window_HasTitleBackground);
  EXPECT_EQ(Window_Close.key, rgbtocolor(255, 0, 255));
  EXPECT_EQ(windows[ordinary].x1, left) << "back to the shipped frame";
}

// The shipped skins are written from the key table the loader walks: every
// key in the table's order and section, and a file for every bitmap the
// table ships.
TEST(SkinKeys, TheShippedSkinsHoldEveryKeyOfTheTable) {
  for (const char* skin : {"Fresh", "Graphite"}) {
    const fs::path folder = ProgramDir() / "Skins" / skin;
    std::ifstream in(folder / "skin.ini");
    ASSERT_TRUE(in) << skin;
    std::vector<std::string> written, want;
    std::string line, section;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line[0] == '[') section = line;
      else written.push_back(section + line.substr(0, line.find('=')));
    }
    for (const tskinkey& k : SkinKeys()) {
      want.push_back(std::string(k.section) + k.name);
      if (SkinKeyIsBitmap(k) && *k.shipped != 0) {
        EXPECT_TRUE(fs::exists(folder / k.shipped)) << skin << " " << k.shipped;
      }
    }
    EXPECT_EQ(written, want) << skin;
  }
}

TEST(SkinColours, VariantsShiftAndClamp) {
  const int32_t kept = ActiveSkinColor;
  struct {
    int32_t variant, r, g, b, er, eg, eb;
  } const rows[] = {{10, 10, 200, 250, 0, 184, 234}, {9, 250, 0, 10, 255, 16, 26},
                    {2, 1, 2, 3, 17, 2, 3},          {7, 1, 2, 3, 17, 2, 19},
                    {11, 30, 60, 91, 60, 60, 60},    {1, 300, -5, 3, 255, 0, 3}};
  for (const auto& row : rows) {
    ActiveSkinColor = row.variant;
    int32_t r = row.r, g = row.g, b = row.b;
    TintSkinColor(r, g, b);
    EXPECT_EQ(r, row.er) << row.variant;
    EXPECT_EQ(g, row.eg) << row.variant;
    EXPECT_EQ(b, row.eb) << row.variant;
  }
  ActiveSkinColor = kept;
}

// The BMP reader checks every size against the bytes it has.
TEST_F(SkinLoader, BitmapsAreReadOnlyWhenEverySizeFits) {
  // 8-bit through the palette, 3 x 2 with padded rows; the first stored
  // row is the bottom one and its first pixel the corner colour.
  const auto grey = MakeBmp(3, 2, 8, [](int x, int y, int) { return uint8_t(10 * x + 100 * y); });
  timagebuffer* image = DecodeBMP(grey.data(), grey.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(Pixel(image, 2, 1), rgbtocolor(120, 120, 120));
  EXPECT_EQ(bmpcornercolor, rgbtocolor(100, 100, 100));
  FreeInterfaceImage(image);
  const auto colour = MakeBmp(5, 3, 24, [](int x, int y, int c) {
    return uint8_t(c == 0 ? x : c == 1 ? y : 200);  // blue, green, red
  });
  image = DecodeBMP(colour.data(), colour.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Pixel(image, 4, 2), rgbtocolor(200, 2, 4));
  FreeInterfaceImage(image);

  struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } const damaged[] = {
      {"short header", [](auto& f) { f.resize(40); }},
      {"not BM", [](auto& f) { f[0] = 'X'; }},
      {"compressed", [](auto& f) { StoreLE32(&f[30], 1); }},
      {"32 bits", [](auto& f) { StoreLE16(&f[28], 32); }},
      {"width 0", [](auto& f) { StoreLE32(&f[18], 0); }},
      {"top-down", [](auto& f) { StoreLE32(&f[22], uint32_t(-3)); }},
      {"wider than the file", [](auto& f) { StoreLE32(&f[18], 6); }},
      {"16001 wide", [](auto& f) { StoreLE32(&f[18], 16001); }},
      {"taller than the file", [](auto& f) { StoreLE32(&f[22], 4); }},
      {"data offset past the end", [](auto& f) { StoreLE32(&f[10], 0x7FFFFFF0); }},
      {"data offset inside the header", [](auto& f) { StoreLE32(&f[10], 20); }},
      {"last row cut", [](auto& f) { f.pop_back(); }},
  };
  for (const auto& d : damaged) {
    std::vector<uint8_t> f = colour;
    d.damage(f);
    EXPECT_EQ(DecodeBMP(f.data(), f.size()), nullptr) << d.what;
  }
  // An 8-bit file shorter than its palette.
  std::vector<uint8_t> f = grey;
  f.resize(54 + 500);
  EXPECT_EQ(DecodeBMP(f.data(), f.size()), nullptr);
}

TEST_F(SkinLoader, TheListHoldsFoldersWithASkinDefinition) {
  fs::create_directory(root / "Empty");
  WriteAll(root / "plain.ini", "x=1\n");
  for (int i = 0; i < 100; ++i) {
    const fs::path f = root / ("S" + std::to_string(100 + i));
    fs::create_directory(f);
    WriteAll(f / "skin.ini", "DialogStyle=1\n");
  }
  init_skins();
  EXPECT_EQ(SkinList.size(), size_t(maxskins));
  EXPECT_TRUE(std::is_sorted(SkinList.begin(), SkinList.end()));
  EXPECT_EQ(std::count(SkinList.begin(), SkinList.end(), "Empty"), 0);
}

// The radio button shows its mark with the skin's bitmaps and with the
// built-in ones: the middle of an on mark differs from an off one.
TEST_F(SkinLoader, RadioButtonsShowTheirMarkWithAndWithoutASkin) {
  auto middle = [](bool on) {
    bar(0, 0, 40, 40, Window_Color);
    DrawRadioButton(10, 10, "", on, 0);
    return getpixel(15, 15);
  };
  ActiveSkin = "Fresh";
  LoadSkin();
  ASSERT_NE(Radio_On, nullptr);
  EXPECT_NE(middle(true), middle(false)) << "skinned";
  const timagebuffer *on = Radio_On, *off = Radio_Off;
  Radio_On = Radio_Off = nullptr;
  ASSERT_NE(interfaceimages[imageradioon], nullptr);
  EXPECT_NE(middle(true), middle(false)) << "built in";
  Radio_On = on, Radio_Off = off;
}

}  // namespace
}  // namespace tobra
