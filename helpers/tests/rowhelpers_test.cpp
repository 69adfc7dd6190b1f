// The rows of zoomed drawing: repeated, gathered and halved.
#include "helpers/rowhelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace tobra {
namespace {

TEST(RowHelpers, RepeatAndGather) {
  const std::vector<int32_t> source = {7, -1, 0x7FFFFFFF, 4, 5, 6};
  std::vector<int32_t> out(9, 99);
  RepeatValues(3, 3, source.data(), out.data());
  EXPECT_EQ(out, (std::vector<int32_t>{7, 7, 7, -1, -1, -1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}));
  out.assign(4, 99);
  RepeatValues(2, 0, source.data(), out.data());  // nothing written
  EXPECT_EQ(out, (std::vector<int32_t>{99, 99, 99, 99}));
  GatherStrided(3, 2, source.data(), out.data());
  EXPECT_EQ(out, (std::vector<int32_t>{7, 0x7FFFFFFF, 5, 99}));
}

TEST(RowHelpers, HalveRowsAveragesFourPixelsPerByte) {
  // Step 4: pixel i reads positions 4i and 4i + 2 of both rows.
  std::vector<uint8_t> row1(8 * 4), row2(8 * 4);
  for (size_t i = 0; i < row1.size(); ++i) {
    row1[i] = uint8_t(255 - i);
    row2[i] = uint8_t(i * 3);
  }
  std::vector<uint8_t> out(2 * 4, 0);
  HalveRows(2, 4, row1.data(), row2.data(), out.data());
  for (size_t i = 0; i < 2; ++i)
    for (size_t c = 0; c < 4; ++c) {
      const size_t a = i * 16 + c, b = (i * 4 + 2) * 4 + c;
      EXPECT_EQ(out[i * 4 + c], (row1[a] + row1[b] + row2[a] + row2[b]) / 4) << i << " " << c;
    }
  // 255 everywhere stays 255 (no overflow of the byte sum).
  std::vector<uint8_t> white(16, 255), one(4, 0);
  HalveRows(1, 2, white.data(), white.data(), one.data());
  EXPECT_EQ(one, std::vector<uint8_t>(4, 255));
}

}  // namespace
}  // namespace tobra
