#pragma once
// The screen's shared-memory segment as the static link's shmget, shmat and
// shmdt keep it for SDL (platform/sdl_static.cpp), read by the screen unit.
// Weak: a build with SDL's shared library has none of it.
#include <stddef.h>

extern "C" {
// size: the whole segment; used: the bytes SDL asked for when it was made;
// held: SDL's screen lies in it.
struct tscreensegment {
  int id;
  void* address;
  size_t size;
  size_t used;
  int held;
};
extern tscreensegment tobra_screensegment __attribute__((weak));
// The least size of the next segment made.
extern size_t tobra_screenreserve __attribute__((weak));
// Lets the kept segment go once SDL has.
void tobra_dropscreensegment() __attribute__((weak));
}
