// What the effect module tests share: an image of a layout filled with
// noise, runs of a module's effect through the host record and the
// runner, the current layer's bytes, the rectangles and layers they
// compare, and the host fixture of one module's tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"
#include "plugins/tests/host_support.h"

namespace tobra::testing {

// A rectangle of a run, corners inclusive.
struct trect {
  int32_t x1, y1, x2, y2;
};
// The bytes of a layer of 4-byte pixels, rows top first, width pixels a
// row (not the image unit's layer record).
using tpixels = std::vector<uint8_t>;
inline uint8_t* At(tpixels& l, int32_t width, int32_t x, int32_t y) {
  return &l[(size_t(y) * width + x) * 4];
}
inline const uint8_t* At(const tpixels& l, int32_t width, int32_t x, int32_t y) {
  return &l[(size_t(y) * width + x) * 4];
}
// The first pixel where two layers of that width differ, for a failure
// message; "" when they are the same.
std::string FirstDifference(const tpixels& a, const tpixels& b, int32_t width);
#define EXPECT_LAYER(got, want, width, what) \
  EXPECT_EQ(::tobra::testing::FirstDifference(got, want, width), "") << what

// Registers the compiled-in effect modules; the id of the effect named.
std::string EffectId(const std::string& name);
// An image of colour mode mode with one layer of noise (HDR: floats in
// -0.5..1.5); transparency bytes from noise too unless opaque.
int32_t NoiseImage(int32_t width, int32_t height, int32_t mode, uint32_t seed, bool opaque = false);
// Gives the image a selection over all of it, each byte the one
// byte(x, y) gives; false when its memory is refused.
bool SelectEveryPixel(int32_t image, const std::function<uint8_t(int32_t x, int32_t y)>& byte);
// Every byte of the current layer, rows top first.
std::vector<uint8_t> LayerBytes(int32_t image);
// Asks the effect of that id for its list on image into info (fresh from
// the host's record; prepare fills it first when given). The caller holds
// the run lock.
void AskForList(tplginfo& info, const std::string& id, int32_t image,
                const std::function<void(tplginfo&)>& prepare = nullptr);
// Asks the effect for its list, lets change edit it, then runs it on the
// rectangle inline; the record stays for the caller to read.
void RunEffect(tplginfo& info, const std::string& id, int32_t image, int32_t x1, int32_t y1,
               int32_t x2, int32_t y2, const std::function<void(tplginfo&)>& change);
// Registers the modules; each effect named is there, numbered from 1 in
// the order given, with its flags and category (one category for all, or
// one an effect).
void ExpectEffectRows(const std::vector<std::string>& names, const std::vector<int32_t>& flags,
                      const std::vector<std::string>& categories);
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

// The modules' generator, written out again: seed x 1664525 + 1013904223,
// then a draw below n from the seed's top 16 bits.
struct tdraws {
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return uint32_t(uint64_t(n) * (seed >> 16) % 4294967296u) >> 16;
  }
};
// The colour r, g, b of transparency t blended over the pixel p.
void Blend(uint8_t* p, int32_t r, int32_t g, int32_t b, int32_t t);
// A percentage as a byte, rounded.
int32_t ToByte(int32_t percent);

// The host fixture of a module's effect tests: each Run makes a fresh
// width x height layer of noise (seed noise, opaque when asked), keeps it in
// before, sets the generator seed of the module (when one is named) to
// moduleseed, runs the effect over r through info and hands back the layer.
// The members stay open to the tests, which change them between runs.
class EffectModuleFixture : public PluginHostFixture {
 protected:
  explicit EffectModuleFixture(int32_t width = 0, int32_t height = 0, uint32_t noise = 0,
                               int32_t seedmodule = -1, uint32_t moduleseed = 0)
      : width(width),
        height(height),
        noise(noise),
        seedmodule(seedmodule),
        moduleseed(moduleseed) {}
  void TearDown() override;
  // prepare sees the image before its bytes are kept.
  tpixels Run(const std::string& name, const trect& r, const std::function<void(tplginfo&)>& change,
              const std::function<void(int32_t)>& prepare = nullptr);
  const int32_t width, height;
  uint32_t noise;
  bool opaque = false;
  int32_t seedmodule;
  uint32_t moduleseed;
  tplginfo info{};
  int32_t image = 0;
  tpixels before;
};

}  // namespace tobra::testing
