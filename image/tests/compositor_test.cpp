// The image compositor through real images in the paged store: the
// documented cases, the faults it must not repeat, and golden composites
// of layered fixtures in every layout, written to PNG and compared.
#include "image/compositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/blendmodes.h"
#include "image/display.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "image/render.h"
#include "platform/core/os_memory.h"
#include "image/tests/composite_support.h"
#include "image/tests/png_support.h"
#include "helpers/colorops.h"
#include "helpers/tests/vector_forms.h"

namespace tobra {
namespace {

class Compositor : public testsupport::ImageFixture {
 protected:
  // Renders the whole image in one go.
  void RenderAll(int32_t id) {
    InvalidateImage(id);
    waitwhilerender(id);
  }
  // Fills a layer pixel by pixel from f(x, y) giving a pixel of the layout.
  void Paint(int32_t id, int32_t k, const std::function<std::vector<uint8_t>(int, int)>& f) {
    timage& img = images[id];
    tlayer& l = Layer(img, k);
    const int32_t ps = img.pixelsize;
    std::vector<uint8_t> row(size_t(l.width) * ps);
    for (int32_t y = 0; y < l.height; ++y) {
      for (int32_t x = 0; x < l.width; ++x) std::memcpy(&row[size_t(x) * ps], f(x, y).data(), ps);
      MemoryRowWrite(0, y, l.width * ps - 1, l.pixels, row.data());
    }
  }
  void Mask(int32_t id, int32_t k, const std::function<uint8_t(int, int)>& f) {
    tlayer& l = Layer(images[id], k);
    ASSERT_NE(0, AllocateMemory(l.mask, int64_t(l.width) * l.height, l.width));
    std::vector<uint8_t> row(size_t(l.width));
    for (int32_t y = 0; y < l.height; ++y) {
      for (int32_t x = 0; x < l.width; ++x) row[x] = f(x, y);
      MemoryRowWrite(0, y, l.width - 1, l.mask, row.data());
    }
    l.maskpresent = l.maskenabled = 1;
  }
};

TEST_F(Compositor, PlainSingleLayerIsCopied) {
  const int32_t id = NewImage(20, 10, 1);
  const int32_t k = AddLayer(id, 20, 10, 0, 0, {0, 0, 0, 0});
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(x * 9), uint8_t(y * 20), 7, uint8_t(x * y)};
  });
  RenderAll(id);
  std::vector<uint8_t> row(80);
  for (int y = 0; y < 10; ++y) {
    MemoryRowRead(0, y, 79, Layer(images[id], k).pixels, row.data());
    EXPECT_EQ(row, FlatRow(id, y)) << y;
  }
}

// A lone layer covering the image is its own native composite: the whole
// pass leaves the composite sharing the layer's pages instead of a copy of
// every row, the composite's own later rows are copies that never reach the
// layer, and a composite of more than the layer gets rows of its own.
TEST_F(Compositor, ALoneCoveringLayerSharesItsPagesWithTheComposite) {
  for (int32_t chsize : {1, 2}) {
    SCOPED_TRACE("channel size " + std::to_string(chsize));
    const int32_t w = 700, h = 150;
    const int32_t id = NewImage(w, h, 1, chsize);
    const int32_t ps = images[id].pixelsize;
    const int32_t k = AddLayer(id, w, h, 0, 0, std::vector<uint8_t>(size_t(ps), 0));
    Paint(id, k, [&](int x, int y) {
      std::vector<uint8_t> p(size_t(ps), uint8_t(x * 3 + y));
      p[size_t(pixellayouts[PixelLayoutIndex(1, chsize)].transparency)] = uint8_t(x % 3 ? 0 : 80);
      return p;
    });
    const auto layerrow = [&](int32_t y) {
      std::vector<uint8_t> row(size_t(w) * ps);
      MemoryRowRead(0, y, w * ps - 1, Layer(images[id], k).pixels, row.data());
      return row;
    };
    std::vector<std::vector<uint8_t>> before;
    for (int32_t y = 0; y < h; ++y) before.push_back(layerrow(y));
    // A composite that is the layer's own handle stays the layer's.
    FreeImageComposites(id);
    images[id].flattened = Layer(images[id], k).pixels;
    RenderAll(id);
    ASSERT_TRUE(IsMemoryHandle(Layer(images[id], k).pixels));
    EXPECT_EQ(images[id].flattened, Layer(images[id], k).pixels);
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(before[size_t(y)], layerrow(y)) << y;
    FreeImageComposites(id);
    const int64_t shared = GetMemoryStats().shared;
    RenderAll(id);
    const int64_t pages =
        int64_t((w * ps + mempagewidth - 1) / mempagewidth) * ((h + mempagerows - 1) / mempagerows);
    EXPECT_EQ(pages, GetMemoryStats().shared - shared) << "every written page shared";
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(before[size_t(y)], FlatRow(id, y)) << y;
    // The part the window shows first, after a change of size: the
    // composite shares the pages from its start, none of its rows written
    // for the whole pass to drop.
    FreeImageComposites(id);
    static int64_t base, atpart;
    base = GetMemoryStats().shared, atpart = -1;
    const auto savedrect = shownimagerecthook;
    const auto saveddraw = imagerenderedhook;
    shownimagerecthook = [](int32_t, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
      x1 = 10, y1 = 20, x2 = 200, y2 = 60;
      return true;
    };
    imagerenderedhook = [](int32_t) {
      if (atpart < 0) atpart = GetMemoryStats().shared - base;
    };
    RenderAll(id);
    shownimagerecthook = savedrect;
    imagerenderedhook = saveddraw;
    EXPECT_EQ(pages, atpart) << "shared when the part is drawn";
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(before[size_t(y)], FlatRow(id, y)) << y;
    // A layer laid over part of it: the composite's rows there change, the
    // bottom layer's stay.
    const int32_t top = AddLayer(id, 50, 40, 20, 70, std::vector<uint8_t>(size_t(ps), 0));
    Paint(id, top, [&](int x, int) { return std::vector<uint8_t>(size_t(ps), uint8_t(x)); });
    InvalidateImageArea(id, 20, 70, 69, 109, 512);
    waitwhilerender(id);
    EXPECT_NE(before[80], FlatRow(id, 80));
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(before[size_t(y)], layerrow(y)) << y;
    // Two layers: rows of their own.
    FreeImageComposites(id);
    const int64_t unshared = GetMemoryStats().shared;
    RenderAll(id);
    EXPECT_EQ(unshared, GetMemoryStats().shared);
    EXPECT_NE(before[80], FlatRow(id, 80));
    EXPECT_EQ(before[10], FlatRow(id, 10));
  }
}

