// The web optimiser: the median-cut quantiser's boxes and colours, the
// fixed and user palettes, packcolor's index plane and preview against a
// plain reference of the mapping for every dithering method and
// transparency mode on two slices, and the size estimate through the
// slices' format modules.
#include "exchange/optimize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "exchange/mediancut.h"
#include "exchange/slicehtml.h"
#include "exchange/webexport.h"
#include "commands/imageobjects.h"
#include "formats/formats.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_dither.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "tools/slices.h"

namespace tobra {
namespace {

// ---- The quantiser ----

struct tcell {
  // Components are five-bit values, 0 to 31, and count is how many times Quantise adds the same
  // cell.
  int32_t r5, g5, b5, count;
};

// Runs one whole begin, add, build, end cycle. The tests go on reading mediancutboxes and
// mediancutpalette after it returns, but the cell-to-box map is gone by then, so a test that needs
// MedianCutBoxOfCell has to drive the steps itself.
int32_t Quantise(int32_t wanted, const std::vector<tcell>& cells) {
  MedianCutBegin(wanted);
  for (const tcell& c : cells)
    for (int32_t i = 0; i < c.count; ++i) MedianCutAdd5(c.r5, c.g5, c.b5);
  // The box count has to be kept here, because the end call comes before the return.
  const int32_t made = MedianCutBuild();
  MedianCutEnd();
  return made;
}

TEST(MedianCut, ColourCountsFollowTheBoxes) {
  // One colour: box 0 shrinks to its cell and nothing is split.
  EXPECT_EQ(Quantise(256, {{16, 16, 16, 5}}), 1);
  EXPECT_EQ(mediancutboxes[0].volume, 1u);
  // Cell 16 gives 132 and cell 31 gives 255.
  EXPECT_EQ(mediancutpalette[0][0], 132);
  // The expected bytes agree with (v << 3) | (v >> 2): 16 gives 128 | 4 = 132, 31 gives 248 | 7 =
  // 255 and 0 stays 0.
  EXPECT_EQ(Quantise(256, {{31, 0, 16, 1}}), 1);
  EXPECT_EQ(mediancutpalette[0][0], 255);
  EXPECT_EQ(mediancutpalette[0][1], 0);
  EXPECT_EQ(mediancutpalette[0][2], 132);
  // Ten populated cells and room for more: one box each.
  std::vector<tcell> ten;
  // Blue equals i, so the ten cells are distinct whatever red and green do. Red runs from 0 to 27
  // and green from 31 down to 13, all inside the five-bit range.
  for (int32_t i = 0; i < 10; ++i) ten.push_back({i * 3, 31 - i * 2, i, 1 + i});
  EXPECT_EQ(Quantise(256, ten), 10);
  // Every cell populated: 256 is asked as 254, so 255 boxes result.
  MedianCutBegin(256);
  // A key is red * 1024 + green * 32 + blue, so 32768 keys cover the 32 x 32 x 32 cells once each.
  for (int32_t key = 0; key < 32768; ++key) MedianCutAddKey(key);
  EXPECT_EQ(MedianCutBuild(), 255);
  // Each populated cell belongs to the box whose bounds hold it.
  for (int32_t key : {0, 1234, 32767}) {
    // Asked before MedianCutEnd, while the map still exists. Key 1234 unpacks to red 1, green 6
    // and blue 18.
    const int32_t box = MedianCutBoxOfCell(key);
    // 255 is the answer for a cell without a box, so a valid index must stay below it.
    ASSERT_LT(box, 255);
    const tmediancutbox& b = mediancutboxes[box];
    EXPECT_TRUE(b.r0 <= (key >> 10) && (key >> 10) <= b.r1 && b.b0 <= (key & 31) &&
                (key & 31) <= b.b1);
  }
  MedianCutEnd();
  EXPECT_EQ(MedianCutBoxOfCell(0), 255);  // the map goes with the end
}

TEST(MedianCut, SplitAtTheFirstPlaneAndEvenHalves) {
  // The counts lie in the first red plane: the median is that plane and the
  // new box holds only it.
  EXPECT_EQ(Quantise(2, {{0, 5, 5, 100}, {31, 5, 5, 1}}), 2);
  // Of 101 counts, 100 lie at red 0, so the half is reached in the first plane. The new box 1
  // takes that plane, and box 0 keeps the rest and shrinks over the empty planes 1 to 30 to red
  // 31.
  EXPECT_EQ(mediancutboxes[1].r0, 0);
  EXPECT_EQ(mediancutboxes[1].r1, 0);
  EXPECT_EQ(mediancutboxes[0].r0, 31);
  // Means round halves to even: 0.5 gives 0, 1.5 gives 2.
  tmediancutbox box{};
  // BoxCentroid is called without a build: it needs only the counts added since MedianCutBegin and
  // the bounds in the box. The zeroed box covers green 0 and blue 0, so setting r1 is enough.
  MedianCutBegin(2);
  MedianCutAdd5(0, 0, 0), MedianCutAdd5(1, 0, 0);
  box.r1 = 1;
  BoxCentroid(box);
  EXPECT_EQ(box.meanr, 0);
  MedianCutEnd();
  MedianCutBegin(2);
  // Starting afresh drops the earlier counts, so the mean is (1 + 2) / 2 = 1.5. Plane 0 is inside
  // the box but empty and adds nothing.
  MedianCutAdd5(1, 0, 0), MedianCutAdd5(2, 0, 0);
  box = tmediancutbox{};
  box.r1 = 2;
  BoxCentroid(box);
  EXPECT_EQ(box.meanr, 2);
  // An empty box collapses to its far corner and takes the midpoints.
  box = tmediancutbox{};
  // The counts of reds 1 and 2 are still loaded. Red starts at 3 here so that the box holds none
  // of them; a lower r0 would make it a populated box and change the result.
  box.r0 = 3, box.r1 = 9, box.g1 = 4, box.b1 = 31;
  ShrinkBox(box);
  EXPECT_EQ(box.r0, 9);
  EXPECT_EQ(box.g0, 4);
  EXPECT_EQ(box.b0, 31);
  MedianCutEnd();
}

TEST(MedianCut, NearestBoxKeepsTheLowerIndexOnTies) {
  // Two boxes at red 0 and 31, a key half way: equal distances.
  Quantise(2, {{0, 0, 0, 1}, {30, 0, 0, 1}});
  // PackKey15 takes eight-bit components and drops the low three bits, so 15 * 8 = 120 falls in
  // cell 15.
  const int32_t mid = PackKey15(15 * 8, 0, 0);
  const int32_t a = mediancutboxes[0].meanr, b = mediancutboxes[1].meanr;
  // The expectation is worked out from the means, so it holds whichever box got the low half. With
  // means 0 and 30 both distances are 15, and <= picks box 0.
  const int32_t expected = std::abs(a - 15) <= std::abs(b - 15) ? 0 : 1;
  EXPECT_EQ(FindNearestColor(mid), expected);
  // Red 31 and blue 31 with no green: 31 * 1024 + 31 = 0x7C1F.
  EXPECT_EQ(PackKey15(255, 0, 255), 0x7C1F);
}

// ---- Palettes and packcolor ----

class OptimizeTest : public testsupport::DocumentFixture {
 protected:
  // messages and active are static, so they outlive a test and must be reset here. They are static
  // because the hooks capture nothing and can reach no fixture object.
  void SetUp() override {
    DocumentFixture::SetUp();
    ClearModuleTables();
    FormatsInit();
    add_static();
    FilterWebExportPlugins();
    ImageObjectCommandsInit();
    messages.clear();
    optimizemessagehook = [](const std::string& t) { messages.push_back(t); };
    active = 0;
    layersactiveimagehook = [] { return active; };
    // The same colour as the 0x0AC81E that Settings gives each slice: 0x0A is 10, 0xC8 is 200 and
    // 0x1E is 30.
    WebMatte[0] = 10, WebMatte[1] = 200, WebMatte[2] = 30;
  }
  // The hooks go first, so nothing in the clean-up that follows can call into this test's state.
  void TearDown() override {
    optimizemessagehook = nullptr;
    layersactiveimagehook = nullptr;
    ClearModuleTables();
    DocumentFixture::TearDown();
  }

