// Mode and depth conversion: every pair writes every pixel, managed images
// go through Little CMS exactly as a direct run does, and one undo step puts
// mode, depth, pixels and profile back.
#include "adjust/colormode.h"

#include "adjust/adjust.h"
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_startup.h"
#include "plugins/colourpolicy.h"
#include "system/config_keys.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// Messages caught by the hook in place of being shown. At file level because the hook is a plain
// function pointer and cannot capture the fixture.
std::vector<std::string> told;

class ColorModeTest : public testsupport::ImageFixture {
 protected:
  // The settings are process-wide globals, so they are saved first and then fixed. The program
  // folder is replaced before colour management starts, and the working profiles are assigned
  // after the Init calls, so the tests' values stand whatever those calls set.
  void SetUp() override {
    ImageFixture::SetUp();
    keptfolder = programfolder;
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    // TearDown restores these two lists by index, so the order here and there must stay the same.
    kept = {WorkingRGB, WorkingCMYK, WorkingGray, WorkingLab, WorkingMonitor};
    keptnumbers = {ColorManagement, ColorManagementIntent, ColorProofing, WorkingRGBpolicy};
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
    WorkingRGB = WorkingMonitor = "sRGB IEC61966-2.1";
    WorkingCMYK = "ISO Coated", WorkingGray = "sGray", WorkingLab = "Tobra CIE Lab";
    // Intent 2 here corresponds to intent 1 in the direct Little CMS calls below: the setting
    // counts from 1, the library from 0.
    ColorManagement = 1, ColorManagementIntent = 2, ColorProofing = 0;
    told.clear();
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
  }
  // The histories are erased and the images taken down while colour management is still running;
  // it is shut down next, and only then do the saved settings and folder return.
  void TearDown() override {
    adjustmessagehook = keptmessage;
    for (int32_t id : made) EraseHistory(id);
    ImageFixture::TearDown();
    DoneColorManagement();
    WorkingRGB = kept[0], WorkingCMYK = kept[1], WorkingGray = kept[2], WorkingLab = kept[3];
    WorkingMonitor = kept[4];
    ColorManagement = keptnumbers[0], ColorManagementIntent = keptnumbers[1];
    ColorProofing = keptnumbers[2], WorkingRGBpolicy = keptnumbers[3];
    programfolder = keptfolder;
  }
  // An 8-bit RGB image of one layer: white, red, a grey and black, each
  // with its own transparency.
  int32_t Sample(int32_t w = 4) {
    const int32_t image = NewImage(w, 2, colormodergb);
    AddLayer(image, w, 2, 0, 0, Pixel(1, 1, {255, 255, 255}, 0));
    // Four bytes per pixel: red, green, blue, transparency. The four transparencies 0, 9, 77 and
    // 255 are all different, so a byte carried to the wrong pixel shows up.
    const uint8_t row[16] = {255, 255, 255, 0, 255, 0, 0, 9, 100, 150, 200, 77, 0, 0, 0, 255};
    // Both rows are alike, and the colours repeat every four pixels: with a width of 5 the last
    // pixel is white again.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < w; ++x)
        MemoryRowWrite(4 * x, y, 4 * x + 3, Layer(images[image], 1).pixels, row + 4 * (x % 4));
    return image;
  }
  // Packs the layer by its own width and height, unlike the image's, at the image's current
  // pixelsize. After a conversion the same call therefore returns a buffer of another length. The
  // last byte given to MemoryRowRead is inclusive, hence the -1.
  std::vector<uint8_t> Pixels(int32_t image, int32_t layer = 1) {
    const timage& img = images[image];
    const tlayer& l = Layer(const_cast<timage&>(img), layer);
    std::vector<uint8_t> out(size_t(l.width) * l.height * img.pixelsize);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, l.width * img.pixelsize - 1, l.pixels,
                    &out[size_t(y) * l.width * img.pixelsize]);
    return out;
  }
  void (*keptmessage)(const std::string&) = nullptr;
  std::string keptfolder;
  std::vector<std::string> kept;
  std::vector<int32_t> keptnumbers;
};

// The size is in bytes per channel, not bits.
struct ttarget {
  int32_t mode, size;
};
// Nine layouts, so the test below runs 81 pairs, each layout to itself included. Mode 5, the HDR
// one, appears only with four-byte channels.
constexpr ttarget targets[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                               {2, 2}, {3, 2}, {4, 2}, {5, 4}};

