#include "formats/psd/psd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatpsd];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return GetBE32(p); }

// The file front to back with seeks past what is not read; every read is
// checked against the bytes present.
struct tpsdinput {
  int64_t size = 0;
  bool Read(void* out, size_t count) { return FormatReadAll(module, out, count); }
  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool U16(uint32_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = Be16(b);
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = Be32(b);
    return true;
  }
  int64_t Tell() const { return std::ftell(run.file); }
  bool Seek(int64_t at) {
    return at >= 0 && at <= size && std::fseek(run.file, long(at), SEEK_SET) == 0;
  }
  bool Skip(int64_t count) { return count >= 0 && Seek(Tell() + count); }
  int64_t Left() const { return size - Tell(); }
};

struct tchannel {
  int32_t id = 0;
  uint32_t length = 0;
};

struct tpsdlayer {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<tchannel> channels;
  uint8_t opacity = 255, flags = 0;
  std::string name;
  // The mask's own rectangle and the value outside it.
  int32_t masktop = 0, maskleft = 0, maskbottom = 0, maskright = 0;
  uint8_t maskdefault = 0;
  int64_t Width() const { return int64_t(right) - left; }
  int64_t Height() const { return int64_t(bottom) - top; }
  bool Empty() const { return Width() == 0 && Height() == 0; }
};

std::string Substitute(std::string s, std::initializer_list<std::string> args) {
  size_t at = 0;
  for (const std::string& a : args) {
    at = s.find("%s", at);
    if (at == std::string::npos) break;
    s.replace(at, 2, a);
    at += a.size();
  }
  return s;
}

// PackBits into out (exactly out.size() bytes, the rest 0); false when the
// packed bytes run out before the row is full.
bool UnpackRow(const uint8_t* in, size_t count, std::vector<uint8_t>& out) {
  size_t i = 0, o = 0;
  while (i < count && o < out.size()) {
    const int8_t h = int8_t(in[i++]);
    if (h >= 0) {
      const size_t take = std::min<size_t>(size_t(h) + 1, std::min(count - i, out.size() - o));
      std::memcpy(&out[o], in + i, take);
      i += size_t(h) + 1, o += take;
    } else if (h != -128) {
      if (i >= count) break;
      const size_t take = std::min<size_t>(size_t(1 - h), out.size() - o);
      std::memset(&out[o], in[i++], take);
      o += take;
    }
  }
  std::fill(out.begin() + long(o), out.end(), 0);
  return o == out.size();
}

// Appends a slice of the slice resource's record with its own rectangle.
void AddSlice(tplgimage* img, int32_t number, int32_t left, int32_t top, int32_t right,
              int32_t bottom) {
  // The list doubles when its count reaches a power of two (only this
  // reader grows it during the read), not an element at a time.
  void* list = img->slices;
  const int64_t count = img->slicecount;
  if (count == 0 || (count & (count - 1)) == 0)
    sdk.reallocmem(&list, count * int64_t(sizeof(tplgslice)),
                   std::max<int64_t>(1, 2 * count) * int64_t(sizeof(tplgslice)));
  if (!list) return;
  img->slices = list;
  tplgslice& s = static_cast<tplgslice*>(list)[img->slicecount];
  std::memset(&s, 0, sizeof s);
  s.x1 = left, s.y1 = top, s.x2 = right - 1, s.y2 = bottom - 1;
  sdk.getmem(reinterpret_cast<void**>(&s.texts), 256);
  if (s.texts) {
    const std::string name = "slice" + std::to_string(number);
    std::memset(s.texts, 0, 256);
    reinterpret_cast<uint8_t*>(s.texts)[0] = uint8_t(name.size());
    std::memcpy(reinterpret_cast<uint8_t*>(s.texts) + 1, name.data(), name.size());
    s.textcount = 1;
  }
  ++img->slicecount;
}

// A text field of the slice resource: a count, two bytes a character.
bool SkipText(tpsdinput& in) {
  uint32_t count = 0;
  return in.U32(count) && in.Skip(int64_t(count) * 2);
}

