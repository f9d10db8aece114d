// Every operation of the rotation record compared with Eigen's Matrix3d,
// Quaterniond and AngleAxisd, on random rotations and on an edge set.
#include "ChildProcess.h"
#include "Rotation.h"
#include "RotationFixtures.h"

#include <Eigen/Geometry>
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

using namespace RotationFixtures;
using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {

// Random rotations appended after the edge set; eulerNearIsTheNearerSolution needs more than half
// this many decisive cases.
constexpr int randomCount = 3000;
constexpr double pi = 3.14159265358979323846;

// One named rotation: its canonical quaternion and the tolerance used when checking it; matrix()
// is recomputed from q on each call.
struct Case
{
    QString name;
    Quaterniond q; // unit, w >= 0
    double tolerance;
    Matrix3d matrix() const { return q.toRotationMatrix(); }
};

// q and -q are the same rotation; after normalizing, the sign is turned so w >= 0, giving one
// representative to compare against.
Quaterniond canonical(Quaterniond q)
{
    q.normalize();
    if (q.w() < 0)
        q.coeffs() = -q.coeffs();
    return q;
}

// Next to a half turn the Gibbs vector and the antisymmetric part of the
// matrix lose digits: the tolerance follows.
Case makeCase(const QString &name, const Quaterniond &q)
{
    const Quaterniond c = canonical(q);
    // w < 1e-3 means the angle is within about 0.002 rad (0.11 degrees) of a half turn; such cases
    // are checked to 1e-8 instead of 1e-12.
    return { name, c, c.w() < 1e-3 ? 1e-8 : 1e-12 };
}

Case fromAxisAngle(const QString &name, double angle, Vector3d axis)
{
    return makeCase(name, Quaterniond(AngleAxisd(angle, axis.normalized())));
}

Case fromEuler(const QString &name, double pan, double tilt, double roll)
{
    // Z(pan) X(tilt) Y(roll), the same order eulerMatrix uses, so a vector gets the roll first and
    // the pan last.
    const Quaterniond q = AngleAxisd(pan * degree, Vector3d::UnitZ())
                          * AngleAxisd(tilt * degree, Vector3d::UnitX())
                          * AngleAxisd(roll * degree, Vector3d::UnitY());
    return makeCase(name, q);
}

std::vector<Case> buildCases()
{
    std::vector<Case> cases;
    cases.push_back(makeCase("identity", Quaterniond::Identity()));
    // Several of these axes are not unit vectors; fromAxisAngle normalizes each one.
    const Vector3d axes[]
            = { Vector3d::UnitX(), Vector3d::UnitY(),   Vector3d::UnitZ(),       Vector3d(1, -1, 0),
                Vector3d(1, 1, 1), Vector3d(-1, 2, -3), Vector3d(0.3, -0.2, 0.9) };
    for (const Vector3d &axis : axes) {
        const QString a = QString("(%1 %2 %3)").arg(axis.x()).arg(axis.y()).arg(axis.z());
        cases.push_back(fromAxisAngle("half turn about " + a, pi, axis));
        cases.push_back(fromAxisAngle("just short of a half turn about " + a, pi - 1e-6, axis));
        cases.push_back(fromAxisAngle("near a half turn about " + a, pi - 1e-3, axis));
        cases.push_back(fromAxisAngle("just past a half turn about " + a, -pi + 1e-6, axis));
        cases.push_back(fromAxisAngle("tiny turn about " + a, 1e-9, axis));
    }
    cases.push_back(fromEuler("tilt +90", 30, 90, 10));
    cases.push_back(fromEuler("tilt -90", -120, -90, 45));
    cases.push_back(fromEuler("bare tilt +90", 0, 90, 0));
    cases.push_back(fromEuler("pan and roll near 180", 179.9999, 10, -179.9999));
    cases.push_back(fromEuler("pan 180, roll -180", 180, 35, -180));
    // Fixed seed, so every run tests the same random cases.
    std::mt19937_64 random(20261215);
    std::normal_distribution<double> normal;
    for (int i = 0; i < randomCount; ++i) {
        // Four normal components, normalized by makeCase, give rotations spread uniformly over all
        // orientations.
        const Quaterniond q(normal(random), normal(random), normal(random), normal(random));
        cases.push_back(makeCase(QString("random %1").arg(i), q));
    }
    return cases;
}

const std::vector<Case> &cases()
{
    // Built once, on the first call, and then shared by every test.
    static const std::vector<Case> all = buildCases();
    return all;
}

// ---- a record holding one form of a case, the others NaN ----

Rotation recordOf(const Case &c, Rotation::Form form)
{
    Rotation r;
    const Matrix3d m = c.matrix();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.matrix[3 * i + j] = m(i, j);
    }
    r.quaternion[0] = c.q.w();
    for (int i = 0; i < 3; ++i) {
        r.quaternion[i + 1] = c.q.vec()[i];
        // At a half turn w is zero or close to it, and this division gives infinities or NaN;
        // usableAlone keeps such cases off a Gibbs-only source.
        r.gibbs[i] = c.q.vec()[i] / c.q.w();
    }
    const AngleAxisd aa(c.q);
    for (int i = 0; i < 3; ++i)
        r.axis[i] = aa.axis()[i];
    r.cosAngle = std::cos(aa.angle());
    r.sinAngle = std::sin(aa.angle());
    // Eigen picks another of the Euler solutions; any one will do as source.
    const Vector3d e = m.eulerAngles(2, 0, 1);
    for (int i = 0; i < 3; ++i) {
        r.euler[2 * i] = std::cos(e[i]);
        r.euler[2 * i + 1] = std::sin(e[i]);
    }
    return withOnly(r, form);
}

