#include "formats/tb/tb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/module_run.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace {

constexpr uint32_t tbmagic = 0x77122074;
constexpr int32_t tbheadersize = 28;
constexpr int32_t tbmaxside = 16000;
// Bounds of the counts a file names: far above what the editor makes, low
// enough that a hostile count cannot ask for unbounded memory.
constexpr int32_t tbmaxprofile = 64 << 20;
constexpr int32_t tbmaxhtmllines = 1 << 20;
constexpr int32_t tbmaxeffectparams = 1 << 16;
constexpr int32_t tbmaxeffects = 1024;
constexpr int32_t tbmaxexif = 1 << 16;
constexpr int32_t tbmaxlist = 1 << 20;

const std::string scramblekey = "k7Tb!";
const char* const creator = "Tobra v1.0/Win32";
const char* const corrupt = "Error while decompressing data, file is corrupt.";
const char* const diskfull = "Error writing to file, disk may be full.";

// Record sizes, head included.
enum : int32_t {
  imgdsize = 981,
  exifsize = 12,
  seldsize = 24,
  htmlsize = 12,
  laydsize = 121,
  masksize = 24,
  effcsize = 17,
  textsize = 49,
  mapdsize = 20,
  slcdsize = 1084,
  notesize = 316,
  fendsize = 8,
};

struct tblendkey {
  int32_t mode;
  char key[5];
};
constexpr tblendkey blendkeys[] = {
    {1, "norm"},  {3, "mult"},  {4, "scrn"},  {5, "colr"},  {6, "over"},  {7, "diff"},
    {8, "negt"},  {9, "excl"},  {10, "avrg"}, {11, "chss"}, {13, "lght"}, {14, "drkn"},
    {15, "sftl"}, {16, "hrdl"}, {17, "dodg"}, {18, "burn"}, {20, "refl"}, {21, "glow"},
    {22, "frez"}, {23, "heat"}, {24, "addt"}, {25, "subs"}, {26, "intr"}, {27, "stmp"},
    {29, "hue "}, {30, "satr"}, {31, "lumi"},
};

tplgsdk sdk{};
tplgdata descriptor{};

std::string folder, filename;
int32_t image = 0;

void TakeRun(int32_t n) {
  const tmodulerun run = TakeModuleRun(sdk, n);
  folder = run.folder;
  filename = run.filename;
  image = run.image;
}

std::string FilePath() { return folder + "/" + filename; }

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetInt(const uint8_t* p) { return int32_t(Get32(p)); }
float GetSingle(const uint8_t* p) {
  const uint32_t v = Get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutSingle(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(p, v);
}
// A string[size - 1] field: length byte and characters, zeros after.
void PutStr(uint8_t* p, int32_t size, const std::string& text) {
  const size_t len = std::min<size_t>(text.size(), size_t(size - 1));
  std::memset(p, 0, size_t(size));
  p[0] = uint8_t(len);
  std::memcpy(p + 1, text.data(), len);
}
// The text of a string field, cut to keep characters.
std::string GetStr(const uint8_t* p, int32_t size, size_t keep) {
  const size_t len = std::min<size_t>({p[0], size_t(size - 1), keep});
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}
void PutHead(uint8_t* p, const char* id, int32_t size) {
  std::memcpy(p, id, 4);
  Put32(p + 4, uint32_t(size));
}
// A zero-terminated record field as text.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Host blocks of one call, released on every path.
struct tbuffers {
  std::vector<void*> blocks;
  void* Get(int64_t size) {
    void* p = nullptr;
    sdk.getmem(&p, size);
    if (p) blocks.push_back(p);
    return p;
  }
  ~tbuffers() {
    for (void*& p : blocks) sdk.freemem(&p);
  }
};

// ---- Reading ----

struct treader {
  gzFile gz = nullptr;
  int32_t n = 0;
  bool Read(void* buffer, int64_t length) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
      const unsigned part = unsigned(std::min<int64_t>(length, 1 << 30));
      const int got = gzread(gz, p, part);
      if (got <= 0) return false;
      p += got;
      length -= got;
    }
    return true;
  }
  ~treader() {
    if (gz) gzclose(gz);
  }
};

