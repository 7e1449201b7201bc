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
        Clock.Source = [this] { return now_; };
    }
    void SetClockSource(std::function<ClockReading()> source) { Clock.Source = std::move(source); }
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
        EXPECT_EQ(DateTimeStamp(), std::string("00-12-31_") + text);
        EXPECT_EQ(DateTimeStamp().size(), 21u);
    }
}

TEST_F(ClockTexts, DayPassedAnswersOncePerChange) {
    SetClock({2023, 1, 31, 23, 59, 59, 900});
    EXPECT_FALSE(DayPassed());  // the first call never answers true
    EXPECT_FALSE(DayPassed());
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
    EXPECT_EQ(DateTimeStamp(), "23-09-04_00:00:00~  0");
}

TEST(LocalReadingOf, AUtcTimeInMicroseconds) {
    const char* old = std::getenv("TZ");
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
