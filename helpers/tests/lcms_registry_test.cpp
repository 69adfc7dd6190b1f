// The colour engine's registry and transform cache on profiles made here:
// what the scan takes and refuses, the lookup, use counts and sharing.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/lcms_adapter.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

void Describe(cmsHPROFILE p, const char* description, const char* model) {
  for (auto [sig, text] : {std::pair{cmsSigProfileDescriptionTag, description},
                           std::pair{cmsSigDeviceModelDescTag, model}}) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(p, sig, mlu);
    cmsMLUfree(mlu);
  }
}

enum { grey, lab, rgb };
void Save(const fs::path& path, int kind, const char* description, const char* model = "") {
  fs::create_directories(path.parent_path());
  cmsHPROFILE p = nullptr;
  if (kind == grey) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
  } else if (kind == lab) {
    p = cmsCreateLab4Profile(nullptr);
  } else {
    p = cmsCreate_sRGBProfile();
  }
  ASSERT_NE(p, nullptr);
  Describe(p, description, model);
  ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsCloseProfile(p);
}

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // The log of this test alone, in its own data folder.
    setenv("XDG_DATA_HOME", (root / "log").c_str(), 1);
    ResetDebugLog();
    keptfolders = profilesystemfolders;
    profilesystemfolders = {(root / "shared").string(), (root / "shared").string()};
  }
  void TearDown() override {
    DoneColorManagement();
    lcmslibraryname = "liblcms2.so.2";
    profilesystemfolders = keptfolders;
    fs::remove_all(root);
  }
  void Start() {
    int32_t enabled = 1;
    InitColorManagement((root / "System").string(), (root / "data").string(), enabled);
    ASSERT_EQ(enabled, 1);
    ASSERT_TRUE(colormanagementavailable);
  }
  std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (const tprofile& e : cmsprofiles) out.push_back(e.description);
    return out;
  }
  fs::path root;
  std::vector<std::string> keptfolders;
};

