#pragma once

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// Records, in emission order, the signals that an object's class and its
// bases from firstClass down declare, as "name" or "name:argument". Request
// signals ("...Requested") are left alone unless listen() asks for them: a
// receiver there changes what the sender does.
class SignalLog
{
public:
    SignalLog(QObject *sender, const QMetaObject &firstClass);
    ~SignalLog();

    // Records a request signal too (a SIGNAL() text), becoming its receiver.
    void listen(const char *signal);

    QStringList entries;

    void clear() { entries.clear(); }

private:
    class Tap;
    QObject *sender;
    std::vector<std::unique_ptr<Tap>> taps;
};
