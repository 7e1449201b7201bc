// The report's inputs, whatever they are: data logs read by the report's
// loader, and recordings replayed through the panel's own core, which gives
// every swing at full precision with its UTC time and the operator's lines.
// No Qt.
#pragma once

#include "report/u_report_data.h"

#include <functional>
#include <string>
#include <vector>

namespace vantorel {

// Whether an input is a recording: it starts with the recording's mark, or
// it is named .rec (an empty or damaged one is still meant as a recording).
bool LooksLikeRecording(const std::string& path);

// Reads every input in turn. One that cannot be read (missing, empty, a
// folder, a FIFO or a device, neither a data log nor a recording) is
// skipped and named in LogData::Skipped; when nothing is left, raises
// ReportError naming the first. What a replay reports on the way (damaged
// records) goes to Note, naming the file.
LogData LoadInputs(const std::vector<std::string>& paths, LoadOptions options,
                   const std::function<void(const std::string&)>& note);

}  // namespace vantorel
