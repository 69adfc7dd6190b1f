// PNG bytes in memory: byte for byte what libpng's simplified writer makes
// of the same RGBA rows, over pictures whose rows take each of the five
// filters, and the sides where libpng keeps its own choice.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "formats/png/png.h"

namespace tobra {
namespace {

std::string LibpngBytes(const std::vector<uint8_t>& rgba, int32_t w, int32_t h) {
  png_image image;
  // The simplified interface wants the structure zeroed, its opaque pointer included, and the
  // version set before any call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w), image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  // An upper bound for any picture of this size and format, so one call is enough. The size goes
  // in as the room available and comes back as the bytes written.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  // The zeros ask for no conversion to 8 bits and for rows packed without gaps. A failure gives an
  // empty string, which the caller asserts against.
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return "";
  out.resize(size);
  return out;
}

// The filter byte of every row (IDAT inflated).
std::vector<int32_t> RowFilters(const std::string& png, int32_t w, int32_t h) {
  std::string idat;
  // Starts past the 8-byte signature. A chunk is a length, a type, the data and a CRC, so it takes
  // 12 bytes more than its data.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The casts to uint8_t come first because char may be signed: a byte of 0x80 or more would
    // otherwise spread ones over the higher bits.
    const uint32_t n = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                       uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    // The IDAT chunks together form one zlib stream and can only be inflated once joined.
    if (png.compare(at + 4, 4, "IDAT") == 0) idat.append(png, at + 8, n);
    at += 12 + n;
  }
  // Each row is its filter byte and then 4 bytes a pixel, so a row of 5 pixels takes 21. This
  // holds for RGBA of 8 bits without interlacing.
  std::vector<uint8_t> raw(size_t(h) * (size_t(w) * 4 + 1));
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()),
                 uLong(idat.size())) != Z_OK)
    return {};
  std::vector<int32_t> filters;
  for (int32_t y = 0; y < h; ++y) filters.push_back(raw[size_t(y) * (size_t(w) * 4 + 1)]);
  return filters;
}

// Rows of kinds that favour different filters: noise, a level ramp across
// (sub), a ramp down (up), a smooth surface (average, Paeth), equal rows.
std::vector<uint8_t> Picture(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < 4; ++k) {
        // A linear congruential step with wrap-around at 32 bits. The noise is taken from the top
        // byte because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t noise = seed >> 24;
        uint32_t v = 0;
        // The kind changes every three rows and all six kinds come round in 18: row 10 is in band
        // 3, the smooth surface. Pictures of three rows or fewer are noise only.
        switch ((y / 3) % 6) {
          case 0: v = noise; break;
          case 1: v = uint32_t(x * 5 + k); break;
          case 2: v = uint32_t(y * 9 + k * 40) + (noise & 1); break;
          case 3: v = uint32_t((x * x + y * y) / 7 + k) + (noise & 3); break;
          case 4: v = uint32_t(x * 3 + y * 5 + k * 11 + int32_t(noise % 3)); break;
          default: v = 77; break;
        }
        // The cast keeps the value modulo 256, so the ramps wrap round instead of stopping at 255.
        rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(k)] = uint8_t(v);
      }
  return rgba;
}

TEST(PngMemory, BytesAreLibpngsOwnForEveryFilter) {
  const struct {
    int32_t w, h;
  } sides[] = {{1, 1},  {1, 9},   {9, 1},   {2, 2},   {5, 36},  {7, 36},
               {8, 36}, {13, 40}, {64, 36}, {97, 54}, {300, 72}};
  // Counts the filters libpng chose over all the pictures. The check after the loop fails if one
  // of the five was not met, since equal bytes would then say nothing about it.
  std::vector<int32_t> seen(5, 0);
  uint32_t seed = 1;
  for (const auto& s : sides) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    const std::vector<uint8_t> rgba = Picture(s.w, s.h, seed++);
    const std::string want = LibpngBytes(rgba, s.w, s.h);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want, EncodePngInMemory(rgba.data(), s.w, s.h));
    // Rows made in the coder's scratch row, which each next row overwrites.
    struct tsource {
      const std::vector<uint8_t>* rgba;
      int32_t w;
    } source{&rgba, s.w};
    const std::string made = EncodePngRows(
        s.w, s.h,
        [](void* c, int32_t y, uint8_t* scratch) {
          // The callback has no captures, so the picture and its width reach it through the
          // context pointer. It returns the row to code, here the scratch row it has just filled.
          const auto* t = static_cast<const tsource*>(c);
          std::memcpy(scratch, t->rgba->data() + size_t(y) * size_t(t->w) * 4, size_t(t->w) * 4);
          return static_cast<const uint8_t*>(scratch);
        },
        &source);
    EXPECT_EQ(want, made);
    for (int32_t f : RowFilters(want, s.w, s.h))
      if (f >= 0 && f < 5) ++seen[size_t(f)];
  }
  for (int32_t f = 0; f < 5; ++f) EXPECT_GT(seen[size_t(f)], 0) << "filter " << f;
  // A picture without width gives an empty string; the null pointer must not be read.
  EXPECT_EQ("", EncodePngInMemory(nullptr, 0, 5));
  // The side is over the bound, so the refusal has to come before the row callback, which is null,
  // is called.
  EXPECT_EQ("", EncodePngRows(16001, 1, nullptr, nullptr));
}

