#pragma once

#include "BoolKnob.h"
#include "KnobWidget.h"

class QCheckBox;

namespace Media {

// A bool knob on a check box. GUI thread.
class BoolKnobCheckBox : public KnobWidget
{
    Q_OBJECT
public:
    BoolKnobCheckBox(QObject *parent, Ptr<BoolKnob> knob, QCheckBox *checkBox);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(bool value);

private:
    QCheckBox *checkBox;
};

} // namespace Media
