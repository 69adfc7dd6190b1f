// X bitmaps and X pixmaps through the host, cross-checked with netpbm's
// pbmtoxbm, xbmtopbm, ppmtoxpm and xpmtoppm.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

using testing::ExpectOpaqueRgb;
using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::WriteBytes;

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class XPixmapTest : public testing::FormatModuleFixture {
 protected:
  XPixmapTest() : FormatModuleFixture("picture.xpm") {}
  // Points the fixture at the module that claims this file name. The fixture starts on the pixmap
  // module, so the bitmap test has to call this before it opens or saves.
  void Use(const std::string& name) { format = FindFormatForFile(name); }
};

// Nothing is escaped: a quote inside a line closes the C string early, which one of the colour
// cases relies on. The last line gets a comma too.
std::string Pixmap(const std::string& values, const std::vector<std::string>& lines) {
  std::string s = "/* XPM */\nstatic char *x[] = {\n\"" + values + "\",\n";
  for (const std::string& l : lines) s += "\"" + l + "\",\n";
  return s + "};\n";
}

// The colour texts of the colour lines, and the keys of every length.
TEST_F(XPixmapTest, ColourTextsAndKeysAreReadAsWritten) {
  // The last number is transparency, so None is 255 and a real colour 0. Twelve digits are four a
  // channel, ffff 0000 0000, giving 255, 0, 0. The last case closes its own quote, and what
  // follows the colour on that line must not change it.
  const struct {
    const char* what;
    std::string colour;
    uint8_t r, g, b, t;
  } colours[] = {
      {"None", "None", 255, 255, 255, 255},
      {"a basic name", "red", 255, 0, 0, 0},
      {"six digits", "#FF8000", 255, 128, 0, 0},
      {"twelve digits", "#ffff00000000", 255, 0, 0, 0},
      {"a grey percentage, halves to even", "gray50", 128, 128, 128, 0},
      // The X11 table's names, as ImageMagick and the X server read them.
      {"grey without a percentage", "Gray", 190, 190, 190, 0},
      {"grey spelt with an e", "grey", 190, 190, 190, 0},
      {"an X11 name netpbm's own table differs on", "Maroon", 176, 48, 96, 0},
      {"an X11 name", "lightgoldenrod", 238, 221, 130, 0},
      {"an X11 name of two words", "light goldenrod", 238, 221, 130, 0},
      {"a symbolic name before the colour", "#00ff00\" /* */", 0, 255, 0, 0},
  };
  for (const auto& c : colours) {
    // The colour is looked for after the c key wherever that stands: first, behind another key
    // with its value, or after a tab.
    for (const std::string& line :
         {"a c " + c.colour, "a s background c " + c.colour, "a\tc " + c.colour}) {
      // The values are width, height, number of colours and characters a pixel; the second line is
      // the single row of one pixel.
      const std::string text = Pixmap("1 1 1 1", {line, "a"});
      const int32_t image = OpenBytes(Bytes(text), "c.xpm");
      ASSERT_NE(image, 0) << c.what << ": " << Message();
      const std::vector<uint8_t> p = testing::LayerPixels(image);
      EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4),
                (std::vector<uint8_t>{c.r, c.g, c.b, c.t}))
          << c.what << " in " << line;
      // Each pass opens a new image, so without this 33 of them would pile up.
      DestroyImage(image);
    }
  }
  // Keys as long as the file says, the later of two equal keys winning.
  const int32_t image =
      OpenBytes(Bytes(Pixmap("3 2 3 3", {"abc c red", "ab. c blue", "abc c #000001", "abcab.abc",
                                         "ab.ab.abc", "abcabcabc"})),
                "k.xpm");
  ASSERT_NE(image, 0) << Message();
  const std::vector<uint8_t> p = testing::LayerPixels(image);
  // The values ask for 3 x 2 with three colours of three characters, so the third pixel row given
  // here lies past the height and is left out.
  EXPECT_EQ(images[image].width, 3);
  EXPECT_EQ(images[image].height, 2);
  // The first row splits into abc, ab. and abc. The later abc replaces red by #000001, so it reads
  // 0, 0, 1, and ab. is blue. The second row is ab., ab., abc.
  const uint8_t want[] = {0, 0, 1,   0, 0, 0, 255, 0, 0, 0, 1, 0,
                          0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 1, 0};
  EXPECT_EQ(p, std::vector<uint8_t>(want, want + sizeof want));
}

