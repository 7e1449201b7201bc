// Local date and time as fixed-width text, and the change-of-day detector.
// Every function takes its own reading of the clock; tests replace the clock
// through SetClockSource.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// Replaces the clock for every function below; an empty function restores
// the system clock.
void SetClockSource(std::function<ClockReading()> source);
ClockReading ReadClock();

std::string MyDate();          // YY-MM-DD
std::string MyTime_HMS();      // HH:MM:SS
std::string MyTime2_HM();      // HHMM
std::string MyTime_HMSMS();    // HH:MM:SS~mmm, milliseconds blank-filled
std::string DateTimeStamp();   // YY-MM-DD_HH:MM:SS~mmm (21 characters)
std::string DateTimeStamp2();  // YY-MM-DD_HHMM (13 characters)

// Change-of-day detector; PrevDay -1 means no day seen yet.
struct DayPassedState {
    std::int32_t PrevDay = -1;
};
extern DayPassedState DayPassedMemory;

// True when the day of the month differs from the one seen at the previous
// call; the first call answers false.
bool DayPassed();
