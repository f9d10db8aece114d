#include "Rotation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979323846;

// An angle as its (cos, sin) pair.
struct Pair
{
    double c;
    double s;
};

Pair sum(Pair a, Pair b)
{
    return { a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s };
}

Pair difference(Pair a, Pair b)
{
    return { a.c * b.c + a.s * b.s, a.s * b.c - a.c * b.s };
}

// Half angles in [-pi/2, pi/2]: cos >= 0, sin with the sign of s (a NaN s
// counts as negative). The larger half comes from its square root and the
// other from s, since a square root of 1 -/+ c alone loses half the digits
// next to 0 and next to a half turn.
Pair halfAngles(Pair p)
{
    if (p.c >= 0) {
        const double ch = std::sqrt((1 + p.c) / 2);
        return { ch, p.s / (2 * ch) };
    }
    const double b = (1 - p.c) / 2;
    const double sh = b > 0 ? std::sqrt(b) : 0;
    const double ch = sh > 0 ? std::abs(p.s) / (2 * sh) : 0;
    return { ch, p.s >= 0 ? sh : -sh };
}

Pair normalised(Pair p)
{
    const double length = std::hypot(p.c, p.s);
    return length > absoluteTolerance ? Pair{ p.c / length, p.s / length } : p;
}

// A reference of no length stands for angle 0 rather than dividing by zero.
Pair reference(const double *pair)
{
    const double length = std::hypot(pair[0], pair[1]);
    return length > absoluteTolerance ? Pair{ pair[0] / length, pair[1] / length } : Pair{ 1, 0 };
}