TEST_F(XPixmapTest, BadPixmapsAreRefusedWithTheirMessage) {
  // The messages carry values from the file: (1x0,b) is column 1 of row 0 with the key found
  // there, and a row that ends early gives an empty key. 60000 colours for one pixel pass the
  // values check and fail later, when the lines run out; 65537 colours for four pixels are refused
  // at the values line.
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"no marker", "static char *x[] = {\"1 1 1 1\",\"a c red\",\"a\"};",
       "Error while parsing file format (stage 0)."},
      {"no values line", "/* XPM */\n", "Error while parsing file format (stage 1)."},
      {"a colour that is no colour", Pixmap("1 1 1 1", {"a c nosuchcolour", "a"}),
       "Error while parsing file format (stage 2)."},
      {"an HSV colour", Pixmap("1 1 1 1", {"a c %10,20,30", "a"}),
       "Cannot load pixmap, HSV color model not implemented yet."},
      {"a zero in the values", Pixmap("1 0 1 1", {"a c red", "a"}),
       "Error while parsing, cannot determine pixmap format (1,0,1,1)."},
      {"a pixel without a colour", Pixmap("2 1 1 1", {"a c red", "ab"}),
       "Wrong pixel, cannot find entry in color map (1x0,b)."},
      {"a row too short", Pixmap("2 1 1 1", {"a c red", "a"}),
       "Wrong pixel, cannot find entry in color map (1x0,)."},
      {"fewer rows than the height", Pixmap("1 2 1 1", {"a c red", "a"}),
       "File probably truncated, not all rows decoded."},
      {"a side past the host's bound", Pixmap("16001 1 1 1", {"a c red", "a"}),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"more colours than lines", Pixmap("1 1 60000 1", {"a c red", "a"}),
       "File probably truncated, not all rows decoded."},
      {"more colours than pixels and a 16-bit palette", Pixmap("2 2 65537 2", {"aa c red", "aaaa"}),
       "Error while parsing, cannot determine pixmap format (2,2,65537,2)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(Bytes(c.text), "bad.xpm"), 0) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
  }
  // Quoted lines after the last row (an extension block) are not pixels.
  const int32_t image =
      OpenBytes(Bytes(Pixmap("1 1 1 1", {"a c red", "a", "XPMEXT ext", "XPMENDEXT"})), "e.xpm");
  ASSERT_NE(image, 0) << Message();
  // The two extension lines must not add to the height.
  EXPECT_EQ(images[image].height, 1);
}

// A gzipped pixmap's values line that names colours by the billion is not
// believed: the read ends there, before the stream's colour lines (which a
// plain file's size would have refused) are inflated and kept.
TEST_F(XPixmapTest, AGzippedPixmapOfCountlessColoursEndsAtItsValuesLine) {
  gzFile gz = gzopen(Path("many.xpm.gz").c_str(), "wb9");
  ASSERT_NE(gz, nullptr);
  // Written first, so that the reader meets the colour count before any of the colour lines.
  const std::string head = "/* XPM */\nstatic char *x[] = {\n\"2 2 999999999999 4\",\n";
  gzwrite(gz, head.data(), unsigned(head.size()));
  char line[32];
  for (int i = 0; i < 100000; ++i) {
    // The keys repeat after 65536 lines, since only the low 16 bits of i are used. Each line is 18
    // characters, which fits the buffer, and all of them inflate to about 1.8 million bytes.
    const int n = std::snprintf(line, sizeof line, "\"%04x c #000000\",\n", i & 0xFFFF);
    gzwrite(gz, line, unsigned(n));
  }
  // Closing writes out what zlib still holds, so it has to come before the file is opened for
  // reading.
  gzclose(gz);
  EXPECT_EQ(Open("many.xpm.gz"), 0);
  // The count is repeated in full; one cut to 32 bits would print as another number.
  EXPECT_EQ(Message(), "Error while parsing, cannot determine pixmap format (2,2,999999999999,4).");
}

