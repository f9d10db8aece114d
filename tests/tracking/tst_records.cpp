/*
 * Checks the plain record types without an event loop: the default contents of JointModel,
 * JointPose and CameraParameters, the projection frame and image quantities that CameraParameters
 * derives, and the text-to-address parsing done by parseHostAddress. Each slot builds its values
 * locally, so no slot depends on another. The data-driven slots list their cases in the matching
 * _data function, and QFETCH reads one row per run.
 */
#include "CameraParameters.h"
#include "HostAddress.h"
#include "JointModel.h"
#include "JointPose.h"
#include "RecordBuilders.h"

#include <QtTest>

#include <memory>

class tst_Records : public QObject
{
    Q_OBJECT
private slots:
    void freshCellsHoldEmptyRecords();
    void freshCameraIsZeroWithIdentityRotations();
    void projectionFrameLooksAlongMinusZ_data();
    void projectionFrameLooksAlongMinusZ();
    void divisionModelFromTheThresholdOn();
    void imageQuantitiesFollowTheSizes();
    void hostAddresses_data();
    void hostAddresses();
};

void tst_Records::freshCellsHoldEmptyRecords()
{
    // Whole cells' worth of records, default-constructed the same way a fresh cell's storage would
    // be, so every slot gets checked.
    std::unique_ptr<JointModel[]> models(new JointModel[JointModel::cellCapacity]);
    std::unique_ptr<JointPose[]> poses(new JointPose[JointPose::cellCapacity]);
    for (int i = 0; i < JointModel::cellCapacity; ++i) {
        QCOMPARE(models[i].id, -2);
        QCOMPARE(models[i].flag, 0);
        QVERIFY(models[i].name.isEmpty());
        QCOMPARE(models[i].parent, -2);
        QVERIFY(models[i].values.isEmpty());
        QCOMPARE(poses[i].cluster, -1);
        QCOMPARE(poses[i].id, -2);
        QCOMPARE(poses[i].flag, 0);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(poses[i].pos[k], 0.0);
            QCOMPARE(poses[i].rot[k], 0.0);
        }
        QCOMPARE(poses[i].length, 0.0);
    }
}

void tst_Records::freshCameraIsZeroWithIdentityRotations()
{
    CameraParameters camera;
    QCOMPARE(camera.valid, 0);
    for (double v : { camera.hFoV,
                      camera.vFoV,
                      camera.focalLength,
                      camera.viewAxisOffset,
                      camera.chipWidth,
                      camera.chipHeight,
                      camera.shiftX,
                      camera.shiftY,
                      camera.k1,
                      camera.k2,
                      camera.k3,
                      camera.zoom,
                      camera.focus,
                      camera.imageWidth,
                      camera.imageHeight,
                      camera.pan,
                      camera.tilt,
                      camera.roll,
                      camera.principalPointX,
                      camera.principalPointY,
                      camera.mmPerPixelX,
                      camera.mmPerPixelY,
                      camera.pixelsPerMmX,
                      camera.pixelsPerMmY })
        QCOMPARE(v, 0.0);
    // position, positionCopy and projectionTranslation are three-component vectors that start at
    // zero.
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(camera.position[k], 0.0);
        QCOMPARE(camera.positionCopy[k], 0.0);
        QCOMPARE(camera.projectionTranslation[k], 0.0);
    }
    // Both rotations start as the 3x3 identity, stored row by row, so i % 4 == 0 selects indices
    // 0, 4 and 8 on the diagonal. They also start with every representation flagged valid and a
    // quaternion whose first component is 1.
    for (const Rotation *r : { &camera.orientation, &camera.projectionRotation }) {
        QCOMPARE(r->flags, int(Rotation::AllValid));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(r->matrix[i], i % 4 == 0 ? 1.0 : 0.0);
        QCOMPARE(r->quaternion[0], 1.0);
    }
}

void tst_Records::projectionFrameLooksAlongMinusZ_data()
{
    QTest::addColumn<QVector<double>>("camera"); // x, y, z, pan, tilt, roll
    QTest::addColumn<QVector<double>>("point");
    QTest::addColumn<QVector<double>>("expected");
    // An unrotated camera at the origin looks along studio +y, so a point 5 ahead maps to z = -5
    // in the projection frame, and studio z becomes frame y.
    QTest::newRow("ahead") << QVector<double>{ 0, 0, 0, 0, 0, 0 } << QVector<double>{ 0, 5, 0 }
                           << QVector<double>{ 0, 0, -5 };
    QTest::newRow("ahead and up") << QVector<double>{ 0, 0, 0, 0, 0, 0 }
                                  << QVector<double>{ 0, 5, 1 } << QVector<double>{ 0, 1, -5 };
    // The camera at (1, 2, 3) sees (1, 7, 3) 5 units straight ahead, so the translation cancels
    // the camera position.
    QTest::newRow("moved camera") << QVector<double>{ 1, 2, 3, 0, 0, 0 }
                                  << QVector<double>{ 1, 7, 3 } << QVector<double>{ 0, 0, -5 };
    // Panned 90 degrees left the camera looks along studio -x.
    QTest::newRow("panned") << QVector<double>{ 0, 0, 0, 90, 0, 0 } << QVector<double>{ -5, 0, 0 }
                            << QVector<double>{ 0, 0, -5 };
    // Tilted 90 degrees up it looks along studio +z.
    QTest::newRow("tilted") << QVector<double>{ 0, 0, 0, 0, 90, 0 } << QVector<double>{ 0, 0, 5 }
                            << QVector<double>{ 0, 0, -5 };
}

