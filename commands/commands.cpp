#include "commands/commands.h"

#include "commands/guides.h"
#include "commands/units.h"
#include "commands/zoom.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() {
  ZoomCommandsInit();
  GuideCommandsInit();
  UnitCommandsInit();
}

}  // namespace tobra
