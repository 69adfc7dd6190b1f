// Display conversion: composited rows of the nine pixel layouts into the
// screen composite (4-byte pixels, the value 0x00RRGGBB stored
// little-endian: bytes B, G, R, 0), and screen-composite rows into the
// actual screen format, ordered-dithered on 8-, 15- and 16-bit screens.
// The screen composite has this one byte order whatever the screen's; only
// DitherRowToScreen produces device pixels.
#pragma once
#include <cstdint>

namespace tobra {

// Runs a colour transform over count pixels (Little CMS's DoTransform by
// default, which does nothing while the library is not loaded).
extern void (*displaytransformhook)(void* transform, const void* source, void* destination,
                                    int32_t count);

// Pure conversion of count pixels of a layout (colour mode 1..5, channel
// size 1, 2 or 4) into screen-composite pixels. exposure is the HDR
// image's; negative counts as 0, and HDR values below 0 show as 0.
void ConvertRowToScreen(int32_t colormode, int32_t channelsize, float exposure,
                        const uint8_t* source, int32_t count, uint8_t* destination);

// Converters of the converted row services (context, offset, count
// page-side bytes, extra, source, destination): the page side is 4-byte
// screen-composite pixels, the caller side the image's pixels.
void ScreenRowRGB8(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                   const uint8_t* source, uint8_t* destination);
void ScreenRowLab8(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                   const uint8_t* source, uint8_t* destination);
void ScreenRowLab16(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                    const uint8_t* source, uint8_t* destination);
void ScreenRowGray16(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                     const uint8_t* source, uint8_t* destination);
// context: the colour transform; 4-byte image pixels.
void ScreenRowTransform(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                        const uint8_t* source, uint8_t* destination);
// Reading side: source is screen-composite pixels (page side), destination
// the caller's screen pixels of bytesperpixel bytes. Pixel i is dithered at
// (ditherx + i, dithery); ditherx advances by the pixels converted.
void DitherRowToScreen(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                       const uint8_t* source, uint8_t* destination);

// Direct row converters: pixels firstbyte / pixelsize .. lastbyte /
// pixelsize of the composite row (indices into the row, which starts at
// pixel 0 of the image row) into row y of the screen composite handle. The
// row buffer is the calling thread's own and grows to any row length.
void ScreenRowGray8(int32_t firstbyte, int32_t y, int32_t lastbyte, int32_t handle,
                    const uint8_t* row);
void ScreenRowCMYK8(int32_t firstbyte, int32_t y, int32_t lastbyte, int32_t handle,
                    const uint8_t* row);
void ScreenRowRGB16(int32_t firstbyte, int32_t y, int32_t lastbyte, int32_t handle,
                    const uint8_t* row);
void ScreenRowCMYK16(int32_t firstbyte, int32_t y, int32_t lastbyte, int32_t handle,
                     const uint8_t* row);
void ScreenRowHDR(float exposure, int32_t firstbyte, int32_t y, int32_t lastbyte, int32_t handle,
                  const uint8_t* row);
void ScreenRowTransformDirect(int32_t pixelsize, int32_t firstbyte, int32_t y, int32_t lastbyte,
                              int32_t handle, const uint8_t* row, void* transform);

// Writes row y, pixels x1..x2, of a composite row (pixel 0 = x1) of the
// given layout into the screen composite, by the converter the layout and
// cmsmode call for (cmsmode 3 counts as 0; 1 and 2 use the transform).
void WriteScreenRow(int32_t colormode, int32_t channelsize, float exposure, int32_t cmsmode,
                    void* transform, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                    const uint8_t* row);

// Writes rows consecutive composite rows (band: pixels x1..x2 of rows y..,
// one after another) into the screen composite through the display or
// proofing transform, as WriteScreenRow does each, the rows shared among
// renderthreads threads. The transform hook must be safe to call from
// several threads at once, as Little CMS's is.
void WriteScreenBand(int32_t colormode, int32_t channelsize, void* transform, int32_t x1, int32_t y,
                     int32_t x2, int32_t rows, int32_t handle, const uint8_t* band);
// The threads a render shares its rows among, the compositing pass's and
// the display transform's (0: every processor).
extern int32_t renderthreads;
// Those threads as a pass runs on them: renderthreads, at most every
// processor.
int32_t RenderThreads();

}  // namespace tobra
