#include "plugins/colourpolicy.h"

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

int32_t mgmtchoice = 2, mgmtcustom = 1, mgmtconvert = 0;
uint32_t mgmtwantedspace = 0;
int32_t mgmtwindow = 0;

namespace {

constexpr const char* r_colourpolicy_s1 =
    "There was an error while enabling color management for this image. Some of the;requested "
    "color profiles may be missing, please check color management settings...";
constexpr const char* r_colourpolicy_s2 =
    "You have to choose how to handle colors in this image as indicated by color management "
    "policy or this file does not support embedded profiles and it is unsure how to handle "
    "colors.";
constexpr const char* r_colourpolicy_s3 =
    "Device returned image in color space other than expected in color management setup. As it "
    "is unsure how to handle colors, please select how do you want to proceed now.";

// The working space of each pixel layout, indexed like pixellayouts: the
// configured profile name and its policy (HDR, not managed, RGB's).
struct tworkingspace {
  const std::string* profile;
  const int32_t* policy;
};
const tworkingspace workingspaces[pixellayoutcount] = {
    {&WorkingRGB, &WorkingRGBpolicy},   {&WorkingLab, &WorkingLabpolicy},
    {&WorkingCMYK, &WorkingCMYKpolicy}, {&WorkingGray, &WorkingGraypolicy},
    {&WorkingRGB, &WorkingRGBpolicy},   {&WorkingLab, &WorkingLabpolicy},
    {&WorkingCMYK, &WorkingCMYKpolicy}, {&WorkingGray, &WorkingGraypolicy},
    {&WorkingRGB, &WorkingRGBpolicy},
};

// The table row of an image: a mode outside the table counts as RGB.
int32_t LayoutOf(int32_t colormode, int32_t channelsize) {
  const int32_t i = PixelLayoutIndex(colormode, channelsize);
  return i >= 0 ? i : PixelLayoutIndex(colormodergb, channelsize);
}

// The entries of the library beyond the adapter's that profiles from files
// need, resolved from the loaded library; again after the library was
// loaded anew (its entries move).
struct tprofileapi {
  decltype(tlcmsapi::module) module = nullptr;
  decltype(&cmsOpenProfileFromMem) OpenProfileFromMem = nullptr;
  decltype(&cmsOpenProfileFromFile) OpenProfileFromFile = nullptr;
  decltype(&cmsGetColorSpace) GetColorSpace = nullptr;
  decltype(&cmsGetProfileInfoASCII) GetProfileInfoASCII = nullptr;
  decltype(&cmsCreateProofingTransform) CreateProofingTransform = nullptr;
  decltype(&cmsSetAlarmCodes) SetAlarmCodes = nullptr;
};
tprofileapi api;

template <class F>
void Resolve(F& entry, const char* name) {
  entry = reinterpret_cast<F>(GetModuleSymbol(lcms.module, name));
}

bool ProfileApi() {
  if (!lcms.module) return false;
  if (api.module != lcms.module) {
    Resolve(api.OpenProfileFromMem, "cmsOpenProfileFromMem");
    Resolve(api.OpenProfileFromFile, "cmsOpenProfileFromFile");
    Resolve(api.GetColorSpace, "cmsGetColorSpace");
    Resolve(api.GetProfileInfoASCII, "cmsGetProfileInfoASCII");
    Resolve(api.CreateProofingTransform, "cmsCreateProofingTransform");
    Resolve(api.SetAlarmCodes, "cmsSetAlarmCodes");
    api.module = lcms.module;
  }
  return api.OpenProfileFromMem && api.GetColorSpace && api.GetProfileInfoASCII;
}

std::vector<tprofileentry> registry;

std::string ProductName(void* profile) {
  if (!ProfileApi()) return std::string();
  char text[256] = {0};
  api.GetProfileInfoASCII(static_cast<cmsHPROFILE>(profile), cmsInfoDescription, "en", "US", text,
                          sizeof text);
  return text;
}

// The working profiles the build makes (resources/profilegen) for the
// names the shipped configuration gives beyond the library's own.
constexpr const char* shippedprofiles[] = {"sGray.icc", "ISO Coated.icc"};

// The built-in profiles under the names the working spaces ship with, then
// the program's own profile files under their descriptions.
void RegisterBuiltIns() {
  if (!registry.empty() || !lcms.module) return;
  if (lcms.Create_sRGBProfile)
    if (void* p = lcms.Create_sRGBProfile())
      registry.push_back({"sRGB IEC61966-2.1", iccspacergb, p});
  if (lcms.CreateLab2Profile)
    if (void* p = lcms.CreateLab2Profile(nullptr))
      registry.push_back({"Tobra CIE Lab", iccspacelab, p});
  if (!ProfileApi() || !api.OpenProfileFromFile) return;
  for (const char* file : shippedprofiles) {
    const std::string path = programfolder + "/Profiles/" + file;
    void* p = api.OpenProfileFromFile(path.c_str(), "r");
    if (!p) {
      debuglog("Image_Mgmt: no profile " + path);
      continue;
    }
    registry.push_back({ProductName(p), uint32_t(api.GetColorSpace(p)), p});
  }
}

void CloseTransform(void*& transform) {
  if (transform && lcms.DeleteTransform) lcms.DeleteTransform(transform);
  transform = nullptr;
}

std::string ModeName(int32_t mode) { return pixellayouts[LayoutOf(mode, 1)].modename; }

void SetProfileName(timage& img, const std::string& name) {
  if (!img.profilename) MemAlloc(img.profilename, 256);
  SetRecordName(img.profilename, 256, name);
}

void AskLoop(int32_t image, int32_t reason);

}  // namespace

