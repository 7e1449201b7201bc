/*
 * Decides from the coil pass times when and how long to drive the bob, and builds the status
 * reply. Each pass handler first calls AdvanceTo, which books overdue windows, so calls must come
 * in time order. An accepted centre pass restarts the reference time and opens both rim windows;
 * the outward rim crossing then yields the amplitude that sets the width of the next pulse. Events
 * gather until TakeStatus hands them out.
 */
#include "bobsim/controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bobsim {
namespace {

// An interval as the controller's 16-bit clock shows it: modulo 65536.
std::uint16_t Ticks16(std::int64_t ticks) { return static_cast<std::uint16_t>(ticks & 0xFFFF); }

// These bits stay in force until the next command replaces word_. One-shot bits are masked out, so
// they act only while ApplyCommand handles them.
constexpr std::uint16_t kStandingBits = cmd::kHoldPower | cmd::kChargeBattery | cmd::kForceMinDriveWidth |
                                        cmd::kForceMaxDriveWidth | cmd::kDriveEnabled;

}  // namespace

// Returns the first problem found, empty for a usable set. NextWidth depends on min <= max, since
// std::clamp is undefined otherwise, and a zero rim radius would make every amplitude estimate 0.
std::string ParamsProblem(const ControllerParams& p) {
    if (p.TStartLookForCenter >= p.TMissedCenter) return "TStartLookForCenter must be below TMissedCenter";
    if (p.TStartLookForRim_1 >= p.TMissedRim_1) return "TStartLookForRim_1 must be below TMissedRim_1";
    if (p.TStartLookForRim_2 >= p.TMissedRim_2) return "TStartLookForRim_2 must be below TMissedRim_2";
    if (p.TMinDriveWidth > p.TMaxDriveWidth) return "TMinDriveWidth must not exceed TMaxDriveWidth";
    if (p.RimCoilRadius_mm == 0) return "RimCoilRadius_mm must not be 0";
    if (p.SetPoint_Amplitude_mm == 0) return "SetPoint_Amplitude_mm must not be 0";
    return {};
}

// ---------------------------------------------------------------- Battery

void Battery::Advance(double seconds, bool charge, bool holdPower) {
    if (seconds <= 0) return;
    // The current is fixed for the whole step from the charge at its start: 0.8 A up to a charge
    // of 5/6, 0.48 A at 0.9, never below 0.024 A, so charging does reach 1.0.
    charging_ = charge && charge_ < 1.0;
    current_A_ = 0;
    if (charging_) {
        // Constant current, tapering off as the battery fills.
        current_A_ = 0.8 * std::clamp(6.0 * (1.0 - charge_), 0.03, 1.0);
        charge_ += current_A_ * seconds / (kCapacity_Ah * 3600.0);
    } else if (holdPower && charge_ > kGoodCharge) {
        charge_ -= kHoldCurrent_A * seconds / (kCapacity_Ah * 3600.0);
    }
    charge_ = std::clamp(charge_, 0.0, 1.0);
}

std::uint16_t Battery::Voltage_mV() const {
    double v = 11900.0 + 1000.0 * charge_;
    if (charging_) v += 300.0 + 500.0 * current_A_;
    return static_cast<std::uint16_t>(std::lround(v));
}

std::uint16_t Battery::Current_mA() const {
    return static_cast<std::uint16_t>(std::lround(current_A_ * 1000.0));
}

// ---------------------------------------------------------------- Controller

Controller::Controller(const ControllerParams& stored, std::int64_t startTick)
    : stored_(stored), now_(startTick) {
    Reset();
}

// Returns to the power-up state from stored_. The battery and now_ carry on, as neither charge nor
// time restarts here.
void Controller::Reset() {
    params_ = stored_;
    paramsError_ = !ParamsProblem(params_).empty();
    // Runs on the defaults with the general error showing; stored_ keeps its content, so a later
    // reset meets the same problem unless a store has replaced it.
    if (paramsError_) params_ = ControllerParams{};
    word_ = 0;
    synced_ = false;
    haveActual_ = false;
    misses_ = 0;
    halfPeriod_ = 0.5 * (params_.TStartLookForCenter + params_.TMissedCenter);
    halfSwing_ = false;
    rim1_ = rim2_ = Window::Idle;
    rimOutSeen_ = false;
    amplitudeKnown_ = false;
    amplitude_mm_ = 0;
    integral_ms_ = 0.5 * (params_.TMinDriveWidth + params_.TMaxDriveWidth);
    width_ms_ = 0;
    minInUse_ = maxInUse_ = false;
    events_ = 0;
    selfReset_ = selfResync_ = false;
    storeError_ = false;
    tPassCentre_ = tPassRim1_ = tPassRim2_ = 0;
    peakCentre_ = peakRim1_ = peakRim2_ = 0;
}