void ReadSlices(tpsdinput& in, tplgimage* img, int32_t n) {
  uint32_t version = 0, v = 0;
  if (!in.U32(version)) return;
  if (version != 6) {
    PluginSetWarning(&sdk, n,
                     "Slices present in this file are in older format.;Tobra supports slices "
                     "from Photoshop 6.0 or higher.");
    return;
  }
  uint32_t count = 0;
  if (!in.Skip(16) || !SkipText(in) || !in.U32(count)) return;
  img->slicecount = 0, img->currentslice = 0;
  for (uint32_t i = 1; i <= count && in.Left() > 0; ++i) {
    uint32_t r[4] = {};
    if (!in.Skip(12) || !SkipText(in) || !in.U32(v) || !in.U32(r[0]) || !in.U32(r[1]) ||
        !in.U32(r[2]) || !in.U32(r[3]))
      return;
    for (int32_t t = 0; t < 4; ++t)
      if (!SkipText(in)) return;
    if (!in.Skip(1) || !SkipText(in) || !in.Skip(12)) return;
    if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) continue;
    const int32_t left = int32_t(r[0]), top = int32_t(r[1]), right = int32_t(r[2]),
                  bottom = int32_t(r[3]);
    if (right <= left || bottom <= top) continue;  // nothing inside it
    AddSlice(img, int32_t(i), left, top, right, bottom);
  }
  if (img->slicecount > 0) img->currentslice = 1;
}

// One read: the input, the image and what the stages pass on.
struct tpsdread {
  tpsdinput in;
  int32_t n = 0;
  tplgimage* img = nullptr;
  uint32_t width = 0, height = 0, bits = 0, mode = 0;
  int32_t colormode = colormodergb, cs = 1;
  const tpixellayout* layout = nullptr;
  uint8_t palette[768] = {};  // an indexed document's: 256 reds, then greens, then blues
  std::vector<tpsdlayer> layers;
  std::vector<int32_t> ids;     // the image's layer of each record
  int64_t total = 0, done = 0;  // channel rows, for the progress

  bool Fail(const char* text) {
    PluginSetError(&sdk, n, text);
    return false;
  }
};

const char* const datatext = "Failed to read image data section.";
const char* const memorytext = "Not enough memory to open the image.";
const char* const modetext =
    "Unsupported color mode of the file. Only Grayscale, Indexed, RGB, CMYK and Lab are valid.";

// The 26-byte header: signature, version, sides, depth and mode.
bool ReadHeader(tpsdread& r) {
  uint8_t h[26];
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, h, sizeof h))
    return r.Fail("Error while opening file or reading file header.");
  std::fseek(run.file, 0, SEEK_END);
  r.in.size = std::ftell(run.file);
  std::fseek(run.file, 26, SEEK_SET);
  if (std::memcmp(h, "8BPS", 4) != 0) return r.Fail("Not a valid Photoshop file.");
  if (Be16(h + 4) != 1) return r.Fail("Unsupported version of Photoshop file.");
  r.height = Be32(h + 14), r.width = Be32(h + 18);
  r.bits = Be16(h + 22), r.mode = Be16(h + 24);
  PluginLog(&sdk, r.n,
            ("PSD:Header { Channels=" + std::to_string(Be16(h + 12)) + " " +
             std::to_string(r.width) + "x" + std::to_string(r.height) +
             " bits=" + std::to_string(r.bits) + " mode=" + std::to_string(r.mode) + " }")
                .c_str());
  if (r.bits != 8 && r.bits != 16)
    return r.Fail(Substitute("Unsupported bits per channel (%s). Only 8 and 16 are valid.",
                             {std::to_string(r.bits)})
                      .c_str());
  const uint32_t mode = r.mode;
  if (mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 9) return r.Fail(modetext);
  ReportFileSize(module, r.width, r.height);
  const int32_t maxside = FormatMaxSide(module);
  if (r.width < 1 || r.width > uint32_t(maxside) || r.height < 1 || r.height > uint32_t(maxside))
    return r.Fail(FormatSideText(module).c_str());
  return true;
}

