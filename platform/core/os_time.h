// Time: the local wall clock (date and time of day with milliseconds), a
// monotonic millisecond tick, waiting, and the packed date-time that images,
// undo snapshots and file listings carry.
//
// All three clock services go through hook variables, so that tests (and
// every modal loop, button repeat and event pump under test) can run on an
// injected clock: SetFakeClock installs a clock that moves only when told to,
// and DelayMs then advances it instead of sleeping. Hooks are set on the GUI
// thread before worker threads start; the clocks themselves may be read from
// any thread.
#pragma once
#include <cstdint>

namespace tobra {

// Calendar record: full year (2007), month 1..12, day 1..31, hour 0..23,
// minute 0..59, second 0..59.
struct tdatetime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// One reading of the local wall clock.
struct tclockreading {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t day = 0;        // 1..31
  uint16_t dayofweek = 0;  // 0 Sunday .. 6 Saturday
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;  // 0..999
};

// The clock hooks. The defaults read the system (localtime_r with
// CLOCK_REALTIME, CLOCK_MONOTONIC, nanosleep).
extern void (*readclockhook)(tclockreading& now);
extern uint64_t (*tickhook)();         // monotonic milliseconds
extern void (*delayhook)(int32_t ms);  // blocks the calling thread

// Local date and time of day, milliseconds included.
void ReadClock(tclockreading& now);
// Local time of day; hundredths are the milliseconds divided by 10 (0..99).
void GetClockTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
// Local date; day of week 0 = Sunday .. 6 = Saturday.
void GetClockDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayofweek);
// Monotonic milliseconds since an arbitrary start (never goes back, does not
// follow changes of the wall clock). Timings take differences of two ticks.
uint64_t ClockTicks();
// Blocks the calling thread for ms milliseconds; nothing for 0 or less. On
// the fake clock it advances the clock by ms and returns at once.
void DelayMs(int32_t ms);

// Packed date-time, the MS-DOS layout: bits 25..31 year - 1980, 21..24
// month, 16..20 day, 11..15 hour, 5..10 minute, 0..4 seconds / 2. Computed
// in 32-bit arithmetic: only the low 7 bits of the year count (1980..2107),
// and month or day out of range spill into the neighbouring field, as the
// stored stamps were always made.
void PackDateTime(const tdatetime& dt, uint32_t& packed);
// Seconds come back even.
void UnpackDateTime(uint32_t packed, tdatetime& dt);

// Tests: a clock that stands still until AdvanceFakeClock or DelayMs moves
// it. The wall clock starts at start (its dayofweek is recomputed), the tick
// at tick. Installs the three hooks and the text unit's millisecond clock.
void SetFakeClock(const tclockreading& start, uint64_t tick = 0);
void AdvanceFakeClock(int64_t ms);
// Back to the system's clocks.
void UseSystemClock();

// Routes the text unit's GetMilliseconds through ClockTicks (so it follows
// an injected clock). Called by InitPlatform.
void InitClock();

}  // namespace tobra
