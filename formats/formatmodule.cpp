#include "platform/core/os_files.h"
#include "formats/formatmodule.h"
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
#include <array>
#include "platform/core/os_files.h"
#include <algorithm>
#include "platform/core/os_files.h"
#include <cstring>
#include "platform/core/os_files.h"
#include <utility>
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
namespace tobra {
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
tformatstate formatstates[formatcount];
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
namespace {
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
void TakeRun(tformatstate& m, int32_t n, bool stream) {
#include "platform/core/os_files.h"
  tplginfo* r = m.sdk.instance[n];
#include "platform/core/os_files.h"
  char text[256];
#include "platform/core/os_files.h"
  PluginGetStr(&r->folder, text);
#include "platform/core/os_files.h"
  m.run.folder = text;
#include "platform/core/os_files.h"
  PluginGetStr(&r->filename, text);
#include "platform/core/os_files.h"
  m.run.filename = text;
#include "platform/core/os_files.h"
  m.run.image = r->image;
#include "platform/core/os_files.h"
  m.run.n = n;
#include "platform/core/os_files.h"
  m.run.stream = stream;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
void FormatMain(int32_t k, int32_t message, int32_t n) {
#include "platform/core/os_files.h"
  const tformatrow& row = formatrows[k];
#include "platform/core/os_files.h"
  tformatstate& m = formatstates[k];
#include "platform/core/os_files.h"
  if (!sdkinit(&m.sdk, n)) return;
#include "platform/core/os_files.h"
  switch (message) {
#include "platform/core/os_files.h"
    case plgopread:
#include "platform/core/os_files.h"
    case plgopwrite:
#include "platform/core/os_files.h"
    case plgopstreamread:
#include "platform/core/os_files.h"
    case plgopstreamwrite: {
#include "platform/core/os_files.h"
      const bool stream = message == plgopstreamread || message == plgopstreamwrite;
#include "platform/core/os_files.h"
      const tformatproc proc =
#include "platform/core/os_files.h"
          message == plgopread || message == plgopstreamread ? row.read : row.write;
#include "platform/core/os_files.h"
      if (!proc || (stream && !row.streams)) return;
#include "platform/core/os_files.h"
      TakeRun(m, n, stream);
#include "platform/core/os_files.h"
      proc(n);
#include "platform/core/os_files.h"
      return;
#include "platform/core/os_files.h"
    }
#include "platform/core/os_files.h"
    case plgopparams:
#include "platform/core/os_files.h"
      if (row.options) row.options(n);
#include "platform/core/os_files.h"
      return;
#include "platform/core/os_files.h"
    case plgopwebparams:
#include "platform/core/os_files.h"
      if (row.weboptions) row.weboptions(n);
#include "platform/core/os_files.h"
      return;
#include "platform/core/os_files.h"
    case plgopabout:
#include "platform/core/os_files.h"
      if (row.about) row.about(n);
#include "platform/core/os_files.h"
      return;
#include "platform/core/os_files.h"
    default: return;
#include "platform/core/os_files.h"
  }
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
template <int32_t k>
#include "platform/core/os_files.h"
void MainOf(int32_t message, int32_t n) {
#include "platform/core/os_files.h"
  FormatMain(k, message, n);
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
template <int32_t k>
#include "platform/core/os_files.h"
void StepOf(int32_t* done, int32_t n) {
#include "platform/core/os_files.h"
  const tplgsdk& sdk = formatstates[k].sdk;
#include "platform/core/os_files.h"
  if (n >= 1 && n <= TOBRA_SDK_MAXSLOTS && sdk.instance[n])
#include "platform/core/os_files.h"
    FormatMain(k, sdk.instance[n]->operation, n);
#include "platform/core/os_files.h"
  *done = 1;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
template <int32_t k>
#include "platform/core/os_files.h"
void QueryOf(int32_t* count, tplgdata** first) {
#include "platform/core/os_files.h"
  const tformatrow& row = formatrows[k];
#include "platform/core/os_files.h"
  tformatstate& m = formatstates[k];
#include "platform/core/os_files.h"
  PluginDescribe(&m.sdk, &m.descriptor, plgkindformat, row.name, row.extensions, row.flags, 1,
#include "platform/core/os_files.h"
                 MainOf<k>, StepOf<k>, row.shortname);
#include "platform/core/os_files.h"
  *count = 1;
#include "platform/core/os_files.h"
  *first = &m.descriptor;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
template <int32_t... k>
#include "platform/core/os_files.h"
constexpr auto Queries(std::integer_sequence<int32_t, k...>) {
#include "platform/core/os_files.h"
  return std::array<tplgqueryproc, formatcount>{QueryOf<k>...};
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"
constexpr auto queries = Queries(std::make_integer_sequence<int32_t, formatcount>());
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
// Reads or writes in parts the host's stream procedures can take.
#include "platform/core/os_files.h"
constexpr size_t streampart = size_t(1) << 30;
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
}  // namespace
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
tplgqueryproc FormatQuery(int32_t k) {
#include "platform/core/os_files.h"
  return k >= 0 && k < formatcount ? queries[size_t(k)] : nullptr;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
tplgimage* FormatImage(tformatstate& m) {
#include "platform/core/os_files.h"
  tplgimage* img = PluginImage(&m.sdk, m.run.image);
#include "platform/core/os_files.h"
  if (!img) PluginSetError(&m.sdk, m.run.n, TOBRA_SDK_TEXT_NOIMAGE);
#include "platform/core/os_files.h"
  return img;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool SetImageLayout(tplgimage* img, int32_t colormode, int32_t channelsize) {
#include "platform/core/os_files.h"
  const int32_t index = PixelLayoutIndex(colormode, channelsize);
#include "platform/core/os_files.h"
  if (index < 0) return false;
#include "platform/core/os_files.h"
  const tpixellayout& l = pixellayouts[index];
#include "platform/core/os_files.h"
  if (l.channelsize != channelsize) return false;
#include "platform/core/os_files.h"
  img->colormode = l.colormode;
#include "platform/core/os_files.h"
  img->channelsize = l.channelsize;
#include "platform/core/os_files.h"
  img->channels = l.colours + 1;
#include "platform/core/os_files.h"
  img->pixelsize = l.pixelsize;
#include "platform/core/os_files.h"
  img->pixelpad = l.pixelsize / l.channelsize - img->channels;
#include "platform/core/os_files.h"
  return true;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
void ReportFileSize(tformatstate& m, uint64_t width, uint64_t height) {
#include "platform/core/os_files.h"
  tplginfo* r = m.sdk.instance[m.run.n];
#include "platform/core/os_files.h"
  if (!r) return;
#include "platform/core/os_files.h"
  r->fullwidth = int32_t(std::min<uint64_t>(width, 0x7FFFFFFF));
#include "platform/core/os_files.h"
  r->fullheight = int32_t(std::min<uint64_t>(height, 0x7FFFFFFF));
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
tformatarea FormatWorkArea(const tplgimage* img, const tplginfo* info) {
#include "platform/core/os_files.h"
  tformatarea a{info->x1, info->y1, info->x2, info->y2};
#include "platform/core/os_files.h"
  if (a.x1 < 0 || a.y1 < 0 || a.x2 < a.x1 || a.y2 < a.y1 || a.x2 >= img->width ||
#include "platform/core/os_files.h"
      a.y2 >= img->height)
#include "platform/core/os_files.h"
    a = {0, 0, img->width - 1, img->height - 1};
#include "platform/core/os_files.h"
  return a;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool FormatOpenFile(tformatrun& run, const char* mode) {
#include "platform/core/os_files.h"
  run.file = mode[0] == 'r' ? OpenRegularFile(run.Path()) : std::fopen(run.Path().c_str(), mode);
#include "platform/core/os_files.h"
  return run.file != nullptr;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool FormatCloseFile(tformatrun& run) {
#include "platform/core/os_files.h"
  if (!run.file) return true;
#include "platform/core/os_files.h"
  const bool closed = std::fclose(run.file) == 0;
#include "platform/core/os_files.h"
  run.file = nullptr;
#include "platform/core/os_files.h"
  return closed;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
size_t FormatReadSome(tformatstate& m, void* buffer, size_t count) {
#include "platform/core/os_files.h"
  auto* p = static_cast<uint8_t*>(buffer);
#include "platform/core/os_files.h"
  if (!m.run.stream) return m.run.file ? std::fread(p, 1, count, m.run.file) : 0;
#include "platform/core/os_files.h"
  size_t got = 0;
#include "platform/core/os_files.h"
  while (got < count && m.sdk.streamread) {
#include "platform/core/os_files.h"
    int32_t read = 0;
#include "platform/core/os_files.h"
    m.sdk.streamread(p + got, int32_t(std::min(count - got, streampart)), &read);
#include "platform/core/os_files.h"
    if (read <= 0) break;
#include "platform/core/os_files.h"
    got += size_t(read);
#include "platform/core/os_files.h"
  }
#include "platform/core/os_files.h"
  return got;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool FormatReadAll(tformatstate& m, void* buffer, size_t count) {
#include "platform/core/os_files.h"
  return FormatReadSome(m, buffer, count) == count;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool FormatWriteAll(tformatstate& m, const void* buffer, size_t count) {
#include "platform/core/os_files.h"
  const auto* p = static_cast<const uint8_t*>(buffer);
#include "platform/core/os_files.h"
  if (!m.run.stream) return m.run.file && std::fwrite(p, 1, count, m.run.file) == count;
#include "platform/core/os_files.h"
  for (size_t done = 0; done < count;) {
#include "platform/core/os_files.h"
    const size_t part = std::min(count - done, streampart);
#include "platform/core/os_files.h"
    if (m.sdk.streamwrite) m.sdk.streamwrite(p + done, int32_t(part));
#include "platform/core/os_files.h"
    done += part;
#include "platform/core/os_files.h"
  }
#include "platform/core/os_files.h"
  return true;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool OpenedProfileFits(const tplgimage* img) {
#include "platform/core/os_files.h"
  return img->embeddedprofile &&
#include "platform/core/os_files.h"
         ProfileFitsMode(img->embeddedprofile, img->embeddedsize, img->colormode);
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
namespace {
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
// Reads the file of the image's assigned colour profile into host memory;
#include "platform/core/os_files.h"
// false when there is none.
#include "platform/core/os_files.h"
bool LoadAssignedProfile(tplgsdk& sdk, const tplgimage* img, uint8_t** data, int64_t* length) {
#include "platform/core/os_files.h"
  if (!img->profilename || !img->profilename[0] || !img->profiles || !sdk.profilename) return false;
#include "platform/core/os_files.h"
  char path[256] = {0};
#include "platform/core/os_files.h"
  sdk.profilename(uint32_t(reinterpret_cast<uintptr_t>(img->profiles[0])), path);
#include "platform/core/os_files.h"
  if (!path[0]) return false;
#include "platform/core/os_files.h"
  FILE* f = OpenRegularFile(path);
#include "platform/core/os_files.h"
  if (!f) return false;
#include "platform/core/os_files.h"
  bool ok = false;
#include "platform/core/os_files.h"
  if (std::fseek(f, 0, SEEK_END) == 0) {
#include "platform/core/os_files.h"
    const long size = std::ftell(f);
#include "platform/core/os_files.h"
    if (size > 0 && size < (64L << 20) && std::fseek(f, 0, SEEK_SET) == 0) {
#include "platform/core/os_files.h"
      sdk.getmem(reinterpret_cast<void**>(data), size);
#include "platform/core/os_files.h"
      ok = *data && std::fread(*data, 1, size_t(size), f) == size_t(size);
#include "platform/core/os_files.h"
      *length = size;
#include "platform/core/os_files.h"
    }
#include "platform/core/os_files.h"
  }
#include "platform/core/os_files.h"
  std::fclose(f);
#include "platform/core/os_files.h"
  if (!ok) sdk.freemem(reinterpret_cast<void**>(data));
#include "platform/core/os_files.h"
  return ok;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
}  // namespace
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool TakeImageProfile(tformatstate& m, const tplgimage* img, uint8_t** data, int64_t* length) {
#include "platform/core/os_files.h"
  if (LoadAssignedProfile(m.sdk, img, data, length)) return true;
#include "platform/core/os_files.h"
  if (!OpenedProfileFits(img)) return false;
#include "platform/core/os_files.h"
  m.sdk.getmem(reinterpret_cast<void**>(data), img->embeddedsize);
#include "platform/core/os_files.h"
  if (!*data) return false;
#include "platform/core/os_files.h"
  std::memcpy(*data, img->embeddedprofile, size_t(img->embeddedsize));
#include "platform/core/os_files.h"
  *length = img->embeddedsize;
#include "platform/core/os_files.h"
  return true;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
bool ProfileFitsMode(const void* profile, int64_t size, int32_t colormode) {
#include "platform/core/os_files.h"
  const auto* p = static_cast<const uint8_t*>(profile);
#include "platform/core/os_files.h"
  if (!p || size < 132 || size > (int64_t(64) << 20) || GetBE32(p) != uint64_t(size) ||
#include "platform/core/os_files.h"
      std::memcmp(p + 36, "acsp", 4) != 0)
#include "platform/core/os_files.h"
    return false;
#include "platform/core/os_files.h"
  const char* space = colormode == colormodergb ? "RGB "
#include "platform/core/os_files.h"
                      : colormode == colormodegrey ? "GRAY"
#include "platform/core/os_files.h"
                      : colormode == colormodecmyk ? "CMYK"
#include "platform/core/os_files.h"
                      : colormode == colormodelab ? "Lab "
#include "platform/core/os_files.h"
                                                  : nullptr;
#include "platform/core/os_files.h"
  return space && std::memcmp(p + 16, space, 4) == 0;
#include "platform/core/os_files.h"
}
#include "platform/core/os_files.h"

#include "platform/core/os_files.h"
}  // namespace tobra
