/*
 * Checks how filter texts become zero-separated blocks, that no native file dialogs exist here,
 * and where message boxes go. The global msgboxhook decides the path of a box: while it is null,
 * caption and text go to standard error and, except for the unlogged kind, to the debug log; once
 * set, the hook receives the box and its return value answers the yes/no questions. The box tests
 * share that global, so their fixture clears it before and after each test and keeps the log in a
 * temporary folder.
 */
#include "platform/core/os_msgbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

using namespace std::string_literals;

TEST(FilterBlockTest, Cases) {
  struct tcase {
    std::string filter;
    std::string block;
  };
  // Each ";" turns into a zero byte and one more zero closes the block, so the 21 characters of
  // "Images;*.png;All;*.*;" give 22 bytes. The s suffix keeps the inner zeros; a plain literal
  // would end at the first one when made into a string.
  const tcase cases[] = {
      {"Images;*.png;All;*.*;", "Images\0*.png\0All\0*.*\0\0"s},
      // The last item lacks its ";" and is dropped; the block keeps its size.
      {"Images;*.png;All", "Images\0*.png\0\0\0\0\0"s},
      {"", "\0"s},
      {";;", "\0\0\0"s},
  };
  for (const tcase& c : cases) {
    const std::string block = FilterTextToBlock(c.filter);
    EXPECT_EQ(block.size(), c.filter.size() + 1) << c.filter;
    EXPECT_EQ(block, c.block) << c.filter;
  }
}

TEST(NativeDialogTest, NoneOnThisPlatform) {
  EXPECT_FALSE(HasNativeFileDialogs());
  EXPECT_EQ(NativeOpenDialog("Open", "All;*.*;", "/tmp"), "");
  EXPECT_EQ(NativeSaveDialog("photo.png", "Save", "PNG;*.png;", ""), "");
}

// Boxes before the toolkit: standard error and the log in a private data
// folder.
class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tobra-msgbox-test-XXXXXX";
    // mkdtemp replaces the six X characters inside templ itself, so root may be taken only after
    // this call.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    SetDataFolderOverride(root);
    ResetDebugLog();
    msgboxhook = nullptr;
  }
  void TearDown() override {
    msgboxhook = nullptr;
    SetDataFolderOverride("");
    ResetDebugLog();
    std::system(("rm -rf '" + root + "'").c_str());
  }
  // A log that was never created reads as an empty string here, not as an error.
  std::string LogText() {
    std::ifstream in(root + "/tobradbg.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root;
};

TEST_F(MsgBoxTest, WithoutToolkitBoxesGoToStderrAndLog) {
  testing::internal::CaptureStderr();
  ShowErrorBox("Error initializing memory engine (swap).");
  ShowInfoBox("Video mode not available.");
  const bool yes = AskYesNo("Quit", "Discard the changes?");
  const bool yeswarn = AskYesNoWarning("Quit", "Really?");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(yes);  // nobody can answer: No
  EXPECT_FALSE(yeswarn);
  // The printed form is caption, colon, text and newline; "Error" and "Message" are the same
  // captions that a hook receives.
  EXPECT_NE(err.find("Error: Error initializing memory engine (swap).\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Message: Video mode not available.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Quit: Discard the changes?"), std::string::npos) << err;

  const std::string log = LogText();
  EXPECT_NE(log.find("Error initializing memory engine (swap)."), std::string::npos) << log;
  EXPECT_NE(log.find("Video mode not available."), std::string::npos) << log;
  EXPECT_NE(log.find("Discard the changes?"), std::string::npos) << log;
}

TEST_F(MsgBoxTest, UnloggedErrorBoxLeavesTheLogAlone) {
  debuglog("first line");
  testing::internal::CaptureStderr();
  ShowErrorBoxUnlogged("Access denied while trying to write the log file.");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Access denied while trying to write the log file."),
            std::string::npos);
  EXPECT_EQ(LogText().find("Access denied"), std::string::npos);
}

struct tshown {
  tboxkind kind;
  std::string caption;
  std::string text;
};
std::vector<tshown> shown;
bool answer = false;

// The views are copied because they need not outlive the call. The answer is read on each call, so
// a test can change it between two questions.
bool RecordingHook(tboxkind kind, std::string_view caption, std::string_view text) {
  shown.push_back({kind, std::string(caption), std::string(text)});
  return answer;
}

TEST_F(MsgBoxTest, ToolkitHookDrawsTheBoxesAndAnswers) {
  shown.clear();
  msgboxhook = RecordingHook;
  testing::internal::CaptureStderr();
  ShowInfoBox("info");
  ShowErrorBox("error");
  answer = true;
  EXPECT_TRUE(AskYesNo("Save", "Save changes?"));
  EXPECT_TRUE(AskYesNoWarning("Delete", "Delete the file?"));
  answer = false;
  EXPECT_FALSE(AskYesNo("Save", "Save changes?"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("info"), std::string::npos);  // drawn, not printed

  // Five boxes reached the hook: info, error and three questions. The warning question arrives as
  // a kind of its own, so a toolkit can draw it differently.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].kind, tboxkind::info);
  EXPECT_EQ(shown[0].caption, "Message");
  EXPECT_EQ(shown[1].kind, tboxkind::error);
  EXPECT_EQ(shown[1].caption, "Error");
  EXPECT_EQ(shown[1].text, "error");
  EXPECT_EQ(shown[2].kind, tboxkind::yesno);
  EXPECT_EQ(shown[2].caption, "Save");
  EXPECT_EQ(shown[3].kind, tboxkind::yesnowarning);
}

}  // namespace
}  // namespace tobra