void (*mgmtaskhook)(int32_t image, int32_t reason) = AskLoop;

uint32_t ImagePixelFormat(int32_t colormode, int32_t channelsize) {
  // A layout without a word of its own (HDR) gets RGB's of its channel size.
  const uint32_t word = pixellayouts[LayoutOf(colormode, channelsize)].lcmsformat;
  return word ? word : pixellayouts[LayoutOf(colormodergb, channelsize)].lcmsformat;
}

int32_t ProfileCount() {
  RegisterBuiltIns();
  return int32_t(registry.size());
}

const tprofileentry* ProfileEntry(int32_t n) {
  RegisterBuiltIns();
  return n >= 1 && n <= int32_t(registry.size()) ? &registry[size_t(n - 1)] : nullptr;
}

int32_t SearchProfile(const std::string& description) {
  RegisterBuiltIns();
  for (size_t i = 0; i < registry.size(); ++i)
    if (registry[i].description == description) return int32_t(i + 1);
  return 0;
}

void FreeProfiles() {
  for (tprofileentry& e : registry)
    if (e.handle && lcms.CloseProfile) lcms.CloseProfile(e.handle);
  registry.clear();
}

std::string ProfileNameOfSpace(int32_t n) {
  int32_t k = 0;
  for (int32_t i = 1; i <= ProfileCount(); ++i)
    if (ProfileEntry(i)->space == mgmtwantedspace && ++k == n) return ProfileEntry(i)->description;
  return std::string();
}

