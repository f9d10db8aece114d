#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

class QProcess;
class QTimer;
class ReplacementFile;
class SaveTarget;
class TargetFolder;

// Writes the configuration file and, where the flash-saving program exists,
// hands the file to it. The file is replaced atomically, with the old one's
// owner, group and whole mode, once every byte of the new one is on the
// device: a failed or interrupted save leaves the previous file as it was,
// though a kill or a power loss can leave the new file, named after it,
// beside it. Where that cannot be done (a folder the user may not write, an
// owner the user may not give) the file is rewritten in place: room for the
// new text is taken first, or the old text kept aside where the file system
// takes none, so that a full disk still refuses the save with the old text
// whole. A device failing mid-way, or a kill or a power loss mid-rewrite,
// can leave it cut short, or a shorter new text followed by the old one's
// tail. Programs rewriting one file in place at once take turns, under a
// lock on it, so that it ends with one of their texts whole; a save waits a
// few seconds at most for its turn. Only a regular file, or a path where
// nothing stands, is written; links are followed as SaveTarget vets them,
// and stay links. Either way the file is reached through the folder
// TargetFolder reached: a link put in a folder's place after the look stops
// the save, and one put in the file's place is replaced, or refused in
// place, not followed. Mode bits the system will not keep for the user
// (set-id bits of another user's file, or of a group not theirs) leave the
// text saved, with a warning.
// The program runs asynchronously, with its standard input closed, and counts
// as done only when it exits normally with code 0 within the time limit; while
// it runs, no other save starts. Lives in the GUI thread.
class ConfigSaver : public QObject
{
    Q_OBJECT
public:
    static const QString defaultFlashProgram;
    static constexpr int defaultFlashTimeoutMs = 10000;

    explicit ConfigSaver(const QString &flashProgram = defaultFlashProgram,
                         int flashTimeoutMs = defaultFlashTimeoutMs, QObject *parent = nullptr);
    // Lets a running flash-saving program finish, within its time limit.
    ~ConfigSaver() override;

    // False, with a critical message, when the file could not be written (the
    // program is not run, and the old file is left as said above), and when a
    // save is busy.
    bool save(const QString &path, const QVariantMap &config);
    // A save of `path` that its caller would not make: logged and told as a
    // failed one, `why` first.
    void refuse(const char *why, const QString &path);
    bool isBusy() const { return process != nullptr; }

signals:
    void busyChanged(bool busy);
    // After each save not refused as busy: true once the file is written and
    // the program, if any, has succeeded; `message` is the line logged about
    // it. `warning` marks a save that succeeded with mode bits not kept,
    // which the message names.
    void finished(bool success, const QString &message, bool warning);

private:
    bool writeFile(const QString &path, const QVariantMap &config);
    bool replaceFile(ReplacementFile &file, const QString &path, const SaveTarget &target,
                     const QByteArray &text);
    bool writeInPlace(const QString &path, const TargetFolder &folder, const QByteArray &text);
    void rememberLost(mode_t lost);
    bool fail(const char *what, const QString &path, const QString &reason = QString());
    void report(bool success, const QString &outcome);
    void startFlashProgram(const QString &path);
    void concludeFlash(bool success);

    const QString flashProgram;
    const int flashTimeoutMs;
    QProcess *process = nullptr; // the running flash-saving program
    QTimer *flashTimer;
    QString flashedPath;
    QString notKept; // the mode bits the written file lost, told with the outcome
};
