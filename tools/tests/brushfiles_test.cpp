// The brush library files: brush.def lines and the file written back,
// animated brushes, the Photoshop brush import of versions 1, 2 and 6, and
// the animated brush's frames along a stroke.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "formats/tests/format_support.h"
#include "platform/core/little_endian.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/stroke.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Writes the low bytes of v with the highest first, the order Photoshop files use: Be(258, 2) is
// the bytes 1 and 2. Whatever does not fit into the given bytes is cut off.
std::string Be(uint32_t v, int32_t bytes) {
  std::string s;
  for (int32_t i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i));
  return s;
}

// Builds an animated brush file: 16 bytes of signature, 84 of header, then the frames, so the
// pixels start at byte 100. The header promises frames of them while framesgiven really follow,
// which lets a test make a file that ends too early. Frame f, counted from 0, is filled with the
// value f + 1, so one byte tells which frame was read.
std::string Tba(int32_t w, int32_t h, int32_t frames, int32_t bits, int32_t framesgiven,
                const std::string& name = "Spin") {
  std::string s = "Tob32_AnimBrush\x1A";
  std::string header(84, '\0');
  StoreLE32(&header[0], uint32_t(w));
  StoreLE32(&header[4], uint32_t(h));
  StoreLE32(&header[8], uint32_t(frames));
  // The spacing 7 and the appearance 2 that the library test expects back.
  StoreLE32(&header[12], 7);
  StoreLE32(&header[16], 2);
  // The length comes before the name, and the name has the 62 bytes from 21 to 82; a longer one
  // would run into the last byte, which holds the bits.
  header[20] = char(name.size());
  header.replace(21, name.size(), name);
  header[83] = char(bits);
  s += header;
  const int32_t depth = bits == 32 ? 4 : 1;
  for (int32_t f = 0; f < framesgiven; ++f) s += std::string(size_t(w) * h * depth, char(f + 1));
  return s;
}

// A sampled brush entry of a version 1 or 2 file.
std::string Sampled(int32_t version, int32_t top, int32_t left, int32_t bottom, int32_t right,
                    int32_t compression, const std::string& data) {
  std::string body = Be(0, 4) + Be(25, 2);
  // Version 2 has a text here that version 1 lacks: a count of 2 in four bytes, then two
  // characters of two bytes each.
  body += version == 1 ? std::string(1, '\1') : Be(2, 4) + Be('a', 2) + Be('b', 2) + '\1';
  // The bounds are stored twice, first in two bytes each and then in four. The short copy loses
  // the high bits, so the huge bounds of the import test are whole only in the second.
  body += Be(uint32_t(top), 2) + Be(uint32_t(left), 2) + Be(uint32_t(bottom), 2) +
          Be(uint32_t(right), 2);
  body += Be(uint32_t(top), 4) + Be(uint32_t(left), 4) + Be(uint32_t(bottom), 4) +
          Be(uint32_t(right), 4) + Be(8, 2) + char(compression) + data;
  // An entry opens with its type, 2 for a sampled brush and 1 for a computed one, and its size in
  // bytes, by which a reader can step over it.
  return Be(2, 2) + Be(uint32_t(body.size()), 4) + body;
}

// A computed entry holds 14 bytes, in version 2 five more. A reader that counted on 14 instead of
// the stored 19 would take the rest for the next entry.
std::string Computed(int32_t version) {
  std::string data = Be(0, 4) + Be(25, 2) + Be(30, 2) + Be(100, 2) + Be(45, 2) + Be(80, 2);
  if (version == 2) data += "extra";
  return Be(1, 2) + Be(uint32_t(data.size()), 4) + data;
}

