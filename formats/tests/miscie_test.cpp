// The miscie module through the host: the raw, HTML and colour-mixer
// writers; IFF files of netpbm and by hand; icons and cursors of icoutils
// and our own, checked with icotool; animated cursors; icon libraries
// linked with binutils and built by hand in PE32 and PE32+.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formatmodule.h"
#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"
#include "system/resources.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::NoisePixels;
using testing::ReadBytes;
using testing::SaveThroughModule;
using testing::WriteBytes;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
void LE16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
void LE32(std::vector<uint8_t>& out, uint32_t v) { LE16(out, v), LE16(out, v >> 16); }
void BE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
uint32_t GetLE32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

class MiscieTest : public testing::FormatModuleFixture {
 protected:
  explicit MiscieTest(const char* sample, int32_t need = fmtread)
      : FormatModuleFixture(sample, need) {}
  // A save whose list has count items; set changes any slot of them.
  bool SaveWith(int32_t image, const std::string& file, int32_t count,
                const std::function<void(tparameter*)>& set = nullptr) {
    messagequeue.clear();
    return SaveThroughModule(filters[format]->id, filters[format]->number, image, folder, file,
                             count, [&] {
                               if (set) set(plugininfo.params);
                             });
  }
  // The 4-byte pixels of a picture another tool decoded (alpha turned into
  // transparency), fully transparent ones as black: icoutils drops their
  // colour.
  std::vector<uint8_t> PeerPixels(const std::string& file) {
    if (!Peer("convert %s/" + file + " -depth 8 rgba:%s/peer.rgba")) return {};
    std::vector<uint8_t> p = ReadBytes(Path("peer.rgba"));
    for (size_t i = 3; i < p.size(); i += 4) p[i] = uint8_t(255 - p[i]);
    return Cleared(p);
  }
  static std::vector<uint8_t> Cleared(std::vector<uint8_t> p) {
    for (size_t i = 0; i + 3 < p.size(); i += 4)
      if (p[i + 3] == 255) p[i] = p[i + 1] = p[i + 2] = 0;
    return p;
  }
};

// ---- Raw data ----

class RawDataTest : public MiscieTest {
 protected:
  RawDataTest() : MiscieTest("picture.raw", fmtwrite) {}
};

TEST_F(RawDataTest, RowsAreWrittenInEachFormAndCheckedByImageMagick) {
  const std::vector<uint8_t> rgba = {255, 0, 0, 0, 1,  2,  3,  255, 40,  50,  60, 127,
                                     7,   8, 9, 0, 10, 11, 12, 1,   200, 100, 0,  0};
  const int32_t image = testing::MergedRgbImage(3, 2, rgba);
  // Binary RGB with the size header: 8 + 18 bytes.
  ASSERT_TRUE(SaveWith(image, "a.raw", 7, [](tparameter* p) { p[6].values[0].i = 1; }))
      << Message();
  std::vector<uint8_t> want = {3, 0, 0, 0, 2, 0, 0, 0};
  for (size_t i = 0; i < rgba.size(); i += 4) want.insert(want.end(), &rgba[i], &rgba[i] + 3);
  EXPECT_EQ(ReadBytes(Path("a.raw")), want);
  EXPECT_EQ(images[image].modified, 0);
  // The pixel bytes alone, as ImageMagick reads bare RGB.
  ASSERT_TRUE(SaveWith(image, "b.raw", 7));
  ASSERT_TRUE(Peer("convert -size 3x2 -depth 8 rgb:%s/b.raw %s/b.ppm"));
  int32_t w = 0, h = 0;
  EXPECT_EQ(testing::PpmPixels(Path("b.ppm"), w, h),
            std::vector<uint8_t>(want.begin() + 8, want.end()));
  // With the transparency byte as stored: an opaque pixel ends in 0.
  ASSERT_TRUE(SaveWith(image, "c.raw", 7, [](tparameter* p) { p[3].values[2].i = 2; }));
  EXPECT_EQ(ReadBytes(Path("c.raw")), rgba);
  // Decimal samples, a row a line.
  ASSERT_TRUE(SaveWith(image, "d.raw", 7, [](tparameter* p) {
    p[0].values[2].i = 2;
    p[6].values[0].i = 1;
  }));
  EXPECT_EQ(Text(ReadBytes(Path("d.raw"))),
            "3 2\r\n255 0 0 1 2 3 40 50 60\r\n7 8 9 10 11 12 200 100 0\r\n");
  DestroyImage(image);
}

TEST_F(RawDataTest, OtherLayoutsKeepTheirOwnChannels) {
  // Grey: one sample a pixel, with the transparency byte after it.
  const int32_t grey = testing::MergedImage(2, 1, colormodegrey, {9, 0, 200, 255});
  ASSERT_NE(grey, 0);
  ASSERT_TRUE(SaveWith(grey, "g.raw", 7, [](tparameter* p) { p[3].values[2].i = 2; })) << Message();
  EXPECT_EQ(ReadBytes(Path("g.raw")), (std::vector<uint8_t>{9, 0, 200, 255}));
  DestroyImage(grey);
  // 16-bit RGB, opened from a 16-bit PNG: samples of two bytes as the image
  // keeps them, the transparency as a 16-bit sample.
  WriteBytes(Path("deep.ppm"),
             Bytes(std::string("P6\n2 1\n65535\n") + std::string("\x01\x02\x03\x04\x05\x06"
                                                                 "\xff\xfe\x00\x01\x80\x00",
                                                                 12)));
  ASSERT_TRUE(Peer("convert %s/deep.ppm %s/deep.png"));
  const int32_t png = FindFormatForFile("deep.png");
  const int32_t deep =
      testing::OpenThroughModule(filters[png]->id, filters[png]->number, folder, "deep.png");
  ASSERT_NE(deep, 0);
  ASSERT_EQ(images[deep].channelsize, 2);
  ASSERT_TRUE(SaveWith(deep, "w.raw", 7, [](tparameter* p) { p[3].values[2].i = 2; })) << Message();
  EXPECT_EQ(ReadBytes(Path("w.raw")),
            (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 0, 0, 0xFE, 0xFF, 1, 0, 0, 0x80, 0, 0}));
  DestroyImage(deep);
  const int32_t ink = CreateImage(2, 1, "cmyk", 72.0f, 3, colormodecmyk);
  ASSERT_NE(ink, 0);
  ASSERT_TRUE(SaveWith(ink, "k.raw", 7));
  EXPECT_EQ(ReadBytes(Path("k.raw")).size(), 8u);  // four inks a pixel
  DestroyImage(ink);
}