// A worker paints the layer mask (the user's edit target) while the image
// composites again and again: the compositor reads the layer pixels without
// changing the image's edit target, so every mask row lands in the mask.
TEST_F(Compositor, MaskEditsOfAWorkerNeverLandInTheLayer) {
  const int32_t id = NewImage(64, 64, 1);
  const std::vector<uint8_t> pixel = {10, 20, 30, 0};
  const int32_t k = AddLayer(id, 64, 64, 0, 0, pixel);
  Mask(id, k, [](int, int) { return uint8_t(255); });
  images[id].edittarget = editmask;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::vector<uint8_t> row(64 * 4, 0x80);
    for (int pass = 0; pass < 40; ++pass)
      for (int32_t y = 0; y < 64; ++y) LayerRowPut(id, k, 0, y, 63, row.data());
    done = true;
  });
  int renders = 0;
  while (!done || renders == 0) {
    RenderAll(id);
    ++renders;
  }
  worker.join();
  EXPECT_EQ(images[id].edittarget, editmask);
  std::vector<uint8_t> row(64 * 4), mask(64);
  for (int32_t y = 0; y < 64; ++y) {
    MemoryRowRead(0, y, 64 * 4 - 1, Layer(images[id], k).pixels, row.data());
    for (int32_t x = 0; x < 64; ++x)
      ASSERT_EQ(std::vector<uint8_t>(row.begin() + x * 4, row.begin() + x * 4 + 4), pixel)
          << x << "," << y << " after " << renders << " composites";
    MemoryRowRead(0, y, 63, Layer(images[id], k).mask, mask.data());
    EXPECT_EQ(mask[5], PixelToGrey(images[id], std::vector<uint8_t>(4, 0x80).data())) << y;
  }
}

TEST_F(Compositor, LayerWithoutPixelsAddsNothing) {
  const int32_t id = NewImage(8, 4, 1);
  AddLayer(id, 8, 4, 0, 0, {200, 10, 10, 128});
  Layer(images[id], 1).transparency = 1;  // not plain: goes through the over rule
  RenderAll(id);
  const auto alone = FlatRow(id, 2);
  const int32_t adj = CreateLayer(id, -1, -1, 0, 0, 0, 0);
  ASSERT_EQ(0, Layer(images[id], adj).pixels);
  RenderAll(id);
  EXPECT_EQ(alone, FlatRow(id, 2));  // not laid over a second time
}

TEST_F(Compositor, HiddenLayersAndSetsContributeNothing) {
  const int32_t id = NewImage(10, 3, 1);
  AddLayer(id, 10, 3, 0, 0, {1, 2, 3, 0});
  const int32_t h = AddLayer(id, 10, 3, 0, 0, {9, 9, 9, 0});
  const int32_t s = AddLayer(id, 10, 3, 0, 0, {8, 8, 8, 0});
  Layer(images[id], h).visible = 0;
  Layer(images[id], s).kind = 6;
  const int64_t before = renderedbytes.load();
  RenderAll(id);
  EXPECT_EQ(10 * 4 * 3, renderedbytes.load() - before);
  EXPECT_EQ(1, FlatRow(id, 1)[0]);
}

// An identity display transform: R, G, B bytes in, screen pixels out.
void IdentityDisplayTransform(void*, const void* s, void* d, int32_t n) {
  const uint8_t* src = static_cast<const uint8_t*>(s);
  uint8_t* dst = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < n; ++i)
    dst[4 * i] = src[4 * i + 2], dst[4 * i + 1] = src[4 * i + 1], dst[4 * i + 2] = src[4 * i],
            dst[4 * i + 3] = 0;
}

TEST_F(Compositor, CheckerboardChannelFlagsAndTransparencyFlag) {
  const int32_t id = NewImage(16, 16, 1);
  AddLayer(id, 8, 16, 0, 0, {100, 50, 25, 0});  // left half opaque, right half empty
  images[id].cmsmode = 1;                       // through the converter, not the direct path
  images[id].displaytransform = nullptr;
  auto saved = displaytransformhook;
  displaytransformhook = IdentityDisplayTransform;
  images[id].channelvisible[0] = 0;
  RenderAll(id);
  auto screen = ScreenRow(id, 0);
  EXPECT_EQ(100, screen[2]);          // opaque: red kept whatever the flag
  EXPECT_EQ(0, screen[8 * 4 + 2]);    // transparent: red hidden
  EXPECT_EQ(204, screen[8 * 4 + 1]);  // green of the dark cell
  EXPECT_EQ(1, images[id].transparencyflags & 1);
  displaytransformhook = saved;
  // Direct path: the flags have no effect; a transparent pixel shows the cell.
  images[id].cmsmode = 0;
  RenderAll(id);
  screen = ScreenRow(id, 0);
  EXPECT_EQ(204, screen[8 * 4 + 2]);  // x 8..15 of row 0: dark cell
  screen = ScreenRow(id, 8);
  EXPECT_EQ(255, screen[8 * 4 + 2]);  // row 8: the other pattern row
  EXPECT_EQ(100, ScreenRow(id, 3)[2]);
  // A layer covering everything clears the flag after a full render.
  AddLayer(id, 16, 16, 0, 0, {1, 1, 1, 0});
  RenderAll(id);
  EXPECT_EQ(0, images[id].transparencyflags & 1);
}

// The direct screen path (opaque pixels four at a time) gives the bytes and
// the histogram of the converter path with an identity transform, for rows
// that mix opaque and transparent pixels at every position, whole and from
// an unaligned start.
TEST_F(Compositor, DirectScreenRowsEqualTheConverterPath) {
  const int32_t w = 37, h = 6;
  const int32_t id = NewImage(w, h, 1);
  const int32_t k = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  Paint(id, k, [](int x, int y) {
    // Row 4 is opaque but for its end, so whole vectors of opaque pixels
    // meet the partial ones.
    const bool clear = ((x * 7 + y * 3) % 11 < 2 && (y != 4 || x > 33)) || (y == 2 && x > 20);
    return std::vector<uint8_t>{uint8_t(x * 13 + y), uint8_t(200 - x * 3), uint8_t(x ^ (y * 40)),
                                uint8_t(clear ? (x * 29 + 1) % 256 : 0)};
  });
  auto render = [&](int32_t cms, int32_t x1) {
    images[id].cmsmode = cms;
    if (x1 == 0) RenderAll(id);
    else InvalidateImageArea(id, x1, 0, w - 1, h - 1, 512), waitwhilerender(id);
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < h; ++y) {
      auto row = ScreenRow(id, y);
      all.insert(all.end(), row.begin(), row.end());
    }
    const auto* c = static_cast<const timghistochannel*>(images[id].histogram->channels);
    for (int32_t ch = 0; ch < 3; ++ch)
      for (int32_t v = 0; v < 256; ++v) all.push_back(uint8_t(c[ch].counts[v] & 255));
    return all;
  };
  auto saved = displaytransformhook;
  images[id].displaytransform = nullptr;
  displaytransformhook = IdentityDisplayTransform;
  ForEachVectorForm([&] {
    const auto converted = render(1, 0);
    const auto direct = render(0, 0);
    EXPECT_EQ(converted, direct);
    const auto convertedpart = render(1, 3);
    const auto directpart = render(0, 3);
    EXPECT_EQ(convertedpart, directpart);
  });
  displaytransformhook = saved;
}

