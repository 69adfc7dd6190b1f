/*
 * Wires the exchange services into the program at start-up and answers two of the main loop's
 * conditions. The init sets the gallery defaults, then registers the command table between the
 * units' own inits; the table pairs each command name with an action and, for the wallpaper
 * export, a test that enables it.
 */
#include "exchange/exchange.h"

#include "exchange/clipboard_system.h"
#include "exchange/clipboard_window.h"
#include "exchange/browser.h"
#include "exchange/capture.h"
#include "exchange/clipboards.h"
#include "exchange/gallery_dialogs.h"
#include "exchange/gallery_settings.h"
#include "exchange/help.h"
#include "exchange/import.h"
#include "exchange/online.h"
#include "exchange/search.h"
#include "exchange/printing.h"
#include "exchange/wallpaper.h"
#include "image/image.h"
#include "image/layers.h"
#include "system/commandtable.h"
#include "exchange/webexport.h"

namespace tobra {

namespace {

// With no hook assigned the id is 0, which fails the test. The range check must stay ahead of
// images[id], since valid ids are 1 to maximages.
bool ActiveImage(int32_t) {
  const int32_t id = layersactiveimagehook ? layersactiveimagehook() : 0;
  return id >= 1 && id <= maximages && images[id].inuse;
}

const tcommand gallerycommands[] = {
    {"export_photo_gallery", [](int32_t) { export_photo_gallery(); }, nullptr},
    {"export_wallpaper", [](int32_t) { export_wallpaper(); }, ActiveImage},
    {"import_wallpaper", [](int32_t) { import_wallpaper(); }, nullptr},
    {"browse_images", [](int32_t fromtoolbar) { browse_images(fromtoolbar); }, nullptr},
    {"search_images", [](int32_t) { search_images(); }, nullptr},
};

}  // namespace

void ExchangeUnitInit() {
  SetPhotoGalleryDefaults();
  InitImport();
  SearchInit();
  OnlineUnitInit();
  RegisterCommands(gallerycommands);
  ClipboardsUnitInit();
  ClipboardSystemInit();
  ClipboardWindowInit();
  WebExportInit();
  HelpUnitInit();
  InitPrintUnit();
  CaptureUnitInit();
}

// Writes answer only when it returns true; for an unknown name the caller's value is left as it
// was.
bool ExchangeCondition(std::string_view name, bool& answer) {
  if (name == "WebDocument") {
    answer = WebDocument();
    return true;
  }
  if (name != "InternalClipboard") return false;
  answer = CurrentClipboard() != nullptr;
  return true;
}

}  // namespace tobra