// Gives each test a library folder of its own, named after the process and the test so that runs
// side by side do not meet, and removes it afterwards. TMPDIR has to be set.
class BrushFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(std::getenv("TMPDIR")) /
           ("brushfiles-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root);
    Brushes = root.string();
    BrushTable.clear();
    ActiveBrush = 0;
    BrushesChanged = 0;
    messagecount = 0;
    // Messages wait in the queue, whatever screen another test left.
    keptdrawbusy = drawbusy;
    drawbusy = 1;
    brushwindowsredrawhook = nullptr;
  }
  void TearDown() override {
    drawbusy = keptdrawbusy;
    BrushTable.clear();
    Brushes.clear();
    messagecount = 0;
    // With an error code remove_all does not throw, so leftovers do not fail a test.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The queue counts from 1, so the newest message stands at messagecount itself.
  std::string LastMessage() const { return messagecount ? messagequeue[messagecount].text : ""; }
  fs::path root;
  int32_t keptdrawbusy = 0;
};

TEST_F(BrushFiles, BrushDefLinesTakeANewBrushsValuesForWhatTheyLackWithinTheEditorsRanges) {
  // The numbers stand in the order of the line's fields. "Wide" runs into each upper limit and
  // "Low" into each lower one. In "Text" a leading space and a plus sign are accepted, while x and
  // the 2 with a space behind it end at the lowest values, 0 and 1. The long name is cut to 15
  // characters.
  struct tcase {
    const char* line;
    bool brush;
    const char* name;
    int32_t size, hardness, distortion, angle, spacing, shape;
  } const cases[] = {
      {"Round 20;20;200;1;0;3;1", true, "Round 20", 20, 200, 1, 0, 3, 1},
      {"Soft;45;0", true, "Soft", 45, 0, 1, 0, 3, 1},
      {"Alone", true, "Alone", 32, 128, 1, 0, 3, 1},
      {"Wide;999;300;200;400;99;7", true, "Wide", 300, 255, 100, 359, 30, 2},
      {"Low;-5;-1;-1;-10;-3;0", true, "Low", 1, 0, 1, 0, 0, 1},
      {"Text; 12;x;2 ;+4;5;2;extra", true, "Text", 12, 0, 1, 4, 5, 2},
      {"A name far longer than fifteen;5;255;1;0;1;1", true, "A name far long", 5, 255, 1, 0, 1, 1},
      {"; a comment;1;2", false, "", 0, 0, 0, 0, 0, 0},
      {"", false, "", 0, 0, 0, 0, 0, 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.line);
    tbrush b;
    ASSERT_EQ(ParseBrushLine(c.line, b), c.brush);
    // A comment or an empty line gives no brush, so there are no values to compare.
    if (!c.brush) continue;
    EXPECT_EQ(b.name, c.name);
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(b.hardness, c.hardness);
    EXPECT_EQ(b.distortion, c.distortion);
    EXPECT_EQ(b.angle, c.angle);
    EXPECT_EQ(b.spacing, c.spacing);
    EXPECT_EQ(b.shape, c.shape);
    EXPECT_FALSE(b.fromfile || b.animated || b.fullcolor);
  }
}

