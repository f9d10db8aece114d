#pragma once

#include "Tolerances.h"

#include <array>
#include <cstdint>

// One rotation of 3-D space, cached in up to five equivalent forms. A form is
// computed from another valid form when it is asked for, and then kept.
//
// - `flags` says which forms are valid; the fields of the other forms hold
//   stale values and are never read. A caller that fills fields directly sets
//   `flags` to exactly the forms it wrote.
// - A record with no valid form is the identity.
// - Angles are never radians here: every angle is a (cos, sin) pair.
// - The matrix is row-major and maps a column vector v to M * v.
// - Euler order: M = Rz(angle 1) * Rx(angle 2) * Ry(angle 3), that is pan
//   about z, tilt about x, roll about y.
// - The quaternion is stored w first (w, x, y, z); operations that write one
//   leave w >= 0.
// - The Gibbs vector of a half turn is three infinities: it is never used as a
//   source while another form is valid.
//
// Plain data, copied by value, used by one thread at a time.
class Rotation
{
public:
    enum Form : std::int32_t {
        MatrixValid = 1,
        QuaternionValid = 2,
        GibbsValid = 4,
        AxisAngleValid = 8,
        EulerValid = 0x10,
        AllValid = 31
    };
    using Vector3 = std::array<double, 3>;

    // The identity, in all five forms.
    Rotation();
    // Copies every field.
    Rotation(const Rotation &other) = default;
    // Copies `flags` and the fields of the valid forms only.
    Rotation &operator=(const Rotation &other);
    Rotation &setIdentity();

    // Each does nothing when its form is valid, otherwise computes it from
    // another valid form (the order of the sources differs per conversion).
    void updateMatrix();
    void updateQuaternion();
    void updateGibbs();
    void updateAxisAngle();
    void updateEuler();
    // Like updateEuler, picking of the two Euler solutions the one nearer to
    // the reference angles (each a (cos, sin) pair). Does nothing when the
    // Euler form is valid: clear EulerValid first for a fresh choice.
    Rotation &updateEulerNear(const double *ref1, const double *ref2, const double *ref3);

    // R * v. Not const: a record holding only Euler pairs gains its matrix.
    Vector3 rotate(const double v[3]);

    void invert();
    // The inverse as a new record, without Euler pairs; a source without
    // matrix, quaternion, Gibbs vector or axis-angle gains its matrix.
    Rotation inverse();

    // a * b: b applied first, then a. The operands may gain a cached form.
    static Rotation product(Rotation &a, Rotation &b);
    // this = this * other.
    void postMultiply(Rotation &other);
    // this = other * this.
    void preMultiply(Rotation &other);

    // this = this * R(axis, angle), the angle as its (cos, sin) pair.
    void postRotateX(const double pair[2]);
    void postRotateY(const double pair[2]);
    void postRotateZ(const double pair[2]);
    // this = R(axis, angle) * this.
    void preRotateX(const double pair[2]);
    void preRotateY(const double pair[2]);
    void preRotateZ(const double pair[2]);

    std::int32_t flags;
    double matrix[9]; // m00, m01, m02, m10, ... m22
    double quaternion[4]; // w, x, y, z
    double gibbs[3]; // axis * tan(angle / 2)
    double axis[3]; // unit axis, right-hand rule
    double cosAngle;
    double sinAngle;
    double euler[6]; // (cos, sin) of angle 1 (z), angle 2 (x), angle 3 (y)

private:
    enum class Side { Post, Pre };

    bool holds(Form form) const { return (flags & form) != 0; }
    bool gibbsUsable() const;
    bool hasDirectForm() const;
    void prepareSources();

    void matrixFromQuaternion();
    void matrixFromGibbs();
    void matrixFromAxisAngle();
    void matrixFromEuler();
    void quaternionFromGibbs();
    void quaternionFromAxisAngle();
    void quaternionFromMatrix();
    void quaternionFromEuler();
    void gibbsFromQuaternion();
    void gibbsFromAxisAngle();
    void gibbsFromMatrix();
    void axisAngleFromQuaternion();
    void axisAngleFromGibbs();
    void axisAngleFromMatrix();
    void halfTurnAxisFromMatrix();
    void halfTurnAxisFromGibbs();

    void rotateAbout(int axisIndex, const double pair[2], Side side);
    void leaveOnly(Form form) { flags = form; }
};