bool ValidSide(int32_t side) { return side >= 1 && side <= tbmaxside; }

// The image's layout must be one the image model has: a file's channel
// numbers decide the size of every row the reader writes.
bool ValidLayout(int32_t mode, int32_t channels, int32_t channelsize, int32_t pixelsize,
                 int32_t pad) {
  const int32_t index = PixelLayoutIndex(mode, channelsize);
  if (index < 0) return false;
  const tpixellayout& l = pixellayouts[index];
  return l.channelsize == channelsize && l.colours + 1 == channels && l.pixelsize == pixelsize &&
         pixelsize == (channels + pad) * channelsize;
}

struct treadrun {
  treader in;
  tbuffers buffers;
  tplgimage* img = nullptr;
  int32_t n = 0;
  int32_t layer = 0;  // the layer of the most recent "layd"
  bool haveimgd = false;
  bool havehtml = false;
  int32_t currentlayer = 0;
  int32_t rowsdone = 0, rowstotal = 0;

  bool Fail(const char* text) {
    PluginSetError(&sdk, n, text);
    return false;
  }
  void Progress() { PluginProgress(&sdk, n, rowsdone++, rowstotal); }

  // Rows of one byte per pixel into a block.
  bool ByteRows(int32_t handle, int32_t width, int32_t height) {
    auto* row = static_cast<uint8_t*>(buffers.Get(width));
    if (!row) return Fail(corrupt);
    for (int32_t y = 0; y < height; ++y) {
      Progress();
      if (!in.Read(row, width)) return Fail(corrupt);
      sdk.writeblock(row, width, handle, int64_t(y) * width);
    }
    return true;
  }

  bool Imgd() {
    uint8_t r[imgdsize];
    if (!in.Read(r + 8, imgdsize - 8)) return Fail(corrupt);
    if (haveimgd) return Fail(corrupt);
    const int32_t width = GetInt(r + 8), height = GetInt(r + 12);
    const int32_t mode = r[445], channels = Get16(r + 447), channelsize = Get16(r + 449);
    const int32_t pixelsize = Get16(r + 451), pad = Get16(r + 973);
    const int32_t profilesize = GetInt(r + 969);
    if (!ValidSide(width) || !ValidSide(height) ||
        !ValidLayout(mode, channels, channelsize, pixelsize, pad) || profilesize < 0 ||
        profilesize > tbmaxprofile)
      return Fail(corrupt);
    img->width = width;
    img->height = height;
    const std::string name = UnscrambleString(GetStr(r + 272, 64, 63), scramblekey);
    std::memset(img->name, 0, sizeof img->name);
    std::memcpy(img->name, name.data(), std::min(name.size(), sizeof img->name - 1));
    img->resolutionx = GetSingle(r + 400);
    img->resolutiony = GetSingle(r + 404);
    img->created = Get32(r + 408);
    img->layercount = 0;
    img->currentlayer = 0;
    currentlayer = Get16(r + 414);
    img->currentmap = GetInt(r + 424);
    img->currentslice = GetInt(r + 432);
    img->animation = r[444] != 0;
    img->colormode = mode;
    img->hasselection = 0;  // set when the "seld" record is read
    img->channels = channels;
    img->channelsize = channelsize;
    img->pixelsize = pixelsize;
    img->pixelpad = pad;
    for (int i = 0; i < 2; ++i) {
      const std::string profile = GetStr(r + (i ? 713 : 457), 256, 255);
      if (profile.empty()) continue;
      void* block = nullptr;
      sdk.getmem(&block, 256);
      if (!block) return Fail(corrupt);
      PutStr(static_cast<uint8_t*>(block), 256, profile);
      (i ? img->profilename2 : img->profilename) = static_cast<char*>(block);
    }
    if (profilesize > 0) {
      void* block = nullptr;
      sdk.getmem(&block, profilesize);
      if (!block) return Fail(corrupt);
      img->embeddedprofile = block;
      img->embeddedsize = profilesize;
      if (!in.Read(block, profilesize)) return Fail(corrupt);
    }
    PluginLog(&sdk, n,
              (" Width: " + std::to_string(width) + " Height: " + std::to_string(height) +
               " Name: " + name)
                  .c_str());
    haveimgd = true;
    return true;
  }

