// The tablet source's scaling of a pen's axes: within the range as the
// tablet's extent and the pressure as 0..1, whatever the device reports.
#include "platform/screen/os_tablet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tobra {
namespace {

TEST(TabletSource, AxesAndPressureKeepToTheirRanges) {
  const struct {
    double value, min, max;
    int32_t axis;
    float pressure;
  } cases[] = {
      {0, 0, 2047, 0, 0.0f},   {2047, 0, 2047, 999, 1.0f},  {1023.5, 0, 2047, 500, 0.5f},
      {-10, 0, 2047, 0, 0.0f}, {99999, 0, 2047, 999, 1.0f}, {5, 5, 5, 0, 0.0f},  // an empty range
      {5, 10, 0, 0, 0.0f},     {NAN, 0, 1, 0, 0.0f},        {0.5, -INFINITY, 1, 0, 0.0f},
      {30, 20, 40, 500, 0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TabletAxis(c.value, c.min, c.max, tabletextent), c.axis) << c.value;
    EXPECT_FLOAT_EQ(TabletPressureOf(c.value, c.min, c.max), c.pressure) << c.value;
  }
}

}  // namespace
}  // namespace tobra