// ---- HTML table ----

class HtmlTableTest : public MiscieTest {
 protected:
  HtmlTableTest() : MiscieTest("page.htm", fmtwrite) {}
};

TEST_F(HtmlTableTest, EveryPixelIsACellOfItsLayout) {
  const int32_t image = testing::MergedRgbImage(2, 1, {255, 0, 0, 0, 128, 128, 128, 255});
  std::strcpy(images[image].name, "a <b> & \"c\"");
  ASSERT_TRUE(SaveWith(image, "one.htm", 4)) << Message();
  const std::string page = Text(ReadBytes(Path("one.htm")));
  EXPECT_TRUE(page.starts_with(
      "<html>\r\n<head>\r\n<title>a &lt;b&gt; &amp; &quot;c&quot;</title>\r\n</head>\r\n"))
      << page;
  EXPECT_NE(page.find("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>\r\n"
                      "<td width=1 height=1 bgcolor=#FF0000></td>\r\n"
                      "<td width=1 height=1 bgcolor=#808080></td>\r\n</tr>\r\n</table>\r\n"),
            std::string::npos)
      << page;
  EXPECT_TRUE(page.ends_with("</table>\r\n\r\n</body>\r\n</html>\r\n"));
  EXPECT_EQ(images[image].modified, 0);
  ASSERT_TRUE(SaveWith(image, "zoom.htm", 4, [](tparameter* p) {
    p[0].values[2].i = 3;
    p[3].values[0].i = 4;
  }));
  EXPECT_NE(Text(ReadBytes(Path("zoom.htm"))).find("<td width=4 height=4 bgcolor=#808080></td>"),
            std::string::npos);
  ASSERT_TRUE(SaveWith(image, "auto.htm", 4, [](tparameter* p) { p[0].values[2].i = 2; }));
  const std::string full = Text(ReadBytes(Path("auto.htm")));
  EXPECT_NE(full.find("width=\"100%\" height=\"100%\">"), std::string::npos);
  EXPECT_NE(full.find("<td bgcolor=#FF0000></td>"), std::string::npos);
  DestroyImage(image);
}

// A write that fails leaves the image modified, for the raw and HTML
// writers alike (the device refuses every byte).
TEST_F(HtmlTableTest, AFailedWriteKeepsTheModifiedFlag) {
  const int32_t image = testing::MergedRgbImage(2, 1, {255, 0, 0, 0, 1, 2, 3, 0});
  EXPECT_FALSE(SaveThroughModule(filters[format]->id, filters[format]->number, image, "/dev",
                                 "full", 4, [] {}));
  EXPECT_EQ(images[image].modified, 1);
  DestroyImage(image);
}

// ---- Colour mixer ----

class MixerTest : public MiscieTest {
 protected:
  MixerTest() : MiscieTest("warm.mix", fmtwrite) {}
};

TEST_F(MixerTest, A128SquareIsWrittenAsTheLoaderReadsIt) {
  std::vector<uint8_t> rgba(128 * 128 * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = uint8_t(i / 512), rgba[i + 1] = 7;
  rgba[0] = 255, rgba[1] = 0, rgba[2] = 0, rgba[3] = 255;  // fully transparent red
  const int32_t image = testing::MergedRgbImage(128, 128, rgba);
  ASSERT_TRUE(SaveWith(image, "warm.mix", 0)) << Message();
  const std::vector<uint8_t> b = ReadBytes(Path("warm.mix"));
  ASSERT_EQ(b.size(), 49184u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{77, 73, 88, 0}));
  std::string name;
  ASSERT_TRUE(
      ParseMixerHeader(std::string_view(reinterpret_cast<const char*>(b.data()), 32), name));
  EXPECT_EQ(name, "warm");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 32, b.begin() + 38),
            (std::vector<uint8_t>{255, 0, 0, 0, 7, 0}));
  EXPECT_EQ(b[32 + 127 * 384], 127);
  EXPECT_EQ(images[image].modified, 0);
  DestroyImage(image);
  const int32_t tall = testing::MergedRgbImage(128, 129, std::vector<uint8_t>(128 * 129 * 4, 0));
  EXPECT_FALSE(SaveWith(tall, "tall.mix", 0));
  EXPECT_EQ(Message(),
            "Color mixer must have dimensions of 128x128 pixels;Please resample your image to fit "
            "this size...");
  EXPECT_FALSE(fs::exists(Path("tall.mix")));
  DestroyImage(tall);
}

// ---- IFF ----

class IffTest : public MiscieTest {
 protected:
  IffTest() : MiscieTest("picture.ilbm") {}
};

std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c(id, id + 4);
  BE32(c, uint32_t(data.size()));
  c.insert(c.end(), data.begin(), data.end());
  if (data.size() & 1) c.push_back(0);
  return c;
}
std::vector<uint8_t> Form(const std::vector<std::vector<uint8_t>>& chunks,
                          const char* type = "ILBM") {
  std::vector<uint8_t> body(type, type + 4);
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("FORM", body);
}
std::vector<uint8_t> Bmhd(uint16_t w, uint16_t h, uint8_t planes, uint8_t masking,
                          uint8_t compression) {
  return {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), 0, 0, 0, 0,
          planes,          masking,    compression,     0,          0, 0, 1, 1,
          uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h)};
}

