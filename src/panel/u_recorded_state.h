// What a recording keeps of the panel besides the datagrams: the settings
// the analysis and the compass read from the operator ('O' records,
// whenever they change) and the analysis state a file starts from ('A'
// records). docs/recording.md gives both layouts; each field is listed once
// below, for writing and reading alike.
#pragma once

#include "analysis/u_calc.h"
#include "link/u_messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

// The parameter set's bytes at the start of a settings record.
inline constexpr std::size_t RecordedParameterBytes = 9 * 2 + 2;

struct RecordedSettings {
    ParameterSet Parameters;
    bool CalibrateHallSensors = false, Enlarge = false, Persistence = false, PlotRim_1 = false,
         PlotRim_2 = false;
    std::string AverageFactor_Percent;  // the box texts in force
    std::string CompassScale;

    bool operator==(const RecordedSettings&) const = default;
    std::vector<std::uint8_t> Encode() const;
    // Raises RangeError for bytes that are no settings record.
    static RecordedSettings Decode(const std::vector<std::uint8_t>& Bytes);
};

// The analysis state carried from swing to swing, with the compass's last
// dot and the decoder's memory of the previous centre pass and the lamps.
struct AnalysisSnapshot {
    SwingFigures Swing;
    double PrevPosNS = 0, PrevPosEW = 0;  // the compass's last dot
    double AvFactor = DefaultAverageFactor_Percent / 100.0;
    std::int32_t CompassScale = DefaultCompassScale;
    // Texts refused for the averaging weight and the compass scale (kept by
    // older panels; read and written back as they are).
    std::string RefusedAverageFactor, RefusedCompassScale;
    std::uint16_t PrevTPassCenter = 0;
    std::int32_t SeenCenterCnt = 0, MissedCenterCnt = 0, SeenRimCnt_1 = 0, MissedRimCnt_1 = 0, SeenRimCnt_2 = 0,
                 MissedRimCnt_2 = 0, TPassCenterDiff = 0;

    std::vector<std::uint8_t> Encode() const;
    // Raises RangeError for bytes that are no snapshot record.
    static AnalysisSnapshot Decode(const std::vector<std::uint8_t>& Bytes);
};

}  // namespace vantorel
