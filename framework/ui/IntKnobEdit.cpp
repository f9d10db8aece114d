/*
 * Builds the int line-edit adaptor; its validator is owned by the line edit.
 */
#include "IntKnobEdit.h"

namespace Media {

IntKnobEdit::IntKnobEdit(QObject *parent, Ptr<IntKnob> knob, QLineEdit *lineEdit)
    : RangeKnobEdit(parent, knob, lineEdit, new QIntValidator(lineEdit))
{
    followKnobAndEdits();
}

} // namespace Media
