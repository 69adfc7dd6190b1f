#include "exchange/clipboards.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/zoom.h"
#include "exchange/clipboard_system.h"
#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "image/pixel_rows.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_events.h"
#include "plugins/colourpolicy.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "commands/image_defaults.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

std::vector<tclipboard> clipboardlist;
int32_t currentclipboard = 0;
int32_t clipboardnamecounter = 0;
void (*clipboardmessagehook)(const std::string& text) = nullptr;
int32_t (*clipboardqueryhook)(const std::string& heading, const std::string& text) = nullptr;
void (*clipboardviewshook)() = nullptr;
void (*clipboardcopiedhook)() = nullptr;

void ClipboardMessage(const std::string& text) {
  if (clipboardmessagehook) clipboardmessagehook(text);
  else message(text);
}

int32_t ClipboardLimit() { return Clipboards > 0 ? Clipboards : 10; }
int32_t ClipboardCount() { return static_cast<int32_t>(clipboardlist.size()); }

tclipboard* ClipboardBuffer(int32_t n) {
  if (n < 1 || n > ClipboardCount()) return nullptr;
  return &clipboardlist[static_cast<size_t>(n - 1)];
}

tclipboard* CurrentClipboard() { return ClipboardBuffer(currentclipboard); }

int32_t AddClipboardBuffer() {
  if (ClipboardCount() < ClipboardLimit()) {
    clipboardlist.emplace_back();
    debuglog("Clipboard:Adding no " + std::to_string(ClipboardCount()));
  } else {
    debuglog("Clipboard:Destroying oldest");
    // A lowered limit drops as many of the oldest as it takes.
    while (ClipboardCount() >= ClipboardLimit()) {
      if (clipboardlist.front().handle) DeallocateMemory(clipboardlist.front().handle);
      clipboardlist.erase(clipboardlist.begin());
    }
    debuglog("Clipboard:Reusing highest one");
    clipboardlist.emplace_back();
  }
  tclipboard& c = clipboardlist.back();
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  tclockreading now;
  ReadClock(now);
  const tdatetime dt{now.year, now.month, now.day, now.hour, now.minute, now.second};
  PackDateTime(dt, c.created);
  return ClipboardCount();
}

void UpdateClipboardWindow() {
  layerpanelrefresh = 1;
  if (clipboardviewshook) clipboardviewshook();
}

void DeleteClipboardBuffer(int32_t n) {
  tclipboard* c = ClipboardBuffer(n);
  if (c == nullptr) return;
  debuglog("Clipboard:Deleting " + std::to_string(n));
  if (c->handle) DeallocateMemory(c->handle);
  clipboardlist.erase(clipboardlist.begin() + (n - 1));
  if (clipboardlist.empty()) clipboardlist.shrink_to_fit();
  if (currentclipboard > ClipboardCount()) currentclipboard = ClipboardCount();
  UpdateClipboardWindow();
}

std::string NameClipboardBuffer(int32_t n) {
  ++clipboardnamecounter;
  const tclipboard* c = ClipboardBuffer(n);
  const bool mask = c != nullptr && c->kind == clipkindmask;
  return (mask ? "mask" : "untitled") + std::to_string(clipboardnamecounter);
}

namespace {

bool Ready(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].layers != nullptr && images[image].currentlayer >= 1 &&
         images[image].currentlayer <= images[image].layercount;
}

const tpixellayout& LayoutOf(int32_t mode, int32_t channelsize) {
  const int32_t k = PixelLayoutIndex(mode, channelsize);
  return pixellayouts[k >= 0 ? k : layoutrgb8];
}

bool ColourManaged(const timage& img) {
  return (img.cmsmode == cmsdisplay || img.cmsmode == cmsproof || img.cmsmode == cmssame) &&
         img.profilename != nullptr;
}

void SetText(char* field, const std::string& text) { SetRecordName(field, 256, text); }

void OutOfMemory() {
  if (outofmemorymessagehook) outofmemorymessagehook();
  else ClipboardMessage("Not enough memory to complete the operation.");
}

