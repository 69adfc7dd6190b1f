// The JPEG module through the host, cross-checked with cjpeg, djpeg and
// ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/jpeg/jpeg.h"
#include "formats/jpeg/mdjpeginfo.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "formats/tests/format_support.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

constexpr int32_t w = 37, h = 21;  // not multiples of the 8 x 8 blocks

using testing::Output;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// A smooth picture with some edges: what a photograph asks of the coder.
std::vector<uint8_t> Picture(int32_t channels) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < channels; ++c)
        out.push_back(uint8_t((x * 7 + y * 3 * (c + 1) + (x > 20 ? 90 : 0)) & 0xFF));
  return out;
}

// The picture as a binary PGM (1 channel) or PPM (3 channels).
void WritePicture(const std::string& path, int32_t channels) {
  const std::string head = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                           std::to_string(h) + "\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  const std::vector<uint8_t> samples = Picture(channels);
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  WriteBytes(path, bytes);
}

// The samples of a binary PGM or PPM with maxval 255.
std::vector<uint8_t> PnmSamples(const std::string& path) {
  const std::vector<uint8_t> data = ReadBytes(path);
  int width = 0, height = 0, maxval = 0, used = 0;
  char kind = 0;
  if (std::sscanf(reinterpret_cast<const char*>(data.data()), "P%c %d %d %d%n", &kind, &width,
                  &height, &maxval, &used) != 4)
    return {};
  return std::vector<uint8_t>(data.begin() + used + 1, data.end());
}

class JpegTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    format = FindFormatForFile("picture.JPEG");
    ASSERT_NE(format, 0);
  }
  int32_t Open(const std::string& file) {
    messagequeue.clear();
    return testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, file);
  }
  // Saves with the save list, changed by the given (item, value) pairs.
  bool Save(int32_t image, const std::string& file,
            std::vector<std::pair<int32_t, int32_t>> changes) {
    return testing::SaveThroughModule(
        filters[format]->id, filters[format]->number, image, folder, file, 9, [&] {
          for (auto [item, value] : changes)
            plugininfo.params[item]
                .values[plugininfo.params[item].kind == paramkindradio ? 2 : 0]
                .i = value;
        });
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  std::vector<uint8_t> Pixels(int32_t image) {
    const timage& img = images[image];
    std::vector<uint8_t> out(size_t(img.width) * img.height * img.pixelsize);
    for (int32_t y = 0; y < img.height; ++y)
      LayerRowGet(image, 1, 0, y, img.width - 1,
                  out.data() + size_t(y) * img.width * img.pixelsize);
    return out;
  }
  // Each pixel's first channels against reference samples, within tolerance.
  void Compare(int32_t image, const std::vector<uint8_t>& want, int32_t channels, int tolerance,
               const char* what) {
    const std::vector<uint8_t> got = Pixels(image);
    const int32_t pixel = images[image].pixelsize;
    ASSERT_EQ(want.size(), size_t(images[image].width) * images[image].height * channels) << what;
    for (size_t i = 0; i < want.size() / channels; ++i) {
      for (int32_t c = 0; c < channels; ++c)
        ASSERT_LE(std::abs(got[i * pixel + c] - want[i * channels + c]), tolerance)
            << what << " pixel " << i << " channel " << c;
      ASSERT_EQ(got[i * pixel + channels], 0) << what << " pixel " << i;  // opaque
    }
  }
  int32_t format = 0;
};