// Colour-managed screen rows go through the transform in bands shared among
// threads: every thread count, whole renders and renders in short steps or
// of a part give the bytes of the direct path, the threads really sharing.
std::mutex transformthreadslock;
std::set<std::thread::id> transformthreads;
void RecordingIdentityTransform(void* t, const void* s, void* d, int32_t n) {
  {
    std::lock_guard<std::mutex> g(transformthreadslock);
    transformthreads.insert(std::this_thread::get_id());
  }
  IdentityDisplayTransform(t, s, d, n);
}

TEST_F(Compositor, ManagedScreenRowsAreTheSameOnEveryThreadCount) {
  const int32_t w = 53, h = 300;
  const int32_t id = NewImage(w, h, 1);
  const int32_t k = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(x * 13 + y), uint8_t(y * 7 - x), uint8_t(x ^ y),
                                uint8_t((x + y) % 9 == 0 ? 128 : 0)};
  });
  auto screen = [&] {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < h; ++y) {
      auto row = ScreenRow(id, y);
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  images[id].cmsmode = 0;
  RenderAll(id);
  const auto direct = screen();
  auto saved = displaytransformhook;
  images[id].displaytransform = nullptr;
  displaytransformhook = RecordingIdentityTransform;
  images[id].cmsmode = 1;
  for (int32_t threads : {1, 3, 6}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    renderthreads = threads;
    transformthreads.clear();
    RenderAll(id);
    EXPECT_EQ(direct, screen());
    // Never on more threads than asked; which pool threads take part is
    // the machine's business.
    EXPECT_LE(int32_t(transformthreads.size()), threads);
    if (threads == 1) { EXPECT_EQ(1u, transformthreads.size()); }
    // In steps of 7 rows, and a part from an unaligned start.
    renderrowsperstep[id] = 7;
    InvalidateImage(id);
    waitwhilerender(id);
    EXPECT_EQ(direct, screen());
    InvalidateImageArea(id, 5, 11, w - 3, h - 20, 7);
    waitwhilerender(id);
    EXPECT_EQ(direct, screen());
    renderrowsperstep[id] = 0;
  }
  renderthreads = 0;
  displaytransformhook = saved;
}

// The whole pass shares its rows among threads: on every thread count, in
// one go, in short steps and over a part, the flattened and screen
// composites, the thumbnails, the histogram and the transparency flag are
// those of one thread, for layouts on the direct path and off it.
TEST_F(Compositor, RowsSharedAmongThreadsGiveTheBytesOfOneThread) {
  for (int32_t chsize : {1, 2}) {
    SCOPED_TRACE("channel size " + std::to_string(chsize));
    const int32_t w = 150, h = 301;
    const int32_t id = NewImage(w, h, 1, chsize);
    const int32_t ps = images[id].pixelsize;
    const int32_t a = AddLayer(id, w, h, 0, 0, std::vector<uint8_t>(size_t(ps), 0));
    const int32_t b = AddLayer(id, 120, 250, -9, 30, std::vector<uint8_t>(size_t(ps), 0));
    const int32_t c = AddLayer(id, 70, 280, 60, -5, std::vector<uint8_t>(size_t(ps), 0));
    for (int32_t k : {a, b, c})
      Paint(id, k, [&](int x, int y) {
        std::vector<uint8_t> p(size_t(ps), 0);
        for (int32_t i = 0; i < ps; ++i) p[size_t(i)] = uint8_t(x * (3 + k) + y * (5 + i) + k * 17);
        p[size_t(pixellayouts[PixelLayoutIndex(1, chsize)].transparency)] =
            uint8_t((x + 2 * y + k) % 7 == 0 ? 200
                    : (x * y) % 3 == 0       ? 0
                                             : 60);
        return p;
      });
    Mask(id, b, [](int x, int y) { return uint8_t(x * 2 + y); });
    Layer(images[id], b).blendmode = blendmultiply;
    Layer(images[id], c).transparency = 90;
    auto state = [&] {
      std::vector<uint8_t> all;
      for (int32_t y = 0; y < h; ++y) {
        const auto f = FlatRow(id, y), s = ScreenRow(id, y);
        all.insert(all.end(), f.begin(), f.end());
        all.insert(all.end(), s.begin(), s.end());
      }
      for (int32_t k = 1; k <= images[id].layercount; ++k) {
        int32_t size[2];
        std::memcpy(size, Layer(images[id], k).thumbnail, 8);
        const uint8_t* t = static_cast<const uint8_t*>(Layer(images[id], k).thumbnail);
        all.insert(all.end(), t, t + 8 + size_t(size[0]) * size[1] * ps);
      }
      if (images[id].histogram && images[id].histogram->kind == 1) {  // valid
        const auto* hc = static_cast<const timghistochannel*>(images[id].histogram->channels);
        for (int32_t ch = 0; ch < 3; ++ch)
          for (int32_t v = 0; v < 256; ++v)
            for (int32_t byte = 0; byte < 4; ++byte)
              all.push_back(uint8_t(hc[ch].counts[v] >> (8 * byte)));
      }
      all.push_back(uint8_t(images[id].transparencyflags));
      return all;
    };
    // 0: in one go from fresh composites and thumbnails; 1: in steps of 37
    // rows; 2: a part from an unaligned corner (which counts no histogram).
    auto render = [&](int32_t how) {
      if (how == 0) {
        for (int32_t k = 1; k <= images[id].layercount; ++k)
          MemFree(Layer(images[id], k).thumbnail);
        FreeImageComposites(id);
        RenderAll(id);
      } else {
        renderrowsperstep[id] = 37;
        if (how == 1) InvalidateImage(id);
        else InvalidateImageArea(id, 7, 13, w - 5, h - 40, 53);
        waitwhilerender(id);
        renderrowsperstep[id] = 0;
      }
      return state();
    };
    renderthreads = 1;
    std::vector<std::vector<uint8_t>> one;
    for (int32_t how = 0; how < 3; ++how) one.push_back(render(how));
    EXPECT_EQ(one[0], one[1]);
    for (int32_t threads : {2, 3, 6}) {
      renderthreads = threads;
      for (int32_t how = 0; how < 3; ++how)
        EXPECT_EQ(one[size_t(how)], render(how)) << "threads " << threads << ", render " << how;
    }
    renderthreads = 0;
  }
}

