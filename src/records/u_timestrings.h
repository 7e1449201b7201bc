// Local date and time as fixed-width text, and the change-of-day detector.
// Every text takes its own reading of a clock; the clock's source is the
// system's wall clock unless its owner (a test, a replay) sets another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel {

struct ClockReading {
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint16_t Millisecond = 0;
};

// The local wall clock, to the millisecond.
ClockReading SystemClock();
// The local time of a UTC time in microseconds since 1970.
ClockReading LocalReading(std::int64_t TimeUs);

// The same for a run of times that mostly stay within a second (a replay's
// clock, read many times a cycle): the zone is looked up once for each
// second asked, and readings within it differ only in their milliseconds.
class TLocalReadings {
public:
    ClockReading At(std::int64_t TimeUs);

private:
    bool have_ = false;
    std::int64_t second_ = 0;
    ClockReading reading_;
};

// A reading's time of day as HH:MM:SS.
std::string TimeText_HMS(const ClockReading& Reading);

class TClock {
public:
    // Where readings come from; empty means the system clock.
    std::function<ClockReading()> Source;

    ClockReading Read() const { return Source ? Source() : SystemClock(); }

    std::string MyDate() const;          // YY-MM-DD
    std::string MyTime_HMS() const;      // HH:MM:SS
    std::string MyTime2_HM() const;      // HHMM
    std::string MyTime_HMSMS() const;    // HH:MM:SS~mmm, milliseconds blank-filled
    std::string DateTimeStamp() const;   // YY-MM-DD_HH:MM:SS~mmm (21 characters)
    std::string DateTimeStamp2() const;  // YY-MM-DD_HHMM (13 characters)
};

// Change-of-day detector; PrevDay -1 means no day seen yet.
struct DayPassedState {
    std::int32_t PrevDay = -1;
};

// True when the day of the month differs from the one seen at the previous
// call; the first call answers false.
bool DayPassed(DayPassedState& Memory, const TClock& Clock);

}  // namespace vantorel
