/*
 * Shows the text at the knob's last index. Value changes and list changes both redraw from the
 * stored index and texts, and QStringList::value returns an empty string for an index out of
 * range.
 */
#include "EnumKnobLabel.h"

#include <QLabel>

namespace Media {

EnumKnobLabel::EnumKnobLabel(QObject *parent, Ptr<EnumKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    EnumKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(k, SIGNAL(localEnumListChanged(QStringList)), this,
            SLOT(onEnumListChanged(QStringList)));
}

void EnumKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    // The index is stored before the list, so the single redraw uses the snapshot's value.
    index = state.intValue;
    onEnumListChanged(state.localEnumList);
}

void EnumKnobLabel::onValueChanged(int i)
{
    index = i;
    label->setText(texts.value(index));
}

void EnumKnobLabel::onEnumListChanged(const QStringList &list)
{
    texts = list;
    label->setText(texts.value(index));
}

} // namespace Media