void Controller::AdvanceTo(std::int64_t tick) {
    if (tick <= now_) return;
    battery_.Advance(static_cast<double>(tick - now_) * kTickSeconds, (word_ & cmd::kChargeBattery) != 0,
                     (word_ & cmd::kHoldPower) != 0);
    now_ = tick;
    const ControllerParams& p = params_;
    // One call may span several missed passes, so the checks repeat. With the default window, a
    // half period of 20000 and the reference at 0, tick 22001 records a miss and moves the
    // reference to 20000, the next deadline to 42000.
    for (;;) {
        if (rim1_ == Window::Looking && now_ > lastActual_ + p.TMissedRim_1) {
            rim1_ = Window::Idle;
            events_ |= st::kRim1Missed;
        }
        if (rim2_ == Window::Looking && now_ > lastActual_ + p.TMissedRim_2) {
            rim2_ = Window::Idle;
            events_ |= st::kRim2Missed;
        }
        if (!synced_ || now_ <= ref_ + p.TMissedCenter) break;
        // No centre pass inside the window: report it, assume one a half
        // period after the last, and give up the sync if it keeps missing.
        events_ |= st::kCentreMissed;
        rim1_ = rim2_ = Window::Idle;
        if (++misses_ >= kMissesBeforeResync) {
            synced_ = false;
            selfResync_ = true;
            break;
        }
        ref_ += std::max<std::int64_t>(1, std::llround(halfPeriod_));
        halfSwing_ = !halfSwing_;
    }
}

std::optional<DrivePulse> Controller::OnCentrePass(std::int64_t tick, std::uint8_t peak) {
    AdvanceTo(tick);
    const bool wasSynced = synced_;
    // Once synced, a pass before the window opens changes no timing; unsynced, a pass is taken
    // whenever it comes.
    if (synced_ && tick - ref_ < params_.TStartLookForCenter) return std::nullopt;  // not looking yet
    Accept(tick, peak, wasSynced);
    if (!DriveEnabled()) {
        width_ms_ = 0;
        return std::nullopt;
    }
    width_ms_ = NextWidth();
    if (width_ms_ <= 0) return std::nullopt;
    return DrivePulse{tick + params_.TMidDrive, width_ms_};
}

void Controller::Accept(std::int64_t tick, std::uint8_t peak, bool wasSynced) {
    // The half swing that ends here was watched from its own centre pass.
    const bool watched = wasSynced && haveActual_ && ref_ == lastActual_;
    // Only the interval between two real passes may set the half period; one counted from an
    // assumed pass would feed the estimate back into itself.
    if (watched) {
        halfPeriod_ = static_cast<double>(tick - lastActual_);
        if (!rimOutSeen_) {
            // Never reached the rim coil: the amplitude is below its radius.
            amplitudeKnown_ = true;
            amplitude_mm_ = 0;
        }
    }
    synced_ = true;
    misses_ = 0;
    halfSwing_ = !halfSwing_;
    events_ |= st::kCentrePass;
    // The clock restarts at every centre pass, the assumed ones included, so
    // it shows the time since the reference pass. After power-up or a reset
    // the first pass has none: it reports 0.
    tPassCentre_ = haveActual_ ? Ticks16(tick - ref_) : 0;
    peakCentre_ = peak;
    haveActual_ = true;
    // Must follow the uses of ref_ and lastActual_ above, which need the previous pass.
    lastActual_ = ref_ = tick;
    rim1_ = rim2_ = Window::Looking;
    rimOutSeen_ = false;
}

// A forced minimum wins over a forced maximum, and both over the control loop. Until an amplitude
// is known the integral alone sets the width, starting at 25 ms with the default limits.
double Controller::NextWidth() {
    const double lo = params_.TMinDriveWidth, hi = params_.TMaxDriveWidth;
    double w;
    if (word_ & cmd::kForceMinDriveWidth) {
        w = lo;
    } else if (word_ & cmd::kForceMaxDriveWidth) {
        w = hi;
    } else if (!amplitudeKnown_) {
        w = std::clamp(integral_ms_, lo, hi);
    } else if (amplitude_mm_ <= 0) {
        w = hi;  // below the rim coil: as much as allowed
    } else {
        // PI with conditional integration: while the output sits at a limit
        // the integral does not run further that way, so there is no windup
        // to overshoot with after a long climb or fall.
        const double e = params_.SetPoint_Amplitude_mm - amplitude_mm_;
        const double unclamped = integral_ms_ + kKp * e;
        const bool pushingHigh = unclamped >= hi && e > 0;
        const bool pushingLow = unclamped <= lo && e < 0;
        if (!pushingHigh && !pushingLow) integral_ms_ = std::clamp(integral_ms_ + kKi * e, lo, hi);
        w = std::clamp(integral_ms_ + kKp * e, lo, hi);
    }
    minInUse_ = w <= lo;
    maxInUse_ = !minInUse_ && w >= hi;
    return w;
}

