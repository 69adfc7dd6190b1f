// The "Preferences" window: eight pages of settings bound in place, Apply
// (the changes that need work take effect), Cancel (every setting back to
// its value at the opening) and Reset (the shipped config.def replaces the
// configuration in use, and the program ends without saving over it).
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

inline constexpr int32_t preferencepages = 8;
extern int32_t PreferencesWindowId;  // 0 while closed
extern int32_t preferencespage;      // 1..8

void tobra32_configuration();
void PreferencesApply();
void PreferencesCancel();
// Copies the reset file over the configuration whole (temporary file,
// rename): 0 done, 1 no reset file, 2 the configuration cannot be written.
int32_t ResetConfigurationFile(const std::string& resetfile, const std::string& target);
void resetconfig();
void PreferencesInit();

}  // namespace tobra
