#include "u_main.h"

#include "u_compass.h"
#include "u_flags.h"
#include "u_guard.h"
#include "u_logging.h"
#include "u_messages.h"
#include "u_numstrings.h"
#include "u_parameters.h"
#include "u_timestrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <clocale>
#include <cstdlib>

#ifndef VANTOREL_DEFAULT_ARDUINO_IP
#define VANTOREL_DEFAULT_ARDUINO_IP "127.0.0.1"
#endif

AppPaths Paths;
std::string ExeDirOverride;
OperatorFlags Flags;
TFrmMain* FrmMain = nullptr;
std::unique_ptr<TCompass> Compass;

namespace {

constexpr int CompassLeft = 510;
constexpr int CompassTop = 3;
constexpr int CompassSize = 330;

// The controller address in use: the setting when it is a dotted IPv4
// address, else the built-in default (and the operator is told).
void TakeArduinoIPSetting() {
    Link.ArduinoIP = VANTOREL_DEFAULT_ARDUINO_IP;
    const char* value = std::getenv(ArduinoIPVariable);
    if (!value) return;
    if (IsDottedIPv4(value)) {
        Link.ArduinoIP = value;
        return;
    }
    ReportError(std::string(ArduinoIPVariable) + " = \"" + value +
                "\" is not a dotted IPv4 address; using the default " + Link.ArduinoIP);
}

// Control characters in an operator's comment would split or forge log
// lines; they are written as blanks.
std::string BlankControlCharacters(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
    return text;
}

}  // namespace

void SetBoxText(QLineEdit* box, const std::string& text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (box->text() == t) return;
    box->setText(t);
    box->setCursorPosition(0);  // a long text shows its beginning
}

std::string BoxText(const QLineEdit* box) { return box->text().toUtf8().toStdString(); }

TFrmMain::TFrmMain() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    BuildControls();
    setGeometry(842, 27, 1076, 633);
    setFixedSize(1076, 633);
    surface_ = QImage(1076, 633, QImage::Format_RGB32);
    surface_.fill(palette().color(QPalette::Window));
    surfaceCanvas_ = std::make_unique<TImageCanvas>(&surface_, [this] { update(); });
    FrmMain = this;
    ::LinGraph.View = this;
    ConnectHandlers();
}

TFrmMain::~TFrmMain() {
    TimerSend->stop();
    if (::LinGraph.View == this) ::LinGraph.View = nullptr;
    if (FrmMain == this) FrmMain = nullptr;
}

void TFrmMain::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), surface_, event->rect());
}

TCanvas& TFrmMain::Canvas() { return LinGraph->Canvas(); }
void TFrmMain::SetPaintBoxSize(int Width, int Height) { LinGraph->SetBoxSize(Width, Height); }

bool TFrmMain::TraceShown(int Trace) const {
    switch (Trace) {
        case 1: return CbxShowTdiff->isChecked();
        case 2: return CbxShowAC->isChecked();
        case 3: return CbxShowARim->isChecked();
        case 4: return CbxShowPrecessionAngle->isChecked();
        case 5: return CbxShowShortAxis->isChecked();
        case 6: return CbxShowWidthDrive->isChecked();
        default: return false;
    }
}

