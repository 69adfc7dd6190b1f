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
// The screen's shared memory: SDL attaches a new segment for every video
// mode and clears it at once, one page fault for each of its pages (690 for
// a 1020 x 692 window, most of the mode change on machines where a fault is
// dear). The linker sends SDL's shmat here (--wrap), and the segment's pages
// are asked for in one call before SDL writes them. The segment is noted
// (tobra_screensegment) for the screen unit, which has the X server map its
// pages too before the first picture must go through them.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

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

void* __real_shmat(int id, const void* address, int flags);
void* __wrap_shmat(int id, const void* address, int flags);

struct tscreensegment {
  int id;
  void* address;
  size_t size;
};
extern tscreensegment tobra_screensegment;
tscreensegment tobra_screensegment = {-1, nullptr, 0};

void* __wrap_shmat(int id, const void* address, int flags) {
  void* p = __real_shmat(id, address, flags);
  shmid_ds segment{};
  // Only a hint: a system without it faults the pages in as they are written.
  if (p != reinterpret_cast<void*>(-1) && (flags & SHM_RDONLY) == 0 &&
      shmctl(id, IPC_STAT, &segment) == 0) {
    madvise(p, segment.shm_segsz, MADV_POPULATE_WRITE);
    tobra_screensegment = {id, p, segment.shm_segsz};
  }
  return p;
}
}
