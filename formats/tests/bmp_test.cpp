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

// Appends the low `bytes` bytes of v, lowest first, so 0x07E0 in two bytes becomes E0 07. Bits
// above the count are dropped, and a negative side cast to uint32_t goes out in two's complement,
// which is how a top-down height is made.
void Le(std::vector<uint8_t>& out, uint32_t v, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A file of a 40-byte info header; masks and rows follow it.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h, int32_t bits, uint32_t compression,
                               uint32_t dataoffset) {
  // The pushes below follow the order of the file, so their places are fixed: data offset at byte
  // 10, header size at 14, sides at 18 and 22, planes at 26, depth at 28, compression at 30. The
  // tests index into files by these numbers, so a field added or widened here shifts them all.
  std::vector<uint8_t> f{'B', 'M'};
  // The file size stays 0, and the tests still expect such files to open, so the reader must not
  // depend on it.
  Le(f, 0, 4), Le(f, 0, 4), Le(f, dataoffset, 4), Le(f, 40, 4);
  Le(f, uint32_t(w), 4), Le(f, uint32_t(h), 4), Le(f, 1, 2), Le(f, uint32_t(bits), 2);
  Le(f, compression, 4);
  // Five zero fields (image size, two resolutions, two color counts) complete the 40 bytes, and
  // the result is 54 bytes long. That is why a file without masks or palette gives 54 as its data
  // offset.
  for (int32_t i = 0; i < 5; ++i) Le(f, 0, 4);
  return f;
}

class BmpTest : public testing::FormatModuleFixture {
 protected:
  BmpTest() : FormatModuleFixture("picture.bmp") {}
  // The options the module offers for the image (the run lock held).
  void QueryOptions(int32_t image) {
    // The parameters of an earlier run are dropped first, then the request goes into the shared
    // plugininfo and runnernumber, which the module answers in place. Because these are globals,
    // the caller has to hold the run lock until it has finished reading the answer.
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopparams;
    runnernumber = filters[format]->number;
    runplugin(filters[format]->id);
  }
  // Option numbers count from 1 in the order of the offered kinds: 1 and 2 are the palette kinds,
  // 3 and 4 have 16 bits, 5 and 6 have 24, 7 has 32. The 9 matches the parameter count the module
  // reports.
  bool Save(int32_t image, const std::string& file, int32_t option) {
    return FormatModuleFixture::Save(image, file, 9, {{0, option}});
  }
};

TEST_F(BmpTest, TheDescriptorAndItsSevenKindsAreOffered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Microsoft Bitmap");
  EXPECT_EQ(f.extensions, "*.bmp,dib");
  EXPECT_EQ(f.flags, 0x180B);
  auto lock = PluginRunLock();
  QueryOptions(CreateImage(100, 100, "x", 72.0f, 3, 1));
  // The seven kinds come first, as parameters 0 to 6. Parameter 8 is the run-length switch that a
  // later test turns on.
  ASSERT_EQ(plugininfo.paramcount, 9);
  // The caption, a tab to 95 in the second style, the size in kB.
  const tplgstring31& c = plugininfo.params[4].caption;
  // The literal is split because a hex escape takes every hex digit that follows: "\x5F29" would
  // be read as one escape. The size is 100 * 100 * 3 + 54 = 30054 bytes, which is 29 whole kB.
  EXPECT_EQ(std::string(c.text, c.length), std::string("RGB 8-bit\x07\x09\x5F") + "29 kB\x06");
  EXPECT_EQ(plugininfo.params[0].values[2].i, 5) << "without an optimized picture RGB is chosen";
}

