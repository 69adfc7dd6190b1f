#include "exchange/capture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_capture.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

// The delay is a setting, and the window comes back by itself with the
// picture: the question says so and promises no notice.
constexpr const char* r_import_screencapture_s1 =
    "Main program window will be now minimized and %s will;try to capture your whole screen in %s "
    "seconds.";
constexpr const char* r_import_screencapture_s2 = "Do you want to continue ?";
constexpr const char* r_import_screencapture_s3 =
    "!The screen cannot be captured: there is no X display.";
constexpr const char* r_import_screencapture_s4 =
    "!Too many images are open: close one and capture again.";
constexpr const char* r_import_screencapture_s5 = "!The screen could not be read.";

const tcommand capturecommands[] = {
    {"import_screencapture", import_screencapture, nullptr},
};

// Whole seconds as they are, else to a tenth: "3", "1.5".
std::string DelaySeconds(int32_t ms) {
  ms = std::max(ms, 0);
  const int32_t tenths = (ms + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

}  // namespace

void import_screencapture(int32_t) {
  // Said before the question: nothing could come of a yes.
  if (!CanCaptureScreen()) {
    message(r_import_screencapture_s3);
    return;
  }
  if (FindFreeImageSlot() == 0) {
    message(r_import_screencapture_s4);
    return;
  }
  if (QueryYesNo(FormatMsg2(r_import_screencapture_s1, "Tobra", DelaySeconds(CaptureDelay)) + ";;" +
                 r_import_screencapture_s2) != 1)
    return;
  IconifyMainWindow();
  DelayMs(CaptureDelay);
  tscreenpicture picture;
  const bool read = CaptureScreen(picture);
  // The window comes back with the picture, or with the message.
  RestoreMainWindow();
  if (!read) {
    message(r_import_screencapture_s5);
    return;
  }
  debuglog("Screen captured: " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height));
  // The image is made only now, of the screen's size at the capture, so a
  // refused capture takes no number of the untitled counter.
  const int32_t id = CreateUntitledImage(picture.width, picture.height, colormodergb, 72.0f);
  if (id == 0) {
    message(r_import_screencapture_s4);
    return;
  }
  std::vector<uint8_t> row(size_t(picture.width) * 4);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = picture.rgb.data() + size_t(y) * size_t(picture.width) * 3;
    for (int32_t x = 0; x < picture.width; ++x) {
      uint8_t* p = row.data() + size_t(x) * 4;
      p[0] = in[size_t(x) * 3], p[1] = in[size_t(x) * 3 + 1], p[2] = in[size_t(x) * 3 + 2];
      p[3] = 0;  // the screen is opaque
    }
    LayerPixelRowPut(id, 1, 0, y, picture.width - 1, row.data());
  }
  InvalidateImage(id);
  waitwhilerender(id);
  timage& img = images[id];
  RestoreWindow(img.window);
  ActivateWindow(img.window);
}

void CaptureUnitInit() { RegisterCommands(capturecommands); }

}  // namespace tobra
