/*
 * Streams the merged picture of the active image row by row into a temporary file, renames that
 * over the previous bitmap and only then hands the path to the desktop. The header builder and the
 * row writer each work out the padded row length, so a change to one needs the same change in the
 * other. Import runs the other way: it borrows the file manager's folder and name globals to tell
 * the image opener what to load, then puts them back.
 */
#include "exchange/wallpaper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "exchange/clipboards.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_sysinfo.h"
#include "plugins/imageopen.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/filerequester.h"

namespace tobra {

namespace {

// Low byte first, as bitmap headers store numbers. Neither helper grows the vector, so it must
// already reach past the last byte written.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n, size -= size_t(n);
  }
  return true;
}

// Writes the bitmap into the temporary file beside the target; false on any
// failed write.
bool WriteWallpaper(int32_t image, int fd) {
  const timage& img = images[image];
  const int32_t w = img.width, h = img.height;
  const std::vector<uint8_t> header = WallpaperHeader(w, h);
  if (!WriteAll(fd, header.data(), header.size())) return false;
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16.
  const size_t rowlength = (size_t(w) * 3 + 3) / 4 * 4;
  // The merged picture is in the image's own layout: each pixel is turned
  // into 8-bit RGB as the clipboard turns buffers for other programs.
  tclipboard layout{};
  layout.kind = img.colormode;
  layout.channelsize = img.channelsize;
  layout.pixelsize = img.pixelsize;
  const size_t ps = size_t(img.pixelsize);
  // The pixel loop never touches the padding at the end of the output row, so it keeps the zeros
  // set here.
  std::vector<uint8_t> row(size_t(w) * ps), out(rowlength, 0);
  for (int32_t r = 0; r < h; ++r) {
    ProgressUpdate(r, h - 1);
    // Rows go out from the bottom up, so r = 0 reads the last one. The offset is in bytes and
    // worked out in 64 bits.
    ImageMergedRead(image, int64_t(h - 1 - r) * w * int64_t(ps), row.data(), int64_t(row.size()));
    for (int32_t x = 0; x < w; ++x) {
      uint8_t rgb[4];
      if (img.colormode == colormodergb && img.channelsize == 1)
        rgb[0] = row[size_t(x) * 4], rgb[1] = row[size_t(x) * 4 + 1],
        rgb[2] = row[size_t(x) * 4 + 2];
      else ClipboardPixelToRGB8(layout, row.data() + size_t(x) * ps, rgb);
      // Bitmap pixels are stored blue first.
      out[size_t(x) * 3] = rgb[2];
      out[size_t(x) * 3 + 1] = rgb[1];
      out[size_t(x) * 3 + 2] = rgb[0];
    }
    if (!WriteAll(fd, out.data(), out.size())) return false;
  }
  return true;
}

}  // namespace

std::string WallpaperPath() {
  const std::string folder = GetWindowsFolder();
  return folder.empty() ? std::string() : folder + "/Tobra_Wallpaper.bmp";
}

std::vector<uint8_t> WallpaperHeader(int32_t width, int32_t height) {
  std::vector<uint8_t> b(54, 0);
  const uint32_t rowlength = (uint32_t(width) * 3 + 3) / 4 * 4;
  const uint32_t datasize = rowlength * uint32_t(height);
  b[0] = 'B', b[1] = 'M';
  // For 5 by 2 pixels the row length is 16, the data size 32 and the file size 86.
  Put32(b, 2, 54 + datasize);
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  // A positive height declares the rows bottom-up, the order in which WriteWallpaper sends them.
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 34, datasize);
  return b;
}

void export_wallpaper() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  SetMouseCursor(3);
  const std::string path = WallpaperPath();
  bool ok = !path.empty();
  ProgressStart("Exporting wallpaper...");
  if (ok) {
    // A temporary file renamed over the old bitmap: a failed write leaves
    // the wallpaper the desktop shows whole.
    std::string temporary;
    const int fd = CreateTemporaryBeside(path, 0644, temporary);
    ok = fd >= 0;
    if (ok) {
      ok = WriteWallpaper(image, fd);
      // The close stands first in the expression so that the descriptor is released even after a
      // failed write, and its own failure counts too.
      ok = ::close(fd) == 0 && ok;
      if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
      if (!ok) ::unlink(temporary.c_str());
    }
  }
  RefreshStatusBar();
  SetMouseCursor(1);
  if (!ok) {
    message("Error exporting desktop wallpaper.;" + EscapeControlBytes(path));
    return;
  }
  debuglog("Wallpaper written: " + path);
  SetDesktopWallpaper(path);
}

void import_wallpaper() {
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  std::string path;
  GetDesktopWallpaper(path);
  if (path.empty()) {
    message("!There is no desktop wallpaper installed.");
    currentdirectory = keepfolder;
    return;
  }
  // ImageOpen gets no path as an argument; the wallpaper's folder and name reach it through these
  // globals.
  SplitFileName(path, currentdirectory, filemanagername);
  ImageOpen(0, 1, 1, 0);
  currentdirectory = keepfolder;
  filemanagername = keepname;
}

}  // namespace tobra
