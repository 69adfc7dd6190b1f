// The native layered format through the host: byte layout of the stream,
// round trips of every layout, damaged and foreign files, safe saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tb/tb.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "formats/tests/format_support.h"
#include "plugins/tests/host_support.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

// The one text shared by the tests of truncation, bounds and record counts. It is compared whole,
// so a damaged file that is refused for another reason fails them.
const char* const corrupt = "Error while decompressing data, file is corrupt.";

// The uncompressed stream of a gzip file, read with zlib alone.
std::vector<uint8_t> Inflate(const std::string& path) {
  // gzread stops the loop with 0 at the end and with a negative number on an error, so a damaged
  // file gives a shorter vector here and no failure of its own. Input that is not gzip is passed
  // through as it stands.
  std::vector<uint8_t> out;
  gzFile gz = gzopen(path.c_str(), "rb");
  uint8_t buffer[4096];
  int got;
  while ((got = gzread(gz, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
  gzclose(gz);
  return out;
}

// The native format puts the low byte first: 28, 0, 0, 0 is 28. Each byte is widened to unsigned
// before its shift, since the top one would otherwise reach the sign bit of an int. The caller
// makes sure that four bytes are there.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// The same count and seed give the same bytes, which lets a test build its expected data again.
// The state wraps at 32 bits and its top byte is used: seed 0 first becomes 1013904223, whose top
// byte is 60, so a seed of 0 still gives noise.
std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return out;
}

// A paged block row by row: a span of the store stays inside one row.
std::vector<uint8_t> Block(int32_t handle, int64_t rowlength, int32_t rows) {
  // A picture 6 pixels wide with 4 bytes each and 4 rows is read as four spans of 24 bytes, at
  // offsets 0, 24, 48 and 72.
  std::vector<uint8_t> out(static_cast<size_t>(rowlength * rows));
  for (int32_t y = 0; y < rows; ++y)
    EXPECT_NE(MemoryRead(handle, y * rowlength, &out[y * rowlength], rowlength), 0);
  return out;
}
// The counterpart of Block, one write for each row. The size of the bytes must be a multiple of
// the row length, or the last write would read beyond the vector.
void Fill(int32_t handle, int64_t rowlength, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += rowlength)
    MemoryWrite(&bytes[at], rowlength, handle, int64_t(at));
}

// Records given to an image come from MemAlloc, the counterpart of the MemFree that a test uses on
// a thumbnail. The zero fill matters: fields a test does not set are then null pointers and counts
// of 0, which the writer must be able to take.
template <typename T>
T* Zeroed(int64_t count) {
  T* p = nullptr;
  MemAlloc(p, count * int64_t(sizeof(T)));
  std::memset(static_cast<void*>(p), 0, size_t(count) * sizeof(T));
  return p;
}

// Runs the native module through the host's shared state. Open and Save empty the message queue
// before they start, so First gives the first message of the latest run. Make builds the one-layer
// images that the tests save, read back or turn into damaged files.
class TbTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    // The lookup comes after the formats are registered, since 0 means that no format was found.
    // The capital ending also shows that case does not matter.
    format = FindFormatForFile("picture.TB");
    ASSERT_NE(format, 0);
  }
  int32_t Open(const std::string& file) {
    messagequeue.clear();
    // Gives the number of the new image, or 0 when the file was refused; the messages of either
    // result stay in the queue.
    return testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, file);
  }
  // level above 0: a meter as the first option, as a crash backup asks.
  bool Save(int32_t image, const std::string& file, int32_t level = 0) {
    // The request goes through one shared plugininfo, so the lock is held from the first change to
    // the reading of the status.
    auto lock = PluginRunLock();
    messagequeue.clear();
    // Must come before the option is made: it drops the parameters of an earlier run, and
    // afterwards it would drop the new one. At level 0 the module is run with no parameters.
    ClearPluginParameters();
    if (level > 0) {
      // One parameter with one value, whose integer is the level. Both counts are set along with
      // the blocks, as the arrays do not carry their own length.
      plugininfo.params = Zeroed<tparameter>(1);
      plugininfo.paramcount = 1;
      plugininfo.params[0].kind = paramkindmeter;
      plugininfo.params[0].values = Zeroed<tvalue>(1);
      plugininfo.params[0].values[0].i = level;
      plugininfo.params[0].count = 1;
    }
    plugininfo.image = image;
    plugininfo.operation = plgopwrite;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, file);
    // The format number tells the module which of its formats is meant, so it is set before the
    // run.
    runnernumber = filters[format]->number;
    runplugin(filters[format]->id);
    // The module reports through the status: 0 is a failed save, with its reason in the message
    // queue.
    return plugininfo.status != 0;
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  std::string First() { return messagequeue.empty() ? "" : messagequeue[0]; }
  // An image of the given layout whose single layer is filled with noise.
  int32_t Make(int32_t w, int32_t h, int32_t mode, int32_t channelsize) {
    // The image starts with one layer, which layers[0] holds; 0 means that it could not be made,
    // and the caller gets that 0.
    const int32_t image = CreateImage(w, h, "picture", 150.0f, 3, mode);
    if (!image) return 0;
    timage& img = images[image];
    // For a channel size other than the new image's, the pixel size is multiplied, which is right
    // because the image starts with one byte per channel. An RGB pixel goes from 4 to 8 bytes, so
    // a row of 7 takes 56. The layer's old block is too small and is given back before one with
    // the new row length is made.
    if (channelsize != img.channelsize) {
      img.channelsize = channelsize;
      img.pixelsize *= channelsize;
      tlayer& l = img.layers[0];
      DeallocateMemory(l.pixels);
      if (!AllocateMemory(l.pixels, int64_t(w) * h * img.pixelsize, w * img.pixelsize)) return 0;
    }
    const tlayer& l = img.layers[0];
    // The mode is the seed, so two images of the same mode and sides hold the same noise, while
    // layouts differ from each other.
    const std::vector<uint8_t> noise = Noise(size_t(w) * h * img.pixelsize, uint32_t(mode));
    Fill(l.pixels, int64_t(w) * img.pixelsize, noise);
    return image;
  }
  int32_t format = 0;
};

TEST_F(TbTest, TheDescriptorIsRegistered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Tobra Image");
  EXPECT_EQ(f.extensions, "*.tb");
  // Every layout, HDR too (no other module writes one), with its layers,
  // maps, notes and profiles; no options dialog and no web export.
  const struct {
    int32_t flag;
    bool has;
  } flags[] = {{fmtread, true},   {fmtwrite, true},    {fmtrgb, true},     {fmtalpha, true},
               {fmtgrey, true},   {fmtcmyk, true},     {fmtlab, true},     {fmt16bit, true},
               {fmtmaps, true},   {fmtnotes, true},    {fmtprofile, true}, {fmthdr, true},
               {fmtlayers, true}, {fmtoptions, false}, {fmtweb, false},    {fmtlossy, false}};
  // Each flag is compared by itself, the absent ones too, so a capability added to the module by
  // mistake is found as well as one that was lost.
  for (const auto& c : flags) EXPECT_EQ((f.flags & c.flag) != 0, c.has) << std::hex << c.flag;
}

