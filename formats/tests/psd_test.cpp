// The layered-document reader through the host, cross-checked with
// ImageMagick's writer and its own reading of each layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/records.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// Appends the low bytes of v, highest first, as the format stores its numbers: Be(out, 1050, 2)
// adds 4 and 26. Higher bits are dropped, and bytes may be at most 8, as a 64-bit value cannot be
// shifted further.
void Be(std::vector<uint8_t>& out, uint64_t v, int32_t bytes) {
  for (int32_t i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
// more must not be out itself, since growing the vector would invalidate the range being copied.
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// One layer of a hand-made document: raw 8-bit channels of its rectangle.
struct tlayerspec {
  // Bottom and right lie just past the layer, so 2, 1, 5, 5 is 4 wide and 3 high.
  int32_t top, left, bottom, right;
  // Ids from 0 up are colour channels, -1 is the alpha and -2 the layer mask. Samples are written
  // as given, so a 16-bit document needs two bytes for each, high byte first.
  std::vector<std::pair<int16_t, std::vector<uint8_t>>> channels;  // id, samples
  uint8_t opacity = 255, flags = 0;
  std::string name = "layer";
  // Written before the samples of each channel. Document does not pack anything, so another value
  // changes the word alone.
  uint16_t compression = 0;
  // The layer mask data: top, left, bottom, right and the value outside.
  bool hasmask = false;
  // Reaches the file only when hasmask is set; a -2 channel can be present without it.
  int32_t mask[4] = {};
  uint8_t maskdefault = 0;
};

// Builds the file bytes from the header to the end of the layer section, with no merged picture
// after it. Nothing is checked, so a test can ask for a broken document, and count is separate
// from the number of layers so that it can be negative or zero.
std::vector<uint8_t> Document(int32_t w, int32_t h, const std::vector<tlayerspec>& layers,
                              int16_t count, const std::vector<uint8_t>& resources = {},
                              uint16_t mode = 3, uint16_t bits = 8, uint16_t version = 1) {
  std::vector<uint8_t> f{'8', 'B', 'P', 'S'};
  // Version, six reserved bytes, the channel count, then height before width. The channel count
  // stays 3 whatever the mode or the layers.
  Be(f, version, 2), Be(f, 0, 6), Be(f, 3, 2), Be(f, uint32_t(h), 4), Be(f, uint32_t(w), 4);
  Be(f, bits, 2), Be(f, mode, 2);
  Be(f, 0, 4);  // colour mode data
  Be(f, uint32_t(resources.size()), 4);
  Append(f, resources);
  // The records of all layers come first and their channel data after them, so the two are
  // gathered apart and joined at the end.
  std::vector<uint8_t> info, data;
  // The count is a signed 16-bit word: -3 is stored as FF FD.
  Be(info, uint32_t(uint16_t(count)), 2);
  for (const tlayerspec& l : layers) {
    Be(info, uint32_t(l.top), 4), Be(info, uint32_t(l.left), 4);
    Be(info, uint32_t(l.bottom), 4), Be(info, uint32_t(l.right), 4);
    Be(info, uint32_t(l.channels.size()), 2);
    for (const auto& [id, samples] : l.channels) {
      // The stored length includes the two-byte compression word, so four samples are announced as
      // 6 bytes.
      Be(info, uint32_t(uint16_t(id)), 2), Be(info, uint32_t(samples.size() + 2), 4);
      Be(data, l.compression, 2);
      Append(data, samples);
    }
    // Blend signature and normal blend mode, followed by opacity, clipping, flags and a filler
    // byte.
    Append(info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', l.opacity, 0, l.flags, 0});
    std::vector<uint8_t> extra;
    if (l.hasmask) {
      // 20 bytes follow: four 32-bit edges, the default value, a flags byte and two bytes of
      // padding.
      Be(extra, 20, 4);
      for (const int32_t v : l.mask) Be(extra, uint32_t(v), 4);
      Append(extra, {l.maskdefault, 0, 0, 0});
    } else {
      Be(extra, 0, 4);
    }
    // A zero length stands for no blending ranges.
    Be(extra, 0, 4);
    // The name is stored as a length byte and its letters, padded together to a multiple of four:
    // "layer" takes 6 bytes and gets 2 more. The 8 bytes taken off in the loop are the two length
    // words; mask data adds 20, which leaves the remainder unchanged.
    extra.push_back(uint8_t(l.name.size()));
    extra.insert(extra.end(), l.name.begin(), l.name.end());
    while ((extra.size() - 8) % 4 != 0) extra.push_back(0);
    Be(info, uint32_t(extra.size()), 4);
    Append(info, extra);
  }
  Append(info, data);
  std::vector<uint8_t> section;
  // The inner length covers the layer info; the outer one, written next, is 4 more because it
  // counts this word too.
  Be(section, uint32_t(info.size()), 4);
  Append(section, info);
  Be(f, uint32_t(section.size()), 4);
  Append(f, section);
  return f;
}

class PsdTest : public testing::FormatModuleFixture {
 protected:
  PsdTest() : FormatModuleFixture("art.psd") {}
  // Copies a layer's pixels out of the image store. Layers are numbered from 1 here, while the
  // array starts at 0.
  std::vector<uint8_t> Layer(int32_t image, int32_t layer) {
    const timage& img = images[image];
    const tlayer& l = img.layers[layer - 1];
    // The layer's own block: rows of its width, wherever it lies.
    std::vector<uint8_t> out(size_t(l.width) * l.height * img.pixelsize);
    // 64 bits wide, so that the row offsets cannot overflow for large layers.
    const int64_t rowbytes = int64_t(l.width) * img.pixelsize;
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRead(l.pixels, y * rowbytes, out.data() + y * rowbytes, rowbytes);
    return out;
  }
  // Returns the mask at one byte per pixel of the layer. A layer without a mask gives zeros, so a
  // test that must tell the two apart has to look at maskpresent.
  std::vector<uint8_t> Mask(int32_t image, int32_t layer) {
    const tlayer& l = images[image].layers[layer - 1];
    std::vector<uint8_t> out(size_t(l.width) * l.height);
    for (int32_t y = 0; l.maskpresent && y < l.height; ++y)
      MemoryRead(l.mask, int64_t(y) * l.width, out.data() + size_t(y) * l.width, l.width);
    return out;
  }
};

TEST_F(PsdTest, LayersOfImageMagicksDocumentsArriveInPlaceAtTheirDepth) {
  // The first picture becomes the merged picture of the document; the two after it become layers 1
  // and 2.
  ASSERT_TRUE(Shell("convert -size 40x30 xc: +noise Random " + Path("n0.png")));
  ASSERT_TRUE(
      Shell("convert -size 20x10 xc: +noise Random -alpha set -channel A -evaluate set "
            "50% +channel " +
            Path("n1.png")));
  ASSERT_TRUE(Shell("convert -size 10x10 xc: +noise Random " + Path("n2.png")));
  for (const int32_t depth : {8, 16}) {
    const std::string file = "doc" + std::to_string(depth) + ".psd";
    // The repage offsets give the layer positions expected below. RLE takes the reader through
    // packed channels, whereas Document stores its samples raw.
    ASSERT_TRUE(Shell("convert " + Path("n0.png") + " \\( " + Path("n1.png") +
                      " -repage +5+7 \\) \\( " + Path("n2.png") +
                      " -repage +25+3 \\) -type TrueColorAlpha -depth " + std::to_string(depth) +
                      " -compress RLE " + Path(file)));
    const int32_t image = Open(file);
    ASSERT_NE(image, 0) << depth << " " << Message();
    const timage& img = images[image];
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.channelsize, depth / 8);
    ASSERT_EQ(img.layercount, 2);
    const struct { int32_t x, y, w, h; } places[] = {{5, 7, 20, 10}, {25, 3, 10, 10}};
    for (int32_t k = 1; k <= 2; ++k) {
      const tlayer& l = img.layers[k - 1];
      EXPECT_EQ(l.x, places[k - 1].x);
      EXPECT_EQ(l.y, places[k - 1].y);
      ASSERT_EQ(l.width, places[k - 1].w);
      ASSERT_EQ(l.height, places[k - 1].h);
      EXPECT_STREQ(l.name, ("L" + std::to_string(k)).c_str());
      // ImageMagick's own reading of the layer, alpha as it stores it.
      const std::string raw = Path("layer.rgba");
      // Index 0 in the file is the merged picture, so [k] is layer k. LSB order puts the low byte
      // of 16-bit samples first, matching the image in memory.
      ASSERT_TRUE(Shell("convert " + Path(file) + "[" + std::to_string(k) + "] -depth " +
                        std::to_string(depth) + " -endian LSB RGBA:" + raw));
      const std::vector<uint8_t> want = ReadBytes(raw), got = Layer(image, k);
      const size_t cs = size_t(depth / 8), pixels = size_t(l.width) * l.height;
      ASSERT_EQ(want.size(), pixels * 4 * cs) << depth;
      for (size_t i = 0; i < pixels; ++i) {
        // Compares the three colour samples byte for byte, 3 bytes at depth 8 and 6 at depth 16.
        ASSERT_EQ(0, std::memcmp(&got[i * 4 * cs], &want[i * 4 * cs], 3 * cs))
            << depth << " " << i << ": " << int(got[i * 4 * cs]) << " " << int(want[i * 4 * cs]);
        const uint8_t alpha = want[i * 4 * cs + 3 * cs + cs - 1];  // the high byte
        // The image keeps transparency where the file has alpha, so an alpha of 255 arrives as 0.
        // At depth 16 it is one byte at offset 6 of the 8-byte pixel.
        ASSERT_EQ(got[i * 4 * cs + 3 * cs], uint8_t(255 - alpha)) << depth << " " << i;
      }
    }
    DestroyImage(image);
  }
}

TEST_F(PsdTest, RecordsGiveNamesOpacityFlagsAndEmptyLayers) {
  const std::vector<uint8_t> red(4, 200), alpha{255, 0, 255, 0};
  std::vector<tlayerspec> layers(3);
  // Opacity 128 must arrive as transparency 255 - 128 = 127, and the file's flag 1 as the layer
  // flag 8.
  layers[0] = {0, 0, 2, 2, {{0, red}, {1, red}, {2, red}, {-1, alpha}}, 128, 1, "first"};
  // Flag 2 marks the layer hidden. Its empty rectangle and missing channels must still give a
  // layer, so that the one after it keeps its number.
  layers[1] = {0, 0, 0, 0, {}, 255, 2, "adjustment"};
  // Two pixels wide and one high, without an alpha channel, so the transparency must be filled
  // with 0. The 40-letter name is cut to 31.
  layers[2] = {1, 1, 2, 3, {{0, {9, 8}}, {1, {7, 6}}, {2, {5, 4}}}, 255, 0, std::string(40, 'n')};
  // The sign must not count as part of the number: -3 still means three layers.
  const int32_t image = OpenBytes(Document(4, 3, layers, -3));  // a negative count
  ASSERT_NE(image, 0) << Message();
  const timage& img = images[image];
  ASSERT_EQ(img.layercount, 3);
  EXPECT_STREQ(img.layers[0].name, "first");
  EXPECT_EQ(img.layers[0].transparency, 127);
  EXPECT_EQ(img.layers[0].flags, 8);
  EXPECT_EQ(img.layers[1].visible, 0);
  EXPECT_EQ(img.layers[1].pixels, 0) << "a layer without pixels";
  EXPECT_EQ(std::string(img.layers[2].name), std::string(31, 'n'));
  EXPECT_EQ(img.layers[2].x, 1);
  // Separate channels come out interleaved, with the alpha 255, 0, 255, 0 turned into 0, 255, 0,
  // 255.
  EXPECT_EQ(Layer(image, 1), (std::vector<uint8_t>{200, 200, 200, 0, 200, 200, 200, 255, 200, 200,
                                                   200, 0, 200, 200, 200, 255}));
  EXPECT_EQ(Layer(image, 3), (std::vector<uint8_t>{9, 7, 5, 0, 8, 6, 4, 0}));
}

TEST_F(PsdTest, SlicesAndTheProfileComeFromTheResources) {
  // Slice resource, version 6: bounds, group name, three records, the
  // middle one all zero.
  std::vector<uint8_t> slices;
  Be(slices, 6, 4);
  for (int32_t i = 0; i < 4; ++i) Be(slices, 0, 4);
  Be(slices, 0, 4), Be(slices, 3, 4);
  // Left, top, right, bottom, the last two just past the slice. The image keeps inclusive corners,
  // so 0 to 100 becomes x1 = 0 and x2 = 99.
  const uint32_t rects[3][4] = {{0, 0, 100, 50}, {0, 0, 0, 0}, {100, 0, 200, 50}};
  for (const auto& r : rects) {
    Be(slices, 1, 4), Be(slices, 0, 4), Be(slices, 1, 4), Be(slices, 0, 4), Be(slices, 0, 4);
    for (uint32_t v : r) Be(slices, v, 4);
    for (int32_t t = 0; t < 4; ++t) Be(slices, 0, 4);
    // This single byte makes a record 69 bytes long, so three records and the 28 bytes before them
    // come to 235, an odd size.
    slices.push_back(0);
    Be(slices, 0, 4);
    for (int32_t t = 0; t < 3; ++t) Be(slices, 0, 4);
  }
  std::vector<uint8_t> resources{'8', 'B', 'I', 'M'};
  // Resource number 1050, an empty name padded to two bytes, then the size of the data without any
  // padding.
  Be(resources, 1050, 2), Be(resources, 0, 2), Be(resources, uint32_t(slices.size()), 4);
  Append(resources, slices);
  // Resource data is padded to an even length, which the size word does not count.
  if (slices.size() & 1) resources.push_back(0);
  tlayerspec one{0, 0, 1, 1, {{0, {1}}, {1, {2}}, {2, {3}}}};
  const int32_t image = OpenBytes(Document(200, 50, {one}, 1, resources));
  ASSERT_NE(image, 0) << Message();
  const timage& img = images[image];
  // The all-zero record is dropped, yet the last slice is still called slice3: names follow the
  // position in the file, not the place in the array.
  ASSERT_EQ(img.slicecount, 2);
  EXPECT_EQ(img.slices[0].x1, 0);
  EXPECT_EQ(img.slices[0].x2, 99);
  EXPECT_EQ(img.slices[0].y2, 49);
  EXPECT_EQ(img.slices[1].x1, 100);
  EXPECT_EQ(img.slices[1].x2, 199);
  ASSERT_EQ(img.slices[1].textcount, 1);
  EXPECT_EQ(std::string(img.slices[1].texts[0].text, img.slices[1].texts[0].length), "slice3");
  // Version 7: a warning, no slices, the rest read.
  resources[4 + 2 + 2 + 4 + 3] = 7;
  const int32_t old = OpenBytes(Document(200, 50, {one}, 1, resources));
  ASSERT_NE(old, 0) << Message();
  EXPECT_EQ(images[old].slicecount, 0);
}

TEST_F(PsdTest, BadDocumentsAreRefusedWithTheirTexts) {
  tlayerspec one{0, 0, 1, 1, {{0, {1}}, {1, {2}}, {2, {3}}}};
  // 20000 wide and 10 high. It has no channels, so the refusal must come from the rectangle in the
  // record.
  tlayerspec wide{0, 0, 10, 20000, {}};
  tlayerspec packed = one;
  packed.compression = 2;
  std::vector<uint8_t> cut =
      Document(4, 4, {tlayerspec{0, 0, 4, 4, {{0, std::vector<uint8_t>(16, 1)}}}}, 1);
  // Takes 6 of the 16 samples off the end while the lengths in the file still promise them all.
  cut.erase(cut.end() - 6, cut.end());
  std::vector<uint8_t> signature = Document(1, 1, {one}, 1);
  signature[0] = 'X';
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short", {'8', 'B', 'P', 'S', 0}, "Error while opening file or reading file header."},
      {"signature", signature, "Not a valid Photoshop file."},
      {"version 2", Document(1, 1, {one}, 1, {}, 3, 8, 2),
       "Unsupported version of Photoshop file."},
      {"1 bit", Document(1, 1, {one}, 1, {}, 3, 1),
       "Unsupported bits per channel (1). Only 8 and 16 are valid."},
      {"bitmap mode", Document(1, 1, {one}, 1, {}, 0),
       "Unsupported color mode of the file. Only Grayscale, Indexed, RGB, CMYK and Lab are valid."},
      {"duotone", Document(1, 1, {one}, 1, {}, 8),
       "Unsupported color mode of the file. Only Grayscale, Indexed, RGB, CMYK and Lab are valid."},
      {"a layer 20000 wide", Document(30, 30, {wide}, 1),
       "Cannot continue, layer 1 has dimensions 20000x10"},
      {"zip channels", Document(1, 1, {packed}, 1), "Unsupported type of compression used (2)."},
      {"cut short", cut, "Failed to read layer and mask information section."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    // The whole queue is compared, so a second message, or one left over from the case before,
    // fails as well.
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  // Image numbers start at 1. A refused document must give its image back, and this has to be
  // checked before the next one is opened.
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
  // No layer records: one empty layer and the warning.
  const int32_t empty = OpenBytes(Document(5, 4, {}, 0));
  ASSERT_NE(empty, 0);
  // The one layer takes the size of the document, 5 x 4.
  EXPECT_EQ(images[empty].layercount, 1);
  EXPECT_EQ(images[empty].layers[0].width, 5);
}

TEST_F(PsdTest, AMaskHasItsRectangleInsideTheLayerAndItsDefaultOutside) {
  // A 4 x 3 layer at (1, 2); the mask's 2 x 2 rectangle one row down and
  // half outside on the left, 16-bit samples whose high bytes are kept.
  for (const uint16_t bits : {8, 16}) {
    // Twelve samples for 4 x 3 pixels, which is 12 bytes at 8 bits and 24 at 16. The document is
    // greyscale, so a single colour channel is enough.
    tlayerspec l{2, 1, 5, 5, {{0, std::vector<uint8_t>(12u * bits / 8, 9)}}};
    l.channels.push_back({-2, bits == 8 ? std::vector<uint8_t>{10, 20, 30, 40}
                                        : std::vector<uint8_t>{10, 1, 20, 2, 30, 3, 40, 4}});
    l.hasmask = true;
    // Rows 3 and 4, columns 0 and 1 of the document. The layer starts at column 1, so 10 and 30
    // fall outside it, while 20 and 40 land in its first column on its second and third rows, at
    // indexes 4 and 8. The remaining pixels take the default 255.
    l.mask[0] = 3, l.mask[1] = 0, l.mask[2] = 5, l.mask[3] = 2;
    l.maskdefault = 255;
    const int32_t image = OpenBytes(Document(6, 6, {l}, 1, {}, 1, bits));
    ASSERT_NE(image, 0) << bits << " " << Message();
    ASSERT_TRUE(images[image].layers[0].maskpresent);
    EXPECT_EQ(Mask(image, 1),
              (std::vector<uint8_t>{255, 255, 255, 255, 20, 255, 255, 255, 40, 255, 255, 255}))
        << bits;
    DestroyImage(image);
  }
}

TEST_F(PsdTest, RepeatedOrOversizedMasksAreRefusedBeforeTheirBlocksExist) {
  const char* damaged = "Failed while reading data from file.";
  // Mask records of an empty rectangle: the compression word alone.
  auto masks = [](int32_t side, int32_t count) {
    tlayerspec l{0, 0, side, side, {}};
    for (int32_t i = 0; i < count; ++i) l.channels.push_back({-2, {}});
    return l;
  };
  tlayerspec huge = masks(4, 1);
  huge.hasmask = true;
  // The width from one corner to the other is 2^32 - 1, which does not fit in 32 signed bits, so
  // the reader has to compute it wider or limit it first.
  huge.mask[0] = huge.mask[1] = INT32_MIN;
  huge.mask[2] = huge.mask[3] = INT32_MAX;
  // Four grey layers of 16000 x 16000 fill the layers' allowance; a mask
  // on one of them passes it.
  std::vector<tlayerspec> full(4, tlayerspec{0, 0, 16000, 16000, {}});
  // The mask is on the first layer, yet the sizes of all four must be counted against the
  // allowance before its block is made.
  full[0].channels.push_back({-2, {}});
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"two masks of a small layer", Document(4, 4, {masks(4, 2)}, 1, {}, 1), damaged},
      {"the report's 640 masks", Document(16000, 16000, {masks(16000, 640)}, 1, {}, 1), damaged},
      {"a rectangle of every 32-bit corner", Document(4, 4, {huge}, 1, {}, 1),
       "Failed to read image data section."},
      {"masks past the allowance", Document(16000, 16000, full, 4, {}, 1),
       "Not enough memory to open the image."},
  };
  for (const auto& c : cases) {
    // A new probe for each case, started after the file bytes were built, so the peak covers the
    // opening alone. Where the probe cannot count, the 8 MiB limit is not checked.
    testing::tallocationprobe probe;
    probe.Start();
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    probe.Stop();
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
    // No whole-layer mask block was made: the store's page tables of one
    // 16000 x 16000 block alone are over a megabyte.
    if (testing::tallocationprobe::Counts()) { EXPECT_LT(probe.Peak(), size_t(8) << 20) << c.what; }
  }
  // Shows how little input asks for so much: 640 masks take 5120 bytes, and the rest of the file
  // adds 94.
  EXPECT_LT(cases[1].file.size(), 5500u);
  // One mask of an empty rectangle is the layer's default everywhere.
  tlayerspec one = masks(300, 1);
  // With hasmask set and the edges left at 0, no sample covers the layer, so all 90000 mask bytes
  // must be the default 7.
  one.hasmask = true;
  one.maskdefault = 7;
  const int32_t image = OpenBytes(Document(300, 300, {one}, 1, {}, 1));
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(Mask(image, 1), std::vector<uint8_t>(300 * 300, 7));
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
