/*
 * Unit tests for the Rotation record, which can hold one rotation in five forms (matrix,
 * quaternion, Gibbs vector, axis-angle and Euler cosine/sine pairs), with a bit in `flags` marking
 * each form that is currently valid. Records are built with the RotationFixtures helpers, usually
 * a full record cut down by withOnly to the forms under test. Operations are looked up by name
 * through operationNamed, applied to a copy, and judged by where the result sends the fixed probe
 * vector, with expectedProbe giving the right answer. The checks cover which valid form a
 * conversion reads first, which flags each operation leaves set, half turns whose Gibbs vector is
 * infinite, gimbal lock, and which of the two Euler solutions updateEulerNear picks.
 */
#include "Angles.h"
#include "ChildProcess.h"
#include "Rotation.h"
#include "RotationFixtures.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace RotationFixtures;

namespace {

// Gibbs component of a half turn: the tests expect all three components to be exactly this value.
constexpr double inf = std::numeric_limits<double>::infinity();
// Index order matters: sourceOrder stores distinct[f] under forms[f] and finds a form's index by
// searching this array.
const Rotation::Form forms[5]
        = { Rotation::MatrixValid, Rotation::QuaternionValid, Rotation::GibbsValid,
            Rotation::AxisAngleValid, Rotation::EulerValid };
// Fixed input vector for every rotation check; its three components differ in size and sign, so
// swapped axes or flipped signs change the result.
const double probe[3] = { 0.3, -1.2, 2.0 };

// Absolute tolerance, not relative. inf - inf is NaN, and NaN <= tolerance is false, so near(inf,
// inf) fails; infinities are checked with QCOMPARE instead.
bool near(double a, double b, double tolerance = 1e-12)
{
    return std::abs(a - b) <= tolerance;
}

// Compares two row-major 3x3 arrays entry by entry; a tolerance of 0 demands exact equality, which
// the copy and identity tests use.
bool sameMatrix(const double *a, const double *b, double tolerance = 1e-12)
{
    for (int i = 0; i < 9; ++i) {
        if (!near(a[i], b[i], tolerance))
            return false;
    }
    return true;
}

bool sameVector(const Rotation::Vector3 &a, const Rotation::Vector3 &b, double tolerance = 1e-12)
{
    return near(a[0], b[0], tolerance) && near(a[1], b[1], tolerance)
           && near(a[2], b[2], tolerance);
}

// Prints 17 significant digits, so equal strings mean equal doubles; comparing strings also lets
// two NaN entries match, which == never does.
QString describe(const double *values, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::number(values[i], 'g', 17);
    return parts.join(QLatin1Char(' '));
}

// Builds 2 e e^T - I, the half turn about the normalized axis e, with only the matrix flagged; for
// axis z this is diag(-1, -1, 1).
Rotation halfTurnMatrix(double x, double y, double z)
{
    // A zero axis would divide by zero here; every caller passes a nonzero vector.
    const double n = std::sqrt(x * x + y * y + z * z);
    const double e[3] = { x / n, y / n, z / n };
    Rotation r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.matrix[3 * i + j] = 2 * e[i] * e[j] - (i == j ? 1 : 0);
    }
    // Only the matrix stays valid, so any other form a later step needs must be derived from this
    // matrix.
    return withOnly(r, Rotation::MatrixValid);
}

// Takes the record by value, so whatever rotate does to its record stays in the copy and never
// reaches the caller's record.
Rotation::Vector3 rotated(Rotation r)
{
    return r.rotate(probe);
}

// Operations run on records in odd states; each leaves a result record.
using Operation = std::function<Rotation(Rotation)>;

// Each lambda runs one member on its own copy and returns that copy; an unknown name gives an
// empty std::function, which the tests check before calling it.
Operation operationNamed(const QByteArray &name)
{
    // Cosine 0, sine 1: a quarter turn, as the postRotateX and preRotateZ formulas in
    // expectedProbe assume.
    static const Pair quarter{ 0, 1 };
    static const double quarterPair[2] = { quarter.c, quarter.s };
    if (name == "updateMatrix")
        return [](Rotation r) {
            r.updateMatrix();
            return r;
        };
    if (name == "updateQuaternion")
        return [](Rotation r) {
            r.updateQuaternion();
            return r;
        };
    if (name == "updateGibbs")
        return [](Rotation r) {
            r.updateGibbs();
            return r;
        };
    if (name == "updateAxisAngle")
        return [](Rotation r) {
            r.updateAxisAngle();
            return r;
        };
    if (name == "updateEuler")
        return [](Rotation r) {
            r.updateEuler();
            return r;
        };
    if (name == "updateEulerNear")
        return [](Rotation r) {
            // Every reference is (1, 0), the zero angle; the returned reference is copied into the
            // lambda's result.
            const double ref[2] = { 1, 0 };
            return r.updateEulerNear(ref, ref, ref);
        };
    if (name == "invert")
        return [](Rotation r) {
            r.invert();
            return r;
        };
    if (name == "inverse")
        return [](Rotation r) { return r.inverse(); };
    if (name == "postMultiply")
        return [](Rotation r) {
            // A default record is the identity (see newRecordIsTheIdentity), so the product keeps
            // the rotation and only the flag bookkeeping is exercised.
            Rotation identity;
            r.postMultiply(identity);
            return r;
        };
    if (name == "preMultiply")
        return [](Rotation r) {
            Rotation identity;
            r.preMultiply(identity);
            return r;
        };
    if (name == "postRotateX")
        return [](Rotation r) {
            r.postRotateX(quarterPair);
            return r;
        };
    if (name == "preRotateZ")
        return [](Rotation r) {
            r.preRotateZ(quarterPair);
            return r;
        };
    return {};
}

