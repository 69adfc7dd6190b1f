#include "formats/gif/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {

int64_t giflzwsteps = 0;

namespace {

enum : int32_t {
  gifok,
  gifbadfile,
  gifbadread,
  gifunexpectedend,
  gifbadcode,
  gifbadfirstcode,
  giffilenotfound,
  gifbadsymbolsize,
};

tformatstate& module = formatstates[formatgif];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The file or the stream, buffered, a byte at a time; the end is noticed.
struct tgifinput {
  uint8_t block[8192];
  size_t position = 0, filled = 0;
  bool ended = false;
  bool Byte(uint8_t& b) {
    if (position == filled) {
      filled = ended ? 0 : FormatReadSome(module, block, sizeof block);
      position = 0;
      if (filled == 0) {
        ended = true;
        return false;
      }
    }
    b = block[position++];
    return true;
  }
  bool Bytes(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!Byte(out[i])) return false;
    return true;
  }
  // Sub-blocks up to the empty one; false when the data ends first.
  bool SkipBlocks() {
    uint8_t length = 0, skipped = 0;
    while (Byte(length) && length != 0)
      for (int32_t i = 0; i < length; ++i)
        if (!Byte(skipped)) return false;
    return !ended;
  }
};

struct tgifread {
  tgifinput in;
  tplgimage* img = nullptr;
  int32_t width = 0, height = 0;
  uint8_t table[256][3] = {};  // the table of the frame being read
  int32_t colours = 0;
  uint8_t global[256][3] = {};  // the screen's table, for frames without their own
  int32_t globalcolours = 0;
  // The table every frame so far was read with; onetable stays true while
  // they all used the same one, which is then the picture's palette.
  uint8_t shared[256][3] = {};
  int32_t sharedcolours = -1;
  bool onetable = true;
  bool transparent = false;
  int32_t transparentindex = 0;
  int32_t frames = 0, layer = 0, progress = 0;
  std::vector<uint8_t> pixels;  // one layer row, 4 bytes a pixel
  int32_t n = 0;
  bool cancelled = false;  // the host asked the read to stop (the error is set)
};

bool ReadTable(tgifread& r, int32_t exponent) {
  const int32_t count = 2 << exponent;
  uint8_t bytes[768];
  if (!r.in.Bytes(bytes, size_t(count) * 3)) return false;
  std::memcpy(r.table, bytes, size_t(count) * 3);
  r.colours = count;
  return true;
}

// One decoded row of a frame into the current layer: columns outside the
// frame keep what the layer holds (the previous frame); a transparent
// index keeps it too, or, on the first layer, becomes transparent.
void PutFrameRow(tgifread& r, const uint8_t* indexes, int32_t left, int32_t y, int32_t count) {
  if (y < 0 || y >= r.height) return;
  if (r.progress > r.height - 1) r.progress = 0;
  if (!FormatRowProgress(&sdk, r.n, r.progress++, r.height - 1)) {
    r.cancelled = true;
    return;
  }
  sdk.getrow(run.image, r.layer, 0, y, r.width - 1, r.pixels.data());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = left + i;
    if (x < 0 || x >= r.width) continue;
    uint8_t* d = &r.pixels[size_t(x) * 4];
    const uint8_t index = indexes[i];
    if (r.transparent && index == r.transparentindex) {
      if (r.layer == 1) d[3] = 255;
      continue;
    }
    d[0] = r.table[index][0], d[1] = r.table[index][1], d[2] = r.table[index][2], d[3] = 0;
  }
  sdk.putrow(run.image, r.layer, 0, y, r.width - 1, r.pixels.data());
}

struct tframe {
  int32_t left, top, width, height;
  bool interlaced;
};

