#pragma once

#include "Ptr.h"

#include <QMetaMethod>
#include <QVariant>

#include <functional>

namespace Media {

class Panel;

// An observable, typed parameter of one engine, the base of the seven knob types.
//
// Life: made in its engine's constructor (or with an explicit panel) and
// announced by the concrete type's constructor, which lists it among the
// panel's children; configured by its engine; requested by widgets, the
// configuration and ties, set directly by its engine; removed with its panel,
// which lets go of the panel handle; destroyed with its last handle.
//
// Lives in the thread of its engine's factory and is used only there; widgets
// reach the request slots through queued connections.
//
// Every change from outside the engine is a request: normalised, dropped when
// equal to the current value, handed to the engine when it listens to a
// request signal (it accepts with setValue or refuses with emitAll), applied
// by the knob otherwise.
class Knob : public Resource
{
    Q_OBJECT
public:
    // The panel is that of Engine::currentEngine of the calling thread.
    Knob(const QString &name, const QVariant &initial);
    Knob(const QString &name, const QVariant &initial, Ptr<Panel> panel);
    ~Knob() override;

    Ptr<Panel> panel() const { return ownerPanel; }

    bool isPersistent() const { return persistent; }
    void setPersistent(bool on) { persistent = on; }
    bool isEnabled() const { return enabled; }
    void setEnabled(bool on);
    bool isVisible() const { return visible; }
    void setVisible(bool on);

    QVariant variant() const { return current; }

    // A direct set: no normalisation, no listener.
    virtual void setVariant(const QVariant &v);
    // Announces the current value again, changed or not.
    virtual void emitAll();
    virtual void tie(Ptr<Knob> other, bool both);
    virtual void untie(Ptr<Knob> other, bool both);

    // QVariant::toInt wraps silently beyond the int range; these go through
    // 64 bits or double and clamp instead, and refuse NaN.
    static bool toInt(const QVariant &v, int *out);
    static bool toDouble(const QVariant &v, double *out);

public slots:
    virtual void requestVariant(const QVariant &v);
    void remove() override;

signals:
    void variantRequested(QVariant value);
    void variantChanged(QVariant value);
    void visibleChanged(bool visible);
    void enabledChanged(bool enabled);

protected:
    // Steps 3 and 4 of the request protocol for a normalised value that
    // differs from the current one. True when the request went to the
    // engine's listener, or was dropped because the knob was removed; false
    // when nobody listens and the knob must apply the value itself. An
    // invalid typedSignal stands for a knob without a typed request signal.
    bool offerRequest(const QMetaMethod &typedSignal, const std::function<void()> &emitTyped,
                      const QVariant &form);
    // Stores the variant form without a signal.
    void storeVariant(const QVariant &v) { current = v; }

private:
    QString engineName() const;

    Ptr<Panel> ownerPanel;
    bool persistent = true;
    bool visible = true;
    bool enabled = true;
    QVariant current;
};

} // namespace Media

MEDIA_DECLARE_PTR(Knob)