TEST_F(Registry, TheScanTakesEachProfileOnceAndSortsThem) {
  Save(root / "System/zeta.icc", grey, "Zeta Grey");
  Save(root / "System/ICM/LAB.ICM", lab, "Lab Four");
  Save(root / "data/rgb.pf", rgb, "Same Name", "Model A");
  Save(root / "data/ICM/rgb2.cc", rgb, "Same Name", "Model B");
  Save(root / "shared/one/two/deep.icc", grey, "Deep Grey");
  Save(root / "data/ICM/control.icc", grey, "Two\nLines\x07!");
  fs::copy_file(root / "System/zeta.icc", root / "shared/zeta copy.icc");  // a duplicate
  // Refused: bytes Little CMS cannot read, a file above the size bound, a
  // link to a file and a link to a folder, a name of another kind, and a
  // folder below the depth taken.
  WriteAll(root / "System/broken.icc", "not a profile at all");
  {
    std::FILE* f = std::fopen((root / "System/huge.icc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), maxprofilebytes + 1), 0);
    std::fclose(f);
  }
  Save(root / "elsewhere/linked.icc", grey, "Linked Grey");
  fs::create_symlink(root / "elsewhere/linked.icc", root / "System/link.icc");
  fs::create_directory_symlink(root / "elsewhere", root / "shared/linkedfolder");
  Save(root / "System/profile.txt", grey, "Wrong Extension");
  Save(root / "shared/1/2/3/4/5/toodeep.icc", grey, "Too Deep");
  Start();
  // The built-in Lab entry first; then by class (abstract 'abst' for the
  // Lab v4, monitor 'mntr' for grey and RGB), and by description.
  EXPECT_EQ(Descriptions(),
            (std::vector<std::string>{"Tobra CIE Lab", "Lab Four", "Deep Grey", "Same Name",
                                      "Same Name", "Two Lines!", "Zeta Grey"}));
  EXPECT_EQ(cmsprofiles[0].deviceclass, builtinlabclass);
  EXPECT_EQ(cmsprofiles[0].path, "");
  EXPECT_EQ(cmsprofiles[2].space, iccsiggray);
  EXPECT_EQ(cmsprofiles[3].space, iccsigrgb);
  EXPECT_EQ(cmsprofiles[6].path, (root / "System/zeta.icc").string());
  for (const tprofile& e : cmsprofiles) {
    EXPECT_EQ(e.handle, nullptr) << e.description;
    EXPECT_EQ(e.usecount, 0) << e.description;
  }
  const std::string log = ReadAll(DebugLogPath());
  EXPECT_NE(log.find("  Duplicate profile Zeta Grey\n"), std::string::npos);
  EXPECT_NE(log.find(" Failed to open...\n"), std::string::npos);
  EXPECT_NE(log.find("Found 7 color profiles\n"), std::string::npos);
}

TEST_F(Registry, LookupIgnoresCaseAndOpeningCountsUses) {
  Save(root / "System/grey.icc", grey, "Plain Grey");
  Start();
  const struct {
    const char* name;
    int32_t index;
  } lookups[] = {
      {"TOBRA CIE LAB", 1}, {"tobra cie lab", 1}, {"plain GREY", 2}, {"Plain", 0}, {"", 0}};
  for (const auto& c : lookups) EXPECT_EQ(SearchProfile(c.name), c.index) << c.name;
  for (int32_t bad : {0, -1, 3}) EXPECT_EQ(OpenProfile(bad), nullptr) << bad;
  for (int32_t k : {1, 2}) {
    void* first = OpenProfile(k);
    void* second = OpenProfile(k);
    ASSERT_NE(first, nullptr) << k;
    EXPECT_EQ(first, second) << k;
    EXPECT_EQ(cmsprofiles[size_t(k - 1)].usecount, 2);
    EXPECT_EQ(ProfileIndexByHandle(first), k);
    EXPECT_EQ(ProfileNameByHandle(first), cmsprofiles[size_t(k - 1)].description);
    CloseProfile(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(cmsprofiles[size_t(k - 1)].handle, second);
    CloseProfile(second);
    EXPECT_EQ(cmsprofiles[size_t(k - 1)].handle, nullptr);
    // Closed profiles open again.
    void* again = OpenProfile(k);
    EXPECT_NE(again, nullptr);
    CloseProfile(again);
  }
  // A file that went after the scan: the entry stays and answers nil.
  fs::remove(root / "System/grey.icc");
  EXPECT_EQ(OpenProfile(2), nullptr);
  EXPECT_EQ(cmsprofiles[1].usecount, 0);
  // A profile from outside the registry is closed at once.
  void* custom = cmsCreate_sRGBProfile();
  EXPECT_EQ(ProfileIndexByHandle(custom), 0);
  CloseProfile(custom);
  EXPECT_EQ(custom, nullptr);
}

TEST_F(Registry, EqualRequestsShareOneTransformAndFailuresAreNotKept) {
  Save(root / "System/grey.icc", grey, "Plain Grey");
  Start();
  void* labp = OpenProfile(1);
  void* greyp = OpenProfile(2);
  ASSERT_TRUE(labp && greyp);
  void* a = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0);
  void* b = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  ASSERT_EQ(cmstransforms.size(), 1u);
  EXPECT_EQ(cmstransforms[0].usecount, 2);
  EXPECT_EQ(cmstransforms[0].flags, 0u);  // the caller's flags, not the added precalculation
  // Other flags, another intent, a proofing request: transforms of their own.
  void* c = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0x2000);
  void* d = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 0, 0);
  void* e = NewProofTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, greyp, 1, 1, 0);
  void* f = NewProofTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, greyp, 1, 1, 0);
  for (void* t : {c, d, e}) {
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, a);
  }
  EXPECT_EQ(e, f);
  EXPECT_EQ(cmstransforms.size(), 4u);
  // The transform converts as a direct one does.
  const uint8_t in[3] = {128, 128, 128};
  uint8_t got = 0, want = 1;
  lcms.DoTransform(a, in, &got, 1);
  cmsHTRANSFORM direct =
      cmsCreateTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, cmsFLAGS_HIGHRESPRECALC);
  cmsDoTransform(direct, in, &want, 1);
  cmsDeleteTransform(direct);
  EXPECT_EQ(got, want);
  // Closing the first user leaves it for the second; the second keeps it
  // unused (both profiles are registered). Proofing transforms go.
  CloseTransform(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(cmstransforms.size(), 4u);
  CloseTransform(b);
  EXPECT_EQ(cmstransforms.size(), 4u);
  EXPECT_EQ(cmstransforms[0].usecount, 0);
  for (void** t : {&c, &d, &e, &f}) CloseTransform(*t);
  EXPECT_EQ(cmstransforms.size(), 3u);
  for (const ttransform& t : cmstransforms) EXPECT_FALSE(t.proofing);
  // A request Little CMS refuses (the format does not fit the profile)
  // answers nil and leaves nothing in the cache, so it is tried anew.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(NewTransform(labp, TYPE_RGB_8, greyp, TYPE_GRAY_8, 1, 0), nullptr);
    EXPECT_EQ(cmstransforms.size(), 3u);
  }
  void* unknown = reinterpret_cast<void*>(&got);
  CloseTransform(unknown);  // not the cache's: only the variable is cleared
  EXPECT_EQ(unknown, nullptr);
  CloseProfile(labp);
  CloseProfile(greyp);
}

