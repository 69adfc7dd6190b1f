// Debug log: one line appended per call to tobradbg.txt in the data folder.
#pragma once
#include <string_view>

namespace tobra {

// Appends one line (the text and a line feed). Never fails towards the
// caller; callable before any other unit is initialised and from any thread.
void debuglog(std::string_view text);

}  // namespace tobra
