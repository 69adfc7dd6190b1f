/*
 * Checks the packed 32-bit date-time form and the clock, whose fake can be set and moved by hand.
 * The packing test works on plain values alone. The clock tests share one clock choice that
 * outlasts a test, so those that set the fake put the system clock back at their end. With the
 * fake in place, advancing and delaying move the date and the tick count together.
 */
#include "platform/core/os_time.h"

#include <gtest/gtest.h>

#include "platform/core/os_text.h"

namespace tobra {
namespace {

TEST(PackedDateTime, PacksAndUnpacksTheFields) {
  struct tcase {
    tdatetime in;
    uint32_t packed;
    tdatetime out;  // what unpacking gives back
  };
  // Years count from 1980, so the lowest date packs to (1 << 21) + (1 << 16) = 2162688.
  const tcase cases[] = {
      // Seconds are stored halved: 31 comes back as 30.
      {{2007, 9, 3, 14, 25, 31},
       (27u << 25) | (9u << 21) | (3u << 16) | (14u << 11) | (25u << 5) | 15u,
       {2007, 9, 3, 14, 25, 30}},
      {{1980, 1, 1, 0, 0, 0}, 2162688u, {1980, 1, 1, 0, 0, 0}},
      {{2107, 12, 31, 23, 59, 59}, 0xFF9FBF7Du, {2107, 12, 31, 23, 59, 58}},
      // Only 7 bits of the year count: 2108 wraps to 1980.
      {{2108, 1, 1, 0, 0, 0}, 2162688u, {1980, 1, 1, 0, 0, 0}},
      // Month and day are not masked: month 16 spills into the year field,
      // day 32 into the month.
      {{2000, 16, 1, 0, 0, 0}, (21u << 25) | (1u << 16), {2001, 0, 1, 0, 0, 0}},
      {{2000, 1, 32, 0, 0, 0}, (20u << 25) | (2u << 21), {2000, 2, 0, 0, 0, 0}},
  };
  for (const tcase& c : cases) {
    uint32_t packed = 0;
    // The day 32 case shows that the fields are added, not or-ed: 32 << 16 equals 1 << 21, and
    // month 1 plus that carry gives month 2, where an or would leave 1.
    PackDateTime(c.in, packed);
    EXPECT_EQ(packed, c.packed) << c.in.year << "-" << c.in.month << "-" << c.in.day;
    tdatetime back;
    // Starts from the expected value, so a packing error does not spread to these checks.
    UnpackDateTime(c.packed, back);
    EXPECT_EQ(back.year, c.out.year);
    EXPECT_EQ(back.month, c.out.month);
    EXPECT_EQ(back.day, c.out.day);
    EXPECT_EQ(back.hour, c.out.hour);
    EXPECT_EQ(back.minute, c.out.minute);
    EXPECT_EQ(back.second, c.out.second);
  }
}

TEST(FakeClock, ReadsTheSetTimeAndHundredths) {
  SetFakeClock({2024, 3, 7, 0, 10, 20, 30, 456});
  uint16_t h, m, s, hs, y, mo, d, wd;
  GetClockTime(h, m, s, hs);
  GetClockDate(y, mo, d, wd);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(hs, 45);  // milliseconds divided by 10
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 3);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(wd, 4);  // 7 March 2024 was a Thursday, whatever the caller said
  UseSystemClock();
}

TEST(FakeClock, AdvancesAcrossDaysYearsAndLeapDays) {
  struct tcase {
    tclockreading start;
    int64_t advance;
    tclockreading want;
  };
  // The fourth field is the weekday, 0 for Sunday. 2100 is no leap year, so 28 February runs into
  // 1 March. The advance of 0 shows that setting alone works out the weekday.
  const tcase cases[] = {
      {{2023, 12, 31, 0, 23, 59, 59, 999}, 1, {2024, 1, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 28, 0, 12, 0, 0, 0}, 86400000, {2024, 2, 29, 4, 12, 0, 0, 0}},
      {{2100, 2, 28, 0, 12, 0, 0, 0}, 86400000, {2100, 3, 1, 1, 12, 0, 0, 0}},
      {{1999, 1, 1, 0, 0, 0, 0, 0}, 0, {1999, 1, 1, 5, 0, 0, 0, 0}},
  };
  for (const tcase& c : cases) {
    SetFakeClock(c.start, 1000);
    AdvanceFakeClock(c.advance);
    tclockreading now;
    ReadClock(now);
    EXPECT_EQ(now.year, c.want.year);
    EXPECT_EQ(now.month, c.want.month);
    EXPECT_EQ(now.day, c.want.day);
    EXPECT_EQ(now.dayofweek, c.want.dayofweek) << now.year << "-" << now.month << "-" << now.day;
    EXPECT_EQ(now.hour, c.want.hour);
    EXPECT_EQ(now.minute, c.want.minute);
    EXPECT_EQ(now.second, c.want.second);
    EXPECT_EQ(now.millisecond, c.want.millisecond);
    EXPECT_EQ(ClockTicks(), 1000u + static_cast<uint64_t>(c.advance));
  }
  UseSystemClock();
}

TEST(FakeClock, DelayAdvancesWithoutSleepingAndDrivesGetMilliseconds) {
  // Sixteen ticks below 2^32: the 20 that follow carry the 64-bit count to 0x100000004, whose low
  // 32 bits are 4.
  SetFakeClock({2024, 3, 7, 0, 9, 0, 0, 0}, 0xFFFFFFF0u);
  DelayMs(20);
  DelayMs(0);
  DelayMs(-7);  // nothing for 0 or less
  EXPECT_EQ(ClockTicks(), uint64_t{0xFFFFFFF0u} + 20u);
  // The 32-bit millisecond count of the text unit follows, wrapping.
  EXPECT_EQ(GetMilliseconds(), 4u);
  tclockreading now;
  ReadClock(now);
  EXPECT_EQ(now.millisecond, 20);
  UseSystemClock();
}

TEST(SystemClock, TickIsMonotonicAndWallClockIsPlausible) {
  UseSystemClock();
  const uint64_t a = ClockTicks();
  DelayMs(2);
  const uint64_t b = ClockTicks();
  // Only a lower bound holds here, since a busy machine may wake the sleeper late.
  EXPECT_GE(b, a + 2);
  tclockreading now;
  ReadClock(now);
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.dayofweek, 6);
}

}  // namespace
}  // namespace tobra