// The rotation that operation `name` should give when applied to `r`.
Rotation::Vector3 expectedProbe(const QByteArray &name, Rotation truth)
{
    // The update operations and multiplication by the identity keep the rotation, so truth's own
    // image of the probe is the answer for them.
    Rotation::Vector3 v = truth.rotate(probe);
    // The inverse is built as the transpose of truth's matrix, which is its inverse because the
    // matrix is orthogonal.
    if (name == "invert" || name == "inverse") {
        Rotation inverse;
        // Makes the matrix valid before it is read; truth may arrive with only another form set.
        truth.updateMatrix();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                inverse.matrix[3 * i + j] = truth.matrix[3 * j + i];
        }
        return withOnly(inverse, Rotation::MatrixValid).rotate(probe);
    }
    // Post-rotation applies the X quarter turn before truth: (x, y, z) turned +90 degrees about x
    // is (x, -z, y).
    if (name == "postRotateX") {
        const double turned[3] = { probe[0], -probe[2], probe[1] };
        return truth.rotate(turned);
    }
    // Pre-rotation applies the Z quarter turn after truth: (vx, vy, vz) becomes (-vy, vx, vz).
    if (name == "preRotateZ")
        return { -v[1], v[0], v[2] };
    return v;
}

// Every name operationNamed knows; data slots loop over this list to build their rows.
const QList<QByteArray> allOperations
        = { "updateMatrix", "updateQuaternion", "updateGibbs", "updateAxisAngle",
            "updateEuler",  "updateEulerNear",  "invert",      "inverse",
            "postMultiply", "preMultiply",      "postRotateX", "preRotateZ" };

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows of the slot
// with the same name minus the suffix.
class TestRotation : public QObject
{
    Q_OBJECT
private slots:
    void degreesAndPairs_data();
    void degreesAndPairs();
    void newRecordIsTheIdentity();
    void setIdentityRestoresEveryForm();
    void sourceOrder_data();
    void sourceOrder();
    void halfTurnFromMatrix_data();
    void halfTurnFromMatrix();
    void infiniteGibbsIsNeverASource_data();
    void infiniteGibbsIsNeverASource();
    void gibbsOnlyHalfTurn_data();
    void gibbsOnlyHalfTurn();
    void noValidFormIsTheIdentity_data();
    void noValidFormIsTheIdentity();
    void gimbalLock_data();
    void gimbalLock();
    void eulerNearInGimbalLock_data();
    void eulerNearInGimbalLock();
    void eulerKeepsCosRollNonNegative();
    void eulerNearChoice_data();
    void eulerNearChoice();
    void eulerNearKeepsValidEuler();
    void eulerNearTakesZeroReferenceAsZeroAngle();
    void quaternionKeepsWNonNegative();
    void invertEulerOnlyGivesTransposedMatrix();
    void inverseCarriesValidFormsWithoutEuler();
    void productForms_data();
    void productForms();
    void axisRotationForms_data();
    void axisRotationForms();
    void axisRotationExamples();
    void assignmentCopiesValidFormsOnly();
    void copyConstructionCopiesValidForms();
};

void TestRotation::degreesAndPairs_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("cosine");
    QTest::addColumn<double>("sine");
    QTest::newRow("zero") << 0.0 << 1.0 << 0.0;
    QTest::newRow("30") << 30.0 << std::sqrt(3.0) / 2 << 0.5;
    QTest::newRow("-90") << -90.0 << 0.0 << -1.0;
    QTest::newRow("135") << 135.0 << -std::sqrt(0.5) << std::sqrt(0.5);
    QTest::newRow("180") << 180.0 << -1.0 << 0.0;
}

void TestRotation::degreesAndPairs()
{
    QFETCH(double, degrees);
    QFETCH(double, cosine);
    QFETCH(double, sine);
    QCOMPARE(radiansPerDegree, M_PI / 180);
    QCOMPARE(degreesPerRadian, 180 / M_PI);
    QCOMPARE(radiansFromDegrees(degrees), degrees * M_PI / 180);
    // Starts from (2, 2), which is no cosine/sine pair, so a setAnglePair that left an entry
    // untouched cannot pass.
    double pair[2] = { 2, 2 };
    setAnglePair(pair, degrees);
    QVERIFY(std::fabs(pair[0] - cosine) <= absoluteTolerance);
    QVERIFY(std::fabs(pair[1] - sine) <= absoluteTolerance);
    // degreesOfPair must turn the pair back into the same degrees; for the 180 row this needs the
    // computed sine's sign to give +180 and not -180.
    QVERIFY(std::fabs(degreesOfPair(pair) - degrees) <= 1e-12);
    QCOMPARE(degreesFromRadians(radiansFromDegrees(degrees)), degrees);
}

void TestRotation::newRecordIsTheIdentity()
{
    Rotation r;
    QCOMPARE(r.flags, int(Rotation::AllValid));
    const Rotation::Vector3 v = r.rotate(probe);
    QCOMPARE(v, (Rotation::Vector3{ probe[0], probe[1], probe[2] }));
    // With only the matrix valid, updateEuler must derive the Euler pairs from the identity
    // matrix, and each pair must come out as exactly (1, 0).
    r.flags = Rotation::MatrixValid;
    r.updateEuler();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.euler[2 * i], 1.0);
        QCOMPARE(r.euler[2 * i + 1], 0.0);
    }
}