TEST_F(IffTest, NetpbmFilesOpenAsTheirPicturesWithTheirPalette) {
  const int32_t w = 21, h = 5;  // plane rows padded to 16 bits
  const uint8_t levels[5][3] = {
      {242, 33, 6}, {203, 77, 118}, {98, 240, 243}, {9, 66, 189}, {0, 0, 0}};
  std::vector<uint8_t> rgb;
  for (int32_t i = 0; i < w * h; ++i)
    rgb.insert(rgb.end(), levels[(i * 7) % 5], levels[(i * 7) % 5] + 3);
  WriteBytes(Path("few.ppm"), testing::PpmBytes(w, h, rgb));
  for (const char* form : {"-compress", "-nocompress"}) {
    ASSERT_TRUE(Peer("ppmtoilbm " + std::string(form) + " %s/few.ppm > %s/peer.iff"));
    const int32_t image = Open("peer.iff");
    ASSERT_NE(image, 0) << form << ": " << Message();
    testing::ExpectOpaqueRgb(testing::LayerPixels(image), rgb, form);
    ASSERT_EQ(images[image].slicecount, 1);
    const toptimizesettings& o = images[image].slices[0].settings;
    EXPECT_EQ(o.palettesize, 256);
    EXPECT_EQ(o.transparentindex, 65535);
    DestroyImage(image);
  }
  ASSERT_TRUE(Peer("ppmtoilbm -24force %s/few.ppm > %s/deep.iff"));
  EXPECT_EQ(Open("deep.iff"), 0);
  EXPECT_EQ(Message(), "Only 8-bit images supported (24).");
}

TEST_F(IffTest, ChunksPlanesAndRunsByHand) {
  // 2 x 1, one plane: pixels 1, 0 (bits 10......), then the pad byte.
  const auto cmap = Chunk("CMAP", {10, 20, 30, 40, 50, 60});
  const auto odd = Chunk("ANNO", {1, 2, 3, 4, 5});  // size 5 and its pad byte
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rgb;  // empty: refused with text
    std::string text;
  } cases[] = {
      {"plain rows",
       Form({Chunk("BMHD", Bmhd(2, 1, 1, 0, 0)), cmap, odd, Chunk("BODY", {0x80, 0})}),
       {40, 50, 60, 10, 20, 30},
       ""},
      {"byte runs with -128",
       Form({Chunk("BMHD", Bmhd(2, 1, 1, 0, 1)), cmap, Chunk("BODY", {0x80, 0xFF, 0x40})}),
       {10, 20, 30, 40, 50, 60},
       ""},
      {"a short map gives black",
       Form({Chunk("BMHD", Bmhd(2, 1, 2, 0, 0)), cmap, Chunk("BODY", {0x40, 0, 0x40, 0})}),
       {10, 20, 30, 0, 0, 0},
       ""},
      {"masking before planes",
       Form({Chunk("BMHD", Bmhd(2, 1, 24, 1, 0))}),
       {},
       "Masking and transparency not supported (1)."},
      {"nine planes",
       Form({Chunk("BMHD", Bmhd(2, 1, 9, 0, 0))}),
       {},
       "Only 8-bit images supported (9)."},
      {"compression 2",
       Form({Chunk("BMHD", Bmhd(2, 1, 1, 0, 2))}),
       {},
       "Unsupported compression (2)."},
      {"chunky form",
       Form({Chunk("BMHD", Bmhd(2, 1, 8, 0, 0))}, "PBM "),
       {},
       "Not a correct ILBM file."},
      {"no form", Chunk("BMHD", Bmhd(2, 1, 1, 0, 0)), {}, "Not a correct ILBM file."},
      {"body before header",
       Form({Chunk("BODY", {0x80, 0}), Chunk("BMHD", Bmhd(2, 1, 1, 0, 0))}),
       {},
       "Not a correct ILBM file."},
      {"short body",
       Form({Chunk("BMHD", Bmhd(2, 2, 1, 0, 0)), Chunk("BODY", {0x80, 0, 0})}),
       {},
       "Error while decoding bitmap body."},
      {"runs past the body",
       Form({Chunk("BMHD", Bmhd(2, 2, 1, 0, 1)), Chunk("BODY", {1, 0x80})}),
       {},
       "Error while decompressing bitmap."},
      {"width 0",
       Form({Chunk("BMHD", Bmhd(0, 1, 1, 0, 0))}),
       {},
       "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    const int32_t image = OpenBytes(c.file);
    if (c.rgb.empty()) {
      EXPECT_EQ(image, 0) << c.what;
      EXPECT_EQ(Message(), c.text) << c.what;
      continue;
    }
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    testing::ExpectOpaqueRgb(testing::LayerPixels(image), c.rgb, c.what);
    DestroyImage(image);
  }
  // A chunk that claims more than the form holds.
  std::vector<uint8_t> over = Form({Chunk("BMHD", Bmhd(2, 1, 1, 0, 0))});
  over.insert(over.end(), {'B', 'O', 'D', 'Y', 0, 0, 1, 0});
  over[7] = uint8_t(over.size() - 8);
  EXPECT_EQ(OpenBytes(over), 0);
  EXPECT_EQ(Message(), "Error seeking to file position " + std::to_string(over.size() + 256));
}

// ---- Icons and cursors ----

class IconTest : public MiscieTest {
 protected:
  explicit IconTest(const char* sample = "picture.ico") : MiscieTest(sample) {}
  // PNG pictures of noise with varied alpha (or few colours, opaque).
  void Pictures() {
    for (int32_t side : {16, 32, 48}) {
      std::vector<uint8_t> rgb = NoisePixels(side * side, uint32_t(side));
      WriteBytes(Path("a" + std::to_string(side) + ".pam"),
                 testing::PamBytes(side, side, testing::WithAlpha(rgb, [](size_t i) {
                                     return uint8_t(i * 13);
                                   })));
      for (uint8_t& b : rgb) b &= 0xC0;
      WriteBytes(Path("p" + std::to_string(side) + ".ppm"), testing::PpmBytes(side, side, rgb));
      ASSERT_TRUE(Peer("convert %s/a" + std::to_string(side) + ".pam %s/a" + std::to_string(side) +
                       ".png"));
      ASSERT_TRUE(Peer("convert %s/p" + std::to_string(side) + ".ppm %s/p" + std::to_string(side) +
                       ".png"));
    }
  }
  // Saves with the icon options; set changes them.
  bool SaveIcon(int32_t image, const std::string& file,
                const std::function<void(tparameter*)>& set = nullptr) {
    messagequeue.clear();
    const int32_t k = FindFormatForFile(file.substr(0, file.find(".tobra-")), fmtwrite);
    return SaveThroughModule(filters[k]->id, filters[k]->number, image, folder, file,
                             file.find(".ico") != std::string::npos ? 12 : 8, [&] {
                               if (set) set(plugininfo.params);
                             });
  }
  // A read for a thumbnail, as the image browser asks for one.
  int32_t OpenThumbnail(const std::string& file) {
    auto lock = PluginRunLock();
    const int32_t image = PrepareReadImage();
    if (!image) return 0;
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopread;
    plugininfo.thumbnail = 1;
    plugininfo.thumbwidth = plugininfo.thumbheight = 64;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, file);
    const int32_t k = FindFormatForFile(file);
    runnernumber = filters[k]->number;
    runplugin(PluginFolder() + "/" + filters[k]->id);
    plugininfo.thumbnail = 0;
    return images[image].inuse ? image : 0;
  }
  // A frame of the image: its pixels over the top-left w x h.
  std::vector<uint8_t> Corner(int32_t image, int32_t layer, int32_t w, int32_t h) {
    const std::vector<uint8_t> all = testing::LayerPixels(image, layer);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
      const auto row = all.begin() + long(y) * images[image].width * 4;
      out.insert(out.end(), row, row + w * 4);
    }
    return out;
  }
};

