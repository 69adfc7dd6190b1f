// The PNG format module (png): every colour type and depth of the format,
// interlaced or not, read into one layer with its palette and profile, and
// written from the merged picture as grey, palette or RGB, 8 or 16 bits,
// with or without alpha; the web export reads and writes through the
// host's memory stream.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadPng(int32_t n);
void WritePng(int32_t n);
void PngOptions(int32_t n);
void PngAbout(int32_t n);

// PNG bytes in memory, for the clipboard: the picture as 8-bit RGBA rows
// (alpha 255 opaque). The sides from the header are checked (1..16000, at
// most maxbytes of pixels) before anything is decoded; false with the
// refusal or libpng's message in error.
bool DecodePngInMemory(std::string_view bytes, int64_t maxbytes, int32_t& width, int32_t& height,
                       std::vector<uint8_t>& rgba, std::string& error);
// The same handed over row by row, without a picture-sized copy where the
// file needs no conversion: start (the checked sides; false refuses, error
// left as it was) and then every row top first, RGBA, which row may change
// in place. False with the refusal or libpng's message in error; the rows
// handed over before a failure are not to be kept.
struct tpngrowsink {
  void* context;
  bool (*start)(void* context, int32_t width, int32_t height);
  void (*row)(void* context, int32_t y, uint8_t* rgba);
};
bool DecodePngRows(std::string_view bytes, int64_t maxbytes, tpngrowsink sink, std::string& error);
// 8-bit RGBA rows as PNG bytes; empty when libpng fails.
std::string EncodePngInMemory(const uint8_t* rgba, int32_t width, int32_t height);
// The same from rows made one at a time: source returns row y, made in
// scratch (width x 4 bytes) or held elsewhere until the next call.
using tpngrowsource = const uint8_t* (*)(void* context, int32_t y, uint8_t* scratch);
std::string EncodePngRows(int32_t width, int32_t height, tpngrowsource source, void* context);

}  // namespace tobra
