// The PNG module through the host, cross-checked with netpbm's pnmtopng and
// pngtopam and with pngcheck.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "formats/tests/format_support.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

// An odd width leaves rows of less than 8 bits a pixel ending inside a byte: 13 pixels of 1 bit
// take two bytes, three bits of them padding.
constexpr int32_t w = 13, h = 7;

using testing::Output;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// Samples 0..maxval, interleaved.
std::vector<uint32_t> Noise(int32_t count, uint32_t maxval, uint32_t seed) {
  std::vector<uint32_t> out(static_cast<size_t>(count));
  for (uint32_t& v : out) {
    seed = seed * 1664525u + 1013904223u;
    // The low 8 bits, the least random of such a generator, are dropped. The 24 left still reach
    // every value up to 65535.
    v = (seed >> 8) % (maxval + 1);
  }
  return out;
}

// A binary PGM (depth 1) or PPM (depth 3) of the samples.
void WritePnm(const std::string& path, int32_t depth, uint32_t maxval,
              const std::vector<uint32_t>& samples) {
  // The size comes from the constants above, so samples must hold w * h * depth values.
  const std::string head = std::string(depth == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                           std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (uint32_t v : samples) {
    // PNM stores samples of two bytes, high byte first, as soon as the maximum is above 255.
    if (maxval > 255) bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
  }
  WriteBytes(path, bytes);
}

// The samples of a PAM that pngtopam -alphapam writes: depth and maxval too.
std::vector<uint32_t> PamSamples(const std::string& path, int32_t& depth, uint32_t& maxval) {
  const std::vector<uint8_t> data = ReadBytes(path);
  const std::string text(data.begin(), data.end());
  // The header is text and ends with this line; the samples follow as raw bytes 7 characters on.
  // Without it the result is empty, and depth and maxval keep what the caller gave them.
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  std::sscanf(text.c_str() + text.find("DEPTH"), "DEPTH %d", &depth);
  std::sscanf(text.c_str() + text.find("MAXVAL"), "MAXVAL %u", &maxval);
  std::vector<uint32_t> out;
  // Above 255 a sample is two bytes, high byte first: 0x12 and 0x34 give 4660.
  for (size_t i = end + 7; i<data.size(); i += maxval> 255 ? 2 : 1)
    out.push_back(maxval > 255 ? uint32_t(data[i] << 8 | data[i + 1]) : data[i]);
  return out;
}

// Runs the module as the program would, through the host's shared plugininfo. Open and Save name
// the files within the test's folder, and a failed Open gives 0 and leaves its reason in
// messagequeue.
class PngTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    // The formats must be registered before they can be looked up. The descriptor says "*.png", so
    // the upper-case name also checks that case does not count.
    format = FindFormatForFile("picture.PNG");
    ASSERT_NE(format, 0);
  }
  int32_t Open(const std::string& file) {
    // Emptied first, so that what a test finds afterwards belongs to this open.
    messagequeue.clear();
    return testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, file);
  }
  // Saves through the module; choice is group 1's value (1 grey, 3 RGB,
  // 4 RGB+alpha), interlace group 2's, as the options dialog leaves them.
  bool Save(int32_t image, const std::string& file, int32_t choice, int32_t interlace = 1) {
    // The callback finds the two radio groups by their number and not by their place in the list,
    // so the order of the options does not matter here. Choice 2 of group 1, used by the palette
    // test, writes a palette file.
    return testing::SaveThroughModule(filters[format]->id, filters[format]->number, image, folder,
                                      file, 11, [&] {
                                        for (int32_t i = 0; i < plugininfo.paramcount; ++i) {
                                          tparameter& p = plugininfo.params[i];
                                          if (p.kind == paramkindradio && p.values[1].i == 1)
                                            p.values[2].i = choice;
                                          if (p.kind == paramkindradio && p.values[1].i == 2)
                                            p.values[2].i = interlace;
                                        }
                                      });
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  // Layer 1's pixels, pixel size bytes each.
  std::vector<uint8_t> Pixels(int32_t image) {
    // Rows are packed without gaps, and the last column passed to LayerRowGet is inclusive, hence
    // width - 1. A pixel ends with its transparency, so 8-bit RGB takes 4 bytes, 16-bit RGB 8.
    const timage& img = images[image];
    std::vector<uint8_t> out(size_t(img.width) * img.height * img.pixelsize);
    for (int32_t y = 0; y < img.height; ++y)
      LayerRowGet(image, 1, 0, y, img.width - 1,
                  out.data() + size_t(y) * img.width * img.pixelsize);
    return out;
  }
  int32_t format = 0;
};

