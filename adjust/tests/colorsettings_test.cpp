// The colour-management and proofing windows: their lists from the
// registry, what OK and Cancel keep, and the wizard library's two roads.
#include "adjust/colorsettings.h"

#include "adjust/adjust.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/lcms_adapter.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"

namespace tobra {

namespace {

namespace fs = std::filesystem;

// Runs the windows' code without a user: colorsettingsloophook is called while a window is open,
// and the usual one performs what answer says, then presses OK or Cancel. SetUp builds a temporary
// program folder with its own profiles and saves the global settings, which TearDown puts back.
// Colour management is started by Start and not by SetUp, so a test can change the profile folder
// first. The hooks are plain function pointers and cannot capture, so tests exchange data with
// them through globals and statics.
std::vector<std::string> told;

// What the test does while the window is open, then the button it takes.
void (*answer)() = nullptr;
// False presses Cancel. TearDown sets it back, as a test may leave it false.
bool pressok = true;

class ColorSettingsTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    std::string tmpl = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR");
    ASSERT_NE(dir, nullptr);
    // The shipped working profiles, and nothing of the machine's.
    fs::create_directories(root / "System/ICM");
    for (const char* f : {"sRGB.icc", "sGray.icc", "ISO Coated.icc"})
      fs::copy_file(fs::path(dir) / "System/ICM" / f, root / "System/ICM" / f);
    keptfolders = profilesystemfolders;
    profilesystemfolders = {(root / "none").string()};
    keptprogram = programfolder;
    // Saved by position: the pointer list and the indexes in TearDown must keep this order, or a
    // setting would get another one's value back.
    kept = {WorkingRGB,     WorkingCMYK,      WorkingGray,    WorkingLab,        WorkingMonitor,
            WorkingScanner, WorkingClipboard, WorkingPrinter, WorkingSeparations};
    keptnumbers = {ColorManagement, ColorManagementIntent, WorkingRGBpolicy, ColorProofing,
                   ProofIntent};
    // These settings hold profile descriptions, not file names: sRGB.icc goes by sRGB
    // IEC61966-2.1.
    WorkingRGB = WorkingMonitor = WorkingClipboard = "sRGB IEC61966-2.1";
    WorkingCMYK = "ISO Coated", WorkingGray = "sGray", WorkingLab = "Tobra CIE Lab";
    WorkingScanner = WorkingPrinter = WorkingSeparations = "";
    ColorManagement = 1, ColorManagementIntent = 2, WorkingRGBpolicy = 2;
    ColorSettingsUnitInit();
    colorsettingsloophook = [](int32_t) {
      if (answer) answer();
      if (pressok) ColorManagementOK();
      else ColorManagementCancel();
    };
    told.clear();
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
  }
  void TearDown() override {
    adjustmessagehook = keptmessage;
    colorsettingsloophook = nullptr;
    answer = nullptr;
    pressok = true;
    DoneColorManagement();
    profilesystemfolders = keptfolders;
    programfolder = keptprogram;
    std::string* s[] = {&WorkingRGB,       &WorkingCMYK,    &WorkingGray,
                        &WorkingLab,       &WorkingMonitor, &WorkingScanner,
                        &WorkingClipboard, &WorkingPrinter, &WorkingSeparations};
    for (size_t i = 0; i < kept.size(); ++i) *s[i] = kept[i];
    ColorManagement = keptnumbers[0], ColorManagementIntent = keptnumbers[1];
    WorkingRGBpolicy = keptnumbers[2], ColorProofing = keptnumbers[3];
    ProofIntent = keptnumbers[4];
    fs::remove_all(root);
    DocumentFixture::TearDown();
  }
  void Start() {
    int32_t enabled = 1;
    InitColorManagement((root / "System").string(), (root / "data").string(), enabled);
  }
  fs::path root;
  std::vector<std::string> keptfolders, kept;
  std::vector<int32_t> keptnumbers;
  std::string keptprogram;
  void (*keptmessage)(const std::string&) = nullptr;
};

std::vector<std::string> seen[cmlistcount];