void TestRotation::setIdentityRestoresEveryForm()
{
    // Starts from a full record of a nontrivial rotation, so every form must be overwritten for
    // the exact comparisons below to pass.
    Rotation r = complete(fromEulerDegrees(20, 30, 40));
    r.setIdentity();
    const Rotation fresh;
    QCOMPARE(r.flags, int(Rotation::AllValid));
    QVERIFY(sameMatrix(r.matrix, fresh.matrix, 0));
    QCOMPARE(describe(r.quaternion, 4), describe(fresh.quaternion, 4));
    QCOMPARE(describe(r.gibbs, 3), describe(fresh.gibbs, 3));
    QCOMPARE(describe(r.axis, 3), describe(fresh.axis, 3));
    QCOMPARE(r.cosAngle, 1.0);
    QCOMPARE(r.sinAngle, 0.0);
    QCOMPARE(describe(r.euler, 6), describe(fresh.euler, 6));
}

// Every form of the record holds a different rotation, so the result shows
// which source each conversion took.
void TestRotation::sourceOrder_data()
{
    // target 0 marks the row that tests rotate instead of an update. order lists the source forms
    // by priority. gainsMatrix holds the sources from which the conversion also leaves the matrix
    // valid.
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<int>("target"); // 0: rotate
    QTest::addColumn<QVector<int>>("order");
    QTest::addColumn<int>("gainsMatrix"); // sources through which the matrix becomes valid
    using R = Rotation;
    QTest::newRow("updateMatrix") << QByteArray("updateMatrix") << int(R::MatrixValid)
                                  << QVector<int>{ R::QuaternionValid, R::GibbsValid,
                                                   R::AxisAngleValid, R::EulerValid }
                                  << 0;
    QTest::newRow("updateQuaternion")
            << QByteArray("updateQuaternion") << int(R::QuaternionValid)
            << QVector<int>{ R::GibbsValid, R::AxisAngleValid, R::MatrixValid, R::EulerValid } << 0;
    // From Euler, for example, updateGibbs also leaves the matrix valid: flags end as Euler |
    // Gibbs | Matrix.
    QTest::newRow("updateGibbs") << QByteArray("updateGibbs") << int(R::GibbsValid)
                                 << QVector<int>{ R::QuaternionValid, R::AxisAngleValid,
                                                  R::MatrixValid, R::EulerValid }
                                 << int(R::MatrixValid | R::EulerValid);
    QTest::newRow("updateAxisAngle")
            << QByteArray("updateAxisAngle") << int(R::AxisAngleValid)
            << QVector<int>{ R::QuaternionValid, R::GibbsValid, R::MatrixValid, R::EulerValid }
            << int(R::MatrixValid | R::EulerValid);
    QTest::newRow("updateEuler") << QByteArray("updateEuler") << int(R::EulerValid)
                                 << QVector<int>{ R::MatrixValid, R::QuaternionValid, R::GibbsValid,
                                                  R::AxisAngleValid }
                                 << int(R::AllValid);
    QTest::newRow("rotate") << QByteArray("rotate") << 0
                            << QVector<int>{ R::MatrixValid, R::QuaternionValid, R::GibbsValid,
                                             R::AxisAngleValid, R::EulerValid }
                            << int(R::AllValid);
}

void TestRotation::sourceOrder()
{
    QFETCH(QByteArray, operation);
    QFETCH(int, target);
    QFETCH(QVector<int>, order);
    QFETCH(int, gainsMatrix);
    // Five different rotations, one per form, so the result tells which form was read.
    const Rotation distinct[5]
            = { complete(fromEulerDegrees(10, 20, 30)), complete(fromEulerDegrees(-50, 40, 70)),
                complete(fromEulerDegrees(120, -30, 15)),
                complete(fromEulerDegrees(-100, 60, -140)),
                complete(fromEulerDegrees(35, -75, 95)) };
    // mixed holds form f of distinct[f], so its five forms disagree with one another.
    Rotation mixed;
    for (int f = 0; f < 5; ++f)
        takeForm(mixed, distinct[f], forms[f]);
    int sourceSets = 0;
    // Every nonempty set of the five form bits; the counts checked at the end (15 and 31) hold
    // when the form flags are the five bits below 32.
    for (int sources = 1; sources < 32; ++sources) {
        // Sets that already contain the target are skipped, since there would be nothing to
        // convert.
        if (sources & target)
            continue;
        mixed.flags = sources;
        int expected = -1;
        // The first form of `order` present in `sources` is the one that must be read; for
        // updateMatrix with Gibbs | Euler this is Gibbs, index 2, so distinct[2] is the truth.
        for (int k = 0; k < order.size() && expected < 0; ++k) {
            if (sources & order[k])
                expected = int(std::find(forms, forms + 5, order[k]) - forms);
        }
        QVERIFY(expected >= 0);
        Rotation truth = distinct[expected];
        Rotation result = mixed;
        ++sourceSets;
        if (target == 0) {
            QVERIFY2(sameVector(result.rotate(probe), truth.rotate(probe), 1e-9),
                     qPrintable(QString("sources %1").arg(sources)));
            continue;
        }
        QVERIFY(operationNamed(operation));
        result = operationNamed(operation)(result);
        // Matrix counts as gained only when the chosen source is one of the row's gainsMatrix
        // forms; when the matrix is already in `sources` this adds nothing.
        const int gained = (gainsMatrix & forms[expected]) ? Rotation::MatrixValid : 0;
        // Flags must be exactly the sources plus the target plus any gained matrix: no other form
        // may become valid.
        QCOMPARE(result.flags, sources | target | gained);
        // Rebuilds a matrix from the target form alone, so the check reads what the conversion
        // wrote and not some other form.
        const Rotation single = matrixOfForm(result, Rotation::Form(target));
        QVERIFY2(sameMatrix(single.matrix, truth.matrix, 1e-9),
                 qPrintable(QString("sources %1 gave %2")
                                    .arg(sources)
                                    .arg(describe(single.matrix, 9))));
    }
    // With the target excluded, four bits are left and 2^4 - 1 = 15 sets; for rotate all 2^5 - 1 =
    // 31 sets are used.
    QCOMPARE(sourceSets, target ? 15 : 31);
}

