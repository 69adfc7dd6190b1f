// The hdr module through the host: Radiance and PFM vectors and the files
// of vips, ImageMagick and netpbm; OpenEXR read and written through the
// library, checked with exrheader, and its absence; camera raw through a
// stand-in converter and dcraw itself.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
#include "platform/core/os_files.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::NoisePixels;
using testing::ReadBytes;
using testing::WriteBytes;

// The length comes from the string object, so the literal's closing null is not part of the bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
// The first vector is taken by value, so a caller's named vector stays as it was and the shared
// headers and payloads can be joined again in the next case.
std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Red, green and blue of every pixel of an HDR image, and the transparency.
struct thdrpixels {
  // Three floats a pixel, in step with transparency: pixel i has rgb[3i] to rgb[3i + 2] and
  // transparency[i].
  std::vector<float> rgb;
  std::vector<uint8_t> transparency;
};
// Splits a stored layer into comparable parts. A pixel is 16 bytes: three floats in the machine's
// order, then the transparency at byte 12; bytes 13 to 15 are not looked at. The floats go through
// memcpy because a byte vector may not be read as floats in place, and the loop bound leaves out
// an incomplete last pixel.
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

// The sample name goes on to the shared module fixture. The PFM, OpenEXR and raw fixtures below
// derive from this one and pass a name with their own extension.
class HdrTest : public testing::FormatModuleFixture {
 protected:
  explicit HdrTest(const char* sample = "picture.hdr") : FormatModuleFixture(sample) {}
};

// Each name is looked up by its extension, and a.PFM shows that capitals match too. Two raw
// extensions lead to descriptors of the same name and flags. Belonging to one module is judged by
// the first six characters of the id, which have to equal those of the .hdr descriptor.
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
  // The default head ends with the blank line that closes a Radiance header, so the size line
  // follows directly and the pixel bytes start right after its line feed.
  return Joined(Bytes(head + size + "\n"), data);
}

// In the run-length cases a row opens with 2, 2 and its width, then red, green, blue and exponent
// follow one after another. A count above 128 is a run: 131, 128 gives three times 128, and the
// third is dropped in a row 2 wide. A lower count announces literals: 2, 128, 64 gives reds 128
// and 64, which with exponent 129 are 128 / 256 x 2 = 1.0 and 0.5. A count of 0 is passed over.
TEST_F(HdrTest, RadianceRowsOfBothFormsDecodeToTheirValues) {
  // Four bytes a pixel: three mantissas and an exponent, giving mantissa / 256 x 2^(exponent -
  // 128). So 128, 64, 0, 128 is 0.5, 0.25, 0. The group 1, 1, 1, 2 is a repeat of 2, not a colour,
  // which makes 1 + 1 + 2 + 1 = 5 pixels. The last group is 3 / 256 x 2^-128 = 3 x 2^-136.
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
    // Exact comparison of floats holds here because each expected value is a small whole number
    // times a power of two, which a float keeps without rounding.
    EXPECT_EQ(p.rgb, c.rgb) << c.what;
    // RGBE has no alpha, so every pixel has to come out opaque, which is transparency 0.
    EXPECT_EQ(p.transparency, std::vector<uint8_t>(size_t(c.w * c.h), 0)) << c.what;
    DestroyImage(image);
  }
}

// Faults are reported by where they are met: signature and missing size line, format, sides, then
// data. A side that is not a plain number, such as 2x, gets the same text as one out of range. The
// old-form case has 9 of the 16 bytes that 2 x 2 pixels need; the run-length case has the reds of
// its 9 pixels (137 = 128 + 9) and then ends before the greens.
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
  // A fatal assertion returns from this helper only, and its caller goes on to destroy the image.
  // The equal sizes also keep the loop inside both vectors.
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); i += 3) {
    // The three channels share one exponent, set by the largest of them, so the step of a dark
    // channel depends on the brightest. With a top of 1.0 the mantissa is 128 and the step 1 /
    // 128, which is the tolerance used; the small constant covers pixels near black.
    const float top = std::max({theirs[i], theirs[i + 1], theirs[i + 2]});
    for (size_t c = 0; c < 3; ++c)
      ASSERT_NEAR(ours[i + c], theirs[i + c], top / 128 + 1e-4f) << what << " value " << i + c;
  }
}

