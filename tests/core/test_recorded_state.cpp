// The settings and analysis-snapshot records: what is written reads back
// the same, in the layout docs/recording.md gives (so recordings of older
// panels stay readable), and a record cut short is refused.
#include "panel/u_recorded_state.h"
#include "records/u_errors.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantorel;

namespace {

// Little-endian fields as the layout lists them.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& U8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& I32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return U16(u & 0xFFFF).U16(u >> 16);
    }
    Bytes& F64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; ++i) U8((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& Text(const std::string& t) {
        U8(static_cast<unsigned>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

TEST(RecordedSettings, WritesTheDocumentedLayoutAndReadsItBack) {
    RecordedSettings s;
    s.Parameters = ParameterSet{101, 102, 103, 104, 105, 106, 7, 8, 109, 110, 111};
    s.CalibrateHallSensors = true;
    s.Persistence = true;
    s.PlotRim_2 = true;
    s.AverageFactor_Percent = "35";
    s.CompassScale = "-450";
    // Nine 16-bit parameters in the file's order less the widths, the two
    // widths, the flags (calibrate, enlarge, persistence, rim 1, rim 2),
    // the two texts.
    const auto layout = Bytes{}
                            .U16(101).U16(102).U16(103).U16(104).U16(105).U16(106).U16(109).U16(110).U16(111)
                            .U8(7).U8(8).U8(0b10101).Text("35").Text("-450").b;
    EXPECT_EQ(s.Encode(), layout);
    EXPECT_EQ(RecordedSettings::Decode(layout), s);
    // Cut anywhere, it is refused, never half taken.
    for (std::size_t n = 0; n < layout.size(); ++n)
        EXPECT_THROW(RecordedSettings::Decode(std::vector<std::uint8_t>(layout.begin(), layout.begin() + n)), RangeError)
            << n << " bytes";
}

TEST(AnalysisSnapshot, WritesTheDocumentedLayoutAndReadsItBack) {
    AnalysisSnapshot a;
    SwingFigures& s = a.Swing;
    double v = 0.5;
    for (double* d : {&s.PosNS, &s.PosEW, &a.PrevPosNS, &a.PrevPosEW, &s.DistanceSquared, &s.PrevDistanceSquared,
                      &s.AvFarestPosNS, &s.AvFarestPosEW, &s.AvShortAxisNS, &s.AvShortAxisEW, &s.EllipseLongAxis,
                      &s.EllipseShortAxis, &s.EllipseRatio_Percent, &s.EllipseCalibrationFactor,
                      &s.EllipseShortAxis_mm, &s.PrecessionAngle_Radians, &s.PrecessionAngle_Degrees, &a.AvFactor})
        *d = (v += 1.25);
    s.FoundFarest = false;
    s.HaveFirst = true;
    a.CompassScale = -1234;
    a.RefusedAverageFactor = "x";
    a.PrevTPassCenter = 65000;
    a.SeenCenterCnt = 4;
    a.MissedCenterCnt = 3;
    a.SeenRimCnt_1 = 2;
    a.MissedRimCnt_1 = 1;
    a.SeenRimCnt_2 = 0;
    a.MissedRimCnt_2 = 4;
    a.TPassCenterDiff = -70000;

    Bytes layout;
    v = 0.5;
    for (int i = 0; i < 18; ++i) layout.F64(v += 1.25);
    layout.U8(0b10).I32(-1234).Text("x").Text("").U16(65000).I32(4).I32(3).I32(2).I32(1).I32(0).I32(4).I32(-70000);
    EXPECT_EQ(a.Encode(), layout.b);

    const AnalysisSnapshot back = AnalysisSnapshot::Decode(layout.b);
    EXPECT_EQ(back.Encode(), layout.b);
    EXPECT_DOUBLE_EQ(back.Swing.PosNS, 1.75);
    EXPECT_DOUBLE_EQ(back.PrevPosEW, 5.5);
    EXPECT_DOUBLE_EQ(back.AvFactor, 0.5 + 18 * 1.25);
    EXPECT_TRUE(back.Swing.HaveFirst);
    EXPECT_FALSE(back.Swing.FoundFarest);
    EXPECT_EQ(back.CompassScale, -1234);
    EXPECT_EQ(back.PrevTPassCenter, 65000);
    EXPECT_EQ(back.TPassCenterDiff, -70000);
    EXPECT_THROW(AnalysisSnapshot::Decode(std::vector<std::uint8_t>(layout.b.begin(), layout.b.end() - 1)),
                 RangeError);
}

}  // namespace
