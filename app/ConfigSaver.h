#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QProcess;
class QTimer;

// Writes the configuration file and, where the flash-saving program exists,
// hands the file to it. The file is replaced atomically, with the old one's
// permissions, owner and group: a failed or interrupted save leaves the
// previous file as it was. Where that cannot be done (a folder the user may
// not write, an owner the user may not give) the file is rewritten in place,
// and a write that fails there may leave it cut short.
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
    // old one is kept and the program is not run), and when a save is busy.
    bool save(const QString &path, const QVariantMap &config);
    bool isBusy() const { return process != nullptr; }

signals:
    void busyChanged(bool busy);
    // After each save that wrote the file: true once the program, if any, has
    // succeeded.
    void finished(bool success);

private:
    bool writeFile(const QString &path, const QVariantMap &config);
    void startFlashProgram(const QString &path);
    void concludeFlash(bool success);

    const QString flashProgram;
    const int flashTimeoutMs;
    QProcess *process = nullptr; // the running flash-saving program
    QTimer *flashTimer;
    QString flashedPath;
};