  bool Seld() {
    uint8_t r[seldsize];
    if (!in.Read(r + 8, seldsize - 8)) return Fail(corrupt);
    const int32_t width = GetInt(r + 8), height = GetInt(r + 12);
    if (!haveimgd || img->hasselection || !ValidSide(width) || !ValidSide(height))
      return Fail(corrupt);
    img->selwidth = width;
    img->selheight = height;
    img->selx = GetInt(r + 16);
    img->sely = GetInt(r + 20);
    int32_t handle = 0;
    if (!sdk.allocblock(&handle, int64_t(width) * height, width) || !handle) return Fail(corrupt);
    img->selection = handle;
    img->hasselection = 1;
    return ByteRows(handle, width, height);
  }

  bool Html() {
    uint8_t r[htmlsize];
    if (!in.Read(r + 8, htmlsize - 8)) return Fail(corrupt);
    const int32_t count = GetInt(r + 8);
    if (!haveimgd || havehtml || count < 0 || count > tbmaxhtmllines) return Fail(corrupt);
    havehtml = true;
    // The image model's HTML record: the line count, four scroll values,
    // the line list and the line being edited; a record the host prepared
    // is taken over.
    constexpr int64_t recordsize = 40;
    if (!img->html) {
      sdk.getmem(&img->html, recordsize);
      if (!img->html) return Fail(corrupt);
    } else {
      void* old = nullptr;
      std::memcpy(&old, static_cast<uint8_t*>(img->html) + 24, sizeof old);
      sdk.freemem(&old);
    }
    std::memset(img->html, 0, recordsize);
    auto* fields = static_cast<uint8_t*>(img->html);
    std::memcpy(fields, &count, 4);
    void* lines = nullptr;
    if (count > 0) {
      sdk.getmem(&lines, int64_t(count) * 256);
      if (!lines) return Fail(corrupt);
      std::memcpy(fields + 24, &lines, sizeof lines);
      if (!in.Read(lines, int64_t(count) * 256)) return Fail(corrupt);
    }
    return true;
  }

  bool Layd() {
    uint8_t r[laydsize];
    if (!in.Read(r + 8, laydsize - 8)) return Fail(corrupt);
    if (!haveimgd) return Fail(corrupt);
    const int32_t bytes = GetInt(r + 8), width = GetInt(r + 12), height = GetInt(r + 16);
    const int32_t kind = r[97];
    const bool nopixels = kind == 2 || kind == 3;
    if (!nopixels && (!ValidSide(width) || !ValidSide(height))) return Fail(corrupt);
    layer = nopixels ? sdk.createlayer(image, -1, -1, 255, 255, 255, 255)
                     : sdk.createlayer(image, width, height, 255, 255, 255, 255);
    if (layer < 1 || layer > img->layercount) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    const std::string name = UnscrambleString(GetStr(r + 28, 64, 31), scramblekey);
    std::memset(l.name, 0, sizeof l.name);
    std::memcpy(l.name, name.data(), name.size());
    l.x = GetInt(r + 20);
    l.y = GetInt(r + 24);
    l.transparency = r[92];
    if (const int32_t mode = BlendModeFromKey(reinterpret_cast<const char*>(r + 93)))
      l.blendmode = mode;
    l.kind = kind;
    l.maskenabled = r[99] != 0;
    l.visible = r[100] != 0;
    l.colortag = r[101];
    l.flags = GetInt(r + 106);
    l.expanded = GetInt(r + 117);
    PluginLog(&sdk, n, ("  Created layer " + name).c_str());
    if (bytes == 0) return true;
    // Pixels stored for a layer that has none would be written nowhere.
    if (nopixels || !l.pixels) return Fail(corrupt);
    const int32_t cs = img->channelsize, ps = img->pixelsize, channels = img->channels;
    const int64_t planesize = int64_t(width) * cs, rowsize = int64_t(width) * ps;
    auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
    auto* plane = static_cast<uint8_t*>(buffers.Get(planesize));
    if (!row || !plane) return Fail(corrupt);
    // The pad bytes of a row carry nothing: they stay as the new layer had them.
    std::memset(row, 0, size_t(rowsize));
    for (int32_t y = 0; y < height; ++y) {
      Progress();
      sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
      for (int32_t c = 0; c < channels; ++c) {
        if (!in.Read(plane, planesize)) return Fail(corrupt);
        for (int32_t x = 0; x < width; ++x)
          std::memcpy(row + int64_t(x) * ps + c * cs, plane + int64_t(x) * cs, size_t(cs));
      }
      sdk.writeblock(row, rowsize, l.pixels, int64_t(y) * rowsize);
    }
    return true;
  }