TEST_F(TbTest, ATwoPixelImageIsTheDocumentedStream) {
  const int32_t image = Make(2, 1, 1, 1);
  // The noise of this image is replaced at once by two known pixels, so that the bytes of the
  // stream can be written out below.
  ASSERT_NE(image, 0);
  const std::vector<uint8_t> pixels = {10, 20, 30, 0, 40, 50, 60, 255};
  MemoryWrite(pixels.data(), 8, images[image].layers[0].pixels, 0);
  ASSERT_TRUE(Save(image, "two.tb")) << First();
  // An independent program checks the compressed file and its checksum before zlib is used to look
  // inside.
  ASSERT_EQ(std::system(("gzip -t " + Path("two.tb")).c_str()), 0);
  const std::vector<uint8_t> s = Inflate(Path("two.tb"));
  // The sum is 28 for the file header, 981 for the image record, 121 for the layer, 8 for the
  // pixels, and 8 for the end record.
  ASSERT_EQ(s.size(), 1146u);
  // The number at offset 20 counts the stored rows, here 1; the round trip test below checks the
  // same field with more records.
  const std::vector<uint8_t> header = {0x74, 0x20, 0x12, 0x77, 28, 0, 0, 0, 1, 0, 0, 0, 2, 0,
                                       0,    0,    1,    0,    0,  0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), s.begin()));
  const struct {
    size_t at;
    const char* id;
    // A record starts with its four-letter id and its size. The size of the layer record is that
    // of its fixed part: the 8 pixel bytes from 1130 to 1138 are not counted in 121.
    uint32_t size;
  } heads[] = {{28, "imgd", 981}, {1009, "layd", 121}, {1138, "fend", 8}};
  for (const auto& h : heads) {
    EXPECT_EQ(std::string(s.begin() + long(h.at), s.begin() + long(h.at) + 4), h.id);
    EXPECT_EQ(Get32(s, h.at + 4), h.size) << h.id;
  }
  // Planes per row: red, green, blue, transparency.
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 1130, s.begin() + 1138),
            (std::vector<uint8_t>{10, 40, 20, 50, 30, 60, 0, 255}));
  EXPECT_EQ(std::string(s.begin() + 28 + 17, s.begin() + 28 + 33), "Tobra v1.0/Win32");
  EXPECT_EQ(s[28 + 336], 0);  // no author, no marker, no profile state
  // All bits set is -1, which keeps the absence of a marker apart from a marker at 0, a position
  // that the round trip test uses.
  EXPECT_EQ(Get32(s, 28 + 436), 0xffffffffu);
  EXPECT_EQ(Get32(s, 28 + 440), 0xffffffffu);
  EXPECT_EQ(Get32(s, 28 + 453), 0u);
  // The layer's blend mode is stored as a key of four letters, so a file does not depend on the
  // numbers used in memory.
  EXPECT_EQ(std::string(s.begin() + 1009 + 93, s.begin() + 1009 + 97), "norm");
}

TEST_F(TbTest, EveryLayoutRoundTripsWithMasksSelectionAndHtml) {
  // The planes are the channels that are stored for a pixel. They can be fewer than the pixel has
  // in memory, and the size and pixel checks below both depend on them.
  const struct {
    int32_t mode, channelsize, planes;
  } cases[] = {{1, 1, 4}, {3, 1, 5}, {4, 1, 2}, {2, 1, 4}, {1, 2, 4}, {4, 2, 2}};
  const int32_t w = 7, h = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(c.channelsize));
    const int32_t image = Make(w, h, c.mode, c.channelsize);
    ASSERT_NE(image, 0);
    timage& img = images[image];
    tlayer& l = img.layers[0];
    // The field has 32 bytes with the closing zero, so the 33 characters are cut to 31, ending in
    // "long na".
    SetRecordName(l.name, 32, "Layer with a mask and a long name");
    // Values unlike those of a new layer, one of them negative, so that a field which is skipped,
    // or read without its sign, shows up after the round trip.
    l.x = -3, l.y = 4, l.transparency = 77, l.blendmode = 29, l.flags = 8, l.visible = 0;
    const std::vector<uint8_t> mask = Noise(w * h, 9);
    // A mask has one byte for each pixel and its own row length, w, whatever the channel size of
    // the layer is.
    ASSERT_NE(AllocateMemory(l.mask, w * h, w), 0);
    Fill(l.mask, w, mask);
    l.maskpresent = l.maskenabled = 1;
    const int32_t fill = CreateLayer(image, -1, -1, 0, 0, 0, 0);
    // Layer numbers start at 1 while the array starts at 0: layer 2 is layers[1].
    ASSERT_EQ(fill, 2);
    img.layers[1].kind = layerfill;
    img.layers[1].blendmode = 40;  // from a blend-mode module: no key
    img.currentlayer = 1;
    const tlayer& l0 = img.layers[0];
    // The selection is 3 x 2, smaller than the image, so a reader that used the sides of the image
    // for it would fail.
    const std::vector<uint8_t> sel = Noise(3 * 2, 11);
    ASSERT_NE(AllocateMemory(img.selection, 6, 3), 0);
    Fill(img.selection, 3, sel);
    img.hasselection = 1, img.selwidth = 3, img.selheight = 2, img.selx = 1, img.sely = 2;
    ASSERT_NE(img.html, nullptr);
    // The html lines belong to the C heap, so they are released with free and made again with
    // calloc, not with the MemAlloc that the image's records use. The old array goes first, as its
    // pointer is overwritten.
    std::free(img.html->lines);
    img.html->linecount = 2;
    img.html->lines = static_cast<thtmlline*>(std::calloc(2, sizeof(thtmlline)));
    img.html->lines[1] = {5, "<b>hi", 2};
    SetRecordName(img.author, sizeof img.author, "An author whose name runs past 31 characters");
    img.markerx = 5, img.markery = 0;
    // One of the states that need no colour transform; the test of the profile states shows that
    // others are read as off.
    img.cmsmode = cmssame;
    img.modified = 1;
    ASSERT_TRUE(Save(image, "round.tb")) << First();
    EXPECT_EQ(img.modified, 0);
    const std::vector<uint8_t> s = Inflate(Path("round.tb"));
    // With h = 5 this is 2 + 5 + 5 + 5 = 17. The fill layer adds its five rows although it stores
    // no pixels.
    EXPECT_EQ(Get32(s, 20), uint32_t(2 + h + h + h));  // selection, pixels, mask, fill layer
    // For 8-bit RGB the pixels are 7 * 5 * 4 = 140 bytes and the whole stream is 2012. Mode 3 with
    // its five planes needs 175 bytes, and 16-bit RGB 280. The 512 in the sum is two html lines of
    // 256 bytes, whatever the length of their text.
    const int64_t stored = int64_t(w) * h * c.planes * c.channelsize;
    // header, imgd, seld + rows, html + lines, layd + planes, mask + rows, layd, fend
    EXPECT_EQ(int64_t(s.size()),
              28 + 981 + 24 + 6 + 12 + 512 + 121 + stored + 24 + w * h + 121 + 8);

    const int32_t back = Open("round.tb");
    ASSERT_NE(back, 0) << First();
    const timage& b = images[back];
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(std::string(b.name), "picture");
    // Cut to 31 characters; the last one kept is the space after "past".
    EXPECT_EQ(std::string(b.author), "An author whose name runs past ");
    EXPECT_EQ(b.markerx, 5);
    EXPECT_EQ(b.markery, 0);
    EXPECT_EQ(b.cmsmode, cmssame);
    EXPECT_EQ(b.resolutionx, 150.0f);
    EXPECT_EQ(b.colormode, c.mode);
    EXPECT_EQ(b.channelsize, c.channelsize);
    EXPECT_EQ(b.pixelsize, img.pixelsize);
    // The layers are indexed below, so the test stops here if their number is wrong.
    ASSERT_EQ(b.layercount, 2);
    EXPECT_EQ(b.currentlayer, 1);
    const tlayer& bl = b.layers[0];
    EXPECT_EQ(std::string(bl.name), "Layer with a mask and a long na");
    EXPECT_EQ(bl.x, -3);
    EXPECT_EQ(bl.y, 4);
    EXPECT_EQ(bl.transparency, 77);
    EXPECT_EQ(bl.blendmode, 29);
    EXPECT_EQ(bl.flags, 8);
    EXPECT_EQ(bl.visible, 0);
    EXPECT_EQ(bl.maskenabled, 1);
    ASSERT_EQ(bl.maskpresent, 1);
    EXPECT_EQ(Block(bl.mask, w, h), mask);
    // Every stored byte comes back; pad channels are not stored.
    const std::vector<uint8_t> want = Block(l0.pixels, int64_t(w) * img.pixelsize, h);
    const std::vector<uint8_t> got = Block(bl.pixels, int64_t(w) * img.pixelsize, h);
    // The comparison covers the stored bytes at the start of each pixel. What follows them in
    // memory is padding, which the reader need not give back, so comparing whole rows could fail
    // for no reason.
    const int32_t keep = c.planes * c.channelsize;
    for (int64_t p = 0; p < int64_t(w) * h; ++p)
      ASSERT_EQ(0, std::memcmp(&want[p * img.pixelsize], &got[p * img.pixelsize], keep)) << p;
    EXPECT_EQ(b.layers[1].kind, layerfill);
    // A fill layer owns no pixel block, so its handle must be 0 and not that of an empty block.
    EXPECT_EQ(b.layers[1].pixels, 0);
    // Mode 40 has no key to be stored under, so the layer comes back with mode 1, the one that an
    // unknown key also gives.
    EXPECT_EQ(b.layers[1].blendmode, 1);
    ASSERT_EQ(b.hasselection, 1);
    EXPECT_EQ(b.selx, 1);
    EXPECT_EQ(b.sely, 2);
    EXPECT_EQ(Block(b.selection, 3, 2), sel);
    ASSERT_NE(b.html, nullptr);
    ASSERT_EQ(b.html->linecount, 2);
    // The text is taken by its stored length and not up to a zero byte.
    EXPECT_EQ(std::string(b.html->lines[1].text, b.html->lines[1].length), "<b>hi");
    EXPECT_EQ(b.html->lines[1].kind, 2);
    DestroyImage(back);
    DestroyImage(image);
  }
}

