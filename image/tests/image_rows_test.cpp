// Layer row access in all nine pixel layouts: clipping, edit targets, the
// selection, the active channel, the transparency lock and the fade.
#include <cstring>
#include <vector>

#include "image/image.h"
#include "image/memory.h"
#include "image/tests/memory_support.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

struct tlayoutcase {
  const char* name;
  int32_t mode, channelsize, pixelsize, transparency, colours;
};

// The transparency byte sits at 3, 4, 1, 6, 8, 2 and 12 by layout.
const tlayoutcase layouts[] = {
    {"RGB", 1, 1, 4, 3, 3},   {"RGB16", 1, 2, 8, 6, 3},  {"Lab", 2, 1, 4, 3, 3},
    {"Lab16", 2, 2, 8, 6, 3}, {"CMYK", 3, 1, 8, 4, 4},   {"CMYK16", 3, 2, 16, 8, 4},
    {"grey", 4, 1, 2, 1, 1},  {"grey16", 4, 2, 4, 2, 1}, {"HDR", 5, 4, 16, 12, 3},
};

class LayerRows : public testsupport::MemoryStoreFixture {
 protected:
  void SetUp() override {
    MemoryStoreFixture::SetUp();
    InitBlendTables();
    PrecalcMulTables();
    ImageUnitInit();
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) DestroyImage(id);
    selectionblend = 1;
    softselectionshift = 1;
    EXPECT_EQ(GetAllocatedMemory(), 0);
    MemoryStoreFixture::TearDown();
  }

  // An image of the layout with one opaque white 8 x 4 layer at (2, 1).
  int32_t Make(const tlayoutcase& c, int32_t width = 12, int32_t height = 6) {
    const int32_t id = CreateImage(width, height, c.name, 72.0f, 0, c.mode);
    timage& img = images[id];
    img.channelsize = c.channelsize;
    img.pixelsize = (img.channels + img.pixelpad) * c.channelsize;
    EXPECT_EQ(img.pixelsize, c.pixelsize);
    EXPECT_EQ(CreateLayer(id, 8, 4, 255, 255, 255, 0), 1);
    Layer(img, 1).x = 2;
    Layer(img, 1).y = 1;
    return id;
  }

  void Select(int32_t id, uint8_t value) {
    timage& img = images[id];
    img.hasselection = 1;
    img.selx = 0;
    img.sely = 0;
    img.selwidth = img.width;
    img.selheight = img.height;
    ASSERT_EQ(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width), 1);
    SetMemoryPattern(img.selection, &value, 1);
  }

  std::vector<uint8_t> Row(int32_t id, int32_t x1, int32_t y, int32_t x2) {
    std::vector<uint8_t> row(size_t(x2 - x1 + 1) * images[id].pixelsize, 0xCD);
    LayerRowGet(id, 1, x1, y, x2, row.data());
    return row;
  }
  void Put(int32_t id, int32_t x1, int32_t y, int32_t x2, uint8_t byte) {
    std::vector<uint8_t> row(size_t(x2 - x1 + 1) * images[id].pixelsize, byte);
    LayerRowPut(id, 1, x1, y, x2, row.data());
  }
};

