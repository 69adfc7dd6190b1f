/*
 * Writes the merged picture of an 8-bit RGB image as an uncompressed three-channel file. WriteSgi
 * fills a 512-byte big-endian header, then goes over the whole picture three times, once per
 * channel, and picks one byte of each four-byte pixel. The image is marked unmodified only after
 * the file has closed without error; tsgicall releases the buffers and the file on the other
 * paths.
 */
#include "formats/sgi/sgi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/formatmodule.h"
#include "platform/core/os_files.h"

namespace tobra {
namespace {

constexpr int32_t sgiheadersize = 512;
constexpr int32_t sginamesize = 80;

tformatstate& module = formatstates[formatsgi];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// The name the file gets in the end: the host hands the module a temporary
// beside the target, named after it.
std::string TargetName(const std::string& filename) {
  // A temporary is a dot, the target's name and a suffix starting with .tobra-. In
  // .photo.sgi.tobra-12 the suffix starts at position 10, so the nine characters from position 1
  // give photo.sgi.
  if (!IsTemporaryName(filename)) return filename;
  return filename.substr(1, filename.rfind(".tobra-") - 1);
}

struct tsgicall {
  uint8_t* merged = nullptr;
  uint8_t* channel = nullptr;
  ~tsgicall() {
    sdk.freemem(reinterpret_cast<void**>(&merged));
    sdk.freemem(reinterpret_cast<void**>(&channel));
    FormatCloseFile(run);
  }
};

}  // namespace

void WriteSgi(int32_t n) {
  PluginLog(&sdk, n, ("sgi: writing " + run.Path()).c_str());
  tplgimage* img = FormatRgb8Image(module, n);
  if (!img) return;
  const int32_t width = img->width, height = img->height;
  uint8_t header[sgiheadersize] = {};
  PutBE16(header, 474);
  header[2] = 0;  // uncompressed
  header[3] = 1;  // one byte per channel value
  PutBE16(header + 4, 3);
  PutBE16(header + 6, uint32_t(width) & 0xFFFF);
  PutBE16(header + 8, uint32_t(height) & 0xFFFF);
  PutBE16(header + 10, 3);
  PutBE32(header + 12, 0);
  // Readers scale by the maximum: 0 there makes some of them show black.
  PutBE32(header + 16, 255);
  const std::string name = TargetName(run.filename);
  // A name shorter than 80 bytes is followed by the zeros the header was filled with; a longer one
  // is cut.
  std::memcpy(header + 24, name.data(), std::min<size_t>(name.size(), sginamesize));
  tsgicall call;
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, header, sgiheadersize)) {
    PluginSetError(&sdk, n, "Error writing SGI header to file.");
    return;
  }
  const int64_t rowbytes = int64_t(width) * 4;
  sdk.getmem(reinterpret_cast<void**>(&call.merged), rowbytes);
  sdk.getmem(reinterpret_cast<void**>(&call.channel), width);
  if (height > 0 && (!call.merged || !call.channel)) {
    PluginSetError(&sdk, n, "Error writing to SGI file, disk may be full.");
    return;
  }
  for (int32_t c = 0; c < 3; ++c) {
    // Each channel block runs from the bottom row up.
    for (int32_t y = 0; y < height; ++y) {
      PluginProgress(&sdk, n, c * height + y, 3 * (height - 1));
      sdk.mergedread(run.image, int64_t(height - 1 - y) * rowbytes, call.merged, rowbytes);
      for (int32_t x = 0; x < width; ++x) call.channel[x] = call.merged[int64_t(x) * 4 + c];
      if (!FormatWriteAll(module, call.channel, size_t(width))) {
        PluginSetError(&sdk, n, "Error writing to SGI file, disk may be full.");
        return;
      }
    }
  }
  // Closed here and not left to tsgicall, whose destructor has nobody to report to: a write that
  // fails only at the close must still set the error and leave the image modified.
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing to SGI file, disk may be full.");
    return;
  }
  img->modified = 0;
}

void SgiAbout(int32_t) { FormatAboutBox(module, "Silicon Graphics Image (*.sgi,rle,rgb,bw)"); }

}  // namespace tobra
