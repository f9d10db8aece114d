/*
 * Records signals through one Tap object per signal, connected at the meta-method level so no slot
 * needs declaring. The constructor taps each signal from firstClass's method offset onward, except
 * names ending in "Requested"; listen() adds one by SIGNAL() text. Each Tap appends "name" or
 * "name:argument" to the shared entries list, in the emitting thread, as the signal fires.
 */
#include "SignalLog.h"

#include <QMetaMethod>
#include <QRegExp>
#include <QVariant>

// One receiver per signal, as QSignalSpy does: a method index just past
// QObject's own that qt_metacall answers.
class SignalLog::Tap : public QObject
{
public:
    Tap(QObject *sender, const QMetaMethod &signal, QStringList *log)
        : signal(signal)
        , log(log)
    {
        // The slot index is the first one past QObject's methods; Tap declares none of its own, so
        // qt_metacall sees this index as id 0.
        QMetaObject::connect(sender, signal.methodIndex(), this,
                             QObject::staticMetaObject.methodCount(), Qt::DirectConnection);
    }

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        // QObject's part consumes its own ids, and what remains is relative to Tap; returning id -
        // 1 reports the one method as handled.
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0)
            log->append(describe(args));
        return id - 1;
    }

private:
    QString describe(void **args) const
    {
        const QString name = QString::fromLatin1(signal.name());
        if (signal.parameterCount() == 0)
            return name;
        // args[0] is the return slot, so args[1] is the first argument; only that one is
        // described.
        return name + QLatin1Char(':') + argumentText(signal.parameterType(0), args[1]);
    }

    static QString argumentText(int type, const void *argument)
    {
        switch (type) {
        case QMetaType::QVariant: {
            const QVariant &v = *static_cast<const QVariant *>(argument);
            return argumentText(v.userType(), v.constData());
        }
        case QMetaType::VoidStar:
            return QString::number(quintptr(*static_cast<void *const *>(argument)), 16);
        case QMetaType::QRegExp:
            return static_cast<const QRegExp *>(argument)->pattern();
        case QMetaType::QStringList:
            return static_cast<const QStringList *>(argument)->join(QLatin1Char(','));
        default:
            // Types with no string conversion give empty text.
            return QVariant(type, argument).toString();
        }
    }

    QMetaMethod signal;
    QStringList *log;
};

SignalLog::SignalLog(QObject *sender, const QMetaObject &firstClass)
    : sender(sender)
{
    const QMetaObject *meta = sender->metaObject();
    for (int i = firstClass.methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && !method.name().endsWith("Requested"))
            taps.push_back(std::make_unique<Tap>(sender, method, &entries));
    }
}

void SignalLog::listen(const char *signal)
{
    const QMetaObject *meta = sender->metaObject();
    // Adding 1 skips the code character that SIGNAL() puts in front of the signature.
    const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signal + 1));
    Q_ASSERT(index >= 0);
    taps.push_back(std::make_unique<Tap>(sender, meta->method(index), &entries));
}

SignalLog::~SignalLog() = default;
