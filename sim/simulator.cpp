/*
 * Couples a simulated pendulum, its sensors and the controller on one time line. AdvanceTo moves
 * the pendulum, whose pass events go through the sensor model to the controller, and a drive pulse
 * the controller answers with is scheduled back on the pendulum. Beside this loop, a true centre
 * pass ends a half swing and can yield a truth record from the exact positions. Commands act on
 * the state at the present simulated time, so a caller advances first.
 */
#include "bobsim/simulator.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "bobsim/param_store.h"

namespace bobsim {
namespace {

double HorizontalNorm(const Vec3& a) { return std::hypot(a.x, a.y); }

}  // namespace

std::string FormatTruthHeader() {
    return "# bobsim truth: one line per half swing, written at the centre pass that ends it.\n"
           "# t_s: simulated time of that centre pass, s\n"
           "# angle_deg: direction of the far point reached in this half swing, from east,\n"
           "#   counterclockwise towards north, -180..180 (the precession angle the panel\n"
           "#   measures, on lines with half_swing 1)\n"
           "# long_mm: distance of that far point from the rest point (long semi-axis)\n"
           "# short_mm: offset across the long axis of the centre pass that opened this\n"
           "#   half swing, where the bob was heading towards the far point; negative when\n"
           "#   that point lies on the counterclockwise side of the long axis (the panel's\n"
           "#   rule), so a bob going round counterclockwise seen from above gives a\n"
           "#   positive short axis and a clockwise one a negative short axis\n"
           "# amplitude_mm: amplitude of a plane swing with the bob's present energy\n"
           "# half_swing: 1 when this was the marked half swing (status bit 2 set)\n"
           "# t_s angle_deg long_mm short_mm amplitude_mm half_swing\n";
}

std::string FormatTruthLine(const TruthRecord& r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.3f %.3f %.3f %d\n", r.t_s, r.angle_deg, r.long_mm, r.short_mm,
                  r.amplitude_mm, r.halfSwing ? 1 : 0);
    return buf;
}

Simulator::Simulator(const SimConfig& config)
    : config_(config),
      pendulum_(config.physics, config.initial),
      sensors_(config.sensors, config.seed),
      controller_(config.stored, config.startTick) {}

// The 1e-9, in ticks, keeps a time meant to lie on a tick from rounding down to the one before: a
// quotient of 2.9999999999 gives tick 3, not 2.
std::int64_t Simulator::TickAt(double t) const {
    return config_.startTick + static_cast<std::int64_t>(std::floor(t / kTickSeconds + 1e-9));
}

// The passes on the way reach the controller at their own ticks; only then is it moved on to the
// time the pendulum has reached, so it meets them in time order.
void Simulator::AdvanceTo(double t) {
    pendulum_.AdvanceTo(t, [this](const PassEvent& e) { OnPass(e); });
    controller_.AdvanceTo(TickAt(pendulum_.Time()));
}

void Simulator::OnPass(const PassEvent& e) {
    const std::int64_t tick = TickAt(e.t);
    switch (e.kind) {
        case PassKind::Centre: {
            // Comes before the threshold test, so a pass the sensor misses still counts, and
            // before the controller hears of the pass, so HalfSwing() still tells of the half
            // swing now ending.
            OnTrueCentrePass(e);
            const double s = sensors_.CentreSignal(e.position, e.velocity);
            if (s < sensors_.Params().detectThreshold) return;
            if (auto pulse = controller_.OnCentrePass(tick, ToAdc(s))) {
                // Undoes TickAt: ticks since the start tick become simulated seconds, so a start
                // tick of 1000 and a pulse at 1500 give 500 ticks from time zero.
                const double start = static_cast<double>(pulse->startTick - config_.startTick) * kTickSeconds;
                pendulum_.ScheduleDrive(start, pulse->width_ms * 1e-3);
            }
            return;
        }
        case PassKind::FarPoint:
            if (!farPoint_ || HorizontalNorm(e.position) > HorizontalNorm(*farPoint_)) farPoint_ = e.position;
            return;
        case PassKind::RimOut:
        case PassKind::RimIn: {
            const double s = sensors_.RimSignal(e.position, e.velocity);
            if (s < sensors_.Params().detectThreshold) return;
            if (e.kind == PassKind::RimOut) controller_.OnRimOutward(tick, ToAdc(s));
            else controller_.OnRimInward(tick, ToAdc(s));
            return;
        }
    }
}

void Simulator::OnTrueCentrePass(const PassEvent& e) {
    ++trueCentrePasses_;
    if (truthSink_ && openingPass_ && farPoint_) {
        const double far = HorizontalNorm(*farPoint_);
        if (far > 0) {
            const double ux = farPoint_->x / far, uy = farPoint_->y / far;
            const Vec3& p = *openingPass_;
            TruthRecord r;
            r.t_s = e.t;
            r.angle_deg = std::atan2(uy, ux) * 180.0 / std::numbers::pi;
            r.long_mm = far * 1e3;
            // With the far point due east, (ux, uy) is (1, 0); an opening pass 2 mm to the north
            // then gives -(1 * 0.002) * 1e3 = -2 mm.
            r.short_mm = -(ux * p.y - uy * p.x) * 1e3;  // counterclockwise side negative
            r.amplitude_mm = pendulum_.EnergyAmplitude() * 1e3;
            r.halfSwing = controller_.HalfSwing();
            truthSink_(r);
        }
    }
    // The pass that ends one half swing opens the next, with or without a sink; the first pass of
    // a run does only this.
    openingPass_ = e.position;
    farPoint_.reset();
}

StatusMessage Simulator::HandleCommand(const Command& command) {
    const auto fx = controller_.ApplyCommand(command);
    if (fx.storeRequested) {
        bool ok = true;
        if (!config_.paramsFile.empty()) {
            std::string error;
            ok = SaveParamsFile(config_.paramsFile, controller_.StoredParams(), error);
            storeError_ = ok ? std::string() : error;
            if (storeSink_) storeSink_(ok, storeError_);
        }
        // Reported before the status is taken; with no parameter file nothing is written and the
        // store counts as done.
        controller_.StoreDone(ok);
    }
    StatusMessage s = controller_.TakeStatus();
    const Vec3& r = pendulum_.Position();
    const Vec3& v = pendulum_.Velocity();
    const HallReadings h = sensors_.Hall(r);
    s.AdcHallNorth = h.north;
    s.AdcHallSouth = h.south;
    s.AdcHallEast = h.east;
    s.AdcHallWest = h.west;
    s.AdcCenter = ToAdc(sensors_.CentreSignal(r, v));
    s.AdcRim = ToAdc(sensors_.RimSignal(r, v));
    const double volts = kV24Volts - (pendulum_.DriveOn(Now()) ? kV24SagVolts : 0.0);
    s.AdcV24Raw = ToAdc(volts / kV24VoltsPerCount);
    return s;
}

std::optional<std::array<std::uint8_t, kStatusSize>> Simulator::HandleDatagram(std::span<const std::uint8_t> d) {
    Command c;
    if (!DecodeCommand(d, c)) return std::nullopt;
    return EncodeStatus(HandleCommand(c));
}

}  // namespace bobsim