TEST_F(JpegTest, FilesOfThePeerDecodeAsItsFloatDecoderDoes) {
  WritePicture(Path("src.ppm"), 3);
  WritePicture(Path("src.pgm"), 1);
  const struct {
    const char* what;
    const char* command;
    int32_t channels, colormode;
  } cases[] = {
      {"RGB baseline", "cjpeg -quality 90 src.ppm > peer.jpg", 3, 1},
      {"RGB progressive", "cjpeg -progressive -quality 80 src.ppm > peer.jpg", 3, 1},
      {"RGB no subsampling", "cjpeg -sample 1x1 -optimize src.ppm > peer.jpg", 3, 1},
      {"grey", "cjpeg -grayscale src.pgm > peer.jpg", 1, 4},
      {"grey progressive", "cjpeg -progressive src.pgm > peer.jpg", 1, 4},
      {"restart markers", "cjpeg -restart 1 src.ppm > peer.jpg", 3, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Shell("cd " + folder + " && " + c.command)) << c.what;
    ASSERT_TRUE(Shell("djpeg -dct float " + Path("peer.jpg") + " > " + Path("ref.pnm")));
    const int32_t image = Open("peer.jpg");
    ASSERT_NE(image, 0) << c.what << " ";
    EXPECT_EQ(images[image].colormode, c.colormode) << c.what;
    Compare(image, PnmSamples(Path("ref.pnm")), c.channels, 0, c.what);
    DestroyImage(image);
  }
}

TEST_F(JpegTest, CmykFilesReadAndSaveWithInvertedInk) {
  WritePicture(Path("src.ppm"), 3);
  ASSERT_TRUE(
      Shell("convert " + Path("src.ppm") + " -colorspace CMYK -quality 98 " + Path("cmyk.jpg")));
  ASSERT_TRUE(Shell("convert " + Path("cmyk.jpg") + " -depth 8 cmyk:" + Path("ref.cmyk")));
  const int32_t image = Open("cmyk.jpg");
  ASSERT_NE(image, 0);
  EXPECT_EQ(images[image].colormode, 3);
  EXPECT_EQ(images[image].pixelsize, 8);
  // The peer decodes with the integer transform: a step or two apart.
  Compare(image, ReadBytes(Path("ref.cmyk")), 4, 3, "CMYK");
  timage& img = images[image];
  if (img.flattened && img.flattened != img.layers[0].pixels) DeallocateMemory(img.flattened);
  img.flattened = 0;
  ASSERT_TRUE(Save(image, "ours.jpg", {{0, 100}})) << messagequeue.back();
  EXPECT_NE(Output("identify -format %[colorspace] " + Path("ours.jpg")).find("CMYK"),
            std::string::npos);
  const int32_t back = Open("ours.jpg");
  ASSERT_NE(back, 0);
  const std::vector<uint8_t> before = Pixels(image), after = Pixels(back);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); i += 8)
    for (int32_t c = 0; c < 4; ++c) ASSERT_LE(std::abs(before[i + c] - after[i + c]), 3) << i;
  DestroyImage(back);
}

TEST_F(JpegTest, SaveOptionsAreWhatThePeerSees) {
  const int32_t image = CreateImage(w, h, "saved", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  const std::vector<uint8_t> rgb = Picture(3);
  std::vector<uint8_t> row(w * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(&row[x * 4], &rgb[(y * w + x) * 3], 3);
      row[x * 4 + 3] = 255;  // transparency never reaches the file
    }
    LayerRowPut(image, 1, 0, y, w - 1, row.data());
  }
  timage& img = images[image];
  if (img.flattened && img.flattened != img.layers[0].pixels) DeallocateMemory(img.flattened);
  img.flattened = 0;
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> changes;
    const char* quality;
    bool progressive;
  } cases[] = {
      {"defaults", {}, "95", false},
      {"quality 40 progressive", {{0, 40}, {3, 1}}, "40", true},
      {"standard tables, fast DCT", {{0, 75}, {4, 0}, {6, 2}}, "75", false},
  };
  for (const auto& c : cases) {
    img.modified = 1;
    ASSERT_TRUE(Save(image, "ours.jpg", c.changes)) << c.what;
    EXPECT_EQ(img.modified, 0) << c.what;
    EXPECT_EQ(Output("identify -format %Q " + Path("ours.jpg")), c.quality) << c.what;
    EXPECT_EQ(Output("identify -format %[interlace] " + Path("ours.jpg")),
              c.progressive ? "JPEG" : "None")
        << c.what;
    ASSERT_TRUE(Shell("djpeg -dct float " + Path("ours.jpg") + " > " + Path("ref.ppm")));
    const int32_t back = Open("ours.jpg");
    ASSERT_NE(back, 0) << c.what;
    Compare(back, PnmSamples(Path("ref.ppm")), 3, 0, c.what);
    DestroyImage(back);
  }
}

