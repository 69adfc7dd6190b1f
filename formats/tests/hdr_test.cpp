// The hdr module through the host: Radiance and PFM vectors and the files
// of vips, ImageMagick and netpbm; OpenEXR read and written through the
// library, checked with exrheader, and its absence; camera raw through a
// stand-in converter and dcraw itself.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/hdr/hdr.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::NoisePixels;
using testing::ReadBytes;
using testing::WriteBytes;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Red, green and blue of every pixel of an HDR image, and the transparency.
struct thdrpixels {
  std::vector<float> rgb;
  std::vector<uint8_t> transparency;
};
thdrpixels HdrPixels(int32_t image) {
  const std::vector<uint8_t> b = testing::LayerBytes(image);
  thdrpixels p;
  for (size_t i = 0; i + 16 <= b.size(); i += 16) {
    float c[3];
    std::memcpy(c, &b[i], 12);
    p.rgb.insert(p.rgb.end(), c, c + 3);
    p.transparency.push_back(b[i + 12]);
  }
  return p;
}

class HdrTest : public testing::FormatModuleFixture {
 protected:
  explicit HdrTest(const char* sample = "picture.hdr") : FormatModuleFixture(sample) {}
};

TEST_F(HdrTest, TheFourDescriptorsAreOneModuleInTheirOrder) {
  const struct {
    const char* file;
    const char* name;
    int32_t flags;
  } rows[] = {
      {"a.hdr", "Radiance HDR", fmtread | fmtnothumbnail},
      {"a.PFM", "Portable Floatmap", fmtread | fmtnothumbnail},
      {"a.exr", "ILM OpenEXR", fmtread | fmtwrite | fmtoptions | fmtnothumbnail | fmthdr},
      {"a.cr2", "Digital Camera RAW (dcraw)", fmtread | fmtnothumbnail},
      {"a.raw", "Digital Camera RAW (dcraw)", fmtread | fmtnothumbnail},
  };
  const std::string id = filters[FindFormatForFile("a.hdr")]->id;
  for (const auto& r : rows) {
    const int32_t k = FindFormatForFile(r.file);
    ASSERT_NE(k, 0) << r.file;
    EXPECT_EQ(filters[k]->name, r.name);
    EXPECT_EQ(filters[k]->flags, r.flags) << r.file;
    EXPECT_EQ(filters[k]->id.substr(0, 6), id.substr(0, 6)) << r.file;
  }
}

// ---- Radiance ----

std::vector<uint8_t> Radiance(const std::string& size, const std::vector<uint8_t>& data,
                              const std::string& head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") {
  return Joined(Bytes(head + size + "\n"), data);
}

TEST_F(HdrTest, RadianceRowsOfBothFormsDecodeToTheirValues) {
  const std::vector<uint8_t> flat = {128, 64, 0, 128, 255, 255, 255, 136, 1, 1, 1, 2, 3, 3, 3, 0};
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int32_t w, h;
    std::vector<float> rgb;
  } cases[] = {
      {"the Part's vector and the old form's repeat",
       Radiance("-Y 1 +X 5", flat),
       5,
       1,
       // 255 / 256 x 2^8; the repeat doubles it; exponent 0 is tiny, not 0
       {0.5f, 0.25f, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, std::ldexp(3.0f, -136),
        std::ldexp(3.0f, -136), std::ldexp(3.0f, -136)}},
      {"a repeat first in the row repeats nothing",
       Radiance("+X 2 -Y 1", {1, 1, 1, 5, 128, 0, 0, 129, 0, 0, 0, 0}),
       2,
       1,
       {1.0f, 0, 0, 0, 0, 0}},
      {"run-length row longer than the width",
       Radiance("-Y 1 +X 2", {2, 2, 0, 3, 131, 128, 131, 64, 131, 0, 131, 128}),
       2,
       1,
       {0.5f, 0.25f, 0, 0.5f, 0.25f, 0}},
      {"literals and an empty count",
       Radiance("-Y 1 +X 2", {2, 2, 0, 2, 0, 2, 128, 64, 130, 0, 2, 32, 16, 130, 129}),
       2,
       1,
       {1.0f, 0, 0.25f, 0.5f, 0, 0.125f}},
      {"CR LF header: the data starts at its real place",
       Radiance("+Y 1 +X 1\r", {128, 128, 128, 129},
                "#?RADIANCE\r\n# made by hand\r\nformat=ignored\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n"),
       1,
       1,
       {1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    const int32_t image = OpenBytes(c.file);
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    EXPECT_EQ(images[image].width, c.w) << c.what;
    EXPECT_EQ(images[image].height, c.h) << c.what;
    EXPECT_EQ(images[image].colormode, colormodehdr);
    EXPECT_EQ(images[image].pixelsize, 16);
    const thdrpixels p = HdrPixels(image);
    EXPECT_EQ(p.rgb, c.rgb) << c.what;
    EXPECT_EQ(p.transparency, std::vector<uint8_t>(size_t(c.w * c.h), 0)) << c.what;
    DestroyImage(image);
  }
}

TEST_F(HdrTest, RadianceHeadersSidesAndShortDataAreRefused) {
  const std::string wrong = "This file is not correct Radiance HDR format.";
  const std::string sides = "Image dimensions are out of range (1 to 16000 pixels).";
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string text;
  } cases[] = {
      {"short signature", Radiance("-Y 1 +X 1", {0, 0, 0, 0}, "#?RGBE\n\n"), wrong},
      {"XYZ data", Radiance("-Y 1 +X 1", {0, 0, 0, 0}, "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n"),
       "Only 32-bit RLE RGB compression/format supported (32-bit_rle_xyze)"},
      {"no resolution line", Bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"), wrong},
      {"side 0", Radiance("-Y 0 +X 3", {}), sides},
      {"not a number", Radiance("-Y 2x +X 3", {}), sides},
      {"too wide", Radiance("-Y 1 +X 16001", {}), sides},
      {"short old-form row", Radiance("-Y 2 +X 2", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
       "I/O Error while reading from file."},
      {"short run-length row", Radiance("-Y 1 +X 9", {2, 2, 0, 9, 137, 1}),
       "I/O Error while reading from file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
}

// Radiance's own decoding puts a mantissa in the middle of its step;
// ours takes its floor, so the peers' values lie within half a step.
void ExpectNear(const std::vector<float>& ours, const std::vector<float>& theirs,
                const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); i += 3) {
    const float top = std::max({theirs[i], theirs[i + 1], theirs[i + 2]});
    for (size_t c = 0; c < 3; ++c)
      ASSERT_NEAR(ours[i + c], theirs[i + c], top / 128 + 1e-4f) << what << " value " << i + c;
  }
}

TEST_F(HdrTest, RadianceFilesOfVipsAndImageMagickOpenAsTheyDecodeThem) {
  const int32_t w = 37, h = 11;  // wide enough for run-length rows
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, NoisePixels(w * h, 5)));
  // Each peer writes the file and decodes it into bare floats, rows top first.
  const struct {
    const char* maker;
    const char* make;
    const char* decode;
  } cases[] = {
      {"vips", "vips radsave %s/noise.ppm %s/peer.hdr",
       "vips rad2float %s/peer.hdr %s/ref.v && vips rawsave %s/ref.v %s/ref.raw"},
      {"ImageMagick", "convert %s/noise.ppm %s/peer.hdr",
       // It reads its file as linear light and would hand back sRGB.
       "convert %s/peer.hdr -set colorspace sRGB -depth 32 -define quantum:format=floating-point "
       "rgb:%s/ref.raw"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Peer(c.make)) << c.maker;
    ASSERT_TRUE(Peer(c.decode)) << c.maker;
    const std::vector<uint8_t> raw = ReadBytes(Path("ref.raw"));
    ASSERT_EQ(raw.size(), size_t(w) * h * 12) << c.maker;
    std::vector<float> want(size_t(w) * h * 3);
    std::memcpy(want.data(), raw.data(), raw.size());
    const int32_t image = Open("peer.hdr");
    ASSERT_NE(image, 0) << c.maker << ": " << Message();
    ASSERT_EQ(images[image].width, w);
    ASSERT_EQ(images[image].height, h);
    ExpectNear(HdrPixels(image).rgb, want, c.maker);
    DestroyImage(image);
  }
}