// One file for pnmtopng to make. The kind is looked for as a part of pngcheck's line, so a bare
// "palette" fits any depth.
struct tpeercase {
  const char* what;
  int32_t depth;    // 1 grey, 3 RGB
  uint32_t maxval;  // of the source samples
  bool alpha;
  const char* flags;  // of pnmtopng
  const char* kind;   // what pngcheck says of the file made
};

// Other tests name these rows by index, so a new one belongs at the end. pngcheck counts the bits
// of a whole pixel: 8-bit grey with alpha is "16-bit grayscale+alpha". Three channels of two
// values give 8 colours, which need a 4-bit palette; the 8-bit case has at most 91, one for each
// pixel.
const tpeercase peercases[] = {
    {"grey 1-bit", 1, 1, false, "", "1-bit grayscale"},
    {"grey 2-bit", 1, 3, false, "", "2-bit grayscale"},
    {"grey 4-bit", 1, 15, false, "", "4-bit grayscale"},
    {"grey 8-bit", 1, 255, false, "", "8-bit grayscale"},
    {"grey 16-bit", 1, 65535, false, "", "16-bit grayscale"},
    {"grey+alpha 8-bit", 1, 255, true, "-force", "16-bit grayscale+alpha"},
    {"grey+alpha 16-bit", 1, 65535, true, "-force", "32-bit grayscale+alpha"},
    {"RGB 8-bit", 3, 255, false, "-force", "24-bit RGB"},
    {"RGB 16-bit", 3, 65535, false, "-force", "48-bit RGB"},
    {"RGBA 8-bit", 3, 255, true, "-force", "32-bit RGB+alpha"},
    {"RGBA 16-bit", 3, 65535, true, "-force", "64-bit RGB+alpha"},
    {"RGB Adam7", 3, 255, false, "-force -interlace", "24-bit RGB, interlaced"},
    {"RGBA 16-bit Adam7", 3, 65535, true, "-force -interlace", "64-bit RGB+alpha, interlaced"},
    {"palette 8 colours", 3, 1, false, "", "4-bit palette"},
    {"palette with tRNS", 3, 3, true, "", "palette"},
    {"palette 8-bit", 3, 5, false, "", "8-bit palette"},
};

// The source of one case: colour samples and, with alpha, alpha samples
// (few values for palette files, so that they stay palette files).
void MakeSource(const tpeercase& c, std::vector<uint32_t>& colour, std::vector<uint32_t>& alpha) {
  // The seeds are fixed, so a case has the same pixels in each test that uses it.
  colour = Noise(w * h * c.depth, c.maxval, 11);
  // Without alpha every pixel is at the maximum, which is opaque.
  alpha.assign(size_t(w * h), c.maxval);
  if (c.alpha) alpha = Noise(w * h, c.maxval, 5);
  if (c.depth == 3 && c.maxval < 255) {  // palette cases: scale to 8 bits
    // Exact for the maxima in the table, 1, 3 and 5, which all divide 255: a maximum of 3 gives 0,
    // 85, 170 and 255. Grey cases are left alone, because there the small maximum is what makes a
    // file of 1, 2 or 4 bits.
    for (uint32_t& v : colour) v = v * 255 / c.maxval;
    for (uint32_t& v : alpha) v = v * 255 / c.maxval;
  }
}

// Must follow the scaling in MakeSource: scaled samples under the old maximum would make a false
// PNM header.
uint32_t SourceMax(const tpeercase& c) { return c.depth == 3 && c.maxval < 255 ? 255 : c.maxval; }

TEST_F(PngTest, TheDescriptorIsRegisteredWithItsOptions) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Portable Network Graphics");
  EXPECT_EQ(f.extensions, "*.png");
  // What the program decides by them: the open and save lists, the options
  // dialog, the web export, which images the save offers and whether it
  // warns that a profile would be lost.
  const struct {
    int32_t flag;
    bool has;
  } flags[] = {{fmtread, true},         {fmtwrite, true},      {fmtoptions, true},
               {fmtweb, true},          {fmtweboptions, true}, {fmtrgb, true},
               {fmtalpha, true},        {fmtgrey, true},       {fmtindexed, true},
               {fmtindexedalpha, true}, {fmt16bit, true},      {fmtprofile, true},
               {fmtcmyk, false},        {fmtlab, false},       {fmtlossy, false},
               {fmthdr, false},         {fmtnotes, false},     {fmtmaps, false}};
  // Only the flags listed are checked, each by itself, so a failure names its flag in hexadecimal.
  for (const auto& c : flags) EXPECT_EQ((f.flags & c.flag) != 0, c.has) << std::hex << c.flag;
}

