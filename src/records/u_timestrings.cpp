/*
 * Turns microseconds since 1970 into local calendar fields, and a clock's readings into
 * fixed-width text. Both conversions first split the time into whole seconds and milliseconds, and
 * ask the zone about the seconds only. TClock's texts all go through Read, so a Source that is set
 * decides them. TLocalReadings and DayPassed remember their last answer in an object the caller
 * holds.
 */
#include "records/u_timestrings.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace vantorel {
namespace {

// Higher digits are dropped and a leading zero is kept, so the width is two for any value: 7 gives
// 07, 123 gives 23.
void Two(std::string& out, unsigned v) {
    out += static_cast<char>('0' + (v / 10) % 10);
    out += static_cast<char>('0' + v % 10);
}

std::string HMS(const ClockReading& c) {
    std::string s;
    Two(s, c.Hour);
    s += ':';
    Two(s, c.Minute);
    s += ':';
    Two(s, c.Second);
    return s;
}

}  // namespace

ClockReading SystemClock() {
    using namespace std::chrono;
    return LocalReading(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

namespace {

// Floor division: a time before 1970 still has its milliseconds in 0..999.
std::pair<std::int64_t, std::uint16_t> SecondAndMillisecond(std::int64_t TimeUs) {
    std::int64_t seconds = TimeUs / 1000000;
    std::int64_t us = TimeUs % 1000000;
    // Division truncates toward zero: -1500000 gives second -1 and remainder -500000, corrected
    // here to second -2 and 500 ms.
    if (us < 0) {
        us += 1000000;
        --seconds;
    }
    return {seconds, static_cast<std::uint16_t>(us / 1000)};
}

}  // namespace

ClockReading TLocalReadings::At(std::int64_t TimeUs) {
    const auto [seconds, ms] = SecondAndMillisecond(TimeUs);
    // have_ is tested as well because second_ starts at 0, itself a valid second, whose first
    // lookup would otherwise return the empty reading_.
    if (!have_ || seconds != second_) {
        reading_ = LocalReading(seconds * 1000000);
        second_ = seconds;
        have_ = true;
    }
    ClockReading c = reading_;
    c.Millisecond = ms;
    return c;
}

ClockReading LocalReading(std::int64_t TimeUs) {
    const auto [seconds, ms] = SecondAndMillisecond(TimeUs);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    ClockReading c;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
    c.Year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    c.Month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    c.Day = static_cast<std::uint16_t>(tm.tm_mday);
    c.Hour = static_cast<std::uint16_t>(tm.tm_hour);
    c.Minute = static_cast<std::uint16_t>(tm.tm_min);
    c.Second = static_cast<std::uint16_t>(tm.tm_sec);
    c.Millisecond = static_cast<std::uint16_t>(ms);
    return c;
}

std::string TClock::MyDate() const {
    const ClockReading c = Read();
    std::string s;
    Two(s, c.Year % 100u);
    s += '-';
    Two(s, c.Month);
    s += '-';
    Two(s, c.Day);
    return s;
}

std::string TimeText_HMS(const ClockReading& Reading) { return HMS(Reading); }

std::string TClock::MyTime_HMS() const { return HMS(Read()); }

std::string TClock::MyTime2_HM() const {
    const ClockReading c = Read();
    std::string s;
    Two(s, c.Hour);
    Two(s, c.Minute);
    return s;
}

std::string TClock::MyTime_HMSMS() const {
    const ClockReading c = Read();
    std::string s = HMS(c);
    s += '~';
    const unsigned ms = c.Millisecond % 1000u;
    // Leading places become blanks, not zeros, to hold three characters: 7 gives two blanks and 7,
    // and 42 one blank and 42.
    s += ms >= 100 ? static_cast<char>('0' + ms / 100) : ' ';
    s += ms >= 10 ? static_cast<char>('0' + (ms / 10) % 10) : ' ';
    s += static_cast<char>('0' + ms % 10);
    return s;
}

// The date and the time are two readings, taken one after the other.
std::string TClock::DateTimeStamp() const {
    std::string stamp = MyDate();
    stamp += '_';
    stamp += MyTime_HMSMS();
    return stamp;
}

std::string TClock::DateTimeStamp2() const {
    std::string stamp = MyDate();
    stamp += '_';
    stamp += MyTime2_HM();
    return stamp;
}

bool DayPassed(DayPassedState& Memory, const TClock& Clock) {
    const std::int32_t day = Clock.Read().Day;
    if (Memory.PrevDay == -1) {
        Memory.PrevDay = day;
        return false;
    }
    if (day == Memory.PrevDay) return false;
    Memory.PrevDay = day;
    return true;
}

}  // namespace vantorel