TEST_F(JpegTest, DamagedFilesAreRefusedWithTheLibrarysText) {
  WritePicture(Path("src.pgm"), 1);
  ASSERT_TRUE(Shell("cjpeg " + Path("src.pgm") + " > " + Path("good.jpg")));
  const std::vector<uint8_t> good = ReadBytes(Path("good.jpg"));
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}, "Not a JPEG file: starts with 0x47 0x49"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "JPEG datastream contains no image"},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("bad.jpg"), c.file);
    EXPECT_EQ(Open("bad.jpg"), 0) << c.what;
    ASSERT_FALSE(messagequeue.empty()) << c.what;
    EXPECT_EQ(messagequeue.back(), c.text) << c.what;
  }
  // Cut short after its header: it opens, grey where the data ends, and
  // the user is told it is damaged.
  size_t scan = 0;  // the start of the scan data (after the SOS marker)
  for (size_t i = 0; i + 1 < good.size() && scan == 0; ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) scan = i + 2;
  ASSERT_GT(scan, 0u);
  const size_t cut = scan + (good.size() - scan) / 2;
  WriteBytes(Path("cut.jpg"), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
  const int32_t cutimage = Open("cut.jpg");
  ASSERT_NE(cutimage, 0);
  ASSERT_FALSE(messagequeue.empty());
  EXPECT_EQ(messagequeue.back(),
            "The file is damaged (Premature end of JPEG file): the picture may be incomplete.");
  DestroyImage(cutimage);
  EXPECT_EQ(Open("missing.jpg"), 0);
  EXPECT_EQ(messagequeue.back(), "Error opening file for reading.");
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_EQ(images[i].layercount, 0) << i;
}

TEST_F(JpegTest, IccChunksBecomeTheProfileAndReducedReadsScaleExactly) {
  WritePicture(Path("src.ppm"), 3);
  ASSERT_TRUE(Shell("cjpeg " + Path("src.ppm") + " > " + Path("plain.jpg")));
  const std::vector<uint8_t> plain = ReadBytes(Path("plain.jpg"));
  auto app2 = [](int32_t sequence, int32_t count, const std::string& body) {
    std::vector<uint8_t> m = {0xFF, 0xE2, 0, uint8_t(body.size() + 16)};
    const char tag[] = "ICC_PROFILE";
    m.insert(m.end(), tag, tag + 12);
    m.push_back(uint8_t(sequence));
    m.push_back(uint8_t(count));
    m.insert(m.end(), body.begin(), body.end());
    return m;
  };
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> markers;
    const char* profile;
  } cases[] = {
      {"2, 1, 3", {app2(2, 3, "bb"), app2(1, 3, "a"), app2(3, 3, "ccc")}, "abbccc"},
      {"gap", {app2(1, 3, "a"), app2(3, 3, "ccc")}, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 2);
    for (const auto& m : c.markers) file.insert(file.end(), m.begin(), m.end());
    file.insert(file.end(), plain.begin() + 2, plain.end());
    WriteBytes(Path("icc.jpg"), file);
    const int32_t image = Open("icc.jpg");
    ASSERT_NE(image, 0) << c.what;
    const timage& img = images[image];
    EXPECT_EQ(std::string(static_cast<const char*>(img.embeddedprofile), size_t(img.embeddedsize)),
              c.profile)
        << c.what;
    DestroyImage(image);
  }
  // Thumbnail limits pick 1/n with n among 8, 4, 2, 1; the scaled pixels
  // are what the peer's decoder gives at that scale.
  ASSERT_TRUE(Shell("convert -size 400x300 plasma:fractal -seed 3 " + Path("big.ppm")));
  ASSERT_TRUE(Shell("cjpeg -progressive " + Path("big.ppm") + " > " + Path("big.jpg")));
  const struct {
    int32_t limitw, limith, scale;
  } scales[] = {{40, 30, 8}, {60, 60, 4}, {100, 70, 4}, {150, 150, 2}, {300, 300, 1}};
  for (const auto& s : scales) {
    auto lock = PluginRunLock();
    const int32_t image = PrepareReadImage();
    ASSERT_NE(image, 0);
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopread;
    plugininfo.thumbnail = 1;
    plugininfo.thumbwidth = s.limitw;
    plugininfo.thumbheight = s.limith;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, "big.jpg");
    runnernumber = filters[format]->number;
    runplugin(PluginFolder() + "/" + filters[format]->id);
    ASSERT_TRUE(images[image].inuse) << s.scale;
    EXPECT_EQ(plugininfo.fullwidth, 400);
    EXPECT_EQ(plugininfo.fullheight, 300);
    EXPECT_EQ(images[image].width, (400 + s.scale - 1) / s.scale) << s.scale;
    ASSERT_TRUE(Shell("djpeg -dct float -scale 1/" + std::to_string(s.scale) + " " +
                      Path("big.jpg") + " > " + Path("small.ppm")));
    Compare(image, PnmSamples(Path("small.ppm")), 3, 0, "scaled");
    plugininfo.thumbnail = 0;
    DestroyImage(image);
  }
}

