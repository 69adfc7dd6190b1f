#include "commands/commands.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() {}

}  // namespace tobra
