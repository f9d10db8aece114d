/*
 * Mirrors a bool knob on a check box: knob changes set the box with its signals blocked, so only
 * user toggles reach requestValue.
 */
#include "BoolKnobCheckBox.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace Media {

BoolKnobCheckBox::BoolKnobCheckBox(QObject *parent, Ptr<BoolKnob> knob, QCheckBox *checkBox)
    : KnobWidget(parent, knob, checkBox)
    , checkBox(checkBox)
{
    BoolKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(bool)), this, SLOT(onValueChanged(bool)));
    // By signature, without a slot object: see KnobWidget.h.
    connect(checkBox, SIGNAL(toggled(bool)), k, SLOT(requestValue(bool)));
}

void BoolKnobCheckBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    // The snapshot holds the flag as an int; any non-zero value checks the box.
    onValueChanged(state.intValue != 0);
}

void BoolKnobCheckBox::onValueChanged(bool value)
{
    const QSignalBlocker quiet(checkBox);
    checkBox->setChecked(value);
}

} // namespace Media