// After a whole-image change the part the window shows is composited and
// drawn first, the rest after it (drawn again only if the window has moved
// on to another part); the flattened and screen composites, the thumbnails
// and the histogram come out as a whole pass leaves them, on the direct
// path and through the display transform (its rows shared among threads or
// in bands), on one thread and more.
struct tshownpart {
  int32_t x1, y1, x2, y2;
};
tshownpart shownpart;
bool ShownPart(int32_t, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = shownpart.x1, y1 = shownpart.y1, x2 = shownpart.x2, y2 = shownpart.y2;
  return true;
}
std::vector<std::vector<uint8_t>> drawnscreens;  // the screen rows at each draw
std::vector<int32_t> drawndone;                  // whether the area was done then
bool viewmoves = false;                          // the window scrolled while its part is drawn

TEST_F(Compositor, TheShownPartGoesFirstAndTheWholeComesOutTheSame) {
  const int32_t w = 140, h = 260;
  const int32_t id = NewImage(w, h, 1);
  const int32_t a = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  const int32_t b = AddLayer(id, 100, 200, 30, -10, {0, 0, 0, 0});
  for (int32_t k : {a, b})
    Paint(id, k, [k](int x, int y) {
      return std::vector<uint8_t>{uint8_t(x * 5 + k), uint8_t(y * 3 - x), uint8_t(x ^ y),
                                  uint8_t((x + y + k) % 5 == 0 ? 150 : 0)};
    });
  Layer(images[id], b).blendmode = blendmultiply;
  const auto screen = [&](int32_t y1, int32_t y2, int32_t x1, int32_t x2) {
    std::vector<uint8_t> all;
    for (int32_t y = y1; y <= y2; ++y) {
      const auto row = ScreenRow(id, y);
      all.insert(all.end(), row.begin() + 4 * x1, row.begin() + 4 * (x2 + 1));
    }
    return all;
  };
  const auto state = [&] {
    std::vector<uint8_t> all = screen(0, h - 1, 0, w - 1);
    for (int32_t y = 0; y < h; ++y) {
      const auto f = FlatRow(id, y);
      all.insert(all.end(), f.begin(), f.end());
    }
    for (int32_t k : {a, b}) {
      const uint8_t* t = static_cast<const uint8_t*>(Layer(images[id], k).thumbnail);
      int32_t size[2];
      std::memcpy(size, t, 8);
      all.insert(all.end(), t, t + 8 + size_t(size[0]) * size[1] * 4);
    }
    EXPECT_EQ(1, images[id].histogram->kind) << "the histogram is valid";
    const auto* hc = static_cast<const timghistochannel*>(images[id].histogram->channels);
    for (int32_t ch = 0; ch < 3; ++ch)
      for (int32_t v = 0; v < 256; ++v) all.push_back(uint8_t(hc[ch].counts[v]));
    return all;
  };
  const auto render = [&] {
    for (int32_t k : {a, b}) MemFree(Layer(images[id], k).thumbnail);
    FreeImageComposites(id);
    drawnscreens.clear(), drawndone.clear();
    renderrowsperstep[id] = 0;
    InvalidateImage(id);
    waitwhilerender(id);
    return state();
  };
  const auto savedrect = shownimagerecthook;
  const auto saveddraw = imagerenderedhook;
  const auto savedtransform = displaytransformhook;
  imagerenderedhook = [](int32_t image) {
    const auto& p = shownpart;
    std::vector<uint8_t> all;
    std::vector<uint8_t> row(size_t(p.x2 - p.x1 + 1) * 4);
    for (int32_t y = p.y1; y <= p.y2; ++y) {
      MemoryRowRead(p.x1 * 4, y, p.x2 * 4 + 3, images[image].preview, row.data());
      all.insert(all.end(), row.begin(), row.end());
    }
    drawnscreens.push_back(all);
    drawndone.push_back(renderareas[image].done);
    if (viewmoves) shownpart.y1 += 1;
  };
  images[id].displaytransform = nullptr;
  displaytransformhook = IdentityDisplayTransform;
  // The direct path on one thread, the whole image at once, is the
  // reference: the identity transform gives its screen rows.
  images[id].cmsmode = 0;
  renderthreads = 1;
  shownimagerecthook = nullptr;
  const auto whole = render();
  for (int32_t cms : {0, 1})
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE("cmsmode " + std::to_string(cms) + ", threads " + std::to_string(threads));
      images[id].cmsmode = cms;
      renderthreads = threads;
      shownimagerecthook = nullptr;
      EXPECT_EQ(whole, render());
      ASSERT_EQ(1u, drawnscreens.size());
      const std::vector<tshownpart> parts = {
          {17, 33, 101, 190}, {0, 200, w - 1, h - 1}, {5, 0, 5, 0}};
      for (const tshownpart& p : parts)
        for (const bool moves : {false, true}) {
          shownpart = p;
          viewmoves = moves;
          shownimagerecthook = ShownPart;
          EXPECT_EQ(whole, render()) << p.x1 << "," << p.y1;
          viewmoves = false;
          // The part alone, as it ends up; the whole drawn again only when
          // the window shows another part by then.
          ASSERT_EQ(moves ? 2u : 1u, drawnscreens.size());
          EXPECT_EQ(0, drawndone[0]) << "the part is drawn before the rest is composited";
          if (moves) { EXPECT_EQ(1, drawndone[1]); }
          EXPECT_EQ(drawnscreens[0], screen(p.y1, p.y2, p.x1, p.x2));
        }
      // More than half the image shown: one pass, drawn once.
      for (const tshownpart& p : {tshownpart{0, 0, w - 1, h - 1}, tshownpart{1, 1, w - 2, h - 2}}) {
        shownpart = p;
        EXPECT_EQ(whole, render());
        EXPECT_EQ(1u, drawnscreens.size());
      }
    }
  shownimagerecthook = savedrect;
  imagerenderedhook = saveddraw;
  displaytransformhook = savedtransform;
  renderthreads = 0;
}

TEST_F(Compositor, HistogramValidOnlyForFullRenders) {
  const int32_t id = NewImage(10, 10, 1);
  AddLayer(id, 10, 10, 0, 0, {7, 8, 9, 0});
  RenderAll(id);
  ASSERT_NE(nullptr, images[id].histogram);
  EXPECT_EQ(1, images[id].histogram->kind);
  const auto* h = static_cast<const timghistochannel*>(images[id].histogram->channels);
  EXPECT_EQ(100, h[0].counts[7]);
  EXPECT_EQ(100, h[1].counts[8]);
  EXPECT_EQ(100, h[2].counts[9]);
  RenderAll(id);  // started at row 0 again: counts rebuilt, not doubled
  EXPECT_EQ(100, h[0].counts[7]);
  InvalidateImageArea(id, 2, 2, 5, 5, 512);
  waitwhilerender(id);
  EXPECT_EQ(0, images[id].histogram->kind);
}

