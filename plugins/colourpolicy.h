// colourpolicy: which ICC profile describes an image that comes in, and the
// transforms that show it on the monitor. The working-space policy of the
// image's colour mode, the profile the file carried and, where those leave
// it open, the user's answer in the "Color management" question decide.
#pragma once
#include <cstdint>
#include <string>

#include "helpers/lcms_adapter.h"

namespace tobra {

// Little CMS pixel-format words of the image side, by colour mode 1..4
// and channel size 1 or 2, each with its transparency byte; the monitor
// side is always 8-bit blue, green, red and one extra byte.
uint32_t ImagePixelFormat(int32_t colormode, int32_t channelsize);
inline constexpr uint32_t monitorpixelformat = 0x44499;

// Assigns a profile: a non-empty name takes precedence over the policy;
// ask 0 suppresses every question.
void customprofile(int32_t image, const std::string& name, int32_t ask);
void SetImageProfile(int32_t image, const std::string& name);
// Image menu: the policy again, then the image is shown anew.
void ReassignImageProfile(int32_t image);
// The modal question; reason 1 policy, 2 device. Answers through the
// dialog state below.
void image_mgmt_ask(int32_t image, int32_t reason);
// The question's caption of the embedded choice: "Use embedded" and the
// embedded profile's product name, "unknown profile (n bytes)" when it has
// none or cannot be read; empty without embedded data.
std::string EmbeddedChoiceCaption(int32_t image);
// Description of the n-th registered profile of the wanted colour space.
std::string ProfileNameOfSpace(int32_t n);

// Dialog state: choice 1 leave, 2 assign working, 3 embedded, 4 custom.
extern int32_t mgmtchoice, mgmtcustom, mgmtconvert;
extern uint32_t mgmtwantedspace;
extern int32_t mgmtwindow;
// The question's own loop; tests replace it with an answer of their own.
extern void (*mgmtaskhook)(int32_t image, int32_t reason);

// Unit start-up: the image model releases its transforms and profiles
// through the colour engine, and undo puts a profile back through
// customprofile.
void ColourPolicyInit();

// The two Image menu commands next to profile re-assignment (nothing yet).
void ImageProfileCommand718(int32_t image);
void ImageProfileCommand719(int32_t image);

}  // namespace tobra
