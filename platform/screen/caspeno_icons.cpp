// Drawing BMP image records with their opacity byte, and converting the
// interface images into the screen's format.
#include "platform/screen/caspeno_icons.h"

#include <algorithm>
#include <cstring>

#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/core/os_memory.h"
#include "platform/core/little_endian.h"

namespace tobra {

// All built-in pictures carry the same key index, so one variable serves them all whichever was
// converted last. Converting an image with a different key would change it for every picture.
uint32_t interfacekeycolor = 0;
// Null until ConvertInterfaceImages has run. The table owns its buffers, and a repeated conversion
// replaces them, so a pointer copied out of it does not survive that.
timagebuffer* interfaceimages[interfaceimagecount] = {};

namespace {

// True when the whole box misses the clip, whose edges are inclusive. With cliprect.x1 at 0, a
// picture 16 wide is outside at x = -16 but not at -15, where one column remains.
bool Outside(int32_t x, int32_t y, int32_t w, int32_t h) {
  return x > cliprect.x2 || y > cliprect.y2 || x + w - 1 < cliprect.x1 || y + h - 1 < cliprect.y1;
}

// Moves d towards s by a / 255, rounded to the nearest step. Integer division truncates towards
// zero, so the negative case is rounded on its positive value: 100 to 200 and 200 to 100 at weight
// 128 both give 150. Weight 255 gives exactly s, and weights from 0 to 255 never leave the range
// between d and s.
inline int32_t Mix(int32_t d, int32_t s, int32_t a) {
  const int32_t q = a * (s - d);
  return d + (q >= 0 ? (q + 127) / 255 : -((127 - q) / 255));
}

// The position is stored before the conversion, whose arguments carry only the colour.
void Write(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
  ditherx = x;
  dithery = y;
  putpixel(x, y, rgbtocolordither(r, g, b));
}

// Blends (r, g, b) with weight a over the target pixel; a 255 copy when
// copyopaque.
void Blend(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t a, bool copyopaque) {
  if (a == 0) return;
  if (a == 255 && copyopaque) {
    Write(x, y, r, g, b);
    return;
  }
  int32_t dr, dg, db;
  colortorgb(getpixel(x, y), dr, dg, db);
  Write(x, y, Mix(dr, r, a), Mix(dg, g, a), Mix(db, b, a));
}

// Rows from the top: row r of the picture is stored row h - 1 - r.
const uint8_t* Pixel(const tbmpview& hd, int32_t column, int32_t row) {
  // Row 0 of a picture 16 high is stored row 15, so column 3 there begins at byte (15 * 16 + 3) *
  // 4 = 972. The product is formed in 64 bits so that large sides cannot overflow it.
  return hd.pixels + (static_cast<int64_t>(hd.height - 1 - row) * hd.width + column) * 4;
}

}  // namespace

// The view points into the record and copies no pixels, so the record must outlive it. Pixels are
// taken to start right after the 54 header bytes.
tbmpview BmpView(const uint8_t* record) {
  if (record == nullptr) return {};
  return {LoadLE32Signed(record + 18), LoadLE32Signed(record + 22), LoadLE16(record + 28),
          record + 54};
}

int32_t BmpWidth(const uint8_t* record) { return BmpView(record).width; }

// Screen rows run from the bottom up because that is the stored order, so p only moves forward.
// Each pixel is blue, green, red, opacity.
void DrawBmpAlpha(int32_t x, int32_t y, const uint8_t* record) {
  const tbmpview hd = BmpView(record);
  if (Outside(x, y, hd.width, hd.height) || hd.bits != 32) return;
  const uint8_t* p = hd.pixels;
  for (int32_t sy = y + hd.height - 1; sy >= y; --sy)
    for (int32_t sx = x; sx < x + hd.width; ++sx, p += 4)
      Blend(sx, sy, p[2], p[1], p[0], p[3], true);
}

// Each channel is raised by 32 and capped, so 100 becomes 132 and 240 becomes 255. Opacity is left
// as it is.
void DrawBmpAlphaLight(int32_t x, int32_t y, const uint8_t* record) {
  const tbmpview hd = BmpView(record);
  if (Outside(x, y, hd.width, hd.height)) return;
  const uint8_t* p = hd.pixels;
  for (int32_t sy = y + hd.height - 1; sy >= y; --sy)
    for (int32_t sx = x; sx < x + hd.width; ++sx, p += 4)
      Blend(sx, sy, std::min(255, p[2] + 32), std::min(255, p[1] + 32), std::min(255, p[0] + 32),
            p[3], false);
}

void DrawBmpAlphaHalf(int32_t x, int32_t y, const uint8_t* record) {
  const tbmpview hd = BmpView(record);
  if (Outside(x, y, hd.width, hd.height)) return;
  const uint8_t* p = hd.pixels;
  if (hd.bits != 32) {
    for (int32_t sy = y + hd.height - 1; sy >= y; --sy)
      for (int32_t sx = x; sx < x + hd.width; ++sx, p += 3) Write(sx, sy, p[2], p[1], p[0]);
    return;
  }
  for (int32_t sy = y + hd.height - 1; sy >= y; --sy) {
    for (int32_t sx = x; sx < x + hd.width; ++sx, p += 4) {
      if (p[3] == 0) continue;
      // Weight a div 2; opacity 1 writes the target's own colour back.
      int32_t dr, dg, db;
      colortorgb(getpixel(sx, sy), dr, dg, db);
      // Full opacity 255 becomes 127, so white over black comes out as 127.
      const int32_t a = p[3] / 2;
      Write(sx, sy, Mix(dr, p[2], a), Mix(dg, p[1], a), Mix(db, p[0], a));
    }
  }
}

// Averages each 2 x 2 block into one pixel; an odd last column or row is dropped, so 17 becomes 8.
// The clip test uses the full-size box, which contains the smaller one, so nothing visible is
// rejected.
void DrawBmpHalfSize(int32_t x, int32_t y, const uint8_t* record) {
  const tbmpview hd = BmpView(record);
  if (Outside(x, y, hd.width, hd.height)) return;
  for (int32_t dy = 0; dy < hd.height / 2; ++dy) {
    for (int32_t dx = 0; dx < hd.width / 2; ++dx) {
      int32_t sum[4] = {0, 0, 0, 0};
      for (int32_t k = 0; k < 4; ++k) {
        // The low bit of k picks the column and the high bit the row: k = 2 is the left pixel of
        // the lower row.
        const uint8_t* s = Pixel(hd, 2 * dx + (k & 1), 2 * dy + (k >> 1));
        for (int c = 0; c < 4; ++c) sum[c] += s[c];
      }
      Blend(x + dx, y + dy, sum[2] >> 2, sum[1] >> 2, sum[0] >> 2, sum[3] >> 2, true);
    }
  }
}

// Takes four samples from each 4 x 4 block, at offsets 0 and 2 both ways, and not all sixteen
// pixels.
void DrawBmpQuarterSizeGrey(int32_t x, int32_t y, const uint8_t* record) {
  const tbmpview hd = BmpView(record);
  if (Outside(x, y, hd.width, hd.height)) return;
  for (int32_t dy = 0; dy < hd.height / 4; ++dy) {
    for (int32_t dx = 0; dx < hd.width / 4; ++dx) {
      int32_t sum[4] = {0, 0, 0, 0};
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t* s = Pixel(hd, 4 * dx + 2 * (k & 1), 4 * dy + 2 * (k >> 1));
        for (int c = 0; c < 4; ++c) sum[c] += s[c];
      }
      const int32_t g = ((sum[0] >> 2) + (sum[1] >> 2) + (sum[2] >> 2)) / 3;
      Blend(x + dx, y + dy, g, g, g, sum[3] >> 2, true);
    }
  }
}