// The histogram counted again from the native composite equals what a
// whole render counts, and composites nothing; a composite that a whole
// render has not made fresh (new buffers, a pending area replaced
// unfinished, the selection's overlay in the rows) is left to a render.
TEST_F(Compositor, RecountFromTheCompositeEqualsAWholeRender) {
  const int32_t id = NewImage(300, 40, 1);
  const int32_t k = AddLayer(id, 300, 40, 0, 0, {0, 0, 0, 0});
  AddLayer(id, 120, 20, 30, 10, {200, 10, 90, 100});
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(x), uint8_t(x * y), uint8_t(y * 7), uint8_t(x % 5 * 60)};
  });
  const auto counts = [&] {
    const auto* h = static_cast<const timghistochannel*>(images[id].histogram->channels);
    std::vector<int32_t> all;
    for (int32_t c = 0; c < 3; ++c) all.insert(all.end(), h[c].counts, h[c].counts + 256);
    return all;
  };
  RenderAll(id);
  // A partial render leaves the counts out of date.
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(y), uint8_t(x + 3), uint8_t(9), uint8_t(x % 3 * 90)};
  });
  InvalidateImageArea(id, 0, 0, 299, 19, 512);
  InvalidateImageArea(id, 0, 20, 299, 39, 512);  // replaces an area that never began
  waitwhilerender(id);
  ASSERT_EQ(0, images[id].histogram->kind);
  EXPECT_FALSE(RecountHistogram(id)) << "the first area's rows were never rendered";
  RenderAll(id);
  const std::vector<int32_t> rendered = counts();
  InvalidateImageArea(id, 10, 5, 50, 9, 512);
  waitwhilerender(id);
  ASSERT_EQ(0, images[id].histogram->kind);
  const int64_t bytes = renderedbytes.load();
  ASSERT_TRUE(RecountHistogram(id));
  EXPECT_EQ(bytes, renderedbytes.load()) << "nothing composited";
  EXPECT_EQ(1, images[id].histogram->kind);
  EXPECT_EQ(rendered, counts());
  // States a render must count.
  const std::function<void()> states[] = {
      [&] { FreeImageComposites(id); },
      [&] { InvalidateImageArea(id, 0, 0, 5, 5, 512); },  // pending
      [&] { images[id].edittarget = editselection; },
  };
  for (const auto& make : states) {
    make();
    EXPECT_FALSE(RecountHistogram(id));
    images[id].edittarget = editpixels;
    RenderAll(id);
  }
  DestroyImage(id);
}

// A lone covering layer goes from its pages straight to the screen
// composite's: its screen rows, histogram, thumbnail and transparency mark
// are those of the stages, which the same layer under a hidden one takes,
// on one thread and shared among threads. Rows are long enough to be read
// without the store's lock, cross page strips and page rows; some pixels
// are transparent. A second layer laid over from its pages gives the same
// bytes on every thread count too.
TEST_F(Compositor, ALoneLayerRendersAsThroughTheStages) {
  const int32_t w = 2100, h = 140;
  const int32_t id = NewImage(w, h, 1);
  const int32_t k = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(x * 3), uint8_t(y * 5 + x), uint8_t(x ^ y),
                                uint8_t((x + y) % 23 == 0 ? 120 : 0)};
  });
  struct tresult {
    std::vector<uint8_t> screen, thumbnail;
    std::vector<int32_t> counts;
    int32_t flags = 0;
    bool operator==(const tresult&) const = default;
  };
  const auto render = [&](int32_t threads) {
    renderthreads = threads;
    RenderAll(id);
    renderthreads = 0;
    timage& img = images[id];
    tresult r;
    r.screen.resize(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
      EXPECT_EQ(1, MemoryRowRead(0, y, w * 4 - 1, img.preview, &r.screen[size_t(y) * w * 4]));
    EXPECT_EQ(1, img.histogram->kind);
    const auto* c = static_cast<const timghistochannel*>(img.histogram->channels);
    for (int32_t ch = 0; ch < 3; ++ch)
      r.counts.insert(r.counts.end(), c[ch].counts, c[ch].counts + 256);
    int32_t size[2];
    std::memcpy(size, Layer(img, k).thumbnail, 8);
    const auto* t = static_cast<const uint8_t*>(Layer(img, k).thumbnail);
    r.thumbnail.assign(t, t + 8 + size_t(size[0]) * size[1] * 4);
    r.flags = img.transparencyflags & 1;
    return r;
  };
  const tresult lone = render(1);
  EXPECT_EQ(1, lone.flags);
  EXPECT_TRUE(render(4) == lone);
  const int32_t over = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  Layer(images[id], over).visible = 0;
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const tresult staged = render(threads);
    EXPECT_TRUE(lone.screen == staged.screen);
    EXPECT_EQ(lone.counts, staged.counts);
    EXPECT_EQ(lone.thumbnail, staged.thumbnail);
    EXPECT_EQ(lone.flags, staged.flags);
  }
  Paint(id, over, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(y), uint8_t(x * 7), 40, uint8_t(x % 5 * 50)};
  });
  Layer(images[id], over).visible = 1;
  const tresult laid = render(1);
  EXPECT_FALSE(laid.screen == lone.screen);
  EXPECT_TRUE(render(4) == laid);
  DestroyImage(id);
}

// While the colour window does not show the histogram a whole render leaves
// it stale, and counting it from the composite gives what a render counts.
TEST_F(Compositor, AHistogramNotWantedIsLeftToTheComposite) {
  const int32_t id = NewImage(300, 90, 1);
  const int32_t k = AddLayer(id, 300, 90, 0, 0, {0, 0, 0, 0});
  Paint(id, k, [](int x, int y) {
    return std::vector<uint8_t>{uint8_t(x), uint8_t(y * 3), uint8_t(x * y), uint8_t(x % 7 * 30)};
  });
  const auto counts = [&] {
    const auto* c = static_cast<const timghistochannel*>(images[id].histogram->channels);
    std::vector<int32_t> all;
    for (int32_t ch = 0; ch < 3; ++ch) all.insert(all.end(), c[ch].counts, c[ch].counts + 256);
    return all;
  };
  RenderAll(id);
  ASSERT_EQ(1, images[id].histogram->kind);
  const std::vector<int32_t> counted = counts();
  static bool wanted = false;
  histogramwantedhook = [](int32_t) { return wanted; };
  RenderAll(id);
  EXPECT_EQ(0, images[id].histogram->kind);
  ASSERT_TRUE(RecountHistogram(id));
  EXPECT_EQ(counted, counts());
  wanted = true;
  RenderAll(id);
  EXPECT_EQ(1, images[id].histogram->kind);
  EXPECT_EQ(counted, counts());
  histogramwantedhook = nullptr;
  DestroyImage(id);
}

