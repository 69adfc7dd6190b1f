#include "platform/core/os_startup.h"

#include <unistd.h>

#include <cfenv>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"

namespace tobra {

std::string programfolder;

namespace {

// All six exception masks (invalid, denormal, division by zero, overflow,
// underflow, inexact); precision and rounding stay as the run-time set them.
void MaskFloatExceptions() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  cw |= 0x3F;
  asm volatile("fldcw %0" : : "m"(cw));
  // x86_64 does its float arithmetic in SSE: the same six masks, bits 7..12.
  _mm_setcsr(_mm_getcsr() | 0x1F80u);
#else
  fedisableexcept(FE_ALL_EXCEPT);
#endif
}

// The whole link target: paths are never cut (a cut folder names another).
std::string ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

void InitPlatform() {
  memoryhooks = tmemoryhooks{FastMove, FillBytes, FillWords, FillLongs};
  MaskFloatExceptions();
  InitClock();
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind('/');
  programfolder = slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace tobra