TEST_F(JpegTest, ExifLinesBecomeTheImagesEntries) {
  WritePicture(Path("src.pgm"), 1);
  ASSERT_TRUE(Shell("cjpeg " + Path("src.pgm") + " > " + Path("plain.jpg")));
  const std::string maker = "A maker whose name runs past thirty-one characters";
  ASSERT_TRUE(Shell("exiftool -q -n -o " + Path("exif.jpg") + " '-Make=" + maker +
                    "' -ExposureTime=0.0166666667 -ExifByteOrder=II -ISO=100 " +
                    Path("plain.jpg")));
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadExif(Path("exif.jpg"), lines));
  const int32_t image = Open("exif.jpg");
  ASSERT_NE(image, 0);
  const texif* exif = images[image].exif;
  ASSERT_NE(exif, nullptr);
  ASSERT_EQ(exif->count, int32_t(lines.size()));
  auto text = [](const texifstring& s) { return std::string(s.text, s.length); };
  for (int32_t k = 0; k < exif->count; ++k) {
    const texiftag& tag = exif->tags[k];
    const size_t equals = lines[k].find('=');
    EXPECT_EQ(tag.kind, exifkindtext);
    EXPECT_EQ(text(tag.name), lines[k].substr(0, equals).substr(0, 31));
    EXPECT_EQ(text(tag.value.text), lines[k].substr(equals + 1).substr(0, 31));
  }
  EXPECT_EQ(text(exif->tags[0].name), "Make");
  EXPECT_EQ(text(exif->tags[0].value.text), maker.substr(0, 31));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ExposureTime=1/60"), lines.end());
  DestroyImage(image);
  // Without EXIF the image has no list; the read itself stands.
  const int32_t plain = Open("plain.jpg");
  ASSERT_NE(plain, 0);
  EXPECT_EQ(images[plain].exif, nullptr);
  DestroyImage(plain);
}