  // Web formats are numbered from 1, hence the position plus one. An unknown label records a
  // failure and still returns 1, so the test carries on with a usable number.
  static int32_t Format(const std::string& label) {
    for (size_t i = 0; i < WebExportFormatList.size(); ++i)
      if (WebExportFormatList[i].label == label) return int32_t(i) + 1;
    ADD_FAILURE() << "no web format " << label;
    return 1;
  }

  // An RGB image of one layer with a colourful pattern and a band of
  // partly and fully transparent pixels.
  int32_t PatternImage(int32_t w, int32_t h) {
    const int32_t id = NewImage(w, h, 1);
    AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        // The casts wrap modulo 256, which gives the pattern sharp jumps as well as ramps: at x
        // 39, y 19 red is 389 and is stored as 133.
        p[0] = uint8_t(x * 9 + y * 2), p[1] = uint8_t(255 - x * 4), p[2] = uint8_t(y * 13 + x);
        // The fourth byte is transparency, 0 for opaque and 255 for fully clear. Rows 0 to 2 ramp
        // across the width, for example 3 * 255 / 7 = 109 at x 3 of 8; max keeps a one-pixel width
        // from dividing by zero.
        p[3] = y < 3 ? uint8_t(x * 255 / std::max(w - 1, 1)) : 0;
      }
      // The third argument is the last byte of the row, inclusive, hence the minus one.
      MemoryRowWrite(0, y, w * 4 - 1, Layer(images[id], 1).pixels, row.data());
    }
    // The render must be finished before a test goes on to use the image, so the new pixels are
    // announced and then waited for.
    InvalidateImage(id);
    waitwhilerender(id);
    // The active-image hook returns this value, which is how packcolor, having no arguments, finds
    // the image.
    active = id;
    return id;
  }