// A conversion or display set-up run again finds its transform built: the
// kept one comes back after its profiles were closed and opened again (new
// handles), converting as before. Profiles outside the registry keep
// nothing, and the kept ones are bounded.
TEST_F(Registry, TransformsBetweenRegisteredProfilesAreBuiltOnce) {
  Save(root / "System/grey.icc", grey, "Plain Grey");
  Start();
  void* labp = OpenProfile(1);
  void* greyp = OpenProfile(2);
  ASSERT_TRUE(labp && greyp);
  void* first = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0);
  ASSERT_NE(first, nullptr);
  const uint8_t in[3] = {200, 100, 150};
  uint8_t want = 0, got = 1;
  lcms.DoTransform(first, in, &want, 1);
  void* kept = first;
  CloseTransform(first);
  CloseProfile(labp);
  CloseProfile(greyp);
  ASSERT_EQ(cmsprofiles[1].handle, nullptr);
  labp = OpenProfile(1);
  greyp = OpenProfile(2);
  ASSERT_TRUE(labp && greyp);
  const size_t before = ReadAll(DebugLogPath()).size();
  void* again = NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0);
  EXPECT_EQ(again, kept);
  EXPECT_EQ(ReadAll(DebugLogPath()).substr(before).find("CreateTransform()"), std::string::npos);
  lcms.DoTransform(again, in, &got, 1);
  EXPECT_EQ(got, want);
  EXPECT_EQ(cmstransforms.size(), 1u);
  CloseTransform(again);

  // Outside the registry: deleted with its last user.
  void* custom = cmsCreateLab2Profile(nullptr);
  void* c = NewTransform(custom, TYPE_Lab_8, greyp, TYPE_GRAY_8, 1, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cmstransforms.size(), 2u);
  CloseTransform(c);
  EXPECT_EQ(cmstransforms.size(), 1u);
  CloseProfile(custom);

  // Twelve different requests, all closed: the newest kept ones stay.
  std::vector<void*> made;
  for (int32_t intent = 0; intent < 4; ++intent)
    for (uint32_t flags :
         {0u, uint32_t(cmsFLAGS_NOCACHE), uint32_t(cmsFLAGS_BLACKPOINTCOMPENSATION)})
      made.push_back(NewTransform(labp, TYPE_Lab_8, greyp, TYPE_GRAY_8, intent, flags));
  for (void*& t : made) {
    ASSERT_NE(t, nullptr);
    CloseTransform(t);
  }
  EXPECT_EQ(cmstransforms.size(), maxkepttransforms);
  for (const ttransform& t : cmstransforms) EXPECT_EQ(t.usecount, 0);
  EXPECT_EQ(cmstransforms.back().intent, 3);
  CloseProfile(labp);
  CloseProfile(greyp);
}

TEST_F(Registry, EmbeddedEntriesKeepTheirOwnCopy) {
  Start();
  Save(root / "embedded.icc", grey, "Brought Grey");
  std::vector<uint8_t> bytes = ReadBytes(root / "embedded.icc");
  ASSERT_FALSE(bytes.empty());
  const int32_t before = ProfileCount();
  ASSERT_TRUE(EmbeddedProfileRegister("Embedded Brought Grey", bytes.data(), int64_t(bytes.size()),
                                      iccsiggray, iccsigmonitor));
  // The image frees its bytes; the entry still opens.
  std::memset(bytes.data(), 0, bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
  const int32_t k = SearchProfile("Embedded Brought Grey");
  EXPECT_EQ(k, before + 1);
  void* p = OpenProfile(k);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProfileDescription(p), "Brought Grey");
  CloseProfile(p);
  // A second registration under the same name keeps the first.
  const uint8_t other[4] = {1, 2, 3, 4};
  EXPECT_TRUE(EmbeddedProfileRegister("Embedded Brought Grey", other, 4, iccsigrgb, 0));
  EXPECT_EQ(ProfileCount(), before + 1);
  EXPECT_EQ(cmsprofiles.back().space, iccsiggray);
  // No bytes, or more than the bound: refused.
  EXPECT_FALSE(EmbeddedProfileRegister("Empty", other, 0, iccsiggray, 0));
  EXPECT_FALSE(EmbeddedProfileRegister("Huge", other, maxprofilebytes + 1, iccsiggray, 0));
  EXPECT_EQ(ProfileCount(), before + 1);
}

