#include "JointChoice.h"

#include "EnumKnob.h"

namespace Media {

JointChoice::JointChoice(EnumKnob *k, Rule r, const QStringList &p, QObject *engine)
    : QObject(engine)
    , knob(k)
    , rule(r)
    , placeholders(p)
{
    connect(k, &EnumKnob::valueChanged, this, &JointChoice::knobChanged);
}

bool JointChoice::isName(const QString &text) const
{
    return !text.isEmpty() && text != knob->enumList().value(0) && !placeholders.contains(text);
}

// Before any model the list is only a stand-in: even a choice from it is a name.
void JointChoice::knobChanged()
{
    if (selecting || !knob)
        return;
    const QString chosen = knob->string();
    held = !listSeen && isName(chosen) ? chosen : QString();
}

void JointChoice::loadConfig(const QVariant &saved)
{
    if (!knob || saved.userType() != QMetaType::QString)
        return;
    const QString name = saved.toString();
    if (!isName(name) || (listSeen && knob->string() == name))
        return;
    held = name;
    // Until a model names it, the knob shows no other joint in its place.
    select(qMax(0, knob->enumList().indexOf(name)));
}

void JointChoice::saveConfig(QVariantMap &map) const
{
    if (knob && isHeld())
        map.insert(knob->objectName(), held);
}

void JointChoice::applyList(const QStringList &list)
{
    if (!knob)
        return;
    int position = rule == KeepPosition ? knob->value() : qMax(0, list.indexOf(knob->string()));
    if (isHeld()) {
        position = qMax(0, list.indexOf(held));
        if (position > 0)
            held.clear();
    }
    listSeen = true;
    selecting = true;
    knob->setEnumList(list);
    knob->setLocalEnumList(list);
    knob->setValue(position);
    selecting = false;
}

void JointChoice::select(int position)
{
    selecting = true;
    knob->setValue(position);
    selecting = false;
}

} // namespace Media