// In the options dialog every kind's text ends before the size column the
// module tabs to (95), shortened with "..." where it would run into it.
TEST_F(BmpTest, OptionCaptionsEndBeforeTheSizeColumn) {
  auto lock = PluginRunLock();
  QueryOptions(CreateImage(100, 100, "x", 72.0f, 3, 1));
  ASSERT_EQ(plugininfo.paramcount, 9);
  // Video is started once per process, so running this test again in the same process skips the
  // start.
  static bool started = false;
  if (!started) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    started = true;
  }
  SDL_Surface* screen = SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
  ASSERT_NE(screen, nullptr) << SDL_GetError();
  // The order matters from here: the surface, font, style and desktop geometry have to stand
  // before a window is opened and texts are measured against the font.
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
  // The walk visits all shown controls, and only the radio buttons carry the kinds.
  WalkShownControls(w, [&](const tcontrolheader& h, const trect&) {
    if (h.kind != ckradio) return;
    // A control's values are read in sequence, so the long and the pointer in front of the caption
    // must be consumed, though unused, before the string can be read.
    ReadListLong();
    ReadListPointer();
    captions.push_back(ReadListString());
  });
  ASSERT_EQ(captions.size(), 7u);
  for (const std::string& c : captions) {
    // The visible text ends at the first control byte, whichever of the two comes first. A caption
    // with neither is measured whole.
    const std::string text = c.substr(0, c.find_first_of("\x07\x09"));
    // Four pixels are kept free before the column at 95, so a text may be at most 91 wide.
    EXPECT_LE(TextWidth(text), 95 - 4) << c;
    // Shortening may only take from the text: the tab byte with its operand 95 and the size behind
    // it have to survive, or the sizes would no longer line up.
    EXPECT_NE(c.find("\x09\x5F"), std::string::npos) << "the column stays: " << c;
    EXPECT_NE(c.find(" kB\x06"), std::string::npos) << c;
  }
  EXPECT_EQ(captions[0].substr(0, captions[0].find('\x07')), "16 colors") << "one that fits stays";
  EXPECT_EQ(captions[5].substr(0, 3), "RGB");
  EXPECT_NE(captions[5].find("...\x07"), std::string::npos) << captions[5];
  DrawWindow(w);
  ResetWindowTable();
  // The global must not keep pointing at this test's surface once the test is over.
  screensurface = nullptr;
}

TEST_F(BmpTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  // Thirteen pixels make rows that need padding at each depth tried: 39 bytes at 24 bits, 26 at
  // 16, 13 at 8 and 7 at 4, none a multiple of four. A reader that ignored the padding would shear
  // the picture.
  const int32_t w = 13, h = 5;
  std::vector<uint8_t> rgb = NoisePixels(w * h, 17);
  std::vector<uint8_t> few(rgb.size());
  // All three channels take the pixel's red byte cut to its top three bits, so at most eight grays
  // remain and even a 4-bit palette holds them exactly. A red of 200 gives 200 >> 5 = 6, and 6 *
  // 36 = 216.
  for (size_t i = 0; i < few.size(); ++i) few[i] = uint8_t((rgb[i / 3 * 3] >> 5) * 36);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  WriteBytes(Path("few.ppm"), testing::PpmBytes(w, h, few));
  // Within one level: the peer's decode rounds 5- and 6-bit fields its own way.
  ExpectPeerFilesOpen(
      {{"ppmtobmp 24-bit", "ppmtobmp -bpp 24 %s/noise.ppm > %s/out.bmp"},
       {"ppmtobmp 8-bit", "ppmtobmp -bpp 8 %s/few.ppm > %s/out.bmp"},
       {"ppmtobmp 4-bit", "ppmtobmp -bpp 4 %s/few.ppm > %s/out.bmp"},
       {"ImageMagick V3", "convert %s/noise.ppm BMP3:%s/out.bmp"},
       {"ImageMagick V5 palette", "convert %s/few.ppm -type Palette BMP:%s/out.bmp"},
       {"ImageMagick 5-6-5", "convert %s/noise.ppm -define bmp:subtype=RGB565 BMP:%s/out.bmp"},
       {"ImageMagick 5-5-5", "convert %s/noise.ppm -define bmp:subtype=RGB555 BMP:%s/out.bmp"}},
      "out.bmp", "convert %s/out.bmp -depth 8 %s/ref.ppm", {.tolerance = 1});
}

