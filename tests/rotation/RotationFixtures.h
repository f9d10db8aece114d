#pragma once

#include "Rotation.h"

#include <cmath>
#include <limits>

// Records in a chosen state for the rotation tests.
namespace RotationFixtures {

constexpr double degree = 0.017453292519943295;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Pair
{
    double c;
    double s;
};

inline Pair pairOfDegrees(double angle)
{
    return { std::cos(angle * degree), std::sin(angle * degree) };
}

// Fills the fields of the given forms with NaN, so that reading them shows.
inline void poison(Rotation &r, int forms)
{
    auto fill = [](double *begin, int count) {
        for (int i = 0; i < count; ++i)
            begin[i] = nan;
    };
    if (forms & Rotation::MatrixValid)
        fill(r.matrix, 9);
    if (forms & Rotation::QuaternionValid)
        fill(r.quaternion, 4);
    if (forms & Rotation::GibbsValid)
        fill(r.gibbs, 3);
    if (forms & Rotation::AxisAngleValid) {
        fill(r.axis, 3);
        r.cosAngle = r.sinAngle = nan;
    }
    if (forms & Rotation::EulerValid)
        fill(r.euler, 6);
}

// A copy of r in which only `forms` are valid and the others are NaN.
inline Rotation withOnly(const Rotation &r, int forms)
{
    Rotation result(r);
    poison(result, Rotation::AllValid & ~forms);
    result.flags = forms;
    return result;
}

// Only the Euler form valid: pan about z, tilt about x, roll about y.
inline Rotation fromEulerDegrees(double pan, double tilt, double roll)
{
    Rotation r;
    const Pair p[3] = { pairOfDegrees(pan), pairOfDegrees(tilt), pairOfDegrees(roll) };
    for (int i = 0; i < 3; ++i) {
        r.euler[2 * i] = p[i].c;
        r.euler[2 * i + 1] = p[i].s;
    }
    return withOnly(r, Rotation::EulerValid);
}

// Copies the fields of one form of src into dst, leaving dst's flags alone.
inline void takeForm(Rotation &dst, const Rotation &src, Rotation::Form form)
{
    auto copy = [](const double *from, double *to, int count) {
        for (int i = 0; i < count; ++i)
            to[i] = from[i];
    };
    switch (form) {
    case Rotation::MatrixValid:
        copy(src.matrix, dst.matrix, 9);
        break;
    case Rotation::QuaternionValid:
        copy(src.quaternion, dst.quaternion, 4);
        break;
    case Rotation::GibbsValid:
        copy(src.gibbs, dst.gibbs, 3);
        break;
    case Rotation::AxisAngleValid:
        copy(src.axis, dst.axis, 3);
        dst.cosAngle = src.cosAngle;
        dst.sinAngle = src.sinAngle;
        break;
    default:
        copy(src.euler, dst.euler, 6);
        break;
    }
}

// Every form of r made valid.
inline Rotation complete(Rotation r)
{
    r.updateMatrix();
    r.updateQuaternion();
    r.updateGibbs();
    r.updateAxisAngle();
    r.updateEuler();
    return r;
}

// The matrix that one form of r alone stands for.
inline Rotation matrixOfForm(const Rotation &r, Rotation::Form form)
{
    Rotation single = withOnly(r, form);
    single.updateMatrix();
    return single;
}

} // namespace RotationFixtures
