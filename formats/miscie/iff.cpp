// The IFF interleaved-bitmap reader: the FORM's chunks, the bitmap header,
// the colour map and the body's bit-planes turned into palette colours.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "formats/miscie/miscie.h"
#include "formats/miscie/miscie_common.h"

namespace tobra {
namespace {

tplgsdk& sdk = miscie.sdk;
tformatrun& run = miscie.run;

constexpr const char* iffwrong = "Not a correct ILBM file.";

struct tbitmapheader {
  int32_t width = 0, height = 0, planes = 0, masking = 0, compression = 0;
};

// The body's rows: planes plane rows each, every plane row padded to 16
// bits; bytes of the chunk only (size counts down).
struct tiffbody {
  // Held by reference, so the header must outlive the body and keep its values while rows are
  // read.
  const tbitmapheader& h;
  int64_t left;  // bytes of the chunk not yet read
  // Bytes of one plane row, rounded up to a whole 16-bit word: a width of 17 gives (32 / 16) * 2 =
  // 4 bytes.
  int32_t rowbytes() const { return ((h.width + 15) / 16) * 2; }
  // A negative result means the chunk's bytes are used up or the file ended; counting left down
  // keeps a packed row from running into the next chunk.
  int32_t Byte() {
    if (left <= 0) return -1;
    --left;
    return std::fgetc(run.file);
  }
  // One row of planes x rowbytes bytes into out; false when the chunk ends.
  bool Row(uint8_t* out) {
    // Bare rows are taken in one read after checking that the chunk still holds them; packed rows
    // are built run by run, and out never gets more than total bytes.
    const int64_t total = int64_t(h.planes) * rowbytes();
    if (h.compression == 0) {
      if (left < total || !FormatReadAll(miscie, out, size_t(total))) return false;
      left -= total;
      return true;
    }
    // Each row starts with a fresh control byte. The value 128 fits neither branch below, so it is
    // skipped and adds nothing to the row.
    for (int64_t done = 0; done < total;) {
      const int32_t n = Byte();
      if (n < 0) return false;
      if (n < 128) {  // n + 1 bytes as they are
        // A literal run longer than the row is still read to its end, which keeps the file
        // position on a control byte; the surplus is dropped.
        for (int32_t k = 0; k <= n; ++k) {
          const int32_t v = Byte();
          if (v < 0) return false;
          if (done < total) out[done++] = uint8_t(v);
        }
      } else if (n > 128) {  // one byte 257 - n times
        const int32_t v = Byte();
        if (v < 0) return false;
        // A control byte of 254 repeats the value 257 - 254 = 3 times; a repeat stops at the row's
        // end and does not carry into the next row.
        for (int32_t k = 0; k < 257 - n && done < total; ++k) out[done++] = uint8_t(v);
      }
    }
    return true;
  }
};

// A failed fstat gives 0, so the form's end becomes 0, the chunk loop never runs and the read ends
// as an incorrect file.
int64_t FileSize(std::FILE* f) {
  struct stat st {};
  return ::fstat(fileno(f), &st) == 0 ? int64_t(st.st_size) : 0;
}

}  // namespace

// Walks the chunks by their sizes. BMHD must come before BODY, since it gives the sides and planes
// by which the body is cut into rows; unknown chunks are passed over. The image counts as read
// only once a whole BODY was stored.
void ReadIff(int32_t n) {
  PluginLog(&sdk, n, ("iff: reading " + run.Path()).c_str());
  // Its destructor frees both row buffers and closes the file, so the early returns below need no
  // clean-up of their own.
  tmisciecall call;
  if (!FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, "Failed to open file.");
    return;
  }
  uint8_t head[12];
  if (!FormatReadAll(miscie, head, 12)) {
    PluginSetError(&sdk, n, "Error reading from file.");
    return;
  }
  if (std::memcmp(head, "FORM", 4) != 0 || std::memcmp(head + 8, "ILBM", 4) != 0) {
    PluginSetError(&sdk, n, iffwrong);
    return;
  }
  // The chunks lie inside the form, and the form inside the file.
  const int64_t formend = std::min<int64_t>(8 + int64_t(GetBE32(head + 4)), FileSize(run.file));
  // The first chunk follows the 12 bytes of the form's tag, size and type.
  int64_t at = 12;
  tbitmapheader bm;
  // sized is set by an accepted BMHD and read by a finished BODY; without the second, the file is
  // refused after the loop.
  bool sized = false, read = false;
  uint8_t palette[256][3] = {};
  int32_t layer = 0;
  // Fewer than 8 bytes before the form's end cannot hold a chunk head and end the walk without an
  // error.
  while (at + 8 <= formend) {
    uint8_t chunk[8];
    if (std::fseek(run.file, long(at), SEEK_SET) != 0 || !FormatReadAll(miscie, chunk, 8)) {
      PluginSetError(&sdk, n, "Error reading from file.");
      return;
    }
    // Chunks start at even distances: one at 12 with 5 bytes of data is followed by one at 12 + 8
    // + 5 + 1 = 26. The test below leaves the pad byte out, so a last chunk may lack it.
    const int64_t size = GetBE32(chunk + 4), next = at + 8 + size + (size & 1);
    if (at + 8 + size > formend) {
      PluginSetError(&sdk, n, ("Error seeking to file position " + std::to_string(next)).c_str());
      return;
    }
    // Moved on before the chunk is handled: the loop seeks to at each time, so a branch may leave
    // the file anywhere, having read all, part or none of its data.
    at = next;
    if (std::memcmp(chunk, "BMHD", 4) == 0) {
      uint8_t b[20];
      if (size < 20 || !FormatReadAll(miscie, b, 20)) {
        PluginSetError(&sdk, n, "Failed to read image header.");
        return;
      }
      // The sides are 16-bit numbers, high byte first: the bytes 1 and 64 make 320.
      bm.width = int32_t(b[0] << 8 | b[1]);
      bm.height = int32_t(b[2] << 8 | b[3]);
      bm.planes = b[8], bm.masking = b[9], bm.compression = b[10];
      if (bm.masking != 0) {
        PluginSetError(
            &sdk, n,
            ("Masking and transparency not supported (" + std::to_string(bm.masking) + ").")
                .c_str());
        return;
      }
      if (bm.planes < 1 || bm.planes > 8) {
        PluginSetError(
            &sdk, n, ("Only 8-bit images supported (" + std::to_string(bm.planes) + ").").c_str());
        return;
      }
      if (bm.compression > 1) {
        PluginSetError(
            &sdk, n, ("Unsupported compression (" + std::to_string(bm.compression) + ").").c_str());
        return;
      }
      // Reported before the limits are tested, so the host knows the picture's size even when the
      // read is refused here.
      ReportFileSize(miscie, uint32_t(bm.width), uint32_t(bm.height));
      const int32_t maxside = FormatMaxSide(miscie);
      if (bm.width < 1 || bm.width > maxside || bm.height < 1 || bm.height > maxside) {
        PluginSetError(&sdk, n, FormatSideText(miscie).c_str());
        return;
      }
      sized = true;
    } else if (std::memcmp(chunk, "CMAP", 4) == 0) {
      // A short map leaves the rest of the colours black.
      const size_t bytes = size_t(std::min<int64_t>(size / 3, 256) * 3);
      if (!FormatReadAll(miscie, palette, bytes)) {
        PluginSetError(&sdk, n, "Error reading CMAP chunk.");
        return;
      }
    } else if (std::memcmp(chunk, "BODY", 4) == 0 && !read) {
      if (!sized) {
        PluginSetError(&sdk, n, iffwrong);
        return;
      }
      tplgimage* img = FormatImage(miscie);
      if (!img) return;
      img->width = bm.width;
      img->height = bm.height;
      layer = sdk.newlayer(run.image);
      tiffbody body{bm, size};
      // Buffer a holds one row of all the planes as the file has it, buffer b the same row as
      // 4-byte pixels.
      if (layer < 1 || !call.Take(n, int64_t(bm.planes) * body.rowbytes(), int64_t(bm.width) * 4))
        return;
      for (int32_t y = 0; y < bm.height; ++y) {
        if (!FormatRowProgress(&sdk, n, y, bm.height - 1)) return;
        if (!body.Row(call.a)) {
          PluginSetError(&sdk, n,
                         bm.compression ? "Error while decompressing bitmap."
                                        : "Error while decoding bitmap body.");
          return;
        }
        for (int32_t x = 0; x < bm.width; ++x) {
          uint32_t index = 0;
          // The highest bit of a byte is its leftmost pixel: x = 10 lies in byte 1 under the mask
          // 0x80 >> 2 = 0x20.
          const uint8_t bit = uint8_t(0x80 >> (x & 7));
          // Plane p gives bit p of the index, so bits set in planes 0 and 2 make 5. With at most 8
          // planes the index stays below 256, inside the palette.
          for (int32_t p = 0; p < bm.planes; ++p)
            if (call.a[int64_t(p) * body.rowbytes() + x / 8] & bit) index |= 1u << p;
          uint8_t* d = call.b + int64_t(x) * 4;
          d[0] = palette[index][0], d[1] = palette[index][1], d[2] = palette[index][2], d[3] = 0;
        }
        sdk.putrow(run.image, layer, 0, y, bm.width - 1, call.b);
      }
      read = true;
    }
  }
  if (!read) {
    PluginSetError(&sdk, n, iffwrong);
    return;
  }
  tplgimage* img = FormatImage(miscie);
  if (!img || !GiveSlicePalette(sdk, img, bm.width, bm.height, palette, 256, 256, 65535)) {
    PluginSetError(&sdk, n, "Not enough memory.");
    return;
  }
  // Set last, after the pixels and the palette are in place; the error returns above do not reach
  // it.
  img->inuse = 1;
}

}  // namespace tobra