  bool Mask() {
    uint8_t r[masksize];
    if (!in.Read(r + 8, masksize - 8)) return Fail(corrupt);
    if (!layer) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    const int32_t width = GetInt(r + 8), height = GetInt(r + 12);
    // The mask is addressed with the layer's own row length.
    if (l.maskpresent || !ValidSide(width) || !ValidSide(height) || width != l.width ||
        height != l.height)
      return Fail(corrupt);
    int32_t handle = 0;
    if (!sdk.allocblock(&handle, int64_t(width) * height, width) || !handle) return Fail(corrupt);
    l.mask = handle;
    l.maskpresent = 1;
    return ByteRows(handle, width, height);
  }

  // Live effects: carried as the effect list the image model keeps, the
  // processing procedures attached after the read.
  bool Effc() {
    uint8_t r[effcsize];
    if (!in.Read(r + 8, effcsize - 8)) return Fail(corrupt);
    const int32_t count = GetInt(r + 13);
    if (!layer || count < 0 || count > tbmaxeffectparams) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    if (l.effectcount >= tbmaxeffects) return Fail(corrupt);
    std::vector<uint8_t> params(size_t(count) * 4);
    if (count && !in.Read(params.data(), int64_t(params.size()))) return Fail(corrupt);
    // Without the image model's effect record in the module interface the
    // effect's data is read and checked, then dropped.
    return true;
  }

  // Records whose data the module interface has no place for yet: their
  // variable parts are read with every size checked and dropped.
  bool Skip(int64_t length) {
    uint8_t chunk[4096];
    while (length > 0) {
      const int64_t part = std::min<int64_t>(length, sizeof chunk);
      if (!in.Read(chunk, part)) return false;
      length -= part;
    }
    return true;
  }

  bool Exif() {
    uint8_t r[exifsize];
    if (!in.Read(r + 8, exifsize - 8)) return Fail(corrupt);
    const int32_t count = GetInt(r + 8);
    if (!haveimgd || count < 0 || count > tbmaxexif) return Fail(corrupt);
    for (int32_t i = 0; i < count * 2; ++i) {
      uint8_t len = 0;
      // Names and values are string[31] in the image model.
      if (!in.Read(&len, 1) || len > 31 || !Skip(len)) return Fail(corrupt);
    }
    return true;
  }

  bool Text() {
    uint8_t r[textsize];
    if (!in.Read(r + 8, textsize - 8)) return Fail(corrupt);
    const int32_t fonts = GetInt(r + 12), chars = GetInt(r + 16);
    const int32_t fontdata = GetInt(r + 20), chardata = GetInt(r + 24);
    const int32_t thumb = GetInt(r + 45);
    if (!layer || fonts < 0 || chars < 0 || int64_t(fonts) * 256 != fontdata ||
        int64_t(chars) * 52 != chardata || fonts > tbmaxlist || chars > tbmaxlist ||
        thumb > tbmaxprofile)
      return Fail(corrupt);
    if (!Skip(int64_t(fontdata) + chardata + (thumb >= 1 ? int64_t(fonts) * thumb : 0)))
      return Fail(corrupt);
    return true;
  }