namespace {

// What the policy and the user's answer decided for an image.
struct tdecision {
  std::string working;  // the colour mode's working profile
  std::string profile;  // the profile to assign
  bool manage = true, useembedded = false;
};

constexpr int32_t namedpolicy = -1;

// The working space of the image's mode, the policy (a given name takes
// precedence), and the question where the policy leaves it open.
tdecision DecideProfile(int32_t image, const std::string& name, int32_t ask) {
  const timage& img = images[image];
  mgmtchoice = 2;
  mgmtconvert = 0;
  tdecision d;
  const int32_t layout = LayoutOf(img.colormode, img.channelsize);
  mgmtwantedspace = pixellayouts[layout].colourspace;
  d.working = *workingspaces[layout].profile;
  int32_t policy = *workingspaces[layout].policy;
  d.profile = d.working;
  if (!name.empty()) {
    d.profile = name;
    policy = namedpolicy;
  }
  const bool embedded = img.embeddedprofile && img.embeddedsize > 0;
  const bool assigned = img.profilename && img.profilename[0];
  bool asked = false;
  int32_t reason = 1;
  if (ask == 1) {
    switch (policy) {
      case 1: d.manage = false; break;
      case 2:
        if (embedded || assigned) d.useembedded = true;
        else asked = true;
        break;
      case 4: asked = true; break;
      case 5:
        if (embedded) d.useembedded = true, mgmtconvert = 1;
        else asked = true;
        break;
      case namedpolicy:
        if (const int32_t k = SearchProfile(d.profile);
            k && ProfileEntry(k)->space != mgmtwantedspace) {
          mgmtchoice = 4;
          reason = 2;
          asked = true;
        }
        break;
      default: break;
    }
  }
  if (!asked) return d;
  mgmtaskhook(image, reason);
  switch (mgmtchoice) {
    case 1: d.manage = false; break;
    case 2:
      if (reason == 2) d.profile = d.working;
      break;
    case 3: d.useembedded = true; break;
    case 4: d.profile = ProfileNameOfSpace(mgmtcustom); break;
    default: break;
  }
  return d;
}

void LogDecision(const timage& img, const std::string& profile) {
  debuglog(" Color: " + ModeName(img.colormode));
  debuglog(" Profile: " + profile);
  if (img.embeddedprofile && img.embeddedsize > 0)
    debuglog(" Embedded profile: " + IntToText(img.embeddedsize) + " bytes");
  debuglog(" Channels: " + IntToText(img.channels) + ", ChannelSize: " +
           IntToText(img.channelsize) + ", PixelSize: " + IntToText(img.pixelsize));
}

// The registry entry of the image's profile, 0 when there is none: the
// embedded data (registered under "Embedded" and its product name), the
// assigned name, or the decided profile. profile becomes the name used.
int32_t ImageProfile(const timage& img, bool useembedded, std::string& profile) {
  const bool embedded = img.embeddedprofile && img.embeddedsize > 0;
  if (useembedded && embedded) {
    void* p = ProfileApi()
                  ? api.OpenProfileFromMem(img.embeddedprofile, cmsUInt32Number(img.embeddedsize))
                  : nullptr;
    if (!p) return 0;
    const std::string described = "Embedded " + ProductName(p);
    int32_t k = SearchProfile(described);
    if (k == 0) {
      registry.push_back({described, uint32_t(api.GetColorSpace(p)), p});
      k = int32_t(registry.size());
    } else if (lcms.CloseProfile) {
      lcms.CloseProfile(p);
    }
    profile = described;
    return k;
  }
  if (useembedded) {
    const int32_t k = SearchProfile(img.profilename);
    if (k) profile = img.profilename;
    return k;
  }
  return SearchProfile(profile);
}

// The soft-proofing transform against the printer or separations profile;
// false when a profile or the transform is missing.
bool ProofTransform(timage& img, int32_t imageprofile, int32_t monitor, int32_t intent) {
  const uint32_t format = ImagePixelFormat(img.colormode, img.channelsize);
  const int32_t proof = SearchProfile(ColorProofing == 1 ? WorkingPrinter : WorkingSeparations);
  void* t = nullptr;
  if (proof && ProfileApi() && api.CreateProofingTransform) {
    if (api.SetAlarmCodes) {
      cmsUInt16Number alarm[cmsMAXCHANNELS] = {0};
      for (int i = 0; i < 3; ++i) alarm[i] = cmsUInt16Number(GamutWarningColor[i] * 257);
      api.SetAlarmCodes(alarm);
    }
    cmsUInt32Number flags = 0;
    if (GamutWarning) flags |= 0x1000;
    if (ProofHighres) flags |= 0x400;
    if (ProofSoft) flags |= 0x4000;
    t = api.CreateProofingTransform(ProfileEntry(imageprofile)->handle, format,
                                    ProfileEntry(monitor)->handle, monitorpixelformat,
                                    ProfileEntry(proof)->handle, cmsUInt32Number(intent),
                                    cmsUInt32Number(std::max(0, ProofIntent - 1)), flags);
  }
  if (!t) return false;
  img.cmsmode = cmsproof;
  img.prooftransform = t;
  if (!img.profilename2) MemAlloc(img.profilename2, 256);
  SetRecordName(img.profilename2, 256, ProfileEntry(proof)->description);
  return true;
}

// The transform that shows the image on the monitor; false without one.
bool DisplayTransform(timage& img, int32_t imageprofile, int32_t monitor, int32_t intent) {
  const uint32_t format = ImagePixelFormat(img.colormode, img.channelsize);
  void* t = lcms.CreateTransform ? lcms.CreateTransform(ProfileEntry(imageprofile)->handle, format,
                                                        ProfileEntry(monitor)->handle,
                                                        monitorpixelformat, uint32_t(intent), 0)
                                 : nullptr;
  if (!t) return false;
  img.cmsmode = imageprofile == monitor ? cmssame : cmsdisplay;
  img.displaytransform = t;
  return true;
}

}  // namespace

void customprofile(int32_t image, const std::string& name, int32_t ask) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  debuglog("");
  debuglog("Image_Mgmt: Assign profile");
  debuglog("Image_Mgmt: profiles:" + IntToText(ProfileCount()) +
           ", manage:" + BoolToText(ColorManagement));
  if (img.colormode == colormodehdr) {
    debuglog("Color management for HDR not yet supported");
    return;
  }
  CloseTransform(img.prooftransform);
  CloseTransform(img.displaytransform);
  img.cmsmode = cmsoff;
  if (!ColorManagement) return;
  tdecision d = DecideProfile(image, name, ask);
  LogDecision(img, d.profile);
  if (!d.manage) return;
  const int32_t imageprofile = ImageProfile(img, d.useembedded, d.profile);
  const int32_t monitor = SearchProfile(WorkingMonitor);
  bool error = imageprofile == 0 || monitor == 0;
  const int32_t intent = std::max(0, ColorManagementIntent - 1);
  if (!error) {
    error = ColorProofing == 1 || ColorProofing == 2
                ? !ProofTransform(img, imageprofile, monitor, intent)
                : !DisplayTransform(img, imageprofile, monitor, intent);
  }
  SetProfileName(img, d.profile);
  if (error) message(r_colourpolicy_s1);
}