void TestRotation::halfTurnFromMatrix_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::newRow("about z") << 0.0 << 0.0 << 1.0;
    QTest::newRow("about x") << 1.0 << 0.0 << 0.0;
    QTest::newRow("about (1, -1, 0)") << 1.0 << -1.0 << 0.0;
    QTest::newRow("about (-1, 2, -3)") << -1.0 << 2.0 << -3.0;
}

void TestRotation::halfTurnFromMatrix()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    const Rotation given = halfTurnMatrix(x, y, z);
    const double n = std::sqrt(x * x + y * y + z * z);
    const double e[3] = { x / n, y / n, z / n };

    Rotation r = given;
    // The Gibbs vector of a half turn is tan(90 degrees) times the axis, so every component is
    // expected to be exactly +inf, whatever the axis signs.
    r.updateGibbs();
    for (double g : r.gibbs)
        QCOMPARE(g, inf);

    r = given;
    r.updateQuaternion();
    // The quaternion of a half turn is (0, ±e); the dot product with e finds which sign was
    // chosen, and either sign is accepted.
    const double sign = r.quaternion[1] * e[0] + r.quaternion[2] * e[1] + r.quaternion[3] * e[2];
    QVERIFY(near(std::abs(sign), 1));
    QCOMPARE(r.quaternion[0], 0.0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(r.quaternion[i + 1], sign * e[i]));

    r = given;
    r.updateAxisAngle();
    // The angle must be exactly 180 degrees, with cosine -1 and sine 0.
    QCOMPARE(r.cosAngle, -1.0);
    QCOMPARE(r.sinAngle, 0.0);
    // The axis of a half turn may point either way, so it is checked by rebuilding the matrix from
    // axis-angle alone, which is the same for e and -e.
    const Rotation rebuilt = matrixOfForm(r, Rotation::AxisAngleValid);
    QVERIFY2(sameMatrix(rebuilt.matrix, given.matrix), qPrintable(describe(r.axis, 3)));
    // About z the axis must be exactly (0, 0, 1), pointing to +z.
    if (x == 0 && y == 0)
        QCOMPARE(describe(r.axis, 3), QString("0 0 1"));
}

// A valid half-turn matrix and its Gibbs vector of infinities, beside one
// other form: every operation must still give the half turn.
void TestRotation::infiniteGibbsIsNeverASource_data()
{
    // For each of the four non-Gibbs forms: one row per operation plus rotate, 4 x 13 = 52 rows.
    QTest::addColumn<int>("other");
    QTest::addColumn<QByteArray>("operation");
    for (const Rotation::Form other : forms) {
        if (other == Rotation::GibbsValid)
            continue;
        for (const QByteArray &operation : allOperations)
            QTest::addRow("%s beside form %d", operation.constData(), int(other))
                    << int(other) << operation;
        QTest::addRow("rotate beside form %d", int(other)) << int(other) << QByteArray("rotate");
    }
}

void TestRotation::infiniteGibbsIsNeverASource()
{
    QFETCH(int, other);
    QFETCH(QByteArray, operation);
    // A half turn about (1, -2, 0.5), given as a matrix only.
    Rotation truth = halfTurnMatrix(1, -2, 0.5);
    Rotation full = truth;
    full.updateGibbs();
    // Checks that the Gibbs vector computed from this matrix really is infinite before the record
    // is built around it.
    QCOMPARE(full.gibbs[0], inf);
    full = complete(full);
    // Gibbs plus one other form: the result must match the other form, because the infinite Gibbs
    // vector has lost the axis.
    const Rotation record = withOnly(full, Rotation::GibbsValid | other);

    Rotation::Vector3 got;
    Rotation::Vector3 expected = truth.rotate(probe);
    if (operation == "rotate") {
        got = rotated(record);
    } else {
        got = rotated(operationNamed(operation)(record));
        expected = expectedProbe(operation, truth);
    }
    QVERIFY2(sameVector(got, expected, 1e-12),
             qPrintable(describe(got.data(), 3) + " / " + describe(expected.data(), 3)));
}

// With nothing else valid, the infinite components give the axis.
void TestRotation::gibbsOnlyHalfTurn_data()
{
    // Only the infinite components count, and their sign does not matter: (-inf, 3, 0) is the half
    // turn about x, since the finite 3 is dropped and e and -e give the same half turn.
    QTest::addColumn<QVector<double>>("gibbs");
    QTest::addColumn<QVector<double>>("axis");
    QTest::newRow("about z") << QVector<double>{ 0, 0, inf } << QVector<double>{ 0, 0, 1 };
    QTest::newRow("about -x") << QVector<double>{ -inf, 3, 0 } << QVector<double>{ 1, 0, 0 };
    QTest::newRow("three infinities")
            << QVector<double>{ inf, inf, inf } << QVector<double>{ 1, 1, 1 };
}

void TestRotation::gibbsOnlyHalfTurn()
{
    QFETCH(QVector<double>, gibbs);
    QFETCH(QVector<double>, axis);
    Rotation r;
    std::copy(gibbs.begin(), gibbs.end(), r.gibbs);
    // Fills the Gibbs vector and then keeps only its flag, so conversions must start from
    // infinities alone.
    r = withOnly(r, Rotation::GibbsValid);
    const Rotation truth = halfTurnMatrix(axis[0], axis[1], axis[2]);

    Rotation m = r;
    m.updateMatrix();
    QVERIFY2(sameMatrix(m.matrix, truth.matrix), qPrintable(describe(m.matrix, 9)));
    QVERIFY(sameVector(rotated(r), rotated(truth)));
    Rotation q = r;
    q.updateQuaternion();
    // A half turn has quaternion w of exactly 0.
    QCOMPARE(q.quaternion[0], 0.0);
}