TEST_F(IconTest, IcoutilsFilesOpenAsAnAnimationOfTheirEntries) {
  Pictures();
  ASSERT_TRUE(
      Peer("cd %s && icotool -c -o six.ico -b 8 p16.png p32.png -b 32 a16.png a48.png "
           "-b 24 p48.png -b 4 p16.png -b 1 p32.png"));
  ASSERT_TRUE(Peer("cd %s && icotool -c -o raw.ico --raw=a32.png"));
  const int32_t image = Open("six.ico");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 48);
  EXPECT_EQ(images[image].height, 48);
  EXPECT_EQ(images[image].layercount, 7);
  EXPECT_EQ(images[image].animation, 1);
  EXPECT_EQ(images[image].zoom, 4);
  const struct {
    const char* png;
    int32_t side;
  } frames[] = {
      {"p16.png", 16}, {"p32.png", 32}, {"a16.png", 16}, {"a48.png", 48}, {"p48.png", 48}};
  for (size_t k = 0; k < std::size(frames); ++k)
    EXPECT_EQ(Cleared(Corner(image, int32_t(k + 1), frames[k].side, frames[k].side)),
              PeerPixels(frames[k].png))
        << frames[k].png;
  // The 4- and 1-bit entries as icotool decodes them.
  for (const auto& [index, side] : {std::pair{6, 16}, std::pair{7, 32}}) {
    const std::string png = "entry" + std::to_string(index) + ".png";
    ASSERT_TRUE(
        Peer("icotool -x --index=" + std::to_string(index) + " -o %s/" + png + " %s/six.ico"));
    EXPECT_EQ(Cleared(Corner(image, index, side, side)), PeerPixels(png)) << index;
  }
  // The 16 x 16 frame lies on a transparent ground.
  EXPECT_EQ(testing::LayerPixels(image, 1)[(20 * 48 + 20) * 4 + 3], 255);
  DestroyImage(image);
  // A thumbnail takes the first of the tallest entries alone.
  const int32_t small = OpenThumbnail("six.ico");
  ASSERT_NE(small, 0);
  EXPECT_EQ(images[small].layercount, 1);
  EXPECT_EQ(images[small].animation, 0);
  EXPECT_EQ(Cleared(testing::LayerPixels(small)), PeerPixels("a48.png"));
  DestroyImage(small);
  const int32_t png = Open("raw.ico");
  ASSERT_NE(png, 0) << Message();
  EXPECT_EQ(Cleared(testing::LayerPixels(png)), PeerPixels("a32.png"));
  EXPECT_EQ(images[png].animation, 0);
  DestroyImage(png);
}

TEST_F(IconTest, OurIconsReadBackAndIcotoolAgrees) {
  Pictures();
  std::vector<uint8_t> rgba = PeerPixels("a16.png");
  const int32_t image = testing::MergedRgbImage(16, 16, rgba);
  ASSERT_TRUE(SaveIcon(image, "ours.ico")) << Message();
  const std::vector<uint8_t> b = ReadBytes(Path("ours.ico"));
  ASSERT_GE(b.size(), 22u);
  EXPECT_EQ(GetLE32At(b, 6 + 8), b.size() - 22);  // the entry's byte count
  EXPECT_EQ(GetLE32At(b, 6 + 12), 22u);
  EXPECT_EQ(testing::Output("icotool -l " + Path("ours.ico")),
            "--icon --index=1 --width=16 --height=16 --bit-depth=32 --palette-size=0\n");
  ASSERT_TRUE(Peer("cd %s && icotool -x -o back.png ours.ico"));
  EXPECT_EQ(PeerPixels("back.png"), rgba);
  const int32_t back = Open("ours.ico");
  ASSERT_NE(back, 0) << Message();
  EXPECT_EQ(testing::LayerPixels(back), rgba);
  DestroyImage(back);
  // Each depth by hand, then appended to the file that is there.
  const struct {
    int32_t choice;
    const char* listed;
  } depths[] = {{1, "--bit-depth=1 --palette-size=2"},
                {2, "--bit-depth=4 --palette-size=16"},
                {3, "--bit-depth=8 --palette-size=256"},
                {4, "--bit-depth=24 --palette-size=0"},
                {5, "--bit-depth=32 --palette-size=0"}};
  for (const auto& d : depths) {
    ASSERT_TRUE(SaveIcon(image, "depth.ico", [&](tparameter* p) {
      p[0].values[2].i = d.choice;
      p[10].values[0].i = 0;
    })) << Message();
    EXPECT_NE(testing::Output("icotool -l " + Path("depth.ico")).find(d.listed), std::string::npos)
        << d.choice;
  }
  // Appended: the host's temporary file beside the target, named after it,
  // gets the target's entries and the new one.
  const std::string temporary = ".ours.ico.tobra-" + std::to_string(getpid()) + "-ABCdef";
  ASSERT_TRUE(SaveIcon(image, temporary, [](tparameter* p) { p[11].values[0].i = 1; }));
  const std::string listed = testing::Output("icotool -l " + Path(temporary) + " 2>&1");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  DestroyImage(image);
}