TEST_F(LayerRows, ReadsOutsideTheLayerAreTransparent) {
  for (const auto& c : layouts) {
    const int32_t id = Make(c);
    const int32_t ps = c.pixelsize;
    Put(id, 2, 2, 9, 0x11);
    std::vector<uint8_t> row = Row(id, 0, 2, 11);  // 2 left, 8 inside, 2 right
    for (int32_t i = 0; i < 2 * ps; ++i) ASSERT_EQ(row[i], 255) << c.name;
    for (int32_t i = 2 * ps; i < 10 * ps; ++i) ASSERT_EQ(row[i], 0x11) << c.name;
    for (int32_t i = 10 * ps; i < 12 * ps; ++i) ASSERT_EQ(row[i], 255) << c.name;
    for (uint8_t b : Row(id, 0, 0, 11)) ASSERT_EQ(b, 255) << c.name;  // row above the layer
    // Writes outside are dropped, a row of a missing layer reads 255.
    Put(id, 10, 2, 11, 0x22);
    Put(id, 0, 5, 11, 0x22);
    row = Row(id, 9, 2, 9);
    EXPECT_EQ(row[0], 0x11) << c.name;
    std::vector<uint8_t> missing(size_t(ps) * 2, 0);
    LayerRowGet(id, 2, 0, 0, 1, missing.data());
    EXPECT_EQ(missing, std::vector<uint8_t>(size_t(ps) * 2, 255));
    images[id].edittarget = -1;
    Put(id, 2, 2, 9, 0x33);
    images[id].edittarget = 0;
    EXPECT_EQ(Row(id, 5, 2, 5)[0], 0x11) << c.name;
    DestroyImage(id);
  }
}

