#pragma once

#include "IntKnob.h"
#include "KnobWidget.h"

class QLCDNumber;

namespace Media {

// Shows an int knob's value on an LCD display with room for both ends of its
// range. GUI thread.
class IntKnobLCD : public KnobWidget
{
    Q_OBJECT
public:
    IntKnobLCD(QObject *parent, Ptr<IntKnob> knob, QLCDNumber *lcd);

    void setUp(const KnobSnapshot &state) override;

    // Decimal digits of |v|, at least one, and one more for the sign.
    static int digits(int v);

private slots:
    void onMinValueChanged(int value);
    void onMaxValueChanged(int value);

private:
    void updateDigits();

    QLCDNumber *lcd;
    int minValue = 0;
    int maxValue = 0;
};

} // namespace Media