  static void Settings(int32_t image, int32_t format, int32_t palette, int32_t dither,
                       int32_t transparency, int32_t colors, int32_t amount) {
    // Only slices that exist at the time of the call are changed, so AddSlice has to come first.
    timage& img = images[image];
    for (int32_t i = 0; i < img.slicecount; ++i) {
      toptimizesettings& o = img.slices[i].settings;
      o.webformat = format, o.palettekind = palette, o.dithermethod = dither;
      o.transparency = transparency, o.colors = colors, o.ditheramount = amount;
      o.mattecolor = 0x0AC81E;
    }
  }

  // Copies a w by h plane with ps bytes per pixel into one block without gaps, so a pixel is at (y
  // * w + x) * ps. EXPECT is used because ASSERT cannot be used in a function that returns a
  // value.
  static std::vector<uint8_t> Plane(int32_t handle, int32_t w, int32_t h, int32_t ps) {
    std::vector<uint8_t> v(size_t(w) * size_t(h) * size_t(ps));
    for (int32_t y = 0; y < h; ++y)
      EXPECT_TRUE(MemoryRowRead(0, y, w * ps - 1, handle, &v[size_t(y) * size_t(w) * size_t(ps)]));
    return v;
  }

  static inline std::vector<std::string> messages;
  static inline int32_t active = 0;
};