#if defined(__SSE2__)
// Four 8-bit RGB words at a time: the opacity and the selection byte are
// below 256, so their product is one 16-bit multiply in each word's low
// half. out may be in.
int32_t WeighWords(uint8_t* out, const uint8_t* in, const uint8_t* sel, int32_t count) {
  const __m128i low = _mm_set1_epi32(0xFF), colours = _mm_set1_epi32(0xFFFFFF);
  const __m128i half = _mm_set1_epi32(128), zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * int64_t(i)));
    int32_t four;
    std::memcpy(&four, sel + i, 4);
    const __m128i s = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    const __m128i opacity = _mm_sub_epi32(low, _mm_srli_epi32(p, 24));
    __m128i v = _mm_add_epi32(_mm_mullo_epi16(opacity, s), half);
    v = _mm_srli_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 8)), 8);
    const __m128i t = _mm_slli_epi32(_mm_sub_epi32(low, v), 24);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * int64_t(i)),
                     _mm_or_si128(_mm_and_si128(p, colours), t));
  }
  return i;
}
#endif

#if defined(__x86_64__)
// The same eight words at a time.
__attribute__((target("avx2"))) int32_t WeighWordsAvx2(uint8_t* out, const uint8_t* in,
                                                       const uint8_t* sel, int32_t count) {
  const __m256i low = _mm256_set1_epi32(0xFF), colours = _mm256_set1_epi32(0xFFFFFF);
  const __m256i half = _mm256_set1_epi32(128);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * int64_t(i)));
    int64_t eight;
    std::memcpy(&eight, sel + i, 8);
    const __m256i s = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
    const __m256i opacity = _mm256_sub_epi32(low, _mm256_srli_epi32(p, 24));
    __m256i v = _mm256_add_epi32(_mm256_mullo_epi16(opacity, s), half);
    v = _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 8)), 8);
    const __m256i t = _mm256_slli_epi32(_mm256_sub_epi32(low, v), 24);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * int64_t(i)),
                        _mm256_or_si256(_mm256_and_si256(p, colours), t));
  }
  return i;
}
#endif

// 8-bit RGB words of in weighed into out (which may be in).
void WeighWordsRow(uint8_t* out, const uint8_t* in, const uint8_t* sel, int32_t count) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (colorops_avx2) i = WeighWordsAvx2(out, in, sel, count);
#endif
#if defined(__SSE2__)
  i += WeighWords(out + 4 * int64_t(i), in + 4 * int64_t(i), sel + i, count - i);
#endif
  for (; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, in + 4 * int64_t(i), 4);
    const uint32_t opacity = Div255(int32_t(255 - (p >> 24)) * sel[i]);
    p = (p & 0xFFFFFFu) | ((255 - opacity) << 24);
    std::memcpy(out + 4 * int64_t(i), &p, 4);
  }
}

// The opacity multiplied by the selection: unselected pixels become fully
// transparent, soft edges copy soft. Transparency 255 - round((255 - t) s /
// 255) in integers (255 for t 255 or s 0 as well).
void WeighRow(uint8_t* row, const uint8_t* sel, int32_t count, int32_t ps, int32_t tpos) {
  if (ps == 4 && tpos == 3) {
    WeighWordsRow(row, row, sel, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t& t = row[int64_t(i) * ps + tpos];
    t = uint8_t(255 - Div255((255 - t) * sel[i]));
  }
}

// A weighed 8-bit RGB row goes straight into the buffer's pages, one copy
// fewer than weighing in place and writing the row. False when the store
// could not hand out a page (the caller writes the row then).
bool WeighRowIntoBuffer(int32_t handle, int32_t y, const uint8_t* row, const uint8_t* sel,
                        int32_t count) {
  return MemoryRowInPlace(handle, 0, y, 4 * count - 1, true, [&](const tmemrowpiece& piece) {
           // Pieces end on page strips, which hold whole four-byte pixels.
           const int32_t first = piece.offset / 4;
           WeighWordsRow(piece.bytes, row + piece.offset, sel + first, piece.count / 4);
         }) != 0;
}

// The layer lies exactly over the image: its rows are the image's rows.
bool CoversImage(const timage& img, const tlayer& l) {
  return l.x == 0 && l.y == 0 && l.width == img.width && l.height == img.height;
}

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

}  // namespace

