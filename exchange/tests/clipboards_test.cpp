// The clipboard buffers: the ring and its names, copy with the selection's
// weighting, cut, the paste forms into every layout with their undo step and
// warnings, and paste as a new image.
#include "exchange/clipboards.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/clipboard_system.h"
#include "exchange/clipboard_window.h"
#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/os_clipboard.h"
#include "platform/core/os_startup.h"
#include "platform/screen/os_events.h"
#include "plugins/colourpolicy.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

using testsupport::Pixel;
using testsupport::PreviewPixel;

struct tlayoutcase {
  int32_t mode, chsize;
};
constexpr tlayoutcase layouts[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                   {2, 2}, {3, 2}, {4, 2}, {5, 4}};

class ClipboardTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ClipboardsUnitInit();
    ClipboardSystemInit();
    ClipboardWindowInit();
    Clear();
    Clipboards = 10;
    messages.clear();
    clipboardmessagehook = [](const std::string& t) { messages.push_back(t); };
    active = 0;
    layersactiveimagehook = [] { return active; };
    SetPaintColorRGB(2, 200, 40, 90);
    keymodifiers = KMOD_NONE;
  }
  void TearDown() override {
    Clear();
    for (int32_t id : made) EraseHistory(id);
    clipboardmessagehook = nullptr;
    clipboardqueryhook = nullptr;
    layersactiveimagehook = nullptr;
    keymodifiers = KMOD_NONE;
    DocumentFixture::TearDown();
  }
  static void Clear() {
    while (ClipboardCount() > 0) DeleteClipboardBuffer(1);
    currentclipboard = 0;
    clipboardnamecounter = 0;
  }

  // An RGB image of w x h with one layer of the pixel.
  int32_t RgbImage(int32_t w, int32_t h, std::vector<uint8_t> pixel = {10, 20, 30, 0}) {
    const int32_t id = active = NewImage(w, h, 1);
    AddLayer(id, w, h, 0, 0, pixel);
    return id;
  }
  void Select(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y,
              const std::vector<uint8_t>& bytes) {
    timage& img = images[image];
    ASSERT_EQ(1, AllocateMemory(img.selection, int64_t(w) * h, w));
    img.hasselection = 1;
    img.selwidth = w, img.selheight = h, img.selx = x, img.sely = y;
    for (int32_t r = 0; r < h; ++r)
      ASSERT_EQ(1, MemoryRowWrite(0, r, w - 1, img.selection, bytes.data() + int64_t(r) * w));
  }
  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    LayerTargetRowGet(image, layer, editpixels, x, y, x, p.data());
    return p;
  }
  static std::vector<uint8_t> BufferPixel(const tclipboard& c, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(c.pixelsize));
    MemoryRead(c.handle, (int64_t(y) * c.width + x) * c.pixelsize, p.data(), c.pixelsize);
    return p;
  }
  // A current buffer of the kind holding the bytes (pixelsize each).
  static void MakeBuffer(int32_t kind, int32_t cs, int32_t ps, int32_t w, int32_t h,
                         const std::vector<uint8_t>& bytes, float dpi = 72.0f) {
    int32_t handle = 0;
    ASSERT_EQ(1, AllocateMemory(handle, int64_t(w) * h * ps, w * ps));
    for (int32_t y = 0; y < h; ++y)
      ASSERT_EQ(1, MemoryWrite(bytes.data() + size_t(y) * size_t(w * ps), w * ps, handle,
                               int64_t(y) * w * ps));
    const int32_t n = AddClipboardBuffer();
    tclipboard& c = clipboardlist[size_t(n - 1)];
    c.kind = kind, c.channelsize = cs, c.pixelsize = ps;
    c.width = w, c.height = h, c.handle = handle, c.resolution = dpi;
    std::strcpy(c.name, NameClipboardBuffer(n).c_str());
    currentclipboard = n;
  }

  static std::vector<std::string> messages;
  static int32_t active;
};
std::vector<std::string> ClipboardTest::messages;
int32_t ClipboardTest::active = 0;