TEST_F(ColorSettingsTest, TheListsComeFromTheRegistry) {
  Start();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  // The data is a single byte and no real profile; the description and the two signatures are
  // enough for it to be listed.
  EXPECT_TRUE(EmbeddedProfileRegister("Embedded Other RGB", "x", 1, iccsigrgb, iccsigmonitor));
  answer = [] {
    for (int32_t k = 0; k < cmlistcount; ++k) seen[k] = cmlists[k].captions;
  };
  colormgmt_setup();
  // The star marks the embedded profile in this list; the monitor and scanner lists show the same
  // profile without it.
  EXPECT_EQ(seen[cmlistrgb],
            (std::vector<std::string>{"sRGB IEC61966-2.1", "* Embedded Other RGB"}));
  EXPECT_EQ(seen[cmlistcmyk], (std::vector<std::string>{"ISO Coated"}));
  EXPECT_EQ(seen[cmlistgray], (std::vector<std::string>{"sGray"}));
  EXPECT_EQ(seen[cmlistlab], (std::vector<std::string>{"Tobra CIE Lab"}));
  EXPECT_EQ(seen[cmlistmonitor],
            (std::vector<std::string>{"sGray", "sRGB IEC61966-2.1", "Embedded Other RGB"}));
  // Separators ("") before the first entry and at each change of class.
  EXPECT_EQ(
      seen[cmlistscanner],
      (std::vector<std::string>{"Do not color manage...", "", "Tobra CIE Lab", "", "sGray",
                                "sRGB IEC61966-2.1", "", "ISO Coated", "", "Embedded Other RGB"}));
  EXPECT_EQ(colormgmtwindow, 0);
}

TEST_F(ColorSettingsTest, OkStoresTheChoicesAndCancelOnlyWhatIsBoundDirectly) {
  Start();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  EXPECT_TRUE(EmbeddedProfileRegister("Embedded Other RGB", "x", 1, iccsigrgb, iccsigmonitor));
  // Choosing the image's profile stores its description; the scanner's
  // first item stores no profile.
  WorkingScanner = "sGray";
  // Selections count from 1 and separators count too: in the order the scanner list has in the
  // test above, ISO Coated is the eighth entry. RGB entry 2 is the embedded profile, whose star
  // must not end up in the setting.
  answer = [] {
    cmlists[cmlistrgb].selection = 2;
    cmlists[cmlistscanner].selection = 1;
    cmlists[cmlistprinter].selection = 8;  // ISO Coated
  };
  colormgmt_setup();
  EXPECT_EQ(WorkingRGB, "Embedded Other RGB");
  EXPECT_EQ(WorkingScanner, "");
  EXPECT_EQ(WorkingPrinter, "ISO Coated");
  // Cancel: the intent, a policy and the switch stay changed, the profiles not.
  pressok = false;
  // The last three assignments write the settings themselves while the window is open, and Cancel
  // leaves them so. The list selection is different: it reaches WorkingRGB through OK alone.
  answer = [] {
    cmlists[cmlistrgb].selection = 1;
    ColorManagementIntent = 4;
    WorkingRGBpolicy = 5;
    ColorManagement = 0;
  };
  colormgmt_setup();
  EXPECT_EQ(WorkingRGB, "Embedded Other RGB");
  EXPECT_EQ(ColorManagementIntent, 4);
  EXPECT_EQ(WorkingRGBpolicy, 5);
  EXPECT_EQ(ColorManagement, 0);
}