TEST_F(Compositor, HistogramCountsEveryPixelOfWideRows) {
  // Rows wide enough for the interleaved counters, with a flat stretch (one
  // counter hit again and again) and a width that is no multiple of four.
  struct Case {
    int32_t mode, ps, channels;
  };
  for (const Case c : {Case{1, 4, 3}, Case{3, 8, 4}}) {
    const int32_t w = 301, h = 3;
    const int32_t id = NewImage(w, h, c.mode);
    const int32_t k = AddLayer(id, w, h, 0, 0, std::vector<uint8_t>(c.ps, 0));
    auto value = [](int x, int y, int ch) {
      return uint8_t(x < 100 ? 42 + ch : (x * (ch + 3) + y * 11) & 255);
    };
    Paint(id, k, [&](int x, int y) {
      std::vector<uint8_t> p(c.ps, 0);
      for (int ch = 0; ch < c.channels; ++ch) p[ch] = value(x, y, ch);
      p[c.channels] = uint8_t(x % 5 == 0 ? 128 : 0);  // partly transparent pixels count too
      return p;
    });
    RenderAll(id);
    ASSERT_EQ(1, images[id].histogram->kind);
    const auto* got = static_cast<const timghistochannel*>(images[id].histogram->channels);
    for (int ch = 0; ch < c.channels; ++ch) {
      std::vector<int32_t> want(256, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ++want[value(x, y, ch)];
      for (int v = 0; v < 256; ++v)
        ASSERT_EQ(want[v], got[ch].counts[v]) << "mode " << c.mode << " channel " << ch;
    }
  }
}

TEST_F(Compositor, HistogramCountsFlatRunsBrokenAnywhere) {
  // One colour over whole rows but for single pixels at the start, the
  // middle and the end of a run of sixteen, one differing only in its last
  // colour channel, and transparency that varies under the flat colour.
  const int32_t w = 301, h = 2;
  const int32_t id = NewImage(w, h, 1);
  const int32_t k = AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
  auto colour = [](int x, int y) -> std::vector<uint8_t> {
    if (y == 1 && x == 16) return {7, 8, 9};
    if (y == 1 && x == 40) return {200, 180, 161};
    if (x == 63 || x == 300 || (y == 0 && x == 128)) return {1, 180, 160};
    return {200, 180, 160};
  };
  Paint(id, k, [&](int x, int y) {
    std::vector<uint8_t> p = colour(x, y);
    p.push_back(uint8_t(x % 7 == 0 ? 90 : 0));
    return p;
  });
  RenderAll(id);
  ASSERT_EQ(1, images[id].histogram->kind);
  const auto* got = static_cast<const timghistochannel*>(images[id].histogram->channels);
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<int32_t> want(256, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ++want[colour(x, y)[size_t(ch)]];
    for (int v = 0; v < 256; ++v) ASSERT_EQ(want[v], got[ch].counts[v]) << "channel " << ch;
  }
  DestroyImage(id);
}

TEST_F(Compositor, ThumbnailSizes) {
  struct Case {
    int32_t w, h, tw, th;
  };
  for (const Case c : {Case{60, 60, 60, 60}, Case{1000, 300, 96, 29}, Case{120, 240, 30, 60}}) {
    const int32_t id = NewImage(c.w, c.h, 1);
    const int32_t k = AddLayer(id, c.w, c.h, 0, 0, {3, 4, 5, 0});
    RenderAll(id);
    const void* t = Layer(images[id], k).thumbnail;
    ASSERT_NE(nullptr, t);
    int32_t size[2];
    std::memcpy(size, t, 8);
    EXPECT_EQ(c.tw, size[0]) << c.w << "x" << c.h;
    EXPECT_EQ(c.th, size[1]) << c.w << "x" << c.h;
    const uint8_t* px = static_cast<const uint8_t*>(t) + 8;
    EXPECT_EQ(3, px[0]);
    EXPECT_EQ(3, px[(size_t(c.tw) * c.th - 1) * 4]);  // last pixel sampled too
    DestroyImage(id);
  }
}

// A stroke's render samples again only the thumbnail rows whose image row
// it covers, and only their columns under it; the panels are asked to
// redraw once, when the last of its steps finishes.
TEST_F(Compositor, AStrokeResamplesOnlyTheThumbnailUnderItAndSignalsOnce) {
  // 1000 x 750: an 80 x 60 thumbnail, one thumbnail pixel per 12.5 pixels.
  const int32_t id = NewImage(1000, 750, 1);
  const int32_t k = AddLayer(id, 1000, 750, 0, 0, {10, 20, 30, 0});
  RenderAll(id);
  toolwindowrefresh = 0;
  // The whole layer changes, but only a 100 x 10 stroke is rendered.
  tlayer& l = Layer(images[id], k);
  const std::vector<uint8_t> row(size_t(l.width) * 4, 200);
  for (int32_t y = 0; y < l.height; ++y)
    MemoryRowWrite(0, y, l.width * 4 - 1, l.pixels, row.data());
  InvalidateImageArea(id, 200, 300, 299, 309, 2);
  ASSERT_EQ(1, areaaccepted);
  int32_t turns = 0, signals = 0;
  const int32_t budget = renderstepms;
  renderstepms = 0;  // the steps' rows alone decide, whatever the machine's speed
  for (int32_t t = 0; t < 20; ++t) {
    RenderImages();
    turns += imagespending.load();
    signals += toolwindowrefresh.exchange(0);
  }
  renderstepms = budget;
  EXPECT_EQ(5, turns) << "two rows a step";
  EXPECT_EQ(1, signals);
  const uint8_t* thumb = static_cast<const uint8_t*>(Layer(images[id], k).thumbnail);
  ASSERT_NE(nullptr, thumb);
  int32_t size[2];
  std::memcpy(size, thumb, 8);
  ASSERT_EQ(80, size[0]);
  ASSERT_EQ(60, size[1]);
  std::vector<std::pair<int32_t, int32_t>> resampled;
  for (int32_t y = 0; y < size[1]; ++y)
    for (int32_t x = 0; x < size[0]; ++x)
      if (thumb[8 + (size_t(y) * size[0] + x) * 4] == 200) resampled.emplace_back(x, y);
  std::vector<std::pair<int32_t, int32_t>> under;  // image row 300, columns 200 .. 287.5
  for (int32_t x = 16; x <= 23; ++x) under.emplace_back(x, 24);
  EXPECT_EQ(under, resampled);
  DestroyImage(id);
}

TEST_F(Compositor, SelectionOverlayWhileSelectionIsTheTarget) {
  const int32_t id = NewImage(4, 2, 1);
  AddLayer(id, 4, 2, 0, 0, {0, 0, 255, 0});
  timage& img = images[id];
  ASSERT_NE(0, AllocateMemory(img.selection, 8, 4));
  const uint8_t sel[4] = {255, 0, 255, 0};
  MemoryRowWrite(0, 0, 3, img.selection, sel);
  MemoryRowWrite(0, 1, 3, img.selection, sel);
  img.hasselection = 1;
  img.selx = img.sely = 0, img.selwidth = 4, img.selheight = 2;
  img.edittarget = 2;
  RenderAll(id);
  EXPECT_EQ(2, img.edittarget);  // restored
  const auto s = ScreenRow(id, 0);
  EXPECT_EQ(255, s[2]);  // fully selected: solid red
  EXPECT_EQ(0, s[0]);
  EXPECT_GT(s[4 + 2], 0);  // unselected: tinted, blue still there
  EXPECT_GT(s[4 + 0], 0);
  EXPECT_EQ(0, FlatRow(id, 0)[0]);  // the native composite has no overlay
}

TEST_F(Compositor, LiveEffectsRunInOrder) {
  const int32_t id = NewImage(4, 1, 1);
  const int32_t k = AddLayer(id, 4, 1, 0, 0, {10, 10, 10, 0});
  tlayer& l = Layer(images[id], k);
  static tliveeffect effects[2];
  effects[0] = {}, effects[1] = {};
  effects[0].enabled = 1;
  effects[0].processor = [](int32_t, int32_t, int32_t e, int32_t, int32_t, int32_t n, uint8_t* row,
                            uint8_t*) {
    for (int32_t i = 0; i < n; ++i) row[4 * i] = uint8_t(row[4 * i] * 2 + e);
  };
  effects[1] = effects[0];
  effects[1].enabled = 0;
  l.effects = effects;
  l.effectcount = 2;
  RenderAll(id);
  EXPECT_EQ(21, FlatRow(id, 0)[0]);
  l.effects = nullptr, l.effectcount = 0;
}

// The live effects of a bottom layer see the composite row below it as
// transparent on every row, also when the layer then becomes the composite
// row as it is.
TEST_F(Compositor, BottomLayerEffectsSeeATransparentRowBelow) {
  const int32_t id = NewImage(8, 3, 1);
  const int32_t k = AddLayer(id, 8, 3, 0, 0, {10, 10, 10, 0});
  tlayer& l = Layer(images[id], k);
  static tliveeffect effect;
  static int32_t seen;
  effect = {};
  effect.enabled = 1;
  effect.processor = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t n, uint8_t*,
                        uint8_t* below) {
    for (int32_t i = 0; i < 4 * n; ++i)
      if (below[i] != 255) ++seen;
  };
  l.effects = &effect;
  l.effectcount = 1;
  seen = 0;
  RenderAll(id);
  EXPECT_EQ(0, seen);
  l.effects = nullptr, l.effectcount = 0;
}