TEST_F(BmpTest, RowOrderAlphaAndPlainSixteenBitsReadAsTheFormatSays) {
  // A top-down file (negative height): the first row is the top one.
  std::vector<uint8_t> f = BmpHeader(1, -2, 24, 0, 54);
  // Each row is one pixel in blue, green, red order plus a pad byte, so 3, 2, 1, 0 must come back
  // as red 1, green 2, blue 3.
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
    // The layer's fourth byte counts transparency, the reverse of the file's alpha: with 128 set
    // in the second pixel, the first (alpha 0) reads 255 and the second 255 - 128 = 127. With no
    // alpha set at all, both read 0, which is opaque.
    EXPECT_EQ(got[3], second ? 255 : 0) << int(second);
    EXPECT_EQ(got[7], second ? 127 : 0) << int(second);
    DestroyImage(image);
  }
  // 16 bits without bit fields are 5-5-5: 0x7FFF white, 0x7C00 red.
  f = BmpHeader(2, 1, 16, 0, 54);
  // Low byte first, these are the two words 0x7FFF and 0x7C00. Two 16-bit pixels fill four bytes,
  // so no padding follows.
  for (uint8_t b : {0xFF, 0x7F, 0x00, 0x7C}) f.push_back(b);
  image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{255, 255, 255, 0, 255, 0, 0, 0}));
  DestroyImage(image);
  // Bit fields 5-6-5 after the 40-byte header: 0x07E0 is full green.
  f = BmpHeader(2, 1, 16, 3, 66);
  // The three masks, in the order red, green, blue, take 12 bytes between header and rows, hence
  // the data offset 54 + 12 = 66.
  Le(f, 0xF800, 4), Le(f, 0x07E0, 4), Le(f, 0x001F, 4);
  for (uint8_t b : {0xE0, 0x07, 0x1F, 0x00}) f.push_back(b);
  image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 255, 0}));
}

TEST_F(BmpTest, BadFilesAreRefusedBeforeAnyLayer) {
  // The header is valid except for one byte, so the refusal can only come from the signature.
  std::vector<uint8_t> notbm = BmpHeader(1, 1, 24, 0, 54);
  notbm[0] = 'X';
  std::vector<uint8_t> core = BmpHeader(1, 1, 24, 0, 54);
  core[14] = 12;  // a header too short to hold the fields read
  const char* sides = "Image dimensions are out of range (1 to 16000 pixels).";
  // Most of these files are a bare header with no rows. If a header check did not fire, the load
  // would fail later with the data error instead, so comparing the exact text shows which check
  // refused the file.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short", {'B', 'M', 0}, "Cannot open file, it is probably corrupted."},
      {"signature", notbm, "File has unsupported format of Microsoft Bitmap."},
      {"core header", core, "File has unsupported format of Microsoft Bitmap."},
      {"RLE8 at 24 bits", BmpHeader(1, 1, 24, 1, 54),
       "Unknown BMP compression type (1), cannot continue."},
      {"RLE4 at 8 bits", BmpHeader(1, 1, 8, 2, 54),
       "Unknown BMP compression type (2), cannot continue."},
      {"JPEG inside", BmpHeader(1, 1, 24, 4, 54),
       "Unknown BMP compression type (4), cannot continue."},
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
    // The whole queue is compared: a refusal gives exactly one message, with none left over from
    // the case before.
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  // Image slots count from 1. A refused file must not leave a half-made image in any of them.
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_EQ(images[i].layercount, 0) << i;
}

