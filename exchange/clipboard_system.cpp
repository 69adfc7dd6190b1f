#include "exchange/clipboard_system.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "commands/image_defaults.h"
#include "exchange/clipboards.h"
#include "formats/png/png.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_clipboard.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"

namespace tobra {

namespace {

constexpr int64_t maxpicturebytes = int64_t{256} << 20;

uint32_t Le32(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t Le16(std::string_view s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// One colour mask of a BITFIELDS bitmap: its shift and width, and the value
// widened to 8 bits (a mask of no bits reads 0).
struct tmask {
  uint32_t mask = 0;
  int32_t shift = 0, width = 0;
};
tmask MaskOf(uint32_t m) {
  tmask r;
  r.mask = m;
  if (m == 0) return r;
  while (!(m & 1)) m >>= 1, ++r.shift;
  while (m & 1) m >>= 1, ++r.width;
  return r;
}
inline uint8_t Widen(uint32_t v, const tmask& m) {
  if (m.width == 0) return 0;
  const uint32_t c = (v & m.mask) >> m.shift;
  if (m.width >= 8) return uint8_t(c >> (m.width - 8));
  const uint32_t top = (1u << m.width) - 1;
  return uint8_t((c * 255 + top / 2) / top);
}

}  // namespace

std::string ReadDibPicture(std::string_view dib, tdibpicture& out) {
  out = tdibpicture{};
  // A block that is there but does not hold what its header says is data
  // refused, not the absence of data.
  const std::string nodata = "Image in clipboard cannot be read. (Its data is cut short.)";
  if (dib.size() < 40) return nodata;
  const uint32_t headersize = Le32(dib, 0);
  if (headersize < 40 || headersize > dib.size()) return nodata;
  const int64_t width = int32_t(Le32(dib, 4));
  const int64_t height = int32_t(Le32(dib, 8));
  const int64_t rows = height < 0 ? -height : height;
  const uint16_t planes = Le16(dib, 12), bits = Le16(dib, 14);
  const uint32_t compression = Le32(dib, 16), used = Le32(dib, 32);
  if (width < 1 || width > 16000 || rows < 1 || rows > 16000)
    return "Data in clipboard is too small or too big to import.";
  if (compression != 0 && compression != 3)
    return "Unknown clipboard compression type. (" + std::to_string(compression) + ")";
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || planes != 1)
    return "Image in clipboard has unsupported color depth.";
  if (used > 256) return "Unexpected amount of colors used in indexed image.";

  // The colour masks: after a 40-byte header, inside a longer one.
  const bool fields = compression == 3 && (bits == 16 || bits == 32);
  uint64_t offset = headersize;
  tmask red = MaskOf(bits == 16 ? 0x7C00 : 0xFF0000), green = MaskOf(bits == 16 ? 0x3E0 : 0xFF00),
        blue = MaskOf(bits == 16 ? 0x1F : 0xFF);
  if (compression == 3) {
    const uint64_t at = 40;
    if (at + 12 > dib.size()) return nodata;
    if (fields) {
      red = MaskOf(Le32(dib, at)), green = MaskOf(Le32(dib, at + 4));
      blue = MaskOf(Le32(dib, at + 8));
    }
    if (headersize == 40) offset += 12;
  }
  const uint64_t entries = bits == 8 && used == 0 ? 256 : used;
  const uint64_t table = offset;
  offset += entries * 4;
  const uint64_t bpp = bits / 8;
  const uint64_t stride = (uint64_t(width) * bpp + 3) / 4 * 4;
  if (offset > dib.size() || stride * uint64_t(rows) > dib.size() - offset) return nodata;
  if (uint64_t(width) * uint64_t(rows) * 4 > uint64_t(maxpicturebytes))
    return "Data in clipboard is too small or too big to import.";

  uint8_t palette[256][4] = {};
  for (uint64_t i = 0; i < entries; ++i) std::memcpy(palette[i], dib.data() + table + i * 4, 4);
  out.width = int32_t(width), out.height = int32_t(rows), out.bits = bits;
  out.pixels.assign(size_t(width) * size_t(rows) * 4, 0);
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(dib.data() + offset + uint64_t(r) * stride);
    // Bottom-up unless the height is negative: the buffer holds the top row first.
    const int64_t y = height > 0 ? rows - 1 - r : r;
    uint8_t* d = out.pixels.data() + size_t(y) * size_t(width) * 4;
    for (int64_t x = 0; x < width; ++x, d += 4) {
      if (bits == 8) {
        const uint8_t* e = palette[s[x]];
        d[0] = e[2], d[1] = e[1], d[2] = e[0];
      } else if (bits == 16 || (bits == 32 && fields)) {
        const uint32_t v = bits == 16
                               ? uint32_t(s[2 * x] | s[2 * x + 1] << 8)
                               : uint32_t(s[4 * x]) | uint32_t(s[4 * x + 1]) << 8 |
                                     uint32_t(s[4 * x + 2]) << 16 | uint32_t(s[4 * x + 3]) << 24;
        d[0] = Widen(v, red), d[1] = Widen(v, green), d[2] = Widen(v, blue);
      } else {
        const uint8_t* p = s + x * int64_t(bpp);
        d[0] = p[2], d[1] = p[1], d[2] = p[0];
      }
      d[3] = 0;
    }
  }
  return "";
}

namespace {

uint32_t lastsequence = 0;
// The last picture of another program that was there but refused, and the
// clipboard content it came with: a paste of that content says why rather
// than pasting an older buffer.
std::string refusal;
uint32_t refusedsequence = 0;

void Refuse(const std::string& text, bool shown) {
  debuglog("Clipboard import: " + text);
  if (shown) ClipboardMessage(text);
}

void RefusePicture(const std::string& text, bool shown) {
  Refuse(text, shown);
  refusal = text;
  refusedsequence = ClipboardSequence();
}

// A new RGB buffer of the handle holding 8-bit rows with transparency
// bytes, made current.
void AdoptPictureBuffer(int32_t handle, int32_t width, int32_t height, int32_t bits) {
  const int32_t n = AddClipboardBuffer();
  currentclipboard = n;
  tclipboard& c = clipboardlist[size_t(n - 1)];
  c.kind = colormodergb, c.channelsize = 1, c.pixelsize = 4;
  c.width = width, c.height = height;
  c.handle = handle;
  c.resolution = 72.0f;
  NewImageWidth = width, NewImageHeight = height;
  debuglog("Imported clipboard " + std::to_string(width) + "x" + std::to_string(height) + "," +
           std::to_string(bits));
  if (!WorkingClipboard.empty()) {
    c.managed = 1;
    SetRecordName(c.profile, sizeof c.profile, WorkingClipboard);
  }
  ++clipboardnamecounter;
  SetRecordName(c.name, sizeof c.name, "imported" + std::to_string(clipboardnamecounter));
  RefreshStatusBar();
  UpdateClipboardWindow();
  ForceMemorySwap(handle);
}

bool AllocatePicture(int32_t& handle, int32_t width, int32_t height) {
  if (AllocateMemory(handle, int64_t(width) * height * 4, width * 4) == 1) return true;
  ClipboardMessage("Not enough memory to complete the operation.");
  return false;
}

bool AddPictureBuffer(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                      int32_t bits) {
  int32_t handle = 0;
  if (!AllocatePicture(handle, width, height)) return false;
  ProgressStart("Importing clipboard");
  for (int32_t y = 0; y < height; ++y) {
    ProgressUpdate(y, height - 1);
    MemoryWrite(pixels.data() + size_t(y) * size_t(width) * 4, int64_t(width) * 4, handle,
                int64_t(y) * width * 4);
  }
  AdoptPictureBuffer(handle, width, height, bits);
  return true;
}

// A PNG's rows straight into a new buffer's memory, opacity turned to
// transparency on the way.
struct tpngimport {
  int32_t handle = 0, width = 0, height = 0;
  bool refused = false;  // no memory for it, and said so
};

bool StartPngImport(void* context, int32_t width, int32_t height) {
  auto* t = static_cast<tpngimport*>(context);
  t->width = width, t->height = height;
  if (!AllocatePicture(t->handle, width, height)) {
    t->refused = true;
    return false;
  }
  ProgressStart("Importing clipboard");
  return true;
}

void PngImportRow(void* context, int32_t y, uint8_t* rgba) {
  const auto* t = static_cast<const tpngimport*>(context);
  ProgressUpdate(y, t->height - 1);
  const int32_t width = t->width;  // the row may alias *t: read once
  for (int32_t x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, rgba + 4 * int64_t(x), 4);
    p ^= 0xFF000000u;  // 255 - a
    std::memcpy(rgba + 4 * int64_t(x), &p, 4);
  }
  MemoryWrite(rgba, int64_t(width) * 4, t->handle, int64_t(y) * width * 4);
}

std::string_view BlockBytes(tglobalhandle block) {
  const void* p = LockGlobalMemory(block);
  if (p == nullptr) return {};
  const int64_t size = GlobalMemorySize(block);
  UnlockGlobalMemory(block);
  return std::string_view(static_cast<const char*>(p), size_t(std::max<int64_t>(size, 0)));
}

void ImportPicture(bool shown);

// Takes a PNG first (it keeps its alpha), else a bitmap; the busy pointer
// while a requested import runs.
void Import(bool shown) {
  const int32_t pointer = cursorid > 0 ? cursorid : int32_t(cursorarrow);
  if (shown) SetMouseCursor(cursorwait);
  ImportPicture(shown);
  if (shown) SetMouseCursor(pointer);
}

void ImportPicture(bool shown) {
  if (!ClipboardOpen()) {
    Refuse("Clipboard is right now used by another program.", shown);
    return;
  }
  // Some programs answer every form with the one they hold: bytes without
  // the PNG signature are taken for no PNG.
  const tglobalhandle png = ClipboardGetPng();
  const std::string_view pngbytes = BlockBytes(png);
  if (png != 0 && pngbytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    tpngimport picture;
    std::string error;
    const bool read = DecodePngRows(pngbytes, maxpicturebytes,
                                    tpngrowsink{&picture, StartPngImport, PngImportRow}, error);
    ClipboardClose();
    if (!read) {
      if (picture.handle) DeallocateMemory(picture.handle);
      if (!picture.refused)
        RefusePicture("Image in clipboard cannot be read. (" + error + ")", shown);
      return;
    }
    refusal.clear();
    AdoptPictureBuffer(picture.handle, picture.width, picture.height, 32);
    return;
  }
  const tglobalhandle dib = ClipboardGetDib();
  const std::string_view bytes = BlockBytes(dib);
  if (dib == 0 || bytes.empty()) {
    const bool unusable = ClipboardBitmapUnusable();
    ClipboardClose();
    if (unusable)
      RefusePicture("Image in clipboard cannot be read. (Its sizes do not fit its data.)", shown);
    else Refuse("!There is no data in system clipboard.", shown);
    return;
  }
  tdibpicture picture;
  const std::string refused = ReadDibPicture(bytes, picture);
  ClipboardClose();
  if (!refused.empty()) {
    RefusePicture(refused, shown);
    return;
  }
  refusal.clear();
  AddPictureBuffer(picture.width, picture.height, picture.pixels, picture.bits);
}

}  // namespace

