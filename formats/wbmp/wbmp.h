// The Wireless Bitmap module (wbmp): type 0 black and white files, read
// into one layer and written from the image's optimized two-colour
// picture, to a file or the host's memory stream.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadWbmp(int32_t n);
void WriteWbmp(int32_t n);
void WbmpOptions(int32_t n);
void WbmpWebOptions(int32_t n);
void WbmpAbout(int32_t n);

// A side as the file's multi-byte integer (one or two bytes, values up to
// 16383); how many bytes were written to out.
int32_t PutWbmpSide(uint8_t* out, int32_t value);

}  // namespace tobra