// One frame's LZW data, least significant bit first across sub-blocks.
int32_t DecodeLzw(tgifread& r, int32_t size, const tframe& f) {
  if (size < 2 || size > 8) return gifbadsymbolsize;
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), stack(4097), row(size_t(std::max(f.width, 1)));
  const int32_t clear = 1 << size, end = clear + 1;
  int32_t next = clear + 2, codewidth = size + 1, limit = 1 << codewidth;
  int32_t previous = -1;
  uint8_t firstbyte = 0;
  uint32_t bits = 0;
  int32_t bitcount = 0, blockleft = 0;
  int32_t column = 0, line = 0, pass = 0;
  static constexpr int32_t steps[4] = {8, 8, 4, 2}, starts[4] = {0, 4, 2, 1};
  bool rowsdone = f.width == 0 || f.height == 0;
  for (int32_t k = 0; k < 4096; ++k) suffix[size_t(k)] = uint8_t(k);
  auto emit = [&](uint8_t b) {
    if (rowsdone) return;
    row[size_t(column++)] = b;
    if (column < f.width) return;
    column = 0;
    PutFrameRow(r, row.data(), f.left, f.top + line, f.width);
    if (!f.interlaced) {
      line += 1;
    } else {
      line += steps[pass];
      while (line >= f.height && pass < 4) {
        if (++pass < 4) line = starts[pass];
      }
    }
    if (line >= f.height || pass >= 4) rowsdone = true;
  };
  for (;;) {
    // A full frame takes no more codes: what is left of its data is passed
    // over unread, so a flood of codes after the last pixel costs one pass
    // over its bytes, not a walk of every code's chain.
    if (rowsdone) {
      uint8_t skipped = 0;
      for (; blockleft > 0; --blockleft)
        if (!r.in.Byte(skipped)) return gifunexpectedend;
      return r.in.SkipBlocks() ? gifok : gifunexpectedend;
    }
    while (bitcount < codewidth) {
      if (blockleft == 0) {
        uint8_t length = 0;
        if (!r.in.Byte(length) || length == 0) return gifunexpectedend;
        blockleft = length;
      }
      uint8_t b = 0;
      if (!r.in.Byte(b)) return gifunexpectedend;
      --blockleft;
      bits |= uint32_t(b) << bitcount;
      bitcount += 8;
    }
    const int32_t code = int32_t(bits & ((1u << codewidth) - 1));
    bits >>= codewidth;
    bitcount -= codewidth;
    if (code == end) {
      // The rest of this sub-block and the empty one are left to the block
      // parser, which passes over bytes it does not know.
      return gifok;
    }
    if (code > next) return gifbadcode;
    if (code == clear) {
      next = clear + 2, codewidth = size + 1, limit = 1 << codewidth;
      previous = -1;
      continue;
    }
    int32_t depth = 0, c = code;
    if (code == next) {
      if (previous < 0) return gifbadfirstcode;
      stack[size_t(depth++)] = firstbyte;
      c = previous;
    }
    ++giflzwsteps;
    while (c > end && depth < 4096) {
      stack[size_t(depth++)] = suffix[size_t(c)];
      c = prefix[size_t(c)];
    }
    giflzwsteps += depth;
    if (c >= clear) return gifbadcode;  // a chain through a code never made
    stack[size_t(depth++)] = uint8_t(c);
    firstbyte = uint8_t(c);
    while (depth > 0) emit(stack[size_t(--depth)]);
    if (r.cancelled) return gifok;  // the frame loop ends the read
    if (next < 4096 && previous >= 0) {
      prefix[size_t(next)] = uint16_t(previous);
      suffix[size_t(next)] = firstbyte;
      ++next;
      if (next == limit && codewidth < 12) ++codewidth, limit <<= 1;
    }
    previous = code;
  }
}

