#include "u_logging.h"

#include "u_calc.h"
#include "u_errors.h"
#include "u_flags.h"
#include "u_main.h"
#include "u_messages.h"
#include "u_numstrings.h"
#include "u_parameters.h"
#include "u_timestrings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

LogFiles Logs;

namespace {

// A rounded swing figure in a data-log field. A value that is not finite, or
// does not fit 64 bits, is written as nan, inf or -inf in the field's width,
// so the line keeps its columns and nothing is invented.
std::string RoundedField(double value, int width) {
    if (std::isnan(value)) return PadLeft("nan", width);
    const double r = std::nearbyint(value);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return PadLeft(r > 0 ? "inf" : "-inf", width);
    return FmtInt(static_cast<std::int64_t>(r), width);
}

}  // namespace

void AppendLine(const std::string& Path, std::string_view Line) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw InOutError(errno, "cannot open " + Path);
    std::string text(Line);
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            throw InOutError(code, "cannot write " + Path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw InOutError(errno, "cannot close " + Path);
}

void AddToLog(std::string_view LogString) { AppendLine(Logs.LogFileName, DateTimeStamp() + Cut255(LogString)); }

void AddToEventLog(std::string_view EventMessage) {
    AppendLine(Logs.EventLogFileName, DateTimeStamp() + ": " + Cut255(EventMessage));
}

void NewLogFileNames() {
    const std::string base = DateTimeStamp2();
    if (FrmMain) SetBoxText(FrmMain->TbxLogFileName, base);
    Logs.EventLogFileName = Paths.ExeDir + base + ".event";
    Logs.LogFileName = base + ".log";
    const std::string version = std::string("** ") + VersionString;
    AddToLog(version);
    AddToEventLog(version);
    LogIDs();
    WriteParametersToEventLog();
}

void LogIDs() {
    Logs.LogStr = ColumnHeader;
    AddToLog(Logs.LogStr);
}

std::string ComposeDataEntry() {
    const ControllerStatus& c = Controller;
    std::string e = " *";
    e += FmtInt(c.Status, 6) + ", ";
    e += FmtInt(c.TPassCenter, 8) + ", ";
    e += FmtInt(c.TPassCenterDiff, 8) + ", ";
    e += FmtInt(c.APeakCenter, 4) + ", ";
    e += FmtInt(c.TPassRim_1, 8) + ", ";
    e += FmtInt(c.APeakRim_1, 4) + ", ";
    e += FmtInt(c.TPassRim_2, 8) + ", ";
    e += FmtInt(c.APeakRim_2, 4) + ", ";
    e += FmtInt(static_cast<std::int64_t>(c.AmplitudeFromRim_mm) * 10, 6) + ", ";
    e += RoundedField(Swing.EllipseShortAxis_mm, 5) + ", ";
    e += RoundedField(Swing.PrecessionAngle_Degrees, 5) + ", ";
    return e;
}

void LogData() {
    Logs.LogStr = Cut255(ComposeDataEntry());
    AddToLog(Logs.LogStr);
}

void ListData() {
    if (!Flags.ShowOnMemo) return;
    Logs.LogStr = " " + FmtInt(Controller.TPassCenter, 5) + " " + FmtInt(Controller.TPassCenterDiff, 5) + " ";
    if (FrmMain) FrmMain->AppendMemoLine(Logs.LogStr);
}

void WriteParametersToEventLog() {
    const ParameterSet& p = Parameters;
    AddToEventLog("Changed Settings");
    AddToEventLog("TStartLookCenter:      " + FmtInt(p.TStartLookForCenter, 6));
    AddToEventLog("TMissedCenter:         " + FmtInt(p.TMissedCenter, 6));
    AddToEventLog("TStartLookRim_1:       " + FmtInt(p.TStartLookForRim_1, 6));
    AddToEventLog("TMissedRim_1:          " + FmtInt(p.TMissedRim_1, 6));
    AddToEventLog("TStartLookRim_2:       " + FmtInt(p.TStartLookForRim_2, 6));
    AddToEventLog("TMissedRim_2:          " + FmtInt(p.TMissedRim_2, 6));
    AddToEventLog("RimCoilRadius:         " + FmtInt(p.RimCoilRadius_mm, 4));
    AddToEventLog("SetPoint_Amplitude_mm: " + FmtInt(p.SetPoint_Amplitude_mm, 4));
    AddToEventLog("TMidDrive:             " + FmtInt(p.TMidDrive, 6));
    AddToEventLog("MaxDriveWidth:         " + FmtInt(p.TMaxDriveWidth, 4));
    AddToEventLog("MinDriveWidth:         " + FmtInt(p.TMinDriveWidth, 4));
    AddToEventLog("****************************************");
}