// What an image keeps from its file is outside input when it is written
// again: a profile goes into APP2 only when its header gives its own size
// and the image's colour space, an EXIF block into APP1 only with its
// signature.
TEST_F(JpegTest, KeptMetadataIsWrittenOnlyWhenItFits) {
  auto header = [](uint32_t size, const char* space) {
    std::vector<uint8_t> p(size, 0);
    for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[36], "acsp", 4);
    return p;
  };
  std::vector<uint8_t> wrongsize = header(200, "RGB ");
  wrongsize[3] = 100;
  const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  std::vector<uint8_t> notexif = exif;
  notexif[0] = 'X';
  const struct {
    const char* what;
    std::vector<uint8_t> profile, exif;
    bool profilewritten, exifwritten;
  } cases[] = {
      {"both fit", header(200, "RGB "), exif, true, true},
      {"grey profile on RGB", header(200, "GRAY"), exif, false, true},
      {"size disagrees", wrongsize, notexif, false, false},
      {"too short", header(100, "RGB "), {}, false, false},
  };
  for (const auto& c : cases) {
    const int32_t image = CreateImage(8, 8, "kept", 72.0f, 3, 1);
    ASSERT_NE(image, 0);
    timage& img = images[image];
    MemAlloc(img.embeddedprofile, int64_t(c.profile.size()));
    std::memcpy(img.embeddedprofile, c.profile.data(), c.profile.size());
    img.embeddedsize = int32_t(c.profile.size());
    if (!c.exif.empty()) {
      MemAlloc(img.exif, sizeof(texif));
      std::memset(img.exif, 0, sizeof(texif));
      MemAlloc(img.exif->block, int64_t(c.exif.size()));
      std::memcpy(img.exif->block, c.exif.data(), c.exif.size());
      img.exif->blocksize = int32_t(c.exif.size());
    }
    ASSERT_TRUE(Save(image, "kept.jpg", {})) << c.what;
    const std::vector<uint8_t> file = ReadBytes(Path("kept.jpg"));
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("ICC_PROFILE") != std::string::npos, c.profilewritten) << c.what;
    // The EXIF segment follows the JFIF segment (20 bytes into the file).
    ASSERT_GT(file.size(), 22u);
    EXPECT_EQ(file[20] == 0xFF && file[21] == 0xE1, c.exifwritten) << c.what;
    DestroyImage(image);
  }
}