// One frame into a new layer: -1 when it stopped with its own message, 1
// when the data ended inside the frame's head (status says how), else 0.
int32_t ReadFrame(tgifread& r, int32_t& status) {
  const int64_t layerbytes = int64_t(r.width) * r.height * 4;
  if ((r.frames + 1) * layerbytes > formatlayerbudget) {
    PluginSetError(&sdk, r.n, "The animation is too big to open.");
    return -1;
  }
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, r.n, "Not enough memory to open the image.");
    return -1;
  }
  ++r.frames;
  const int32_t previous = r.layer;
  r.layer = layer;
  r.img->currentlayer = layer;
  if (r.frames > 1) {
    r.img->animation = 1;
    for (int32_t y = 0; y < r.height; ++y) {
      sdk.getrow(run.image, previous, 0, y, r.width - 1, r.pixels.data());
      sdk.putrow(run.image, layer, 0, y, r.width - 1, r.pixels.data());
    }
  }
  uint8_t d[9];
  if (!r.in.Bytes(d, 9)) {
    status = gifbadread;
    return 1;
  }
  const tframe f{Word(d), Word(d + 2), Word(d + 4), Word(d + 6), (d[8] & 0x40) != 0};
  // A frame's own table holds for that frame only; the next one without a
  // table of its own is read with the screen's.
  if ((d[8] & 0x80) != 0) {
    if (!ReadTable(r, d[8] & 7)) {
      status = gifbadread;
      return 1;
    }
  } else {
    std::memcpy(r.table, r.global, sizeof r.table);
    r.colours = r.globalcolours;
  }
  if (r.sharedcolours < 0) {
    std::memcpy(r.shared, r.table, sizeof r.shared);
    r.sharedcolours = r.colours;
  } else if (r.sharedcolours != r.colours ||
             std::memcmp(r.shared, r.table, size_t(r.colours) * 3) != 0) {
    r.onetable = false;
  }
  uint8_t size = 0;
  if (!r.in.Byte(size)) {
    status = gifbadfile;
    return 1;
  }
  status = DecodeLzw(r, size, f);
  return 0;
}

int32_t ReadExtension(tgifread& r) {
  uint8_t label = 0;
  if (!r.in.Byte(label)) return gifunexpectedend;
  if (label == 0xF9) {
    uint8_t g[6];
    if (!r.in.Bytes(g, 6)) return gifunexpectedend;
    r.transparent = (g[1] & 1) != 0;
    r.transparentindex = g[4];
    return gifok;
  }
  uint8_t head[13];
  if (label == 0x01 && !r.in.Bytes(head, 13)) return gifunexpectedend;
  if (label == 0xFF && !r.in.Bytes(head, 12)) return gifunexpectedend;
  return r.in.SkipBlocks() ? gifok : gifunexpectedend;
}

// The bytes of a written file, to the file or the stream as they come.
struct tgifoutput {
  bool failed = false;
  void Put(const void* bytes, size_t count) {
    if (!failed && count > 0 && !FormatWriteAll(module, bytes, count)) failed = true;
  }
};

}  // namespace

const char* GifErrorText(int32_t status) {
  static constexpr const char* texts[] = {
      "Ok",           "Bad File",       "Bad Read",       "Unexpected End",
      "Bad LZW Code", "Bad First Code", "File Not Found", "Bad Symbol Size"};
  return status >= 0 && status < 8 ? texts[status] : "Unknown";
}

namespace {

// The encoder over a pixel source (the next index, -1 after the last) and
// a byte sink: codes found by open addressing in a 5003-slot table, sub-
// blocks of 254 or 255 bytes, a clear code when the 12-bit table is full.
template <class Pixel, class Sink>
bool EncodeLzwFrom(int32_t bits, Pixel&& pixel, Sink&& sink) {
  const int32_t size = bits == 1 ? 2 : bits;
  if (size < 2 || size > 9) return false;
  int32_t prefix = pixel();
  if (prefix < 0) return false;
  constexpr int32_t hashsize = 5003;
  std::vector<int32_t> codes(hashsize), prefixes(hashsize);
  std::vector<uint8_t> suffixes(hashsize);
  const int32_t clear = 1 << size, end = clear + 1;
  int32_t codewidth = 0, next = 0, limit = 0;
  auto reset = [&] {
    codewidth = size + 1, next = clear + 2, limit = 1 << codewidth;
    std::fill(codes.begin(), codes.end(), 0);
  };
  reset();
  const uint8_t sizebyte = uint8_t(size);
  sink(&sizebyte, 1);
  uint8_t block[256];
  int32_t pending = 0;  // whole bytes waiting in block, after its length byte
  uint32_t accumulator = 0;
  int32_t accumulated = 0;
  auto flush = [&] {
    block[0] = uint8_t(pending);
    sink(block, size_t(pending) + 1);
    pending = 0;
  };
  auto emit = [&](int32_t code) {
    if (pending >= 254) flush();
    accumulator |= uint32_t(code) << accumulated;
    accumulated += codewidth;
    while (accumulated >= 8) {
      block[1 + pending++] = uint8_t(accumulator);
      accumulator >>= 8;
      accumulated -= 8;
    }
  };
  for (int32_t c = pixel(); c >= 0; c = pixel()) {
    int32_t h = ((c << 5) ^ prefix) % hashsize, step = 1;
    bool found = false;
    while (codes[size_t(h)] != 0) {
      if (prefixes[size_t(h)] == prefix && suffixes[size_t(h)] == c) {
        prefix = codes[size_t(h)];
        found = true;
        break;
      }
      h += step;
      step += 2;
      if (h >= hashsize) h -= hashsize;
    }
    if (found) continue;
    emit(prefix);
    // The decoder makes each entry one code later, so the width grows once
    // the code equal to the limit has been made.
    const int32_t assigned = next;
    if (next <= 4095)
      codes[size_t(h)] = next++, prefixes[size_t(h)] = prefix, suffixes[size_t(h)] = uint8_t(c);
    if (assigned == limit) {
      if (codewidth < 12) {
        ++codewidth, limit <<= 1;
      } else {
        emit(clear);
        reset();
      }
    }
    prefix = c;
  }
  emit(prefix);
  emit(end);
  if (accumulated > 0) block[1 + pending++] = uint8_t(accumulator);
  if (pending > 0) flush();
  const uint8_t empty = 0;
  sink(&empty, 1);
  return true;
}

}  // namespace