// ---- Portable Floatmap ----

class PfmTest : public HdrTest {
 protected:
  PfmTest() : HdrTest("picture.pfm") {}
};

std::vector<uint8_t> Floats(const std::vector<float>& v, bool big) {
  std::vector<uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  if (big)
    for (size_t i = 0; i < out.size(); i += 4)
      std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
  return out;
}

TEST_F(PfmTest, NetpbmFilesOfBothByteOrdersOpenUpright) {
  const int32_t w = 7, h = 5;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 9);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  for (const char* order : {"little", "big"}) {
    ASSERT_TRUE(Peer("pamtopfm -endian=" + std::string(order) + " %s/noise.ppm > %s/peer.pfm"));
    const int32_t image = Open("peer.pfm");
    ASSERT_NE(image, 0) << order << ": " << Message();
    const std::vector<float> got = HdrPixels(image).rgb;
    ASSERT_EQ(got.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
      ASSERT_FLOAT_EQ(got[i], float(rgb[i]) / 255.0f) << order << " value " << i;
    DestroyImage(image);
  }
}

TEST_F(PfmTest, HeadersOfOneOrTwoSizeLinesAndTheirFaults) {
  // Two rows, bottom first in the file: the top row is 1, 2, 3.
  const std::vector<float> rows = {4, 5, -6, 1, 2, 3};
  const std::vector<uint8_t> le = Floats(rows, false), be = Floats(rows, true);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string text;  // empty: opens as 1 x 2 with the top row 1, 2, 3
  } cases[] = {
      {"size on one line", Joined(Bytes("PF\n1 2\n-1.0\n"), le), ""},
      {"size on two lines", Joined(Bytes("PF\n1\n2\n-1\n"), le), ""},
      {"comment lines", Joined(Bytes("PF\n# made by a peer\n1 2\n#\n-1\n"), le), ""},
      {"positive scale is big-endian", Joined(Bytes("PF\r\n1 2\r\n1.0\r\n"), be), ""},
      {"grey floatmap", Joined(Bytes("Pf\n1 2\n-1\n"), le),
       "This file is not correct Portable floating map (HDR)."},
      {"scale 0", Joined(Bytes("PF\n1 2\n0\n"), le),
       "This file is not correct Portable floating map (HDR)."},
      {"header ends", Bytes("PF\n1 2\n"), "Error while reading header from file."},
      {"width 0", Joined(Bytes("PF\n0 2\n-1\n"), le),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"short data", Joined(Bytes("PF\n2 2\n-1\n"), le), "Error while reading data from file."},
  };
  for (const auto& c : cases) {
    const int32_t image = OpenBytes(c.file);
    if (!c.text.empty()) {
      EXPECT_EQ(image, 0) << c.what;
      EXPECT_EQ(Message(), c.text) << c.what;
      continue;
    }
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    EXPECT_EQ(images[image].width, 1);
    EXPECT_EQ(images[image].height, 2);
    EXPECT_EQ(HdrPixels(image).rgb, (std::vector<float>{1, 2, 3, 4, 5, -6})) << c.what;
    DestroyImage(image);
  }
}

}  // namespace
}  // namespace tobra