TEST_F(ColorSettingsTest, OkKeepsASettingItsListLacks) {
  // Without a grey profile the grey list is a greyed "none"; a setting that
  // names a profile not installed is offered as it is. OK keeps both.
  fs::remove(root / "System/ICM/sGray.icc");
  // Has to follow the removal, as the profiles are looked up here.
  Start();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  // The first pair has an empty grey setting and a CMYK profile that is not installed; the second
  // names the removed sGray and an installed CMYK profile. As answer changes no selection, OK
  // writes back what the window opened with.
  const struct {
    const char* gray;
    const char* cmyk;
  } cases[] = {{"", "Press Coated"}, {"sGray", "ISO Coated"}};
  for (const auto& c : cases) {
    WorkingGray = c.gray;
    WorkingCMYK = c.cmyk;
    answer = [] {
      seen[cmlistgray] = cmlists[cmlistgray].captions;
      // Keeps just the caption selected on opening, which must be the setting itself even when no
      // such profile is installed; the - 1 turns the selection into an index from 0.
      seen[cmlistcmyk] = {cmlists[cmlistcmyk].captions[size_t(cmlists[cmlistcmyk].selection - 1)]};
    };
    colormgmt_setup();
    EXPECT_EQ(WorkingGray, c.gray);
    EXPECT_EQ(WorkingCMYK, c.cmyk);
    EXPECT_EQ(seen[cmlistcmyk], (std::vector<std::string>{c.cmyk}));
  }
  EXPECT_EQ(seen[cmlistgray], (std::vector<std::string>{"none", "sGray"}));
}

TEST_F(ColorSettingsTest, WithoutProfilesTheWindowDoesNotOpen) {
  Start();
  // Empties the registry again, so colormgmt_setup has nothing to list and reports that instead of
  // opening.
  DoneColorManagement();
  colormgmt_setup();
  EXPECT_EQ(told, (std::vector<std::string>{
                      "Cannot setup color management as there are no color profiles installed."}));
}

TEST_F(ColorSettingsTest, ProofingWithoutAPrinterProfileFallsBackToTheMonitor) {
  // Both proofing modes meet an empty profile setting here, so each must drop to 0.
  for (int32_t proofing : {1, 2}) {
    ColorProofing = proofing;
    WorkingPrinter = WorkingSeparations = "";
    ProofIntent = 9;  // out of range in the configuration
    answer = nullptr;
    // SetUp's hook presses the buttons of the colour management window, so the proofing window
    // needs one that closes it.
    colorsettingsloophook = [](int32_t) { CloseWindow(proofwindow); };
    proof_setup();
    EXPECT_EQ(ColorProofing, 0) << proofing;
    EXPECT_EQ(ProofIntent, 4);
  }
  // WorkingSeparations is still empty: mode 1 needs the printer profile alone.
  ColorProofing = 1;
  WorkingPrinter = "ISO Coated";
  proof_setup();
  EXPECT_EQ(ColorProofing, 1);
}

TEST_F(ColorSettingsTest, TheWizardComesFromATrustedPluginFolder) {
  // No library: the message, no window.
  colormgmt_wizard();
  EXPECT_EQ(told, (std::vector<std::string>{"Error loading color management wizard library."}));
  EXPECT_EQ(wizardwindow, 0);
  told.clear();
  // The wizard loads only from a folder whose every parent is private.
  const tprivatedatafolder data;
  ASSERT_FALSE(data.folder.empty()) << data.why;
  const fs::path plugins = fs::path(GetDataFolder()) / "Plugins";
  fs::create_directories(plugins);
  // The modes of a new folder depend on the umask and those of a copied file can come from its
  // source, so both are set outright, with no write access for group or others.
  fs::permissions(plugins, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(TOBRA_FAKE_WIZARD, plugins / "mgmtwizard.so", fs::copy_options::overwrite_existing);
  fs::permissions(plugins / "mgmtwizard.so",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // Shows that the hook ran: if the window did not open, the checks inside the hook would be
  // skipped without a failure.
  static bool opened = false;
  colorsettingsloophook = [](int32_t window) {
    opened = window == wizardwindow && window != 0;
    // Part 7 (at 140, 20) turns 4 on and 5 off; part 4 off turns 7 off.
    wizardon[5] = true;
    WizardClick(145, 25);
    EXPECT_TRUE(wizardon[7]);
    EXPECT_TRUE(wizardon[4]);
    EXPECT_FALSE(wizardon[5]);
    WizardClick(85, 25);
    EXPECT_FALSE(wizardon[4]);
    EXPECT_FALSE(wizardon[7]);
    WizardClick(5, 5);  // only the background there
    CloseWindow(wizardwindow);
  };
  colormgmt_wizard();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(wizardwindow, 0);
  fs::remove(plugins / "mgmtwizard.so");
}

}  // namespace
}  // namespace tobra