// The ring: the limit (0 reads as 10), the oldest freed first, the newest
// current, the names running on.
TEST_F(ClipboardTest, RingKeepsTheNewestBuffers) {
  struct tcase {
    int32_t setting, copies, count, firstname;
  };
  const tcase cases[] = {{10, 11, 10, 2}, {0, 11, 10, 2}, {3, 5, 3, 3}, {10, 4, 4, 1}};
  for (const tcase& t : cases) {
    SCOPED_TRACE("Clipboards " + std::to_string(t.setting));
    Clear();
    Clipboards = t.setting;
    const int32_t id = RgbImage(4, 3);
    for (int32_t i = 0; i < t.copies; ++i) clipboard_copy(id, false, false);
    EXPECT_EQ(t.count, ClipboardCount());
    EXPECT_EQ(t.count, currentclipboard);
    EXPECT_STREQ(("untitled" + std::to_string(t.firstname)).c_str(), ClipboardBuffer(1)->name);
    EXPECT_STREQ(("untitled" + std::to_string(t.copies)).c_str(), ClipboardBuffer(t.count)->name);
  }
}

// A full ring whose next copy cannot have its memory keeps every buffer it
// had: nothing is freed before the new memory is in hand.
TEST_F(ClipboardTest, FailedCopyIntoAFullRingLosesNothing) {
  Clipboards = 2;
  const int32_t id = RgbImage(4, 3);
  clipboard_copy(id, false, false);
  clipboard_copy(id, false, false);
  const int32_t oldest = ClipboardBuffer(1)->handle;
  // Every handle of the store taken.
  std::vector<int32_t> taken;
  for (;;) {
    int32_t h = 0;
    if (AllocateMemory(h, 64, 64) != 1) break;
    taken.push_back(h);
  }
  clipboard_copy(id, false, false);
  for (int32_t& h : taken) DeallocateMemory(h);
  EXPECT_EQ(2, ClipboardCount());
  EXPECT_EQ(oldest, ClipboardBuffer(1)->handle);
  EXPECT_STREQ("untitled1", ClipboardBuffer(1)->name);
  EXPECT_EQ(2, currentclipboard);
}

TEST_F(ClipboardTest, DeletingMovesTheCurrentBufferDown) {
  const int32_t id = RgbImage(2, 2);
  for (int32_t i = 0; i < 3; ++i) clipboard_copy(id, false, false);
  DeleteClipboardBuffer(3);
  EXPECT_EQ(2, currentclipboard);
  EXPECT_STREQ("untitled2", ClipboardBuffer(2)->name);
  DeleteClipboardBuffer(1);
  EXPECT_STREQ("untitled2", ClipboardBuffer(1)->name);
  EXPECT_EQ(1, currentclipboard);
  DeleteClipboardBuffer(1);
  EXPECT_EQ(0, currentclipboard);
  EXPECT_EQ(0, ClipboardCount());
  DeleteClipboardBuffer(1);  // nothing there: nothing happens
}

// One counter over copies, imports and mask copies.
TEST_F(ClipboardTest, NamesShareOneCounter) {
  const int32_t id = RgbImage(3, 2);
  clipboard_copy(id, false, false);
  std::string dib(40 + 8, '\0');
  dib[0] = 40, dib[4] = 1, dib[8] = 2, dib[12] = 1, dib[14] = 24;
  ASSERT_TRUE(ClipboardOpen());
  ClipboardEmpty();
  const tglobalhandle h = AllocClipboardMemory(int32_t(dib.size()));
  std::memcpy(LockGlobalMemory(h), dib.data(), dib.size());
  UnlockGlobalMemory(h);
  ClipboardSetDib(h);
  ClipboardClose();
  ImportSystemClipboard();
  Layer(images[id], 1).mask = 0;
  ASSERT_EQ(1, AllocateMemory(Layer(images[id], 1).mask, 6, 3));
  Layer(images[id], 1).maskpresent = 1;
  images[id].edittarget = editmask;
  clipboard_copy(id, false, false);
  ASSERT_EQ(3, ClipboardCount());
  EXPECT_STREQ("untitled1", ClipboardBuffer(1)->name);
  EXPECT_STREQ("imported2", ClipboardBuffer(2)->name);
  EXPECT_STREQ("mask3", ClipboardBuffer(3)->name);
}

