#include "EnumKnobComboBox.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace Media {

EnumKnobComboBox::EnumKnobComboBox(QObject *parent, Ptr<EnumKnob> knob, QComboBox *comboBox)
    : KnobWidget(parent, knob, comboBox)
    , comboBox(comboBox)
{
    EnumKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(k, SIGNAL(localEnumListChanged(QStringList)), this,
            SLOT(onEnumListChanged(QStringList)));
    // Programmatic changes are made with the signals blocked, so this carries
    // only the user's choices.
    connect(comboBox, SIGNAL(currentIndexChanged(int)), k, SLOT(requestValue(int)));
}

void EnumKnobComboBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    index = state.intValue;
    onEnumListChanged(state.localEnumList);
}

void EnumKnobComboBox::onValueChanged(int i)
{
    index = i;
    const QSignalBlocker quiet(comboBox);
    comboBox->setCurrentIndex(i);
}

void EnumKnobComboBox::onEnumListChanged(const QStringList &texts)
{
    const QSignalBlocker quiet(comboBox);
    comboBox->clear();
    comboBox->addItems(texts);
    comboBox->setCurrentIndex(index);
}

} // namespace Media