TEST_F(PngTest, EveryColourTypeAndDepthOfThePeerOpens) {
  for (const tpeercase& c : peercases) {
    std::vector<uint32_t> colour, alpha;
    MakeSource(c, colour, alpha);
    const uint32_t maxval = SourceMax(c);
    WritePnm(Path("src.pnm"), c.depth, maxval, colour);
    WritePnm(Path("alpha.pgm"), 1, maxval, alpha);
    ASSERT_TRUE(Shell(std::string("pnmtopng ") + c.flags +
                      (c.alpha ? " -alpha=" + Path("alpha.pgm") : "") + " " + Path("src.pnm") +
                      " > " + Path("peer.png")))
        << c.what;
    // Makes sure that pnmtopng wrote the kind the case is about; otherwise a pass would prove
    // nothing for that colour type.
    ASSERT_NE(Output("pngcheck " + Path("peer.png")).find(c.kind), std::string::npos)
        << c.what << ": " << Output("pngcheck " + Path("peer.png"));
    const int32_t image = Open("peer.png");
    ASSERT_NE(image, 0) << c.what << " " << (messagequeue.empty() ? "" : messagequeue[0]);
    const timage& img = images[image];
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    const bool wide = maxval == 65535;
    // Mode 4 is grey and 1 is RGB. Palette files also open as RGB, their indices already turned
    // into colours.
    EXPECT_EQ(img.colormode, c.depth == 1 ? 4 : 1) << c.what;
    EXPECT_EQ(img.channelsize, wide ? 2 : 1) << c.what;
    EXPECT_EQ(img.transparencyflags & 1, c.alpha ? 1 : 0) << c.what;
    const std::vector<uint8_t> got = Pixels(image);
    // Transparency takes a channel of its own, as wide as the others: 2 bytes a pixel for 8-bit
    // grey, 8 for 16-bit RGB.
    const int32_t channel = wide ? 2 : 1, pixel = (c.depth + 1) * channel;
    for (int32_t i = 0; i < w * h; ++i) {
      for (int32_t k = 0; k < c.depth; ++k) {
        uint32_t v = got[i * pixel + k * channel];
        // A 16-bit sample lies in memory in the machine's byte order. The copy replaces the low
        // half of v on a little-endian machine.
        if (wide) std::memcpy(&v, &got[i * pixel + k * 2], 2), v &= 0xFFFF;
        // Files of fewer than 8 bits open spread over the whole byte: a 4-bit 7 becomes 7 * 255 /
        // 15 = 119. 16-bit samples come through unchanged.
        ASSERT_EQ(v, colour[i * c.depth + k] * (wide ? 1 : 255) / (wide ? 1 : maxval))
            << c.what << " pixel " << i;
      }
      const uint8_t t = got[i * pixel + c.depth * channel];
      // The image stores transparency, the reverse of alpha: opaque is 0. It has 8 bits of meaning
      // even in 16-bit images, where the alpha is divided by 257: 32768 gives 127 and is stored as
      // 128.
      ASSERT_EQ(t, uint8_t(255 - (wide ? alpha[i] / 257 : alpha[i] * 255 / maxval)))
          << c.what << " pixel " << i;
    }
    DestroyImage(image);
  }
}