// Selection 128 over transparency 100 stores 177; unselected pixels of the
// extent are stored fully transparent; the cut on layer 2 leaves 228 and
// keeps the colour; the selection stays; the cut is one "cut" step.
TEST_F(ClipboardTest, CopyAndCutWeighTheSelection) {
  const int32_t id = active = NewImage(4, 2, 1);
  AddLayer(id, 4, 2, 0, 0, {1, 2, 3, 0});
  const int32_t top = AddLayer(id, 4, 2, 0, 0, {50, 60, 70, 100});
  Select(id, 4, 2, 0, 0, {0, 128, 255, 0, 0, 0, 0, 0});
  images[id].currentlayer = top;
  clipboard_copy(id, false, false);
  const tclipboard& c = *CurrentClipboard();
  EXPECT_EQ(2, c.width);  // columns 1 and 2 of row 0
  EXPECT_EQ(1, c.height);
  EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 177}), BufferPixel(c, 0, 0));
  EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 100}), BufferPixel(c, 1, 0));
  EXPECT_EQ(1, images[id].hasselection);

  clipboard_copy(id, false, true);
  EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 228}), At(id, top, 1, 0));
  EXPECT_EQ(255, At(id, top, 2, 0)[3]);
  EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 100}), At(id, top, 0, 0));
  ASSERT_EQ(1, histories[id].count);
  EXPECT_STREQ("cut", histories[id].snapshots[0].name);
  EXPECT_EQ(1, images[id].hasselection);

  // Unselected pixels inside the extent are stored fully transparent.
  Select(id, 4, 2, 0, 0, {0, 255, 0, 255, 0, 0, 0, 0});
  images[id].currentlayer = 1;
  clipboard_copy(id, false, false);
  EXPECT_EQ(0, BufferPixel(*CurrentClipboard(), 0, 0)[3]);
  EXPECT_EQ(255, BufferPixel(*CurrentClipboard(), 1, 0)[3]);
}

// Every transparency under every selection byte, in every layout: the
// buffer's transparency is 255 - round((255 - t) s / 255), 255 where t is
// 255 or s 0, and every other byte is the layer's own. Rows span several
// page strips and end off the vector widths; a layer over the whole image
// (whose pages the buffer shares) and one a column right of the image's
// left edge (read row by row, transparent white left of it).
TEST_F(ClipboardTest, CopyWeighsEveryPairInEveryLayout) {
  constexpr int32_t side = 301;
  for (const int32_t offset : {0, 1}) {
    const int32_t width = side + offset;
    std::vector<uint8_t> sel(size_t(width) * side);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < width; ++x) sel[size_t(y) * width + size_t(x)] = uint8_t(x + y + 1);
    for (const tlayoutcase& m : layouts) {
      SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize) + " offset " +
                   std::to_string(offset));
      Clear();
      const int32_t id = active = NewImage(width, side, m.mode, m.chsize);
      const int32_t layer =
          AddLayer(id, side, side, offset, 0, Pixel(m.mode, m.chsize, {0, 0, 0, 0}, 0));
      const tlayer& l = Layer(images[id], layer);
      const int32_t ps = images[id].pixelsize;
      const int32_t tpos = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)].transparency;
      std::vector<uint8_t> row(size_t(side) * size_t(ps));
      for (int32_t y = 0; y < side; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 13 + size_t(y) * 7);
        for (int32_t x = 0; x < side; ++x) row[size_t(x) * size_t(ps) + size_t(tpos)] = uint8_t(x);
        ASSERT_EQ(1, MemoryRowWrite(0, y, side * ps - 1, l.pixels, row.data()));
      }
      Select(id, width, side, 0, 0, sel);
      images[id].currentlayer = layer;
      clipboard_copy(id, false, false);
      const tclipboard& c = *CurrentClipboard();
      ASSERT_EQ(width, c.width);
      ASSERT_EQ(side, c.height);
      std::vector<uint8_t> got(size_t(width) * size_t(ps)), want(got.size());
      for (int32_t y = 0; y < side; ++y) {
        ASSERT_EQ(1,
                  MemoryRead(c.handle, int64_t(y) * width * ps, got.data(), int64_t(got.size())));
        LayerTargetRowGet(id, layer, editpixels, 0, y, width - 1, want.data());
        for (int32_t x = 0; x < width; ++x) {
          uint8_t& t = want[size_t(x) * size_t(ps) + size_t(tpos)];
          const int32_t s = sel[size_t(y) * width + size_t(x)];
          t = uint8_t(t == 255 || s == 0 ? 255 : 255 - multable[255 - t][s]);
        }
        ASSERT_EQ(want, got) << "row " << y;
      }
      // The layer keeps its own bytes whatever the buffer holds.
      ASSERT_EQ(1, MemoryRowRead(0, side - 1, side * ps - 1, l.pixels, row.data()));
      EXPECT_EQ(uint8_t(side - 1), row[size_t(side - 1) * size_t(ps) + size_t(tpos)]);
    }
  }
}