TEST_F(OptimizeTest, FixedPalettesHaveTheirEntries) {
  const int32_t id = PatternImage(8, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 7, 7));
  tslice& s = images[id].slices[0];
  // Builds the palette directly, without packcolor, so these checks depend on neither the mapping
  // nor a format module. Each call sets all the fields that the cases vary.
  auto build = [&](int32_t kind, int32_t colors, int32_t transparency) {
    s.settings.palettekind = kind, s.settings.colors = colors;
    s.settings.transparency = transparency, s.settings.mattecolor = 0x0AC81E;
    tslicepalette p;
    BuildSlicePalette(id, s, p);
    return p;
  };
  struct tcase {
    // colors is only a request: the fixed kinds keep their own sizes, such as 216 for web safe
    // when 7 are asked. count includes the reserved entry, so black and white grows from 2 to 3
    // while a full 256 grey scale stays at 256.
    int32_t kind, colors, transparency, count;
    std::vector<std::vector<int32_t>> first;  // the first entries
  } cases[] = {
      {palettegrayscale, 2, 1, 2, {{0, 0, 0}, {255, 255, 255}}},
      {palettegrayscale, 3, 1, 3, {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}},
      {palettegrayscale, 256, 2, 256, {{0, 0, 0}, {1, 1, 1}}},
      {paletteblackwhite, 256, 2, 3, {{0, 0, 0}, {255, 255, 255}, {10, 200, 30}}},
      {palettevga, 2, 1, 16, {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}}},
      {palettewebsafe, 7, 1, 216, {{0, 0, 0}, {0, 0, 51}, {0, 0, 102}}},
      {palettesystem, 256, 1, 256, {{0, 0, 0}, {0, 0, 85}, {0, 0, 170}, {0, 0, 255}, {0, 36, 0}}},
      {palettesystem, 256, 3, 256, {{0, 0, 0}}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " colors " << c.colors);
    const tslicepalette p = build(c.kind, c.colors, c.transparency);
    EXPECT_EQ(p.count, c.count);
    // Transparency modes above 1 need an index for clear pixels; mode 1 does not.
    EXPECT_EQ(p.reserved, c.transparency > 1);
    for (size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(p.entries[i].r, c.first[i][0]) << i;
      EXPECT_EQ(p.entries[i].g, c.first[i][1]) << i;
      EXPECT_EQ(p.entries[i].b, c.first[i][2]) << i;
    }
    if (c.transparency > 1) {  // the reserved entry shows the matte
      EXPECT_EQ(p.entries[p.count - 1].r, 10);
      EXPECT_EQ(p.entries[p.count - 1].g, 200);
    }
  }
  // Web safe: red slowest, blue fastest, the last white.
  const tslicepalette web = build(palettewebsafe, 2, 1);
  // An entry's index is red * 36 + green * 6 + blue in steps of 51, so 6 is one green step, 36 one
  // red step and 215 = 5 * 36 + 5 * 6 + 5 is white.
  EXPECT_EQ(web.entries[6].g, 51);
  EXPECT_EQ(web.entries[36].r, 51);
  EXPECT_EQ(web.entries[215].b, 255);
  // Auto 256 with a transparent matte asks 255 colours; the entries sorted
  // by luminance and distinct.
  const tslicepalette autop = build(paletteauto, 256, 2);
  EXPECT_LE(autop.count, 256);
  EXPECT_TRUE(autop.reserved);
  // The bound leaves out the last entry, which is reserved for the matte and has no place in the
  // sorting; the inner loop leaves it out in the same way.
  for (int32_t i = 0; i + 2 < autop.count; ++i) {
    EXPECT_LE(autop.entries[i].a, autop.entries[i + 1].a);
    for (int32_t j = i + 1; j + 1 < autop.count; ++j)
      EXPECT_FALSE(autop.entries[i].r == autop.entries[j].r &&
                   autop.entries[i].g == autop.entries[j].g &&
                   autop.entries[i].b == autop.entries[j].b);
  }
}

TEST_F(OptimizeTest, CustomPalettesStayInsideTheirTable) {
  const int32_t id = PatternImage(8, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 7, 7));
  toptimizesettings& o = images[id].slices[0].settings;
  o.palettekind = palettekindcustom;
  o.colortable[0] = {1, 2, 3, 0}, o.colortable[1] = {9, 9, 9, 0}, o.colortable[2] = {4, 5, 6, 0};
  o.palettesize = 3;
  o.transparency = transparencymatte;
  // The user's transparent entry is left out wherever it stands, and a new
  // one is reserved at the end.
  o.transparentindex = 1;
  tslicepalette p;
  BuildSlicePalette(id, images[id].slices[0], p);
  // Three colours less the user's transparent one, plus the new reserved one, again make three.
  // The third colour moves up to index 1.
  ASSERT_EQ(p.count, 3);
  EXPECT_EQ(p.entries[1].r, 4);
  EXPECT_TRUE(p.custom);
  // An index past the table counts as none.
  o.transparentindex = 7;
  BuildSlicePalette(id, images[id].slices[0], p);
  // All three colours are kept and the reserved entry is added.
  EXPECT_EQ(p.count, 4);
  // No colours: the image's own palette instead of nothing to map to.
  o.palettesize = 0;
  o.transparency = transparencynone;
  BuildSlicePalette(id, images[id].slices[0], p);
  EXPECT_GT(p.count, 1);
  // The same palette object is built into again, so the custom flag set by the earlier calls must
  // be cleared.
  EXPECT_FALSE(p.custom);
  // Exact colours of a custom palette map to themselves, others to the
  // nearest with the lowest index on ties.
  tslicepalette q;
  q.entries[0] = {0, 0, 0, 0}, q.entries[1] = {20, 0, 0, 0}, q.entries[2] = {10, 0, 0, 0};
  q.count = 3, q.custom = true;
  tnearestcache cache;
  // Emptied before each lookup, so that no answer remembered under other palette settings can be
  // returned.
  cache.Reset();
  EXPECT_EQ(NearestPaletteIndex(q, cache, 10, 0, 0), 2);
  cache.Reset();
  q.custom = false;
  EXPECT_EQ(NearestPaletteIndex(q, cache, 5, 0, 0), 0);  // 0 and 2 are equally near
}