// A small PNG written by libpng's own writer with the given kind.
struct tfilekind {
  // The type is one of libpng's PNG_COLOR_TYPE values and the depth the bits of one sample: at
  // depth 4 a palette file holds two pixels in a byte.
  int type, depth;
  bool interlaced, trns, srgb;
  double gamma;  // 0: no gAMA chunk
};

// libpng's write callback: the I/O pointer is the string that WriteFile hands to png_set_write_fn.
void AppendBytes(png_structp p, png_bytep d, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
}

// The libpng part; nothing with a destructor lives here across its jumps.
bool WriteFile(const tfilekind& k, int32_t w, int32_t h, png_bytep* rows, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports an error by jumping back here. Such a jump runs no
  // destructors, which is why the vectors and the string belong to WriteKind.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), k.depth, k.type,
               k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (k.type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    // Sixteen different colours, as many as 4 bits can name: entry 3 is 48, 228, 15.
    for (int i = 0; i < 16; ++i)
      palette[i] = {png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * 5)};
    png_set_PLTE(png, info, palette, 16);
  }
  if (k.trns) {
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = 3;
    png_byte alphas[2] = {0, 128};
    // A palette file takes the two alphas, for entries 0 and 1, and the later entries stay opaque.
    // The other types take the key colour instead, whose 3 lies within the samples' range of 0 to
    // 7.
    png_set_tRNS(png, info, alphas, k.type == PNG_COLOR_TYPE_PALETTE ? 2 : 0, &key);
  }
  if (k.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (k.gamma > 0) png_set_gAMA(png, info, k.gamma);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string WriteKind(const tfilekind& k, int32_t w, int32_t h, uint32_t seed) {
  const int channels = k.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : k.type == PNG_COLOR_TYPE_RGB     ? 3
                                                          : 1;
  // Rounded up to whole bytes: 19 palette pixels of 4 bits are 76 bits, hence 10 bytes.
  const size_t rowbytes = (size_t(w) * size_t(channels) * size_t(k.depth) + 7) / 8;
  std::vector<png_byte> bytes(rowbytes * size_t(h));
  for (png_byte& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The mask 0x77 keeps both indices of a palette byte within 0 to 7, so the transparent entries
    // 0 and 1 are among those drawn.
    b = png_byte(k.type == PNG_COLOR_TYPE_PALETTE ? (seed >> 24) & 0x77 : (seed >> 24) % 8);
  }
  std::vector<png_bytep> rows;
  // The pointers lead into bytes, which must not change its size from here on.
  for (int32_t y = 0; y < h; ++y) rows.push_back(bytes.data() + size_t(y) * rowbytes);
  std::string out;
  if (!WriteFile(k, w, h, rows.data(), &out)) return "";
  return out;
}

// Row by row, the pixels are those of the whole-picture decode for every
// kind of file, and a refusal of the start stops the read.
TEST(PngMemory, RowsAreThoseOfTheWholeDecode) {
  // Apart from plain files the kinds vary what a row reader may have to convert: gamma, a key
  // colour, 16 bits, grey and palette. In Adam7 the pixels of the even rows are spread over
  // several passes.
  const tfilekind kinds[] = {
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true, 0},
      {PNG_COLOR_TYPE_RGB, 8, false, false, false, 0},
      {PNG_COLOR_TYPE_RGB, 8, false, false, false, 0.45455},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, 1.0},
      {PNG_COLOR_TYPE_RGB, 8, false, true, false, 0},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, false, 0},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, 0},
      {PNG_COLOR_TYPE_GRAY, 8, false, false, false, 0},
      {PNG_COLOR_TYPE_PALETTE, 4, false, true, false, 0},
  };
  uint32_t seed = 7;
  for (const tfilekind& k : kinds) {
    SCOPED_TRACE("type " + std::to_string(k.type) + " depth " + std::to_string(k.depth) +
                 (k.interlaced ? " interlaced" : "") + (k.trns ? " tRNS" : "") + " gamma " +
                 std::to_string(k.gamma));
    const int32_t w = 19, h = 11;
    const std::string file = WriteKind(k, w, h, seed++);
    ASSERT_FALSE(file.empty());
    int32_t ww = 0, wh = 0;
    std::vector<uint8_t> want;
    std::string error;
    ASSERT_TRUE(DecodePngInMemory(file, 1 << 20, ww, wh, want, error)) << error;
    // Collects what the sink receives; with refuse set, the start callback says no after noting
    // the size.
    struct tgot {
      int32_t w = 0, h = 0;
      std::vector<uint8_t> rgba;
      bool refuse = false;
    } got;
    const tpngrowsink sink{&got,
                           [](void* c, int32_t width, int32_t height) {
                             auto* g = static_cast<tgot*>(c);
                             g->w = width, g->h = height;
                             g->rgba.assign(size_t(width) * size_t(height) * 4, 0);
                             return !g->refuse;
                           },
                           [](void* c, int32_t y, uint8_t* rgba) {
                             auto* g = static_cast<tgot*>(c);
                             std::memcpy(g->rgba.data() + size_t(y) * size_t(g->w) * 4, rgba,
                                         size_t(g->w) * 4);
                             // PNG's filters build on the row above. If the reader still relied on
                             // this buffer after the call, the zeros would spoil the rows that
                             // follow.
                             std::memset(rgba, 0, size_t(g->w) * 4);  // the row is ours to change
                           }};
    ASSERT_TRUE(DecodePngRows(file, 1 << 20, sink, error)) << error;
    EXPECT_EQ(ww, got.w);
    EXPECT_EQ(wh, got.h);
    EXPECT_EQ(want, got.rgba);
    // Too big, damaged, or refused at the start: no rows.
    got = tgot{};
    // The limit counts decoded RGBA bytes: the picture needs 19 * 11 * 4 = 836, and 835 is one too
    // few. The width still being 0 shows that the start was not called.
    EXPECT_FALSE(DecodePngRows(file, 19 * 11 * 4 - 1, sink, error));
    EXPECT_EQ(0, got.w);
    // Cleared so that the text found after the next call must come from that call.
    error.clear();
    EXPECT_FALSE(DecodePngRows(file.substr(0, file.size() / 2), 1 << 20, sink, error));
    EXPECT_FALSE(error.empty());
    got = tgot{};
    got.refuse = true;
    EXPECT_FALSE(DecodePngRows(file, 1 << 20, sink, error));
    // The size did arrive, so it was the sink that refused and not an earlier check.
    EXPECT_EQ(w, got.w);
  }
}