// The bottom layer of a still image and any frame of an animation take the
// background colour where the cut is.
TEST_F(ClipboardTest, CutFillsTheBackgroundWhereItShows) {
  for (const bool animation : {false, true}) {
    SCOPED_TRACE(animation ? "animation" : "still");
    const int32_t id = active = NewImage(2, 1, 1);
    AddLayer(id, 2, 1, 0, 0, {1, 2, 3, 0});
    AddLayer(id, 2, 1, 0, 0, {4, 5, 6, 0});
    images[id].animation = animation ? 1 : 0;
    images[id].currentlayer = animation ? 2 : 1;
    Select(id, 2, 1, 0, 0, {255, 0});
    clipboard_copy(id, false, true);
    EXPECT_EQ((std::vector<uint8_t>{200, 40, 90, 0}), At(id, images[id].currentlayer, 0, 0));
    EXPECT_EQ(animation ? 4 : 1, At(id, images[id].currentlayer, 1, 0)[0]);
  }
}

// Without a selection a cut takes the whole current layer: a layer over the
// whole image (whose pages the buffer shares) and one off the image's corner
// (copied row by row) turn fully transparent, the bottom layer takes the
// background colour; the buffer keeps the pixels. The command row is offered
// only for the active image with a selection.
TEST_F(ClipboardTest, CutWithoutASelectionTakesTheWholeLayer) {
  struct tcase {
    const char* name;
    int32_t layer, x;
    std::vector<uint8_t> left;
  };
  const tcase cases[] = {{"upper layer over the image", 2, 0, {4, 5, 6, 255}},
                         {"upper layer off the corner", 2, 1, {4, 5, 6, 255}},
                         {"bottom layer", 1, 0, {200, 40, 90, 0}}};
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    Clear();
    const int32_t id = active = NewImage(3, 2, 1);
    AddLayer(id, 3, 2, 0, 0, {1, 2, 3, 0});
    AddLayer(id, 3, 2, t.x, 0, {4, 5, 6, 0});
    images[id].currentlayer = t.layer;
    ASSERT_EQ(0, images[id].hasselection);
    EXPECT_FALSE(RunCommand("clipboard_copy", 1));
    EXPECT_EQ(0, ClipboardCount());
    clipboard_copy(id, false, true);
    ASSERT_EQ(1, ClipboardCount());
    const uint8_t own = t.layer == 1 ? 1 : 4;
    EXPECT_EQ((std::vector<uint8_t>{own, uint8_t(own + 1), uint8_t(own + 2), 0}),
              BufferPixel(*CurrentClipboard(), 2, 1));
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = t.x; x < 3; ++x) EXPECT_EQ(t.left, At(id, t.layer, x, y)) << x << "," << y;
    ASSERT_EQ(1, histories[id].count);
    EXPECT_STREQ("cut", histories[id].snapshots[0].name);
  }
  Clear();
  const int32_t id = RgbImage(2, 2);
  Select(id, 2, 2, 0, 0, {255, 255, 255, 255});
  EXPECT_TRUE(RunCommand("clipboard_copy", 0));
  EXPECT_EQ(1, ClipboardCount());
  active = 0;
  EXPECT_FALSE(RunCommand("clipboard_copy", 0));
}

// The mask target copies the layer mask, the selection target the
// selection: (grey, 0) pairs, unweighted.
TEST_F(ClipboardTest, MaskAndSelectionTargetsCopyMaskBuffers) {
  const int32_t id = RgbImage(3, 1);
  Select(id, 3, 1, 0, 0, {255, 90, 255});
  tlayer& l = Layer(images[id], 1);
  ASSERT_EQ(1, AllocateMemory(l.mask, 3, 3));
  const uint8_t mask[3] = {7, 8, 9};
  ASSERT_EQ(1, MemoryWrite(mask, 3, l.mask, 0));
  l.maskpresent = l.maskenabled = 1;
  for (const int32_t target : {editmask, editselection}) {
    images[id].edittarget = target;
    clipboard_copy(id, false, false);
    const tclipboard& c = *CurrentClipboard();
    EXPECT_EQ(clipkindmask, c.kind);
    EXPECT_EQ(1, c.channelsize);
    EXPECT_EQ(2, c.pixelsize);
    const std::vector<uint8_t> want =
        target == editmask ? std::vector<uint8_t>{8, 0} : std::vector<uint8_t>{90, 0};
    EXPECT_EQ(want, BufferPixel(c, 1, 0));
  }
}

