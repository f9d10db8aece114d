#pragma once

#include "EnumKnob.h"
#include "KnobWidget.h"

class QComboBox;

namespace Media {

// An enum knob in a combo box holding the knob's display texts. The choice
// shown is the index the knob announced last, also after the list was
// refilled. GUI thread.
class EnumKnobComboBox : public KnobWidget
{
    Q_OBJECT
public:
    EnumKnobComboBox(QObject *parent, Ptr<EnumKnob> knob, QComboBox *comboBox);

    void setUp(const KnobSnapshot &state) override;

private slots:
    void onValueChanged(int index);
    void onEnumListChanged(const QStringList &texts);

private:
    QStringList itemTexts() const;

    QComboBox *comboBox;
    int index = -1;
};

} // namespace Media
