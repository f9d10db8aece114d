#pragma once

#include "FloatKnob.h"
#include "RangeKnobEdit.h"

#include <QDoubleValidator>

namespace Media {

// A float knob in a line edit, in fixed notation with six decimals, bounded
// by the knob's range. Only text the user edited is requested, when editing
// ends. GUI thread.
class FloatKnobEdit : public RangeKnobEdit<FloatKnobEdit, FloatKnob, QDoubleValidator>
{
    Q_OBJECT
    friend class RangeKnobWidget<FloatKnobEdit, FloatKnob, QLineEdit>;
    friend class RangeKnobEdit<FloatKnobEdit, FloatKnob, QDoubleValidator>;

public:
    FloatKnobEdit(QObject *parent, Ptr<FloatKnob> knob, QLineEdit *lineEdit);

signals:
    void valueRequested(double value);

private slots:
    void onValueChanged(double value) { showValue(value); }
    void onMinValueChanged(double value) { validator->setBottom(value); }
    void onMaxValueChanged(double value) { validator->setTop(value); }
    void onEditingFinished() { finishEditing(); }
};

} // namespace Media
