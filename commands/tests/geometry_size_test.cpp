// Image, layer and canvas size: the resamplers against a slow reference in
// every pixel layout, the known vectors, masks, guides and the selection
// following, canvas placement by the anchor, undo, the size limits, a
// failed allocation, and the dialog's arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "commands/geometry_size.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_memory.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- The slow reference: every output pixel on its own ----

const tpixellayout& LayoutOf(int32_t li) { return pixellayouts[li]; }

// Stores one colour channel the way the layout holds it. Float channels take the value unclamped,
// so they may go below 0 or above 1; integer channels are rounded or truncated and then clamped,
// so a bicubic overshoot of 260.4 in 8 bits becomes 255 instead of wrapping to 4.
void SetChannel(const tpixellayout& L, uint8_t* p, int32_t c, float v, bool rounded) {
  if (L.channelsize == 4) {
    std::memcpy(p + 4 * c, &v, 4);
    return;
  }
  int64_t n = rounded ? RoundFloat(v) : int64_t(v);
  const int64_t top = L.channelsize == 1 ? 255 : 65535;
  n = std::clamp<int64_t>(n, 0, top);
  if (L.channelsize == 1) p[c] = uint8_t(n);
  else {
    const uint16_t w = uint16_t(n);
    std::memcpy(p + 2 * c, &w, 2);
  }
}

// A position in the source along one axis: the whole pixel index and the fraction past it, which
// serves as the blending weight.
struct tindex {
  int32_t i;
  float f;
};
// Maps an output index back by dividing by the scale, with no half-pixel shift, so output 0 falls
// exactly on source 0. From 2 to 4 pixels, output 3 gives 3 / 2 = 1.5, that is index 1 and
// fraction 0.5. The exact quotient stays below side; the last test catches a float division that
// rounds up to it, and drops the fraction with it.
tindex Index(int32_t out, float k, int32_t side) {
  const float u = float(out) / k;
  tindex r{int32_t(u), 0.0f};
  r.f = u - float(r.i);
  if (r.i > side - 1) r = {side - 1, 0.0f};
  return r;
}