TEST_F(BrushFiles, TheLibraryLoadsEditableThenAnimatedBrushesAndSavesWhatItRead) {
  const std::string def =
      ";\r\n; Brush Information file for Tobra\r\n; test\r\n;\r\n"
      "Round 5;5;255;1;0;1;1\r\nSquare 9;9;200;1;0;2;2\r\nTurned;20;255;60;45;3;1\r\n";
  WriteAll(root / "brush.def", def);
  WriteAll(root / "spin.tba", Tba(4, 3, 3, 8, 3));
  WriteAll(root / "colour.tba", Tba(2, 2, 2, 32, 2, "Colour"));
  WriteAll(root / "cut.tba", Tba(4, 3, 5, 8, 2, "Cut"));      // two of five frames
  WriteAll(root / "empty.tba", Tba(4, 3, 2, 8, 0, "Empty"));  // no whole frame
  WriteAll(root / "zero.tba", Tba(0, 3, 1, 8, 1, "Zero"));
  // 90 bytes end inside the header, before the first frame at byte 100.
  WriteAll(root / "header.tba", Tba(4, 3, 1, 8, 1).substr(0, 90));
  ActiveBrush = 2;
  init_brushes();
  // Three lines of brush.def and the files spin, colour and cut; the other three hold no usable
  // frame and are passed over.
  ASSERT_EQ(BrushCount(), 6);
  EXPECT_EQ(ActiveBrush, 2);
  EXPECT_TRUE(BrushAt(2)->hasmask);
  for (int32_t n = 1; n <= 3; ++n) EXPECT_FALSE(BrushAt(n)->fromfile);
  // The animated brushes follow the editable ones. The checks below go by name, so their order
  // among themselves does not matter.
  for (int32_t n = 4; n <= 6; ++n) {
    const tbrush& b = *BrushAt(n);
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(b.fromfile && b.animated && b.hasmask);
    EXPECT_EQ(b.spacing, 7);
    EXPECT_EQ(b.appearance, 2);
    EXPECT_EQ(b.paintframe, 1);
    // The list keeps the first frame; the frames are read on a pick.
    EXPECT_TRUE(b.frames.empty());
    // The first frame is filled with 1, so a mask of ones is that frame.
    EXPECT_EQ(b.mask, std::vector<uint8_t>(b.mask.size(), 1));
    SetActiveBrush(n);
    ASSERT_EQ(int32_t(b.frames.size()), b.framecount);
    EXPECT_EQ(b.mask, b.frames[0]);
    if (b.name == "Colour") {
      EXPECT_TRUE(b.fullcolor);
      // 2 x 2 pixels of four bytes.
      EXPECT_EQ(b.mask.size(), 16u);
    } else {
      EXPECT_FALSE(b.fullcolor);
      // The header of "Cut" promises five frames, but the count is that of the frames the file
      // holds whole.
      EXPECT_EQ(b.framecount, b.name == "Cut" ? 2 : 3);
      EXPECT_EQ(b.frames.back(), std::vector<uint8_t>(12, uint8_t(b.framecount)));
    }
  }
  // Only the editable brushes go back, as they are in memory.
  BrushAt(3)->size = 21;
  EXPECT_TRUE(SaveBrushDefinitions());
  const std::string saved = ReadAll(root / "brush.def");
  // These 39 bytes are the first two lines; the third line of the heading is not compared.
  EXPECT_EQ(saved.substr(0, 39), ";\r\n; Brush Information file for Tobra\r\n");
  EXPECT_NE(
      saved.find(
          "\r\nRound 5;5;255;1;0;1;1\r\nSquare 9;9;200;1;0;2;2\r\nTurned;21;255;60;45;3;1\r\n"),
      std::string::npos);
  EXPECT_EQ(saved.find("Spin"), std::string::npos);
  // Reading the saved file and composing its text again must change nothing, or each save would
  // alter the library a little more.
  init_brushes();
  EXPECT_EQ(BrushDefinitionsText(), saved);

  // Without brush.def nothing is read, the animated brushes neither.
  fs::remove(root / "brush.def");
  init_brushes();
  EXPECT_EQ(BrushCount(), 0);
  EXPECT_EQ(ActiveBrush, 0);
  WriteAll(root / "brush.def", "; only\n;comments\n");
  fs::remove_all(root / "spin.tba");
  fs::remove_all(root / "colour.tba");
  fs::remove_all(root / "cut.tba");
  // The files left over give no brush, so number 4 has nothing to name and the load sets 0.
  ActiveBrush = 4;
  init_brushes();
  EXPECT_EQ(ActiveBrush, 0);
}