// The mapping of one slice as plainly as it can be written, on the
// palette the optimiser made (its colour table).
struct treference {
  // One entry per pixel in the slice's own row order, not the image's.
  std::vector<uint8_t> index;
  // Red is in the low byte and the top byte is zero, to compare with the four preview bytes read
  // as one number.
  std::vector<uint32_t> preview;
};

// previous is passed by reference because ordered dithering carries its last index from one slice
// into the next. The random sequence runs on too, so slices must be mapped in the order packcolor
// takes them.
treference ReferenceMap(const std::vector<uint8_t>& pixels, int32_t width, const tslice& s,
                        int32_t& previous) {
  const toptimizesettings& o = s.settings;
  const int32_t n = o.palettesize;
  const bool reserve = o.transparency > 1;
  // The reserved last entry is kept out of the colour search, so only the transparency branches
  // can choose it.
  const int32_t m = reserve ? n - 1 : n;
  const int32_t mr = o.mattecolor >> 16 & 255, mg = o.mattecolor >> 8 & 255,
                mb = o.mattecolor & 255;
  // The key keeps five bits per channel, so the first colour met in a cell decides the index for
  // the whole cell: reds 8 to 15 share one answer. Scan order therefore affects the result, and
  // the cache starts empty for each slice.
  std::map<int32_t, int32_t> cache;
  auto nearest = [&](int32_t r, int32_t g, int32_t b) {
    const int32_t key = (r >> 3) + (g >> 3) * 32 + (b >> 3) * 1024;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // The starting bound is above the largest possible distance, 3 * 255 * 255 = 195075, so some
    // entry is taken. The strict comparison below keeps the lowest index on ties.
    int32_t best = 0, bound = 0xFD0300;
    for (int32_t i = 0; i < m; ++i) {
      const tRGBa& e = o.colortable[i];
      const int32_t d = (r - e.r) * (r - e.r) + (g - e.g) * (g - e.g) + (b - e.b) * (b - e.b);
      if (d < bound) bound = d, best = i;
    }
    return cache[key] = best;
  };
  auto over = [](int32_t c, int32_t mt, int32_t t) {
    // Transparency 0 returns the colour and 255 the matte. For colour 200 on matte 10 at
    // transparency 51 it is 10 + 204 * 190 / 255 = 162.
    return mt + int32_t(std::floor((255.0 - t) * (c - mt) / 255.0 + 0.5));
  };
  auto clamp = [](int32_t v) { return std::clamp(v, 0, 255); };
  // Halves go up, also below zero: -0.5 gives 0. The step through float is part of the rule, since
  // it can decide values next to a half.
  auto round = [](double v) { return int32_t(std::floor(float(v) + 0.5f)); };
  const int32_t a = o.ditheramount;
  const int32_t w = s.x2 - s.x1 + 1;
  std::vector<int32_t> err[3];
  for (auto& e : err) e.assign(16001, 0);
  treference out;
  for (int32_t y = s.y1; y <= s.y2; ++y) {
    // carry holds error for the next pixel in the row and starts again at zero on each row; err
    // lives as long as the slice.
    int32_t carry[3] = {0, 0, 0};
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* px = &pixels[(size_t(y) * width + s.x1 + x) * 4];
      int32_t c[3] = {px[0], px[1], px[2]};
      const int32_t t = px[3];
      // Mode 1 has no clear index, so partly clear pixels are blended with the matte before any
      // dithering sees them.
      if (o.transparency == 1 && t != 0)
        c[0] = over(c[0], mr, t), c[1] = over(c[1], mg, t), c[2] = over(c[2], mb, t);
      int32_t i = 0;
      bool checker = false;
      // Used by mode 2: a fully clear pixel takes the reserved index, and a partly clear one is
      // blended and looked up.
      auto matte = [&] {
        if (t == 255) return checker = true, n - 1;
        return nearest(over(c[0], mr, t), over(c[1], mg, t), over(c[2], mb, t));
      };
      if (o.dithermethod == 1) {
        if (o.transparency == 2) i = matte();
        else if (o.transparency == 3 && t == 255) i = n - 1, checker = true;
        else i = nearest(c[0], c[1], c[2]);
      } else if (o.dithermethod == 3) {
        // This lookup also fills the cache, so it has to happen even when the pixel ends up clear.
        const int32_t i0 = nearest(c[0], c[1], c[2]);
        const uint8_t q[3] = {o.colortable[i0].r, o.colortable[i0].g, o.colortable[i0].b};
        for (int32_t k = 0; k < 3; ++k)
          c[k] = clamp(c[k] + RandomInt(round(std::abs(c[k] - q[k]) * a / 100.0)));
        if (o.transparency == 2) i = matte();
        else if (o.transparency == 3 && RandomInt(t) > 127) i = n - 1, checker = true;
        else i = nearest(c[0], c[1], c[2]);
      } else if (o.dithermethod == 4) {
        // The last slice may have had a larger palette, so its index is limited to this slice's
        // table before it is used.
        previous = std::min(previous, n - 1);
        const uint8_t q[3] = {o.colortable[previous].r, o.colortable[previous].g,
                              o.colortable[previous].b};
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t e = std::clamp(round((c[k] - q[k]) * a / 100.0), -128, 127);
          // Green reads a different matrix from red and blue. With e = 64 the shift is applied
          // where the matrix entry is below 192. The column counts from the slice's left edge, the
          // row from the image's top.
          if (dithermatrix[k == 1][y & 15][x & 15] < e + 128) c[k] = clamp(c[k] + e);
        }
        i = previous = nearest(c[0], c[1], c[2]);
      } else {
        // Like ordered dithering, this branch never looks at modes 2 and 3: clear pixels are
        // mapped by their colour and the reserved index stays unused.
        int32_t v[3];
        for (int32_t k = 0; k < 3; ++k) v[k] = clamp(c[k] + carry[k] + err[k][size_t(x)]);
        i = nearest(v[0], v[1], v[2]);
        const uint8_t q[3] = {o.colortable[i].r, o.colortable[i].g, o.colortable[i].b};
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t e = round((v[k] - q[k]) * a / 100.0);
          // The integer divisions truncate and must stay in this order. For e = 32, h is 16, right
          // is 7 and d is 5.
          const int32_t h = e / 2, right = h * 7 / 16, d = (e - h) * 5 / 16;
          carry[k] = right;
          // Stored before pixel x + 1 reads it, so for e = 32 that pixel receives 7 from carry and
          // 9 from here, 16 in all.
          if (x < width - 1) err[k][size_t(x) + 1] = h - right;
          err[k][size_t(x)] = x > 0 ? err[k][size_t(x)] + d : d;
          if (x > 0) err[k][size_t(x) - 1] += d;
        }
      }
      out.index.push_back(uint8_t(i));
      // The checkerboard is placed by image coordinates, unlike the dither column above, so it
      // runs unbroken across neighbouring slices.
      const uint8_t* g = CheckerboardPixel(layoutrgb8, (y & 8) ? 1 : 0, (s.x1 + x) & 15);
      const tRGBa& e = o.colortable[i];
      out.preview.push_back(checker ? uint32_t(g[0] | g[1] << 8 | g[2] << 16)
                                    : uint32_t(e.r | e.g << 8 | e.b << 16));
    }
  }
  return out;
}

