#pragma once

#include "IntKnob.h"
#include "KnobWidget.h"

class QSpinBox;

namespace Media {

// An int knob in a spin box: range and step from the knob; a value is
// reported when editing ends or an arrow is used. GUI thread.
class IntKnobSpinBox : public KnobWidget
{
    Q_OBJECT
public:
    IntKnobSpinBox(QObject *parent, Ptr<IntKnob> knob, QSpinBox *spinBox);

    void setUp(const KnobSnapshot &state) override;

protected:
    void showKnobValue() override;

private slots:
    void onValueChanged(int value);
    void onMinValueChanged(int value);
    void onMaxValueChanged(int value);
    void onChangeStepChanged(int value);

private:
    QSpinBox *spinBox;
    // The knob's, as last announced.
    int value = 0;
};

} // namespace Media
