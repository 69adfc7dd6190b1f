// Quarter turns, flips, crops, the automatic crop and the layer refit,
// against slow references written here, in every pixel layout, with undo.
#include "commands/turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/pixel_layouts.h"
#include "image/display.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/selectionhelpers.h"
#include "commands/tests/layouts_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

using testsupport::modes;
using testsupport::tmodecase;

// A block of elements read from a handle, and what the slow rules make of it.
struct tblock {
  int32_t w = 0, h = 0, el = 0;
  std::vector<uint8_t> b;
  const uint8_t* At(int32_t x, int32_t y) const { return b.data() + (int64_t(y) * w + x) * el; }
  uint8_t* At(int32_t x, int32_t y) { return b.data() + (int64_t(y) * w + x) * el; }
};

// The store's transfers stay within one row: blocks go row by row.
tblock ReadBlock(int32_t handle, int32_t w, int32_t h, int32_t el) {
  tblock k{w, h, el, std::vector<uint8_t>(size_t(w) * h * el)};
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(1, MemoryRowRead(0, y, w * el - 1, handle, k.At(0, y)));
  return k;
}

// Rows from..h - 1; the rows above stay as the handle has them.
void WriteBlock(int32_t handle, int32_t w, int32_t h, const std::vector<uint8_t>& bytes,
                int32_t from = 0) {
  for (int32_t y = from; y < h; ++y)
    ASSERT_EQ(1, MemoryRowWrite(0, y, w - 1, handle, bytes.data() + int64_t(y) * w));
}

enum top : int32_t { opright, opleft, opfliph, opflipv };

// Pixel by pixel, from the definitions: right takes (x, y) to (h-1-y, x),
// left to (y, w-1-x).
tblock Reference(const tblock& s, top op) {
  const bool turn = op == opright || op == opleft;
  tblock d{turn ? s.h : s.w, turn ? s.w : s.h, s.el, std::vector<uint8_t>(s.b.size())};
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      int32_t nx = x, ny = y;
      if (op == opright) nx = s.h - 1 - y, ny = x;
      if (op == opleft) nx = y, ny = s.w - 1 - x;
      if (op == opfliph) nx = s.w - 1 - x;
      if (op == opflipv) ny = s.h - 1 - y;
      std::memcpy(d.At(nx, ny), s.At(x, y), size_t(s.el));
    }
  return d;
}

// Where the whole-image rules put a w x h block at (x, y) of a W x H image.
void ReferencePlace(top op, int32_t W, int32_t H, int32_t& x, int32_t& y, int32_t w, int32_t h) {
  const int32_t ox = x, oy = y;
  if (op == opright) x = H - oy - h, y = ox;
  if (op == opleft) x = oy, y = W - ox - w;
  if (op == opfliph) x = W - ox - w;
  if (op == opflipv) y = H - oy - h;
}

std::string FirstDifference(const tblock& a, const tblock& b) {
  if (a.w != b.w || a.h != b.h) return "size " + std::to_string(a.w) + "x" + std::to_string(a.h);
  for (int32_t y = 0; y < a.h; ++y)
    for (int32_t x = 0; x < a.w; ++x)
      if (std::memcmp(a.At(x, y), b.At(x, y), size_t(a.el)) != 0)
        return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return "";
}

class TurnsTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    TurnsCommandsInit();
    active = 0;
    told.clear();
    outofmemory = 0;
    layersactiveimagehook = [] { return active; };
    turnsmessagehook = [](const std::string& text) { told.push_back(text); };
    outofmemorymessagehook = [] { ++outofmemory; };
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    layersactiveimagehook = nullptr;
    turnsmessagehook = nullptr;
    outofmemorymessagehook = nullptr;
    liftselectionhook = nullptr;
    rotatelayershook = nullptr;
    DocumentFixture::TearDown();
  }

  // Random bytes in every byte of a layer (HDR: floats 0..1 with a random
  // transparency byte), so that a swapped byte shows.
  void Scramble(int32_t handle, int32_t rowbytes, int32_t rows, const timage& img, bool pixels,
                int32_t from = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(int64_t(rowbytes) * rows));
    for (uint8_t& b : v) b = uint8_t(rng());
    if (pixels && img.colormode == colormodehdr)
      for (size_t p = 0; p + 16 <= v.size(); p += 16)
        for (int c = 0; c < 3; ++c) {
          const float f = float(rng() % 1000) / 999.0f;
          std::memcpy(&v[p + 4 * c], &f, 4);
        }
    WriteBlock(handle, rowbytes, rows, v, from);
  }

  int32_t RandomLayer(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y, bool mask) {
    timage& img = images[image];
    const int32_t k = AddLayer(image, w, h, x, y, std::vector<uint8_t>(16, 0));
    tlayer& l = Layer(img, k);
    Scramble(l.pixels, w * img.pixelsize, h, img, true);
    if (mask) {
      EXPECT_EQ(1, AllocateMemory(l.mask, int64_t(w) * h, w));
      l.maskpresent = l.maskenabled = 1;
      Scramble(l.mask, w, h, img, false);
    }
    return k;
  }

  void RandomSelection(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y) {
    timage& img = images[image];
    ASSERT_EQ(1, AllocateMemory(img.selection, int64_t(w) * h, w));
    img.hasselection = 1;
    img.selwidth = w, img.selheight = h, img.selx = x, img.sely = y;
    Scramble(img.selection, w, h, img, false);
  }

  void AddGuide(int32_t image, int32_t kind, int32_t position) {
    timage& img = images[image];
    const int32_t n = img.guidecount;
    MemRealloc(img.guides, int64_t(n) * int64_t(sizeof(tguide)),
               int64_t(n + 1) * int64_t(sizeof(tguide)));
    img.guides[n] = {kind, position};
    img.guidecount = n + 1;
  }

  void AddSlice(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    timage& img = images[image];
    MemAlloc(img.slices, sizeof(tslice));
    ZeroMem(img.slices, sizeof(tslice));
    img.slices[0].x1 = x1, img.slices[0].y1 = y1, img.slices[0].x2 = x2, img.slices[0].y2 = y2;
    img.slicecount = 1;
  }

  void AddRectMap(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    timage& img = images[image];
    MemAlloc(img.maps, sizeof(tmap));
    ZeroMem(img.maps, sizeof(tmap));
    tmap& m = img.maps[0];
    m.kind = mapkindrectangle;
    m.pointcount = 2;
    MemAlloc(m.points, 2 * sizeof(tcoord));
    m.points[0] = {x1, y1};
    m.points[1] = {x2, y2};
    img.mapcount = 1;
  }

  tblock LayerPixels(int32_t image, int32_t k) {
    const tlayer& l = Layer(images[image], k);
    return ReadBlock(l.pixels, l.width, l.height, images[image].pixelsize);
  }
  tblock LayerMask(int32_t image, int32_t k) {
    const tlayer& l = Layer(images[image], k);
    return ReadBlock(l.mask, l.width, l.height, 1);
  }
  tblock Selection(int32_t image) {
    timage& img = images[image];
    return ReadBlock(img.selection, img.selwidth, img.selheight, 1);
  }

  void Run(top op, bool whole) {
    switch (op) {
      case opright: image_rotate_right(whole, true); break;
      case opleft: image_rotate_left(whole, true); break;
      case opfliph: image_flip_horiz(whole); break;
      case opflipv: image_flip_vert(whole); break;
    }
  }

  bool Undo(int32_t image) {
    int32_t a, b, c, d;
    return Back(image, a, b, c, d);
  }

  std::mt19937 rng{1234};
  static inline int32_t active = 0;
  static inline std::vector<std::string> told;
  static inline int32_t outofmemory = 0;
};