// A Gibbs vector of infinities alone does not carry the half turn's axis.
bool usableAlone(const Case &c, Rotation::Form form)
{
    // Half turns here have w at or below 1e-12; with the Gibbs form alone they are left out.
    return form != Rotation::GibbsValid || c.q.w() > 1e-12;
}

// ---- comparison of every valid form with Eigen ----

double quaternionDistance(const Quaterniond &a, const Quaterniond &b)
{
    // Largest coefficient difference, taken against both b and -b, so the sign of a quaternion
    // never counts.
    return std::min((a.coeffs() - b.coeffs()).cwiseAbs().maxCoeff(),
                    (a.coeffs() + b.coeffs()).cwiseAbs().maxCoeff());
}

// Rebuilds Rz * Rx * Ry from the (cos, sin) pairs at e[0..5]; the pairs are used as given, so
// mismatch checks their lengths separately.
Matrix3d eulerMatrix(const double *e)
{
    Matrix3d rz, rx, ry;
    rz << e[0], -e[1], 0, e[1], e[0], 0, 0, 0, 1;
    rx << 1, 0, 0, 0, e[2], -e[3], 0, e[3], e[2];
    ry << e[4], 0, e[5], 0, 1, 0, -e[5], 0, e[4];
    return rz * rx * ry;
}