// The peer is both writer and judge: its own decoding of its own file is the reference, so colour
// conversions it made while writing do not count as differences.
TEST_F(HdrTest, RadianceFilesOfVipsAndImageMagickOpenAsTheyDecodeThem) {
  // Wide enough for run-length rows, long enough to pass the read buffer.
  const int32_t w = 137, h = 61;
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
    // Both makers use the same file names, so the file has to be made and decoded afresh in each
    // pass, before either result is read.
    ASSERT_TRUE(Peer(c.make)) << c.maker;
    ASSERT_TRUE(Peer(c.decode)) << c.maker;
    const std::vector<uint8_t> raw = ReadBytes(Path("ref.raw"));
    // Three floats of 4 bytes a pixel. The check has to precede the memcpy below, which copies as
    // many bytes as the file has into a buffer of exactly this size.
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

// Bytes of a float raster in the wanted order. The machine's own order is taken as little-endian,
// so only the big-endian form is swapped: 1.0f is stored as 00 00 80 3F and becomes 3F 80 00 00.
std::vector<uint8_t> Floats(const std::vector<float>& v, bool big) {
  std::vector<uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  if (big)
    for (size_t i = 0; i < out.size(); i += 4)
      std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
  return out;
}

// PFM keeps its bottom row first, while the PPM noise has its top row first. Comparing both index
// by index therefore fails if the reader does not turn the rows over.
TEST_F(PfmTest, NetpbmAndImageMagickFilesOpenUpright) {
  const int32_t w = 7, h = 5;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 9);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  const struct {
    const char* order;
    const char* make;
  } peers[] = {{"netpbm little-endian", "pamtopfm -endian=little %s/noise.ppm > %s/peer.pfm"},
               {"netpbm big-endian", "pamtopfm -endian=big %s/noise.ppm > %s/peer.pfm"},
               {"ImageMagick", "convert %s/noise.ppm %s/peer.pfm"}};
  for (const auto& [order, make] : peers) {
    ASSERT_TRUE(Peer(make)) << order;
    // Gzipped as the module's list offers it, too.
    ASSERT_TRUE(Peer("gzip -kf %s/peer.pfm")) << order;
    // The -k of gzip leaves the plain file in place, so both forms of one picture can be opened;
    // -f lets a later pass replace the .gz of the pass before.
    for (const char* file : {"peer.pfm", "peer.pfm.gz"}) {
      const int32_t image = Open(file);
      ASSERT_NE(image, 0) << order << ", " << file << ": " << Message();
      const std::vector<float> got = HdrPixels(image).rgb;
      ASSERT_EQ(got.size(), rgb.size());
      // The peers scale 0 to 255 down to 0 to 1, so a sample of 51 is expected as 0.2. The
      // comparison allows the few last-place units by which two ways of dividing may differ.
      for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_FLOAT_EQ(got[i], float(rgb[i]) / 255.0f) << order << " value " << i;
      DestroyImage(image);
    }
  }
  // A damaged stream says so.
  std::vector<uint8_t> cut = ReadBytes(Path("peer.pfm.gz"));
  // Half of the .gz left by the last peer: the compressed data breaks off, and the checksum and
  // length at its end are gone.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(OpenBytes(cut, "cut.pfm.gz"), 0);
  EXPECT_EQ(Message(), "Error while decompressing file.");
}

// The sign of the scale tells the byte order: negative is little-endian, positive big-endian, and
// 0 is refused because it tells neither.
TEST_F(PfmTest, HeadersOfOneOrTwoSizeLinesAndTheirFaults) {
  // Two rows, bottom first in the file: the top row is 1, 2, 3.
  const std::vector<float> rows = {4, 5, -6, 1, 2, 3};
  // Six floats are 24 bytes, exactly a 1 x 2 colour picture. The short data case declares 2 x 2
  // over the same bytes and would need 48.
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
    // A case with a text expects a refusal with just that text, and there is no image to look at
    // or destroy.
    if (!c.text.empty()) {
      EXPECT_EQ(image, 0) << c.what;
      EXPECT_EQ(Message(), c.text) << c.what;
      continue;
    }
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    EXPECT_EQ(images[image].width, 1);
    EXPECT_EQ(images[image].height, 2);
    // The file's second row comes out on top, and -6 shows that negative values are kept and not
    // cut to 0.
    EXPECT_EQ(HdrPixels(image).rgb, (std::vector<float>{1, 2, 3, 4, 5, -6})) << c.what;
    DestroyImage(image);
  }
}

// ---- OpenEXR ----