TEST_F(TbTest, ATruncationAnywhereIsCorruptAndOpensNothing) {
  const int32_t image = Make(6, 4, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "whole.tb")) << First();
  const std::vector<uint8_t> whole = ReadBytes(Path("whole.tb"));
  const std::vector<uint8_t> plain = Inflate(Path("whole.tb"));
  // Cut compressed and uncompressed files (the reader takes both).
  for (const std::vector<uint8_t>* file : {&whole, &plain}) {
    // Goes from an empty file to one that lacks its last byte. In the compressed file the last
    // cuts fall in the gzip trailer, where the pixels are already complete, and these must be
    // refused too.
    for (size_t cut = 0; cut < file->size(); ++cut) {
      WriteBytes(Path("cut.tb"), std::vector<uint8_t>(file->begin(), file->begin() + long(cut)));
      ASSERT_EQ(Open("cut.tb"), 0) << cut;
      // The last message is used, since it is the one that explains the refusal. The test stops at
      // the first cut that goes wrong instead of repeating the failure for each one after it.
      ASSERT_EQ(messagequeue.back(), corrupt) << cut;
    }
  }
  // The uncompressed stream opens when it is whole, so the refusals above come from the cuts and
  // not from the missing compression.
  WriteBytes(Path("plain.tb"), plain);
  const int32_t back = Open("plain.tb");
  ASSERT_NE(back, 0) << First();
  EXPECT_EQ(Block(images[back].layers[0].pixels, 6 * 4, 4),
            Block(images[image].layers[0].pixels, 6 * 4, 4));
  // After more than two thousand opens, of which one worked, the two images of this test must be
  // the only ones in use; a refused open that kept a half-built image would be found here.
  for (int32_t i = 1; i <= maximages; ++i)
    if (i != image && i != back) { EXPECT_EQ(images[i].layercount, 0) << i; }
}

TEST_F(TbTest, VersionsIdsAndBoundsOfTheFile) {
  const int32_t image = Make(2, 2, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "base.tb")) << First();
  const std::vector<uint8_t> base = Inflate(Path("base.tb"));
  // The image record follows the 28-byte file header, and the layer record follows the 981 bytes
  // of the image record. The cases add the offset of a field to these.
  const size_t imgd = 28, layd = 28 + 981;
  // Replaces bytes in a copy, so the length and the other fields stay valid and a case tests one
  // change. The new bytes must lie inside the stream.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = base;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
  // Numbers are stored low byte first: 0x81, 0x3E is 16001, one more than the largest side, and
  // 0x70, 0x11, 1, 0 is 70000. The version is two 16-bit numbers, so 1, 0, 1, 0 is 1.1. A newer
  // minor version opens with a warning, and a newer major one is refused.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool opens;
    const char* text;
  } cases[] = {
      {"version 1.1", with(8, {1, 0, 1, 0}), true,
       "This file was saved with newer software, some of the file data may be ignored."},
      {"version 0.5", with(8, {0, 0, 5, 0}), true, ""},
      {"version 2.0", with(8, {2, 0, 0, 0}), false,
       "This file was saved with newer software, it is not possible to parse the file."},
      {"magic", with(0, {0x75}), false,
       "Unknown subdata identifier, unsupported format or file corrupt."},
      {"unknown id", with(layd, {'l', 'a', 'y', 'x'}), false,
       "Unknown subdata identifier \"layx\", cannot parse file."},
      {"image width 0", with(imgd + 8, {0, 0, 0, 0}), false, corrupt},
      {"image height 16001", with(imgd + 12, {0x81, 0x3E, 0, 0}), false, corrupt},
      {"pixel size beside its channels", with(imgd + 451, {5, 0}), false, corrupt},
      {"channel size 3", with(imgd + 449, {3, 0}), false, corrupt},
      {"negative profile size", with(imgd + 969, {0xFF, 0xFF, 0xFF, 0xFF}), false, corrupt},
      {"huge profile", with(imgd + 969, {0, 0, 0, 0x70}), false, corrupt},
      {"layer width 70000", with(layd + 12, {0x70, 0x11, 1, 0}), false, corrupt},
      {"layer before the image", with(imgd, {'f', 'e', 'n', 'd'}), false, corrupt},
      {"unknown blend key", with(layd + 93, {0, 0, 0, 0}), true, ""},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("case.tb"), c.file);
    const int32_t back = Open("case.tb");
    EXPECT_EQ(back != 0, c.opens) << c.what << ": " << First();
    // An empty text means that the message is not checked, which is not the same as expecting
    // none.
    if (*c.text) { EXPECT_EQ(First(), c.text) << c.what; }
    if (back) {
      // Holds for each case that opens. For the ones with a changed version it is the stored key
      // that gives mode 1, and for the key of zeros it is the fallback.
      EXPECT_EQ(images[back].layers[0].blendmode, 1) << c.what;
      DestroyImage(back);
    }
  }
}

TEST_F(TbTest, AFailedSaveKeepsWhatWasThereAndASaveReplacesALongerFile) {
  const int32_t big = Make(40, 30, 1, 1);
  const int32_t small = Make(1, 1, 1, 1);
  ASSERT_NE(big, 0);
  ASSERT_NE(small, 0);
  ASSERT_TRUE(Save(big, "over.tb"));
  // The second file is much shorter than the first. Opening it afterwards shows that the new
  // picture took the place of the old one.
  ASSERT_TRUE(Save(small, "over.tb"));
  const int32_t back = Open("over.tb");
  ASSERT_NE(back, 0);
  EXPECT_EQ(images[back].width, 1);
  DestroyImage(back);
  // A target that cannot be replaced: the save fails, the old entry stays
  // and no temporary file is left beside it.
  ASSERT_EQ(mkdir(Path("taken.tb").c_str(), 0700), 0);
  // A directory that is not empty stands where the file should go. The bytes inside it serve later
  // as proof that the failed save did not touch it.
  WriteBytes(Path("taken.tb/inside"), {1, 2, 3});
  // The flag is raised so that the check after the failure can tell whether the save left it
  // alone.
  images[small].modified = 1;
  EXPECT_FALSE(Save(small, "taken.tb"));
  EXPECT_EQ(First(), "File write operation or compression failed.");
  EXPECT_EQ(images[small].modified, 1);
  EXPECT_EQ(ReadBytes(Path("taken.tb/inside")), (std::vector<uint8_t>{1, 2, 3}));
  // The two entries are over.tb and the directory taken.tb; a temporary file left beside them
  // would make three.
  EXPECT_EQ(std::system(("test $(ls " + folder + " | wc -l) -eq 2").c_str()), 0);
  // The file goes first, as rmdir takes only an empty directory.
  std::remove(Path("taken.tb/inside").c_str());
  rmdir(Path("taken.tb").c_str());
}