// Empty when every valid form of r stands for `truth`.
QString mismatch(const Rotation &r, const Matrix3d &truth, double tolerance)
{
    // Every quaternion-based check compares against this canonical quaternion of the truth.
    const Quaterniond q = canonical(Quaterniond(truth));
    if (r.flags & Rotation::MatrixValid) {
        // Views the record's nine doubles as a row-major matrix, without copying them.
        const Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> m(r.matrix);
        // The comparisons are written as !(x <= tolerance), so a NaN entry fails as well.
        if (!((m - truth).cwiseAbs().maxCoeff() <= tolerance))
            return "matrix";
    }
    if (r.flags & Rotation::QuaternionValid) {
        const Quaterniond got(r.quaternion[0], r.quaternion[1], r.quaternion[2], r.quaternion[3]);
        // The quaternion must also keep w >= 0.
        if (!(got.w() >= 0) || !(quaternionDistance(got, q) <= tolerance))
            return "quaternion";
    }
    if (r.flags & Rotation::GibbsValid) {
        const Vector3d g(r.gibbs[0], r.gibbs[1], r.gibbs[2]);
        // Within the relative tolerance of a half turn, 1 + trace = 4 w^2
        // counts as zero.
        const bool halfTurn = q.w() < 1e-12;
        // A finite Gibbs vector is rejected only for w < 1e-12, and infinities are rejected only
        // above the relative tolerance; for w between the two either answer passes.
        const bool countsAsHalfTurn = 4 * q.w() * q.w() <= relativeTolerance;
        if (!g.allFinite()) {
            if (!countsAsHalfTurn
                || g != Vector3d::Constant(std::numeric_limits<double>::infinity()))
                return "Gibbs vector of a half turn";
        } else {
            // A finite Gibbs vector g stands for the quaternion (1, g) / sqrt(1 + |g|^2).
            const double n = std::sqrt(1 + g.squaredNorm());
            const Quaterniond got(1 / n, g.x() / n, g.y() / n, g.z() / n);
            if (halfTurn || !(quaternionDistance(got, q) <= tolerance))
                return "Gibbs vector";
        }
    }
    if (r.flags & Rotation::AxisAngleValid) {
        const double angle = std::atan2(r.sinAngle, r.cosAngle);
        const Vector3d axis(r.axis[0], r.axis[1], r.axis[2]);
        const Quaterniond got(AngleAxisd(angle, axis));
        // The angle pair must be unit length and give the right quaternion; the axis must also be
        // unit length when w < 0.5, that is for angles above 120 degrees.
        if (!(std::abs(std::hypot(r.cosAngle, r.sinAngle) - 1) <= tolerance)
            || !(quaternionDistance(got, q) <= tolerance)
            || (q.w() < 0.5 && !(std::abs(axis.norm() - 1) <= tolerance)))
            return "axis-angle";
    }
    if (r.flags & Rotation::EulerValid) {
        // Each Euler pair must have unit length before the three pairs are turned into a matrix.
        for (int i = 0; i < 3; ++i) {
            if (!(std::abs(std::hypot(r.euler[2 * i], r.euler[2 * i + 1]) - 1) <= tolerance))
                return "Euler pair length";
        }
        if (!((eulerMatrix(r.euler) - truth).cwiseAbs().maxCoeff() <= tolerance))
            return "Euler pairs";
    }
    return {};
}

// Reports the case name and the first form that disagrees; do/while(false) lets the macro stand as
// one statement.
#define VERIFY_FORMS(record, truth, c, tolerance) \
    do { \
        const QString wrong = mismatch(record, truth, tolerance); \
        QVERIFY2(wrong.isEmpty(), qPrintable((c).name + ": " + wrong)); \
    } while (false)

const Rotation::Form allForms[5]
        = { Rotation::MatrixValid, Rotation::QuaternionValid, Rotation::GibbsValid,
            Rotation::AxisAngleValid, Rotation::EulerValid };

const char *formName(int form)
{
    switch (form) {
    case Rotation::MatrixValid:
        return "matrix";
    case Rotation::QuaternionValid:
        return "quaternion";
    case Rotation::GibbsValid:
        return "Gibbs";
    case Rotation::AxisAngleValid:
        return "axis-angle";
    // Any other value, Euler included, prints as Euler.
    default:
        return "Euler";
    }
}

void addSourceRows()
{
    QTest::addColumn<int>("source");
    for (const Rotation::Form form : allForms)
        QTest::newRow(formName(form)) << int(form);
}

Vector3d toEigen(const Rotation::Vector3 &v)
{
    return { v[0], v[1], v[2] };
}

// Eigen's angle of the axis rotation for one case.
double turnFor(std::mt19937_64 &random)
{
    return std::uniform_real_distribution<double>(-pi, pi)(random);
}

double wrapped(double angle)
{
    return std::remainder(angle, 2 * pi);
}

} // namespace

