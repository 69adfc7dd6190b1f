// The bitmap module through the host, cross-checked with netpbm's ppmtobmp
// and bmptoppm and with ImageMagick's bitmap versions.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/bmp/bmp.h"
#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/host.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

void Le(std::vector<uint8_t>& out, uint32_t v, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A file of a 40-byte info header; masks and rows follow it.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h, int32_t bits, uint32_t compression,
                               uint32_t dataoffset) {
  std::vector<uint8_t> f{'B', 'M'};
  Le(f, 0, 4), Le(f, 0, 4), Le(f, dataoffset, 4), Le(f, 40, 4);
  Le(f, uint32_t(w), 4), Le(f, uint32_t(h), 4), Le(f, 1, 2), Le(f, uint32_t(bits), 2);
  Le(f, compression, 4);
  for (int32_t i = 0; i < 5; ++i) Le(f, 0, 4);
  return f;
}

class BmpTest : public testing::FormatModuleFixture {
 protected:
  BmpTest() : FormatModuleFixture("picture.bmp") {}
  bool Save(int32_t image, const std::string& file, int32_t option) {
    return FormatModuleFixture::Save(image, file, 9, {{0, option}});
  }
};

TEST_F(BmpTest, TheDescriptorAndItsSevenKindsAreOffered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Microsoft Bitmap");
  EXPECT_EQ(f.extensions, "*.bmp,dib");
  EXPECT_EQ(f.flags, 0x180B);
  const int32_t image = CreateImage(100, 100, "x", 72.0f, 3, 1);
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopparams;
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  ASSERT_EQ(plugininfo.paramcount, 9);
  // The caption, a tab to 95 in the second style, the size in kB.
  const tplgstring31& c = plugininfo.params[4].caption;
  EXPECT_EQ(std::string(c.text, c.length), std::string("RGB 8-bit\x07\x09\x5F") + "29 kB\x06");
  EXPECT_EQ(plugininfo.params[0].values[2].i, 5) << "without an optimized picture RGB is chosen";
}

// In the options dialog every kind's text ends before the size column the
// module tabs to (95), shortened with "..." where it would run into it.
TEST_F(BmpTest, OptionCaptionsEndBeforeTheSizeColumn) {
  const int32_t image = CreateImage(100, 100, "x", 72.0f, 3, 1);
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopparams;
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  ASSERT_EQ(plugininfo.paramcount, 9);
  static bool started = false;
  if (!started) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    started = true;
  }
  SDL_Surface* screen = SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
  ASSERT_NE(screen, nullptr) << SDL_GetError();
  InstallTestScreen(screen);
  ASSERT_TRUE(LoadTestFont());
  SetDefaultInterfaceStyle();
  SetDesktopGeometry(640, 480);
  ResetWindowTable();
  const int32_t w = OpenWindow(10, 10, 240, 260, "Microsoft Bitmap", wfclose);
  ASSERT_NE(w, 0);
  toptioncolumns columns{};
  columns.radio = columns.check = 35;
  columns.line1 = 5, columns.line2 = 198;
  BeginControls();
  AddOptionRows(plugininfo, 5, columns);
  EndControls(w);
  std::vector<std::string> captions;
  WalkShownControls(w, [&](const tcontrolheader& h, const trect&) {
    if (h.kind != ckradio) return;
    ReadListLong();
    ReadListPointer();
    captions.push_back(ReadListString());
  });
  ASSERT_EQ(captions.size(), 7u);
  for (const std::string& c : captions) {
    const std::string text = c.substr(0, c.find_first_of("\x07\x09"));
    EXPECT_LE(TextWidth(text), 95 - 4) << c;
    EXPECT_NE(c.find("\x09\x5F"), std::string::npos) << "the column stays: " << c;
    EXPECT_NE(c.find(" kB\x06"), std::string::npos) << c;
  }
  EXPECT_EQ(captions[0].substr(0, captions[0].find('\x07')), "16 colors") << "one that fits stays";
  EXPECT_EQ(captions[5].substr(0, 3), "RGB");
  EXPECT_NE(captions[5].find("...\x07"), std::string::npos) << captions[5];
  DrawWindow(w);
  ResetWindowTable();
  screensurface = nullptr;
}