// The library itself, for the files and the half precision the tests need.
struct texrlibrary {
  // This handle is the tests' own and does not depend on the module's binding, so files can be
  // written even while the module has no library. It has to stay the first member: the two
  // function pointers below are initialised in order of declaration, and Get reads the handle.
  void* handle = dlopen("libOpenEXR-3_1.so.30", RTLD_NOW | RTLD_LOCAL);
  template <typename T>
  T Get(const char* name) const {
    // Without a handle, or for a name the library lacks, the result is null. The fixture's SetUp
    // tests the handle and both converters before a test uses them.
    return reinterpret_cast<T>(handle ? dlsym(handle, name) : nullptr);
  }
  void (*FloatToHalf)(float, uint16_t*) = Get<void (*)(float, uint16_t*)>("ImfFloatToHalf");
  float (*HalfToFloat)(uint16_t) = Get<float (*)(uint16_t)>("ImfHalfToFloat");
  // Rounds to what a file of halves can hold, by going to 16 bits and back. Tests use it to form
  // the exact value they expect after a save and a read.
  float Half(float v) const {
    uint16_t h = 0;
    FloatToHalf(v, &h);
    return HalfToFloat(h);
  }
  // A file of RGBA halves (4 a pixel, rows top first) over that data window.
  bool Write(const std::string& path, int xmin, int ymin, int xmax, int ymax,
             const std::vector<float>& rgba) const {
    auto newheader = Get<void* (*)()>("ImfNewHeader");
    auto window = Get<void (*)(void*, int, int, int, int)>("ImfHeaderSetDataWindow");
    auto open = Get<void* (*)(const char*, void*, int)>("ImfOpenOutputFile");
    auto frame = Get<int (*)(void*, const uint16_t*, size_t, size_t)>("ImfOutputSetFrameBuffer");
    auto write = Get<int (*)(void*, int)>("ImfOutputWritePixels");
    auto close = Get<int (*)(void*)>("ImfCloseOutputFile");
    auto drop = Get<void (*)(void*)>("ImfDeleteHeader");
    void* header = newheader();
    window(header, xmin, ymin, xmax, ymax);
    void* out = open(path.c_str(), header, 15);
    // The header is released before the result of open is tested, so the failing path releases it
    // as well.
    drop(header);
    if (!out) return false;
    // Both corners belong to the window, hence the + 1: from -4 to -2 is 3 columns, and from 7 to
    // 8 is 2 rows.
    const size_t w = size_t(xmax - xmin + 1), h = size_t(ymax - ymin + 1);
    std::vector<uint16_t> halves(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) FloatToHalf(rgba[i], &halves[i]);
    // The library's origin is the window's corner: the buffer's first pixel
    // is (xmin, ymin).
    const uintptr_t origin =
        reinterpret_cast<uintptr_t>(halves.data()) - (size_t(xmin) + size_t(ymin) * w) * 8;
    // The strides count pixels: 1 to the right, w to the next row. For the window at (-4, 7), 3
    // wide, the origin lies -4 + 7 x 3 = 17 pixels, or 136 bytes, before the buffer. It is
    // computed in unsigned integers, where a negative xmin wraps round and cancels out, because
    // the address itself is outside the vector.
    const bool ok =
        frame(out, reinterpret_cast<const uint16_t*>(origin), 1, w) && write(out, int(h));
    // The close comes first in the expression so that it also runs after a failed write, and a
    // failing close makes the whole write count as failed.
    return close(out) && ok;
  }
};

class ExrTest : public HdrTest {
 protected:
  ExrTest() : HdrTest("picture.exr") {}
  // The base has to be set up first. A fatal assertion here keeps the test body from running, so a
  // machine without the library gives a failed test and no calls through null pointers.
  void SetUp() override {
    HdrTest::SetUp();
    ASSERT_TRUE(library.handle && library.FloatToHalf && library.HalfToFloat);
    ASSERT_TRUE(OpenExrAvailable()) << "the OpenEXR library did not load";
  }
  // A save with the five compression choices; choice 0 leaves the default.
  bool Save(int32_t image, const std::string& file, int32_t choice = 0) {
    return choice ? FormatModuleFixture::Save(image, file, 5, {{0, choice}})
                  : FormatModuleFixture::Save(image, file, 5);
  }
  // Cuts the compression's description out of what exrheader prints; 32 is the length of the text
  // searched for. If that line is missing, the whole output is returned, so the failed comparison
  // shows what the tool said.
  std::string Compression(const std::string& file) {
    const std::string header = testing::Output("exrheader " + Path(file));
    const size_t at = header.find("compression (type compression): ");
    return at == std::string::npos ? header
                                   : header.substr(at + 32, header.find('\n', at) - at - 32);
  }
  texrlibrary library;
};

