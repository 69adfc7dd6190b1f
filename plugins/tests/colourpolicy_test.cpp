// The colour policy with the shipped working spaces: every colour mode finds
// its working profile on a fresh machine, and the question names an
// embedded profile by its product name.
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/display.h"
#include "image/image.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "plugins/colourpolicy.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"

namespace tobra {
namespace {

// Returns the shipped default of a configuration key. The lookup result is dereferenced at once,
// so the key must be in the configuration table.
std::string Shipped(const char* key) { return FindConfigKey(key)->shipped; }

// Runs each test with the shipped colour settings in the program's globals and puts the former
// values back afterwards. The two kept lists are positional: TearDown restores by index, so a
// setting added in SetUp needs the same place in both.
class ColourPolicy : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    keptfolder = programfolder;
    // Set before colour management starts, and ProfileBytes reads below the same folder. Without
    // the variable the folder stays as it was.
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    kept = {WorkingRGB, WorkingCMYK, WorkingGray, WorkingLab, WorkingMonitor};
    keptnumbers = {ColorManagement,   ColorProofing,     ColorManagementIntent, WorkingRGBpolicy,
                   WorkingCMYKpolicy, WorkingGraypolicy, WorkingLabpolicy};
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
    // The shipped configuration's working spaces, each assigned as it is.
    WorkingRGB = Shipped("WorkingRGB"), WorkingCMYK = Shipped("WorkingCMYK");
    WorkingGray = Shipped("WorkingGray"), WorkingLab = Shipped("WorkingLab");
    WorkingMonitor = Shipped("WorkingMonitor");
    WorkingRGBpolicy = WorkingCMYKpolicy = WorkingGraypolicy = WorkingLabpolicy = 3;
    ColorManagement = 1;
    ColorProofing = 0;
    ColorManagementIntent = 1;
    // Start-up may have queued messages; counting from zero here lets a test blame its own calls
    // for whatever it finds.
    messagecount = 0;
  }
  void TearDown() override {
    messagecount = 0;
    // Shut down while the test's settings and program folder are still in place; the former values
    // return only after that, and the base fixture goes last.
    DoneColorManagement();
    WorkingRGB = kept[0], WorkingCMYK = kept[1], WorkingGray = kept[2], WorkingLab = kept[3];
    WorkingMonitor = kept[4];
    ColorManagement = keptnumbers[0], ColorProofing = keptnumbers[1];
    ColorManagementIntent = keptnumbers[2], WorkingRGBpolicy = keptnumbers[3];
    WorkingCMYKpolicy = keptnumbers[4], WorkingGraypolicy = keptnumbers[5];
    WorkingLabpolicy = keptnumbers[6];
    programfolder = keptfolder;
    PluginHostFixture::TearDown();
  }
  // Reads a whole profile file as raw bytes. A file that cannot be opened gives an empty string,
  // which the caller has to check.
  std::string ProfileBytes(const char* file) {
    std::ifstream in(programfolder + "/System/ICM/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives the image its own copy of the bytes as its embedded profile; the size field must match
  // the allocation.
  void Embed(int32_t image, const std::string& bytes) {
    timage& img = images[image];
    MemAlloc(img.embeddedprofile, int64_t(bytes.size()));
    std::memcpy(img.embeddedprofile, bytes.data(), bytes.size());
    img.embeddedsize = int32_t(bytes.size());
  }
  std::string keptfolder;
  std::vector<std::string> kept;
  std::vector<int32_t> keptnumbers;
};

// One pixel of the image's layout through its display transform, as the
// monitor's blue, green, red.
std::vector<int32_t> Shown(const timage& img, std::vector<uint8_t> pixel) {
  uint8_t out[8] = {0};
  // Padded to 16 bytes, so callers list only the bytes that matter and the transform still reads
  // inside the buffer for wider layouts.
  pixel.resize(16, 0);
  displaytransformhook(img.displaytransform, pixel.data(), out, 1);
  // The transform writes blue first, so reading backwards yields red, green, blue: full cyan comes
  // back near {0, 255, 255}.
  return {out[2], out[1], out[0]};
}

// RGB is the one mode expected in state cmssame. The other three must end in cmsdisplay, and for
// grey and CMYK the pixels sent through the display transform are checked too.
TEST_F(ColourPolicy, EveryModeFindsItsShippedWorkingProfile) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const struct {
    int32_t mode;
    const char* working;
    int32_t state;
  } cases[] = {{colormodergb, "WorkingRGB", cmssame},
               {colormodelab, "WorkingLab", cmsdisplay},
               {colormodecmyk, "WorkingCMYK", cmsdisplay},
               {colormodegrey, "WorkingGray", cmsdisplay}};
  for (const auto& c : cases) {
    const int32_t image = CreateImage(4, 4, "policy", 72.0f, 2, c.mode);
    ASSERT_NE(image, 0);
    SetImageProfile(image, "");
    const timage& img = images[image];
    EXPECT_EQ(img.cmsmode, c.state) << c.working;
    ASSERT_NE(img.profilename, nullptr);
    EXPECT_EQ(std::string(img.profilename), Shipped(c.working));
    // The streamed text is evaluated only when the check fails, so the queue entry is not touched
    // while the count is 0.
    EXPECT_EQ(messagecount, 0) << c.working << ": " << messagequeue[1].text;
    messagecount = 0;
    if (c.mode == colormodegrey) {
      // The sRGB tone curve: grey shows as the same sRGB grey.
      for (int32_t v : {0, 64, 128, 255}) {
        EXPECT_EQ(Shown(img, {uint8_t(v), 0}), std::vector<int32_t>({v, v, v})) << v;
      }
    }
    if (c.mode == colormodecmyk) {
      // The first four bytes are the inks, 255 being full: no ink must give exact white, while
      // full black and full cyan are allowed a few steps of rounding.
      EXPECT_EQ(Shown(img, {0, 0, 0, 0, 0}), std::vector<int32_t>({255, 255, 255}));
      for (int32_t v : Shown(img, {0, 0, 0, 255, 0})) EXPECT_LE(v, 3);
      const std::vector<int32_t> cyan = Shown(img, {255, 0, 0, 0, 0});
      EXPECT_LE(cyan[0], 3);
      EXPECT_GE(cyan[1], 250);
      EXPECT_GE(cyan[2], 250);
    }
    // If an assertion above leaves the test early, the base TearDown frees the slot instead.
    DestroyImage(image);
  }
}

TEST_F(ColourPolicy, TheWorkingProfilesSayTheProjectMadeThem) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  // Takes the function from the Little CMS module already loaded; the header supplies just its
  // type, through decltype.
  auto info = reinterpret_cast<decltype(&cmsGetProfileInfoASCII)>(
      GetModuleSymbol(lcms.module, "cmsGetProfileInfoASCII"));
  ASSERT_NE(info, nullptr);
  const struct {
    const char* name;
    uint32_t space;
  } cases[] = {
      {"sRGB IEC61966-2.1", iccspacergb}, {"sGray", iccspacegrey}, {"ISO Coated", iccspacecmyk}};
  for (const auto& c : cases) {
    const int32_t k = SearchProfile(c.name);
    ASSERT_NE(k, 0) << c.name;
    EXPECT_EQ(ProfileEntry(k)->space, c.space) << c.name;
    // Zeroed first, so a call that writes nothing leaves an empty text and the search below fails.
    char text[256] = {0};
    void* profile = OpenProfile(k);
    ASSERT_NE(profile, nullptr) << c.name;
    info(static_cast<cmsHPROFILE>(profile), cmsInfoCopyright, "en", "US", text, sizeof text);
    CloseProfile(profile);
    EXPECT_NE(std::string(text).find("Tobra project"), std::string::npos) << c.name << ": " << text;
  }
}

// Covers three captions: nothing embedded, a readable profile, and bytes that are no profile.
TEST_F(ColourPolicy, TheEmbeddedChoiceShowsTheProductName) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const int32_t image = CreateImage(4, 4, "embedded", 72.0f, 2, colormodegrey);
  ASSERT_NE(image, 0);
  EXPECT_EQ(EmbeddedChoiceCaption(image), "");
  const std::string bytes = ProfileBytes("sGray.icc");
  ASSERT_FALSE(bytes.empty());
  Embed(image, bytes);
  EXPECT_EQ(EmbeddedChoiceCaption(image), "Use embedded sGray");
  DestroyImage(image);
  const int32_t broken = CreateImage(4, 4, "broken", 72.0f, 2, colormodegrey);
  // Five bytes cannot hold the 128-byte ICC header, so the caption falls back to the size, here 5.
  Embed(broken, "abcde");
  EXPECT_EQ(EmbeddedChoiceCaption(broken), "unknown profile (5 bytes)");
  DestroyImage(broken);
}

}  // namespace
}  // namespace tobra
