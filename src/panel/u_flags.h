// Operator flags: standing flags follow their check boxes, one-shot flags are
// requests that the next command datagram carries and clears.
#pragma once

struct OperatorFlags {
    bool Talk = false;                    // standing: the exchange is on
    bool StoreInEEPROM = false;           // one-shot
    bool ResetArduino = false;            // one-shot
    bool ClearDidResetMyself = false;     // one-shot
    bool ForceResync = false;             // one-shot
    bool InvertHalfSwing = false;         // one-shot
    bool HoldPower = false;               // standing
    bool ChargeBattery = false;           // standing
    bool ForceMaximalDriveWidth = false;  // standing
    bool ForceMinimalDriveWidth = false;  // standing
    bool Persistence = false;             // standing; true once the window is created
    bool Enlarge = false;                 // standing
    bool CalibrateHallSensors = false;    // standing
    bool PlotRim_1 = false;               // standing
    bool PlotRim_2 = false;               // standing
    bool ShowOnMemo = false;              // standing
};