// HDR pixels of noise: values past 1, transparency of every kind.
std::vector<uint8_t> HdrNoise(int32_t w, int32_t h, uint32_t seed) {
  // The buffer starts as zeros, so bytes 13 to 15 of each pixel, which are not filled below, are
  // the same in every run.
  std::vector<uint8_t> out(size_t(w) * h * 16, 0);
  for (size_t i = 0; i < out.size(); i += 16) {
    float c[3];
    // Steps a linear congruential generator, whose unsigned product may wrap. Its upper 16 bits
    // over 16384 give values from 0 to just under 4, so many lie above 1. The same seed gives the
    // same picture.
    for (float& v : c) v = float((seed = seed * 1664525u + 1013904223u) >> 16) / 16384.0f;
    std::memcpy(&out[i], c, 12);
    out[i + 12] = uint8_t(seed >> 8);
  }
  return out;
}

// What is expected is not the source float but its rounding to a half, since a half keeps 11
// significant bits and the noise has up to 16.
TEST_F(ExrTest, SavedFilesReadBackToHalfPrecisionInEachCompression) {
  const int32_t w = 41, h = 19;
  const std::vector<uint8_t> pixels = HdrNoise(w, h, 3);
  const struct {
    int32_t choice;
    const char* compression;
  } cases[] = {{0, "piz"},
               {1, "none"},
               {3, "zip, multi-scanline blocks"},
               {4, "run-length encoding"},
               {5, "pxr24"}};
  for (const auto& c : cases) {
    const int32_t image = testing::MergedImage(w, h, colormodehdr, pixels);
    ASSERT_NE(image, 0);
    ASSERT_TRUE(Save(image, "saved.exr", c.choice)) << Message();
    // A successful save clears the modified mark; the test without the library below shows the
    // opposite case.
    EXPECT_EQ(images[image].modified, 0);
    EXPECT_EQ(Compression("saved.exr"), c.compression);
    const int32_t back = Open("saved.exr");
    ASSERT_NE(back, 0) << Message();
    const thdrpixels p = HdrPixels(back);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      float want[3];
      std::memcpy(want, &pixels[i * 16], 12);
      for (int k = 0; k < 3; ++k) {
        // The margin is relative: a value of 2.0 may be off by 2 / 512, about 0.004, while a value
        // of 0 has to come back as 0.
        if (c.choice == 5) {  // 24-bit floats: close, not exact
          ASSERT_NEAR(p.rgb[i * 3 + k], want[k], want[k] / 512) << c.compression << " " << i;
        } else {
          ASSERT_EQ(p.rgb[i * 3 + k], library.Half(want[k])) << c.compression << " " << i;
        }
      }
      // Transparency is compared exactly even as it passes through a half: halves up to 1 lie at
      // most 1 / 2048 apart, much finer than the 1 / 255 between two neighbouring bytes.
      ASSERT_EQ(p.transparency[i], pixels[i * 16 + 12]) << c.compression << " " << i;
    }
    DestroyImage(image);
    DestroyImage(back);
  }
}

// Alpha is held to 0 to 1 and turned over: 2.0 counts as opaque, -1.0 as clear, and 0.5 gives 127,
// the lower neighbour of 127.5. Negative colours and NaN become 0, while 7.5 stays above 1.
// Colours are neither multiplied nor divided by alpha: 1, 2, 3 survive at transparency 255. All
// finite inputs are exact as halves, so equality can be asked for.
TEST_F(ExrTest, AlphaAndColourValuesMapAsTheRulesSay) {
  const float nan = std::nanf("");
  // Red, green, blue, alpha, then the transparency and colours expected.
  const struct {
    float r, g, b, a;
    uint8_t t;
    float wr, wg, wb;
  } cases[] = {
      {0.5f, 1, 7.5f, 1, 0, 0.5f, 1, 7.5f}, {0, 0, 0, 0, 255, 0, 0, 0},
      {1, 1, 1, 0.5f, 127, 1, 1, 1},        {-2, 0.25f, nan, 1, 0, 0, 0.25f, 0},
      {1, 2, 3, 2.0f, 0, 1, 2, 3},          {1, 2, 3, -1.0f, 255, 1, 2, 3},
  };
  std::vector<float> rgba;
  for (const auto& c : cases) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  // One row with a pixel for each case; the last column is the count less one because the window
  // includes its end.
  ASSERT_TRUE(library.Write(Path("made.exr"), 0, 0, int(std::size(cases)) - 1, 0, rgba));
  const int32_t image = Open("made.exr");
  ASSERT_NE(image, 0) << Message();
  const thdrpixels p = HdrPixels(image);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(p.transparency[i], cases[i].t) << i;
    EXPECT_EQ(p.rgb[i * 3], cases[i].wr) << i;
    EXPECT_EQ(p.rgb[i * 3 + 1], cases[i].wg) << i;
    EXPECT_EQ(p.rgb[i * 3 + 2], cases[i].wb) << i;
  }
  DestroyImage(image);
}

