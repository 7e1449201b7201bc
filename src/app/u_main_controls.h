// The main window's controls: every box, check box, button, lamp and group,
// named as the operator's panel names them, placed on the page that also
// shows the window's surface, with their hints, the keyboard's order and the
// names assistive tools read. The window owns them and reaches them through
// its tables.
#pragma once

#include "app/u_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

namespace vantorel {

struct TMainControls {
    // Builds every control into Window: the page in a view that scrolls, the
    // groups and their controls, the exchange timer, the keyboard's order.
    void Build(QWidget& Window);

    // The page that holds every control and shows the window's surface, in a
    // view that scrolls when the screen is smaller than the page.
    QScrollArea* Scroll;
    TPaintBox* Page;

    // Controls, named as the operator's panel names them.
    TPaintBox* LinGraph;
    QPlainTextEdit* Memo;
    TGroupBox *GbxTimeDisplay, *GbxCompass, *GbxParameters, *GbxStatus, *GbxHallSensors, *GroupBox1,
        *GbxCommunication, *GbxGeneral;
    QTimer* TimerSend;

    // Communication
    QLineEdit *TbxOutMessageCount, *TbxOutMessageLength, *TbxArduinoIP, *TbxOutMessage, *TbxInMessageCount,
        *TbxInMessageLength, *TbxStatus, *TbxFirmwareVersion, *TbxInMessage;
    QLabel* LblStale;  // the red mark of stale values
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
    QPushButton* ButtPrecession;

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


private:
    void KeyboardAndNames(QWidget& Window);
};

}  // namespace vantorel
