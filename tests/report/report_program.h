// vantorel-report run on files in a folder of its own, for the program's
// tests.
#pragma once

#include "report/u_report_summary.h"
#include "run_program.h"
#include "synthetic_log.h"

#include "temp_folder.h"

#include <algorithm>
#include <clocale>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

inline const std::vector<std::string> PlotNames = {"report-angle",    "report-angle",   "report-residuals",
                                            "report-residuals", "report-ellipse", "report-ellipse"};

class ReportProgram : public InTempFolder {
protected:
    // The data logs' stamps are read in this system's time zone: UTC here,
    // unless the test says another.
    ProgramRun Report(std::vector<std::string> args, std::vector<std::string> env = {},
                      const std::optional<std::string>& input = std::nullopt) {
        args.insert(args.begin(), REPORT_PATH);
        return RunProgram(args, dir, WithZone(std::move(env)), input);
    }
    static std::vector<std::string> WithZone(std::vector<std::string> env) {
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TZ=", 0) == 0; }))
            env.push_back("TZ=UTC");
        return env;
    }
    std::string Log(const std::string& name, const std::vector<std::string>& lines) {
        WriteLines(dir + "/" + name, lines);
        return dir + "/" + name;
    }
    std::string AGoodLog() {
        SyntheticRun run;
        run.Rate_DegPerHour = -670.6;
        run.Swings = 60;
        run.Noise_deg = 0.5;
        return Log("23-09-04_1000.log", run.Lines());
    }
    static bool HasDecimalLocale() {
        const bool has = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        std::setlocale(LC_ALL, "C");
        return has;
    }
};

