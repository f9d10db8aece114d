#include "ConfigSaver.h"

#include "ConfigTextStream.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

const QString ConfigSaver::defaultFlashProgram = QStringLiteral("/sbin/saveconf");

ConfigSaver::ConfigSaver(const QString &program, int timeoutMs, QObject *parent)
    : QObject(parent)
    , flashProgram(program)
    , flashTimeoutMs(timeoutMs)
    , flashTimer(new QTimer(this))
{
    flashTimer->setSingleShot(true);
    connect(flashTimer, &QTimer::timeout, this, [this] { concludeFlash(false); });
}

ConfigSaver::~ConfigSaver()
{
    if (!process)
        return;
    process->disconnect(this);
    if (!process->waitForFinished(qMax(flashTimer->remainingTime(), 0)))
        process->kill();
    process->waitForFinished(-1);
}

bool ConfigSaver::save(const QString &path, const QVariantMap &config)
{
    if (isBusy())
        return false;
    if (!writeFile(path, config))
        return false;
    if (QFileInfo::exists(flashProgram)) {
        startFlashProgram(path);
    } else {
        qDebug() << "Configuration was saved in" << path;
        emit finished(true);
    }
    return true;
}

bool ConfigSaver::writeFile(const QString &path, const QVariantMap &config)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "Failed to create config file" << path << file.errorString();
        return false;
    }
    QTextStream stream(&file);
    Media::ConfigTextStream writer(&stream);
    // A value the text cannot hold would come back as null: keep the old file.
    const bool written = writer.write(config);
    stream << '\n';
    stream.flush();
    if (!written || stream.status() != QTextStream::Ok) {
        file.cancelWriting(); // the temporary file goes, the old one stays
        qCritical() << "Failed to write config file" << path;
        return false;
    }
    if (!file.commit()) {
        qCritical() << "Failed to write config file" << path << file.errorString();
        return false;
    }
    return true;
}

void ConfigSaver::startFlashProgram(const QString &path)
{
    flashedPath = path;
    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                concludeFlash(status == QProcess::NormalExit && code == 0);
            });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            concludeFlash(false);
    });
    emit busyChanged(true);
    flashTimer->start(flashTimeoutMs);
    process->start(flashProgram, { path });
}

void ConfigSaver::concludeFlash(bool success)
{
    if (!process)
        return;
    flashTimer->stop();
    QProcess *done = process;
    process = nullptr;
    done->disconnect(this);
    if (done->state() == QProcess::NotRunning) {
        done->deleteLater();
    } else {
        connect(done, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), done,
                &QObject::deleteLater);
        done->kill(); // past its time limit
    }
    if (success)
        qDebug() << "Saved configuration in file" << flashedPath << "and copied to flash memory";
    else
        qCritical() << "Saving configuration file " << flashedPath << " to flash memory failed";
    emit busyChanged(false);
    emit finished(success);
}
