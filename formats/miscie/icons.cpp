// Icons and cursors: icon and cursor files read as frames, animated cursors
// read as frames and written, icon and cursor files written with their
// options (colour depth, frames, sizes, appending).
#include "formats/miscie/icons.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/miscie/miscie.h"
#include "formats/miscie/miscie_common.h"
#include "formats/png/png.h"
#include "platform/core/os_files.h"

namespace tobra {
namespace {

// Turns icon files, cursor files and animated cursors into image layers, and layers back into
// those files. Reading runs in two stages: IconFrames parses the directory and plans each entry
// through IconLayout, then PutIconFrames checks the total cost, decodes and stores one layer per
// plan. Writing goes from TakeFrames through EncodeIconImage and IconFile to WriteBytesOut. Pixels
// in memory are red, green, blue and transparency, where 0 is opaque and 255 is clear, the reverse
// of the alpha in PNG and 32-bit icons. The functions share the plugin's state through sdk and
// run.
tplgsdk& sdk = miscie.sdk;
tformatrun& run = miscie.run;

constexpr const char* iconwrong = "This file has wrong image format.";
constexpr int32_t iconmaxside = 256;  // what a directory's side byte can say
// A PNG entry may be larger than its directory can say, up to this.
constexpr int32_t pngentrymaxside = 2048;

// One directory entry, with a stored side of 0 already turned into 256. In a cursor file the
// planes and bits fields carry the hot spot's x and y instead. The offset counts from the start of
// the icon data, which inside an animated cursor is not the start of the file.
struct ticonentry {
  int32_t width, height, colours, planes, bits;
  uint32_t bytes, offset;
};

// The header and directory of an icon or cursor file in memory; the empty
// text when they hold, entries within the bytes present.
std::string ParseIconFile(const uint8_t* data, size_t size, int32_t& type,
                          std::vector<ticonentry>& entries) {
  if (size < 6) return "Error opening or reading from file.";
  const uint32_t reserved = GetLE16(data), count = GetLE16(data + 4);
  // The type is handed out before the checks below, so it is set even when the header is then
  // refused.
  type = int32_t(GetLE16(data + 2));
  PluginLog(&sdk, run.n, ("Filetype: " + std::to_string(type)).c_str());
  PluginLog(&sdk, run.n, ("Count: " + std::to_string(count)).c_str());
  if ((type != 1 && type != 2) || reserved != 0 || count == 0) return iconwrong;
  // The directory takes 6 bytes and 16 for each entry, so 3 entries need 54 bytes. This check must
  // precede the loop, which reads each entry without looking at the size again.
  if (6 + size_t(count) * 16 > size) return "Error reading image entries from file.";
  entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    // A side byte of 0 means 256.
    ticonentry entry{e[0] ? e[0] : 256,       e[1] ? e[1] : 256,       e[2],
                     int32_t(GetLE16(e + 4)), int32_t(GetLE16(e + 6)), GetLE32(e + 8),
                     GetLE32(e + 12)};
    // The sum is made in 64 bits because offset and length are both full 32-bit values and could
    // wrap to a small number. An empty entry is refused too, so later code can rely on at least
    // one byte.
    if (uint64_t(entry.offset) + entry.bytes > size || entry.bytes == 0)
      return "Error reading image definition data.";
    entries.push_back(entry);
  }
  return {};
}

// The whole file of the run in memory, up to a bound no icon comes near.
bool ReadWholeFile(std::vector<uint8_t>& data) {
  constexpr int64_t largest = int64_t(64) << 20;
  if (!FormatOpenFile(run, "rb")) return false;
  struct stat st {};
  // The size is settled before the buffer is allocated, so a huge file costs no memory. A file of
  // exactly 64 MiB still passes.
  const bool ok = ::fstat(fileno(run.file), &st) == 0 && st.st_size <= largest;
  if (ok) {
    data.resize(size_t(st.st_size));
    // A short read empties the buffer, which makes the size comparison at the end fail, so a
    // partly read file is never passed on.
    if (!FormatReadAll(miscie, data.data(), data.size())) data.clear();
  }
  FormatCloseFile(run);
  return ok && data.size() == size_t(st.st_size);
}

// The bytes of a plan in a file held in memory.
std::string_view MemoryFetch(void* context, const ticonplan& plan) {
  const auto* file = static_cast<const std::vector<uint8_t>*>(context);
  // An empty view is the failure signal that PutIconFrames looks for. A good view points into the
  // caller's vector, which must therefore stay alive and unresized while the frames are decoded.
  if (plan.offset + plan.size > file->size()) return {};
  return {reinterpret_cast<const char*>(file->data() + plan.offset), size_t(plan.size)};
}

// The pixels of a PNG entry: the sides of its header, which no icon
// directory can contradict, give the whole cost before it is decoded.
bool PngSides(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  // The 24 bytes are the signature (8), the chunk length (4), the name IHDR (4) and the two
  // big-endian sides (8). The signature itself has been compared by IconLayout before this is
  // called.
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = GetBE32(data + 16), h = GetBE32(data + 20);
  if (w < 1 || h < 1 || w > uint32_t(pngentrymaxside) || h > uint32_t(pngentrymaxside))
    return false;
  width = int32_t(w), height = int32_t(h);
  return true;
}

}  // namespace

