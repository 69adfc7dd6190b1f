#include "plugins/colourpolicy.h"

#include <lcms2.h>

#include <algorithm>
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

std::string ProductName(void* profile) { return ProfileDescription(profile); }

// The product name of the image's embedded profile; empty when it has none
// or the bytes do not open as a profile.
std::string EmbeddedProductName(const timage& img) {
  if (!img.embeddedprofile || img.embeddedsize <= 0 || !lcms.OpenProfileFromMem ||
      img.embeddedsize > maxprofilebytes)
    return std::string();
  void* p = lcms.OpenProfileFromMem(img.embeddedprofile, uint32_t(img.embeddedsize));
  if (!p) return std::string();
  const std::string product = ProductName(p);
  lcms.CloseProfile(p);
  return product;
}

// Gives back what the image's last set-up took from the engine.
void ReleaseImageProfiles(timage& img) {
  CloseTransform(img.prooftransform);
  CloseTransform(img.displaytransform);
  for (int32_t k = img.profilecount; k >= 1 && img.profiles; --k) CloseProfile(img.profiles[k - 1]);
  MemFree(img.profiles);
  img.profilecount = 0;
}

// Opens a registry entry for the image; the image closes it when it goes.
void* KeepProfile(timage& img, int32_t index) {
  void* p = OpenProfile(index);
  if (!p) return nullptr;
  void** grown = nullptr;
  MemAlloc(grown, int64_t(img.profilecount + 1) * int64_t(sizeof(void*)));
  if (!grown) {
    CloseProfile(p);
    return nullptr;
  }
  for (int32_t k = 0; k < img.profilecount; ++k) grown[k] = img.profiles[k];
  grown[img.profilecount] = p;
  MemFree(img.profiles);
  img.profiles = grown;
  ++img.profilecount;
  return p;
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
  // CMYK pixels carry their padding as extra channels, so that a row is
  // read pixel by pixel: four inks and four extra bytes (words).
  const int32_t layout = LayoutOf(colormode, channelsize);
  if (layout == layoutcmyk8) return 0x60221;
  if (layout == layoutcmyk16) return 0x60222;
  // A layout without a word of its own (HDR) gets RGB's of its channel size.
  const uint32_t word = pixellayouts[layout].lcmsformat;
  return word ? word : pixellayouts[LayoutOf(colormodergb, channelsize)].lcmsformat;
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
  // The name the image's own bytes were registered under when it was saved
  // (the native format keeps both): those bytes, as no search finds that
  // name in another run.
  if (const std::string product = !name.empty() && embedded ? EmbeddedProductName(img) : "";
      !product.empty() && name == "Embedded " + product) {
    d.useembedded = true;
    return d;
  }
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
    void* p = lcms.OpenProfileFromMem && img.embeddedsize <= maxprofilebytes
                  ? lcms.OpenProfileFromMem(img.embeddedprofile, uint32_t(img.embeddedsize))
                  : nullptr;
    if (!p) return 0;
    const std::string described = "Embedded " + ProductName(p);
    const bool registered =
        EmbeddedProfileRegister(described, img.embeddedprofile, img.embeddedsize,
                                lcms.GetColorSpace(p), lcms.GetDeviceClass(p));
    lcms.CloseProfile(p);
    if (!registered) return 0;
    profile = described;
    return SearchProfile(described);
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
bool ProofTransform(timage& img, void* input, void* monitor, int32_t intent) {
  const uint32_t format = ImagePixelFormat(img.colormode, img.channelsize);
  const int32_t proof = SearchProfile(ColorProofing == 1 ? WorkingPrinter : WorkingSeparations);
  void* proofing = proof ? KeepProfile(img, proof) : nullptr;
  if (!proofing) return false;
  uint16_t alarm[cmsMAXCHANNELS] = {0};
  for (int i = 0; i < 3; ++i)
    alarm[i] = uint16_t(std::clamp(GamutWarningColor[i], int32_t(0), int32_t(255)) * 257);
  lcms.SetAlarmCodes(alarm);
  uint32_t flags = 0;
  if (GamutWarning) flags |= lcmsflaggamutcheck;
  if (ProofHighres) flags |= lcmsflaghighres;
  if (ProofSoft) flags |= lcmsflagsoftproofing;
  void* t = NewProofTransform(input, format, monitor, monitorpixelformat, proofing, intent,
                              std::clamp(ProofIntent - 1, int32_t(0), int32_t(3)), flags);
  if (!t) return false;
  img.cmsmode = cmsproof;
  img.prooftransform = t;
  if (!img.profilename2) MemAlloc(img.profilename2, 256);
  SetRecordName(img.profilename2, 256, ProfileEntry(proof)->description);
  return true;
}

// The transform that shows the image on the monitor; false without one.
bool DisplayTransform(timage& img, void* input, void* monitor, bool same, int32_t intent) {
  const uint32_t format = ImagePixelFormat(img.colormode, img.channelsize);
  void* t = NewTransform(input, format, monitor, monitorpixelformat, intent, 0);
  if (!t) return false;
  img.cmsmode = same ? cmssame : cmsdisplay;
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
  ReleaseImageProfiles(img);
  img.cmsmode = cmsoff;
  if (!ColorManagement || !colormanagementavailable) return;
  tdecision d = DecideProfile(image, name, ask);
  LogDecision(img, d.profile);
  if (!d.manage) return;
  const int32_t imageprofile = ImageProfile(img, d.useembedded, d.profile);
  const int32_t monitor = SearchProfile(WorkingMonitor);
  void* input = imageprofile ? KeepProfile(img, imageprofile) : nullptr;
  void* output = input && monitor ? KeepProfile(img, monitor) : nullptr;
  bool error = input == nullptr || output == nullptr;
  const int32_t intent = std::clamp(ColorManagementIntent - 1, int32_t(0), int32_t(3));
  if (!error) {
    error = ColorProofing == 1 || ColorProofing == 2
                ? !ProofTransform(img, input, output, intent)
                : !DisplayTransform(img, input, output, imageprofile == monitor, intent);
  }
  SetProfileName(img, d.profile);
  if (error) message(r_colourpolicy_s1);
}

void ColourPolicyInit() {
  closetransformhook = CloseTransform;
  closeprofilehook = CloseProfile;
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
  const std::string product = EmbeddedProductName(img);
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
        // Escape, having no Cancel to stand for, leaves the image as it is,
        // as an unanswered question does.
        if (key == SDLK_ESCAPE) {
          mgmtchoice = 1;
          mgmtconvert = 0;
        } else if (key != SDLK_RETURN && key != SDLK_KP_ENTER) {
          return false;
        }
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
