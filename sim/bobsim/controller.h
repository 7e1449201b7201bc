// The bob controller's logic: centre and rim pass windows, sync, the marked
// half swing, the amplitude measurement from the rim coil, the amplitude
// control of the drive pulse, the battery, and the command handling.
//
// Time is counted in ticks of 100 us on a 64-bit count that only orders the
// events here; callers feed pass events whose coil signal was strong enough
// to be seen, in time order. The controller's own 16-bit clock restarts at
// every centre pass, so the pass times it reports are intervals (modulo
// 65536): TPassCenter from the reference pass (the last accepted centre pass,
// or the one assumed after a miss) to the latest centre pass, about a half
// period (0 up to and including the first centre pass after power-up or a
// reset, which has no reference pass); TPassRim_1 and TPassRim_2 from the
// latest centre pass to that rim pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bobsim/protocol.h"

namespace bobsim {

inline constexpr double kTickSeconds = 1e-4;

// Empty when the parameters can be used, else what is wrong with them.
std::string ParamsProblem(const ControllerParams& p);

struct DrivePulse {
    std::int64_t startTick;
    double width_ms;
};

// A 12 V lead battery kept by the controller: charged on request, drained a
// little while it holds the power.
class Battery {
public:
    void Advance(double seconds, bool charge, bool holdPower);
    std::uint16_t Voltage_mV() const;
    std::uint16_t Current_mA() const;
    double Charge() const { return charge_; }

    static constexpr double kCapacity_Ah = 7.0;
    static constexpr double kGoodCharge = 0.2;
    static constexpr double kHoldCurrent_A = 0.06;

private:
    double charge_ = 0.85;  // state of charge 0..1
    double current_A_ = 0;  // charging current
    bool charging_ = false;
};

class Controller {
public:
    // Amplitude control at each centre pass: e = SetPoint_Amplitude_mm -
    // AmplitudeFromRim_mm, I += Ki * e (not while the width is held at a
    // limit by e), width = I + Kp * e, both clamped to the width limits.
    static constexpr double kKp = 5.0;    // ms per mm
    static constexpr double kKi = 0.05;   // ms per mm per half swing
    // Consecutive missed centre passes after which the controller resyncs.
    static constexpr int kMissesBeforeResync = 2;

    explicit Controller(const ControllerParams& stored = {}, std::int64_t startTick = 0);

    void AdvanceTo(std::int64_t tick);

    // A centre pass seen at tick with peak coil signal. Returns the drive
    // pulse to give, if any.
    std::optional<DrivePulse> OnCentrePass(std::int64_t tick, std::uint8_t peak);
    // The rim coil seen while the bob moves outwards / inwards.
    void OnRimOutward(std::int64_t tick, std::uint8_t peak);
    void OnRimInward(std::int64_t tick, std::uint8_t peak);

    struct CommandEffects {
        bool reset = false;           // the controller reset itself and ignored the rest
        bool storeRequested = false;  // Params() are to be written to EEPROM
    };
    CommandEffects ApplyCommand(const Command& command);
    // Outcome of writing the parameters; a failure raises the general error.
    void StoreDone(bool ok);

    // The controller's part of the status datagram. Pass events are
    // reported once: this clears them.
    StatusMessage TakeStatus();
    // The status word as it would be reported now, without clearing.
    std::uint16_t PeekStatusWord() const;

    const ControllerParams& Params() const { return params_; }
    const ControllerParams& StoredParams() const { return stored_; }
    std::int64_t Now() const { return now_; }
    bool HaveSync() const { return synced_; }
    bool HalfSwing() const { return halfSwing_; }
    double HalfPeriodTicks() const { return halfPeriod_; }
    // Last amplitude measured from the rim pass, mm (0 when below the rim).
    double AmplitudeEstimate_mm() const { return amplitude_mm_; }
    double LastDriveWidth_ms() const { return width_ms_; }
    const Battery& BatteryState() const { return battery_; }

private:
    enum class Window { Idle, Looking };

    void Reset();
    void Accept(std::int64_t tick, std::uint8_t peak, bool wasSynced);
    double NextWidth();
    bool DriveEnabled() const { return (word_ & cmd::kDriveEnabled) != 0; }

    ControllerParams params_;
    ControllerParams stored_;
    std::uint16_t word_ = 0;  // standing bits of the last command
    std::int64_t now_ = 0;

    bool synced_ = false;
    bool haveActual_ = false;        // lastActual_ holds a real pass
    std::int64_t lastActual_ = 0;    // last accepted centre pass
    std::int64_t ref_ = 0;           // window reference: last accepted or assumed pass
    int misses_ = 0;
    double halfPeriod_ = 0;          // ticks
    bool halfSwing_ = false;

    Window rim1_ = Window::Idle, rim2_ = Window::Idle;
    bool rimOutSeen_ = false;        // in the half swing since lastActual_
    bool amplitudeKnown_ = false;
    double amplitude_mm_ = 0;

    double integral_ms_ = 0;
    double width_ms_ = 0;
    bool minInUse_ = false, maxInUse_ = false;

    std::uint16_t events_ = 0;
    bool selfReset_ = false, selfResync_ = false;
    bool paramsError_ = false, storeError_ = false;

    // Reported pass times, ticks modulo 65536: see the top of this file.
    std::uint16_t tPassCentre_ = 0, tPassRim1_ = 0, tPassRim2_ = 0;
    std::uint8_t peakCentre_ = 0, peakRim1_ = 0, peakRim2_ = 0;

    Battery battery_;
};

}  // namespace bobsim