// "Autodetect icon size": each frame is written at the smallest usual icon
// size that holds its picture from the top-left corner, where the reader put
// it, so a file of several sizes saves back as those sizes; without it every
// entry has the image's size.
TEST_F(IconTest, AutodetectedSizesGiveBackTheEntriesSizes) {
  Pictures();
  ASSERT_TRUE(Peer("cd %s && icotool -c -o mixed.ico -b 32 a16.png a48.png -b 8 p32.png"));
  const int32_t image = Open("mixed.ico");
  ASSERT_NE(image, 0) << Message();
  ASSERT_EQ(images[image].layercount, 3);
  const auto sides = [&](const std::string& file) {
    std::vector<std::string> out;
    std::istringstream listed(testing::Output("icotool -l " + Path(file)));
    for (std::string line; std::getline(listed, line);) {
      const size_t w = line.find("--width="), h = line.find(" --height=");
      out.push_back(line.substr(w + 8, h - w - 8) + "x" +
                    line.substr(h + 10, line.find(' ', h + 10) - h - 10));
    }
    return out;
  };
  ASSERT_TRUE(SaveIcon(image, "sized.ico", [](tparameter* p) { p[6].values[2].i = 1; }))
      << Message();
  EXPECT_EQ(sides("sized.ico"), (std::vector<std::string>{"16x16", "48x48", "32x32"}));
  const int32_t back = Open("sized.ico");
  ASSERT_NE(back, 0) << Message();
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_EQ(testing::LayerPixels(back, k), testing::LayerPixels(image, k)) << k;
  DestroyImage(back);
  ASSERT_TRUE(SaveIcon(image, "whole.ico", [](tparameter* p) {
    p[6].values[2].i = 1;
    p[9].values[0].i = 0;
  })) << Message();
  EXPECT_EQ(sides("whole.ico"), (std::vector<std::string>{"48x48", "48x48", "48x48"}));
  // A picture that fills no usual size below its own keeps its own size.
  std::vector<uint8_t> rgba(size_t(20) * 20 * 4, 255);
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t x = 0; x < 18; ++x) rgba[size_t(y * 20 + x) * 4 + 3] = 0;
  const int32_t odd = testing::MergedRgbImage(20, 20, rgba);
  ASSERT_TRUE(SaveIcon(odd, "odd.ico")) << Message();
  EXPECT_EQ(sides("odd.ico"), (std::vector<std::string>{"20x20"}));
  DestroyImage(odd);
  DestroyImage(image);
}

TEST_F(IconTest, BadFilesAreRefusedWithTheirTexts) {
  auto icon = [](uint16_t reserved, uint16_t type, uint16_t count) {
    std::vector<uint8_t> f;
    LE16(f, reserved), LE16(f, type), LE16(f, count);
    return f;
  };
  std::vector<uint8_t> far = icon(0, 1, 1);
  far.insert(far.end(), {16, 16, 0, 0, 1, 0, 32, 0});
  LE32(far, 1000), LE32(far, 22);
  std::vector<uint8_t> bits = icon(0, 1, 1);
  bits.insert(bits.end(), {1, 1, 0, 0, 1, 0, 7, 0});
  LE32(bits, 40), LE32(bits, 22);
  bits.resize(22 + 40, 0);
  bits[22] = 40, bits[22 + 12] = 1, bits[22 + 14] = 7;
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"type 3", icon(0, 3, 1), "This file has wrong image format."},
      {"reserved 1", icon(1, 1, 1), "This file has wrong image format."},
      {"no entries", icon(0, 1, 0), "This file has wrong image format."},
      {"entries past the end", icon(0, 1, 2), "Error reading image entries from file."},
      {"data past the end", far, "Error reading image definition data."},
      {"7 bits", bits, "Unknown RGB and planar configuration..."},
      {"short", {0, 0}, "Error opening or reading from file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
}

class CursorTest : public IconTest {
 protected:
  CursorTest() : IconTest("picture.cur") {}
};

TEST_F(CursorTest, HotSpotsAreReadOfferedAndWritten) {
  Pictures();
  ASSERT_TRUE(Peer("cd %s && icotool -c --cursor -X 5 -Y 7 -o peer.cur a32.png"));
  const int32_t image = Open("peer.cur");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].hotspotx, 5);
  EXPECT_EQ(images[image].hotspoty, 7);
  EXPECT_EQ(Cleared(testing::LayerPixels(image)), PeerPixels("a32.png"));
  // The options offer the hot spot; a save writes the one chosen.
  ASSERT_TRUE(SaveIcon(image, "ours.cur", [](tparameter* p) {
    EXPECT_EQ(std::string(p[6].caption.text, p[6].caption.length), "Hotspot X:");
    EXPECT_EQ(p[6].values[0].i, 5);
    EXPECT_EQ(p[7].values[0].i, 7);
    EXPECT_EQ(p[7].values[2].i, 31);
    p[0].values[2].i = 5;
    p[6].values[0].i = 9;
  })) << Message();
  EXPECT_EQ(testing::Output("icotool -l " + Path("ours.cur")),
            "--cursor --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0 "
            "--hotspot-x=9 --hotspot-y=7\n");
  const int32_t back = Open("ours.cur");
  ASSERT_NE(back, 0) << Message();
  EXPECT_EQ(Cleared(testing::LayerPixels(back)), PeerPixels("a32.png"));
  EXPECT_EQ(images[back].hotspotx, 9);
  DestroyImage(back);
  // An animated cursor of two frames reads back as two frames.
  ASSERT_EQ(CreateLayer(image, 32, 32, 1, 2, 3, 0), 2);
  images[image].animation = 1;
  ASSERT_TRUE(SaveIcon(image, "ours.ani", [](tparameter* p) { p[0].values[2].i = 5; }))
      << Message();
  const int32_t k = FindFormatForFile("ours.ani");
  const int32_t ani =
      testing::OpenThroughModule(filters[k]->id, filters[k]->number, folder, "ours.ani");
  ASSERT_NE(ani, 0);
  EXPECT_EQ(images[ani].layercount, 2);
  EXPECT_EQ(images[ani].animation, 1);
  EXPECT_EQ(images[ani].hotspotx, 9);
  EXPECT_EQ(Cleared(testing::LayerPixels(ani, 1)), PeerPixels("a32.png"));
  EXPECT_EQ(testing::LayerPixels(ani, 2), testing::LayerPixels(image, 2));
  DestroyImage(ani);
  DestroyImage(image);
}

