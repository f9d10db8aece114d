#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal of the GUI thread's event loop, so
// that Ctrl-C in a terminal or a service manager's stop closes the program in
// order (engines switched off, threads ended) instead of killing it. Only the
// write of one byte happens in the signal handler. One object per process;
// elsewhere than on Unix it never fires. GUI thread.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    void onReadable();

    QSocketNotifier *notifier = nullptr;
};
