#pragma once

#include "FloatKnob.h"
#include "KnobWidget.h"

class QLabel;

namespace Media {

// Shows a float knob's value on a label. GUI thread.
class FloatKnobLabel : public KnobWidget
{
    Q_OBJECT
public:
    FloatKnobLabel(QObject *parent, Ptr<FloatKnob> knob, QLabel *label);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(double value);

private:
    QLabel *label;
};

} // namespace Media