// Works out each output pixel directly from the source, with no state carried between pixels. The
// tests compare the result byte for byte with what ResizeImage leaves, float layouts included, so
// the order of the float operations here is part of the expected answer.
Bytes Reference(const Bytes& src, int32_t w, int32_t h, int32_t li, int32_t w2, int32_t h2,
                int32_t remap) {
  const tpixellayout& L = LayoutOf(li);
  const int32_t ps = L.pixelsize;
  // The zero fill matters for layouts with a spare byte. A 16-bit grey pixel takes 4 bytes, with
  // the channel in the first two and transparency in byte 2; byte 3 is not written by the
  // averaging and blending branches and must compare equal to the resampler's.
  Bytes out(size_t(w2) * h2 * ps, 0);
  const float kx = float(w2) / float(w), ky = float(h2) / float(h);
  // Distance to the second bilinear sample: half the rounded shrink ratio, at least 1. Shrinking 8
  // to 1 gives 8 / 2 = 4, while any enlargement gives 1. The division by 2 is an integer one, so a
  // ratio of 3 also gives 1.
  const int32_t su = std::max(1, RoundFloat(float(w) / float(w2)) / 2);
  const int32_t sv = std::max(1, RoundFloat(float(h) / float(h2)) / 2);
  auto at = [&](int32_t x, int32_t y) { return &src[(size_t(y) * w + x) * ps]; };
  for (int32_t y = 0; y < h2; ++y)
    for (int32_t x = 0; x < w2; ++x) {
      const tindex u = Index(x, kx, w), v = Index(y, ky, h);
      uint8_t* o = &out[(size_t(y) * w2 + x) * ps];
      if (remap == remapnone) {
        std::memcpy(o, at(u.i, v.i), ps);
      } else if (remap == remapbox) {
        // A box ends just before the next one starts, and the last box runs to the source's edge
        // so no pixel is lost. For 5 to 2 the scale is 0.4: output 0 covers columns 0 to int(2.5)
        // - 1 = 1, output 1 covers 2 to 4, and the reds 10, 20, 30, 60, 90 average to 15 and 60.
        int32_t xe = x == w2 - 1 ? w - 1 : int32_t(float(x + 1) / kx) - 1;
        int32_t ye = y == h2 - 1 ? h - 1 : int32_t(float(y + 1) / ky) - 1;
        // When enlarging, the computed end can fall before the start: from 2 to 4, output 0 gets
        // int(0.5) - 1 = -1. The clamp keeps at least one pixel in the box, so count is never
        // zero.
        xe = std::clamp(xe, u.i, w - 1), ye = std::clamp(ye, v.i, h - 1);
        const int64_t count = int64_t(xe - u.i + 1) * (ye - v.i + 1);
        // The extra pass with c equal to L.colours handles transparency, which is a single byte
        // whatever the channel size. Integer sums are divided with truncation, so 10 and 21 give
        // 15, not 16.
        for (int32_t c = 0; c <= L.colours; ++c) {
          int64_t isum = 0;
          float fsum = 0.0f;
          for (int32_t yy = v.i; yy <= ye; ++yy)
            for (int32_t xx = u.i; xx <= xe; ++xx) {
              const uint8_t* p = at(xx, yy);
              if (c == L.colours) isum += p[L.transparency];
              else if (L.channelsize == 4) fsum += float(ChannelValue(L, p, c));
              else isum += int64_t(ChannelValue(L, p, c));
            }
          if (c == L.colours) o[L.transparency] = uint8_t(isum / count);
          else if (L.channelsize == 4) SetChannel(L, o, c, fsum / float(count), false);
          else SetChannel(L, o, c, float(isum / count), false);
        }
      } else if (remap == remapbicubic) {
        // Catmull-Rom across, then down, edges repeated.
        auto weights = [](float t, float(&k)[4]) {
          // The four weights belong to the pixels at -1, 0, 1 and 2 from the index and add up to
          // one. At t = 0 they are 0, 1, 0, 0, which returns the source pixel itself; at t = 0.5
          // they are -0.0625, 0.5625, 0.5625, -0.0625.
          const float t2 = t * t, t3 = t2 * t;
          k[0] = -0.5f * t3 + t2 - 0.5f * t;
          k[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
          k[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
          k[3] = 0.5f * t3 - 0.5f * t2;
        };
        float wx[4], wy[4];
        weights(u.f, wx), weights(v.f, wy);
        for (int32_t c = 0; c <= L.colours; ++c) {
          float sum = 0.0f;
          for (int32_t j = 0; j < 4; ++j) {
            float across = 0.0f;
            for (int32_t i = 0; i < 4; ++i) {
              // Clamping the coordinates repeats the edge pixel. For reds 10, 50 enlarged to 4,
              // output 3 sits at 1.5 and reads 10, 50, 50, 50: -0.625 + 53.125 = 52.5, which
              // rounds to 53 and so lies above both inputs.
              const uint8_t* p =
                  at(std::clamp(u.i - 1 + i, 0, w - 1), std::clamp(v.i - 1 + j, 0, h - 1));
              across += (c == L.colours ? float(p[L.transparency]) : float(ChannelValue(L, p, c))) *
                        wx[i];
            }
            sum += across * wy[j];
          }
          // The negative weights can push the sum outside the byte range, so transparency is
          // clamped before the cast just as SetChannel clamps the integer colours.
          if (c == L.colours) o[L.transparency] = uint8_t(std::clamp(RoundFloat(sum), 0, 255));
          else SetChannel(L, o, c, sum, true);
        }
      } else {
        // In these names the first digit is the step across and the second the step down: w01
        // weights the pixel below, w10 the one to the right. Swapping them would pass on square
        // symmetric input only.
        const float w00 = (1.0f - v.f) * (1.0f - u.f), w01 = v.f * (1.0f - u.f),
                    w10 = (1.0f - v.f) * u.f, w11 = v.f * u.f;
        const uint8_t* p00 = at(u.i, v.i);
        // A sample past the right or bottom edge is replaced by the pixel at the index itself, not
        // by the nearest edge pixel. For reds 10, 51 enlarged to 4, output 3 at 1.5 therefore
        // blends 51 with 51.
        auto sample = [&](int32_t sx, int32_t sy) {
          return sx > w - 1 || sy > h - 1 ? p00 : at(sx, sy);
        };
        const uint8_t* p01 = sample(u.i, v.i + sv);
        const uint8_t* p10 = sample(u.i + su, v.i);
        const uint8_t* p11 = sample(u.i + su, v.i + sv);
        for (int32_t c = 0; c < L.colours; ++c) {
          const float s =
              float(ChannelValue(L, p00, c)) * w00 + float(ChannelValue(L, p01, c)) * w01 +
              float(ChannelValue(L, p10, c)) * w10 + float(ChannelValue(L, p11, c)) * w11;
          SetChannel(L, o, c, s, true);
        }
        const int32_t t = L.transparency;
        const float s =
            float(p00[t]) * w00 + float(p01[t]) * w01 + float(p10[t]) * w10 + float(p11[t]) * w11;
        o[t] = uint8_t(std::clamp(RoundFloat(s), 0, 255));
      }
    }
  return out;
}

// The mask rule: bilinear from the four neighbours one step away.
Bytes ReferenceMask(const Bytes& m, int32_t w, int32_t h, int32_t w2, int32_t h2, int32_t remap) {
  // Every remapping but remapnone takes the bilinear path here, box and bicubic included, and the
  // neighbour is one pixel away even when shrinking. A mask can therefore be sampled differently
  // from the pixels of its own layer.
  Bytes out(size_t(w2) * h2);
  const float kx = float(w2) / float(w), ky = float(h2) / float(h);
  for (int32_t y = 0; y < h2; ++y)
    for (int32_t x = 0; x < w2; ++x) {
      const tindex u = Index(x, kx, w), v = Index(y, ky, h);
      const uint8_t b00 = m[size_t(v.i) * w + u.i];
      if (remap == remapnone) {
        out[size_t(y) * w2 + x] = b00;
        continue;
      }
      auto b = [&](int32_t sx, int32_t sy) {
        return sx > w - 1 || sy > h - 1 ? float(b00) : float(m[size_t(sy) * w + sx]);
      };
      const float w00 = (1.0f - v.f) * (1.0f - u.f), w01 = v.f * (1.0f - u.f),
                  w10 = (1.0f - v.f) * u.f, w11 = v.f * u.f;
      const float s = float(b00) * w00 + b(u.i, v.i + 1) * w01 + b(u.i + 1, v.i) * w10 +
                      b(u.i + 1, v.i + 1) * w11;
      // The weights are not negative and add up to one, so the sum stays within the range of a
      // byte and needs no clamp.
      out[size_t(y) * w2 + x] = uint8_t(RoundFloat(s));
    }
  return out;
}

// ---- Fixture ----

class ImageSize : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    HistoryUnitInit();
    messages = 0;
    savedmessage = outofmemorymessagehook;
    // The hook is a plain function pointer, so the lambda cannot capture the fixture; that is why
    // the counter is static and has to be reset for each test.
    outofmemorymessagehook = [] { ++messages; };
  }
  void TearDown() override {
    outofmemorymessagehook = savedmessage;
    ImageFixture::TearDown();
  }

  // An image of the layout with one image-sized layer of random pixels.
  int32_t RandomImage(int32_t li, int32_t w, int32_t h, uint32_t seed) {
    const tpixellayout& L = LayoutOf(li);
    const int32_t id = NewImage(w, h, L.colormode, L.channelsize);
    const int32_t k = CreateLayer(id, w, h, 255, 255, 255, 255);
    EXPECT_EQ(1, k);
    // Puts the layer at the origin so that it covers the image exactly; the size and canvas tests
    // rely on layer and image coordinates being the same for layer 1.
    Layer(images[id], 1).x = Layer(images[id], 1).y = 0;
    WriteLayer(id, 1, RandomPixels(li, w * h, seed));
    return id;
  }

  // Returns the same bytes for the same seed on every platform, because the output of mt19937 is
  // fixed by the standard and no library distribution is used. Bytes outside the channels and
  // transparency stay zero, as they do in Reference.
  static Bytes RandomPixels(int32_t li, int32_t count, uint32_t seed) {
    const tpixellayout& L = LayoutOf(li);
    std::mt19937 rng(seed);
    Bytes b(size_t(count) * L.pixelsize, 0);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = &b[size_t(i) * L.pixelsize];
      for (int32_t c = 0; c < L.colours; ++c) {
        if (L.channelsize == 4) {
          // Float channels run from 0 to 2 in steps of 0.0001, so values above 1 are covered and a
          // resampler that clamped them would differ from the reference.
          const float f = float(rng() % 20001) / 10000.0f;
          std::memcpy(p + 4 * c, &f, 4);
        } else if (L.channelsize == 2) {
          const uint16_t v = uint16_t(rng());
          std::memcpy(p + 2 * c, &v, 2);
        } else {
          p[c] = uint8_t(rng());
        }
      }
      p[L.transparency] = uint8_t(rng());
    }
    return b;
  }

  // The store moves one row per call.
  static void WriteHandle(int32_t handle, const Bytes& b) {
    // The buffer must hold whole rows of the block: each step moves a full row length, so a
    // shorter tail would be read past the end of b.
    const int64_t n = memhandles[handle]->rowlength;
    for (int64_t at = 0; at < int64_t(b.size()); at += n)
      MemoryWrite(&b[size_t(at)], n, handle, at);
  }
  static void WriteLayer(int32_t image, int32_t layer, const Bytes& b) {
    const tlayer& l = Layer(images[image], layer);
    ASSERT_EQ(b.size(), size_t(l.width) * l.height * images[image].pixelsize);
    WriteHandle(l.pixels, b);
  }
  // Counterpart of WriteHandle, with the same rule: bytes has to be a multiple of the row length,
  // or the last read would write past the end of b.
  static Bytes ReadHandle(int32_t handle, int64_t bytes) {
    Bytes b(static_cast<size_t>(bytes));
    const int64_t n = memhandles[handle]->rowlength;
    for (int64_t at = 0; at < bytes; at += n) MemoryRead(handle, at, &b[size_t(at)], n);
    return b;
  }
  static Bytes LayerBytes(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    return ReadHandle(l.pixels, int64_t(l.width) * l.height * images[image].pixelsize);
  }
  // The mask holds one byte per pixel at the layer's own size, so m must have width times height
  // bytes of the layer as it is now. Call this before resizing, not after.
  static void AddMask(int32_t image, int32_t layer, const Bytes& m) {
    tlayer& l = Layer(images[image], layer);
    ASSERT_TRUE(AllocateMemory(l.mask, int64_t(l.width) * l.height, l.width));
    WriteHandle(l.mask, m);
    l.maskpresent = l.maskenabled = 1;
  }
  // Covers the whole image from (0, 0) with one byte per pixel. The selection's size and offset
  // are set along with the block because a resize changes them separately from the image's size.
  static void AddSelection(int32_t image, const Bytes& m) {
    timage& img = images[image];
    ASSERT_TRUE(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width));
    WriteHandle(img.selection, m);
    img.selwidth = img.width, img.selheight = img.height, img.selx = img.sely = 0;
    img.hasselection = 1;
  }
  static void AddGuides(int32_t image, std::initializer_list<tguide> guides) {
    timage& img = images[image];
    img.guidecount = int32_t(guides.size());
    MemAlloc(img.guides, int64_t(sizeof(tguide) * guides.size()));
    int32_t n = 0;
    for (const tguide& g : guides) img.guides[n++] = g;
  }

  static int32_t messages;
  void (*savedmessage)() = nullptr;
};
int32_t ImageSize::messages = 0;

