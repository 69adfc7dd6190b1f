// What the static SDL library gets from this program instead of from the
// system, linked whole into every program ahead of the archive.
//
// The drivers never used: SDL's driver tables name every sound and video
// driver it was built with, and the real PulseAudio, ALSA and text-terminal
// entries would bring their libraries (PulseAudio with its codecs, ALSA,
// libcaca) into every start-up, two dozen libraries mapped and relocated
// before main. These entries say the driver is not available, so SDL passes
// over them as over a driver whose system is missing.
//
// The screen's shared memory: SDL makes, attaches and clears a new segment
// for every video mode, one page fault for each of its pages on both sides
// (690 for a 1020 x 692 window, in this process and in the X server), most
// of a mode change on machines where a fault is dear. The linker sends SDL's
// shmget, shmat and shmdt here (--wrap). One segment is kept and handed back
// to every mode that fits in it: its pages stay mapped here and, through the
// screen unit's own attachment, in the server. The first one is made as large
// as the screen unit asks (the size the desktop will take), the pages SDL
// uses are asked for in one call before SDL writes them, and the screen unit
// prepares the rest while the program starts. A mode too large for it gets a
// new one, which is then kept in its place.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include "platform/screen/screen_segment.h"

namespace {

// SDL's own record of a driver (the same for sound and video).
struct tsdldriver {
  const char* name;
  const char* description;
  int (*available)();
  void* (*create)(int index);
};

int NotAvailable() { return 0; }
void* NoDevice(int) { return nullptr; }

}  // namespace

extern "C" {
extern tsdldriver PULSE_bootstrap, ALSA_bootstrap, CACA_bootstrap;
tsdldriver PULSE_bootstrap = {"pulse", "PulseAudio (not used)", NotAvailable, NoDevice};
tsdldriver ALSA_bootstrap = {"alsa", "ALSA (not used)", NotAvailable, NoDevice};
tsdldriver CACA_bootstrap = {"caca", "libcaca (not used)", NotAvailable, NoDevice};

int __real_shmget(key_t key, size_t size, int flags);
void* __real_shmat(int id, const void* address, int flags);
int __real_shmdt(const void* address);
int __wrap_shmget(key_t key, size_t size, int flags);
void* __wrap_shmat(int id, const void* address, int flags);
int __wrap_shmdt(const void* address);

tscreensegment tobra_screensegment = {-1, nullptr, 0, 0, 0};
size_t tobra_screenreserve = 0;

static size_t requested = 0;  // SDL's size at its last shmget

// Once SDL has let go of it. The screen unit lets its own attachment go
// when it sees the segment gone.
void tobra_dropscreensegment() {
  tscreensegment& kept = tobra_screensegment;
  if (kept.id < 0 || kept.held) return;
  __real_shmdt(kept.address);
  kept = {-1, nullptr, 0, 0, 0};
}

int __wrap_shmget(key_t key, size_t size, int flags) {
  tscreensegment& kept = tobra_screensegment;
  if (key != IPC_PRIVATE) return __real_shmget(key, size, flags);
  requested = size;
  if (kept.id >= 0 && !kept.held) {
    if (size <= kept.size) return kept.id;
    tobra_dropscreensegment();
  }
  return __real_shmget(key, size > tobra_screenreserve ? size : tobra_screenreserve, flags);
}

void* __wrap_shmat(int id, const void* address, int flags) {
  tscreensegment& kept = tobra_screensegment;
  // The kept segment, marked for removal by SDL at its first attach, stays
  // where it is: SDL asks for it by the id its shmget was given.
  if (id == kept.id && !kept.held && address == nullptr && (flags & SHM_RDONLY) == 0) {
    kept.held = 1;
    return kept.address;
  }
  void* p = __real_shmat(id, address, flags);
  shmid_ds segment{};
  if (p != reinterpret_cast<void*>(-1) && (flags & SHM_RDONLY) == 0 && kept.id < 0 &&
      shmctl(id, IPC_STAT, &segment) == 0) {
    const size_t used = requested < segment.shm_segsz ? requested : segment.shm_segsz;
    // Only a hint: a system without it faults the pages in as they are written.
    madvise(p, used, MADV_POPULATE_WRITE);
    kept = {id, p, segment.shm_segsz, used, 1};
  }
  return p;
}

int __wrap_shmdt(const void* address) {
  tscreensegment& kept = tobra_screensegment;
  if (kept.id >= 0 && kept.held && address == kept.address) {
    kept.held = 0;
    return 0;
  }
  return __real_shmdt(address);
}
}