// The cursor options are those of the image being saved: in a program that
// has run no cursor yet, and after another cursor was read, the image's own
// hot spot within its own sides; the .ani options alike.
TEST_F(CursorTest, OptionsAreThoseOfTheImageBeingSaved) {
  Pictures();
  ASSERT_TRUE(Peer("cd %s && icotool -c --cursor -X 5 -Y 7 -o peer.cur a32.png"));
  std::vector<uint8_t> rgba = PeerPixels("a16.png");
  rgba.resize(size_t(16) * 12 * 4);
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "no cursor run before" : "after reading another cursor");
    int32_t other = 0;
    if (fresh) {
      formatstates[formatmiscie].run = {};
    } else {
      other = Open("peer.cur");
      ASSERT_NE(other, 0) << Message();
    }
    const int32_t image = testing::MergedRgbImage(16, 12, rgba);
    images[image].hotspotx = 3, images[image].hotspoty = 10;
    for (const char* file : {"own.cur", "own.ani"}) {
      ASSERT_TRUE(SaveIcon(image, file,
                           [](tparameter* p) {
                             EXPECT_EQ(p[6].values[0].i, 3);
                             EXPECT_EQ(p[6].values[2].i, 15);
                             EXPECT_EQ(p[7].values[0].i, 10);
                             EXPECT_EQ(p[7].values[2].i, 11);
                           }))
          << file << ": " << Message();
    }
    EXPECT_NE(testing::Output("icotool -l " + Path("own.cur")).find("--hotspot-x=3 --hotspot-y=10"),
              std::string::npos);
    DestroyImage(image);
    if (other) DestroyImage(other);
  }
}

// ---- Icon libraries ----

class IconLibraryTest : public IconTest {
 protected:
  IconLibraryTest() : IconTest("shell.DLL") {}
};

// The bytes of every entry of an icon file, in its order.
std::vector<std::vector<uint8_t>> IconEntries(const std::vector<uint8_t>& ico) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t i = 0; i < uint32_t(ico[4] | ico[5] << 8); ++i) {
    const uint32_t size = GetLE32At(ico, 6 + i * 16 + 8), at = GetLE32At(ico, 6 + i * 16 + 12);
    out.emplace_back(ico.begin() + at, ico.begin() + at + size);
  }
  return out;
}

// A PE32 or PE32+ file of one resource section holding these icon image
// resources, named 1, 2, ... in that order.
std::vector<uint8_t> PeFile(bool plus, const std::vector<std::vector<uint8_t>>& icons) {
  const uint32_t va = 0x1000, count = uint32_t(icons.size());
  // The tree: root, the type's names, a language each, the data entries.
  std::vector<uint8_t> tree;
  auto directory = [&](uint32_t entries) {
    tree.resize(tree.size() + 12, 0);
    LE16(tree, 0), LE16(tree, entries);
  };
  const uint32_t names = 24, languages = names + 16 + count * 8;
  const uint32_t data = languages + count * 24, blobs = data + count * 16;
  directory(1);
  LE32(tree, 3), LE32(tree, 0x80000000u | names);
  directory(count);
  for (uint32_t i = 0; i < count; ++i)
    LE32(tree, i + 1), LE32(tree, 0x80000000u | (languages + i * 24));
  for (uint32_t i = 0; i < count; ++i) directory(1), LE32(tree, 1033), LE32(tree, data + i * 16);
  uint32_t at = blobs;
  for (uint32_t i = 0; i < count; ++i) {
    LE32(tree, va + at), LE32(tree, uint32_t(icons[i].size())), LE32(tree, 0), LE32(tree, 0);
    at += uint32_t(icons[i].size() + 3) / 4 * 4;
  }
  for (const auto& icon : icons) {
    tree.insert(tree.end(), icon.begin(), icon.end());
    tree.resize((tree.size() + 3) / 4 * 4, 0);
  }
  std::vector<uint8_t> f(64, 0);
  f[0] = 'M', f[1] = 'Z', f[60] = 64;
  f.insert(f.end(), {'P', 'E', 0, 0});
  const uint32_t optional = plus ? 240 : 224;
  LE16(f, plus ? 0x8664 : 0x14C), LE16(f, 1), LE32(f, 0), LE32(f, 0), LE32(f, 0);
  LE16(f, optional), LE16(f, 0x2102);
  const size_t opt = f.size();
  f.resize(opt + optional, 0);
  f[opt] = plus ? 0x0B : 0x0B, f[opt + 1] = plus ? 0x02 : 0x01;
  const size_t dirs = opt + (plus ? 112 : 96);
  f[dirs - 4] = 16;
  for (int i = 0; i < 4; ++i) {
    f[dirs + 16 + size_t(i)] = uint8_t(va >> (8 * i));
    f[dirs + 20 + size_t(i)] = uint8_t(tree.size() >> (8 * i));
  }
  f.insert(f.end(), {'.', 'r', 's', 'r', 'c', 0, 0, 0});
  LE32(f, uint32_t(tree.size())), LE32(f, va), LE32(f, uint32_t(tree.size())), LE32(f, 0x200);
  f.resize(0x200, 0);
  f.insert(f.end(), tree.begin(), tree.end());
  return f;
}

