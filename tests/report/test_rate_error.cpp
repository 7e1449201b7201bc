// The standard error against the simulator's truth: a batch of runs of the
// panel's core against bobsim in this process, in simulated time (seeds,
// latitudes, lengths, speeds, noise, ellipses, spans of five minutes to
// half an hour), each reported from its recording and from its data log.
// Over the batch, (rate - truth) / standard error has a root mean square
// near 1 and lies beyond 2 for at most one run in twenty; the live
// estimate carries the same error as the report on the same swings.
#include "app/report/u_report_inputs.h"
#include "report/u_report_summary.h"
#include "support/virtual_run.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

// The runs of the batch: every combination is different, and none chosen
// for how it comes out.
std::vector<VirtualRunOptions> Batch() {
    const double latitudes[] = {48, -20, 70, 35, -55, 10, -35, 60};
    const double lengths[] = {4, 2, 10, 3, 6};
    const double speeds[] = {60, 90, 120, 150};
    const double spans[] = {300, 600, 1200};
    const double noises[] = {0, 0.3, 0.5, 1, 2};
    std::vector<VirtualRunOptions> runs;
    for (int k = 0; k < 60; ++k) {
        VirtualRunOptions o;
        o.Latitude = latitudes[k % 8];
        o.Length_m = lengths[k % 5];
        // One in ten at the Earth's own rate, for half an hour.
        const bool earth = k % 10 == 9;
        o.EarthRateScale = earth ? 1 : speeds[(k / 2) % 4];
        o.Seconds = earth ? 1800 : spans[(k / 3) % 3];
        o.HallNoiseCounts = noises[(k / 4) % 5];
        o.Seed = static_cast<std::uint64_t>(k + 1);
        o.Ellipse_mm = ((k / 2) % 2 ? -1 : 1) * (1 + k % 4);
        o.InitialAngle_deg = std::remainder(37.0 * k, 360.0);
        runs.push_back(o);
    }
    return runs;
}

struct Outcome {
    std::vector<double> Z;
    double Rms() const {
        double sum = 0;
        for (double z : Z) sum += z * z;
        return std::sqrt(sum / static_cast<double>(Z.size()));
    }
    int Beyond(double limit) const {
        int n = 0;
        for (double z : Z) n += std::abs(z) > limit;
        return n;
    }
    double Largest() const {
        double m = 0;
        for (double z : Z) m = std::max(m, std::abs(z));
        return m;
    }
};

class RateError : public InTempFolder {};

TEST_F(RateError, TheStandardErrorCoversTheSimulatorsTruth) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Outcome recordings, logs;
    int live = 0;
    const std::vector<VirtualRunOptions> batch = Batch();
    std::printf("run  lat  length  speed  noise  span  input      swings  rate deg/h  truth deg/h  +/- deg/h      z\n");
    for (std::size_t k = 0; k < batch.size(); ++k) {
        const VirtualRunOptions& o = batch[k];
        const std::string folder = dir + "/run" + std::to_string(k);
        const VirtualRun run = RunVirtualPanel(folder, o);
        ASSERT_EQ(run.Errors, 0);
        for (const std::string& input : {run.Recording, run.DataLog}) {
            const bool recording = input == run.Recording;
            LoadOptions load;
            const LogData data = LoadInputs({input}, std::move(load), [](const std::string& note) {
                ADD_FAILURE() << note;
            });
            const ReportResult r = AnalyseLogs(data, ReportOptions{});
            ASSERT_TRUE(r.Fit.HasStdError) << input;
            // The truth over the swings fitted, in the simulator's seconds.
            const double start = static_cast<double>(run.StartUs) / 1e6;
            const double truth = run.TrueRate(r.Swings.front().Time - start - 1, r.Swings.back().Time - start + 1);
            const double z = (r.Fit.Rate_DegPerHour - truth) / r.Fit.StdError_DegPerHour;
            (recording ? recordings : logs).Z.push_back(z);
            std::printf("%3zu %5.0f %6.0f %6.0f %6.1f %5.0f  %-9s %7zu %11.3f %12.3f %10.3f %6.2f\n", k, o.Latitude,
                        o.Length_m, o.EarthRateScale, o.HallNoiseCounts, o.Seconds,
                        recording ? "recording" : "data log", r.Swings.size(), r.Fit.Rate_DegPerHour, truth,
                        r.Fit.StdError_DegPerHour, z);
            // The panel's own estimate at Talk Off fitted the same
            // swings as the recording's report: the same rate, the same
            // error.
            if (recording && run.Estimate) {
                const PrecessionFit& f = run.Estimate->Result.Fit;
                EXPECT_EQ(run.Estimate->Result.Swings.size(), r.Swings.size()) << "run " << k;
                EXPECT_NEAR(f.Rate_DegPerHour, r.Fit.Rate_DegPerHour, 1e-6 * std::abs(r.Fit.Rate_DegPerHour));
                EXPECT_NEAR(f.StdError_DegPerHour, r.Fit.StdError_DegPerHour, 1e-6 * r.Fit.StdError_DegPerHour);
                ++live;
            }
        }
        fs::remove_all(folder);
    }
    EXPECT_EQ(live, static_cast<int>(batch.size()));
    for (const auto& [what, outcome] : {std::pair{"recordings", &recordings}, std::pair{"data logs", &logs}}) {
        std::printf("%s: %zu runs, rms z %.3f, largest |z| %.2f, %d beyond 2\n", what, outcome->Z.size(),
                    outcome->Rms(), outcome->Largest(), outcome->Beyond(2));
        EXPECT_GE(outcome->Rms(), 0.8) << what << ": the standard error is too large";
        EXPECT_LE(outcome->Rms(), 1.25) << what << ": the standard error is too small";
        EXPECT_LE(outcome->Beyond(2), static_cast<int>(outcome->Z.size()) / 20) << what;
    }
}

}  // namespace
