// The standard error of a fitted precession rate, from the residuals of the
// fit alone. No Qt.
//
// The panel's angle is a running average (Average %, a weight w a swing):
// its error at one swing is 1 - w of the error at the swing before plus a
// new part, so the residuals wander over tens of swings. The error allows
// for that exactly (the residuals are whitened with the weight each swing
// was averaged with), then for whatever correlation is left over as many
// lags as the whitened residuals need (a Bartlett-weighted sum whose width
// follows their own neighbour correlation). Its expectation under that
// model is worked out with the fit's own projection, so that the error of a
// short fit is not too small, and a fit of few swings widens its error for
// the uncertainty of the error itself.
//
// A data log's angles are whole degrees. Their rounding is part of the
// residuals, as noise of its own that the running average did not smooth,
// so it is whitened apart; and a line whose rate is near a whole number of
// degrees a swing is rounded alike at every swing, which no residual shows:
// its share is taken over lines of every phase and of every rate within a
// degree over the span.
//
// Every sum runs once over the swings in time order and keeps only a few
// swings' worth of state, so the error costs a few passes over the fit's
// swings, whatever the width of lags.
#pragma once

#include "report/u_report_data.h"

#include <cstddef>
#include <span>

namespace vantorel {

struct RateErrorInput {
    std::span<const SwingEntry> Swings;          // in time order
    std::span<const double> Angle;               // unwrapped, degrees, per swing
    double T0 = 0;                               // seconds: the time the offsets are taken at
    double Slope = 0;                            // degrees per second
    std::span<const double> Offset;              // per group: the line's angle at T0
    std::span<const std::size_t> SegmentStart;   // the first swing of each stretch, then the number of swings
    std::span<const int> GroupOfSegment;         // per stretch
    double Scale = 1;                            // robust standard deviation of the residuals, degrees
    double TukeyC = 4.685;                       // residuals beyond C scales weigh nothing
    double DefaultWeight = 0.2;                  // the running average's weight of swings that do not say theirs
    double Resolution = 1;                       // degrees: the step of a logged angle
    double PreciseResolution = 1e-5;             // of a recorded one
};

struct RateError {
    // Of the slope, (degrees per second)², all allowed for; NaN when the
    // swings give none.
    double Variance = 0;
    // The residuals taken as independent (how the error would be without
    // their correlation).
    double Independent = 0;
    // The share of the rounding of logged angles, as noise and as the line's
    // own rounding: the error is never below it.
    double Rounding = 0;
    int Lags = 0;                 // the width of the lags allowed for
    double DegreesOfFreedom = 0;  // of the error's own estimate
    double Lag1 = 0;              // correlation of the residuals of neighbouring swings
    bool Averaged = false;        // some swings were averaged (a weight below 100 %)
};

// Raises nothing; a fit without two swings that count in a group gives NaN.
RateError EstimateRateError(const RateErrorInput& input);

}  // namespace vantorel