class TestRotationAgainstEigen : public QObject
{
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
    void rotate_data() { addSourceRows(); }
    void rotate();
    void inversion_data();
    void inversion();
    void product_data();
    void product();
    void axisRotation_data();
    void axisRotation();
    void eulerNearIsTheNearerSolution();
    void eulerNearSharesTheFreeAngleInGimbalLock();
};

void TestRotationAgainstEigen::conversion_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    for (const Rotation::Form source : allForms) {
        for (const Rotation::Form target : allForms) {
            // Every ordered pair of distinct forms: 5 x 4 = 20 rows.
            if (source != target)
                QTest::addRow("%s to %s", formName(source), formName(target))
                        << int(source) << int(target);
        }
    }
}

void TestRotationAgainstEigen::conversion()
{
    QFETCH(int, source);
    QFETCH(int, target);
    for (const Case &c : cases()) {
        if (!usableAlone(c, Rotation::Form(source)))
            continue;
        Rotation r = recordOf(c, Rotation::Form(source));
        switch (target) {
        case Rotation::MatrixValid:
            r.updateMatrix();
            break;
        case Rotation::QuaternionValid:
            r.updateQuaternion();
            break;
        case Rotation::GibbsValid:
            r.updateGibbs();
            break;
        case Rotation::AxisAngleValid:
            r.updateAxisAngle();
            break;
        default:
            r.updateEuler();
            break;
        }
        // The target flag must be set; then every valid form, source and target alike, is checked
        // against the truth.
        QVERIFY(r.flags & target);
        VERIFY_FORMS(r, c.matrix(), c, c.tolerance);
    }
}

void TestRotationAgainstEigen::rotate()
{
    QFETCH(int, source);
    // A seed of its own, so the input vectors do not depend on the other tests.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-10, 10);
    for (const Case &c : cases()) {
        if (!usableAlone(c, Rotation::Form(source)))
            continue;
        Rotation r = recordOf(c, Rotation::Form(source));
        const double v[3] = { coordinate(random), coordinate(random), coordinate(random) };
        const Vector3d expected = c.q * Vector3d(v[0], v[1], v[2]);
        const Vector3d got = toEigen(r.rotate(v));
        // Ten times the case tolerance, since coordinates reach 10 in size.
        QVERIFY2((got - expected).cwiseAbs().maxCoeff() <= 10 * c.tolerance, qPrintable(c.name));
    }
}

void TestRotationAgainstEigen::inversion_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("inPlace");
    for (const Rotation::Form form : allForms) {
        QTest::addRow("invert %s", formName(form)) << int(form) << true;
        QTest::addRow("inverse of %s", formName(form)) << int(form) << false;
    }
}

// Without another form the Euler pairs give way to the transposed matrix.
void TestRotationAgainstEigen::inversion()
{
    QFETCH(int, source);
    QFETCH(bool, inPlace);
    // An Euler-only source gives a matrix-only result; every other source keeps its one flag.
    const int expectedFlags = source == Rotation::EulerValid ? int(Rotation::MatrixValid) : source;
    for (const Case &c : cases()) {
        if (!usableAlone(c, Rotation::Form(source)))
            continue;
        Rotation r = recordOf(c, Rotation::Form(source));
        // The comma operator inverts r in place and then copies it.
        const Rotation result = inPlace ? (r.invert(), r) : r.inverse();
        QCOMPARE(result.flags, expectedFlags);
        VERIFY_FORMS(result, c.matrix().transpose(), c, c.tolerance);
        // After inverse(), the source must still hold its own rotation in every flagged form,
        // including any form the call added.
        if (!inPlace)
            VERIFY_FORMS(r, c.matrix(), c, c.tolerance);
    }
}

void TestRotationAgainstEigen::product_data()
{
    QTest::addColumn<int>("aForm");
    QTest::addColumn<int>("bForm");
    using R = Rotation;
    const int pairs[][2] = { { R::QuaternionValid, R::QuaternionValid },
                             { R::MatrixValid, R::MatrixValid },
                             { R::MatrixValid, R::QuaternionValid },
                             { R::EulerValid, R::AxisAngleValid },
                             { R::GibbsValid, R::MatrixValid },
                             { R::MatrixValid | R::GibbsValid, R::EulerValid } };
    for (const auto &p : pairs)
        QTest::addRow("forms %d by %d", p[0], p[1]) << p[0] << p[1];
}

