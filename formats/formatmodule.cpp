/*
 * Carries the host's messages to the procedures of the compiled-in format modules and gives those
 * procedures their common tools. A module's query fills its descriptors from formatrows; messages
 * then come through MainOf or StepOf into FormatMain, which finds the row, copies the job from the
 * host record into the module's run and calls the procedure. The procedure works with the helpers
 * below for file or stream access, size limits, row output and colour profiles. Each module has
 * one run, kept in formatstates, so TakeRun must come before any helper that uses it.
 */
#include "formats/formatmodule.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/os_files.h"

namespace tobra {

// Static storage keeps the descriptor table that QueryOf hands out at a fixed address. The
// descriptors of a module share its single run, which a new read, write or option message
// overwrites.
tformatstate formatstates[formatcount];

namespace {

void TakeRun(tformatstate& m, int32_t n, bool stream) {
  tplginfo* r = m.sdk.instance[n];
  char text[256];
  PluginGetStr(&r->folder, text);
  m.run.folder = text;
  PluginGetStr(&r->filename, text);
  m.run.filename = text;
  m.run.image = r->image;
  m.run.n = n;
  m.run.stream = stream;
}

void FormatMain(int32_t k, int32_t message, int32_t n) {
  const tformatrows rows = FormatModuleRows(k);
  if (n < 1 || n > rows.count) return;
  // Descriptor numbers start at 1, hence the - 1: the xx rows begin at index 11, so n = 5 gives 11
  // + 5 - 1 = 15, the Portable Graymap row. The range check above keeps n out of a neighbouring
  // module's rows.
  const tformatrow& row = formatrows[rows.first + n - 1];
  tformatstate& m = formatstates[k];
  if (!sdkinit(&m.sdk, n)) return;
  switch (message) {
    case plgopread:
    case plgopwrite:
    case plgopstreamread:
    case plgopstreamwrite: {
      const bool stream = message == plgopstreamread || message == plgopstreamwrite;
      const tformatproc proc =
          message == plgopread || message == plgopstreamread ? row.read : row.write;
      // A message the row does not serve ends here without an error and before TakeRun, so the
      // last run stays as it was.
      if (!proc || (stream && !row.streams)) return;
      TakeRun(m, n, stream);
      proc(n);
      return;
    }
    // An option list may depend on the image being saved (a cursor's hot
    // spot and limits): the run names it, not the module's last read or write.
    case plgopparams:
      TakeRun(m, n, false);
      if (row.options) row.options(n);
      return;
    case plgopwebparams:
      if (row.weboptions) row.weboptions(n);
      return;
    case plgopabout:
      if (row.about) row.about(n);
      return;
    default: return;
  }
}

// A message carries only the descriptor number, so each module gets an entry of its own with k
// fixed at compile time.
template <int32_t k>
void MainOf(int32_t message, int32_t n) {
  FormatMain(k, message, n);
}

template <int32_t k>
void StepOf(int32_t* done, int32_t n) {
  const tplgsdk& sdk = formatstates[k].sdk;
  // The whole job runs in this one call, and done becomes 1 even for a bad slot, so a caller
  // repeating steps until done cannot hang on it.
  if (n >= 1 && n <= TOBRA_SDK_MAXSLOTS && sdk.instance[n])
    FormatMain(k, sdk.instance[n]->operation, n);
  *done = 1;
}

template <int32_t k>
void QueryOf(int32_t* count, tplgdata** first) {
  const tformatrows rows = FormatModuleRows(k);
  tformatstate& m = formatstates[k];
  for (int32_t i = 0; i < rows.count; ++i) {
    const tformatrow& row = formatrows[rows.first + i];
    // i + 1 has to match the numbering that FormatMain undoes with n - 1.
    PluginDescribe(&m.sdk, &m.descriptors[i], plgkindformat, row.name, row.extensions, row.flags,
                   i + 1, MainOf<k>, StepOf<k>, row.shortname);
  }
  *count = rows.count;
  *first = &m.descriptors[0];
}

template <int32_t... k>
constexpr auto Queries(std::integer_sequence<int32_t, k...>) {
  return std::array<tplgqueryproc, formatcount>{QueryOf<k>...};
}
constexpr auto queries = Queries(std::make_integer_sequence<int32_t, formatcount>());

// Reads or writes in parts the host's stream procedures can take.
constexpr size_t streampart = size_t(1) << 30;

}  // namespace

tformatrows FormatModuleRows(int32_t k) {
  tformatrows rows;
  int32_t module = -1;
  for (int32_t i = 0; i < formatrowcount; ++i) {
    // A change of key starts the next module, so k only fits when the rows stand in the order of
    // the enum. For k = 11 the eleven single-row modules at indexes 0 to 10 are passed, xx gets
    // first 11 and count 9, and the ttx row ends the loop.
    if (i == 0 || std::strcmp(formatrows[i].key, formatrows[i - 1].key) != 0) {
      if (module == k) break;
      ++module;
      rows.first = i;
      rows.count = 0;
    }
    if (module == k) ++rows.count;
  }
  if (module != k) return {};
  // QueryOf fills this many entries of descriptors, so the cap keeps it inside the array; a tenth
  // row of one key would be left out.
  rows.count = std::min(rows.count, formatmaxdescriptors);
  return rows;
}

tplgqueryproc FormatQuery(int32_t k) {
  return k >= 0 && k < formatcount ? queries[size_t(k)] : nullptr;
}

tplgimage* FormatImage(tformatstate& m) {
  tplgimage* img = PluginImage(&m.sdk, m.run.image);
  if (!img) PluginSetError(&m.sdk, m.run.n, TOBRA_SDK_TEXT_NOIMAGE);
  return img;
}

bool SetImageLayout(tplgimage* img, int32_t colormode, int32_t channelsize) {
  const int32_t index = PixelLayoutIndex(colormode, channelsize);
  if (index < 0) return false;
  const tpixellayout& l = pixellayouts[index];
  // The index may lead to a layout of another channel size. Both checks come before the first
  // assignment, so a false result leaves img untouched.
  if (l.channelsize != channelsize) return false;
  img->colormode = l.colormode;
  img->channelsize = l.channelsize;
  img->channels = l.colours + 1;
  img->pixelsize = l.pixelsize;
  // What is left of the pixel after its channels: a pixelsize of 8 with a channelsize of 2 and 1
  // colour gives 8 / 2 - 2 = 2.
  img->pixelpad = l.pixelsize / l.channelsize - img->channels;
  return true;
}

void ReportFileSize(tformatstate& m, uint64_t width, uint64_t height) {
  tplginfo* r = m.sdk.instance[m.run.n];
  if (!r) return;
  // A header width of 0x80000000 would turn negative as int32_t; capped, it stays a huge positive
  // number that a limit check can still refuse.
  r->fullwidth = int32_t(std::min<uint64_t>(width, 0x7FFFFFFF));
  r->fullheight = int32_t(std::min<uint64_t>(height, 0x7FFFFFFF));
}

int32_t FormatMaxSide(const tformatstate& m) {
  constexpr int32_t largest = 16000;  // the host's own bound
  const tplginfo* r = m.sdk.instance[m.run.n];
  return r && r->maxside >= 1 && r->maxside < largest ? r->maxside : largest;
}

std::string FormatSideText(const tformatstate& m) {
  return "Image dimensions are out of range (1 to " + std::to_string(FormatMaxSide(m)) +
         " pixels).";
}

tformatarea FormatWorkArea(const tplgimage* img, const tplginfo* info) {
  tformatarea a{info->x1, info->y1, info->x2, info->y2};
  // A rectangle that sticks out is replaced by the whole picture, not clipped. Corners are
  // inclusive, so in a picture 100 wide x2 = 99 passes and x2 = 100 does not.
  if (a.x1 < 0 || a.y1 < 0 || a.x2 < a.x1 || a.y2 < a.y1 || a.x2 >= img->width ||
      a.y2 >= img->height)
    a = {0, 0, img->width - 1, img->height - 1};
  return a;
}

bool FormatOpenFile(tformatrun& run, const char* mode) {
  run.file = mode[0] == 'r' ? OpenRegularFile(run.Path()) : std::fopen(run.Path().c_str(), mode);
  return run.file != nullptr;
}

bool FormatCloseFile(tformatrun& run) {
  if (!run.file) return true;
  const bool closed = std::fclose(run.file) == 0;
  // Clearing the pointer lets a second call return true without touching the closed file, so
  // tformatfileclose can follow an explicit close.
  run.file = nullptr;
  return closed;
}

size_t FormatReadSome(tformatstate& m, void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (!m.run.stream) return m.run.file ? std::fread(p, 1, count, m.run.file) : 0;
  size_t got = 0;
  while (got < count && m.sdk.streamread) {
    int32_t read = 0;
    // The stream takes an int32_t length, hence the parts of at most 1 GiB. A part may come back
    // short; the loop asks again until count is reached or a call brings nothing.
    m.sdk.streamread(p + got, int32_t(std::min(count - got, streampart)), &read);
    if (read <= 0) break;
    got += size_t(read);
  }
  return got;
}

bool FormatReadAll(tformatstate& m, void* buffer, size_t count) {
  return FormatReadSome(m, buffer, count) == count;
}

bool FormatWriteAll(tformatstate& m, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (!m.run.stream) return m.run.file && std::fwrite(p, 1, count, m.run.file) == count;
  for (size_t done = 0; done < count;) {
    const size_t part = std::min(count - done, streampart);
    if (m.sdk.streamwrite) m.sdk.streamwrite(p + done, int32_t(part));
    done += part;
  }
  return true;
}

tplgimage* FormatRgb8Image(tformatstate& m, int32_t n) {
  tplgimage* img = FormatImage(m);
  if (img && (img->colormode != colormodergb || img->channelsize != 1 || img->pixelsize != 4)) {
    PluginSetError(&m.sdk, n, "Only 8-bit RGB images can be saved in this format.");
    return nullptr;
  }
  return img;
}

int32_t FormatRadioChoice(const tformatstate& m, int32_t n, int32_t fallback, int32_t first,
                          int32_t last) {
  const tplginfo* r = m.sdk.instance[n];
  if (!r || r->paramcount < 1 || !r->params || r->params[0].count < 3) return fallback;
  // The selection sits in values[2], which is why a list of fewer than 3 values has already been
  // turned down.
  const int32_t v = r->params[0].values[2].i;
  return v < first || v > last ? fallback : v;
}

bool WriteMergedRows(tformatstate& m, int32_t n, tplgimage* img, int64_t rowbytes, bool bottomfirst,
                     tmergedrowproc convert, const char* failtext) {
  const int32_t width = img->width, height = img->height;
  tformatfileclose closing{m.run};
  std::vector<uint8_t> merged(size_t(width) * 4), filerow(static_cast<size_t>(rowbytes));
  for (int32_t i = 0; i < height; ++i) {
    PluginProgress(&m.sdk, n, i, height - 1);
    const int32_t y = bottomfirst ? height - 1 - i : i;
    // The offset is in bytes of the merged picture: at 100 by 50 with the bottom row first, i = 0
    // reads y = 49 at 49 * 100 * 4 = 19600. filerow starts zeroed, so padding bytes that convert
    // never touches go out as 0.
    m.sdk.mergedread(m.run.image, int64_t(y) * width * 4, merged.data(), int64_t(width) * 4);
    convert(merged.data(), filerow.data(), width);
    if (!FormatWriteAll(m, filerow.data(), filerow.size())) {
      PluginSetError(&m.sdk, n, failtext);
      return false;
    }
  }
  // Buffered bytes may fail only when the file is closed, so the close is checked before modified
  // is cleared; after a failure the image still counts as changed.
  if (!FormatCloseFile(m.run)) {
    PluginSetError(&m.sdk, n, failtext);
    return false;
  }
  img->modified = 0;
  return true;
}

void FormatAboutBox(tformatstate& m, const char* title) {
  m.sdk.aboutbox(title, "Tobra format module", "Copyright the Tobra authors",
                 "All rights reserved.", "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

void SetExifString(tplgstring31& field, std::string_view text) {
  field.length = uint8_t(std::min<size_t>(text.size(), sizeof field.text));
  std::memcpy(field.text, text.data(), field.length);
}

bool GiveSlicePalette(tplgsdk& sdk, tplgimage* img, int32_t width, int32_t height,
                      const uint8_t (*rgb)[3], int32_t count, int32_t colors, int32_t transparent) {
  // True here only means that a list exists; rgb is not copied into it.
  if (img->slices) return true;
  tplgslice* slice = nullptr;
  sdk.getmem(reinterpret_cast<void**>(&slice), sizeof(tplgslice));
  if (!slice) return false;
  std::memset(slice, 0, sizeof *slice);
  slice->x2 = width - 1, slice->y2 = height - 1;
  tplgoptimize& o = slice->settings;
  count = std::clamp(count, 0, 256);
  o.colors = colors;
  o.transparentindex = transparent;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < 3; ++c) o.colortable[i][c] = rgb[i][c];
  o.palettesize = count;
  o.palettekind = 9;
  // The slice came from the host's getmem and now belongs to the image, so it is not freed here.
  img->slices = slice;
  img->slicecount = 1;
  img->currentslice = 1;
  return true;
}

bool OpenedProfileFits(const tplgimage* img) {
  return img->embeddedprofile &&
         ProfileFitsMode(img->embeddedprofile, img->embeddedsize, img->colormode);
}

namespace {

// Reads the file of the image's assigned colour profile into host memory;
// false when there is none.
bool LoadAssignedProfile(tplgsdk& sdk, const tplgimage* img, uint8_t** data, int64_t* length) {
  if (!img->profilename || !img->profilename[0] || !img->profiles || !sdk.profilename) return false;
  char path[256] = {0};
  sdk.profilename(uint32_t(reinterpret_cast<uintptr_t>(img->profiles[0])), path);
  if (!path[0]) return false;
  FILE* f = OpenRegularFile(path);
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && size < (64L << 20) && std::fseek(f, 0, SEEK_SET) == 0) {
      sdk.getmem(reinterpret_cast<void**>(data), size);
      ok = *data && std::fread(*data, 1, size_t(size), f) == size_t(size);
      *length = size;
    }
  }
  std::fclose(f);
  if (!ok) sdk.freemem(reinterpret_cast<void**>(data));
  return ok;
}

}  // namespace