// The colour mode data: an indexed document's palette, else read past.
bool ReadPalette(tpsdread& r) {
  tpsdinput& in = r.in;
  uint32_t length = 0;
  if (!in.U32(length) || int64_t(length) > in.Left() ||
      (r.mode == 2 && length >= 768 ? !in.Read(r.palette, 768) || !in.Skip(int64_t(length) - 768)
                                    : !in.Skip(length)))
    return r.Fail(
        Substitute("Failed to read color mode data section (%s).", {std::to_string(length)})
            .c_str());
  return true;
}

// The image record takes the document's sides and layout.
bool PrepareImage(tpsdread& r) {
  r.img = FormatImage(module);
  if (!r.img) return false;
  r.colormode = r.mode == 1   ? colormodegrey
                : r.mode == 4 ? colormodecmyk
                : r.mode == 9 ? colormodelab
                              : colormodergb;
  r.cs = int32_t(r.bits / 8);
  r.img->width = int32_t(r.width), r.img->height = int32_t(r.height);
  if (!SetImageLayout(r.img, r.colormode, r.cs)) return r.Fail(modetext);
  r.layout = &pixellayouts[PixelLayoutIndex(r.colormode, r.cs)];
  return true;
}

// Image resources: the profile and the slices.
bool ReadResources(tpsdread& r) {
  tpsdinput& in = r.in;
  tplgimage* img = r.img;
  uint32_t resources = 0;
  if (!in.U32(resources) || int64_t(resources) > in.Left())
    return r.Fail("Failed to read image resources section.");
  const int64_t resourcesend = in.Tell() + resources;
  while (in.Tell() + 12 <= resourcesend) {
    uint8_t signature[4];
    uint32_t id = 0, size = 0;
    uint8_t namelength = 0;
    if (!in.Read(signature, 4) || std::memcmp(signature, "8BIM", 4) != 0) break;
    if (!in.U16(id) || !in.U8(namelength) || !in.Skip(namelength + (namelength % 2 == 0 ? 1 : 0)) ||
        !in.U32(size))
      break;
    const int64_t next = in.Tell() + size + (size & 1);
    if (next > resourcesend) break;
    if (id == 1039 && size > 0) {
      std::vector<uint8_t> profile(size);
      if (in.Read(profile.data(), size) && ProfileFitsMode(profile.data(), size, r.colormode)) {
        if (img->embeddedprofile) sdk.freemem(&img->embeddedprofile);
        img->embeddedsize = 0;
        sdk.getmem(&img->embeddedprofile, int64_t(size));
        if (img->embeddedprofile) {
          std::memcpy(img->embeddedprofile, profile.data(), size);
          img->embeddedsize = int32_t(size);
        }
      }
    } else if (id == 1050) {
      ReadSlices(in, img, r.n);
    }
    if (!in.Seek(next)) break;
  }
  if (!in.Seek(resourcesend)) return r.Fail("Failed to read image resources section.");
  return true;
}

