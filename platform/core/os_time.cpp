#include "platform/core/os_time.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/core/os_text.h"

namespace tobra {

namespace {

void SystemReadClock(tclockreading& now) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  now.year = static_cast<uint16_t>(local.tm_year + 1900);
  now.month = static_cast<uint16_t>(local.tm_mon + 1);
  now.day = static_cast<uint16_t>(local.tm_mday);
  now.dayofweek = static_cast<uint16_t>(local.tm_wday);
  now.hour = static_cast<uint16_t>(local.tm_hour);
  now.minute = static_cast<uint16_t>(local.tm_min);
  // A leap second reads as 59: callers expect 0..59.
  now.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  now.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

uint64_t SystemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

void SystemDelay(int32_t ms) {
  if (ms <= 0) return;
  timespec want{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec left{};
  // A signal must not cut the wait short.
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

// The fake clock keeps the wall time as milliseconds since 1 January 1970 of
// a zone-free calendar, so advancing it crosses days, months and years
// without asking the system's time zone.
std::atomic<int64_t> fakewallms{0};
std::atomic<uint64_t> faketick{0};

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void FakeReadClock(tclockreading& now) {
  const int64_t ms = fakewallms.load(std::memory_order_relaxed);
  const int64_t days = FloorDiv(ms, 86400000);
  const int64_t inday = ms - days * 86400000;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  now.year = static_cast<uint16_t>(y);
  now.month = static_cast<uint16_t>(m);
  now.day = static_cast<uint16_t>(d);
  // 1 January 1970 was a Thursday (4).
  int64_t wd = (days + 4) % 7;
  if (wd < 0) wd += 7;
  now.dayofweek = static_cast<uint16_t>(wd);
  now.hour = static_cast<uint16_t>(inday / 3600000);
  now.minute = static_cast<uint16_t>(inday / 60000 % 60);
  now.second = static_cast<uint16_t>(inday / 1000 % 60);
  now.millisecond = static_cast<uint16_t>(inday % 1000);
}

uint64_t FakeTicks() { return faketick.load(std::memory_order_relaxed); }

void FakeDelay(int32_t ms) {
  if (ms > 0) AdvanceFakeClock(ms);
}

uint32_t Ticks32() { return static_cast<uint32_t>(ClockTicks()); }

}  // namespace

void (*readclockhook)(tclockreading& now) = SystemReadClock;
uint64_t (*tickhook)() = SystemTicks;
void (*delayhook)(int32_t ms) = SystemDelay;

void ReadClock(tclockreading& now) { readclockhook(now); }

void GetClockTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  tclockreading now;
  readclockhook(now);
  hour = now.hour;
  minute = now.minute;
  second = now.second;
  hundredths = static_cast<uint16_t>(now.millisecond / 10);
}

void GetClockDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayofweek) {
  tclockreading now;
  readclockhook(now);
  year = now.year;
  month = now.month;
  day = now.day;
  dayofweek = now.dayofweek;
}

uint64_t ClockTicks() { return tickhook(); }

void DelayMs(int32_t ms) {
  if (ms > 0) delayhook(ms);
}

void PackDateTime(const tdatetime& dt, uint32_t& packed) {
  // Unsigned 32-bit arithmetic: the year field keeps its low 7 bits and a
  // year before 1980 wraps, as stored stamps always did.
  const uint32_t year = static_cast<uint32_t>(dt.year) - 1980u;
  packed = (((year * 16u + dt.month) * 32u + dt.day) * 65536u) +
           static_cast<uint32_t>(dt.hour) * 2048u + static_cast<uint32_t>(dt.minute) * 32u +
           dt.second / 2u;
}

void UnpackDateTime(uint32_t packed, tdatetime& dt) {
  dt.second = static_cast<uint16_t>((packed & 31u) * 2u);
  dt.minute = static_cast<uint16_t>((packed >> 5) & 63u);
  dt.hour = static_cast<uint16_t>((packed >> 11) & 31u);
  dt.day = static_cast<uint16_t>((packed >> 16) & 31u);
  dt.month = static_cast<uint16_t>((packed >> 21) & 15u);
  dt.year = static_cast<uint16_t>((packed >> 25) + 1980u);
}

void SetFakeClock(const tclockreading& start, uint64_t tick) {
  const int64_t days = DaysFromCivil(start.year, start.month, start.day);
  const int64_t ms = days * 86400000 + int64_t{start.hour} * 3600000 +
                     int64_t{start.minute} * 60000 + int64_t{start.second} * 1000 +
                     start.millisecond;
  fakewallms.store(ms);
  faketick.store(tick);
  readclockhook = FakeReadClock;
  tickhook = FakeTicks;
  delayhook = FakeDelay;
  millisecondclock = Ticks32;
}

void AdvanceFakeClock(int64_t ms) {
  if (ms <= 0) return;
  fakewallms.fetch_add(ms);
  faketick.fetch_add(static_cast<uint64_t>(ms));
}

void UseSystemClock() {
  readclockhook = SystemReadClock;
  tickhook = SystemTicks;
  delayhook = SystemDelay;
  millisecondclock = Ticks32;
}

void InitClock() { millisecondclock = Ticks32; }

}  // namespace tobra