bool EncodeLzw(const std::vector<uint8_t>& indexes, int32_t bits, std::vector<uint8_t>& out) {
  size_t i = 0;
  return EncodeLzwFrom(
      bits, [&] { return i < indexes.size() ? int32_t(indexes[i++]) : -1; },
      [&](const uint8_t* bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); });
}

void ReadGif(int32_t n) {
  PluginLog(&sdk, n, run.stream ? "GIF:ImportFake" : "GIF:DecodeFile");
  auto r = std::make_unique<tgifread>();
  r->n = n;
  r->img = FormatImage(module);
  if (!r->img) return;
  tformatfileclose closing{run};
  if (!run.stream && !FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, GifErrorText(giffilenotfound));
    return;
  }
  uint8_t head[13];
  if (!r->in.Bytes(head, 13) || std::memcmp(head, "GIF", 3) != 0) {
    PluginSetError(&sdk, n, GifErrorText(gifbadfile));
    return;
  }
  r->width = Word(head + 6), r->height = Word(head + 8);
  ReportFileSize(module, uint64_t(r->width), uint64_t(r->height));
  // The sides are outside input: refuse before any layer or buffer exists.
  const int32_t maxside = FormatMaxSide(module);
  if (r->width < 1 || r->width > maxside || r->height < 1 || r->height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  r->img->width = r->width, r->img->height = r->height;
  r->pixels.resize(size_t(r->width) * 4);
  if ((head[10] & 0x80) != 0 && !ReadTable(*r, head[10] & 7)) {
    PluginSetError(&sdk, n, GifErrorText(gifbadread));
    return;
  }
  std::memcpy(r->global, r->table, sizeof r->global);
  r->globalcolours = r->colours;
  int32_t status = gifok;
  for (;;) {
    uint8_t b = 0;
    // The end of the data ends the blocks as the trailer would, short.
    if (!r->in.Byte(b)) {
      status = gifunexpectedend;
      break;
    }
    if (b == 0x3B) break;
    if (b == 0x21) {
      const int32_t s = ReadExtension(*r);
      if (s != gifok) {
        status = s;
        break;
      }
    } else if (b == 0x2C) {
      const int32_t frame = ReadFrame(*r, status);
      if (frame < 0 || r->cancelled) return;
      if (frame > 0) break;
    }
  }
  PluginLog(&sdk, n, "GIF:Finish");
  if (status == gifok && r->frames == 0) status = gifbadfile;  // no picture at all
  if (status != gifok) {
    PluginSetError(&sdk, n, GifErrorText(status));
    return;
  }
  // Frames read with tables of their own have no one palette: a palette
  // writer given one of them would turn the others' colours into its own.
  if (r->onetable &&
      !GiveSlicePalette(sdk, r->img, r->width, r->height, r->shared, r->sharedcolours, 256,
                        r->transparent ? r->transparentindex : 65535)) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  r->img->currentlayer = 1;
  r->img->inuse = 1;
}

