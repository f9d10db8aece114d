#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal of the GUI thread's event loop, so
// that Ctrl-C in a terminal or a service manager's stop closes the program in
// order (engines switched off, threads ended) instead of killing it. Only a
// flag and the write of one byte happen in the signal handler; the flag is
// for work that runs before the event loop does. One object per process;
// elsewhere than on Unix it never fires. GUI thread.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // A termination signal has come since this object was made. Any thread.
    bool isRequested() const;

signals:
    void terminationRequested();

private:
    void onReadable();

    QSocketNotifier *notifier = nullptr;
};