// Layer rows are laid over the composite straight from the store's pages,
// piece by piece at the page strips, and the screen rows are written into
// the pages: in every layout the flattened composite equals the over rule
// on rows copied out of the store, the screen composite equals the
// converter path's, and the thumbnails are sampled alike. The rows cross
// strip borders (also from an unaligned first column) and a page row
// border; one layer has pages never written (read as its fill), one a mask
// and its own transparency, one lies offset (the copying path).
TEST_F(Compositor, RowsReadInPlaceEqualRowsCopiedOut) {
  const int32_t w = 600, h = 70;
  for (int32_t fmt = 0; fmt < pixellayoutcount; ++fmt) {
    const tpixellayout& lay = pixellayouts[fmt];
    SCOPED_TRACE(fmt);
    const int32_t id = NewImage(w, h, lay.colormode, lay.channelsize);
    timage& img = images[id];
    const int32_t ps = img.pixelsize;
    auto value = [&](int32_t v) { return lay.colormode == 5 ? (v & 255) / 255.0 : double(v); };
    auto pattern = [&](int32_t k) {
      return [&, k](int x, int y) {
        const uint8_t t = uint8_t((x * 7 + y * 3 + k * 5) % 13 < 3 ? (x * 29 + k) & 255
                                                                   : ((x + y) % 17 == 0 ? 0 : 90));
        const int32_t s = lay.channelsize == 2 ? 257 : 1;
        return testsupport::Pixel(lay.colormode, lay.channelsize,
                                  {value((x * 13 + k * 40) & 255) * s, value((y * 5 + x) & 255) * s,
                                   value((x ^ (k * 60)) & 255) * s, value((x + y + k) & 255) * s},
                                  k == 1 && x % 50 != 7 ? 0 : t);
      };
    };
    for (int32_t k = 1; k <= 3; ++k)
      Paint(id, AddLayer(id, w, h, 0, 0, pattern(1)(0, 0)), pattern(k));
    Mask(id, 3, [](int x, int y) { return uint8_t(x * 3 + y); });
    Layer(img, 3).transparency = 40;
    // Layer 4: only rows 64.. written, so its first page row reads as its fill.
    const int32_t sparse = CreateLayer(id, w, h, 10, 20, 30, 100);
    const auto p4 = pattern(4);
    std::vector<uint8_t> row(size_t(w) * ps);
    for (int32_t y = 64; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(&row[size_t(x) * ps], p4(x, y).data(), ps);
      MemoryRowWrite(0, y, w * ps - 1, Layer(img, sparse).pixels, row.data());
    }
    Paint(id, AddLayer(id, w - 30, h - 5, 13, 2, pattern(5)(0, 0)), pattern(5));
    img.cmsmode = 0;
    ForEachVectorForm([&] {
      for (const int32_t x1 : {0, 250, 257}) {
        SCOPED_TRACE(x1);
        InvalidateImageArea(id, x1, 0, w - 1, h - 1, 512);
        waitwhilerender(id);
        const toverrow over = OverRowFor(lay.colormode, lay.channelsize);
        const int32_t n = w - x1;
        std::vector<uint8_t> comp(size_t(n) * ps), layer(comp.size()), mask(n);
        for (int32_t y = 0; y < h; ++y) {
          LayerTargetRowGet(id, 1, editpixels, x1, y, w - 1, comp.data());
          for (int32_t k = 2; k <= img.layercount; ++k) {
            const tlayer& l = Layer(img, k);
            LayerTargetRowGet(id, k, editpixels, x1, y, w - 1, layer.data());
            if (l.maskpresent) LayerMaskRowGet(id, k, x1, y, w - 1, mask.data());
            over({l.maskpresent != 0, l.transparency}, n, comp.data(), layer.data(), mask.data());
          }
          const auto flat = FlatRow(id, y);
          ASSERT_EQ(0, std::memcmp(comp.data(), &flat[size_t(x1) * ps], comp.size())) << y;
        }
      }
    });
    if (fmt != layoutrgb8) continue;
    // The screen rows against the converter path, and the thumbnails against
    // those of the copying path (a blend mode other than Normal).
    auto screen = [&](int32_t cms) {
      img.cmsmode = cms;
      RenderAll(id);
      std::vector<uint8_t> all;
      for (int32_t y = 0; y < h; ++y) {
        auto r = ScreenRow(id, y);
        all.insert(all.end(), r.begin(), r.end());
      }
      return all;
    };
    auto thumbnails = [&] {
      std::vector<uint8_t> all;
      for (int32_t k = 1; k <= img.layercount; ++k) {
        int32_t size[2];
        std::memcpy(size, Layer(img, k).thumbnail, 8);
        const uint8_t* t = static_cast<const uint8_t*>(Layer(img, k).thumbnail);
        all.insert(all.end(), t, t + 8 + size_t(size[0]) * size[1] * ps);
      }
      return all;
    };
    auto saved = displaytransformhook;
    img.displaytransform = nullptr;
    displaytransformhook = IdentityDisplayTransform;
    const auto converted = screen(1);
    displaytransformhook = saved;
    EXPECT_EQ(converted, screen(0));
    const auto inplace = thumbnails();
    for (int32_t k = 2; k <= img.layercount; ++k) Layer(img, k).blendmode = blendmultiply;
    RenderAll(id);
    EXPECT_EQ(inplace, thumbnails());
  }
}

