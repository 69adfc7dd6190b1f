// The colour engine: Little CMS 2, opened at run time, behind the calls the
// colour code makes; the registry of the colour profiles found on disk, the
// built-in Lab profile and the profiles images bring; the cache through which
// equal transform requests share one Little CMS transform; and the built-in
// transforms between 8-bit sRGB and 8-bit Lab through which single pixels
// are converted. Everything but the built-in pixel transforms is used on the
// GUI thread only.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// The library's entries, resolved by LoadLcms (nil while it is not loaded).
// Handles are opaque pointers; format words and intents are Little CMS's.
// All of them must resolve, or colour management stays off for the run.
struct tlcmsapi {
  void* module = nullptr;
  void* (*OpenProfileFromFile)(const char* path, const char* mode) = nullptr;
  void* (*OpenProfileFromMem)(const void* data, uint32_t size) = nullptr;
  // Serves the product name and the description.
  uint32_t (*GetProfileInfoASCII)(void* profile, uint32_t info, const char* language,
                                  const char* country, char* buffer, uint32_t size) = nullptr;
  void* (*CreateRGBProfile)(const void* whitepoint, const void* primaries,
                            void* const curves[3]) = nullptr;
  void* (*Create_sRGBProfile)() = nullptr;
  void* (*CreateLab2Profile)(const void* whitepoint) = nullptr;
  int (*CloseProfile)(void* profile) = nullptr;
  uint32_t (*GetColorSpace)(void* profile) = nullptr;
  uint32_t (*GetDeviceClass)(void* profile) = nullptr;
  void* (*CreateTransform)(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                           uint32_t intent, uint32_t flags) = nullptr;
  void* (*CreateProofingTransform)(void* input, uint32_t inputformat, void* output,
                                   uint32_t outputformat, void* proofing, uint32_t intent,
                                   uint32_t proofingintent, uint32_t flags) = nullptr;
  void (*DeleteTransform)(void* transform) = nullptr;
  void (*DoTransform)(void* transform, const void* input, void* output, uint32_t size) = nullptr;
  // Alarm codes are 16-bit: 8-bit colours times 257.
  void (*SetAlarmCodes)(const uint16_t codes[16]) = nullptr;
  // Errors are reported by nil results, never by ending the program.
  void (*SetLogErrorHandler)(void (*handler)(void* context, uint32_t code,
                                             const char* text)) = nullptr;
  void (*LabEncoded2Float)(void* lab, const uint16_t encoded[3]) = nullptr;
  void (*Float2LabEncoded)(uint16_t encoded[3], const void* lab) = nullptr;
  void* (*GetNamedColorList)(void* transform) = nullptr;
  uint32_t (*NamedColorCount)(const void* list) = nullptr;
  int (*NamedColorInfo)(const void* list, uint32_t n, char* name, char* prefix, char* suffix,
                        uint16_t* pcs, uint16_t* colorant) = nullptr;
};
extern tlcmsapi lcms;

// The library's soname; tests point it at a missing name to run the path
// where colour management is off.
extern std::string lcmslibraryname;

// Pixel formats and flags of the built-in transforms.
constexpr uint32_t lcmsformatrgb8 = 0x40019;     // 8-bit RGB
constexpr uint32_t lcmsformatlab8 = 0xA0019;     // 8-bit Lab, a and b 128 is zero
constexpr uint32_t lcmsformatrgbdbl = 0x440018;  // doubles (lcms2's float flag)
constexpr uint32_t lcmsformatlabdbl = 0x4A0018;
constexpr uint32_t lcmsintentrelative = 1;   // relative colorimetric
constexpr uint32_t lcmsflaghighres = 0x400;  // high-resolution precalculation
constexpr uint32_t lcmsflaggamutcheck = 0x1000;
constexpr uint32_t lcmsflagsoftproofing = 0x4000;
// ICC signatures the registry keeps.
constexpr uint32_t iccsigrgb = 0x52474220, iccsigcmyk = 0x434D594B, iccsiggray = 0x47524159,
                   iccsiglab = 0x4C616220, iccsigmonitor = 0x6D6E7472;
// The device class that marks the built-in Lab entry.
constexpr uint32_t builtinlabclass = 2;
constexpr const char* builtinlabname = "Tobra CIE Lab";
// The largest profile read from a file or taken from an image.
constexpr int64_t maxprofilebytes = 32 << 20;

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
// and leaves colour management off (enabled becomes 0). Otherwise fills the
// profile registry (the built-in Lab entry and the scan of the program's
// folder first, the data folder second, then profilesystemfolders with
// their subfolders), makes the built-in Lab and sRGB profiles and starts
// making the transforms Lab -> sRGB and sRGB -> Lab (8-bit, relative
// colorimetric, high-resolution precalculation) on a thread of their own:
// their tables take longer than the rest of start-up, and the first pixel
// converted waits for them. GUI thread, at start-up; calling it again first
// closes what the last call made.
void InitColorManagement(const std::string& firstfolder, const std::string& secondfolder,
                         int32_t& enabled);
