// The panel without any display: talks to the controller and writes the
// logs and the recording exactly as the window does with Talk ticked, or
// replays a recording. For a machine beside the pendulum that runs
// unattended (a service). SIGTERM, SIGINT and SIGHUP end it cleanly, with
// the last lines complete.
#pragma once

#include "panel/u_folders.h"
#include "panel/u_panel.h"
#include "panel/u_http.h"

#include <optional>
#include <string>

namespace vantorel {

// The options of a window-less run: nothing shown, errors to standard error,
// files that fail stop nothing, and a parameter file that cannot be read
// whole stops the start.
TPanelOptions HeadlessPanelOptions(TPanelOptions Options);

// Runs with HeadlessPanelOptions until the duration is over, a signal comes
// or the replay ends.
// Errors are written to standard error and the run goes on, as the window's
// dialog lets it. Returns the exit status: 0; 1 when it could not start
// (the folder is in use or cannot be had, the parameter file cannot be read
// whole, the recording cannot be read, the status page's address cannot be
// bound); for a replay, the first that holds of: ReplayStopped when a signal
// stopped it before its end, ReplayLogsIncomplete when its logs could not be
// written whole, ReplayLostCycles when it skipped damaged stretches of its
// recording.
int RunHeadless(TPanelOptions Options);

inline constexpr int ReplayLostCycles = 3;
inline constexpr int ReplayLogsIncomplete = 4;
inline constexpr int ReplayStopped = 5;

// A replay's pace: the recorded interval to the next record, times 1/Speed,
// but never more than this: a gap or a wall-clock step in the recording
// never makes it wait.
inline constexpr double LongestReplayWaitS = 1.0;

}  // namespace vantorel