// A window away from 0, 0 is read whole, its corner at the image's.
TEST_F(ExrTest, ADataWindowAwayFromTheOriginIsReadWhole) {
  std::vector<float> rgba;
  // Red and green differ from pixel to pixel, so a shifted or partly read window shows up as wrong
  // values and not only as a wrong size.
  for (int i = 0; i < 6; ++i) rgba.insert(rgba.end(), {float(i), float(i) / 2, 1, 1});
  ASSERT_TRUE(library.Write(Path("window.exr"), -4, 7, -2, 8, rgba));
  const int32_t image = Open("window.exr");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 3);
  EXPECT_EQ(images[image].height, 2);
  std::vector<float> want;
  for (int i = 0; i < 6; ++i) want.insert(want.end(), {float(i), float(i) / 2, 1});
  EXPECT_EQ(HdrPixels(image).rgb, want);
  DestroyImage(image);
}

TEST_F(ExrTest, ImageMagickFilesOpenAsItDecodesThem) {
  const int32_t w = 13, h = 7;
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, NoisePixels(w * h, 11)));
  ASSERT_TRUE(Peer("convert %s/noise.ppm -compress piz %s/peer.exr"));
  // It keeps its files in linear light and would hand back sRGB.
  ASSERT_TRUE(
      Peer("convert %s/peer.exr -set colorspace sRGB -depth 32 "
           "-define quantum:format=floating-point rgb:%s/ref.raw"));
  const std::vector<uint8_t> raw = ReadBytes(Path("ref.raw"));
  ASSERT_EQ(raw.size(), size_t(w) * h * 12);
  const int32_t image = Open("peer.exr");
  ASSERT_NE(image, 0) << Message();
  const std::vector<float> got = HdrPixels(image).rgb;
  // The samples of the noise lie between 0 and 1, where halves are at most 1 / 2048 apart; the
  // tolerance is that one step and a little for the float arithmetic.
  for (size_t i = 0; i < got.size(); ++i) {
    float want;
    std::memcpy(&want, &raw[i * 4], 4);
    ASSERT_NEAR(got[i], want, 1.0f / 2048 + 1e-4f) << "value " << i;
  }
  DestroyImage(image);
}

TEST_F(ExrTest, WithoutTheLibraryTheConsoleNamesItAndSavesFail) {
  // Static, so that the hook below can reach it without a capture. It outlives the test for the
  // same reason and is emptied first in case the test is run again in one process.
  static std::vector<std::string> warnings;
  warnings.clear();
  auto keep = modulewarninghook;
  modulewarninghook = [](const std::string& text) { warnings.push_back(text); };
  const std::string real = openexrlibrary;
  openexrlibrary = "libOpenEXR-absent.so.30";
  EXPECT_FALSE(OpenExrInit());
  HdrInit();  // as at start-up: the binding is not usable yet
  EXPECT_FALSE(OpenExrAvailable());
  // Fatal, because the three lines after it index the list.
  ASSERT_GE(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "\x07OpenEXR\x06");
  EXPECT_EQ(warnings[1], "Cannot open library libOpenEXR-absent.so.30");
  EXPECT_EQ(warnings[2], "Since ILM OpenEXR package is not installed you will not be able");
  // The file itself is valid, written through the fixture's own handle, so the failed open below
  // can only come from the module's lack of a library.
  ASSERT_TRUE(library.Write(Path("there.exr"), 0, 0, 0, 0, {1, 1, 1, 1}));
  EXPECT_EQ(Open("there.exr"), 0);
  EXPECT_EQ(Message(), "");  // a read gives no module text of its own
  const int32_t image = testing::MergedImage(2, 2, colormodehdr, HdrNoise(2, 2, 1));
  EXPECT_FALSE(Save(image, "new.exr"));
  EXPECT_EQ(Message(), "Failed to write OpenEXR file: " + Path("new.exr"));
  // A failed save must leave the image marked as modified, or the user's unsaved work would look
  // saved.
  EXPECT_EQ(images[image].modified, 1);
  DestroyImage(image);
  // The name has to be back before the last OpenExrInit, which loads the library again; otherwise
  // later tests in this process would find OpenEXR unavailable.
  openexrlibrary = real;
  modulewarninghook = keep;
  EXPECT_TRUE(OpenExrInit());
}

