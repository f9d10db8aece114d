/*
 * RecordEngine, a test engine whose valves are described by ValveSpec entries and built in the
 * constructor. createCells gives each cell a payload array of the spec's kind and capacity, and
 * destroyCell frees it with the matching type. On an inlet, cellReceived copies every queued cell
 * into a ReceivedCell, then returns the cell or keeps it in held. On an outlet it only counts the
 * cell as returned. The received copies and the returned count are shared with the test's thread
 * under one mutex. specOf finds a valve's spec by its object name.
 */
#include "RecordFixture.h"

#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Valve.h"

#include <cstring>

namespace Media {

namespace {

// Copies at most capacity records and never a negative count: size 20 with capacity 16 copies 16,
// and size -1 copies none, so a bad size cannot read past the array.
template<class T>
QVector<T> copyRecords(const Cell *cell)
{
    const int count = qBound(0, cell->size, cell->capacity);
    const T *records = static_cast<const T *>(cell->data);
    return QVector<T>(records, records + count);
}

} // namespace

RecordEngine::RecordEngine(const QString &name, ResourcePtr factory, const QList<ValveSpec> &valves)
    : Engine(name, factory)
    , specs(valves)
{
    for (const ValveSpec &spec : valves) {
        // The valve pointer is not kept here; a valve finds its kind and capacity again later only
        // through its name, in specOf.
        Valve *valve = spec.isOutlet ? static_cast<Valve *>(new Outlet(spec.name))
                                     : static_cast<Valve *>(new Inlet(spec.name));
        if (!spec.type.isEmpty())
            valve->properties.insert(QStringLiteral("type"), spec.type);
    }
    announce();
}

bool RecordEngine::send(const QString &name, const std::function<void(Cell *)> &fill)
{
    const Ptr<Valve> valve = outlet(name);
    ResourcePtr handle;
    // A null handle means the outlet has no free cell, so fill is never called and nothing is
    // sent.
    valve->cells.popFront(handle);
    if (handle.isNull())
        return false;
    // fill writes the payload and header before send hands the cell on, so the receiver sees the
    // finished cell.
    fill(Valve::cellOf(handle));
    valve->send(handle);
    return true;
}

int RecordEngine::freeCells(const QString &name) const
{
    return findValve(name, true, true, false)->cells.count();
}

QList<ReceivedCell> RecordEngine::received() const
{
    // Returns a copy taken under the lock, so the caller can read it while cellReceived keeps
    // appending.
    std::lock_guard<std::mutex> lock(mutex);
    return cells;
}

int RecordEngine::receivedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return cells.size();
}

int RecordEngine::returnedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return returned;
}

// Linear search by object name: with duplicate names the first spec wins, and an unknown name
// aborts through qFatal.
const ValveSpec &RecordEngine::specOf(const Valve *valve) const
{
    for (const ValveSpec &spec : specs) {
        if (spec.name == valve->objectName())
            return spec;
    }
    qFatal("RecordEngine: no valve \"%s\"", qPrintable(valve->objectName()));
}

void RecordEngine::createCells(Valve *valve, int count)
{
    const ValveSpec &spec = specOf(valve);
    for (int i = 0; i < count; ++i) {
        void *data = nullptr;
        // destroyCell deletes each payload with the same element type chosen here. Mismatched
        // kinds would call delete[] on the wrong type.
        switch (spec.kind) {
        case RecordKind::Model:
            data = new JointModel[spec.capacity];
            break;
        case RecordKind::Pose:
            data = new JointPose[spec.capacity];
            break;
        case RecordKind::Camera:
            data = new CameraParameters[spec.capacity];
            break;
        case RecordKind::Bytes:
            // The trailing () zero-fills the byte payload; the record arrays get their default
            // state instead.
            data = new char[spec.capacity]();
            break;
        case RecordKind::Items:
            data = new QVariant[spec.capacity];
            break;
        }
        new Cell(valve, data, spec.capacity);
    }
}

void RecordEngine::cellReceived(Valve *valve)
{
    // A cell reaching an outlet has come back from its receiver, so it is only counted.
    if (valve->isOutlet()) {
        std::lock_guard<std::mutex> lock(mutex);
        ++returned;
        return;
    }
    const RecordKind kind = specOf(valve).kind;
    // Drains every queued cell in one call, because several can arrive before the engine gets to
    // run.
    while (valve->cells.count() > 0) {
        ResourcePtr handle;
        valve->cells.popFront(handle);
        const Cell *cell = Valve::cellOf(handle);
        ReceivedCell copy;
        copy.valve = valve->objectName();
        copy.timestamp = cell->timestamp;
        copy.sequence = cell->sequence;
        copy.tag = cell->tag;
        copy.size = cell->size;
        copy.properties = cell->properties;
        // A cell without a payload still yields a copy with its header fields and empty record
        // lists.
        if (cell->data) {
            switch (kind) {
            case RecordKind::Model:
                copy.models = copyRecords<JointModel>(cell);
                break;
            case RecordKind::Pose:
                copy.poses = copyRecords<JointPose>(cell);
                break;
            case RecordKind::Camera:
                copy.cameras = copyRecords<CameraParameters>(cell);
                break;
            case RecordKind::Bytes:
                copy.bytes = QByteArray(static_cast<const char *>(cell->data),
                                        qBound(0, cell->size, cell->capacity));
                break;
            case RecordKind::Items: {
                const auto *items = static_cast<const QVariant *>(cell->data);
                for (int i = 0; i < qBound(0, cell->size, cell->capacity); ++i)
                    copy.items.append(items[i]);
                break;
            }
            }
        }
        {
            // The lock covers only the append, so returning or holding the handle happens outside
            // it.
            std::lock_guard<std::mutex> lock(mutex);
            cells.append(copy);
        }
        // With returnCells false the handle goes into held, so the sender gets no free cell back
        // until the test releases it.
        if (returnCells)
            valve->send(handle);
        else
            held.append(handle);
    }
}

void RecordEngine::destroyCell(Valve *valve, Cell *cell)
{
    switch (specOf(valve).kind) {
    case RecordKind::Model:
        delete[] static_cast<JointModel *>(cell->data);
        break;
    case RecordKind::Pose:
        delete[] static_cast<JointPose *>(cell->data);
        break;
    case RecordKind::Camera:
        delete[] static_cast<CameraParameters *>(cell->data);
        break;
    case RecordKind::Bytes:
        delete[] static_cast<char *>(cell->data);
        break;
    case RecordKind::Items:
        delete[] static_cast<QVariant *>(cell->data);
        break;
    }
    // Clearing data and capacity leaves a cell that no later read or copy can reach through the
    // freed array.
    cell->data = nullptr;
    cell->capacity = 0;
}

} // namespace Media