TEST_F(BmpTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  const int32_t w = 13, h = 5;
  std::vector<uint8_t> rgb = NoisePixels(w * h, 17);
  std::vector<uint8_t> few(rgb.size());
  for (size_t i = 0; i < few.size(); ++i) few[i] = uint8_t((rgb[i / 3 * 3] >> 5) * 36);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  WriteBytes(Path("few.ppm"), testing::PpmBytes(w, h, few));
  const struct {
    const char* maker;
    const char* command;
  } cases[] = {
      {"ppmtobmp 24-bit", "ppmtobmp -bpp 24 %s/noise.ppm > %s/out.bmp"},
      {"ppmtobmp 8-bit", "ppmtobmp -bpp 8 %s/few.ppm > %s/out.bmp"},
      {"ppmtobmp 4-bit", "ppmtobmp -bpp 4 %s/few.ppm > %s/out.bmp"},
      {"ImageMagick V3", "convert %s/noise.ppm BMP3:%s/out.bmp"},
      {"ImageMagick V5 palette", "convert %s/few.ppm -type Palette BMP:%s/out.bmp"},
      {"ImageMagick 5-6-5", "convert %s/noise.ppm -define bmp:subtype=RGB565 BMP:%s/out.bmp"},
      {"ImageMagick 5-5-5", "convert %s/noise.ppm -define bmp:subtype=RGB555 BMP:%s/out.bmp"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Peer(c.command)) << c.maker;
    ASSERT_TRUE(Shell("convert " + Path("out.bmp") + " -depth 8 " + Path("ref.ppm"))) << c.maker;
    int32_t rw = 0, rh = 0;
    const std::vector<uint8_t> want = PpmPixels(Path("ref.ppm"), rw, rh);
    ASSERT_EQ(want.size(), rgb.size()) << c.maker;
    const int32_t image = Open("out.bmp");
    ASSERT_NE(image, 0) << c.maker << " " << Message();
    const std::vector<uint8_t> got = testing::LayerPixels(image);
    for (int32_t i = 0; i < w * h; ++i) {
      for (int32_t k = 0; k < 3; ++k)
        ASSERT_NEAR(got[size_t(i) * 4 + k], want[size_t(i) * 3 + k], 1) << c.maker << " " << i;
      ASSERT_EQ(got[size_t(i) * 4 + 3], 0) << c.maker << " " << i;
    }
    DestroyImage(image);
  }
}

TEST_F(BmpTest, RowOrderAlphaAndPlainSixteenBitsReadAsTheFormatSays) {
  // A top-down file (negative height): the first row is the top one.
  std::vector<uint8_t> f = BmpHeader(1, -2, 24, 0, 54);
  for (uint8_t b : {3, 2, 1, 0, 6, 5, 4, 0}) f.push_back(b);
  int32_t image = OpenBytes(f);
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
  DestroyImage(image);
  // 32 bits whose fourth bytes are all 0: opaque, not invisible; with one
  // alpha set, the alpha counts.
  for (const uint8_t second : {0, 128}) {
    f = BmpHeader(2, 1, 32, 0, 54);
    for (const uint8_t b : std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, second}) f.push_back(b);
    image = OpenBytes(f);
    ASSERT_NE(image, 0);
    const std::vector<uint8_t> got = testing::LayerPixels(image);
    EXPECT_EQ(got[3], second ? 255 : 0) << int(second);
    EXPECT_EQ(got[7], second ? 127 : 0) << int(second);
    DestroyImage(image);
  }
  // 16 bits without bit fields are 5-5-5: 0x7FFF white, 0x7C00 red.
  f = BmpHeader(2, 1, 16, 0, 54);
  for (uint8_t b : {0xFF, 0x7F, 0x00, 0x7C}) f.push_back(b);
  image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{255, 255, 255, 0, 255, 0, 0, 0}));
  DestroyImage(image);
  // Bit fields 5-6-5 after the 40-byte header: 0x07E0 is full green.
  f = BmpHeader(2, 1, 16, 3, 66);
  Le(f, 0xF800, 4), Le(f, 0x07E0, 4), Le(f, 0x001F, 4);
  for (uint8_t b : {0xE0, 0x07, 0x1F, 0x00}) f.push_back(b);
  image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 255, 0}));
}