// A 200 x 100 buffer into a 100 x 100 image: a new 200 x 100 layer centred
// at x -50 that holds the whole buffer, taken back by one undo.
TEST_F(ClipboardTest, PasteCentresANewLayerAndUndoesInOneStep) {
  const int32_t id = RgbImage(100, 100);
  std::vector<uint8_t> bytes(200 * 100 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 % 251);
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0;
  MakeBuffer(1, 1, 4, 200, 100, bytes);
  Select(id, 100, 100, 0, 0, std::vector<uint8_t>(10000, 255));
  clipboard_paste(id, 0);
  const timage& img = images[id];
  ASSERT_EQ(2, img.layercount);
  const tlayer& l = Layer(images[id], 2);
  EXPECT_EQ(-50, l.x);
  EXPECT_EQ(0, l.y);
  EXPECT_EQ(200, l.width);
  EXPECT_EQ(100, l.height);
  EXPECT_EQ(0, img.hasselection);  // every paste replaces the selection
  std::vector<uint8_t> row(200 * 4);
  for (int32_t y : {0, 57, 99}) {
    LayerTargetRowGet(id, 2, editpixels, -50, y, 149, row.data());
    EXPECT_EQ(0, std::memcmp(row.data(), bytes.data() + size_t(y) * 800, 800)) << "row " << y;
  }
  EXPECT_EQ(editpixels, img.edittarget);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(1, images[id].layercount);
  EXPECT_EQ(1, images[id].hasselection);
  EXPECT_EQ(0, histories[id].count);
}

// The forms: Alt into the current layer, the mask (made when there is
// none), the selection; each one undo step, none for a selection paste on
// an image without one.
// A buffer of the image's size pastes into a layer over the whole image:
// the layer reads the buffer's bytes (its locked transparency kept), later
// writes to the layer leave the buffer alone, and the one undo step brings
// back what was there.
TEST_F(ClipboardTest, APasteOfTheImagesSizeReadsTheBufferAndUndoesApart) {
  struct tcase {
    const char* name;
    bool alt, locked;
  };
  constexpr int32_t w = 300, h = 70;
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 % 251);
  for (const tcase& t : {tcase{"new layer", false, false}, tcase{"current layer", true, false},
                         tcase{"locked transparency", true, true}}) {
    SCOPED_TRACE(t.name);
    Clear();
    const int32_t id = RgbImage(w, h, {10, 20, 30, 0});
    if (t.locked) Layer(images[id], 1).flags |= layerlocktransparency;
    MakeBuffer(1, 1, 4, w, h, bytes);
    keymodifiers = t.alt ? KMOD_LALT : KMOD_NONE;
    clipboard_paste(id, 0);
    keymodifiers = KMOD_NONE;
    const int32_t layer = t.alt ? 1 : 2;
    ASSERT_EQ(layer, images[id].layercount);
    std::vector<uint8_t> want(bytes), row(size_t(w) * 4);
    if (t.locked)
      for (size_t i = 3; i < want.size(); i += 4) want[i] = 0;
    for (int32_t y = 0; y < h; ++y) {
      LayerTargetRowGet(id, layer, editpixels, 0, y, w - 1, row.data());
      ASSERT_EQ(0, std::memcmp(row.data(), want.data() + size_t(y) * w * 4, row.size()))
          << "row " << y;
    }
    const std::vector<uint8_t> paint(size_t(w) * 4, 77);
    std::vector<uint8_t> p(paint);
    LayerTargetRowPut(id, layer, editpixels, 0, 0, 0, w - 1, p.data());
    const std::vector<uint8_t> kept = BufferPixel(*CurrentClipboard(), 5, 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24), kept);
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    ASSERT_EQ(1, images[id].layercount);
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0}), At(id, 1, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0}), At(id, 1, w - 1, h - 1));
  }
}

