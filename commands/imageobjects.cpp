/*
 * Runs the slice and map commands on an image and answers questions about web export formats
 * through three hooks. Each command takes the same path: check the image, record the undo step,
 * alter the data, then call Changed, which marks the image and redraws its window. The record has
 * to come first, since it must hold the state from before the edit.
 */
#include "commands/imageobjects.h"

#include <string>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/canvasclick.h"
#include "tools/maps.h"
#include "tools/slices.h"

namespace tobra {

namespace {

bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void Changed(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  const int32_t w = img.window;
  // The image may have no window, or one already closed, so the number is checked before it is
  // used as an index.
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

// Maps are numbered from 1, so a current map of 0 fails here and arrange and delete do nothing.
bool ActiveMap(int32_t image) {
  if (!Live(image)) return false;
  const timage& img = images[image];
  return img.mapcount > 0 && img.maps && img.currentmap >= 1 && img.currentmap <= img.mapcount;
}

const twebfilter* WebFormat(int32_t format) {
  if (format < 1 || size_t(format) > WebExportFormatList.size()) return nullptr;
  return &WebExportFormatList[size_t(format) - 1];
}

// Goes through two tables: format 3 reads entry 2 of the web list, whose own format number then
// picks the filter. An empty filter slot gives no extensions.
std::string FormatExtensions(int32_t format) {
  const twebfilter* w = WebFormat(format);
  if (!w || w->format < 1 || w->format > maxfilters || !filters[w->format]) return "";
  return filters[w->format]->extensions;
}

std::string FormatName(int32_t format) {
  const twebfilter* w = WebFormat(format);
  return w ? w->label : "";
}

// An unknown format sets count to 0 along with the null result, so a loop over count reads
// nothing.
const tparameter* FormatParams(int32_t format, int32_t& count) {
  const twebfilter* w = WebFormat(format);
  count = w ? w->paramcount : 0;
  return w ? w->params : nullptr;
}

const tcommand imageobjectcommands[] = {
    {"image_slice_fromguides", image_slice_fromguides, nullptr},
    {"image_slice_clear", image_slice_clear, nullptr},
    {"image_map_arrange", [](int32_t code) { image_map_arrange(ActiveToolImage(), code); },
     nullptr},
    {"image_map_delete", image_map_delete, nullptr},
    {"image_map_clear", image_map_clear, nullptr},
};

}  // namespace

void image_slice_fromguides(int32_t image) {
  if (!Live(image) || images[image].guidecount <= 0 || !images[image].guides) return;
  SaveStateSimple(image, 0, snapslices, "slices from guides");
  SlicesFromGuides(image);
  // Set before Changed, so that its redraw already finds the slices switched on.
  ShowSlices = 1;
  Changed(image);
}

void image_slice_clear(int32_t image) {
  if (!Live(image)) return;
  SaveStateSimple(image, 0, snapslices, "clear slices");
  FreeImageSlices(images[image]);
  Changed(image);
}

void image_map_arrange(int32_t image, int32_t code) {
  if (!ActiveMap(image)) return;
  SaveStateSimple(image, 0, snapmaps, "map arrange");
  ArrangeMap(image, code);
  Changed(image);
}

void image_map_delete(int32_t image) {
  if (!ActiveMap(image)) return;
  SaveStateSimple(image, 0, snapmaps, "map delete");
  RemoveMap(image, images[image].currentmap);
  Changed(image);
}

void image_map_clear(int32_t image) {
  if (!Live(image)) return;
  SaveStateSimple(image, 0, snapmaps, "clear maps");
  FreeImageMaps(images[image]);
  Changed(image);
}

void ImageObjectCommandsInit() {
  RegisterCommands(imageobjectcommands);
  webformatextensionshook = FormatExtensions;
  webformatnamehook = FormatName;
  webformatparamshook = FormatParams;
}

}  // namespace tobra
