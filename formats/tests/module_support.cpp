/*
 * Drives one format module from end to end for tests: bytes or a peer program's output go to a
 * file in the test's folder, the module selected by format reads or writes it, and the pixels are
 * compared with an independent decoding. SetUp has to run first, because reads and saves look up
 * the module through format. Each read or save empties the shared messagequeue, so Message speaks
 * of the latest one. The free functions build sample files and images and copy pixels out; in
 * their 4-byte pixels a last byte of 0 means opaque.
 */
#include "formats/tests/module_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra::testing {

// The modules must be registered before the search by file name can find one. A fatal failure here
// keeps the test body from running, so Open and Save do not index filters with 0.
void FormatModuleFixture::SetUp() {
  PluginHostFixture::SetUp();
  FormatsInit();
  add_static();
  format = FindFormatForFile(sample, need);
  ASSERT_NE(format, 0) << sample;
}

int32_t FormatModuleFixture::Open(const std::string& file) {
  messagequeue.clear();
  return OpenThroughModule(filters[format]->id, filters[format]->number, folder, file);
}

int32_t FormatModuleFixture::OpenBytes(const std::vector<uint8_t>& bytes, const std::string& file) {
  // The default name borrows the sample's ending, so "picture.ppm" gives "bytes.ppm"; the sample
  // must contain a dot, or substr throws.
  const std::string name =
      file.empty() ? "bytes" + std::string(sample).substr(std::string(sample).rfind('.')) : file;
  WriteBytes(Path(name), bytes);
  return Open(name);
}

bool FormatModuleFixture::Save(int32_t image, const std::string& file, int32_t count,
                               const std::vector<std::pair<int32_t, int32_t>>& choices) {
  messagequeue.clear();
  // The choices are written in a callback handed to the save, not before the call; a pair {3, 2}
  // puts 2 into the third value slot of item 3.
  return SaveThroughModule(filters[format]->id, filters[format]->number, image, folder, file, count,
                           [&] {
                             for (const auto& [item, value] : choices)
                               plugininfo.params[item].values[2].i = value;
                           });
}

bool FormatModuleFixture::Peer(const std::string& command) const {
  std::string line = command;
  // The search resumes behind the inserted folder, so a folder name that itself contains %s is not
  // expanded again, which would never end.
  for (size_t at = line.find("%s"); at != std::string::npos;
       at = line.find("%s", at + folder.size()))
    line.replace(at, 2, folder);
  return Shell(line);
}

std::string FormatModuleFixture::Message() const {
  return messagequeue.empty() ? std::string() : messagequeue[0];
}

void FormatModuleFixture::ExpectOpensAsPeerReads(const std::string& file, const std::string& decode,
                                                 const std::string& what, const tpeercheck& check) {
  ASSERT_TRUE(Peer(decode)) << what;
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> want = PpmPixels(Path("ref.ppm"), w, h);
  ASSERT_FALSE(want.empty()) << what;
  const int32_t image = Open(file);
  ASSERT_NE(image, 0) << what << ": " << Message();
  EXPECT_EQ(images[image].width, w) << what;
  EXPECT_EQ(images[image].height, h) << what;
  // A fatal mismatch returns only from ExpectRgb, so the further checks and DestroyImage below
  // still run.
  ExpectRgb(LayerPixels(image), want, what, check);
  if (check.more) check.more(image, what);
  DestroyImage(image);
}

void FormatModuleFixture::ExpectPeerFilesOpen(const std::vector<tpeerfile>& peers,
                                              const std::string& file, const std::string& decode,
                                              const tpeercheck& check) {
  // All rows write the same file, so each must be opened before the next command replaces it.
  for (const tpeerfile& p : peers) {
    ASSERT_TRUE(Peer(p.command)) << p.maker;
    ExpectOpensAsPeerReads(file, decode, p.maker, check);
    // An ASSERT in a called function leaves only that function; without this test the loop would
    // go on to the next peer.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

std::vector<uint8_t> PpmBytes(int32_t w, int32_t h, const std::vector<uint8_t>& rgb) {
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// The fourth byte here is opaque at 255, the reverse of what WithAlpha yields by default, so its
// result cannot be passed on unchanged.
std::vector<uint8_t> PamBytes(int32_t w, int32_t h, const std::vector<uint8_t>& rgbalpha) {
  const std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rgbalpha.begin(), rgbalpha.end());
  return out;
}

std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb,
                               const std::function<uint8_t(size_t)>& alpha) {
  std::vector<uint8_t> out;
  out.reserve(rgb.size() / 3 * 4);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    out.insert(out.end(), rgb.begin() + long(i) * 3, rgb.begin() + long(i) * 3 + 3);
    out.push_back(alpha ? alpha(i) : 0);
  }
  return out;
}

