/*
 * Checks how a clock reading becomes date and time text, how a change of day is noticed, and how
 * microseconds since 1970 become local readings. The fixture puts a callable into the clock's
 * Source, so its tests choose the moment; the last test leaves Source unset and checks lengths
 * only. The day check keeps its memory beside the clock, which makes the order of calls within a
 * test matter. The two local-time tests change the process-wide TZ variable and put it back at
 * their end.
 */
#include "records/u_timestrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

class ClockTexts : public ::testing::Test {
protected:
    void SetClock(ClockReading c) {
        now_ = c;
        // The callable reads now_ through this at the time of the call, so it is valid only as
        // long as the fixture object lives.
        Clock.Source = [this] { return now_; };
    }
    void SetClockSource(std::function<ClockReading()> source) { Clock.Source = std::move(source); }
    // The leading :: is needed because the member of the same name hides the free function.
    bool DayPassed() { return ::DayPassed(DayPassedMemory, Clock); }
    std::string MyDate() const { return Clock.MyDate(); }
    std::string MyTime_HMS() const { return Clock.MyTime_HMS(); }
    std::string MyTime2_HM() const { return Clock.MyTime2_HM(); }
    std::string MyTime_HMSMS() const { return Clock.MyTime_HMSMS(); }
    std::string DateTimeStamp() const { return Clock.DateTimeStamp(); }
    std::string DateTimeStamp2() const { return Clock.DateTimeStamp2(); }
    ClockReading now_;
    TClock Clock;
    DayPassedState DayPassedMemory;
};

TEST_F(ClockTexts, SixTextsOfOneMoment) {
    SetClock({2023, 9, 4, 9, 5, 7, 42});
    EXPECT_EQ(MyDate(), "23-09-04");
    EXPECT_EQ(MyTime_HMS(), "09:05:07");
    EXPECT_EQ(MyTime2_HM(), "0905");
    EXPECT_EQ(MyTime_HMSMS(), "09:05:07~ 42");
    EXPECT_EQ(DateTimeStamp(), "23-09-04_09:05:07~ 42");
    EXPECT_EQ(DateTimeStamp2(), "23-09-04_0905");
}

TEST_F(ClockTexts, MillisecondsAreBlankFilled) {
    const std::vector<std::pair<std::uint16_t, const char*>> cases = {
        {0, "23:59:59~  0"}, {5, "23:59:59~  5"}, {42, "23:59:59~ 42"}, {999, "23:59:59~999"}};
    for (const auto& [ms, text] : cases) {
        SetClock({2100, 12, 31, 23, 59, 59, ms});
        EXPECT_EQ(MyTime_HMSMS(), text);
        // The year keeps its last two digits, so 2100 shows as 00. Eight characters of date, the
        // underscore and twelve of time make the 21 below.
        EXPECT_EQ(DateTimeStamp(), std::string("00-12-31_") + text);
        EXPECT_EQ(DateTimeStamp().size(), 21u);
    }
}

TEST_F(ClockTexts, DayPassedAnswersOncePerChange) {
    SetClock({2023, 1, 31, 23, 59, 59, 900});
    EXPECT_FALSE(DayPassed());  // the first call never answers true
    EXPECT_FALSE(DayPassed());
    // The day number falls here, so a test for a greater day would miss the change; what counts is
    // that it differs.
    SetClock({2023, 2, 1, 0, 0, 0, 0});  // month end: 31 -> 1
    EXPECT_TRUE(DayPassed());
    EXPECT_FALSE(DayPassed());
    SetClock({2023, 2, 2, 0, 0, 0, 100});
    EXPECT_TRUE(DayPassed());
}

TEST_F(ClockTexts, FirstCallJustAfterMidnightStillFalse) {
    SetClock({2023, 3, 5, 0, 0, 0, 1});
    EXPECT_FALSE(DayPassed());
    EXPECT_EQ(DayPassedMemory.PrevDay, 5);
}

