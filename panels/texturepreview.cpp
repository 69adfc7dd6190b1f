/*
 * Opens and closes the tool window whose single draw area is painted by DrawTilePreview. Opening
 * stores the window's number in TextureWindowId and hooks CloseTexturePreview in as closeproc, so
 * closing by the user takes the same path as a direct call.
 */
#include "panels/texturepreview.h"

#include "panels/navigator.h"
#include "panels/panelwindows.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t TextureWindowId = 0;

namespace {

constexpr int32_t panelflags = wfclose | wfresizable | wfminimise | wftoplayer | wfgrip;

// The range test must come before the table is indexed; a number whose slot is free counts as
// closed, so a stale TextureWindowId does no harm.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

const tcommand texturecommands[] = {
    {"open_texture_preview", [](int32_t) { open_texture_preview(); }, nullptr},
};

}  // namespace

void open_texture_preview() {
  if (Open(TextureWindowId)) {
    if (windows[TextureWindowId].collapsed) MinimizeWindow(TextureWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmTextureWindow, 200, 128, false, x1, y1, x2, y2);
  TextureWindowId = OpenWindow(x1, y1, x2, y2, "Texture preview", panelflags);
  if (TextureWindowId == 0) return;
  Remember(wmTextureWindow, TextureWindowId, false);
  windows[TextureWindowId].closeproc = CloseTexturePreview;
  BeginControls();
  AddDrawArea(1, 1, -2, -2, DrawTilePreview);
  EndControls(TextureWindowId);
  DrawWindow(TextureWindowId);
}

void CloseTexturePreview() { Forget(wmTextureWindow, TextureWindowId); }

void TexturePreviewInit() { RegisterCommands(texturecommands); }

}  // namespace tobra
