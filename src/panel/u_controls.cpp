// The operator's handlers: they set flags, call the panel's operations and
// write log lines.
#include "u_panel.h"

#include "u_numstrings.h"

void TPanel::SetCheck(TCheck Check, bool Checked) {
    if (View.Checked(Check) == Checked) return;
    View.SetChecked(Check, Checked);
    CheckChanged(Check);
}

void TPanel::CheckChanged(TCheck Check) {
    switch (Check) {
        case TCheck::CbxTalk: CbxTalkChange(); break;
        case TCheck::CbxForceMaximumDriveWidth: CbxForceMaximumDriveWidthChange(); break;
        case TCheck::CbxForceMinimumDriveWidth: CbxForceMinimumDriveWidthChange(); break;
        case TCheck::CbxEnableDrive: CbxEnableDriveChange(); break;
        case TCheck::CbxPlotRim_1: CbxPlotRim_1Change(); break;
        case TCheck::CbxPlotRim_2: CbxPlotRim_2Change(); break;
        case TCheck::CbxCalibrateHallSensors: CbxCalibrateHallSensorsChange(); break;
        case TCheck::CbxMemo: CbxMemoChange(); break;
        case TCheck::CbxPersistence: CbxPersistenceChange(); break;
        case TCheck::CbxEnlarge: CbxEnlargeChange(); break;
        case TCheck::CbxHoldPower: CbxHoldPowerChange(); break;
        case TCheck::CbxChargeBattery: CbxChargeBatteryChange(); break;
        // The trace boxes have no handler: the time display reads them when
        // it draws.
        case TCheck::CbxShowTdiff:
        case TCheck::CbxShowAC:
        case TCheck::CbxShowARim:
        case TCheck::CbxShowWidthDrive:
        case TCheck::CbxShowPrecessionAngle:
        case TCheck::CbxShowShortAxis: break;
    }
}

void TPanel::CbxTalkChange() {
    if (!View.Checked(TCheck::CbxTalk)) {
        Compass.Init(&View.CompassCanvas(), CompassLeft, CompassTop, CompassSize);
        StopTalking();
        return;
    }
    // Talk shows the truth: when starting fails, the link is closed again and
    // the box unticked before the error goes on to be shown.
    try {
        Compass.Init(&View.CompassCanvas(), CompassLeft, CompassTop, CompassSize);
        StartTalking();
    } catch (...) {
        Flags.Talk = false;
        CloseLink(Link);
        View.SetChecked(TCheck::CbxTalk, false);
        throw;
    }
}

void TPanel::ButtResetArduinoClick() { Flags.ResetArduino = true; }

void TPanel::CbxEnableDriveChange() {
    if (View.Checked(TCheck::CbxEnableDrive)) {
        AddToLog("** Drive Enabled");
        AddToEventLog("Drive Enabled");
    } else {
        AddToLog("** Drive Disabled");
        AddToEventLog("Drive Disabled");
    }
}

void TPanel::ButtReSyncClick() {
    Flags.ForceResync = true;
    AddToLog("** ForceResync");
    AddToEventLog("ForceResync");
}

void TPanel::ButtChangeParametersClick() {
    ReadParametersFromTextBoxes(View, Parameters);
    WriteParametersToFile(Paths.ParameterFileName, Parameters);
    Flags.StoreInEEPROM = true;
    AddToLog("** Changed Parameters");
    WriteParametersToEventLog();
}

void TPanel::ButtSetDefaultParametersClick() {
    Parameters = DefaultParameters;
    WriteParametersToTextBoxes(View, Parameters);
    WriteParametersToFile(Paths.ParameterFileName, Parameters);
}

// Ticking one Force box unticks the other, whose handler then runs too.
void TPanel::CbxForceMaximumDriveWidthChange() {
    Flags.ForceMaximalDriveWidth = View.Checked(TCheck::CbxForceMaximumDriveWidth);
    SetCheck(TCheck::CbxForceMinimumDriveWidth, false);
}

void TPanel::CbxForceMinimumDriveWidthChange() {
    Flags.ForceMinimalDriveWidth = View.Checked(TCheck::CbxForceMinimumDriveWidth);
    SetCheck(TCheck::CbxForceMaximumDriveWidth, false);
}

void TPanel::ButtOtherHalfClick() { Flags.InvertHalfSwing = true; }
void TPanel::CbxPlotRim_1Change() { Flags.PlotRim_1 = View.Checked(TCheck::CbxPlotRim_1); }
void TPanel::CbxPlotRim_2Change() { Flags.PlotRim_2 = View.Checked(TCheck::CbxPlotRim_2); }
void TPanel::CbxCalibrateHallSensorsChange() {
    Flags.CalibrateHallSensors = View.Checked(TCheck::CbxCalibrateHallSensors);
}
void TPanel::ButtClearDidResetMyselfClick() { Flags.ClearDidResetMyself = true; }
void TPanel::CbxMemoChange() { Flags.ShowOnMemo = View.Checked(TCheck::CbxMemo); }

void TPanel::ButtEnterCommentClick() {
    const std::string comment = BlankControlCharacters(View.BoxText(TBox::TbxComment));
    AddToLog(Cut255("** " + comment));
    AddToEventLog(Cut255(comment));
}

void TPanel::ButtNewFileNameClick() { NewLogFileNames(); }

void TPanel::ButtRefreshClick() {
    LinGraph_Init(LinGraph);
    LinGraph_Refresh(LinGraph);
}

void TPanel::ButtClearClick() {
    View.SetBoxText(TBox::TbxLastCleared, Clock.MyTime_HMS());
    Compass.Init(&View.CompassCanvas(), CompassLeft, CompassTop, CompassSize);
    AddToEventLog("ClearCompass Click");
}

void TPanel::CbxPersistenceChange() {
    Flags.Persistence = View.Checked(TCheck::CbxPersistence);
    ButtClearClick();
}

void TPanel::CbxEnlargeChange() { Flags.Enlarge = View.Checked(TCheck::CbxEnlarge); }
void TPanel::CbxChargeBatteryChange() { Flags.ChargeBattery = View.Checked(TCheck::CbxChargeBattery); }
void TPanel::CbxHoldPowerChange() { Flags.HoldPower = View.Checked(TCheck::CbxHoldPower); }