void ColourPolicyInit() {
  closetransformhook = CloseTransform;
  customprofilehook = [](int32_t image, char* profile, int32_t flags) {
    customprofile(image, profile ? std::string(profile) : std::string(), flags);
  };
}

void SetImageProfile(int32_t image, const std::string& name) { customprofile(image, name, 1); }

void ReassignImageProfile(int32_t image) {
  SetImageProfile(image, std::string());
  InvalidateImage(image);
  waitwhilerender(image);
}

void ImageProfileCommand718(int32_t) {}
void ImageProfileCommand719(int32_t) {}

void image_mgmt_ask(int32_t image, int32_t reason) { mgmtaskhook(image, reason); }

std::string EmbeddedChoiceCaption(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return std::string();
  const timage& img = images[image];
  if (!img.embeddedprofile || img.embeddedsize <= 0) return std::string();
  std::string product;
  if (ProfileApi())
    if (void* p = api.OpenProfileFromMem(img.embeddedprofile, cmsUInt32Number(img.embeddedsize))) {
      product = ProductName(p);
      if (lcms.CloseProfile) lcms.CloseProfile(p);
    }
  if (!product.empty()) return "Use embedded " + product;
  return "unknown profile (" + IntToText(img.embeddedsize) + " bytes)";
}

namespace {

tmenu* profilemenu = nullptr;
std::string workingcaption, embeddedcaption;

void CloseAsk() { CloseWindow(mgmtwindow); }

void AskLoop(int32_t image, int32_t reason) {
  const timage& img = images[image];
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(400, 240, x1, y1, x2, y2);
  mgmtwindow = OpenWindow(x1, y1, x2, y2, "Color management", wfmodal);
  if (mgmtwindow == 0) return;
  windows[mgmtwindow].closeproc = CloseAsk;
  const int32_t layout = LayoutOf(img.colormode, img.channelsize);
  const std::string& working = *workingspaces[layout].profile;
  workingcaption = "Assign working " + ModeName(img.colormode) + ":";
  NewMenu();
  int32_t spaces = 0;
  for (int32_t i = 1; i <= ProfileCount(); ++i)
    if (ProfileEntry(i)->space == mgmtwantedspace) {
      AddMenuItem(ProfileEntry(i)->description, 0);
      ++spaces;
    }
  if (spaces == 0) AddMenuItem("none", controldisabled);
  profilemenu = CurrentMenu();
  BeginControls();
  if (interfaceimages[imagequestion])
    AddImage(8, 8, interfaceimages[imagequestion], int32_t(interfacekeycolor), 0);
  AddTextBlock(45, 10, -10, -10, reason == 2 ? r_colourpolicy_s3 : r_colourpolicy_s2, 0, 0);
  AddGroupFrame(50, 70, -18, -30, "How do you want to proceed ?");
  AddRadioButton(70, 90, "Leave as is (do not manage colors)", 1, &mgmtchoice, 0);
  AddRadioButton(70, 110, workingcaption, 2, &mgmtchoice, 0);
  AddLabel(250, 110, working, 0, 0);
  if (img.embeddedprofile && img.embeddedsize > 0) {
    embeddedcaption = EmbeddedChoiceCaption(image);
    AddRadioButton(70, 130, embeddedcaption, 3, &mgmtchoice, 0);
    mgmtchoice = 3;
  } else {
    AddRadioButton(70, 130, "There is no embedded profile in this image", 3, &mgmtchoice,
                   controldisabled);
  }
  AddRadioButton(70, 150, "Assign custom:", 4, &mgmtchoice, spaces ? 0 : controldisabled);
  AddOptionList(180, 146, -28, 163, profilemenu, &mgmtcustom);
  AddCheckBox(180, 167, &mgmtconvert, "and convert to working space", 0);
  AddProcButton(-78, -21, -18, -4, "OK", CloseAsk, 0);
  EndControls(mgmtwindow);
  RestoreWindow(mgmtwindow);
  DrawWindow(mgmtwindow);
  const int32_t window = mgmtwindow;
  debuglog("Prompt: Color management");
  RunModalLoop(
      window, [](int32_t, int32_t&, void*) { return mgmtwindow == 0; },
      [](int32_t, int32_t key, int32_t&, void*) {
        if (key != 13 && key != 271) return false;
        CloseAsk();
        return true;
      },
      nullptr);
  // Ended by a quit request, unanswered: the image is left as it is.
  if (quitrequested != 0) {
    mgmtchoice = 1;
    mgmtconvert = 0;
  }
  if (mgmtwindow) CloseAsk();
  FreeMenu(profilemenu);
}

}  // namespace

}  // namespace tobra
