// File associations in a private XDG tree: the MIME types from
// shared-mime-info, the Exec quoting, mimeapps.list edits that keep other
// lines, association and its removal read back with xdg-mime, and the entry
// checked with desktop-file-validate.
#include "app/associations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/tests/app_support.h"
#include "platform/core/os_registry.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// A command's standard output, the command run by the shell of the test.
std::string Shell(const std::string& command) {
  // Stays empty when popen fails, just as for a command that prints nothing. Standard error is not
  // caught unless the command redirects it.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Have(const char* tool) { return Shell(std::string("command -v ") + tool).size() > 0; }

// Points both XDG folders and the registry file into a temporary folder, so the tests neither read
// nor change the user's own associations. The desktop is set up before that and torn down after
// the variables are restored.
class Associations : public testing::AppDesktop {
 protected:
  fs::path dir;
  std::string keptdata, keptconfig;
  void SetUp() override {
    AppDesktop::SetUp();
    // The process id keeps test programs that run at the same time apart; a folder left by an
    // earlier process with the same id is emptied first.
    dir = fs::temp_directory_path() / ("tobra-assoc-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "config");
    // Copies the value, since the pointer from getenv may not outlive the setenv below. An unset
    // variable is kept as an empty string, which TearDown turns back into unset.
    auto keep = [](const char* v) { return std::getenv(v) ? std::string(std::getenv(v)) : ""; };
    keptdata = keep("XDG_DATA_HOME");
    keptconfig = keep("XDG_CONFIG_HOME");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    SetRegistryFileOverride((dir / "registry.reg").string());
  }
  void TearDown() override {
    SetRegistryFileOverride("");
    auto restore = [](const char* v, const std::string& s) {
      if (s.empty()) ::unsetenv(v);
      else ::setenv(v, s.c_str(), 1);
    };
    restore("XDG_DATA_HOME", keptdata);
    restore("XDG_CONFIG_HOME", keptconfig);
    fs::remove_all(dir);
    AppDesktop::TearDown();
  }
  // Asks xdg-mime as an independent reader of the files. XDG_CURRENT_DESKTOP is emptied so that
  // the desktop of the running session doesn't steer the answer.
  std::string QueryDefault(const std::string& mime) {
    return Shell("XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_CONFIG_HOME='" +
                 (dir / "config").string() + "' XDG_CURRENT_DESKTOP= xdg-mime query default " +
                 mime + " 2>/dev/null");
  }
};

TEST_F(Associations, MimeTypesComeFromSharedMimeInfo) {
  if (!fs::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared-mime-info";
  EXPECT_EQ(MimeTypeOfExtension(".jpg"), "image/jpeg");
  // Upper case on purpose: the extension must match whatever its case.
  EXPECT_EQ(MimeTypeOfExtension(".PNG"), "image/png");
  EXPECT_EQ(MimeTypeOfExtension(".nosuchtype"), "");
}

TEST_F(Associations, ExecIsQuotedByTheDesktopEntryRules) {
  const struct {
    const char *path, *exec;
  } cases[] = {
      {"/usr/bin/tobra", "/usr/bin/tobra %F"},
      {"/opt/my apps/tobra", "\"/opt/my apps/tobra\" %F"},
      {"/a\"b$c`d\\e/tobra", "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/tobra\" %F"},
      {"/100%/tobra", "/100%%/tobra %F"},
  };
  // Two layers of escaping apply to a quoted path. A quote inside it gets a backslash by the Exec
  // rules, and that backslash is doubled by the rules for strings in an entry; a backslash in the
  // path thus becomes four. A space alone only calls for the surrounding quotes. A percent sign is
  // doubled, since a single one starts a field code such as %F.
  for (const auto& c : cases) EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
  // The comparisons above need no tool, so they have already counted when the rest is skipped.
  if (!Have("desktop-file-validate")) GTEST_SKIP() << "no desktop-file-utils";
  for (const auto& c : cases) {
    const std::string path = (dir / "t.desktop").string();
    // The validator also complains about a file name without the .desktop ending.
    WriteAll(path, DesktopEntryText(c.path, {"image/png"}));
    EXPECT_EQ(Shell("desktop-file-validate '" + path + "' 2>&1"), "") << c.path;
  }
}

TEST_F(Associations, MimeAppsEditsKeepOtherLines) {
  const std::string text =
      "# mine\n[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
      "text/plain=editor.desktop;\nimage/png=viewer.desktop;other.desktop;\n\n[Removed "
      "Associations]\nimage/gif=x.desktop;\n";
  // Of several names the first is the answer. The next check shows that only the default section
  // is read: image/gif stands under the removed associations.
  EXPECT_EQ(MimeAppsDefault(text, "image/png"), "viewer.desktop");
  EXPECT_EQ(MimeAppsDefault(text, "image/gif"), "");
  const std::string set = SetMimeAppsDefault(text, "image/png", "tobra.desktop");
  EXPECT_EQ(MimeAppsDefault(set, "image/png"), "tobra.desktop");
  EXPECT_EQ(MimeAppsDefault(set, "text/plain"), "editor.desktop");
  EXPECT_NE(set.find("# mine\n[Added Associations]\nimage/png=viewer.desktop;\n"),
            std::string::npos);
  EXPECT_NE(set.find("[Removed Associations]\nimage/gif=x.desktop;\n"), std::string::npos);
  const std::string added = SetMimeAppsDefault(text, "image/jpeg", "tobra.desktop");
  EXPECT_EQ(MimeAppsDefault(added, "image/jpeg"), "tobra.desktop");
  // The new line must go inside the default section, not at the end of the text, where it would
  // fall under the removed associations.
  EXPECT_LT(added.find("image/jpeg=tobra.desktop;"), added.find("[Removed Associations]"));
  // Compares the whole text: image/png leaves the default section only, while its line under the
  // added associations, the remark and the blank lines stay.
  EXPECT_EQ(SetMimeAppsDefault(set, "image/png", ""),
            "# mine\n[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
            "text/plain=editor.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;\n");
  EXPECT_EQ(SetMimeAppsDefault("", "image/png", "tobra.desktop"),
            "[Default Applications]\nimage/png=tobra.desktop;\n");
}

TEST_F(Associations, AssociateThenUncheckRestoresTheFormerDefault) {
  if (!Have("xdg-mime") || !Have("desktop-file-validate")) GTEST_SKIP() << "no xdg-utils";
  // xdg-mime names a default only when its program exists (it reads Exec's
  // first word as it stands, so this path needs no quotes).
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "data" / "applications");
  const std::string program = (dir / "bin" / "tobra").string();
  // A harmless executable takes the program's place, because xdg-mime looks for the file that Exec
  // names.
  fs::copy_file("/bin/true", program);
  for (const char* other : {"viewer.desktop", "editor.desktop"})
    WriteAll((dir / "data" / "applications" / other).string(),
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %F\n");
  // JPEG starts with a default and PNG without one, so unchecking both later covers restoring as
  // well as removing. Plain text is not in the applied list and must keep its editor throughout.
  WriteAll((dir / "config" / "mimeapps.list").string(),
           "[Default Applications]\nimage/jpeg=viewer.desktop;\ntext/plain=editor.desktop;\n");
  std::vector<tassociation> list = {{"JPEG", ".jpg", "JPG", "image/jpeg", 1},
                                    {"PNG", ".png", "PNG", "image/png", 1}};
  ASSERT_TRUE(ApplyAssociations(list, program));
  EXPECT_EQ(QueryDefault("image/jpeg"), "tobra.desktop");
  EXPECT_EQ(QueryDefault("image/png"), "tobra.desktop");
  EXPECT_EQ(QueryDefault("text/plain"), "editor.desktop");
  const std::string entry = DesktopEntryPath();
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(Shell("desktop-file-validate '" + entry + "' 2>&1"), "");
  EXPECT_NE(ReadAll(entry).find("Exec=" + program + " %F"), std::string::npos);
  // Applying again keeps the first backup.
  ASSERT_TRUE(ApplyAssociations(list, program));
  // Unchecked: the kept default comes back; a type without one loses ours.
  list[0].checked = 0;
  list[1].checked = 0;
  ASSERT_TRUE(ApplyAssociations(list, program));
  // This also proves the backup rule: had the second apply saved the default anew, tobra.desktop
  // would come back here instead.
  EXPECT_EQ(QueryDefault("image/jpeg"), "viewer.desktop");
  // Reads the file itself, since xdg-mime may fall back on other sources when the list names no
  // default.
  EXPECT_EQ(MimeAppsDefault(ReadAll((dir / "config" / "mimeapps.list").string()), "image/png"), "");
  EXPECT_EQ(QueryDefault("text/plain"), "editor.desktop");
  // With no type checked any more, the desktop entry goes too.
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Associations, TheListIsCheckedFromMimeAppsAndTheRowRunsTheWindow) {
  WriteAll((dir / "config" / "mimeapps.list").string(),
           "[Default Applications]\nimage/png=tobra.desktop;\n");
  const std::vector<tassociation> list = AssociationList();
  for (const tassociation& a : list) {
    EXPECT_EQ(a.extension[0], '.');
    // The length includes the dot, so ".jpg" just fits.
    EXPECT_LE(a.extension.size(), 4u);
    EXPECT_EQ(a.checked, a.mime == "image/png" ? 1 : 0) << a.mime;
  }
  EXPECT_TRUE(RunCommand("FileAssociations", 0));
}

}  // namespace
}  // namespace tobra