void TFrmMain::AppendMemoLine(const std::string& line) {
    QTextCursor cursor(Memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
}

void TFrmMain::ConnectHandlers() {
    // Every handler runs inside the guard: no error crosses a Qt frame.
    auto onToggle = [this](QCheckBox* box, void (TFrmMain::*handler)(QObject*)) {
        connect(box, &QCheckBox::toggled, this, [this, box, handler] { Guarded([&] { (this->*handler)(box); }); });
    };
    auto onClick = [this](QPushButton* button, void (TFrmMain::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { Guarded([&] { (this->*handler)(button); }); });
    };
    onToggle(CbxTalk, &TFrmMain::CbxTalkChange);
    onClick(ButtResetArduino, &TFrmMain::ButtResetArduinoClick);
    onToggle(CbxEnableDrive, &TFrmMain::CbxEnableDriveChange);
    onClick(ButtReSync, &TFrmMain::ButtReSyncClick);
    onClick(ButtChangeParameters, &TFrmMain::ButtChangeParametersClick);
    onClick(ButtSetDefaultParameters, &TFrmMain::ButtSetDefaultParametersClick);
    onToggle(CbxForceMaximumDriveWidth, &TFrmMain::CbxForceMaximumDriveWidthChange);
    onToggle(CbxForceMinimumDriveWidth, &TFrmMain::CbxForceMinimumDriveWidthChange);
    onClick(ButtOtherHalf, &TFrmMain::ButtOtherHalfClick);
    onToggle(CbxPlotRim_1, &TFrmMain::CbxPlotRim_1Change);
    onToggle(CbxPlotRim_2, &TFrmMain::CbxPlotRim_2Change);
    onToggle(CbxCalibrateHallSensors, &TFrmMain::CbxCalibrateHallSensorsChange);
    onClick(ButtClearDidResetMyself, &TFrmMain::ButtClearDidResetMyselfClick);
    onToggle(CbxMemo, &TFrmMain::CbxMemoChange);
    onClick(ButtEnterComment, &TFrmMain::ButtEnterCommentClick);
    onClick(ButtNewFileName, &TFrmMain::ButtNewFileNameClick);
    onClick(ButtRefresh, &TFrmMain::ButtRefreshClick);
    onClick(ButtClear, &TFrmMain::ButtClearClick);
    onToggle(CbxPersistence, &TFrmMain::CbxPersistenceChange);
    onToggle(CbxEnlarge, &TFrmMain::CbxEnlargeChange);
    onToggle(CbxChargeBattery, &TFrmMain::CbxChargeBatteryChange);
    onToggle(CbxHoldPower, &TFrmMain::CbxHoldPowerChange);
    connect(TimerSend, &QTimer::timeout, this, [this] { Guarded([&] { TimerSendTimer(TimerSend); }); });
}

void TFrmMain::FormCreate(QObject*) {
    // 1. "." as decimal separator whatever the operator's locale.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    // 2. The executable's folder. Paths are never cut: a cut path would
    //    name another file.
    Paths.ExeDir = ExeDirOverride.empty() ? QCoreApplication::applicationDirPath().toStdString() : ExeDirOverride;
    if (Paths.ExeDir.empty() || Paths.ExeDir.back() != '/') Paths.ExeDir += '/';
    // 3.
    setWindowTitle(QString::fromLatin1(Title) + QString::fromLatin1(VersionString));
    // 4.
    Paths.ParameterFileName = Paths.ExeDir + "Parameters.txt";
    // 5. The boxes show the set in force; a file, when there is one, replaces
    //    it. After a failed read the error is reported, start-up goes on and
    //    the boxes show what is now in force.
    WriteParametersToTextBoxes();
    bool readFailed = true;
    Guarded([&] {
        ReadParametersFromFile();
        readFailed = false;
    });
    if (readFailed) WriteParametersToTextBoxes();
    // 6. The names are chosen before any line is written, so they exist
    //    even when the first lines cannot be written.
    Guarded([] { NewLogFileNames(); });
    // 7.
    TakeArduinoIPSetting();
    SetBoxText(TbxArduinoIP, Link.ArduinoIP);
    // 8.
    Compass = std::make_unique<TCompass>();
    // 9.
    Flags.Persistence = true;
}

void TFrmMain::TimerSendTimer(QObject*) {
    SetBoxText(TbxCurrentTime, MyTime_HMS());
    SendAndReceiveMessage();
}

void TFrmMain::CbxTalkChange(QObject*) {
    Compass->Init(&SurfaceCanvas(), CompassLeft, CompassTop, CompassSize);
    if (CbxTalk->isChecked())
        StartTalking();
    else
        StopTalking();
}

void TFrmMain::ButtResetArduinoClick(QObject*) { Flags.ResetArduino = true; }

void TFrmMain::CbxEnableDriveChange(QObject*) {
    if (CbxEnableDrive->isChecked()) {
        AddToLog("** Drive Enabled");
        AddToEventLog("Drive Enabled");
    } else {
        AddToLog("** Drive Disabled");
        AddToEventLog("Drive Disabled");
    }
}

void TFrmMain::ButtReSyncClick(QObject*) {
    Flags.ForceResync = true;
    AddToLog("** ForceResync");
    AddToEventLog("ForceResync");
}

void TFrmMain::ButtChangeParametersClick(QObject*) {
    ReadParametersFromTextBoxes();
    WriteParametersToFile();
    Flags.StoreInEEPROM = true;
    AddToLog("** Changed Parameters");
    WriteParametersToEventLog();
}

void TFrmMain::ButtSetDefaultParametersClick(QObject*) {
    Parameters = DefaultParameters;
    WriteParametersToTextBoxes();
    WriteParametersToFile();
}

void TFrmMain::CbxForceMaximumDriveWidthChange(QObject*) {
    Flags.ForceMaximalDriveWidth = CbxForceMaximumDriveWidth->isChecked();
    CbxForceMinimumDriveWidth->setChecked(false);
}

void TFrmMain::CbxForceMinimumDriveWidthChange(QObject*) {
    Flags.ForceMinimalDriveWidth = CbxForceMinimumDriveWidth->isChecked();
    CbxForceMaximumDriveWidth->setChecked(false);
}

void TFrmMain::ButtOtherHalfClick(QObject*) { Flags.InvertHalfSwing = true; }
void TFrmMain::CbxPlotRim_1Change(QObject*) { Flags.PlotRim_1 = CbxPlotRim_1->isChecked(); }
void TFrmMain::CbxPlotRim_2Change(QObject*) { Flags.PlotRim_2 = CbxPlotRim_2->isChecked(); }
void TFrmMain::CbxCalibrateHallSensorsChange(QObject*) {
    Flags.CalibrateHallSensors = CbxCalibrateHallSensors->isChecked();
}
void TFrmMain::ButtClearDidResetMyselfClick(QObject*) { Flags.ClearDidResetMyself = true; }
void TFrmMain::CbxMemoChange(QObject*) { Flags.ShowOnMemo = CbxMemo->isChecked(); }

void TFrmMain::ButtEnterCommentClick(QObject*) {
    const std::string comment = BlankControlCharacters(BoxText(TbxComment));
    AddToLog(Cut255("** " + comment));
    AddToEventLog(Cut255(comment));
}

void TFrmMain::ButtNewFileNameClick(QObject*) { NewLogFileNames(); }

void TFrmMain::ButtRefreshClick(QObject*) {
    LinGraph_Init();
    LinGraph_Refresh();
}

void TFrmMain::ButtClearClick(QObject*) {
    SetBoxText(TbxLastCleared, MyTime_HMS());
    Compass->Init(&SurfaceCanvas(), CompassLeft, CompassTop, CompassSize);
    AddToEventLog("ClearCompass Click");
}

void TFrmMain::CbxPersistenceChange(QObject* Sender) {
    Flags.Persistence = CbxPersistence->isChecked();
    ButtClearClick(Sender);
}

void TFrmMain::CbxEnlargeChange(QObject*) { Flags.Enlarge = CbxEnlarge->isChecked(); }
void TFrmMain::CbxChargeBatteryChange(QObject*) { Flags.ChargeBattery = CbxChargeBattery->isChecked(); }
void TFrmMain::CbxHoldPowerChange(QObject*) { Flags.HoldPower = CbxHoldPower->isChecked(); }

TFrmMain* CreateMainWindow() {
    auto* form = new TFrmMain();
    form->FormCreate(form);
    form->TimerSend->start();
    return form;
}
