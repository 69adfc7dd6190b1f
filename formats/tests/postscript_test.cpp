// The PostScript writer of the xx module, its file checked line by line
// and rasterised by ghostscript.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::ReadBytes;

// The tests save an image through the writer picked in SetUp, then check the saved file from the
// fixture's folder, either by its lines or by rasterising it.
class PostScriptTest : public testing::FormatModuleFixture {
 protected:
  // The fixture finds a readable module; the writer is picked below.
  PostScriptTest() : FormatModuleFixture("picture.ppm") {}
  void SetUp() override {
    FormatModuleFixture::SetUp();
    // Set after the base SetUp has run, so that a format chosen there cannot replace the writer.
    format = FindFormatForFile("picture.ps", fmtwrite);
  }
  // The lines of a saved file, without their carriage return and line feed
  // (every line must end with both).
  std::vector<std::string> Lines(const std::string& file) {
    const std::vector<uint8_t> bytes = ReadBytes(Path(file));
    std::vector<std::string> out;
    std::string text(bytes.begin(), bytes.end());
    // A file ending in a line end leaves at equal to the size, so no empty last line is added:
    // "a\r\nb\r\n" steps 0, 3, 6 and gives two lines. An empty file gives no lines.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      // EXPECT lets the function go on, so the break below is needed: npos + 2 wraps round to 1
      // and the loop would start over without end.
      EXPECT_NE(end, std::string::npos) << "a line without its end";
      if (end == std::string::npos) break;
      out.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
};

TEST_F(PostScriptTest, OnePixelGivesTheWholeFile) {
  // The fourth byte is the transparency, which the writer leaves out: 255, 128, 0 become the
  // single data line ff8000.
  const int32_t image = testing::MergedRgbImage(1, 1, {255, 128, 0, 0});
  // A line feed copied into the title would put showpage on a line of its own, outside the
  // comment, where the interpreter would run it. The writer must turn it into a space.
  std::strcpy(images[image].name, "one\nshowpage");
  ASSERT_TRUE(Save(image, "o.ps", 0)) << Message();
  const std::vector<std::string> want = {"%!PS-Adobe-3.0 EPSF-3.0",
                                         "%%Creator: Tobra 1.0 Beta7 for Windows/x86",
                                         "%%Title: one showpage",
                                         "%%CreationDate: Today",
                                         "%%DocumentData: Clean7Bit",
                                         "%%Origin: 0 0",
                                         "%%BoundingBox: 0 0 1 1",
                                         "%%LanguageLevel: 1",
                                         "%%Pages: (atend)",
                                         "%%EndComments",
                                         "%%BeginSetup",
                                         "%%EndSetup",
                                         "%%Page: 1 1",
                                         "gsave",
                                         "100 dict begin",
                                         "1.000000 1.000000 scale",
                                         "%ImageData: 1 1 8 3 0 1 2 \"false 3 colorimage\"",
                                         "/line 3200 string def",
                                         "1 1 8",
                                         "[1 0 0 -1 0 1]",
                                         "{currentfile line readhexstring pop} bind",
                                         "false 3 colorimage",
                                         "ff8000",
                                         "end",
                                         "grestore",
                                         "showpage",
                                         "%%Trailer",
                                         "%%Pages: 1",
                                         "%%EOF"};
  EXPECT_EQ(Lines("o.ps"), want);
  EXPECT_EQ(images[image].modified, 0);
}

// Data lines run on over rows and break once past 64 characters: 66 for
// grey and RGB, 72 for CMYK.
TEST_F(PostScriptTest, DataLinesBreakPastSixtyFourCharacters) {
  // A line breaks at the end of the pixel that takes it past 64 digits. Twelve RGB pixels make 72
  // digits: ten give 60, the eleventh 66, leaving 6. Eight CMYK pixels give exactly 64, which is
  // not past, so the ninth still joins and the line has 72.
  const struct {
    int32_t mode, components, w, h;
    std::vector<size_t> lengths;
  } cases[] = {
      {colormodergb, 3, 12, 1, {66, 6}},
      {colormodergb, 3, 5, 3, {66, 24}},
      {colormodegrey, 1, 40, 1, {66, 14}},
      {colormodecmyk, 4, 10, 1, {72, 8}},
  };
  for (const auto& c : cases) {
    // This one-pixel image serves to learn the pixel size of the mode, which has to be read before
    // the image is destroyed.
    const int32_t probe = testing::MergedImage(1, 1, c.mode, std::vector<uint8_t>(16, 0));
    const int32_t size = images[probe].pixelsize;
    DestroyImage(probe);
    std::vector<uint8_t> pixels(size_t(c.w * c.h * size), 0);
    // Component bytes count up in fives and wrap at 256, so a swapped or lost byte shows. Bytes
    // after the components stay 0.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint8_t(i % size_t(size) < size_t(c.components) ? i * 5 : 0);
    const int32_t image = testing::MergedImage(c.w, c.h, c.mode, pixels);
    ASSERT_TRUE(Save(image, "o.ps", 0)) << Message();
    const std::vector<std::string> lines = Lines("o.ps");
    // There are 22 lines up to and including the colorimage operator and six from "end" to
    // "%%EOF". The ASSERT also keeps the indexing below inside the vector.
    ASSERT_EQ(lines.size(), 22 + c.lengths.size() + 6) << c.mode;
    const std::string n = std::to_string(c.components);
    EXPECT_EQ(lines[21], "false " + n + " colorimage");
    std::string hex;
    // The pieces are joined again, so the content is compared independently of where the lines
    // break.
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(lines[22 + i].size(), c.lengths[i]) << c.mode << " line " << i;
      hex += lines[22 + i];
    }
    // The components of each pixel in order, the transparency left out.
    std::string want;
    char pair[3];
    for (int32_t p = 0; p < c.w * c.h; ++p)
      for (int32_t k = 0; k < c.components; ++k) {
        // p * size steps over whole pixels in memory while k stops at the components, which skips
        // the transparency. The buffer holds two digits and the final zero.
        std::snprintf(pair, sizeof pair, "%02x", pixels[size_t(p * size + k)]);
        want += pair;
      }
    EXPECT_EQ(hex, want) << c.mode;
    DestroyImage(image);
  }
}

// Ghostscript draws the file as the merged picture, pixel for pixel.
TEST_F(PostScriptTest, GhostscriptDrawsTheMergedPicture) {
  const int32_t w = 37, h = 21;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 11);
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb));
  ASSERT_TRUE(Save(image, "o.ps", 0)) << Message();
  // At 72 dots per inch one point is one pixel, and EPSCrop cuts the page to the bounding box, so
  // the raster must come out at exactly 37 x 21.
  ASSERT_TRUE(
      Peer("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw "
           "-sOutputFile=%s/gs.ppm %s/o.ps && ppmtoppm < %s/gs.ppm > %s/r.ppm"));
  int32_t rw = 0, rh = 0;
  const std::vector<uint8_t> drawn = testing::PpmPixels(Path("r.ppm"), rw, rh);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(drawn, rgb);
}

}  // namespace
}  // namespace tobra
