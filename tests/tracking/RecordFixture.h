#pragma once

#include "CameraParameters.h"
#include "Engine.h"
#include "JointModel.h"
#include "JointPose.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <mutex>

namespace Media {

class Cell;

// What a valve of a RecordEngine carries (Items: an array of QVariant).
enum class RecordKind { Model, Pose, Camera, Bytes, Items };

struct ValveSpec
{
    QString name;
    bool isOutlet;
    RecordKind kind;
    int capacity; // records or bytes per cell
    QString type; // the valve's "type" property; empty for none
};

// A copy of one cell that reached an inlet, readable from the test's thread.
struct ReceivedCell
{
    QString valve;
    qint64 timestamp = 0;
    int sequence = 0;
    double tag = 0;
    int size = 0;
    QVariantMap properties;
    QVector<JointModel> models; // the first `size` records of the cell's kind
    QVector<JointPose> poses;
    QVector<CameraParameters> cameras;
    QByteArray bytes;
    QVariantList items;
};

// A source and sink of record and byte cells for tracking tests. Outlets make
// their cells' payloads (records in their default state, zeroed bytes) and
// free them; inlets copy each cell they receive and send it straight back
// unless told to hold it. Lives in its factory's thread.
class RecordEngine : public Engine
{
    Q_OBJECT
public:
    RecordEngine(const QString &name, ResourcePtr factory, const QList<ValveSpec> &valves);

    // Engine thread: takes a free cell of `outlet`, lets `fill` write its
    // payload, size and header, and sends it. False when no cell is free.
    bool send(const QString &outlet, const std::function<void(Cell *)> &fill);
    // Engine thread: free cells waiting on `outlet`.
    int freeCells(const QString &outlet) const;

    // Any thread.
    QList<ReceivedCell> received() const;
    int receivedCount() const;
    int returnedCount() const; // cells that came back to an outlet

    bool returnCells = true; // engine thread only
    QList<ResourcePtr> held; // inlet cells kept while returnCells is false

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    void destroyCell(Valve *valve, Cell *cell) override;

private:
    const ValveSpec &specOf(const Valve *valve) const;

    QList<ValveSpec> specs;
    mutable std::mutex mutex;
    QList<ReceivedCell> cells; // guarded by mutex
    int returned = 0; // guarded by mutex
};

} // namespace Media

MEDIA_DECLARE_PTR(RecordEngine)
