// Image records and interface images. BMP image records are icons kept as
// complete 32-bit BMP files, blended over the target by their fourth byte
// (an opacity: 0 invisible, 255 opaque, the reverse of the transparency
// byte elsewhere). Interface images are small 6-bit colour-cube pictures,
// converted once into screen-format image buffers and put colour-keyed.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// The one view of a BMP image record's header: its 54-byte file and info
// header, then the pixels, bottom row first unless the height is negative.
struct tbmpview {
  int32_t width = 0;
  int32_t height = 0;  // as stored: negative for a top-down record
  int32_t bits = 0;    // bits per pixel
  const uint8_t* pixels = nullptr;
};
tbmpview BmpView(const uint8_t* record);  // all zero for nil

int32_t BmpWidth(const uint8_t* record);  // 0 for nil
void DrawBmpAlpha(int32_t x, int32_t y, const uint8_t* record);
void DrawBmpAlphaLight(int32_t x, int32_t y, const uint8_t* record);
void DrawBmpAlphaHalf(int32_t x, int32_t y, const uint8_t* record);
void DrawBmpHalfSize(int32_t x, int32_t y, const uint8_t* record);
void DrawBmpQuarterSizeGrey(int32_t x, int32_t y, const uint8_t* record);

// The device colour of the last converted image's key index.
extern uint32_t interfacekeycolor;
// A new buffer in the screen format, or nil when the depth byte is not 8.
void ConvertInterfaceImage(const uint8_t* image, timagebuffer*& buffer);
void FreeInterfaceImage(timagebuffer*& buffer);

// The built-in interface images, converted by ConvertInterfaceImages once
// the video mode exists.
// clang-format off
enum tinterfaceimage : int32_t {
  imageradiooff, imageradioon, imagecheckoff, imagecheckon, imagecheckgrey,
  imagepicture, imagefilm,
  imagearrowup, imagearrowdown, imagearrowleft, imagearrowright,
  imagesmallarrowup, imagesmallarrowdown, imagesmallarrowleft, imagesmallarrowright,
  imagetriangleright, imagetriangledown, imagesubmenu, imagemenucheck, imagemenuradio,
  imageclose, imageminimize, imagemaximize, imagerestore, imagehelp,
  imageplus, imageminus, imagecross, imagetick, imagedot,
  imageeye, imageeyeoff, imagelock, imageunlock, imagelink, imagechain,
  imagefolder, imagefile, imagedisk, imageupfolder, imagenewfolder,
  imagemask, imagechannel, imagepath, imagetextlayer, imagefilllayer, imageadjustlayer,
  imagegrip, imagepin, imagepinned, imagewarning, imageinfo, imageerror, imagequestion,
  imagebusy,
  interfaceimagecount
};
// clang-format on
static_assert(interfaceimagecount == 55);

// Width, height and the picture data (12-byte header, then index bytes).
const uint8_t* BuiltinInterfaceImage(int32_t which);
extern timagebuffer* interfaceimages[interfaceimagecount];
void ConvertInterfaceImages();

}  // namespace tobra