TEST_F(TbTest, AMeterOptionPicksTheDeflateLevelOfTheSameStream) {
  // Large enough to give the compressor some work, and the same image is saved both times, so the
  // two streams can be compared byte for byte.
  const int32_t image = Make(64, 48, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "smallest.tb")) << First();
  ASSERT_TRUE(Save(image, "quick.tb", 1)) << First();
  EXPECT_EQ(Inflate(Path("quick.tb")), Inflate(Path("smallest.tb")));
  // The gzip header's extra flags: 2 the smallest file, 4 the quickest.
  EXPECT_EQ(ReadBytes(Path("smallest.tb")).at(8), 2);
  EXPECT_EQ(ReadBytes(Path("quick.tb")).at(8), 4);
  // The quick file is read back as well, which shows that the reader does not depend on the level
  // used.
  const int32_t back = Open("quick.tb");
  ASSERT_NE(back, 0) << First();
  EXPECT_EQ(Block(images[back].layers[0].pixels, 64 * 4, 48),
            Block(images[image].layers[0].pixels, 64 * 4, 48));
  DestroyImage(back);
}

// ---- The records an image owns ----

template <typename S>
void Set(S& field, const std::string& text) {
  // The text is kept as a length and its characters, with no closing zero. The length is one byte,
  // so 255 is the longest text, and 256 would wrap to 0 while the copy ran on; the caller also has
  // to keep to the size of the field.
  field.length = uint8_t(text.size());
  std::memcpy(field.text, text.data(), text.size());
}
template <typename S>
std::string Get(const S& field) {
  // Uses the stored length, so zero bytes inside a text are kept and whatever lies behind it is
  // ignored.
  return std::string(field.text, field.length);
}

// One of every record kind: EXIF, live effects, a text layer's text object,
// clickable maps, slices with their settings and options, notes.
void GiveEveryRecord(int32_t image) {
  // Expects a fresh image with one layer, as the text layer has to become layer 2.
  // ExpectSameRecords repeats several of the counts used here as plain numbers, and
  // RecordCountsAndSizesAreChecked patches offsets that depend on them, so a change here has to be
  // followed in both.
  timage& img = images[image];
  img.exif = Zeroed<texif>(1);
  img.exif->count = 2;
  img.exif->tags = Zeroed<texiftag>(2);
  for (int k = 0; k < 2; ++k) img.exif->tags[k].kind = exifkindtext;
  Set(img.exif->tags[0].name, "Make");
  Set(img.exif->tags[0].value.text, "Tobra camera");
  // 31 characters fill the name and the value of a tag, the longest that the list in memory holds.
  Set(img.exif->tags[1].name, std::string(31, 'n'));
  Set(img.exif->tags[1].value.text, std::string(31, 'v'));

  tlayer& raster = img.layers[0];
  raster.effectcount = 2;
  raster.effects = Zeroed<tliveeffect>(2);
  // Three parameters of four bytes: -5, 995 and 1995. The negative one and those above 255 show
  // whether sign and width are kept.
  raster.effects[0] = {7, 1, nullptr, nullptr, nullptr, nullptr, 3, Zeroed<int32_t>(3), nullptr};
  for (int k = 0; k < 3; ++k)
    static_cast<int32_t*>(raster.effects[0].parameters)[k] = -5 + k * 1000;
  raster.effects[1].kind = 12;  // disabled, no parameters

  const int32_t layer = CreateLayer(image, 4, 3, 9, 8, 7, 0);
  ASSERT_EQ(layer, 2);
  tlayer& l = img.layers[1];
  l.kind = layertext;
  l.textobjectsize = textheadersize;
  // The text layer is 4 x 3, so its mask has 12 bytes in rows of 4. Layer 1 gets no mask, which
  // makes this the first mask record in the stream.
  ASSERT_NE(AllocateMemory(l.mask, 12, 4), 0);
  l.maskpresent = 1;
  l.effectcount = 1;
  l.effects = Zeroed<tliveeffect>(1);
  l.effects[0] = {3, 1, nullptr, nullptr, nullptr, nullptr, 1, Zeroed<int32_t>(1), nullptr};
  ttextdata* t = Zeroed<ttextdata>(1);
  // The layer owns the text object from here on, and the rest is filled in through the local
  // pointer.
  l.textobject = t;
  t->version = 256;
  t->fontcount = 2;
  t->fonts = Zeroed<tfontobj>(2);
  // One size for the thumbnails of all fonts in the object. While it is not 0, a font without a
  // thumbnail makes the save fail.
  t->thumbnailsize = 704;
  for (int k = 0; k < 2; ++k) {
    tfontobj& f = t->fonts[k];
    Set(f.family, k ? "DejaVu Serif" : "DejaVu Sans");
    Set(f.style, "Bold");
    f.stylenumber = 2 + k;
    f.size = 12 * 64 + k;
    // The last of the 48 reserved bytes, so a copy that ends too early is noticed.
    f.reserved[47] = uint8_t(k + 1);
    f.thumbnail = Zeroed<uint8_t>(704);
    const std::vector<uint8_t> thumb = Noise(704, 20 + k);
    std::memcpy(f.thumbnail, thumb.data(), 704);
  }
  t->charcount = 3;
  t->characters = Zeroed<ttextobj>(3);
  for (int k = 0; k < 3; ++k) {
    ttextobj& c = t->characters[k];
    // The middle character, 65299, does not fit a signed 16-bit number, so it would change if the
    // reader took the code as signed.
    c = {uint16_t(k == 1 ? 65299 : 'a' + k),
         {uint8_t(k), 2, 3, 4},
         -1,
         2,
         -3,
         uint16_t(1 + k % 2),
         5,
         6,
         0,
         0.5f,
         -1.25f,
         7.0f,
         0.0f,
         0.1f,
         40,
         14,
         -1,
         -1,
         int16_t(k),
         9};
  }
  // The sizes have to agree with the counts: two fonts of 256 bytes are 512, and three characters
  // of 52 are 156. The reader refuses a text record in which they do not.
  t->fontdatasize = 2 * 256;
  t->chardatasize = 3 * 52;
  t->area[0] = 1, t->area[1] = -2, t->area[2] = 30, t->area[3] = 40;
  t->dynamic = 1;

  img.mapcount = 2;
  img.maps = Zeroed<tmap>(2);
  img.maps[0] = {mapkindrectangle, 2, mapproperties, Zeroed<tcoord>(2),
                 Zeroed<tstring255>(mapproperties)};
  img.maps[0].points[0] = {1, 2};
  img.maps[0].points[1] = {5, 3};
  Set(img.maps[0].properties[0], "map1");
  Set(img.maps[0].properties[1], "https://example.org/");
  // The longest text that a length byte can describe. The properties left alone between these stay
  // empty and must come back empty.
  Set(img.maps[0].properties[10], std::string(255, 'z'));
  // A polygon without properties, so the array pointer is null. Its last point has a negative
  // number and one above 65535.
  img.maps[1] = {mapkindpolygon, 3, 0, Zeroed<tcoord>(3), nullptr};
  img.maps[1].points[2] = {-4, 70000};

  img.slicecount = 2;
  img.slices = Zeroed<tslice>(2);
  for (int k = 0; k < 2; ++k) {
    tslice& sl = img.slices[k];
    sl.x1 = k * 3, sl.y1 = 0, sl.x2 = k * 3 + 2, sl.y2 = 3;
    sl.value = 17 + k;
    sl.textcount = slicetexts;
    sl.texts = Zeroed<tstring255>(slicetexts);
    Set(sl.texts[0], "slice" + std::to_string(k + 1));
    // Single bytes that are not readable text; the length says where they end, so they must
    // survive unchanged.
    Set(sl.texts[3], "\x01");
    Set(sl.texts[4], "\xff\xff\xff");
    toptimizesettings& o = sl.settings;
    o.colors = 256;
    // One slice has a transparent colour and the other has none, so both meanings of the field are
    // stored.
    o.transparentindex = k ? 3 : notransparentindex;
    // Each entry differs from its neighbours, and the tables of the two slices differ in the third
    // byte, so shifted or exchanged tables would show.
    for (int c = 0; c < 256; ++c) o.colortable[c] = {uint8_t(c), uint8_t(255 - c), uint8_t(k), 0};
    o.palettesize = 200 + k;
    o.palettekind = palettekindcustom;
    o.dithermethod = 5;
    o.transparency = 2;
    o.mattecolor = 0x00FF8040;
    o.ditheramount = 100;
    o.webformat = 3;
  }
  toptimizesettings& o = img.slices[0].settings;
  o.paramcount = 2;
  // The arrays get their full size, though two options and a few values are in use; the counts say
  // how many are valid. The second slice keeps none, so its pointer must still be null after
  // reading.
  o.params = Zeroed<tparameter>(TOBRA_MAXPARAMS);
  Set(o.params[0].caption, "Quality:");
  o.params[0].kind = paramkindmeter;
  o.params[0].count = 3;
  o.params[0].values = Zeroed<tvalue>(TOBRA_MAXVALUES);
  o.params[0].values[0].i = 85, o.params[0].values[1].i = 1, o.params[0].values[2].i = 100;
  Set(o.params[1].caption, "Format");
  o.params[1].kind = paramkindmenu;
  o.params[1].count = 2;
  o.params[1].values = Zeroed<tvalue>(TOBRA_MAXVALUES);
  o.params[1].values[0].i = 2, o.params[1].values[1].i = 0x1234;  // a menu handle

  img.notecount = 2;
  img.notes = Zeroed<tnote>(2);
  for (int k = 0; k < 2; ++k) {
    // The first note has a text and no extra data, the second extra data and no text, so each part
    // is stored once and left out once.
    tnote& note = img.notes[k];
    note.open = k;
    note.x1 = 1 + k, note.y1 = 2, note.x2 = 100, note.y2 = 60 + k;
    note.colour = {240, 240, uint8_t(k), 0};
    Set(note.author, k ? std::string(255, 'A') : "Ann");
    Set(note.shorttext, "short");
    note.value = -7;
  }
  const std::string body = "A note's text, with \xc3\xa9 in it";
  // The length counts bytes, so the accented letter counts as two, and the block has no room for a
  // closing zero.
  img.notes[0].textlength = int32_t(body.size());
  img.notes[0].text = Zeroed<char>(int64_t(body.size()));
  std::memcpy(img.notes[0].text, body.data(), body.size());
  img.notes[1].extrasize = 5;
  img.notes[1].extra = Zeroed<uint8_t>(5);
  static_cast<uint8_t*>(img.notes[1].extra)[4] = 0xEE;
}