// RGB 8-bit pixels of one row, for the vectors.
Bytes Row(std::initializer_list<uint8_t> reds) {
  // The other channels are derived from red but differ from it, so swapped channels show up: red
  // 10 gives 10, 245, 5 and transparency 3.
  Bytes b;
  for (uint8_t r : reds) b.insert(b.end(), {r, uint8_t(255 - r), uint8_t(r / 2), uint8_t(r / 3)});
  return b;
}

// ---- The known vectors ----

struct tvector {
  const char* name;
  int32_t remap;
  int32_t w, h, w2, h2;
  std::vector<uint8_t> in, expected;  // red channel of each pixel, row by row
};

// Ties the reference to known numbers: the red channel is checked against values written out by
// hand, and then all four bytes against Reference. An error made alike in Reference and in the
// resampler would still fail the first check. Half values round up, as in bilinear 10 and 51
// giving 30.5 and then 31.
TEST_F(ImageSize, KnownVectorsAndTheWholeLastBox) {
  const tvector vectors[] = {
      {"nearest 2 to 4 starts at the left edge", remapnone, 2, 1, 4, 1, {10, 50}, {10, 10, 50, 50}},
      {"bilinear 2 to 4", remapbilinear, 2, 1, 4, 1, {10, 51}, {10, 31, 51, 51}},
      // The last column averages its whole box, not only its first pixel.
      {"box 4 to 2", remapbox, 4, 1, 2, 1, {10, 21, 100, 201}, {15, 150}},
      {"box 5 to 2", remapbox, 5, 1, 2, 1, {10, 20, 30, 60, 90}, {15, 60}},
      {"box last row", remapbox, 1, 4, 1, 2, {0, 10, 100, 200}, {5, 150}},
      // The taps' weights add up to one: a flat row stays flat; past the
      // last pixel the repeated edge overshoots a step as the kernel does.
      {"bicubic 2 to 4", remapbicubic, 2, 1, 4, 1, {10, 50}, {10, 30, 50, 53}},
      {"bicubic flat", remapbicubic, 3, 1, 7, 1, {77, 77, 77}, {77, 77, 77, 77, 77, 77, 77}},
  };
  for (const tvector& v : vectors) {
    SCOPED_TRACE(v.name);
    const int32_t id = NewImage(v.w, v.h, colormodergb);
    ASSERT_EQ(1, CreateLayer(id, v.w, v.h, 255, 255, 255, 255));
    Layer(images[id], 1).x = Layer(images[id], 1).y = 0;
    Bytes in;
    for (uint8_t r : v.in) {
      const Bytes p = Row({r});
      in.insert(in.end(), p.begin(), p.end());
    }
    WriteLayer(id, 1, in);
    ASSERT_TRUE(ResizeImage(id, v.w2, v.h2, true, v.remap, 5));
    const Bytes out = LayerBytes(id, 1);
    ASSERT_EQ(v.expected.size() * 4, out.size());
    for (size_t i = 0; i < v.expected.size(); ++i) EXPECT_EQ(v.expected[i], out[i * 4]) << i;
    EXPECT_EQ(Reference(in, v.w, v.h, layoutrgb8, v.w2, v.h2, v.remap), out);
  }
}

