// The ColoRIX reader through the host: the palette's levels, the header's
// checks, sides and short files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

// A ColoRIX file: header, palette (entry i given, the rest 0), indexes.
std::vector<uint8_t> ScxFile(uint16_t w, uint16_t h, uint8_t palettetype, uint8_t storage,
                             const std::vector<std::vector<uint8_t>>& entries,
                             const std::vector<uint8_t>& indexes) {
  // The header is ten bytes, with each side stored low byte first: a width of 65535 becomes 0xFF
  // 0xFF, and 3 becomes 3, 0.
  std::vector<uint8_t> f = {
      'R',         'I',    'X', '3', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
      palettetype, storage};
  std::vector<uint8_t> palette(768, 0);
  // Each entry needs at least three levels and the list at most 256 entries, since nothing here
  // checks the bounds of the 768-byte palette.
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t c = 0; c < 3; ++c) palette[i * 3 + c] = entries[i][c];
  f.insert(f.end(), palette.begin(), palette.end());
  // The index count is not compared with w * h, which lets a case below pass 15 indexes for a 4 x
  // 4 picture and so make short rows.
  f.insert(f.end(), indexes.begin(), indexes.end());
  return f;
}

class ScxTest : public testing::FormatModuleFixture {
 protected:
  ScxTest() : FormatModuleFixture("picture.SCI") {}
};

TEST_F(ScxTest, TheDescriptorReadsOnly) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "ColoRIX");
  EXPECT_EQ(f.extensions, "*.scx,sct,sci");
  // Equality, not a mask: a module that also offered writing or options would fail here.
  EXPECT_EQ(f.flags, fmtread);
}

// Levels are 6-bit times 4, wrapping as bytes; rows top first, opaque.
TEST_F(ScxTest, PaletteLevelsAreTimesFourAndRowsRunTopFirst) {
  // 63 * 4 is 252 and 32 * 4 is 128, while 64 * 4 = 256 wraps to 0 and 65 * 4 = 260 wraps to 4.
  // The second row's indexes mirror the first, so swapped rows would show.
  const int32_t image =
      OpenBytes(ScxFile(3, 2, 0xAF, 0, {{63, 0, 32}, {64, 65, 1}, {0, 0, 0}}, {0, 1, 2, 2, 1, 0}));
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 3);
  EXPECT_EQ(images[image].height, 2);
  EXPECT_EQ(testing::LayerPixels(image),
            (std::vector<uint8_t>{252, 0, 128, 0, 0, 4, 4, 0, 0,   0, 0,   0,  //
                                  0,   0, 0,   0, 0, 4, 4, 0, 252, 0, 128, 0}));
  DestroyImage(image);
}

TEST_F(ScxTest, BadHeadersSidesAndShortFilesAreRefusedWithTheirTexts) {
  // Type 7 with storage 0 passes the format check, as the side and palette cases need, so the
  // changed signature byte is what gets refused.
  std::vector<uint8_t> notrix = ScxFile(1, 1, 7, 0, {}, {0});
  notrix[3] = '2';
  std::vector<uint8_t> shortpalette = ScxFile(1, 1, 7, 0, {}, {});
  // 400 bytes leave 390 of the palette's 768 after the header.
  shortpalette.resize(400);
  const std::string sides = "Image dimensions are out of range (1 to 16000 pixels).";
  // The files with bad sides carry no indexes, yet expect the text about dimensions: the sides
  // must be checked before any row is read.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string text;
  } cases[] = {
      {"short header", {'R', 'I', 'X', '3', 1}, "Cannot open file, it is probably corrupted."},
      {"signature", notrix, "File has bad or has not ColoRIX format."},
      {"palette type", ScxFile(1, 1, 0xAE, 0, {}, {0}),
       "ColoRIX format is supported only in 256 colors."},
      {"storage", ScxFile(1, 1, 7, 1, {}, {0}), "ColoRIX format is supported only in 256 colors."},
      {"width 0", ScxFile(0, 4, 7, 0, {}, {}), sides},
      {"height 0", ScxFile(4, 0, 7, 0, {}, {}), sides},
      {"65535 wide", ScxFile(65535, 1, 7, 0, {}, {}), sides},
      {"short palette", shortpalette, "Error reading color palette from file."},
      {"short rows", ScxFile(4, 4, 7, 0, {}, std::vector<uint8_t>(15, 0)),
       "Error reading data from file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
  // A file that is not there gives the same text as one too short for its header.
  EXPECT_EQ(Open("missing.scx"), 0);
  EXPECT_EQ(Message(), "Cannot open file, it is probably corrupted.");
}

}  // namespace
}  // namespace tobra
