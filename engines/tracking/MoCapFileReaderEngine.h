#pragma once

#include "Engine.h"
#include "MemberPtr.h"
#include "MoCapTextReader.h"

#include <QString>

#include <memory>

class QFile;
class QTimer;

namespace Media {

class ActionKnob;
class BoolKnob;
class EnumKnob;
class FloatKnob;
class StringKnob;

// Plays motion-capture text files ("*.mc", "*.cap" of the directory `dir`)
// back: every tick of its timer reads the next frame of the selected file
// and sends its model, when it changed, through "model" and one cell per
// frame header through "pose", stamped with the engine clock's time and the
// frame number. Loops at the end of the file. A parse or read error closes
// the file and sets status ERROR with its text. A configured file that is not
// listed (absent, or no regular file) is reported and plays no other; so is a
// listed one found to be no regular file when it is opened (a link to a FIFO
// or a socket). So is a configured `dir` that does not exist: nothing is
// listed until it is read again, at switch-on or when configured or requested
// again.
//
// Lives in its factory's thread: the timer, the knob slots and the cell
// hooks all run there.
class MoCapFileReaderEngine : public Engine, private MoCapTextReader::Sink
{
    Q_OBJECT
public:
    MoCapFileReaderEngine(const QString &name, ResourcePtr factory);
    ~MoCapFileReaderEngine() override;

    // A configured `file` that is not among the recordings listed keeps its
    // name, in the status and the saved configuration, and nothing plays
    // until a recording is chosen. A configured `dir` that does not exist is
    // kept the same way, with the file's name.
    bool loadConfig(const QVariant &value) override;
    void saveConfig(QVariant &value) const override;

public slots:
    // An empty path is the working folder, kept and saved as ".".
    void onCapturedDirRequested(QString path);
    void onCapturedFileRequested(int index);
    void onFrequencyRequested(double f);
    void onRewind();
    // One tick.
    void readData();

protected:
    bool switching(bool on) override;
    // Closes the file; its timer is stopped already.
    void removing() override;
    void createCells(Valve *valve, int count) override;

private:
    void openFile();
    void closeFile();
    void fail(const QString &text);
    void markMissing(const QString &name);
    void notFound();
    void readFolder(const QString &path);
    void listFolder(const QString &path);
    void markFolderMissing(const QString &path);
    void setChoices(const QStringList &names);
    QString pathOf(const QString &name) const;
    QString selectedPath() const;
    void modelRead(const JointModel *joints, int count, int frame) override;
    void posesRead(const JointPose *poses, int count, int frame) override;
    template<class Record>
    void sendRecords(const Ptr<Valve> &valve, const Record *records, int count, int frame);

    MemberPtr<Valve> modelOut;
    MemberPtr<Valve> poseOut;
    MemberPtr<StringKnob> dir;
    MemberPtr<EnumKnob> file;
    MemberPtr<FloatKnob> frequency;
    MemberPtr<BoolKnob> pause;
    MemberPtr<ActionKnob> rewind;
    std::unique_ptr<QTimer> tickTimer; // a child, so that removal stops it
    std::unique_ptr<QFile> openedFile; // null while closed
    QString openedPath; // of the open file, as the knobs named it
    std::unique_ptr<MoCapTextReader> reader; // its tables are large
    QString missingFile; // configured, not listed; empty once a recording is chosen
    bool folderMissing = false; // `dir` holds a configured folder not found
};

} // namespace Media

MEDIA_DECLARE_PTR(MoCapFileReaderEngine)
