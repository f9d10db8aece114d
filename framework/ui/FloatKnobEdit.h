#pragma once

#include "FloatKnob.h"
#include "KnobWidget.h"

class QDoubleValidator;
class QLineEdit;

namespace Media {

// A float knob in a line edit, in fixed notation with six decimals, bounded
// by the knob's range. Only text the user edited is requested, when editing
// ends. GUI thread.
class FloatKnobEdit : public KnobWidget
{
    Q_OBJECT
public:
    FloatKnobEdit(QObject *parent, Ptr<FloatKnob> knob, QLineEdit *lineEdit);

    void setUp(const KnobSnapshot &state) override;

protected:
    void showKnobValue() override;

signals:
    void valueRequested(double value);

private slots:
    void onValueChanged(double value);
    void onMinValueChanged(double value);
    void onMaxValueChanged(double value);
    void onEditingFinished();

private:
    QLineEdit *lineEdit;
    QDoubleValidator *validator;
    // The knob's, as last announced.
    double value = 0;
};

} // namespace Media