// A chunk that claims more bytes than the data holds is refused before
// libpng would take the memory it names, by both readers.
TEST(PngMemory, AChunkLongerThanTheDataIsRefused) {
  const std::vector<uint8_t> rgba = Picture(4, 4, 3);
  const std::string good = EncodePngInMemory(rgba.data(), 4, 4);
  const size_t afterheader = 8 + 12 + 13;  // the signature and IHDR
  // One claim is huge, the other only just too long: with the 11 bytes put in, 30 bytes fewer than
  // good.size() follow the new chunk's length and type.
  for (const uint32_t claim : {0x7FFFFFF0u, uint32_t(good.size())}) {
    std::string bad = good.substr(0, afterheader);
    // The length is big-endian. The chunk gets no CRC of its own; the rest of the good file simply
    // follows as if it were data.
    bad += std::string{char(claim >> 24), char(claim >> 16), char(claim >> 8), char(claim)};
    bad += "tEXtkey";
    bad += good.substr(afterheader);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> got;
    std::string error;
    EXPECT_FALSE(DecodePngInMemory(bad, 1 << 20, w, h, got, error));
    EXPECT_EQ("A chunk is longer than the data.", error);
    bool started = false;
    error.clear();
    EXPECT_FALSE(DecodePngRows(
        bad, 1 << 20,
        tpngrowsink{&started,
                    [](void* c, int32_t, int32_t) { return *static_cast<bool*>(c) = true; },
                    [](void*, int32_t, uint8_t*) {}},
        error));
    // The refusal comes before the start callback, so a receiver has not yet made room for a
    // picture.
    EXPECT_FALSE(started);
    EXPECT_EQ("A chunk is longer than the data.", error);
  }
}

}  // namespace
}  // namespace tobra
