// The OpenEXR binding of the hdr module: the library's C interface for RGBA
// scan-line files, opened at run time so the program runs without it.
#include <cmath>
#include <cstring>
#include <string>

#include "formats/formatmodule.h"
#include "formats/hdr/hdr.h"
#include "formats/hdr/hdr_common.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

// Reads and writes OpenEXR pictures through one shared table of function pointers that OpenExrInit
// fills. ReadExr and WriteExr work only once that table is marked available. Both move a single
// scan line at a time between the library's half-float pixels and the store's 16-byte HDR pixels,
// using two row buffers held by a texrcall. Alpha is opacity in the file and transparency in the
// store, so it is inverted in both directions.
std::string openexrlibrary = "libOpenEXR-3_1.so.30";

namespace {

tformatstate& module = formatstates[formathdr];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// The library's RGBA pixel: four half floats.
struct timfrgba {
  // The order and the 2-byte size of these fields are the library's memory layout; FrameOrigin
  // counts on the resulting 8 bytes a pixel.
  uint16_t r, g, b, a;
};
struct timfheader;
struct timfinput;
struct timfoutput;

// The pointers may be called only while available is true: a set-up that stops early leaves the
// later ones unset.
struct topenexr {
  tmodule library = nullptr;
  bool available = false;
  timfinput* (*OpenInputFile)(const char* name);
  int (*CloseInputFile)(timfinput* in);
  const timfheader* (*InputHeader)(const timfinput* in);
  void (*HeaderDataWindow)(const timfheader* h, int* xmin, int* ymin, int* xmax, int* ymax);
  int (*InputSetFrameBuffer)(timfinput* in, timfrgba* base, size_t xstride, size_t ystride);
  int (*InputReadPixels)(timfinput* in, int y1, int y2);
  float (*HalfToFloat)(uint16_t h);
  void (*FloatToHalf)(float f, uint16_t* h);
  timfheader* (*NewHeader)();
  void (*HeaderSetDataWindow)(timfheader* h, int xmin, int ymin, int xmax, int ymax);
  void (*HeaderSetDisplayWindow)(timfheader* h, int xmin, int ymin, int xmax, int ymax);
  void (*HeaderSetCompression)(timfheader* h, int compression);
  void (*HeaderSetLineOrder)(timfheader* h, int order);
  timfoutput* (*OpenOutputFile)(const char* name, const timfheader* h, int channels);
  int (*CloseOutputFile)(timfoutput* out);
  void (*DeleteHeader)(timfheader* h);
  int (*OutputSetFrameBuffer)(timfoutput* out, const timfrgba* base, size_t xstride,
                              size_t ystride);
  int (*OutputWritePixels)(timfoutput* out, int lines);
  // Every half's float, from the library's own conversion.
  float* halves = nullptr;
} exr;

// The cast takes its type from the field passed in, so nothing checks a signature declared in
// topenexr against the library's own; a mismatch would show only when the entry is called.
template <typename T>
bool Entry(T& proc, const char* name) {
  proc = reinterpret_cast<T>(GetModuleSymbol(exr.library, name));
  return proc != nullptr;
}

// The frame buffer's origin for scan line y of a window starting at xmin:
// the library adds x and y times the row to it, which lands on the row
// buffer. Computed as a number: the origin itself lies outside the buffer.
template <typename T>
T* FrameOrigin(T* row, int64_t xmin, int64_t y, int64_t width) {
  // With xmin 10, y 5 and width 100 the origin lies 510 pixels, or 4080 bytes, before the row; the
  // library adds the same 4080 back for its first pixel. A negative xmin or y works too, since
  // unsigned arithmetic wraps.
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(row) -
                              uintptr_t((xmin + y * width) * int64_t(sizeof(timfrgba))));
}

// Owns the rows and open files of one read or write, so an early return needs no clean-up of its
// own. Whoever closes a file by hand must null its pointer first.
struct texrcall {
  uint8_t* halfrow = nullptr;
  uint8_t* pixelrow = nullptr;
  timfinput* in = nullptr;
  timfoutput* out = nullptr;
  ~texrcall() {
    if (in) exr.CloseInputFile(in);
    if (out) exr.CloseOutputFile(out);
    sdk.freemem(reinterpret_cast<void**>(&halfrow));
    sdk.freemem(reinterpret_cast<void**>(&pixelrow));
  }
};

// Compression kinds of the writer's five choices.
constexpr int exrcompression[6] = {-1, 0, 4, 3, 1, 5};

}  // namespace

bool OpenExrAvailable() { return exr.available; }