// A run-length file of palette index i = (i ^ 0x55, 255 - i, i); rle the
// packed rows, the bottom one first.
std::vector<uint8_t> RleFile(int32_t w, int32_t h, int32_t bits, const std::vector<uint8_t>& rle) {
  // The palette is always written in full, so the rows start at 54 + 64 = 118 for 4 bits and at 54
  // + 1024 = 1078 for 8. Compression 2 goes with 4 bits and 1 with 8; the reader refuses the pairs
  // crossed.
  const int32_t entries = bits == 4 ? 16 : 256;
  std::vector<uint8_t> f = BmpHeader(w, h, bits, bits == 4 ? 2 : 1, 54 + 4 * entries);
  // Entries are stored blue, green, red, zero. Index 3 is therefore blue 3, green 252, red 0x56,
  // and since each channel differs from index to index, a wrong index or swapped channels show up
  // in the comparison.
  for (int32_t i = 0; i < entries; ++i)
    f.insert(f.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55), 0});
  f.insert(f.end(), rle.begin(), rle.end());
  return f;
}

// The layer pixels of palette indexes (rows top first) as RleFile's
// palette gives them.
std::vector<uint8_t> IndexPixels(const std::vector<uint8_t>& indexes) {
  // Repeats RleFile's palette formula in layer order (red, green, blue, 0 for opaque). The two
  // must be changed together.
  std::vector<uint8_t> out;
  for (uint8_t i : indexes) out.insert(out.end(), {uint8_t(i ^ 0x55), uint8_t(255 - i), i, 0});
  return out;
}

// Run-length files (8 and 4 bits): runs, absolute pieces with their pad
// byte, skips and an early end read as the format says; runs and skips
// past the row or the picture are cut there; a file that ends before its
// picture is refused.
TEST_F(BmpTest, RunLengthRowsReadAsTheFormatSays) {
  // In the first case the bottom row is a run of three 5s with its last pixel left at index 0, the
  // middle row the literal piece 1 2 3 4, and the top row a run of nine 7s cut to four. In the
  // second, the pixel 9 leaves the position at column 1; the skip of 2 right and 1 up leads to
  // column 3 of the middle row, where 8 lands. Pixels never written read as index 0.
  const struct {
    const char* what;
    int32_t w, h, bits;
    std::vector<uint8_t> rle;
    std::vector<uint8_t> indexes;  // top row first
  } cases[] = {
      {"runs, a piece, a run past the row",
       4,
       3,
       8,
       {3, 5, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 9, 7, 0, 1},
       {7, 7, 7, 7, 1, 2, 3, 4, 5, 5, 5, 0}},
      {"a skip right and up, an early end",
       4,
       3,
       8,
       {1, 9, 0, 2, 2, 1, 1, 8, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 8, 9, 0, 0, 0}},
      {"an odd piece and its pad byte",
       3,
       2,
       8,
       {0, 3, 10, 11, 12, 0, 0, 0, 2, 200, 0, 1},
       {200, 200, 0, 10, 11, 12}},
      {"a skip past the picture ends it", 2, 2, 8, {1, 4, 0, 2, 9, 9, 1, 6}, {0, 0, 4, 0}},
      {"4 bits: alternating runs, a piece",
       5,
       2,
       4,
       {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 1},
       {3, 4, 5, 0, 0, 1, 2, 1, 2, 1}},
      {"4 bits: a piece of three bytes and its pad",
       6,
       1,
       4,
       {0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 0, 0, 1},
       {10, 11, 12, 13, 14, 0}},
  };
  for (const auto& c : cases) {
    const int32_t image = OpenBytes(RleFile(c.w, c.h, c.bits, c.rle));
    ASSERT_NE(image, 0) << c.what << " " << Message();
    EXPECT_EQ(testing::LayerPixels(image), IndexPixels(c.indexes)) << c.what;
    DestroyImage(image);
  }
  // Every file here stops in the middle of a code or before its two rows are filled. The last one
  // completes one row and then ends with neither a second row nor the end code 0, 1, which is what
  // sets it apart from the early end accepted above.
  const struct {
    const char* what;
    std::vector<uint8_t> rle;
  } shorts[] = {
      {"no code at all", {}},
      {"a piece cut short", {0, 4, 1, 2}},
      {"a skip cut short", {0, 2, 1}},
      {"rows missing", {2, 1, 0, 0}},
  };
  for (const auto& c : shorts) {
    EXPECT_EQ(OpenBytes(RleFile(2, 2, 8, c.rle)), 0) << c.what;
    EXPECT_EQ(messagequeue, std::vector<std::string>{"Error while loading data from file."})
        << c.what;
  }
}