void PollSystemClipboard() {
  const uint32_t sequence = ClipboardSequence();
  if (sequence == lastsequence) return;
  lastsequence = sequence;
  // Our own content is never imported back; another program's content that
  // is no picture (text) is refused quietly like a picture that is unusable.
  if (ClipboardIsOwn()) return;
  Import(false);
}

void ImportSystemClipboard() { Import(true); }

bool SystemPictureRefused() {
  PollSystemClipboard();
  if (refusal.empty() || refusedsequence != ClipboardSequence()) return false;
  ClipboardMessage(refusal);
  return true;
}

namespace {

// Row y of the buffer as 8-bit RGBA with alpha as opacity (a bitmap then
// swaps red and blue); row holds one buffer row.
void OfferedRow(const tclipboard& c, int32_t y, uint8_t* d, std::vector<uint8_t>& row) {
  if (c.kind == colormodergb && c.channelsize == 1) {
    MemoryRead(c.handle, int64_t(y) * c.width * 4, d, int64_t(c.width) * 4);
  } else {
    MemoryRead(c.handle, int64_t(y) * c.width * c.pixelsize, row.data(), int64_t(row.size()));
    for (int32_t x = 0; x < c.width; ++x)
      ClipboardPixelToRGB8(c, row.data() + size_t(x) * size_t(c.pixelsize), d + size_t(x) * 4);
  }
  // Transparency to opacity a word at a time: 255 - t is t's complement.
  const int32_t width = c.width;  // d may alias c: read once
  for (int32_t x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, d + 4 * int64_t(x), 4);
    p ^= 0xFF000000u;
    std::memcpy(d + 4 * int64_t(x), &p, 4);
  }
}