// White as each layout holds it, within a few levels.
void ExpectWhite(int32_t layout, const uint8_t* p, const std::string& where) {
  const tpixellayout& pl = pixellayouts[layout];
  for (int32_t c = 0; c < pl.colours; ++c) {
    // Channel8 brings each depth down to 8 bits, so one set of expected values serves them all.
    const int32_t v = Channel8(p, c, pl.channelsize);
    // White is full scale for light, but no ink in CMYK, and in Lab the two colour channels sit at
    // their neutral middle, 128, with only the lightness at 255.
    int32_t want = 255;
    if (pl.colormode == colormodecmyk) want = 0;
    if (pl.colormode == colormodelab && c > 0) want = 128;
    EXPECT_NEAR(v, want, 3) << where << " channel " << c;
  }
}

TEST_F(ColorModeTest, EveryPairWritesEveryPixelUnmanaged) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  // From each layout (reached from 8-bit RGB first) into each target: the
  // white pixel stays white, transparency bytes are carried over, and the
  // padding bytes are zero.
  for (const ttarget& from : targets) {
    for (const ttarget& to : targets) {
      const std::string where = std::to_string(from.mode) + "/" + std::to_string(from.size) +
                                " -> " + std::to_string(to.mode) + "/" + std::to_string(to.size);
      // The sample gets no profile, which is what makes these conversions unmanaged although
      // ColorManagement is on.
      const int32_t image = Sample();
      colormgmt_convert(image, from.mode, from.size);
      // Checks the first leg by itself, so a failure there is not blamed on the second.
      ASSERT_EQ(PixelLayoutIndex(images[image].colormode, images[image].channelsize),
                PixelLayoutIndex(from.mode, from.size))
          << where;
      colormgmt_convert(image, to.mode, to.size);
      const timage& img = images[image];
      // HDR sources leave as 16 bits.
      const int32_t wantsize = from.mode == 5 && to.mode != 5 ? 2 : to.size;
      const int32_t layout =
          from.mode == 5 && to.mode == 5 ? layouthdr : PixelLayoutIndex(to.mode, wantsize);
      ASSERT_EQ(PixelLayoutIndex(img.colormode, img.channelsize), layout) << where;
      const tpixellayout& pl = pixellayouts[layout];
      EXPECT_EQ(img.pixelsize, pl.pixelsize) << where;
      // The transparency counts as one channel on top of the colours.
      EXPECT_EQ(img.channels, pl.colours + 1) << where;
      const std::vector<uint8_t> px = Pixels(image);
      ASSERT_EQ(px.size(), size_t(8) * pl.pixelsize);
      const uint8_t alpha[4] = {0, 9, 77, 255};
      for (int32_t i = 0; i < 8; ++i) {
        const uint8_t* p = &px[size_t(i) * pl.pixelsize];
        // Transparency is a single byte at every depth, so the same four values are expected
        // unscaled, and whatever follows it in the pixel must be zero.
        EXPECT_EQ(p[pl.transparency], alpha[i % 4]) << where << " pixel " << i;
        for (int32_t b = pl.transparency + 1; b < pl.pixelsize; ++b)
          EXPECT_EQ(p[b], 0) << where << " padding " << b;
      }
      ExpectWhite(layout, px.data(), where);
      EXPECT_TRUE(told.empty()) << where;
      // Each pair gives its image back, so the 81 rounds do not pile up open images.
      DestroyImage(image);
    }
  }
}

