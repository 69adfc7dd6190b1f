// Feeds bytes to the INCR receiver as the property reads of one transfer:
// each read is a head of four bytes (flags: read or not, INCR type, bytes
// left after; format; a length, two bytes) and that many bytes of piece.
// The content received is the pieces, in order, up to the empty one; a
// refusal ends the transfer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/screen/os_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  constexpr unsigned long incratom = 77, stringatom = 31;
  tincrreceive t{incratom, {}};
  std::string expected;
  size_t at = 0;
  while (at + 4 <= size) {
    const uint8_t flags = data[at];
    tpropertyreply reply;
    reply.type = flags & 2 ? incratom : stringatom;
    reply.after = flags & 4 ? 1 : 0;
    reply.format = data[at + 1] % 3 == 0 ? 8 : data[at + 1] % 3 == 1 ? 16 : 32;
    size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
    at += 4;
    length = std::min(length, size - at);
    reply.count = length;
    reply.bytes = flags & 8 ? nullptr : data + at;
    at += length;
    const bool read = (flags & 1) == 0;
    const bool whole = read && reply.after == 0 && reply.type != incratom && reply.format == 8;
    const size_t before = t.all.size();
    const int32_t step = IncrReceiveStep(t, read, reply);
    if (step == incrrefused) {
      if (whole && reply.bytes != nullptr) std::abort();  // a sound piece refused
      return 0;
    }
    if (!whole) std::abort();  // a piece that cannot be read taken
    if (step == incrcomplete) {
      if ((reply.bytes != nullptr && length > 0) || t.all != expected) std::abort();
      return 0;
    }
    if (step != incrwaiting || reply.bytes == nullptr || length == 0 ||
        t.all.size() != before + length || t.all.size() > maxclipbytes)
      std::abort();
    expected.append(reinterpret_cast<const char*>(reply.bytes), length);
    if (t.all != expected) std::abort();
  }
  return 0;
}
