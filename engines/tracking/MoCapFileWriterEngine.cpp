#include "MoCapFileWriterEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "JointCells.h"
#include "JointPose.h"
#include "MoCapTextWriter.h"
#include "StringKnob.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>
#include <limits>

MEDIA_REGISTER_PTR(MoCapFileWriterEngine)

namespace Media {

namespace {

// Earlier recordings passed over when looking for a free number: bounds the
// search in a folder full of them.
constexpr int maxSkippedNumbers = 100000;

Valve *makeInlet(const QString &name, const QString &type)
{
    Valve *valve = new Inlet(name);
    valve->properties.insert(QStringLiteral("type"), type);
    return valve;
}

// Anything under the name, a link to nowhere included: never replaced.
bool isTaken(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

} // namespace

MoCapFileWriterEngine::MoCapFileWriterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , modelIn(makeInlet(QStringLiteral("model"), QStringLiteral("JointModel")))
    , poseIn(makeInlet(QStringLiteral("pose"), QStringLiteral("JointPose")))
{
    fileBase = new StringKnob(QStringLiteral("fileBase"), QStringLiteral("record-"));
    fileNumber = new IntKnob(QStringLiteral("fileNumber"), 1);
    fileNumber->setMinValue(1);
    record = new BoolKnob(QStringLiteral("record"), false);
    record->setPersistent(false);
    connect(record.data(), &BoolKnob::valueChanged, this, &MoCapFileWriterEngine::onRecord);
    announce();
}

MoCapFileWriterEngine::~MoCapFileWriterEngine() = default;

bool MoCapFileWriterEngine::switching(bool on)
{
    if (!on && record->value())
        record->setValue(false); // runs onRecord(false)
    return true;
}

void MoCapFileWriterEngine::removing()
{
    closeFile();
}

void MoCapFileWriterEngine::onRecord(bool on)
{
    closeFile();
    if (on) {
        openNextFile();
        return;
    }
    const int number = fileNumber->value();
    fileNumber->setValue(number < std::numeric_limits<int>::max() ? number + 1 : number);
}

void MoCapFileWriterEngine::createCells(Valve *valve, int count)
{
    JointCells::create(valve, count);
}

void MoCapFileWriterEngine::cellReceived(Valve *valve)
{
    const bool models = valve == modelIn.data();
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        const Cell *cell = Valve::cellOf(handle);
        if (models) {
            keepModel(cell);
        } else if (file) {
            if (!keptWritten && keptCount > 0)
                writeModel();
            // Poses wait for a model: the reader checks each against it.
            if (fileJoints != 0)
                writePoses(cell);
        }
        valve->send(handle); // back to the sender at once
    }
    if (file && !lines.isEmpty())
        writeOut();
}

QString MoCapFileWriterEngine::fileName(int number) const
{
    return fileBase->value() + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))
           + QStringLiteral(".mc");
}

void MoCapFileWriterEngine::openNextFile()
{
    int number = fileNumber->value();
    for (int skipped = 0;; ++skipped) {
        const QString name = fileName(number);
        std::unique_ptr<QFile> opened(new QFile(name));
        // NewOnly: the open itself refuses a name that exists, so a file made
        // since the last look is never replaced. Unbuffered: each batch is
        // one write, whose failure is seen with what it left behind.
        if (opened->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered
                         | QIODevice::Text)) {
            file = std::move(opened);
            break;
        }
        if (!isTaken(name) || number == std::numeric_limits<int>::max()
            || skipped == maxSkippedNumbers) {
            setEngineStatus(EngineError, QStringLiteral("Failed to write to file ") + name);
            return;
        }
        ++number;
    }
    fileNumber->setValue(number);
    keptWritten = false;
    fileJoints = 0;
    endAlarm();
}

void MoCapFileWriterEngine::closeFile()
{
    lines.clear();
    file.reset(); // unbuffered: everything is written already
}

void MoCapFileWriterEngine::writeOut()
{
    const qint64 start = file->pos();
    qint64 done = 0;
    // A short write is followed by another, whose failure carries the
    // system's error text.
    while (done < lines.size()) {
        const qint64 written = file->write(lines.constData() + done, lines.size() - done);
        if (written <= 0)
            break;
        done += written;
    }
    const bool complete = done == lines.size();
    // Whole lines only: the reader stops at a record cut short.
    const int whole = done > 0 ? lines.lastIndexOf('\n', int(done) - 1) + 1 : 0;
    lines.clear();
    if (complete)
        return;
    const QString name = file->fileName();
    const QString error = file->errorString();
    file->resize(start + whole);
    file.reset();
    setWriteError(name, error);
    record->setValue(false); // advances the number
}

void MoCapFileWriterEngine::setWriteError(const QString &name, const QString &error)
{
    setEngineStatus(EngineError, QStringLiteral("Failed to write to file ") + name
                                         + QStringLiteral(": ") + error);
}

void MoCapFileWriterEngine::keepModel(const Cell *cell)
{
    const int count = cell->data ? qBound(0, cell->size, cell->capacity) : 0;
    if (count == 0)
        return;
    keptCount = qMin(count, JointModel::cellCapacity);
    const auto *joints = static_cast<const JointModel *>(cell->data);
    std::copy(joints, joints + keptCount, kept);
    keptWritten = false;
}

void MoCapFileWriterEngine::writeModel()
{
    fileJoints = MoCapTextWriter::appendModel(lines, kept, keptCount);
    keptWritten = true;
}

void MoCapFileWriterEngine::writePoses(const Cell *cell)
{
    const int count = cell->data ? qBound(0, cell->size, cell->capacity) : 0;
    MoCapTextWriter::appendPoses(lines, static_cast<const JointPose *>(cell->data), count,
                                 cell->sequence, fileJoints);
}

} // namespace Media
