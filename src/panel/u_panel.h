// The panel's core: everything but the widgets. TPanel owns the state of one
// running panel (paths, parameter set, operator flags, link, controller
// status, swing figures, logs, time display, compass, clock) and runs the
// start-up steps, the 100 ms exchange cycle and the operator's handlers. It
// shows its results only through the view it is given; the view calls its
// handlers when the operator acts.
#pragma once

#include "u_calc.h"
#include "u_compass.h"
#include "u_files.h"
#include "u_folders.h"
#include "u_flags.h"
#include "u_lingraph.h"
#include "u_link_port.h"
#include "u_logging.h"
#include "u_messages.h"
#include "u_parameters.h"
#include "u_recording.h"
#include "u_timestrings.h"
#include "u_view.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* Title = "Vantorel ";
inline constexpr const char* VersionString = "v 2023-09-04";

// The controller address setting: the environment variable
// VANTOREL_ARDUINO_IP, else the built-in default.
inline constexpr const char* ArduinoIPVariable = "VANTOREL_ARDUINO_IP";

// Where the compass sits on the window's surface: right of the time
// display's right edge (the paint box ends at x 512), so both white borders
// show whole.
inline constexpr int CompassLeft = 513;
inline constexpr int CompassTop = 3;
inline constexpr int CompassSize = 330;

// A minute of cycles: how often dropped datagrams from other senders are
// reported while they last.
inline constexpr int ForeignReportCycles = 600;

// The recording setting: VANTOREL_RECORDING=off (or 0, no) switches the
// recording off; anything else, or nothing, leaves it on.
inline constexpr const char* RecordingVariable = "VANTOREL_RECORDING";

// What the analysis reads from the operator, as a recording keeps it.
struct RecordedSettings {
    ParameterSet Parameters;
    bool CalibrateHallSensors = false, Enlarge = false, Persistence = false, PlotRim_1 = false,
         PlotRim_2 = false;
    std::string AverageFactor_Percent;  // the box texts, as typed
    std::string CompassScale;

    bool operator==(const RecordedSettings&) const = default;
    std::vector<std::uint8_t> Encode() const;
    // Raises RangeError for bytes that are no settings record.
    static RecordedSettings Decode(const std::vector<std::uint8_t>& Bytes);
};

// One completed swing as the panel logs it, at the analysis's full
// precision: the data log's entry holds the same figures rounded.
struct SwingRecord {
    std::int64_t UtcUs = 0;  // when the status datagram that completed it came (UTC microseconds)
    std::uint16_t Status = 0;
    std::uint16_t TPassCenter = 0;
    std::int32_t TPassCenterDiff = 0;
    std::uint8_t APeakCenter = 0;
    std::uint16_t TPassRim_1 = 0;
    std::uint8_t APeakRim_1 = 0;
    std::uint16_t TPassRim_2 = 0;
    std::uint8_t APeakRim_2 = 0;
    std::uint16_t AmplitudeFromRim_mm = 0;  // the data log's ARim is ten times this
    double EllipseShortAxis_mm = 0;         // signed; nan or infinite before a long axis is known
    double PrecessionAngle_Degrees = 0;     // -180..180, counterclockwise from east
    double AvFactor = 0;                    // the averaging weight in force (0..1)
};

class TPanel {
public:
    explicit TPanel(TPanelView& View);
    ~TPanel();
    TPanel(const TPanel&) = delete;
    TPanel& operator=(const TPanel&) = delete;

    // Start-up: "." as decimal separator, the program's folder (ExeDir, with
    // or without a trailing '/'), the caption, the parameter file, the first
    // log lines, the controller address, the compass persistence. A failed
    // step is reported through the view and start-up goes on.
    void FormCreate(const std::string& ExeDir);
    // The same with the folders chosen by ChooseFolders (Paths.DataDir and
    // Paths.Relocated taken from Folders).
    void FormCreate(const AppPaths& Folders);
    // Takes the program's folder for this panel alone (FormCreate does it
    // first when it has not been done). Raises FolderInUse when another
    // panel runs from it: that one must not be disturbed, start-up ends.
    void LockProgramFolder(const std::string& ExeDir);

    // One tick of the exchange timer: the time of day, then the exchange.
    void TimerSendTimer();