void clipboard_copy(int32_t image, bool merged, bool cut) {
  if (!Ready(image)) return;
  timage& img = images[image];
  const int32_t layer = img.currentlayer;
  int32_t x1 = 0, y1 = 0, x2 = img.width - 1, y2 = img.height - 1;
  SelectionExtent(image, x1, y1, x2, y2);
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  if (x1 > x2 || y1 > y2) return;
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  // The mask target copies the layer mask; the selection target copies the
  // selection itself; both as mask buffers of (grey, 0) pairs.
  const bool maskcopy = !merged && (img.edittarget == editmask || img.edittarget == editselection);
  const int32_t ps = maskcopy ? 2 : img.pixelsize;
  const int32_t tpos = LayoutOf(img.colormode, img.channelsize).transparency;
  const bool selected = img.hasselection != 0;
  // A copy of a whole layer shares its pages, each copied only when the
  // layer or the buffer first writes it; under a selection the buffer's
  // 8-bit RGB rows are then weighed in place.
  const tlayer& from = Layer(img, layer);
  const bool share = !merged && !maskcopy && from.pixels != 0 && CoversImage(img, from) &&
                     w == img.width && h == img.height && (!selected || (ps == 4 && tpos == 3));
  int32_t handle = share ? DuplicateMemoryHandle(from.pixels) : 0;
  const bool shared = handle != 0;
  if (!shared && AllocateMemory(handle, int64_t(w) * h * ps, w * ps) != 1) {
    OutOfMemory();
    return;
  }
  ProgressStart(cut ? "Cutting" : "Copying");
  std::vector<uint8_t> row(static_cast<size_t>(w) * size_t(std::max(ps, img.pixelsize)));
  std::vector<uint8_t> sel(static_cast<size_t>(w)), grey(static_cast<size_t>(w));
  // Before the buffer joins the ring: a failure must not push out the oldest.
  for (int32_t y = y1; shared && selected && y <= y2; ++y) {
    ProgressUpdate(y - y1, y2 - y1);
    SelectionRowGet(image, x1, y, x2, sel.data());
    const bool weighed =
        MemoryRowInPlace(handle, 0, y - y1, 4 * w - 1, true, [&](const tmemrowpiece& piece) {
          // Pieces end on page strips, which hold whole four-byte pixels.
          WeighWordsRow(piece.bytes, piece.bytes, sel.data() + piece.offset / 4, piece.count / 4);
        }) != 0;
    if (!weighed) {
      // Rows left unweighed would paste what the selection left out.
      DeallocateMemory(handle);
      OutOfMemory();
      return;
    }
  }
  const int32_t n = AddClipboardBuffer();
  currentclipboard = n;
  tclipboard& c = clipboardlist[size_t(n - 1)];
  c.handle = handle;
  c.width = w, c.height = h;
  if (maskcopy) {
    c.kind = clipkindmask, c.channelsize = 1, c.pixelsize = 2;
  } else {
    c.kind = img.colormode, c.channelsize = img.channelsize, c.pixelsize = img.pixelsize;
  }
  SetText(c.name, NameClipboardBuffer(n));
  c.resolution = img.resolutionx;
  if (ColourManaged(img)) {
    c.managed = 1;
    SetText(c.profile, img.profilename);
  }

  for (int32_t y = y1; !shared && y <= y2; ++y) {
    ProgressUpdate(y - y1, y2 - y1);
    if (selected) SelectionRowGet(image, x1, y, x2, sel.data());
    else std::fill(sel.begin(), sel.end(), uint8_t(255));
    if (maskcopy) {
      if (img.edittarget == editmask) LayerMaskRowGet(image, layer, x1, y, x2, grey.data());
      else grey = sel;
      for (int32_t i = 0; i < w; ++i)
        row[size_t(i) * 2] = grey[size_t(i)], row[size_t(i) * 2 + 1] = 0;
    } else {
      if (merged)
        ImageMergedRead(image, int64_t(ps) * (x1 + int64_t(img.width) * y), row.data(),
                        int64_t(w) * ps);
      else LayerTargetRowGet(image, layer, editpixels, x1, y, x2, row.data());
      if (selected && ps == 4 && tpos == 3 &&
          WeighRowIntoBuffer(handle, y - y1, row.data(), sel.data(), w))
        continue;
      if (selected) WeighRow(row.data(), sel.data(), w, ps, tpos);
    }
    MemoryWrite(row.data(), int64_t(w) * ps, handle, int64_t(y - y1) * w * ps);
  }
  RefreshStatusBar();
  UpdateClipboardWindow();
  ForceMemorySwap(handle);
  if (clipboardcopiedhook) clipboardcopiedhook();
  if (!cut) return;

  SaveState(image, layer, snaparea, x1, y1, x2, y2, "cut");
  const int32_t ips = img.pixelsize;
  const bool background = (layer == 1 && !img.animation) || img.animation;
  // Without a selection the whole layer is cut; the shared-pages copy never
  // filled the row of selection bytes.
  if (!selected) std::fill(sel.begin(), sel.end(), uint8_t(255));
  coloruniv bg;
  GetPaintColorPixel(2, img.colormode, img.channelsize, bg);
  const tpaintpixel paint = PaintPixelFor(img.colormode, img.channelsize);
  for (int32_t y = y1; y <= y2; ++y) {
    LayerPixelRowGet(image, layer, x1, y, x2, row.data());
    if (selected) SelectionRowGet(image, x1, y, x2, sel.data());
    for (int32_t i = 0; i < w; ++i) {
      uint8_t* p = row.data() + size_t(i) * size_t(ips);
      const int32_t s = sel[size_t(i)];
      if (background) {
        if (paint) paint(p, bg, uint8_t(255 - s));
      } else if (p[tpos] != 255) {
        p[tpos] = uint8_t(std::min(255, p[tpos] + s));
      }
    }
    // Written as it is: the row writer must not mix it by the selection again.
    const int32_t had = img.hasselection;
    img.hasselection = 0;
    LayerPixelRowPut(image, layer, x1, y, x2, row.data());
    img.hasselection = had;
  }
  Changed(image);
  int32_t ax1 = x1, ay1 = y1, ax2 = x2, ay2 = y2;
  LiveEffectArea(image, layer, x1, y1, x2, y2, ax1, ay1, ax2, ay2);
  InvalidateImageArea(image, ax1, ay1, ax2, ay2, 512);
  waitwhilerender(image);
}

