#include "Knob.h"

#include "Engine.h"
#include "Panel.h"

#include <QDebug>

#include <climits>
#include <cmath>

MEDIA_REGISTER_PTR(Knob)

namespace Media {

namespace {

// The panel of the engine being built in this thread, null outside any engine.
Ptr<Panel> currentPanel(const QString &name)
{
    Engine *engine = Engine::currentEngine();
    if (!engine) {
        qCritical() << "Knob" << name << "-> constructed outside an engine, it has no panel";
        return Ptr<Panel>();
    }
    return engine->panel;
}

} // namespace

Knob::Knob(const QString &name, const QVariant &initial)
    : Knob(name, initial, currentPanel(name))
{ }

Knob::Knob(const QString &name, const QVariant &initial, Ptr<Panel> panel)
    : Resource(panel)
    , ownerPanel(panel)
    , current(initial)
{
    setObjectName(name);
}

Knob::~Knob() = default;

void Knob::setEnabled(bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    emit enabledChanged(on);
}

void Knob::setVisible(bool on)
{
    if (on == visible)
        return;
    visible = on;
    emit visibleChanged(on);
}

void Knob::setVariant(const QVariant &v)
{
    if (v == current)
        return;
    current = v;
    emit variantChanged(current);
}

void Knob::emitAll()
{
    emit variantChanged(current);
}

void Knob::requestVariant(const QVariant &v)
{
    if (v == current)
        return;
    if (!offerRequest(QMetaMethod(), nullptr, v))
        Knob::setVariant(v);
}

bool Knob::offerRequest(const QMetaMethod &typedSignal, const std::function<void()> &emitTyped,
                        const QVariant &form)
{
    // A removed knob has no engine left to decide and its listener may still
    // be connected: drop the request rather than reach for the missing panel.
    if (isRemoved || !ownerPanel || !ownerPanel->engine)
        return true;
    const bool typed = typedSignal.isValid() && isSignalConnected(typedSignal);
    if (!typed && !isSignalConnected(QMetaMethod::fromSignal(&Knob::variantRequested)))
        return false;
    Engine::setCurrentEngine(ownerPanel->engine.data());
    if (typed)
        emitTyped();
    else
        emit variantRequested(form);
    return true;
}

void Knob::tie(Ptr<Knob> other, bool both)
{
    if (!other) {
        qWarning() << "No knob specified to be tied to knob" << objectName() << "of engine"
                   << engineName() << "!";
        return;
    }
    setVariant(other->variant());
    // By signature, without a slot object: the knobs may live in two threads,
    // and a slot object released in both is ordered only inside QtCore, where
    // ThreadSanitizer cannot see.
    connect(other.data(), SIGNAL(variantChanged(QVariant)), this, SLOT(requestVariant(QVariant)));
    if (both)
        connect(this, SIGNAL(variantChanged(QVariant)), other.data(),
                SLOT(requestVariant(QVariant)));
}

void Knob::untie(Ptr<Knob> other, bool both)
{
    if (!other) {
        qWarning() << "No knob specified to be untied from knob" << objectName() << "of engine"
                   << engineName() << "!";
        return;
    }
    disconnect(other.data(), SIGNAL(variantChanged(QVariant)), this,
               SLOT(requestVariant(QVariant)));
    if (both)
        disconnect(this, SIGNAL(variantChanged(QVariant)), other.data(),
                   SLOT(requestVariant(QVariant)));
}

void Knob::remove()
{
    if (isRemoved)
        return;
    ownerPanel.reset();
    Resource::remove();
}

QString Knob::engineName() const
{
    if (!ownerPanel || !ownerPanel->engine)
        return QString();
    return ownerPanel->engine->objectName();
}

bool Knob::toInt(const QVariant &v, int *out)
{
    bool ok = false;
    switch (v.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = 0;
        if (!toDouble(v, &d))
            return false;
        *out = int(qRound64(qBound(double(INT_MIN), d, double(INT_MAX))));
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong(&ok);
        *out = int(qMin<qulonglong>(u, INT_MAX));
        return ok;
    }
    default: {
        const qlonglong wide = v.toLongLong(&ok);
        *out = int(qBound<qlonglong>(INT_MIN, wide, INT_MAX));
        return ok;
    }
    }
}

bool Knob::toDouble(const QVariant &v, double *out)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A quoted "nan" converts with success; NaN compares unequal to itself and
    // passes every range test, so it must never become a value.
    if (!ok || std::isnan(d))
        return false;
    *out = d;
    return true;
}

} // namespace Media
