// Selection files and channels: the round trip, the centring of a loaded
// mask, hostile headers that change nothing, the transparency and the layer
// mask as selections, in every pixel layout.
#include "commands/selection_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "commands/tests/layouts_support.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_files.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// These tests write selections to files and read them back, and turn a layer's transparency or
// mask into a selection and the selection into transparency. Each works in its own temporary
// folder on images built by Image, while Header builds the file header, both to check what was
// written and to forge bad files. Results are read as single mask pixels, undo steps and the text
// of the last message. That text is only there because the fixture sets drawbusy, which keeps
// messages in the queue.
class SelectionFiles : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    // The seed and the test's name keep tests apart that run at the same time; clearing the folder
    // first removes what an aborted run left there.
    root = fs::path(GetTempFolder()) /
           ("selfiles-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    messagecount = 0;
    drawbusy = 1;  // messages wait in the queue, where the test reads them
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    fs::remove_all(root);
    messagecount = 0;
    drawbusy = 0;
    ImageFixture::TearDown();
  }
  int32_t Image(int32_t w, int32_t h, int32_t mode = 1, int32_t chsize = 1) {
    const int32_t id = NewImage(w, h, mode, chsize);
    // An opaque layer that covers the whole image, so each pixel has a transparency byte to work
    // on.
    AddLayer(id, w, h, 0, 0, testsupport::Pixel(mode, chsize, {0.5, 0.5, 0.5, 0.5}, 0));
    return id;
  }
  static std::string LastMessage() {
    // The queue counts from 1: the newest message stands at index messagecount, and slot 0 is not
    // read.
    return messagecount > 0 ? messagequeue[messagecount].text : std::string();
  }
  // 18 signature bytes, then width and height as 32-bit numbers with the low byte first, 26 bytes
  // in all. 640 becomes 80 02 00 00 in hex; the cast to unsigned lets negative sizes through as
  // they are, -4 as FC FF FF FF.
  static std::vector<uint8_t> Header(int32_t w, int32_t h) {
    const std::string sig = "Tobra32_Selection\x1A";
    std::vector<uint8_t> b(sig.begin(), sig.end());
    for (int32_t v : {w, h})
      for (int32_t i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
  }
  fs::path root;
};

TEST_F(SelectionFiles, RoundTripKeepsBytesAndTheOriginOfAMaskOfTheSameSize) {
  const int32_t id = Image(12, 8);
  ASSERT_TRUE(CommitSelectionShape(id, shapeellipse, 1, 1, 9, 6, combinenew));
  images[id].selx = 2;  // a moved selection of the image's size
  const std::string path = (root / "a.tbs").string();
  ASSERT_TRUE(WriteSelectionFile(id, path));
  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(file.size(), 26u + 12 * 8);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 26), Header(12, 8));
  std::vector<uint8_t> before(12 * 8);
  for (int32_t y = 0; y < 8; ++y) MemoryRowRead(0, y, 11, images[id].selection, &before[12 * y]);
  // Wipes the selection between save and load, so the bytes compared below can only come from the
  // file. Undoing the load returns to this wiped state, where (6, 4) reads 0.
  SelectionCombineRect(id, -5, -5, 40, 40, 0, 1, 0);
  ASSERT_TRUE(ReadSelectionFile(id, path));
  // The file stores a size but no position. A mask of the image's own size keeps the offset the
  // image already has instead of being centred.
  EXPECT_EQ(images[id].selx, 2);
  std::vector<uint8_t> after(12 * 8);
  for (int32_t y = 0; y < 8; ++y) MemoryRowRead(0, y, 11, images[id].selection, &after[12 * y]);
  EXPECT_EQ(after, before);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "load selection");
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(SelectionPixelGet(id, 6, 4), 0);
}

TEST_F(SelectionFiles, ASmallerMaskLoadsCentredOnTheImage) {
  const int32_t id = Image(640, 480);
  std::vector<uint8_t> file = Header(100, 100);
  file.resize(file.size() + 100 * 100, 255);
  WriteBytes(root / "small.tbs", file);
  ASSERT_TRUE(ReadSelectionFile(id, (root / "small.tbs").string()));
  // Centred: (640 - 100) / 2 = 270 and (480 - 100) / 2 = 190. Column 269 is the first one outside.
  EXPECT_EQ(images[id].selx, 270);
  EXPECT_EQ(images[id].sely, 190);
  EXPECT_EQ(images[id].selwidth, 100);
  EXPECT_EQ(SelectionPixelGet(id, 270, 190), 255);
  EXPECT_EQ(SelectionPixelGet(id, 269, 190), 0);
  // Select all then fills only the loaded rectangle.
  selectall(id);
  EXPECT_EQ(images[id].selwidth, 100);
}

