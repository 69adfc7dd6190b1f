// Crash backups: written by the worker for modified images only, private,
// in the native layered format; after the program was killed the image
// comes back equal; a damaged backup opens nothing, is reported and stays
// on disk; Leave and Delete do what they say.
#include "commands/backups.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "plugins/registry.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

int32_t answer = 0, asked = 0;

class Backups : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    FormatsInit();
    add_static();
    root = fs::path(GetTempFolder()) /
           ("backups-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    SetDataFolderOverride(root.string());
    asked = 0;
    backupqueryhook = [](const std::string&, const std::string&) {
      ++asked;
      return answer;
    };
    messagecount = 0;
    drawbusy = 1;  // messages wait in the queue, where the test reads them
  }
  void TearDown() override {
    FinishBackups();
    drawbusy = 0;
    messagecount = 0;
    SetDataFolderOverride("");
    fs::remove_all(root);
    ClearModuleTables();
    DocumentFixture::TearDown();
  }
  // Two layers of different sizes and places, and a selection.
  int32_t Picture() {
    const int32_t id = NewImage(40, 30, colormodergb);
    SetRecordName(images[id].name, sizeof images[id].name, "holiday.png");
    AddLayer(id, 40, 30, 0, 0, {10, 20, 30, 0});
    const int32_t top = AddLayer(id, 7, 5, 12, 9, {200, 100, 50, 64});
    tlayer& l = Layer(images[id], top);
    SetRecordName(l.name, sizeof l.name, "Patch");
    uint8_t row[7 * 4];
    for (int32_t x = 0; x < 7 * 4; ++x) row[x] = uint8_t(x * 9);
    MemoryRowWrite(0, 2, 7 * 4 - 1, l.pixels, row);
    images[id].currentlayer = top;
    timage& img = images[id];
    EXPECT_NE(AllocateMemory(img.selection, 6 * 4, 6), 0);
    const uint8_t mask[6] = {0, 255, 128, 7, 255, 0};
    for (int32_t y = 0; y < 4; ++y) MemoryRowWrite(0, y, 5, img.selection, mask);
    img.hasselection = 1;
    img.selwidth = 6, img.selheight = 4, img.selx = 3, img.sely = 2;
    images[id].modified = 1;
    images[id].changestamp = 5;
    return id;
  }
  std::vector<uint8_t> Pixels(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    const int64_t row = int64_t(l.width) * images[image].pixelsize;
    std::vector<uint8_t> out(size_t(row * l.height));
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRead(l.pixels, y * row, &out[size_t(y * row)], row);
    return out;
  }
  std::string Folder() { return BackupFolder(); }
  // The images in use besides the given ones.
  std::vector<int32_t> Others(std::vector<int32_t> known) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= maximages; ++i)
      if (images[i].inuse && std::find(known.begin(), known.end(), i) == known.end()) {
        out.push_back(i);
        made.push_back(i);
      }
    return out;
  }
  fs::path root;
};

TEST_F(Backups, AnImageBackedUpBeforeTheProgramWasKilledComesBackEqual) {
  const int32_t id = Picture();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteBackups();
    WaitForBackups();
    raise(SIGKILL);  // no clean exit: the backup must survive
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string file = Folder() + "/img" + std::to_string(id) + ".bkp";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the backup is left in the folder: the temporary was renamed.
  EXPECT_EQ(FindBackupFiles(), std::vector<std::string>{"img" + std::to_string(id) + ".bkp"});
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
  // Deflated at the quickest level (the gzip header's extra flags), so that
  // a round of large images ends in seconds.
  EXPECT_EQ(ReadBytes(file).at(8), 4);

  answer = 1;
  restore_backups();
  EXPECT_EQ(asked, 1);
  const std::vector<int32_t> restored = Others({id});
  ASSERT_EQ(restored.size(), 1u);
  const timage& a = images[id];
  const timage& b = images[restored[0]];
  EXPECT_STREQ(b.name, "holiday.png");
  EXPECT_EQ(b.width, a.width);
  EXPECT_EQ(b.height, a.height);
  EXPECT_EQ(b.currentlayer, 2);
  EXPECT_NE(b.modified, 0);  // unsaved work, not the file it came from
  EXPECT_NE(b.window, 0);
  ASSERT_EQ(b.layercount, 2);
  for (int32_t k = 1; k <= 2; ++k) {
    const tlayer& la = Layer(images[id], k);
    const tlayer& lb = Layer(images[restored[0]], k);
    EXPECT_STREQ(lb.name, la.name);
    EXPECT_EQ(lb.x, la.x);
    EXPECT_EQ(lb.y, la.y);
    EXPECT_EQ(lb.width, la.width);
    EXPECT_EQ(Pixels(restored[0], k), Pixels(id, k)) << "layer " << k;
  }
  ASSERT_NE(b.hasselection, 0);
  EXPECT_EQ(std::vector<int32_t>({b.selx, b.sely, b.selwidth, b.selheight}),
            std::vector<int32_t>({3, 2, 6, 4}));
  std::vector<uint8_t> sa(24), sb(24);
  MemoryRead(a.selection, 0, sa.data(), 24);
  MemoryRead(b.selection, 0, sb.data(), 24);
  EXPECT_EQ(sb, sa);
  EXPECT_EQ(messagecount, 0);
  EXPECT_TRUE(FindBackupFiles().empty());
}

