/*
 * Mirrors an int knob on an LCD display. Values go straight to the display, and each range change
 * resets the digit count to fit the wider end. setUp applies a snapshot the same way.
 */
#include "IntKnobLCD.h"

#include <QLCDNumber>

#include <algorithm>

namespace Media {

IntKnobLCD::IntKnobLCD(QObject *parent, Ptr<IntKnob> knob, QLCDNumber *lcd)
    : KnobWidget(parent, knob, lcd)
    , lcd(lcd)
{
    IntKnob *k = knob.data();
    // Connected straight to the display, so the adaptor keeps no copy of the value.
    connect(k, SIGNAL(valueChanged(int)), lcd, SLOT(display(int)));
    connect(k, SIGNAL(minValueChanged(int)), this, SLOT(onMinValueChanged(int)));
    connect(k, SIGNAL(maxValueChanged(int)), this, SLOT(onMaxValueChanged(int)));
}

void IntKnobLCD::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    minValue = state.intMin;
    maxValue = state.intMax;
    updateDigits();
    lcd->display(state.intValue);
}

int IntKnobLCD::digits(int v)
{
    // In 64 bits: the magnitude of the lowest int does not fit an int.
    qint64 magnitude = v < 0 ? -qint64(v) : qint64(v);
    int count = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++count;
    }
    // Example: -120 gives magnitude 120 and count 3, then 4 with the sign.
    return v < 0 ? count + 1 : count;
}

void IntKnobLCD::onMinValueChanged(int value)
{
    minValue = value;
    updateDigits();
}

void IntKnobLCD::onMaxValueChanged(int value)
{
    maxValue = value;
    updateDigits();
}

void IntKnobLCD::updateDigits()
{
    // Example: a range of -5 to 99 needs max(2, 2) = 2 digits.
    lcd->setDigitCount(std::max(digits(maxValue), digits(minValue)));
}

} // namespace Media
