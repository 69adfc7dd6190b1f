// Image and layer records: creation defaults in every layout, layer fill
// patterns, centring and insertion, slot hand-out and destruction.
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/memory_support.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// Exercises image and layer records against a live paged memory store. Set-up starts the store
// first, then builds the blend and multiplication tables and initialises the image unit, and the
// tests go on to create images by id. The tests look straight into shared global tables such as
// images, memhandles and previousselections, so they check what is stored and not just what is
// returned. Ids and layer numbers count from 1, with 0 meaning failure, while img.layers counts
// from 0. Teardown destroys whatever a test left behind and expects no allocated memory before the
// store itself goes down.
class Images : public testsupport::MemoryStoreFixture {
 protected:
  void SetUp() override {
    MemoryStoreFixture::SetUp();
    InitBlendTables();
    PrecalcMulTables();
    ImageUnitInit();
  }
  void TearDown() override {
    // Tests may end with live images, even a full table, so this sweep must come before the memory
    // check and before the base fixture's teardown.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) DestroyImage(id);
    EXPECT_EQ(GetAllocatedMemory(), 0);
    MemoryStoreFixture::TearDown();
  }
};

// In each case pixelsize is (channels + pixelpad) * channelsize: mode 3 gives (5 + 3) * 1 = 8 and
// mode 5 gives (4 + 0) * 4 = 16.
TEST_F(Images, NewImagesOfEveryMode) {
  struct Case {
    int32_t mode, channels, channelsize, pixelsize, pixelpad;
  } cases[] = {
      {1, 4, 1, 4, 0}, {2, 4, 1, 4, 0}, {3, 5, 1, 8, 3}, {4, 2, 1, 2, 0}, {5, 4, 4, 16, 0}};
  // The image records gamma in hundredths, so 2.2 is expected back as 220.
  Gamma = 2.2f;
  GammaUsed = 1;
  GammaMode = 1;
  for (const Case& c : cases) {
    const int32_t id = CreateImage(10, 8, "picture", 150.0f, 2, c.mode);
    ASSERT_NE(id, 0);
    const timage& img = images[id];
    EXPECT_TRUE(img.inuse);
    EXPECT_STREQ(img.name, "picture");
    EXPECT_EQ(img.channels, c.channels);
    EXPECT_EQ(img.channelsize, c.channelsize);
    EXPECT_EQ(img.pixelsize, c.pixelsize);
    EXPECT_EQ(img.pixelpad, c.pixelpad);
    EXPECT_EQ(img.resolutiony, 150.0f);
    EXPECT_EQ(img.viewtab, 1);
    EXPECT_EQ(img.hotspotx, -1);
    EXPECT_EQ(img.gamma, 220);
    EXPECT_EQ(img.gammamode, 1);
    EXPECT_EQ(img.exposure, 1.0f);
    EXPECT_NE(img.html, nullptr);
    EXPECT_NE(img.created, 0u);
    EXPECT_EQ(img.channelvisible[3], 1);
    ASSERT_EQ(img.layercount, 1);
    EXPECT_EQ(img.currentlayer, 1);
    EXPECT_STREQ(img.layers[0].name, "Background");
    EXPECT_EQ(img.layers[0].flags, 1);
    // Bounds are inclusive, so a layer 10 pixels wide ends at 9.
    EXPECT_EQ(img.layers[0].boundsx2, 9);
    // Never-written pixels read as the layer's fill: opaque white.
    std::vector<uint8_t> row(10 * 16);
    // Reads x 0 to 9 of row 3; the buffer allows 16 bytes a pixel, the largest layout in the
    // table.
    LayerRowGet(id, 1, 0, 3, 9, row.data());
    // Transparency is the last channel and comes before the padding, and 0 means opaque. For mode
    // 3 the last pixel's byte is 8 * 9 + 4 = 76.
    EXPECT_EQ(row[c.pixelsize * 9 + (c.channels - 1) * c.channelsize], 0) << c.mode;
    EXPECT_EQ(PixelToGrey(img, row.data() + c.pixelsize * 9), 255) << c.mode;
    // Reading pixels that were never written must not bring any page into memory.
    EXPECT_EQ(GetMemoryStats().resident, 0);
    DestroyImage(id);
    EXPECT_FALSE(images[id].inuse);
  }
  // GammaMode is still 1 here, so the gammamode of 0 below comes from GammaUsed being off. The
  // fifth argument of 0 makes an image without layers.
  GammaUsed = 0;
  const int32_t none = CreateImage(4, 4, std::string(80, 'n'), 72.0f, 0, 1);
  EXPECT_EQ(images[none].layercount, 0);
  EXPECT_EQ(images[none].gammamode, 0);
  EXPECT_EQ(std::strlen(images[none].name), 63u);  // cut to its field
}

