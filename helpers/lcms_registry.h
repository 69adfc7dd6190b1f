// The colour engine's registry start-up and shutdown, shared by its two
// sources only.
#pragma once
#include <string>

namespace tobra {

// Empties the registry and the cache, then registers the built-in Lab entry
// and scans the folders (Little CMS loaded).
void BuildRegistry(const std::string& firstfolder, const std::string& secondfolder);
// Closes every open profile and cached transform and empties both tables.
void FreeRegistry();

}  // namespace tobra