TEST_F(OptimizeTest, MappingMatchesThePlainReferenceOnTwoSlices) {
  const int32_t w = 40, h = 20;
  const int32_t id = PatternImage(w, h);
  // The source pixels are read once, before any packcolor call.
  const std::vector<uint8_t> pixels = Plane(Layer(images[id], 1).pixels, w, h, 4);
  // Slices 25 and 15 pixels wide: the second starts at column 25, which is no multiple of 16, so
  // slice and image columns differ in the pattern lookups.
  ASSERT_TRUE(AddSlice(id, 0, 0, 24, h - 1));
  ASSERT_TRUE(AddSlice(id, 25, 0, w - 1, h - 1));
  const int32_t gif = Format("GIF");
  struct tcase {
    int32_t palette, colors;
  } palettes[] = {{paletteauto, 256}, {palettewebsafe, 216}, {palettegrayscale, 7}};
  for (const tcase& pc : palettes)
    for (int32_t dither : {dithernone, ditherrandom, ditherordered, ditherdiffusion})
      for (int32_t transparency : {transparencynone, transparencymatte, transparencydither}) {
        SCOPED_TRACE(testing::Message() << "palette " << pc.palette << " dither " << dither
                                        << " transparency " << transparency);
        Settings(id, gif, pc.palette, dither, transparency, pc.colors, 75);
        // The same seed is set before packcolor and before the reference, so that both draw the
        // same random numbers.
        randseed = 12345;
        packcolor();
        ASSERT_NE(images[id].optimdata, 0);
        const std::vector<uint8_t> index = Plane(images[id].optimdata, w, h, 1);
        const std::vector<uint8_t> preview = Plane(images[id].optimview, w, h, 4);
        randseed = 12345;
        int32_t previous = 0;
        for (int32_t k = 0; k < 2; ++k) {
          const tslice& s = images[id].slices[k];
          EXPECT_EQ(s.settings.transparentindex,
                    transparency > 1 ? s.settings.palettesize - 1 : notransparentindex);
          // The reference reads the colour table packcolor left in the slice, so this compares the
          // mapping and not the choice of colours.
          const treference r = ReferenceMap(pixels, w, s, previous);
          int32_t bad = 0;
          for (int32_t y = s.y1, j = 0; y <= s.y2; ++y)
            for (int32_t x = s.x1; x <= s.x2; ++x, ++j) {
              const size_t at = size_t(y) * w + x;
              uint32_t p = 0;
              std::memcpy(&p, &preview[at * 4], 4);
              // Reports the first three differences and any in the slice's last row, which keeps a
              // broad failure readable.
              if ((index[at] != r.index[size_t(j)] || p != r.preview[size_t(j)]) &&
                  (bad++ < 3 || y == s.y2))
                ADD_FAILURE() << "slice " << k + 1 << " at " << x << "," << y << ": index "
                              << int(index[at]) << " preview " << std::hex << p << ", expected "
                              << std::dec << int(r.index[size_t(j)]) << " " << std::hex
                              << r.preview[size_t(j)];
            }
        }
      }
  EXPECT_TRUE(messages.empty());
}