// Pixmaps of ppmtoxpm, plain and gzipped (inflated in memory: nothing is
// written beside the file), open as xpmtoppm reads them.
TEST_F(XPixmapTest, PixmapsOfNetpbmOpenAsNetpbmReadsThem) {
  const int32_t w = 33, h = 12;
  // Few colours keep one character a pixel; many take more.
  std::vector<uint8_t> few = NoisePixels(w * h, 3), many = NoisePixels(w * h, 4);
  // Two bits a channel remain, so there are at most 4 * 4 * 4 = 64 colours.
  for (uint8_t& b : few) b &= 0xC0;
  for (const auto& pixels : {few, many}) {
    WriteBytes(Path("in.ppm"), testing::PpmBytes(w, h, pixels));
    // With -k the plain file stays beside the gzipped one, so both can be opened; -f lets the
    // second round replace the first round's archive.
    ASSERT_TRUE(Peer("ppmtoxpm -hexonly %s/in.ppm > %s/p.xpm && gzip -kf %s/p.xpm"));
    for (const char* file : {"p.xpm", "p.xpm.gz"}) {
      Use(file);
      const auto before = ReadBytes(Path(file)).size();
      const int32_t image = Open(file);
      ASSERT_NE(image, 0) << file << ": " << Message();
      // A file that is absent or empty reads as 0 bytes here, so this fails if inflated data was
      // left on disk.
      EXPECT_EQ(ReadBytes(Path(std::string(file) + ".tmp")).size(), 0u);
      EXPECT_EQ(ReadBytes(Path(file)).size(), before);
      ExpectOpaqueRgb(testing::LayerPixels(image), pixels, file);
      DestroyImage(image);
    }
  }
  // Without -hexonly ppmtoxpm names the colours it knows ("Gray" for 128
  // grey, "Maroon"): read by the X11 table, as ImageMagick reads them.
  WriteBytes(Path("named.ppm"), testing::PpmBytes(3, 1, {128, 128, 128, 176, 48, 96, 0, 0, 128}));
  ASSERT_TRUE(Peer("ppmtoxpm %s/named.ppm > %s/named.xpm 2>/dev/null"));
  // Without the name in the file the rest would prove nothing about names. Gray is 190 in the X11
  // table, not the 128 that went in, so the result is compared with the peer's reading and not
  // with the source pixels.
  ASSERT_NE(testing::Output("cat " + Path("named.xpm")).find("c Gray\""), std::string::npos);
  ASSERT_TRUE(Peer("convert %s/named.xpm -depth 8 rgb:%s/named.rgb"));
  Use("named.xpm");
  const int32_t image = Open("named.xpm");
  ASSERT_NE(image, 0) << Message();
  ExpectOpaqueRgb(testing::LayerPixels(image), ReadBytes(Path("named.rgb")), "named");
  DestroyImage(image);
}

// The writer's alphabet: up to 92 colours one character a pixel, more two;
// the transparent index None; the array named after the image.
TEST_F(XPixmapTest, OptimizedPicturesAreWrittenAsNetpbmReadsThem) {
  const int32_t w = 31, h = 5;
  // 92 and 93 lie on either side of the step from one character a pixel to two.
  for (const int32_t colours : {2, 92, 93, 256}) {
    SCOPED_TRACE(colours);
    // The merged picture is all zeros, so any colour in the saved file has to come from the
    // palette and indexes.
    const int32_t image = testing::MergedRgbImage(w, h, std::vector<uint8_t>(size_t(w) * h * 4));
    ASSERT_NE(image, 0);
    // The array name is this text in lower case, with the space and the dot turned into
    // underscores.
    std::strcpy(images[image].name, "My photo.old");
    std::vector<tRGBa> palette;
    for (int32_t i = 0; i < colours; ++i)
      palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    std::vector<uint8_t> indexes(size_t(w) * h);
    // 13 shares no factor with any of the four counts, so the 155 pixels use every index up to 93
    // colours. With 256 colours some stay unused, and the values line must still count them.
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t((i * 13) % size_t(colours));
    testing::GiveOptimizedPicture(image, palette, 1, indexes);
    ASSERT_TRUE(Save(image, "o.xpm", 0)) << Message();
    const std::vector<uint8_t> file = ReadBytes(Path("o.xpm"));
    const std::string text(file.begin(), file.end());
    const std::string cpp = colours <= 92 ? "1" : "2";
    const std::string head =
        "/* XPM */\r\nstatic char * my_photo_old[] = {\r\n"
        "/* Created with Tobra v1.0/Win32 */\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\"31 5 " + std::to_string(colours) + " " + cpp + "\",\r\n"),
              std::string::npos);
    // Index 1 is the transparent one and has the second character of the alphabet, a dot. In
    // two-character keys the first character changes fastest, so index 1 is a dot and a space.
    EXPECT_NE(text.find(colours <= 92 ? "\".\t c None\",\r\n" : "\". \t c None\",\r\n"),
              std::string::npos);
    // Index 0 has the key of spaces, and its palette entry 0, 255, 0 is written as #00ff00.
    EXPECT_NE(text.find(colours <= 92 ? "\"  c #00ff00\",\r\n" : "\"   c #00ff00\",\r\n"),
              std::string::npos);
    // xpmtoppm takes the transparent colour as black.
    ASSERT_TRUE(Peer("xpmtoppm %s/o.xpm > %s/back.ppm"));
    int32_t bw = 0, bh = 0;
    const std::vector<uint8_t> back = PpmPixels(Path("back.ppm"), bw, bh);
    ASSERT_EQ(back.size(), size_t(w) * h * 3);
    for (size_t i = 0; i < indexes.size(); ++i) {
      const tRGBa c = indexes[i] == 1 ? tRGBa{0, 0, 0, 0} : palette[indexes[i]];
      ASSERT_EQ(back[i * 3], c.r) << i;
      ASSERT_EQ(back[i * 3 + 1], c.g) << i;
      ASSERT_EQ(back[i * 3 + 2], c.b) << i;
    }
    DestroyImage(image);
  }
  // A picture with merged pixels alone is not enough for the pixmap writer: it needs the optimized
  // version.
  const int32_t plain = testing::MergedRgbImage(1, 1, {1, 2, 3, 0});
  EXPECT_FALSE(Save(plain, "none.xpm", 0));
  EXPECT_EQ(Message(), "You have to generate optimized image before saving.");
}

