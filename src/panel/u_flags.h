// Whether the exchange talks, and the operator's one-shot requests: the next
// command datagram carries them and clears them. The standing settings are
// the check boxes' states (PanelState::Checks).
#pragma once

namespace vantorel {

struct OperatorFlags {
    bool Talk = false;                 // the exchange is on
    bool StoreInEEPROM = false;        // one-shot
    bool ResetArduino = false;         // one-shot
    bool ClearDidResetMyself = false;  // one-shot
    bool ForceResync = false;          // one-shot
    bool InvertHalfSwing = false;      // one-shot
};

}  // namespace vantorel
