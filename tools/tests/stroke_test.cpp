// Strokes driven through the real event pump: pushed SDL mouse events under
// the dummy video driver, sampled by the stroke loop as a user's would be.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "system/config_keys.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "platform/screen/caspeno_screen.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/dabs.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Makes b the only brush, active, its mask built.
const tbrush& UseOnlyBrush(const tbrush& b) {
  // Brush numbers start at 1 while BrushTable starts at 0, so brush 1 is BrushTable[0]. The mask
  // is built after the copy goes in, so it belongs to the table's entry and not to b. The returned
  // reference holds until the table is next cleared or grown.
  BrushTable.clear();
  BrushTable.push_back(b);
  RebuildBrushMask(1);
  ActiveBrush = 1;
  return BrushTable[0];
}

// Events pushed by a test wait in SDL's queue. Press pumps its own two in, and whatever is pushed
// after it stays queued until clickedimage_brush samples it. A test therefore queues the whole
// drag with its release first and calls the tool last.
class Strokes : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    HistoryUnitInit();
    tbrush dot;
    dot.size = 1;
    // Spacing 3 leaves three pixels free between dabs, so they land 4 apart. With a brush one
    // pixel wide each dab shows as a single pixel.
    dot.spacing = 3;
    UseOnlyBrush(dot);
    BrushSpacing = 3;
    ActiveTool = toolbrush;
    SetPaintColorRGB(1, 0, 0, 0);
  }
  // Histories are erased while the inuse flags still tell which images exist, before the base
  // fixture takes its turn. Image ids run from 1 to maximages inclusive.
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    QuitVideo();  // as the program ends: SDL and what the screen unit holds of it
    ImageFixture::TearDown();
  }
  // A type other than motion is taken as a left button event, and anything but SDL_MOUSEBUTTONDOWN
  // counts as a release. Motion carries the left button as held, as in a drag.
  static void Push(uint8_t type, int32_t x, int32_t y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
      e.motion.state = SDL_BUTTON(1);
    } else {
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  }
  // Presses at (x, y) and pumps the press in, as the click dispatch finds it.
  static void Press(int32_t x, int32_t y) {
    // This motion is built by hand because Push would mark the button as held, and here it is not
    // down yet. It goes ahead of the press so that the pointer is already at (x, y) when the
    // button event arrives.
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = uint16_t(x), move.motion.y = uint16_t(y);
    SDL_PushEvent(&move);
    Push(SDL_MOUSEBUTTONDOWN, x, y);
    ProcessPendingMessages();
  }
  // Expects four bytes a pixel with the transparency last, and looks at the first colour byte and
  // the transparency. Bytes 8 and 11 both 0 give x = 2, while white opaque paper has 255 in byte 8
  // and is passed over.
  static std::vector<int32_t> BlackAt(const std::vector<uint8_t>& row) {
    std::vector<int32_t> xs;
    for (size_t x = 0; x < row.size() / 4; ++x)
      if (row[x * 4] == 0 && row[x * 4 + 3] == 0) xs.push_back(int32_t(x));
    return xs;
  }
};

TEST_F(Strokes, SpacingLaysDabsEveryFourthStepAndOneSnapshotIsTaken) {
  const int32_t id = Make(24, 10, 1, 1);
  Press(2, 5);
  Push(SDL_MOUSEMOTION, 14, 5);
  Push(SDL_MOUSEBUTTONUP, 14, 5);
  clickedimage_brush(id, 2, 5);
  // From 2 to 14 in steps of 4: 2, 6, 10, and 14, which is also the release point.
  EXPECT_EQ(BlackAt(Row(id, 5)), (std::vector<int32_t>{2, 6, 10, 14}));
  EXPECT_EQ(images[id].layercount, 1) << "the stroke layer is merged away";
  EXPECT_EQ(images[id].currentlayer, 1);
  EXPECT_EQ(histories[id].count, 1);
  // The stroke's global state has to be back at its idle values when the call returns, or the next
  // stroke would start from this one's.
  EXPECT_EQ(StrokeActive, 0);
  EXPECT_EQ(strokerecording, 0);
  EXPECT_EQ(selectionblend, 1);
}

