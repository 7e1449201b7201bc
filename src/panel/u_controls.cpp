// The operator's handlers: they set flags, call the panel's operations and
// write log lines.
#include "u_panel.h"

#include "u_errors.h"
#include "u_numstrings.h"
#include "u_parameters.h"

#include <algorithm>

bool ReplayTakes(TCheck Check) {
    switch (Check) {
        case TCheck::CbxTalk:
        case TCheck::CbxMemo:
        case TCheck::CbxShowTdiff:
        case TCheck::CbxShowAC:
        case TCheck::CbxShowARim:
        case TCheck::CbxShowWidthDrive:
        case TCheck::CbxShowPrecessionAngle:
        case TCheck::CbxShowShortAxis: return true;
        default: return false;
    }
}

void TPanel::SetCheck(TCheck Check, bool Checked) {
    bool& state = checks_[static_cast<std::size_t>(Check)];
    if (state == Checked) return;
    if (replay_ && !ReplayTakes(Check)) {
        // A replay is read-only: the box shows what the recording set.
        if (view_) view_->SetChecked(Check, state);
        return;
    }
    state = Checked;
    if (view_) view_->SetChecked(Check, Checked);
    CheckChanged(Check);
}

void TPanel::CheckChanged(TCheck Check) {
    const bool on = Checked(Check);
    switch (Check) {
        case TCheck::CbxTalk: CbxTalkChange(); break;
        case TCheck::CbxForceMaximumDriveWidth: CbxForceMaximumDriveWidthChange(); break;
        case TCheck::CbxForceMinimumDriveWidth: CbxForceMinimumDriveWidthChange(); break;
        case TCheck::CbxEnableDrive: CbxEnableDriveChange(); break;
        case TCheck::CbxPlotRim_1: flags_.PlotRim_1 = on; break;
        case TCheck::CbxPlotRim_2: flags_.PlotRim_2 = on; break;
        case TCheck::CbxCalibrateHallSensors: flags_.CalibrateHallSensors = on; break;
        case TCheck::CbxMemo: flags_.ShowOnMemo = on; break;
        case TCheck::CbxPersistence: CbxPersistenceChange(); break;
        case TCheck::CbxEnlarge: flags_.Enlarge = on; break;
        case TCheck::CbxHoldPower: flags_.HoldPower = on; break;
        case TCheck::CbxChargeBattery: flags_.ChargeBattery = on; break;
        // The trace boxes choose what the time display draws next.
        case TCheck::CbxShowTdiff: linGraph_.Shown[0] = on; break;
        case TCheck::CbxShowAC: linGraph_.Shown[1] = on; break;
        case TCheck::CbxShowARim: linGraph_.Shown[2] = on; break;
        case TCheck::CbxShowPrecessionAngle: linGraph_.Shown[3] = on; break;
        case TCheck::CbxShowShortAxis: linGraph_.Shown[4] = on; break;
        case TCheck::CbxShowWidthDrive: linGraph_.Shown[5] = on; break;
    }
}

void TPanel::CbxTalkChange() {
    if (replay_) {
        // A replay pauses and goes on; its own lines say Talk On and Off
        // where the live run did. Its end stays the end.
        if (replayEnded_ && Checked(TCheck::CbxTalk)) {
            checks_[static_cast<std::size_t>(TCheck::CbxTalk)] = false;
            if (view_) view_->SetChecked(TCheck::CbxTalk, false);
            return;
        }
        flags_.Talk = Checked(TCheck::CbxTalk);
        return;
    }
    if (!Checked(TCheck::CbxTalk)) {
        InitCompass();
        StopTalking();
        return;
    }
    // Talk shows the truth: when starting fails, the link is closed again and
    // the box unticked before the error goes on to be shown.
    try {
        InitCompass();
        StartTalking();
    } catch (...) {
        flags_.Talk = false;
        port_->Close(link_);
        // The data log is left without a dangling Talk On.
        if (talkOnLogged_) {
            talkOnLogged_ = false;
            try {
                AddToLog("** Talk Off");
            } catch (const std::exception&) {
                // The data log is what failed: nothing dangles in it.
            }
        }
        checks_[static_cast<std::size_t>(TCheck::CbxTalk)] = false;
        if (view_) view_->SetChecked(TCheck::CbxTalk, false);
        throw;
    }
}

