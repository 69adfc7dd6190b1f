#include "commands/commands.h"

#include "commands/turns.h"

namespace tobra {

// One line per area of commands, each defined in its own file.
void CommandsUnitInit() { TurnsCommandsInit(); }

}  // namespace tobra
