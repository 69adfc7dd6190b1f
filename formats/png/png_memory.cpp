// PNG bytes in memory for the clipboard: 8-bit RGBA rows through libpng,
// the same bytes libpng's simplified writer makes (sRGB chunk, every
// filter, the default zlib level and strategy). libpng's adaptive filter
// choice tries all five filters on every row one after another; here the
// same choice (the least sum of absolute filtered bytes, the first of equal
// sums) is made in one vector pass and libpng is told the one filter.
#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "formats/png/png.h"

namespace tobra {
namespace {

constexpr int32_t pngmaxside = 16000;

// A filtered byte's weight: its distance from zero, bytes of 128 and up
// taken as negative.
inline uint32_t Weight(uint32_t v) { return v < 128 ? v : 256 - v; }

inline int32_t PaethPredictor(int32_t a, int32_t b, int32_t c) {
  const int32_t p = b - c, q = a - c;
  const int32_t pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The five sums of bytes from..n-1 of an RGBA row after prev, one byte at a
// time: none, sub, up, average, Paeth.
void AddFilterSums(const uint8_t* row, const uint8_t* prev, int64_t from, int64_t n,
                   uint64_t (&sums)[5]) {
  for (int64_t i = from; i < n; ++i) {
    const int32_t r = row[i], b = prev[i];
    const int32_t a = i >= 4 ? row[i - 4] : 0, c = i >= 4 ? prev[i - 4] : 0;
    sums[0] += Weight(uint32_t(r));
    sums[1] += Weight(uint32_t(r - a) & 0xFF);
    sums[2] += Weight(uint32_t(r - b) & 0xFF);
    sums[3] += Weight(uint32_t(r - (a + b) / 2) & 0xFF);
    sums[4] += Weight(uint32_t(r - PaethPredictor(a, b, c)) & 0xFF);
  }
}

#if defined(__SSE2__)
inline __m128i Weights(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }

inline __m128i Sum(__m128i total, __m128i v) {
  return _mm_add_epi64(total, _mm_sad_epu8(Weights(v), _mm_setzero_si128()));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth predictions of eight 16-bit lanes.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
  const __m128i pa = Abs16(p), pb = Abs16(q), pc = Abs16(_mm_add_epi16(p, q));
  // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
  const __m128i takea = _mm_andnot_si128(
      _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
  const __m128i takeb = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  const __m128i borc = _mm_or_si128(_mm_and_si128(takeb, b), _mm_andnot_si128(takeb, c));
  return _mm_or_si128(_mm_and_si128(takea, a), _mm_andnot_si128(takea, borc));
}

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen bytes at a time from byte 16 on (the left neighbours are whole
// there); returns where the byte loop goes on.
int64_t AddFilterSumsVector(const uint8_t* row, const uint8_t* prev, int64_t n,
                            uint64_t (&sums)[5]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero;
  int64_t i = 16;
  for (; i + 16 <= n; i += 16) {
    const __m128i r = Load(row + i), b = Load(prev + i);
    const __m128i a = Load(row + i - 4), c = Load(prev + i - 4);
    s0 = Sum(s0, r);
    s1 = Sum(s1, _mm_sub_epi8(r, a));
    s2 = Sum(s2, _mm_sub_epi8(r, b));
    // The floor of the mean: the rounded-up mean less the odd bit.
    const __m128i mean =
        _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    s3 = Sum(s3, _mm_sub_epi8(r, mean));
    const __m128i lo =
        Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi =
        Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    s4 = Sum(s4, _mm_sub_epi8(r, _mm_packus_epi16(lo, hi)));
  }
  const __m128i* lanes[5] = {&s0, &s1, &s2, &s3, &s4};
  for (int32_t k = 0; k < 5; ++k) {
    uint64_t v[2];
    std::memcpy(v, lanes[k], sizeof v);
    sums[k] += v[0] + v[1];
  }
  return i;
}
#endif

// libpng's adaptive choice for the row after prev.
int32_t ChooseFilter(const uint8_t* row, const uint8_t* prev, int64_t n) {
  uint64_t sums[5] = {0, 0, 0, 0, 0};
  int64_t tail = 0;
#if defined(__SSE2__)
  if (n >= 32) {
    AddFilterSums(row, prev, 0, 16, sums);
    tail = AddFilterSumsVector(row, prev, n, sums);
  }
#endif
  AddFilterSums(row, prev, tail, n, sums);
  int32_t best = 0;
  for (int32_t k = 1; k < 5; ++k)
    if (sums[k] < sums[best]) best = k;
  return best;
}

constexpr int filterbits[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                               PNG_FILTER_PAETH};

struct tmemorywrite {
  std::string* out;
  bool full;
};

void AppendCallback(png_structp png, png_bytep data, size_t count) {
  auto* w = static_cast<tmemorywrite*>(png_get_io_ptr(png));
  try {
    w->out->append(reinterpret_cast<const char*>(data), count);
  } catch (const std::bad_alloc&) { w->full = true; }
  if (w->full) png_error(png, "Not enough memory");
}

void FlushCallback(png_structp) {}

void ErrorCallback(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

void WarningCallback(png_structp, png_const_charp) {}

// The libpng part; nothing with a destructor lives here across its jumps.
bool WriteRows(tmemorywrite& w, int32_t width, int32_t height, tpngrowsource source, void* context,
               uint8_t* scratch, uint8_t* previous) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorCallback, WarningCallback);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &w, AppendCallback, FlushCallback);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  // One pixel high or wide: libpng's own choice over the filters it keeps.
  const bool choose = width > 1 && height > 1;
  const int64_t n = int64_t(width) * 4;
  const uint8_t* prev = nullptr;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source(context, y, scratch);
    // The first row is libpng's own choice too: its zlib stream starts
    // there under every filter, which sets the default strategy.
    if (choose && prev)
      png_set_filter(png, PNG_FILTER_TYPE_BASE, filterbits[ChooseFilter(row, prev, n)]);
    png_write_row(png, row);
    if (choose) {
      // The source may reuse its row: the previous one is kept here.
      std::memcpy(previous, row, size_t(n));
      prev = previous;
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A chunk claiming more bytes than the block still holds: libpng would
// take the memory the claim names before finding the bytes missing.
constexpr const char* damagedchunk = "A chunk is longer than the data.";

bool ChunksFit(std::string_view bytes) {
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const uint64_t length =
        uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
    if (length + 12 > bytes.size() - at) return false;
    if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
    at += size_t(length) + 12;
  }
  return true;
}

struct tmemoryread {
  std::string_view bytes;
  size_t at;
};

void ReadCallback(png_structp png, png_bytep data, size_t count) {
  auto* r = static_cast<tmemoryread*>(png_get_io_ptr(png));
  if (count > r->bytes.size() - r->at) png_error(png, "Read Error");
  std::memcpy(data, r->bytes.data() + r->at, count);
  r->at += count;
}

void ReadErrorCallback(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message ? message : "";
  std::longjmp(png_jmpbuf(png), 1);
}

// The libpng part of a row read of what the simplified reader would hand
// over untouched: 8-bit RGB or RGBA, not interlaced, no transparent colour
// key and no gamma but sRGB's. 1 done, 0 failed (error set), -1 another
// kind of file (nothing handed over yet). Nothing with a destructor lives
// here across libpng's jumps.
int32_t ReadPlainRows(tmemoryread& in, int64_t maxbytes, tpngrowsink& sink, uint8_t*& row,
                      std::string& error) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ReadErrorCallback, WarningCallback);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    // Rows were handed over once the row is had.
    const bool begun = row != nullptr;
    if (row) png_free(png, row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return begun ? 0 : -1;
  }
  png_set_read_fn(png, &in, ReadCallback);
  // No block is larger than the bytes, or than libpng's own default floor:
  // a chunk claiming more takes no memory.
  png_set_chunk_malloc_max(png, png_alloc_size_t(std::max<size_t>(in.bytes.size(), 8000000)));
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  // An sRGB chunk brings its own gamma and primaries; the simplified
  // reader changes nothing by primaries when colour stays colour.
  double gamma = 0.0;
  const bool srgbgamma = png_get_valid(png, info, PNG_INFO_sRGB) ||
                         !png_get_valid(png, info, PNG_INFO_gAMA) ||
                         (png_get_gAMA(png, info, &gamma) && gamma > 0.45454 && gamma < 0.45456);
  if (png_get_bit_depth(png, info) != 8 ||
      (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      png_get_valid(png, info, PNG_INFO_tRNS) || png_get_valid(png, info, PNG_INFO_iCCP) ||
      !srgbgamma || w < 1 || h < 1 || w > pngmaxside || h > pngmaxside ||
      int64_t(w) * h * 4 > maxbytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  row = static_cast<uint8_t*>(png_malloc(png, png_alloc_size_t(w) * 4));
  if (!sink.start(sink.context, int32_t(w), int32_t(h))) {
    png_free(png, row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row, nullptr);
    sink.row(sink.context, int32_t(y), row);
  }
  png_free(png, row);
  row = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return 1;
}

}  // namespace

bool DecodePngInMemory(std::string_view bytes, int64_t maxbytes, int32_t& width, int32_t& height,
                       std::vector<uint8_t>& rgba, std::string& error) {
  width = height = 0;
  if (!ChunksFit(bytes)) {
    error = damagedchunk;
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  if (image.width < 1 || image.width > pngmaxside || image.height < 1 ||
      image.height > pngmaxside) {
    png_image_free(&image);
    error = "Image dimensions are out of range (1 to 16000 pixels).";
    return false;
  }
  const int64_t size = int64_t(image.width) * image.height * 4;
  if (size > maxbytes) {
    png_image_free(&image);
    error = "Image is too big.";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(size_t(size), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    rgba.clear();
    return false;
  }
  width = int32_t(image.width), height = int32_t(image.height);
  return true;
}

bool DecodePngRows(std::string_view bytes, int64_t maxbytes, tpngrowsink sink, std::string& error) {
  if (!sink.start || !sink.row) return false;
  if (!ChunksFit(bytes)) {
    error = damagedchunk;
    return false;
  }
  tmemoryread in{bytes, 0};
  uint8_t* row = nullptr;  // libpng's, freed on every path
  const int32_t plain = ReadPlainRows(in, maxbytes, sink, row, error);
  if (plain >= 0) return plain == 1;
  // Everything else through the simplified reader's conversions.
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (!DecodePngInMemory(bytes, maxbytes, w, h, rgba, error)) return false;
  if (!sink.start(sink.context, w, h)) return false;
  for (int32_t y = 0; y < h; ++y)
    sink.row(sink.context, y, rgba.data() + size_t(y) * size_t(w) * 4);
  return true;
}

std::string EncodePngRows(int32_t width, int32_t height, tpngrowsource source, void* context) {
  if (width < 1 || height < 1 || width > pngmaxside || height > pngmaxside || !source) return "";
  std::string out;
  std::vector<uint8_t> scratch, previous;
  try {
    scratch.resize(size_t(width) * 4);
    previous.resize(size_t(width) * 4);
  } catch (const std::bad_alloc&) { return ""; }
  tmemorywrite w{&out, false};
  if (!WriteRows(w, width, height, source, context, scratch.data(), previous.data())) return "";
  return out;
}

std::string EncodePngInMemory(const uint8_t* rgba, int32_t width, int32_t height) {
  struct tpicture {
    const uint8_t* rgba;
    int64_t stride;
  } picture{rgba, int64_t(width) * 4};
  return EncodePngRows(
      width, height,
      [](void* c, int32_t y, uint8_t*) {
        const auto* p = static_cast<const tpicture*>(c);
        return p->rgba + y * p->stride;
      },
      &picture);
}

}  // namespace tobra
