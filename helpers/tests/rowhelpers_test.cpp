// The row kernels of zoomed drawing: values repeated and gathered (the
// halving is checked form by form in the document window's tests).
#include "helpers/rowhelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace tobra {
namespace {

TEST(RowHelpers, RepeatAndGather) {
  const std::vector<uint32_t> source = {7, 0xFFFFFFFFu, 0x7FFFFFFF, 4, 5, 6};
  std::vector<uint32_t> out(9, 99);
  RepeatValues(source.data(), 3, 3, out.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{7, 7, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFF,
                                        0x7FFFFFFF, 0x7FFFFFFF}));
  out.assign(4, 99);
  RepeatValues(source.data(), 2, 0, out.data());  // nothing written
  EXPECT_EQ(out, (std::vector<uint32_t>{99, 99, 99, 99}));
  GatherStrided(source.data(), 3, 2, out.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{7, 0x7FFFFFFF, 5, 99}));
}

}  // namespace
}  // namespace tobra