// ---- Golden composites ----

struct Fixture {
  const char* name;
  int32_t mode, chsize;
};

std::filesystem::path GoldenDir() {
  return std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden";
}

// Builds a layered image: a gradient background, an offset half-transparent
// layer in a blend mode, a masked layer in another mode, a hidden layer.
void BuildFixture(Compositor* t, int32_t id, int32_t mode, int32_t chsize,
                  std::function<void(int32_t, std::function<std::vector<uint8_t>(int, int)>)> paint,
                  std::function<void(int32_t, std::function<uint8_t(int, int)>)> mask,
                  std::function<int32_t(int32_t, int32_t, int32_t, int32_t)> add) {
  const double top = chsize == 2 ? 257.0 : 1.0;
  auto px = [&](double r, double g, double b, uint8_t tr) {
    if (mode == 5) return testsupport::Pixel(5, 4, {r / 255.0 * 1.2, g / 255.0, b / 255.0}, tr);
    if (mode == 3)
      return testsupport::Pixel(3, chsize,
                                {(255 - r) * top, (255 - g) * top, (255 - b) * top, 20 * top}, tr);
    if (mode == 4) return testsupport::Pixel(4, chsize, {(r * 0.3 + g * 0.6 + b * 0.1) * top}, tr);
    if (mode == 2)
      return testsupport::Pixel(2, chsize,
                                {(r * 0.3 + g * 0.6 + b * 0.1) * top, (128 + (r - g) / 4) * top,
                                 (128 + (g - b) / 4) * top},
                                tr);
    return testsupport::Pixel(1, chsize, {r * top, g * top, b * top}, tr);
  };
  const int32_t W = 48, H = 32;
  const int32_t bg = add(W, H - 8, 0, 0);  // leaves the bottom 8 rows empty
  paint(bg, [&](int x, int y) { return px(x * 5, y * 8, 128, 0); });
  const int32_t l2 = add(24, 16, 16, 4);
  paint(l2, [&](int x, int y) { return px(230, 40, 40, uint8_t(x < 12 ? 0 : 100)); });
  Layer(images[id], l2).blendmode = 3;  // Multiply
  const int32_t l3 = add(20, 20, 4, 10);
  paint(l3, [&](int x, int y) { return px(40, 200, 90, 0); });
  mask(l3, [](int x, int y) { return uint8_t(x * 12 + y); });
  Layer(images[id], l3).blendmode = 4;  // Screen
  Layer(images[id], l3).transparency = 40;
  const int32_t l4 = add(W, H, 0, 0);
  paint(l4, [&](int, int) { return px(0, 0, 0, 0); });
  Layer(images[id], l4).visible = 0;
}

TEST_F(Compositor, GoldenCompositesOfEveryLayout) {
  const Fixture fixtures[] = {{"rgb8", 1, 1},   {"lab8", 2, 1},   {"cmyk8", 3, 1},
                              {"grey8", 4, 1},  {"rgb16", 1, 2},  {"lab16", 2, 2},
                              {"cmyk16", 3, 2}, {"grey16", 4, 2}, {"hdr", 5, 4}};
  const bool update = std::getenv("TOBRA_UPDATE_GOLDEN") != nullptr;
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const int32_t id = NewImage(48, 32, f.mode, f.chsize);
    BuildFixture(
        this, id, f.mode, f.chsize,
        [&](int32_t k, std::function<std::vector<uint8_t>(int, int)> g) { Paint(id, k, g); },
        [&](int32_t k, std::function<uint8_t(int, int)> g) { Mask(id, k, g); },
        [&](int32_t w, int32_t h, int32_t x, int32_t y) {
          return AddLayer(id, w, h, x, y, testsupport::Pixel(f.mode, f.chsize, {0, 0, 0, 0}, 255));
        });
    images[id].exposure = 0.8f;
    // Rendered in steps of 7 rows, so resuming is part of what is checked.
    InvalidateImageArea(id, 0, 0, 47, 31, 7);
    int calls = 0;
    while (!renderareas[id].done) CompositeImage(id), ++calls;
    EXPECT_EQ(5, calls);
    const timage& img = images[id];
    // flattened: the layout's colours as 8-bit RGB, alpha from transparency.
    std::vector<uint8_t> flat(48 * 32 * 4), screen(48 * 32 * 4);
    const int32_t tb = PixelAlphaOffset(f.chsize, f.mode);
    for (int y = 0; y < 32; ++y) {
      const auto row = FlatRow(id, y);
      std::vector<uint8_t> conv(48 * 4);
      ConvertRowToScreen(f.mode, f.chsize, img.exposure, row.data(), 48, conv.data());
      const auto s = ScreenRow(id, y);
      for (int x = 0; x < 48; ++x) {
        uint8_t* o = &flat[(y * 48 + x) * 4];
        o[0] = conv[4 * x + 2], o[1] = conv[4 * x + 1], o[2] = conv[4 * x];
        o[3] = uint8_t(255 - row[size_t(x) * img.pixelsize + tb]);
        uint8_t* p = &screen[(y * 48 + x) * 4];
        p[0] = s[4 * x + 2], p[1] = s[4 * x + 1], p[2] = s[4 * x], p[3] = 255;
      }
    }
    for (auto [kind, pixels] : {std::pair<const char*, std::vector<uint8_t>*>{"flattened", &flat},
                                {"preview", &screen}}) {
      const auto path = GoldenDir() / (std::string(f.name) + "_" + kind + ".png");
      if (update) {
        std::filesystem::create_directories(GoldenDir());
        ASSERT_TRUE(testsupport::WritePngRGBA(path.string(), 48, 32, *pixels));
        continue;
      }
      int32_t w = 0, h = 0;
      std::vector<uint8_t> golden;
      ASSERT_TRUE(testsupport::ReadPngRGBA(path.string(), w, h, golden)) << path;
      ASSERT_EQ(48, w);
      ASSERT_EQ(32, h);
      const std::string diff = testsupport::FirstDifferences(golden, *pixels, 48, 4);
      EXPECT_TRUE(diff.empty()) << kind << ": " << diff;
      if (!diff.empty())
        testsupport::WritePngRGBA(
            (std::filesystem::path(root) / (std::string(f.name) + "_" + kind + "_got.png"))
                .string(),
            48, 32, *pixels);
    }
    DestroyImage(id);
  }
}

}  // namespace
}  // namespace tobra
