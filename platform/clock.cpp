/*
 * Converts between calendar dates and day counts, formats times as text, and provides two clocks
 * behind one interface. The system clock reads the time of day from the real-time clock, measures
 * deadlines on the monotonic one and sleeps in poll. The virtual clock derives both its time of
 * day and its Millis from one counter, which a wait moves forward at once.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/signals.h"

namespace vx {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counting years from March puts the leap day last, so one formula fits the month lengths.
  // 1970-01-01 becomes year 1969, day 306 of that year and day 135080 of era 4; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking out the leap days before dividing by 365 keeps the last day of a leap year from
  // spilling into the next.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so they get one added
  // back.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

class SystemClock : public Clock {
 public:
  LocalTime Now() override {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts;
    localtime_r(&ts.tv_sec, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
  }

  // Monotonic, so setting the system's date does not shift a pending deadline.
  int64_t Millis() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void Wait(int64_t deadline, std::span<Waitable* const> watch) override {
    std::vector<pollfd> fds;
    for (Waitable* w : watch)
      if (w && w->PollFd() >= 0) fds.push_back({w->PollFd(), POLLIN, 0});
    if (HangupSignalFd() >= 0) fds.push_back({HangupSignalFd(), POLLIN, 0});
    // A hang-up already noted must not be slept through.
    if (HangupRequested()) return;
    int64_t untilDeadline = std::max<int64_t>(0, deadline - Millis());
    // Wake just after the next whole second of the time of day.
    int64_t untilSecond = 1000 - Now().millisecond + 1;
    // At 250 ms into a second untilSecond is 751. It never exceeds 1001, so the cast fits however
    // far off the deadline is; a past deadline gives 0 and poll returns at once.
    int timeout = static_cast<int>(std::min(untilDeadline, untilSecond));
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
      timespec ts{0, static_cast<long>(timeout) * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
};

}  // namespace

int32_t SecondsOf(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }
int MinutesOf(const LocalTime& t) { return t.hour * 60 + t.minute; }

double DayNumber(const LocalTime& t) {
  // 1970-01-01 is Julian Day Number 2440588.
  return static_cast<double>(DaysFromCivil(t.year, t.month, t.day) + 2440588);
}

std::string TimeText(const LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}
std::string HourMinuteText(const LocalTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }
std::string DateText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}
std::string ShortDateText(const LocalTime& t) {
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year);
}
std::string SixDigitDate(const LocalTime& t) { return TwoDigits(t.month) + TwoDigits(t.day) + TwoDigits(t.year); }

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

VirtualClock::VirtualClock(LocalTime start) { Set(start); }

void VirtualClock::Set(LocalTime t) {
  start_day_ = DaysFromCivil(t.year, t.month, t.day);
  // Subtracting now_ makes start_ms_ + now_ equal the requested time at this moment, without
  // touching the Millis timeline. Setting midnight when now_ is 5000 stores -5000.
  start_ms_ = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.millisecond - now_;
}

LocalTime VirtualClock::Now() {
  int64_t total = start_ms_ + now_;
  // Rounds down, so ms stays within one day even for a negative total: -1 gives the day before and
  // ms 86399999.
  int64_t day = start_day_ + (total >= 0 ? total / 86400000 : (total - 86399999) / 86400000);
  int64_t ms = total - (day - start_day_) * 86400000;
  LocalTime t;
  CivilFromDays(day, t.year, t.month, t.day);
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

void VirtualClock::Wait(int64_t deadline, std::span<Waitable* const> watch) {
  ++waits_;
  // Runs before the wake time is worked out, so a callback that advances or sets the clock is
  // taken into account.
  if (onWait) onWait();
  int64_t wake = std::max(deadline, now_);
  for (Waitable* w : watch) {
    if (!w) continue;
    // Input already due wakes at now_, so time never runs backwards.
    if (auto at = w->NextInputAt()) wake = std::min(wake, std::max(*at, now_));
  }
  int64_t intoSecond = (start_ms_ + now_) % 1000;
  if (intoSecond < 0) intoSecond += 1000;
  // On an exact second this adds a full 1000 ms, not 0, so repeated waits still reach a later
  // deadline.
  wake = std::min(wake, now_ + (1000 - intoSecond));
  now_ = wake;
}

}  // namespace vx