TEST_F(ClipboardTest, PasteFormsWriteTheirTargets) {
  struct tcase {
    const char* name;
    int32_t mode;
    bool alt, hadselection;
    int32_t layers, snapshots;
  };
  const tcase cases[] = {
      {"alt", 0, true, false, 1, 1},
      {"mask", 1, false, false, 1, 1},
      {"mask, selected", 1, false, true, 1, 2},
      {"selection", 2, false, false, 1, 0},
      {"selection, selected", 2, false, true, 1, 1},
  };
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    Clear();
    const int32_t id = RgbImage(2, 1, {9, 9, 9, 0});
    MakeBuffer(4, 1, 2, 2, 1, {100, 0, 200, 50});
    if (t.hadselection) Select(id, 2, 1, 0, 0, {255, 255});
    keymodifiers = t.alt ? KMOD_LALT : KMOD_NONE;
    clipboard_paste(id, t.mode);
    keymodifiers = KMOD_NONE;
    EXPECT_EQ(t.layers, images[id].layercount);
    EXPECT_EQ(t.snapshots, histories[id].count);
    if (t.snapshots > 0) { EXPECT_EQ(t.snapshots, histories[id].snapshots[t.snapshots - 1].group); }
    EXPECT_EQ(editpixels, images[id].edittarget);
    if (t.mode == 0) {
      EXPECT_EQ((std::vector<uint8_t>{100, 100, 100, 0}), At(id, 1, 0, 0));
      EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 50}), At(id, 1, 1, 0));
    } else if (t.mode == 1) {
      uint8_t m[2];
      LayerMaskRowGet(id, 1, 0, 0, 1, m);
      EXPECT_EQ(1, Layer(images[id], 1).maskpresent);
      EXPECT_EQ(100, m[0]);
      EXPECT_EQ(200, m[1]);
    } else {
      EXPECT_EQ(1, images[id].hasselection);
      EXPECT_EQ(100, SelectionPixelGet(id, 0, 0));
      EXPECT_EQ(200, SelectionPixelGet(id, 1, 0));
    }
    if (t.snapshots > 0) {
      int32_t x1, y1, x2, y2;
      ASSERT_TRUE(Back(id, x1, y1, x2, y2));
      EXPECT_EQ(0, histories[id].count);
      EXPECT_EQ(t.hadselection ? 1 : 0, images[id].hasselection);
    }
  }
}

// An RGB buffer into every layout: the colour writers' pixel, the warnings
// when modes or resolutions differ.
TEST_F(ClipboardTest, PasteConvertsIntoEveryLayout) {
  for (const tlayoutcase& m : layouts) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    Clear();
    messages.clear();
    const int32_t id = active = NewImage(1, 1, m.mode, m.chsize);
    images[id].resolutionx = 300.0f;
    AddLayer(id, 1, 1, 0, 0, Pixel(m.mode, m.chsize, {0, 0, 0, 0}, 255));
    MakeBuffer(1, 1, 4, 1, 1, {200, 100, 50, 30});
    clipboard_paste(id, 0);
    ASSERT_EQ(2, images[id].layercount);
    std::vector<uint8_t> want(size_t(images[id].pixelsize), 255);
    LayerTargetRowGet(id, 2, editpixels, 0, 0, 0, want.data());
    std::vector<uint8_t> expect = want;
    ColorFromRGB8(m.mode, m.chsize, 200, 100, 50, 30, expect.data());
    if (m.mode != colormodelab) { EXPECT_EQ(expect, want); }
    const size_t warnings = m.mode == 1 ? 1 : 2;
    ASSERT_EQ(warnings, messages.size());
    if (m.mode != 1) { EXPECT_NE(std::string::npos, messages[0].find("different color space")); }
    EXPECT_NE(std::string::npos,
              messages.back().find("uses 72.0DPI and destination;image uses 300DPI"));
  }
}

