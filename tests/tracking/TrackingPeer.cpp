/*
 * Drives a Python peer script as a child process for the tracking tests. Each call starts the
 * script with a subcommand, writes the whole input to its stdin, closes stdin and waits for it to
 * exit. It then collects the non-empty lines it printed. pack turns newline-joined messages into
 * datagrams decoded from hex lines, and unpack sends datagrams as hex lines and gets one text line
 * each. valueTexts uses a second script and keeps only each line's first space-separated field.
 */
#include "TrackingPeer.h"

#include <QDebug>
#include <QProcess>

namespace {

// Runs the peer on input; false when it did not finish cleanly.
bool runScript(const char *script, const QStringList &arguments, const QByteArray &input,
               QList<QByteArray> *lines)
{
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               QStringList{ QString::fromUtf8(script) } + arguments);
    if (!peer.waitForStarted(10000))
        return false;
    peer.write(input);
    // Closing stdin lets the script see end of input; without it the script would wait for more
    // and hit the 60-second timeout.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(60000)) {
        // After a timeout the process is killed, then waited for so it is reaped before the
        // QProcess goes out of scope.
        peer.kill();
        peer.waitForFinished();
        return false;
    }
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        qWarning() << "tracking peer failed:" << peer.readAllStandardError();
        return false;
    }
    lines->clear();
    // Empty lines are dropped, such as the one after the final newline, so the list holds one
    // entry per printed record.
    for (const QByteArray &line : peer.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            lines->append(line);
    }
    return true;
}

bool runPeer(const QStringList &arguments, const QByteArray &input, QList<QByteArray> *lines)
{
    return runScript(TRACKING_PEER_SCRIPT, arguments, input, lines);
}

QByteArray hexLines(const QList<QByteArray> &datagrams)
{
    QByteArray input;
    for (const QByteArray &datagram : datagrams)
        input += datagram.toHex() + '\n';
    return input;
}

QByteArray joined(const QStringList &messages)
{
    // For {"a","b"} the input becomes "a\nb\n", ending with a newline so the last message is also
    // a complete line.
    return messages.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace

QList<QByteArray> TrackingPeer::pack(const QStringList &messages)
{
    QList<QByteArray> lines;
    if (!runPeer({ QStringLiteral("pack") }, joined(messages), &lines))
        return {};
    for (QByteArray &line : lines)
        line = QByteArray::fromHex(line);
    return lines;
}

bool TrackingPeer::send(quint16 port, const QStringList &messages)
{
    QList<QByteArray> lines;
    return runPeer({ QStringLiteral("send"), QString::number(port) }, joined(messages), &lines);
}

QStringList TrackingPeer::unpack(const QList<QByteArray> &datagrams)
{
    QList<QByteArray> lines;
    if (!runPeer({ QStringLiteral("unpack") }, hexLines(datagrams), &lines))
        return {};
    QStringList texts;
    for (const QByteArray &line : lines)
        texts.append(QString::fromUtf8(line));
    return texts;
}

QStringList TrackingPeer::valueTexts(const QList<QByteArray> &datagrams)
{
    QList<QByteArray> lines;
    if (!runScript(MSGPACK_PEER_SCRIPT, { QStringLiteral("decode") }, hexLines(datagrams), &lines))
        return {};
    QStringList texts;
    for (const QByteArray &line : lines)
        texts.append(QString::fromUtf8(line.split(' ').value(0)));
    return texts;
}
