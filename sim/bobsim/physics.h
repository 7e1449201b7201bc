// The pendulum: a point bob on a rod of fixed length, integrated in the
// rotating frame of the floor (x east, y north, z up; the bob rests at the
// origin, the suspension point is at (0, 0, L)).
//
// Forces per unit mass: gravity, Coriolis -2 Omega x v with the full Earth
// rotation vector Omega = K * 7.2921e-5 rad/s * (0, cos lat, sin lat),
// linear air damping -gamma v (gamma = omega0 / Q), the drive coil's pulse
// along the velocity, and the rod's tension, which follows exactly from the
// constraint |r - P| = L. The centrifugal term is part of local g. Classical
// RK4 on the full nonlinear equations at a fixed step, with the position
// projected back onto the sphere after each step, so Foucault's precession,
// Airy's precession of an elliptic swing and the amplitude dependence of the
// period all come out of the dynamics.
#pragma once

#include <functional>

#include "bobsim/vec3.h"

namespace bobsim {

inline constexpr double kEarthRate = 7.2921e-5;  // rad/s
inline constexpr double kStandardGravity = 9.80665;

struct PhysicsParams {
    double length_m = 4.0;
    double gravity = kStandardGravity;
    double latitude_deg = 48.0;
    double earthRateScale = 1.0;
    double quality = 3000.0;      // Q of the free swing; <= 0 means no damping
    double driveAccel = 0.0075;   // m/s^2 while the drive coil is on
    double rimRadius_m = 0.150;   // radius of the rim coil on the floor
    double step_s = 0.0005;       // largest integration step
};

// How the swing starts: along direction angle_deg (from east,
// counterclockwise towards north) with amplitude amplitude_m, going round an
// ellipse with short semi-axis ellipse_m (positive: counterclockwise seen
// from above). The bob starts at the far point opposite to angle_deg, so
// its first half swing, the one the controller marks once it syncs on the
// first centre pass, reaches its far point in direction angle_deg.
struct InitialSwing {
    double amplitude_m = 0.230;
    double ellipse_m = 0.002;
    double angle_deg = 0.0;
};

enum class PassKind {
    Centre,    // closest approach to the rest point (horizontal distance minimal)
    FarPoint,  // farthest point of a half swing (horizontal distance maximal)
    RimOut,    // crossing the rim coil radius going outwards
    RimIn,     // crossing it coming back
};

struct PassEvent {
    PassKind kind;
    double t;       // s
    Vec3 position;  // m
    Vec3 velocity;  // m/s
};

class Pendulum {
public:
    Pendulum(const PhysicsParams& params, const InitialSwing& initial);

    const PhysicsParams& Params() const { return params_; }
    double Time() const { return t_; }
    const Vec3& Position() const { return r_; }
    const Vec3& Velocity() const { return v_; }
    // Small-swing angular frequency sqrt(g / L).
    double Omega0() const;
    // The Earth rotation vector used (rad/s, floor frame).
    Vec3 EarthRotation() const { return omega_; }

    // Energy per unit mass relative to the bob at rest (J/kg).
    double Energy() const;
    // Amplitude (m, horizontal) of a plane swing with the present energy.
    double EnergyAmplitude() const;

    // One drive pulse: the coil is on for t in [start, start + duration).
    // A new pulse replaces a pending one.
    void ScheduleDrive(double start, double duration);
    bool DriveOn(double t) const;

    // Integrates up to time t (no-op if t <= Time()). Steps never straddle a
    // drive pulse edge. onEvent is called for every pass, in time order, from
    // inside the step that contains it; it may schedule a drive pulse.
    void AdvanceTo(double t, const std::function<void(const PassEvent&)>& onEvent);

private:
    Vec3 Accel(const Vec3& r, const Vec3& v, bool drive) const;
    void Step(double h, bool drive);
    void EmitEvents(double t0, const Vec3& r0, const Vec3& v0,
                    const std::function<void(const PassEvent&)>& onEvent) const;

    PhysicsParams params_;
    Vec3 pivot_;
    Vec3 omega_;
    double gamma_ = 0;
    double t_ = 0;
    Vec3 r_, v_;
    double driveStart_ = 0, driveEnd_ = 0;
};

}  // namespace bobsim