// The paste renders what it changed: the composite afterwards equals a
// render of the whole image, also where the selection's overlay showed the
// selection the paste replaced.
TEST_F(ClipboardTest, PasteRendersWhatItChanged) {
  const struct {
    int32_t mode, target;
    bool alt;
  } cases[] = {{0, editpixels, false},
               {0, editpixels, true},
               {1, editpixels, false},
               {2, editpixels, false},
               {0, editselection, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.mode) + " target " + std::to_string(k.target) +
                 (k.alt ? " alt" : ""));
    Clear();
    const int32_t id = RgbImage(12, 10, {90, 160, 30, 40});
    InvalidateImage(id);
    waitwhilerender(id);
    std::vector<uint8_t> bytes(4 * 3 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 % 256);
    MakeBuffer(1, 1, 4, 4, 3, bytes);
    Select(id, 12, 10, 0, 0, std::vector<uint8_t>(120, 200));
    images[id].edittarget = k.target;
    keymodifiers = k.alt ? KMOD_LALT : KMOD_NONE;
    clipboard_paste(id, k.mode);
    keymodifiers = KMOD_NONE;
    std::vector<uint32_t> shown;
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 12; ++x) shown.push_back(PreviewPixel(id, x, y));
    InvalidateImage(id);
    waitwhilerender(id);
    std::vector<uint32_t> whole;
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 12; ++x) whole.push_back(PreviewPixel(id, x, y));
    EXPECT_EQ(whole, shown);
  }
}

// The colour engine with the shipped profiles and one wide-gamut RGB
// profile made here, registered as an image's embedded profile.
class ClipboardProfileTest : public ClipboardTest {
 protected:
  void SetUp() override {
    ClipboardTest::SetUp();
    keptfolder = programfolder;
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    kept = {WorkingMonitor};
    keptnumbers = {ColorManagement, ColorManagementIntent, ColorProofing};
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
    WorkingMonitor = "sRGB IEC61966-2.1";
    ColorManagement = 1, ColorManagementIntent = 2, ColorProofing = 0;
    if (!colormanagementavailable) return;
    wide = WideProfile();
    ASSERT_TRUE(EmbeddedProfileRegister("Wide test RGB", wide.data(), int64_t(wide.size()),
                                        iccsigrgb, iccsigmonitor));
  }
  void TearDown() override {
    ClipboardTest::TearDown();
    DoneColorManagement();
    WorkingMonitor = kept[0];
    ColorManagement = keptnumbers[0], ColorManagementIntent = keptnumbers[1];
    ColorProofing = keptnumbers[2];
    programfolder = keptfolder;
  }
  static std::vector<uint8_t> WideProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
  }
  cmsHPROFILE Open(const std::string& name) {
    if (name == "Wide test RGB") return cmsOpenProfileFromMem(wide.data(), uint32_t(wide.size()));
    const char* file = name == "ISO Coated" ? "ISO Coated.icc" : "sRGB.icc";
    return cmsOpenProfileFromFile((programfolder + "/System/ICM/" + file).c_str(), "r");
  }
  // The pixels straight through Little CMS, as the paste asks for them.
  std::vector<uint8_t> Direct(const std::string& from, uint32_t informat, const std::string& to,
                              uint32_t outformat, const std::vector<uint8_t>& in, int32_t n,
                              size_t outsize) {
    cmsHPROFILE a = Open(from), b = Open(to);
    EXPECT_TRUE(a && b);
    cmsHTRANSFORM t = cmsCreateTransform(a, informat, b, outformat, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_HIGHRESPRECALC);
    std::vector<uint8_t> out(outsize, 0);
    if (t) cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(n));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return out;
  }
  std::vector<uint8_t> wide;
  std::string keptfolder;
  std::vector<std::string> kept;
  std::vector<int32_t> keptnumbers;
};