TEST_F(PngTest, SavesKeepTheChosenKindAndReadBackWithThePeer) {
  // Each saved file passes pngcheck and pngtopam gives the samples back;
  // an RGBA file saved again keeps its alpha, "RGB" drops it.
  const struct {
    int32_t source;  // index into peercases
    int32_t choice;
    int32_t interlace;
    const char* kind;
  } cases[] = {
      {3, 1, 1, "8-bit grayscale"},
      {4, 1, 1, "16-bit grayscale"},
      {5, 1, 1, "16-bit grayscale+alpha"},
      {6, 1, 2, "32-bit grayscale+alpha, interlaced"},
      {7, 3, 1, "24-bit RGB"},
      {8, 3, 1, "48-bit RGB"},
      {9, 4, 1, "32-bit RGB+alpha"},
      {10, 4, 1, "64-bit RGB+alpha"},
      {9, 3, 1, "24-bit RGB"},
      {7, 4, 2, "32-bit RGB+alpha, interlaced"},
      {14, 4, 1, "32-bit RGB+alpha"},
  };
  // The source is made by pnmtopng and opened through the module, so a wrong read would show here
  // as well as a wrong write.
  for (const auto& s : cases) {
    const tpeercase& c = peercases[s.source];
    std::vector<uint32_t> colour, alpha;
    MakeSource(c, colour, alpha);
    const uint32_t maxval = SourceMax(c);
    WritePnm(Path("src.pnm"), c.depth, maxval, colour);
    WritePnm(Path("alpha.pgm"), 1, maxval, alpha);
    ASSERT_TRUE(Shell(std::string("pnmtopng ") + c.flags +
                      (c.alpha ? " -alpha=" + Path("alpha.pgm") : "") + " " + Path("src.pnm") +
                      " > " + Path("peer.png")));
    const int32_t image = Open("peer.png");
    ASSERT_NE(image, 0) << c.what;
    timage& img = images[image];
    // The flattened picture may be the same block as the first layer's pixels, and freeing it then
    // would take the layer away too. With the field at 0 the save starts without a merged copy.
    if (img.flattened && img.flattened != img.layers[0].pixels) DeallocateMemory(img.flattened);
    img.flattened = 0;
    ASSERT_TRUE(Save(image, "ours.png", s.choice, s.interlace))
        << c.what << " " << (messagequeue.empty() ? "" : messagequeue.back());
    const std::string check = Output("pngcheck -v " + Path("ours.png"));
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << c.what << check;
    EXPECT_NE(check.find(s.kind), std::string::npos) << c.what << check;
    ASSERT_TRUE(Shell("pngtopam -alphapam " + Path("ours.png") + " > " + Path("back.pam")));
    int32_t depth = 0;
    uint32_t backmax = 0;
    const std::vector<uint32_t> back = PamSamples(Path("back.pam"), depth, backmax);
    // Choice 1 keeps the alpha of a grey source that has one, while choice 3 drops it. Choice 4
    // writes alpha even for an opaque source, with every value at the maximum.
    const bool keepalpha = s.choice == 4 || (s.choice == 1 && c.alpha);
    ASSERT_EQ(depth, c.depth + 1) << c.what;  // -alphapam: opaque without alpha
    ASSERT_EQ(back.size(), size_t(w * h * depth)) << c.what;
    for (int32_t i = 0; i < w * h; ++i) {
      for (int32_t k = 0; k < c.depth; ++k)
        ASSERT_EQ(back[i * depth + k], colour[i * c.depth + k]) << c.what << " pixel " << i;
      // One transparency byte per pixel: 16-bit alpha comes back to
      // within its 8-bit step.
      const uint32_t a = back[i * depth + c.depth];
      // A 16-bit alpha of 1000 is kept as 1000 / 257 = 3 and comes back as 771. 8-bit alpha
      // returns exactly.
      const uint32_t want = !keepalpha ? maxval : maxval == 65535 ? alpha[i] / 257 * 257 : alpha[i];
      ASSERT_EQ(a, want) << c.what << " pixel " << i;
    }
    DestroyImage(image);
  }
}

// An 8-bit file's RGBA samples as pngtopam gives them; empty when it fails.
std::vector<uint32_t> Rgba8(const std::string& png) {
  // Anything but four channels of 8 bits also gives an empty result, so callers notice it by the
  // size.
  const std::string pam = png + ".pam";
  if (!Shell("pngtopam -alphapam " + png + " > " + pam)) return {};
  int32_t depth = 0;
  uint32_t maxval = 0;
  const std::vector<uint32_t> back = PamSamples(pam, depth, maxval);
  return depth == 4 && maxval == 255 ? back : std::vector<uint32_t>{};
}