namespace {

// One buffer pixel into the image's layout by the colour writers; out keeps
// its bytes where no writer covers the pair.
void ConvertPixel(const tclipboard& c, const uint8_t* p, int32_t mode, int32_t cs, uint8_t* out) {
  auto word = [p](int32_t i) {
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return int32_t(v);
  };
  const bool grey = c.kind == colormodegrey || c.kind == clipkindmask;
  if (c.channelsize == 1) {
    if (c.kind == colormodergb) ColorFromRGB8(mode, cs, p[0], p[1], p[2], p[3], out);
    else if (c.kind == colormodelab) ColorFromLab8(mode, cs, p[0], p[1], p[2], p[3], out);
    else if (c.kind == colormodecmyk) ColorFromCMYK8(mode, cs, p[0], p[1], p[2], p[3], p[4], out);
    else if (grey) ColorFromRGB8(mode, cs, p[0], p[0], p[0], p[1], out);
  } else if (c.channelsize == 2) {
    if (c.kind == colormodergb) ColorFromRGB16(mode, cs, word(0), word(1), word(2), p[6], out);
    else if (c.kind == colormodelab) ColorFromLab16(mode, cs, word(0), word(1), word(2), p[6], out);
    else if (c.kind == colormodecmyk)
      ColorFromCMYK16(mode, cs, word(0), word(1), word(2), word(3), p[8], out);
    else if (grey) ColorFromRGB16(mode, cs, word(0), word(0), word(0), p[2], out);
  } else if (c.channelsize == 4 && c.kind == colormodehdr) {
    float f[3];
    std::memcpy(f, p, sizeof f);
    ColorFromFloatRGB(mode, cs, p[12], f[0], f[1], f[2], out);
  }
}

}  // namespace

