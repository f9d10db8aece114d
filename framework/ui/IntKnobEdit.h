#pragma once

#include "IntKnob.h"
#include "RangeKnobEdit.h"

#include <QIntValidator>

namespace Media {

// An int knob in a line edit, as decimal text bounded by the knob's range.
// Only text the user edited is requested, when editing ends. GUI thread.
class IntKnobEdit : public RangeKnobEdit<IntKnobEdit, IntKnob, QIntValidator>
{
    Q_OBJECT
    friend class RangeKnobWidget<IntKnobEdit, IntKnob, QLineEdit>;
    friend class RangeKnobEdit<IntKnobEdit, IntKnob, QIntValidator>;

public:
    IntKnobEdit(QObject *parent, Ptr<IntKnob> knob, QLineEdit *lineEdit);

signals:
    void valueRequested(int value);

private slots:
    void onValueChanged(int value) { showValue(value); }
    void onMinValueChanged(int value) { validator->setBottom(value); }
    void onMaxValueChanged(int value) { validator->setTop(value); }
    void onEditingFinished() { finishEditing(); }
};

} // namespace Media