void TestRotation::noValidFormIsTheIdentity_data()
{
    QTest::addColumn<QByteArray>("operation");
    for (const QByteArray &operation : allOperations)
        QTest::newRow(operation.constData()) << operation;
    QTest::newRow("rotate") << QByteArray("rotate");
}

void TestRotation::noValidFormIsTheIdentity()
{
    QFETCH(QByteArray, operation);
    // The fields hold a real rotation, but with flags 0 none of them may be read.
    Rotation stale = complete(fromEulerDegrees(70, -20, 35));
    stale.flags = 0;
    const Rotation identity;
    const Rotation::Vector3 got
            = operation == "rotate" ? rotated(stale) : rotated(operationNamed(operation)(stale));
    // Each operation must act as on the identity: updates and products leave the probe where it
    // is, postRotateX and preRotateZ apply only their quarter turn.
    QVERIFY2(sameVector(got, expectedProbe(operation, identity)),
             qPrintable(describe(got.data(), 3)));
}

void TestRotation::gimbalLock_data()
{
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("roll");
    // At tilt ±90 only pan + roll (tilt +90) or pan - roll (tilt -90) is fixed by the matrix.
    QTest::newRow("tilt +90") << 30.0 << 90.0 << 10.0;
    QTest::newRow("tilt -90") << -60.0 << -90.0 << 25.0;
    QTest::newRow("tilt +90 with pan + roll beyond a half turn") << 150.0 << 90.0 << 100.0;
}

void TestRotation::gimbalLock()
{
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(double, roll);
    Rotation given = fromEulerDegrees(pan, tilt, roll);
    given.updateMatrix();
    Rotation r = withOnly(given, Rotation::MatrixValid);
    r.updateEuler();
    // Tilt comes out as exactly (0, ±1) and roll as exactly (1, 0), so the whole free angle goes
    // to pan: 30 + 10 = 40 degrees in the first row, -60 - 25 = -85 in the second.
    QCOMPARE(r.euler[2], 0.0);
    QCOMPARE(r.euler[3], tilt > 0 ? 1.0 : -1.0);
    QCOMPARE(r.euler[4], 1.0);
    QCOMPARE(r.euler[5], 0.0);
    // Pairs are compared instead of degrees, so in the third row 250 degrees and -110 degrees
    // count as the same pan.
    const Pair free = pairOfDegrees(tilt > 0 ? pan + roll : pan - roll);
    QVERIFY(near(r.euler[0], free.c));
    QVERIFY(near(r.euler[1], free.s));
    QVERIFY(sameMatrix(matrixOfForm(r, Rotation::EulerValid).matrix, given.matrix));
}

void TestRotation::eulerNearInGimbalLock_data()
{
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("refPan");
    QTest::addColumn<double>("refRoll");
    QTest::addColumn<double>("expectedPan");
    QTest::addColumn<double>("expectedRoll");
    // Row 1: pan + roll = 40 while the references sum to 30; the deviation of 10 is split 5 and 5,
    // giving 15 and 25.
    QTest::newRow("tilt +90, deviation shared")
            << 30.0 << 90.0 << 10.0 << 10.0 << 20.0 << 15.0 << 25.0;
    // Row 2: pan - roll = 40 while the references give 10 - 20 = -10; the deviation of 50 is
    // split, pan 10 + 25 = 35 and roll 20 - 25 = -5.
    QTest::newRow("tilt -90, deviation shared")
            << 50.0 << -90.0 << 10.0 << 10.0 << 20.0 << 35.0 << -5.0;
    // Row 3: pan + roll = 200 degrees, beyond a half turn; the deviation from 30 is taken as 170
    // and not -190, so each angle moves 85 degrees, to 95 and 105.
    QTest::newRow("tilt +90, deviation wraps")
            << 100.0 << 90.0 << 100.0 << 10.0 << 20.0 << 95.0 << 105.0;
}

void TestRotation::eulerNearInGimbalLock()
{
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(double, roll);
    QFETCH(double, refPan);
    QFETCH(double, refRoll);
    QFETCH(double, expectedPan);
    QFETCH(double, expectedRoll);
    Rotation given = fromEulerDegrees(pan, tilt, roll);
    given.updateMatrix();
    Rotation r = withOnly(given, Rotation::MatrixValid);
    // The tilt reference is zero; only the pan and roll references steer the split.
    const Pair p = pairOfDegrees(refPan), t = pairOfDegrees(0), q = pairOfDegrees(refRoll);
    const double ref1[2] = { p.c, p.s }, ref2[2] = { t.c, t.s }, ref3[2] = { q.c, q.s };
    r.updateEulerNear(ref1, ref2, ref3);
    QVERIFY(r.flags & Rotation::EulerValid);
    const Pair a1 = pairOfDegrees(expectedPan), a3 = pairOfDegrees(expectedRoll);
    QVERIFY2(near(r.euler[0], a1.c, 1e-9) && near(r.euler[1], a1.s, 1e-9),
             qPrintable(describe(r.euler, 6)));
    QVERIFY2(near(r.euler[4], a3.c, 1e-9) && near(r.euler[5], a3.s, 1e-9),
             qPrintable(describe(r.euler, 6)));
    // The cosine of the tilt stays exactly 0 in gimbal lock.
    QCOMPARE(r.euler[2], 0.0);
    QVERIFY(sameMatrix(matrixOfForm(r, Rotation::EulerValid).matrix, given.matrix, 1e-9));
}

