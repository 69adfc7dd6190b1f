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
constexpr int32_t tbmaxfonts = 1 << 16;
constexpr int32_t tbmaxtexts = 1 << 16;
constexpr int32_t tbmaxrecords = 1 << 20;  // maps, slices or notes

const std::string scramblekey = "k7Tb!";
const char* const creator = "Tobra v1.0/Win32";
const char* const corrupt = "Error while decompressing data, file is corrupt.";
// Profile states that need no colour transform.
constexpr int32_t profilestatenone = 0;
constexpr int32_t profilestatesame = 3;  // image and monitor profiles equal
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
// A zero-terminated record field as text, and back (cut to fit, zeros after).
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}
void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A row's planes (channels planes of width values of cs bytes each) and its
// interleaved pixels (ps bytes a pixel, value c at c x cs), both ways.
template <int cs>
void PlanesToPixels(const uint8_t* planes, uint8_t* row, int32_t width, int32_t channels,
                    int32_t ps) {
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* src = planes + int64_t(c) * width * cs;
    uint8_t* dst = row + c * cs;
    for (int32_t x = 0; x < width; ++x) std::memcpy(dst + int64_t(x) * ps, src + x * cs, cs);
  }
}
template <int cs>
void PixelsToPlanes(const uint8_t* row, uint8_t* planes, int32_t width, int32_t channels,
                    int32_t ps) {
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* src = row + c * cs;
    uint8_t* dst = planes + int64_t(c) * width * cs;
    for (int32_t x = 0; x < width; ++x) std::memcpy(dst + x * cs, src + int64_t(x) * ps, cs);
  }
}
void ToPixels(const uint8_t* planes, uint8_t* row, int32_t width, int32_t channels, int32_t cs,
              int32_t ps) {
  if (cs == 1 && channels == 4 && ps == 4) {
    // The common 8-bit RGB and Lab case, in one pass.
    const uint8_t *p0 = planes, *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
    for (int32_t x = 0; x < width; ++x) {
      row[4 * x] = p0[x];
      row[4 * x + 1] = p1[x];
      row[4 * x + 2] = p2[x];
      row[4 * x + 3] = p3[x];
    }
  } else if (cs == 1) {
    PlanesToPixels<1>(planes, row, width, channels, ps);
  } else if (cs == 2) {
    PlanesToPixels<2>(planes, row, width, channels, ps);
  } else {
    PlanesToPixels<4>(planes, row, width, channels, ps);
  }
}
void ToPlanes(const uint8_t* row, uint8_t* planes, int32_t width, int32_t channels, int32_t cs,
              int32_t ps) {
  if (cs == 1 && channels == 4 && ps == 4) {
    uint8_t *p0 = planes, *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
    for (int32_t x = 0; x < width; ++x) {
      p0[x] = row[4 * x];
      p1[x] = row[4 * x + 1];
      p2[x] = row[4 * x + 2];
      p3[x] = row[4 * x + 3];
    }
  } else if (cs == 1) {
    PixelsToPlanes<1>(row, planes, width, channels, ps);
  } else if (cs == 2) {
    PixelsToPlanes<2>(row, planes, width, channels, ps);
  } else {
    PixelsToPlanes<4>(row, planes, width, channels, ps);
  }
}