void ClipboardPixelToRGB8(const tclipboard& c, const uint8_t* pixel, uint8_t out[4]) {
  out[0] = out[1] = out[2] = 0;
  const int32_t mode = c.kind == clipkindmask ? colormodegrey : c.kind;
  out[3] = pixel[PixelAlphaOffset(c.channelsize, mode)];
  ConvertPixel(c, pixel, colormodergb, 1, out);
}

namespace {

std::string OneDecimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// At most one decimal, trailing zeros and point cut.
std::string ShortDecimal(double v) {
  std::string s = OneDecimal(v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Fill(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The transform's pixel format of a buffer kind or image mode; 0 where the
// engine has none (HDR, mask buffers, channel size 4).
uint32_t PasteFormat(int32_t mode, int32_t channelsize) {
  if (mode < colormodergb || mode > colormodegrey || (channelsize != 1 && channelsize != 2))
    return 0;
  return ImagePixelFormat(mode, channelsize);
}

// The transform from the buffer's profile to the image's with the two
// profiles it holds; nil (and a message naming both) when none results.
struct tpastetransform {
  void *input = nullptr, *output = nullptr, *transform = nullptr;
  uint32_t informat = 0, outformat = 0;
};

tpastetransform OpenPasteTransform(const tclipboard& c, const timage& img) {
  tpastetransform t;
  t.informat = PasteFormat(c.kind, c.channelsize);
  t.outformat = PasteFormat(img.colormode, img.channelsize);
  const int32_t si = SearchProfile(c.profile), di = SearchProfile(img.profilename);
  debuglog("Clipboard paste transform " + std::to_string(t.informat) + " " +
           std::to_string(t.outformat) + " " + std::to_string(si) + " " + c.profile + " " +
           std::to_string(di) + " " + img.profilename);
  const std::string names = std::string(c.profile) + " / " + img.profilename;
  if (si == 0 || di == 0) {
    ClipboardMessage("Failed to locate one of the following profiles:;" + names);
    return t;
  }
  t.input = OpenProfile(si);
  t.output = OpenProfile(di);
  if (t.input && t.output) {
    debuglog("Create transform");
    const int32_t intent = std::clamp(ColorManagementIntent - 1, int32_t(0), int32_t(3));
    if (t.informat && t.outformat)
      t.transform = NewTransform(t.input, t.informat, t.output, t.outformat, intent, 0);
    if (!t.transform)
      ClipboardMessage("Failed to create transform for following profiles:;" + names);
  } else {
    ClipboardMessage("Failed to open one of the following profiles:;" + names);
  }
  if (!t.transform) {
    CloseProfile(t.input);
    CloseProfile(t.output);
  }
  return t;
}

void ClosePasteTransform(tpastetransform& t) {
  CloseTransform(t.transform);
  CloseProfile(t.input);
  CloseProfile(t.output);
}

// The questions and warnings before a paste: a profile mismatch is asked
// about (Convert, Anyway or Cancel), a colour space or resolution that
// differs is told. False when the person cancelled; convert says whether
// the pixels go through the profiles.
bool AskAboutPaste(const tclipboard& c, const timage& img, bool managed, bool& convert) {
  convert = true;
  if (managed && c.managed && std::strcmp(c.profile, img.profilename) != 0 &&
      img.colormode == c.kind) {
    const std::string text =
        "Do you want to paste Anyway or do you want to Convert;from source color profile to "
        "destination color profile ?;;\x08" +
        Fill("Clipboard data uses %s color profile;", c.profile) + "\x08" +
        Fill("and destination image uses %s color profile.", img.profilename);
    const std::string heading = "Source and destination color profiles do not match.";
    const int32_t answer = clipboardqueryhook
                               ? clipboardqueryhook(heading, text)
                               : QueryChoice(heading, text, "Convert", "Anyway", "Cancel", 1);
    if (answer == 3 || answer == 0) return false;
    convert = answer == 1;
  }
  if ((!managed || !c.managed) && img.colormode != c.kind)
    ClipboardMessage(
        "Clipboard data or destination picture is not color;managed and they are using different "
        "color space.;;Without color management pasted data will be only an;approximation and not "
        "really correct result.");
  if (c.resolution != img.resolutionx)
    ClipboardMessage("Clipboard and destination image DPI does not match.;;" +
                     Fill(Fill("Data in clipboard uses %sDPI and destination;image uses %sDPI and "
                               "so your pasted;data may appear in different size.",
                               OneDecimal(c.resolution)),
                          ShortDecimal(img.resolutionx)));
  return true;
}

// Where a paste of mode goes (0 a new layer, or the current one with Alt;
// 1 the layer's mask, made when missing; 2 a new selection), with its undo
// snapshots taken as one group. The selection is dropped first (dropped
// says so). False when memory is short (already told).
bool PreparePasteTarget(int32_t image, int32_t mode, const tclipboard& c, int32_t& layer,
                        int32_t& target, bool& dropped) {
  timage& img = images[image];
  int32_t snapshots = 0;
  dropped = img.hasselection != 0;
  if (img.hasselection) {
    StorePreviousSelection(image);
    if (SaveStateSimple(image, 0, snapselection, "paste")) ++snapshots;
    if (img.selection) DeallocateMemory(img.selection);
    img.hasselection = 0;
  }
  layer = img.currentlayer;
  target = editpixels;
  if (mode == 1) {
    target = editmask;
    tlayer& l = Layer(img, layer);
    if (l.maskpresent && l.mask) {
      if (SaveState(image, layer, snaparea, 0, 0, img.width - 1, img.height - 1, "paste"))
        ++snapshots;
    } else {
      int32_t mask = 0;
      if (AllocateMemory(mask, int64_t(l.width) * l.height, l.width) != 1) {
        OutOfMemory();
        return false;
      }
      const uint8_t opaque = 255;
      SetMemoryPattern(mask, &opaque, 1);
      l.mask = mask;
      l.maskpresent = l.maskenabled = 1;
      if (SaveStateSimple(image, layer, snapmaskadded, "paste")) ++snapshots;
    }
  } else if (mode == 2) {
    target = editselection;
    int32_t sel = 0;
    if (AllocateMemory(sel, int64_t(img.width) * img.height, img.width) != 1) {
      OutOfMemory();
      return false;
    }
    const uint8_t clear = 0;
    SetMemoryPattern(sel, &clear, 1);
    img.selection = sel;
    img.hasselection = 1;
    img.selx = img.sely = 0;
    img.selwidth = img.width, img.selheight = img.height;
  } else if (AltDown()) {
    if (SaveState(image, layer, snaparea, 0, 0, img.width - 1, img.height - 1, "paste"))
      ++snapshots;
  } else {
    const int32_t k = CreateLayer(image, std::max(img.width, c.width),
                                  std::max(img.height, c.height), 255, 255, 255, 255);
    if (k == 0) {
      OutOfMemory();
      return false;
    }
    layer = k;
    img.currentlayer = k;
    if (SaveStateSimple(image, k, snaplayeradded, "paste")) ++snapshots;
  }
  img.edittarget = target;
  if (snapshots > 0)
    if (thistorysnap* s = NewestSnapshot(image)) s->group = snapshots;
  return true;
}

// The buffer's rows into the target, centred at x1, y1: converted to the
// image's layout, through the transform when there is one.
void WritePastedRows(int32_t image, int32_t layer, int32_t target, const tclipboard& c,
                     const tpastetransform& transform, int32_t x1, int32_t y1) {
  timage& img = images[image];
  const int32_t x2 = x1 + c.width - 1, y2 = y1 + c.height - 1;
  const int32_t ips = img.pixelsize;
  const bool same = !transform.transform && c.kind == img.colormode &&
                    c.channelsize == img.channelsize && c.pixelsize == img.pixelsize;
  const int32_t inalpha = PixelAlphaOffset(c.channelsize, c.kind);
  const int32_t outalpha = PixelAlphaOffset(img.channelsize, img.colormode);
  // A buffer of the image's size and layout becomes the pages of a layer
  // over the whole image, shared with the buffer until either writes them:
  // the rows would store exactly its bytes (no selection, every channel,
  // transparency free).
  tlayer& into = Layer(img, layer);
  if (target == editpixels && same && !img.hasselection && img.activechannel == 0 &&
      !(into.flags & layerlocktransparency) && into.pixels != 0 && CoversImage(img, into) &&
      c.width == img.width && c.height == img.height) {
    if (const int32_t pages = DuplicateMemoryHandle(c.handle)) {
      DeallocateMemory(into.pixels);
      into.pixels = pages;
      return;
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(c.width) * size_t(ips));
  std::vector<uint8_t> in(static_cast<size_t>(c.width) * size_t(c.pixelsize));
  for (int32_t y = y1; y <= y2; ++y) {
    ProgressUpdate(y - y1, y2 - y1);
    MemoryRead(c.handle, int64_t(y - y1) * c.width * c.pixelsize, same ? out.data() : in.data(),
               int64_t(c.width) * c.pixelsize);
    if (!same) {
      LayerTargetRowGet(image, layer, target, x1, y, x2, out.data());
      if (transform.transform) {
        // The engine skips extra channels: transparency is the buffer's.
        lcms.DoTransform(transform.transform, in.data(), out.data(), uint32_t(c.width));
        for (int32_t i = 0; i < c.width; ++i)
          out[size_t(i) * size_t(ips) + size_t(outalpha)] =
              in[size_t(i) * size_t(c.pixelsize) + size_t(inalpha)];
      } else {
        for (int32_t i = 0; i < c.width; ++i)
          ConvertPixel(c, in.data() + size_t(i) * size_t(c.pixelsize), img.colormode,
                       img.channelsize, out.data() + size_t(i) * size_t(ips));
      }
    }
    LayerTargetRowPut(image, layer, target, img.activechannel, x1, y, x2, out.data());
  }
}

}  // namespace

void clipboard_paste(int32_t image, int32_t mode) {
  const tclipboard* cp = CurrentClipboard();
  if (cp == nullptr || !Ready(image) || cp->handle == 0 || mode < 0 || mode > 2) return;
  const tclipboard c = *cp;
  timage& img = images[image];
  const bool managed = ColourManaged(img);
  bool convert = true;
  if (!AskAboutPaste(c, img, managed, convert)) return;
  tpastetransform transform;
  if (convert && managed && c.managed) transform = OpenPasteTransform(c, img);

  const int32_t oldtarget = img.edittarget;
  int32_t layer = 0, target = editpixels;
  bool dropped = false;
  if (!PreparePasteTarget(image, mode, c, layer, target, dropped)) {
    ClosePasteTransform(transform);
    return;
  }
  const int32_t x1 = img.width / 2 - c.width / 2, y1 = img.height / 2 - c.height / 2;
  const int32_t x2 = x1 + c.width - 1, y2 = y1 + c.height - 1;
  ProgressStart("Pasting");
  debuglog("Pasting bitmap " + std::to_string(c.width) + "x" + std::to_string(c.height) +
           (transform.transform ? ", transform=TRUE" : ", transform=FALSE"));
  WritePastedRows(image, layer, target, c, transform, x1, y1);
  RefreshStatusBar();
  ClosePasteTransform(transform);
  img.edittarget = oldtarget;
  KeepEditTarget(image);  // the paste replaced the selection it may have named
  Changed(image);
  // Only the pasted rectangle changes, with what the layer's live effects
  // spread, unless the selection's overlay shows a selection the paste
  // replaced.
  if (mode == 2 || (dropped && oldtarget == editselection)) {
    InvalidateImage(image);
  } else {
    int32_t ax1 = x1, ay1 = y1, ax2 = x2, ay2 = y2;
    LiveEffectArea(image, layer, x1, y1, x2, y2, ax1, ay1, ax2, ay2);
    InvalidateImageArea(image, ax1, ay1, ax2, ay2, 512);
  }
  waitwhilerender(image);
}

int32_t clipboard_pastenewimage() {
  const tclipboard* cp = CurrentClipboard();
  if (cp == nullptr || cp->handle == 0) return 0;
  const tclipboard c = *cp;
  debuglog("Pasting clipboard " + std::to_string(c.width) + "x" + std::to_string(c.height));
  if (c.width < 1 || c.height < 1 || c.width > maximageside || c.height > maximageside) {
    ClipboardMessage("Data in clipboard is too small or too big to create new image.");
    return 0;
  }
  const int32_t mode = c.kind == clipkindmask ? colormodegrey : c.kind;
  const int32_t li = PixelLayoutIndex(mode, c.channelsize);
  if (li < 0 || pixellayouts[li].pixelsize != c.pixelsize) return 0;
  if (FindFreeImageSlot() == 0) {
    ClipboardMessage("Too many images are open: close one and paste again.");
    return 0;
  }
  NewImageWidth = c.width, NewImageHeight = c.height;
  NewImageFill = 2;
  ++untitledcounter;
  const std::string name = "untitled" + std::to_string(untitledcounter) + ".tb";
  const int32_t id = CreateImage(c.width, c.height, name, c.resolution, 0, mode);
  if (id == 0) {
    OutOfMemory();
    return 0;
  }
  timage& img = images[id];
  const tpixellayout& lay = pixellayouts[li];
  img.channelsize = lay.channelsize;
  img.channels = lay.colours + 1;
  img.pixelsize = lay.pixelsize;
  img.pixelpad = lay.pixelsize / lay.channelsize - img.channels;
  if (CreateLayer(id, c.width, c.height, 255, 255, 255, 255) == 0) {
    DestroyImage(id);
    OutOfMemory();
    return 0;
  }
  img.currentlayer = 1;
  SetRecordName(img.layers[0].name, sizeof img.layers[0].name, "Background");
  std::vector<uint8_t> row(size_t(c.width) * size_t(c.pixelsize));
  for (int32_t y = 0; y < c.height; ++y) {
    MemoryRead(c.handle, int64_t(y) * c.width * c.pixelsize, row.data(), int64_t(row.size()));
    LayerTargetRowPut(id, 1, editpixels, 0, 0, y, c.width - 1, row.data());
  }
  img.zoom = FitZoomToDesktop(id);
  if (OpenImageWindow(id) == 0) {
    DestroyImage(id);
    ClipboardMessage("Too many images are open: close one and paste again.");
    return 0;
  }
  Changed(id);
  InvalidateImage(id);
  RestoreWindow(img.window);
  ActivateWindow(img.window);
  return id;
}

namespace {

bool HasBuffer(int32_t) { return CurrentClipboard() != nullptr; }

int32_t ActiveImageId() { return layersactiveimagehook ? layersactiveimagehook() : 0; }

// Cut and Copy are offered for the active image with a selection.
bool ActiveSelection(int32_t) {
  const int32_t id = ActiveImageId();
  return Ready(id) && images[id].hasselection != 0;
}

const tcommand clipboardcommands[] = {
    // Copy merged checks the image as it runs; a paste needs a current buffer.
    {"clipboard_copy", [](int32_t cut) { clipboard_copy(ActiveImageId(), false, cut != 0); },
     ActiveSelection},
    {"clipboard_copy merged", [](int32_t) { clipboard_copy(ActiveImageId(), true, false); },
     nullptr},
    {"clipboard_paste",
     [](int32_t mode) {
       if (!SystemPictureRefused()) clipboard_paste(ActiveImageId(), mode);
     },
     HasBuffer},
    {"clipboard_pastenewimage",
     [](int32_t) {
       if (!SystemPictureRefused()) clipboard_pastenewimage();
     },
     HasBuffer},
};

}  // namespace

void ClipboardsUnitInit() { RegisterCommands(clipboardcommands); }

}  // namespace tobra