TEST_F(Strokes, AClickWithoutMovementPaintsOneDab) {
  const int32_t id = Make(10, 10, 1, 1);
  Press(4, 4);
  Push(SDL_MOUSEBUTTONUP, 4, 4);
  clickedimage_brush(id, 4, 4);
  EXPECT_EQ(BlackAt(Row(id, 4)), (std::vector<int32_t>{4}));
  // The rows above and below stay clear, as the dot is one pixel high.
  for (int32_t y : {3, 5}) EXPECT_EQ(BlackAt(Row(id, y)), std::vector<int32_t>{}) << y;
}

TEST_F(Strokes, PressureGivesTheStrokeLayersOpacity) {
  const int32_t id = Make(10, 10, 1, 1);  // white, opaque
  BrushPressure = 50;
  Press(4, 4);
  Push(SDL_MOUSEBUTTONUP, 4, 4);
  clickedimage_brush(id, 4, 4);
  const auto row = Row(id, 4);
  // Black laid at transparency 127 over white: 255 - round(128 x 255 / 255).
  EXPECT_EQ(row[4 * 4], 127);
  EXPECT_EQ(row[4 * 4 + 3], 0);
  // SetUp above sets the brush, spacing, tool and colour but not the pressure, so the test puts it
  // back itself.
  BrushPressure = 100;
}

// The airbrush's flow is 32/255 of the mask per dab, and a press held still
// lays no dabs while only the timer ticks: three seconds of ticks and the
// release give the one dab of the release.
int32_t ticksleft = 0;
// Adds one event for each pump that waits; a pump that only polls gets none and uses up no tick.
// With ticksleft at 12, twelve waits bring ticks and the thirteenth brings the release, after
// which the hook removes itself so that no second release follows.
void TickThenRelease(bool waits) {
  if (!waits) return;
  SDL_Event e{};
  if (ticksleft > 0) {
    --ticksleft;
    e.type = usereventtick;
  } else {
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 4, e.button.y = 4;
    e.button.state = SDL_RELEASED;
    pumphook = nullptr;
  }
  SDL_PushEvent(&e);
}

TEST_F(Strokes, AnAirbrushHeldStillLaysOneDabOfItsFlow) {
  const int32_t id = Make(10, 10, 1, 1);  // white, opaque
  ActiveTool = toolairbrush;
  Press(4, 4);
  ticksleft = 12;  // 3 s of the 250 ms tick
  pumphook = TickThenRelease;
  clickedimage_brush(id, 4, 4);
  pumphook = nullptr;
  // Zero shows that the stroke loop took all the ticks before the release ended it.
  EXPECT_EQ(ticksleft, 0);
  // The exact value counts the dabs: one leaves 223, a second would bring it down to about 195.
  const auto row = Row(id, 4);
  // Black at round(255 x 32 / 255) = 32 over white.
  EXPECT_EQ(row[4 * 4], 255 - 32);
  EXPECT_EQ(row[3 * 4], 255);
}

TEST_F(Strokes, MaskTargetIsPaintedDirectlyAfterAWholeImageSnapshot) {
  const int32_t id = Make(8, 8, 1, 1);
  Select(id, 0);
  // Target 2 sends the paint to the selection, which has one byte a pixel, so the colour arrives
  // as the mean of its channels: 220 / 3 = 73 in whole numbers.
  images[id].edittarget = 2;
  SetPaintColorRGB(1, 200, 10, 10);
  Press(3, 3);
  Push(SDL_MOUSEBUTTONUP, 3, 3);
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(SelectionPixelGet(id, 3, 3), (200 + 10 + 10) / 3);
  EXPECT_EQ(histories[id].count, 1);
}

TEST_F(Strokes, RefusalsPaintNothing) {
  const int32_t id = Make(8, 8, 1, 1);
  images[id].layers[0].kind = 6;
  // Static, so that the lambda below can reach it without a capture.
  static std::string said;
  toolmessagehook = [](const std::string& text) { said = text; };
  // No mouse event is queued for either call, so a refusal has to return without waiting for a
  // release.
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(said,
            "Cannot use this tool on this layer because it's content is not directly editable.");
  // The layer is made editable again first, so that the second refusal can come from the empty
  // brush table alone.
  images[id].layers[0].kind = 1;
  BrushTable.clear();
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(said, "There are no brushes installed.");
  toolmessagehook = nullptr;
  EXPECT_TRUE(BlackAt(Row(id, 3)).empty());
}

