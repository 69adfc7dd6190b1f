/*
 * Composited image rows are turned into 4-byte screen pixels here, and screen pixels into the
 * bytes of the actual screen mode. WriteScreenRow picks the way for a single row: a converter
 * handed to the memory row service, which receives a byte count and moves a running offset, or a
 * direct converter that fills a thread's row buffer and stores it with MemoryRowWrite.
 * WriteScreenBand does the transform for many rows on pool threads first and stores them
 * afterwards. DitherRowToScreen works the other way round and reads the shared ditherx and
 * dithery, which have to be set before a row starts.
 */
#include "image/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/pixel_rows.h"
#include "platform/core/os_pool.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

namespace {

// With no transform, no loaded library or a count of 0 or less the destination keeps its old
// bytes. The sign test must come before the cast, which would turn a negative count into a huge
// one.
void LcmsTransform(void* transform, const void* source, void* destination, int32_t count) {
  if (transform != nullptr && lcms.DoTransform != nullptr && count > 0)
    lcms.DoTransform(transform, source, destination, static_cast<uint32_t>(count));
}

// An unknown colour mode is stepped over as RGB pixels of its channel size.
int32_t PixelSizeOf(int32_t colormode, int32_t channelsize) {
  const int32_t layout = PixelLayoutIndex(colormode, channelsize);
  return pixellayouts[layout >= 0 ? layout : PixelLayoutIndex(colormodergb, channelsize)].pixelsize;
}

// The calling thread's own row buffer: the thumbnail loader converts on its
// thread while the GUI thread draws.
uint8_t* ThreadRow(int32_t pixels) {
  // The buffer grows but does not shrink, so a returned pointer holds until the same thread asks
  // for a longer row. A caller has to be finished with its row before the next request.
  thread_local std::vector<uint8_t> buffer;
  const size_t need = static_cast<size_t>(pixels > 0 ? pixels : 1) * 4;
  if (buffer.size() < need) buffer.resize(need);
  return buffer.data();
}

// Both byte positions are inclusive and are divided down to pixel numbers. With 8-byte pixels,
// bytes 16 to 39 give pixels 2 to 4: three pixels are converted and stored at screen bytes 8 to
// 19, because a screen pixel has 4 bytes whatever the source layout.
void Direct(int32_t colormode, int32_t channelsize, float exposure, int32_t firstbyte, int32_t y,
            int32_t lastbyte, int32_t handle, const uint8_t* row) {
  const int32_t ps = PixelSizeOf(colormode, channelsize);
  const int32_t x1 = firstbyte / ps, x2 = lastbyte / ps;
  if (x2 < x1) return;
  uint8_t* out = ThreadRow(x2 - x1 + 1);
  ConvertRowToScreen(colormode, channelsize, exposure, row + static_cast<int64_t>(x1) * ps,
                     x2 - x1 + 1, out);
  MemoryRowWrite(x1 * 4, y, x2 * 4 + 3, handle, out);
}

}  // namespace

// The transform paths for single rows and for bands go through this pointer, so replacing it
// changes them together.
void (*displaytransformhook)(void*, const void*, void*, int32_t) = LcmsTransform;

void ConvertRowToScreen(int32_t colormode, int32_t channelsize, float exposure, const uint8_t* s,
                        int32_t count, uint8_t* d) {
  const int32_t layout = PixelLayoutIndex(colormode, channelsize);
  if (layout >= 0) layoutrows[layout].screenpixels(exposure, s, count, d);
  else if (count > 0) std::memset(d, 0, static_cast<size_t>(count) * 4);  // unknown: black
}

// For the row service converters count is in bytes of the 4-byte screen side, hence count / 4
// pixels, while offset moves by the bytes used on the image side. Here both sides have 4 bytes a
// pixel, so the two agree.
void ScreenRowRGB8(intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* source,
                   uint8_t* destination) {
  // One byte order for the screen composite on every screen: 0x00RRGGBB.
  RgbRowToColor32(source, 4, count / 4, destination);
  offset += count;
}

void ScreenRowLab8(intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* source,
                   uint8_t* destination) {
  ConvertRowToScreen(2, 1, 0.0f, source, count / 4, destination);
  offset += count;
}

