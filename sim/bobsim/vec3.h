/*
 * Vector arithmetic in double precision for the simulation: the compound assignments work
 * component by component, and the binary operators apply them to a by-value copy, so the caller's
 * operands stay unchanged.
 */
#pragma once

#include <cmath>

namespace bobsim {

struct Vec3 {
    double x = 0, y = 0, z = 0;

    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(double k) { x *= k; y *= k; z *= k; return *this; }
};

inline Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
inline Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
inline Vec3 operator*(Vec3 a, double k) { return a *= k; }
inline Vec3 operator*(double k, Vec3 a) { return a *= k; }
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1); swapping the operands flips the sign.
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }

}  // namespace bobsim
