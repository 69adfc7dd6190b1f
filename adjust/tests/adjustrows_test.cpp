// The row road the per-pixel adjustments share: in the layer's own pages
// where that stores what the copying road (LayerRowGet, the map,
// LayerRowPut) stores, and through the copy wherever the row writer has
// rules of its own (selection, one channel, locked transparency, the mask).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adjust/adjustpreview.h"
#include "adjust/colorrows.h"
#include "adjust/levels.h"
#include "adjust/tones.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"

namespace tobra {
namespace {

using bytes = std::vector<uint8_t>;

constexpr int32_t width = 600, height = 3;  // rows over several page strips

// Pairs a row procedure that works on the layer itself with the map that does the same adjustment
// on a loose row of pixels. Both sides take their settings from the same globals, so a difference
// in the result can only come from the road taken.
struct tproc {
  const char* name;
  tadjustrow row;
  void (*map)(int32_t layout, uint8_t* pixels, int32_t count);
};

// The lambdas bring maps with different parameters to one signature. They capture nothing, so they
// convert to plain function pointers, and they read the global settings when called, which is
// after SetUp has filled them. InvertMapRow has no settings and fits as it is.
const tproc procs[] = {
    {"levels", LevelsRow8,
     [](int32_t l, uint8_t* p, int32_t n) { LevelsMapRow(levels, levels.table, l, p, n); }},
    {"curves", CurvesRow8,
     [](int32_t l, uint8_t* p, int32_t n) { CurvesMapRow(curves.tables, l, p, n); }},
    {"gamma", GammaRow,
     [](int32_t l, uint8_t* p, int32_t n) {
       GammaPixels(coloradjust.gamma, coloradjust.gammatable, l, p, n);
     }},
    {"exposure", ExposureRow,
     [](int32_t l, uint8_t* p, int32_t n) {
       ExposurePixels(coloradjust.exposure, coloradjust.exposuretable, l, p, n);
     }},
    {"hue", HueSaturationRow8,
     [](int32_t l, uint8_t* p, int32_t n) { HueSatPixels(coloradjust.huesat, l, p, n); }},
    {"invert", InvertRow, InvertMapRow},
    {"threshold", ThresholdRow8,
     [](int32_t l, uint8_t* p, int32_t n) { ThresholdMapRow(threshold.threshold, l, p, n); }},
    {"posterize", PosterizeRow8,
     [](int32_t l, uint8_t* p, int32_t n) { PosterizeMapRow(posterize.table, l, p, n); }},
};

// Distinct channel values per pixel and row in the layout (floats partly
// above 1), transparency varying, padding zero.
bytes LayerRow(int32_t layout, int32_t w, int32_t y) {
  const tpixellayout& pl = pixellayouts[layout];
  bytes row;
  for (int32_t x = 0; x < w; ++x) {
    std::vector<double> c;
    for (int32_t k = 0; k < pl.colours; ++k) {
      // The mask wraps the value into 0..255. For x 10, k 1, y 2 it is 70 + 50 + 26 = 146. The 50
      // per channel keeps the channels of one pixel apart, so a swapped channel shows up.
      const int32_t v = (x * 7 + k * 50 + y * 13) & 255;
      // At two bytes, v * 257 repeats the byte (146 gives 0x9292) and x & 255 then makes the low
      // byte differ, so losing it would be noticed. At four bytes, values of v over 212 end above
      // 1, up to about 1.2.
      c.push_back(pl.channelsize == 1 ? v : pl.channelsize == 2 ? v * 257 + (x & 255) : v / 212.0);
    }
    const bytes p = testsupport::Pixel(pl.colormode, pl.channelsize, c, uint8_t(x * 3));
    row.insert(row.end(), p.begin(), p.end());
  }
  return row;
}

// The values index conditionnames, so both lists must keep the same order. No branch of
// SetCondition matches plain, which leaves the image as it was set up.
enum { plain, selected, onechannel, locked, masktarget, conditioncount };
const char* const conditionnames[conditioncount] = {"plain", "selection", "one channel",
                                                    "locked transparency", "mask"};

class AdjustRowRoad : public testsupport::ImageFixture {
 protected:
  // The adjustments read global settings, so each one gets a setting here that changes pixels. A
  // table is built only after the fields it derives from are set; changing a field later without
  // rebuilding would leave value and table in disagreement.
  void SetUp() override {
    ImageFixture::SetUp();
    levels = tlevels{};
    levels.inputblack = 30, levels.inputwhite = 220, levels.grey = 1.3f;
    ComputeLevelsTable(levels, levels.table);
    // The four sets of points differ, so a channel mapped through the curve of another gives
    // different bytes.
    int32_t points[4][4] = {
        {64, 100, 192, 150}, {64, 30, 192, 192}, {64, 64, 192, 250}, {10, 64, 192, 192}};
    BuildCurveTables(points, curves.tables);
    coloradjust.gamma = 122;
    GammaTable(coloradjust.gamma, coloradjust.gammatable);
    coloradjust.exposure = {50, 30};
    ExposureTable(coloradjust.exposure, coloradjust.exposuretable);
    coloradjust.huesat = {21, 150, 110, 0};
    threshold.threshold = 100;
    BuildPosterizeTable(5, posterize.table);
  }
  // The settings are globals that outlive the test, so they go back to their defaults for whatever
  // runs next in the same process.
  void TearDown() override {
    levels = tlevels{};
    curves = tcurves{};
    coloradjust = tcoloradjust{};
    threshold = tthreshold{};
    posterize = tposterize{};
    ImageFixture::TearDown();
  }
  // Puts the layer's pixels and mask to their starting bytes.
  static void Fill(int32_t image, int32_t layout) {
    const tlayer& l = Layer(images[image], 1);
    const int32_t ps = images[image].pixelsize;
    for (int32_t y = 0; y < l.height; ++y) {
      const bytes row = LayerRow(layout, l.width, y);
      // The row calls take the first and the last byte, both included, hence the - 1: 598 pixels
      // of 4 bytes are bytes 0 to 2391.
      MemoryRowWrite(0, y, l.width * ps - 1, l.pixels, row.data());
      bytes m(size_t(l.width));
      for (int32_t x = 0; x < l.width; ++x) m[size_t(x)] = uint8_t(x * 5 + y);
      MemoryRowWrite(0, y, l.width - 1, l.mask, m.data());
    }
  }
  // The layer's pixels and mask, every byte.
  static bytes Bytes(int32_t image) {
    const tlayer& l = Layer(images[image], 1);
    const int32_t rowbytes = l.width * images[image].pixelsize;
    // Each row is stored as its pixels followed by its mask bytes, so one comparison of two
    // results also catches a write to the wrong one of the two, or to a row that should have
    // stayed as it was.
    bytes all(size_t(rowbytes + l.width) * l.height);
    for (int32_t y = 0; y < l.height; ++y) {
      uint8_t* at = all.data() + size_t(y) * (rowbytes + l.width);
      MemoryRowRead(0, y, rowbytes - 1, l.pixels, at);
      MemoryRowRead(0, y, l.width - 1, l.mask, at + rowbytes);
    }
    return all;
  }
  // Turns one condition on or off. The caller turns it off again before the next, so that
  // conditions are tested one at a time and a mismatch can be put down to the one named in the
  // message.
  static void SetCondition(int32_t image, int32_t c, bool on) {
    timage& img = images[image];
    tlayer& l = Layer(img, 1);
    if (c == selected) img.hasselection = on ? 1 : 0;
    if (c == onechannel) img.activechannel = on ? 1 : 0;
    if (c == locked) l.flags = on ? layerlocktransparency : 0;
    if (c == masktarget) img.edittarget = on ? editmask : editpixels;
  }
};

// Every procedure, layout, condition, the layer covering the image or
// offset past its left edge: the bytes of the row procedure are the bytes
// of the copying road with the same map.
TEST_F(AdjustRowRoad, InPlaceStoresWhatTheCopyStores) {
  // Records for each procedure whether it ever changed a byte. Without this the comparison would
  // also pass if both roads did nothing at all.
  bool changed[std::size(procs)] = {};
  for (int32_t layout = 0; layout < pixellayoutcount; ++layout) {
    const tpixellayout& pl = pixellayouts[layout];
    for (const int32_t offset : {0, -7}) {
      const int32_t image = NewImage(width, height, pl.colormode, pl.channelsize);
      ASSERT_NE(image, 0);
      // Parentheses pick the constructor that makes pixelsize bytes of zero; braces would make a
      // list of two bytes. The colour itself doesn't matter, as Fill overwrites the pixels before
      // anything is compared.
      const bytes white(size_t(pl.pixelsize), 0);
      AddLayer(image, width - 2, height, offset, 0, white);
      timage& img = images[image];
      tlayer& l = Layer(img, 1);
      ASSERT_EQ(AllocateMemory(l.mask, int64_t(l.width) * l.height, l.width), 1);
      l.maskpresent = l.maskenabled = 1;
      ASSERT_EQ(AllocateMemory(img.selection, int64_t(width) * height, width), 1);
      img.selx = img.sely = 0, img.selwidth = width, img.selheight = height;
      for (int32_t y = 0; y < height; ++y) {
        bytes s = bytes(size_t(width));
        // The selection strength wraps as x grows (23 gives 253, 24 gives 8), so the row has
        // unselected, partly selected and nearly or fully selected pixels side by side.
        for (int32_t x = 0; x < width; ++x) s[size_t(x)] = uint8_t(x * 11);
        MemoryRowWrite(0, y, width - 1, img.selection, s.data());
      }
      Fill(image, layout);
      const bytes start = Bytes(image);
      for (int32_t c = 0; c < conditioncount; ++c) {
        SetCondition(image, c, true);
        for (size_t k = 0; k < std::size(procs); ++k) {
          const tproc& p = procs[k];
          // Fill runs before each of the two roads, because the previous one has already altered
          // the layer. Both must start from the same bytes for the comparison to mean anything.
          Fill(image, layout);
          // Row 1, columns 2 to 599 with both ends included, makes 598 pixels, which is the width
          // - 2 given to the map below. Starting at 2 rather than 0 also tests a start inside the
          // row.
          p.row(image, 1, 2, 1, width - 1);
          const bytes ours = Bytes(image);
          Fill(image, layout);
          bytes row(size_t(width - 2) * pl.pixelsize);
          LayerRowGet(image, 1, 2, 1, width - 1, row.data());
          p.map(layout, row.data(), width - 2);
          LayerRowPut(image, 1, 2, 1, width - 1, row.data());
          ASSERT_EQ(ours, Bytes(image))
              << p.name << ", layout " << pl.modename << "/" << pl.channelsize << ", "
              << conditionnames[c] << ", offset " << offset;
          changed[k] = changed[k] || ours != start;
        }
        SetCondition(image, c, false);
      }
    }
  }
  for (size_t k = 0; k < std::size(procs); ++k) EXPECT_TRUE(changed[k]) << procs[k].name;
}

// Auto levels' counts against a plain count that saturates at every step,
// in every layout it counts; most rows hold one pixel value, so that its
// counts pass 65535.
TEST_F(AdjustRowRoad, AutoLevelsCountsAsThePlainCount) {
  constexpr int32_t w = 300, h = 250;
  for (int32_t layout = 0; layout < pixellayoutcount; ++layout) {
    const tpixellayout& pl = pixellayouts[layout];
    if (pl.channelsize == 4) continue;  // floats are not counted
    const int32_t image = NewImage(w, h, pl.colormode, pl.channelsize);
    // The single pixel from LayerRow fills the whole layer. Rows 0 to 219 keep it, which is 220 *
    // 300 = 66000 equal pixels, enough to pass the limit of 65535. The rows from 220 on get varied
    // values.
    AddLayer(image, w, h, 0, 0, LayerRow(layout, 1, 7));
    timage& img = images[image];
    img.currentlayer = 1;
    for (int32_t y = 220; y < h; ++y) {
      bytes row = LayerRow(layout, w, y);
      // 8-bit levels held to 60..180: a range to stretch.
      for (int32_t x = 0; x < w && pl.channelsize == 1; ++x)
        for (int32_t c = 0; c < pl.colours; ++c) {
          uint8_t& v = row[size_t(x) * pl.pixelsize + c];
          v = uint8_t(60 + v * 120 / 255);
        }
      MemoryRowWrite(0, y, w * pl.pixelsize - 1, Layer(img, 1).pixels, row.data());
    }
    tautolevels want{};
    bytes row(size_t(w) * pl.pixelsize);
    for (int32_t y = 0; y < h; ++y) {
      LayerRowGet(image, 1, 0, y, w - 1, row.data());
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < pl.colours; ++c) {
          // Dividing by 257 brings 16-bit values to the 256 counters: 65535 gives 255, and 37532
          // gives 146.
          const int32_t v = int32_t(ChannelValue(pl, &row[size_t(x) * pl.pixelsize], c)) /
                            (pl.channelsize == 2 ? 257 : 1);
          if (want.counts[c][v] < 65535) ++want.counts[c][v];
        }
    }
    tautolevels a;
    ASSERT_TRUE(AutoLevelsAnalyse(image, a)) << layout;
    int32_t saturated = 0;
    // All four channels are compared, also in layouts with fewer colours. There the spare counts
    // in want stay zero, so the analysis must leave its own at zero too.
    for (int32_t c = 0; c < 4; ++c)
      for (int32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(a.counts[c][i], want.counts[c][i]) << pl.modename << "/" << pl.channelsize;
        saturated += a.counts[c][i] == 65535;
      }
    // Makes sure that the limit was really reached, since otherwise equal counts would say nothing
    // about saturation.
    EXPECT_GT(saturated, 0) << layout;
    // The stretch (8-bit through the analysis' tables) against the formula.
    if (pl.channelsize == 2)
      for (int32_t c = 0; c < pl.colours; ++c) a.low[c] = 40 + c, a.high[c] = 200 - c;
    // In 8-bit the varied rows step by 7, which is odd, so 300 pixels pass through all 256 values.
    // The lowest, 0, was moved to 60 above. For 16-bit the 40 is the value just set by hand.
    EXPECT_EQ(a.low[0], pl.channelsize == 2 ? 40 : 60) << layout;
    row = LayerRow(layout, w, 240);
    bytes stretched = row;
    AutoLevelsMapRow(a, layout, stretched.data(), w);
    const int32_t full = pl.channelsize == 2 ? 65535 : 255, unit = full / 255;
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < pl.colours; ++c) {
        const uint8_t* p = &row[size_t(x) * pl.pixelsize];
        const int32_t low = a.low[c] * unit, high = a.high[c] * unit;
        const int32_t v = int32_t(ChannelValue(pl, p, c));
        // The expected value clamps to the range and then scales it to full. With low 60 and high
        // 180 in 8-bit, 90 gives 30 * 2.125 = 63.75, so 64, while 20 gives 0 and 200 gives 255. An
        // empty range keeps the value, which also avoids a division by zero.
        const int32_t m = high <= low
                              ? v
                              : std::clamp(RoundFloat(float(std::clamp(v, low, high) - low) *
                                                      (float(full) / float(high - low))),
                                           0, full);
        ASSERT_EQ(ChannelValue(pl, &stretched[size_t(x) * pl.pixelsize], c), m)
            << pl.modename << "/" << pl.channelsize << " x " << x << " channel " << c;
      }
  }
}