TEST_F(ClockTexts, StampTakesDateAndTimeFromSeparateReadings) {
    // The date is read first; a day change between the two readings gives
    // the old date with the new day's time.
    int calls = 0;
    SetClockSource([&] {
        ++calls;
        return calls == 1 ? ClockReading{2023, 9, 4, 23, 59, 59, 999} : ClockReading{2023, 9, 5, 0, 0, 0, 0};
    });
    // A single reading would give 23-09-04_23:59:59~999; this text needs the first call for the
    // date and the second for the time.
    EXPECT_EQ(DateTimeStamp(), "23-09-04_00:00:00~  0");
}

TEST(LocalReadingOf, AUtcTimeInMicroseconds) {
    const char* old = std::getenv("TZ");
    // The text is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // old is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::int64_t us;
        ClockReading want;
    };
    const Case cases[] = {
        {1'693'821'600'123'456, {2023, 9, 4, 10, 0, 0, 123}},
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 999}},  // before 1970, the milliseconds still 0..999
    };
    for (const Case& c : cases) {
        const ClockReading r = LocalReading(c.us);
        EXPECT_EQ(std::tie(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Millisecond),
                  std::tie(c.want.Year, c.want.Month, c.want.Day, c.want.Hour, c.want.Minute, c.want.Second,
                           c.want.Millisecond))
            << c.us;
    }
    // A failed EXPECT doesn't leave the test, so the zone is put back even after a mismatch.
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

// A run of times read through the once-a-second look-up gives what
// LocalReading gives for each: within a second, on to the next, back, before
// 1970, and over both changes of summer time of a zone that has them.
TEST(LocalReadingsOf, ARunOfTimesAreLocalReadings) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The zone is given as a POSIX rule: one hour ahead of UTC, two in summer, from the last
    // Sunday in March to the last in October. It needs no installed zone database.
    constexpr std::int64_t s = 1'000'000;
    const std::int64_t springUs = 1'711'846'800LL * s;  // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST
    const std::int64_t autumnUs = 1'729'990'800LL * s;  // 2024-10-27 01:00 UTC: 03:00 CEST becomes 02:00 CET
    // The order matters, since what one look-up leaves behind meets the next time. Rounded down,
    // -1, -999'999 and -1'000'000 all lie in second -1, with 999, 0 and 0 milliseconds.
    const std::int64_t times[] = {
        1'693'821'600'123'456, 1'693'821'600'223'456, 1'693'821'600'999'999, 1'693'821'601'000'000,
        1'693'821'600'500'000,  // back into a second asked before
        -1, -999'999, -1'000'000, 0,  // before 1970 and at its start
        springUs - 100'000, springUs - 1, springUs, springUs + 100'000,
        autumnUs - 100'000, autumnUs - 1, autumnUs, autumnUs + 100'000, autumnUs - 1,
    };
    // One object serves the whole run; a fresh one for each time would never meet a second it had
    // kept.
    TLocalReadings readings;
    for (const std::int64_t us : times) {
        const ClockReading r = readings.At(us), want = LocalReading(us);
        EXPECT_EQ(std::tie(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Millisecond),
                  std::tie(want.Year, want.Month, want.Day, want.Hour, want.Minute, want.Second, want.Millisecond))
            << us;
    }
    // The zone's changes are where the test says they are.
    EXPECT_EQ(LocalReading(springUs - 1).Hour, 1);
    EXPECT_EQ(LocalReading(springUs).Hour, 3);
    EXPECT_EQ(LocalReading(autumnUs - 1).Hour, 2);
    EXPECT_EQ(LocalReading(autumnUs).Hour, 2);
    // The hour is 2 on both sides of the autumn change, so the minute shows the step from 02:59
    // back to 02:00.
    EXPECT_EQ(LocalReading(autumnUs - 1).Minute, 59);
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

TEST(SystemClockTexts, HaveFixedWidths) {
    const TClock system;  // no source: the system clock
    EXPECT_EQ(system.MyDate().size(), 8u);
    EXPECT_EQ(system.MyTime_HMS().size(), 8u);
    EXPECT_EQ(system.MyTime2_HM().size(), 4u);
    EXPECT_EQ(system.DateTimeStamp().size(), 21u);
    EXPECT_EQ(system.DateTimeStamp2().size(), 13u);
}

}  // namespace