// Equal bytes; nothing to compare for a count of 0.
bool Same(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// The first image is the one that was saved and the second the one read back. Counts are asserted
// before the arrays behind them are indexed. A failed assertion leaves this function only, and the
// calling test goes on.
void ExpectSameRecords(const timage& a, const timage& b) {
  ASSERT_NE(b.exif, nullptr);
  ASSERT_EQ(b.exif->count, 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(b.exif->tags[k].kind, exifkindtext);
    EXPECT_EQ(Get(b.exif->tags[k].name), Get(a.exif->tags[k].name));
    EXPECT_EQ(Get(b.exif->tags[k].value.text), Get(a.exif->tags[k].value.text));
  }
  for (int32_t layer = 0; layer < 2; ++layer) {
    const tlayer& la = a.layers[layer];
    const tlayer& lb = b.layers[layer];
    ASSERT_EQ(lb.effectcount, la.effectcount) << layer;
    for (int32_t e = 0; e < la.effectcount; ++e) {
      EXPECT_EQ(lb.effects[e].kind, la.effects[e].kind);
      EXPECT_EQ(lb.effects[e].enabled, la.effects[e].enabled);
      ASSERT_EQ(lb.effects[e].parametercount, la.effects[e].parametercount);
      // Four bytes for each parameter. The second effect of layer 1 has none, so there the
      // comparison covers nothing.
      EXPECT_TRUE(Same(lb.effects[e].parameters, la.effects[e].parameters,
                       size_t(la.effects[e].parametercount) * 4));
    }
  }
  const tlayer& tl = b.layers[1];
  EXPECT_EQ(tl.kind, layertext);
  EXPECT_EQ(tl.textobjectsize, textheadersize);
  ASSERT_NE(tl.textobject, nullptr);
  const ttextdata& ta = *a.layers[1].textobject;
  const ttextdata& tb = *tl.textobject;
  EXPECT_EQ(tb.version, ta.version);
  EXPECT_EQ(tb.fontdatasize, ta.fontdatasize);
  EXPECT_EQ(tb.chardatasize, ta.chardatasize);
  EXPECT_TRUE(Same(tb.area, ta.area, sizeof ta.area));
  EXPECT_EQ(tb.dynamic, 1);
  EXPECT_EQ(tb.thumbnailsize, 704);
  ASSERT_EQ(tb.fontcount, 2);
  for (int k = 0; k < 2; ++k) {
    const tfontobj& fa = ta.fonts[k];
    const tfontobj& fb = tb.fonts[k];
    EXPECT_EQ(Get(fb.family), Get(fa.family));
    EXPECT_EQ(Get(fb.style), Get(fa.style));
    EXPECT_EQ(fb.stylenumber, fa.stylenumber);
    EXPECT_EQ(fb.size, fa.size);
    // The face is a pointer that has a meaning only while the program runs, so a font read from a
    // file must start without one.
    EXPECT_EQ(fb.face, nullptr);
    EXPECT_TRUE(Same(fb.reserved, fa.reserved, 48));
    ASSERT_NE(fb.thumbnail, nullptr);
    EXPECT_TRUE(Same(fb.thumbnail, fa.thumbnail, 704));
  }
  ASSERT_EQ(tb.charcount, 3);
  // The characters are compared as raw memory, so the fractions must come back bit for bit and not
  // just nearly equal.
  EXPECT_TRUE(Same(tb.characters, ta.characters, 3 * sizeof(ttextobj)));

  ASSERT_EQ(b.mapcount, 2);
  for (int k = 0; k < 2; ++k) {
    const tmap& ma = a.maps[k];
    const tmap& mb = b.maps[k];
    EXPECT_EQ(mb.kind, ma.kind);
    ASSERT_EQ(mb.pointcount, ma.pointcount);
    EXPECT_TRUE(Same(mb.points, ma.points, size_t(ma.pointcount) * sizeof(tcoord)));
    ASSERT_EQ(mb.propertycount, ma.propertycount);
    for (int32_t p = 0; p < ma.propertycount; ++p)
      EXPECT_EQ(Get(mb.properties[p]), Get(ma.properties[p]));
  }
  ASSERT_EQ(b.slicecount, 2);
  for (int k = 0; k < 2; ++k) {
    const tslice& sa = a.slices[k];
    const tslice& sb = b.slices[k];
    // Goes through pairs of a saved and a read number, so a new field of the slice needs one more
    // pair here.
    for (auto [x, y] : {std::pair{sa.x1, sb.x1},
                        {sa.y1, sb.y1},
                        {sa.x2, sb.x2},
                        {sa.y2, sb.y2},
                        {sa.value, sb.value}})
      EXPECT_EQ(y, x);
    ASSERT_EQ(sb.textcount, sa.textcount);
    for (int32_t t = 0; t < sa.textcount; ++t) EXPECT_EQ(Get(sb.texts[t]), Get(sa.texts[t]));
    const toptimizesettings& oa = sa.settings;
    const toptimizesettings& ob = sb.settings;
    for (auto [x, y] : {std::pair{oa.colors, ob.colors},
                        {oa.transparentindex, ob.transparentindex},
                        {oa.palettesize, ob.palettesize},
                        {oa.palettekind, ob.palettekind},
                        {oa.dithermethod, ob.dithermethod},
                        {oa.transparency, ob.transparency},
                        {oa.mattecolor, ob.mattecolor},
                        {oa.ditheramount, ob.ditheramount},
                        {oa.webformat, ob.webformat},
                        {oa.paramcount, ob.paramcount}})
      EXPECT_EQ(y, x);
    EXPECT_TRUE(Same(ob.colortable, oa.colortable, sizeof oa.colortable));
    EXPECT_EQ(ob.filename.length, 0);
    for (int32_t p = 0; p < oa.paramcount; ++p) {
      EXPECT_EQ(Get(ob.params[p].caption), Get(oa.params[p].caption));
      EXPECT_EQ(ob.params[p].kind, oa.params[p].kind);
      ASSERT_EQ(ob.params[p].count, oa.params[p].count);
      // Only the values within the count are compared; the array has room for more.
      for (int32_t v = 0; v < oa.params[p].count; ++v) {
        // A menu's handle is not kept.
        const int64_t want =
            oa.params[p].kind == paramkindmenu && v == 1 ? 0 : oa.params[p].values[v].cell;
        EXPECT_EQ(ob.params[p].values[v].cell, want) << p << " " << v;
      }
    }
  }
  // A slice without options must not be given an array for them.
  EXPECT_EQ(b.slices[1].settings.params, nullptr);
  ASSERT_EQ(b.notecount, 2);
  for (int k = 0; k < 2; ++k) {
    const tnote& na = a.notes[k];
    const tnote& nb = b.notes[k];
    for (auto [x, y] : {std::pair{na.open, nb.open},
                        {na.x1, nb.x1},
                        {na.y1, nb.y1},
                        {na.x2, nb.x2},
                        {na.y2, nb.y2},
                        {na.value, nb.value},
                        {na.textlength, nb.textlength},
                        {na.extrasize, nb.extrasize}})
      EXPECT_EQ(y, x);
    EXPECT_TRUE(Same(&nb.colour, &na.colour, 4));
    EXPECT_EQ(Get(nb.author), Get(na.author));
    EXPECT_EQ(Get(nb.shorttext), Get(na.shorttext));
    EXPECT_TRUE(Same(nb.text, na.text, size_t(na.textlength)));
    EXPECT_TRUE(Same(nb.extra, na.extra, size_t(na.extrasize)));
  }
}

// Where the first record of an id stands in a stream.
size_t Find(const std::vector<uint8_t>& s, const char* id, size_t from = 28) {
  // Compares four bytes at each position and does not walk from record to record, so the same
  // letters inside a text or pixels would match too. 0 can mean that nothing was found because the
  // search starts behind the 28-byte file header.
  for (size_t at = from; at + 4 <= s.size(); ++at)
    if (std::memcmp(&s[at], id, 4) == 0) return at;
  return 0;
}

TEST_F(TbTest, EveryRecordKindRoundTrips) {
  const int32_t image = Make(6, 4, 1, 1);
  ASSERT_NE(image, 0);
  GiveEveryRecord(image);
  ASSERT_TRUE(Save(image, "records.tb")) << First();
  const std::vector<uint8_t> s = Inflate(Path("records.tb"));
  // EXIF after the image record; a text layer's records in layer order.
  EXPECT_EQ(Find(s, "exif"), 28u + 981);
  // Starting four bytes after the first layer's id skips that match and finds the second layer.
  const size_t layd2 = Find(s, "layd", Find(s, "layd") + 4);
  EXPECT_LT(layd2, Find(s, "mask"));
  // The search for the effects starts at the second layer, because the first one has effects of
  // its own, which stand earlier in the stream.
  EXPECT_LT(Find(s, "mask"), Find(s, "effc", layd2));
  EXPECT_LT(Find(s, "effc", layd2), Find(s, "text"));
  EXPECT_LT(Find(s, "text"), Find(s, "mapd"));
  EXPECT_LT(Find(s, "mapd"), Find(s, "slcd"));
  EXPECT_LT(Find(s, "slcd"), Find(s, "note"));
  EXPECT_EQ(Get32(s, layd2 + 102), 52u);
  EXPECT_EQ(Get32(s, layd2 + 113), 1u);
  EXPECT_EQ(Get32(s, 28 + 420), 2u);  // map, slice and note counts
  EXPECT_EQ(Get32(s, 28 + 428), 2u);
  EXPECT_EQ(Get32(s, 28 + 977), 2u);
  const int32_t back = Open("records.tb");
  ASSERT_NE(back, 0) << First();
  ExpectSameRecords(images[image], images[back]);
  ASSERT_TRUE(Save(back, "again.tb")) << First();
  // What was read is saved the same again, but for the menu handle.
  std::vector<uint8_t> again = Inflate(Path("again.tb"));
  // The slice's fixed part is 1084 bytes. The first option takes 40 bytes and three values of
  // four, which is 52. The second option's own 40 bytes follow, and then its first value of four;
  // the handle is the second value.
  const size_t handle = Find(s, "slcd") + 1084 + 52 + 40 + 4;
  ASSERT_EQ(again.size(), s.size());
  EXPECT_EQ(Get32(again, handle), 0u);
  // The handle is put into the second stream after it was seen to be 0 there, so the loop can ask
  // for equality at each offset without an exception.
  std::copy(s.begin() + long(handle), s.begin() + long(handle) + 4, again.begin() + long(handle));
  for (size_t at = 0; at < s.size(); ++at) ASSERT_EQ(again[at], s[at]) << at;
  DestroyImage(back);

  // A text layer whose thumbnails are not stored reads back without them.
  images[image].layers[1].textobject->thumbnailsize = 0;
  ASSERT_TRUE(Save(image, "nothumbs.tb")) << First();
  const int32_t bare = Open("nothumbs.tb");
  ASSERT_NE(bare, 0) << First();
  const ttextdata& t = *images[bare].layers[1].textobject;
  EXPECT_EQ(t.fontcount, 2);
  EXPECT_EQ(t.fonts[0].thumbnail, nullptr);
  EXPECT_EQ(t.fonts[1].thumbnail, nullptr);
  DestroyImage(bare);

  // A font without its thumbnail while thumbnails are stored fails the
  // save and keeps the file that was there.
  images[image].layers[1].textobject->thumbnailsize = 704;
  MemFree(images[image].layers[1].textobject->fonts[1].thumbnail);
  images[image].modified = 1;
  EXPECT_FALSE(Save(image, "records.tb"));
  EXPECT_EQ(First(), "Font 2 (DejaVu Serif) in layer 2 is missing font thumbnail.");
  EXPECT_EQ(images[image].modified, 1);
  // The failed save used the name of the first file, whose stream must still be the one read at
  // the start.
  EXPECT_EQ(Inflate(Path("records.tb")), s);
  DestroyImage(image);
}

// An EXIF list with the block it was read from: the entries go into the
// file whole (up to their length byte's 255), the block after them in
// entries of 255 bytes; read back, the list holds the image model's 31
// characters of each text and the block is the same, byte for byte, for
// the next JPEG.
TEST_F(TbTest, TheExifBlockAndWholeTextsTravelWithTheList) {
  std::string artist;
  for (int32_t i = 0; i < 300; ++i) artist += char('a' + i % 26);
  // A big-endian TIFF of one IFD: Artist (ASCII, 301 bytes at offset 26).
  std::vector<uint8_t> block = {'E',  'x',  'i', 'f', 0, 0, 'M',  'M',  0, 42, 0, 0,  0, 8, 0, 1,
                                0x01, 0x3B, 0,   2,   0, 0, 0x01, 0x2D, 0, 0,  0, 26, 0, 0, 0, 0};
  // The 32 bytes above are the 6-byte Exif mark and 26 bytes of TIFF: an 8-byte header, a 2-byte
  // count, one entry of 12 and a 4-byte link. Offsets count from the TIFF header, so the text
  // starts at 26. With 300 letters and a zero, 0x012D bytes, the block is 333 long.
  block.insert(block.end(), artist.begin(), artist.end());
  block.push_back(0);
  const int32_t image = Make(2, 2, 1, 1);
  ASSERT_NE(image, 0);
  timage& img = images[image];
  img.exif = Zeroed<texif>(1);
  img.exif->count = 1;
  img.exif->tags = Zeroed<texiftag>(1);
  img.exif->tags[0].kind = exifkindtext;
  Set(img.exif->tags[0].name, "Artist");
  // The list has just the first 31 letters, so the 255 that are looked for in the stream can come
  // only from the block.
  Set(img.exif->tags[0].value.text, artist.substr(0, 31));
  MemAlloc(img.exif->block, int64_t(block.size()));
  std::memcpy(img.exif->block, block.data(), block.size());
  img.exif->blocksize = int32_t(block.size());
  ASSERT_TRUE(Save(image, "exif.tb")) << First();
  const std::vector<uint8_t> s = Inflate(Path("exif.tb"));
  const std::string stream(s.begin(), s.end());
  // The 333 bytes of the block need two entries, one of 255 and one of 78, and the artist is the
  // third.
  EXPECT_EQ(Get32(s, Find(s, "exif") + 8), 3u);  // the artist and two parts of the block
  // The length byte 6 stands in a literal of its own because a hexadecimal escape takes in all the
  // hex digits that follow, and the A of Artist is one. The name is followed by 0xFF, the length
  // of the cut value.
  EXPECT_NE(stream.find("\x06"
                        "Artist\xFF" +
                        artist.substr(0, 255)),
            std::string::npos);
  // 10 is the length of the entry's name. It is split off for the same reason, as the E would be
  // read as part of the escape.
  const std::string part =
      "\x0A"
      "Exif block\xFF";
  EXPECT_NE(stream.find(part + std::string(block.begin(), block.begin() + 255)), std::string::npos);
  const int32_t back = Open("exif.tb");
  ASSERT_NE(back, 0) << First();
  const texif* exif = images[back].exif;
  ASSERT_NE(exif, nullptr);
  // The entries that carry the block are put together again and must not appear as tags of their
  // own.
  ASSERT_EQ(exif->count, 1);
  EXPECT_EQ(Get(exif->tags[0].name), "Artist");
  EXPECT_EQ(Get(exif->tags[0].value.text), artist.substr(0, 31));
  ASSERT_EQ(exif->blocksize, int32_t(block.size()));
  EXPECT_EQ(std::vector<uint8_t>(exif->block, exif->block + exif->blocksize), block);
  DestroyImage(back);
  DestroyImage(image);
}

// The profile states that use a colour transform wait for the colour
// management to make it; a stored one must not reach the display without.
TEST_F(TbTest, AProfileStateNeedingATransformIsNotTakenFromTheFile) {
  const int32_t image = Make(2, 2, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "state.tb")) << First();
  DestroyImage(image);
  std::vector<uint8_t> s = Inflate(Path("state.tb"));
  // The value 3 is the one accepted. The last case has its top bit set and is negative when read
  // as a signed number, so a check for values that are too large would not be enough to stop it.
  const struct {
    uint32_t stored;
    int32_t read;
  } cases[] = {{0, cmsoff}, {1, cmsoff}, {2, cmsoff}, {3, cmssame}, {0x80000000u, cmsoff}};
  for (const auto& c : cases) {
    // Writes the state low byte first into the image record. The same four bytes are replaced each
    // time, so a case does not inherit anything from the one before.
    for (int i = 0; i < 4; ++i) s[28 + 453 + i] = uint8_t(c.stored >> (8 * i));
    WriteBytes(Path("state.tb"), s);
    const int32_t back = Open("state.tb");
    ASSERT_NE(back, 0) << First();
    EXPECT_EQ(images[back].cmsmode, c.read) << c.stored;
    DestroyImage(back);
  }
}