void TestRotation::eulerKeepsCosRollNonNegative()
{
    // Tilt 150 gives a negative bottom-right matrix entry; of the two Euler solutions, the one
    // kept has cos roll >= 0, even though its cos tilt is negative.
    Rotation given = fromEulerDegrees(30, 150, 20);
    given.updateMatrix();
    QVERIFY(given.matrix[8] < 0);
    Rotation r = withOnly(given, Rotation::MatrixValid);
    r.updateEuler();
    QVERIFY(r.euler[2] < 0);
    QVERIFY(r.euler[4] >= 0);
    QVERIFY(sameMatrix(matrixOfForm(r, Rotation::EulerValid).matrix, given.matrix));
}

void TestRotation::eulerNearChoice_data()
{
    QTest::addColumn<QVector<double>>("angles");
    QTest::addColumn<QVector<double>>("references");
    QTest::addColumn<QVector<double>>("expected");
    // The second solution of (30, 40, 50) is (210, 140, 230): pan + 180, 180 - tilt, roll + 180.
    const QVector<double> a{ 30, 40, 50 };
    QTest::newRow("near solution A") << a << QVector<double>{ 35, 45, 45 } << a;
    QTest::newRow("near solution B")
            << a << QVector<double>{ 200, 135, 235 } << QVector<double>{ 210, 140, 230 };
    // Summed distances from (120, 140, 140): 90 + 100 + 90 = 280 to A against 90 + 0 + 90 = 180 to
    // B, so B wins although pan and roll alone are tied.
    QTest::newRow("B only on angle 2")
            << a << QVector<double>{ 120, 140, 140 } << QVector<double>{ 210, 140, 230 };
    // From (90, 90, 90) both (0, 0, 0) and (180, 180, 180) are 270 away; the tie keeps the first
    // solution.
    QTest::newRow("tie keeps A") << QVector<double>{ 0, 0, 0 } << QVector<double>{ 90, 90, 90 }
                                 << QVector<double>{ 0, 0, 0 };
    // With pan reference 91 the costs are 271 against 269, so the second solution wins.
    QTest::newRow("off the tie goes to B")
            << QVector<double>{ 0, 0, 0 } << QVector<double>{ 91, 90, 90 }
            << QVector<double>{ 180, 180, 180 };
}

void TestRotation::eulerNearChoice()
{
    QFETCH(QVector<double>, angles);
    QFETCH(QVector<double>, references);
    QFETCH(QVector<double>, expected);
    Rotation given = fromEulerDegrees(angles[0], angles[1], angles[2]);
    given.updateMatrix();
    Rotation r = withOnly(given, Rotation::MatrixValid);
    double refs[3][2];
    for (int i = 0; i < 3; ++i) {
        const Pair p = pairOfDegrees(references[i]);
        refs[i][0] = p.c;
        refs[i][1] = p.s;
    }
    r.updateEulerNear(refs[0], refs[1], refs[2]);
    for (int i = 0; i < 3; ++i) {
        const Pair p = pairOfDegrees(expected[i]);
        QVERIFY2(near(r.euler[2 * i], p.c, 1e-12) && near(r.euler[2 * i + 1], p.s, 1e-12),
                 qPrintable(describe(r.euler, 6)));
    }
}

void TestRotation::eulerNearKeepsValidEuler()
{
    Rotation r = complete(fromEulerDegrees(30, 40, 50));
    const QString before = describe(r.euler, 6);
    const Pair b1 = pairOfDegrees(210), b2 = pairOfDegrees(140), b3 = pairOfDegrees(230);
    const double ref1[2] = { b1.c, b1.s }, ref2[2] = { b2.c, b2.s }, ref3[2] = { b3.c, b3.s };
    // updateEulerNear returns the record itself; with Euler already valid it keeps the stored
    // pairs even though the references point at the other solution.
    QCOMPARE(&r.updateEulerNear(ref1, ref2, ref3), &r);
    QCOMPARE(describe(r.euler, 6), before);
    // Once the Euler flag is cleared, the pairs are recomputed and follow the references, which
    // here are exactly the second solution.
    r.flags &= ~Rotation::EulerValid;
    r.updateEulerNear(ref1, ref2, ref3);
    QVERIFY(near(r.euler[0], b1.c) && near(r.euler[1], b1.s));
}

void TestRotation::eulerNearTakesZeroReferenceAsZeroAngle()
{
    Rotation given = fromEulerDegrees(170, 20, -160);
    given.updateMatrix();
    // (0, 0) is no unit pair; it must act just like (1, 0), the zero angle.
    const double zero[2] = { 0, 0 }, unit[2] = { 1, 0 };
    Rotation a = withOnly(given, Rotation::MatrixValid);
    Rotation b = a;
    a.updateEulerNear(zero, zero, zero);
    b.updateEulerNear(unit, unit, unit);
    QCOMPARE(describe(a.euler, 6), describe(b.euler, 6));
    QVERIFY(sameMatrix(matrixOfForm(a, Rotation::EulerValid).matrix, given.matrix));

    Rotation locked = fromEulerDegrees(30, 90, 10);
    locked.updateMatrix();
    locked = withOnly(locked, Rotation::MatrixValid);
    // In gimbal lock too, zero references must still give finite pan and roll.
    locked.updateEulerNear(zero, zero, zero);
    QVERIFY2(std::isfinite(locked.euler[0]) && std::isfinite(locked.euler[4]),
             qPrintable(describe(locked.euler, 6)));
}

