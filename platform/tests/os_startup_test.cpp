#include "platform/core/os_startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "cmake/test_files.h"

extern char** environ;

namespace tobra {
namespace {

namespace fs = std::filesystem;

TEST(InitPlatform, ProgramFolderIsTheExecutablesFolder) {
  InitPlatform();
  EXPECT_EQ(programfolder, fs::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_NE(programfolder.back(), '/');
  InitPlatform();  // twice gives the same state
  EXPECT_EQ(programfolder, fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(InitPlatform, InstallsTheMemoryRoutinesAndTheClock) {
  memoryhooks = {};
  InitPlatform();
  EXPECT_EQ(memoryhooks.move, &FastMove);
  EXPECT_EQ(memoryhooks.fillbyte, &FillBytes);
  EXPECT_EQ(memoryhooks.fillword, &FillWords);
  EXPECT_EQ(memoryhooks.filllong, &FillLongs);
  SetFakeClock({2024, 1, 1, 0, 0, 0, 0, 0}, 777);
  EXPECT_EQ(GetMilliseconds(), 777u);
  UseSystemClock();
}

TEST(InitPlatform, MasksFloatingPointExceptions) {
  // Unmask what a library might have unmasked: without InitPlatform the
  // division below would raise SIGFPE.
  feclearexcept(FE_ALL_EXCEPT);  // a raised flag would trap as soon as it is unmasked
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  InitPlatform();
  EXPECT_EQ(fegetexcept(), 0);
  volatile float zero = 0.0f, one = 1.0f, big = 3e38f;
  EXPECT_TRUE(std::isinf(one / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
  EXPECT_TRUE(std::isinf(big * big));
  volatile double dzero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / dzero));
}

// The program folder of this build: named by the test environment, else the
// bin folder beside the tests' own folder.
fs::path ProgramDir() {
  if (const char* dir = getenv("TOBRA_TEST_PROGRAM_DIR"); dir && *dir) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// Runs the real program with its own data, configuration and temporary
// folders; gives its exit status and what it wrote on standard error.
int RunTobra(const fs::path& datahome, const fs::path& base, std::string& err) {
  const std::string exe = (ProgramDir() / "tobra").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("XDG_DATA_HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        kv.rfind("TMPDIR=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("XDG_DATA_HOME=" + datahome.string());
  env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
  env.push_back("TMPDIR=" + base.string());
  std::vector<char*> envp;
  for (std::string& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);
  const std::string errfile = (base / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  err = ReadAll(errfile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
    std::string templ = (fs::temp_directory_path() / "tobra-run-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    base = templ;
  }
  void TearDown() override {
    if (!base.empty()) fs::remove_all(base);
  }
  fs::path base;
};

TEST_F(ProgramRunTest, EachRunKeepsThePreviousRunsLog) {
  const fs::path log = base / "data" / "tobra" / "tobradbg.txt";
  const fs::path old = base / "data" / "tobra" / "tobradbg.txt.old";
  std::string err;
  ASSERT_EQ(RunTobra(base / "data", base, err), 0) << err;
  const std::string first = ReadAll(log);
  // The dated header, then the banner with the folders.
  EXPECT_TRUE(first.find(", ") != std::string::npos && first.find('\n') > 20) << first;
  EXPECT_NE(first.find("\nTobra "), std::string::npos) << first;
  EXPECT_NE(first.find("\n AppData: " + (base / "data" / "tobra").string() + "\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\nInit " + fs::canonical(ProgramDir()).string() + "\n"), std::string::npos)
      << first;
  EXPECT_FALSE(fs::exists(old));
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // As if the first run had crashed after a last line.
  std::ofstream(log, std::ios::app) << "crash in run one\n";
  ASSERT_EQ(RunTobra(base / "data", base, err), 0) << err;
  EXPECT_EQ(ReadAll(old), first + "crash in run one\n");
  const std::string second = ReadAll(log);
  EXPECT_EQ(second.find("crash"), std::string::npos);

  // A third run replaces the older ".old": the second run's log survives.
  ASSERT_EQ(RunTobra(base / "data", base, err), 0) << err;
  EXPECT_EQ(ReadAll(old), second);
}

TEST_F(ProgramRunTest, UnwritableDataFolderIsReportedAndTheRunGoesOn) {
  std::ofstream(base / "plain") << "";
  std::string err;
  EXPECT_EQ(RunTobra(base / "plain" / "data", base, err), 0);
  EXPECT_NE(err.find("Access denied while trying to write the log file."), std::string::npos)
      << err;
}

}  // namespace
}  // namespace tobra