// The image keeps its profile names as zero-terminated texts; the file as
// a length and the characters. Both names survive whole, up to 255 bytes.
TEST_F(TbTest, ProfileNamesAreStoredAsLengthAndCharacters) {
  const int32_t image = Make(2, 2, 1, 1);
  ASSERT_NE(image, 0);
  timage& img = images[image];
  const std::string name = "sRGB IEC61966-2.1", second(80, 'p');
  // Both fields get blocks of 256 bytes, room for 255 characters and the closing zero. The fill
  // provides that zero, since the copy brings only the characters.
  for (auto [field, text] : {std::pair{&img.profilename, name}, {&img.profilename2, second}}) {
    MemAlloc(*field, 256);
    ASSERT_NE(*field, nullptr);
    std::memset(*field, 0, 256);
    std::memcpy(*field, text.data(), text.size());
  }
  ASSERT_TRUE(Save(image, "profile.tb")) << First();
  DestroyImage(image);
  const std::vector<uint8_t> s = Inflate(Path("profile.tb"));
  // Makes sure that the second name's whole field, one length byte and 255 characters, lies in the
  // stream before the bytes below are read.
  ASSERT_GT(s.size(), size_t(28 + 713 + 256));
  EXPECT_EQ(s[28 + 457], name.size());
  EXPECT_EQ(std::string(s.begin() + 28 + 458, s.begin() + 28 + 458 + long(name.size())), name);
  // The first field is 256 bytes long whatever the name, so the second starts at 457 + 256 = 713.
  EXPECT_EQ(s[28 + 713], 80);
  EXPECT_EQ(std::string(s.begin() + 28 + 714, s.begin() + 28 + 794), second);
  const int32_t back = Open("profile.tb");
  ASSERT_NE(back, 0) << First();
  ASSERT_NE(images[back].profilename, nullptr);
  ASSERT_NE(images[back].profilename2, nullptr);
  EXPECT_EQ(std::string(images[back].profilename), name);
  EXPECT_EQ(std::string(images[back].profilename2), second);
  DestroyImage(back);
}