// Large animated brushes in the folder: the start-up reads each one's
// header and first frame, not its frames; the frames are read when the
// brush is picked and dropped when another is. The files are sparse: what
// matters is what is read and kept.
TEST_F(BrushFiles, LargeAnimatedBrushesAreReadWhenPicked) {
  WriteAll(root / "brush.def", "Round 5;5;255;1;0;1;1\r\n");
  const int32_t side = 1000, frames = 64;  // 4 MB frames of 32 bits, 256 MB a file
  for (const char* name : {"a.tba", "b.tba", "c.tba"}) {
    const fs::path path = root / name;
    WriteAll(path, Tba(side, side, frames, 32, 1, name));
    // Only the first frame was written. The file grows to the length its header promises, 100
    // bytes and 64 frames, and the added part reads as zeros.
    fs::resize_file(path, 100 + uint64_t(side) * side * 4 * frames);
  }
  // A small one that is picked: its frames arrive whole, in order.
  WriteAll(root / "small.tba", Tba(3, 2, 4, 8, 4, "Small"));
  // Watches the memory taken during the load alone, before any brush is picked.
  testing::tallocationprobe probe;
  probe.Start();
  init_brushes();
  probe.Stop();
  ASSERT_EQ(BrushCount(), 5);
  size_t kept = 0;
  for (const tbrush& b : BrushTable) {
    kept += b.mask.size();
    for (const auto& f : b.frames) kept += f.size();
  }
  // Three first frames of 4 MB are 12 MB, which fits; a single brush with all its frames would be
  // 256 MB.
  EXPECT_LT(kept, size_t(16) << 20);
  // The peak is checked only where the probe can count. It would show a file read whole and
  // released again, which the sum above misses.
  if (testing::tallocationprobe::Counts()) { EXPECT_LT(probe.Peak(), size_t(48) << 20); }
  int32_t small = 0;
  for (int32_t n = 1; n <= BrushCount(); ++n) {
    const tbrush& b = *BrushAt(n);
    if (b.name == "Small") small = n;
    if (!b.animated) continue;
    EXPECT_TRUE(b.frames.empty()) << b.name;
    EXPECT_TRUE(b.hasmask) << b.name;
    // The count is known from the load on, although the frames are not in memory yet.
    EXPECT_EQ(b.framecount, b.name == "Small" ? 4 : frames) << b.name;
  }
  ASSERT_NE(small, 0);
  SetActiveBrush(small);
  const tbrush& s = *BrushAt(small);
  // Each frame has 3 x 2 = 6 bytes of its own number, so a wrong offset or order would show.
  ASSERT_EQ(s.frames.size(), 4u);
  for (int32_t f = 0; f < 4; ++f)
    EXPECT_EQ(s.frames[size_t(f)], std::vector<uint8_t>(6, uint8_t(f + 1)));
  SetActiveBrush(1);
  EXPECT_TRUE(BrushAt(small)->frames.empty()) << "dropped when another brush is picked";
  EXPECT_EQ(BrushAt(small)->mask, std::vector<uint8_t>(6, 1));
}

TEST_F(BrushFiles, ACustomBrushGoesAfterTheEditableOnesAndIsSaved) {
  for (int32_t i = 1; i <= 40; ++i) {
    tbrush b;
    b.name = "B" + std::to_string(i);
    // The last two count as brushes from files, so the new one has to go in at 39, behind the 38
    // editable ones.
    b.fromfile = i > 38;
    BrushTable.push_back(b);
  }
  AddCustomBrush();
  ASSERT_EQ(BrushCount(), 41);
  // The number in the name is the new total of 41, not the place in the table.
  EXPECT_EQ(BrushAt(39)->name, "Custom 41");
  EXPECT_EQ(ActiveBrush, 39);
  EXPECT_TRUE(BrushAt(39)->hasmask);
  // Adding marks the library as changed, and only the save that succeeds clears the mark.
  EXPECT_EQ(BrushesChanged, 1);
  ASSERT_TRUE(SaveBrushDefinitions());
  EXPECT_EQ(BrushesChanged, 0);
  const std::string saved = ReadAll(root / "brush.def");
  EXPECT_NE(saved.find("\r\nCustom 41;32;128;0;0;3;1\r\n"), std::string::npos);
  // B39 is from a file, and such brushes are not written to brush.def.
  EXPECT_EQ(saved.find("B39"), std::string::npos);
}