// Each case's plain formula gives w < 0 before the sign is turned.
void TestRotation::quaternionKeepsWNonNegative()
{
    // Half angles near 85 degrees each.
    Rotation fromEuler = fromEulerDegrees(170, 170, 170);
    // Keeps the Euler-only record as the truth before the quaternion is added.
    Rotation truth = fromEuler;
    fromEuler.updateQuaternion();
    QVERIFY2(fromEuler.quaternion[0] >= 0, qPrintable(describe(fromEuler.quaternion, 4)));
    // The quaternion alone must still give the same rotation after its sign was turned.
    QVERIFY(sameVector(rotated(withOnly(fromEuler, Rotation::QuaternionValid)), rotated(truth)));

    // Two turns of 170 degrees about x.
    Rotation turn = fromEulerDegrees(0, 170, 0);
    turn.updateQuaternion();
    turn = withOnly(turn, Rotation::QuaternionValid);
    // Twice 170 degrees about x is 340 degrees, whose half angle 170 has a negative cosine, so the
    // product must turn its sign.
    Rotation twice = turn;
    twice.postMultiply(turn);
    const Rotation::Vector3 expected = rotated(fromEulerDegrees(0, 340, 0));
    QVERIFY2(twice.quaternion[0] >= 0, qPrintable(describe(twice.quaternion, 4)));
    QVERIFY(sameVector(rotated(twice), expected));

    const Pair p = pairOfDegrees(170);
    const double pair[2] = { p.c, p.s };
    Rotation axisTurned = turn;
    // postRotateX on a quaternion-only record gives the same 340 degree turn and leaves only the
    // quaternion valid.
    axisTurned.postRotateX(pair);
    QCOMPARE(axisTurned.flags, int(Rotation::QuaternionValid));
    QVERIFY2(axisTurned.quaternion[0] >= 0, qPrintable(describe(axisTurned.quaternion, 4)));
    QVERIFY(sameVector(rotated(axisTurned), expected));
}

void TestRotation::invertEulerOnlyGivesTransposedMatrix()
{
    // Starts with only the Euler form set, as the test name says; invert must give a matrix-only
    // record.
    Rotation r = fromEulerDegrees(25, -35, 80);
    Rotation forward = r;
    forward.updateMatrix();
    r.invert();
    QCOMPARE(r.flags, int(Rotation::MatrixValid));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            QCOMPARE(r.matrix[3 * i + j], forward.matrix[3 * j + i]);
    }
}

void TestRotation::inverseCarriesValidFormsWithoutEuler()
{
    Rotation r = complete(fromEulerDegrees(25, -35, 80));
    const Rotation::Vector3 v = r.rotate(probe);
    Rotation inv = r.inverse();
    // inverse carries over every valid form but the Euler pairs.
    QCOMPARE(inv.flags, Rotation::AllValid & ~Rotation::EulerValid);
    for (const Rotation::Form form : { Rotation::MatrixValid, Rotation::QuaternionValid,
                                       Rotation::GibbsValid, Rotation::AxisAngleValid }) {
        // Each carried form alone must send the rotated probe back to the original probe.
        const Rotation::Vector3 back = withOnly(inv, form).rotate(v.data());
        QVERIFY2(sameVector(back, { probe[0], probe[1], probe[2] }),
                 qPrintable(QString("form %1").arg(form)));
    }
    Rotation eulerOnly = fromEulerDegrees(25, -35, 80);
    inv = eulerOnly.inverse();
    QCOMPARE(inv.flags, int(Rotation::MatrixValid));
    // inverse of an Euler-only record gives a matrix-only result and leaves the source with its
    // matrix added as well.
    QCOMPARE(eulerOnly.flags, int(Rotation::MatrixValid | Rotation::EulerValid));
}

void TestRotation::productForms_data()
{
    QTest::addColumn<int>("aForms");
    QTest::addColumn<int>("bForms");
    QTest::addColumn<int>("resultFlags");
    QTest::addColumn<int>("aFlagsAfter");
    using R = Rotation;
    // aFlagsAfter is the first factor's flags after product; the last row shows product adding a
    // quaternion to an Euler-only first factor.
    QTest::newRow("quaternions") << int(R::QuaternionValid) << int(R::QuaternionValid)
                                 << int(R::QuaternionValid) << int(R::QuaternionValid);
    QTest::newRow("matrices") << int(R::MatrixValid) << int(R::MatrixValid) << int(R::MatrixValid)
                              << int(R::MatrixValid);
    QTest::newRow("both forms on each: quaternions win")
            << int(R::MatrixValid | R::QuaternionValid) << int(R::MatrixValid | R::QuaternionValid)
            << int(R::QuaternionValid) << int(R::MatrixValid | R::QuaternionValid);
    QTest::newRow("matrix with quaternion")
            << int(R::MatrixValid) << int(R::QuaternionValid) << int(R::QuaternionValid)
            << int(R::MatrixValid | R::QuaternionValid);
    // Euler times matrix gives a quaternion-only result, not a matrix.
    QTest::newRow("Euler with matrix")
            << int(R::EulerValid) << int(R::MatrixValid) << int(R::QuaternionValid)
            << int(R::EulerValid | R::QuaternionValid);
}