void WriteGif(int32_t n) {
  PluginLog(&sdk, n, run.stream ? "GIF:ExportFake" : "GIF:PrepareTransparentHandling");
  const tplginfo* info = sdk.instance[n];
  tplgimage* img = FormatImage(module);
  if (!img) return;
  int32_t slicenumber = info->slice;
  // Without an optimized version the user is told how to make one, and the
  // exists instead of a step no menu offers.
  if (!img->optimdata) {
    PluginSetError(
        &sdk, n,
        "GIF files are made from the optimized version of an image, and this image;"
        "has none. Optimize it first (Image > Optimize to... > GIF), or save it as PNG.");
    return;
  }
  if (slicenumber == 0) {
    if (img->slicecount != 1) {
      PluginSetError(&sdk, n, "You have to generate optimized version with one slice.");
      return;
    }
    slicenumber = 1;
  }
  const auto* slices = static_cast<const tplgslice*>(img->slices);
  // Without the optimized picture there is nothing to write.
  if (!slices || slicenumber < 1 || slicenumber > img->slicecount || !img->optimdata) {
    PluginSetError(&sdk, n, "You have to generate optimized version with one slice.");
    return;
  }
  const tplgoptimize& o = slices[slicenumber - 1].settings;
  const int32_t colours = std::clamp(o.palettesize, 0, 256);
  const tformatarea area = FormatWorkArea(img, info);
  const int32_t width = area.Width(), height = area.Height();
  int32_t bits = 1;
  while (bits < 8 && (1 << bits) < colours) ++bits;
  PluginLog(&sdk, n,
            ("GIF:EncodeFile " + std::to_string(width) + "x" + std::to_string(height) + ", " +
             std::to_string(bits) + " bits")
                .c_str());
  if (!run.stream && !FormatOpenFile(run, "wb")) {
    PluginSetError(&sdk, n, GifErrorText(giffilenotfound));
    return;
  }
  tgifoutput out;
  std::vector<uint8_t> head{'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](int32_t v) {
    head.push_back(uint8_t(v));
    head.push_back(uint8_t(v >> 8));
  };
  word(width), word(height);
  head.push_back(uint8_t(0x80 + (bits - 1) * 16 + (bits - 1)));
  head.push_back(0), head.push_back(0);
  for (int32_t i = 0; i < (1 << bits); ++i)
    for (int32_t c = 0; c < 3; ++c) head.push_back(i < colours ? o.colortable[i][c] : 0);
  if (o.transparentindex >= 0 && o.transparentindex < colours)
    for (int32_t b : {0x21, 0xF9, 4, 1, 0, 0, o.transparentindex, 0}) head.push_back(uint8_t(b));
  head.push_back(0x2C);
  word(0), word(0), word(width), word(height);
  head.push_back(uint8_t(bits - 1));
  out.Put(head.data(), head.size());
  // One row of indexes at a time from the optimized picture.
  std::vector<uint8_t> row(static_cast<size_t>(width));
  int32_t x = width, y = -1;
  bool readfailed = false;
  auto pixel = [&]() -> int32_t {
    if (x == width) {
      if (++y >= height) return -1;
      PluginProgress(&sdk, n, y, height - 1);
      const int64_t offset = int64_t(area.y1 + y) * img->width + area.x1;
      if (!sdk.readblock(img->optimdata, offset, row.data(), width)) {
        readfailed = true;
        return -1;
      }
      x = 0;
    }
    const uint8_t index = row[size_t(x++)];
    return index < colours ? index : 0;  // an index past the palette is its first entry
  };
  const bool encoded = EncodeLzwFrom(
      bits, pixel, [&](const uint8_t* bytes, size_t count) { out.Put(bytes, count); });
  const uint8_t trailer = 0x3B;
  out.Put(&trailer, 1);
  const bool closed = run.stream || FormatCloseFile(run);
  PluginLog(&sdk, n, "GIF:Finish");
  if (!encoded || readfailed) {
    PluginSetError(&sdk, n, GifErrorText(gifunexpectedend));
    return;
  }
  if (out.failed || !closed) {
    PluginSetError(&sdk, n, "Error writing to file.");
    return;
  }
  img->modified = 0;
}

void GifAbout(int32_t) {
  sdk.aboutbox("CompuServe GIF (*.gif)", "Tobra format module", "Copyright the Tobra authors",
               "All rights reserved.", "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

}  // namespace tobra