TEST_F(TbTest, RecordCountsAndSizesAreChecked) {
  const int32_t image = Make(6, 4, 1, 1);
  ASSERT_NE(image, 0);
  GiveEveryRecord(image);
  ASSERT_TRUE(Save(image, "base.tb")) << First();
  DestroyImage(image);
  const std::vector<uint8_t> base = Inflate(Path("base.tb"));
  // These are the first records of each kind. For the effects and the layer that means layer 1,
  // while the text belongs to layer 2; the cases count their offsets from here.
  const size_t exif = Find(base, "exif"), text = Find(base, "text"), slcd = Find(base, "slcd");
  const size_t mapd = Find(base, "mapd"), note = Find(base, "note");
  const size_t effc = Find(base, "effc"), layd = Find(base, "layd");
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = base;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
  // The record moved in front of every layer.
  auto before_layers = [&](size_t at, size_t length) {
    // Copies what stands before the layers, then the record, then the layers without it, then the
    // rest. Nothing is lost or changed, so the order alone is wrong. The record must lie behind
    // the first layer's start.
    std::vector<uint8_t> f(base.begin(), base.begin() + long(layd));
    f.insert(f.end(), base.begin() + long(at), base.begin() + long(at + length));
    f.insert(f.end(), base.begin() + long(layd), base.begin() + long(at));
    f.insert(f.end(), base.begin() + long(at + length), base.end());
    return f;
  };
  auto twice = [&](size_t at, size_t length) {
    // Copies up to the end of the record and then goes on from its beginning, so it appears twice
    // in a row and each copy is valid by itself.
    std::vector<uint8_t> f(base.begin(), base.begin() + long(at + length));
    f.insert(f.end(), base.begin() + long(at), base.end());
    return f;
  };
  // An effect record of 17 bytes with three parameters is 29 long. The font table claims 256 bytes
  // where two fonts need 512. The two note cases differ on purpose: 0x10000000 is above the bound,
  // while 0x100000 is 1 MB, which the bound allows but the stream does not hold.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"EXIF count beyond the data", with(exif + 8, {0xFF, 0xFF, 0, 0})},
      {"negative EXIF count", with(exif + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"a second EXIF list", twice(exif, layd - exif)},
      {"effect before any layer", before_layers(effc, 17 + 12)},
      {"negative effect parameters", with(effc + 13, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"font table of another size", with(text + 20, {0, 1, 0, 0})},
      {"character table of another size", with(text + 24, {1, 0, 0, 0})},
      {"thumbnails beyond the bound", with(text + 45, {0, 0, 0, 0x40})},
      {"text before any layer", before_layers(text, mapd - text)},
      {"a second text object", twice(text, mapd - text)},
      {"negative map points", with(mapd + 12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"map texts beyond the data", with(mapd + 16, {0, 0, 1, 0})},
      {"33 slice options", with(slcd + 1080, {33, 0, 0, 0})},
      {"76 option values", with(slcd + 1084 + 36, {76, 0, 0, 0})},
      {"negative slice texts", with(slcd + 24, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"note data beyond the bound", with(note + 8, {0, 0, 0, 0x10})},
      {"note data beyond the stream", with(note + 8, {0, 0, 0x10, 0})},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("case.tb"), c.file);
    EXPECT_EQ(Open("case.tb"), 0) << c.what;
    EXPECT_EQ(First(), corrupt) << c.what;
  }
  // Cut inside every record's head and fixed part, and across its data.
  std::vector<size_t> starts;
  // Collects the start of each record, stepping past a match by its four letters; the 0 that Find
  // returns when there are no more ends the loop.
  for (const char* id : {"exif", "layd", "mask", "effc", "text", "mapd", "slcd", "note", "fend"})
    for (size_t at = Find(base, id); at; at = Find(base, id, at + 4)) starts.push_back(at);
  for (size_t cut = exif; cut < base.size(); ++cut) {
    const bool head = std::any_of(starts.begin(), starts.end(),
                                  [&](size_t at) { return cut >= at && cut < at + 50; });
    // Cuts within 50 bytes of a record's start are all tried, as the fields that steer the reader
    // stand there. Elsewhere one position in 17 is enough and keeps the test short.
    if (!head && cut % 17) continue;
    WriteBytes(Path("cut.tb"), std::vector<uint8_t>(base.begin(), base.begin() + long(cut)));
    ASSERT_EQ(Open("cut.tb"), 0) << cut;
    ASSERT_EQ(messagequeue.back(), corrupt) << cut;
  }
}

TEST_F(TbTest, LayersDeclaringMorePixelsThanTheFileAndTheBudgetAllowAreRefusedFirst) {
  const int32_t image = Make(6, 4, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "base.tb")) << First();
  DestroyImage(image);
  const std::vector<uint8_t> base = Inflate(Path("base.tb"));
  const size_t layd = Find(base, "layd"), fend = Find(base, "fend");
  ASSERT_TRUE(layd && fend);
  // Blank layers of side x side: a pixel count of 0, so the file holds
  // nothing of them.
  std::vector<uint8_t> blank(base.begin() + long(layd), base.begin() + long(layd) + 121);
  // Changes the one header that is copied for all the layers. The fields used below are the pixel
  // count at 8, the width at 12 and the height at 16.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) blank[at + i] = uint8_t(v >> (8 * i));
  };
  // A layer of 16000 x 16000 at 4 bytes a pixel declares about 1 GB, so 2000 of them declare about
  // 2 TB. Three declare 3 GB and still open with a budget of 64 MB: blank layers are not refused
  // merely because their full size is above the budget.
  const struct {
    const char* what;
    int32_t layers, side, budget;  // budget in MB
    bool opens;
  } cases[] = {
      {"the report's file", 2000, 16000, 8, false},
      {"the report's file at a large budget", 2000, 16000, 512, false},
      {"three within the budget", 3, 16000, 64, true},
      {"three past a small budget", 3, 16000, 1, false},
  };
  for (const auto& c : cases) {
    put32(8, 0);
    put32(12, uint32_t(c.side));
    put32(16, uint32_t(c.side));
    // The file header and the image record remain those of the 6 x 4 picture; the layers are put
    // between them and the 8-byte end record.
    std::vector<uint8_t> stream(base.begin(), base.begin() + long(layd));
    for (int32_t i = 0; i < c.layers; ++i) stream.insert(stream.end(), blank.begin(), blank.end());
    stream.insert(stream.end(), base.begin() + long(fend), base.begin() + long(fend) + 8);
    gzFile gz = gzopen(Path("blank.tb").c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, stream.data(), unsigned(stream.size())), int(stream.size()));
    // Closing writes out what zlib still holds, so it has to succeed before the file is opened
    // again.
    ASSERT_EQ(gzclose(gz), Z_OK);
    // Set before the open, because the refusal depends on it and it changes from case to case.
    SetMemoryBudget(c.budget);
    testing::tallocationprobe probe;
    // Started just before the open and stopped right after it, so the memory of the test's own
    // vectors is not measured.
    probe.Start();
    const int32_t opened = Open("blank.tb");
    probe.Stop();
    EXPECT_EQ(opened != 0, c.opens) << c.what;
    if (opened) {
      EXPECT_EQ(images[opened].layercount, c.layers) << c.what;
      DestroyImage(opened);
      continue;
    }
    EXPECT_EQ(First(),
              "Not enough memory to open the image: its layers declare more pixels than the file "
              "holds and the memory budget allows.")
        << c.what;
    // The page tables made before the refusal stay within the budget, and
    // within 64 MB however large the budget is.
    if (testing::tallocationprobe::Counts()) {
      // The limit in MB is the budget plus 4, and at most 64: 12 for a budget of 8, 64 for 512,
      // and 5 for 1. The shift by 20 turns MB into bytes.
      EXPECT_LT(probe.Peak(), size_t(std::min(c.budget + 4, 64)) << 20) << c.what;
    }
  }
  EXPECT_LT(ReadBytes(Path("blank.tb")).size(), 1024u);
}