TEST_F(SelectionFiles, HostileFilesChangeNothing) {
  const int32_t id = Image(20, 10);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 2, 2, 5, 5, combinenew));
  // The handle and the undo count from before; a refused file must leave both as they are.
  const int32_t mask = images[id].selection, steps = histories[id].count;
  std::vector<uint8_t> badsig = Header(2, 2);
  badsig[5] = 'X';
  // The rows are complete, so only the changed signature byte can cause the refusal.
  badsig.resize(badsig.size() + 4);
  std::vector<uint8_t> shortrows = Header(4, 4);
  // 15 of the 16 bytes that 4 by 4 needs.
  shortrows.resize(shortrows.size() + 15);
  // Promises 256,000,000 bytes and brings 100.
  std::vector<uint8_t> huge = Header(16000, 16000);
  huge.resize(huge.size() + 100);
  std::vector<uint8_t> wide = Header(16001, 1);
  // The full row of 16001 bytes is there, so the refusal comes from the width alone.
  wide.resize(wide.size() + 16001);
  std::vector<uint8_t> zero = Header(0, 5), negative = Header(-4, 2),
                       overflow = Header(65536, 65536);
  // 65536 * 65536 is 2 to the 32nd and would wrap to 0 in 32 bits, which an empty body would seem
  // to satisfy. The last two cases end before the signature does.
  const std::vector<std::vector<uint8_t>> cases = {badsig,   shortrows, huge,       wide, zero,
                                                   negative, overflow,  {'T', 'o'}, {}};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path p = root / ("bad" + std::to_string(i) + ".tbs");
    WriteBytes(p, cases[i]);
    messagecount = 0;
    EXPECT_FALSE(ReadSelectionFile(id, p.string()));
    EXPECT_EQ(LastMessage(), "File corrupted or not Tobra selection file.");
    EXPECT_EQ(images[id].selection, mask);
    EXPECT_EQ(images[id].selwidth, 20);
    EXPECT_EQ(histories[id].count, steps);
  }
  // A folder, not a file.
  EXPECT_FALSE(ReadSelectionFile(id, root.string()));
  EXPECT_EQ(images[id].selection, mask);
}

