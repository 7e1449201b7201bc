/*
 * Simulates a spherical pendulum on the rotating Earth, with x to the east, y to the north, z up
 * and the origin at the rest point. AdvanceTo cuts the time into short steps, and Step integrates
 * one of them with the classical fourth-order Runge-Kutta method. EmitEvents then compares the two
 * ends of the step and locates passes of the centre, the far point and the rim on a curve between
 * them. The drive is a time window that AdvanceTo consults for each step.
 */
#include "bobsim/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace bobsim {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

double HorizontalDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y; }
double HorizontalNorm(const Vec3& a) { return std::hypot(a.x, a.y); }

// Cubic Hermite interpolation of one step from (r0, v0) to (r1, v1) of length h.
struct StepCurve {
    Vec3 r0, v0, r1, v1;
    double h;

    // s runs from 0 to 1 over the step, so Pos(0) is r0 and Pos(1) is r1.
    Vec3 Pos(double s) const {
        const double s2 = s * s, s3 = s2 * s;
        return (2 * s3 - 3 * s2 + 1) * r0 + ((s3 - 2 * s2 + s) * h) * v0 + (-2 * s3 + 3 * s2) * r1 +
               ((s3 - s2) * h) * v1;
    }
    // The derivative of Pos by s, divided by h to give a velocity per second; it meets v0 and v1
    // at the ends.
    Vec3 Vel(double s) const {
        const double s2 = s * s;
        return ((6 * s2 - 6 * s) / h) * r0 + (3 * s2 - 4 * s + 1) * v0 + ((-6 * s2 + 6 * s) / h) * r1 +
               (3 * s2 - 2 * s) * v1;
    }
};