TEST_F(LayerRows, SidesPastTheSystemsLimitAreRefused) {
  struct tsize {
    int32_t w, h;
    bool made;
  } sizes[] = {{16000, 1, true},      {1, 16000, true}, {16001, 1, false}, {1, 16001, false},
               {268435457, 1, false}, {0, 5, false},    {5, -1, false}};
  for (const tsize& s : sizes) {
    const int32_t id = CreateImage(s.w, s.h, "size", 72.0f, 2, 1);
    EXPECT_EQ(id != 0, s.made) << s.w << "x" << s.h;
    if (id != 0) DestroyImage(id);
  }
  const int32_t id = CreateImage(10, 10, "layers", 72.0f, 0, 1);
  ASSERT_NE(id, 0);
  EXPECT_EQ(CreateLayer(id, 16001, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(CreateLayer(id, 1, 16001, 0, 0, 0, 0), 0);
  EXPECT_EQ(CreateLayer(id, 268435457, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(images[id].layercount, 0);
  EXPECT_EQ(CreateLayer(id, 16000, 2, 0, 0, 0, 0), 1);
  DestroyImage(id);
}

// A layer or a selection placed near the 32-bit limits: spans are clipped
// in 64 bits and never wrap onto it (the sanitizers would stop a wrap).
TEST_F(LayerRows, OffsetsNearTheLimitsNeverWrap) {
  const tlayoutcase& c = layouts[0];
  const int32_t low = INT32_MIN + 3, high = INT32_MAX - 9;
  struct tplace {
    int32_t x, y;
  } places[] = {{low, 0}, {0, low}, {high, 0}, {0, high}, {low, low}, {high, high}};
  for (const tplace& p : places) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    const int32_t id = Make(c);
    timage& img = images[id];
    Layer(img, 1).x = p.x;
    Layer(img, 1).y = p.y;
    ASSERT_EQ(AllocateMemory(Layer(img, 1).mask, 8 * 4, 8), 1);
    Layer(img, 1).maskpresent = 1;
    Select(id, 255);
    img.selx = p.x;
    img.sely = p.y;
    // Spans of the image's own area miss the layer, the mask and the
    // selection: reads give the outside values, writes change nothing.
    Put(id, 0, 1, 11, 0x44);
    for (uint8_t b : Row(id, 0, 1, 11)) ASSERT_EQ(b, 255);
    std::vector<uint8_t> bytes(12, 7);
    LayerMaskRowPut(id, 1, 0, 1, 11, bytes.data());
    LayerMaskRowGet(id, 1, 0, 1, 11, bytes.data());
    EXPECT_EQ(bytes, std::vector<uint8_t>(12, 255));
    SelectionRowGet(id, 0, 1, 11, bytes.data());
    EXPECT_EQ(bytes, std::vector<uint8_t>(12, 0));
    coloruniv colour{};
    TargetPixelPut(id, 1, 3, 2, colour);
    LayerPixelGet(id, 1, 3, 2, colour);
    // At the layer's own place the row reads and writes as anywhere.
    const int32_t y = p.y == 0 ? 1 : p.y + 1;
    const int32_t x1 = p.x == 0 ? 0 : p.x, x2 = x1 + 7;
    img.hasselection = 0;
    Put(id, x1, y, x2, 0x55);
    for (uint8_t b : Row(id, x1 + 2, y, x2)) ASSERT_EQ(b, 0x55);
    img.hasselection = 1;  // so that the image frees it
    DestroyImage(id);
  }
}

TEST_F(LayerRows, ActiveChannelAndTransparencyLockUseTheLayoutsOffsets) {
  for (const auto& c : layouts) {
    for (int32_t channel = 0; channel <= c.colours; ++channel) {
      for (bool lock : {false, true}) {
        const int32_t id = Make(c);
        Put(id, 2, 3, 9, 0x11);
        images[id].activechannel = channel;
        if (lock) Layer(images[id], 1).flags |= layerlocktransparency;
        Put(id, 2, 3, 9, 0x22);
        // The pixel row writer ignores the active channel.
        std::vector<uint8_t> plain(size_t(c.pixelsize), 0x44);
        LayerPixelRowPut(id, 1, 9, 3, 9, plain.data());
        EXPECT_EQ(images[id].activechannel, channel);
        const std::vector<uint8_t> row = Row(id, 2, 3, 9);
        for (int32_t px = 0; px < 7; ++px)
          for (int32_t b = 0; b < c.pixelsize; ++b) {
            const int32_t ch = b / c.channelsize;
            uint8_t want = 0x22;
            if (channel != 0 && b < c.colours * c.channelsize && ch != channel - 1) want = 0x11;
            if (lock && b == c.transparency) want = 0x11;
            ASSERT_EQ(row[size_t(px) * c.pixelsize + b], want)
                << c.name << " channel " << channel << " lock " << lock << " byte " << b;
          }
        const uint8_t last = row[size_t(7) * c.pixelsize + c.transparency];
        EXPECT_EQ(last, lock ? 0x11 : 0x44) << c.name;
        DestroyImage(id);
      }
    }
  }
}

TEST_F(LayerRows, SelectionDecidesPerPixelInEveryLayout) {
  for (const auto& c : layouts) {
    // Unselected: the old pixel stays. Fully selected: the new one as given,
    // as with no selection, a fully or half transparent one too (never laid
    // over the old one).
    for (uint8_t s : {uint8_t(0), uint8_t(255)}) {
      for (uint8_t t : {uint8_t(255), uint8_t(128)}) {
        const int32_t id = Make(c);
        Put(id, 2, 2, 9, 0x11);
        Select(id, s);
        std::vector<uint8_t> row(size_t(8) * c.pixelsize, 0x22);
        for (int32_t px = 0; px < 8; ++px) row[size_t(px) * c.pixelsize + c.transparency] = t;
        const std::vector<uint8_t> given = row;
        LayerRowPut(id, 1, 2, 2, 9, row.data());
        const std::vector<uint8_t> back = Row(id, 2, 2, 9);
        if (s == 0) EXPECT_EQ(back, std::vector<uint8_t>(back.size(), 0x11)) << c.name;
        else EXPECT_EQ(back, given) << c.name << " transparency " << int(t);
        DestroyImage(id);
      }
    }
    // Half selected, opaque white over opaque black: half way, opaque.
    const int32_t id = Make(c);
    std::vector<uint8_t> black(size_t(8) * c.pixelsize), white(size_t(8) * c.pixelsize);
    for (int32_t px = 0; px < 8; ++px) {
      GreyToPixel(images[id], 0, black.data() + size_t(px) * c.pixelsize);
      GreyToPixel(images[id], 255, white.data() + size_t(px) * c.pixelsize);
    }
    LayerRowPut(id, 1, 2, 2, 9, black.data());
    Select(id, 128);
    LayerRowPut(id, 1, 2, 2, 9, white.data());
    const std::vector<uint8_t> back = Row(id, 2, 2, 9);
    const int32_t grey = PixelToGrey(images[id], back.data());
    EXPECT_NEAR(grey, 128, 1) << c.name;
    EXPECT_EQ(back[c.transparency], 0) << c.name;
    DestroyImage(id);
  }
}

TEST_F(LayerRows, HalfSelectedRgbBlendsByTheTable) {
  const int32_t id = Make(layouts[0]);
  uint8_t old[4] = {10, 200, 90, 0};
  LayerRowPut(id, 1, 4, 2, 4, old);
  Select(id, 128);
  uint8_t fresh[4] = {250, 20, 91, 0};
  LayerRowPut(id, 1, 4, 2, 4, fresh);
  const std::vector<uint8_t> back = Row(id, 4, 2, 4);
  // old + round(128 (new - old) / 255): effective transparency 127.
  EXPECT_EQ(back, (std::vector<uint8_t>{130, 110, 91, 0}));
  // With the blend switch off (a brush stroke) the selection only protects.
  selectionblend = 0;
  LayerRowPut(id, 1, 4, 2, 4, old);
  EXPECT_EQ(Row(id, 4, 2, 4), (std::vector<uint8_t>{10, 200, 90, 0}));
}

TEST_F(LayerRows, MaskAndSelectionTargetsAsGreyPixels) {
  for (const auto& c : layouts) {
    const int32_t id = Make(c);
    timage& img = images[id];
    tlayer& l = Layer(img, 1);
    l.maskpresent = 1;
    ASSERT_EQ(AllocateMemory(l.mask, 8 * 4, 8), 1);
    const uint8_t full = 255;
    SetMemoryPattern(l.mask, &full, 1);
    img.edittarget = 1;
    std::vector<uint8_t> row(size_t(8) * c.pixelsize);
    for (int32_t px = 0; px < 8; ++px)
      GreyToPixel(img, uint8_t(px * 30), row.data() + size_t(px) * c.pixelsize);
    LayerRowPut(id, 1, 2, 2, 9, row.data());
    uint8_t mask[8];
    LayerMaskRowGet(id, 1, 2, 2, 9, mask);
    for (int32_t px = 0; px < 8; ++px) EXPECT_EQ(mask[px], px * 30) << c.name;
    // Read back through the target: grey pixels in the layout, opaque.
    std::vector<uint8_t> back = Row(id, 2, 2, 9);
    for (int32_t px = 0; px < 8; ++px) {
      EXPECT_EQ(PixelToGrey(img, back.data() + size_t(px) * c.pixelsize), px * 30) << c.name;
      EXPECT_EQ(back[size_t(px) * c.pixelsize + c.transparency], 0) << c.name;
    }
    // The layer's pixels were not touched.
    img.edittarget = 0;
    EXPECT_EQ(PixelToGrey(img, Row(id, 3, 2, 3).data()), 255) << c.name;

    // Selection target: a 4 x 2 selection at (4, 2). Inside the selection
    // rectangle its bytes, outside grey 0 in rows, (255, 255, 255) in pixels.
    img.hasselection = 1;
    img.selx = 4, img.sely = 2, img.selwidth = 4, img.selheight = 2;
    ASSERT_EQ(AllocateMemory(img.selection, 8, 4), 1);
    img.edittarget = 2;
    LayerRowPut(id, 1, 2, 2, 9, row.data());
    uint8_t sel[8];
    SelectionRowGet(id, 2, 2, 9, sel);
    EXPECT_EQ(std::vector<uint8_t>(sel, sel + 8),
              (std::vector<uint8_t>{0, 0, 60, 90, 120, 150, 0, 0}));
    back = Row(id, 2, 2, 9);
    EXPECT_EQ(PixelToGrey(img, back.data()), 0) << c.name;
    EXPECT_EQ(PixelToGrey(img, back.data() + size_t(3) * c.pixelsize), 90) << c.name;
    coloruniv px{};
    LayerPixelGet(id, 1, 0, 0, px);
    EXPECT_EQ(PixelToGrey(img, px.ch8), 255) << c.name;
    LayerPixelGet(id, 1, 5, 2, px);
    EXPECT_EQ(PixelToGrey(img, px.ch8), 90) << c.name;
    DestroyImage(id);
  }
}

TEST_F(LayerRows, SinglePixels) {
  const int32_t id = Make(layouts[0]);
  timage& img = images[id];
  const coloruniv red = [] {
    coloruniv c{};
    c.rgb8 = {200, 0, 0, 0};
    return c;
  }();
  TargetPixelPut(id, 1, 2, 1, red);  // the layer's top-left pixel
  coloruniv got{};
  LayerPixelGet(id, 1, 2, 1, got);
  EXPECT_EQ(got.rgb8.red, 200);
  LayerPixelGet(id, 1, 0, 0, got);  // outside: background colour, transparent
  EXPECT_EQ(got.rgb8.red, 255);
  EXPECT_EQ(got.rgb8.transparency, 255);
  Layer(img, 1).flags |= layerlocktransparency;  // outside: the nearest edge pixel
  LayerPixelGet(id, 1, 0, 0, got);
  EXPECT_EQ(got.rgb8.red, 200);
  EXPECT_EQ(got.rgb8.transparency, 0);
  // Half selected with the soft shift of a brush stroke: 128 >> 3 = 16.
  Layer(img, 1).flags = 1;
  Select(id, 128);
  softselectionshift = 3;
  coloruniv white{};
  white.rgb8 = {255, 255, 255, 0};
  TargetPixelPut(id, 1, 2, 1, white);
  LayerPixelGetPlain(id, 1, 2, 1, got);
  EXPECT_EQ(got.rgb8.red, 200 + (16 * 55 + 127) / 255);
  EXPECT_EQ(got.rgb8.green, (16 * 255 + 127) / 255);
  uint8_t m = 0;
  LayerMaskPixelGet(id, 1, 3, 3, m);
  EXPECT_EQ(m, 255);  // no mask memory: reading handle 0 leaves 255
}

TEST_F(LayerRows, FadedWriterInEveryLayout) {
  for (const auto& c : layouts) {
    const int32_t id = Make(c);
    timage& img = images[id];
    std::vector<uint8_t> black(size_t(8) * c.pixelsize), white(size_t(8) * c.pixelsize);
    for (int32_t px = 0; px < 8; ++px) {
      GreyToPixel(img, 0, black.data() + size_t(px) * c.pixelsize);
      GreyToPixel(img, 255, white.data() + size_t(px) * c.pixelsize);
      white[size_t(px) * c.pixelsize + c.transparency] = 200;  // not used by the fade
    }
    LayerRowPut(id, 1, 2, 2, 9, black.data());
    fadeweights[id] = 255 - 191;  // 75 percent opacity
    LayerRowPutFaded(id, 1, 2, 2, 9, white.data());
    std::vector<uint8_t> back = Row(id, 2, 2, 9);
    EXPECT_NEAR(PixelToGrey(img, back.data()), 191, 1) << c.name;
    EXPECT_EQ(back[c.transparency], 0) << c.name;
    // The active channel holds for the faded writer too (grey: channel 2
    // does not exist, so nothing changes).
    img.activechannel = 2;
    LayerRowPut(id, 1, 2, 3, 9, black.data());
    LayerRowPutFaded(id, 1, 2, 3, 9, white.data());
    back = Row(id, 2, 3, 9);
    for (int32_t b = 0; b < c.colours * c.channelsize; ++b) {
      if (b / c.channelsize != 1) { EXPECT_EQ(back[b], black[b]) << c.name << " byte " << b; }
    }
    DestroyImage(id);
  }
}

TEST_F(LayerRows, RectangleFillAtOpacityAndFromThePattern) {
  const int32_t id = Make(layouts[0]);
  Put(id, 2, 1, 9, 0);
  for (int32_t y = 1; y <= 4; ++y) {
    std::vector<uint8_t> black(8 * 4, 0);
    LayerRowPut(id, 1, 2, y, 9, black.data());
  }
  coloruniv white{};
  white.rgb8 = {255, 255, 255, 0};
  FillRectWithColorSource(id, 1, 3, 1, 4, 1, white, 100);
  EXPECT_EQ(Row(id, 3, 1, 3), (std::vector<uint8_t>{255, 255, 255, 0}));
  // 50 percent: t = 128, since 50 x 2.55 lies just below 127.5.
  FillRectWithColorSource(id, 1, 3, 2, 3, 2, white, 50);
  EXPECT_EQ(Row(id, 3, 2, 3), (std::vector<uint8_t>{127, 127, 127, 0}));
  ColorSource = 2;
  patternpixelhook = [](int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(x * 10), g = uint8_t(y * 10), b = 7;
    return true;
  };
  FillRectWithColorSource(id, 1, 5, 3, 6, 3, white, 100);
  EXPECT_EQ(Row(id, 5, 3, 6), (std::vector<uint8_t>{50, 30, 7, 0, 60, 30, 7, 0}));
  ColorSource = 1;
  patternpixelhook = nullptr;
}

// Every row of a fill is mixed with its own old pixels: under a half
// selection each of four rows over black is the same grey, and under a
// selection box that starts below the fill's top the rows above it keep
// their pixels and the rows inside take the colour.
TEST_F(LayerRows, EveryRowOfARectangleFillIsMixedByItsOwnSelection) {
  coloruniv white{};
  white.rgb8 = {255, 255, 255, 0};
  for (const bool half : {true, false}) {
    const int32_t id = Make(layouts[0]);
    for (int32_t y = 1; y <= 4; ++y) {
      std::vector<uint8_t> grey(8 * 4, y == 1 ? 60 : 0);
      for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 0;  // opaque
      LayerRowPut(id, 1, 2, y, 9, grey.data());
    }
    if (half) {
      Select(id, 128);
    } else {
      Select(id, 255);
      images[id].sely = 2, images[id].selheight = 4;
    }
    FillRectWithColorSource(id, 1, 3, 1, 6, 4, white, 100);
    for (int32_t y = 2; y <= 4; ++y)
      EXPECT_EQ(Row(id, 3, y, 6), Row(id, 3, 2, 6)) << "row " << y << " half " << half;
    // old + round(128 (new - old) / 255): 0 + 128, and 60 + 98.
    EXPECT_EQ(Row(id, 3, 2, 3)[0], half ? 128 : 255) << half;
    EXPECT_EQ(Row(id, 3, 1, 3)[0], half ? 158 : 60) << half;
    DestroyImage(id);
  }
}

TEST_F(LayerRows, FlattenedRowsComeFromTheComposite) {
  const int32_t id = Make(layouts[0], 4, 2);
  timage& img = images[id];
  ASSERT_EQ(AllocateMemory(img.flattened, 4 * 2 * 4, 16), 1);
  const uint8_t px[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  ASSERT_EQ(MemoryWrite(px, 16, img.flattened, 16), 1);  // row 1
  std::vector<uint8_t> row(6 * 4, 0);
  FlattenedRowGet(id, -1, 1, 4, row.data());
  EXPECT_EQ(row[3], 255);
  EXPECT_EQ(row[4], 1);
  EXPECT_EQ(row[16], 10);
  EXPECT_EQ(row[20], 255);
}

}  // namespace
}  // namespace tobra