// One layer record: rectangle, channel table, blend data, mask rectangle
// and name. The channel bytes and the memory the layer takes are added up.
bool ReadLayerRecord(tpsdread& r, int32_t k, int64_t& channelbytes, int64_t& layerbytes) {
  tpsdinput& in = r.in;
  tpsdlayer l;
  uint32_t v[4], channels = 0;
  const char* recordtext = "Failed while reading data from file.";
  if (!in.U32(v[0]) || !in.U32(v[1]) || !in.U32(v[2]) || !in.U32(v[3]) || !in.U16(channels) ||
      int64_t(channels) * 6 > in.Left())
    return r.Fail(recordtext);
  l.top = int32_t(v[0]), l.left = int32_t(v[1]), l.bottom = int32_t(v[2]), l.right = int32_t(v[3]);
  const int32_t maxside = FormatMaxSide(module);
  if (!l.Empty() &&
      (l.Width() < 1 || l.Width() > maxside || l.Height() < 1 || l.Height() > maxside))
    return r.Fail(
        Substitute("Cannot continue, layer %s has dimensions %sx%s",
                   {std::to_string(k), std::to_string(l.Width()), std::to_string(l.Height())})
            .c_str());
  bool hasmask = false;
  for (uint32_t c = 0; c < channels; ++c) {
    uint32_t id = 0, len = 0;
    if (!in.U16(id) || !in.U32(len)) return r.Fail(recordtext);
    // A layer has one mask: each further mask record would be a whole
    // layer's block again.
    if (int16_t(id) == -2) {
      if (hasmask) return r.Fail(recordtext);
      hasmask = true;
    }
    l.channels.push_back({int32_t(int16_t(id)), len});
    channelbytes += len;
  }
  uint8_t blend[12];
  uint32_t extra = 0, masklength = 0, rangeslength = 0;
  if (!in.Read(blend, 12) || !in.U32(extra) || int64_t(extra) > in.Left())
    return r.Fail(recordtext);
  l.opacity = blend[8], l.flags = blend[10];
  const int64_t extrastart = in.Tell();
  if (!in.U32(masklength) || int64_t(masklength) + 4 > extra) return r.Fail(recordtext);
  if (masklength >= 18) {
    uint32_t m[4];
    uint8_t fill = 0;
    if (!in.U32(m[0]) || !in.U32(m[1]) || !in.U32(m[2]) || !in.U32(m[3]) || !in.U8(fill))
      return r.Fail(recordtext);
    l.masktop = int32_t(m[0]), l.maskleft = int32_t(m[1]), l.maskbottom = int32_t(m[2]),
    l.maskright = int32_t(m[3]), l.maskdefault = fill;
    if (!in.Seek(extrastart + 4 + masklength)) return r.Fail(recordtext);
  } else if (!in.Skip(masklength)) {
    return r.Fail(recordtext);
  }
  uint8_t namelength = 0;
  char name[256] = {};
  if (!in.U32(rangeslength) || !in.Skip(rangeslength) || !in.U8(namelength) ||
      !in.Read(name, namelength) || in.Tell() > extrastart + extra || !in.Seek(extrastart + extra))
    return r.Fail(recordtext);
  for (int32_t c = 0; c < namelength && l.name.size() < 31; ++c)
    if (uint8_t(name[c]) >= 32) l.name += name[c];  // control bytes dropped
  layerbytes += l.Width() * l.Height() * r.layout->pixelsize;
  if (hasmask) layerbytes += l.Width() * l.Height();  // the mask's block, a byte a pixel
  r.layers.push_back(std::move(l));
  return true;
}

// Layer records, all read and checked before any layer exists.
bool ReadLayerRecords(tpsdread& r) {
  tpsdinput& in = r.in;
  uint32_t section = 0, info = 0, rawcount = 0;
  const char* sectiontext = "Failed to read layer and mask information section.";
  if (!in.U32(section) || int64_t(section) > in.Left()) return r.Fail(sectiontext);
  if (section != 0) {
    if (!in.U32(info) || int64_t(info) > in.Left()) return r.Fail(sectiontext);
    if (info != 0 && !in.U16(rawcount)) return r.Fail(sectiontext);
  }
  const int32_t count = std::abs(int32_t(int16_t(rawcount)));
  int64_t channelbytes = 0, layerbytes = 0;
  for (int32_t k = 1; k <= count; ++k)
    if (!ReadLayerRecord(r, k, channelbytes, layerbytes)) return false;
  // Every channel's data must be in the file, and the layers with their
  // masks together within what an image may take.
  if (channelbytes > in.Left()) return r.Fail(datatext);
  if (layerbytes > formatlayerbudget) return r.Fail(memorytext);
  return true;
}

// A layer for each record, in record order.
bool CreateLayers(tpsdread& r) {
  for (const tpsdlayer& l : r.layers) {
    const int32_t id = l.Empty() ? sdk.createlayer(run.image, -1, -1, 255, 255, 255, 0)
                                 : sdk.createlayer(run.image, int32_t(l.Width()),
                                                   int32_t(l.Height()), 255, 255, 255, 0);
    if (!id) return r.Fail(memorytext);
    tplglayer& t = r.img->layers[id - 1];
    t.x = l.left, t.y = l.top;
    std::memset(t.name, 0, sizeof t.name);
    std::memcpy(t.name, l.name.data(), std::min<size_t>(l.name.size(), 31));
    t.transparency = 255 - l.opacity;
    if (l.flags & 2) t.visible = 0;
    r.ids.push_back(id);
  }
  return true;
}