// ---- Every layout against the reference ----

TEST_F(ImageSize, EveryLayoutMatchesTheReference) {
  struct tsize {
    int32_t w, h, w2, h2;
  };
  // The sizes cover enlarging both sides, shrinking by uneven ratios, an exact half, one side
  // unchanged while the other grows, and a whole image reduced to a single pixel.
  const tsize sizes[] = {{7, 5, 13, 9}, {13, 9, 4, 3}, {10, 10, 5, 5}, {9, 3, 9, 7}, {3, 8, 1, 1}};
  for (int32_t li = 0; li < pixellayoutcount; ++li)
    for (int32_t remap : {remapnone, remapbilinear, remapbox, remapbicubic})
      for (const tsize& s : sizes) {
        SCOPED_TRACE(std::string(LayoutOf(li).modename) + " size " +
                     std::to_string(LayoutOf(li).channelsize) + " remap " + std::to_string(remap) +
                     " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " to " +
                     std::to_string(s.w2) + "x" + std::to_string(s.h2));
        const int32_t id = RandomImage(li, s.w, s.h, uint32_t(li * 100 + remap * 10 + s.w));
        const Bytes in = LayerBytes(id, 1);
        const Bytes mask = RandomPixels(layoutgrey8, s.w * s.h, 7);  // 2 bytes a pixel
        Bytes m(size_t(s.w) * s.h);
        // Takes the first byte of each 2-byte grey pixel, the grey value, and leaves out its
        // transparency.
        for (size_t i = 0; i < m.size(); ++i) m[i] = mask[i * 2];
        AddMask(id, 1, m);
        ASSERT_TRUE(ResizeImage(id, s.w2, s.h2, true, remap, 5));
        const tlayer& l = Layer(images[id], 1);
        ASSERT_EQ(s.w2, l.width);
        ASSERT_EQ(s.h2, l.height);
        EXPECT_EQ(Reference(in, s.w, s.h, li, s.w2, s.h2, remap), LayerBytes(id, 1));
        EXPECT_EQ(ReferenceMask(m, s.w, s.h, s.w2, s.h2, remap),
                  ReadHandle(l.mask, int64_t(s.w2) * s.h2));
        // Freed inside the loop because the nested loops create twenty images for each layout,
        // each with a layer, a mask and its history.
        DestroyImage(id);
      }
}