// The gz layer's buffer: large enough that a row costs few passes through
// zlib (its default is 8 kB).
constexpr unsigned gzbuffersize = 1 << 18;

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
    SetField(img->name, sizeof img->name, name);
    const std::string author = UnscrambleString(GetStr(r + 336, 64, 31), scramblekey);
    SetField(img->author, sizeof img->author, author);
    img->resolutionx = GetSingle(r + 400);
    img->resolutiony = GetSingle(r + 404);
    img->created = Get32(r + 408);
    img->layercount = 0;
    img->currentlayer = 0;
    currentlayer = Get16(r + 414);
    img->currentmap = GetInt(r + 424);
    img->currentslice = GetInt(r + 432);
    img->markerx = GetInt(r + 436);
    img->markery = GetInt(r + 440);
    img->animation = r[444] != 0;
    img->colormode = mode;
    img->hasselection = 0;  // set when the "seld" record is read
    img->channels = channels;
    img->channelsize = channelsize;
    img->pixelsize = pixelsize;
    img->pixelpad = pad;
    // States 1 and 2 send rows through a transform that only the colour
    // management makes when it assigns the profile; until then none.
    const int32_t state = GetInt(r + 453);
    img->cmsmode = state == profilestatesame ? state : profilestatenone;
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
               " Name: " + name + " Author: " + author)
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
    SetField(l.name, sizeof l.name, name);
    l.x = GetInt(r + 20);
    l.y = GetInt(r + 24);
    l.transparency = r[92];
    if (const int32_t mode = BlendModeFromKey(reinterpret_cast<const char*>(r + 93)))
      l.blendmode = mode;
    l.kind = kind;
    l.maskenabled = r[99] != 0;
    l.visible = r[100] != 0;
    l.colortag = r[101];
    l.textobjectsize = std::max(GetInt(r + 102), 0);
    l.flags = GetInt(r + 106);
    l.expanded = GetInt(r + 117);
    PluginLog(&sdk, n, ("  Created layer " + name).c_str());
    if (bytes == 0) return true;
    // Pixels stored for a layer that has none would be written nowhere.
    if (nopixels || !l.pixels) return Fail(corrupt);
    const int32_t cs = img->channelsize, ps = img->pixelsize, channels = img->channels;
    const int64_t planesize = int64_t(width) * cs, rowsize = int64_t(width) * ps;
    auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
    auto* planes = static_cast<uint8_t*>(buffers.Get(planesize * channels));
    if (!row || !planes) return Fail(corrupt);
    std::memset(row, 0, size_t(rowsize));
    for (int32_t y = 0; y < height; ++y) {
      Progress();
      // The pad bytes of a row carry nothing: they stay as the new layer had them.
      if (img->pixelpad) sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
      if (!in.Read(planes, planesize * channels)) return Fail(corrupt);
      ToPixels(planes, row, width, channels, cs, ps);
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

  // A list of records grown by one: capacity doubles, so a file of many
  // records costs no quadratic copying; new records are zero.
  template <typename T>
  T* Append(T*& list, int32_t count, int32_t& capacity) {
    if (count >= capacity) {
      const int32_t grown = std::max(8, capacity * 2);
      void* block = nullptr;
      sdk.getmem(&block, int64_t(grown) * int64_t(sizeof(T)));
      if (!block) return nullptr;
      if (list && count > 0) std::memcpy(block, list, size_t(count) * sizeof(T));
      void* old = list;
      list = static_cast<T*>(block);
      sdk.freemem(&old);
      capacity = grown;
    }
    std::memset(static_cast<void*>(&list[count]), 0, sizeof(T));
    return &list[count];
  }
  int32_t effectcapacity = 0, mapcapacity = 0, slicecapacity = 0, notecapacity = 0;

  // A zero-filled host block of count records, nil when it cannot be had.
  template <typename T>
  bool Alloc(T*& block, int64_t count) {
    block = nullptr;
    if (count <= 0) return true;
    void* p = nullptr;
    sdk.getmem(&p, count * int64_t(sizeof(T)));
    if (!p) return false;
    std::memset(p, 0, size_t(count) * sizeof(T));
    block = static_cast<T*>(p);
    return true;
  }

  // One string[255] field of 256 bytes.
  bool Text255(tplgstring& field) {
    uint8_t b[256];
    if (!in.Read(b, 256)) return false;
    field.length = b[0];
    std::memcpy(field.text, b + 1, 255);
    return true;
  }

  // Live effects: the effect list of the layer; the host attaches the
  // processing procedures after the read.
  bool Effc() {
    uint8_t r[effcsize];
    if (!in.Read(r + 8, effcsize - 8)) return Fail(corrupt);
    const int32_t count = GetInt(r + 13);
    if (!layer || count < 0 || count > tbmaxeffectparams) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    if (l.effectcount >= tbmaxeffects) return Fail(corrupt);
    if (l.effectcount == 0) effectcapacity = 0;
    auto* effects = static_cast<tplgliveeffect*>(l.effects);
    tplgliveeffect* e = Append(effects, l.effectcount, effectcapacity);
    l.effects = effects;
    if (!e) return Fail(corrupt);
    ++l.effectcount;
    e->kind = GetInt(r + 8);
    e->enabled = r[12] != 0;
    if (count == 0) return true;
    uint8_t* params = nullptr;
    if (!Alloc(params, int64_t(count) * 4)) return Fail(corrupt);
    e->parameters = params;
    e->parametercount = count;
    return in.Read(params, int64_t(count) * 4) || Fail(corrupt);
  }

  bool Exif() {
    uint8_t r[exifsize];
    if (!in.Read(r + 8, exifsize - 8)) return Fail(corrupt);
    const int32_t count = GetInt(r + 8);
    if (!haveimgd || img->exif || count < 0 || count > tbmaxexif) return Fail(corrupt);
    tplgexif* exif = nullptr;
    if (!Alloc(exif, 1)) return Fail(corrupt);
    img->exif = exif;
    if (!Alloc(exif->tags, count)) return Fail(corrupt);
    exif->count = count;
    for (int32_t i = 0; i < count; ++i) {
      tplgexiftag& tag = exif->tags[i];
      tag.kind = exifkindtext;
      // Names and values are string[31] in the image model.
      for (tplgstring31* field : {&tag.name, &tag.value.text}) {
        uint8_t len = 0;
        if (!in.Read(&len, 1) || len > 31 || !in.Read(field->text, len)) return Fail(corrupt);
        field->length = len;
      }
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
        int64_t(chars) * 52 != chardata || fonts > tbmaxfonts || chars > tbmaxlist ||
        (thumb >= 1 && int64_t(fonts) * thumb > tbmaxprofile))
      return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    if (l.textobject) return Fail(corrupt);
    tplgtextdata* t = nullptr;
    if (!Alloc(t, 1)) return Fail(corrupt);
    l.textobject = t;
    // The header is kept whole whatever size the layer names.
    l.textobjectsize = std::max(l.textobjectsize, 52);
    t->version = Get32(r + 8);
    for (int k = 0; k < 4; ++k) t->area[k] = GetInt(r + 28 + 4 * k);
    t->dynamic = r[44];
    t->thumbnailsize = thumb;
    if (!Alloc(t->fonts, fonts) || !Alloc(t->characters, chars)) return Fail(corrupt);
    t->fontcount = fonts;
    t->charcount = chars;
    t->fontdatasize = fontdata;
    t->chardatasize = chardata;
    for (int32_t k = 0; k < fonts; ++k) {
      uint8_t b[256];
      if (!in.Read(b, 256)) return Fail(corrupt);
      tplgfontobj& f = t->fonts[k];
      std::memcpy(f.family, b, 128);
      f.family[0] = std::min<uint8_t>(b[0], 127);
      std::memcpy(f.style, b + 128, 64);
      f.style[0] = std::min<uint8_t>(b[128], 63);
      f.stylenumber = GetInt(b + 192);
      f.size = GetInt(b + 196);
      // The two references of the program that wrote the file mean nothing.
      std::memcpy(f.reserved, b + 208, 48);
    }
    for (int32_t k = 0; k < chars; ++k) {
      uint8_t b[52];
      if (!in.Read(b, 52)) return Fail(corrupt);
      tplgtextobj& c = t->characters[k];
      c.character = Get16(b);
      std::memcpy(c.colour, b + 2, 4);
      c.kerning = int16_t(Get16(b + 6));
      c.leading = int16_t(Get16(b + 8));
      c.baseline = int16_t(Get16(b + 10));
      c.font = Get16(b + 12);
      c.width = Get16(b + 14);
      c.height = Get16(b + 16);
      c.reserved = Get16(b + 18);
      c.bearingx = GetSingle(b + 20);
      c.bearingy = GetSingle(b + 24);
      c.advancex = GetSingle(b + 28);
      c.advancey = GetSingle(b + 32);
      c.angle = GetSingle(b + 36);
      c.linewidth = Get16(b + 40);
      c.lineheight = Get16(b + 42);
      c.left = int16_t(Get16(b + 44));
      c.top = int16_t(Get16(b + 46));
      c.right = int16_t(Get16(b + 48));
      c.bottom = int16_t(Get16(b + 50));
    }
    for (int32_t k = 0; k < fonts && thumb >= 1; ++k) {
      if (!Alloc(t->fonts[k].thumbnail, thumb) || !in.Read(t->fonts[k].thumbnail, thumb))
        return Fail(corrupt);
    }
    return true;
  }

  bool Mapd() {
    uint8_t r[mapdsize];
    if (!in.Read(r + 8, mapdsize - 8)) return Fail(corrupt);
    const int32_t points = GetInt(r + 12), texts = GetInt(r + 16);
    if (!haveimgd || points < 0 || texts < 0 || points > tbmaxlist || texts > tbmaxtexts ||
        img->mapcount >= tbmaxrecords)
      return Fail(corrupt);
    auto* maps = static_cast<tplgmap*>(img->maps);
    tplgmap* m = Append(maps, img->mapcount, mapcapacity);
    img->maps = maps;
    if (!m) return Fail(corrupt);
    ++img->mapcount;
    m->kind = GetInt(r + 8);
    if (!Alloc(m->points, points) || !Alloc(m->properties, texts)) return Fail(corrupt);
    m->pointcount = points;
    m->propertycount = texts;
    for (int32_t k = 0; k < points; ++k) {
      uint8_t b[8];
      if (!in.Read(b, 8)) return Fail(corrupt);
      m->points[k] = {GetInt(b), GetInt(b + 4)};
    }
    for (int32_t k = 0; k < texts; ++k)
      if (!Text255(m->properties[k])) return Fail(corrupt);
    return true;
  }

  bool Slcd() {
    uint8_t r[slcdsize];
    if (!in.Read(r + 8, slcdsize - 8)) return Fail(corrupt);
    const int32_t texts = GetInt(r + 24), params = GetInt(r + 1080);
    // The options are kept in a parameter store of the web export's size.
    if (!haveimgd || texts < 0 || params < 0 || texts > tbmaxtexts || params > TOBRA_MAXPARAMS ||
        img->slicecount >= tbmaxrecords)
      return Fail(corrupt);
    auto* slices = static_cast<tplgslice*>(img->slices);
    tplgslice* s = Append(slices, img->slicecount, slicecapacity);
    img->slices = slices;
    if (!s) return Fail(corrupt);
    ++img->slicecount;
    s->x1 = GetInt(r + 8), s->y1 = GetInt(r + 12), s->x2 = GetInt(r + 16), s->y2 = GetInt(r + 20);
    s->value = GetInt(r + 28);
    tplgoptimize& o = s->settings;
    o.colors = GetInt(r + 32);
    o.transparentindex = GetInt(r + 36);
    for (int k = 0; k < 256; ++k) {
      std::memcpy(o.colortable[k], r + 40 + 4 * k, 3);
      o.colortable[k][3] = 0;
    }
    o.palettesize = Get16(r + 1064);
    o.palettekind = Get16(r + 1066);
    o.dithermethod = Get16(r + 1068);
    o.transparency = Get16(r + 1070);
    o.mattecolor = GetInt(r + 1072);
    o.ditheramount = Get16(r + 1076);
    o.webformat = Get16(r + 1078);
    if (params > 0) {
      if (!Alloc(o.params, TOBRA_MAXPARAMS)) return Fail(corrupt);
      o.paramcount = params;
    }
    for (int32_t i = 0; i < params; ++i) {
      uint8_t b[40];
      if (!in.Read(b, 40)) return Fail(corrupt);
      const int32_t values = GetInt(b + 36);
      if (values < 0 || values > TOBRA_MAXVALUES) return Fail(corrupt);
      tparameter& p = o.params[i];
      p.caption.length = std::min<uint8_t>(b[0], 31);
      std::memcpy(p.caption.text, b + 1, 31);
      p.kind = GetInt(b + 32);
      if (!Alloc(p.values, TOBRA_MAXVALUES)) return Fail(corrupt);
      p.count = values;
      for (int32_t v = 0; v < values; ++v) {
        uint8_t value[4];
        if (!in.Read(value, 4)) return Fail(corrupt);
        p.values[v].u = Get32(value);
      }
      // A menu's second value was the writing program's menu handle.
      if (p.kind == paramkindmenu && values >= 2) p.values[1].cell = 0;
    }
    if (!Alloc(s->texts, texts)) return Fail(corrupt);
    s->textcount = texts;
    for (int32_t k = 0; k < texts; ++k)
      if (!Text255(s->texts[k])) return Fail(corrupt);
    return true;
  }

  bool Note() {
    uint8_t r[notesize];
    if (!in.Read(r + 8, notesize - 8)) return Fail(corrupt);
    const int32_t data = GetInt(r + 8), extra = GetInt(r + 308);
    if (!haveimgd || data > tbmaxprofile || extra > tbmaxprofile || img->notecount >= tbmaxrecords)
      return Fail(corrupt);
    auto* notes = static_cast<tplgnote*>(img->notes);
    tplgnote* note = Append(notes, img->notecount, notecapacity);
    img->notes = notes;
    if (!note) return Fail(corrupt);
    ++img->notecount;
    note->open = GetInt(r + 12);
    note->x1 = GetInt(r + 16), note->y1 = GetInt(r + 20);
    note->x2 = GetInt(r + 24), note->y2 = GetInt(r + 28);
    std::memcpy(note->colour, r + 32, 4);
    const std::string author = UnscrambleString(GetStr(r + 36, 256, 255), scramblekey);
    PutStr(&note->author.length, 256, author);
    PutStr(note->shorttext, 16, UnscrambleString(GetStr(r + 292, 16, 15), scramblekey));
    note->value = GetInt(r + 312);
    if (data >= 1) {
      if (!Alloc(note->text, data)) return Fail(corrupt);
      note->textlength = data;
      if (!in.Read(note->text, data)) return Fail(corrupt);
    }
    if (extra >= 1) {
      uint8_t* block = nullptr;
      if (!Alloc(block, extra)) return Fail(corrupt);
      note->extra = block;
      note->extrasize = extra;
      if (!in.Read(block, extra)) return Fail(corrupt);
    }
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
    else gzbuffer(run.in.gz, gzbuffersize);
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
    PutStr(r + 336, 64, ScrambleString(FieldText(img->author, sizeof img->author), scramblekey));
    PutSingle(r + 400, img->resolutionx);
    PutSingle(r + 404, img->resolutiony);
    Put32(r + 408, img->created);
    Put16(r + 412, uint32_t(img->layercount));
    Put16(r + 414, uint32_t(img->currentlayer));
    Put32(r + 420, uint32_t(MapCount()));
    Put32(r + 424, uint32_t(img->currentmap));
    Put32(r + 428, uint32_t(SliceCount()));
    Put32(r + 432, uint32_t(img->currentslice));
    Put32(r + 436, uint32_t(img->markerx));
    Put32(r + 440, uint32_t(img->markery));
    r[444] = img->animation != 0;
    r[445] = uint8_t(img->colormode);
    r[446] = img->hasselection != 0 && img->selection != 0;
    Put16(r + 447, uint32_t(img->channels));
    Put16(r + 449, uint32_t(img->channelsize));
    Put16(r + 451, uint32_t(img->pixelsize));
    Put32(r + 453, uint32_t(img->cmsmode));
    if (img->profilename) PutStr(r + 457, 256, GetStr(AsU8(img->profilename), 256, 255));
    if (img->profilename2) PutStr(r + 713, 256, GetStr(AsU8(img->profilename2), 256, 255));
    const int32_t profilesize = img->embeddedprofile ? std::max(img->embeddedsize, 0) : 0;
    Put32(r + 969, uint32_t(profilesize));
    Put16(r + 973, uint32_t(img->pixelpad));
    Put16(r + 975, uint32_t(img->pixelpad ? img->channelsize : 0));
    Put32(r + 977, uint32_t(NoteCount()));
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
    const bool stored = (l.kind == layerraster || l.kind == layertext) && l.pixels;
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
    const auto* text = static_cast<const tplgtextdata*>(l.textobject);
    // A layer with a text object names at least the stored header's size.
    Put32(r + 102, uint32_t(text ? std::max(l.textobjectsize, 52) : l.textobjectsize));
    Put32(r + 106, uint32_t(l.flags));
    Put16(r + 111, 1000);
    const int32_t effects = l.effects ? std::max(l.effectcount, 0) : 0;
    Put32(r + 113, uint32_t(effects));
    Put32(r + 117, uint32_t(l.expanded));
    if (!Write(r, laydsize, "layd")) return false;
    if (stored) {
      const int32_t cs = img->channelsize, ps = img->pixelsize;
      const int64_t planesize = int64_t(l.width) * cs, rowsize = int64_t(l.width) * ps;
      const int32_t channels = img->channels;
      auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
      auto* planes = static_cast<uint8_t*>(buffers.Get(planesize * channels));
      if (!row || !planes) return Fail("layd");
      for (int32_t y = 0; y < l.height; ++y) {
        Progress();
        sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
        ToPlanes(row, planes, l.width, channels, cs, ps);
        if (!Write(planes, planesize * channels, "layd")) return false;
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
    for (int32_t e = 0; e < effects; ++e)
      if (!Effect(static_cast<const tplgliveeffect*>(l.effects)[e], e + 1)) return false;
    if (text && !Text(*text, number)) return false;
    return true;
  }

  bool Effect(const tplgliveeffect& e, int32_t position) {
    const int32_t count = e.parameters ? std::max(e.parametercount, 0) : 0;
    PluginLog(
        &sdk, n,
        (" Effect " + std::to_string(position) + ", params " + std::to_string(count)).c_str());
    uint8_t r[effcsize] = {};
    PutHead(r, "effc", effcsize);
    Put32(r + 8, uint32_t(e.kind));
    r[12] = e.enabled != 0;
    Put32(r + 13, uint32_t(count));
    // The values are 4-byte cells as the effect keeps them.
    return Write(r, effcsize, "effc") && Write(e.parameters, int64_t(count) * 4, "effc/params");
  }

  bool Text(const tplgtextdata& t, int32_t number) {
    const int32_t fonts = t.fonts ? std::max(t.fontcount, 0) : 0;
    const int32_t chars = t.characters ? std::max(t.charcount, 0) : 0;
    uint8_t r[textsize] = {};
    PutHead(r, "text", textsize);
    Put32(r + 8, t.version);
    Put32(r + 12, uint32_t(fonts));
    Put32(r + 16, uint32_t(chars));
    Put32(r + 20, uint32_t(fonts * 256));
    Put32(r + 24, uint32_t(chars * 52));
    for (int k = 0; k < 4; ++k) Put32(r + 28 + 4 * k, uint32_t(t.area[k]));
    r[44] = t.dynamic != 0;
    Put32(r + 45, uint32_t(t.thumbnailsize));
    if (!Write(r, textsize, "text")) return false;
    std::vector<uint8_t> table(size_t(fonts) * 256);
    for (int32_t k = 0; k < fonts; ++k) {
      const tplgfontobj& f = t.fonts[k];
      uint8_t* b = &table[size_t(k) * 256];
      std::memcpy(b + 1, f.family + 1, std::min<uint8_t>(f.family[0], 127));
      b[0] = std::min<uint8_t>(f.family[0], 127);
      std::memcpy(b + 129, f.style + 1, std::min<uint8_t>(f.style[0], 63));
      b[128] = std::min<uint8_t>(f.style[0], 63);
      Put32(b + 192, uint32_t(f.stylenumber));
      Put32(b + 196, uint32_t(f.size));
      // The thumbnail and face references are the running program's: zero.
      std::memcpy(b + 208, f.reserved, 48);
    }
    if (!Write(table.data(), int64_t(table.size()), "text/fontdata")) return false;
    table.assign(size_t(chars) * 52, 0);
    for (int32_t k = 0; k < chars; ++k) {
      const tplgtextobj& c = t.characters[k];
      uint8_t* b = &table[size_t(k) * 52];
      Put16(b, c.character);
      std::memcpy(b + 2, c.colour, 4);
      Put16(b + 6, uint16_t(c.kerning));
      Put16(b + 8, uint16_t(c.leading));
      Put16(b + 10, uint16_t(c.baseline));
      Put16(b + 12, c.font);
      Put16(b + 14, c.width);
      Put16(b + 16, c.height);
      Put16(b + 18, c.reserved);
      PutSingle(b + 20, c.bearingx);
      PutSingle(b + 24, c.bearingy);
      PutSingle(b + 28, c.advancex);
      PutSingle(b + 32, c.advancey);
      PutSingle(b + 36, c.angle);
      Put16(b + 40, c.linewidth);
      Put16(b + 42, c.lineheight);
      Put16(b + 44, uint16_t(c.left));
      Put16(b + 46, uint16_t(c.top));
      Put16(b + 48, uint16_t(c.right));
      Put16(b + 50, uint16_t(c.bottom));
    }
    if (!Write(table.data(), int64_t(table.size()), "text/textdata")) return false;
    if (t.thumbnailsize < 1) return true;
    const std::string tag = "text/fontthumb " + std::to_string(t.thumbnailsize) + " bytes";
    for (int32_t k = 0; k < fonts; ++k) {
      const tplgfontobj& f = t.fonts[k];
      if (!f.thumbnail) {
        char text[600];
        const std::string family(reinterpret_cast<const char*>(f.family + 1),
                                 std::min<uint8_t>(f.family[0], 127));
        SubstituteArgs3(text, "Font %s (%s) in layer %s is missing font thumbnail.",
                        std::to_string(k + 1).c_str(), family.c_str(),
                        std::to_string(number).c_str());
        PluginSetError(&sdk, n, text);
        return false;
      }
      if (!Write(f.thumbnail, t.thumbnailsize, tag.c_str())) return false;
    }
    return true;
  }

  int32_t MapCount() const { return img->maps ? std::max(img->mapcount, 0) : 0; }
  int32_t SliceCount() const { return img->slices ? std::max(img->slicecount, 0) : 0; }
  int32_t NoteCount() const { return img->notes ? std::max(img->notecount, 0) : 0; }

  // A string[255] in a cleared 256-byte field.
  bool Text255(const tplgstring& field, const char* tag) {
    uint8_t b[256] = {};
    b[0] = field.length;
    std::memcpy(b + 1, field.text, field.length);
    return Write(b, 256, tag);
  }

  bool Exif() {
    const auto& exif = *static_cast<const tplgexif*>(img->exif);
    const int32_t count = exif.tags ? std::max(exif.count, 0) : 0;
    uint8_t r[exifsize] = {};
    PutHead(r, "exif", exifsize);
    Put32(r + 8, uint32_t(count));
    if (!Write(r, exifsize, "exif")) return false;
    for (int32_t i = 0; i < count; ++i) {
      const tplgexiftag& tag = exif.tags[i];
      // Every stored entry is a text; a number is stored as its decimal.
      tplgstring31 value = tag.value.text;
      if (tag.kind != exifkindtext) {
        const std::string text = std::to_string(tag.value.number);
        value.length = uint8_t(text.size());
        std::memcpy(value.text, text.data(), text.size());
      }
      uint8_t b[32];
      b[0] = std::min<uint8_t>(tag.name.length, 31);
      std::memcpy(b + 1, tag.name.text, b[0]);
      if (!Write(b, b[0] + 1, "exif/tagname")) return false;
      b[0] = std::min<uint8_t>(value.length, 31);
      std::memcpy(b + 1, value.text, b[0]);
      if (!Write(b, b[0] + 1, "exif/tagvalue")) return false;
    }
    return true;
  }

  bool Maps() {
    for (int32_t k = 0; k < MapCount(); ++k) {
      const tplgmap& m = static_cast<const tplgmap*>(img->maps)[k];
      const int32_t points = m.points ? std::max(m.pointcount, 0) : 0;
      const int32_t texts = m.properties ? std::max(m.propertycount, 0) : 0;
      uint8_t r[mapdsize] = {};
      PutHead(r, "mapd", mapdsize);
      Put32(r + 8, uint32_t(m.kind));
      Put32(r + 12, uint32_t(points));
      Put32(r + 16, uint32_t(texts));
      if (!Write(r, mapdsize, "mapd")) return false;
      std::vector<uint8_t> b(size_t(points) * 8);
      for (int32_t p = 0; p < points; ++p) {
        Put32(&b[size_t(p) * 8], uint32_t(m.points[p].x));
        Put32(&b[size_t(p) * 8 + 4], uint32_t(m.points[p].y));
      }
      if (!Write(b.data(), int64_t(b.size()), "mapd")) return false;
      for (int32_t t = 0; t < texts; ++t)
        if (!Text255(m.properties[t], "mapd")) return false;
    }
    return true;
  }

  bool Slices() {
    for (int32_t k = 0; k < SliceCount(); ++k) {
      const tplgslice& s = static_cast<const tplgslice*>(img->slices)[k];
      const tplgoptimize& o = s.settings;
      const int32_t texts = s.texts ? std::max(s.textcount, 0) : 0;
      const int32_t params = o.params ? std::clamp(o.paramcount, 0, TOBRA_MAXPARAMS) : 0;
      uint8_t r[slcdsize] = {};
      PutHead(r, "slcd", slcdsize);
      Put32(r + 8, uint32_t(s.x1));
      Put32(r + 12, uint32_t(s.y1));
      Put32(r + 16, uint32_t(s.x2));
      Put32(r + 20, uint32_t(s.y2));
      Put32(r + 24, uint32_t(texts));
      Put32(r + 28, uint32_t(s.value));
      Put32(r + 32, uint32_t(o.colors));
      Put32(r + 36, uint32_t(o.transparentindex));
      for (int c = 0; c < 256; ++c) std::memcpy(r + 40 + 4 * c, o.colortable[c], 3);
      Put16(r + 1064, uint32_t(o.palettesize));
      Put16(r + 1066, uint32_t(o.palettekind));
      Put16(r + 1068, uint32_t(o.dithermethod));
      Put16(r + 1070, uint32_t(o.transparency));
      Put32(r + 1072, uint32_t(o.mattecolor));
      Put16(r + 1076, uint32_t(o.ditheramount));
      Put16(r + 1078, uint32_t(o.webformat));
      Put32(r + 1080, uint32_t(params));
      if (!Write(r, slcdsize, "slcd")) return false;
      for (int32_t i = 0; i < params; ++i) {
        const tparameter& p = o.params[i];
        const int32_t values = p.values ? std::clamp(p.count, 0, TOBRA_MAXVALUES) : 0;
        std::vector<uint8_t> b(40 + size_t(values) * 4);
        b[0] = std::min<uint8_t>(p.caption.length, 31);
        std::memcpy(&b[1], p.caption.text, b[0]);
        Put32(&b[32], uint32_t(p.kind));
        Put32(&b[36], uint32_t(values));
        if (!Write(b.data(), 40, "slcd/optparam")) return false;
        for (int32_t v = 0; v < values; ++v) Put32(&b[40 + size_t(v) * 4], p.values[v].u);
        if (!Write(&b[40], int64_t(values) * 4, "slcd/optvalue")) return false;
      }
      for (int32_t t = 0; t < texts; ++t)
        if (!Text255(s.texts[t], "slcd")) return false;
    }
    return true;
  }

  bool Notes() {
    for (int32_t k = 0; k < NoteCount(); ++k) {
      const tplgnote& note = static_cast<const tplgnote*>(img->notes)[k];
      const int32_t data = note.text ? std::max(note.textlength, 0) : 0;
      const int32_t extra = note.extra ? std::max(note.extrasize, 0) : 0;
      uint8_t r[notesize] = {};
      PutHead(r, "note", notesize);
      Put32(r + 8, uint32_t(data));
      Put32(r + 12, uint32_t(note.open));
      Put32(r + 16, uint32_t(note.x1));
      Put32(r + 20, uint32_t(note.y1));
      Put32(r + 24, uint32_t(note.x2));
      Put32(r + 28, uint32_t(note.y2));
      std::memcpy(r + 32, note.colour, 4);
      PutStr(r + 36, 256, ScrambleString(GetStr(&note.author.length, 256, 255), scramblekey));
      PutStr(r + 292, 16, ScrambleString(GetStr(note.shorttext, 16, 15), scramblekey));
      Put32(r + 308, uint32_t(extra));
      Put32(r + 312, uint32_t(note.value));
      if (!Write(r, notesize, "note") || !Write(note.text, data, "note/data") ||
          !Write(note.extra, extra, "note/extradata"))
        return false;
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
    else gzbuffer(run.gz, gzbuffersize);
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
  if (img->exif && !run.Exif()) return;
  if (img->hasselection && img->selection && !run.Seld()) return;
  if (img->html && *static_cast<const int32_t*>(img->html) > 0 && !run.Html()) return;
  for (int32_t i = 1; i <= img->layercount; ++i)
    if (!run.Layer(i)) return;
  if (!run.Maps() || !run.Slices() || !run.Notes()) return;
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