void TestRotation::productForms()
{
    QFETCH(int, aForms);
    QFETCH(int, bForms);
    QFETCH(int, resultFlags);
    QFETCH(int, aFlagsAfter);
    Rotation aFull = complete(fromEulerDegrees(40, 10, -20));
    Rotation bFull = complete(fromEulerDegrees(-70, 55, 5));
    Rotation a = withOnly(aFull, aForms);
    Rotation b = withOnly(bFull, bForms);
    const Rotation ab = Rotation::product(a, b);
    QCOMPARE(ab.flags, resultFlags);
    // product may add forms to its first argument, so its flags are checked too.
    QCOMPARE(a.flags, aFlagsAfter);
    // product(a, b) applies b first and then a.
    const Rotation::Vector3 inner = bFull.rotate(probe);
    const Rotation::Vector3 expected = aFull.rotate(inner.data());
    QVERIFY(sameVector(rotated(ab), expected));

    // a.postMultiply(b) and b.preMultiply(a) must both give the same a(b(v)).
    Rotation post = withOnly(aFull, aForms);
    post.postMultiply(b);
    QVERIFY(sameVector(rotated(post), expected));
    Rotation pre = withOnly(bFull, bForms);
    Rotation left = withOnly(aFull, aForms);
    pre.preMultiply(left);
    QVERIFY(sameVector(rotated(pre), expected));
}

void TestRotation::axisRotationForms_data()
{
    QTest::addColumn<int>("forms");
    QTest::addColumn<int>("resultFlags");
    using R = Rotation;
    // Rows show which single form survives: quaternion over matrix, matrix over Gibbs, and a
    // quaternion made from Euler pairs.
    QTest::newRow("quaternion") << int(R::QuaternionValid | R::MatrixValid)
                                << int(R::QuaternionValid);
    QTest::newRow("matrix") << int(R::MatrixValid | R::GibbsValid) << int(R::MatrixValid);
    QTest::newRow("Euler only") << int(R::EulerValid) << int(R::QuaternionValid);
}

void TestRotation::axisRotationForms()
{
    QFETCH(int, forms);
    QFETCH(int, resultFlags);
    const Rotation full = complete(fromEulerDegrees(15, -25, 65));
    const Pair p = pairOfDegrees(33);
    const double pair[2] = { p.c, p.s };
    using Method = void (Rotation::*)(const double *);
    // Post methods come first, then pre methods, each in X, Y, Z order, so m % 3 is the axis and m
    // < 3 means post.
    const Method methods[6]
            = { &Rotation::postRotateX, &Rotation::postRotateY, &Rotation::postRotateZ,
                &Rotation::preRotateX,  &Rotation::preRotateY,  &Rotation::preRotateZ };
    for (int m = 0; m < 6; ++m) {
        Rotation r = withOnly(full, forms);
        (r.*methods[m])(pair);
        QCOMPARE(r.flags, resultFlags);
        // The same turn as a product with the axis rotation in Euler form.
        const int axis = m % 3;
        // fromEulerDegrees takes pan about z, tilt about x and roll about y, so the X turn goes in
        // the tilt slot, Y in the roll slot and Z in the pan slot.
        Rotation turn
                = fromEulerDegrees(axis == 2 ? 33 : 0, axis == 0 ? 33 : 0, axis == 1 ? 33 : 0);
        // A fresh copy, since product may add forms to its arguments.
        Rotation base = full;
        // Post-rotation applies the axis turn first (base * turn); pre-rotation applies it last
        // (turn * base).
        const Rotation expected
                = m < 3 ? Rotation::product(base, turn) : Rotation::product(turn, base);
        QVERIFY2(sameVector(rotated(r), rotated(expected)),
                 qPrintable(QString("method %1").arg(m)));
    }
}

void TestRotation::axisRotationExamples()
{
    Rotation r;
    const double quarter[2] = { 0, 1 };
    // A quarter turn about z on the identity sends x to y.
    r.postRotateZ(quarter);
    const double x[3] = { 1, 0, 0 };
    QVERIFY(sameVector(r.rotate(x), { 0, 1, 0 }));

    Rotation s;
    const double half[2] = { -1, 0 };
    // A half turn about x pre-applied to the identity must give the quaternion (0, 1, 0, 0), with
    // the +x sign, and only the quaternion flag.
    s.preRotateX(half);
    QCOMPARE(s.flags, int(Rotation::QuaternionValid));
    QVERIFY(near(s.quaternion[0], 0) && near(s.quaternion[1], 1) && near(s.quaternion[2], 0)
            && near(s.quaternion[3], 0));
}

void TestRotation::assignmentCopiesValidFormsOnly()
{
    Rotation source = complete(fromEulerDegrees(10, 20, 30));
    // Only the matrix is flagged while the other fields still hold a full rotation.
    source.flags = Rotation::MatrixValid;
    Rotation target = complete(fromEulerDegrees(-40, 50, 60));
    const Rotation old = target;
    // Assignment returns the target itself and copies the flags and the valid forms only.
    Rotation &returned = (target = source);
    QCOMPARE(&returned, &target);
    QCOMPARE(target.flags, int(Rotation::MatrixValid));
    QVERIFY(sameMatrix(target.matrix, source.matrix, 0));
    // The invalid forms keep the target's old contents, checked digit by digit.
    QCOMPARE(describe(target.quaternion, 4), describe(old.quaternion, 4));
    QCOMPARE(describe(target.gibbs, 3), describe(old.gibbs, 3));
    QCOMPARE(describe(target.axis, 3), describe(old.axis, 3));
    QCOMPARE(describe(target.euler, 6), describe(old.euler, 6));
}

void TestRotation::copyConstructionCopiesValidForms()
{
    Rotation source = complete(fromEulerDegrees(10, 20, 30));
    source.flags = Rotation::MatrixValid | Rotation::EulerValid;
    // Copy construction carries the flags and each flagged form.
    const Rotation copy(source);
    QCOMPARE(copy.flags, source.flags);
    QVERIFY(sameMatrix(copy.matrix, source.matrix, 0));
    QCOMPARE(describe(copy.euler, 6), describe(source.euler, 6));
}

ORV_TEST_MAIN(TestRotation)
#include "tst_rotation.moc"