void ScreenRowLab16(intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* source,
                    uint8_t* destination) {
  ConvertRowToScreen(2, 2, 0.0f, source, count / 4, destination);
  // A 16-bit Lab pixel takes 8 bytes on the image side: a count of 40 means 10 pixels and moves
  // offset by 80. Adding count alone would make the next piece of the row start too early.
  offset += (count / 4) * 8;
}

void ScreenRowGray16(intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* source,
                     uint8_t* destination) {
  ConvertRowToScreen(4, 2, 0.0f, source, count / 4, destination);
  offset += count;
}

// The transform pointer travels through the service as the integer context and is cast back here;
// WriteScreenRow does the opposite cast.
void ScreenRowTransform(intptr_t context, int32_t& offset, int32_t count, int32_t,
                        const uint8_t* source, uint8_t* destination) {
  displaytransformhook(reinterpret_cast<void*>(context), source, destination, count / 4);
  offset += count;
}

void DitherRowToScreen(intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* s,
                       uint8_t* d) {
  const int32_t n = count / 4;
  const int32_t bpp = bytesperpixel;
  // If a table is absent on a 1- or 2-byte screen, no branch below applies: the destination is not
  // written, yet ditherx and offset still advance.
  if ((bpp == 1 || bpp == 2) && ditherred != nullptr && dithergreen != nullptr &&
      ditherblue != nullptr) {
    // The tables hold 256 entries per channel value, one for each cell of a 16 by 16 pattern. With
    // dithery 18, ditherx 30 and i 3, the row start is 2 * 16 = 32 and the column 33 & 15 = 1, so
    // cell is 33. The three entries add up to the finished pixel.
    const int32_t row = (dithery & 15) * 16;
    for (int32_t i = 0; i < n; ++i, s += 4) {
      const int32_t cell = row + ((ditherx + i) & 15);
      const uint32_t v = ditherred[s[2] * 256 + cell] + dithergreen[s[1] * 256 + cell] +
                         ditherblue[s[0] * 256 + cell];
      if (bpp == 1) {
        d[i] = static_cast<uint8_t>(v);
      } else {
        const uint16_t w = static_cast<uint16_t>(v);
        // Copying bytes avoids a 16-bit store to an address that may not be aligned.
        std::memcpy(d + 2 * i, &w, 2);
      }
    }
  } else if (bpp == 3) {
    for (int32_t i = 0; i < n; ++i) std::memcpy(d + 3 * i, s + 4 * i, 3);
  } else if (bpp == 4) {
    // The composite is B, G, R; the device pixel is built from the channels
    // for the screen's own order.
    const tchannelorder order = IsRGBEndian ? orderrgbendian : (IsRGB ? orderrgb : ordernormal);
    if (order == ordernormal) {
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = RgbToColor32(s[4 * i + 2], s[4 * i + 1], s[4 * i]);
        std::memcpy(d + 4 * i, &v, 4);
      }
    } else {
      // The conversion depends on the screen and not on the pixel, so it is looked up once before
      // the loop.
      const trgbtocolor convert = ColorConversionsFor(32, order).rgbtocolor;
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = convert(s[4 * i + 2], s[4 * i + 1], s[4 * i]);
        std::memcpy(d + 4 * i, &v, 4);
      }
    }
  }
  // Moving ditherx on lets a row that arrives in several pieces continue the pattern without a
  // seam.
  ditherx += n;
  offset += n * (bpp > 0 ? bpp : 4);
}

void ScreenRowGray8(int32_t f, int32_t y, int32_t l, int32_t h, const uint8_t* row) {
  Direct(4, 1, 0.0f, f, y, l, h, row);
}
void ScreenRowCMYK8(int32_t f, int32_t y, int32_t l, int32_t h, const uint8_t* row) {
  Direct(3, 1, 0.0f, f, y, l, h, row);
}
void ScreenRowRGB16(int32_t f, int32_t y, int32_t l, int32_t h, const uint8_t* row) {
  Direct(1, 2, 0.0f, f, y, l, h, row);
}
void ScreenRowCMYK16(int32_t f, int32_t y, int32_t l, int32_t h, const uint8_t* row) {
  Direct(3, 2, 0.0f, f, y, l, h, row);
}
void ScreenRowHDR(float exposure, int32_t f, int32_t y, int32_t l, int32_t h, const uint8_t* row) {
  Direct(5, 4, exposure, f, y, l, h, row);
}

