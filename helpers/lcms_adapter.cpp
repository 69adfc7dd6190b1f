#include "helpers/lcms_adapter.h"

#include <lcms2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "helpers/lcms_registry.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"

namespace tobra {

tlcmsapi lcms;
std::string lcmslibraryname = "liblcms2.so.2";
void* labtorgbtransform = nullptr;
void* swatchlabtorgb = nullptr;
void* rgbtolabtransform = nullptr;
std::atomic<bool> colormanagementavailable{false};
void (*transformmakerhook)() = nullptr;

namespace {

void* labprofile = nullptr;
void* srgbprofile = nullptr;
void* swatchlabprofile = nullptr;
void* swatchsrgbprofile = nullptr;
// The swatches' profiles and transform as the maker made them ahead, until
// CreateSwatchTransforms takes them; the double transform cost the main
// thread most of a millisecond.
struct tswatchset {
  void* labprofile = nullptr;
  void* srgbprofile = nullptr;
  void* labtorgb = nullptr;
};
tswatchset aheadswatches;
std::atomic<bool> swatchesmade{false};  // aheadswatches is the maker's no more

void FreeSwatchSet(tswatchset& set) {
  if (lcms.module) {
    if (set.labtorgb) lcms.DeleteTransform(set.labtorgb);
    if (set.labprofile) lcms.CloseProfile(set.labprofile);
    if (set.srgbprofile) lcms.CloseProfile(set.srgbprofile);
  }
  set = {};
}
// The thread making the transforms; joined by the first wait, or at exit
// when the program ends without DoneColorManagement.
struct tmaker {
  std::thread thread;
  ~tmaker() {
    if (thread.joinable()) thread.join();
  }
};
tmaker transformmaker;
std::mutex transformlock;
std::atomic<bool> transformsready{true};
std::atomic<bool> transformsmade{true};  // the maker is done, joined or not

void MakeTransforms() {
  // Background work: where processors are few, the start-up on the main
  // thread goes first.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  if (transformmakerhook != nullptr) transformmakerhook();
  // The swatches' set first: the start-up asks for it within milliseconds,
  // for the 8-bit transforms not before the first use of Lab.
  aheadswatches.labprofile = lcms.CreateLab2Profile(nullptr);
  aheadswatches.srgbprofile = lcms.Create_sRGBProfile();
  if (aheadswatches.labprofile && aheadswatches.srgbprofile)
    aheadswatches.labtorgb =
        lcms.CreateTransform(aheadswatches.labprofile, lcmsformatlabdbl, aheadswatches.srgbprofile,
                             lcmsformatrgbdbl, lcmsintentrelative, 0);
  swatchesmade.store(true, std::memory_order_release);
  labtorgbtransform = lcms.CreateTransform(labprofile, lcmsformatlab8, srgbprofile, lcmsformatrgb8,
                                           lcmsintentrelative, lcmsflaghighres);
  rgbtolabtransform = lcms.CreateTransform(srgbprofile, lcmsformatrgb8, labprofile, lcmsformatlab8,
                                           lcmsintentrelative, lcmsflaghighres);
  if (!labtorgbtransform || !rgbtolabtransform) {
    colormanagementavailable = false;
    debuglog(" Error creating the built-in colour transforms");
  }
  transformsmade.store(true, std::memory_order_release);
}

// The pointer types above are written without lcms2.h so that callers need
// not include it; these checks keep them in step with the real prototypes.
static_assert(TYPE_RGB_8 == lcmsformatrgb8);
static_assert(TYPE_Lab_8 == lcmsformatlab8);
static_assert(INTENT_RELATIVE_COLORIMETRIC == lcmsintentrelative);
static_assert(cmsFLAGS_HIGHRESPRECALC == lcmsflaghighres);
static_assert(sizeof(cmsUInt32Number) == sizeof(uint32_t));
static_assert(TYPE_RGB_DBL == lcmsformatrgbdbl);
static_assert(TYPE_Lab_DBL == lcmsformatlabdbl);
static_assert(cmsFLAGS_GAMUTCHECK == lcmsflaggamutcheck);
static_assert(cmsFLAGS_SOFTPROOFING == lcmsflagsoftproofing);
static_assert(cmsSigRgbData == iccsigrgb && cmsSigCmykData == iccsigcmyk);
static_assert(cmsSigGrayData == iccsiggray && cmsSigLabData == iccsiglab);
static_assert(cmsSigDisplayClass == iccsigmonitor);

template <class F>
bool Resolve(F& entry, const char* name) {
  entry = reinterpret_cast<F>(GetModuleSymbol(lcms.module, name));
  if (!entry)
    debuglog(std::string("Error resolving symbol \"") + name + "\" from " + lcmslibraryname);
  return entry != nullptr;
}

}  // namespace

bool LoadLcms() {
  if (lcms.module) return true;
  lcms.module = LoadModuleStr(lcmslibraryname);
  if (!lcms.module) return false;
  // The first entry missing ends the resolving.
  const bool ok = Resolve(lcms.OpenProfileFromFile, "cmsOpenProfileFromFile") &&
                  Resolve(lcms.OpenProfileFromMem, "cmsOpenProfileFromMem") &&
                  Resolve(lcms.GetProfileInfoASCII, "cmsGetProfileInfoASCII") &&
                  Resolve(lcms.CreateRGBProfile, "cmsCreateRGBProfile") &&
                  Resolve(lcms.Create_sRGBProfile, "cmsCreate_sRGBProfile") &&
                  Resolve(lcms.CreateLab2Profile, "cmsCreateLab2Profile") &&
                  Resolve(lcms.CloseProfile, "cmsCloseProfile") &&
                  Resolve(lcms.GetColorSpace, "cmsGetColorSpace") &&
                  Resolve(lcms.GetDeviceClass, "cmsGetDeviceClass") &&
                  Resolve(lcms.CreateTransform, "cmsCreateTransform") &&
                  Resolve(lcms.CreateProofingTransform, "cmsCreateProofingTransform") &&
                  Resolve(lcms.DeleteTransform, "cmsDeleteTransform") &&
                  Resolve(lcms.DoTransform, "cmsDoTransform") &&
                  Resolve(lcms.SetAlarmCodes, "cmsSetAlarmCodes") &&
                  Resolve(lcms.SetLogErrorHandler, "cmsSetLogErrorHandler") &&
                  Resolve(lcms.LabEncoded2Float, "cmsLabEncoded2Float") &&
                  Resolve(lcms.Float2LabEncoded, "cmsFloat2LabEncoded") &&
                  Resolve(lcms.GetNamedColorList, "cmsGetNamedColorList") &&
                  Resolve(lcms.NamedColorCount, "cmsNamedColorCount") &&
                  Resolve(lcms.NamedColorInfo, "cmsNamedColorInfo");
  if (!ok) {
    debuglog(" Error loading symbol from color matching library");
    UnloadLcms();
    return false;
  }
  // Little CMS reports its errors by nil results; the text goes to the log.
  lcms.SetLogErrorHandler([](void*, uint32_t, const char* text) {
    debuglog(std::string(" Little CMS: ") + (text ? text : ""));
  });
  return true;
}

void UnloadLcms() {
  tmodule module = lcms.module;
  lcms = tlcmsapi{};
  if (module) FreeModule(module);
}

void WaitForColorTransforms() {
  if (transformsready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(transformlock);
  if (transformmaker.thread.joinable()) transformmaker.thread.join();
  transformsready.store(true, std::memory_order_release);
}

bool ColorTransformsReady() {
  return transformsready.load(std::memory_order_acquire) ||
         transformsmade.load(std::memory_order_acquire);
}

namespace {

// The start-up's colour management made ahead on a worker, its log lines
// held; joined by the next InitColorManagement or DoneColorManagement, or
// at exit.
struct tprepared {
  taheadwork work;
  std::string firstfolder, secondfolder;
  bool loaded = false;
};
tprepared prepared;

// DoneColorManagement without waiting for the worker (which calls it).
void CloseColorManagement() {
  WaitForColorTransforms();
  colormanagementavailable = false;
  FreeRegistry();
  if (lcms.module) {
    if (labtorgbtransform) lcms.DeleteTransform(labtorgbtransform);
    if (rgbtolabtransform) lcms.DeleteTransform(rgbtolabtransform);
    if (swatchlabtorgb) lcms.DeleteTransform(swatchlabtorgb);
    if (swatchlabprofile) lcms.CloseProfile(swatchlabprofile);
    if (swatchsrgbprofile) lcms.CloseProfile(swatchsrgbprofile);
    if (labprofile) lcms.CloseProfile(labprofile);
    if (srgbprofile) lcms.CloseProfile(srgbprofile);
  }
  FreeSwatchSet(aheadswatches);
  labtorgbtransform = rgbtolabtransform = labprofile = srgbprofile = nullptr;
  swatchlabtorgb = swatchlabprofile = swatchsrgbprofile = nullptr;
  UnloadLcms();
}

// What InitColorManagement does after its first line; false when the
// library is missing.
bool StartColorManagement(const std::string& firstfolder, const std::string& secondfolder) {
  CloseColorManagement();
  if (!LoadLcms()) {
    debuglog(" Error loading color matching engine");
    return false;
  }
  BuildRegistry(firstfolder, secondfolder);
  labprofile = lcms.CreateLab2Profile(nullptr);  // D50, no white point given
  srgbprofile = lcms.Create_sRGBProfile();
  if (!labprofile || !srgbprofile) {
    debuglog(" Error creating the built-in colour transforms");
    return true;
  }
  colormanagementavailable = true;
  transformsmade.store(false, std::memory_order_release);
  transformsready.store(false, std::memory_order_release);
  swatchesmade.store(false, std::memory_order_release);
  transformmaker.thread = std::thread(MakeTransforms);
  return true;
}

}  // namespace

void DoneColorManagement() {
  // Work made ahead and not taken: its lines go with it.
  WaitAheadWork(prepared.work);
  prepared.work.lines.clear();
  CloseColorManagement();
}

void PrepareColorManagement(const std::string& firstfolder, const std::string& secondfolder) {
  if (prepared.work.worker.joinable()) return;
  prepared.firstfolder = firstfolder;
  prepared.secondfolder = secondfolder;
  BeginAheadWork(prepared.work, [] {
    prepared.loaded = StartColorManagement(prepared.firstfolder, prepared.secondfolder);
  });
}

void InitColorManagement(const std::string& firstfolder, const std::string& secondfolder,
                         int32_t& enabled) {
  debuglog("InitColorManagement...");
  if (WaitAheadWork(prepared.work)) {
    const bool same = prepared.firstfolder == firstfolder && prepared.secondfolder == secondfolder;
    std::vector<std::string> lines;
    lines.swap(prepared.work.lines);
    if (same) {
      debuglog(lines);
      if (!prepared.loaded) enabled = 0;
      return;
    }
  }
  if (!StartColorManagement(firstfolder, secondfolder)) enabled = 0;
}

void InitColorManagement() {
  int32_t enabled = 1;
  InitColorManagement(programfolder + "/System", DataFolderName(), enabled);
}

void CreateSwatchTransforms() {
  debuglog("CreateSwatchTransforms");
  if (!colormanagementavailable || !lcms.module) return;
  // What the maker made ahead serves once it is made, as a whole set:
  // a transform goes with the profiles it was made from. Without it the
  // set is made here; the steps and their lines are the same.
  tswatchset ahead;
  if (swatchesmade.load(std::memory_order_acquire) && !swatchlabprofile && !swatchsrgbprofile &&
      !swatchlabtorgb)
    std::swap(ahead, aheadswatches);
  if (!swatchlabprofile) {
    debuglog(" Creating Swatch Lab profile...");
    swatchlabprofile = ahead.labprofile ? ahead.labprofile : lcms.CreateLab2Profile(nullptr);
  }
  if (!swatchsrgbprofile) {
    debuglog(" Creating Swatch sRGB profile...");
    swatchsrgbprofile = ahead.srgbprofile ? ahead.srgbprofile : lcms.Create_sRGBProfile();
  }
  if (!swatchlabtorgb && swatchlabprofile && swatchsrgbprofile) {
    debuglog(" Creating Swatch sRGB double transform...");
    swatchlabtorgb =
        ahead.labtorgb ? ahead.labtorgb
                       : lcms.CreateTransform(swatchlabprofile, lcmsformatlabdbl, swatchsrgbprofile,
                                              lcmsformatrgbdbl, lcmsintentrelative, 0);
  }
}

bool SwatchLabToRgb(const double lab[3], double rgb[3]) {
  if (!swatchlabtorgb) return false;
  lcms.DoTransform(swatchlabtorgb, lab, rgb, 1);
  return true;
}

bool RgbToLabPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t& l, uint8_t& a, uint8_t& bb) {
  WaitForColorTransforms();
  if (!rgbtolabtransform) return false;
  const uint8_t in[3] = {r, g, b};
  uint8_t out[3];
  lcms.DoTransform(rgbtolabtransform, in, out, 1);
  l = out[0];
  a = out[1];
  bb = out[2];
  return true;
}

bool LabToRgbPixel(uint8_t l, uint8_t a, uint8_t b, uint8_t& r, uint8_t& g, uint8_t& bb) {
  WaitForColorTransforms();
  if (!labtorgbtransform) return false;
  const uint8_t in[3] = {l, a, b};
  uint8_t out[3];
  lcms.DoTransform(labtorgbtransform, in, out, 1);
  r = out[0];
  g = out[1];
  bb = out[2];
  return true;
}

}  // namespace tobra