TEST_F(Registry, WithoutTheLibraryNothingIsRegisteredAndManagementIsOff) {
  Save(root / "System/grey.icc", grey, "Plain Grey");
  lcmslibraryname = "liblcms-missing-for-test.so.9";
  int32_t enabled = 1;
  InitColorManagement((root / "System").string(), (root / "data").string(), enabled);
  EXPECT_EQ(enabled, 0);
  EXPECT_FALSE(colormanagementavailable);
  EXPECT_EQ(ProfileCount(), 0);
  EXPECT_EQ(SearchProfile("Plain Grey"), 0);
  EXPECT_EQ(OpenProfile(1), nullptr);
  CreateSwatchTransforms();
  EXPECT_EQ(swatchlabtorgb, nullptr);
}

// The start-up's colour management made ahead on a worker: the same
// registry, and the same log lines at the place of the call that waits for
// it, after the lines the main thread wrote meanwhile; prepared for other
// folders, the call does the work again for its own.
TEST_F(Registry, WorkDoneAheadLogsAndRegistersAsInPlace) {
  Save(root / "System/grey.icc", grey, "Plain Grey");
  Save(root / "data/ICM/rgb.icc", rgb, "Data RGB");
  Save(root / "other/lab.icc", lab, "Other Lab");
  const std::string system = (root / "System").string(), data = (root / "data").string();
  // The log from a marker line on.
  auto since = [](const std::string& marker) {
    const std::string log = ReadAll(DebugLogPath());
    const size_t at = log.rfind(marker + "\n");
    return at == std::string::npos ? std::string() : log.substr(at);
  };
  struct Case {
    const char* name;
    const char* library;
    std::string preparedfirst;
  } cases[] = {
      {"same folders", "liblcms2.so.2", system},
      {"other folders", "liblcms2.so.2", (root / "other").string()},
      {"no library", "liblcms-missing-for-test.so.9", system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lcmslibraryname = c.library;
    debuglog("plain");
    int32_t plainenabled = 1;
    InitColorManagement(system, data, plainenabled);
    const std::vector<std::string> plain = Descriptions();
    std::string expected = since("plain");
    DoneColorManagement();
    expected.replace(0, 5, "ahead\nmeanwhile");
    debuglog("ahead");
    PrepareColorManagement(c.preparedfirst, data);
    debuglog("meanwhile");
    int32_t enabled = 1;
    InitColorManagement(system, data, enabled);
    EXPECT_EQ(enabled, plainenabled);
    EXPECT_EQ(Descriptions(), plain);
    EXPECT_EQ(since("ahead"), expected);
    DoneColorManagement();
  }
}

// The swatches' set is the maker's when it has finished, else made in
// place while it still works: the same lines and the same conversion.
TEST_F(Registry, SwatchTransformConvertsLabDoublesMadeAheadOrInPlace) {
  static std::mutex makerlock;
  static std::condition_variable makercv;
  static bool makerheld = false;
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "made ahead" : "made in place");
    makerheld = !ahead;
    transformmakerhook = [] {
      std::unique_lock<std::mutex> g(makerlock);
      makercv.wait(g, [] { return !makerheld; });
    };
    Start();
    if (ahead) WaitForColorTransforms();
    EXPECT_EQ(ColorTransformsReady(), ahead);
    debuglog("swatches");
    CreateSwatchTransforms();
    {
      std::lock_guard<std::mutex> g(makerlock);
      makerheld = false;
    }
    makercv.notify_all();
    transformmakerhook = nullptr;
    const std::string log = ReadAll(DebugLogPath());
    EXPECT_EQ(log.substr(log.rfind("swatches\n")),
              "swatches\nCreateSwatchTransforms\n Creating Swatch Lab profile...\n"
              " Creating Swatch sRGB profile...\n Creating Swatch sRGB double transform...\n");
    ASSERT_NE(swatchlabtorgb, nullptr);
    const double white[3] = {100, 0, 0}, black[3] = {0, 0, 0};
    double rgb[3] = {0, 0, 0};
    ASSERT_TRUE(SwatchLabToRgb(white, rgb));
    for (double v : rgb) EXPECT_NEAR(v, 1.0, 1e-3);
    ASSERT_TRUE(SwatchLabToRgb(black, rgb));
    for (double v : rgb) EXPECT_NEAR(v, 0.0, 1e-3);
    // The set the maker made meanwhile goes with the rest.
    DoneColorManagement();
  }
}

}  // namespace
}  // namespace tobra