TEST_F(ClipboardProfileTest, PasteConvertsBetweenProfiles) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const std::vector<uint8_t> bytes = {250, 10, 10, 200, 20, 240, 30, 90, 128, 128, 128, 255};
  const struct {
    const char *from, *to;
    int32_t mode, answer;  // the profile question's button; 0: not asked
    bool converted;
    const char* message;
  } cases[] = {
      {"sRGB IEC61966-2.1", "ISO Coated", colormodecmyk, 0, true, nullptr},
      {"Wide test RGB", "sRGB IEC61966-2.1", colormodergb, 1, true, nullptr},
      {"Wide test RGB", "sRGB IEC61966-2.1", colormodergb, 2, false, nullptr},
      {"No such profile", "sRGB IEC61966-2.1", colormodergb, 1, false,
       "Failed to locate one of the following profiles:;No such profile / sRGB IEC61966-2.1"},
  };
  static int32_t answer = 0, asked = 0;
  clipboardqueryhook = [](const std::string&, const std::string&) { return ++asked, answer; };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.from) + " -> " + k.to + " answer " + std::to_string(k.answer));
    Clear();
    messages.clear();
    answer = k.answer, asked = 0;
    const int32_t id = active = NewImage(3, 1, k.mode, 1);
    AddLayer(id, 3, 1, 0, 0, Pixel(k.mode, 1, {0, 0, 0, 0}, 255));
    customprofile(id, k.to, 0);
    ASSERT_NE(images[id].profilename, nullptr);
    ASSERT_EQ(std::string(images[id].profilename), k.to);
    MakeBuffer(colormodergb, 1, 4, 3, 1, bytes);
    tclipboard& c = clipboardlist[size_t(currentclipboard - 1)];
    c.managed = 1;
    std::strcpy(c.profile, k.from);
    clipboard_paste(id, 0);
    EXPECT_EQ(asked, k.answer != 0 ? 1 : 0);
    ASSERT_EQ(2, images[id].layercount);
    const int32_t ps = images[id].pixelsize;
    std::vector<uint8_t> got(size_t(3 * ps));
    LayerTargetRowGet(id, 2, editpixels, 0, 0, 2, got.data());
    std::vector<uint8_t> want = got;
    if (k.converted) {
      // Eight-byte CMYK pixels packed for the engine's plain CMYK.
      const bool cmyk = k.mode == colormodecmyk;
      const std::vector<uint8_t> inks =
          Direct(k.from, TYPE_RGBA_8, k.to, cmyk ? TYPE_CMYK_8 : TYPE_RGBA_8, bytes, 3, 12);
      for (int32_t i = 0; i < 3; ++i) {
        std::memcpy(&want[size_t(i * ps)], &inks[size_t(4 * i)], cmyk ? 4 : 3);
        want[size_t(i * ps + (cmyk ? 4 : 3))] = bytes[size_t(4 * i + 3)];
      }
      EXPECT_NE(std::vector<uint8_t>(got.begin(), got.begin() + 3),
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));
    } else {
      for (int32_t i = 0; i < 3; ++i)
        ColorFromRGB8(k.mode, 1, bytes[size_t(4 * i)], bytes[size_t(4 * i + 1)],
                      bytes[size_t(4 * i + 2)], bytes[size_t(4 * i + 3)], &want[size_t(i * ps)]);
    }
    EXPECT_EQ(want, got);
    if (k.message) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), k.message), messages.end());
    }
  }
}

TEST_F(ClipboardTest, PasteNeedsACurrentBuffer) {
  const int32_t id = RgbImage(2, 2);
  EXPECT_FALSE(RunCommand("clipboard_paste", 0));
  clipboard_paste(id, 0);
  EXPECT_EQ(1, images[id].layercount);
  EXPECT_EQ(0, clipboard_pastenewimage());
}

// A mask buffer becomes a greyscale image of its bytes unchanged; with
// every image slot taken the paste stops with a message.
TEST_F(ClipboardTest, PasteAsNewImage) {
  MakeBuffer(clipkindmask, 1, 2, 2, 1, {17, 0, 240, 0}, 150.0f);
  const int32_t before = untitledcounter;
  const int32_t id = clipboard_pastenewimage();
  ASSERT_NE(0, id);
  made.push_back(id);
  const timage& img = images[id];
  EXPECT_EQ(colormodegrey, img.colormode);
  EXPECT_EQ(2, img.pixelsize);
  EXPECT_EQ(150.0f, img.resolutionx);
  EXPECT_STREQ(("untitled" + std::to_string(before + 1) + ".tb").c_str(), img.name);
  EXPECT_EQ((std::vector<uint8_t>{17, 0}), At(id, 1, 0, 0));
  EXPECT_EQ((std::vector<uint8_t>{240, 0}), At(id, 1, 1, 0));
  EXPECT_NE(0, img.window);

  std::vector<int32_t> filler;
  while (FindFreeImageSlot() != 0) filler.push_back(NewImage(1, 1, 1));
  messages.clear();
  EXPECT_EQ(0, clipboard_pastenewimage());
  EXPECT_EQ(1u, messages.size());
}

}  // namespace
}  // namespace tobra
