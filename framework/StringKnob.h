#pragma once

#include "Knob.h"

#include <QRegExp>

namespace Media {

// A text knob. A request must match the pattern exactly; setValue does not
// check it. Thread: as Knob.
class StringKnob : public Knob
{
    Q_OBJECT
public:
    StringKnob(const QString &name, const QString &value);
    StringKnob(const QString &name, const QString &value, Ptr<Panel> panel);

    QString value() const { return current; }
    QString setValue(const QString &v);

    QRegExp regExp() const { return pattern; }
    // Emits regExpChanged even when the pattern is the same; the current value
    // is not tested against it.
    void setRegExp(const QRegExp &rx);

    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(const QString &v);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(QString value);
    void valueChanged(QString value);
    void regExpChanged(QRegExp regExp);

private:
    QString current;
    QRegExp pattern{ QStringLiteral(".*") };
};

} // namespace Media

MEDIA_DECLARE_PTR(StringKnob)