// Root of f on [0, 1] where f(0) and f(1) have different signs (bisection).
template <typename F>
double Root(F f) {
    double lo = 0, hi = 1;
    const bool loNegative = f(0.0) < 0;
    // 48 halvings narrow the bracket to 2^-48 of a step, close to what a double can resolve.
    for (int i = 0; i < 48; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((f(mid) < 0) == loNegative) lo = mid; else hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

Pendulum::Pendulum(const PhysicsParams& params, const InitialSwing& initial) : params_(params) {
    const double L = params_.length_m;
    pivot_ = {0, 0, L};
    const double lat = params_.latitude_deg * kDegToRad;
    const double w = kEarthRate * params_.earthRateScale;
    omega_ = {0, w * std::cos(lat), w * std::sin(lat)};
    gamma_ = params_.quality > 0 ? Omega0() / params_.quality : 0.0;

    // Start at the far point opposite to angle_deg, so that the first half
    // swing heads out towards angle_deg. Going round counterclockwise, the
    // bob moves at that end in the direction of -u turned by +90 degrees.
    const double a = std::clamp(initial.amplitude_m, 0.0, 0.95 * L);
    const double angle = initial.angle_deg * kDegToRad;
    const double ux = std::cos(angle), uy = std::sin(angle);
    // The height follows from the sphere: L = 4 and a = 0.4 give z = 4 - sqrt(15.84), about 0.020
    // m.
    r_ = {-a * ux, -a * uy, L - std::sqrt(L * L - a * a)};
    const double speed = Omega0() * initial.ellipse_m;
    v_ = {uy * speed, -ux * speed, 0};
}

double Pendulum::Omega0() const { return std::sqrt(params_.gravity / params_.length_m); }

double Pendulum::Energy() const { return 0.5 * Dot(v_, v_) + params_.gravity * r_.z; }

// The horizontal reach the bob would have if all its energy were height, h = E / g.
double Pendulum::EnergyAmplitude() const {
    const double L = params_.length_m;
    const double h = std::clamp(Energy() / params_.gravity, 0.0, L);
    return std::sqrt(L * L - (L - h) * (L - h));
}

// There is one window only, so a new call replaces the previous one. A negative duration gives an
// empty window.
void Pendulum::ScheduleDrive(double start, double duration) {
    driveStart_ = start;
    driveEnd_ = start + std::max(duration, 0.0);
}

bool Pendulum::DriveOn(double t) const { return t >= driveStart_ && t < driveEnd_; }

Vec3 Pendulum::Accel(const Vec3& r, const Vec3& v, bool drive) const {
    Vec3 f{0, 0, -params_.gravity};
    f -= 2.0 * Cross(omega_, v);
    f -= gamma_ * v;
    if (drive) {
        const double speed = Norm(v);
        // The drive pushes along the motion with fixed strength. Near standstill there is no
        // direction to push in, and the division would blow up.
        if (speed > 1e-9) f += (params_.driveAccel / speed) * v;
    }
    // Rod tension: keeps (r - P) . a = -|v|^2, i.e. |r - P| constant.
    const Vec3 u = r - pivot_;
    const double L2 = params_.length_m * params_.length_m;
    return f - ((Dot(u, f) + Dot(v, v)) / L2) * u;
}

void Pendulum::Step(double h, bool drive) {
    const Vec3 r = r_, v = v_;
    const Vec3 k1r = v, k1v = Accel(r, v, drive);
    const Vec3 k2r = v + (h / 2) * k1v, k2v = Accel(r + (h / 2) * k1r, v + (h / 2) * k1v, drive);
    const Vec3 k3r = v + (h / 2) * k2v, k3v = Accel(r + (h / 2) * k2r, v + (h / 2) * k2v, drive);
    const Vec3 k4r = v + h * k3v, k4v = Accel(r + h * k3r, v + h * k3v, drive);
    r_ = r + (h / 6) * (k1r + 2.0 * k2r + 2.0 * k3r + k4r);
    v_ = v + (h / 6) * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);

    // Back onto the sphere, velocity tangent to it.
    const double L = params_.length_m;
    // The integration drifts slightly off the sphere; without this correction the rod length would
    // change over a long run.
    Vec3 u = r_ - pivot_;
    u *= L / Norm(u);
    r_ = pivot_ + u;
    v_ -= (Dot(v_, u) / (L * L)) * u;
}

void Pendulum::EmitEvents(double t0, const Vec3& r0, const Vec3& v0,
                          const std::function<void(const PassEvent&)>& onEvent) const {
    const StepCurve c{r0, v0, r_, v_, t_ - t0};
    std::array<PassEvent, 4> found{};
    int n = 0;
    auto add = [&](PassKind kind, double s) {
        found[n++] = PassEvent{kind, t0 + s * c.h, c.Pos(s), c.Vel(s)};
    };

    // Radial velocity sign: - to + is the closest approach, + to - the far point.
    const double f0 = HorizontalDot(r0, v0), f1 = HorizontalDot(r_, v_);
    auto radial = [&](double s) { return HorizontalDot(c.Pos(s), c.Vel(s)); };
    // The start is tested strictly and the end inclusively, so a zero exactly on a step boundary
    // is reported by the earlier step and not again by the next.
    if (f0 < 0 && f1 >= 0) add(PassKind::Centre, Root(radial));
    if (f0 > 0 && f1 <= 0) add(PassKind::FarPoint, Root(radial));

    const double R = params_.rimRadius_m;
    const double d0 = HorizontalNorm(r0) - R, d1 = HorizontalNorm(r_) - R;
    auto rim = [&](double s) { return HorizontalNorm(c.Pos(s)) - R; };
    if (d0 < 0 && d1 >= 0) add(PassKind::RimOut, Root(rim));
    if (d0 >= 0 && d1 < 0) add(PassKind::RimIn, Root(rim));

    for (int i = 1; i < n; ++i)  // at most four: insertion sort by time
        for (int j = i; j > 0 && found[j].t < found[j - 1].t; --j) std::swap(found[j], found[j - 1]);
    for (int i = 0; i < n; ++i) onEvent(found[i]);
}

void Pendulum::AdvanceTo(double t, const std::function<void(const PassEvent&)>& onEvent) {
    while (t - t_ > 1e-12) {
        double end = std::min(t, t_ + params_.step_s);
        for (double edge : {driveStart_, driveEnd_}) {
            // A step ends at a drive edge, so the drive is either on or off for the whole step.
            if (edge > t_ + 1e-12 && edge < end) end = edge;
        }
        const double t0 = t_;
        const Vec3 r0 = r_, v0 = v_;
        // Asking at the middle of the step keeps rounding at the edges from deciding whether the
        // drive is on.
        Step(end - t0, DriveOn(0.5 * (t0 + end)));
        // The time must move before EmitEvents, which takes r_, v_ and t_ as the end of the step.
        // The window is read afresh on each pass, so one scheduled from onEvent counts from the
        // next step.
        t_ = end;
        if (onEvent) EmitEvents(t0, r0, v0, onEvent);
    }
    if (t > t_) t_ = t;
}

}  // namespace bobsim