TEST_F(BmpTest, BadFilesAreRefusedBeforeAnyLayer) {
  std::vector<uint8_t> notbm = BmpHeader(1, 1, 24, 0, 54);
  notbm[0] = 'X';
  std::vector<uint8_t> core = BmpHeader(1, 1, 24, 0, 54);
  core[14] = 12;  // a header too short to hold the fields read
  const char* sides = "Image dimensions are out of range (1 to 16000 pixels).";
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short", {'B', 'M', 0}, "Cannot open file, it is probably corrupted."},
      {"signature", notbm, "File has unsupported format of Microsoft Bitmap."},
      {"core header", core, "File has unsupported format of Microsoft Bitmap."},
      {"RLE8", BmpHeader(1, 1, 8, 1, 54), "Unknown BMP compression type (1), cannot continue."},
      {"RLE4", BmpHeader(1, 1, 4, 2, 54), "Unknown BMP compression type (2), cannot continue."},
      {"1 bit", BmpHeader(1, 1, 1, 0, 54),
       "There are only 4,8,15,16,24,32 bit colors supported in BMP format (1)."},
      {"width 0", BmpHeader(0, 1, 24, 0, 54), sides},
      {"width 16001", BmpHeader(16001, 1, 24, 0, 54), sides},
      {"rows missing", BmpHeader(4, 4, 24, 0, 54), "Error while loading data from file."},
      {"data offset past the end", BmpHeader(1, 1, 24, 0, 1u << 30),
       "Error while loading data from file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_EQ(images[i].layercount, 0) << i;
}

TEST_F(BmpTest, EachKindIsWrittenAndReadBack) {
  const int32_t w = 5, h = 3;
  std::vector<uint8_t> rgba;
  const std::vector<uint8_t> noise = NoisePixels(w * h, 23);
  for (int32_t i = 0; i < w * h; ++i) {
    rgba.insert(rgba.end(), noise.begin() + i * 3, noise.begin() + i * 3 + 3);
    rgba.push_back(uint8_t(i * 17));
  }
  const int32_t image = testing::MergedRgbImage(w, h, rgba, 96.0f);
  for (const int32_t option : {3, 4, 5, 6, 7}) {
    ASSERT_TRUE(Save(image, "ours.bmp", option)) << option << " " << Message();
    EXPECT_EQ(images[image].modified, 0);
    images[image].modified = 1;
    const std::vector<uint8_t> bytes = ReadBytes(Path("ours.bmp"));
    const int32_t bits = option <= 4 ? 16 : option == 7 ? 32 : 24;
    const size_t rowlength = (size_t(w) * bits / 8 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), 54 + rowlength * h) << option;
    EXPECT_EQ(bytes[28], bits);
    EXPECT_EQ(bytes[38] | bytes[39] << 8, 3780) << "96 dots per inch";
    // The peer reads what we wrote.
    ASSERT_TRUE(Shell("bmptoppm " + Path("ours.bmp") + " > " + Path("back.ppm"))) << option;
    const int32_t back = Open("ours.bmp");
    ASSERT_NE(back, 0) << option;
    const std::vector<uint8_t> got = testing::LayerPixels(back);
    for (int32_t i = 0; i < w * h; ++i)
      for (int32_t k = 0; k < 3; ++k) {
        const uint8_t v = rgba[size_t(i) * 4 + k], g = got[size_t(i) * 4 + k];
        if (option == 3) {
          EXPECT_EQ(g, ((v * 31 + 127) / 255 * 255 + 15) / 31) << i;
        } else if (option == 5 || option == 7) {
          EXPECT_EQ(g, v) << option << " " << i;
        } else {
          EXPECT_NEAR(g, v, 9) << option << " " << i;
        }
      }
    if (option == 6) {
      for (size_t i = 54; i < bytes.size(); ++i) {
        if ((i - 54) % rowlength < size_t(w) * 3) { EXPECT_EQ(bytes[i] % 8, 0) << i; }
      }
    }
    for (int32_t i = 0; i < w * h; ++i)
      EXPECT_EQ(got[size_t(i) * 4 + 3], option == 7 ? rgba[size_t(i) * 4 + 3] : 0) << option;
    DestroyImage(back);
  }
}