TEST_F(JpegTest, StreamModeCodesTheWebExportCopy) {
  // The web export's road: its copy (8-bit RGB, rows of the image width)
  // coded into the memory stream, and the stream decoded back into the
  // work rectangle of a copy; the file never takes part.
  WritePicture(Path("src.ppm"), 3);
  ASSERT_TRUE(Shell("cjpeg -quality 100 " + Path("src.ppm") + " > " + Path("src.jpg")));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=X " + Path("src.jpg")));
  const int32_t source = Open("src.jpg");
  ASSERT_NE(source, 0);
  timage& img = images[source];
  ASSERT_NE(img.exif, nullptr);
  ASSERT_EQ(AllocateMemory(img.optimview, int64_t(w) * h * 4, w * 4), 1);
  const std::vector<uint8_t> pixels = Pixels(source);
  for (int32_t y = 0; y < h; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, w * 4 - 1, img.optimview, &pixels[size_t(y) * w * 4]), 1);
  auto run = [&](int32_t image, int32_t operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    auto lock = PluginRunLock();
    plugininfo.image = image;
    plugininfo.operation = operation;
    plugininfo.x1 = x1, plugininfo.y1 = y1, plugininfo.x2 = x2, plugininfo.y2 = y2;
    runnernumber = filters[format]->number;
    runplugin(filters[format]->id);
    return plugininfo.status != 0;
  };
  {
    auto lock = PluginRunLock();
    ClearPluginParameters();
  }
  ASSERT_TRUE(run(source, plgopwebparams, 0, 0, 0, 0));
  ASSERT_EQ(plugininfo.paramcount, 4);
  plugininfo.params[0].values[0].i = 85;
  MemoryStream_Init();
  ASSERT_TRUE(run(source, plgopstreamwrite, 0, 0, w - 1, h - 1));
  std::vector<uint8_t> stream(static_cast<size_t>(MemoryStream_Size()));
  int32_t got = 0;
  MemoryStream_Seek(0);
  MemoryStream_Read(stream.data(), int32_t(stream.size()), &got);
  ASSERT_EQ(size_t(got), stream.size());
  // The same list through a file gives the same bytes.
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, "web.jpg");
  ASSERT_TRUE(run(source, plgopwrite, 0, 0, w - 1, h - 1));
  EXPECT_EQ(ReadBytes(Path("web.jpg")), stream);
  EXPECT_NE(Output("identify -verbose " + Path("web.jpg")).find("Quality: 85"), std::string::npos);
  ASSERT_TRUE(Shell("djpeg -dct float " + Path("web.jpg") + " > " + Path("ref.ppm")));
  const std::vector<uint8_t> want = PnmSamples(Path("ref.ppm"));
  ASSERT_EQ(want.size(), size_t(w) * h * 3);

  // Back into a larger copy at (4, 2): the rectangle gets the decoded
  // pixels, the rest of the copy is left as it was.
  const int32_t target = PrepareReadImage();
  ASSERT_NE(target, 0);
  timage& t = images[target];
  t.width = 50, t.height = 30;
  ASSERT_EQ(AllocateMemory(t.optimview, int64_t(t.width) * t.height * 4, t.width * 4), 1);
  const std::vector<uint8_t> fill(size_t(t.width) * t.height * 4, 0x77);
  for (int32_t y = 0; y < t.height; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, t.width * 4 - 1, t.optimview, fill.data()), 1);
  MemoryStream_Seek(0);
  // The record still names a file with EXIF: a stream read takes none.
  SetPluginText(plugininfo.filename, "src.jpg");
  ASSERT_TRUE(run(target, plgopstreamread, 4, 2, 4 + w - 1, 2 + h - 1));
  EXPECT_EQ(t.exif, nullptr);
  EXPECT_EQ(t.layercount, 0);
  EXPECT_EQ(t.width, 50);
  std::vector<uint8_t> copy(fill.size());
  for (int32_t y = 0; y < t.height; ++y)
    ASSERT_EQ(MemoryRowRead(0, y, t.width * 4 - 1, t.optimview, &copy[size_t(y) * t.width * 4]), 1);
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) {
      const uint8_t* p = &copy[(size_t(y) * t.width + x) * 4];
      const bool inside = x >= 4 && x < 4 + w && y >= 2 && y < 2 + h;
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t expect = !inside  ? 0x77
                               : c == 3 ? 0
                                        : want[(size_t(y - 2) * w + (x - 4)) * 3 + c];
        ASSERT_EQ(p[c], expect) << x << "," << y << " channel " << c;
      }
    }
  // Without a copy a stream read is refused and the image is left alone.
  DeallocateMemory(t.optimview);
  t.optimview = 0;
  MemoryStream_Seek(0);
  EXPECT_FALSE(run(target, plgopstreamread, 0, 0, w - 1, h - 1));
  MemoryStream_Done();
  DestroyImage(target);
  DestroyImage(source);
}

TEST(JpegIccChunks, JoinInSequenceOrderOrNotAtAll) {
  auto chunk = [](int32_t sequence, int32_t count, std::string body) {
    std::vector<uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    c.push_back(uint8_t(sequence));
    c.push_back(uint8_t(count));
    c.insert(c.end(), body.begin(), body.end());
    return c;
  };
  const std::vector<uint8_t> other = {'E', 'x', 'i', 'f', 0, 0};
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> chunks;
    const char* profile;  // nullptr: none
  } cases[] = {
      {"2, 1, 3", {chunk(2, 3, "bb"), other, chunk(1, 3, "a"), chunk(3, 3, "ccc")}, "abbccc"},
      {"one", {chunk(1, 1, "only")}, "only"},
      {"counts disagree", {chunk(1, 2, "a"), chunk(2, 3, "b")}, nullptr},
      {"duplicate", {chunk(1, 2, "a"), chunk(1, 2, "b")}, nullptr},
      {"gap", {chunk(1, 3, "a"), chunk(3, 3, "c")}, nullptr},
      {"sequence 0", {chunk(0, 1, "a")}, nullptr},
      {"empty", {chunk(1, 1, "")}, nullptr},
      {"none", {other}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<ticcchunk> list;
    for (const auto& b : c.chunks) list.push_back({b.data(), uint32_t(b.size())});
    uint8_t* out = nullptr;
    int64_t length = 0;
    const bool joined = JoinIccChunks(list.data(), int32_t(list.size()), &out, &length,
                                      [](int64_t n) { return std::malloc(size_t(n)); });
    ASSERT_EQ(joined, c.profile != nullptr) << c.what;
    if (joined) { EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), c.profile); }
    std::free(out);
  }
}

