// Shared set-up of the input, screen and clipboard tests: a private folder
// for the log and the per-user files, SDL started for the test, and the
// input state back at its start.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>

namespace tobra::testsupport {

// A fresh folder under the build's temporary folder; XDG_CONFIG_HOME,
// XDG_DATA_HOME and TMPDIR point into it and the log goes there.
std::string MakePrivateFolder();

// SDL video (and the timer when asked) on the current driver; quits again
// when destroyed.
struct tsdlsession {
  explicit tsdlsession(uint32_t extra = 0);
  ~tsdlsession();
  bool ok = false;
};

// Pushes one event of the kind.
void PushKey(uint8_t type, int32_t symbol, int32_t modifiers, uint16_t unicode = 0);
void PushButton(uint8_t type, uint8_t button);
void PushMotion(int32_t x, int32_t y);
void PushResize(int32_t w, int32_t h);

// The log written so far.
std::string ReadLog();

}  // namespace tobra::testsupport
