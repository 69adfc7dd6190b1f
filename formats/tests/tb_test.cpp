// The native layered format through the host: byte layout of the stream,
// round trips of every layout, damaged and foreign files, safe saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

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
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

const char* const corrupt = "Error while decompressing data, file is corrupt.";

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The uncompressed stream of a gzip file, read with zlib alone.
std::vector<uint8_t> Inflate(const std::string& path) {
  std::vector<uint8_t> out;
  gzFile gz = gzopen(path.c_str(), "rb");
  uint8_t buffer[4096];
  int got;
  while ((got = gzread(gz, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
  gzclose(gz);
  return out;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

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
  std::vector<uint8_t> out(static_cast<size_t>(rowlength * rows));
  for (int32_t y = 0; y < rows; ++y)
    EXPECT_NE(MemoryRead(handle, y * rowlength, &out[y * rowlength], rowlength), 0);
  return out;
}
void Fill(int32_t handle, int64_t rowlength, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += rowlength)
    MemoryWrite(&bytes[at], rowlength, handle, int64_t(at));
}

class TbTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    format = FindFormatForFile("picture.TB");
    ASSERT_NE(format, 0);
  }
  int32_t Open(const std::string& file) {
    messagequeue.clear();
    return testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, file);
  }
  bool Save(int32_t image, const std::string& file) {
    auto lock = PluginRunLock();
    messagequeue.clear();
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopwrite;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, file);
    runnernumber = filters[format]->number;
    runplugin(filters[format]->id);
    return plugininfo.status != 0;
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  std::string First() { return messagequeue.empty() ? "" : messagequeue[0]; }
  // An image of the given layout whose single layer is filled with noise.
  int32_t Make(int32_t w, int32_t h, int32_t mode, int32_t channelsize) {
    const int32_t image = CreateImage(w, h, "picture", 150.0f, 3, mode);
    if (!image) return 0;
    timage& img = images[image];
    if (channelsize != img.channelsize) {
      img.channelsize = channelsize;
      img.pixelsize *= channelsize;
      tlayer& l = img.layers[0];
      DeallocateMemory(l.pixels);
      if (!AllocateMemory(l.pixels, int64_t(w) * h * img.pixelsize, w * img.pixelsize)) return 0;
    }
    const tlayer& l = img.layers[0];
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
  EXPECT_EQ(f.flags, 0x5F923);
}

TEST_F(TbTest, ATwoPixelImageIsTheDocumentedStream) {
  const int32_t image = Make(2, 1, 1, 1);
  ASSERT_NE(image, 0);
  const std::vector<uint8_t> pixels = {10, 20, 30, 0, 40, 50, 60, 255};
  MemoryWrite(pixels.data(), 8, images[image].layers[0].pixels, 0);
  ASSERT_TRUE(Save(image, "two.tb")) << First();
  ASSERT_EQ(std::system(("gzip -t " + Path("two.tb")).c_str()), 0);
  const std::vector<uint8_t> s = Inflate(Path("two.tb"));
  ASSERT_EQ(s.size(), 1146u);
  const std::vector<uint8_t> header = {0x74, 0x20, 0x12, 0x77, 28, 0, 0, 0, 1, 0, 0, 0, 2, 0,
                                       0,    0,    1,    0,    0,  0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), s.begin()));
  const struct {
    size_t at;
    const char* id;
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
  EXPECT_EQ(std::string(s.begin() + 1009 + 93, s.begin() + 1009 + 97), "norm");
}