TEST_F(Images, LayerFillPatterns) {
  struct Case {
    int32_t mode, channelsize;
    std::vector<uint8_t> want;  // for colour (30, 60, 91), transparency 7
  };
  // Gives the bytes of a float as they lie in memory, to compare with the stored pattern.
  auto f = [](float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return std::vector<uint8_t>(b, b + 4);
  };
  std::vector<uint8_t> hdr;
  for (float v : {30 / 255.0f, 60 / 255.0f, 91 / 255.0f}) {
    auto b = f(v);
    hdr.insert(hdr.end(), b.begin(), b.end());
  }
  // Even with float colours the transparency stays an integer: 7 in the first byte of its four,
  // not 7 / 255.
  hdr.insert(hdr.end(), {7, 0, 0, 0});
  // With two-byte channels a colour byte is repeated, 30 becoming 0x1E 0x1E, but transparency
  // keeps its value in the low byte, 7 then 0.
  const Case cases[] = {
      {1, 1, {30, 60, 91, 7}},
      {2, 1, {255, 128, 128, 7}},        // Lab: white, whatever the colour
      {3, 1, {0, 0, 0, 0, 7, 0, 0, 0}},  // CMYK: white, no ink
      {4, 1, {60, 7}},                   // (30 + 60 + 91) div 3
      {1, 2, {0x1E, 0x1E, 0x3C, 0x3C, 0x5B, 0x5B, 7, 0}},
      {4, 2, {0x3C, 0x3C, 7, 0}},
      {5, 4, hdr},
  };
  for (const Case& c : cases) {
    const int32_t id = CreateImage(4, 4, "p", 72.0f, 0, c.mode);
    timage& img = images[id];
    // The layout is changed by hand while the image has no layers, so no pixels exist in the old
    // one. pixelsize has to follow channelsize: mode 4 with two-byte channels gives (2 + 0) * 2 =
    // 4, the length of its pattern.
    img.channelsize = c.channelsize;
    img.pixelsize = (img.channels + img.pixelpad) * c.channelsize;
    const int32_t n = CreateLayer(id, 4, 4, 30, 60, 91, 7);
    ASSERT_EQ(n, 1);
    const thandle* h = memhandles[img.layers[0].pixels];
    ASSERT_EQ(h->patternlength, int32_t(c.want.size())) << c.mode << "/" << c.channelsize;
    EXPECT_EQ(std::vector<uint8_t>(h->pattern, h->pattern + c.want.size()), c.want)
        << c.mode << "/" << c.channelsize;
    DestroyImage(id);
  }
}

TEST_F(Images, LayersAreCentredAndInsertedAboveTheCurrentOne) {
  const int32_t id = CreateImage(10, 10, "p", 72.0f, 3, 1);
  timage& img = images[id];
  // Halves round upwards, also below zero: (10 - 5) / 2 = 2.5 gives 3, (10 - 15) / 2 = -2.5 gives
  // -2, and (10 - 11) / 2 = -0.5 gives 0.
  struct Case {
    int32_t width, height, x, y;
  } cases[] = {{5, 5, 3, 3}, {15, 4, -2, 3}, {10, 10, 0, 0}, {1, 11, 5, 0}};
  for (const Case& c : cases) {
    const int32_t n = CreateLayer(id, c.width, c.height, 0, 0, 0, 0);
    ASSERT_EQ(n, img.layercount);
    EXPECT_EQ(Layer(img, n).x, c.x) << c.width;
    EXPECT_EQ(Layer(img, n).y, c.y) << c.height;
    EXPECT_STREQ(Layer(img, n).name, "New layer");
  }
  // Insert above layer 2: the layers above move up.
  const int32_t oldthird = Layer(img, 3).pixels;
  img.currentlayer = 2;
  EXPECT_EQ(CreateLayer(id, -1, -1, 0, 0, 0, 0), 3);
  EXPECT_EQ(img.currentlayer, 3);
  EXPECT_EQ(img.layercount, 6);
  EXPECT_EQ(Layer(img, 4).pixels, oldthird);
  const tlayer& bare = Layer(img, 3);  // no pixel memory: the image's size
  EXPECT_EQ(bare.pixels, 0);
  EXPECT_EQ(bare.width, 10);
  EXPECT_EQ(bare.x, 0);
  // The bounds still follow the requested width, -1 - 1 = -2, although the width itself became the
  // image's 10.
  EXPECT_EQ(bare.boundsx2, -2);
  // A layer whose memory cannot be had is not added and gives 0.
  EXPECT_EQ(CreateLayer(id, 0, 5, 0, 0, 0, 0), 0);
  // At 4 bytes a pixel this row would take 2,400,000,000 bytes, more than a signed 32-bit number
  // holds.
  EXPECT_EQ(CreateLayer(id, 600000000, 1, 0, 0, 0, 0), 0);  // row too long
  EXPECT_EQ(img.layercount, 6);
  // The failed calls left layer 3 current, so the next layer goes in at 4.
  EXPECT_EQ(NewImageLayer(id), 4);
  EXPECT_EQ(Layer(img, 4).width, 10);
}

