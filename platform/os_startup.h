// Platform start-up: memory hooks, floating-point masks, the program folder.
#pragma once
#include <string>

namespace tobra {

extern std::string programfolder;  // the executable's folder, no trailing '/'

void InitPlatform();

}  // namespace tobra
