#include "adjust/colormode.h"

#include "adjust/adjust.h"
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_pool.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "plugins/colourpolicy.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"

namespace tobra {

int32_t conversionthreads = 0;

namespace {

constexpr const char* r_colormode_s1 = "color mode";
constexpr const char* r_colormode_s2 = "Converting image";
constexpr const char* r_colormode_s3 =
    "The color profiles of this image could not be used: its colors were converted without color "
    "management.";

// The working profile that stands for a colour mode (none for HDR).
const std::string* WorkingProfileOf(int32_t mode) {
  switch (mode) {
    case colormodergb: return &WorkingRGB;
    case colormodelab: return &WorkingLab;
    case colormodecmyk: return &WorkingCMYK;
    case colormodegrey: return &WorkingGray;
    default: return nullptr;
  }
}

uint16_t Word(const uint8_t* p, int32_t c) {
  uint16_t v;
  std::memcpy(&v, p + 2 * c, 2);
  return v;
}

float Float(const uint8_t* p, int32_t c) {
  float v;
  std::memcpy(&v, p + 4 * c, 4);
  return v;
}

// One pixel without a transform, through the source layout's own helper
// (which writes every target layout; Lab ones need Little CMS).
void HelperPixel(int32_t source, const uint8_t* s, int32_t mode, int32_t size, uint8_t t,
                 uint8_t* d) {
  switch (source) {
    case layoutrgb8: ColorFromRGB8(mode, size, s[0], s[1], s[2], t, d); break;
    case layoutgrey8: ColorFromRGB8(mode, size, s[0], s[0], s[0], t, d); break;
    case layoutlab8: ColorFromLab8(mode, size, s[0], s[1], s[2], t, d); break;
    case layoutcmyk8: ColorFromCMYK8(mode, size, s[0], s[1], s[2], s[3], t, d); break;
    case layoutrgb16: ColorFromRGB16(mode, size, Word(s, 0), Word(s, 1), Word(s, 2), t, d); break;
    case layoutgrey16: ColorFromRGB16(mode, size, Word(s, 0), Word(s, 0), Word(s, 0), t, d); break;
    case layoutlab16: ColorFromLab16(mode, size, Word(s, 0), Word(s, 1), Word(s, 2), t, d); break;
    case layoutcmyk16:
      ColorFromCMYK16(mode, size, Word(s, 0), Word(s, 1), Word(s, 2), Word(s, 3), t, d);
      break;
    case layouthdr:
      ColorFromFloatRGB(mode, size, t, Float(s, 0), Float(s, 1), Float(s, 2), d);
      break;
    default: break;
  }
}

// The conversion's working state, released on every way out.
struct tconversion {
  void* transform = nullptr;
  void* input = nullptr;
  void* output = nullptr;
  ~tconversion() {
    CloseTransform(transform);
    CloseProfile(input);
    CloseProfile(output);
  }
};

int32_t ConversionThreads() {
  if (conversionthreads > 0) return std::min(conversionthreads, PoolThreads());
  return PoolThreads();
}

// Rows a band holds: one page row of the store. A band is cut across into
// pieces of a few page strips, the work the threads take one at a time: a
// layer shared out evenly, and each thread holds only a few pages pinned.
constexpr int32_t bandrows = mempagerows;
constexpr int32_t piecestrips = 8;

// The bytes of n target pixels from the transparency on, pixel by pixel:
// the source pixel's transparency, then the blank padding's zeros.
// (The bytes as one word, its first byte the transparency: a store of its
// own, never a small array built on the stack and read back.)
template <int32_t tail>
void TailRow(const uint8_t* in, int32_t inps, uint8_t* out, int32_t ps, int32_t n) {
  using word = std::conditional_t<
      tail == 1, uint8_t,
      std::conditional_t<tail == 2, uint16_t, std::conditional_t<tail == 4, uint32_t, uint64_t>>>;
  constexpr int32_t shift = std::endian::native == std::endian::little ? 0 : 8 * (tail - 1);
  for (int32_t x = 0; x < n; ++x, in += inps, out += ps) {
    const word v = word(word(*in) << shift);
    std::memcpy(out, &v, tail);
  }
}

void WriteTails(const uint8_t* in, const tpixellayout& from, uint8_t* out, const tpixellayout& to,
                int32_t n) {
  in += from.transparency, out += to.transparency;
  const int32_t inps = from.pixelsize, ps = to.pixelsize;
  switch (ps - to.transparency) {
    case 1: TailRow<1>(in, inps, out, ps, n); break;
    case 2: TailRow<2>(in, inps, out, ps, n); break;
    case 4: TailRow<4>(in, inps, out, ps, n); break;
    case 8: TailRow<8>(in, inps, out, ps, n); break;
    default:
      for (int32_t x = 0; x < n; ++x, in += inps, out += ps) {
        std::memset(out, 0, size_t(ps - to.transparency));
        *out = *in;
      }
  }
}

// CMYK targets carry four extra bytes (words) a pixel, which Little CMS
// packs byte by byte: their transform writes the inks packed instead (the
// same values), and each pixel is then stored whole, inks, transparency
// and padding together, in the pass that would write the tail anyway.
bool PackedInks(const tpixellayout& to) {
  return to.colormode == colormodecmyk && std::endian::native == std::endian::little;
}
static_assert(pixellayouts[layoutcmyk8].transparency == 4 &&
              pixellayouts[layoutcmyk8].pixelsize == 8 &&
              pixellayouts[layoutcmyk16].transparency == 8 &&
              pixellayouts[layoutcmyk16].pixelsize == 16);

// A layout's format word with its extra channels dropped.
uint32_t PackedFormat(uint32_t format) { return format & ~uint32_t(7u << 7); }

// n pixels transformed from in into out, every byte of them written.
void ConvertPixels(void* transform, const uint8_t* in, const tpixellayout& from, uint8_t* out,
                   const tpixellayout& to, int32_t n) {
  if (!PackedInks(to)) {
    lcms.DoTransform(transform, in, out, uint32_t(n));
    WriteTails(in, from, out, to, n);
    return;
  }
  // At most a page strip at a time: a strip's pixels, inks packed.
  alignas(16) uint8_t inks[mempagewidth];
  for (int32_t x = 0; x < n;) {
    const int32_t k = std::min(n - x, mempagewidth / (4 * to.channelsize));
    lcms.DoTransform(transform, in, inks, uint32_t(k));
    const uint8_t* t = in + from.transparency;
    if (to.channelsize == 1) {
      for (int32_t i = 0; i < k; ++i, t += from.pixelsize, out += 8) {
        uint32_t v;
        std::memcpy(&v, inks + 4 * i, 4);
        const uint64_t pixel = v | uint64_t(*t) << 32;
        std::memcpy(out, &pixel, 8);
      }
    } else {
      for (int32_t i = 0; i < k; ++i, t += from.pixelsize, out += 16) {
        const uint64_t tail = *t;
        std::memcpy(out, inks + 8 * i, 8);
        std::memcpy(out + 8, &tail, 8);
      }
    }
    x += k, in += size_t(k) * size_t(from.pixelsize);
  }
}

// A row converted on its way into the store's pages: the transform writes
// each page piece itself, so the row is never copied in between.
struct tconvertrow {
  void* transform;
  const tpixellayout* from;
  const tpixellayout* to;
};

void ConvertPiece(intptr_t context, int32_t& offset, int32_t count, int32_t, const uint8_t* source,
                  uint8_t* destination) {
  const tconvertrow& c = *reinterpret_cast<const tconvertrow*>(context);
  const int32_t n = count / c.to->pixelsize;
  ConvertPixels(c.transform, source, *c.from, destination, *c.to, n);
  offset += n * c.from->pixelsize;
}

// A layer converted by the threads straight into the target's pages, piece
// by piece: each thread reads its piece's source rows and pins its target
// pages itself, so the store's lock is taken a row or a page at a time and
// never held over a conversion, and no thread makes ready what the others
// wait for. One pass of the pool a layer. A made Little CMS transform may
// serve several threads at once (each call keeps its own copy of the
// one-pixel cache).
void ConvertBands(void* transform, int32_t source, int32_t handle, int32_t w, int32_t h,
                  const tpixellayout& from, const tpixellayout& to, int32_t done, int32_t total) {
  const int64_t row = int64_t(w) * to.pixelsize;
  const int32_t strips = int32_t((row + mempagewidth - 1) / mempagewidth);
  const int32_t across = (strips + piecestrips - 1) / piecestrips;
  const int32_t pieces = (h + bandrows - 1) / bandrows * across;
  const int32_t piecepixels = piecestrips * mempagewidth / to.pixelsize;
  const int32_t threads = std::min(ConversionThreads(), pieces);
  std::atomic<int32_t> finished{0};
  std::vector<std::vector<uint8_t>> inputs(static_cast<size_t>(threads));
  // The calling thread (worker 0) alone reports the progress.
  PoolFor(pieces, threads, [&](int32_t k, int32_t worker) {
    std::vector<uint8_t>& input = inputs[size_t(worker)];
    input.resize(size_t(piecepixels) * size_t(from.pixelsize) * bandrows);
    MemoryPin pins[piecestrips];
    uint8_t* pages[piecestrips];  // nil: no memory, the pixels stay blank
    {
      const int32_t y = k / across * bandrows, rows = std::min(bandrows, h - y);
      const int32_t first = k % across * piecestrips, count = std::min(piecestrips, strips - first);
      const int32_t x = first * (mempagewidth / to.pixelsize);
      const int32_t inbytes = std::min(piecepixels, w - x) * from.pixelsize;
      for (int32_t r = 0; r < rows; ++r)
        MemoryRowRead(x * from.pixelsize, y + r, (x * from.pixelsize + inbytes) - 1, source,
                      &input[size_t(r) * size_t(inbytes)]);
      for (int32_t j = 0; j < count; ++j) {
        int32_t left = 0;
        // Every byte of the piece's rows is written below: a new page needs
        // no pattern fill first.
        pages[j] = MemoryDirectAccess(handle, int64_t(y) * row + int64_t(first + j) * mempagewidth,
                                      left, pins[j], true);
      }
      for (int32_t j = 0; j < count; ++j) {
        uint8_t* out = pages[j];
        if (!out) continue;
        const int64_t at = int64_t(first + j) * mempagewidth;
        const int32_t n = int32_t(std::min<int64_t>(mempagewidth, row - at)) / to.pixelsize;
        const uint8_t* in =
            input.data() + size_t(j) * size_t(mempagewidth / to.pixelsize) * size_t(from.pixelsize);
        for (int32_t r = 0; r < rows; ++r, in += inbytes, out += mempagewidth)
          ConvertPixels(transform, in, from, out, to, n);
      }
      for (int32_t j = 0; j < count; ++j) pins[j].Release();
      const int32_t now = ++finished;
      if (worker == 0) ProgressUpdate(done + int32_t(int64_t(h) * now / pieces), total);
    }
  });
  ProgressUpdate(done + h, total);
}

}  // namespace

uint32_t ConversionFormat(int32_t layout) {
  if (layout < 0 || layout >= pixellayoutcount || layout == layouthdr) return 0;
  return ImagePixelFormat(pixellayouts[layout].colormode, pixellayouts[layout].channelsize);
}

namespace {

// The layouts of a conversion of img to mode: false when it is refused.
bool ConversionLayouts(const timage& img, int32_t mode, int32_t channelsize, int32_t& source,
                       int32_t& target) {
  source = PixelLayoutIndex(img.colormode, img.channelsize);
  if (source < 0) return false;
  if (img.colormode == colormodehdr) {
    // An HDR image leaves as 16 bits; asked for HDR again, it stays.
    if (mode == colormodehdr) return false;
    channelsize = 2;
  }
  if (mode == colormodehdr) channelsize = 4;
  if (mode != colormodehdr && channelsize != 1 && channelsize != 2) return false;
  target = PixelLayoutIndex(mode, channelsize);
  return target >= 0;
}

// The transform from the image's profile to the working profile of the
// target mode, when both are found; none leaves the helpers' formulas.
void OpenConversion(const std::string& profilename, int32_t mode, uint32_t informat,
                    uint32_t outformat, const tpixellayout& to, tconversion& c) {
  const int32_t si = SearchProfile(profilename);
  debuglog(" Source profile " + profilename + ", found " + IntToText(si));
  const std::string* working = WorkingProfileOf(mode);
  const int32_t di = working ? SearchProfile(*working) : 0;
  debuglog(" Destination profile " + IntToText(di));
  if (!si || !di) return;
  c.input = OpenProfile(si);
  c.output = OpenProfile(di);
  if (c.input && c.output) {
    const int32_t intent = std::clamp(ColorManagementIntent - 1, int32_t(0), int32_t(3));
    c.transform = NewTransform(c.input, informat, c.output,
                               PackedInks(to) ? PackedFormat(outformat) : outformat, intent, 0);
    if (!c.transform) debuglog(" Failed to create transform");
  }
  if (!c.transform) {
    CloseProfile(c.input);
    CloseProfile(c.output);
  }
}

// A target block for every layer with pixels, blank in the target layout,
// before any layer is touched: the store makes pages only when written, and
// a conversion that cannot have them all leaves the image as it was (0 for
// a layer without pixels).
bool AllocateTargets(timage& img, const tpixellayout& to, std::vector<int32_t>& handles) {
  uint8_t blank[16] = {0};
  blank[to.transparency] = 255;
  handles.assign(size_t(img.layercount), 0);
  for (int32_t k = 1; k <= img.layercount; ++k) {
    const tlayer& layer = Layer(img, k);
    if (layer.width < 1 || layer.height < 1 || !layer.pixels) continue;
    const int64_t row = int64_t(layer.width) * to.pixelsize;
    int32_t& handle = handles[size_t(k - 1)];
    if (row > INT32_MAX || !AllocateMemory(handle, row * layer.height, int32_t(row))) {
      for (int32_t& h : handles)
        if (h) DeallocateMemory(h);
      return false;
    }
    SetMemoryPattern(handle, blank, to.pixelsize);
  }
  return true;
}

// One layer row by row on this thread, each row straight into the target's
// pages through the transform, or through the helpers without one.
void ConvertLayerRows(const tconversion& c, int32_t pixels, int32_t handle, int32_t w, int32_t h,
                      int32_t source, const tpixellayout& from, const tpixellayout& to,
                      int32_t& done, int32_t total) {
  const int64_t row = int64_t(w) * to.pixelsize;
  const size_t inrow = size_t(w) * size_t(from.pixelsize);
  thread_local std::vector<uint8_t> input, output;
  input.resize(inrow);
  if (!c.transform) output.resize(size_t(w) * size_t(to.pixelsize));
  uint8_t blank[16] = {0};
  blank[to.transparency] = 255;
  for (int32_t y = 0; y < h; ++y) {
    MemoryRowRead(0, y, int32_t(inrow) - 1, pixels, input.data());
    ProgressUpdate(++done, total);
    if (c.transform) {
      tconvertrow job{c.transform, &from, &to};
      MemoryRowWriteConverted(intptr_t(&job), 0, y, int32_t(row) - 1, handle, input.data(),
                              ConvertPiece, 0);
      continue;
    }
    // Every target pixel starts blank, so no byte is left as it was (the
    // helpers without Little CMS leave Lab targets as they are).
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = &input[size_t(x) * from.pixelsize];
      std::memcpy(&output[size_t(x) * to.pixelsize], blank, size_t(to.pixelsize));
      HelperPixel(source, s, to.colormode, to.channelsize, s[from.transparency],
                  &output[size_t(x) * to.pixelsize]);
    }
    MemoryRowWrite(0, y, int32_t(row) - 1, handle, output.data());
  }
}

// Every layer into its target block, which then replaces its pixels. One
// thread converts row by row; several take a page row of the store at a
// time.
void ConvertLayers(timage& img, const tconversion& c, int32_t source, const tpixellayout& from,
                   const tpixellayout& to, const std::vector<int32_t>& handles) {
  static_assert(bandrows == mempagerows);
  static_assert(
      [] {
        for (const tpixellayout& l : pixellayouts)
          if (mempagewidth % l.pixelsize != 0) return false;
        return true;
      }(),
      "a page strip holds whole pixels of every layout");
  const bool threaded = c.transform && ConversionThreads() > 1;
  int32_t total = 0, done = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) total += std::max(0, Layer(img, k).height);
  ProgressStart(r_colormode_s2);
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& layer = Layer(img, k);
    const int32_t handle = handles[size_t(k - 1)];
    if (!handle) continue;
    const int32_t w = layer.width, h = layer.height;
    if (threaded) {
      ConvertBands(c.transform, layer.pixels, handle, w, h, from, to, done, total);
      done += h;
    } else {
      ConvertLayerRows(c, layer.pixels, handle, w, h, source, from, to, done, total);
    }
    DeallocateMemory(layer.pixels);
    layer.pixels = handle;
  }
  RefreshStatusBar();
}