TEST_F(IconLibraryTest, ALinkedLibraryOpensAsItsIconImagesInOrder) {
  Pictures();
  ASSERT_TRUE(
      Peer("cd %s && icotool -c -o six.ico -b 8 p16.png p32.png p48.png -b 32 a16.png "
           "a32.png a48.png"));
  WriteBytes(Path("lib.rc"), Bytes("1 ICON \"six.ico\"\n"));
  ASSERT_TRUE(
      Peer("cd %s && x86_64-w64-mingw32-windres --preprocessor=cat lib.rc -O coff -o lib.o"
           " && x86_64-w64-mingw32-ld --dll -e 0 -o shell.DLL lib.o"));
  // wrestool lists the icon images 1 to 6; the frames follow that order.
  const std::string listed = testing::Output("wrestool -l -t 3 " + Path("shell.DLL"));
  for (size_t at = 0, k = 1; k <= 6; ++k) {
    at = listed.find("--type=3 --name=" + std::to_string(k) + " ", at);
    ASSERT_NE(at, std::string::npos) << listed;
  }
  const int32_t image = Open("shell.DLL");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 48);
  EXPECT_EQ(images[image].height, 48);
  EXPECT_EQ(images[image].layercount, 6);
  EXPECT_EQ(images[image].animation, 1);
  EXPECT_EQ(images[image].zoom, 6);
  const char* pngs[] = {"p16.png", "p32.png", "p48.png", "a16.png", "a32.png", "a48.png"};
  const int32_t sides[] = {16, 32, 48, 16, 32, 48};
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_EQ(Cleared(Corner(image, k + 1, sides[k], sides[k])), PeerPixels(pngs[k])) << pngs[k];
  DestroyImage(image);
  const int32_t small = OpenThumbnail("shell.DLL");
  ASSERT_NE(small, 0);
  EXPECT_EQ(images[small].layercount, 1);
  EXPECT_EQ(images[small].animation, 0);
  DestroyImage(small);
}

TEST_F(IconLibraryTest, HandMadeFilesOfBothKindsAndTheirFaults) {
  Pictures();
  ASSERT_TRUE(Peer("cd %s && icotool -c -o one.ico -b 32 a16.png"));
  const std::vector<uint8_t> icon = IconEntries(ReadBytes(Path("one.ico")))[0];
  // Too small for its rows: a transparent frame, never a read past it.
  const std::vector<uint8_t> cut(icon.begin(), icon.begin() + 100);
  for (const bool plus : {false, true}) {
    WriteBytes(Path("made.icl"), PeFile(plus, {cut, icon}));
    const int32_t image = Open("made.icl");
    ASSERT_NE(image, 0) << plus << ": " << Message();
    EXPECT_EQ(images[image].layercount, 2);
    EXPECT_EQ(testing::LayerPixels(image, 1), std::vector<uint8_t>(16 * 16 * 4, 255)) << plus;
    EXPECT_EQ(Cleared(testing::LayerPixels(image, 2)), PeerPixels("a16.png")) << plus;
    DestroyImage(image);
  }
  std::vector<uint8_t> ne = PeFile(false, {icon});
  ne[64] = 'N', ne[65] = 'E', ne[66] = 0, ne[67] = 0;
  std::vector<uint8_t> outside = PeFile(true, {icon});
  outside[0x200 + 20] = 0xF0;  // the type's names far past the tree
  std::vector<uint8_t> loop = PeFile(true, {icon});
  loop[0x200 + 24 + 16 + 4] = 0, loop[0x200 + 24 + 16 + 5] = 0;  // a name pointing at the root
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"no icons", PeFile(true, {}), "There are no icons in this icon library."},
      {"no icon it can read", PeFile(false, {cut}), "There are no icons in this icon library."},
      {"a tree that loops", loop, "There are no icons in this icon library."},
      {"NE file", ne, "Error loading specified icon library."},
      {"not an executable", Bytes("MZ but nothing more"), "Error loading specified icon library."},
      {"a tree pointing outside", outside, "Error loading specified icon library."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file, "bad.exe"), 0) << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
}

// ---- Hostile frame tables ----

// A 32-bit icon image of side x side pixels of one colour, its mask after it.
std::vector<uint8_t> Bitmap32(uint32_t side, uint8_t fill) {
  std::vector<uint8_t> b;
  LE32(b, 40), LE32(b, side), LE32(b, side * 2), LE16(b, 1), LE16(b, 32);
  b.resize(40, 0);
  b.resize(40 + side * side * 4, fill);
  b.resize(b.size() + (side + 31) / 32 * 4 * side, 0);
  return b;
}