// A save that cannot be completed (here: the file size limit, as a full
// disk) leaves the old file whole.
TEST_F(BrushFiles, AFailedSaveKeepsTheOldFile) {
  // More than 512 bytes, so an old file cut off at the limit below would be noticed too.
  const std::string old = ";\r\nOld;5;255;1;0;1;1\r\n" + std::string(600, ';') + "\r\n";
  WriteAll(root / "brush.def", old);
  // A hundred lines are far beyond 512 bytes, so the save cannot fit under the limit.
  for (int32_t i = 0; i < 100; ++i) {
    tbrush b;
    b.name = "Brush number " + std::to_string(i);
    BrushTable.push_back(b);
  }
  BrushesChanged = 1;
  rlimit kept{};
  getrlimit(RLIMIT_FSIZE, &kept);
  rlimit small = kept;
  // Only the soft limit is lowered; a process may raise that again up to the hard one without
  // special rights.
  small.rlim_cur = 512;
  // A write past the limit sends SIGXFSZ, which by default ends the process. Ignored, the write
  // returns an error that the save can report.
  void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = SaveBrushDefinitions();
  // Limit and handler go back before the checks, since a failed check must not leave them to the
  // tests that follow.
  setrlimit(RLIMIT_FSIZE, &kept);
  signal(SIGXFSZ, oldhandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadAll(root / "brush.def"), old);
  // The brushes are still unsaved, so the mark has to stay.
  EXPECT_EQ(BrushesChanged, 1);
  EXPECT_EQ(LastMessage(), "#Error writing brushes to file:;" + (root / "brush.def").string());
  // The old file must be the only one left: no half-written copy stays in the folder.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"brush.def"});
}