TEST_F(OptimizeTest, SizeEstimateThroughTheSliceModules) {
  const int32_t w = 32, h = 16;
  const int32_t id = PatternImage(w, h);
  // No slice: one covering the image is made with the window's settings.
  WebFormat = Format("GIF");
  packcolor();
  ASSERT_EQ(images[id].slicecount, 1);
  EXPECT_GT(images[id].slices[0].estimatedsize, 0);
  EXPECT_EQ(images[id].viewmode, viewtabbed);
  EXPECT_EQ(images[id].viewtab, viewtaboptimized);
  // Equal stamps mean that the preview belongs to the image's present state.
  EXPECT_EQ(images[id].optimstamp, images[id].changestamp);
  // A lossy slice gets the decoded picture: not the original, near it.
  ASSERT_TRUE(AddSlice(id, 0, 0, 15, h - 1));
  ASSERT_TRUE(AddSlice(id, 16, 0, w - 1, h - 1));
  const int32_t jpeg = Format("JPEG");
  Settings(id, jpeg, paletteauto, dithernone, transparencynone, 256, 100);
  packcolor();
  const std::vector<uint8_t> preview = Plane(images[id].optimview, w, h, 4);
  const std::vector<uint8_t> original = Plane(Layer(images[id], 1).pixels, w, h, 4);
  int32_t differ = 0, total = 0, samples = 0;
  // Starts below the three rows with transparency, where blending with the matte would move the
  // picture away from the original.
  for (int32_t y = 4; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t d =
            std::abs(preview[(size_t(y) * w + x) * 4 + c] - original[(size_t(y) * w + x) * 4 + c]);
        differ += d != 0, total += d, ++samples;
      }
  EXPECT_GT(differ, 0);
  // The mean error per channel value, in whole numbers. Together with the check above it rules out
  // both an untouched copy and an unrelated picture.
  EXPECT_LT(total / samples, 12);
  for (int32_t k = 0; k < images[id].slicecount; ++k) {
    EXPECT_GT(images[id].slices[k].estimatedsize, 0) << k;
    // A lossy format has no palette, so the 256 colours asked for above must have been reset to 0.
    EXPECT_EQ(images[id].slices[k].settings.colors, 0);
    EXPECT_EQ(images[id].slices[k].settings.palettesize, 0);
  }
}

