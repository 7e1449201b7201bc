// The parameter set: the eleven drive and detection values sent to the
// controller in every command datagram, their boxes in the window and the
// parameter file Parameters.txt beside the executable.
#pragma once

#include <cstdint>
#include <string>

struct ParameterSet {
    std::uint16_t TStartLookForCenter = 18000;
    std::uint16_t TMissedCenter = 22000;
    std::uint16_t TStartLookForRim_1 = 4000;
    std::uint16_t TMissedRim_1 = 5500;
    std::uint16_t TStartLookForRim_2 = 15000;
    std::uint16_t TMissedRim_2 = 17000;
    std::uint8_t TMinDriveWidth = 10;
    std::uint8_t TMaxDriveWidth = 40;
    std::uint16_t TMidDrive = 700;
    std::uint16_t RimCoilRadius_mm = 150;
    std::uint16_t SetPoint_Amplitude_mm = 230;

    bool operator==(const ParameterSet&) const = default;
};

// The defaults of the "Defaults" button. The set also starts at these values:
// the first command datagram after talking starts asks the controller to
// store whatever the set holds, so it must never hold anything unsafe.
inline constexpr ParameterSet DefaultParameters{};

// The set in force.
extern ParameterSet Parameters;

void WriteParametersToTextBoxes();
void ReadParametersFromTextBoxes();
void WriteParametersToFile();
void ReadParametersFromFile();

// Reads a parameter file's text into Set (the reading rules of the file;
// values before an error are taken, later ones keep their values). Raises
// RangeError or InOutError; `what` names the file in messages.
void ParseParameterText(const std::string& text, ParameterSet& Set, const std::string& what);
