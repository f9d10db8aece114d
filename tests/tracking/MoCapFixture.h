#pragma once

#include "FlowFixture.h"
#include "MoCapFileReaderEngine.h"
#include "MoCapFileWriterEngine.h"
#include "RecordFixture.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// A motion-capture reader in a worker factory, playing into a record sink in
// the main factory. The reader is switched on with its timer stopped: the test
// calls its ticks. Lives in the test's thread.
class MoCapReaderFixture
{
public:
    MoCapReaderFixture(Flow::GraphFixture *graph, const QString &directory, int cellsPerOutlet = 8);

    // One tick in the reader's thread; returns the cells it sent once all
    // arrived at the sink and came back (a test failure otherwise).
    QList<Media::ReceivedCell> tick();
    // The poses of `ticks` ticks, each tick's cells in order.
    QList<QList<Media::ReceivedCell>> ticks(int count);
    int status();
    QString statusText();
    int timerInterval();
    // Switches the reader in its thread, its timer stopped as at the start.
    void switchOnOff(bool on);
    // Requests a knob's value as a widget would, in the reader's thread.
    void request(const QString &knob, const QVariant &value);
    // In the reader's thread, as its factory loads it.
    bool loadConfig(const QVariant &value);
    QVariant knob(const QString &name);
    QStringList listed(); // the items of `file`
    void run(const std::function<void()> &code);

    Media::Ptr<Media::Factory> worker;
    Media::Ptr<Media::MoCapFileReaderEngine> reader;
    Media::Ptr<Media::RecordEngine> sink;

private:
    int freeCells();
    int freeHere() const; // in the reader's thread

    const int cells;
};

// A motion-capture writer in the main factory, fed by a record source in a
// worker factory. Lives in the test's thread, as the writer does.
class MoCapWriterFixture
{
public:
    explicit MoCapWriterFixture(Flow::GraphFixture *graph, int poseCapacity = 64);

    // Each sends one cell and returns once it came back from the writer;
    // false (and a test failure while reportFailures is set) otherwise.
    bool sendModel(const QVector<JointModel> &joints);
    bool sendPoses(int sequence, const QVector<JointPose> &poses);
    // Requests a knob's value as a widget would.
    void request(const QString &knob, const QVariant &value);
    QVariant knob(const QString &name) const;

    Media::Ptr<Media::Factory> worker;
    Media::Ptr<Media::RecordEngine> source;
    Media::Ptr<Media::MoCapFileWriterEngine> writer;
    bool reportFailures = true; // off outside a Qt Test run

private:
    bool send(const QString &outlet, const std::function<void(Media::Cell *)> &fill);

    int sent = 0;
};

// A fresh temporary folder for each test function and data row that asks.
class TestFolders
{
public:
    QTemporaryDir &current();

private:
    std::unique_ptr<QTemporaryDir> folder;
    QByteArray owner; // the test function and data tag it was made for
};