// ---- Camera raw ----

class RawTest : public HdrTest {
 protected:
  RawTest() : HdrTest("IMG_0001.CR2") {}
  void SetUp() override {
    // The base comes first, since the folder that the paths below are built on belongs to it.
    HdrTest::SetUp();
    // The converter's script, output and notes live in a folder of their own, so that counting the
    // files in photos shows only what the module did there.
    tools = folder + "/tools";
    fs::create_directory(tools);
    fs::create_directory(Path("photos"));
    WriteBytes(Path("photos/IMG_0001.CR2"), Bytes("raw bytes"));
    // A temporary folder of its own: other test programs use the shared
    // one meanwhile, so its count of files says nothing about this one.
    fs::create_directory(Path("tmp"));
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    // Program name and time limit are globals of the module that tests change freely; TearDown
    // puts them back even after a fatal assertion has ended a test early.
    keepprogram = dcrawprogram;
    keepseconds = dcrawseconds;
  }
  void TearDown() override {
    dcrawprogram = keepprogram;
    dcrawseconds = keepseconds;
    HdrTest::TearDown();
  }
  // A stand-in converter: notes its arguments, prints output, exits so.
  void Converter(const std::vector<uint8_t>& output, int status = 0, const char* before = "") {
    // The output goes through a file that the script prints with cat, so null bytes and others
    // that the shell could not carry in its text arrive unchanged.
    WriteBytes(tools + "/out.pnm", output);
    const std::string script = tools + "/dcraw";
    // The arguments are noted one to a line, after the commands given in before have run. The
    // temporary stream is closed at the end of the statement, so the script is complete on disk
    // before it is made executable and started.
    std::ofstream(script) << "#!/bin/sh\n"
                          << before << "\nprintf '%s\\n' \"$@\" > " << tools << "/args\ncat "
                          << tools << "/out.pnm\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    dcrawprogram = script;
  }
  int32_t OpenRaw() { return Open("photos/IMG_0001.CR2"); }
  std::string tools, keepprogram;
  int32_t keepseconds = 0;
};

std::vector<uint8_t> Netpbm(const std::string& head, const std::vector<uint8_t>& samples) {
  return Joined(Bytes(head), samples);
}

// 16-bit Netpbm samples have their high byte first and are stored low byte first, with the
// transparency after the colours: 1, 2 becomes 2, 1. A maximum of 4095 is stretched to the full
// range by 65535 / 4095 = 16.004, so 4095 becomes 65535 and the samples 1, 2, 3, 4 become 16, 32,
// 48, 64.
TEST_F(RawTest, TheConvertersPicturesOpenInTheirLayouts) {
  const struct {
    const char* what;
    std::vector<uint8_t> output;
    int32_t mode, channelsize;
    std::vector<uint8_t> pixels;  // stored bytes of the 2 x 1 image
    std::string warning;
  } cases[] = {
      {"16-bit colour",
       Netpbm("P6\n2 1\n65535\n", {1, 2, 3, 4, 5, 6, 0xFF, 0xFE, 0, 1, 0x80, 0}),
       colormodergb,
       2,
       {2, 1, 4, 3, 6, 5, 0, 0, 0xFE, 0xFF, 1, 0, 0, 0x80, 0, 0},
       ""},
      {"12-bit colour",
       Netpbm("P6\n# dcraw\n2   1\n4095\n", {0x0F, 0xFF, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4}),
       colormodergb,
       2,
       {0xFF, 0xFF, 0, 0, 16, 0, 0, 0, 32, 0, 48, 0, 64, 0, 0, 0},
       "This picture is not fully 16-bit, it was multiplied by 16.004"},
      {"8-bit grey", Netpbm("P5\n2 1\n255\n", {7, 200}), colormodegrey, 1, {7, 0, 200, 0}, ""},
      {"16-bit grey",
       Netpbm("P5\n2 1\n65535\n", {1, 2, 3, 4}),
       colormodegrey,
       2,
       {2, 1, 0, 0, 4, 3, 0, 0},
       ""},
      {"8-bit colour",
       Netpbm("P6 2 1 255\n", {1, 2, 3, 4, 5, 6}),
       colormodergb,
       1,
       {1, 2, 3, 0, 4, 5, 6, 0},
       ""},
  };
  for (const auto& c : cases) {
    Converter(c.output);
    const int32_t image = OpenRaw();
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    EXPECT_EQ(images[image].colormode, c.mode) << c.what;
    EXPECT_EQ(images[image].channelsize, c.channelsize) << c.what;
    EXPECT_EQ(testing::LayerBytes(image), c.pixels) << c.what;
    // An open that succeeds can still leave a message: the stretched picture opens and reports its
    // factor, and the others must report nothing.
    EXPECT_EQ(Message(), c.warning) << c.what;
    DestroyImage(image);
  }
}

