#pragma once

#include "EnumKnob.h"
#include "KnobWidget.h"

class QLabel;

namespace Media {

// Shows an enum knob's display text on a label; empty for an index outside
// the list. GUI thread.
class EnumKnobLabel : public KnobWidget
{
    Q_OBJECT
public:
    EnumKnobLabel(QObject *parent, Ptr<EnumKnob> knob, QLabel *label);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(int index);
    void onEnumListChanged(const QStringList &texts);

private:
    QLabel *label;
    int index = -1;
    QStringList texts;
};

} // namespace Media