bool OpenExrInit() {
  exr.available = false;
  debuglog("OpenEXR::Init");
  exr.library = LoadModuleStr(openexrlibrary);
  if (!exr.library) return false;
  // The chain stops at the first missing name, and a single missing entry makes the whole binding
  // unusable.
  const bool found =
      Entry(exr.OpenInputFile, "ImfOpenInputFile") &&
      Entry(exr.CloseInputFile, "ImfCloseInputFile") && Entry(exr.InputHeader, "ImfInputHeader") &&
      Entry(exr.HeaderDataWindow, "ImfHeaderDataWindow") &&
      Entry(exr.InputSetFrameBuffer, "ImfInputSetFrameBuffer") &&
      Entry(exr.InputReadPixels, "ImfInputReadPixels") &&
      Entry(exr.HalfToFloat, "ImfHalfToFloat") && Entry(exr.FloatToHalf, "ImfFloatToHalf") &&
      Entry(exr.NewHeader, "ImfNewHeader") &&
      Entry(exr.HeaderSetDataWindow, "ImfHeaderSetDataWindow") &&
      Entry(exr.HeaderSetDisplayWindow, "ImfHeaderSetDisplayWindow") &&
      Entry(exr.HeaderSetCompression, "ImfHeaderSetCompression") &&
      Entry(exr.HeaderSetLineOrder, "ImfHeaderSetLineOrder") &&
      Entry(exr.OpenOutputFile, "ImfOpenOutputFile") &&
      Entry(exr.CloseOutputFile, "ImfCloseOutputFile") &&
      Entry(exr.DeleteHeader, "ImfDeleteHeader") &&
      Entry(exr.OutputSetFrameBuffer, "ImfOutputSetFrameBuffer") &&
      Entry(exr.OutputWritePixels, "ImfOutputWritePixels");
  if (!found) return false;
  // Kept for the whole run, like the library.
  if (!exr.halves) {
    // One float for each 16-bit pattern, so a half can index the table without a range check.
    static float table[65536];
    for (uint32_t h = 0; h < 65536; ++h) table[h] = exr.HalfToFloat(uint16_t(h));
    exr.halves = table;
  }
  // Set last, when the entries and the table are both ready.
  exr.available = true;
  return true;
}

void ReadExr(int32_t n) {
  PluginLog(&sdk, n, ("exr: reading " + run.Path()).c_str());
  if (!exr.available) return;
  texrcall call;
  call.in = exr.OpenInputFile(run.Path().c_str());
  if (!call.in) return;
  const timfheader* header = exr.InputHeader(call.in);
  if (!header) return;
  // These starting values describe an empty window: left unchanged, they give a width of 0, which
  // the side check refuses.
  int xmin = 0, ymin = 0, xmax = -1, ymax = -1;
  exr.HeaderDataWindow(header, &xmin, &ymin, &xmax, &ymax);
  // Window bounds are inclusive and may be negative: -5 to 4 is 10 pixels. Widening first keeps
  // extreme bounds from overflowing an int.
  const int64_t width = int64_t(xmax) - xmin + 1, height = int64_t(ymax) - ymin + 1;
  // An inverted window gives a negative side, which would become a huge unsigned number without
  // the clamp to 0.
  ReportFileSize(module, uint64_t(std::max<int64_t>(width, 0)),
                 uint64_t(std::max<int64_t>(height, 0)));
  const int32_t maxside = FormatMaxSide(module);
  // Must come before the sides are narrowed to 32 bits and used as allocation sizes.
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  const int32_t w = int32_t(width), h = int32_t(height);
  img->width = w;
  img->height = h;
  SetImageLayout(img, colormodehdr, 4);
  const int32_t layer = sdk.newlayer(run.image);
  sdk.getmem(reinterpret_cast<void**>(&call.halfrow), width * int64_t(sizeof(timfrgba)));
  sdk.getmem(reinterpret_cast<void**>(&call.pixelrow), width * hdrpixelsize);
  if (layer != 1 || !call.halfrow || !call.pixelrow) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  // The loop writes only 13 of each pixel's 16 bytes; clearing keeps the last three at 0.
  std::memset(call.pixelrow, 0, size_t(width) * hdrpixelsize);
  auto* halves = reinterpret_cast<timfrgba*>(call.halfrow);
  for (int32_t y = 0; y < h; ++y) {
    if (!FormatRowProgress(&sdk, n, y, h - 1)) return;
    // Image row 0 is the window's first line, whatever its number in the file.
    const int64_t line = int64_t(ymin) + y;
    // The library reads scan line y min + y into the row: the origin is
    // placed for the window's corner.
    if (!exr.InputSetFrameBuffer(call.in, FrameOrigin(halves, xmin, line, width), 1,
                                 size_t(width)) ||
        !exr.InputReadPixels(call.in, int(line), int(line))) {
      PluginSetError(&sdk, n, "Error reading data from file.");
      return;
    }
    for (int32_t x = 0; x < w; ++x) {
      const timfrgba& s = halves[x];
      uint8_t* d = call.pixelrow + int64_t(x) * hdrpixelsize;
      float c[3] = {exr.halves[s.r], exr.halves[s.g], exr.halves[s.b]};
      for (float& v : c)
        if (!(v >= 0.0f)) v = 0.0f;  // negatives and NaN
      std::memcpy(d, c, 12);
      float a = exr.halves[s.a];
      // NaN needs its own case because clamp would pass it on; it counts as opaque.
      a = std::isnan(a) ? 1.0f : std::clamp(a, 0.0f, 1.0f);
      // An alpha of 0.25 scales to 63.75, rounds to 64 and is stored as transparency 191.
      d[hdrtransparency] = uint8_t(255 - std::lrint(a * 255.0f));  // halves to even
    }
    sdk.putrow(run.image, 1, 0, y, w - 1, call.pixelrow);
  }
  // Reached only when every row was stored; a stopped or failed read leaves it unset.
  img->inuse = 1;
}

