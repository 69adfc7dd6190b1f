/*
 * Runs the start-up of the image commands from one routine, calling each area's init in turn with
 * no arguments, results or state passed between them here. A new area needs its header among the
 * includes and one call in the list; until that call has run, its commands or hooks are not
 * installed.
 */
#include "commands/imageobjects.h"
#include "commands/commands.h"

#include "commands/animconvert.h"
#include "commands/crop_tool.h"
#include "commands/duplicate.h"
#include "commands/fill.h"
#include "commands/color_range_dialog.h"
#include "commands/geometry_size.h"
#include "commands/turns.h"
#include "commands/guides.h"
#include "commands/image_defaults.h"
#include "commands/lift.h"
#include "commands/merge.h"
#include "commands/movelayer.h"
#include "commands/new_image.h"
#include "commands/rotate_angle.h"
#include "commands/selection_files.h"
#include "commands/selection_transforms.h"
#include "commands/units.h"
#include "commands/zoom.h"
#include "system/repeatstack.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() {
  ImageDefaultsInit();
  GeometrySizeInit();
  TurnsCommandsInit();
  ZoomCommandsInit();
  GuideCommandsInit();
  UnitCommandsInit();
  LiftCommandsInit();
  RotateAngleCommandsInit();
  // No table rows here: this points cropapplyhook at ApplyCropFrame.
  CropToolCommandsInit();
  SelectionTransformsInit();
  SelectionFilesInit();
  ColorRangeDialogInit();
  MergeCommandsInit();
  FillCommandsInit();
  NewImageCommandsInit();
  DuplicateCommandsInit();
  RepeatStackInit();
  MoveLayerCommandsInit();
  ImageObjectCommandsInit();
  AnimConvertCommandsInit();
}

}  // namespace tobra
