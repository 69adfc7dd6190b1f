// What the effect module tests share: an image of a layout filled with
// noise, runs of a module's effect through the host record and the
// runner, and the current layer's bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra::testing {

// Registers the compiled-in effect modules; the id of the effect named.
std::string EffectId(const std::string& name);
// An image of colour mode mode with one layer of noise (HDR: floats in
// -0.5..1.5); transparency bytes from noise too unless opaque.
int32_t NoiseImage(int32_t width, int32_t height, int32_t mode, uint32_t seed, bool opaque = false);
// Every byte of the current layer, rows top first.
std::vector<uint8_t> LayerBytes(int32_t image);
// Asks the effect for its list, lets change edit it, then runs it on the
// rectangle inline; the record stays for the caller to read.
void RunEffect(tplginfo& info, const std::string& id, int32_t image, int32_t x1, int32_t y1,
               int32_t x2, int32_t y2, const std::function<void(tplginfo&)>& change);
// A mask on the image's first layer, each byte value(x, y); switched on.
void AddLayerMask(int32_t image, const std::function<uint8_t(int32_t, int32_t)>& value);
// Sets the first value of parameter index.
void SetValue(tplginfo& info, int32_t index, int32_t value);
// Host procedures that refuse every request: heap memory, paged blocks.
void RefuseMemory(void** block, int64_t size);
int32_t RefuseBlock(int32_t* handle, int64_t size, int32_t rowbytes);
// The effect run at its defaults on a 30 x 20 noise picture while the host
// refuses memory of one kind (heap, else paged blocks): whether the layer
// kept its bytes, and the run's last message ("" without one). change
// edits the list first, as RunEffect's does.
struct trefusedrun {
  bool unchanged = false;
  std::string message;
};
trefusedrun RunRefusingMemory(tplginfo& info, const std::string& name, bool heap,
                              const std::function<void(tplginfo&)>& change = nullptr);

}  // namespace tobra::testing