// The shared table loop against the plain one, for the strides and channel
// ranges the layouts have.
TEST(AdjustRowTable, MapChannelsByTableMatchesThePlainLoop) {
  uint8_t table[256];
  // 37 is odd, so the 256 entries are all different and a lookup with a wrong index can't give the
  // right byte by chance.
  for (int32_t i = 0; i < 256; ++i) table[i] = uint8_t(i * 37 + 11);
  const struct {
    int32_t ps, first, last;
  } cases[] = {{4, 0, 2}, {4, 0, 0}, {4, 1, 1}, {2, 0, 0}, {8, 0, 3}, {8, 3, 3}, {16, 0, 2}};
  for (const auto& c : cases) {
    // 37 pixels are not a multiple of 2, 4, 8 or 16, so a loop that works in groups has a
    // remainder to handle. Bytes outside first..last must come back unchanged, which the
    // comparison of the whole row covers.
    bytes row(size_t(c.ps) * 37);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 13 + 5);
    bytes want = row;
    for (size_t x = 0; x < 37; ++x)
      for (int32_t k = c.first; k <= c.last; ++k) want[x * c.ps + k] = table[want[x * c.ps + k]];
    MapChannelsByTable(table, row.data(), 37, c.ps, c.first, c.last);
    EXPECT_EQ(row, want) << c.ps << " " << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace tobra