TEST_F(TbTest, EveryLayoutRoundTripsWithMasksSelectionAndHtml) {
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
    SetRecordName(l.name, 32, "Layer with a mask and a long name");
    l.x = -3, l.y = 4, l.transparency = 77, l.blendmode = 29, l.flags = 8, l.visible = 0;
    const std::vector<uint8_t> mask = Noise(w * h, 9);
    ASSERT_NE(AllocateMemory(l.mask, w * h, w), 0);
    Fill(l.mask, w, mask);
    l.maskpresent = l.maskenabled = 1;
    const int32_t fill = CreateLayer(image, -1, -1, 0, 0, 0, 0);
    ASSERT_EQ(fill, 2);
    img.layers[1].kind = layerfill;
    img.layers[1].blendmode = 40;  // from a blend-mode module: no key
    img.currentlayer = 1;
    const tlayer& l0 = img.layers[0];
    const std::vector<uint8_t> sel = Noise(3 * 2, 11);
    ASSERT_NE(AllocateMemory(img.selection, 6, 3), 0);
    Fill(img.selection, 3, sel);
    img.hasselection = 1, img.selwidth = 3, img.selheight = 2, img.selx = 1, img.sely = 2;
    ASSERT_NE(img.html, nullptr);
    std::free(img.html->lines);
    img.html->linecount = 2;
    img.html->lines = static_cast<thtmlline*>(std::calloc(2, sizeof(thtmlline)));
    img.html->lines[1] = {5, "<b>hi", 2};
    img.modified = 1;
    ASSERT_TRUE(Save(image, "round.tb")) << First();
    EXPECT_EQ(img.modified, 0);
    const std::vector<uint8_t> s = Inflate(Path("round.tb"));
    EXPECT_EQ(Get32(s, 20), uint32_t(2 + h + h + h));  // selection, pixels, mask, fill layer
    const int64_t stored = int64_t(w) * h * c.planes * c.channelsize;
    // header, imgd, seld + rows, html + lines, layd + planes, mask + rows, layd, fend
    EXPECT_EQ(int64_t(s.size()),
              28 + 981 + 24 + 6 + 12 + 512 + 121 + stored + 24 + w * h + 121 + 8);

    const int32_t back = Open("round.tb");
    ASSERT_NE(back, 0) << First();
    const timage& b = images[back];
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(std::string(b.name), "picture");
    EXPECT_EQ(b.resolutionx, 150.0f);
    EXPECT_EQ(b.colormode, c.mode);
    EXPECT_EQ(b.channelsize, c.channelsize);
    EXPECT_EQ(b.pixelsize, img.pixelsize);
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
    const int32_t keep = c.planes * c.channelsize;
    for (int64_t p = 0; p < int64_t(w) * h; ++p)
      ASSERT_EQ(0, std::memcmp(&want[p * img.pixelsize], &got[p * img.pixelsize], keep)) << p;
    EXPECT_EQ(b.layers[1].kind, layerfill);
    EXPECT_EQ(b.layers[1].pixels, 0);
    EXPECT_EQ(b.layers[1].blendmode, 1);
    ASSERT_EQ(b.hasselection, 1);
    EXPECT_EQ(b.selx, 1);
    EXPECT_EQ(b.sely, 2);
    EXPECT_EQ(Block(b.selection, 3, 2), sel);
    ASSERT_NE(b.html, nullptr);
    ASSERT_EQ(b.html->linecount, 2);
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
    for (size_t cut = 0; cut < file->size(); ++cut) {
      WriteBytes(Path("cut.tb"), std::vector<uint8_t>(file->begin(), file->begin() + long(cut)));
      ASSERT_EQ(Open("cut.tb"), 0) << cut;
      ASSERT_EQ(messagequeue.back(), corrupt) << cut;
    }
  }
  WriteBytes(Path("plain.tb"), plain);
  const int32_t back = Open("plain.tb");
  ASSERT_NE(back, 0) << First();
  EXPECT_EQ(Block(images[back].layers[0].pixels, 6 * 4, 4),
            Block(images[image].layers[0].pixels, 6 * 4, 4));
  for (int32_t i = 1; i <= maximages; ++i)
    if (i != image && i != back) { EXPECT_EQ(images[i].layercount, 0) << i; }
}

TEST_F(TbTest, VersionsIdsAndBoundsOfTheFile) {
  const int32_t image = Make(2, 2, 1, 1);
  ASSERT_NE(image, 0);
  ASSERT_TRUE(Save(image, "base.tb")) << First();
  const std::vector<uint8_t> base = Inflate(Path("base.tb"));
  const size_t imgd = 28, layd = 28 + 981;
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = base;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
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
    if (*c.text) { EXPECT_EQ(First(), c.text) << c.what; }
    if (back) {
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
  ASSERT_TRUE(Save(small, "over.tb"));
  const int32_t back = Open("over.tb");
  ASSERT_NE(back, 0);
  EXPECT_EQ(images[back].width, 1);
  DestroyImage(back);
  // A target that cannot be replaced: the save fails, the old entry stays
  // and no temporary file is left beside it.
  ASSERT_EQ(mkdir(Path("taken.tb").c_str(), 0700), 0);
  WriteBytes(Path("taken.tb/inside"), {1, 2, 3});
  images[small].modified = 1;
  EXPECT_FALSE(Save(small, "taken.tb"));
  EXPECT_EQ(First(), "File write operation or compression failed.");
  EXPECT_EQ(images[small].modified, 1);
  EXPECT_EQ(ReadBytes(Path("taken.tb/inside")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::system(("test $(ls " + folder + " | wc -l) -eq 2").c_str()), 0);
  std::remove(Path("taken.tb/inside").c_str());
  rmdir(Path("taken.tb").c_str());
}

TEST(TbSupport, ScrambleWrapsEveryByteAndBlendKeysRoundTrip) {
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
    EXPECT_TRUE(back == mode || (back == 0 && key[0] == 0)) << mode;
  }
  BlendModeKey(29, key);
  EXPECT_EQ(std::string(key, 4), "hue ");
  EXPECT_EQ(BlendModeFromKey("HUE "), 0);
}

}  // namespace
}  // namespace tobra