TEST_F(ColorModeTest, ManagedConversionsEqualADirectLittleCmsRun) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const std::string icm = programfolder + "/System/ICM/";
  cmsHPROFILE srgb = cmsOpenProfileFromFile((icm + "sRGB.icc").c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile((icm + "ISO Coated.icc").c_str(), "r");
  ASSERT_TRUE(srgb && cmyk);
  // The RGBA input formats make Little CMS step over the fourth channel, and the output is four
  // packed inks with no transparency. That is why the transparency is compared separately, against
  // the source.
  const struct {
    int32_t size;
    cmsUInt32Number in, out;
  } cases[] = {{1, TYPE_RGBA_8, TYPE_CMYK_8}, {2, TYPE_RGBA_16, TYPE_CMYK_16}};
  for (const auto& c : cases) {
    const int32_t image = Sample(5);
    if (c.size == 2) {
      ColorManagement = 0;  // to 16 bits unmanaged first
      colormgmt_convert(image, colormodergb, 2);
      ColorManagement = 1;
    }
    // Attached after the step to 16 bits, so that the conversion to CMYK below is the first
    // managed one.
    SetImageProfile(image, "sRGB IEC61966-2.1");
    ASSERT_STREQ(images[image].profilename, "sRGB IEC61966-2.1");
    const std::vector<uint8_t> before = Pixels(image);
    colormgmt_convert(image, colormodecmyk, c.size);
    // A reference to the image's slot, so the checks after Back see the restored values through
    // it.
    const timage& img = images[image];
    ASSERT_EQ(img.colormode, colormodecmyk);
    ASSERT_NE(img.profilename, nullptr);
    EXPECT_STREQ(img.profilename, "ISO Coated");
    EXPECT_NE(img.cmsmode, cmsoff);
    EXPECT_TRUE(told.empty());
    // The direct run: the same profiles, intent and flags, on packed pixels.
    cmsHTRANSFORM direct = cmsCreateTransform(srgb, c.in, cmyk, c.out, 1, cmsFLAGS_HIGHRESPRECALC);
    ASSERT_NE(direct, nullptr);
    // Ten pixels: 5 wide, 2 high. The direct run's output is packed at four inks per pixel, while
    // the layer's pixels are wider by their transparency and padding, so the two buffers are
    // walked with different strides.
    const int32_t n = 10, ips = 4 * c.size, ops = 4 * c.size;
    std::vector<uint8_t> want(size_t(n) * ops);
    cmsDoTransform(direct, before.data(), want.data(), n);
    cmsDeleteTransform(direct);
    const std::vector<uint8_t> got = Pixels(image);
    const int32_t ps = img.pixelsize;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(0, std::memcmp(&got[size_t(i) * ps], &want[size_t(i) * ops], size_t(ops)))
          << c.size << " pixel " << i;
      // The transparency moves from behind three channels to behind four: with two-byte channels,
      // from byte 6 of the source pixel to byte 8 of the result.
      EXPECT_EQ(got[size_t(i) * ps + 4 * c.size], before[size_t(i) * ips + 3 * c.size])
          << "transparency " << i;
    }
    // One undo step: mode, depth, pixels and profile as they were.
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
    EXPECT_EQ(img.colormode, colormodergb);
    EXPECT_EQ(img.channelsize, c.size);
    EXPECT_EQ(img.pixelsize, 4 * c.size);
    EXPECT_STREQ(img.profilename, "sRGB IEC61966-2.1");
    EXPECT_EQ(Pixels(image), before);
    DestroyImage(image);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

TEST_F(ColorModeTest, EveryThreadCountWritesTheDirectRunIntoEveryPixel) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  // Wider than a page strip of either depth, its last strip short (and
  // wider than the threads' pieces of eight strips, the last piece short),
  // and taller than a band and not a multiple of it, so the rows and strips
  // do not share out evenly: on 1, 3, 8 and all threads each pixel holds
  // the direct run's inks, the source's transparency and zero padding.
  const std::string icm = programfolder + "/System/ICM/";
  cmsHPROFILE srgb = cmsOpenProfileFromFile((icm + "sRGB.icc").c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile((icm + "ISO Coated.icc").c_str(), "r");
  ASSERT_TRUE(srgb && cmyk);
  const int32_t h = 150;
  const struct {
    int32_t size;
    cmsUInt32Number in, out;
  } cases[] = {{1, TYPE_RGBA_8, TYPE_CMYK_8}, {2, TYPE_RGBA_16, TYPE_CMYK_16}};
  for (const auto& c : cases) {
    // Made once per depth and used for all eight combinations of width and thread count, so every
    // one is held to the same reference.
    cmsHTRANSFORM direct = cmsCreateTransform(srgb, c.in, cmyk, c.out, 1, cmsFLAGS_HIGHRESPRECALC);
    ASSERT_NE(direct, nullptr);
    for (const int32_t w : {301, 1100})
      for (const int32_t threads : {1, 3, 8, 0}) {
        const std::string where = std::to_string(w) + " wide, " + std::to_string(c.size) +
                                  " bytes, threads " + std::to_string(threads);
        const int32_t image = NewImage(w, h, colormodergb);
        AddLayer(image, w, h, 0, 0, Pixel(1, 1, {0, 0, 0}, 0));
        std::vector<uint8_t> row(size_t(w) * 4);
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < 4; ++k)
              row[size_t(4 * x + k)] = uint8_t(x * 31 + y * 17 + k * 89);
          MemoryRowWrite(0, y, 4 * w - 1, Layer(images[image], 1).pixels, row.data());
        }
        if (c.size == 2) {
          ColorManagement = 0;  // to 16 bits unmanaged first
          colormgmt_convert(image, colormodergb, 2);
          ColorManagement = 1;
        }
        SetImageProfile(image, "sRGB IEC61966-2.1");
        const std::vector<uint8_t> before = Pixels(image);
        // Set around this one conversion, so the step to 16 bits above and later tests run with
        // the default.
        conversionthreads = threads;
        colormgmt_convert(image, colormodecmyk, c.size);
        conversionthreads = 0;
        ASSERT_EQ(images[image].colormode, colormodecmyk) << where;
        EXPECT_STREQ(images[image].profilename, "ISO Coated") << where;
        const int32_t ps = images[image].pixelsize, ips = 4 * c.size, inks = 4 * c.size;
        std::vector<uint8_t> want(size_t(w) * h * inks);
        // The source is packed without row gaps, so the whole image goes through in one call, with
        // no strips or bands to divide it.
        cmsDoTransform(direct, before.data(), want.data(), uint32_t(w * h));
        const std::vector<uint8_t> got = Pixels(image);
        ASSERT_EQ(got.size(), size_t(w) * h * ps) << where;
        // Faults are counted and checked once per combination, as a message for each of up to
        // 165000 pixels would bury the result.
        int64_t wrong = 0;
        for (int64_t i = 0; i < int64_t(w) * h; ++i) {
          const uint8_t* p = &got[size_t(i * ps)];
          wrong += std::memcmp(p, &want[size_t(i * inks)], size_t(inks)) != 0;
          wrong += p[inks] != before[size_t(i * ips + 3 * c.size)];
          for (int32_t b = inks + 1; b < ps; ++b) wrong += p[b] != 0;
        }
        EXPECT_EQ(wrong, 0) << where;
        DestroyImage(image);
      }
    cmsDeleteTransform(direct);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

TEST_F(ColorModeTest, AManagedImageWithoutItsProfilesIsConvertedAndTheUserTold) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const int32_t image = Sample();
  SetImageProfile(image, "sRGB IEC61966-2.1");
  // The source profile exists but the target one cannot be found, so no managed transform can be
  // made.
  WorkingCMYK = "No such profile";
  colormgmt_convert(image, colormodecmyk, 1);
  const timage& img = images[image];
  EXPECT_EQ(img.colormode, colormodecmyk);
  // The result must not carry a profile, since its inks were not made with one, and the user is
  // told exactly once.
  EXPECT_EQ(img.profilename, nullptr);
  EXPECT_EQ(img.cmsmode, cmsoff);
  ASSERT_EQ(told.size(), 1u);
  // Converted by the helpers: white has no ink, black is black ink.
  const std::vector<uint8_t> px = Pixels(image);
  EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 0);
  // Byte 4 follows the four inks and is the first pixel's transparency, 0 as in the sample.
  EXPECT_EQ(px[4], 0);
  // A pixel is 8 bytes here, so this is the fourth ink of the fourth pixel, the sample's black.
  EXPECT_EQ(px[3 * 8 + 3], 255);
}