// A file that cannot be created says so; nothing is left behind.
TEST_F(SelectionFiles, AFailedWriteLeavesNoFileBehind) {
  const int32_t id = Image(6, 6);
  selectall(id);
  const fs::path target = root / "missing" / "x.tbs";
  // Emptied first, so a title found afterwards would prove that the writer had begun on the rows.
  statusprogress.title.clear();
  EXPECT_FALSE(WriteSelectionFile(id, target.string()));
  EXPECT_EQ(LastMessage(), "Error creating file.");
  EXPECT_EQ(statusprogress.title, "") << "no rows were begun";
  // Nor over a folder.
  messagecount = 0;
  EXPECT_FALSE(WriteSelectionFile(id, root.string()));
  EXPECT_EQ(LastMessage(), "Error creating file.");
  EXPECT_FALSE(fs::exists(target));
  // An existing file is replaced whole.
  WriteAll(root / "old.tbs", "old contents");
  ASSERT_TRUE(WriteSelectionFile(id, (root / "old.tbs").string()));
  EXPECT_EQ(ReadBytes(root / "old.tbs").size(), 26u + 36);
  // Only old.tbs is in the folder: neither the failed attempts nor the replacement left a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// Each command shows its own progress title while it works through the rows.
TEST_F(SelectionFiles, EachCommandShowsItsProgress) {
  const int32_t id = Image(8, 5);
  tlayer& l = images[id].layers[0];
  ASSERT_EQ(AllocateMemory(l.mask, 40, 8), 1);
  l.maskpresent = 1;
  selectall(id);
  const std::string path = (root / "p.tbs").string();
  struct tcase {
    const char* title;
    std::function<bool()> run;
  };
  // The order matters: the file must be saved before it is loaded, and saving to the alpha channel
  // uses up the selection, so it follows the commands that provide one. The mask then builds a new
  // selection from nothing.
  const tcase cases[] = {
      {"Saving selection...", [&] { return WriteSelectionFile(id, path); }},
      {"Loading selection...", [&] { return ReadSelectionFile(id, path); }},
      {"Loading selection from alpha channel...",
       [&] { return load_selection_alpha(id), images[id].hasselection != 0; }},
      {"Saving selection to alpha channel...",
       [&] { return save_selection_alpha(id), images[id].hasselection == 0; }},
      {"Loading selection from layer mask...",
       [&] { return load_selection_mask(id), images[id].hasselection != 0; }},
  };
  for (const tcase& t : cases) {
    statusprogress.title.clear();
    EXPECT_TRUE(t.run()) << t.title;
    EXPECT_EQ(statusprogress.title, t.title);
  }
}

TEST_F(SelectionFiles, TransparencyToAndFromTheSelectionInEveryLayout) {
  for (const testsupport::tmodecase& m : testsupport::modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    const int32_t id = Image(4, 2, m.mode, m.chsize);
    // Transparency 0 on the left, 100 on the right.
    std::vector<uint8_t> row(size_t(4) * lay.pixelsize);
    LayerTargetRowGet(id, 1, editpixels, 0, 0, 3, row.data());
    for (int32_t x = 2; x < 4; ++x) row[size_t(x) * lay.pixelsize + lay.transparency] = 100;
    LayerTargetRowPut(id, 1, editpixels, 0, 0, 0, 3, row.data());
    // The selection is 255 minus the transparency: 0 gives 255 and 100 gives 155. Row 1 was not
    // changed and stays fully selected.
    load_selection_alpha(id);
    EXPECT_EQ(SelectionPixelGet(id, 0, 0), 255);
    EXPECT_EQ(SelectionPixelGet(id, 3, 0), 155);
    EXPECT_EQ(SelectionPixelGet(id, 3, 1), 255);
    // Back into the transparency: selected 255 keeps it, 155 adds 100.
    save_selection_alpha(id);
    EXPECT_FALSE(images[id].hasselection);
    EXPECT_TRUE(CanReselect(id));
    LayerTargetRowGet(id, 1, editpixels, 0, 0, 3, row.data());
    EXPECT_EQ(row[size_t(lay.transparency)], 0);
    // The unselected part is added to the old transparency: 100 + (255 - 155) = 200. On the left 0
    // + 0 stays 0.
    EXPECT_EQ(row[size_t(3) * lay.pixelsize + lay.transparency], 200);
    EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "save to alpha");
    EraseHistory(id);
    DestroyImage(id);
  }
}

TEST_F(SelectionFiles, TheAlphaOfASmallerLayerAndTheMaskBecomeTheSelection) {
  const int32_t id = NewImage(10, 4, 1);
  AddLayer(id, 10, 4, 0, 0, {1, 2, 3, 255});
  const int32_t top = AddLayer(id, 3, 2, 4, 1, {1, 2, 3, 0});
  images[id].currentlayer = top;
  load_selection_alpha(id);
  // The top layer covers columns 4 to 6 and rows 1 to 2. Points outside it are not selected, even
  // though the bottom layer lies there.
  EXPECT_EQ(SelectionPixelGet(id, 5, 2), 255);
  EXPECT_EQ(SelectionPixelGet(id, 3, 2), 0);
  EXPECT_EQ(SelectionPixelGet(id, 5, 0), 0);
  // The mask: 255 outside the layer, its bytes inside.
  tlayer& l = images[id].layers[top - 1];
  ASSERT_EQ(AllocateMemory(l.mask, 6, 3), 1);
  l.maskpresent = 1;
  const uint8_t v = 77;
  // Writes one byte, column 1 of mask row 1; with the layer at (4, 1) that is the image point (5,
  // 2).
  MemoryRowWrite(1, 1, 1, l.mask, &v);
  load_selection_mask(id);
  EXPECT_EQ(SelectionPixelGet(id, 5, 2), 77);
  EXPECT_EQ(SelectionPixelGet(id, 4, 1), 0);
  // Outside the layer the mask command selects fully, where the alpha command selected nothing.
  EXPECT_EQ(SelectionPixelGet(id, 0, 0), 255);
}

}  // namespace
}  // namespace tobra