// Layer ids come from the program's generator, which start-up seeds from
// the clock: another seed gives other ids, the same seed the same ones.
TEST_F(Images, LayerIdsFollowTheSeededGenerator) {
  const int32_t id = CreateImage(4, 4, "p", 72.0f, 0, 1);
  // Each run adds three more layers to the same image, so equal ids also show that the layers
  // already there have no influence.
  auto idsfrom = [&](uint32_t seed) {
    randseed.store(seed);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
      ids.push_back(Layer(images[id], CreateLayer(id, 2, 2, 0, 0, 0, 0)).uniqueid);
    return ids;
  };
  const std::vector<int32_t> first = idsfrom(12345);
  EXPECT_EQ(idsfrom(12345), first);
  EXPECT_NE(idsfrom(987654321), first);
  EXPECT_NE(first[0], first[1]);
}

TEST_F(Images, SlotsAreHandedOutRoundRobin) {
  const int32_t a = CreateImage(2, 2, "a", 72.0f, 0, 1);
  const int32_t b = CreateImage(2, 2, "b", 72.0f, 0, 1);
  // The slot after a, or the first after the last one (earlier tests of
  // the program decide where the hand-out stands).
  if (a < maximages) EXPECT_EQ(b, a + 1);
  else EXPECT_LT(b, a);
  DestroyImage(b);
  const int32_t c = CreateImage(2, 2, "c", 72.0f, 0, 1);
  if (b < maximages) {
    EXPECT_EQ(c, b + 1);  // the freed id waits for the wrap
  }
  // Counted after b was freed and c made, so the loop below must succeed exactly this many times
  // before it gets 0.
  size_t free = 0;
  for (int32_t id = 1; id <= maximages; ++id) free += !images[id].inuse;
  std::vector<int32_t> ids;
  for (;;) {
    const int32_t id = CreateImage(2, 2, "x", 72.0f, 0, 1);
    if (id == 0) break;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.size(), free);  // b's slot too, after the wrap
  EXPECT_EQ(CreateImage(2, 2, "y", 72.0f, 0, 1), 0);
}

// At namespace scope because the destroyer is a lambda without captures, which could not reach a
// local counter.
int destroyercalls = 0;

