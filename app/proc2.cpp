#include "app/proc2.h"

#include <string_view>

#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "commands/geometry_size.h"
#include "commands/turns.h"
#include "panels/animation.h"
#include "panels/navigator.h"
#include "panels/quickzoom.h"
#include "panels/setupdialogs.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/colorrange.h"
#include "tools/tooloptions.h"

namespace tobra {

namespace {

// The key table asks whether the quick zoom panel is open, or else the
// Tool options window shows the zoom tool's view; other names go on to the
// condition that was there before.
bool (*previouscondition)(std::string_view) = nullptr;
bool QuickZoomCondition(std::string_view name) {
  if (name == "QuickZoomWindow") return QuickZoomOpen();
  if (name == "ToolOptionsZoomPage") {
    const int32_t w = windowmemory[wmToolSetupWindow].window;
    return w >= 1 && w <= maxwindows && windows[w].inuse != 0 && QuickZoomPage == 1;
  }
  return previouscondition != nullptr && previouscondition(name);
}

}  // namespace

void proc2_init() {
  colorrange.fuzziness = 15;
  ZoomViewFactor = 2;
  ZoomViewShowCursor = 1, ZoomViewShowFactor = 1;
  ZoomViewGrid = 1;
  AnimationFrameTicks = 2;
  AnimationShowSelection = 1;
  AnimationPlayer = 2;
  AnimationShow = 1;
  imagesizestate.constrain = 1;
  imagesizestate.anchor = 5;
  autocropsettings.mode = 2;
  autocropsettings.left = autocropsettings.top = autocropsettings.right = 1;
  autocropsettings.bottom = 1;
  autocropsettings.fuzziness = 15;
  BuildSharedOptionMenus();
  if (loopconditionhook != QuickZoomCondition) {
    previouscondition = loopconditionhook;
    loopconditionhook = QuickZoomCondition;
  }
  tooldialogopeners[wmZoomWindow] = ReopenQuickZoom;
}

}  // namespace tobra