TEST_F(BrushFiles, PhotoshopBrushesOfVersions1And2AreImportedWithinTheirBounds) {
  // 4 x 2 PackBits: a literal run of 3, a repeat of 4, a literal run past
  // the mask's end (cut at it).
  const std::string packed = Be(0, 2) + Be(0, 2) +
                             "\x02\x01\x02\x03"
                             "\xFD\x09"
                             "\x02\x07\x08\x09";
  // sampled is the number of brushes that reach the table, which can be 1 beside an error message:
  // what was read before the broken entry stays. Computed entries are stepped over and reported as
  // 0. The bounds are top, left, bottom and right, so 1, 1, 3, 2 is 1 wide and 2 high.
  struct tcase {
    const char* what;
    std::string file;
    int32_t sampled;
    const char* message;
    int32_t width, height;
    std::vector<uint8_t> first;  // the first brush's mask, when given
  } const cases[] = {
      {"v2 raw",
       Be(2, 2) + Be(1, 2) + Sampled(2, 0, 0, 30, 40, 0, std::string(1200, '\x80')),
       1,
       "!Successfully imported 0 computed and 1 sampled brushes.",
       40,
       30,
       {}},
      {"v1 computed then packed",
       Be(1, 2) + Be(2, 2) + Computed(1) + Sampled(1, 0, 0, 2, 4, 1, packed),
       1,
       "!Successfully imported 0 computed and 1 sampled brushes.",
       4,
       2,
       {1, 2, 3, 9, 9, 9, 9, 7}},
      {"v2 computed skipped by its size",
       Be(2, 2) + Be(2, 2) + Computed(2) + Sampled(2, 1, 1, 3, 2, 0, "ab"),
       1,
       "!Successfully imported 0 computed and 1 sampled brushes.",
       1,
       2,
       {'a', 'b'}},
      {"v5",
       Be(5, 2) + Be(1, 2),
       0,
       "#This version of Photoshop brushes format is not supported (5).",
       0,
       0,
       {}},
      {"too short", "\x00", 0, "#Error importing selected brush file.", 0, 0, {}},
      {"no entry", Be(2, 2) + Be(1, 2), 0, "#Error importing selected brush file.", 0, 0, {}},
      {"negative bounds",
       Be(2, 2) + Be(1, 2) + Sampled(2, 10, 0, 0, 40, 0, ""),
       0,
       "#Error importing selected brush file.",
       0,
       0,
       {}},
      {"huge bounds",
       Be(2, 2) + Be(1, 2) + Sampled(2, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0, ""),
       0,
       "#Error importing selected brush file.",
       0,
       0,
       {}},
      {"data cut short",
       Be(2, 2) + Be(2, 2) + Sampled(2, 0, 0, 2, 2, 0, "abcd") + Sampled(2, 0, 0, 30, 40, 0, "x"),
       1,
       "#Error importing selected brush file.",
       2,
       2,
       {'a', 'b', 'c', 'd'}},
      {"unknown packing",
       Be(2, 2) + Be(1, 2) + Sampled(2, 0, 0, 2, 2, 2, "abcd"),
       0,
       "#Error importing selected brush file.",
       0,
       0,
       {}},
      {"packed beyond its bytes",
       Be(2, 2) + Be(1, 2) + Sampled(2, 0, 0, 4000, 4000, 1, std::string(8000, '\0') + "\x81\x01"),
       0,
       "#Error importing selected brush file.",
       0,
       0,
       {}},
      {"packed run cut short",
       Be(2, 2) + Be(1, 2) + Sampled(2, 0, 0, 2, 4, 1, Be(0, 4) + "\x05\x01"),
       0,
       "#Error importing selected brush file.",
       0,
       0,
       {}},
  };
  // Among the failing cases, the 4000 x 4000 mask has its 8000 bytes of row lengths but then a
  // single run, 0x81, which gives 128 of the 16 million pixels. In the run cut short, code 5 asks
  // for 6 bytes and finds one.
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    BrushTable.clear();
    // An import adds behind what is there, so with this brush in place the first new one is number
    // 2 and is named after it.
    tbrush editable;
    BrushTable.push_back(editable);
    messagecount = 0;
    WriteAll(root / "in.abr", c.file);
    ImportPhotoshopBrushFile((root / "in.abr").string());
    EXPECT_EQ(BrushCount(), 1 + c.sampled);
    EXPECT_EQ(LastMessage(), c.message);
    if (c.sampled == 0) continue;
    const tbrush& b = *BrushAt(2);
    EXPECT_EQ(b.name, "Brush 2");
    EXPECT_TRUE(b.fromfile && b.hasmask);
    EXPECT_FALSE(b.animated || b.fullcolor);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.mask.size(), size_t(c.width) * c.height);
    if (!c.first.empty()) { EXPECT_EQ(b.mask, c.first); }
  }
}

