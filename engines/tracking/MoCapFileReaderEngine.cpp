#include "MoCapFileReaderEngine.h"

#include "AbstractTimer.h"
#include "ActionKnob.h"
#include "BoolKnob.h"
#include "Cell.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "JointCells.h"
#include "Outlet.h"
#include "RegularFileOpener.h"
#include "StringKnob.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>

MEDIA_REGISTER_PTR(MoCapFileReaderEngine)

namespace Media {

namespace {

constexpr double defaultFrequency = 5;
// Requests beyond the knob's own range of 1 to 60 are refused here.
constexpr double minFrequency = 1;
constexpr double maxFrequency = 1000;

int intervalFor(double f)
{
    return qRound(1000.0 / f);
}

// The text configured under `key`; empty when absent or not a text.
QString configuredText(const QVariantMap &map, const QString &key)
{
    const QVariant configured = map.value(key);
    return configured.userType() == QMetaType::QString ? configured.toString() : QString();
}

Valve *makeOutlet(const QString &name, const QString &type)
{
    Valve *valve = new Outlet(name);
    valve->properties.insert(QStringLiteral("type"), type);
    return valve;
}

} // namespace

MoCapFileReaderEngine::MoCapFileReaderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , modelOut(makeOutlet(QStringLiteral("model"), QStringLiteral("JointModel")))
    , poseOut(makeOutlet(QStringLiteral("pose"), QStringLiteral("JointPose")))
    , tickTimer(std::make_unique<QTimer>(this))
    , reader(new MoCapTextReader)
{
    dir = new StringKnob(QStringLiteral("dir"), QString());
    connect(dir.data(), &StringKnob::valueRequested, this,
            &MoCapFileReaderEngine::onCapturedDirRequested);
    file = new EnumKnob(QStringLiteral("file"), 0, QStringList());
    connect(file.data(), &EnumKnob::valueRequested, this,
            &MoCapFileReaderEngine::onCapturedFileRequested);
    onCapturedDirRequested(QStringLiteral("."));
    frequency = new FloatKnob(QStringLiteral("frequency"), defaultFrequency);
    frequency->setMinValue(1)->setMaxValue(60)->setChangeStep(1);
    connect(frequency.data(), &FloatKnob::valueRequested, this,
            &MoCapFileReaderEngine::onFrequencyRequested);
    pause = new BoolKnob(QStringLiteral("pause"), false);
    pause->setPersistent(false);
    rewind = new ActionKnob(QStringLiteral("rewind"));
    connect(rewind.data(), &ActionKnob::actionRequested, this, &MoCapFileReaderEngine::onRewind);

    tickTimer->setInterval(intervalFor(defaultFrequency));
    connect(tickTimer.get(), &QTimer::timeout, this, &MoCapFileReaderEngine::readData);
    announce();
}

MoCapFileReaderEngine::~MoCapFileReaderEngine()
{
    closeFile();
}

bool MoCapFileReaderEngine::switching(bool on)
{
    if (on) {
        if (folderMissing)
            readFolder(dir->value()); // mounted meanwhile, perhaps
        openFile();
        tickTimer->start();
    } else {
        tickTimer->stop();
        closeFile(); // the base sets status OFF
    }
    return true;
}

bool MoCapFileReaderEngine::loadConfig(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // The knob's request refuses a folder that is not there, and one that
    // equals its value; a configured one (a share that mounts late) is kept
    // all the same, and read again once it was found missing.
    const QString folder = configuredText(map, QStringLiteral("dir"));
    if (!folder.isEmpty() && (folderMissing || !QDir(folder).exists()))
        readFolder(folder);
    const bool loaded = Engine::loadConfig(value);
    // The knob takes only a listed name: any other leaves it where it was.
    const QString name = configuredText(map, QStringLiteral("file"));
    if (!name.isEmpty() && name != file->string()) {
        markMissing(name);
        if (status != EngineOff)
            openFile();
    }
    return loaded;
}

void MoCapFileReaderEngine::saveConfig(QVariant &value) const
{
    Engine::saveConfig(value);
    if (missingFile.isEmpty())
        return;
    QVariantMap map = value.toMap();
    map.insert(QStringLiteral("file"), missingFile);
    value = map;
}

void MoCapFileReaderEngine::onCapturedDirRequested(QString path)
{
    // QDir lists the working folder for an empty path, but a name joined to
    // it would be opened from the root.
    if (path.isEmpty())
        path = QStringLiteral(".");
    if (!QDir(path).exists()) {
        dir->emitAll();
        return;
    }
    listFolder(path);
}

void MoCapFileReaderEngine::onCapturedFileRequested(int index)
{
    if (index < 0 || index >= file->enumList().size()) {
        file->emitAll();
        return;
    }
    missingFile.clear();
    file->setValue(index);
    if (status != EngineOff)
        openFile();
}

void MoCapFileReaderEngine::onFrequencyRequested(double f)
{
    if (!(f >= minFrequency && f <= maxFrequency)) {
        frequency->emitAll();
        return;
    }
    tickTimer->setInterval(intervalFor(f));
    frequency->setValue(f);
}

void MoCapFileReaderEngine::onRewind()
{
    if (openedFile && !reader->rewind())
        fail(QStringLiteral("Failed to read motion capture file %1: %2")
                     .arg(openedPath, reader->errorText()));
    rewind->setValue(rewind->pending());
}

void MoCapFileReaderEngine::readData()
{
    // The file first: removal closes it, and resets the knobs.
    if (!openedFile || pause->value())
        return;
    switch (reader->readFrame(*this)) {
    case MoCapTextReader::FrameRead:
    case MoCapTextReader::EndOfStream:
    case MoCapTextReader::WorkSpent:
        break;
    case MoCapTextReader::ParseFailed:
        fail(reader->errorText());
        break;
    case MoCapTextReader::ReadFailed:
        fail(QStringLiteral("Failed to read motion capture file %1: %2")
                     .arg(openedPath, reader->errorText()));
        break;
    }
}

void MoCapFileReaderEngine::removing()
{
    closeFile();
}

void MoCapFileReaderEngine::createCells(Valve *valve, int count)
{
    JointCells::create(valve, count);
}

void MoCapFileReaderEngine::readFolder(const QString &path)
{
    if (QDir(path).exists())
        listFolder(path);
    else
        markFolderMissing(path);
}

void MoCapFileReaderEngine::listFolder(const QString &path)
{
    const QString remembered = missingFile.isEmpty() ? file->string() : missingFile;
    // Regular files only: a FIFO would block the thread at its opening.
    const QStringList names
            = QDir(path).entryList({ QStringLiteral("*.mc"), QStringLiteral("*.cap") }, QDir::Files,
                                   QDir::Name | QDir::IgnoreCase);
    setChoices(names);
    if (!remembered.isEmpty())
        file->setString(remembered);
    dir->setValue(path);
    bool reopen = folderMissing; // its error is past
    folderMissing = false;
    if (!missingFile.isEmpty() && file->string() == missingFile) {
        missingFile.clear(); // there at last
        reopen = true;
    }
    if (reopen && status != EngineOff)
        openFile();
}

// Nothing is listed, so that no other folder's recording of the same name
// plays; the selection waits by its name in missingFile.
void MoCapFileReaderEngine::markFolderMissing(const QString &path)
{
    if (!folderMissing || path != dir->value()) // told once, not at each switch-on
        qWarning() << objectName() << "-> motion capture folder not found:" << path;
    folderMissing = true;
    setChoices(QStringList());
    dir->setValue(path);
    if (status != EngineOff)
        openFile();
}

void MoCapFileReaderEngine::setChoices(const QStringList &names)
{
    file->setEnumList(names);
    file->setLocalEnumList(names);
}

void MoCapFileReaderEngine::openFile()
{
    closeFile();
    if (folderMissing || !missingFile.isEmpty()) {
        notFound();
        return;
    }
    if (file->enumList().isEmpty()) {
        setEngineStatus(EngineError, QStringLiteral("No motion capture files found"));
        return;
    }
    // The list may have changed under a selection that is no longer listed.
    const QString path = selectedPath();
    if (path.isEmpty()) {
        setEngineStatus(EngineError, QStringLiteral("No motion capture file selected"));
        return;
    }
    // Listed links may lead to a FIFO, whose opening would hold the thread.
    RegularFileOpener opener(path, O_RDONLY | O_CLOEXEC);
    if (opener.foundOther()) {
        markMissing(file->string());
        notFound(); // told even while switching on
        return;
    }
    std::unique_ptr<QFile> opened(new QFile);
    if (!opener.isOpen()
        || !opened->open(opener.take(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        setEngineStatus(EngineError, QStringLiteral("Failed to open motion capture file ") + path);
        return;
    }
    openedFile = std::move(opened);
    openedPath = path;
    reader->start(openedFile.get());
    setEngineStatus(EngineOn);
}

void MoCapFileReaderEngine::closeFile()
{
    openedFile.reset();
}

void MoCapFileReaderEngine::fail(const QString &text)
{
    closeFile();
    setEngineStatus(EngineError, text);
}

void MoCapFileReaderEngine::notFound()
{
    if (folderMissing)
        setEngineStatus(EngineError,
                        QStringLiteral("Motion capture folder not found: ") + dir->value());
    else
        setEngineStatus(EngineError,
                        QStringLiteral("Motion capture file not found: ") + pathOf(missingFile));
}

// No file is selected: the first of the folder would pass for the one
// configured.
void MoCapFileReaderEngine::markMissing(const QString &name)
{
    missingFile = name;
    file->setValue(-1);
    if (!folderMissing) // the folder's warning says it
        qWarning() << objectName() << "-> motion capture file not found:" << pathOf(name);
}

QString MoCapFileReaderEngine::pathOf(const QString &name) const
{
    return dir->value() + QLatin1Char('/') + name;
}

QString MoCapFileReaderEngine::selectedPath() const
{
    const QString name = file->string();
    return name.isEmpty() ? QString() : pathOf(name);
}

void MoCapFileReaderEngine::modelRead(const JointModel *joints, int count, int frame)
{
    sendRecords(modelOut, joints, count, frame);
}

void MoCapFileReaderEngine::posesRead(const JointPose *poses, int count, int frame)
{
    sendRecords(poseOut, poses, count, frame);
}

// Only into a free cell of a linked outlet; otherwise this output is dropped.
template<class Record>
void MoCapFileReaderEngine::sendRecords(const Ptr<Valve> &valve, const Record *records, int count,
                                        int frame)
{
    Cell *cell = valve->freeCell();
    if (!cell)
        return;
    const int n = cell->data ? std::min(cell->capacity, count) : 0;
    std::copy(records, records + n, static_cast<Record *>(cell->data));
    cell->size = n;
    // Downstream this stands in for a live source: the time of reading.
    cell->stamp(timer->now(), frame, 0);
    valve->send(valve->takeCell()); // the cell comes back to the outlet's free cells
}

} // namespace Media