// ---- The rules' own examples ----

TEST_F(TurnsTest, WholeImageTurnPlacesLayersByTheImageSize) {
  const int32_t id = active = NewImage(100, 80, 1);
  AddLayer(id, 100, 80, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  const int32_t k = RandomLayer(id, 3, 2, 10, 20, false);
  image_rotate_right(true, true);
  timage& img = images[id];
  EXPECT_EQ(80, img.width);
  EXPECT_EQ(100, img.height);
  const tlayer& l = Layer(img, k);
  EXPECT_EQ(58, l.x);
  EXPECT_EQ(10, l.y);
  EXPECT_EQ(2, l.width);
  EXPECT_EQ(3, l.height);
}

TEST_F(TurnsTest, LayerTurnsAboutItsCentre) {
  const int32_t id = active = NewImage(20, 20, 1);
  AddLayer(id, 20, 20, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  const int32_t k = RandomLayer(id, 5, 2, 0, 0, false);
  const tblock before = LayerPixels(id, k);
  image_rotate_right(false, true);
  const tlayer& l = Layer(images[id], k);
  EXPECT_EQ(1, l.x);
  EXPECT_EQ(-1, l.y);
  EXPECT_EQ(2, l.width);
  EXPECT_EQ(5, l.height);
  EXPECT_EQ("", FirstDifference(Reference(before, opright), LayerPixels(id, k)));
  EXPECT_EQ(20, images[id].width);  // the image keeps its size
}

TEST_F(TurnsTest, LayerFlipMirrorsItsPlaceAboutTheImageCentre) {
  const int32_t id = active = NewImage(100, 50, 1);
  AddLayer(id, 100, 50, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  const int32_t k = AddLayer(id, 30, 50, 10, 0, Pixel(1, 1, {9, 9, 9}, 0));
  image_flip_horiz(false);
  int32_t x1, y1, x2, y2;
  LayerContentBounds(id, k, x1, y1, x2, y2, false);
  EXPECT_EQ(60, x1);
  EXPECT_EQ(89, x2);
}

TEST_F(TurnsTest, VerticalFlipOfOddHeightKeepsTheMiddleRow) {
  const int32_t id = active = NewImage(4, 5, 1);
  const int32_t k = RandomLayer(id, 4, 5, 0, 0, false);
  const tblock before = LayerPixels(id, k);
  image_flip_vert(true);
  const tblock after = LayerPixels(id, k);
  EXPECT_EQ(0, std::memcmp(before.At(0, 2), after.At(0, 2), 16));
  EXPECT_EQ("", FirstDifference(Reference(before, opflipv), after));
}

// ---- Every layout against the slow reference ----

TEST_F(TurnsTest, EveryOperationInEveryLayoutMatchesTheReference) {
  for (const tmodecase& mc : modes)
    for (top op : {opright, opleft, opfliph, opflipv}) {
      SCOPED_TRACE("mode " + std::to_string(mc.mode) + "/" + std::to_string(mc.chsize) + " op " +
                   std::to_string(op));
      // Two layers, one hanging over the edge, one with a mask; a mask of
      // the selection smaller than the image. Sizes cross page strips.
      const int32_t W = 301, H = 83;
      const int32_t id = active = NewImage(W, H, mc.mode, mc.chsize);
      const int32_t a = RandomLayer(id, W, H, 0, 0, false);
      const int32_t b = RandomLayer(id, 270, 70, -7, 20, true);
      RandomSelection(id, 150, 60, 5, 9);
      const tblock pa = LayerPixels(id, a), pb = LayerPixels(id, b), mb = LayerMask(id, b);
      const tblock sel = Selection(id);
      Run(op, true);
      timage& img = images[id];
      const bool turn = op == opright || op == opleft;
      EXPECT_EQ(turn ? H : W, img.width);
      EXPECT_EQ(turn ? W : H, img.height);
      EXPECT_EQ("", FirstDifference(Reference(pa, op), LayerPixels(id, a)));
      EXPECT_EQ("", FirstDifference(Reference(pb, op), LayerPixels(id, b)));
      EXPECT_EQ("", FirstDifference(Reference(mb, op), LayerMask(id, b)));
      EXPECT_EQ("", FirstDifference(Reference(sel, op), Selection(id)));
      int32_t x = -7, y = 20, sx = 5, sy = 9;
      ReferencePlace(op, W, H, x, y, 270, 70);
      ReferencePlace(op, W, H, sx, sy, 150, 60);
      EXPECT_EQ(x, Layer(img, b).x);
      EXPECT_EQ(y, Layer(img, b).y);
      EXPECT_EQ(sx, img.selx);
      EXPECT_EQ(sy, img.sely);

      // The layer form on the masked layer.
      const tblock qb = LayerPixels(id, b), qm = LayerMask(id, b);
      images[id].currentlayer = b;
      Run(op, false);
      if (turn) {
        EXPECT_EQ("", FirstDifference(Reference(qb, op), LayerPixels(id, b)));
        EXPECT_EQ("", FirstDifference(Reference(qm, op), LayerMask(id, b)));
      } else {
        // Flipped, then refitted to content and image: the flipped block
        // sits inside the refitted layer where its rule put it.
        const tblock got = LayerPixels(id, b), ref = Reference(qb, op);
        const tlayer& l = Layer(images[id], b);
        const int32_t ox = op == opfliph ? images[id].width - x - qb.w - l.x : x - l.x;
        const int32_t oy = op == opflipv ? images[id].height - y - qb.h - l.y : y - l.y;
        std::string bad;
        for (int32_t yy = 0; yy < ref.h && bad.empty(); ++yy)
          for (int32_t xx = 0; xx < ref.w && bad.empty(); ++xx)
            if (std::memcmp(ref.At(xx, yy), got.At(ox + xx, oy + yy), size_t(ref.el)) != 0)
              bad = "(" + std::to_string(xx) + "," + std::to_string(yy) + ")";
        EXPECT_EQ("", bad);
      }
      for (int32_t n = 0; n < 2; ++n) EXPECT_TRUE(Undo(id));
    }
}

// Blocks taller than a target page strip holds and wider than a page row,
// whose strips the pool's threads share, for every element size: each turn
// matches the rule, the source's never-written rows (its pattern) included.
TEST_F(TurnsTest, TurnsOfBlocksOfManyStripsMatchTheReference) {
  for (const int32_t el : {1, 2, 4, 8, 16}) {
    const int32_t strip = mempagewidth / el;
    const int32_t w = 2 * mempagerows + 37, h = 2 * strip + 5;
    int32_t source = 0;
    ASSERT_EQ(1, AllocateMemory(source, int64_t(w) * el * h, w * el));
    const uint8_t pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SetMemoryPattern(source, pattern, el);
    // Rows from the second page row on are written; the first stay pattern.
    tblock s{w, h, el, std::vector<uint8_t>(size_t(w) * h * el)};
    for (int32_t y = 0; y < h; ++y)
      for (int32_t i = 0; i < w * el; ++i)
        *(s.At(0, y) + i) = y < mempagerows ? pattern[i % el] : uint8_t(rng());
    for (int32_t y = mempagerows; y < h; ++y)
      ASSERT_EQ(1, MemoryRowWrite(0, y, w * el - 1, source, s.At(0, y)));
    for (const bool right : {true, false}) {
      SCOPED_TRACE(testing::Message() << "element " << el << (right ? " right" : " left"));
      int32_t target = 0;
      ASSERT_EQ(1, AllocateMemory(target, int64_t(h) * el * w, h * el));
      TurnMemoryBlock(source, target, w, h, el, right);
      EXPECT_EQ(
          "", FirstDifference(Reference(s, right ? opright : opleft), ReadBlock(target, h, w, el)));
      DeallocateMemory(target);
    }
    DeallocateMemory(source);
  }
}

// Whole pixels change places; the bytes inside each pixel keep their order,
// for every pixel size and for rows of one pixel, an even and an odd count.
TEST_F(TurnsTest, FlipsKeepTheBytesOfEachPixelInOrder) {
  for (const tmodecase& mc : modes)
    for (int32_t w : {1, 2, 3, 4}) {
      const int32_t id = active = NewImage(w, 1, mc.mode, mc.chsize);
      const int32_t k = RandomLayer(id, w, 1, 0, 0, false);
      const tblock before = LayerPixels(id, k);
      image_flip_horiz(true);
      const tblock after = LayerPixels(id, k);
      for (int32_t x = 0; x < w; ++x)
        EXPECT_EQ(0, std::memcmp(before.At(x, 0), after.At(w - 1 - x, 0), size_t(before.el)))
            << mc.mode << "/" << mc.chsize << " width " << w << " x " << x;
    }
}

// Blocks of page rows and strips, whose page rows the pool's threads
// share, their first page row never written (the pattern): each flip
// matches the rule on one thread and on four, and undo gives back the
// pages the flip left to it.
TEST_F(TurnsTest, FlipsOfBlocksOfManyPagesMatchTheReferenceOnAnyThreads) {
  // Each pixel size once; the mask's rows cross strips too.
  const int32_t W = 1100, H = mempagerows + 37;
  std::vector<int32_t> sizes;
  for (const tmodecase& mc : modes) {
    const int32_t size = pixellayouts[PixelLayoutIndex(mc.mode, mc.chsize)].pixelsize;
    if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) continue;
    sizes.push_back(size);
    for (const int32_t threads : {1, 4})
      for (const top op : {opfliph, opflipv}) {
        SCOPED_TRACE(testing::Message() << "mode " << mc.mode << "/" << mc.chsize << " threads "
                                        << threads << " op " << op);
        const int32_t id = active = NewImage(W, H, mc.mode, mc.chsize);
        timage& img = images[id];
        const int32_t k = AddLayer(id, W, H, 0, 0, std::vector<uint8_t>(16, 0));
        tlayer& l = Layer(img, k);
        Scramble(l.pixels, W * img.pixelsize, H, img, true, mempagerows);
        ASSERT_EQ(1, AllocateMemory(l.mask, int64_t(W) * H, W));
        const uint8_t opaque = 255;
        SetMemoryPattern(l.mask, &opaque, 1);
        l.maskpresent = l.maskenabled = 1;
        Scramble(l.mask, W, H, img, false, mempagerows);
        const tblock pixels = LayerPixels(id, k), mask = LayerMask(id, k);
        renderthreads = threads;
        Run(op, true);
        renderthreads = 0;
        EXPECT_EQ("", FirstDifference(Reference(pixels, op), LayerPixels(id, k)));
        EXPECT_EQ("", FirstDifference(Reference(mask, op), LayerMask(id, k)));
        EXPECT_TRUE(Undo(id));
        EXPECT_EQ("", FirstDifference(pixels, LayerPixels(id, k)));
        EXPECT_EQ("", FirstDifference(mask, LayerMask(id, k)));
      }
  }
  EXPECT_EQ(4u, sizes.size());
}

// ---- An independent implementation ----

std::vector<uint8_t> PamOf(const tblock& k) {
  std::string head = "P7\nWIDTH " + std::to_string(k.w) + "\nHEIGHT " + std::to_string(k.h) +
                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), k.b.begin(), k.b.end());
  return out;
}