void Controller::OnRimOutward(std::int64_t tick, std::uint8_t peak) {
    AdvanceTo(tick);
    if (!synced_ || !haveActual_ || ref_ != lastActual_) return;
    const std::int64_t delta = tick - lastActual_;
    // Only the first outward crossing of a half swing gives an amplitude, even outside the
    // reporting window below. The flag is set for any phase, so Accept does not take the swing for
    // one below the coil.
    if (!rimOutSeen_) {
        rimOutSeen_ = true;
        // Sinusoidal swing: r = A sin(w t), w = pi / half period.
        const double phase = std::numbers::pi * static_cast<double>(delta) / halfPeriod_;
        // With a half period of 20000, a crossing after 5000 ticks has phase pi/4, giving 150 /
        // 0.7071 = 212 mm. The cap keeps a tiny phase within the 16-bit status field.
        if (phase > 0 && phase < std::numbers::pi / 2) {
            amplitude_mm_ = std::min(params_.RimCoilRadius_mm / std::sin(phase), 65535.0);
            amplitudeKnown_ = true;
        }
    }
    if (rim1_ == Window::Looking && delta >= params_.TStartLookForRim_1) {
        rim1_ = Window::Idle;
        events_ |= st::kRim1Pass;
        tPassRim1_ = Ticks16(delta);
        peakRim1_ = peak;
    }
}

void Controller::OnRimInward(std::int64_t tick, std::uint8_t peak) {
    AdvanceTo(tick);
    if (!synced_ || !haveActual_) return;
    const std::int64_t delta = tick - lastActual_;
    // An assumed centre pass has already set this window to Idle, so ref_ needs no check here.
    if (rim2_ == Window::Looking && delta >= params_.TStartLookForRim_2) {
        rim2_ = Window::Idle;
        events_ |= st::kRim2Pass;
        tPassRim2_ = Ticks16(delta);
        peakRim2_ = peak;
    }
}

Controller::CommandEffects Controller::ApplyCommand(const Command& c) {
    CommandEffects fx;
    // Nothing else in the command is applied, its parameters included. selfReset_ is set after
    // Reset because Reset clears it.
    if (c.word & cmd::kResetController) {
        Reset();
        selfReset_ = true;
        fx.reset = true;
        return fx;
    }
    if (ParamsProblem(c.params).empty()) {
        params_ = c.params;
        paramsError_ = false;
        // New limits may exclude the old integral: 25 ms becomes 30 when the minimum rises to 30.
        integral_ms_ = std::clamp(integral_ms_, double(params_.TMinDriveWidth), double(params_.TMaxDriveWidth));
    } else {
        paramsError_ = true;  // keep working with the previous ones
    }
    word_ = c.word & kStandingBits;
    if (c.word & cmd::kClearSelfFlags) {
        selfReset_ = selfResync_ = false;
        storeError_ = false;
    }
    if (c.word & cmd::kInvertHalfSwing) halfSwing_ = !halfSwing_;
    if (c.word & cmd::kForceResync) {
        synced_ = false;
        misses_ = 0;
        rim1_ = rim2_ = Window::Idle;
    }
    // Stores the set in effect, which is the previous one if this command's was refused. Resets
    // use it from now on, whatever StoreDone reports.
    if (c.word & cmd::kStoreParameters) {
        stored_ = params_;
        fx.storeRequested = true;
    }
    // Shows a forced limit or a stopped drive in the status at once, not only after the next
    // centre pass.
    if (word_ & cmd::kForceMinDriveWidth) {
        minInUse_ = true, maxInUse_ = false;
    } else if (word_ & cmd::kForceMaxDriveWidth) {
        minInUse_ = false, maxInUse_ = true;
    } else if (!DriveEnabled()) {
        minInUse_ = maxInUse_ = false;
    }
    return fx;
}

// A failure shows as the general error until a later store succeeds, the self flags are cleared or
// the controller resets.
void Controller::StoreDone(bool ok) { storeError_ = !ok; }

std::uint16_t Controller::PeekStatusWord() const {
    std::uint16_t s = events_;
    if (halfSwing_) s |= st::kHalfSwing;
    if (synced_) s |= st::kHaveSync;
    if (minInUse_) s |= st::kMinDriveWidth;
    if (maxInUse_) s |= st::kMaxDriveWidth;
    if (selfReset_) s |= st::kDidSelfReset;
    if (selfResync_) s |= st::kDidSelfResync;
    if (paramsError_ || storeError_) s |= st::kGeneralError;
    return s;
}

StatusMessage Controller::TakeStatus() {
    StatusMessage s;
    s.Status = PeekStatusWord();
    // Each event goes out in one reply only, while the times and peaks below keep their last
    // values until a new pass or a reset.
    events_ = 0;
    s.TPassCenter = tPassCentre_;
    s.TPassRim_1 = tPassRim1_;
    s.TPassRim_2 = tPassRim2_;
    s.AmplitudeFromRim_mm = static_cast<std::uint16_t>(std::lround(amplitude_mm_));
    s.APeakCenter = peakCentre_;
    s.APeakRim_1 = peakRim1_;
    s.APeakRim_2 = peakRim2_;
    s.BatteryVoltage_mV = battery_.Voltage_mV();
    s.BatteryCurrent_mA = battery_.Current_mA();
    return s;
}

}  // namespace bobsim