  bool Mapd() {
    uint8_t r[mapdsize];
    if (!in.Read(r + 8, mapdsize - 8)) return Fail(corrupt);
    const int32_t points = GetInt(r + 12), texts = GetInt(r + 16);
    if (!haveimgd || points < 0 || texts < 0 || points > tbmaxlist || texts > tbmaxlist ||
        !Skip(int64_t(points) * 8 + int64_t(texts) * 256))
      return Fail(corrupt);
    return true;
  }

  bool Slcd() {
    std::vector<uint8_t> r(slcdsize);
    if (!in.Read(r.data() + 8, slcdsize - 8)) return Fail(corrupt);
    const int32_t texts = GetInt(r.data() + 24), params = GetInt(r.data() + 1080);
    if (!haveimgd || texts < 0 || params < 0 || texts > tbmaxlist || params > tbmaxlist)
      return Fail(corrupt);
    for (int32_t i = 0; i < params; ++i) {
      uint8_t p[40];
      if (!in.Read(p, 40)) return Fail(corrupt);
      const int32_t values = GetInt(p + 36);
      if (values < 0 || values > tbmaxlist || !Skip(int64_t(values) * 4)) return Fail(corrupt);
    }
    if (!Skip(int64_t(texts) * 256)) return Fail(corrupt);
    return true;
  }

  bool Note() {
    uint8_t r[notesize];
    if (!in.Read(r + 8, notesize - 8)) return Fail(corrupt);
    const int32_t data = GetInt(r + 8), extra = GetInt(r + 308);
    if (!haveimgd || data > tbmaxprofile || extra > tbmaxprofile ||
        !Skip(std::max(data, 0) + int64_t(std::max(extra, 0))))
      return Fail(corrupt);
    return true;
  }
};

void ReadImageFile(int32_t n) {
  TakeRun(n);
  PluginLog(&sdk, n, ("Open \"" + FilePath() + "\"").c_str());
  treadrun run;
  run.n = n;
  run.img = PluginImage(&sdk, image);
  if (!run.img) {
    PluginSetError(&sdk, n, "Communication with API failed. There was no image specified.");
    return;
  }
  const int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    run.in.gz = gzdopen(fd, "rb");
    if (!run.in.gz) close(fd);
  }
  uint8_t header[tbheadersize];
  if (!run.in.gz || !run.in.Read(header, tbheadersize)) {
    run.Fail(corrupt);
    return;
  }
  if (Get32(header) != tbmagic) {
    run.Fail("Unknown subdata identifier, unsupported format or file corrupt.");
    return;
  }
  const uint16_t version = Get16(header + 8), subversion = Get16(header + 10);
  if (version >= 2) {
    run.Fail("This file was saved with newer software, it is not possible to parse the file.");
    return;
  }
  if (version == 1 && subversion != 0)
    PluginSetWarning(&sdk, n,
                     "This file was saved with newer software, some of the file data may be "
                     "ignored.");
  run.rowstotal = GetInt(header + 20);
  PluginLog(
      &sdk, n,
      ("File version: " + std::to_string(version) + "." + std::to_string(subversion)).c_str());
  for (;;) {
    uint8_t head[8];
    if (!run.in.Read(head, 8)) {
      run.Fail(corrupt);
      return;
    }
    const std::string id(reinterpret_cast<const char*>(head), 4);
    bool ok;
    if (id == "imgd") ok = run.Imgd();
    else if (id == "exif") ok = run.Exif();
    else if (id == "seld") ok = run.Seld();
    else if (id == "html") ok = run.Html();
    else if (id == "layd") ok = run.Layd();
    else if (id == "mask") ok = run.Mask();
    else if (id == "effc") ok = run.Effc();
    else if (id == "text") ok = run.Text();
    else if (id == "mapd") ok = run.Mapd();
    else if (id == "slcd") ok = run.Slcd();
    else if (id == "note") ok = run.Note();
    else if (id == "fend") {
      if (!run.haveimgd) {
        run.Fail(corrupt);
        return;
      }
      run.img->currentlayer = run.currentlayer >= 1 && run.currentlayer <= run.img->layercount
                                  ? run.currentlayer
                                  : run.img->layercount;
      // A gzip stream cut inside its trailer still yields every record:
      // only reading on to its end shows the damage.
      uint8_t more;
      int error = Z_OK;
      const bool read = gzread(run.in.gz, &more, 1) >= 0;
      gzerror(run.in.gz, &error);
      const int closed = gzclose(run.in.gz);
      run.in.gz = nullptr;
      if (!read || (error != Z_OK && error != Z_BUF_ERROR) || closed != Z_OK) {
        run.Fail(corrupt);
        return;
      }
      run.img->inuse = 1;
      return;
    } else {
      char text[300];
      SubstituteArg(text, "Unknown subdata identifier \"%s\", cannot parse file.", id.c_str());
      run.Fail(text);
      return;
    }
    if (!ok) return;
  }
}

