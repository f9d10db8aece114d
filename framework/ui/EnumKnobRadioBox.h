#pragma once

#include "EnumKnob.h"
#include "KnobWidget.h"

#include <QList>

class QButtonGroup;
class QRadioButton;

namespace Media {

// An enum knob on the radio buttons of a widget. Each button stands for the
// display text equal to its accessible name and has that text's index as
// id; a button whose text is not in the list is disabled with an id of 1000
// or more, which no knob accepts. The button of the index the knob announced
// last is checked; none is when it has no button. GUI thread.
class EnumKnobRadioBox : public KnobWidget
{
    Q_OBJECT
public:
    EnumKnobRadioBox(QObject *parent, Ptr<EnumKnob> knob, QWidget *widget,
                     const QList<QRadioButton *> &buttons);

    void setUp(const KnobSnapshot &state) override;

    QButtonGroup *buttonGroup() const { return group; }

    // Ids of buttons without a display text start here.
    static const int unmatchedId = 1000;

private slots:
    void onValueChanged(int index);
    void onEnumListChanged(const QStringList &texts);

private:
    QButtonGroup *group;
    int index = -1;
};

} // namespace Media
