// The main window, its controls, the start-up sequence and the 100 ms
// exchange timer, and the handlers of the operator's controls.
#pragma once

#include "u_image_canvas.h"
#include "u_lingraph.h"
#include "u_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

inline constexpr const char* Title = "Vantorel ";
inline constexpr const char* VersionString = "v 2023-09-04";

struct AppPaths {
    std::string ExeDir;             // folder of the executable, with trailing '/'
    std::string ParameterFileName;  // ExeDir + "Parameters.txt"
};
extern AppPaths Paths;

// When not empty, start-up takes this folder instead of the executable's
// (tests keep their files out of the build tree). Ends with '/'.
extern std::string ExeDirOverride;

class TCompass;

class TFrmMain : public QWidget, public TLinGraphView {
public:
    TFrmMain();
    ~TFrmMain() override;

    // Start-up sequence, run once after the controls are built.
    void FormCreate(QObject* Sender);
    // One exchange cycle; the timer runs it every 100 ms.
    void TimerSendTimer(QObject* Sender);

    // Handlers of the operator's controls. They raise errors; the signal
    // connections run them through the shared guard.
    void CbxTalkChange(QObject* Sender);
    void ButtResetArduinoClick(QObject* Sender);
    void CbxEnableDriveChange(QObject* Sender);
    void ButtReSyncClick(QObject* Sender);
    void ButtChangeParametersClick(QObject* Sender);
    void ButtSetDefaultParametersClick(QObject* Sender);
    void CbxForceMaximumDriveWidthChange(QObject* Sender);
    void CbxForceMinimumDriveWidthChange(QObject* Sender);
    void ButtOtherHalfClick(QObject* Sender);
    void CbxPlotRim_1Change(QObject* Sender);
    void CbxPlotRim_2Change(QObject* Sender);
    void CbxCalibrateHallSensorsChange(QObject* Sender);
    void ButtClearDidResetMyselfClick(QObject* Sender);
    void CbxMemoChange(QObject* Sender);
    void ButtEnterCommentClick(QObject* Sender);
    void ButtNewFileNameClick(QObject* Sender);
    void ButtRefreshClick(QObject* Sender);
    void ButtClearClick(QObject* Sender);
    void CbxPersistenceChange(QObject* Sender);
    void CbxEnlargeChange(QObject* Sender);
    void CbxChargeBatteryChange(QObject* Sender);
    void CbxHoldPowerChange(QObject* Sender);

    // The window's own drawing surface (the compass draws here).
    QImage& Surface() { return surface_; }
    TCanvas& SurfaceCanvas() { return *surfaceCanvas_; }

    // The time display's view.
    TCanvas& Canvas() override;
    void SetPaintBoxSize(int Width, int Height) override;
    bool TraceShown(int Trace) const override;

    // Appends a line to the memo and puts the caret at the end.
    void AppendMemoLine(const std::string& line);

    // Controls, named as the operator's panel names them.
    TPaintBox* LinGraph;
    QPlainTextEdit* Memo;
    TGroupBox *GbxTimeDisplay, *GbxCompass, *GbxParameters, *GbxStatus, *GbxHallSensors, *GroupBox1,
        *GbxCommunication, *GbxGeneral;
    QTimer* TimerSend;

    // Communication
    QLineEdit *TbxOutMessageCount, *TbxOutMessageLength, *TbxArduinoIP, *TbxOutMessage, *TbxInMessageCount,
        *TbxInMessageLength, *TbxStatus, *TbxFirmwareVersion, *TbxInMessage;
    QPushButton* ButtResetArduino;
    QCheckBox* CbxTalk;

    // Parameters
    QLineEdit *TbxMaxDriveWidth, *TbxTDrivePosition, *TbxTMinDriveWidth, *TbxTStartLookForCenter,
        *TbxTStartLookForRim_1, *TbxTStartLookForRim_2, *TbxTMissedCenter, *TbxTMissedRim_1, *TbxTMissedRim_2,
        *TbxTPassCenter, *TbxTPassRim_1, *TbxTPassRim_2, *TbxAdcCenter, *TbxAdcRim, *TbxPeakCenter, *TbxPeakRim_1,
        *TbxPeakRim_2, *TbxRimCoilRadius_mm, *TbxSetPoint_Amplitude_mm, *TbxAmplitudeFromRim_mm;
    QCheckBox *CbxForceMaximumDriveWidth, *CbxForceMinimumDriveWidth, *CbxEnableDrive, *CbxPlotRim_1, *CbxPlotRim_2;
    QPushButton *ButtChangeParameters, *ButtSetDefaultParameters, *ButtReSync, *ButtOtherHalf;

    // Hall sensors
    QLineEdit *TbxNorth, *TbxWest, *TbxEast, *TbxSouth, *TbxAverageFactor_Percent, *TbxPosNS, *TbxPosEW,
        *TbxFarestNS, *TbxFarestEW, *TbxPrecessionAngle, *TbxEllipseLongAxis, *TbxEllipseShortAxis,
        *TbxEllipseRatio_Percent;
    QCheckBox* CbxCalibrateHallSensors;

    // Status lamps
    QLabel *LblStatusCenterSeen, *LblStatusCenterMissed, *LblStatusHalfSwing, *LblStatusHaveSync,
        *LblStatusSeenRim_1, *LblStatusMissedRim_1, *LblStatusSeenRim_2, *LblStatusMissedRim_2,
        *LblStatusMaxDriveLevel, *LblStatusMinDriveLevel, *LblStatusBit10, *LblStatusBit11,
        *LblStatusDidResetMyself, *LblStatusDidReSyncMySelf, *LblStatusBit14, *LblStatusGeneralError;
    QPushButton* ButtClearDidResetMyself;

    // General
    QLineEdit *TbxCurrentTime, *TbxLastCleared, *TbxComment, *TbxLogFileName;
    QCheckBox* CbxMemo;
    QPushButton *ButtEnterComment, *ButtNewFileName;

    // Time display
    QCheckBox *CbxShowTdiff, *CbxShowAC, *CbxShowARim, *CbxShowWidthDrive, *CbxShowPrecessionAngle,
        *CbxShowShortAxis;
    QPushButton* ButtRefresh;

    // Compass
    QCheckBox *CbxPersistence, *CbxEnlarge;
    QPushButton* ButtClear;
    QLineEdit* TbxCompassScale;

    // Power
    QLineEdit *TbxV24Cal, *TbxV24Raw, *TbxBatteryVoltage_Volt, *TbxBatteryCurrent_mA;
    QCheckBox *CbxHoldPower, *CbxChargeBattery;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();

    QImage surface_;
    std::unique_ptr<TImageCanvas> surfaceCanvas_;
};

// The one main window (null until created).
extern TFrmMain* FrmMain;

// The compass of the window, created by FormCreate.
extern std::unique_ptr<TCompass> Compass;

// Sets a box's text from ASCII text.
void SetBoxText(QLineEdit* box, const std::string& text);
std::string BoxText(const QLineEdit* box);

// Creates the application's main window, runs FormCreate and starts the
// timer. Used by the program entry and by tests.
TFrmMain* CreateMainWindow();

// The controller address setting: the environment variable
// VANTOREL_ARDUINO_IP, else the built-in default.
inline constexpr const char* ArduinoIPVariable = "VANTOREL_ARDUINO_IP";