// Each damage of a good backup: nothing opens, the message names the file
// in lower case, and the file stays for a later try.
TEST_F(Backups, ADamagedBackupOpensNothingIsReportedAndKept) {
  const int32_t id = Picture();
  WriteBackups();
  WaitForBackups();
  const std::string good = Folder() + "/img" + std::to_string(id) + ".bkp";
  const std::vector<uint8_t> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), 64u);
  FinishBackups();
  std::vector<uint8_t> flipped = bytes;
  flipped[flipped.size() / 2] ^= 0x5A;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in half", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
      {"cut before its trailer", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
      {"a byte changed", flipped},
      {"not a backup", std::vector<uint8_t>(300, 'x')},
  };
  answer = 1;
  for (const auto& c : cases) {
    messagecount = 0;
    const std::string file = Folder() + "/IMG7.bkp";
    WriteBytes(file, c.bytes);
    restore_backups();
    EXPECT_TRUE(Others({id}).empty()) << c.what;
    ASSERT_EQ(messagecount, 1) << c.what;
    EXPECT_NE(messagequeue[1].text.find("Error restoring backup from img7.bkp..."),
              std::string::npos)
        << c.what << ": " << messagequeue[1].text;
    EXPECT_TRUE(fs::exists(file)) << c.what;
    fs::remove(file);
  }
}

TEST_F(Backups, LeaveKeepsEveryFileAndDeleteErasesThem) {
  restore_backups();
  EXPECT_EQ(asked, 0);  // nothing found: no question

  const int32_t id = Picture();
  WriteBytes(Folder() + "/img" + std::to_string(id) + ".bkp", {1, 2, 3});
  WriteBytes(Folder() + "/img99.bkp", {4, 5});
  answer = 3;
  restore_backups();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(FindBackupFiles().size(), 2u);
  // This run's backup of the same slot does not take the name of one left.
  WriteBackups();
  WaitForBackups();
  EXPECT_EQ(ReadBytes(Folder() + "/img" + std::to_string(id) + ".bkp"),
            (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FindBackupFiles().size(), 3u);
  FinishBackups();
  EXPECT_EQ(FindBackupFiles().size(), 2u);

  answer = 2;
  restore_backups();
  EXPECT_TRUE(FindBackupFiles().empty());
  EXPECT_TRUE(Others({id}).empty());
}

// Only changed work is written; a saved or closed image loses its backup.
TEST_F(Backups, OnlyModifiedImagesAreWrittenAndSavedOnesLoseTheirs) {
  const int32_t kept = Picture();
  const int32_t clean = Picture();
  images[clean].modified = 0;
  WriteBackups();
  WaitForBackups();
  const std::string name = "img" + std::to_string(kept) + ".bkp";
  EXPECT_EQ(FindBackupFiles(), std::vector<std::string>{name});
  // Unchanged since: the same file, not written again.
  const auto written = fs::last_write_time(Folder() + "/" + name);
  fs::remove(Folder() + "/" + name);
  WriteBackups();
  WaitForBackups();
  EXPECT_TRUE(FindBackupFiles().empty());
  images[kept].changestamp = 6;
  WriteBackups();
  WaitForBackups();
  EXPECT_EQ(FindBackupFiles(), std::vector<std::string>{name});
  EXPECT_GE(fs::last_write_time(Folder() + "/" + name), written);
  images[kept].modified = 0;  // saved
  WriteBackups();
  WaitForBackups();
  EXPECT_TRUE(FindBackupFiles().empty());
}

}  // namespace
}  // namespace tobra