// The image's record in the target layout, with what the old layout's
// composite and colour management left dropped.
void AdoptLayout(timage& img, const tpixellayout& to) {
  img.cmsmode = cmsoff;
  MemFree(img.profilename);
  img.colormode = to.colormode;
  img.channelsize = to.channelsize;
  img.pixelsize = to.pixelsize;
  img.channels = to.colours + 1;
  img.pixelpad = to.pixelsize / to.channelsize - img.channels;
  if (img.histogram) {
    MemFree(img.histogram->channels);
    MemFree(img.histogram);
  }
  for (int32_t k = 1; k <= img.layercount; ++k) MemFree(Layer(img, k).thumbnail);
  debuglog(" Removed old management info");
  CloseTransform(img.displaytransform);
  CloseTransform(img.prooftransform);
  for (int32_t k = img.profilecount; k >= 1 && img.profiles; --k) CloseProfile(img.profiles[k - 1]);
  MemFree(img.profiles);
  img.profilecount = 0;
}

}  // namespace

bool ConvertImageMode(int32_t image, int32_t mode, int32_t channelsize) {
  if (image < 1 || image > maximages || !images[image].inuse || !images[image].layers) return false;
  timage& img = images[image];
  debuglog("");
  debuglog("Convert");
  int32_t source = 0, target = 0;
  if (!ConversionLayouts(img, mode, channelsize, source, target)) return false;
  const tpixellayout& from = pixellayouts[source];
  const tpixellayout& to = pixellayouts[target];
  const uint32_t informat = ConversionFormat(source), outformat = ConversionFormat(target);

  tconversion c;
  const std::string profilename = img.profilename ? std::string(img.profilename) : std::string();
  const bool managed = !profilename.empty() && informat != outformat;
  if (managed && informat && outformat)
    OpenConversion(profilename, mode, informat, outformat, to, c);
  debuglog(" Input: " + IntToText(int32_t(informat)) + ", Output: " +
           IntToText(int32_t(outformat)) + ", Channels: " + IntToText(to.colours + 1) +
           ", AlphaChannels: " + IntToText(to.pixelsize / to.channelsize - to.colours - 1) +
           ", ChannelPixel: " + IntToText(to.pixelsize) +
           ", Transform: " + (c.transform ? "TRUE" : "FALSE"));

  std::vector<int32_t> handles;
  if (!AllocateTargets(img, to, handles)) {
    debuglog(" No memory for the converted layers");
    return false;
  }
  SaveStateSimple(image, img.currentlayer, 10, r_colormode_s1);
  ConvertLayers(img, c, source, from, to, handles);
  AdoptLayout(img, to);
  debuglog(" Assign new profile");
  if (c.transform) {
    const std::string name = ProfileNameByHandle(c.output);
    debuglog(" Close transform and profiles");
    CloseTransform(c.transform);
    CloseProfile(c.input);
    CloseProfile(c.output);
    SetImageProfile(image, name);
  } else if (managed) {
    adjustmessagehook(r_colormode_s3);
  }
  debuglog("ConvertEnd");
  debuglog("");
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  FreeImageComposites(image);
  InvalidateImage(image);
  return true;
}

