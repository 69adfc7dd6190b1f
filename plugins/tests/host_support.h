// Shared set-up of the plug-in host tests (also used by the format module
// tests): the paged store, the pixel tables and the image unit, and clean
// module tables, record, message queue and image slots afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tobra::testing {

class PluginHostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A folder of the test's own under the build tree's temporary folder.
  std::string folder;
};

// Runs a read of folder/file through the registered format with that id
// into a prepared slot; the image id when the slot is in use afterwards
// with a layer and the status true, else 0 (the slot is freed).
int32_t OpenThroughModule(const std::string& id, int32_t number, const std::string& folder,
                          const std::string& file);
// A save as the options dialog runs it: the module's option list asked
// for, changed by options when it has count items, then the write of the
// whole image into folder/file with the format of that id. True when the
// list had count items and the write succeeded.
bool SaveThroughModule(const std::string& id, int32_t number, int32_t image,
                       const std::string& folder, const std::string& file, int32_t count,
                       const std::function<void()>& options);
// The 4-byte pixels of a layer (layer 1 by default) of an 8-bit RGB image
// over the whole image, rows top first.
std::vector<uint8_t> LayerPixels(int32_t image, int32_t layer = 1);

}  // namespace tobra::testing