// The layer's mask block: rows outside the mask's rectangle hold its
// default value; each row is written once, those inside with their samples.
struct tmaskrows {
  int32_t handle = 0;
  int32_t w = 0, lh = 0;
  int64_t first = 0, last = 0;  // the layer rows the rectangle covers, [first, last)
  std::vector<uint8_t> fill, row;
  void FillRows(int64_t from, int64_t to) {
    for (int64_t y = from; y < to; ++y) sdk.writeblock(fill.data(), w, handle, y * w);
  }
};

bool StartMask(tpsdread& r, const tpsdlayer& l, int32_t layer, int32_t ch, tmaskrows& m) {
  tplglayer& t = r.img->layers[layer - 1];
  m.w = int32_t(l.Width()), m.lh = int32_t(l.Height());
  if (!sdk.allocblock(&t.mask, int64_t(m.w) * m.lh, m.w)) return r.Fail(memorytext);
  t.maskpresent = t.maskenabled = 1;
  m.handle = t.mask;
  m.fill.assign(size_t(m.w), l.maskdefault);
  const int64_t top = int64_t(l.masktop) - l.top;
  m.first = std::clamp<int64_t>(top, 0, m.lh);
  m.last = std::clamp<int64_t>(top + ch, m.first, m.lh);
  m.FillRows(0, m.first);
  return true;
}

// One mask row of the file (cw samples) into the mask's block.
void PutMaskRow(tpsdread& r, const tpsdlayer& l, tmaskrows& m, int32_t y, int32_t cw,
                const std::vector<uint8_t>& row) {
  const int64_t ty = int64_t(l.masktop) - l.top + y;
  if (ty < m.first || ty >= m.last) return;
  m.row = m.fill;
  const int64_t shift = int64_t(l.maskleft) - l.left;
  const int64_t from = std::clamp<int64_t>(-shift, 0, cw),
                to = std::clamp<int64_t>(m.w - shift, from, cw);
  for (int64_t x = from; x < to; ++x) m.row[size_t(x + shift)] = row[size_t(x) * r.cs];
  sdk.writeblock(m.row.data(), m.w, m.handle, ty * m.w);
}

// One colour or transparency row into the layer's own block: a layer may lie
// partly outside the image.
void PutPixelRow(tpsdread& r, int32_t layer, int32_t channel, int32_t w, int32_t y,
                 const std::vector<uint8_t>& row, std::vector<uint8_t>& pixels) {
  const tpixellayout& layout = *r.layout;
  const bool alpha = channel == -1 || (channel == layout.colours && r.colormode != colormodecmyk);
  const bool colour = channel >= 0 && channel < (r.mode == 2 ? 1 : layout.colours);
  if (!alpha && !colour) return;  // channels the image has no place for
  const int32_t handle = r.img->layers[layer - 1].pixels;
  const int64_t rowbytes = int64_t(w) * layout.pixelsize;
  sdk.readblock(handle, int64_t(y) * rowbytes, pixels.data(), rowbytes);
  for (int32_t x = 0; x < w; ++x) {
    uint8_t* d = &pixels[size_t(x) * layout.pixelsize];
    const uint8_t* s = &row[size_t(x) * r.cs];
    if (alpha) {
      d[layout.transparency] = uint8_t(255 - s[0]);  // the high byte of a 16-bit alpha
    } else if (r.mode == 2) {
      const uint8_t index = s[0];
      d[0] = r.palette[index], d[1] = r.palette[256 + index], d[2] = r.palette[512 + index];
    } else if (r.cs == 2) {
      const uint16_t v = uint16_t(s[0] << 8 | s[1]);
      std::memcpy(d + 2 * channel, &v, 2);
    } else {
      d[channel] = s[0];
    }
  }
  sdk.writeblock(pixels.data(), rowbytes, handle, int64_t(y) * rowbytes);
}

