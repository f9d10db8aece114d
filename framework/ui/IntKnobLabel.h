#pragma once

#include "IntKnob.h"
#include "KnobWidget.h"

class QLabel;

namespace Media {

// Shows an int knob's value on a label. GUI thread.
class IntKnobLabel : public KnobWidget
{
    Q_OBJECT
public:
    IntKnobLabel(QObject *parent, Ptr<IntKnob> knob, QLabel *label);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(int value);

private:
    QLabel *label;
};

} // namespace Media