TEST_F(Strokes, AStampStrokeCloningItsOwnLayersReadsOnlyTheCopyTakenAtItsStart) {
  const int32_t id = Make(24, 10, 1, 1);
  for (int32_t x = 0; x < 24; ++x) {
    // The red value tells which column a pixel was copied from: column 11 holds 110. The largest,
    // 23 x 10 = 230, still fits a byte.
    uint8_t p[4] = {uint8_t(x * 10), 50, 60, 0};
    LayerRowPut(id, 1, x, 5, x, p);
  }
  // The live merged image, were it read, would give red 255.
  static int32_t liveread = 0;
  liveread = 0;
  // Stands in for reading the merged image: it counts the reads and fills the buffer with 255, a
  // value the ramp does not hold.
  imagemergedreadhook = [](int32_t, int64_t, void* buffer, int64_t count) {
    ++liveread;
    std::memset(buffer, 255, size_t(count));
  };
  ActiveTool = toolstamp;
  CloneAllLayers = 1;
  CloneSourceState = 2;
  CloneSourceImage = id, CloneSourceLayer = 1;
  // An offset of 3 reads three pixels to the left of the dab. Dabs at 6, 10 and 14 take columns 3,
  // 7 and 11, hence 30 and 110 below.
  CloneOffsetX = 3, CloneOffsetY = 0;
  Press(6, 5);
  Push(SDL_MOUSEMOTION, 14, 5);
  Push(SDL_MOUSEBUTTONUP, 14, 5);
  clickedimage_brush(id, 6, 5);
  imagemergedreadhook = nullptr;
  EXPECT_EQ(liveread, 0) << "every dab read the copy";
  EXPECT_EQ(CloneMergedCopy, 0) << "released at the end";
  const std::vector<uint8_t> row = Row(id, 5);
  EXPECT_EQ(row[6 * 4], 30) << "the pixel 3 to the left";
  EXPECT_EQ(row[14 * 4], 110);
  CloneSourceState = CloneSourceImage = CloneSourceLayer = 0;
  CloneOffsetX = 0, CloneAllLayers = 0;
}

// Every pixel, mask and selection byte of an image, and its layer list.
std::vector<uint8_t> ImageBytes(int32_t id) {
  const timage& img = images[id];
  // The two counts lead the dump, so a stroke layer left behind or a changed current layer makes
  // two dumps differ as well.
  std::vector<uint8_t> all{uint8_t(img.layercount), uint8_t(img.currentlayer)};
  // Row ranges are inclusive, hence rowbytes - 1. Layer pixels take pixelsize bytes each, masks
  // and the selection one.
  auto take = [&all](int32_t handle, int32_t rowbytes, int32_t rows) {
    std::vector<uint8_t> row(static_cast<size_t>(rowbytes));
    for (int32_t y = 0; y < rows; ++y) {
      EXPECT_EQ(MemoryRowRead(0, y, rowbytes - 1, handle, row.data()), 1);
      all.insert(all.end(), row.begin(), row.end());
    }
  };
  for (int32_t k = 0; k < img.layercount; ++k) {
    const tlayer& l = img.layers[k];
    take(l.pixels, l.width * img.pixelsize, l.height);
    if (l.maskpresent) take(l.mask, l.width, l.height);
  }
  if (img.hasselection) take(img.selection, img.selwidth, img.selheight);
  return all;
}

// A ramp of bytes over a w x h memory block, each row its own.
void FillRamp(int32_t handle, int32_t w, int32_t h, int32_t step) {
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    // The product wraps at 256: with step 37, cell 7 gives 259, stored as 3. An odd step shares no
    // factor with 256, so the 120 cells of a 12 x 10 block all get different values.
    for (int32_t x = 0; x < w; ++x) row[size_t(x)] = uint8_t((y * w + x) * step);
    MemoryRowWrite(0, y, w - 1, handle, row.data());
  }
}

