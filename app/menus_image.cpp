/*
 * Describes the Image drop-down as data: a row table gives the items their caption, shortcut,
 * hint, condition and command, and one list function fills the submenu whose items depend on the
 * export formats present. Captions that show a state are built by small functions that read the
 * active image when called, so the marks follow the document without being stored. A chosen row
 * leads by its command name to the command table, where ImageMenuInit enters the few operations
 * kept here; the rest have to be registered by other units.
 */
#include "app/menus_image.h"

#include <iterator>
#include <string>

#include "app/program.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "toolkit/menus.h"

namespace tobra {

// The texture-mode switch of Edit mode (nothing reads it yet).
int32_t TextureMode = 0;

namespace {

// Gives the active image, or null when activeimage is 0, out of range or names a slot that is not
// in use. The caption functions below treat null as "no mark", so they can run with no document
// open. Slots count from 1 to maximages.
const timage* ActiveImg() {
  // The range is tested before the slot is read: the && chain stops at the first failure, so
  // images is not indexed with 0 or with a number above maximages.
  return activeimage >= 1 && activeimage <= maximages && images[activeimage].inuse
             ? &images[activeimage]
             : nullptr;
}

// A checked item shows its mark before the caption, as the table has no
// check column.
std::string Marked(bool on, const char* caption) {
  // The mark is put on after the translation, so the plain caption remains the key for the message
  // lookup. With on false the result is the translated caption alone.
  return std::string(on ? "\xE2\x80\xA2 " : "") + std::string(TranslateMessage(caption));
}

// The caption slot of a row takes a plain function without arguments, so the colour mode is a
// template argument and each mode row names its own instantiation.
template <int32_t mode>
std::string ModeCaption() {
  // The array is indexed by the colormode constants themselves, so its order has to follow their
  // values; entry 0 is only a filler. A new mode needs an entry here before a row can use it, or
  // the index would run past the end.
  static constexpr const char* captions[] = {"",           "RGB Color", "CIE Lab Color",
                                             "CMYK Color", "Grayscale", "HDR Color"};
  // With colour management off, a Lab image leaves all five mode rows unmarked: the Lab row fails
  // the test of colormanagementavailable, and the other rows already fail the comparison with
  // colormode.
  const timage* img = ActiveImg();
  // Lab is never shown as the mode while colour management is off.
  const bool on =
      img && img->colormode == mode && (mode != colormodelab || colormanagementavailable);
  return Marked(on, captions[mode]);
}

// The size is the number of bytes in one channel value: 1 stands for 8 bits, 2 for 16 and 4 for
// 32. For an image with channelsize 2, DepthCaption<2> returns the marked caption while the rows
// for 1 and 4 stay plain.
template <int32_t size>
std::string DepthCaption() {
  // Index 3 is empty because no row asks for three bytes; it is there so that 4 can be used as an
  // index directly.
  static constexpr const char* captions[] = {"", "8 Bits per channel", "16 Bits per channel", "",
                                             "32 Bits per channel"};
  const timage* img = ActiveImg();
  return Marked(img && img->channelsize == size, captions[size]);
}

// Counts cmsmode 1 and 3 as managed. ProofCaption marks only 2, so the two rows are not marked
// together, and in mode 0 neither is.
std::string ManageCaption() {
  const timage* img = ActiveImg();
  return Marked(img && (img->cmsmode == 1 || img->cmsmode == 3), "Manage colors");
}
// The row that uses this caption has no command, so the mark only reports the proofing state; the
// row itself cannot change it.
std::string ProofCaption() {
  const timage* img = ActiveImg();
  return Marked(img && img->cmsmode == 2, "Proof colors");
}

// An image has a single edittarget, so at most one of the three Edit mode rows carries the mark.
// The order of the captions has to match the values of editpixels, editmask and editselection,
// which serve as the indexes.
template <int32_t target>
std::string TargetCaption() {
  static constexpr const char* captions[] = {"Image", "Mask", "Selection"};
  const timage* img = ActiveImg();
  return Marked(img && img->edittarget == target, captions[target]);
}
// TextureMode is one switch for the whole program and not a field of an image, so the mark is
// worked out without ActiveImg and shows with no document open too.
std::string TextureCaption() { return Marked(TextureMode != 0, "Texture mode"); }

// Serves both as the readiness test of the commands below and as the guard inside their handlers.
// It judges the number it is given and not activeimage, so a command run for another image is
// checked against that image.
bool HasImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Manage colors: state 0 when it was 1, else 1, shown again.
void ToggleManageColors(int32_t image) {
  // HasImage, the readiness test of this command, does not look at the display transform, so it is
  // tested here: an image without one is left unchanged.
  if (!HasImage(image) || !images[image].displaytransform) return;
  timage& img = images[image];
  // Every value other than 1 becomes 1. From proofing, which is 2, the first call therefore gives
  // 1 and the next one 0; the command does not lead back to 2.
  img.cmsmode = img.cmsmode == 1 ? 0 : 1;
  // The new mode is in place before the image is invalidated, so that the redraw works with it;
  // the wait comes last, once the redraw has been asked for.
  InvalidateImage(image);
  waitwhilerender(image);
}

// Turns SetEditTarget, which needs an image and a target, into a handler with the single argument
// a command takes. The target is fixed at compile time, which gives one handler for each of the
// three commands. A number that is not an open image is dropped silently.
template <int32_t target>
void TargetRow(int32_t image) {
  if (HasImage(image)) SetEditTarget(image, target);
}

// The names are the link to imagerows: a row's command string has to match one of them exactly.
// "SetEditTarget mask" is registered whole, with the word after the space, as a name of its own.
// The third field is the readiness test; ToggleTextureMode has none because its switch belongs to
// no image.
const tcommand imagemenucommands[] = {
    {"ToggleManageColors", ToggleManageColors, HasImage},
    {"SetEditTarget image", TargetRow<editpixels>, HasImage},
    {"SetEditTarget mask", TargetRow<editmask>, HasImage},
    {"SetEditTarget selection", TargetRow<editselection>, HasImage},
    {"ToggleTextureMode", [](int32_t) { TextureMode = TextureMode ? 0 : 1; }, nullptr},
};

// Items without an operation (the proofing items, Apply and remove, Convert
// to profile, the slice and map makers from layers and guides, Guidelines'
// Create from layer) are shown disabled: an enabled item that does nothing
// misleads.
const tmenurow imagerows[] = {
    {1, "Mode", sknone, nullptr, nullptr, mcalways, nullptr, 700},
    {2, "Adjust", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {3, "Edit mode", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {4, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {5, "Transform", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    {6, "Channels", sknone, nullptr, nullptr, mcalways, nullptr, 400},
    {7, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {8, "Image size", skaltctrl, "I", "Change image resolution.", mcimage, "image_size", 0},
    {9, "Canvas size", skaltctrl, "C", "Change canvas size without resizing image data.", mcimage,
     "image_size canvas", 0},
    {10, "Duplicate image", sknone, nullptr, "Create copy of this image.", mcimage,
     "DuplicateImage", 0},
    {11, "Crop image", sknone, nullptr, "Cut areas outside selection and create new image.",
     mcselection, "crop_image", 0},
    {12, "Auto crop image...", sknone, nullptr, "Automatically cut areas not needed in image.",
     mcimage, "crop_image_auto", 0},
    {13, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {14, "Histogram", sknone, nullptr, "View image colors histogram.", mcimage,
     "OpenHistogramWindow", 0},
    {15, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {16, "Guidelines", sknone, nullptr, nullptr, mcalways, nullptr, 1600},
    {17, "Slice", sknone, nullptr, nullptr, mcalways, nullptr, 1200},
    {18, "Image map", sknone, nullptr, nullptr, mcalways, nullptr, 1300},
    {19, "Optimize to...", sknone, nullptr, nullptr, mcalways, nullptr, 1400},
    {20, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {21, "Calculations", sknone, nullptr, "Apply arithmetics on layers or images.", mcimage,
     "image_calc", 0},
    {22, "Remove alpha", sknone, nullptr, "Remove alpha channel from background layer.", mcimage,
     "image_removealpha", 0},
    {23, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {24, "Information", sknone, nullptr, "Show information about image.", mcimage,
     "image_information", 0},
    {25, "Count unique colors", sknone, nullptr, nullptr, mcimage, "image_countcolors", 0},
    // Adjust
    {101, "Levels", skctrl, "L", "Adjust color levels in current image.", mcraster,
     "image_adjust_levels", 0},
    {102, "Color curves", skctrl, "M", "Adjust colors curves in current image.", mcraster,
     "image_adjust_curves", 0},
    {103, "Auto levels", sknone, nullptr, "Automatically expand color levels in current image.",
     mcraster, "image_adjust_autolevels", 0},
    {104, "Auto contrast", skaltshiftctrl, "L", "Automatically add contrast to image.", mcraster,
     "image_adjust_autocontrast", 0},
    {105, "Auto color balance", skshiftctrl, "L", "Automatically balance color components.",
     mcraster, "image_adjust_autobalance", 0},
    {106, "Variations", sknone, nullptr, "Choose another color variation for image.", mcraster,
     "image_variations", 0},
    {107, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {108, "Hue and saturation", skctrl, "U", "Adjust Hue,Saturation and Lightness in image.",
     mcraster, "image_adjust_hue", 0},
    {109, "Color balance", skctrl, "B", "Adjust RGB components balance.", mcrasterrgb,
     "image_adjust_balance", 0},
    {110, "Brightness and Contrast", sknone, nullptr, "Adjust brightness and contrast in image.",
     mcraster, "image_adjust_contrast", 0},
    {111, "Gamma correction", sknone, nullptr,
     "Adjust gamma for different monitor or printer device.", mcraster, "ShowGammaDialog", 0},
    {112, "Gamma conversion", sknone, nullptr, nullptr, mcalways, nullptr, 800},
    {113, "Tone colors", sknone, nullptr, nullptr, mcrasterrgb, "image_adjust_tonecolors", 0},
    {114, "Exposure...", sknone, nullptr, nullptr, mcraster, "image_adjust_exposure", 0},
    {115, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {116, "Desaturate", skshiftctrl, "U", "Desaturate image.", mcnotgrey, "image_adjust_desaturate",
     0},
    {117, "Invert", skctrl, "I", "Invert image ie. create negative.", mcnothdr,
     "image_adjust_invert", 0},
    {118, "Posterize", sknone, nullptr, "Reduce image levels.", mcraster, "image_adjust_posterize",
     0},
    {119, "Threshold", sknone, nullptr, "Convert image into bitmap.", mcraster,
     "image_adjust_threshold", 0},
    {120, "Replace color", sknone, nullptr, "Replace color with another one using fuzziness.",
     mcraster, "image_adjust_replace", 0},
    {121, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {122, "Channel mixer", sknone, nullptr, "Move or exchange channels, mask or selections.",
     mcraster, "image_adjust_channelmixer", 0},
    // Edit mode
    {201, "Image", sknone, nullptr, "Edit image content.", mcimage, "SetEditTarget image", 0,
     TargetCaption<editpixels>},
    {202, "Mask", sknone, nullptr, "Edit mask content.", mcmask, "SetEditTarget mask", 0,
     TargetCaption<editmask>},
    {203, "Selection", sknone, nullptr, "Edit selection content.", mcselection,
     "SetEditTarget selection", 0, TargetCaption<editselection>},
    {204, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {205, "Texture mode", sknone, nullptr, "Turn ON or OFF texture mode", mcalways,
     "ToggleTextureMode", 0, TextureCaption},
    // Transform
    {301, "Rotate to left", sknone, nullptr, "Rotate image to left by 90\xC2\xB0", mcimage,
     "image_rotate_left", 0},
    {302, "Rotate to right", sknone, nullptr, "Rotate image to right by 90\xC2\xB0", mcimage,
     "image_rotate_right", 0},
    {303, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {304, "Horizontal flip", sknone, nullptr, "Flip image horizontaly.", mcimage,
     "image_flip_horiz", 0},
    {305, "Vertical flip", sknone, nullptr, "Flip image verticaly.", mcimage, "image_flip_vert", 0},
    // Channels
    {401, "Split channels", sknone, nullptr, nullptr, mcalways, nullptr, 900},
    {402, "Combine...", sknone, nullptr, "Create new image from previously splited channels.",
     mcalways, "channel_combine", 0},
    {403, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {404, "Invert channel", sknone, nullptr, nullptr, mcalways, nullptr, 1000},
    // Mode
    {701, "Manage colors", sknone, nullptr, "Turns on/off color management for this image.",
     mcdisplay, "ToggleManageColors", 0, ManageCaption},
    {702, "Proof colors", sknone, nullptr, "Turns on/off color proofing for this image.", mcproof,
     nullptr, 0, ProofCaption},
    {703, "Proof printer", sknone, nullptr,
     "By this option turned on your desktop printer output will be simulated.", mcprofile, nullptr,
     0},
    {704, "Proof separations", sknone, nullptr,
     "By this option turned on your separations printer output will be simulated.", mcprofile,
     nullptr, 0},
    {705, "Proof custom...", sknone, nullptr,
     "You can simulate any output device by this option turned on.", mcprofile, nullptr, 0},
    {706, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {707, "Grayscale", sknone, nullptr, nullptr, mcimage, "colormgmt_convert gray", 0,
     ModeCaption<colormodegrey>},
    {708, "RGB Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert rgb", 0,
     ModeCaption<colormodergb>},
    {709, "CMYK Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert cmyk", 0,
     ModeCaption<colormodecmyk>},
    {710, "CIE Lab Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert lab", 0,
     ModeCaption<colormodelab>},
    {711, "HDR Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert hdr", 0,
     ModeCaption<colormodehdr>},
    {712, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {713, "8 Bits per channel", sknone, nullptr, nullptr, mcimage, "colormgmt_convert 8", 0,
     DepthCaption<1>},
    {714, "16 Bits per channel", sknone, nullptr, nullptr, mcimage, "colormgmt_convert 16", 0,
     DepthCaption<2>},
    {715, "32 Bits per channel", sknone, nullptr, nullptr, mchdr, "colormgmt_convert 32", 0,
     DepthCaption<4>},
    {716, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {717, "Assign profile...", sknone, nullptr,
     "Assign different color profile within current color space to the image without "
     "touching/converting the image.",
     mcnothdr, "ReassignImageProfile", 0},
    {718, "Apply and remove", sknone, nullptr,
     "Apply current working color profile to image and stop color management.", mcprofile, nullptr,
     0},
    {719, "Convert to profile...", sknone, nullptr,
     "Convert this image to another color profile within current color space.", mcprofile, nullptr,
     0},
    {720, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {721, "Color management settings", sknone, nullptr, nullptr, mcalways, "colormgmt_setup", 0},
    {722, "Proofing setup", sknone, nullptr, nullptr, mcalways, "proof_setup", 0},
    // Gamma conversion
    {801, "From Windows to Macintosh", sknone, nullptr, nullptr, mcraster, "ApplyGammaPreset 81",
     0},
    {802, "From Macintosh to Windows", sknone, nullptr, nullptr, mcraster, "ApplyGammaPreset 122",
     0},
    // Split channels
    {901, "Split to RGB", sknone, nullptr, "Split image into Red, Green and Blue channels.",
     mcimage, "channel_split 1", 0},
    {902, "Split to CMY", sknone, nullptr, "Split image into Cyan, Magenta and Yellow channels.",
     mcimage, "channel_split 2", 0},
    {903, "Split to CMYK", sknone, nullptr,
     "Split image into Cyan, Magenta, Yellow and Black channels.", mcimage, "channel_split 3", 0},
    {904, "Split to HSB", sknone, nullptr,
     "Split image into Hue, Saturation and Brightness channels.", mcimage, "channel_split 4", 0},
    // Invert channel
    {1001, "Invert Red", sknone, nullptr, nullptr, mcimage, "channel_invert 1", 0},
    {1002, "Invert Green", sknone, nullptr, nullptr, mcimage, "channel_invert 2", 0},
    {1003, "Invert Blue", sknone, nullptr, nullptr, mcimage, "channel_invert 3", 0},
    {1004, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1005, "Invert Alpha", sknone, nullptr, nullptr, mcimage, "channel_invert 4", 0},
    {1006, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1007, "Invert Hue", sknone, nullptr, nullptr, mcimage, "channel_invert 5", 0},
    {1008, "Invert Saturation", sknone, nullptr, nullptr, mcimage, "channel_invert 6", 0},
    {1009, "Invert Brightness", sknone, nullptr, nullptr, mcimage, "channel_invert 7", 0},
    {1010, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1011, "Invert Cyan", sknone, nullptr, nullptr, mcimage, "channel_invert 8", 0},
    {1012, "Invert Magenta", sknone, nullptr, nullptr, mcimage, "channel_invert 9", 0},
    {1013, "Invert Yellow", sknone, nullptr, nullptr, mcimage, "channel_invert 10", 0},
    {1014, "Invert Black", sknone, nullptr, nullptr, mcimage, "channel_invert 11", 0},
    // Slice
    {1201, "Create from layer", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {1202, "Create from guides", sknone, nullptr, nullptr, mcimage, "image_slice_fromguides", 0},
    {1203, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1204, "Divide slice", sknone, nullptr, nullptr, mccurrentslice, nullptr, 0},
    {1205, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1206, "Clear slices", sknone, nullptr, nullptr, mcslices, "image_slice_clear", 0},
    // Image map
    {1301, "Create from layer", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {1302, "Create from guides", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {1303, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1304, "Arrange map", sknone, nullptr, nullptr, mcalways, nullptr, 1500},
    {1305, "Delete map", sknone, nullptr, nullptr, mccurrentmap, "image_map_delete", 0},
    {1306, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1307, "Clear maps", sknone, nullptr, nullptr, mcmaps, "image_map_clear", 0},
    // Arrange map
    {1501, "To the front", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     8},
    {1502, "Move forward", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     9},
    {1503, "Move backward", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     10},
    {1504, "To the back", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     11},
    {1505, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1506, "Center", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr, 1},
    {1507, "Horizontal center", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0,
     nullptr, 2},
    {1508, "Vertical center", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0,
     nullptr, 3},
    {1509, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1510, "Align to top", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     6},
    {1511, "Align to left", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0, nullptr,
     4},
    {1512, "Align to right", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0,
     nullptr, 5},
    {1513, "Align to bottom", sknone, nullptr, nullptr, mccurrentmap, "image_map_arrange", 0,
     nullptr, 7},
    // Guidelines
    {1601, "Create custom...", sknone, nullptr, nullptr, mcimage, "createguides", 0},
    {1602, "Create from layer", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {1603, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1604, "Clear", sknone, nullptr, nullptr, mcalways, "clearguides", 0},
};

// Optimize to...: one item per web-export format, "none" without any; each
// makes the format the active slice's and optimises the image.
void BuildOptimizeList() {
  // Without this branch the submenu would open with no items at all. The item added here is
  // disabled, and ChooseOptimize would ignore it as well, since item 1 is already beyond an empty
  // list.
  if (WebExportFormatList.empty()) {
    AddMenuItem(std::string(TranslateMessage("none")), midisabled);
    return;
  }
  // The id is the same for all items and is looked up once; readiness is asked for each format,
  // because the argument differs.
  const int32_t id = CommandId("OptimizeTo");
  // The loop counts from 0 but the command's argument from 1: the third format has i = 2 and is
  // asked about as 3. ChooseOptimize passes the item number on unchanged, so there has to be
  // exactly one item per format, in list order, or a pick would run a different format.
  for (size_t i = 0; i < WebExportFormatList.size(); ++i)
    AddMenuItem(WebExportFormatList[i].label, CommandReady(id, int32_t(i) + 1) ? 0 : midisabled);
}

// Takes the position of the picked item, counted from 1, and hands it to OptimizeTo as its
// argument.
void ChooseOptimize(int32_t n) {
  // With four formats, 1 to 4 run and 0 or 5 does nothing. The test n >= 1 has to come before the
  // cast to size_t, where a negative number would turn into a huge one.
  if (n >= 1 && size_t(n) <= WebExportFormatList.size()) RunCommand("OptimizeTo", n);
}

// 1400 is the submenu number in the "Optimize to..." row. No rows numbered from 1401 exist in
// imagerows, so these two functions supply the items and take the pick. The number has to be
// changed in both places together.
const tmenulist imagelists[] = {
    {1400, BuildOptimizeList, ChooseOptimize},
};

}  // namespace

// std::size takes the counts from the arrays, so rows can be added without touching this line. The
// extern declaration in the header gives this const object external linkage; without it the table
// would be private to this unit.
const tmenutable imagemenu{imagerows, std::size(imagerows), imagelists, std::size(imagelists)};

// Goes through the same runner as the Animation and Layer menus; only the table and the number
// passed differ.
void menu_obraz() { RunMenuTable(imagemenu, 3); }

// Enters only the commands whose handlers live here. Rows that name others, such as crop_image,
// depend on a registration made elsewhere.
void ImageMenuInit() { RegisterCommands(imagemenucommands); }

}  // namespace tobra