// X bitmaps of pbmtoxbm open as netpbm reads them; ours read back by
// xbmtopbm.
TEST_F(XPixmapTest, BitmapsGoBothWaysWithNetpbm) {
  const int32_t w = 21, h = 9;
  std::vector<uint8_t> rgb = NoisePixels(w * h, 8);
  // The top bit of each pixel's first byte picks black or white for all three channels. With 0 and
  // 255 alone, the grey conversion and threshold below change nothing.
  for (size_t i = 0; i < rgb.size(); i += 3)
    rgb[i] = rgb[i + 1] = rgb[i + 2] = rgb[i] & 0x80 ? 255 : 0;
  WriteBytes(Path("in.ppm"), testing::PpmBytes(w, h, rgb));
  Use("b.xbm");
  // With -x10 the array holds 16-bit words in place of bytes, so a row of 21 pixels takes two
  // words and not three bytes.
  for (const char* flag : {"", "-x10"}) {
    ASSERT_TRUE(Peer(std::string("ppmtopgm %s/in.ppm | pgmtopbm -threshold | pbmtoxbm ") + flag +
                     " > %s/b.xbm && gzip -kf %s/b.xbm"));
    for (const char* file : {"b.xbm", "b.xbm.gz"}) {
      const int32_t image = Open(file);
      ASSERT_NE(image, 0) << file << flag << ": " << Message();
      ExpectOpaqueRgb(testing::LayerPixels(image), rgb, file);
      DestroyImage(image);
    }
  }
  // No optimized version is given: the bitmap writer works from the merged picture, unlike the
  // pixmap writer.
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb));
  // A C name cannot begin with a digit, so an underscore is put in front, and the space becomes
  // one too.
  std::strcpy(images[image].name, "9 lives");
  ASSERT_TRUE(Save(image, "o.xbm", 0)) << Message();
  const std::vector<uint8_t> file = ReadBytes(Path("o.xbm"));
  // 22 is the length of the expected text: 8 for the directive and its space, 8 for the name and 6
  // for the suffix.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 22), "#define _9_lives_width");
  // The bitmap is brought to a colour picture of depth 255, so its bytes can be compared directly
  // with the source pixels.
  ASSERT_TRUE(Peer("xbmtopbm %s/o.xbm | pnmtopnm -plain | pamdepth 255 | ppmtoppm > %s/back.ppm"));
  int32_t bw = 0, bh = 0;
  EXPECT_EQ(PpmPixels(Path("back.ppm"), bw, bh), rgb);
}

}  // namespace
}  // namespace tobra
