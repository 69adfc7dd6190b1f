#include "commands/commands.h"

#include "commands/geometry_size.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() { GeometrySizeInit(); }

}  // namespace tobra