TEST_F(Strokes, UndoOfAStrokeRestoresEveryByteInEveryEditTarget) {
  for (int32_t target : {0, 1, 2}) {
    const int32_t id = Make(12, 10, 1, 1, 90, 160, 220, 0);
    timage& img = images[id];
    tlayer& l = img.layers[0];
    // A mask and a selection of every weight, so the merge mixes by them.
    ASSERT_EQ(AllocateMemory(l.mask, 120, 12), 1);
    ASSERT_EQ(AllocateMemory(img.selection, 120, 12), 1);
    FillRamp(l.mask, 12, 10, 37);
    FillRamp(img.selection, 12, 10, 251);
    l.maskpresent = l.maskenabled = 1;
    // ImageBytes takes the selection's size from these fields, so they must match the 120 bytes
    // allocated above.
    img.hasselection = 1, img.selwidth = 12, img.selheight = 10;
    img.edittarget = target;
    // Taken once the mask, selection and target are in place, so the stroke is the one change
    // between the two dumps.
    const std::vector<uint8_t> before = ImageBytes(id);
    Press(1, 2);
    Push(SDL_MOUSEMOTION, 10, 7);
    Push(SDL_MOUSEBUTTONUP, 10, 7);
    clickedimage_brush(id, 1, 2);
    ASSERT_EQ(histories[id].count, 1) << target;
    // Without this check a stroke that did nothing would pass the undo comparison below.
    EXPECT_NE(ImageBytes(id), before) << "the stroke painted nothing, target " << target;
    UndoLastStep(id);
    EXPECT_EQ(histories[id].count, 0) << target;
    EXPECT_EQ(ImageBytes(id), before) << "target " << target;
    EraseHistory(id);
    DestroyImage(id);
  }
}

// transparency is the byte offset of the transparency within a pixel, which follows the colour
// channels: three channels of 2 bytes put it at 6, four of 1 byte at 4.
struct tdabcase {
  const char* name;
  int32_t mode, channelsize, transparency;
};

// Calls the dab procedures directly, with no events or stroke loop, so the tests set PaintImage
// and the previous dab point themselves.
class DabsInEveryLayout : public toolstest::ImageFixture,
                          public ::testing::WithParamInterface<tdabcase> {};

TEST_P(DabsInEveryLayout, FullMaskGivesTheColourOpaqueAndTheAirbrushAFraction) {
  const tdabcase c = GetParam();
  const int32_t id = Make(5, 5, c.mode, c.channelsize, 0, 0, 0, 255);
  tbrush b;
  b.size = 3;
  b.shape = brushshaperectangle;
  UseOnlyBrush(b);
  SetPaintColorRGB(1, 255, 128, 0);
  tdabproc dab = nullptr;
  SetupBrushDab(dab);
  PaintImage = id;
  // Clears the remembered point, since a dab at the same point as the last one is skipped.
  PrevDabX = PrevDabY = nodab;
  dab(2, 2);
  const int32_t ps = images[id].pixelsize;
  auto row = Row(id, 2);
  EXPECT_EQ(row[2 * ps + c.transparency], 0);
  EXPECT_EQ(row[4 * ps + c.transparency], 255) << "outside the 3 x 3 brush";
  dab(2, 2);  // a repeated point is skipped
  SetupAirbrushDab(dab);
  // The brush at (2, 2) covered rows 1 to 3 and this dab covers rows 2 to 4. Row 4 thus holds the
  // airbrush's paint alone, over full transparency: 255 - 32 = 223.
  dab(2, 3);  // the airbrush below: only 32/255 of the paint
  row = Row(id, 4);
  EXPECT_EQ(row[2 * ps + c.transparency], 255 - 32);
  BrushTable.clear();
}