TEST_F(BrushFiles, PhotoshopBrushesOfVersion6AreImported) {
  // One sample of a version 6 file. The part before the bounds differs, 37 + 10 bytes in
  // subversion 1 and 37 + 264 in subversion 2; top and left are 0, so h and w are the bottom and
  // the right edge.
  auto sample = [](int32_t subversion, int32_t w, int32_t h, const std::string& data) {
    std::string s = std::string(37, 'k');
    if (subversion == 1) s += std::string(10, '\0');
    else s += std::string(264, '\0');
    s += Be(0, 4) + Be(0, 4) + Be(uint32_t(h), 4) + Be(uint32_t(w), 4) + Be(8, 2) + '\0' + data;
    const uint32_t n = uint32_t(s.size());
    // The stored length leaves out the zeros that fill the sample up to a multiple of four: the 1
    // x 1 sample of subversion 1 has 67 bytes and gets one more.
    s = Be(n, 4) + s + std::string((n + 3) / 4 * 4 - n, '\0');
    // Subversion 2 adds eight bytes that the length does not count either.
    if (subversion == 2) s.insert(4 + n, 8, '\0');
    return s;
  };
  for (int32_t subversion : {1, 2}) {
    SCOPED_TRACE(subversion);
    BrushTable.clear();
    messagecount = 0;
    // Two samples, because the second is found only if the filling and the extra bytes of the
    // first are stepped over correctly.
    const std::string samples = sample(subversion, 3, 2, "abcdef") + sample(subversion, 1, 1, "z");
    const std::string file = Be(6, 2) + Be(uint32_t(subversion), 2) + "8BIMsamp" +
                             Be(uint32_t(samples.size()), 4) + samples;
    WriteAll(root / "six.abr", file);
    ImportPhotoshopBrushFile((root / "six.abr").string());
    ASSERT_EQ(BrushCount(), 2);
    EXPECT_EQ(BrushAt(1)->width, 3);
    EXPECT_EQ(BrushAt(1)->height, 2);
    EXPECT_EQ(BrushAt(1)->mask, std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(BrushAt(2)->mask, std::vector<uint8_t>({'z'}));
    EXPECT_EQ(LastMessage(), "!Successfully imported 0 computed and 2 sampled brushes.");
  }
}

// The library the build lays out reads whole, and the writer writes it back
// byte for byte.
TEST_F(BrushFiles, TheShippedLibraryReadsWholeAndWritesBackAsItWas) {
  const fs::path folder = fs::path(std::getenv("TOBRA_TEST_PROGRAM_DIR")) / "Brushes";
  Brushes = folder.string();
  ActiveBrush = 14;
  init_brushes();
  ASSERT_GE(BrushCount(), 15);
  EXPECT_EQ(ActiveBrush, 14);
  int32_t editable = 0, animated = 0;
  for (const tbrush& b : BrushTable) {
    if (!b.fromfile) ++editable;
    if (b.animated) {
      ++animated;
      EXPECT_GT(b.framecount, 1) << b.name;
    }
  }
  EXPECT_GE(editable, 14);
  EXPECT_GE(animated, 1);
  // Only the composed text is compared, so the shipped file itself is not written.
  EXPECT_EQ(BrushDefinitionsText(), ReadAll(folder / "brush.def"));
  // Picks each brush once, so that the masks and frames which waited since the load are made or
  // read too.
  for (int32_t n = 1; n <= BrushCount(); ++n) {
    SetActiveBrush(n);
    EXPECT_TRUE(BrushAt(n)->hasmask) << BrushAt(n)->name;
  }
}

std::vector<uint8_t> painted;
// Notes the first mask byte at the time of the dab, which is the number of the frame in use.
void RecordingDab(int32_t, int32_t) { painted.push_back(BrushAt(ActiveBrush)->mask[0]); }

TEST_F(BrushFiles, AnAnimatedBrushPaintsItsFramesInTurn) {
  tbrush b;
  ASSERT_TRUE(ParseAnimatedBrush(Tba(2, 2, 3, 8, 3), b));
  BrushTable.push_back(b);
  ActiveBrush = 1;
  // Left as if an earlier stroke had stopped at the third frame; the first dab must paint frame 1
  // all the same.
  BrushTable[0].paintframe = 3;
  tdabproc dab = RecordingDab;
  // Puts the animated dab in the variable's place and keeps the recorder, which is then called
  // with each frame as the mask.
  WrapAnimatedBrushDab(dab);
  ASSERT_EQ(dab, AnimatedBrushDab);
  painted.clear();
  for (int32_t i = 0; i < 7; ++i) dab(i, 0);
  EXPECT_EQ(painted, std::vector<uint8_t>({1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(BrushTable[0].mask, std::vector<uint8_t>(4, 1)) << "the mask is put back";
  // The seventh dab painted frame 1, and paintframe already names the one that comes next.
  EXPECT_EQ(BrushTable[0].paintframe, 2);
}

}  // namespace
}  // namespace tobra