int32_t MergedRgbImage(int32_t w, int32_t h, const std::vector<uint8_t>& rgba, float dpi) {
  const int32_t image = CreateImage(w, h, "saved", dpi, 3, 1);
  if (image == 0) return 0;
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(row.data(), &rgba[size_t(y) * w * 4], row.size());
    LayerRowPut(image, 1, 0, y, w - 1, row.data());
  }
  // Without a composite the merged picture is layer 1 itself.
  timage& img = images[image];
  // The merged picture may share the memory of layer 1; releasing it then would take the layer's
  // own pixels away, so only a separate block is freed.
  if (img.flattened && img.flattened != img.layers[0].pixels) DeallocateMemory(img.flattened);
  img.flattened = 0;
  img.modified = 1;
  return image;
}

std::vector<uint8_t> LayerBytes(int32_t image, int32_t layer) {
  const timage& img = images[image];
  const size_t row = size_t(img.width) * size_t(img.pixelsize);
  std::vector<uint8_t> out(row * size_t(img.height));
  for (int32_t y = 0; y < img.height; ++y)
    LayerRowGet(image, layer, 0, y, img.width - 1, out.data() + size_t(y) * row);
  return out;
}

int32_t MergedImage(int32_t w, int32_t h, int32_t colormode, const std::vector<uint8_t>& pixels) {
  const int32_t image = CreateImage(w, h, "saved", 72.0f, 3, colormode);
  if (image == 0) return 0;
  timage& img = images[image];
  // The row length comes from the created image, so pixels must hold w * h * pixelsize bytes in
  // that mode's layout.
  const size_t row = size_t(w) * size_t(img.pixelsize);
  std::vector<uint8_t> buffer(row);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(buffer.data(), &pixels[size_t(y) * row], row);
    LayerRowPut(image, 1, 0, y, w - 1, buffer.data());
  }
  if (img.flattened && img.flattened != img.layers[0].pixels) DeallocateMemory(img.flattened);
  img.flattened = 0;
  img.modified = 1;
  return image;
}

std::vector<uint8_t> RawLayerPixels(int32_t image, int32_t layer) {
  const timage& img = images[image];
  const tlayer& l = img.layers[layer - 1];
  const int64_t row = int64_t(l.width) * img.pixelsize;
  std::vector<uint8_t> out(size_t(row * l.height));
  // Reads the layer's block by byte offset, using the layer's own width and height, which may
  // differ from those of the image.
  for (int32_t y = 0; y < l.height; ++y) MemoryRead(l.pixels, y * row, &out[size_t(y * row)], row);
  return out;
}

void GiveOptimizedPicture(int32_t image, const std::vector<tRGBa>& palette, int32_t transparent,
                          const std::vector<uint8_t>& indexes) {
  timage& img = images[image];
  MemAlloc(img.slices, int64_t(sizeof(tslice)));
  std::memset(img.slices, 0, sizeof(tslice));
  img.slicecount = 1;
  toptimizesettings& o = img.slices[0].settings;
  o.palettesize = int32_t(palette.size());
  o.transparentindex = transparent;
  for (size_t i = 0; i < palette.size() && i < 256; ++i) o.colortable[i] = palette[i];
  // One index byte per pixel, in a block laid out by the image's width so that it can be filled
  // row by row.
  ASSERT_EQ(AllocateMemory(img.optimdata, int64_t(img.width) * img.height, img.width), 1);
  for (int32_t y = 0; y < img.height; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, img.width - 1, img.optimdata, &indexes[size_t(y) * img.width]),
              1);
}

void ExpectOpaqueRgb(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                     const std::string& what) {
  ExpectRgb(got, want, what, {});
}

void ExpectRgb(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
               const std::string& what, const tpeercheck& check) {
  // Pixel counts are compared first, since the loop indexes both buffers by the length of want.
  ASSERT_EQ(got.size() / 4, want.size() / 3) << what;
  for (size_t i = 0; i < want.size() / 3; ++i) {
    for (size_t k = 0; k < 3; ++k)
      ASSERT_LE(std::abs(got[i * 4 + k] - want[i * 3 + k]), check.tolerance)
          << what << " pixel " << i << " channel " << k;
    // Transparency has to match exactly; the tolerance covers the three colour channels only.
    ASSERT_EQ(got[i * 4 + 3], check.transparency ? check.transparency(i) : 0)
        << what << " pixel " << i;
  }
}

}  // namespace tobra::testing
