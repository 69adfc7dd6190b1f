// effects: the compiled-in effect modules, registered with the plug-in
// host in their place of the registration order.
#pragma once

namespace tobra {

// Unit start-up: adds every effect module's query entry.
void EffectsInit();

}  // namespace tobra