void WriteExr(int32_t n) {
  PluginLog(&sdk, n, ("exr: writing " + run.Path()).c_str());
  const std::string failed = "Failed to write OpenEXR file: " + run.Path();
  tplgimage* img = FormatImage(module);
  if (!img) return;
  // The writer reads 16-byte HDR pixels of the merged picture.
  if (!exr.available || img->colormode != colormodehdr || img->pixelsize != hdrpixelsize) {
    PluginSetError(&sdk, n, failed.c_str());
    return;
  }
  const tplginfo* r = sdk.instance[n];
  // Without a full parameter list the writer uses choice 2, PIZ.
  int32_t choice = 2;
  if (r->paramcount > 0 && r->params && r->params[0].count >= 3) choice = r->params[0].values[2].i;
  const int32_t w = img->width, h = img->height;
  texrcall call;
  sdk.getmem(reinterpret_cast<void**>(&call.halfrow), int64_t(w) * int64_t(sizeof(timfrgba)));
  sdk.getmem(reinterpret_cast<void**>(&call.pixelrow), int64_t(w) * hdrpixelsize);
  // texrcall does not own the header, so each path from here must delete it.
  timfheader* header = exr.NewHeader();
  if (!header || !call.halfrow || !call.pixelrow) {
    if (header) exr.DeleteHeader(header);
    PluginSetError(&sdk, n, failed.c_str());
    return;
  }
  exr.HeaderSetDataWindow(header, 0, 0, w - 1, h - 1);
  exr.HeaderSetDisplayWindow(header, 0, 0, w - 1, h - 1);
  // Choice 2 becomes the library's code 4, PIZ. A choice outside 1 to 5 leaves the new header's
  // own setting.
  if (choice >= 1 && choice <= 5) exr.HeaderSetCompression(header, exrcompression[choice]);
  // Order 0 is increasing y, matching the top-down loop below.
  exr.HeaderSetLineOrder(header, 0);
  // 15 is the sum of the channel bits 1, 2, 4 and 8: red, green, blue and alpha.
  call.out = exr.OpenOutputFile(run.Path().c_str(), header, 15);
  exr.DeleteHeader(header);
  if (!call.out) {
    PluginSetError(&sdk, n, failed.c_str());
    return;
  }
  auto* halves = reinterpret_cast<timfrgba*>(call.halfrow);
  for (int32_t y = 0; y < h; ++y) {
    PluginProgress(&sdk, n, y, h - 1);
    sdk.mergedread(run.image, int64_t(y) * w * hdrpixelsize, call.pixelrow,
                   int64_t(w) * hdrpixelsize);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = call.pixelrow + int64_t(x) * hdrpixelsize;
      float c[3];
      std::memcpy(c, s, 12);
      exr.FloatToHalf(c[0], &halves[x].r);
      exr.FloatToHalf(c[1], &halves[x].g);
      exr.FloatToHalf(c[2], &halves[x].b);
      // Transparency 0 is written as alpha 1.0 and 255 as 0.0.
      exr.FloatToHalf(float(255 - s[hdrtransparency]) / 255.0f, &halves[x].a);
    }
    if (!exr.OutputSetFrameBuffer(call.out, FrameOrigin(halves, 0, y, w), 1, size_t(w)) ||
        !exr.OutputWritePixels(call.out, 1)) {
      PluginSetError(&sdk, n, failed.c_str());
      return;
    }
  }
  // Closed here rather than by the destructor, because the result decides whether the save
  // succeeded.
  const int closed = exr.CloseOutputFile(call.out);
  // Cleared before the result is tested, so the destructor cannot close the file a second time.
  call.out = nullptr;
  if (!closed) {
    PluginSetError(&sdk, n, failed.c_str());
    return;
  }
  img->modified = 0;
}

// The numbers 1 to 5 are the choices WriteExr looks up in exrcompression, so the buttons and that
// table must change together.
void ExrOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadio(&sdk, n, "Uncompressed", 1, 1, 2);
  InsertRadio(&sdk, n, "PIZ Compression (photo)", 2, 1, 2);
  InsertRadio(&sdk, n, "ZIP Compression (texture)", 3, 1, 2);
  InsertRadio(&sdk, n, "RLE Compression (drawing)", 4, 1, 2);
  InsertRadio(&sdk, n, "PXR24 Compression (lossy)", 5, 1, 2);
}

}  // namespace tobra