// A PNG's signature and header alone: its sides, no pixels.
std::vector<uint8_t> PngHead(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  BE32(b, w), BE32(b, h);
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// An icon file: the blobs one after the other behind the directory, entry
// i (directory sides w x h) at the start of blob at[i] plus shift[i].
std::vector<uint8_t> IcoFile(const std::vector<std::vector<uint8_t>>& blobs,
                             const std::vector<size_t>& at, const std::vector<uint32_t>& shift,
                             uint8_t w, uint8_t h) {
  std::vector<uint8_t> f;
  LE16(f, 0), LE16(f, 1), LE16(f, uint32_t(at.size()));
  std::vector<uint32_t> starts;
  uint32_t offset = uint32_t(6 + at.size() * 16);
  for (const auto& b : blobs) starts.push_back(offset), offset += uint32_t(b.size());
  for (size_t i = 0; i < at.size(); ++i) {
    f.insert(f.end(), {w, h, 0, 0, 1, 0, 32, 0});
    LE32(f, uint32_t(blobs[at[i]].size()) - shift[i]), LE32(f, starts[at[i]] + shift[i]);
  }
  for (const auto& b : blobs) f.insert(f.end(), b.begin(), b.end());
  return f;
}

// An animated cursor whose frames are these icon files.
std::vector<uint8_t> AniFile(const std::vector<std::vector<uint8_t>>& icons) {
  std::vector<uint8_t> list = Bytes("fram");
  for (const auto& icon : icons) {
    list.insert(list.end(), {'i', 'c', 'o', 'n'});
    LE32(list, uint32_t(icon.size()));
    list.insert(list.end(), icon.begin(), icon.end());
    if (icon.size() & 1) list.push_back(0);
  }
  std::vector<uint8_t> f = Bytes("RIFF");
  LE32(f, uint32_t(list.size() + 12));
  f.insert(f.end(), {'A', 'C', 'O', 'N', 'L', 'I', 'S', 'T'});
  LE32(f, uint32_t(list.size()));
  f.insert(f.end(), list.begin(), list.end());
  return f;
}

std::vector<size_t> Repeated(size_t count, size_t value) {
  return std::vector<size_t>(count, value);
}

// Frames whose entries point at the same bytes, or whose decoded sides
// pass the budget, are refused from their tables before any is decoded.
TEST_F(IconTest, FramesSharingTheirBytesOrPastTheBudgetAreRefusedFromTheirTables) {
  const std::vector<uint8_t> bitmap = Bitmap32(64, 7);
  // A second image inside the first one's rows.
  std::vector<uint8_t> nested = bitmap;
  const std::vector<uint8_t> inner = Bitmap32(16, 1);
  std::copy(inner.begin(), inner.end(), nested.begin() + 200);
  std::vector<std::vector<uint8_t>> heads;  // distinct entries each announcing 2048 x 2048
  for (int i = 0; i < 129; ++i) heads.push_back(PngHead(2048, 2048));
  std::vector<size_t> each(129);
  for (size_t i = 0; i < each.size(); ++i) each[i] = i;
  const std::vector<uint8_t> onehead = IcoFile({PngHead(2048, 2048)}, {0}, {0}, 1, 1);
  const struct {
    const char* what;
    const char* name;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"64 entries on one bitmap", "a.ico",
       IcoFile({bitmap}, Repeated(64, 0), std::vector<uint32_t>(64), 64, 64),
       "The icon images of this file share their data: the file is damaged."},
      {"an entry inside another's rows", "b.ico", IcoFile({nested}, {0, 0}, {0, 200}, 16, 16),
       "The icon images of this file share their data: the file is damaged."},
      {"1 x 1 entries on one 2048 x 2048 PNG", "c.ico",
       IcoFile({PngHead(2048, 2048)}, Repeated(60, 0), std::vector<uint32_t>(60), 1, 1),
       "The icon images of this file share their data: the file is damaged."},
      {"1 x 1 entries each a 2048 x 2048 PNG", "d.ico",
       IcoFile(heads, each, std::vector<uint32_t>(129), 1, 1), "The animation is too big to open."},
      {"an animated cursor of 2048 x 2048 PNGs", "e.ani",
       AniFile(std::vector<std::vector<uint8_t>>(129, onehead)),
       "The animation is too big to open."},
  };
  for (const auto& c : cases) {
    const int32_t k = FindFormatForFile(c.name);
    WriteBytes(Path(c.name), c.file);
    messagequeue.clear();
    EXPECT_EQ(testing::OpenThroughModule(filters[k]->id, filters[k]->number, folder, c.name), 0)
        << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
  // Entries side by side, each its own bytes, still open.
  const int32_t image = OpenBytes(IcoFile({bitmap, Bitmap32(64, 9)}, {0, 1}, {0, 0}, 64, 64));
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].layercount, 2);
  DestroyImage(image);
}

int32_t progressafter = -1, progresscalls = 0;

// A quit (the host raises the cancel flag of the record) ends the frame
// loop of the icon and cursor readers at the next frame or row.
TEST_F(IconTest, AQuitEndsEveryFrameLoop) {
  std::vector<std::vector<uint8_t>> bitmaps;
  for (int i = 0; i < 40; ++i) bitmaps.push_back(Bitmap32(16, uint8_t(i)));
  std::vector<size_t> each(40);
  for (size_t i = 0; i < each.size(); ++i) each[i] = i;
  const std::vector<uint8_t> ico = IcoFile(bitmaps, each, std::vector<uint32_t>(40), 16, 16);
  std::vector<std::vector<uint8_t>> icons;
  for (size_t i = 0; i < 40; ++i) icons.push_back(IcoFile({bitmaps[i]}, {0}, {0}, 16, 16));
  WriteBytes(Path("q.ico"), ico);
  WriteBytes(Path("q.ani"), AniFile(icons));
  // An X cursor of two 16 x 16 chunks, a row loop of 32 rows.
  std::vector<uint8_t> xcur;
  for (uint32_t v :
       {0x72756358u, 16u, 0x10000u, 2u, 0xFFFD0002u, 16u, 40u, 0xFFFD0002u, 16u, 40u + 36 + 1024})
    LE32(xcur, v);
  for (int i = 0; i < 2; ++i) {
    for (uint32_t v : {36u, 0xFFFD0002u, 16u, 1u, 16u, 16u, 0u, 0u, 0u}) LE32(xcur, v);
    xcur.resize(xcur.size() + 1024, 0);
  }
  WriteBytes(Path("q.xcur"), xcur);
  const auto keep = pluginprogressproc;
  pluginprogressproc = [](int32_t, int32_t) {
    if (progressafter >= 0) ++progressafter;
    else if (++progresscalls == 3) plugininfo.cancel = 1, progressafter = 0;
  };
  for (const char* name : {"q.ico", "q.ani", "q.xcur"}) {
    progressafter = -1, progresscalls = 0;
    const int32_t k = FindFormatForFile(name);
    messagequeue.clear();
    EXPECT_EQ(testing::OpenThroughModule(filters[k]->id, filters[k]->number, folder, name), 0)
        << name;
    EXPECT_GE(progressafter, 0) << name;
    EXPECT_LE(progressafter, 1) << name;
    EXPECT_EQ(Message(), "Cancelled.") << name;
  }
  pluginprogressproc = keep;
}

// Icon names that all point at one data entry would open that image once
// a name: refused as the icon files are.
TEST_F(IconLibraryTest, NamesSharingOneDataEntryAreRefused) {
  const uint32_t count = 40;
  std::vector<uint8_t> pe =
      PeFile(false, std::vector<std::vector<uint8_t>>(count, Bitmap32(64, 3)));
  const size_t data = 0x200 + 24 + 16 + count * 8 + count * 24;
  for (uint32_t i = 1; i < count; ++i)
    std::copy_n(pe.begin() + long(data), 4, pe.begin() + long(data + i * 16));
  EXPECT_EQ(OpenBytes(pe, "shared.icl"), 0);
  EXPECT_EQ(Message(), "The icon images of this file share their data: the file is damaged.");
}
}  // namespace
}  // namespace tobra