TEST_F(TurnsTest, TurnsAgreeWithPamflip) {
  if (std::system("command -v pamflip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pamflip (netpbm) is not installed";
  const std::filesystem::path dir = root;
  for (top op : {opright, opleft}) {
    const int32_t id = active = NewImage(37, 1029, 1);
    const int32_t k = RandomLayer(id, 37, 1029, 0, 0, false);
    const tblock before = LayerPixels(id, k);
    WriteBytes(dir / "in.pam", PamOf(before));
    const std::string flag = op == opright ? "-r270" : "-r90";
    const std::string cmd = "pamflip " + flag + " '" + (dir / "in.pam").string() + "' > '" +
                            (dir / "out.pam").string() + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    Run(op, true);
    const tblock after = LayerPixels(id, k);
    const std::string theirs = ReadAll(dir / "out.pam");
    const size_t end = theirs.find("ENDHDR\n");
    ASSERT_NE(std::string::npos, end);
    EXPECT_NE(std::string::npos, theirs.find("WIDTH 1029\n"));
    EXPECT_NE(std::string::npos, theirs.find("HEIGHT 37\n"));
    const std::string payload = theirs.substr(end + 7);
    EXPECT_TRUE(payload == std::string(after.b.begin(), after.b.end()))
        << "differs from pamflip " << flag;
  }
}

// ---- Undo ----

TEST_F(TurnsTest, UndoOfATurnIsTheOppositeTurnAndRecordsNothing) {
  for (bool whole : {true, false})
    for (top op : {opright, opleft}) {
      const int32_t id = active = NewImage(40, 30, 3, 2);
      const int32_t k = RandomLayer(id, 25, 12, 3, 4, true);
      RandomSelection(id, 40, 30, 0, 0);
      AddGuide(id, guidehorizontal, 10);
      const tblock p = LayerPixels(id, k), s = Selection(id);
      Run(op, whole);
      ASSERT_EQ(1, histories[id].count);
      EXPECT_TRUE(Undo(id));
      EXPECT_EQ(0, histories[id].count);
      timage& img = images[id];
      EXPECT_EQ(40, img.width);
      EXPECT_EQ(3, Layer(img, k).x);
      EXPECT_EQ(4, Layer(img, k).y);
      EXPECT_EQ("", FirstDifference(p, LayerPixels(id, k)));
      EXPECT_EQ("", FirstDifference(s, Selection(id)));
      EXPECT_EQ(guidehorizontal, img.guides[0].kind);
      EXPECT_EQ(10, img.guides[0].position);
    }
}

// Once whole-image flips erased the history; now they are one undo step and
// the steps before them stay.
TEST_F(TurnsTest, WholeImageFlipIsAnUndoStepAndKeepsTheHistory) {
  for (top op : {opfliph, opflipv}) {
    const int32_t id = active = NewImage(40, 30, 1);
    const int32_t k = RandomLayer(id, 40, 30, 0, 0, false);
    AddGuide(id, guidevertical, 10);
    const tblock first = LayerPixels(id, k);
    image_rotate_right(false, true);  // an earlier step
    const tblock p = LayerPixels(id, k);
    const int32_t x = Layer(images[id], k).x;
    Run(op, true);
    EXPECT_EQ(3, histories[id].count);  // the turn, and the flip's guides and image
    EXPECT_TRUE(Undo(id));
    EXPECT_EQ(1, histories[id].count);
    EXPECT_EQ("", FirstDifference(p, LayerPixels(id, k)));
    EXPECT_EQ(x, Layer(images[id], k).x);
    EXPECT_EQ(10, images[id].guides[0].position);
    EXPECT_TRUE(Undo(id));
    EXPECT_EQ("", FirstDifference(first, LayerPixels(id, k)));
  }
}

TEST_F(TurnsTest, LayerFlipUndoRestoresTheLayer) {
  const int32_t id = active = NewImage(50, 40, 2);
  AddLayer(id, 50, 40, 0, 0, Pixel(2, 1, {1, 2, 3}, 0));
  const int32_t k = RandomLayer(id, 20, 10, 5, 6, true);
  const tblock p = LayerPixels(id, k), m = LayerMask(id, k);
  image_flip_vert(false);
  EXPECT_EQ(1, histories[id].count);
  EXPECT_TRUE(Undo(id));
  const tlayer& l = Layer(images[id], k);
  EXPECT_EQ(5, l.x);
  EXPECT_EQ(6, l.y);
  EXPECT_EQ("", FirstDifference(p, LayerPixels(id, k)));
  EXPECT_EQ("", FirstDifference(m, LayerMask(id, k)));
}

// ---- What is placed on the image follows it ----

// Once the selection, guides, slices and maps stayed where they were.
TEST_F(TurnsTest, SelectionGuidesSlicesAndMapsFollowWholeImageTurnsAndFlips) {
  struct tcase {
    top op;
    int32_t guidekind[2], guidepos[2];  // of the horizontal at 10 and the vertical at 30
    int32_t rect[4];                    // of the inclusive rectangle 2, 3 .. 11, 7
  };
  // A 100 x 60 image.
  const tcase cases[] = {
      {opright, {guidevertical, guidehorizontal}, {50, 30}, {52, 2, 56, 11}},
      {opleft, {guidevertical, guidehorizontal}, {10, 70}, {3, 88, 7, 97}},
      {opfliph, {guidehorizontal, guidevertical}, {10, 70}, {88, 3, 97, 7}},
      {opflipv, {guidehorizontal, guidevertical}, {50, 30}, {2, 52, 11, 56}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t id = active = NewImage(100, 60, 1);
    RandomLayer(id, 100, 60, 0, 0, false);
    RandomSelection(id, 10, 5, 2, 3);
    AddGuide(id, guidehorizontal, 10);
    AddGuide(id, guidevertical, 30);
    AddSlice(id, 2, 3, 11, 7);
    AddRectMap(id, 2, 3, 11, 7);
    Run(c.op, true);
    timage& img = images[id];
    for (int g = 0; g < 2; ++g) {
      EXPECT_EQ(c.guidekind[g], img.guides[g].kind);
      EXPECT_EQ(c.guidepos[g], img.guides[g].position);
    }
    EXPECT_EQ(c.rect[0], img.selx);
    EXPECT_EQ(c.rect[1], img.sely);
    const tslice& s = img.slices[0];
    EXPECT_EQ((std::vector<int32_t>{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}),
              (std::vector<int32_t>{s.x1, s.y1, s.x2, s.y2}));
    const tcoord* p = img.maps[0].points;
    EXPECT_EQ((std::vector<int32_t>{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}),
              (std::vector<int32_t>{p[0].x, p[0].y, p[1].x, p[1].y}));
  }
}

// Notes keep their box's size with its middle over the same pixels; path
// points (continuous: pixel i spans i .. i + 1) turn and mirror with the
// image, and the undo step brings the notes and paths back.
TEST_F(TurnsTest, NotesAndPathsFollowWholeImageTurnsAndFlips) {
  struct tpiece {
    float xy[8];
    int32_t flags[4];
  };
  static_assert(sizeof(tpiece) == 48);
  struct tcase {
    top op;
    int32_t note[4];  // of the box 2, 3 .. 11, 7
    float ends[4];    // the piece's start (10, 5) and end (40, 20)
  };
  // A 100 x 60 image.
  const tcase cases[] = {
      {opright, {49, 4, 58, 8}, {55, 10, 40, 40}},
      {opleft, {0, 90, 9, 94}, {5, 90, 20, 60}},
      {opfliph, {88, 3, 97, 7}, {90, 5, 60, 20}},
      {opflipv, {2, 52, 11, 56}, {10, 55, 40, 40}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t id = active = NewImage(100, 60, 1);
    RandomLayer(id, 100, 60, 0, 0, false);
    timage& img = images[id];
    MemAlloc(img.notes, sizeof(tnote));
    ZeroMem(img.notes, sizeof(tnote));
    img.notes[0].x1 = 2, img.notes[0].y1 = 3, img.notes[0].x2 = 11, img.notes[0].y2 = 7;
    MemAlloc(img.notes[0].text, 4);
    std::memcpy(img.notes[0].text, "note", 4);
    img.notes[0].textlength = 4;
    img.notecount = 1;
    MemAlloc(img.paths, sizeof(tpath));
    ZeroMem(img.paths, sizeof(tpath));
    MemAlloc(img.paths[0].segments, sizeof(tpathsegment));
    ZeroMem(img.paths[0].segments, sizeof(tpathsegment));
    img.paths[0].segmentcount = 1;
    img.pathcount = 1;
    tpathsegment& seg = img.paths[0].segments[0];
    MemAlloc(seg.points, sizeof(tpiece));
    *static_cast<tpiece*>(seg.points) = {{10, 5, 20, 5, 30, 15, 40, 20}, {1, 0, 0, 0}};
    seg.pointcount = 1;
    const int32_t steps = histories[id].count;
    Run(c.op, true);
    const tnote& n = images[id].notes[0];
    EXPECT_EQ((std::vector<int32_t>{c.note[0], c.note[1], c.note[2], c.note[3]}),
              (std::vector<int32_t>{n.x1, n.y1, n.x2, n.y2}));
    const tpiece* p = static_cast<tpiece*>(images[id].paths[0].segments[0].points);
    EXPECT_EQ((std::vector<float>{c.ends[0], c.ends[1], c.ends[2], c.ends[3]}),
              (std::vector<float>{p->xy[0], p->xy[1], p->xy[6], p->xy[7]}));
    EXPECT_EQ(steps + 1, histories[id].count - (NewestSnapshot(id)->group - 1));
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    EXPECT_EQ(steps, histories[id].count);
    const tpiece* q = static_cast<tpiece*>(images[id].paths[0].segments[0].points);
    EXPECT_EQ((std::vector<float>{10, 5, 40, 20}),
              (std::vector<float>{q->xy[0], q->xy[1], q->xy[6], q->xy[7]}));
    ASSERT_EQ(1, images[id].notecount);
    const tnote& back = images[id].notes[0];
    EXPECT_EQ((std::vector<int32_t>{2, 3, 11, 7}),
              (std::vector<int32_t>{back.x1, back.y1, back.x2, back.y2}));
    EXPECT_EQ("note", std::string(back.text, size_t(back.textlength)));
  }
}

// ---- Failures ----

TEST_F(TurnsTest, AFailedAllocationLeavesTheImageWhole) {
  const int32_t id = active = NewImage(30, 20, 1);
  const int32_t a = RandomLayer(id, 30, 20, 0, 0, false);
  const int32_t b = RandomLayer(id, 10, 5, 1, 1, false);
  const tblock pa = LayerPixels(id, a), pb = LayerPixels(id, b);
  // Every handle but one taken: the first layer's turn gets one, the
  // second's fails.
  std::vector<int32_t> taken;
  for (;;) {
    int32_t h = 0;
    if (!AllocateMemory(h, 16, 16)) break;
    taken.push_back(h);
  }
  ASSERT_FALSE(taken.empty());
  DeallocateMemory(taken.back());
  taken.pop_back();
  for (top op : {opright, opleft}) Run(op, true);
  images[id].currentlayer = a;
  images[id].hasselection = 1;
  RandomSelection(id, 5, 5, 2, 2);  // takes the spare handle
  crop_image(id);
  EXPECT_EQ(3, outofmemory);
  EXPECT_EQ(0, histories[id].count);
  EXPECT_EQ(30, images[id].width);
  EXPECT_EQ("", FirstDifference(pa, LayerPixels(id, a)));
  EXPECT_EQ("", FirstDifference(pb, LayerPixels(id, b)));
  // A flip that gets no new blocks flips in place.
  image_flip_vert(true);
  for (int32_t& h : taken) DeallocateMemory(h);
  EXPECT_EQ("", FirstDifference(Reference(pa, opflipv), LayerPixels(id, a)));
  EXPECT_EQ("", FirstDifference(Reference(pb, opflipv), LayerPixels(id, b)));
}

// ---- The layer refit ----

TEST_F(TurnsTest, LayerOptimizeJoinsContentAndImage) {
  const int32_t id = active = NewImage(50, 40, 1);
  AddLayer(id, 50, 40, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  // Content inside the image in a layer smaller than it: grows to the image.
  const int32_t k = AddLayer(id, 10, 10, 5, 5, Pixel(1, 1, {7, 8, 9}, 0));
  layer_optimize(id, k, 0);
  const tlayer& l = Layer(images[id], k);
  EXPECT_EQ(0, l.x);
  EXPECT_EQ(0, l.y);
  EXPECT_EQ(50, l.width);
  EXPECT_EQ(40, l.height);
  std::vector<uint8_t> row(50 * 4);
  LayerTargetRowGet(id, k, editpixels, 0, 5, 49, row.data());
  EXPECT_EQ(255, row[4 * 4 + 3]);  // new memory is transparent
  EXPECT_EQ(7, row[5 * 4]);
  EXPECT_EQ(0, row[5 * 4 + 3]);
  // Content hanging out keeps its outside part; transparent margins go.
  const int32_t h = AddLayer(id, 30, 10, -20, -5, Pixel(1, 1, {0, 0, 0}, 255));
  const std::vector<uint8_t> dot = Pixel(1, 1, {5, 5, 5}, 0);
  MemoryRowWrite(4 * 4, 3, 4 * 4 + 3, Layer(images[id], h).pixels, dot.data());
  layer_optimize(id, h, 0);
  const tlayer& m = Layer(images[id], h);
  EXPECT_EQ(-16, m.x);
  EXPECT_EQ(-2, m.y);
  EXPECT_EQ(66, m.width);
  EXPECT_EQ(42, m.height);
  // Other kinds are left alone.
  const int32_t t = AddLayer(id, 5, 5, 1, 1, Pixel(1, 1, {5, 5, 5}, 0));
  Layer(images[id], t).kind = layertext;
  layer_optimize(id, t, 0);
  EXPECT_EQ(5, Layer(images[id], t).width);
}

// ---- Crops ----

TEST_F(TurnsTest, CropImageToTheSelectionInEveryLayout) {
  for (const tmodecase& mc : modes) {
    SCOPED_TRACE(mc.mode * 10 + mc.chsize);
    const int32_t id = active = NewImage(40, 30, mc.mode, mc.chsize);
    const int32_t a = RandomLayer(id, 40, 30, 0, 0, false);
    const int32_t b = RandomLayer(id, 20, 10, 15, 12, true);
    RandomSelection(id, 40, 30, 0, 0);
    // Zero outside 5..24 x 8..19: the crop box.
    std::vector<uint8_t> sel = Selection(id).b;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (x < 5 || x > 24 || y < 8 || y > 19) sel[size_t(y * 40 + x)] = 0;
    sel[8 * 40 + 5] = 255;
    WriteBlock(images[id].selection, 40, 30, sel);
    AddGuide(id, guidehorizontal, 10);
    AddGuide(id, guidevertical, 10);
    timage& img = images[id];
    const int32_t ps = img.pixelsize,
                  t = pixellayouts[PixelLayoutIndex(mc.mode, mc.chsize)].transparency;
    // The reference: each layer read through the image rows.
    std::vector<std::vector<uint8_t>> expect(2, std::vector<uint8_t>(size_t(20 * 12 * ps)));
    std::vector<uint8_t> maskexpect(20 * 12);
    for (int32_t k = 1; k <= 2; ++k)
      for (int32_t y = 8; y <= 19; ++y) {
        uint8_t* r = &expect[size_t(k - 1)][size_t((y - 8) * 20 * ps)];
        LayerTargetRowGet(id, k, editpixels, 5, y, 24, r);
        for (int32_t x = 0; x < 20; ++x) {
          const uint8_t s = sel[size_t(y * 40 + x + 5)];
          uint8_t& tt = r[x * ps + t];
          tt = uint8_t(255 - std::lround(double(s) * (255 - tt) / 255.0));
        }
        if (k == 2) LayerMaskRowGet(id, k, 5, y, 24, &maskexpect[size_t((y - 8) * 20)]);
      }
    crop_image(id);
    EXPECT_EQ(20, img.width);
    EXPECT_EQ(12, img.height);
    EXPECT_FALSE(img.hasselection);
    EXPECT_EQ(2, img.guides[0].position);
    EXPECT_EQ(5, img.guides[1].position);
    for (int32_t k = 1; k <= 2; ++k) {
      const tlayer& l = Layer(img, k);
      EXPECT_EQ(0, l.x);
      EXPECT_EQ(20, l.width);
      EXPECT_EQ(expect[size_t(k - 1)], LayerPixels(id, k).b) << k;
    }
    EXPECT_EQ(maskexpect, LayerMask(id, b).b);
    // One undo brings the image, guides and selection back.
    EXPECT_TRUE(Undo(id));
    EXPECT_EQ(0, histories[id].count);
    EXPECT_EQ(40, img.width);
    EXPECT_EQ(10, img.guides[0].position);
    EXPECT_TRUE(img.hasselection);
    EXPECT_EQ(15, Layer(img, b).x);
    (void)a;
  }
}

TEST_F(TurnsTest, CropImageWithAnEmptySelectionTellsAndChangesNothing) {
  const int32_t id = active = NewImage(10, 10, 1);
  RandomLayer(id, 10, 10, 0, 0, false);
  RandomSelection(id, 10, 10, 0, 0);
  WriteBlock(images[id].selection, 10, 10, std::vector<uint8_t>(100, 0));
  crop_image(id);
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ("Selection is too small to crop image.", told[0]);
  EXPECT_EQ(10, images[id].width);
  EXPECT_EQ(0, histories[id].count);
}

TEST_F(TurnsTest, CropLayerWeighsTransparencyAndMaskAndDeselects) {
  const int32_t id = active = NewImage(20, 20, 1);
  AddLayer(id, 20, 20, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  const int32_t k = AddLayer(id, 20, 20, 0, 0, Pixel(1, 1, {50, 60, 70}, 0));
  tlayer& l = Layer(images[id], k);
  ASSERT_EQ(1, AllocateMemory(l.mask, 400, 20));
  l.maskpresent = l.maskenabled = 1;
  const std::vector<uint8_t> maskbytes(400, 100);
  WriteBlock(l.mask, 20, 20, maskbytes);
  RandomSelection(id, 20, 20, 0, 0);
  std::vector<uint8_t> sel(400, 0);
  for (int32_t y = 4; y <= 5; ++y)
    for (int32_t x = 3; x <= 6; ++x) sel[size_t(y * 20 + x)] = 128;
  sel[4 * 20 + 3] = 255;
  WriteBlock(images[id].selection, 20, 20, sel);
  CropLayerToSelection(id);
  EXPECT_FALSE(images[id].hasselection);
  std::vector<uint8_t> row(20 * 4);
  LayerTargetRowGet(id, k, editpixels, 0, 4, 19, row.data());
  EXPECT_EQ(0, row[3 * 4 + 3]);    // fully selected keeps its opacity
  EXPECT_EQ(127, row[4 * 4 + 3]);  // 128 over opaque
  EXPECT_EQ(255, row[7 * 4 + 3]);  // outside the box
  EXPECT_EQ(50, row[4 * 4]);
  uint8_t m[20];
  LayerMaskRowGet(id, k, 0, 4, 19, m);
  EXPECT_EQ(100, m[3]);
  EXPECT_EQ(255 - multable[128][155], m[4]);
  // One undo step: the deselect and the crop.
  EXPECT_TRUE(Undo(id));
  EXPECT_EQ(0, histories[id].count);
  EXPECT_TRUE(images[id].hasselection);
  LayerTargetRowGet(id, k, editpixels, 0, 4, 19, row.data());
  EXPECT_EQ(0, row[7 * 4 + 3]);
}

// ---- Auto crop ----

class AutoCropTest : public TurnsTest {
 protected:
  void Crop(int32_t id, int32_t mode, int32_t fuzz, bool top = true) {
    autocropsettings = {};
    autocropsettings.mode = mode;
    autocropsettings.fuzziness = fuzz;
    autocropsettings.top = top;
    crop_image_auto(id);
    EXPECT_NE(0, autocropwindow);
    EXPECT_EQ("Auto crop image...", std::string(windows[autocropwindow].title));
    InvalidateImage(id);
    waitwhilerender(id);
    interval();
    EXPECT_EQ(0, autocropwindow);
  }
};

TEST_F(AutoCropTest, AUniformImageLeavesTheBottomRightPixelInEveryLayout) {
  for (const tmodecase& mc : modes) {
    SCOPED_TRACE(mc.mode * 10 + mc.chsize);
    const double scale = mc.mode == 5 ? 1.0 / 255 : (mc.chsize == 2 ? 257 : 1);
    const int32_t id = active = NewImage(30, 20, mc.mode, mc.chsize);
    const int32_t k =
        AddLayer(id, 30, 20, 0, 0,
                 Pixel(mc.mode, mc.chsize, {10 * scale, 20 * scale, 30 * scale, 40 * scale}, 0));
    // One step off the rest: within a fuzziness of 1.
    const std::vector<uint8_t> odd =
        Pixel(mc.mode, mc.chsize, {11 * scale, 20 * scale, 30 * scale, 40 * scale}, 0);
    const int32_t ps = images[id].pixelsize;
    MemoryRowWrite(29 * ps, 19, 30 * ps - 1, Layer(images[id], k).pixels, odd.data());
    Crop(id, 3, 1);
    EXPECT_EQ(1, images[id].width);
    EXPECT_EQ(1, images[id].height);
    std::vector<uint8_t> p(static_cast<size_t>(ps));
    LayerTargetRowGet(id, k, editpixels, 0, 0, 0, p.data());
    EXPECT_EQ(odd, p);
  }
}

// Once only the bottom layer was cut: every layer is now, in every layout.
TEST_F(AutoCropTest, TransparentBordersGoFromEveryLayerInEveryLayout) {
  for (const tmodecase& mc : modes) {
    SCOPED_TRACE(mc.mode * 10 + mc.chsize);
    const int32_t id = active = NewImage(40, 30, mc.mode, mc.chsize);
    const std::vector<uint8_t> clear = Pixel(mc.mode, mc.chsize, {0, 0, 0, 0}, 255);
    AddLayer(id, 40, 30, 0, 0, clear);
    const int32_t top = AddLayer(id, 40, 30, 0, 0, clear);
    // Content 6..20 x 4..17 over both layers, a nearly transparent pixel
    // beyond it that fuzziness 0 keeps.
    const std::vector<uint8_t> solid = Pixel(mc.mode, mc.chsize, {100, 50, 70, 20}, 0);
    const int32_t ps = images[id].pixelsize;
    MemoryRowWrite(6 * ps, 4, 7 * ps - 1, Layer(images[id], 1).pixels, solid.data());
    MemoryRowWrite(20 * ps, 17, 21 * ps - 1, Layer(images[id], top).pixels, solid.data());
    const std::vector<uint8_t> faint = Pixel(mc.mode, mc.chsize, {0, 0, 0, 0}, 254);
    MemoryRowWrite(25 * ps, 10, 26 * ps - 1, Layer(images[id], top).pixels, faint.data());
    Crop(id, 1, 0);
    timage& img = images[id];
    EXPECT_EQ(20, img.width);
    EXPECT_EQ(14, img.height);
    for (int32_t k = 1; k <= 2; ++k) {
      EXPECT_EQ(20, Layer(img, k).width) << k;
      EXPECT_EQ(14, Layer(img, k).height) << k;
    }
    std::vector<uint8_t> p(static_cast<size_t>(ps));
    LayerTargetRowGet(id, 1, editpixels, 0, 0, 0, p.data());
    EXPECT_EQ(solid, p);
    LayerTargetRowGet(id, top, editpixels, 14, 13, 14, p.data());
    EXPECT_EQ(solid, p);
    EXPECT_TRUE(Undo(id));
    EXPECT_EQ(40, img.width);
    EXPECT_EQ(40, Layer(img, top).width);
  }
}

TEST_F(AutoCropTest, AnUncheckedSideKeepsItsRows) {
  const int32_t id = active = NewImage(10, 10, 1);
  const int32_t k = AddLayer(id, 10, 10, 0, 0, Pixel(1, 1, {0, 0, 0}, 255));
  const std::vector<uint8_t> solid = Pixel(1, 1, {1, 1, 1}, 0);
  MemoryRowWrite(4 * 4, 5, 4 * 4 + 3, Layer(images[id], k).pixels, solid.data());
  Crop(id, 1, 0, false);
  EXPECT_EQ(1, images[id].width);
  EXPECT_EQ(6, images[id].height);
}

TEST_F(AutoCropTest, NothingToRemoveTells) {
  const int32_t id = active = NewImage(10, 10, 1);
  RandomLayer(id, 10, 10, 0, 0, false);
  Crop(id, 2, 0);
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ("!There is no unused space around image, crop is not needed.", told[0]);
  EXPECT_EQ(0, histories[id].count);
}

// ---- The command rows ----

TEST_F(TurnsTest, CommandRowsRunOnTheActiveImageAndHookTheHistory) {
  EXPECT_NE(nullptr, rotatelayershook);
  const int32_t id = active = NewImage(30, 10, 1);
  RandomLayer(id, 30, 10, 0, 0, false);
  EXPECT_TRUE(RunCommand("image_rotate_right", id));
  EXPECT_EQ(10, images[id].width);
  EXPECT_TRUE(RunCommand("image_flip_horiz layer", id));
  EXPECT_FALSE(RunCommand("crop_image", id));  // no selection
  // Without floating selections the selection-content rows are disabled.
  RandomSelection(id, 10, 30, 0, 0);
  EXPECT_FALSE(CommandReady(CommandId("RotateSelectionContentLeft"), id));
}

TEST_F(TurnsTest, SelectionContentTransformAndItsLiftAreOneStep) {
  liftselectionhook = [](int32_t image) {
    // Three steps as the lift records them, and a new current layer.
    for (const char* name : {"cut", "paste", "deselect"})
      SaveStateSimple(image, 0, snapselection, name);
    timage& img = images[image];
    img.currentlayer = CreateLayer(image, 4, 2, 1, 2, 3, 0);
    return img.currentlayer > 0;
  };
  const int32_t id = active = NewImage(30, 10, 1);
  RandomLayer(id, 30, 10, 0, 0, false);
  RandomSelection(id, 30, 10, 0, 0);
  ASSERT_TRUE(RunCommand("RotateSelectionContentRight", id));
  ASSERT_EQ(4, histories[id].count);
  EXPECT_EQ(4, NewestSnapshot(id)->group);
  EXPECT_EQ(2, Layer(images[id], 2).width);
}

}  // namespace
}  // namespace tobra