void TestRotationAgainstEigen::product()
{
    QFETCH(int, aForm);
    QFETCH(int, bForm);
    const std::vector<Case> &all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
        const Case &ca = all[i];
        // Each case is multiplied by the next one, the last by the first.
        const Case &cb = all[(i + 1) % all.size()];
        if (!usableAlone(ca, Rotation::Form(aForm)) || !usableAlone(cb, Rotation::Form(bForm)))
            continue;
        // complete fills every form from the matrix before withOnly picks the forms under test.
        Rotation a = withOnly(complete(recordOf(ca, Rotation::MatrixValid)), aForm);
        Rotation b = withOnly(complete(recordOf(cb, Rotation::MatrixValid)), bForm);
        // The looser of the two tolerances, then four times that for the error of a product.
        const double tolerance = std::max(ca.tolerance, cb.tolerance);
        const Matrix3d truth = ca.matrix() * cb.matrix();
        VERIFY_FORMS(Rotation::product(a, b), truth, ca, 4 * tolerance);
        Rotation post = a;
        post.postMultiply(b);
        VERIFY_FORMS(post, truth, ca, 4 * tolerance);
        Rotation pre = b;
        pre.preMultiply(a);
        VERIFY_FORMS(pre, truth, ca, 4 * tolerance);
    }
}

void TestRotationAgainstEigen::axisRotation_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("post");
    for (const Rotation::Form source :
         { Rotation::QuaternionValid, Rotation::MatrixValid, Rotation::EulerValid }) {
        for (int axis = 0; axis < 3; ++axis) {
            for (const bool post : { true, false })
                QTest::addRow("%s %s-rotate %c", formName(source), post ? "post" : "pre",
                              "XYZ"[axis])
                        << int(source) << axis << post;
        }
    }
}

void TestRotationAgainstEigen::axisRotation()
{
    QFETCH(int, source);
    QFETCH(int, axis);
    QFETCH(bool, post);
    using Method = void (Rotation::*)(const double *);
    const Method posts[3]
            = { &Rotation::postRotateX, &Rotation::postRotateY, &Rotation::postRotateZ };
    const Method pres[3] = { &Rotation::preRotateX, &Rotation::preRotateY, &Rotation::preRotateZ };
    std::mt19937_64 random(11);
    for (const Case &c : cases()) {
        // A new random angle for each case.
        const double angle = turnFor(random);
        const double pair[2] = { std::cos(angle), std::sin(angle) };
        const Matrix3d turn = AngleAxisd(angle, Vector3d::Unit(axis)).toRotationMatrix();
        Rotation r = recordOf(c, Rotation::Form(source));
        (r.*(post ? posts : pres)[axis])(pair);
        // Post-rotation multiplies the turn on the right, so it acts on a vector first;
        // pre-rotation multiplies it on the left.
        const Matrix3d truth = post ? Matrix3d(c.matrix() * turn) : Matrix3d(turn * c.matrix());
        VERIFY_FORMS(r, truth, c, 4 * c.tolerance);
    }
}