// Overwrites the pointer without freeing what it held, so the caller frees first. A rejected image
// leaves the buffer null and the key colour unchanged.
void ConvertInterfaceImage(const uint8_t* image, timagebuffer*& buffer) {
  buffer = nullptr;
  if (image == nullptr || image[7] != 8 || rgbtocolor == nullptr) return;
  const int32_t w = image[3] | image[4] << 8;
  const int32_t h = image[5] | image[6] << 8;
  const int32_t key = LoadLE32Signed(image + 8);
  // Undoes Cube: index 57 splits into levels 1, 2, 3 and becomes 127, 191, 255.
  auto cube = [](int32_t index) {
    return rgbtocolor(64 * (index & 3) + 63, 64 * ((index >> 2) & 3) + 63,
                      64 * ((index >> 4) & 3) + 63);
  };
  interfacekeycolor = cube(key);
  void* block = nullptr;
  MemAlloc(block, static_cast<int64_t>(w) * h * bytesperpixel + 8);
  buffer = static_cast<timagebuffer*>(block);
  buffer->width = w;
  buffer->height = h;
  uint8_t* out = ImagePixels(buffer);
  // A 32-bit pixel count: the sides reach 65535 each.
  const int64_t count = static_cast<int64_t>(w) * h;
  for (int64_t i = 0; i < count; ++i, out += bytesperpixel) {
    const uint32_t c = cube(image[12 + i]);
    // Stores the device colour lowest byte first, as many bytes as the screen depth uses.
    for (int32_t b = 0; b < bytesperpixel; ++b) out[b] = static_cast<uint8_t>(c >> (8 * b));
  }
}

void FreeInterfaceImage(timagebuffer*& buffer) {
  void* block = buffer;
  MemFree(block);
  buffer = nullptr;
}

// The buffers hold pixels of the current screen format, so a change of depth calls for another
// run.
void ConvertInterfaceImages() {
  for (int32_t i = 0; i < interfaceimagecount; ++i) {
    FreeInterfaceImage(interfaceimages[i]);
    ConvertInterfaceImage(BuiltinInterfaceImage(i), interfaceimages[i]);
  }
}

}  // namespace tobra