void storePair(double *euler, Pair p)
{
    euler[0] = p.c;
    euler[1] = p.s;
}

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Rotation::Vector3 cross(const double *a, const double *b)
{
    return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

bool finite3(const double *v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Near +-90 degrees of tilt the pan and the roll turn about one axis.
bool gimbalLock(double m21)
{
    const double scale = std::max(1.0, m21 * m21);
    const double d = 1 - m21 * m21;
    return scale <= absoluteTolerance || d <= 0 || std::abs(d) <= relativeTolerance * scale;
}

// Cheap estimate of an angle in (-pi, pi] from its pair, exact at every
// multiple of 45 degrees: enough to rank two Euler solutions.
double estimate(Pair p)
{
    constexpr double k = 1.11072073454; // pi / (2 sqrt 2)
    if (p.s >= 0) {
        if (std::abs(p.c) < p.s)
            return pi / 2 - k * p.c;
        return p.c >= 0 ? k * p.s : pi - k * p.s;
    }
    if (-p.s > std::abs(p.c))
        return -(pi / 2 - k * p.c);
    return p.c >= 0 ? k * p.s : -pi - k * p.s;
}

// The estimate of a difference once the angle moved by a half turn.
double wrapHalfTurn(double e)
{
    return e >= 0 ? e - pi : e + pi;
}

// In gimbal lock only angle 1 + angle 3 (tilt +90) or angle 1 - angle 3
// (tilt -90) is fixed; the deviation from the references' value is shared
// equally between the two, so neither moves by more than a quarter turn.
void eulerNearInGimbalLock(const double *m, Pair ref1, Pair ref3, double *euler)
{
    Pair angle1;
    Pair angle3;
    if (m[7] > 0) {
        const Pair sigma = normalised({ m[0] - m[5], m[3] + m[2] });
        const Pair half = halfAngles(difference(sigma, sum(ref1, ref3)));
        angle1 = sum(ref1, half);
        angle3 = sum(ref3, half);
    } else {
        const Pair tau = normalised({ m[0] + m[5], m[3] - m[2] });
        const Pair half = halfAngles(difference(tau, difference(ref1, ref3)));
        angle1 = sum(ref1, half);
        angle3 = difference(ref3, half);
    }
    storePair(euler, angle1);
    storePair(euler + 2, { 0, m[7] });
    storePair(euler + 4, angle3);
}

// Solution A has cos(angle 2) >= 0; solution B is (angle 1 + pi,
// pi - angle 2, angle 3 + pi). Ties keep A.
void eulerNearOutsideGimbalLock(const double *m, Pair ref1, Pair ref2, Pair ref3, double *euler)
{
    const double c2 = std::sqrt(1 - m[7] * m[7]);
    const Pair angle1{ m[4] / c2, -m[1] / c2 };
    const Pair angle3{ m[8] / c2, -m[6] / c2 };
    const double e1 = estimate(difference(angle1, ref1));
    const double e3 = estimate(difference(angle3, ref3));
    const double costA
            = std::abs(e1) + std::abs(estimate(difference({ c2, m[7] }, ref2))) + std::abs(e3);
    const double costB = std::abs(wrapHalfTurn(e1))
                         + std::abs(estimate(difference({ -c2, m[7] }, ref2)))
                         + std::abs(wrapHalfTurn(e3));
    const double sign = costB < costA ? -1 : 1;
    storePair(euler, { sign * angle1.c, sign * angle1.s });
    storePair(euler + 2, { sign * c2, m[7] });
    storePair(euler + 4, { sign * angle3.c, sign * angle3.s });
}

// The index of the largest diagonal element, in the order x, y, z on ties.
int largestDiagonal(const double *m)
{
    if (m[0] >= m[4] && m[0] >= m[8])
        return 0;
    return m[4] >= m[8] ? 1 : 2;
}

// The quaternion of a matrix with a negative trace whose diagonal element i
// is the largest. i, j, k are in cyclic order; the sign of w goes into f at
// once. The indices are constants, so that no index arithmetic is left.
template<int i>
void quaternionFromLargestDiagonal(const double *m, double *q)
{
    constexpr int j = (i + 1) % 3, k = (i + 2) % 3;
    const double largest = std::sqrt(1 + m[4 * i] - m[4 * j] - m[4 * k]) / 2;
    const double antisymmetric = m[3 * k + j] - m[3 * j + k];
    const double sign = antisymmetric < 0 ? -1.0 : 1.0;
    const double f = sign / (4 * largest);
    q[0] = antisymmetric * f;
    q[1 + i] = sign * largest;
    q[1 + j] = (m[3 * i + j] + m[3 * j + i]) * f;
    q[1 + k] = (m[3 * i + k] + m[3 * k + i]) * f;
}

} // namespace

Rotation::Rotation()
{
    setIdentity();
}

Rotation::Rotation(const Rotation &other)
    : flags(0)
{
    *this = other;
}

Rotation &Rotation::operator=(const Rotation &other)
{
    flags = other.flags;
    if (holds(MatrixValid))
        std::copy(other.matrix, other.matrix + 9, matrix);
    if (holds(QuaternionValid))
        std::copy(other.quaternion, other.quaternion + 4, quaternion);
    if (holds(GibbsValid))
        std::copy(other.gibbs, other.gibbs + 3, gibbs);
    if (holds(AxisAngleValid)) {
        std::copy(other.axis, other.axis + 3, axis);
        cosAngle = other.cosAngle;
        sinAngle = other.sinAngle;
    }
    if (holds(EulerValid))
        std::copy(other.euler, other.euler + 6, euler);
    return *this;
}

Rotation &Rotation::setIdentity()
{
    flags = AllValid;
    std::fill(matrix, matrix + 9, 0.0);
    matrix[0] = matrix[4] = matrix[8] = 1;
    std::fill(quaternion, quaternion + 4, 0.0);
    quaternion[0] = 1;
    std::fill(gibbs, gibbs + 3, 0.0);
    std::fill(axis, axis + 3, 0.0);
    cosAngle = 1;
    sinAngle = 0;
    for (int i = 0; i < 3; ++i)
        storePair(euler + 2 * i, { 1, 0 });
    return *this;
}

inline bool Rotation::gibbsUsable() const
{
    return holds(GibbsValid) && (finite3(gibbs) || (flags & AllValid) == GibbsValid);
}

// A form that rotates vectors and inverts without going through the matrix.
inline bool Rotation::hasDirectForm() const
{
    return holds(MatrixValid) || holds(QuaternionValid) || holds(AxisAngleValid) || gibbsUsable();
}

// First step of every operation that reads a form. The private helpers are
// inline: each is called from this file only, and the conversions are hot.
inline void Rotation::prepareSources()
{
    if (!(flags & AllValid))
        setIdentity();
    else if ((flags & AllValid) == GibbsValid && !finite3(gibbs))
        halfTurnAxisFromGibbs();
}

// ---- matrix ----

void Rotation::updateMatrix()
{
    prepareSources();
    if (holds(MatrixValid))
        return;
    if (holds(QuaternionValid))
        matrixFromQuaternion();
    else if (gibbsUsable())
        matrixFromGibbs();
    else if (holds(AxisAngleValid))
        matrixFromAxisAngle();
    else
        matrixFromEuler();
    flags |= MatrixValid;
}

inline void Rotation::matrixFromQuaternion()
{
    const double w = quaternion[0], x = quaternion[1], y = quaternion[2], z = quaternion[3];
    const double n = w * w + x * x + y * y + z * z;
    // A quaternion of next to no length gives the identity.
    const double f = n <= absoluteTolerance ? 0 : 2 / n;
    matrix[0] = 1 - (y * y + z * z) * f;
    matrix[1] = (x * y - w * z) * f;
    matrix[2] = (w * y + x * z) * f;
    matrix[3] = (x * y + w * z) * f;
    matrix[4] = 1 - (z * z + x * x) * f;
    matrix[5] = (y * z - w * x) * f;
    matrix[6] = (x * z - w * y) * f;
    matrix[7] = (y * z + w * x) * f;
    matrix[8] = 1 - (x * x + y * y) * f;
}

inline void Rotation::matrixFromGibbs()
{
    const double a = gibbs[0], b = gibbs[1], c = gibbs[2];
    const double d = 2 / (1 + a * a + b * b + c * c);
    matrix[0] = 1 - (b * b + c * c) * d;
    matrix[1] = (a * b - c) * d;
    matrix[2] = (b + a * c) * d;
    matrix[3] = (c + a * b) * d;
    matrix[4] = 1 - (c * c + a * a) * d;
    matrix[5] = (b * c - a) * d;
    matrix[6] = (a * c - b) * d;
    matrix[7] = (b * c + a) * d;
    matrix[8] = 1 - (b * b + a * a) * d;
}

inline void Rotation::matrixFromAxisAngle()
{
    const double *e = axis;
    const double c = cosAngle, s = sinAngle, t = 1 - c;
    matrix[0] = t * e[0] * e[0] + c;
    matrix[4] = t * e[1] * e[1] + c;
    matrix[8] = t * e[2] * e[2] + c;
    matrix[1] = t * e[0] * e[1] - s * e[2];
    matrix[3] = t * e[0] * e[1] + s * e[2];
    matrix[2] = t * e[0] * e[2] + s * e[1];
    matrix[6] = t * e[0] * e[2] - s * e[1];
    matrix[5] = t * e[1] * e[2] - s * e[0];
    matrix[7] = t * e[1] * e[2] + s * e[0];
}

// The pairs are used as they are, not normalised.
inline void Rotation::matrixFromEuler()
{
    const double c1 = euler[0], s1 = euler[1], c2 = euler[2], s2 = euler[3], c3 = euler[4],
                 s3 = euler[5];
    matrix[0] = c1 * c3 - s1 * s2 * s3;
    matrix[1] = -s1 * c2;
    matrix[2] = c1 * s3 + s1 * s2 * c3;
    matrix[3] = s1 * c3 + c1 * s2 * s3;
    matrix[4] = c1 * c2;
    matrix[5] = s1 * s3 - c1 * s2 * c3;
    matrix[6] = -c2 * s3;
    matrix[7] = s2;
    matrix[8] = c2 * c3;
}

// ---- quaternion ----

void Rotation::updateQuaternion()
{
    prepareSources();
    if (holds(QuaternionValid))
        return;
    if (gibbsUsable())
        quaternionFromGibbs();
    else if (holds(AxisAngleValid))
        quaternionFromAxisAngle();
    else if (holds(MatrixValid))
        quaternionFromMatrix();
    else
        quaternionFromEuler();
    flags |= QuaternionValid;
}

inline void Rotation::quaternionFromGibbs()
{
    const double n = std::sqrt(1 + dot(gibbs, gibbs));
    quaternion[0] = 1 / n;
    for (int i = 0; i < 3; ++i)
        quaternion[i + 1] = gibbs[i] / n;
}

inline void Rotation::quaternionFromAxisAngle()
{
    const Pair half = halfAngles({ cosAngle, sinAngle });
    quaternion[0] = half.c;
    for (int i = 0; i < 3; ++i)
        quaternion[i + 1] = half.s * axis[i];
}

// Divides by the largest of the four components, whichever it is: w when
// the trace is not negative, else the one of the largest diagonal element.
inline void Rotation::quaternionFromMatrix()
{
    const double *m = matrix;
    const double tr = m[0] + m[4] + m[8];
    if (tr >= 0) {
        const double w = std::sqrt(tr + 1) / 2;
        const double f = 1 / (4 * w);
        quaternion[0] = w;
        quaternion[1] = (m[7] - m[5]) * f;
        quaternion[2] = (m[2] - m[6]) * f;
        quaternion[3] = (m[3] - m[1]) * f;
        return;
    }
    switch (largestDiagonal(m)) {
    case 0:
        quaternionFromLargestDiagonal<0>(m, quaternion);
        break;
    case 1:
        quaternionFromLargestDiagonal<1>(m, quaternion);
        break;
    default:
        quaternionFromLargestDiagonal<2>(m, quaternion);
        break;
    }
}

// q = qz(angle 1) (x) qx(angle 2) (x) qy(angle 3).
inline void Rotation::quaternionFromEuler()
{
    const Pair h1 = halfAngles({ euler[0], euler[1] });
    const Pair h2 = halfAngles({ euler[2], euler[3] });
    const Pair h3 = halfAngles({ euler[4], euler[5] });
    storeQuaternion(quaternion, h1.c * h2.c * h3.c - h1.s * h2.s * h3.s,
                    h1.c * h2.s * h3.c - h1.s * h2.c * h3.s,
                    h1.c * h2.c * h3.s + h1.s * h2.s * h3.c,
                    h1.s * h2.c * h3.c + h1.c * h2.s * h3.s);
}

// ---- Gibbs vector ----

void Rotation::updateGibbs()
{
    prepareSources();
    if (holds(GibbsValid))
        return;
    if (holds(QuaternionValid))
        gibbsFromQuaternion();
    else if (holds(AxisAngleValid))
        gibbsFromAxisAngle();
    else
        gibbsFromMatrix();
    flags |= GibbsValid;
}

inline void Rotation::gibbsFromQuaternion()
{
    const double w = quaternion[0];
    for (int i = 0; i < 3; ++i)
        gibbs[i] = std::abs(w) <= absoluteTolerance ? infinity : quaternion[i + 1] / w;
}

inline void Rotation::gibbsFromAxisAngle()
{
    const double scale = std::max(1.0, std::abs(cosAngle));
    const bool halfTurn = std::abs(1 + cosAngle) <= relativeTolerance * scale;
    for (int i = 0; i < 3; ++i)
        gibbs[i] = halfTurn ? infinity : axis[i] * sinAngle / (1 + cosAngle);
}

inline void Rotation::gibbsFromMatrix()
{
    updateMatrix();
    const double *m = matrix;
    const double tr = m[0] + m[4] + m[8];
    const double scale = std::max({ 1.0, std::abs(m[0]), std::abs(m[4]), std::abs(m[8]) });
    const bool halfTurn = std::abs(1 + tr) <= relativeTolerance * scale;
    const double u[3] = { m[7] - m[5], m[2] - m[6], m[3] - m[1] };
    for (int i = 0; i < 3; ++i)
        gibbs[i] = halfTurn ? infinity : u[i] / (1 + tr);
}

// ---- axis-angle ----

void Rotation::updateAxisAngle()
{
    prepareSources();
    if (holds(AxisAngleValid))
        return;
    if (holds(QuaternionValid))
        axisAngleFromQuaternion();
    else if (gibbsUsable())
        axisAngleFromGibbs();
    else
        axisAngleFromMatrix();
    flags |= AxisAngleValid;
}

// A near-identity quaternion keeps its tiny vector part as axis.
inline void Rotation::axisAngleFromQuaternion()
{
    const double w = quaternion[0];
    const double n = std::sqrt(dot(quaternion + 1, quaternion + 1));
    cosAngle = w * w - n * n;
    sinAngle = 2 * w * n;
    for (int i = 0; i < 3; ++i)
        axis[i] = n > absoluteTolerance ? quaternion[i + 1] / n : quaternion[i + 1];
}

inline void Rotation::axisAngleFromGibbs()
{
    const double d = dot(gibbs, gibbs);
    const double n = std::sqrt(d);
    cosAngle = (1 - d) / (1 + d);
    sinAngle = 2 * n / (1 + d);
    for (int i = 0; i < 3; ++i)
        axis[i] = n > absoluteTolerance ? gibbs[i] / n : gibbs[i];
}

inline void Rotation::axisAngleFromMatrix()
{
    updateMatrix();
    const double *m = matrix;
    const double u[3] = { m[7] - m[5], m[2] - m[6], m[3] - m[1] };
    const double n = std::sqrt(dot(u, u));
    const double tr = m[0] + m[4] + m[8];
    if (n > absoluteTolerance) {
        cosAngle = (tr - 1) / 2;
        sinAngle = n / 2;
        for (int i = 0; i < 3; ++i)
            axis[i] = u[i] / n;
    } else if (tr - 1 >= 0) {
        // The identity: no axis.
        cosAngle = 1;
        sinAngle = 0;
        std::fill(axis, axis + 3, 0.0);
    } else {
        halfTurnAxisFromMatrix();
    }
}

// A half turn has no antisymmetric part: the axis comes from the symmetric
// part. The largest component is taken from the diagonal, the others from its
// off-diagonal sums with it, which keeps them exact where a square root of
// their own diagonal terms would lose half the digits.
void Rotation::halfTurnAxisFromMatrix()
{
    const double *m = matrix;
    cosAngle = -1;
    sinAngle = 0;
    const int i = largestDiagonal(m);
    const double largest = std::sqrt(1 + 2 * m[4 * i] - (m[0] + m[4] + m[8]));
    for (int j = 0; j < 3; ++j)
        axis[j] = j == i ? largest : (m[3 * i + j] + m[3 * j + i]) / largest;
    const double length = std::sqrt(dot(axis, axis));
    if (length > absoluteTolerance) {
        for (double &e : axis)
            e /= length;
    }
}

// A Gibbs vector with infinite components, the only valid form: the half
// turn about the axis of their signs (the finite components are nothing
// beside them). With NaN components there is no rotation to recover.
void Rotation::halfTurnAxisFromGibbs()
{
    if (std::isnan(gibbs[0]) || std::isnan(gibbs[1]) || std::isnan(gibbs[2]))
        return;
    for (int i = 0; i < 3; ++i)
        axis[i] = std::isinf(gibbs[i]) ? std::copysign(1.0, gibbs[i]) : 0;
    const double length = std::sqrt(dot(axis, axis));
    for (double &e : axis)
        e /= length;
    cosAngle = -1;
    sinAngle = 0;
    flags |= AxisAngleValid;
}

// ---- Euler pairs ----

void Rotation::updateEuler()
{
    prepareSources();
    if (holds(EulerValid))
        return;
    updateMatrix();
    const double *m = matrix;
    if (gimbalLock(m[7])) {
        // Tilt +-90: angle 3 is 0 and angle 1 takes the whole free rotation.
        storePair(euler, { m[0], m[3] });
        storePair(euler + 2, { 0, m[7] >= 0 ? 1.0 : -1.0 });
        storePair(euler + 4, { 1, 0 });
    } else {
        // The sign of cos(angle 2) keeps cos(angle 3) >= 0.
        const double root = std::sqrt(1 - m[7] * m[7]);
        const double c2 = m[8] < 0 ? -root : root;
        storePair(euler, { m[4] / c2, -m[1] / c2 });
        storePair(euler + 2, { c2, m[7] });
        storePair(euler + 4, { m[8] / c2, -m[6] / c2 });
    }
    flags |= EulerValid;
}

Rotation &Rotation::updateEulerNear(const double *ref1, const double *ref2, const double *ref3)
{
    prepareSources();
    if (holds(EulerValid))
        return *this;
    updateMatrix();
    if (gimbalLock(matrix[7]))
        eulerNearInGimbalLock(matrix, reference(ref1), reference(ref3), euler);
    else
        eulerNearOutsideGimbalLock(matrix, reference(ref1), reference(ref2), reference(ref3),
                                   euler);
    flags |= EulerValid;
    return *this;
}

// ---- use ----

// rotate() past the matrix and the quaternion.
Rotation::Vector3 Rotation::rotateByOtherForm(const double v[3])
{
    prepareSources();
    if (!hasDirectForm())
        updateMatrix();
    if (holds(MatrixValid) || holds(QuaternionValid))
        return rotate(v);
    Vector3 r;
    if (gibbsUsable()) {
        const double n = dot(gibbs, gibbs);
        const double a = 2 * dot(gibbs, v) / (1 + n), b = (1 - n) / (1 + n), d = 2 / (1 + n);
        const Vector3 c = cross(gibbs, v);
        for (int i = 0; i < 3; ++i)
            r[i] = a * gibbs[i] + b * v[i] + d * c[i];
    } else {
        const double a = (1 - cosAngle) * dot(axis, v);
        const Vector3 c = cross(axis, v);
        for (int i = 0; i < 3; ++i)
            r[i] = a * axis[i] + cosAngle * v[i] + sinAngle * c[i];
    }
    return r;
}

void Rotation::invert()
{
    prepareSources();
    if (!hasDirectForm())
        updateMatrix();
    if (holds(MatrixValid)) {
        std::swap(matrix[1], matrix[3]);
        std::swap(matrix[2], matrix[6]);
        std::swap(matrix[5], matrix[7]);
    }
    if (holds(QuaternionValid)) {
        for (int i = 1; i < 4; ++i)
            quaternion[i] = -quaternion[i];
    }
    if (holds(GibbsValid)) {
        for (double &g : gibbs)
            g = -g;
    }
    if (holds(AxisAngleValid))
        sinAngle = -sinAngle;
    // The inverse turns in the reverse order, which these pairs cannot express.
    flags &= ~EulerValid;
}

Rotation Rotation::inverse()
{
    prepareSources();
    if (!hasDirectForm())
        updateMatrix();
    Rotation result = *this;
    result.invert();
    return result;
}

// product() unless both operands hold a quaternion; this is the result,
// neither operand.
void Rotation::setProductOfOtherForms(Rotation &a, Rotation &b)
{
    a.prepareSources();
    b.prepareSources();
    const bool quaternions = a.holds(QuaternionValid) && b.holds(QuaternionValid);
    if (!quaternions && a.holds(MatrixValid) && b.holds(MatrixValid)) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                matrix[3 * i + j] = a.matrix[3 * i] * b.matrix[j]
                                    + a.matrix[3 * i + 1] * b.matrix[3 + j]
                                    + a.matrix[3 * i + 2] * b.matrix[6 + j];
        }
        leaveOnly(MatrixValid);
        return;
    }
    a.updateQuaternion();
    b.updateQuaternion();
    hamiltonProduct(a.quaternion, b.quaternion, quaternion);
    leaveOnly(QuaternionValid);
}

