// The Photo CD module (pcd): the uncompressed resolution levels of a
// Photo CD image file, luma and half chroma, opened as an RGB image.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadPcd(int32_t n);
void PcdAbout(int32_t n);

// One pixel's luma and chroma as red, green and blue.
void YccToRgb(uint8_t y, uint8_t c1, uint8_t c2, uint8_t& red, uint8_t& green, uint8_t& blue);

// How many levels a file of this size holds whole (0..3); the 1536 x 1024
// and larger levels of real files are Huffman-coded and are not read.
int32_t PcdLevels(int64_t filesize);

}  // namespace tobra