TEST_F(PngTest, PalettesAreKeptByReadsAndWrittenWithTheirTransparentIndex) {
  // A palette file read keeps its palette in a one-slice list; "256
  // colors" writes it back as a palette file whose transparent index is
  // the tRNS entry, and pixels at least half transparent take that index.
  for (const int32_t source : {13, 14}) {
    const tpeercase& c = peercases[source];
    std::vector<uint32_t> colour, alpha;
    MakeSource(c, colour, alpha);
    WritePnm(Path("src.pnm"), 3, 255, colour);
    WritePnm(Path("alpha.pgm"), 1, 255, alpha);
    ASSERT_TRUE(Shell(std::string("pnmtopng ") + (c.alpha ? " -alpha=" + Path("alpha.pgm") : "") +
                      " " + Path("src.pnm") + " > " + Path("peer.png")));
    const int32_t image = Open("peer.png");
    ASSERT_NE(image, 0) << c.what;
    const timage& img = images[image];
    ASSERT_EQ(img.slicecount, 1) << c.what;
    const toptimizesettings& o = img.slices[0].settings;
    // The slice covers the whole picture; its far edges are inclusive.
    EXPECT_EQ(img.slices[0].x2, w - 1);
    EXPECT_EQ(img.slices[0].y2, h - 1);
    EXPECT_EQ(o.palettekind, palettekindcustom);
    EXPECT_EQ(o.colors, o.palettesize);
    // Every opaque pixel's colour is in the table; the table holds no
    // colour the picture lacks but for entries of other transparency.
    const std::vector<uint8_t> pixels = Pixels(image);
    for (int32_t i = 0; i < w * h; ++i) {
      bool found = false;
      // Looks each pixel's colour up in the table by its three components, whatever the pixel's
      // transparency.
      for (int32_t e = 0; e < o.palettesize && !found; ++e)
        found = o.colortable[e].r == pixels[i * 4] && o.colortable[e].g == pixels[i * 4 + 1] &&
                o.colortable[e].b == pixels[i * 4 + 2];
      ASSERT_TRUE(found) << c.what << " pixel " << i;
    }
    if (c.alpha) {
      // With alpha the index must name a real entry of the table; without it the field holds the
      // value that stands for none.
      ASSERT_LT(o.transparentindex, o.palettesize) << c.what;
    } else {
      EXPECT_EQ(o.transparentindex, notransparentindex) << c.what;
    }
    ASSERT_TRUE(Save(image, "ours.png", 2)) << c.what;
    const std::string check = Output("pngcheck -v " + Path("ours.png"));
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    EXPECT_NE(check.find("8-bit palette"), std::string::npos) << check;
    // The saved file must have as many entries as the table that was read, neither padded to 256
    // nor cut down.
    EXPECT_NE(check.find(std::to_string(o.palettesize) + " palette entries"), std::string::npos)
        << check;
    EXPECT_EQ(check.find("tRNS") != std::string::npos, c.alpha) << check;
    const std::vector<uint32_t> back = Rgba8(Path("ours.png"));
    ASSERT_EQ(back.size(), size_t(w * h * 4));
    for (int32_t i = 0; i < w * h; ++i) {
      // The source alphas are 0, 85, 170 and 255, so the first two come back clear and the others
      // fully opaque: a palette file saved this way has no steps between.
      const bool clear = c.alpha && alpha[i] < 128;
      ASSERT_EQ(back[i * 4 + 3], clear ? 0u : 255u) << c.what << " pixel " << i;
      // Clear pixels all share the transparent index, so their own colour is lost and cannot be
      // compared.
      if (clear) continue;
      for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(back[i * 4 + k], colour[i * 3 + k]) << c.what << " pixel " << i;
    }
    DestroyImage(image);
  }
}