void Rotation::postMultiply(Rotation &other)
{
    *this = product(*this, other);
}

void Rotation::preMultiply(Rotation &other)
{
    *this = product(other, *this);
}

void Rotation::postRotateX(const double pair[2])
{
    rotateAbout(0, pair, Side::Post);
}

void Rotation::postRotateY(const double pair[2])
{
    rotateAbout(1, pair, Side::Post);
}

void Rotation::postRotateZ(const double pair[2])
{
    rotateAbout(2, pair, Side::Post);
}

void Rotation::preRotateX(const double pair[2])
{
    rotateAbout(0, pair, Side::Pre);
}

void Rotation::preRotateY(const double pair[2])
{
    rotateAbout(1, pair, Side::Pre);
}

void Rotation::preRotateZ(const double pair[2])
{
    rotateAbout(2, pair, Side::Pre);
}

// The axis matrix of (c, s) differs from the identity in the plane of the two
// other axes (i, j), in cyclic order: R_ii = c, R_ij = -s, R_ji = s, R_jj = c.
void Rotation::rotateAbout(int axisIndex, const double pair[2], Side side)
{
    prepareSources();
    const double c = pair[0], s = pair[1];
    if (!holds(QuaternionValid) && holds(MatrixValid)) {
        const int i = (axisIndex + 1) % 3, j = (axisIndex + 2) % 3;
        for (int k = 0; k < 3; ++k) {
            // Post: columns i and j of M * R. Pre: rows i and j of R * M.
            double &mi = side == Side::Post ? matrix[3 * k + i] : matrix[3 * i + k];
            double &mj = side == Side::Post ? matrix[3 * k + j] : matrix[3 * j + k];
            const double a = mi, b = mj;
            mi = side == Side::Post ? c * a + s * b : c * a - s * b;
            mj = side == Side::Post ? c * b - s * a : s * a + c * b;
        }
        leaveOnly(MatrixValid);
        return;
    }
    updateQuaternion();
    const Pair half = halfAngles({ c, s });
    double r[4] = { half.c, 0, 0, 0 };
    r[axisIndex + 1] = half.s;
    const double q[4] = { quaternion[0], quaternion[1], quaternion[2], quaternion[3] };
    if (side == Side::Post)
        hamiltonProduct(q, r, quaternion);
    else
        hamiltonProduct(r, q, quaternion);
    leaveOnly(QuaternionValid);
}
