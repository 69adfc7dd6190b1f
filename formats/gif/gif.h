// The GIF module (gif): every frame of a GIF87a or GIF89a file read into a
// layer of an animation, each drawn over the one before; one-frame GIF89a
// files written from the image's optimized palette picture, to a file or
// the host's memory stream. Its own LZW coder both ways.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadGif(int32_t n);
void WriteGif(int32_t n);
void GifAbout(int32_t n);

// Codes the LZW decoder took and the links of their chains it walked, over
// every read since the program started: the work of a read, counted.
extern int64_t giflzwsteps;

// The coder's status texts ("Ok", "Bad File", ... "Unknown").
const char* GifErrorText(int32_t status);

// LZW image data of a palette picture (code size byte, sub-blocks, the
// empty block) from indexes of bits bits; false when bits is outside 1..8
// or there are no pixels.
bool EncodeLzw(const std::vector<uint8_t>& indexes, int32_t bits, std::vector<uint8_t>& out);

}  // namespace tobra
