// The precession rate of the swing from its angles, and the rates that
// physics expects: Foucault's from the Earth's rotation, Airy's from the
// swing's ellipse. No Qt.
//
// Rates are in degrees per hour, positive counterclockwise seen from above,
// the sense in which the panel's angle counts. Foucault's precession in the
// northern hemisphere is clockwise: the angle decreases.
#pragma once

#include "report/u_report_data.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// The Earth turns once in a sidereal day, 86164.0905 s (23 h 56 min
// 4.0905 s) against the stars: 360 degrees in it, 15.041069 degrees in an
// hour of the clock.
inline constexpr double SiderealDay_s = 86164.0905;
inline constexpr double EarthTurn_DegPerHour = 360.0 / (SiderealDay_s / 3600.0);
inline constexpr double Gravity_m_s2 = 9.81;

// Foucault's rate at a latitude (degrees, north positive):
// -EarthTurn_DegPerHour sin(lat).
double FoucaultRate_DegPerHour(double latitude_deg);
// Airy's rate of an elliptic swing: 3/8 ω a b / L², ω = sqrt(g / L), with
// the long semi-axis a and the signed short semi-axis b (positive: the bob
// goes round counterclockwise, and so does the precession) in mm and the
// length L in m.
double AiryRate_DegPerHour(double long_mm, double short_mm, double length_m);
// "counterclockwise", "clockwise", or "none" for a rate of 0.
std::string SenseOf(double rate);

// The median; NaN for no values.
double Median(std::vector<double> values);
// Angle plus the whole number of Periods that brings it nearest Reference.
double NearestTurn(double angle, double reference, double period);

struct FitOptions {
    // Swings further apart than this start a new stretch; across it the
    // angle is carried by the fitted rate, not by the previous swing.
    double MaxGap_s = 60;
    // The angle is unwrapped against the median of this many preceding
    // swings, so one wild swing cannot shift all that follow.
    int ReferenceSwings = 5;
    // Tukey's biweight: residuals beyond C robust standard deviations weigh
    // nothing (outliers).
    double TukeyC = 4.685;
    // The step of the logged angle (whole degrees): the robust scale is
    // never taken below its rounding error, step / sqrt(12), nor the
    // standard error below what that rounding alone gives. A recording's
    // angle is kept to PreciseResolution_deg.
    double Resolution_deg = 1.0;
    double PreciseResolution_deg = 1e-5;
    // The stretches' angles are joined across a gap when the nearest
    // half turn is certain by this many standard errors.
    double JoinSigmas = 3;
    // Fewer swings than this that count give a rate but no standard error:
    // neither the scatter nor the correlation of neighbours can be told
    // from them.
    int MinSwingsForError = 10;
    // The running average's weight a swing (Average %, 0..1) for swings
    // that do not say theirs: it makes neighbouring angles alike, and the
    // standard error allows for it.
    double AverageWeight = 0.2;
    // Swings whose angle stands for a little later than the swing itself
    // (UTC seconds of the swing, and by how many seconds): after a Talk On
    // the running average starts from nothing, and its lag behind the
    // swing grows to its full (1 - w) / w swings only as it settles
    // (SettleLag). In time order; swings not fitted are passed over.
    std::vector<std::pair<double, double>> LaterBy;
};

// A straight line through the unwrapped angles against time, one slope for
// all and one offset for each group of stretches whose half turns are
// known relative to each other. Stretches and groups are runs of
// neighbouring swings.
struct PrecessionFit {
    double Rate_DegPerHour = 0;
    // From the residuals (u_rate_error): the running average's correlation
    // and what is left of it, the rounding of logged angles, and the
    // uncertainty of the error itself over few swings. Never below
    // RoundingFloor_DegPerHour. NaN when HasStdError is false.
    double StdError_DegPerHour = 0;
    bool HasStdError = true;
    double RoundingFloor_DegPerHour = 0;  // the share of the rounding of logged angles in it
    double T0 = 0;                   // the first time, seconds
    std::vector<double> Unwrapped;   // per swing, degrees
    std::vector<bool> Outlier;       // per swing: weighs nothing in the fit
    std::vector<double> Offset;      // per group: the line's angle at T0
    std::vector<std::size_t> SegmentStart;  // the first swing of each stretch, then the number of swings
    std::vector<int> SegmentGroup;   // per stretch
    int Segments = 0;
    int Groups = 0;
    int Outliers = 0;
    int HalfTurned = 0;              // swings read a half turn round (the other half swing marked)
    double Scale_deg = 0;            // robust standard deviation of the residuals
    double Autocorrelation = 0;      // of neighbouring residuals
    // The standard error over what it would be were the residuals
    // independent: the running average's correlation and the rest.
    double ErrorFactor = 1;
    bool Averaged = true;            // some swings were averaged by the panel
    int Lags = 0;                    // the width of lags allowed for beyond the running average
    double DegreesOfFreedom = 0;     // of the standard error's own estimate

    // The fitted line of a group at a time.
    double LineAt(int group, double time_s) const {
        return Offset[static_cast<std::size_t>(group)] + Rate_DegPerHour / 3600.0 * (time_s - T0);
    }
    int SegmentOf(std::size_t swing) const;
    int GroupOf(std::size_t swing) const { return SegmentGroup[static_cast<std::size_t>(SegmentOf(swing))]; }
    // Calls Each(swing, group) for every swing in order, the groups taken
    // stretch by stretch rather than looked up for each.
    template <typename Each>
    void ForEachSwing(Each each) const {
        for (std::size_t s = 0; s + 1 < SegmentStart.size(); ++s)
            for (std::size_t i = SegmentStart[s]; i < SegmentStart[s + 1]; ++i) each(i, SegmentGroup[s]);
    }
    // The residual of a swing of a group, at the swing's time, from its
    // group's line.
    double ResidualAt(std::size_t swing, int group, double time_s) const {
        return Unwrapped[swing] - LineAt(group, time_s);
    }
};

// Fits the rate to the angles of the swings (in time order; -180..180, any
// number of turns). The angle of the swing's long axis is the same a half
// turn round, so angles are unwrapped in half turns: the precession between
// two neighbouring swings must stay below a quarter turn. Raises
// ReportError when there are too few swings to fit a rate.
PrecessionFit FitPrecession(std::span<const SwingEntry> swings, const FitOptions& options = {});
// The same for whole-degree angles (degrees) at times (seconds, ascending).
PrecessionFit FitPrecession(const std::vector<double>& time_s, const std::vector<double>& angle_deg,
                            const FitOptions& options = {});

}  // namespace vantorel