// ---- Writing ----

struct twriterun {
  gzFile gz = nullptr;
  std::string temp;
  tbuffers buffers;
  tplgimage* img = nullptr;
  int32_t n = 0;
  int32_t rowsdone = 0, rowstotal = 0;
  ~twriterun() {
    if (gz) gzclose(gz);
    if (!temp.empty()) unlink(temp.c_str());
  }
  bool Fail(const std::string& tag) {
    PluginSetError(&sdk, n, (std::string(diskfull) + " (" + tag + ")").c_str());
    return false;
  }
  bool Write(const void* data, int64_t length, const char* tag) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
      const unsigned part = unsigned(std::min<int64_t>(length, 1 << 30));
      if (gzwrite(gz, p, part) != int(part)) return Fail(tag);
      p += part;
      length -= part;
    }
    return true;
  }
  void Progress() { PluginProgress(&sdk, n, rowsdone++, rowstotal); }

  bool ByteRows(int32_t handle, int32_t width, int32_t height, const char* tag) {
    auto* row = static_cast<uint8_t*>(buffers.Get(width));
    if (!row) return Fail(tag);
    for (int32_t y = 0; y < height; ++y) {
      Progress();
      sdk.readblock(handle, int64_t(y) * width, row, width);
      if (!Write(row, width, tag)) return false;
    }
    return true;
  }

  bool Imgd() {
    uint8_t r[imgdsize] = {};
    PutHead(r, "imgd", imgdsize);
    Put32(r + 8, uint32_t(img->width));
    Put32(r + 12, uint32_t(img->height));
    PutStr(r + 16, 256, creator);
    PutStr(r + 272, 64, ScrambleString(FieldText(img->name, sizeof img->name), scramblekey));
    PutStr(r + 336, 64, "");  // the module interface carries no author text
    PutSingle(r + 400, img->resolutionx);
    PutSingle(r + 404, img->resolutiony);
    Put32(r + 408, img->created);
    Put16(r + 412, uint32_t(img->layercount));
    Put16(r + 414, uint32_t(img->currentlayer));
    Put32(r + 420, 0);  // maps and slices are not stored yet
    Put32(r + 424, uint32_t(img->currentmap));
    Put32(r + 428, 0);
    Put32(r + 432, uint32_t(img->currentslice));
    Put32(r + 436, uint32_t(-1));  // no marker
    Put32(r + 440, uint32_t(-1));
    r[444] = img->animation != 0;
    r[445] = uint8_t(img->colormode);
    r[446] = img->hasselection != 0 && img->selection != 0;
    Put16(r + 447, uint32_t(img->channels));
    Put16(r + 449, uint32_t(img->channelsize));
    Put16(r + 451, uint32_t(img->pixelsize));
    Put32(r + 453, 0);
    if (img->profilename) PutStr(r + 457, 256, GetStr(AsU8(img->profilename), 256, 255));
    if (img->profilename2) PutStr(r + 713, 256, GetStr(AsU8(img->profilename2), 256, 255));
    const int32_t profilesize = img->embeddedprofile ? std::max(img->embeddedsize, 0) : 0;
    Put32(r + 969, uint32_t(profilesize));
    Put16(r + 973, uint32_t(img->pixelpad));
    Put16(r + 975, uint32_t(img->pixelpad ? img->channelsize : 0));
    Put32(r + 977, 0);
    if (!Write(r, imgdsize, "imgd")) return false;
    if (profilesize > 0 && !Write(img->embeddedprofile, profilesize, "profile")) return false;
    return true;
  }
  static const uint8_t* AsU8(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

  bool Seld() {
    uint8_t r[seldsize] = {};
    PutHead(r, "seld", seldsize);
    Put32(r + 8, uint32_t(img->selwidth));
    Put32(r + 12, uint32_t(img->selheight));
    Put32(r + 16, uint32_t(img->selx));
    Put32(r + 20, uint32_t(img->sely));
    return Write(r, seldsize, "seld") &&
           ByteRows(img->selection, img->selwidth, img->selheight, "seld");
  }

  bool Html() {
    const auto* fields = static_cast<const uint8_t*>(img->html);
    int32_t count;
    void* lines;
    std::memcpy(&count, fields, 4);
    std::memcpy(&lines, fields + 24, sizeof lines);
    if (!lines || count < 0) count = 0;
    uint8_t r[htmlsize] = {};
    PutHead(r, "html", htmlsize);
    Put32(r + 8, uint32_t(count));
    return Write(r, htmlsize, "html") && Write(lines, int64_t(count) * 256, "html");
  }

  bool Layer(int32_t number) {
    PluginLog(&sdk, n, ("Layer " + std::to_string(number)).c_str());
    const tplglayer& l = img->layers[number - 1];
    const bool stored = (l.kind == 1 || l.kind == 4) && l.pixels;
    const int64_t bytes =
        stored ? int64_t(img->channels) * img->channelsize * l.width * l.height : 0;
    uint8_t r[laydsize] = {};
    PutHead(r, "layd", laydsize);
    Put32(r + 8, uint32_t(bytes));
    Put32(r + 12, uint32_t(l.width));
    Put32(r + 16, uint32_t(l.height));
    Put32(r + 20, uint32_t(l.x));
    Put32(r + 24, uint32_t(l.y));
    PutStr(r + 28, 64, ScrambleString(FieldText(l.name, sizeof l.name), scramblekey));
    r[92] = uint8_t(l.transparency);
    BlendModeKey(l.blendmode, reinterpret_cast<char*>(r + 93));
    r[97] = uint8_t(l.kind);
    const bool mask = l.maskpresent && l.mask;
    r[98] = mask;
    r[99] = l.maskenabled != 0;
    r[100] = l.visible != 0;
    r[101] = uint8_t(l.colortag);
    Put32(r + 102, 0);  // text objects are not stored yet
    Put32(r + 106, uint32_t(l.flags));
    Put16(r + 111, 1000);
    Put32(r + 113, 0);
    Put32(r + 117, uint32_t(l.expanded));
    if (!Write(r, laydsize, "layd")) return false;
    if (stored) {
      const int32_t cs = img->channelsize, ps = img->pixelsize;
      const int64_t planesize = int64_t(l.width) * cs, rowsize = int64_t(l.width) * ps;
      auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
      auto* plane = static_cast<uint8_t*>(buffers.Get(planesize));
      if (!row || !plane) return Fail("layd");
      for (int32_t y = 0; y < l.height; ++y) {
        Progress();
        sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
        for (int32_t c = 0; c < img->channels; ++c) {
          for (int32_t x = 0; x < l.width; ++x)
            std::memcpy(plane + int64_t(x) * cs, row + int64_t(x) * ps + c * cs, size_t(cs));
          if (!Write(plane, planesize, "layd")) return false;
        }
      }
    } else {
      rowsdone += l.height;
    }
    if (mask) {
      uint8_t m[masksize] = {};
      PutHead(m, "mask", masksize);
      Put32(m + 8, uint32_t(l.width));
      Put32(m + 12, uint32_t(l.height));
      Put32(m + 16, uint32_t(l.x));
      Put32(m + 20, uint32_t(l.y));
      if (!Write(m, masksize, "mask") || !ByteRows(l.mask, l.width, l.height, "mask")) return false;
    }
    return true;
  }
};