// "RLE Compressed" packs the palette kinds: ImageMagick reads our 8- and
// 4-bit run-length files as we do, and its own run-length files open as it
// reads them.
TEST_F(BmpTest, RunLengthFilesAreWrittenAndReadWithThePeer) {
  const int32_t w = 300, h = 3;  // runs longer than one code holds
  std::vector<uint8_t> indexes(size_t(w) * h);
  // Each row is a run of 280 threes, more than the 255 a single code can count, then 20 pixels
  // that change at every step and so do not pack as runs. The tail stays within 0 to 8, inside the
  // 16-entry palette both depths share.
  for (int32_t i = 0; i < w * h; ++i) indexes[size_t(i)] = uint8_t(i % w < 280 ? 3 : i % 7 + i / w);
  std::vector<tRGBa> palette;
  for (int32_t i = 0; i < 16; ++i) palette.push_back({uint8_t(i * 16), uint8_t(200 - i), 7, 0});
  const int32_t image = CreateImage(w, h, "web", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  testing::GiveOptimizedPicture(image, palette, notransparentindex, indexes);
  std::vector<uint8_t> want;
  for (uint8_t i : indexes) want.insert(want.end(), {palette[i].r, palette[i].g, palette[i].b});
  for (const int32_t option : {1, 2}) {
    // This goes past the fixture's Save because two parameters are set: the kind and the
    // run-length switch.
    ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                           folder, "rle.bmp", 9,
                                           [&] {
                                             plugininfo.params[0].values[2].i = option;
                                             plugininfo.params[8].values[0].i = 1;
                                           }))
        << option << " " << Message();
    const std::vector<uint8_t> bytes = ReadBytes(Path("rle.bmp"));
    ASSERT_GT(bytes.size(), 54u);
    // Byte 30 holds the compression: 2 for the 16-color file, 1 for the 256-color one.
    EXPECT_EQ(bytes[30], option == 1 ? 2 : 1) << option;
    // The size field at byte 2 has to match the packed length, which depends on the picture. The
    // last byte is widened before its shift so that it cannot run into the sign bit of an int.
    const uint32_t size = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t(bytes[5]) << 24;
    EXPECT_EQ(size, bytes.size()) << option;
    // The size without packing: a 4-bit row of 300 pixels is 150 bytes padded to 152, which gives
    // 54 + 64 + 456 = 574 in all; with 8 bits it is 54 + 1024 + 900 = 1978.
    const size_t plain = option == 1 ? 54 + 64 + 152 * h : 54 + 1024 + size_t(w) * h;
    EXPECT_LT(bytes.size(), plain) << option;
    ASSERT_TRUE(Shell("convert " + Path("rle.bmp") + " -depth 8 " + Path("peer.ppm"))) << option;
    int32_t rw = 0, rh = 0;
    EXPECT_EQ(PpmPixels(Path("peer.ppm"), rw, rh), want) << option;
    const int32_t back = Open("rle.bmp");
    ASSERT_NE(back, 0) << option << " " << Message();
    testing::ExpectOpaqueRgb(testing::LayerPixels(back), want, "ours " + std::to_string(option));
    DestroyImage(back);
  }
  const std::vector<uint8_t> noise = NoisePixels(13 * 5, 31);
  std::vector<uint8_t> few(noise.size());
  for (size_t i = 0; i < few.size(); ++i) few[i] = uint8_t((noise[i / 3 * 3] >> 5) * 36);
  WriteBytes(Path("few.ppm"), testing::PpmBytes(13, 5, few));
  ASSERT_TRUE(Peer("convert %s/few.ppm -type Palette -compress RLE BMP3:%s/peer.bmp"));
  // Had the peer chosen to write plain rows, opening its file would say nothing about run lengths.
  EXPECT_EQ(ReadBytes(Path("peer.bmp"))[30], 1) << "the peer wrote RLE8";
  const int32_t peer = Open("peer.bmp");
  ASSERT_NE(peer, 0) << Message();
  testing::ExpectOpaqueRgb(testing::LayerPixels(peer), few, "the peer's");
}