TEST_F(PngTest, AWebExportSliceIsWrittenFromTheIndexBlock) {
  // The web tools' indexed picture and a palette of 200 colours: 200
  // entries, tRNS only with a transparent index.
  const std::vector<uint32_t> colour = Noise(w * h * 3, 255, 7);
  WritePnm(Path("src.pnm"), 3, 255, colour);
  ASSERT_TRUE(Shell("pnmtopng -force " + Path("src.pnm") + " > " + Path("rgb.png")));
  const int32_t image = Open("rgb.png");
  ASSERT_NE(image, 0);
  timage& img = images[image];
  MemAlloc(img.slices, int64_t(sizeof(tslice)));
  // Settings not given below are zero and not whatever the block held before.
  std::memset(img.slices, 0, sizeof(tslice));
  img.slicecount = 1;
  toptimizesettings& o = img.slices[0].settings;
  o.palettesize = 200;
  o.transparentindex = notransparentindex;
  // The red value equals the index, so no two entries are alike and a wrong index shows up as a
  // wrong colour.
  for (int32_t e = 0; e < 200; ++e)
    o.colortable[e] = {uint8_t(e), uint8_t(255 - e), uint8_t(e / 2), 0};
  // The index block holds one byte per pixel, in rows of w bytes.
  ASSERT_EQ(AllocateMemory(img.optimdata, int64_t(w) * h, w), 1);
  std::vector<uint8_t> indices(size_t(w) * h);
  // 7 has no factor in common with 200, so the 91 pixels take 91 different entries.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 7 % 200);
  for (int32_t y = 0; y < h; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, w - 1, img.optimdata, &indices[size_t(y) * w]), 1);
  for (const int32_t transparent : {notransparentindex, 5}) {
    o.transparentindex = transparent;
    {
      auto lock = PluginRunLock();
      // plugininfo is shared by all runs, so it is cleared, filled and read back while the lock is
      // held.
      ClearPluginParameters();
      plugininfo.image = image;
      // Slices are counted from 1 here: this is img.slices[0]. With a slice set, the module writes
      // the picture in optimdata with that slice's palette.
      plugininfo.slice = 1;
      plugininfo.operation = plgopwrite;
      plugininfo.x1 = plugininfo.y1 = 0;
      plugininfo.x2 = w - 1, plugininfo.y2 = h - 1;
      SetPluginText(plugininfo.folder, folder);
      SetPluginText(plugininfo.filename, "web.png");
      runnernumber = filters[format]->number;
      runplugin(filters[format]->id);
      // Set back before the assertion, which leaves the test when it fails; later runs would
      // otherwise inherit the slice.
      plugininfo.slice = 0;
      ASSERT_TRUE(plugininfo.status);
    }
    const std::string check = Output("pngcheck -v " + Path("web.png"));
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    EXPECT_NE(check.find("200 palette entries"), std::string::npos) << check;
    // tRNS lists alphas from entry 0 up to the last one that is not opaque, so transparent index 5
    // needs six.
    EXPECT_EQ(check.find("6 transparency entries") != std::string::npos, transparent == 5) << check;
    EXPECT_EQ(check.find("tRNS") != std::string::npos, transparent == 5) << check;
    const std::vector<uint32_t> back = Rgba8(Path("web.png"));
    ASSERT_EQ(back.size(), size_t(w * h * 4));
    for (int32_t i = 0; i < w * h; ++i) {
      // The expected colour comes from the table by way of the index written, not from the picture
      // opened at the start.
      const tRGBa& e = o.colortable[indices[size_t(i)]];
      EXPECT_EQ(back[i * 4], e.r);
      EXPECT_EQ(back[i * 4 + 1], e.g);
      EXPECT_EQ(back[i * 4 + 2], e.b);
      EXPECT_EQ(back[i * 4 + 3], indices[size_t(i)] == transparent ? 0u : 255u) << i;
    }
  }
  DestroyImage(image);
}