bool TakeImageProfile(tformatstate& m, const tplgimage* img, uint8_t** data, int64_t* length) {
  if (LoadAssignedProfile(m.sdk, img, data, length)) return true;
  if (!OpenedProfileFits(img)) return false;
  // The copy is the caller's to release through the SDK. OpenedProfileFits has already bounded
  // embeddedsize to 132 bytes up to 64 MiB.
  m.sdk.getmem(reinterpret_cast<void**>(data), img->embeddedsize);
  if (!*data) return false;
  std::memcpy(*data, img->embeddedprofile, size_t(img->embeddedsize));
  *length = img->embeddedsize;
  return true;
}

bool ProfileFitsMode(const void* profile, int64_t size, int32_t colormode) {
  const auto* p = static_cast<const uint8_t*>(profile);
  // The order matters: the size test comes first because the later ones read up to byte 40. 132
  // bytes are the 128-byte ICC header and its tag count. A mode without a space below, such as
  // HDR, never fits.
  if (!p || size < 132 || size > (int64_t(64) << 20) || GetBE32(p) != uint64_t(size) ||
      std::memcmp(p + 36, "acsp", 4) != 0)
    return false;
  const char* space = colormode == colormodergb    ? "RGB "
                      : colormode == colormodegrey ? "GRAY"
                      : colormode == colormodecmyk ? "CMYK"
                      : colormode == colormodelab  ? "Lab "
                                                   : nullptr;
  return space && std::memcmp(p + 16, space, 4) == 0;
}

}  // namespace tobra
