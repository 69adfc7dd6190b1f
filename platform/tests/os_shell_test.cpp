/*
 * Tests how programs are run, how addresses and documents are handed to the desktop, how shortcut
 * files are written and how a file drop is read through its handle. Small real programs such as
 * sh, true and yes give the answers, so the results come from actual processes. Two guards undo
 * what a test changes: tscratch owns a temporary folder, and topener swaps the global opener and
 * printer while it lives. ExecuteFile answers on two scales: 1 or 0 when it waits, above 32 or not
 * when it hands something on.
 */
#include "platform/screen/os_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/screen/os_events.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// A temporary folder that goes away with its contents at the end of the scope. If it cannot be
// made, dir stays empty and the destructor deletes nothing.
struct tscratch {
  fs::path dir;
  tscratch() {
    std::string templ = (fs::temp_directory_path() / "tobra-shell-XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) dir = templ;
  }
  ~tscratch() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

// The opener and the printer replaced by programs whose answer we know.
struct topener {
  // These initialisers run before the constructor's body, so the former programs are saved before
  // o and p replace them.
  std::string opener = openerprogram, printer = printerprogram;
  topener(const char* o, const char* p) {
    openerprogram = o;
    printerprogram = p;
  }
  ~topener() {
    openerprogram = opener;
    printerprogram = printer;
  }
};

TEST(Shell, RunAndWaitGivesTheExitStatus) {
  const struct {
    const char* program;
    const char* parameters;
    int32_t result;
  } cases[] = {
      {"sh", "-c \"exit 0\"", 1},
      {"sh", "-c \"exit 3\"", 0},
      {"true", "", 1},
      {"no-such-program-here", "", 0},
      // Parameters are words, never a command line: ";" is just a character.
      {"test", "a;false = a;false", 1},
  };
  // In the last row the parameters become three words, so test compares a;false with itself and
  // ends with 0, which gives 1; a shell would have cut the line at the semicolons. Status 3 and a
  // program that is not found both give 0.
  for (const auto& c : cases)
    EXPECT_EQ(ExecuteFile(c.program, c.parameters, executewait), c.result)
        << c.program << " " << c.parameters;
}

// A program run from an argument vector: its status and its output, kept
// within the limit, and one that does not end in time is stopped.
TEST(Shell, RunProgramGivesStatusAndBoundedOutput) {
  std::string out;
  EXPECT_EQ(RunProgram({"sh", "-c", "printf 'a b'; exit 4"}, &out, 100, 20000), 4);
  EXPECT_EQ(out, "a b");
  out.clear();
  EXPECT_EQ(RunProgram({"printf", "%s|", "one arg; $(x)", "two"}, &out, 100, 20000), 0);
  EXPECT_EQ(out, "one arg; $(x)|two|") << "each argument reaches the program whole";
  // -1 means that there is no status to give: a missing program, an empty argument vector, too
  // much output or too long a run. The output pointer may be null.
  EXPECT_EQ(RunProgram({"no-such-program-here"}, &out, 100, 20000), -1);
  EXPECT_EQ(RunProgram({}, nullptr, 0, 20000), -1);
  out.clear();
  // Endless output: refused past the limit, and the writer does not hang us.
  EXPECT_EQ(RunProgram({"yes"}, &out, 10000, 60000), -1);
  EXPECT_LE(out.size(), 10000u);
  EXPECT_EQ(RunProgram({"sleep", "600"}, nullptr, 0, 100), -1);
  EXPECT_EQ(RunProgram({"sleep", "600"}, &out, 100, 100), -1);
  EXPECT_EQ(RunProgram({"true"}, nullptr, 0, 20000), 0);
}

TEST(Shell, ParametersSplitAtBlanksOutsideQuotes) {
  EXPECT_EQ(SplitParameters("-a \"two words\"  x"),
            (std::vector<std::string>{"-a", "two words", "x"}));
  EXPECT_EQ(SplitParameters("\"\""), (std::vector<std::string>{""}));
  EXPECT_TRUE(SplitParameters("   ").empty());
}

TEST(Shell, OnlyWebAddressesAndLocalFilesAreHandedOn) {
  tscratch s;
  const std::string file = (s.dir / "picture.png").string();
  std::ofstream(file) << "x";
  {
    // With true as opener and printer the programs themselves cannot refuse, so a result of 32 or
    // less in this block is ExecuteFile's own decision.
    topener use("true", "true");
    EXPECT_GT(ExecuteFile("https://example.org/", "", executeopen), 32);
    EXPECT_GT(ExecuteFile("MAILTO:someone@example.org", "", executedefault), 32);
    EXPECT_GT(ExecuteFile(file, "", 7), 32) << "an unknown mode acts as the default";
    EXPECT_GT(ExecuteFile(file, "", executeprint), 32);
    EXPECT_GT(ExecuteFile(file, "", executeexplore), 32);
    EXPECT_LE(ExecuteFile("javascript:alert(1)", "", executeopen), 32);
    EXPECT_GT(ExecuteFile("ftp://example.org/x", "", executeopen), 32);
    EXPECT_LE(ExecuteFile((s.dir / "missing.png").string(), "", executeopen), 32);
    EXPECT_LE(ExecuteFile("https://example.org/", "", executeprint), 32);
  }
  topener fail("false", "no-such-printer-program");
  EXPECT_LE(ExecuteFile(file, "", executeopen), 32) << "the opener said it failed";
  EXPECT_LE(ExecuteFile(file, "", executeprint), 32) << "no printing program";
}

TEST(Shell, ShortcutsAreDesktopEntries) {
  EXPECT_EQ(ShortcutText("HTTP://example.org/", "", "Home page", ""),
            "[Desktop Entry]\nType=Link\nName=Home page\nURL=HTTP://example.org/\n");
  // The newline in the name is written as a backslash and an n, since a real one would start a new
  // key. 100% becomes 100%% because a single % begins a field code in an Exec line.
  EXPECT_EQ(ShortcutText("/opt/tobra/tobra", "\"my file.tb\" 100%", "Tobra\nnext", "/opt/t.png"),
            "[Desktop Entry]\nType=Application\nName=Tobra\\nnext\n"
            "Exec=\"/opt/tobra/tobra\" \"my file.tb\" \"100%%\"\nIcon=/opt/t.png\n");
  EXPECT_EQ(ShortcutText("/bin/true", "", "x", ""),
            "[Desktop Entry]\nType=Application\nName=x\nExec=\"/bin/true\"\n");
  tscratch s;
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The link itself, with the icon asked for.
  const fs::path link = s.dir / "Link.desktop";
  EXPECT_EQ(CreateShellLink(link.string(), "/usr/bin/tobra", "", "Tobra", "/usr/share/t.png", 0),
            0u);
  EXPECT_EQ(read(link), ShortcutText("/usr/bin/tobra", "", "Tobra", "/usr/share/t.png"));
  EXPECT_EQ(CreateShellLink((s.dir / "missing" / "x.desktop").string(), "/bin/true", "", "", "", 0),
            shelllinkfailed);
  EXPECT_EQ(CreateShellLink("", "/bin/true", "", "", "", 0), shelllinkfailed);
  // A shortcut is a link: a program is its own icon, a web address has none.
  const fs::path shortcut = s.dir / "Tobra.desktop";
  CreateShortcut(shortcut.string(), "/opt/tobra/tobra", "", "Tobra");
  EXPECT_EQ(read(shortcut), ShortcutText("/opt/tobra/tobra", "", "Tobra", "/opt/tobra/tobra"));
  const fs::path web = s.dir / "Web.desktop";
  CreateShortcut(web.string(), "Http://example.org/", "", "Home");
  EXPECT_EQ(read(web).find("Icon="), std::string::npos);
  // A folder that cannot be written leaves no trace.
  CreateShortcut((s.dir / "none" / "x.desktop").string(), "/bin/true", "", "x");
  EXPECT_FALSE(fs::exists(s.dir / "none"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.dir)) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST(Shell, DroppedFilesByHandle) {
  // The third path has 301 characters, a slash and 300 x's, to go past the length
  // GetDroppedFileName gives out.
  DeliverFileDrop({"/a.png", "/b.png", "/" + std::string(300, 'x')});
  const int32_t h = drophandle;
  EXPECT_EQ(GetDroppedFileCount(h), 3);
  std::string name;
  GetDroppedFileName(h, 1, name);
  EXPECT_EQ(name, "/b.png");
  GetDroppedFileName(h, 2, name);
  EXPECT_EQ(name, "") << "a path too long is refused, never cut";
  GetDroppedFileName(h, 3, name);
  EXPECT_EQ(name, "");
  EndFileDrop(h + 1);  // another drop's handle changes nothing
  EXPECT_EQ(GetDroppedFileCount(h), 3);
  EndFileDrop(h);
  EXPECT_EQ(GetDroppedFileCount(h), 0);
  // filesdropped outlives the test, so it is set to zero for whatever runs next in the same
  // process.
  filesdropped = 0;
}

}  // namespace
}  // namespace tobra