TEST_F(PngTest, StreamModeWritesAndReadsTheMemoryStream) {
  // The web export's road: the stream holds what a file would, never
  // interlaced, and reads back into a new image with its transparency.
  const tpeercase& c = peercases[9];  // RGBA 8-bit
  std::vector<uint32_t> colour, alpha;
  MakeSource(c, colour, alpha);
  WritePnm(Path("src.pnm"), 3, 255, colour);
  WritePnm(Path("alpha.pgm"), 1, 255, alpha);
  ASSERT_TRUE(Shell("pnmtopng -force -alpha=" + Path("alpha.pgm") + " " + Path("src.pnm") + " > " +
                    Path("peer.png")));
  const int32_t source = Open("peer.png");
  ASSERT_NE(source, 0);
  const std::vector<uint8_t> pixels = Pixels(source);
  // Makes the file to compare with and also fills plugininfo. The stream write below does not
  // clear it and so works with the same image and choice.
  ASSERT_TRUE(Save(source, "file.png", 4, 1));
  {
    auto lock = PluginRunLock();
    MemoryStream_Init();
    // Adam7 chosen: a stream is still written plain.
    for (int32_t i = 0; i < plugininfo.paramcount; ++i)
      if (plugininfo.params[i].kind == paramkindradio && plugininfo.params[i].values[1].i == 2)
        plugininfo.params[i].values[2].i = 2;
    // Only the operation changes from a save to a file; the result goes to the memory stream set
    // up above.
    plugininfo.operation = plgopstreamwrite;
    runplugin(filters[format]->id);
    ASSERT_TRUE(plugininfo.status);
  }
  std::vector<uint8_t> stream(static_cast<size_t>(MemoryStream_Size()));
  int32_t got = 0;
  // After the write the position is at the end, so the stream must be wound back before it is
  // read.
  MemoryStream_Seek(0);
  MemoryStream_Read(stream.data(), int32_t(stream.size()), &got);
  // Equal to the file saved with interlace 1, although 2 was set for the stream.
  EXPECT_EQ(stream, ReadBytes(Path("file.png")));
  WriteBytes(Path("stream.png"), stream);
  const std::string check = Output("pngcheck -v " + Path("stream.png"));
  EXPECT_NE(check.find("32-bit RGB+alpha, non-interlaced"), std::string::npos) << check;
  int32_t image = 0;
  {
    auto lock = PluginRunLock();
    // A stream read fills an image that the caller has prepared, so its number is passed in
    // plugininfo.image.
    image = PrepareReadImage();
    ASSERT_NE(image, 0);
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopstreamread;
    // The comparison above read the stream to its end.
    MemoryStream_Seek(0);
    runplugin(filters[format]->id);
    ASSERT_TRUE(plugininfo.status);
  }
  MemoryStream_Done();
  ASSERT_TRUE(images[image].inuse);
  EXPECT_EQ(images[image].transparencyflags & 1, 1);
  // Compared with the pixels of the first open, transparency bytes included, since both went
  // through the same reader.
  EXPECT_EQ(Pixels(image), pixels);
  // A stream cut short is an error, not a picture.
  MemoryStream_Init();
  // Half of a good stream: the header is whole, so the failure comes later in the read.
  MemoryStream_Write(stream.data(), int32_t(stream.size() / 2));
  MemoryStream_Seek(0);
  {
    auto lock = PluginRunLock();
    const int32_t cut = PrepareReadImage();
    ClearPluginParameters();
    plugininfo.image = cut;
    plugininfo.operation = plgopstreamread;
    runplugin(filters[format]->id);
    EXPECT_FALSE(plugininfo.status);
    // A failed read must not leave its image marked as in use. The test still destroys the
    // prepared image itself.
    EXPECT_FALSE(images[cut].inuse);
    DestroyImage(cut);
  }
  MemoryStream_Done();
}

TEST_F(PngTest, DamagedFilesAreRefusedWithLibpngsText) {
  const std::vector<uint32_t> colour = Noise(w * h * 3, 255, 3);
  WritePnm(Path("src.pnm"), 3, 255, colour);
  ASSERT_TRUE(Shell("pnmtopng -force " + Path("src.pnm") + " > " + Path("good.png")));
  const std::vector<uint8_t> good = ReadBytes(Path("good.png"));
  std::vector<uint8_t> badcrc = good;
  // The signature takes 8 bytes, the length and type 8 more and the IHDR data 13, so its CRC
  // begins at byte 29.
  badcrc[29] ^= 0xFF;  // the IHDR CRC
  std::vector<uint8_t> huge = good;
  // The width is big-endian at byte 16; 0x3E81 is 16001, one past the bound.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x3E, huge[19] = 0x81;  // width 16001
  // The CRC covers the type and the data, 4 + 13 bytes from byte 12. It is made anew so that the
  // file gets past the CRC check and is refused for its width.
  const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
  for (int32_t i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
  // The truncated file loses 30 bytes, more than the 12 of the closing IEND chunk, so the cut
  // reaches into what stands before it.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a PNG file"},
      {"bad CRC", badcrc, "IHDR: CRC error"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 30), "Read Error"},
      {"width 16001", huge, "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("bad.png"), c.file);
    EXPECT_EQ(Open("bad.png"), 0) << c.what;
    ASSERT_FALSE(messagequeue.empty()) << c.what;
    EXPECT_EQ(messagequeue.back(), c.text) << c.what;
  }
  EXPECT_EQ(Open("missing.png"), 0);
  // Image slots are counted from 1. None may keep a layer after the refused opens.
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_EQ(images[i].layercount, 0) << i;
}

