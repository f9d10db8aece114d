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
    // By signature, without a slot object: see KnobWidget.h.
    connect(comboBox, SIGNAL(currentIndexChanged(int)), k, SLOT(requestValue(int)));
}

void EnumKnobComboBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    onEnumListChanged(state.localEnumList);
    onValueChanged(state.intValue);
}

void EnumKnobComboBox::onValueChanged(int i)
{
    index = i;
    const QSignalBlocker quiet(comboBox);
    comboBox->setCurrentIndex(i);
}

void EnumKnobComboBox::onEnumListChanged(const QStringList &texts)
{
    // Engines resend unchanged lists; refilling would take the current and
    // the hovered item from an open drop-down.
    if (itemTexts() == texts)
        return;
    const QSignalBlocker quiet(comboBox);
    comboBox->clear();
    comboBox->addItems(texts);
    comboBox->setCurrentIndex(index);
}

QStringList EnumKnobComboBox::itemTexts() const
{
    QStringList texts;
    for (int i = 0; i < comboBox->count(); ++i)
        texts << comboBox->itemText(i);
    return texts;
}

} // namespace Media
