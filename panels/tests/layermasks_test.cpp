// Layer masks in every pixel layout: added, taken from the selection,
// applied, inverted (on an offset layer too) and each undone; the mask file
// written whole and read only when all of it is sound.
#include "panels/layermasks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "commands/tests/layouts_support.h"
#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "panels/layerwindow.h"

namespace tobra {
namespace {

using testsupport::modes;
using testsupport::Pixel;

// Runs the mask commands on small images and compares the stored mask, pixel and file bytes with
// expected values, then steps back through the history and compares again. The commands that add a
// mask take no image id: they reach their image through layersactiveimagehook, which returns this
// variable, so it has to be set before they are called. The helpers read and write mask memory
// directly, outside the history, so the step counts in the tests come from the commands alone.
int32_t shownimage = 0;

// Gives each test its own image state and an empty scratch folder. TearDown drops the hook and the
// histories of the images made before the base fixture is torn down.
class LayerMasks : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    LayerMasksUnitInit();
    shownimage = 0;
    layersactiveimagehook = [] { return shownimage; };
    // The process id and the test name together keep test processes running at the same time out
    // of each other's files.
    folder = std::filesystem::temp_directory_path() /
             ("tobra-masks-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended early may have left files under the same name, and the save test counts the
    // folder's entries.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    layersactiveimagehook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    proc1_done();
    DocumentFixture::TearDown();
  }
  // One layer of w x h at (x, y) in an image of iw x ih.
  int32_t Image(int32_t mode, int32_t chsize, int32_t iw, int32_t ih, int32_t w, int32_t h,
                int32_t x = 0, int32_t y = 0, uint8_t transparency = 0) {
    const int32_t id = NewImage(iw, ih, mode, chsize);
    AddLayer(id, w, h, x, y, Pixel(mode, chsize, {10, 20, 30, 40}, transparency));
    // Without this, addlayermask would not find the new image, since it is given no id.
    shownimage = id;
    return id;
  }
  // Reads the current layer's mask row by row; the third argument of MemoryRowRead is the last
  // byte of the row, hence width - 1. A layer without a mask yields zeros, the same as a hide-all
  // mask, so tests check maskpresent separately.
  static std::vector<uint8_t> MaskOf(int32_t id) {
    const tlayer& l = Layer(images[id], images[id].currentlayer);
    std::vector<uint8_t> m(size_t(int64_t(l.width) * l.height));
    for (int32_t y = 0; y < l.height && l.maskpresent; ++y)
      MemoryRowRead(0, y, l.width - 1, l.mask, m.data() + int64_t(y) * l.width);
    return m;
  }
  // Needs a mask already allocated on layer 1 and width * height bytes in m. It records no undo
  // step.
  static void SetMask(int32_t id, const std::vector<uint8_t>& m) {
    const tlayer& l = Layer(images[id], 1);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowWrite(0, y, l.width - 1, l.mask, m.data() + int64_t(y) * l.width);
  }
  // Copies the layer's pixels whole, then picks one byte from each pixel, at the offset
  // PixelAlphaOffset gives for the layout. The step is pixelsize, so the same loop serves every
  // channel size.
  static std::vector<uint8_t> Transparencies(int32_t id) {
    const timage& img = images[id];
    const tlayer& l = Layer(images[id], 1);
    std::vector<uint8_t> px(size_t(int64_t(l.width) * l.height * img.pixelsize)), t;
    const int32_t rowbytes = l.width * img.pixelsize;
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, rowbytes - 1, l.pixels, px.data() + int64_t(y) * rowbytes);
    const int32_t at = PixelAlphaOffset(img.channelsize, img.colormode);
    for (size_t i = 0; i < px.size(); i += size_t(img.pixelsize)) t.push_back(px[i + size_t(at)]);
    return t;
  }
  // Takes back one step and ignores the rectangle Back reports. A failed ASSERT here leaves only
  // this helper, and the calling test goes on.
  static void Undo(int32_t id) {
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  }
  std::filesystem::path folder;
};

TEST_F(LayerMasks, ShowAllAndHideAllFillTheMaskAndPickIt) {
  for (const int32_t value : {255, 0}) {
    const int32_t id = Image(1, 1, 8, 6, 4, 3);
    addlayermask(value);
    const tlayer& l = Layer(images[id], 1);
    ASSERT_EQ(1, l.maskpresent);
    EXPECT_EQ(1, l.maskenabled);
    EXPECT_EQ(std::vector<uint8_t>(12, uint8_t(value)), MaskOf(id));
    EXPECT_EQ(editmask, images[id].edittarget);
    addlayermask(128);  // a layer with a mask gets no second one
    // Still 1 after two calls: the refused second mask recorded nothing.
    EXPECT_EQ(1, histories[id].count);
    Undo(id);
    EXPECT_EQ(0, Layer(images[id], 1).maskpresent);
  }
}

