#include "app/menus_image.h"

#include <iterator>

namespace tobra {

namespace {

const tmenurow imagerows[] = {
    {1, "Mode", sknone, nullptr, nullptr, mcalways, nullptr, 700},
    {2, "Adjust", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {3, "Edit mode", sknone, nullptr, nullptr, mcnever, nullptr, 0},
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
    {17, "Slice", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {18, "Image map", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {19, "Optimize to...", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {20, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {21, "Calculations", sknone, nullptr, "Apply arithmetics on layers or images.", mcimage,
     "image_calc", 0},
    {22, "Remove alpha", sknone, nullptr, "Remove alpha channel from background layer.", mcimage,
     "image_removealpha", 0},
    {23, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {24, "Information", sknone, nullptr, "Show information about image.", mcimage,
     "image_information", 0},
    {25, "Count unique colors", sknone, nullptr, nullptr, mcimage, "image_countcolors", 0},
    // Channels
    {401, "Split channels", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {402, "Combine...", sknone, nullptr, "Create new image from previously splited channels.",
     mcnever, nullptr, 0},
    {403, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {404, "Invert channel", sknone, nullptr, nullptr, mcimage, nullptr, 1000},
    // Mode
    {701, "Manage colors", sknone, nullptr, "Turns on/off color management for this image.",
     mcnever, nullptr, 0},
    {702, "Proof colors", sknone, nullptr, "Turns on/off color proofing for this image.", mcnever,
     nullptr, 0},
    {703, "Proof printer", sknone, nullptr,
     "By this option turned on your desktop printer output will be simulated.", mcnever, nullptr,
     0},
    {704, "Proof separations", sknone, nullptr,
     "By this option turned on your separations printer output will be simulated.", mcnever,
     nullptr, 0},
    {705, "Proof custom...", sknone, nullptr,
     "You can simulate any output device by this option turned on.", mcnever, nullptr, 0},
    {706, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {707, "Grayscale", sknone, nullptr, nullptr, mcimage, "colormgmt_convert gray", 0},
    {708, "RGB Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert rgb", 0},
    {709, "CMYK Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert cmyk", 0},
    {710, "CIE Lab Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert lab", 0},
    {711, "HDR Color", sknone, nullptr, nullptr, mcimage, "colormgmt_convert hdr", 0},
    {712, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {713, "8 Bits per channel", sknone, nullptr, nullptr, mcimage, "colormgmt_convert 8", 0},
    {714, "16 Bits per channel", sknone, nullptr, nullptr, mcimage, "colormgmt_convert 16", 0},
    {715, "32 Bits per channel", sknone, nullptr, nullptr, mcimage, "colormgmt_convert 32", 0},
    {716, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {717, "Assign profile...", sknone, nullptr,
     "Assign different color profile within current color space to the image without "
     "touching/converting the image.",
     mcimage, "ReassignImageProfile", 0},
    {718, "Apply and remove", sknone, nullptr,
     "Apply current working color profile to image and stop color management.", mcnever, nullptr,
     0},
    {719, "Convert to profile...", sknone, nullptr,
     "Convert this image to another color profile within current color space.", mcnever, nullptr,
     0},
    {720, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {721, "Color management settings", sknone, nullptr, nullptr, mcalways, "colormgmt_setup", 0},
    {722, "Proofing setup", sknone, nullptr, nullptr, mcalways, "proof_setup", 0},
    // Transform
    {301, "Rotate to left", sknone, nullptr, "Rotate image to left by 90\xC2\xB0", mcimage,
     "image_rotate_left", 0},
    {302, "Rotate to right", sknone, nullptr, "Rotate image to right by 90\xC2\xB0", mcimage,
     "image_rotate_right", 0},
    {303, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {304, "Horizontal flip", sknone, nullptr, "Flip image horizontaly.", mcimage,
     "image_flip_horiz", 0},
    {305, "Vertical flip", sknone, nullptr, "Flip image verticaly.", mcimage, "image_flip_vert", 0},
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
    // Guidelines
    {1601, "Create custom...", sknone, nullptr, nullptr, mcimage, "createguides", 0},
    {1602, "Create from layer", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {1603, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1604, "Clear", sknone, nullptr, nullptr, mcalways, "clearguides", 0},
};

}  // namespace

const tmenutable imagemenu{imagerows, std::size(imagerows), nullptr, 0};

void menu_obraz() { RunMenuTable(imagemenu, 3); }

}  // namespace tobra