// Tells whether two planned images share bytes of the file. Once the spans are sorted by start,
// any overlap shows up between some pair of neighbours, so one pass is enough. Spans that only
// touch are fine: 100 to 140 and 140 to 180 do not overlap, while two entries with the same offset
// do. Plans without a width have no image and are left out.
bool IconPlansOverlap(const std::vector<ticonplan>& plans) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const ticonplan& p : plans)
    if (p.layout.width > 0)
      spans.push_back({p.offset, p.offset + std::max<uint64_t>(p.layout.used, 1)});
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return true;
  return false;
}

// Builds the image from the plans, one layer each in the order given. The canvas takes the largest
// width and the largest height, which may come from different plans, and smaller frames sit in its
// top-left corner. With strict set, the first frame that fails to decode ends the run with an
// error; without it that frame becomes a clear layer, as does a plan without a width. A false
// return can follow layers already added.
bool PutIconFrames(int32_t n, const std::vector<ticonplan>& plans, int32_t zoom, ticonfetch fetch,
                   void* context, bool strict) {
  int32_t w = 0, h = 0;
  for (const ticonplan& p : plans)
    w = std::max(w, p.layout.width), h = std::max(h, p.layout.height);
  // Every layer has the full canvas size, so the cost is the number of plans times the largest
  // frame, not the sum of the frames. Ten plans on a 256 x 256 canvas cost 10 x 262144 = 2621440
  // bytes. The test stands before the image is made and before anything is decoded.
  const int64_t layerbytes = int64_t(w) * h * 4;
  if (int64_t(plans.size()) * layerbytes > formatlayerbudget) {
    PluginSetError(&sdk, n, "The animation is too big to open.");
    return false;
  }
  tplgimage* img = FormatImage(miscie);
  if (!img) return false;
  img->width = w;
  img->height = h;
  if (plans.size() > 1) img->animation = 1;
  std::vector<uint8_t> row(size_t(w) * 4);
  ticonimage f;
  for (size_t k = 0; k < plans.size(); ++k) {
    if (!FormatRowProgress(&sdk, n, int32_t(k), int32_t(plans.size()))) return false;
    const ticonplan& p = plans[k];
    // The frame object is reused between rounds, so it is reset here; otherwise a plan without a
    // width would repeat the pixels of the frame before it.
    f = ticonimage{};
    if (p.layout.width > 0) {
      const std::string_view bytes = fetch(context, p);
      const std::string error =
          bytes.empty() ? std::string("Error reading image definition data.")
                        : DecodeIconImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), p.dirwidth, p.dirheight, p.colours, f);
      if (!error.empty()) {
        if (strict) {
          PluginSetError(&sdk, n, error.c_str());
          return false;
        }
        f = ticonimage{};
      }
    }
    const int32_t layer = sdk.newlayer(run.image);
    if (layer < 1) {
      PluginSetError(&sdk, n, "Not enough memory.");
      return false;
    }
    for (int32_t y = 0; y < h; ++y) {
      // Filling with 255 makes the row clear white. Whatever the frame does not cover, to its
      // right or below it, keeps that value, and so does the whole layer when the frame's height
      // is 0.
      std::fill(row.begin(), row.end(), uint8_t(255));
      if (y < f.height)
        std::memcpy(row.data(), &f.pixels[size_t(y) * f.width * 4], size_t(f.width) * 4);
      sdk.putrow(run.image, layer, 0, y, w - 1, row.data());
    }
  }
  img->currentlayer = 1;
  img->zoom = zoom;
  img->inuse = 1;
  return true;
}

namespace {

// The frames of an icon or cursor file at base in the file in memory:
// every entry, or for a thumbnail the first of the tallest alone; each
// planned (sides and bytes known) before any is decoded.
std::string IconFrames(const std::vector<uint8_t>& file, size_t base, size_t size, bool best,
                       std::vector<ticonplan>& plans, int32_t& type, int32_t& hotx, int32_t& hoty) {
  const uint8_t* data = file.data() + base;
  std::vector<ticonentry> entries;
  std::string error = ParseIconFile(data, size, type, entries);
  if (!error.empty()) return error;
  // In a cursor file these two fields are the hot spot. For an icon they are merely planes and
  // bits, so callers use them only when the type is 2.
  hotx = entries[0].planes, hoty = entries[0].bits;
  size_t first = 0, last = entries.size();
  if (best) {
    // The comparison is strict, so among entries of equal height the first in the directory wins.
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].height > entries[first].height) first = i;
    last = first + 1;
  }
  const size_t before = plans.size();
  for (size_t i = first; i < last; ++i) {
    const ticonentry& e = entries[i];
    ticonplan p;
    // The plan's offset is made absolute because the fetch reads from the start of the whole
    // buffer, while the entry's offset counts from the embedded file. With an icon chunk's data at
    // 104 and an entry offset of 22, the plan says 126.
    p.offset = base + e.offset, p.size = e.bytes;
    p.dirwidth = e.width, p.dirheight = e.height, p.colours = e.colours;
    error = IconLayout(data + e.offset, e.bytes, e.width, e.height, e.colours, p.layout);
    if (!error.empty()) return error;
    plans.push_back(p);
  }
  // Only the plans added by this call are compared, since an animated cursor gathers the plans of
  // many embedded files in the same vector.
  if (IconPlansOverlap({plans.begin() + long(before), plans.end()})) return iconsharedtext;
  return {};
}

}  // namespace

// Tells whether the instance wants only a thumbnail; an instance that is not there counts as a
// normal read.
bool IconThumbnail(int32_t n) {
  const tplginfo* r = sdk.instance[n];
  return r && r->thumbnail;
}

