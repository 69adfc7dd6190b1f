// Little CMS 2, opened at run time, behind the few calls the colour code
// makes; and the colour-management start-up that builds the two built-in
// transforms between 8-bit sRGB and 8-bit Lab through which single pixels
// are converted. The colour-management unit takes this over when it is
// built; until then it is the whole of colour management.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace tobra {

// The library's entries, resolved by LoadLcms (nil while it is not loaded).
// Handles are opaque pointers; format words and intents are Little CMS's.
struct tlcmsapi {
  void* module = nullptr;
  void* (*CreateLab2Profile)(const void* whitepoint) = nullptr;
  void* (*Create_sRGBProfile)() = nullptr;
  int (*CloseProfile)(void* profile) = nullptr;
  void* (*CreateTransform)(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                           uint32_t intent, uint32_t flags) = nullptr;
  void (*DeleteTransform)(void* transform) = nullptr;
  void (*DoTransform)(void* transform, const void* input, void* output, uint32_t size) = nullptr;
};
extern tlcmsapi lcms;

// The library's soname; tests point it at a missing name to run the path
// where colour management is off.
extern std::string lcmslibraryname;

// Pixel formats and flags of the built-in transforms.
constexpr uint32_t lcmsformatrgb8 = 0x40019;  // 8-bit RGB
constexpr uint32_t lcmsformatlab8 = 0xA0019;  // 8-bit Lab, a and b 128 is zero
constexpr uint32_t lcmsintentrelative = 1;    // relative colorimetric
constexpr uint32_t lcmsflaghighres = 0x400;   // high-resolution precalculation

// Loads the library and resolves every entry; false (and nothing loaded)
// when the library or any entry is missing.
bool LoadLcms();
void UnloadLcms();

// The two built-in transforms, nil while colour management is off. They are
// made on a thread of their own: read them after WaitForColorTransforms.
extern void* labtorgbtransform;
extern void* rgbtolabtransform;
// Set when the library is loaded and its profiles are made; cleared again
// if the built-in transforms cannot be made.
extern std::atomic<bool> colormanagementavailable;

// Loads Little CMS; without it logs " Error loading color matching engine"
// and leaves colour management off. Otherwise makes the built-in Lab and
// sRGB profiles and starts making the transforms Lab -> sRGB and sRGB ->
// Lab (8-bit, relative colorimetric, high-resolution precalculation) on a
// thread of their own: their tables take longer than the rest of start-up,
// and the first pixel converted waits for them. GUI thread, at start-up;
// calling it again first closes what the last call made.
void InitColorManagement();
// Returns once the built-in transforms are made (or have failed). Any
// thread; free after the first return.
void WaitForColorTransforms();
// Whether the built-in transforms are made (or have failed), without waiting.
bool ColorTransformsReady();
// Waits for the transforms, deletes them and the profiles and unloads the
// library.
void DoneColorManagement();

// One pixel through a built-in transform: the bytes Little CMS gives,
// unchanged. False, with the outputs untouched, when colour management is
// off (there is no transform to run).
bool RgbToLabPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t& l, uint8_t& a, uint8_t& bb);
bool LabToRgbPixel(uint8_t l, uint8_t a, uint8_t b, uint8_t& r, uint8_t& g, uint8_t& bb);

}  // namespace tobra
