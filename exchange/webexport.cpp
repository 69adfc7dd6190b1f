// The web export's commands: optimising (the menus, the web tools and the
// main loop's auto update), the document views, Save for web and the
// preview in the browser.
#include "exchange/webexport.h"

#include <algorithm>

#include "exchange/mapproperties.h"
#include "exchange/optimize.h"
#include "exchange/webtools.h"
#include "image/image.h"
#include "plugins/registry.h"
#include "plugins/saveforweb.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/slices.h"
#include "tools/tooloptions.h"

namespace tobra {

namespace {

bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }
// The result can still be 0 when there is no active image either, so whoever uses it has to test
// it, as OptimizeAutoUpdateDue does through Live.
int32_t Image(int32_t argument) { return Live(argument) ? argument : WebActiveImage(); }

void Redraw(int32_t image) {
  const int32_t w = images[image].window;
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

// Image > Optimize to...: the format becomes the window's and the active
// slice's, then the image is optimised.
void OptimizeTo(int32_t format) {
  if (format < 1 || size_t(format) > WebExportFormatList.size()) return;
  // The choice is kept even when there is no image, so the window shows this format the next time
  // it is used. Formats count from 1, so a list of four entries accepts 1 to 4.
  WebFormat = format;
  const int32_t image = WebActiveImage();
  if (image == 0) return;
  timage& img = images[image];
  if (img.slices && img.currentslice >= 1 && img.currentslice <= img.slicecount) {
    // The slice must change along with WebFormat, and its file name is made anew for the format,
    // before OptimizeImage runs. currentslice counts from 1, hence the index one lower.
    img.slices[img.currentslice - 1].settings.webformat = format;
    MakeSliceFileName(image, img.currentslice, format);
  }
  OptimizeImage(image);
  if (WebToolsWindow != 0 && windows[WebToolsWindow].inuse) DrawWindow(WebToolsWindow);
}

void SetDocumentView(int32_t view) {
  const int32_t image = WebActiveImage();
  if (image == 0 || view < viewtaboriginal || view > 4) return;
  images[image].viewmode = viewtabbed;
  images[image].viewtab = view;
  Redraw(image);
}

void SaveForWeb(int32_t preview) {
  const int32_t image = WebActiveImage();
  if (image == 0) return;
  // The image is optimised first, so the save and the preview start from a result made with the
  // current settings, even when auto update is off.
  OptimizeImage(image);
  image_save_forweb(image, preview ? 1 : 0);
}

bool HasImage(int32_t) { return WebActiveImage() != 0; }

const tcommand webcommands[] = {
    {"packcolor", [](int32_t) { packcolor(); }, HasImage},
    {"OptimizeTo", OptimizeTo, HasImage},
    {"SetDocumentView", SetDocumentView, HasImage},
    {"image_save_forweb", SaveForWeb, HasImage},
    {"OptimizeAutoUpdate", [](int32_t image) { OptimizeAutoUpdate(Image(image)); }, nullptr},
};

}  // namespace

bool OptimizeAutoUpdateDue(int32_t image) {
  if (!WebAutoUpdate || !Live(image)) return false;
  const timage& img = images[image];
  // Any difference between the two stamps counts as a change. An image with optimview 0 is not
  // due, nor is one whose tabs show the original, so edits made there do not start the optimiser.
  return img.changestamp != img.optimstamp && img.optimview != 0 && img.viewmode == viewtabbed &&
         (img.viewtab == viewtaboptimized || img.viewtab == viewtabpreview);
}

void OptimizeAutoUpdate(int32_t image) {
  // The test is made again here, so a caller may run this on every pass of a loop and with any
  // image number.
  if (OptimizeAutoUpdateDue(image)) OptimizeImage(image);
}

bool WebDocument() {
  const int32_t image = WebActiveImage();
  return image != 0 && images[image].viewmode == viewtabbed;
}

void WebExportInit() {
  RegisterCommands(webcommands);
  webpreviewhook = packcolor;
  WebToolsInit();
  MapPropertiesInit();
  SaveForWebInit();
}

}  // namespace tobra