// The start of a three-component JPEG of side x side pixels up to its first
// scan, a little scan data and then a table the library refuses: the
// report's 527-byte file when progressive, else a sequential file that
// codes one component a scan.
std::vector<uint8_t> SeveralScansFile(bool progressive, int32_t side) {
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  f.insert(f.end(), 64, 1);
  const uint8_t hi = uint8_t(side >> 8), lo = uint8_t(side);
  f.insert(f.end(), {0xFF, uint8_t(progressive ? 0xC2 : 0xC0), 0, 17, 8, hi, lo, hi, lo, 3, 1, 0x11,
                     0, 2, 0x11, 0, 3, 0x11, 0});
  for (const uint8_t table : {0x00, 0x10}) {  // one code each, DC and AC
    f.insert(f.end(), {0xFF, 0xC4, 0, 20, table, 1});
    f.insert(f.end(), 15, 0);
    f.push_back(0);
  }
  if (progressive) f.insert(f.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
  else f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
  f.insert(f.end(), 356, 0);
  f.insert(f.end(), {0xFF, 0xC4, 0, 19, 0x11});  // 16 counts of 255 codes: no table
  f.insert(f.end(), 16, 0xFF);
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

TEST_F(JpegTest, AFileOfSeveralScansIsRefusedBeforeItsBufferPassesTheBudget) {
  const std::string bogus = "Bogus Huffman table definition";
  const struct {
    const char* what;
    bool progressive;
    int32_t side, budget;  // MB
    std::string text;
  } cases[] = {
      {"progressive 16000", true, 16000, 64,
       "Not enough memory to open the image: reading this JPEG takes 1465 MB at once, more than "
       "the memory budget of 64 MB."},
      {"one component a scan 16000", false, 16000, 512,
       "Not enough memory to open the image: reading this JPEG takes 1465 MB at once, more than "
       "the memory budget of 512 MB."},
      {"progressive 1000, budget 2 MB", true, 1000, 2,
       "Not enough memory to open the image: reading this JPEG takes 6 MB at once, more than the "
       "memory budget of 2 MB."},
      // Within the budget the library goes on and meets the damaged table.
      {"progressive 1000", true, 1000, 64, bogus},
      {"one component a scan 1000", false, 1000, 64, bogus},
  };
  for (const auto& c : cases) {
    SetMemoryBudget(c.budget);
    WriteBytes(Path("scans.jpg"), SeveralScansFile(c.progressive, c.side));
    if (c.progressive && c.side == 16000) { ASSERT_EQ(ReadBytes(Path("scans.jpg")).size(), 527u); }
    testing::tallocationprobe probe;
    probe.Start();
    EXPECT_EQ(Open("scans.jpg"), 0) << c.what;
    probe.Stop();
    ASSERT_FALSE(messagequeue.empty()) << c.what;
    EXPECT_EQ(messagequeue.back(), c.text) << c.what;
    if (c.text == bogus || !testing::tallocationprobe::Counts()) continue;
    EXPECT_LT(probe.Largest(), size_t(1) << 20) << c.what;
    EXPECT_LT(probe.Peak(), size_t(4) << 20) << c.what;
  }
}

}  // namespace
}  // namespace tobra
