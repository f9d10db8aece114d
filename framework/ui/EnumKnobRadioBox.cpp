/*
 * Ties an enum knob to radio buttons whose ids follow the knob's display texts. Each list change
 * re-ids every button: a button whose accessible name is in the list takes that text's index, and
 * the others are disabled with unmatchedId plus their position, so ids stay distinct. Only clicks
 * reach the knob; value changes only check the matching button or clear the group.
 */
#include "EnumKnobRadioBox.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace Media {

EnumKnobRadioBox::EnumKnobRadioBox(QObject *parent, Ptr<EnumKnob> knob, QWidget *widget,
                                   const QList<QRadioButton *> &buttons)
    : KnobWidget(parent, knob, widget)
    , group(new QButtonGroup(widget))
{
    group->setExclusive(true);
    for (int k = 0; k < buttons.size(); ++k)
        group->addButton(buttons.at(k), unmatchedId + k);
    EnumKnob *enumKnob = knob.data();
    connect(enumKnob, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(enumKnob, SIGNAL(localEnumListChanged(QStringList)), this,
            SLOT(onEnumListChanged(QStringList)));
    // Clicks only: checking a button from here emits no idClicked.
    // By signature, without a slot object: see KnobWidget.h.
    connect(group, SIGNAL(idClicked(int)), enumKnob, SLOT(requestValue(int)));
}

void EnumKnobRadioBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    index = state.intValue;
    onEnumListChanged(state.localEnumList);
}

void EnumKnobRadioBox::onEnumListChanged(const QStringList &texts)
{
    const QList<QAbstractButton *> buttons = group->buttons();
    for (int k = 0; k < buttons.size(); ++k) {
        QAbstractButton *button = buttons.at(k);
        const int e = texts.indexOf(button->accessibleName());
        button->setEnabled(e >= 0);
        group->setId(button, e >= 0 ? e : unmatchedId + k);
    }
    // The ids may now belong to other buttons, so the stored index is applied again.
    onValueChanged(index);
}

void EnumKnobRadioBox::onValueChanged(int i)
{
    index = i;
    QAbstractButton *checked = group->checkedButton();
    QAbstractButton *wanted = index >= 0 ? group->button(index) : nullptr;
    if (checked == wanted)
        return;
    if (wanted) {
        wanted->setChecked(true);
        return;
    }
    // An exclusive group keeps its checked button checked.
    group->setExclusive(false);
    checked->setChecked(false);
    group->setExclusive(true);
}

} // namespace Media
