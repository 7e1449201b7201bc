// The controller's EEPROM: the parameters kept in a small text file, one
// "Name=value" per line, lines starting with '#' ignored.
#pragma once

#include <string>

#include "bobsim/protocol.h"

namespace bobsim {

std::string FormatParams(const ControllerParams& p);
// Parses text written by FormatParams. Every parameter must be present once,
// in range, and the set consistent; on failure error says what is wrong.
bool ParseParams(const std::string& text, ControllerParams& out, std::string& error);

// Returns false with error set when the file cannot be written.
bool SaveParamsFile(const std::string& path, const ControllerParams& p, std::string& error);

enum class LoadResult { Loaded, Missing, Invalid };
LoadResult LoadParamsFile(const std::string& path, ControllerParams& out, std::string& error);

}  // namespace bobsim
