// The controller's EEPROM: the parameters kept in a small text file, one
// "Name=value" per line, lines starting with '#' ignored.
#pragma once

#include <cstddef>
#include <string>

#include "bobsim/protocol.h"

namespace bobsim {

std::string FormatParams(const ControllerParams& p);
// Parses text written by FormatParams. Every parameter must be present once,
// in range, and the set consistent; on failure error says what is wrong.
bool ParseParams(const std::string& text, ControllerParams& out, std::string& error);

// The file holds a dozen short lines; anything much larger is not one.
inline constexpr std::size_t kMaxParamsFileBytes = 64 * 1024;

// Replaces path, a regular file or none yet, with the parameters. Returns
// false with error set (naming the file and the reason) when that fails or
// path is not a regular file; a FIFO, device or directory is left untouched.
bool SaveParamsFile(const std::string& path, const ControllerParams& p, std::string& error);

// Missing: no such file. Unreadable: the path is not a regular file, is larger
// than kMaxParamsFileBytes or cannot be read. Invalid: read, but ParseParams
// refuses the content. error is set, naming the file, for the last two.
enum class LoadResult { Loaded, Missing, Unreadable, Invalid };
LoadResult LoadParamsFile(const std::string& path, ControllerParams& out, std::string& error);

}  // namespace bobsim