TEST_F(BmpTest, EachKindIsWrittenAndReadBack) {
  const int32_t w = 5, h = 3;
  std::vector<uint8_t> rgba;
  const std::vector<uint8_t> noise = NoisePixels(w * h, 23);
  for (int32_t i = 0; i < w * h; ++i) {
    rgba.insert(rgba.end(), noise.begin() + i * 3, noise.begin() + i * 3 + 3);
    // Transparency climbs from 0 to 14 * 17 = 238, a different value for each pixel, so a lost or
    // shifted fourth byte is noticed.
    rgba.push_back(uint8_t(i * 17));
  }
  const int32_t image = testing::MergedRgbImage(w, h, rgba, 96.0f);
  for (const int32_t option : {3, 4, 5, 6, 7}) {
    ASSERT_TRUE(Save(image, "ours.bmp", option)) << option << " " << Message();
    EXPECT_EQ(images[image].modified, 0);
    // The save has just cleared the mark; it is set again so that the check above means something
    // for the next kind as well.
    images[image].modified = 1;
    const std::vector<uint8_t> bytes = ReadBytes(Path("ours.bmp"));
    const int32_t bits = option <= 4 ? 16 : option == 7 ? 32 : 24;
    // Rows are rounded up to four bytes: five pixels take 10 bytes, padded to 12, at 16 bits; 15,
    // padded to 16, at 24; and 20 at 32.
    const size_t rowlength = (size_t(w) * bits / 8 + 3) / 4 * 4;
    // Only the 54 header bytes precede the rows, so the 16-bit kinds are written without bit-field
    // masks.
    ASSERT_EQ(bytes.size(), 54 + rowlength * h) << option;
    EXPECT_EQ(bytes[28], bits);
    // The resolution is stored per metre: 96 / 0.0254 is about 3779.5, rounded to 3780.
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
          // The value is rounded to the nearest of 31 steps and spread back to 255, also rounded:
          // 100 becomes level 12, which reads back as 99.
          EXPECT_EQ(g, ((v * 31 + 127) / 255 * 255 + 15) / 31) << i;
        } else if (option == 5 || option == 7) {
          EXPECT_EQ(g, v) << option << " " << i;
        } else {
          // Neighbouring 5-bit levels lie about 8.2 apart, so a value moved to the level on either
          // side of it still stays within 9.
          EXPECT_NEAR(g, v, 9) << option << " " << i;
        }
      }
    if (option == 6) {
      for (size_t i = 54; i < bytes.size(); ++i) {
        // Only color bytes are tested: the first 15 of each 16-byte row have their low three bits
        // cleared, and the pad byte is skipped.
        if ((i - 54) % rowlength < size_t(w) * 3) { EXPECT_EQ(bytes[i] % 8, 0) << i; }
      }
    }
    // Transparency survives only in the 32-bit kind; the others come back opaque.
    for (int32_t i = 0; i < w * h; ++i)
      EXPECT_EQ(got[size_t(i) * 4 + 3], option == 7 ? rgba[size_t(i) * 4 + 3] : 0) << option;
    DestroyImage(back);
  }
}