// One channel of a layer: its compression, its rows, raw or PackBits.
bool ReadChannel(tpsdread& r, const tpsdlayer& l, int32_t layer, const tchannel& c,
                 std::vector<uint8_t>& pixels) {
  tpsdinput& in = r.in;
  const int64_t channelstart = in.Tell();
  uint32_t compression = 0;
  if (!in.U16(compression)) return r.Fail(datatext);
  if (compression > 1)
    return r.Fail(
        Substitute("Unsupported type of compression used (%s).", {std::to_string(compression)})
            .c_str());
  // The mask channel has the mask's own rectangle; its corners are any
  // 32-bit numbers, so its sides are taken in 64 bits.
  const bool mask = c.id == -2;
  const int32_t w = int32_t(l.Width()), lh = int32_t(l.Height());
  const int64_t cw = mask ? int64_t(l.maskright) - l.maskleft : w;
  const int64_t ch = mask ? int64_t(l.maskbottom) - l.masktop : lh;
  const int32_t maxside = FormatMaxSide(module);
  if (cw < 0 || ch < 0 || cw > maxside || ch > maxside) return r.Fail(datatext);
  std::vector<uint32_t> counts(static_cast<size_t>(ch));
  if (compression == 1)
    for (uint32_t& rc : counts)
      if (!in.U16(rc)) return r.Fail(datatext);
  tmaskrows m;
  if (mask && !StartMask(r, l, layer, int32_t(ch), m)) return false;
  std::vector<uint8_t> row(size_t(cw) * size_t(r.cs)), packed;
  for (int32_t y = 0; y < ch; ++y) {
    if (!FormatRowProgress(&sdk, r.n, int32_t(std::min<int64_t>(r.done++, 0x7FFFFFFF)),
                           int32_t(std::min<int64_t>(r.total, 0x7FFFFFFF))))
      return false;
    bool read = true;
    if (compression == 0) {
      read = in.Read(row.data(), row.size());
    } else {
      packed.resize(counts[size_t(y)]);
      read = in.Read(packed.data(), packed.size()) && UnpackRow(packed.data(), packed.size(), row);
    }
    // A document cut short is an error, not a half-empty layer.
    if (!read) return r.Fail(datatext);
    if (mask) PutMaskRow(r, l, m, y, int32_t(cw), row);
    else PutPixelRow(r, layer, c.id, w, y, row, pixels);
  }
  if (mask) m.FillRows(m.last, m.lh);
  // Past whatever a channel's rows left unread (a mask row outside).
  if (in.Tell() < channelstart + int64_t(c.length) && !in.Seek(channelstart + c.length))
    return r.Fail(datatext);
  return true;
}

// Channel data, layer by layer in record order.
bool ReadChannels(tpsdread& r) {
  for (const tpsdlayer& l : r.layers)
    if (!l.Empty()) r.total += int64_t(l.channels.size()) * l.Height();
  for (size_t k = 0; k < r.layers.size(); ++k) {
    const tpsdlayer& l = r.layers[k];
    if (l.Empty()) {
      for (const tchannel& c : l.channels)
        if (!r.in.Skip(c.length)) return r.Fail(datatext);
      continue;
    }
    std::vector<uint8_t> pixels(size_t(l.Width()) * size_t(r.layout->pixelsize));
    for (const tchannel& c : l.channels)
      if (!ReadChannel(r, l, r.ids[k], c, pixels)) return false;
  }
  return true;
}

}  // namespace

void ReadPsd(int32_t n) {
  PluginLog(&sdk, n, ("psd: reading " + run.Path()).c_str());
  tformatfileclose closing{run};
  tpsdread r;
  r.n = n;
  if (!ReadHeader(r) || !ReadPalette(r) || !PrepareImage(r) || !ReadResources(r) ||
      !ReadLayerRecords(r))
    return;
  tplgimage* img = r.img;
  if (r.layers.empty()) {
    PluginSetWarning(&sdk, n, "This file does not contain any layer information.");
    if (!sdk.newlayer(run.image)) {
      r.Fail(memorytext);
      return;
    }
    img->currentlayer = 1;
    img->inuse = 1;
    return;
  }
  if (!CreateLayers(r) || !ReadChannels(r)) return;
  // The transparency lock last: rows written under it keep their opacity.
  for (size_t k = 0; k < r.layers.size(); ++k)
    if (r.layers[k].flags & 1) img->layers[r.ids[k] - 1].flags = 8;
  img->currentlayer = 1;
  img->inuse = 1;
}

void PsdAbout(int32_t) { FormatAboutBox(module, "Adobe Photoshop (*.psd)"); }

}  // namespace tobra
