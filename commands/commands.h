// The image commands: each area of commands registers its rows in the
// command table from its own init, and CommandsUnitInit calls them all at
// start-up.
#pragma once

namespace tobra {

void CommandsUnitInit();

}  // namespace tobra