TEST_F(BmpTest, PaletteKindsComeFromTheOptimizedPicture) {
  const int32_t w = 3, h = 2;
  const int32_t image = CreateImage(w, h, "web", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  // Without an optimized version the palette kinds are offered disabled,
  // and the message says how to make one.
  std::vector<int32_t> offered;
  EXPECT_FALSE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                          folder, "p.bmp", 9, [&] {
                                            // The offered states are read before the choice is
                                            // changed, inside the callback, because that is when
                                            // the module's answer stands in plugininfo. A value of
                                            // 32768 marks a disabled kind.
                                            for (int32_t v = 0; v < 7; ++v)
                                              offered.push_back(plugininfo.params[v].values[3].i);
                                            plugininfo.params[0].values[2].i = 2;
                                          }));
  EXPECT_EQ(offered, (std::vector<int32_t>{32768, 32768, 0, 0, 0, 0, 0}));
  EXPECT_EQ(messagequeue.back(),
            "16 and 256 color BMP files are made from the optimized version of an image,;"
            "and this image has none. Optimize it first (Image > Optimize to...),;"
            "or choose RGB 8-bit.");
  EXPECT_FALSE(std::ifstream(Path("p.bmp")).good());
  timage& img = images[image];
  // Index 16 is the seventeenth color, one more than a 4-bit file can address.
  const std::vector<uint8_t> indexes{0, 16, 5, 9, 1, 2};
  testing::GiveOptimizedPicture(image, {}, notransparentindex, indexes);
  // A reference into the image itself, so each change to it below is what the next save sees.
  toptimizesettings& o = img.slices[0].settings;
  EXPECT_FALSE(Save(image, "p.bmp", 2));
  EXPECT_EQ(messagequeue.back(), "Colormap table is missing in optimized image.");
  // The refusal goes by the size of the palette, 17 against a limit of 16.
  o.palettesize = 17;
  for (int32_t i = 0; i < 17; ++i) o.colortable[i] = {uint8_t(i * 15), uint8_t(i), 200, 0};
  EXPECT_FALSE(Save(image, "p4.bmp", 1));
  EXPECT_EQ(messagequeue.back(), "Cannot save, optimized image has more than 16 colors.");
  EXPECT_FALSE(std::ifstream(Path("p4.bmp")).good());
  // No pixel uses index 3. Naming a transparent index is enough for the refusal.
  o.transparentindex = 3;
  EXPECT_FALSE(Save(image, "p.bmp", 2));
  EXPECT_EQ(messagequeue.back(), "BMP format cannot handle 8-bit transparency.");
  o.transparentindex = notransparentindex;
  ASSERT_TRUE(Save(image, "p.bmp", 2)) << Message();
  const std::vector<uint8_t> bytes = ReadBytes(Path("p.bmp"));
  // Three index bytes per row are padded to four, so the file is 54 + 1024 + 8 = 1086 bytes, with
  // the rows starting at 1078.
  ASSERT_EQ(bytes.size(), 54u + 1024 + 4 * 2);
  EXPECT_EQ(bytes[10] | bytes[11] << 8, 1078);
  ASSERT_TRUE(Shell("bmptoppm " + Path("p.bmp") + " > " + Path("p.ppm")));
  int32_t rw = 0, rh = 0;
  std::vector<uint8_t> want;
  for (uint8_t i : indexes) want.insert(want.end(), {o.colortable[i].r, o.colortable[i].g, 200});
  EXPECT_EQ(PpmPixels(Path("p.ppm"), rw, rh), want);
  o.palettesize = 16;
  img.modified = 1;
  // With the palette cut to 16 colors, index 16 would point past its end, so the stored rows are
  // replaced with ones that reach 15 at most.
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
  // Green has a pattern of its own, so the count has to hold for both.
  for (const bool green : {false, true}) {
    // A value whose fraction f is k reaches the upper level on the cells
    // whose pattern value is below k: exactly k of the 256.
    for (const int32_t value : {1, 100, 200, 254}) {
      // The value is scaled to 31 steps in 256ths. For 100 that is 3100 = 12 * 256 + 28, so 28 of
      // the 256 cells must give level 13 and the rest must not.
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
