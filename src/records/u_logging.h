// The data log (one line per swing, in the working directory), the event log
// (notices, beside the executable) and the memo listing of centre passes.
#pragma once

#include <string>
#include <string_view>

struct LogFiles {
    std::string LogFileName;       // data log path, empty until the first pair
    std::string EventLogFileName;  // event log path
    std::string LogStr;            // entry last composed for the data log or memo
};

extern LogFiles Logs;

inline constexpr const char* ColumnHeader =
    "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle";

void NewLogFileNames();
void AddToLog(std::string_view LogString);
void AddToEventLog(std::string_view EventMessage);
void LogIDs();
void LogData();
void ListData();
void WriteParametersToEventLog();

// Appends Line and a line feed to the file at Path (created when missing);
// raises InOutError with the system's error code.
void AppendLine(const std::string& Path, std::string_view Line);

// The data entry of the current values (without stamp).
std::string ComposeDataEntry();