TEST_F(LayerMasks, ALayerWithoutPixelsGetsTheImagesSize) {
  const int32_t id = NewImage(9, 7, 1);
  ASSERT_NE(0, CreateLayer(id, -1, -1, 0, 0, 0, 0));
  shownimage = id;
  addlayermask(255);
  const tlayer& l = Layer(images[id], 1);
  ASSERT_EQ(1, l.maskpresent);
  uint8_t v = 0;
  // Offset 62 is the last byte of a 9 x 7 mask, so reading 255 there shows that the fill reached
  // the image's full size.
  MemoryRead(l.mask, 9 * 7 - 1, &v, 1);
  EXPECT_EQ(255, v);
}

// The mask of an offset layer takes the selection byte of the image pixel
// under each mask pixel; one undo restores the selection and the layer's
// former mask state together.
TEST_F(LayerMasks, FromSelectionInEveryLayout) {
  for (const auto& m : modes) {
    const int32_t id = Image(m.mode, m.chsize, 6, 4, 4, 3, 3, 2);
    timage& img = images[id];
    std::vector<uint8_t> sel(24);
    // Values run from 0 to 230 without wrapping, so each selection pixel has its own byte and a
    // shifted copy would show.
    for (size_t i = 0; i < sel.size(); ++i) sel[i] = uint8_t(i * 10);
    ASSERT_TRUE(AllocateMemory(img.selection, 24, 6));
    for (int32_t y = 0; y < 4; ++y) MemoryRowWrite(0, y, 5, img.selection, sel.data() + y * 6);
    img.selx = img.sely = 0, img.selwidth = 6, img.selheight = 4, img.hasselection = 1;
    addlayermask_selection();
    // With the layer at (3, 2) in a 6 x 4 image, only mask columns 0 to 2 and rows 0 to 1 lie over
    // the image. Mask pixel (0, 0) takes sel[2 * 6 + 3] = 150; the fourth column and third row
    // stay 0.
    std::vector<uint8_t> expected(12, 0);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        if (x + 3 < 6 && y + 2 < 4) expected[size_t(y * 4 + x)] = sel[size_t((y + 2) * 6 + x + 3)];
    EXPECT_EQ(expected, MaskOf(id)) << m.mode << "/" << m.chsize;
    // Making the mask uses up the selection, which is why the undo has to bring it back.
    EXPECT_EQ(0, img.hasselection);
    Undo(id);
    EXPECT_EQ(0, Layer(img, 1).maskpresent) << m.mode << "/" << m.chsize;
    EXPECT_EQ(1, img.hasselection) << m.mode << "/" << m.chsize;
    EXPECT_EQ(0, histories[id].count);
  }
}

// Transparency grows by what the mask hides, capped at 255, in the
// transparency byte of every layout.
TEST_F(LayerMasks, ApplyInEveryLayout) {
  for (const auto& m : modes) {
    const int32_t id = Image(m.mode, m.chsize, 4, 1, 4, 1, 0, 0, 100);
    addlayermask(255);
    SetMask(id, {255, 200, 128, 0});
    const std::vector<uint8_t> before = Transparencies(id);
    applylayermask(id);
    // Each result is 100 + (255 - mask): 200 gives 155, 128 gives 227, and 0 would give 355, which
    // is capped at 255.
    EXPECT_EQ((std::vector<uint8_t>{100, 155, 227, 255}), Transparencies(id))
        << m.mode << "/" << m.chsize;
    EXPECT_EQ(0, Layer(images[id], 1).maskpresent);
    Undo(id);
    EXPECT_EQ(before, Transparencies(id)) << m.mode << "/" << m.chsize;
    EXPECT_EQ(1, Layer(images[id], 1).maskpresent);
    // The mask's bytes must return along with the pixels, not just its present flag.
    EXPECT_EQ((std::vector<uint8_t>{255, 200, 128, 0}), MaskOf(id));
  }
}

TEST_F(LayerMasks, InvertTwiceIsTheSameAndUndoCoversAnOffsetLayer) {
  // The layer starts at (5, 6), past the right and bottom edges of a 4 x 4 image. An undo step
  // that kept only the part inside the image would hold none of this mask.
  const int32_t id = Image(1, 1, 4, 4, 3, 2, 5, 6);  // wholly outside the image
  addlayermask(255);
  const std::vector<uint8_t> mask{0, 1, 2, 128, 254, 255};
  SetMask(id, mask);
  invertlayermask(id);
  // Each byte becomes 255 - value, so 128 turns into 127 and a second pass restores the original
  // exactly.
  EXPECT_EQ((std::vector<uint8_t>{255, 254, 253, 127, 1, 0}), MaskOf(id));
  invertlayermask(id);
  EXPECT_EQ(mask, MaskOf(id));
  invertlayermask(id);
  Undo(id);
  EXPECT_EQ(mask, MaskOf(id));
}