    // The exchange cycle: a new pair of log files on a new day; while
    // talking, the waiting status datagram is received and decoded, and a
    // command datagram is built and sent.
    void SendAndReceiveMessage();
    // Decodes the status datagram in Link.InMessage and everything that
    // follows from it: boxes, time display, memo, missed passes, lamps and
    // the swing analysis with its data-log line.
    void ProcessInMessage();
    // Builds the next command datagram into Link.OutMessage from the
    // parameter set and the operator flags, and clears the one-shot flags.
    void PrepareOutMessage();
    // The swing analysis of the status just decoded, with the data-log line
    // of a completed swing.
    void ProcessHallData();
    // Opens the link (a new socket), writes the talk lines, clears the
    // compass and asks the controller to store the parameters.
    void StartTalking();
    void StopTalking();

    // The operator's handlers. Check-box handlers read the box's state from
    // the view. They raise errors; the caller's guard reports them.
    void CbxTalkChange();
    void ButtResetArduinoClick();
    void CbxEnableDriveChange();
    void ButtReSyncClick();
    void ButtChangeParametersClick();
    void ButtSetDefaultParametersClick();
    void CbxForceMaximumDriveWidthChange();
    void CbxForceMinimumDriveWidthChange();
    void ButtOtherHalfClick();
    void CbxPlotRim_1Change();
    void CbxPlotRim_2Change();
    void CbxCalibrateHallSensorsChange();
    void ButtClearDidResetMyselfClick();
    void CbxMemoChange();
    void ButtEnterCommentClick();
    void ButtNewFileNameClick();
    void ButtRefreshClick();
    void ButtClearClick();
    void CbxPersistenceChange();
    void CbxEnlargeChange();
    void CbxChargeBatteryChange();
    void CbxHoldPowerChange();
    // Runs the handler of a check box (after the operator changed it).
    void CheckChanged(TCheck Check);

    // The log files: stamped lines, new names, the column header, the data
    // line of a swing, the memo line of a centre pass, the parameter block.
    void AddToLog(std::string_view LogString);
    void AddToEventLog(std::string_view EventMessage);
    void NewLogFileNames();
    void LogIDs();
    void LogData();
    void ListData();
    void WriteParametersToEventLog();
    // The data entry of the current values (without stamp).
    std::string ComposeDataEntry() const;

    // Sets a check box the way the program does: when its state changes,
    // its handler runs as if the operator had changed it.
    void SetCheck(TCheck Check, bool Checked);

    TPanelView& View;
    TClock Clock;
    AppPaths Paths;
    ParameterSet Parameters = DefaultParameters;
    OperatorFlags Flags;
    LinkState Link;
    ControllerStatus Controller;
    SwingFigures Swing;
    LogFiles Logs;
    LinGraphState LinGraph;
    TCompass Compass;
    DayPassedState DayPassedMemory;
    std::unique_ptr<FolderLock> ProgramFolderLock;

    // Where datagrams come from and go to: the controller over UDP unless a
    // replay puts itself here.
    std::unique_ptr<TLinkPort> Port = std::make_unique<TUdpPort>();

    // The recording beside the data log. A failure to write it is reported
    // once and stops it until the next file; it never stops the exchange.
    TRecordingWriter Recording;
    bool RecordingOn = true;
    bool RecordingFailed = false;
    RecordedSettings LastRecordedSettings;
    bool SettingsRecorded = false;
    // The recording's clock: UTC microseconds (a replay sets its own).
    std::function<std::int64_t()> UtcClock = UtcMicroseconds;

    // Called with every completed swing, right after its data-log line.
    std::function<void(const SwingRecord&)> OnSwing;

    // The settings the analysis works with now.
    RecordedSettings CurrentSettings() const;
    // Puts recorded settings in force (a replay): parameters, flags and boxes.
    void ApplySettings(const RecordedSettings& Settings);
    // The analysis state a new recording starts from, and back.
    std::vector<std::uint8_t> AnalysisSnapshot() const;
    void RestoreAnalysis(const std::vector<std::uint8_t>& Bytes);

private:
    // What the analysis takes from the operator's flags and the parameters.
    SwingOptions CurrentSwingOptions() const;
    // Writes a data-log line that a replay writes by itself (the data entries,
    // the version and the column header), so the recording leaves it out.
    void WriteDataLogLine(std::string_view LogString);
    // Runs a recording step; a failure is reported once and stops the
    // recording until the next file.
    void Record(const std::function<void()>& body);
    void RecordSettingsIfChanged();
    void TakeArduinoIPSetting();
    void NoteReply(bool decoded);
    void NoteForeignDatagrams();
};

// Characters in an operator's comment that would split or forge log lines,
// or turn what follows round, are written as blanks: the control characters
// (C0, DEL and C1, NEL among them), the line and paragraph separators and
// the bidirectional controls.
std::string BlankControlCharacters(std::string text);