// ---- What follows the image ----

TEST_F(ImageSize, LayersGuidesAndSelectionScaleWithTheImage) {
  // The scale is 2 across and 3 down, different on purpose so that mixed-up axes show. The
  // horizontal guide is a height and goes from 25 to 75; the vertical one goes from 33 to 66. The
  // layer at (30, 11) moves to (60, 33) and grows from 20 x 10 to 40 x 30.
  const int32_t id = RandomImage(layoutrgb8, 100, 50, 3);
  const int32_t top = CreateLayer(id, 20, 10, 0, 0, 0, 0);
  Layer(images[id], top).x = 30, Layer(images[id], top).y = 11;
  AddGuides(id, {{guidehorizontal, 25}, {guidevertical, 33}});
  Bytes sel(100 * 50, 0);
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 40; x < 60; ++x) sel[size_t(y) * 100 + x] = 255;
  AddSelection(id, sel);
  ASSERT_TRUE(ResizeImage(id, 200, 150, true, remapnone, 5));
  const timage& img = images[id];
  EXPECT_EQ(200, img.width);
  EXPECT_EQ(150, img.height);
  const tlayer& l = Layer(images[id], top);
  EXPECT_EQ(60, l.x);
  EXPECT_EQ(33, l.y);
  EXPECT_EQ(40, l.width);
  EXPECT_EQ(30, l.height);
  EXPECT_EQ(75, img.guides[0].position);
  EXPECT_EQ(66, img.guides[1].position);
  EXPECT_EQ(200, img.selwidth);
  EXPECT_EQ(150, img.selheight);
  // Each byte from the old one at the rounded position: columns 79..118,
  // rows 29..58.
  EXPECT_EQ(255, SelectionPixelGet(id, 79, 29));
  // The selection rounds where the layer's pixels truncate. Column 79 reads 39.5, rounded to 40,
  // the first selected one; 118 reads 59, the last; 119 reads 59.5 and rounds to 60, outside.
  // Down, row 29 reads 9.67 and so 10, and row 58 reads 19.33 and so 19.
  EXPECT_EQ(255, SelectionPixelGet(id, 118, 58));
  // One point just outside each side of the scaled rectangle, so a shift by a single pixel in any
  // direction fails.
  for (auto [x, y] : {std::pair{78, 29}, {79, 28}, {119, 58}, {118, 59}})
    EXPECT_EQ(0, SelectionPixelGet(id, x, y)) << x << "," << y;
  EXPECT_EQ(1, img.modified);
}

// The canvas places the old content by the anchor; guides and the
// selection move with it (guides are not rescaled).
TEST_F(ImageSize, CanvasPlacesContentByTheAnchor) {
  // A background with three different values makes the new area recognisable and shows a wrong
  // channel order.
  backgroundcolorhook = [](uint8_t& r, uint8_t& g, uint8_t& b) { r = 1, g = 2, b = 3; };
  for (int32_t anchor = 1; anchor <= 9; ++anchor) {
    SCOPED_TRACE("anchor " + std::to_string(anchor));
    const int32_t id = RandomImage(layoutrgb8, 4, 3, uint32_t(anchor));
    const Bytes old = LayerBytes(id, 1);
    AddMask(id, 1, Bytes(12, 40));
    const int32_t top = CreateLayer(id, 2, 2, 0, 0, 0, 0);
    Layer(images[id], top).x = 1, Layer(images[id], top).y = 1;
    AddGuides(id, {{guidehorizontal, 2}, {guidevertical, 3}});
    AddSelection(id, Bytes(12, 255));
    ASSERT_TRUE(ResizeImage(id, 9, 8, false, remapbilinear, anchor));
    // Anchors count row by row from the top left, so (anchor - 1) % 3 is the column and (anchor -
    // 1) / 3 the row. The last column shifts by 9 - 4 = 5.
    const int32_t dx = (anchor - 1) % 3 == 0 ? 0 : (anchor - 1) % 3 == 1 ? 9 / 2 - 4 / 2 : 5;
    // The middle halves each size before subtracting: 8 / 2 - 3 / 2 = 4 - 1 = 3, whereas (8 - 3) /
    // 2 would give 2. The odd old height is chosen so that the two rules differ.
    const int32_t dy = (anchor - 1) / 3 == 0 ? 0 : (anchor - 1) / 3 == 1 ? 8 / 2 - 3 / 2 : 5;
    const timage& img = images[id];
    const tlayer& bottom = Layer(images[id], 1);
    EXPECT_EQ(9, bottom.width);
    EXPECT_EQ(8, bottom.height);
    EXPECT_EQ(0, bottom.x);
    const Bytes now = LayerBytes(id, 1);
    const Bytes mask = ReadHandle(bottom.mask, 72);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint8_t* p = &now[(size_t(y) * 9 + x) * 4];
        const int32_t sx = x - dx, sy = y - dy;
        if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) {
          // Inside the old area the pixels must be copied unchanged, transparency included, even
          // though a remapping is passed: without stretching nothing is resampled.
          EXPECT_EQ(0, std::memcmp(p, &old[(size_t(sy) * 4 + sx) * 4], 4)) << x << "," << y;
        } else {
          EXPECT_EQ(Bytes({1, 2, 3, 0}), Bytes(p, p + 4)) << x << "," << y;
        }
        // The mask grows with the layer: its new area masked.
        const bool was = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
        // 255 is fully masked, so the added background stays hidden by the mask while the old area
        // keeps its value of 40.
        EXPECT_EQ(was ? 40 : 255, mask[size_t(y) * 9 + x]) << x << "," << y;
      }
    // The upper layer only moves and keeps its 2 x 2 size, unlike the bottom layer, which grows to
    // the full canvas.
    EXPECT_EQ(1 + dx, Layer(images[id], top).x);
    EXPECT_EQ(1 + dy, Layer(images[id], top).y);
    EXPECT_EQ(2, Layer(images[id], top).width);
    EXPECT_EQ(2 + dy, img.guides[0].position);
    EXPECT_EQ(3 + dx, img.guides[1].position);
    // The selection is shifted through its offset; its own bytes and its 4-pixel width are left as
    // they were.
    EXPECT_EQ(dx, img.selx);
    EXPECT_EQ(dy, img.sely);
    EXPECT_EQ(4, img.selwidth);
    DestroyImage(id);
  }
}