TEST(TbSupport, ScrambleWrapsEveryByteAndBlendKeysRoundTrip) {
  // Tries each value of the first key byte with each value of a text byte, 65536 pairs in all, so
  // each sum or difference that could leave the range of a byte is met.
  for (int key = 0; key < 256; ++key) {
    std::string text;
    for (int v = 0; v < 256; ++v) text.push_back(char(v));
    const std::string k = {char(key), 'a', 'b', 'c', 'd'};
    const std::string s = ScrambleString(text, k);
    ASSERT_EQ(s.size(), text.size());
    ASSERT_EQ(UnscrambleString(s, k), text) << key;
  }
  // The key starts again at the sixth character, and at every string.
  EXPECT_EQ(ScrambleString(std::string(6, '\0'), "abcde"), "abcdea");
  char key[4];
  for (int32_t mode = 0; mode <= 40; ++mode) {
    BlendModeKey(mode, key);
    const int32_t back = BlendModeFromKey(key);
    // A mode either returns from its key unchanged or has no key at all, and then the key starts
    // with 0 and reads as mode 0. Mode 40 is of the second kind.
    EXPECT_TRUE(back == mode || (back == 0 && key[0] == 0)) << mode;
  }
  BlendModeKey(29, key);
  EXPECT_EQ(std::string(key, 4), "hue ");
  // The letters must match in case, so a key in capitals is unknown and gives 0.
  EXPECT_EQ(BlendModeFromKey("HUE "), 0);
}

}  // namespace
}  // namespace tobra