void colormgmt_convert(int32_t image, int32_t mode, int32_t channelsize) {
  if (ConvertImageMode(image, mode, channelsize)) waitwhilerender(image);
}

namespace {

bool HasImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers;
}
bool LabReady(int32_t image) { return HasImage(image) && colormanagementavailable; }
bool HdrImage(int32_t image) { return HasImage(image) && images[image].colormode == colormodehdr; }

template <int32_t mode>
void ToMode(int32_t image) {
  if (HasImage(image))
    colormgmt_convert(image, mode, mode == colormodehdr ? 4 : images[image].channelsize);
}
template <int32_t size>
void ToDepth(int32_t image) {
  if (HasImage(image)) colormgmt_convert(image, images[image].colormode, size);
}

const tcommand colormodecommands[] = {
    {"colormgmt_convert gray", ToMode<colormodegrey>, HasImage},
    {"colormgmt_convert rgb", ToMode<colormodergb>, HasImage},
    {"colormgmt_convert cmyk", ToMode<colormodecmyk>, HasImage},
    {"colormgmt_convert lab", ToMode<colormodelab>, LabReady},
    {"colormgmt_convert hdr", ToMode<colormodehdr>, HasImage},
    {"colormgmt_convert 8", ToDepth<1>, HasImage},
    {"colormgmt_convert 16", ToDepth<2>, HasImage},
    {"colormgmt_convert 32", ToDepth<4>, HdrImage},
    {"ReassignImageProfile", ReassignImageProfile, HasImage},
};

}  // namespace

void ColorModeUnitInit() { RegisterCommands(colormodecommands); }

}  // namespace tobra