TEST_F(ColorModeTest, HdrBecomesSixteenBitRgbWithBrightValuesAtFullScale) {
  const int32_t image = NewImage(2, 1, colormodehdr);
  // The first channel lies above 1.0, the value that becomes full scale, so it has to be cut to
  // 65535 and must not wrap round. The second lies inside the range and the third at its bottom.
  AddLayer(image, 2, 1, 0, 0, Pixel(5, 4, {2.5, 0.5, 0.0}, 3));
  colormgmt_convert(image, colormodergb, 1);  // asked for 8 bits: 16 it is
  const timage& img = images[image];
  ASSERT_EQ(img.colormode, colormodergb);
  ASSERT_EQ(img.channelsize, 2);
  const std::vector<uint8_t> px = Pixels(image);
  uint16_t w[3];
  // Copied out because the buffer holds bytes; the channels are 16-bit words in the machine's own
  // order.
  std::memcpy(w, px.data(), 6);
  EXPECT_EQ(w[0], 65535);
  EXPECT_NEAR(w[1], 32768, 1);  // 0.5 x 65535
  EXPECT_EQ(w[2], 0);
  // Three two-byte channels fill bytes 0 to 5, so the transparency is byte 6, still the 3 it was
  // given.
  EXPECT_EQ(px[6], 3);
}

}  // namespace
}  // namespace tobra