// Works out sides, depth, palette size and row lengths of one image without decoding it, and
// refuses data too short to hold them. DecodeIconImage calls it again and relies on its bounds
// when it indexes the rows. A side of 0 or less means the directory gave none, and the image's own
// header is used. The output is reset first and filled only on success, except that a PNG whose
// sides are refused may not be used either.
std::string IconLayout(const uint8_t* data, size_t size, int32_t width, int32_t height,
                       int32_t colours, ticonlayout& out) {
  static const uint8_t pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out = ticonlayout{};
  if (size >= 8 && std::memcmp(data, pngsignature, 8) == 0) {
    if (!PngSides(data, size, out.width, out.height)) return "Unknown image data format.";
    out.png = true;
    out.used = size;
    return {};
  }
  if (size < 40) return "Error reading image definition data.";
  // A header that claims fewer than 40 bytes is taken as 40, since the fields read below occupy
  // that much; a longer one is skipped whole to reach the palette.
  const uint32_t headersize = std::max<uint32_t>(GetLE32(data), 40);
  if (width <= 0) width = int32_t(GetLE32(data + 4));
  // The header counts the colour rows and the mask rows together, so a 32-pixel image says 64 and
  // is halved here.
  if (height <= 0) height = int32_t(GetLE32(data + 8)) / 2;
  const int32_t planes = int32_t(GetLE16(data + 12)), bits = int32_t(GetLE16(data + 14));
  if (width < 1 || height < 1 || width > iconmaxside || height > iconmaxside)
    return "Error reading image definition data.";
  // A directory count of 0 leaves the palette size to the depth: 4 bits give 1 << 4 = 16 colours
  // and 8 bits give 256. A count that is not 0 is believed, even if it is smaller than the depth
  // allows.
  if (colours == 0) {
    if (planes == 1) {
      if (bits == 1 || bits == 4 || bits == 8) colours = 1 << bits;
      else if (bits != 24 && bits != 32) return "Unknown RGB and planar configuration...";
    } else if (planes == 3 && bits != 8) {
      return "Unknown RGB and planar configuration...";
    }
  }
  int32_t depth = 0;  // bits a pixel in the rows
  if (planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
    depth = bits;
  if (planes == 3 && bits == 8) depth = 24;
  // The field at 16 is the compression method, and only 0, plain rows, is read.
  if (depth == 0 || GetLE32(data + 16) != 0) return "Unknown image data format.";
  // Images above 8 bits have no palette to skip, whatever count the directory gives.
  if (depth > 8) colours = 0;
  colours = std::min(colours, 256);
  if (uint64_t(headersize) + uint64_t(colours) * 4 > size) return "Error reading image color map.";
  // Rows are padded to whole groups of 32 bits. At 17 pixels and 4 bits a colour row is 68 bits,
  // which takes 3 groups or 12 bytes, and its mask row of 17 bits takes 4 bytes.
  const int64_t colourrow = ((int64_t(width) * depth + 31) / 32) * 4;
  const int64_t maskrow = ((int64_t(width) + 31) / 32) * 4;
  const int64_t available = int64_t(size) - int64_t(headersize) - colours * 4;
  // 32-bit images carry their alpha: their mask may be left out.
  const bool masked = available >= (colourrow + maskrow) * height;
  if (available < colourrow * height || (depth != 32 && !masked))
    return "Error reading XOR and AND maps.";
  out.width = width, out.height = height, out.depth = depth, out.colours = colours;
  out.headersize = headersize, out.colourrow = colourrow, out.maskrow = maskrow;
  out.masked = masked;
  // This is the length really needed, which may be less than the entry claims, and it is what
  // IconPlansOverlap compares. A 32 x 32 image with 16 colours uses 40 + 64 + (16 + 4) x 32 = 744
  // bytes.
  out.used = uint64_t(headersize) + uint64_t(colours) * 4 +
             uint64_t(colourrow + (masked ? maskrow : 0)) * uint64_t(height);
  return {};
}

// Decodes one image into top-first rows of red, green, blue and transparency. It returns an empty
// text on success, otherwise the message to show. The layout is worked out first, and its checks
// are what keep the palette, colour and mask pointers below within the data.
std::string DecodeIconImage(const uint8_t* data, size_t size, int32_t width, int32_t height,
                            int32_t colours, ticonimage& out) {
  ticonlayout l;
  const std::string error = IconLayout(data, size, width, height, colours, l);
  if (!error.empty()) return error;
  if (l.png) {
    std::string why;
    int32_t w = 0, h = 0;
    // Only the pixels its header announced.
    if (!DecodePngInMemory(std::string_view(reinterpret_cast<const char*>(data), size),
                           int64_t(l.width) * l.height * 4, w, h, out.pixels, why))
      return "Unknown image data format.";
    out.width = w, out.height = h;
    // PNG alpha is 255 for opaque and the layers use 0 for that, so the fourth byte of each pixel
    // is turned round.
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = uint8_t(255 - out.pixels[i]);
    return {};
  }
  width = l.width, height = l.height, colours = l.colours;
  const int32_t depth = l.depth;
  const uint8_t* palette = data + l.headersize;
  const int64_t colourrow = l.colourrow, maskrow = l.maskrow;
  const uint8_t* colour = palette + colours * 4;
  const uint8_t* mask = colour + colourrow * height;
  out.width = width, out.height = height;
  out.pixels.assign(size_t(width) * height * 4, 0);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* c = colour + colourrow * r;
    const uint8_t* m = mask + maskrow * r;
    // Rows are stored bottom first, so file row 0 lands in the last row of the output.
    uint8_t* d = out.pixels.data() + size_t(height - 1 - r) * width * 4;
    for (int32_t x = 0; x < width; ++x, d += 4) {
      int32_t index = -1;
      switch (depth) {
        case 1: {
          // 1-bit images are black and white whatever their palette says.
          const uint8_t v = (c[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
          d[0] = d[1] = d[2] = v;
          break;
        }
        // The left pixel of each pair is in the high four bits: a byte of 0x5A gives index 5 for
        // an even x and 10 for the odd x after it.
        case 4: index = (c[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
        case 8: index = c[x]; break;
        case 24: d[0] = c[x * 3 + 2], d[1] = c[x * 3 + 1], d[2] = c[x * 3]; break;
        default:
          d[0] = c[x * 4 + 2], d[1] = c[x * 4 + 1], d[2] = c[x * 4],
          d[3] = uint8_t(255 - c[x * 4 + 3]);
      }
      // An index past the palette is black.
      if (index >= 0 && index < colours) {
        const uint8_t* p = palette + index * 4;
        d[0] = p[2], d[1] = p[1], d[2] = p[0];
      }
      // A set mask bit means clear. At 32 bits the mask is not read at all, which matters because
      // it may be absent there.
      if (depth != 32) d[3] = (m[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
  }
  return {};
}

// Reads an icon or cursor file. Each directory entry becomes a layer, or for a thumbnail the
// tallest entry alone, and damage to any of them fails the whole read. The hot spot is set after
// PutIconFrames because the image exists only then.
void ReadIcon(int32_t n) {
  PluginLog(&sdk, n, ("icon: reading " + run.Path()).c_str());
  std::vector<uint8_t> data;
  if (!ReadWholeFile(data)) {
    PluginSetError(&sdk, n, "Error opening or reading from file.");
    return;
  }
  std::vector<ticonplan> plans;
  int32_t type = 0, hotx = 0, hoty = 0;
  const std::string error =
      IconFrames(data, 0, data.size(), IconThumbnail(n), plans, type, hotx, hoty);
  if (!error.empty()) {
    PluginSetError(&sdk, n, error.c_str());
    return;
  }
  if (!PutIconFrames(n, plans, 4, MemoryFetch, &data, true)) return;
  tplgimage* img = PluginImage(&sdk, run.image);
  if (type == 2) img->hotspotx = hotx, img->hotspoty = hoty;
}

// An animated cursor: a RIFF form "ACON" whose "fram" list holds one icon
// or cursor file per frame; each gives its tallest image.
void ReadAnimatedCursor(int32_t n) {
  PluginLog(&sdk, n, ("ani: reading " + run.Path()).c_str());
  std::vector<uint8_t> data;
  if (!ReadWholeFile(data)) {
    PluginSetError(&sdk, n, "Error opening or reading from file.");
    return;
  }
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
      std::memcmp(data.data() + 8, "ACON", 4) != 0) {
    PluginSetError(&sdk, n, iconwrong);
    return;
  }
  // The walk stops at the length the RIFF header declares or at the end of the file, whichever
  // comes first. A declared length too small to reach byte 12 gives an empty walk, which ends in
  // the wrong format error.
  const size_t end = std::min<size_t>(data.size(), 8 + size_t(GetLE32(data.data() + 4)));
  std::vector<ticonplan> plans;
  int32_t hotx = 0, hoty = 0, type = 0;
  bool hot = false;
  // Chunks of the form, and inside a "fram" list its "icon" chunks.
  std::vector<std::pair<size_t, size_t>> spans = {{12, end}};
  while (!spans.empty()) {
    auto [at, limit] = spans.back();
    spans.pop_back();
    while (at + 8 <= limit) {
      const uint8_t* c = data.data() + at;
      const size_t size = GetLE32(c + 4);
      // The size is compared with the room left rather than added to the position, and the loop
      // condition ensures that this subtraction cannot go below 0.
      if (size > limit - at - 8) break;
      if (std::memcmp(c, "LIST", 4) == 0 && size >= 4 && std::memcmp(c + 8, "fram", 4) == 0) {
        // The inner span starts 12 bytes in, past the name, the size and the list type. It waits
        // on the stack until the current span has been walked to its end.
        spans.push_back({at + 12, at + 8 + size});
      } else if (std::memcmp(c, "icon", 4) == 0 && !(IconThumbnail(n) && !plans.empty())) {
        // The chunks are walked by the file's own structure, a few bytes
        // a step: a quit is looked at between them too.
        if (!FormatRowProgress(&sdk, n, 0, 0)) return;
        int32_t x = 0, y = 0;
        const std::string error = IconFrames(data, at + 8, size, true, plans, type, x, y);
        if (!error.empty()) {
          PluginSetError(&sdk, n, error.c_str());
          return;
        }
        // The first embedded cursor sets the hot spot for the whole animation. Chunks holding
        // plain icons are passed over, as they carry none.
        if (!hot && type == 2) hotx = x, hoty = y, hot = true;
      }
      // Chunks start at even offsets, so an odd size is followed by one padding byte that the size
      // does not count: a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
      at += 8 + size + (size & 1);
    }
  }
  if (plans.empty()) {
    PluginSetError(&sdk, n, iconwrong);
    return;
  }
  if (!PutIconFrames(n, plans, 4, MemoryFetch, &data, true)) return;
  tplgimage* img = PluginImage(&sdk, run.image);
  img->hotspotx = hotx, img->hotspoty = hoty;
}

// ---- Writing -----------------------------------------------------------------

namespace {

// The sixteen colours of the 4-bit icons.
constexpr uint8_t vgacolours[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// The palette of an 8-bit entry: the picture's own colours when they are
// 256 at most, else a cube of 6 levels a channel.
struct tpalette {
  // Palette entries by index. For an 8-bit image there are always 256 of them, while the exact map
  // below holds only the colours found, keyed by 24-bit red, green and blue.
  std::vector<std::array<uint8_t, 3>> colours;
  std::map<uint32_t, uint8_t> exact;
  bool cube = false;
  uint8_t Index(const uint8_t* p) const {
    // Each channel goes to the nearest multiple of 51. For 255, 128, 0 the levels are 5, 3 and 0,
    // so the index is 5 x 36 + 3 x 6 + 0 = 198, whose palette entry is 255, 153, 0.
    if (cube) return uint8_t((p[0] + 25) / 51 * 36 + (p[1] + 25) / 51 * 6 + (p[2] + 25) / 51);
    // The lookup throws for a colour that was never entered, so the palette must be built from the
    // same frame whose pixels are passed here.
    if (!exact.empty()) return exact.at(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
    // The nearest-colour search serves the fixed palettes, which have no exact map. Equal
    // distances go to the lower index.
    int32_t best = 0, distance = 1 << 30;
    for (size_t i = 0; i < colours.size(); ++i) {
      const int32_t dr = p[0] - colours[i][0], dg = p[1] - colours[i][1], db = p[2] - colours[i][2];
      if (dr * dr + dg * dg + db * db < distance)
        distance = dr * dr + dg * dg + db * db, best = int32_t(i);
    }
    return uint8_t(best);
  }
};

// A picture to write: 4-byte pixels, rows top first.
struct tframe {
  int32_t width, height;
  std::vector<uint8_t> pixels;
};

// One icon image (header, palette, colour and mask rows) of the frame at
// that depth (1, 4, 8, 24 or 32 bits).
std::vector<uint8_t> EncodeIconImage(const tframe& f, int32_t bits) {
  tpalette palette;
  if (bits == 1) palette.colours = {{0, 0, 0}, {255, 255, 255}};
  if (bits == 4)
    for (const auto& c : vgacolours) palette.colours.push_back({c[0], c[1], c[2]});
  if (bits == 8) {
    for (size_t i = 0; i < f.pixels.size() && !palette.cube; i += 4) {
      const uint32_t key = uint32_t(f.pixels[i]) << 16 | f.pixels[i + 1] << 8 | f.pixels[i + 2];
      if (palette.exact.count(key)) continue;
      // Indices are given out in order of first appearance, 0 to 255. The 257th distinct colour
      // switches to the cube and ends the scan.
      if (palette.exact.size() == 256) palette.cube = true;
      else palette.exact.emplace(key, uint8_t(palette.exact.size()));
    }
    if (palette.cube) {
      palette.exact.clear();
      for (int32_t i = 0; i < 256; ++i)
        palette.colours.push_back(i < 216 ? std::array<uint8_t, 3>{uint8_t(i / 36 * 51),
                                                                   uint8_t(i / 6 % 6 * 51),
                                                                   uint8_t(i % 6 * 51)}
                                          : std::array<uint8_t, 3>{0, 0, 0});
    } else {
      // Unused places are filled with black up to 256. IconFile writes a colour count of 0 for
      // 8-bit images, which IconLayout reads back as a full palette of 256.
      palette.colours.assign(256, {0, 0, 0});
      for (const auto& [key, index] : palette.exact)
        palette.colours[index] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
    }
  }
  const int32_t w = f.width, h = f.height;
  const int64_t colourrow = ((int64_t(w) * bits + 31) / 32) * 4,
                maskrow = ((int64_t(w) + 31) / 32) * 4;
  const size_t paletteat = 40, colourat = paletteat + palette.colours.size() * 4;
  const size_t maskat = colourat + size_t(colourrow * h);
  std::vector<uint8_t> out(maskat + size_t(maskrow * h), 0);
  uint8_t* p = out.data();
  PutLE32(p, 40);
  PutLE32(p + 4, uint32_t(w));
  // The height is doubled because the mask rows are counted with the colour rows, matching the
  // halving in IconLayout.
  PutLE32(p + 8, uint32_t(h * 2));
  PutLE16(p + 12, 1);
  PutLE16(p + 14, uint32_t(bits));
  PutLE32(p + 20, uint32_t(colourrow * h));
  // The resolution fields stay 0, as icon readers expect.
  for (size_t i = 0; i < palette.colours.size(); ++i) {
    p[paletteat + i * 4] = palette.colours[i][2];
    p[paletteat + i * 4 + 1] = palette.colours[i][1];
    p[paletteat + i * 4 + 2] = palette.colours[i][0];
  }
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = &f.pixels[size_t(h - 1 - r) * w * 4];
    uint8_t* c = p + colourat + colourrow * r;
    uint8_t* m = p + maskat + maskrow * r;
    for (int32_t x = 0; x < w; ++x, s += 4) {
      // 32-bit images carry their alpha; the others a mask bit, set where
      // the pixel is more transparent than not.
      const bool clear = bits == 32 ? s[3] == 255 : s[3] >= 128;
      if (clear) m[x / 8] |= uint8_t(0x80 >> (x % 8));
      if (bits == 32) {
        c[x * 4] = s[2], c[x * 4 + 1] = s[1], c[x * 4 + 2] = s[0],
              c[x * 4 + 3] = uint8_t(255 - s[3]);
      } else if (bits == 24) {
        c[x * 3] = s[2], c[x * 3 + 1] = s[1], c[x * 3 + 2] = s[0];
      } else if (!clear) {
        // Clear pixels never get here and keep index 0 from the zeroed buffer. For 1 bit the
        // weights add up to 1000, so the limit is a brightness of 128: pure green gives 149685 and
        // turns white, pure red gives 76245 and turns black.
        const uint8_t index =
            bits == 1 ? (s[0] * 299 + s[1] * 587 + s[2] * 114 >= 128000 ? 1 : 0) : palette.Index(s);
        if (bits == 8) c[x] = index;
        else if (bits == 4) c[x / 2] |= uint8_t(x % 2 ? index : index << 4);
        else if (index) c[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

// The depth that holds the picture: any partly transparent pixel asks for
// alpha; else the fewest bits its colours need.
int32_t DetectedBits(const std::vector<tframe>& frames) {
  // One depth is chosen for all frames together. Pictures with nothing but pure black and white
  // give 1, up to 256 colours give 8 and more give 24. Sixteen colours also give 8, as 4 bits is
  // only ever an explicit choice.
  std::map<uint32_t, bool> seen;
  bool grey2 = true;
  for (const tframe& f : frames)
    for (size_t i = 0; i < f.pixels.size(); i += 4) {
      const uint8_t t = f.pixels[i + 3];
      if (t != 0 && t != 255) return 32;
      // The colour of a fully clear pixel does not count, so a frame with no visible pixels asks
      // for 1 bit.
      if (t == 255) continue;
      const uint32_t key = uint32_t(f.pixels[i]) << 16 | f.pixels[i + 1] << 8 | f.pixels[i + 2];
      if (key != 0 && key != 0xFFFFFF) grey2 = false;
      // The map stops growing at 257 colours, enough to know that 256 were exceeded.
      if (seen.size() <= 256) seen[key] = true;
    }
  if (grey2) return 1;
  return seen.size() <= 256 ? 8 : 24;
}

// Indexed by the radio value 1 to 5 of the options, whose label is icondepths at one less. Callers
// clamp the choice, so place 0 only fills the gap.
constexpr int32_t depthbits[6] = {8, 1, 4, 8, 24, 32};
constexpr const char* icondepths[5] = {"Monochrome", "16 colors", "256 colors", "RGB 8-bit",
                                       "TrueColor+Alpha (WinXP)"};

// The pictures to write: every layer of the image, or the merged picture
// (an animation's current frame) alone.
bool TakeFrames(int32_t n, const tplgimage* img, bool all, std::vector<tframe>& frames) {
  const int32_t w = img->width, h = img->height;
  // The bound is what a directory's side byte can express. Having both sides at least 1 also lets
  // the cursor writers clamp a hot spot between 0 and the side less 1 after this call.
  if (w < 1 || h < 1 || w > iconmaxside || h > iconmaxside) {
    PluginSetError(&sdk, n, "Icons and cursors can be at most 256 x 256 pixels.");
    return false;
  }
  // The rows below are copied as they stand at 4 bytes a pixel, so any other pixel layout is
  // turned away here.
  if (img->colormode != colormodergb || img->channelsize != 1 || img->pixelsize != 4) {
    PluginSetError(&sdk, n, "Only 8-bit RGB images can be saved in this format.");
    return false;
  }
  // Three cases follow: every layer when all is set, the current layer alone for an animation, and
  // otherwise a single pass that reads the merged picture.
  const bool layers = all || img->animation;
  const int32_t first = all ? 1 : std::clamp(img->currentlayer, 1, std::max(img->layercount, 1));
  const int32_t last = all ? img->layercount : first;
  for (int32_t k = layers ? first : 1; k <= (layers ? last : 1); ++k) {
    tframe f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = f.pixels.data() + size_t(y) * w * 4;
      if (layers) sdk.getrow(run.image, k, 0, y, w - 1, row);
      else sdk.mergedread(run.image, int64_t(y) * w * 4, row, int64_t(w) * 4);
    }
    frames.push_back(std::move(f));
  }
  return !frames.empty();
}

// The usual icon sides, smallest first.
constexpr int32_t iconsides[] = {16, 24, 32, 48, 64, 96, 128, 256};

// "Autodetect icon size": the reader puts each entry in the top-left corner
// of the largest one, on a transparent ground, so a frame is cut to the
// smallest usual side that holds every pixel that is not fully transparent.
// A frame no usual side below its own holds keeps its size.
void DetectFrameSize(tframe& f) {
  int32_t right = 0, bottom = 0;  // the extent of the visible pixels
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x)
      if (f.pixels[(size_t(y) * f.width + x) * 4 + 3] != 255)
        right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
  // With visible pixels reaching 30 across and 20 down in a 256 x 256 frame, 16 and 24 are too
  // small and 32 is taken. A frame with nothing visible is cut to 16. In a 100 x 40 frame the
  // search ends at 48, which is taller than the frame, so contents wider than 32 leave it whole.
  for (const int32_t side : iconsides) {
    if (side > f.width || side > f.height) break;
    if (side < right || side < bottom) continue;
    if (side == f.width && side == f.height) return;
    std::vector<uint8_t> cut(size_t(side) * side * 4);
    for (int32_t y = 0; y < side; ++y)
      std::memcpy(&cut[size_t(y) * side * 4], &f.pixels[size_t(y) * f.width * 4], size_t(side) * 4);
    f.width = f.height = side;
    f.pixels = std::move(cut);
    return;
  }
}

// An icon or cursor file of the images; hot spots in the directory of a
// cursor. kept: the entries of a file appended to (directory, bytes).
std::vector<uint8_t> IconFile(
    int32_t type, const std::vector<std::vector<uint8_t>>& images,
    const std::vector<tframe>& frames, int32_t hotx, int32_t hoty, int32_t bits,
    const std::vector<std::pair<ticonentry, std::vector<uint8_t>>>& kept) {
  const size_t count = kept.size() + images.size();
  std::vector<uint8_t> out(6 + count * 16, 0);
  PutLE16(out.data() + 2, uint32_t(type));
  PutLE16(out.data() + 4, uint32_t(count));
  size_t k = 0;
  auto add = [&](int32_t w, int32_t h, int32_t colours, int32_t a, int32_t b,
                 const std::vector<uint8_t>& bytes) {
    // The pointer is taken anew for each entry and used up before the insert below, because
    // growing the vector may move its memory.
    uint8_t* e = out.data() + 6 + k++ * 16;
    // A side of 256 does not fit in a byte and becomes 0, which the reader turns back into 256.
    e[0] = uint8_t(w & 0xFF), e[1] = uint8_t(h & 0xFF), e[2] = uint8_t(colours), e[3] = 0;
    PutLE16(e + 4, uint32_t(a));
    PutLE16(e + 6, uint32_t(b));
    PutLE32(e + 8, uint32_t(bytes.size()));
    // The current length is where this image's bytes are about to go, so the offset has to be
    // written before they are appended.
    PutLE32(e + 12, uint32_t(out.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  // Kept entries come first with their fields and bytes unchanged, but they get new offsets
  // because the directory in front of them has grown.
  for (const auto& [entry, bytes] : kept)
    add(entry.width, entry.height, entry.colours, entry.planes, entry.bits, bytes);
  // Images and frames are matched by position, so both lists must have the same order and length.
  // In a cursor the hot spot takes the place of planes and bits.
  for (size_t i = 0; i < images.size(); ++i)
    add(frames[i].width, frames[i].height, bits <= 4 ? 1 << bits : 0, type == 2 ? hotx : 1,
        type == 2 ? hoty : bits, images[i]);
  return out;
}

// Writes the whole file in one go. A failed close counts as a failed write, since buffered bytes
// may reach the disk only then. The close in the failure branch covers a write that stopped with
// the file still open.
bool WriteBytesOut(int32_t n, const std::vector<uint8_t>& bytes, const char* failure) {
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(miscie, bytes.data(), bytes.size()) ||
      !FormatCloseFile(run)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, failure);
    return false;
  }
  return true;
}

constexpr const char* iconwritefailure = "Error while trying to create file and write icon header.";

// The chosen depth of group 1, or the detected one.
int32_t ChosenBits(int32_t n, bool detect, const std::vector<tframe>& frames) {
  // Detection overrides the radio choice when it is on.
  const int32_t choice = std::clamp(MiscieOption(n, 0, 2, 3), 1, 5);
  return detect ? DetectedBits(frames) : depthbits[choice];
}

}  // namespace

// Writes an icon file with the options of IconOptions. The numbers passed to MiscieOption match
// the places of the controls there, counted from 0 with the separators included: depths from 0,
// frames from 6, check boxes at 9, 10 and 11. Adding or moving a control there means changing the
// numbers here.
void WriteIcon(int32_t n) {
  PluginLog(&sdk, n, ("icon: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  const bool all = MiscieOption(n, 6, 2, 2) == 1;
  const bool detectsize = MiscieOption(n, 9, 0, 1) != 0;
  const bool detect = MiscieOption(n, 10, 0, 1) != 0;
  const bool append = MiscieOption(n, 11, 0, 0) != 0;
  std::vector<tframe> frames;
  if (!TakeFrames(n, img, all, frames)) return;
  // Cutting has to come before encoding, as both the encoded image and its directory entry take
  // their sides from the frame.
  if (detectsize)
    for (tframe& f : frames) DetectFrameSize(f);
  const int32_t bits = ChosenBits(n, detect, frames);
  std::vector<std::vector<uint8_t>> images;
  for (const tframe& f : frames) images.push_back(EncodeIconImage(f, bits));
  // Appending keeps the entries of the icon file already there.
  std::vector<std::pair<ticonentry, std::vector<uint8_t>>> kept;
  const std::string target = MiscieTargetPath();
  // The old file is read into memory before WriteBytesOut opens its output, because opening with
  // "wb" empties an existing file. If there is no such file, or it does not parse as an icon of
  // type 1, nothing is kept and the result holds the new images alone.
  if (append) {
    std::vector<uint8_t> old;
    std::FILE* f = OpenRegularFile(target);
    if (f) {
      std::vector<uint8_t> buffer(1 << 16);
      for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0 &&
                       old.size() < (size_t(64) << 20);)
        old.insert(old.end(), buffer.begin(), buffer.begin() + long(got));
      std::fclose(f);
      std::vector<ticonentry> entries;
      int32_t type = 0;
      if (ParseIconFile(old.data(), old.size(), type, entries).empty() && type == 1)
        for (const ticonentry& e : entries)
          kept.push_back(
              {e, std::vector<uint8_t>(old.begin() + e.offset, old.begin() + e.offset + e.bytes)});
    }
  }
  // The directory stores its count in 16 bits, so 65535 entries is the limit.
  if (kept.size() + images.size() > 65535) {
    PluginSetError(&sdk, n, iconwritefailure);
    return;
  }
  if (!WriteBytesOut(n, IconFile(1, images, frames, 0, 0, bits, kept), iconwritefailure)) return;
  img->modified = 0;
}

// Writes a single picture as a cursor: the current frame of an animation, else the merged picture.
// The hot spot comes from the options, falls back on the image's own and is held inside the
// picture. It is stored in the image only once the file has been written.
void WriteCursor(int32_t n) {
  PluginLog(&sdk, n, ("cursor: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  std::vector<tframe> frames;
  if (!TakeFrames(n, img, false, frames)) return;
  const int32_t bits = depthbits[std::clamp(MiscieOption(n, 0, 2, 3), 1, 5)];
  const int32_t x = std::clamp(MiscieOption(n, 6, 0, img->hotspotx), 0, img->width - 1);
  const int32_t y = std::clamp(MiscieOption(n, 7, 0, img->hotspoty), 0, img->height - 1);
  const std::vector<std::vector<uint8_t>> images = {EncodeIconImage(frames[0], bits)};
  if (!WriteBytesOut(n, IconFile(2, images, frames, x, y, bits, {}), iconwritefailure)) return;
  img->hotspotx = x, img->hotspoty = y;
  img->modified = 0;
}

// Writes every layer of an animation, or the merged picture if the image is not one, as a RIFF
// form with one complete cursor file per frame. All frames share one depth and one hot spot. The
// sizes of the list and of the form are filled in once their contents are known.
void WriteAnimatedCursor(int32_t n) {
  PluginLog(&sdk, n, ("ani: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  std::vector<tframe> frames;
  if (!TakeFrames(n, img, img->animation != 0, frames)) return;
  const int32_t bits = depthbits[std::clamp(MiscieOption(n, 0, 2, 3), 1, 5)];
  const int32_t x = std::clamp(MiscieOption(n, 6, 0, img->hotspotx), 0, img->width - 1);
  const int32_t y = std::clamp(MiscieOption(n, 7, 0, img->hotspoty), 0, img->height - 1);
  std::vector<uint8_t> list = {'f', 'r', 'a', 'm'};
  for (const tframe& f : frames) {
    const std::vector<std::vector<uint8_t>> one = {EncodeIconImage(f, bits)};
    const std::vector<uint8_t> cursor = IconFile(2, one, {f}, x, y, bits, {});
    const size_t at = list.size();
    list.resize(at + 8);
    std::memcpy(&list[at], "icon", 4);
    // The chunk size leaves out the padding byte added below, which is how ReadAnimatedCursor
    // counts when it steps to the next chunk.
    PutLE32(&list[at + 4], uint32_t(cursor.size()));
    list.insert(list.end(), cursor.begin(), cursor.end());
    if (cursor.size() & 1) list.push_back(0);
  }
  // The header: its size, frames, steps, four unused sizes, the rate in
  // 1/60 s and the flag that the frames are icon files.
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'A', 'C',
                               'O', 'N', 'a', 'n', 'i', 'h', 36, 0, 0,   0};
  uint8_t anih[36] = {};
  PutLE32(anih, 36);
  PutLE32(anih + 4, uint32_t(frames.size()));
  PutLE32(anih + 8, uint32_t(frames.size()));
  // Ten units of 1/60 s show each frame for a sixth of a second. The step count equals the frame
  // count, so the frames play once each in their stored order.
  PutLE32(anih + 28, 10);
  PutLE32(anih + 32, 1);
  file.insert(file.end(), anih, anih + 36);
  file.insert(file.end(), {'L', 'I', 'S', 'T', 0, 0, 0, 0});
  // The list's size includes the four letters "fram" at its start but not its own 8-byte chunk
  // header.
  PutLE32(&file[file.size() - 4], uint32_t(list.size()));
  file.insert(file.end(), list.begin(), list.end());
  // The form's size leaves out the first 8 bytes, the name and this field, and can be set only
  // after everything has been appended.
  PutLE32(&file[4], uint32_t(file.size() - 8));
  if (!WriteBytesOut(n, file, iconwritefailure)) return;
  img->modified = 0;
}

// Fills the option list that WriteIcon reads by position. The radio values 1 to 5 index depthbits,
// and the value 1 in the second group is what WriteIcon takes as all frames.
void IconOptions(int32_t n) {
  ParamListClear(&sdk, n);
  for (int32_t k = 1; k <= 5; ++k) InsertRadioEx(&sdk, n, icondepths[k - 1], k, 1, 3, 0);
  InsertSeparator(&sdk, n);
  InsertRadioEx(&sdk, n, "All frames", 1, 2, 2, 0);
  InsertRadioEx(&sdk, n, "Only actual frame", 2, 2, 2, 0);
  InsertSeparator(&sdk, n);
  InsertCheckBox(&sdk, n, "Autodetect icon size", 1);
  InsertCheckBox(&sdk, n, "Autodetect amount of colors", 1);
  InsertCheckBox(&sdk, n, "Append to file (if exists)", 0);
}

// Fills the option list for the two cursor writers, which read the depth at 0 and the hot spot at
// 6 and 7, the separator taking place 5. The meters start at the image's hot spot and end at the
// last column and row, with 0 as the floor for an image without sides.
void CursorOptions(int32_t n) {
  const tplgimage* img = FormatImage(miscie);
  if (!img) return;
  ParamListClear(&sdk, n);
  for (int32_t k = 1; k <= 5; ++k) InsertRadioEx(&sdk, n, icondepths[k - 1], k, 1, 3, 0);
  InsertSeparator(&sdk, n);
  InsertMeter(&sdk, n, "Hotspot X:", img->hotspotx, 0, std::max(img->width - 1, 0));
  InsertMeter(&sdk, n, "Hotspot Y:", img->hotspoty, 0, std::max(img->height - 1, 0));
}

}  // namespace tobra