// The pixel size comes from the caller, since the transform pointer does not reveal it here; 0 or
// less would break the divisions.
void ScreenRowTransformDirect(int32_t ps, int32_t f, int32_t y, int32_t l, int32_t h,
                              const uint8_t* row, void* transform) {
  if (ps <= 0) return;
  const int32_t x1 = f / ps, x2 = l / ps;
  if (x2 < x1) return;
  const int32_t n = x2 - x1 + 1;
  uint8_t* out = ThreadRow(n);
  const uint8_t* src = row + static_cast<int64_t>(x1) * ps;
  // The transform's input word spans the whole pixel, padding included.
  displaytransformhook(transform, src, out, n);
  MemoryRowWrite(x1 * 4, y, x2 * 4 + 3, h, out);
}

void WriteScreenRow(int32_t colormode, int32_t channelsize, float exposure, int32_t cmsmode,
                    void* transform, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                    const uint8_t* row) {
  const int32_t ps = PixelSizeOf(colormode, channelsize);
  const int32_t n = x2 - x1 + 1;
  // This pointer may lie before the buffer and is a base for offsets. With x1 10 and 8-byte pixels
  // it is row - 80, and the converter adds 80 again before reading.
  if (n <= 0) return;
  // The direct converters index the row from image pixel 0; ours starts at x1.
  const uint8_t* base = row - static_cast<int64_t>(x1) * ps;
  const int32_t f = x1 * ps, l = x2 * ps + ps - 1;
  if (cmsmode == cmssame) cmsmode = cmsoff;
  // HDR rows skip the transform even when one is asked for and go to their layout's own converter,
  // which takes the exposure.
  if ((cmsmode == cmsdisplay || cmsmode == cmsproof) && colormode != colormodehdr) {
    if (ps == 4)
      MemoryRowWriteConverted(reinterpret_cast<intptr_t>(transform), x1 * 4, y, x2 * 4 + 3, handle,
                              row, ScreenRowTransform, 0);
    else ScreenRowTransformDirect(ps, f, y, l, handle, base, transform);
    return;
  }
  const int32_t layout = PixelLayoutIndex(colormode, channelsize);
  // An unknown layout writes nothing here, unlike ConvertRowToScreen, which blackens its output.
  if (layout >= 0) layoutrows[layout].screen(exposure, x1, y, x2, handle, row);
}

int32_t renderthreads = 0;

int32_t RenderThreads() {
  return renderthreads > 0 ? std::min(renderthreads, PoolThreads()) : PoolThreads();
}

void WriteScreenBand(int32_t colormode, int32_t channelsize, void* transform, int32_t x1, int32_t y,
                     int32_t x2, int32_t rows, int32_t handle, const uint8_t* band) {
  const int32_t ps = PixelSizeOf(colormode, channelsize);
  const int32_t n = x2 - x1 + 1;
  if (n <= 0 || rows <= 0) return;
  thread_local std::vector<uint8_t> screen;
  screen.resize(size_t(rows) * size_t(n) * 4);
  // The address, not the name: in a worker the name is that thread's own.
  uint8_t* const out = screen.data();
  const auto convert = [=](int32_t first, int32_t last) {
    for (int32_t r = first; r < last; ++r)
      displaytransformhook(transform, band + int64_t(r) * n * ps, out + size_t(r) * n * 4, n);
  };
  // Runs of rows taken by the pool's threads, a few a thread.
  const int32_t threads = renderthreads > 0 ? std::min(renderthreads, rows) : rows;
  // At most four parts per working thread even out the load. With 100 rows, renderthreads 0 and 8
  // pool threads, parts is 32: part 0 takes rows 0 to 2, part 1 rows 3 to 5, and part 31 rows 96
  // to 99. Each part ends where the next begins, so no row is lost or done twice.
  const int32_t parts = std::min(rows, 4 * std::min(threads, PoolThreads()));
  PoolFor(parts, threads, [&](int32_t k, int32_t) {
    convert(int32_t(int64_t(rows) * k / parts), int32_t(int64_t(rows) * (k + 1) / parts));
  });
  // Storing happens on the calling thread, which relies on PoolFor returning after the last part
  // is done.
  for (int32_t r = 0; r < rows; ++r)
    MemoryRowWrite(x1 * 4, y + r, x2 * 4 + 3, handle, out + size_t(r) * n * 4);
}

}  // namespace tobra