TEST_F(Images, DestroyFreesEverythingTheImageOwns) {
  const int32_t id = CreateImage(64, 64, "full", 72.0f, 1, 1);
  timage& img = images[id];
  CreateLayer(id, 32, 32, 1, 2, 3, 0);
  // Taken only after the last layer is created, since adding a layer can move the array and leave
  // the reference dangling.
  tlayer& l = Layer(img, 2);
  l.maskpresent = 1;
  ASSERT_EQ(AllocateMemory(l.mask, 32 * 32, 32), 1);
  std::vector<uint8_t> row(64 * 4, 9);
  LayerRowPut(id, 2, 0, 20, 63, row.data());
  destroyercalls = 0;
  l.effectcount = 2;
  MemAlloc(l.effects, 2 * sizeof(tliveeffect));
  // Clearing makes the fields not set below zero, so destruction does not meet stray pointers in
  // them.
  std::memset(l.effects, 0, 2 * sizeof(tliveeffect));
  for (int k = 0; k < 2; ++k) {
    l.effects[k].destroyer = [](int32_t, int32_t, int32_t) { ++destroyercalls; };
    MemAlloc(l.effects[k].parameters, 16);
    MemAlloc(l.effects[k].buffer, 8);
  }
  MemAlloc(l.thumbnail, 100);
  img.hasselection = 1;
  img.selwidth = img.selheight = 64;
  ASSERT_EQ(AllocateMemory(img.selection, 64 * 64, 64), 1);
  // The previous selection lives outside the image record, in a table under the same id, and
  // destruction has to clear it as well.
  previousselections[id].valid = 1;
  ASSERT_EQ(AllocateMemory(previousselections[id].mask, 64 * 64, 64), 1);
  ASSERT_EQ(AllocateMemory(img.preview, 64 * 64 * 4, 256), 1);
  img.flattened = img.layers[0].pixels;  // shared with layer 1: freed once
  img.guidecount = 1;
  MemAlloc(img.guides, sizeof(tguide));
  img.mapcount = 1;
  MemAlloc(img.maps, sizeof(tmap));
  MemAlloc(img.maps[0].points, 16);
  MemAlloc(img.maps[0].properties, 256);
  img.slicecount = 1;
  MemAlloc(img.slices, sizeof(tslice));
  std::memset(img.slices, 0, sizeof(tslice));
  MemAlloc(img.slices[0].texts, 256);
  MemAlloc(img.slices[0].list1, 8);
  MemAlloc(img.slices[0].settings.params, TOBRA_MAXPARAMS * sizeof(tparameter));
  std::memset(img.slices[0].settings.params, 0, TOBRA_MAXPARAMS * sizeof(tparameter));
  // Only slot 3 holds values and the slots before it are empty, so a release that stopped at the
  // first empty slot would miss this buffer.
  MemAlloc(img.slices[0].settings.params[3].values, TOBRA_MAXVALUES * sizeof(tvalue));
  img.notecount = 1;
  MemAlloc(img.notes, sizeof(tnote));
  MemAlloc(img.notes[0].text, 10);
  MemAlloc(img.notes[0].extra, 10);
  MemAlloc(img.exif, sizeof(texif));
  std::memset(img.exif, 0, sizeof(texif));
  MemAlloc(img.exif->tags, sizeof(texiftag));
  MemAlloc(img.exif->block, 64);
  MemAlloc(l.textobject, sizeof(ttextdata));
  std::memset(l.textobject, 0, sizeof(ttextdata));
  l.textobject->fontcount = 1;
  MemAlloc(l.textobject->fonts, sizeof(tfontobj));
  MemAlloc(l.textobject->fonts[0].thumbnail, 704);
  MemAlloc(l.textobject->characters, 52);
  MemAlloc(img.profilename, 256);
  img.embeddedsize = 4;
  MemAlloc(img.embeddedprofile, 4);
  img.pathcount = 1;
  MemAlloc(img.paths, sizeof(tpath));
  img.paths[0].segmentcount = 1;
  MemAlloc(img.paths[0].segments, sizeof(tpathsegment));
  MemAlloc(img.paths[0].segments[0].points, 32);
  MemAlloc(img.histogram, sizeof(timghistogram));
  MemAlloc(img.histogram->channels, 1024);
  // Reset so that the 1 expected afterwards can only come from the destruction.
  layerpanelrefresh = 0;
  // Proves there was memory to give back, otherwise the zero checks after DestroyImage would show
  // nothing.
  EXPECT_GT(GetAllocatedMemory(), 0);
  DestroyImage(id);
  EXPECT_EQ(destroyercalls, 2);
  EXPECT_EQ(GetAllocatedMemory(), 0);
  EXPECT_EQ(memoryinuse.load(), 0);
  EXPECT_EQ(layerpanelrefresh.load(), 1);
  EXPECT_FALSE(previousselections[id].valid);
  EXPECT_EQ(renderareas[id].done, 1);
  // Leaks of the owned buffers are LeakSanitizer's to report.
}

// The generator's whole range: the 47-bit product is kept, so ids reach
// past 65535 up to 2147450879.
TEST_F(Images, NextRandomKeepsTheWholeProduct) {
  // Both values follow from the upper 16 bits of the next seed, times 32768, less 1: 1013904223
  // has 15470 there, and 15470 * 32768 - 1 = 506920959; 65535 gives 2147450879.
  struct Case {
    uint32_t seed, nextseed;
    int32_t value;
  } cases[] = {
      {0, 1013904223u, 506920959},
      {1491137001u, 0xFFFF1234u, 2147450879},  // upper half all ones: the top
  };
  for (const Case& c : cases) {
    randseed = c.seed;
    EXPECT_EQ(NextRandom(), c.value) << c.seed;
    // The call also stores the advanced seed, from which the next number is drawn.
    EXPECT_EQ(randseed.load(), c.nextseed);
  }
}

}  // namespace
}  // namespace tobra
