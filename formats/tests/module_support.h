// The fixture the format module tests share: the host with every compiled-
// in module registered, the module of one file ending, and its reads and
// saves through the host; the pictures those tests make and compare.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "helpers/colorops.h"
#include "plugins/tests/host_support.h"

namespace tobra::testing {

// A file another program writes: who made it, and the command (each %s
// the test's folder).
struct tpeerfile {
  const char* maker;
  const char* command;
};

// How a file opened through a module is held against the peer's reading.
struct tpeercheck {
  int32_t tolerance = 0;  // per channel, for decodes that round otherwise
  // The transparency of pixel i; nil: every pixel opaque.
  std::function<uint8_t(size_t)> transparency;
  // Further checks of the opened image, before it is destroyed.
  std::function<void(int32_t image, const std::string& what)> more;
};

class FormatModuleFixture : public PluginHostFixture {
 protected:
  // sample: a file name whose ending picks the module ("picture.pcx")
  // among the formats with need (fmtwrite for a module that only writes).
  explicit FormatModuleFixture(const char* sample, int32_t need = 1) : sample(sample), need(need) {}
  void SetUp() override;
  // The file of the test's folder read through the module; its image, 0
  // when the read failed (messagequeue holds why).
  int32_t Open(const std::string& file);
  // The bytes written to a file of that name, then read.
  int32_t OpenBytes(const std::vector<uint8_t>& bytes, const std::string& file = "");
  // A save whose option list has count items; each choice sets the
  // selected value of one item (index, value), as the options dialog does.
  bool Save(int32_t image, const std::string& file, int32_t count,
            const std::vector<std::pair<int32_t, int32_t>>& choices = {});
  std::string Path(const std::string& file) const { return folder + "/" + file; }
  // Runs another tool's command, each %s standing for the test's folder.
  bool Peer(const std::string& command) const;
  // The first message of the last read or save, empty without one.
  std::string Message() const;
  // The round trip's first half, as every format's peer cases run it: file
  // (made by a peer) opened through the module equals, pixel for pixel and
  // opaque, what the peer's decode command (each %s the test's folder)
  // writes to ref.ppm as a binary PPM of 255 levels; what names the case.
  void ExpectOpensAsPeerReads(const std::string& file, const std::string& decode,
                              const std::string& what, const tpeercheck& check = {});
  // The peer cases of a reader, one row a peer: each row's command writes
  // file, which then opens as the independent reader decode sees it
  // (ExpectOpensAsPeerReads).
  void ExpectPeerFilesOpen(const std::vector<tpeerfile>& peers, const std::string& file,
                           const std::string& decode, const tpeercheck& check = {});
  int32_t format = 0;

 private:
  const char* sample;
  int32_t need;
};

// A binary PPM of w x h RGB bytes.
std::vector<uint8_t> PpmBytes(int32_t w, int32_t h, const std::vector<uint8_t>& rgb);
// A PAM file of w x h RGB_ALPHA pixels (alpha as the file keeps it, 255
// opaque).
std::vector<uint8_t> PamBytes(int32_t w, int32_t h, const std::vector<uint8_t>& rgbalpha);
// 4-byte pixels of the RGB triples, transparency alpha(i) for pixel i (0
// without a function).
std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb,
                               const std::function<uint8_t(size_t)>& alpha = nullptr);
// An 8-bit RGB image whose merged picture is its layer 1, holding these
// 4-byte pixels (rows top first), marked modified.
int32_t MergedRgbImage(int32_t w, int32_t h, const std::vector<uint8_t>& rgba, float dpi = 72.0f);
// An image of the colour mode (8-bit channels) whose merged picture is its
// layer 1, holding these pixels of the mode's layout, marked modified.
int32_t MergedImage(int32_t w, int32_t h, int32_t colormode, const std::vector<uint8_t>& pixels);
// A layer's pixels in the image's own layout over the layer's size, rows
// top first.
std::vector<uint8_t> RawLayerPixels(int32_t image, int32_t layer = 1);
// The stored bytes of a layer (layer 1 by default) at the image's pixel
// size over the whole image, rows top first.
std::vector<uint8_t> LayerBytes(int32_t image, int32_t layer = 1);
// What the web tools leave: one slice with this palette and transparent
// index, and the image's optimized index bytes (rows top first).
void GiveOptimizedPicture(int32_t image, const std::vector<tRGBa>& palette, int32_t transparent,
                          const std::vector<uint8_t>& indexes);
// Every pixel of got (4 bytes, RGB and transparency) has the RGB of want
// (3 bytes) and is opaque; the first difference is reported with what.
void ExpectOpaqueRgb(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                     const std::string& what);
// The same, held as check says (tolerance, transparency).
void ExpectRgb(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
               const std::string& what, const tpeercheck& check);

}  // namespace tobra::testing
