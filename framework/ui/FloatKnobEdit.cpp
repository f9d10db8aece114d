#include "FloatKnobEdit.h"

namespace Media {

namespace {

// Set before it is installed: the notation steers what it accepts.
QDoubleValidator *standardValidator(QLineEdit *lineEdit)
{
    auto *validator = new QDoubleValidator(lineEdit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

} // namespace

FloatKnobEdit::FloatKnobEdit(QObject *parent, Ptr<FloatKnob> knob, QLineEdit *lineEdit)
    : RangeKnobEdit(parent, knob, lineEdit, standardValidator(lineEdit))
{
    followKnobAndEdits();
}

} // namespace Media
