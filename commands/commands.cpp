#include "commands/commands.h"

#include "commands/geometry_size.h"
#include "commands/turns.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() {
  GeometrySizeInit();
  TurnsCommandsInit();
}

}  // namespace tobra