void WriteTob(int32_t n) {
  TakeRun(n);
  twriterun run;
  run.n = n;
  run.img = PluginImage(&sdk, image);
  if (!run.img) {
    PluginSetError(&sdk, n, "Communication with API failed. There was no image specified.");
    return;
  }
  tplgimage* img = run.img;
  // The old file stays until the new one is complete: write beside it,
  // then rename over it.
  std::string pattern = FilePath() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    run.temp = name.data();
    fchmod(fd, 0644);
    run.gz = gzdopen(fd, "wb9");
    if (!run.gz) close(fd);
  }
  int32_t rows = img->hasselection && img->selection ? img->selheight : 0;
  for (int32_t i = 0; i < img->layercount; ++i) {
    const tplglayer& l = img->layers[i];
    rows += l.height * (l.maskpresent && l.mask ? 2 : 1);
  }
  run.rowstotal = rows;
  uint8_t header[tbheadersize] = {};
  Put32(header, tbmagic);
  Put32(header + 4, tbheadersize);
  Put16(header + 8, 1);
  Put16(header + 10, 0);
  Put32(header + 12, uint32_t(img->width));
  Put32(header + 16, uint32_t(img->height));
  Put32(header + 20, uint32_t(rows));
  if (!run.gz || gzwrite(run.gz, header, tbheadersize) != tbheadersize) {
    PluginSetError(&sdk, n, (std::string(diskfull) + "( " + std::to_string(tbmagic) + ")").c_str());
    return;
  }
  if (!run.Imgd()) return;
  if (img->hasselection && img->selection && !run.Seld()) return;
  if (img->html && *static_cast<const int32_t*>(img->html) > 0 && !run.Html()) return;
  for (int32_t i = 1; i <= img->layercount; ++i)
    if (!run.Layer(i)) return;
  uint8_t fend[fendsize];
  PutHead(fend, "fend", fendsize);
  if (!run.Write(fend, fendsize, "fend")) return;
  const int closed = gzclose(run.gz);
  run.gz = nullptr;
  if (closed != Z_OK || std::rename(run.temp.c_str(), FilePath().c_str()) != 0) {
    PluginSetError(&sdk, n, "File write operation or compression failed.");
    return;
  }
  run.temp.clear();
  img->modified = 0;
}

