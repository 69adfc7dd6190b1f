/*
 * Runs the init function of each panel once, in a fixed order, when the program starts.
 */
#include "panels/panels.h"

#include "panels/brushwindows.h"
#include "panels/animation.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "panels/gradienteditor.h"
#include "panels/layermasks.h"
#include "panels/layerwindow.h"
#include "panels/navigator.h"
#include "panels/quickzoom.h"
#include "panels/setupdialogs.h"
#include "panels/texturepreview.h"
#include "panels/tips.h"
#include "panels/toolpalette.h"
#include "panels/undohistory.h"
#include "panels/workspaces.h"

namespace tobra {

void PanelsUnitInit() {
  ToolPaletteUnitInit();
  BrushWindowsInit();
  LayerWindowUnitInit();
  LayerMasksUnitInit();
  UndoHistoryUnitInit();
  AnimationUnitInit();
  ColorPickerInit();
  ColorWindowInit();
  NavigatorInit();
  GradientEditorInit();
  WorkspacesWindowInit();
  TexturePreviewInit();
  TipsInit();
  // QuickZoomInit saves the readout hooks it finds and calls them before its own work, so an init
  // that overwrote those hooks after it would cut it off.
  QuickZoomInit();
  SetupDialogsInit();
}

}  // namespace tobra
