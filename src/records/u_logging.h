// The two log files: the data log (one line per swing, in the working
// directory) and the event log (notices, in the program's folder). Every line
// is opened, appended and closed in one operation.
#pragma once

#include "records/u_timestrings.h"

#include <string>
#include <string_view>

namespace vantorel {

struct LogFiles {
    std::string LogFileName;       // data log path, empty until the first pair
    std::string EventLogFileName;  // event log path
    std::string LogStr;            // entry last composed for the data log or memo
};

inline constexpr const char* ColumnHeader =
    "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle";

// Appends Line and a line feed to the file at Path (created when missing);
// raises InOutError with the system's error code.
void AppendLine(const std::string& Path, std::string_view Line);

// A stamped line in the data log: the stamp, then the text cut to 255.
void AddToLog(const LogFiles& Logs, const TClock& Clock, std::string_view LogString);
// A stamped notice in the event log: the stamp, ": ", the message cut to 255.
void AddToEventLog(const LogFiles& Logs, const TClock& Clock, std::string_view EventMessage);

}  // namespace vantorel