// The same with the program's System folder and the data folder.
void InitColorManagement();
// Starts the work of InitColorManagement with these folders on a worker,
// its log lines held back: the next InitColorManagement waits for it and
// writes them then (so the log reads as if it had done the work), or, given
// other folders, does the work again. The colour engine must not be used
// in between. GUI thread, at start-up.
void PrepareColorManagement(const std::string& firstfolder, const std::string& secondfolder);
// The shared colour folders scanned after the program's own, with their
// subfolders: $XDG_DATA_HOME/icc, ~/.color/icc, /usr/local/share/color/icc
// and /usr/share/color/icc while this is empty (tests set their own).
extern std::vector<std::string> profilesystemfolders;
std::vector<std::string> DefaultProfileFolders();
// Returns once the built-in transforms are made (or have failed). Any
// thread; free after the first return.
void WaitForColorTransforms();
// Whether the built-in transforms are made (or have failed), without waiting.
bool ColorTransformsReady();
// Tests: when set, the transform maker calls it first, on its own thread
// (a test holds the maker there to see who waits for it).
extern void (*transformmakerhook)();
// Waits for the transforms, deletes them and the profiles and unloads the
// library.
void DoneColorManagement();

// One pixel through a built-in transform: the bytes Little CMS gives,
// unchanged. False, with the outputs untouched, when colour management is
// off (there is no transform to run).
bool RgbToLabPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t& l, uint8_t& a, uint8_t& bb);
bool LabToRgbPixel(uint8_t l, uint8_t a, uint8_t b, uint8_t& r, uint8_t& g, uint8_t& bb);

// One registry entry. Entries are closed (nil handle) until OpenProfile.
struct tprofile {
  std::string productname, description;  // control bytes dropped
  std::string path;                      // empty for built-in and embedded entries
  uint32_t space = 0;                    // ICC colour-space signature
  uint32_t deviceclass = 0;              // ICC class; builtinlabclass for the built-in
  void* handle = nullptr;
  int32_t usecount = 0;
  bool embedded = false;
  std::vector<uint8_t> data;  // embedded entries: the engine's own copy
};
// Sorted after the scan by device class, then description; later
// registrations stay at the end. Indices are 1-based, 0 means none.
extern std::vector<tprofile> cmsprofiles;
int32_t ProfileCount();
const tprofile* ProfileEntry(int32_t index);

// One cached transform, shared by equal requests under a use count. A
// failed request is never cached.
struct ttransform {
  bool proofing = false;
  void *input = nullptr, *output = nullptr, *proof = nullptr;
  uint32_t inputformat = 0, outputformat = 0;
  int32_t intent = 0, proofintent = 0;
  uint32_t flags = 0;  // as the caller gave them
  void* transform = nullptr;
  int32_t usecount = 0;
  // The registry entries of input and output (0: a profile outside it). A
  // transform between two entries is kept at no uses, its handles cleared,
  // and found again by the entries.
  int32_t inputindex = 0, outputindex = 0;
};
extern std::vector<ttransform> cmstransforms;

// The first entry whose description equals name, ASCII letters' case
// ignored; 0 when none.
int32_t SearchProfile(std::string_view name);
// Opens the entry when it is closed and counts one use; nil for an index
// outside the registry or when the profile cannot be opened.
void* OpenProfile(int32_t index);
// Gives back one use (closing the profile at none); a profile no entry
// holds is closed at once. Clears the variable.
void CloseProfile(void*& profile);
int32_t ProfileIndexByHandle(void* profile);
std::string ProfileNameByHandle(void* profile);
// A cached transform (high-resolution precalculation always added); nil on
// failure. Between registered profiles it is built once: closed by its last
// user it is kept (at most maxkepttransforms of them) for the next equal
// request, even after the profiles were closed and opened again.
void* NewTransform(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                   int32_t intent, uint32_t flags);
void* NewProofTransform(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                        void* proofing, int32_t intent, int32_t proofintent, uint32_t flags);
void CloseTransform(void*& transform);
inline constexpr size_t maxkepttransforms = 8;
// Registers profile bytes an image brought, copied, unless the description
// is registered already (case counts). False when the bytes are refused
// (empty or above maxprofilebytes).
bool EmbeddedProfileRegister(const std::string& name, const void* data, int64_t size,
                             uint32_t space, uint32_t deviceclass);
// A profile's description and its product name (model and maker), control
// bytes dropped, at most 255 bytes; empty for nil.
std::string ProfileDescription(void* profile);
std::string ProfileProductName(void* profile);

// The swatches' Lab -> sRGB transform in doubles, nil until
// CreateSwatchTransforms made it.
extern void* swatchlabtorgb;
void CreateSwatchTransforms();
// One Lab colour (L 0..100, a and b -128..127) as sRGB 0..1 through it;
// false without it.
bool SwatchLabToRgb(const double lab[3], double rgb[3]);

}  // namespace tobra