TEST_F(LayerMasks, SaveWritesTheWholeFileInPlaceOfTheOld) {
  const int32_t id = Image(1, 1, 3, 2, 3, 2);
  addlayermask(255);
  SetMask(id, {1, 2, 3, 4, 5, 6});
  const auto path = folder / "m.tbm";
  // The old file is longer than the new one, so a save that overwrote without truncating would
  // leave a tail and fail the size check.
  WriteAll(path, std::string(100, 'x'));
  EXPECT_EQ("", SaveMaskFile(id, 1, path.string()));
  const std::string bytes = ReadAll(path);
  // 13 bytes of signature, 4 of width, 4 of height and 3 * 2 mask bytes.
  ASSERT_EQ(27u, bytes.size());
  EXPECT_EQ(std::string("Tobra32_Mask\x1A", 13), bytes.substr(0, 13));
  // Width 3 and height 2 are stored with the low byte first. The explicit length 14 is needed
  // because the literal contains zero bytes, which would otherwise end the string.
  EXPECT_EQ(std::string("\x03\0\0\0\x02\0\0\0\x01\x02\x03\x04\x05\x06", 14), bytes.substr(13));
  // One entry means that no temporary file stays behind next to the saved one.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}));
  // The folder "no" does not exist, so the file cannot be created there.
  EXPECT_EQ("Error writing to file.", SaveMaskFile(id, 1, (folder / "no" / "m.tbm").string()));
}

// Every check comes before the mask changes: a bad file leaves it as it was
// and records nothing; a sound one is one undo step.
TEST_F(LayerMasks, LoadChecksTheWholeFileFirst) {
  const int32_t id = Image(1, 1, 3, 2, 3, 2);
  addlayermask(255);
  SetMask(id, {9, 9, 9, 9, 9, 9});
  // Taken after the mask was added, so the checks below count only what loading records.
  const int32_t steps = histories[id].count;
  const std::string good = MaskFileBytes(3, 2, std::string("\x01\x02\x03\x04\x05\x06", 6));
  struct tcase {
    std::string bytes, message;
  };
  const std::string corrupt = "File corrupt or not Tobra mask file.";
  // The header is 21 bytes: 20 bytes cut it short and count as corrupt, while 26 hold a full
  // header but lack one mask byte. The files with a wrong size carry no mask bytes, yet they
  // report the resolution, so size is compared before the data is read. One surplus byte is
  // refused as well.
  const tcase cases[] = {
      {"", corrupt},
      {good.substr(0, 20), corrupt},
      {"Tobra32_Mask\x1B" + good.substr(13), corrupt},
      {MaskFileBytes(640, 480, ""), "Mask has different resolution than current layer. (640x480)"},
      {MaskFileBytes(-1, 2, ""), "Mask has different resolution than current layer. (-1x2)"},
      {good.substr(0, 26), "Error reading from file."},
      {good + "x", "Error reading from file."},
  };
  for (const tcase& c : cases) {
    const auto path = folder / "bad.tbm";
    WriteAll(path, c.bytes);
    EXPECT_EQ(c.message, LoadMaskFile(id, 1, path.string())) << c.bytes.size() << " bytes";
    EXPECT_EQ((std::vector<uint8_t>(6, 9)), MaskOf(id));
    EXPECT_EQ(steps, histories[id].count);
  }
  // A file that does not exist gives the same message as one with a bad header.
  EXPECT_EQ(corrupt, LoadMaskFile(id, 1, (folder / "missing.tbm").string()));
  const auto path = folder / "good.tbm";
  WriteAll(path, good);
  EXPECT_EQ("", LoadMaskFile(id, 1, path.string()));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), MaskOf(id));
  EXPECT_EQ(steps + 1, histories[id].count);
  Undo(id);
  EXPECT_EQ((std::vector<uint8_t>(6, 9)), MaskOf(id));
}

TEST_F(LayerMasks, LoadGivesALayerWithoutMaskOne) {
  // Channels here are two bytes wide, but the mask still takes one byte per pixel, so six bytes
  // fill it.
  const int32_t id = Image(3, 2, 3, 2, 3, 2);
  const auto path = folder / "m.tbm";
  WriteAll(path, MaskFileBytes(3, 2, std::string("\x07\x08\x09\x0A\x0B\x0C", 6)));
  EXPECT_EQ("", LoadMaskFile(id, 1, path.string()));
  EXPECT_EQ((std::vector<uint8_t>{7, 8, 9, 10, 11, 12}), MaskOf(id));
  // Loading onto a layer without a mask also makes the mask the edit target, as addlayermask does.
  EXPECT_EQ(editmask, images[id].edittarget);
  Undo(id);
  // The undo removes the mask itself, not just the loaded values.
  EXPECT_EQ(0, Layer(images[id], 1).maskpresent);
}

}  // namespace
}  // namespace tobra