// The tab case shows by its text that the header was accepted: a 1 x 1 colour picture needs 3
// bytes, only 2 follow, and so the data is what fails.
TEST_F(RawTest, BadOutputsAndFailingConvertersAreRefused) {
  const std::string header = "Error while trying to open file and read header.";
  const struct {
    const char* what;
    std::vector<uint8_t> output;
    int status;
    std::string text;
  } cases[] = {
      {"too deep", Netpbm("P6\n1 1\n70000\n", {0, 0, 0, 0, 0, 0}), 0,
       "Only 8/16-bit PPM images supported (70000)."},
      {"width 0", Netpbm("P6\n0 1\n255\n", {}), 0, header},
      {"a tab after the width is a blank too", Netpbm("P6\n1\t1\n255\n", {1, 2}), 0,
       "Error while reading binary data from file."},
      {"no output", {}, 0, header},
      {"failing converter", Netpbm("P6\n", {}), 1, header},
      {"huge", Netpbm("P6\n16001 1\n255\n", {}), 0,
       "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    Converter(c.output, c.status);
    EXPECT_EQ(OpenRaw(), 0) << c.what;
    EXPECT_EQ(Message(), c.text) << c.what;
  }
  // A path that does not exist and, below, a bare name that the search path does not have are two
  // ways for the start to fail, and both have to give the same text.
  dcrawprogram = tools + "/absent";
  EXPECT_EQ(OpenRaw(), 0);
  EXPECT_EQ(Message(), "Package dcraw is probably not installed or not in path.");
  dcrawprogram = "dcraw-not-on-the-path";
  EXPECT_EQ(OpenRaw(), 0);
  EXPECT_EQ(Message(), "Package dcraw is probably not installed or not in path.");
  // A converter that does not end is stopped at the limit.
  Converter(Netpbm("P6\n1 1\n255\n", {1, 2, 3}), 0, "sleep 60");
  // The script sleeps before it prints anything, so not a byte of the header has come when the
  // second is over. That is why the text is the one for a missing header.
  dcrawseconds = 1;
  EXPECT_EQ(OpenRaw(), 0);
  EXPECT_EQ(Message(), header);
}

// Counts the progress calls of the quit test. It stands outside because the callback there has no
// captures.
int32_t rawprogress = 0;

// The output is read from the pipe up to what its header declares and the
// converter is ended then: output past the picture neither fills a file nor holds
// the read; a quit while the converter says nothing ends the read and the
// converter.
TEST_F(RawTest, TheOutputIsReadAsFarAsItsHeaderAndTheConverterEnded) {
  dcrawseconds = 2;
  // Each stand-in notes its process (its group's leader: the shell execs
  // the last command in its place).
  auto standin = [&](const std::string& body) {
    const std::string script = tools + "/dcraw";
    // The shell writes its own process number before the body runs, so the number is on disk by
    // the time any output can be read.
    std::ofstream(script) << "#!/bin/sh\necho $$ > " << tools << "/pid\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    dcrawprogram = script;
  };
  auto ended = [&] {
    const std::vector<uint8_t> noted = ReadBytes(tools + "/pid");
    const pid_t pid = pid_t(std::stol(std::string(noted.begin(), noted.end())));
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH means that it has
    // ended and has also been waited for, since an ended process that nobody collected would still
    // be found.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
  };
  // The header asks for 100 x 100 x 3 = 30000 bytes, and the script sends 20 million and then
  // sleeps. A reader that waited for the end of the output would run into the limit of 2 seconds.
  standin("printf 'P6 100 100 255\\n'; head -c 20000000 /dev/zero; exec sleep 60");
  const auto files = [&] { return std::distance(fs::directory_iterator(GetTempFolder()), {}); };
  const auto before = files();
  const int32_t image = OpenRaw();
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 100);
  // The zero bytes of the stream are black, and the added transparency byte is 0 as well, so all
  // 40000 stored bytes are 0.
  EXPECT_EQ(testing::LayerBytes(image), std::vector<uint8_t>(100 * 100 * 4, 0));
  DestroyImage(image);
  EXPECT_TRUE(ended());
  EXPECT_EQ(files(), before) << "no file of the output";
  // A header, then nothing: the quit the host raises ends it.
  standin("printf 'P6 100 100 255\\n'; exec sleep 60");
  const auto keep = pluginprogressproc;
  // The first call only counts and the second raises the quit, so the read is already under way,
  // waiting for pixels that never come.
  pluginprogressproc = [](int32_t, int32_t) {
    if (++rawprogress == 2) plugininfo.cancel = 1;
  };
  // Has to be 0 before the open: the quit is raised at exactly the second call, and a count left
  // from an earlier run would miss it.
  rawprogress = 0;
  EXPECT_EQ(OpenRaw(), 0);
  pluginprogressproc = keep;
  EXPECT_EQ(Message(), "Cancelled.");
  EXPECT_TRUE(ended());
}