TEST_F(BmpTest, PaletteKindsComeFromTheOptimizedPicture) {
  const int32_t w = 3, h = 2;
  const int32_t image = CreateImage(w, h, "web", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  EXPECT_FALSE(Save(image, "p.bmp", 2));
  EXPECT_EQ(messagequeue.back(),
            "You have to generate optimized image without slices before saving.");
  timage& img = images[image];
  const std::vector<uint8_t> indexes{0, 16, 5, 9, 1, 2};
  testing::GiveOptimizedPicture(image, {}, notransparentindex, indexes);
  toptimizesettings& o = img.slices[0].settings;
  EXPECT_FALSE(Save(image, "p.bmp", 2));
  EXPECT_EQ(messagequeue.back(), "Colormap table is missing in optimized image.");
  o.palettesize = 17;
  for (int32_t i = 0; i < 17; ++i) o.colortable[i] = {uint8_t(i * 15), uint8_t(i), 200, 0};
  EXPECT_FALSE(Save(image, "p4.bmp", 1));
  EXPECT_EQ(messagequeue.back(), "Cannot save, optimized image has more than 16 colors.");
  EXPECT_FALSE(std::ifstream(Path("p4.bmp")).good());
  o.transparentindex = 3;
  EXPECT_FALSE(Save(image, "p.bmp", 2));
  EXPECT_EQ(messagequeue.back(), "BMP format cannot handle 8-bit transparency.");
  o.transparentindex = notransparentindex;
  ASSERT_TRUE(Save(image, "p.bmp", 2)) << Message();
  const std::vector<uint8_t> bytes = ReadBytes(Path("p.bmp"));
  ASSERT_EQ(bytes.size(), 54u + 1024 + 4 * 2);
  EXPECT_EQ(bytes[10] | bytes[11] << 8, 1078);
  ASSERT_TRUE(Shell("bmptoppm " + Path("p.bmp") + " > " + Path("p.ppm")));
  int32_t rw = 0, rh = 0;
  std::vector<uint8_t> want;
  for (uint8_t i : indexes) want.insert(want.end(), {o.colortable[i].r, o.colortable[i].g, 200});
  EXPECT_EQ(PpmPixels(Path("p.ppm"), rw, rh), want);
  o.palettesize = 16;
  img.modified = 1;
  const std::vector<uint8_t> four{0, 15, 5, 9, 1, 2};
  for (int32_t y = 0; y < h; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, w - 1, img.optimdata, &four[size_t(y) * w]), 1);
  ASSERT_TRUE(Save(image, "p4.bmp", 1));
  ASSERT_TRUE(Shell("bmptoppm " + Path("p4.bmp") + " > " + Path("p4.ppm")));
  want.clear();
  for (uint8_t i : four) want.insert(want.end(), {o.colortable[i].r, o.colortable[i].g, 200});
  EXPECT_EQ(PpmPixels(Path("p4.ppm"), rw, rh), want);
}

TEST_F(BmpTest, TheDitherPatternsHoldEveryValueOnce) {
  for (const bool green : {false, true}) {
    // A value whose fraction f is k reaches the upper level on the cells
    // whose pattern value is below k: exactly k of the 256.
    for (const int32_t value : {1, 100, 200, 254}) {
      const int32_t f = 31 * value % 256, c = 31 * value / 256;
      int32_t upper = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) upper += DitherLevel(uint8_t(value), x, y, green) == c + 1;
      EXPECT_EQ(upper, f) << green << " " << value;
    }
  }
  // 255 is level 30 with the fraction 225: up on the first cell (23), not
  // on the second (233).
  EXPECT_EQ(DitherLevel(255, 0, 0, false), 31);
  EXPECT_EQ(DitherLevel(255, 1, 0, false), 30);
}

}  // namespace
}  // namespace tobra