// A soft round brush (every mask pixel a partial mix) laid over a layer of
// mixed pixels, part of it off the layer's left edge, in every layout: the
// layer ends as the pixel rule applied to each pixel the mask reaches.
TEST_P(DabsInEveryLayout, SoftDabMatchesThePixelRule) {
  const tdabcase c = GetParam();
  constexpr int32_t side = 160;
  const int32_t id = Make(side, side, c.mode, c.channelsize);
  const int32_t li = PixelLayoutIndex(c.mode, c.channelsize);
  const tpixellayout& lay = pixellayouts[li];
  std::vector<uint8_t> line(static_cast<size_t>(side) * lay.pixelsize);
  for (int32_t y = 0; y < side; ++y) {
    std::fill(line.begin(), line.end(), uint8_t(0));
    for (int32_t x = 0; x < side; ++x) {
      uint8_t* p = &line[static_cast<size_t>(x) * lay.pixelsize];
      for (int32_t k = 0; k < lay.colours; ++k) {
        const uint8_t v = static_cast<uint8_t>(x * 7 + y * 13 + k * 29);
        if (li == layouthdr) {
          const float f = v / 255.0f;
          std::memcpy(p + 4 * k, &f, 4);
        } else {
          // The two bytes of a 16-bit channel differ in their lowest bit, for example 20 and 21,
          // so handling one byte in place of the other shows.
          for (int32_t b = 0; b < lay.channelsize; ++b) p[k * lay.channelsize + b] = v ^ uint8_t(b);
        }
      }
      // Every ninth column gets a varying transparency and the rest are opaque, so the mix is
      // tried over both.
      p[lay.transparency] = x % 9 == 0 ? static_cast<uint8_t>(x * 37 + y) : 0;
    }
    LayerRowPut(id, 1, 0, y, side - 1, line.data());
  }
  tbrush b;
  b.size = 100;
  b.hardness = 0;
  const tbrush& brush = UseOnlyBrush(b);
  SetPaintColorRGB(1, 255, 128, 0);
  tdabproc dab = nullptr;
  SetupBrushDab(dab);
  // The expected colour for rgb8 and hdr below holds these numbers and not the 255, 128, 0 set
  // before, so those dabs have to take the colour from the globals as they paint.
  PaintColorRGB[0] = 200, PaintColorRGB[1] = 90, PaintColorRGB[2] = 30;
  PaintColorHDR[0] = 0.75f, PaintColorHDR[1] = 0.25f, PaintColorHDR[2] = 1.5f;
  coloruniv colour{};
  if (li == layoutrgb8) {
    colour.ch8[0] = 200, colour.ch8[1] = 90, colour.ch8[2] = 30;
  } else if (li == layouthdr) {
    colour.rgbf.red = 0.75f, colour.rgbf.green = 0.25f, colour.rgbf.blue = 1.5f;
  } else {
    GetPaintColorPixel(1, c.mode, c.channelsize, colour);
  }
  // The top left corner of the mask on the layer. A mask 100 wide gives x0 = 40 - 50 = -10, so its
  // first ten columns fall off the layer.
  const int32_t cx = 40, cy = 80, x0 = cx - brush.width / 2, y0 = cy - brush.height / 2;
  ASSERT_LT(x0, 0) << "the dab should reach past the left edge";
  std::vector<std::vector<uint8_t>> want;
  int32_t partial = 0;
  for (int32_t y = 0; y < side; ++y) {
    // Starts from the row as it is before the dab, so this loop must run before dab is called.
    want.push_back(Row(id, y));
    for (int32_t x = 0; x < side; ++x) {
      const int32_t i = y - y0, j = x - x0;
      if (i < 0 || i >= brush.height || j < 0 || j >= brush.width) continue;
      const int32_t m = brush.mask[static_cast<size_t>(i) * brush.width + j];
      if (m <= 0) continue;
      partial += m < 255;
      // The pixel rule takes the paint's transparency, the reverse of the mask weight: 255 in the
      // mask becomes 0, full paint.
      paintpixels[li](&want.back()[static_cast<size_t>(x) * lay.pixelsize], colour,
                      static_cast<uint8_t>(255 - m));
    }
  }
  // Makes sure that the comparison rests on many mixed pixels and not just on full or empty ones.
  EXPECT_GT(partial, 5000);
  PaintImage = id;
  PrevDabX = PrevDabY = nodab;
  dab(cx, cy);
  // Whole rows are compared, so paint outside the mask's reach fails too.
  for (int32_t y = 0; y < side; ++y) ASSERT_EQ(Row(id, y), want[y]) << "row " << y;
  BrushTable.clear();
}

// The last argument names each case after its layout; googletest wants such names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, DabsInEveryLayout,
                         ::testing::Values(tdabcase{"rgb8", 1, 1, 3}, tdabcase{"lab8", 2, 1, 3},
                                           tdabcase{"cmyk8", 3, 1, 4}, tdabcase{"grey8", 4, 1, 1},
                                           tdabcase{"rgb16", 1, 2, 6}, tdabcase{"lab16", 2, 2, 6},
                                           tdabcase{"cmyk16", 3, 2, 8}, tdabcase{"grey16", 4, 2, 2},
                                           tdabcase{"hdr", 5, 4, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tobra