// The raw file is handed over by its absolute path with the two options and
// -c; nothing beside it is written or removed, nothing stays behind.
TEST_F(RawTest, TheConverterGetsItsArgumentsAndNothingIsLeftBehind) {
  // Run without -c, dcraw writes its picture beside the raw file under this very name, so an
  // untouched file here shows that the output went through the pipe.
  WriteBytes(Path("photos/IMG_0001.ppm"), Bytes("the user's own file"));
  Converter(Netpbm("P6\n1 1\n65535\n", {0, 1, 0, 2, 0, 3}));
  const std::string temporary = GetTempFolder();
  // Counted before the open and compared after it, so files that were already in the folder do not
  // matter.
  const size_t leftovers = size_t(std::distance(fs::directory_iterator(temporary), {}));
  const int32_t image = OpenRaw();
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(ReadBytes(tools + "/args"),
            Bytes("-w\n-4\n-c\n" + fs::absolute(Path("photos/IMG_0001.CR2")).string() + "\n"));
  EXPECT_EQ(ReadBytes(Path("photos/IMG_0001.ppm")), Bytes("the user's own file"));
  // The two are the raw file from SetUp and the PPM written above.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("photos")), {}), 2);
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(temporary), {})), leftovers);
  DestroyImage(image);
}

// dcraw knows some cameras by their file's size alone: noise of that size
// is a raw picture it decodes.
TEST_F(RawTest, DcrawItselfDecodesARawFileAsItsOwnOutputSays) {
  dcrawprogram = "dcraw";
  std::vector<uint8_t> raw = NoisePixels(1581060 / 3, 17);
  // The size has to be exact to the byte, since dcraw recognises the camera by it; the resize
  // secures that whatever length the noise has.
  raw.resize(1581060, 0);
  WriteBytes(Path("photos/DSCN0001.NEF"), raw);
  ASSERT_TRUE(Peer("dcraw -w -4 -c %s/photos/DSCN0001.NEF > %s/ref.ppm"));
  const std::vector<uint8_t> ref = ReadBytes(Path("ref.ppm"));
  int32_t w = 0, h = 0, maximum = 0, used = 0;
  // used receives the number of characters read up to the end of the maximum. It does not count as
  // a converted field, hence 3 and not 4.
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(ref.data()), "P6 %d %d %d%n", &w, &h,
                        &maximum, &used),
            3);
  // With the full 16-bit range nothing is stretched, so the samples can be compared as they are
  // and no message is expected.
  ASSERT_EQ(maximum, 65535);
  const int32_t image = Open("photos/DSCN0001.NEF");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(Message(), "");
  ASSERT_EQ(images[image].width, w);
  ASSERT_EQ(images[image].height, h);
  ASSERT_EQ(images[image].pixelsize, 8);
  const std::vector<uint8_t> got = testing::LayerBytes(image);
  // Exactly one blank separates the maximum from the samples, hence the + 1.
  const uint8_t* samples = ref.data() + used + 1;
  // The file must hold 6 bytes for each pixel and nothing more, which also keeps the loop below
  // inside it.
  ASSERT_EQ(ref.size(), size_t(used + 1) + size_t(w) * h * 6);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      // The stored low byte is compared with the second byte of the peer's sample and the high
      // byte with the first.
      ASSERT_EQ(got[i * 8 + c * 2], samples[i * 6 + c * 2 + 1]) << "pixel " << i;
      ASSERT_EQ(got[i * 8 + c * 2 + 1], samples[i * 6 + c * 2]) << "pixel " << i;
    }
    ASSERT_EQ(got[i * 8 + 6], 0) << "pixel " << i;
  }
  // Only the raw file from SetUp and the one written here, so dcraw has left no picture beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("photos")), {}), 2);
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