void TPanel::ButtResetArduinoClick() {
    if (!replay_) flags_.ResetArduino = true;
}

void TPanel::CbxEnableDriveChange() {
    if (Checked(TCheck::CbxEnableDrive)) {
        AddToLog("** Drive Enabled");
        AddToEventLog("Drive Enabled");
    } else {
        AddToLog("** Drive Disabled");
        AddToEventLog("Drive Disabled");
    }
}

// A replay is read-only: what acts on the controller or the parameter
// file, or writes lines of the operator's, does nothing in it.
void TPanel::ButtReSyncClick() {
    if (replay_) return;
    flags_.ForceResync = true;
    AddToLog("** ForceResync");
    AddToEventLog("ForceResync");
}

void TPanel::ButtChangeParametersClick() {
    if (!view_ || replay_) return;
    std::vector<TBox> refused;
    try {
        ReadParametersFromTextBoxes(*view_, parameters_, &refused);
    } catch (const RangeError&) {
        for (TBox box : ParameterBoxes())
            MarkBox(box, std::find(refused.begin(), refused.end(), box) != refused.end());
        throw;
    }
    for (TBox box : ParameterBoxes()) MarkBox(box, false);
    WriteParametersToFile(paths_.ParameterFileName, parameters_);
    flags_.StoreInEEPROM = true;
    // The recording has the new set before the line, so that a replay's
    // parameter block shows it.
    RecordSettingsIfChanged();
    AddToLog("** Changed Parameters");
    WriteParametersToEventLog();
}

void TPanel::ButtSetDefaultParametersClick() {
    if (replay_) return;
    parameters_ = DefaultParameters;
    if (view_) WriteParametersToTextBoxes(*view_, parameters_);
    for (TBox box : ParameterBoxes()) MarkBox(box, false);
    WriteParametersToFile(paths_.ParameterFileName, parameters_);
}

// Ticking one Force box unticks the other, whose handler then runs too.
void TPanel::CbxForceMaximumDriveWidthChange() {
    flags_.ForceMaximalDriveWidth = Checked(TCheck::CbxForceMaximumDriveWidth);
    SetCheck(TCheck::CbxForceMinimumDriveWidth, false);
}

void TPanel::CbxForceMinimumDriveWidthChange() {
    flags_.ForceMinimalDriveWidth = Checked(TCheck::CbxForceMinimumDriveWidth);
    SetCheck(TCheck::CbxForceMaximumDriveWidth, false);
}

void TPanel::ButtOtherHalfClick() {
    if (!replay_) flags_.InvertHalfSwing = true;
}
void TPanel::ButtClearDidResetMyselfClick() {
    if (!replay_) flags_.ClearDidResetMyself = true;
}

void TPanel::ButtEnterCommentClick() {
    if (!view_ || replay_) return;
    const std::string comment = BlankControlCharacters(view_->BoxText(TBox::TbxComment));
    AddToLog(Cut255("** " + comment));
    AddToEventLog(Cut255(comment));
}

void TPanel::ButtNewFileNameClick() {
    if (!replay_) NewLogFileNames();
}

void TPanel::ButtRefreshClick() {
    LinGraph_Init(linGraph_);
    LinGraph_Refresh(linGraph_);
}

void TPanel::ButtClearClick() {
    if (view_) view_->SetBoxText(TBox::TbxLastCleared, clock_.MyTime_HMS());
    InitCompass();
    // The recording keeps it: a replay clears where the live run did.
    Record([&] { recording_.Write(RecordKind::Event, utcClock_(), std::string_view("ClearCompass Click")); });
    AddToEventLog("ClearCompass Click");
}

void TPanel::CbxPersistenceChange() {
    flags_.Persistence = Checked(TCheck::CbxPersistence);
    ButtClearClick();
}