// ---- Layers ----

TEST_F(ImageSize, LayerSizeStretchesOrGrowsAroundTheAnchor) {
  const int32_t id = RandomImage(layoutgrey16, 20, 20, 9);
  const int32_t k = CreateLayer(id, 6, 4, 0, 0, 0, 0);
  Layer(images[id], k).x = 5, Layer(images[id], k).y = 7;
  WriteLayer(id, k, RandomPixels(layoutgrey16, 24, 10));
  const Bytes in = LayerBytes(id, k);
  // Enlarges across (6 to 12) and shrinks down (4 to 2) in one call, so the box filter has to
  // handle a one-pixel box on one axis and a two-pixel box on the other.
  ASSERT_TRUE(ResizeLayer(id, k, 12, 2, true, remapbox, 5));
  const tlayer& l = Layer(images[id], k);
  EXPECT_EQ(5, l.x);
  EXPECT_EQ(7, l.y);
  EXPECT_EQ(Reference(in, 6, 4, layoutgrey16, 12, 2, remapbox), LayerBytes(id, k));
  EXPECT_EQ(20, images[id].width);  // the image keeps its size

  // Without stretching the layer grows around its content: the bottom-right
  // anchor keeps the content at the new layer's bottom right.
  const Bytes stretched = LayerBytes(id, k);
  ASSERT_TRUE(ResizeLayer(id, k, 14, 5, false, remapbilinear, 9));
  // Growing from 12 x 2 to 14 x 5 adds 2 columns on the left and 3 rows on top. The layer's
  // position moves back by the same amounts, so the content stays where it was over the image.
  EXPECT_EQ(5 - 2, l.x);
  EXPECT_EQ(7 - 3, l.y);
  const Bytes grown = LayerBytes(id, k);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 14; ++x) {
      const uint8_t* p = &grown[(size_t(y) * 14 + x) * 4];
      if (x >= 2 && y >= 3)
        EXPECT_EQ(0, std::memcmp(p, &stretched[(size_t(y - 3) * 12 + x - 2) * 4], 4));
      else EXPECT_EQ(255, p[2]) << "new area transparent at " << x << "," << y;
    }
}

// ---- Undo ----

TEST_F(ImageSize, OneUndoStepBringsEverythingBack) {
  for (bool stretch : {true, false}) {
    SCOPED_TRACE(stretch ? "stretch" : "canvas");
    const int32_t id = RandomImage(layouthdr, 12, 8, 5);
    AddMask(id, 1, Bytes(96, 17));
    AddGuides(id, {{guidehorizontal, 4}, {guidevertical, 6}});
    AddSelection(id, Bytes(96, 200));
    const Bytes pixels = LayerBytes(id, 1);
    const int32_t steps = histories[id].count;
    // Width grows from 12 to 30 while height shrinks from 8 to 5. In the canvas form with the
    // top-left anchor rows 5 to 7 are cut off, so the undo step has to hold the old pixels and
    // cannot rebuild them from the result.
    ASSERT_TRUE(ResizeImage(id, 30, 5, stretch, remapbilinear, 1));
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    const timage& img = images[id];
    // The count is back where it was before the resize, which shows that pixels, mask, guides and
    // selection were all recorded in a single step.
    EXPECT_EQ(steps, histories[id].count);
    EXPECT_EQ(12, img.width);
    EXPECT_EQ(8, img.height);
    EXPECT_EQ(pixels, LayerBytes(id, 1));
    EXPECT_EQ(Bytes(96, 17), ReadHandle(Layer(images[id], 1).mask, 96));
    EXPECT_EQ(4, img.guides[0].position);
    EXPECT_EQ(6, img.guides[1].position);
    EXPECT_EQ(12, img.selwidth);
    EXPECT_EQ(0, img.selx);

    const int32_t k = CreateLayer(id, 3, 3, 0, 0, 0, 0);
    const Bytes layer = LayerBytes(id, k);
    // The same check for a layer on its own: 3 x 3 to 7 x 2 grows one side and cuts the other, and
    // a single Back restores both size and pixels.
    ASSERT_TRUE(ResizeLayer(id, k, 7, 2, stretch, remapnone, 5));
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    EXPECT_EQ(3, Layer(images[id], k).width);
    EXPECT_EQ(layer, LayerBytes(id, k));
    DestroyImage(id);
  }
}