void tst_Records::projectionFrameLooksAlongMinusZ()
{
    QFETCH(QVector<double>, camera);
    QFETCH(QVector<double>, point);
    QFETCH(QVector<double>, expected);
    // cameraAt takes x, y, z, pan, tilt and roll in the column order used above; updateProjection
    // must run before projectionRotation and projectionTranslation are read.
    CameraParameters c = cameraAt(camera[0], camera[1], camera[2], camera[3], camera[4], camera[5]);
    c.updateProjection();
    // A studio point p maps to projectionRotation * p + projectionTranslation, with each component
    // compared to a tolerance of 1e-12.
    const Rotation::Vector3 r = c.projectionRotation.rotate(point.constData());
    for (int k = 0; k < 3; ++k)
        QVERIFY2(qAbs(r[k] + c.projectionTranslation[k] - expected[k]) < 1e-12,
                 qPrintable(QString::number(k)));
    // After updateProjection, positionCopy holds the camera's x.
    QCOMPARE(c.positionCopy[0], camera[0]);
}

void tst_Records::divisionModelFromTheThresholdOn()
{
    CameraParameters c;
    // The division model starts exactly at k2 = 1000000, so 999999.99 is still below it.
    c.k2 = 999999.99;
    QVERIFY(!c.hasDivisionModel());
    c.k2 = 1000000;
    QVERIFY(c.hasDivisionModel());
}

void tst_Records::imageQuantitiesFollowTheSizes()
{
    CameraParameters c;
    c.imageWidth = 1920;
    c.imageHeight = 1080;
    c.chipWidth = 9.6;
    c.chipHeight = 5.4;
    c.updateImageQuantities();
    // The principal point is the centre of the pixel grid, (size - 1) / 2: (1920 - 1) / 2 = 959.5
    // and (1080 - 1) / 2 = 539.5.
    QCOMPARE(c.principalPointX, 959.5);
    QCOMPARE(c.principalPointY, 539.5);
    // mm per pixel is chip size / image size (9.6 / 1920 = 0.005), and pixels per mm is its
    // inverse (1080 / 5.4 = 200).
    QCOMPARE(c.mmPerPixelX, 9.6 / 1920);
    QCOMPARE(c.pixelsPerMmY, 1080 / 5.4);
}

void tst_Records::hostAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1";
    // A leading zero does not make a group octal: "010" reads as 10.
    QTest::newRow("zero-padded is decimal") << "127.0.0.010"
                                            << "127.0.0.10";
    QTest::newRow("all zeros") << "000.000.000.000"
                               << "0.0.0.0";
    QTest::newRow("broadcast") << "255.255.255.255"
                               << "255.255.255.255";
    // A group is refused above 255, past three digits, when empty, with a sign, or with
    // surrounding blanks. A single 32-bit number and a host name are refused as well.
    QTest::newRow("group too large") << "127.0.0.256"
                                     << "";
    QTest::newRow("four digits") << "127.0.0.0001"
                                 << "";
    QTest::newRow("three groups") << "127.0.1"
                                  << "";
    QTest::newRow("empty group") << "127..0.1"
                                 << "";
    QTest::newRow("sign") << "127.0.0.+1"
                          << "";
    QTest::newRow("blank") << " 127.0.0.1"
                           << "";
    QTest::newRow("single number") << "2130706433"
                                   << "";
    QTest::newRow("name") << "localhost"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "::1";
    // IPv6 text is accepted and printed in its compressed form.
    QTest::newRow("ipv6 full") << "fe80:0:0:0:0:0:0:1"
                               << "fe80::1";
    QTest::newRow("ipv6 broken") << "fe80:::1:"
                                 << "";
}

void tst_Records::hostAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The address is preset so the test can see that a refused parse leaves it unchanged.
    QHostAddress address(QStringLiteral("10.9.8.7"));
    const bool ok = parseHostAddress(text, &address);
    QCOMPARE(ok, !expected.isEmpty());
    // On success the address prints as the expected text; on refusal it still prints the preset
    // 10.9.8.7.
    QCOMPARE(address.toString(), ok ? expected : QStringLiteral("10.9.8.7"));
}

QTEST_APPLESS_MAIN(tst_Records)
#include "tst_records.moc"
