// The clock seam: the date, the time of day, the PC's 18.2 Hz tick, and the
// one way of waiting, which sleeps in the kernel (or, on the virtual clock,
// jumps) until input, a deadline or the next whole second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vx {

struct LocalTime {
  int year = 1980, month = 1, day = 1;  // four-digit year, month 1-12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Something a wait sleeps on: the caller's link, the local keyboard.
class Waitable {
 public:
  virtual ~Waitable() = default;
  // The real clock polls this descriptor for reading (-1: none).
  virtual int PollFd() const { return -1; }
  // The virtual clock wakes at this moment (on its Millis timeline) when the
  // next scripted input arrives; nullopt when none is scheduled.
  virtual std::optional<int64_t> NextInputAt() const { return std::nullopt; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Milliseconds on a steady timeline, for deadlines and elapsed time.
  virtual int64_t Millis() = 0;
  // Sleeps until input is ready on one of `watch`, the deadline (on the
  // Millis timeline) passes, a hang-up signal arrives, or the next whole
  // second of the time of day begins, whichever comes first. Callers loop.
  virtual void Wait(int64_t deadline, std::span<Waitable* const> watch) = 0;
  // Sleeps until `fd` can take more output, the deadline passes, a hang-up
  // signal arrives, or the next whole second begins (the link's write stall).
  virtual void WaitWritable(int fd, int64_t deadline);
};

// Seconds after midnight.
int32_t SecondsOf(const LocalTime& t);
// Minutes after midnight.
int MinutesOf(const LocalTime& t);
// The Julian Day Number of the date (2000-01-01 is 2451545).
double DayNumber(const LocalTime& t);
// "HH:MM:SS", "HH:MM", "MM-DD-YYYY", "MM-DD-YY", "MMDDYY".
std::string TimeText(const LocalTime& t);
std::string HourMinuteText(const LocalTime& t);
std::string DateText(const LocalTime& t);
std::string ShortDateText(const LocalTime& t);
std::string SixDigitDate(const LocalTime& t);

std::unique_ptr<Clock> MakeSystemClock();

// The virtual clock of the tests: time moves only when the program waits,
// and then to the earliest of the deadline, the next scripted input and the
// next whole second, so every once-a-second check still runs.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(LocalTime start = {2026, 6, 15, 10, 0, 0, 0});
  LocalTime Now() override;
  int64_t Millis() override { return now_; }
  void Wait(int64_t deadline, std::span<Waitable* const> watch) override;
  // Output never drains on the virtual clock: a stalled write passes time.
  void WaitWritable(int fd, int64_t deadline) override;

  void Advance(int64_t ms) { now_ += ms; }
  // Sets the date and time of day from now on; Millis keeps running forward.
  void Set(LocalTime t);
  // How many waits the program made (a test can tell that it slept).
  int64_t waits() const { return waits_; }
  // Called as each wait begins: a test looks at what the program holds while it sleeps.
  std::function<void()> onWait;

 private:
  int64_t start_day_ = 0;    // days since 1970-01-01 of the start date
  int64_t start_ms_ = 0;     // ms after midnight of the start time
  int64_t now_ = 0;          // ms since the start
  int64_t waits_ = 0;
};

}  // namespace vx
