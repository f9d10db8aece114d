#pragma once

#include "Engine.h"
#include "JointModel.h"
#include "MemberPtr.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QFile;

namespace Media {

class BoolKnob;
class IntKnob;
class StringKnob;

// Records the skeleton stream into numbered motion-capture text files
// (`fileBase`, `fileNumber` with at least three digits, ".mc") while `record`
// is on; every cell goes straight back. Only records that the reader accepts
// are written: the latest model goes in before the first frame that follows
// it, poses wait for a model and must name one of its joints. A name that
// exists is passed over, never replaced. A write error closes the file, cut
// back to its last whole line, switches `record` off and sets status ERROR
// with the system's error text.
//
// Lives in its factory's thread (the main factory: the GUI thread).
class MoCapFileWriterEngine : public Engine
{
    Q_OBJECT
public:
    MoCapFileWriterEngine(const QString &name, ResourcePtr factory);
    ~MoCapFileWriterEngine() override;

public slots:
    void onRecord(bool on);

protected:
    // Switching off ends the recording.
    bool switching(bool on) override;
    // Closes the file.
    void removing() override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    QString fileName(int number) const;
    void openNextFile();
    void closeFile();
    // Writes the batch's lines; a failure ends the recording.
    void writeOut();
    void setWriteError(const QString &name, const QString &error);
    void keepModel(const Cell *cell);
    void writeModel();
    void writePoses(const Cell *cell);

    MemberPtr<Valve> modelIn;
    MemberPtr<Valve> poseIn;
    MemberPtr<StringKnob> fileBase;
    MemberPtr<IntKnob> fileNumber;
    MemberPtr<BoolKnob> record;

    JointModel kept[JointModel::cellCapacity]; // the latest non-empty model
    int keptCount = 0;
    bool keptWritten = false; // the kept model is the current one in the file
    std::uint64_t fileJoints = 0; // bit n: joint n is defined in the file's model
    std::unique_ptr<QFile> file; // null while not recording
    QByteArray lines; // text of the cells of one batch
};

} // namespace Media

MEDIA_DECLARE_PTR(MoCapFileWriterEngine)
