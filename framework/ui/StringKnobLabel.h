#pragma once

#include "KnobWidget.h"
#include "StringKnob.h"

class QLabel;

namespace Media {

// Shows a string knob's text on a label. GUI thread.
class StringKnobLabel : public KnobWidget
{
    Q_OBJECT
public:
    StringKnobLabel(QObject *parent, Ptr<StringKnob> knob, QLabel *label);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(const QString &value);

private:
    QLabel *label;
};

} // namespace Media