TEST_F(OptimizeTest, OnlyEightBitRgbIsOptimized) {
  const int32_t id = NewImage(8, 8, 4);
  AddLayer(id, 8, 8, 0, 0, {128, 0});
  active = id;
  packcolor();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "#To optimize your image for web first convert it to 8-bit RGB format.");
  EXPECT_EQ(images[id].optimview, 0);
  // The refusal comes before the step that would add a covering slice, so the image is left as it
  // was.
  EXPECT_EQ(images[id].slicecount, 0);
  active = 0;
  packcolor();  // no image: nothing
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(OptimizeTest, SettingsFromOutsideAreClamped) {
  toptimizesettings o{};
  // An unknown palette kind falls back to auto, while method, transparency and amount go to the
  // nearest end of their range.
  o.palettekind = 2, o.dithermethod = 99, o.transparency = -4, o.ditheramount = 5000;
  o.palettesize = 900, o.transparentindex = 300;
  ClampOptimizeSettings(o);
  EXPECT_EQ(o.palettekind, paletteauto);
  EXPECT_EQ(o.dithermethod, ditherdiffusion);
  EXPECT_EQ(o.transparency, transparencynone);
  EXPECT_EQ(o.ditheramount, 1000);
  EXPECT_EQ(o.palettesize, 256);
  // An index past the table becomes none; limiting it to 255 would make a real colour transparent.
  EXPECT_EQ(o.transparentindex, notransparentindex);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

TEST_F(OptimizeTest, PreviewHoldsRedFirstAsTheLayers) {
  // Two layers, so the image has a merged composite of its own.
  const int32_t id = NewImage(16, 8, 1);
  AddLayer(id, 16, 8, 0, 0, {255, 0, 0, 0});
  // The second layer is only four rows high, so rows 0 to 3 show blue and rows 4 to 7 the red
  // beneath. Both colours are in the web-safe palette and come through exactly.
  AddLayer(id, 16, 4, 0, 0, {0, 0, 255, 0});
  InvalidateImage(id);
  waitwhilerender(id);
  active = id;
  ASSERT_TRUE(AddSlice(id, 0, 0, 15, 7));
  Settings(id, Format("GIF"), palettewebsafe, dithernone, transparencynone, 256, 100);
  packcolor();
  const std::vector<uint8_t> preview = Plane(images[id].optimview, 16, 8, 4);
  EXPECT_EQ(preview[0], 0);  // the upper layer's blue
  EXPECT_EQ(preview[2], 255);
  const size_t low = size_t(6 * 16) * 4;
  EXPECT_EQ(preview[low], 255);  // the red below
  EXPECT_EQ(preview[low + 2], 0);
  const tslice& s = images[id].slices[0];
  const std::vector<uint8_t> index = Plane(images[id].optimdata, 16, 8, 1);
  // The index plane has one byte per pixel, so row 6 starts at 6 * 16, without the factor 4 used
  // for the preview.
  EXPECT_EQ(s.settings.colortable[index[6 * 16]].r, 255);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

TEST_F(OptimizeTest, AutoUpdateRunsOnlyWhenTheOptimizedViewIsStale) {
  const int32_t id = PatternImage(8, 8);
  WebFormat = Format("GIF");
  WebAutoUpdate = 1;
  EXPECT_FALSE(OptimizeAutoUpdateDue(id));  // no preview yet
  packcolor();
  EXPECT_FALSE(OptimizeAutoUpdateDue(id));  // up to date
  // Moving the stamp stands for an edit, without needing a new render.
  images[id].changestamp += 5;
  EXPECT_TRUE(OptimizeAutoUpdateDue(id));
  images[id].viewtab = viewtaboriginal;
  EXPECT_FALSE(OptimizeAutoUpdateDue(id));
  images[id].viewtab = viewtabpreview;
  WebAutoUpdate = 0;
  EXPECT_FALSE(OptimizeAutoUpdateDue(id));
  WebAutoUpdate = 1;
  OptimizeAutoUpdate(id);
  // The preview tab is still selected here, so it too counts as a view that is kept up to date.
  EXPECT_EQ(images[id].optimstamp, images[id].changestamp);
}

}  // namespace
}  // namespace tobra
