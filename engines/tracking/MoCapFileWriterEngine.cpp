#include "MoCapFileWriterEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "JointCells.h"
#include "JointPose.h"
#include "MoCapTextReader.h"
#include "StringKnob.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <charconv>
#include <cmath>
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

void appendInt(QByteArray &out, std::int32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, int(result.ptr - text));
}

// Six significant digits, as "%g" writes them, whatever the locale.
void appendReal(QByteArray &out, double value)
{
    char text[32];
    const auto result
            = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, int(result.ptr - text));
}

bool isCode(uint c)
{
    return c == '=' || c == '@' || c == ':';
}

// A name as one token that the reader takes back: white space and control
// characters become '_', so does a leading record code; whole characters up
// to the reader's token length; '_' for an empty name.
QByteArray nameToken(const QByteArray &name)
{
    QByteArray token;
    for (const uint c : QString::fromUtf8(name).toUcs4()) {
        const bool replace = QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control
                             || (token.isEmpty() && isCode(c));
        const QByteArray bytes = replace ? QByteArray("_") : QString::fromUcs4(&c, 1).toUtf8();
        if (token.size() + bytes.size() > MoCapTextReader::maxTokenLength)
            break;
        token += bytes;
    }
    return token.isEmpty() ? QByteArray("_") : token;
}

// Joint definitions the reader refuses are left out.
bool isWritable(const JointModel &joint)
{
    return joint.id >= 0 && joint.id < JointModel::cellCapacity
           && joint.parent >= JointModel::rootParent && joint.parent < JointModel::cellCapacity;
}

void appendHeader(QByteArray &out, std::int32_t frame, std::int32_t skeleton)
{
    out += "@ ";
    appendInt(out, frame);
    out += ' ';
    appendInt(out, skeleton);
    out += '\n';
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
    fileJoints = 0;
    for (int i = 0; i < keptCount; ++i) {
        const JointModel &joint = kept[i];
        if (!isWritable(joint))
            continue;
        lines += "= ";
        appendInt(lines, joint.id);
        lines += ' ';
        appendInt(lines, joint.parent);
        lines += ' ';
        lines += nameToken(joint.name);
        lines += '\n';
        fileJoints |= std::uint64_t(1) << joint.id;
    }
    keptWritten = true;
}

// A header opens every cell, and another one each time the skeleton changes
// or a block is full: the reader takes at most 64 poses after a header.
void MoCapFileWriterEngine::writePoses(const Cell *cell)
{
    const int count = cell->data ? qBound(0, cell->size, cell->capacity) : 0;
    const auto *poses = static_cast<const JointPose *>(cell->data);
    int written = 0;
    int inBlock = 0;
    std::int32_t skeleton = JointPose::noCluster;
    for (int i = 0; i < count; ++i) {
        const JointPose &pose = poses[i];
        const double values[] = { pose.pos[0], pose.pos[1], pose.pos[2], pose.rot[0],
                                  pose.rot[1], pose.rot[2], pose.length };
        const bool finite = std::all_of(std::begin(values), std::end(values),
                                        [](double v) { return std::isfinite(v); });
        if (!finite || pose.id < 0 || pose.id >= JointModel::cellCapacity
            || !(fileJoints >> pose.id & 1))
            continue; // the reader would refuse it
        if (written == 0 || pose.cluster != skeleton || inBlock == JointPose::cellCapacity) {
            appendHeader(lines, cell->sequence, pose.cluster);
            skeleton = pose.cluster;
            inBlock = 0;
        }
        lines += ": ";
        appendInt(lines, pose.id);
        for (const double value : values) {
            lines += ' ';
            appendReal(lines, value);
        }
        lines += '\n';
        ++written;
        ++inBlock;
    }
    if (written == 0)
        appendHeader(lines, cell->sequence, 0); // an empty frame keeps its place
}

} // namespace Media
