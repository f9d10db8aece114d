#pragma once

#include "IntKnob.h"
#include "KnobWidget.h"

class QIntValidator;
class QLineEdit;

namespace Media {

// An int knob in a line edit, as decimal text bounded by the knob's range.
// Only text the user edited is requested, when editing ends. GUI thread.
class IntKnobEdit : public KnobWidget
{
    Q_OBJECT
public:
    IntKnobEdit(QObject *parent, Ptr<IntKnob> knob, QLineEdit *lineEdit);

    void setUp(const KnobSnapshot &state) override;

protected:
    void showKnobValue() override;

signals:
    void valueRequested(int value);

private slots:
    void onValueChanged(int value);
    void onMinValueChanged(int value);
    void onMaxValueChanged(int value);
    void onEditingFinished();

private:
    QLineEdit *lineEdit;
    QIntValidator *validator;
    // The knob's, as last announced.
    int value = 0;
};

} // namespace Media
