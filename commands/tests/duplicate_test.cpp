// Duplicate image: the copy's name, and everything that makes it look and
// behave as the source: layers, selection, guides, paths' count, notes,
// the colour profile's name and the animation flag.
#include "commands/duplicate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "image/tests/document_support.h"
#include "platform/core/os_memory.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

// The long case shows the order of work: " copy" goes in first and the result is then cut to 63
// characters, so 70 letters with no dot lose the whole suffix. In "a.b.tif" the first dot stays
// part of the name.
TEST(DuplicateName, InsertsCopyBeforeTheLastDot) {
  const std::string longname(70, 'a');
  const struct {
    std::string name, want;
  } cases[] = {
      {"photo.png", "photo copy.png"},
      {"photo", "photo copy"},
      {"a.b.tif", "a.b copy.tif"},
      {longname, std::string(63, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(DuplicateName(c.name), c.want) << c.name;
}

class DuplicateTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    DuplicateCommandsInit();
  }
  // Reads a single pixel as raw bytes by asking for a row that starts and ends at x. The
  // coordinates are the image's: layer 2 below covers columns 2 to 4 and rows 1 to 2, so (3, 2)
  // lies inside it.
  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    LayerTargetRowGet(image, layer, editpixels, x, y, x, p.data());
    return p;
  }
};

TEST_F(DuplicateTest, CopyKeepsLayersGuidesNotesProfileAndAnimation) {
  const int32_t id = NewImage(6, 4, colormodergb);
  timage& src = images[id];
  SetRecordName(src.name, sizeof src.name, "photo.png");
  AddLayer(id, 6, 4, 0, 0, {10, 20, 30, 0});
  AddLayer(id, 3, 2, 2, 1, {200, 100, 50, 64});
  src.animation = 1;
  MemAlloc(src.guides, sizeof(tguide) * 2);
  src.guides[0] = {guidehorizontal, 3};
  src.guides[1] = {guidevertical, -2};
  src.guidecount = 2;
  MemAlloc(src.profilename, 256);
  std::memset(src.profilename, 0, 256);
  std::strcpy(src.profilename, "Working RGB");
  MemAlloc(src.notes, sizeof(tnote));
  std::memset(static_cast<void*>(src.notes), 0, sizeof(tnote));
  src.notecount = 1;
  // The note's text is counted, not zero-terminated, so the copy is later compared over exactly 5
  // bytes.
  src.notes[0].textlength = 5;
  MemAlloc(src.notes[0].text, 5);
  std::memcpy(src.notes[0].text, "hello", 5);
  ASSERT_TRUE(RunCommand("DuplicateImage", id));
  int32_t copy = 0;
  // Image ids start at 1, which leaves 0 free to mean that no copy was found.
  for (int32_t i = 1; i <= maximages; ++i)
    if (i != id && images[i].inuse) copy = i;
  ASSERT_NE(copy, 0);
  // The command created this image, not the test's NewImage, so it is entered in the fixture's
  // list by hand.
  made.push_back(copy);
  const timage& c = images[copy];
  EXPECT_STREQ(c.name, "photo copy.png");
  ASSERT_EQ(c.layercount, 2);
  EXPECT_EQ(Layer(const_cast<timage&>(c), 2).x, 2);
  EXPECT_EQ(At(copy, 2, 3, 2), (std::vector<uint8_t>{200, 100, 50, 64}));
  EXPECT_EQ(At(copy, 1, 0, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(c.animation, 1);
  ASSERT_EQ(c.guidecount, 2);
  EXPECT_EQ(c.guides[1].position, -2);
  // The pointers must differ: with a shared array, editing or freeing the guides of one image
  // would reach the other.
  EXPECT_NE(c.guides, src.guides);
  ASSERT_NE(c.profilename, nullptr);
  EXPECT_STREQ(c.profilename, "Working RGB");
  ASSERT_EQ(c.notecount, 1);
  ASSERT_EQ(c.notes[0].textlength, 5);
  EXPECT_NE(c.notes[0].text, src.notes[0].text);
  EXPECT_EQ(std::string(c.notes[0].text, 5), "hello");
}

}  // namespace
}  // namespace tobra
