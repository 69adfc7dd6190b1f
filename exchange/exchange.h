// exchange: the unit inits of the exchange services, called once at
// start-up after the image commands.
#pragma once
#include <string_view>

namespace tobra {

// Registers the clipboard commands and assigns the hooks of the units.
void ExchangeUnitInit();
// The main loop's conditions that the clipboard answers ("InternalClipboard":
// a current buffer exists); false for any other name.
bool ExchangeCondition(std::string_view name, bool& answer);

}  // namespace tobra