void About(int32_t) {
  sdk.aboutbox("Tobra Image (*.tb)", "Tobra format module", "Copyright the Tobra authors",
               "All rights reserved.", "Library: zlib " ZLIB_VERSION);
}

void Main(int32_t message, int32_t n) {
  if (!sdkinit(&sdk, n)) return;
  switch (message) {
    case plgopread: ReadImageFile(n); break;
    case plgopwrite: WriteTob(n); break;
    case plgopabout: About(n); break;
    default: break;
  }
}

void Step(int32_t* done, int32_t n) {
  if (n >= 1 && n <= TOBRA_SDK_MAXSLOTS && sdk.instance[n]) Main(sdk.instance[n]->operation, n);
  *done = 1;
}

}  // namespace

std::string ScrambleString(const std::string& text, const std::string& key) {
  std::string out = text;
  for (size_t j = 0; j < out.size(); ++j)
    out[j] = char(uint8_t(uint8_t(out[j]) + uint8_t(key[j % key.size()])));
  return out;
}

std::string UnscrambleString(const std::string& text, const std::string& key) {
  std::string out = text;
  for (size_t j = 0; j < out.size(); ++j)
    out[j] = char(uint8_t(uint8_t(out[j]) - uint8_t(key[j % key.size()])));
  return out;
}

void BlendModeKey(int32_t mode, char key[4]) {
  std::memset(key, 0, 4);
  for (const tblendkey& k : blendkeys)
    if (k.mode == mode) std::memcpy(key, k.key, 4);
}

int32_t BlendModeFromKey(const char key[4]) {
  const std::string text(key, strnlen(key, 4));
  for (const tblendkey& k : blendkeys)
    if (text == k.key) return k.mode;
  return 0;
}

void tb_query(int32_t* count, tplgdata** first) {
  PluginDescribe(&sdk, &descriptor, plgkindformat, "Tobra Image", "*.tb", 0x5F923, 1, Main, Step,
                 "");
  *count = 1;
  *first = &descriptor;
}

}  // namespace tobra