// A chunk of the file: its length as the file gives it (the data may be
// shorter), type, data, CRC.
void PutChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data,
              uint32_t length) {
  std::vector<uint8_t> c(8 + data.size());
  // The length is written as given, even where it does not fit the data, which is how the tests
  // make a chunk that lies.
  for (int32_t i = 0; i < 4; ++i) c[i] = uint8_t(length >> (24 - 8 * i));
  std::memcpy(c.data() + 4, type, 4);
  std::copy(data.begin(), data.end(), c.begin() + 8);
  // Made over the type and the data really present, so a chunk with a true length is a valid one.
  const uint32_t crc = uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4)));
  for (int32_t i = 0; i < 4; ++i) c.push_back(uint8_t(crc >> (24 - 8 * i)));
  file.insert(file.end(), c.begin(), c.end());
}

// A 1 x 1 RGB file (pixel 1, 2, 3) with one more chunk before or after the
// pixels, of that data and the length given.
std::vector<uint8_t> FileWithChunk(const char* type, const std::vector<uint8_t>& data,
                                   uint32_t length, bool afterpixels) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width 1, height 1, 8 bits, colour type 2, which is RGB, and no interlacing.
  PutChunk(file, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, 13);
  // The leading 0 is the row's filter byte, meaning no filter; the pixel follows.
  const uint8_t row[4] = {0, 1, 2, 3};
  std::vector<uint8_t> pixels(compressBound(sizeof row));
  // Goes in as the room available and comes back as the compressed size, to which the vector is
  // then cut.
  uLongf packed = pixels.size();
  compress(pixels.data(), &packed, row, sizeof row);
  pixels.resize(packed);
  if (!afterpixels) PutChunk(file, type, data, length);
  PutChunk(file, "IDAT", pixels, uint32_t(pixels.size()));
  if (afterpixels) PutChunk(file, type, data, length);
  PutChunk(file, "IEND", {}, 0);
  return file;
}

TEST_F(PngTest, AChunkClaimingMoreThanTheFileHoldsTakesNoMemory) {
  if (!testing::tallocationprobe::Counts())
    GTEST_SKIP() << "no allocation hooks without a sanitizer";
  const struct {
    const char* type;
    bool afterpixels;
  } cases[] = {{"tEXt", false}, {"zTXt", false}, {"iTXt", false}, {"pCAL", false},
               {"sCAL", false}, {"eXIf", false}, {"prIv", false}, {"tEXt", true}};
  // A text chunk opens with a keyword closed by a zero byte. The same 66 bytes serve for every
  // chunk type tried.
  std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  text.resize(66, 'x');
  for (const auto& c : cases) {
    const std::string what = std::string(c.type) + (c.afterpixels ? " after the pixels" : "");
    // The report's file: 147 bytes, its text chunk claiming 1.9 GB.
    WriteBytes(Path("claim.png"), FileWithChunk(c.type, text, 0x71000000, c.afterpixels));
    // Counts only between Start and Stop, so the building of the file is left out.
    testing::tallocationprobe probe;
    probe.Start();
    EXPECT_EQ(Open("claim.png"), 0) << what;
    probe.Stop();
    // The claim is 1,895,825,408 bytes. A reader that trusted it would pass these limits of 1 MB
    // for one block and 4 MB at once many times over.
    EXPECT_LT(probe.Largest(), size_t(1) << 20) << what;
    EXPECT_LT(probe.Peak(), size_t(4) << 20) << what;
    EXPECT_FALSE(messagequeue.empty()) << what;
  }
  // Text chunks that tell the truth are skipped: the file opens.
  WriteBytes(Path("text.png"), FileWithChunk("tEXt", text, uint32_t(text.size()), false));
  int32_t image = Open("text.png");
  ASSERT_NE(image, 0) << (messagequeue.empty() ? "" : messagequeue.back());
  // The last byte is the transparency, 0 for opaque.
  EXPECT_EQ(Pixels(image), (std::vector<uint8_t>{1, 2, 3, 0}));
  DestroyImage(image);
  // The limit follows the file: a chunk past the floor that the file holds
  // is read (its nonsense is only a warning).
  const std::vector<uint8_t> big(9000000, 'x');
  WriteBytes(Path("big.png"), FileWithChunk("pCAL", big, uint32_t(big.size()), false));
  testing::tallocationprobe probe;
  probe.Start();
  image = Open("big.png");
  probe.Stop();
  ASSERT_NE(image, 0) << (messagequeue.empty() ? "" : messagequeue.back());
  // One block larger than the 9,000,000 bytes of data shows that the chunk was really read whole
  // and not passed over.
  EXPECT_GT(probe.Largest(), big.size());
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