// Slices and maps keep their place over the pixels: scaled with a
// stretched image, moved by the anchor's offset on a new canvas; the undo
// step brings them back.
TEST_F(ImageSize, SlicesAndMapsFollowTheImage) {
  struct tcase {
    const char* what;
    bool stretch;
    int32_t anchor;
    // The slice's right and bottom edges are inclusive, so the edge after them is what scales: x2
    // becomes (29 + 1) * 2 - 1 = 59 and y2 becomes (14 + 1) * 3 - 1 = 44. Scaling 29 directly
    // would give 58 and leave a gap to a neighbouring slice.
    int32_t slice[4];   // the inclusive slice 10, 5 .. 29, 14
    // Map points are plain positions and scale directly: (30, 15) becomes (60, 45). On a new
    // canvas points and slices alike move by the offset, 100 - 50 = 50 across and 75 - 25 = 50
    // down for the middle anchor, or 100 and 100 for the bottom right.
    int32_t points[4];  // the map's points (10, 5) and (30, 15)
  };
  // 100 x 50 to 200 x 150.
  const tcase cases[] = {
      {"stretched", true, 5, {20, 15, 59, 44}, {20, 15, 60, 45}},
      {"canvas, middle", false, 5, {60, 55, 79, 64}, {60, 55, 80, 65}},
      {"canvas, bottom right", false, 9, {110, 105, 129, 114}, {110, 105, 130, 115}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t id = RandomImage(layoutrgb8, 100, 50, 3);
    timage& img = images[id];
    MemAlloc(img.slices, sizeof(tslice));
    // Clears the fields the test does not set, so that the resize and the undo step do not work on
    // leftover memory.
    ZeroMem(img.slices, sizeof(tslice));
    img.slices[0].x1 = 10, img.slices[0].y1 = 5, img.slices[0].x2 = 29, img.slices[0].y2 = 14;
    img.slicecount = 1;
    MemAlloc(img.maps, sizeof(tmap));
    ZeroMem(img.maps, sizeof(tmap));
    img.maps[0].kind = mapkindrectangle;
    img.maps[0].pointcount = 2;
    MemAlloc(img.maps[0].points, 2 * sizeof(tcoord));
    img.maps[0].points[0] = {10, 5};
    img.maps[0].points[1] = {30, 15};
    img.mapcount = 1;
    ASSERT_TRUE(ResizeImage(id, 200, 150, c.stretch, remapbilinear, c.anchor));
    // Slices and maps are taken from the image again after the resize and after Back, not through
    // pointers kept from before.
    const tslice& sl = images[id].slices[0];
    EXPECT_EQ((std::vector<int32_t>{c.slice[0], c.slice[1], c.slice[2], c.slice[3]}),
              (std::vector<int32_t>{sl.x1, sl.y1, sl.x2, sl.y2}));
    const tcoord* p = images[id].maps[0].points;
    EXPECT_EQ((std::vector<int32_t>{c.points[0], c.points[1], c.points[2], c.points[3]}),
              (std::vector<int32_t>{p[0].x, p[0].y, p[1].x, p[1].y}));
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    ASSERT_EQ(1, images[id].slicecount);
    EXPECT_EQ(10, images[id].slices[0].x1);
    EXPECT_EQ(29, images[id].slices[0].x2);
    EXPECT_EQ(30, images[id].maps[0].points[1].x);
    DestroyImage(id);
  }
}

// ---- Limits and failures ----

TEST_F(ImageSize, UnchangedSizeRecordsNothingAndSidesAreClamped) {
  const int32_t id = RandomImage(layoutrgb8, 9000, 2, 1);
  const int32_t steps = histories[id].count;
  // Asking for the present size returns false and adds no undo step, so false does not by itself
  // mean a failure.
  EXPECT_FALSE(ResizeImage(id, 9000, 2, true, remapbilinear, 5));
  EXPECT_EQ(steps, histories[id].count);
  // Out-of-range sides are brought to the limits of 16000 and 1 instead of being refused, and the
  // layer gets the clamped size as well, not the one asked for.
  ASSERT_TRUE(ResizeImage(id, 20000, 0, true, remapnone, 5));
  EXPECT_EQ(16000, images[id].width);
  EXPECT_EQ(1, images[id].height);
  EXPECT_EQ(16000, Layer(images[id], 1).width);
  EXPECT_EQ(1, Layer(images[id], 1).height);
}

TEST_F(ImageSize, FailedAllocationLeavesTheImageWhole) {
  const int32_t id = RandomImage(layoutrgb16, 6, 4, 2);
  CreateLayer(id, 3, 3, 0, 0, 0, 0);
  const Bytes bottom = LayerBytes(id, 1);
  const int32_t handle = Layer(images[id], 1).pixels;
  const int32_t steps = histories[id].count;
  // Every free handle taken but one: the first layer's new handle is had,
  // the second's is not.
  std::vector<int32_t> taken;
  // Takes small blocks until no handle is left; the loop ends when AllocateMemory fails. Giving
  // one back makes the resize fail halfway, at the second layer, which is harder to undo than
  // failing at the start.
  for (int32_t h = 0; AllocateMemory(h, 16, 16);) taken.push_back(h);
  DeallocateMemory(taken.back());
  taken.pop_back();
  EXPECT_FALSE(ResizeImage(id, 12, 8, true, remapbilinear, 5));
  // One message for the whole operation, not one per layer.
  EXPECT_EQ(1, messages);
  for (int32_t& h : taken) DeallocateMemory(h);
  const timage& img = images[id];
  EXPECT_EQ(6, img.width);
  EXPECT_EQ(4, img.height);
  // The same handle as before shows that layer 1 was not switched to its new pixels, although
  // their allocation succeeded. New blocks may replace the old ones only after all allocations
  // have worked.
  EXPECT_EQ(handle, Layer(images[id], 1).pixels);
  EXPECT_EQ(bottom, LayerBytes(id, 1));
  EXPECT_EQ(3, Layer(images[id], 2).width);
  EXPECT_EQ(steps, histories[id].count);
  // With memory again it works.
  EXPECT_TRUE(ResizeImage(id, 12, 8, true, remapbilinear, 5));
}

// ---- The dialog's arithmetic ----

TEST_F(ImageSize, DialogDoublesHalvesAndKeepsProportions) {
  timagesizestate& s = imagesizestate;
  s.window = 0;
  // Each side is limited on its own: 9000 doubles to 18000 and is cut to 16000, while 100 becomes
  // 200, so the proportions are not kept at the limit.
  s.width = 9000, s.height = 100, s.remapping = remapnone;
  ImageSizeDouble();
  EXPECT_EQ(16000, s.width);
  EXPECT_EQ(200, s.height);
  EXPECT_EQ(remapnone, s.remapping);
  s.width = s.height = 1, s.remapping = remapbilinear;
  ImageSizeHalve();
  EXPECT_EQ(1, s.width);
  EXPECT_EQ(1, s.height);
  // Halving changes bilinear to box and doubling changes it back, but a choice of remapnone
  // survives doubling, as checked above.
  EXPECT_EQ(remapbox, s.remapping);
  ImageSizeDouble();
  EXPECT_EQ(remapbilinear, s.remapping);

  s.constrain = 1, s.widthunit = s.heightunit = 1;
  // The previous sizes tell ImageSizeRecalculate which side was edited. Width 400 to 200 gives
  // height 300 * 200 / 400 = 150; the call must then store 200 x 150 as the new previous sizes, or
  // the next edit, height 600, would not give 600 * 200 / 150 = 800.
  s.width = s.previouswidth = 400, s.height = s.previousheight = 300;
  s.width = 200;
  ImageSizeRecalculate();
  EXPECT_EQ(150, s.height);
  s.height = 600;
  ImageSizeRecalculate();
  EXPECT_EQ(800, s.width);

  // A size typed in centimetres at 254 DPI: 100 dots a centimetre (the
  // dialog's units millimetres and centimetres, as units.def has them).
  s.units = {tunit{"Millimeters", 25.4f, "millimeter", "millimeters", "mm", "mm", 1},
             tunit{"Centimeters", 2.54f, "centimeter", "centimeters", "cm", "cm", 2}};
  s.widthin.assign(2, 0.0f), s.heightin.assign(2, 0.0f);
  // Unit 1 is pixels and the table's units follow from 2, so widthunit 3 means units[1] and reads
  // widthin[1]. With 2.5 typed there, 2.5 / 2.54 * 254 = 250 pixels, and the millimetre field is
  // filled in as 25.
  s.constrain = 0, s.dpi = 254, s.widthunit = 3;
  s.widthin[1] = 2.5f;
  ImageSizeRecalculate();
  EXPECT_EQ(250, s.width);
  EXPECT_NEAR(25.0f, s.widthin[0], 0.01f);
  // imagesizestate is global and outlives the test, so the width unit is set back to pixels.
  s.widthunit = 1;

  // The cells are 16 pixels square and number row by row: (16, 31) is column 1, row 1 and so 1 * 3
  // + 1 + 1 = 5, and (32, 16) is column 2, row 1 and so 6. The points lie on cell borders to catch
  // an error of one pixel.
  EXPECT_EQ(1, AnchorCellAt(0, 0));
  EXPECT_EQ(5, AnchorCellAt(16, 31));
  EXPECT_EQ(9, AnchorCellAt(47, 47));
  EXPECT_EQ(6, AnchorCellAt(32, 16));
}

TEST_F(ImageSize, ApplyTakesTheDialogsStateAndDpi) {
  // Registers the commands whose ids are looked up at the end of the test.
  GeometrySizeInit();
  const int32_t id = RandomImage(layoutcmyk8, 8, 8, 4);
  timagesizestate& s = imagesizestate;
  s.window = 0, s.image = id, s.wholeimage = 1, s.canvas = 0, s.stretch = 1;
  // The size equals the image's present one, so the first apply changes nothing but the
  // resolution.
  s.width = 8, s.height = 8, s.dpi = 300;
  const int32_t steps = histories[id].count;
  apply_image_size();
  EXPECT_EQ(300.0f, images[id].resolutionx);
  EXPECT_EQ(steps, histories[id].count);  // a new DPI alone is no undo step
  s.width = 4, s.height = 2, s.remapping = remapbox, s.canvas = 1;
  apply_image_size();  // the canvas form never stretches
  EXPECT_EQ(4, images[id].width);
  EXPECT_EQ(4, Layer(images[id], 1).width);
  EXPECT_NE(CommandId("image_size"), 0);
  EXPECT_NE(CommandId("image_size canvas"), 0);
  EXPECT_NE(CommandId("image_size layer"), 0);
}

}  // namespace
}  // namespace tobra