struct tpngrows {
  const tclipboard* c;
  std::vector<uint8_t> row;
};

}  // namespace

bool ProduceClipboardImage(std::string_view form, std::string& bytes) {
  const tclipboard* c = CurrentClipboard();
  if (c == nullptr || c->handle == 0 || c->width < 1 || c->height < 1) return false;
  const int64_t size = int64_t(c->width) * c->height * 4;
  if (size > maxpicturebytes) return false;
  std::vector<uint8_t> row(size_t(c->width) * size_t(c->pixelsize));
  if (form == "image/png") {
    // Row by row into the coder: no picture-sized copy.
    tpngrows rows{c, std::move(row)};
    bytes = EncodePngRows(
        c->width, c->height,
        [](void* context, int32_t y, uint8_t* scratch) {
          auto* r = static_cast<tpngrows*>(context);
          OfferedRow(*r->c, y, scratch, r->row);
          return static_cast<const uint8_t*>(scratch);
        },
        &rows);
    return !bytes.empty();
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(size));
  for (int32_t y = 0; y < c->height; ++y) {
    // A bitmap's rows bottom first.
    uint8_t* d = pixels.data() + size_t(c->height - 1 - y) * size_t(c->width) * 4;
    OfferedRow(*c, y, d, row);
    for (int32_t x = 0; x < c->width; ++x, d += 4) std::swap(d[0], d[2]);
  }
  // A 32-bit bottom-up bitmap with its alpha in the fourth byte.
  std::string dib(40, '\0');
  auto put32 = [&dib](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40), put32(4, uint32_t(c->width)), put32(8, uint32_t(c->height));
  dib[12] = 1, dib[14] = 32;
  put32(20, uint32_t(size));
  dib.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  bytes = DibToBmpFile(dib);
  return !bytes.empty();
}

void ExportClipboard() {
  if (CurrentClipboard() == nullptr || !ClipboardOpen()) return;
  ClipboardEmpty();
  ClipboardSetImage();
  ClipboardClose();
}

namespace {

bool HasBuffer(int32_t) { return CurrentClipboard() != nullptr; }

const tcommand systemcommands[] = {
    {"PollSystemClipboard", [](int32_t) { PollSystemClipboard(); }, nullptr},
    {"ImportSystemClipboard", [](int32_t) { ImportSystemClipboard(); }, nullptr},
    {"ExportClipboard", [](int32_t) { ExportClipboard(); }, HasBuffer},
};

}  // namespace

void ClipboardSystemInit() {
  RegisterCommands(systemcommands);
  clipboardimageproducer = ProduceClipboardImage;
  clipboardcopiedhook = ExportClipboard;
}

}  // namespace tobra
