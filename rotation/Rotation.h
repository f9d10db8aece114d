#pragma once

#include "Tolerances.h"

#include <array>
#include <cstdint>

// One rotation of 3-D space, cached in up to five equivalent forms. A form is
// computed from another valid form when it is asked for, and then kept.
//
// - `flags` says which forms are valid; the fields of the other forms hold
//   stale or unset values and are never read. A caller that fills fields directly sets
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
    // Both copy `flags` and the fields of the valid forms only: the others
    // are never read, and results that hold one form leave them unset.
    Rotation(const Rotation &other);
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

    // A result that will hold `form` only; the other fields stay unset.
    explicit Rotation(Form form)
        : flags(form)
    { }
    static void storeQuaternion(double *r, double w, double x, double y, double z);
    static void hamiltonProduct(const double *a, const double *b, double *r);
    void setProductOfOtherForms(Rotation &a, Rotation &b);
    Vector3 rotateByOtherForm(const double v[3]);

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

// The hot paths (a cached matrix or quaternion) inline; the rest out of line.

// q and -q are the same rotation: the stored one has w >= 0. The sign is
// applied before the store, so that no half-written quaternion is read back.
inline void Rotation::storeQuaternion(double *r, double w, double x, double y, double z)
{
    const double sign = w < 0 ? -1.0 : 1.0;
    r[0] = sign * w;
    r[1] = sign * x;
    r[2] = sign * y;
    r[3] = sign * z;
}

// r = a (x) b. r may alias neither operand.
inline void Rotation::hamiltonProduct(const double *a, const double *b, double *r)
{
    storeQuaternion(r, a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                    a[0] * b[1] + b[0] * a[1] + a[2] * b[3] - a[3] * b[2],
                    a[0] * b[2] + b[0] * a[2] + a[3] * b[1] - a[1] * b[3],
                    a[0] * b[3] + b[0] * a[3] + a[1] * b[2] - a[2] * b[1]);
}

// One named result, so that it is built in the caller's place.
inline Rotation Rotation::product(Rotation &a, Rotation &b)
{
    Rotation result(QuaternionValid);
    if (a.flags & b.flags & QuaternionValid)
        hamiltonProduct(a.quaternion, b.quaternion, result.quaternion);
    else
        result.setProductOfOtherForms(a, b);
    return result;
}

inline Rotation::Vector3 Rotation::rotate(const double v[3])
{
    if (flags & MatrixValid) {
        const double *m = matrix;
        return { m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                 m[6] * v[0] + m[7] * v[1] + m[8] * v[2] };
    }
    if (flags & QuaternionValid) {
        // 2 (q.v) q + (2 w^2 - 1) v + 2 w (q x v), for a unit quaternion.
        const double w = quaternion[0], x = quaternion[1], y = quaternion[2], z = quaternion[3];
        const double a = 2 * (x * v[0] + y * v[1] + z * v[2]), b = 2 * w * w - 1, w2 = 2 * w;
        return { a * x + b * v[0] + w2 * (y * v[2] - z * v[1]),
                 a * y + b * v[1] + w2 * (z * v[0] - x * v[2]),
                 a * z + b * v[2] + w2 * (x * v[1] - y * v[0]) };
    }
    return rotateByOtherForm(v);
}