// The same matrix, and of the two solutions the one nearer to the
// references, wherever the estimate cannot blur the choice: its error is
// below 0.034 rad an angle, so six of them stay under the margin.
void TestRotationAgainstEigen::eulerNearIsTheNearerSolution()
{
    // Six angle errors of at most 0.034 rad sum to 0.204, under this margin.
    constexpr double margin = 0.25;
    std::mt19937_64 random(3);
    int decisive = 0, tookB = 0;
    for (const Case &c : cases()) {
        const Matrix3d m = c.matrix();
        // m(2, 1) is the sine of the tilt; cases within 1e-6 of gimbal lock are left to the next
        // test.
        if (std::abs(m(2, 1)) > 1 - 1e-6)
            continue;
        const double refs[3] = { turnFor(random), turnFor(random), turnFor(random) };
        const double pairs[3][2] = { { std::cos(refs[0]), std::sin(refs[0]) },
                                     { std::cos(refs[1]), std::sin(refs[1]) },
                                     { std::cos(refs[2]), std::sin(refs[2]) } };
        Rotation r = recordOf(c, Rotation::MatrixValid);
        r.updateEulerNear(pairs[0], pairs[1], pairs[2]);
        VERIFY_FORMS(r, m, c, c.tolerance);
        const double chosen[3]
                = { std::atan2(r.euler[1], r.euler[0]), std::atan2(r.euler[3], r.euler[2]),
                    std::atan2(r.euler[5], r.euler[4]) };
        // The second solution of the same matrix: pan + pi, pi - tilt, roll + pi.
        const double other[3] = { chosen[0] + pi, pi - chosen[1], chosen[2] + pi };
        double chosenCost = 0, otherCost = 0;
        for (int i = 0; i < 3; ++i) {
            chosenCost += std::abs(wrapped(chosen[i] - refs[i]));
            otherCost += std::abs(wrapped(other[i] - refs[i]));
        }
        if (std::abs(chosenCost - otherCost) <= margin)
            continue;
        ++decisive;
        // A negative tilt cosine marks the solution whose tilt lies beyond ±90 degrees.
        tookB += r.euler[2] < 0;
        QVERIFY2(chosenCost < otherCost, qPrintable(QString("%1: cost %2 against %3")
                                                            .arg(c.name)
                                                            .arg(chosenCost)
                                                            .arg(otherCost)));
    }
    // Guards against a vacuous pass: most cases must be decisive, and both solutions must be
    // chosen often.
    QVERIFY(decisive > randomCount / 2);
    QVERIFY(tookB > decisive / 4 && tookB < 3 * decisive / 4);
}

// At tilt +-90 only pan + roll (or pan - roll) is fixed: both move from
// their references by the same amount, at most a quarter turn.
void TestRotationAgainstEigen::eulerNearSharesTheFreeAngleInGimbalLock()
{
    std::mt19937_64 random(5);
    for (int i = 0; i < 500; ++i) {
        // Tilt alternates between +90 and -90 degrees.
        const double tilt = i % 2 ? pi / 2 : -pi / 2;
        const double pan = turnFor(random), roll = turnFor(random);
        const Matrix3d m = (AngleAxisd(pan, Vector3d::UnitZ()) * AngleAxisd(tilt, Vector3d::UnitX())
                            * AngleAxisd(roll, Vector3d::UnitY()))
                                   .toRotationMatrix();
        const Case c = makeCase(QString("gimbal %1").arg(i), Quaterniond(m));
        const double refs[2] = { turnFor(random), turnFor(random) };
        const double ref1[2] = { std::cos(refs[0]), std::sin(refs[0]) };
        const double ref3[2] = { std::cos(refs[1]), std::sin(refs[1]) };
        // The tilt reference is zero; only the pan and roll references matter.
        const double ref2[2] = { 1, 0 };
        Rotation r = recordOf(c, Rotation::MatrixValid);
        r.updateEulerNear(ref1, ref2, ref3);
        VERIFY_FORMS(r, m, c, 1e-9);
        const double d1 = wrapped(std::atan2(r.euler[1], r.euler[0]) - refs[0]);
        const double d3 = wrapped(std::atan2(r.euler[5], r.euler[4]) - refs[1]);
        QVERIFY2(std::abs(d1) <= pi / 2 + 1e-9, qPrintable(c.name));
        // For tilt -90, pan - roll is fixed, so roll must move by the opposite of pan's deviation.
        QVERIFY2(std::abs(d1 - (tilt > 0 ? d3 : -d3)) <= 1e-9, qPrintable(c.name));
    }
}

ORV_TEST_MAIN(TestRotationAgainstEigen)
#include "tst_rotationagainsteigen.moc"
