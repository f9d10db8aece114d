#pragma once

#include "MemberPtr.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace Media {

class EnumKnob;

// Keeps a joint knob's choice across the joint lists of new models. A joint
// name given by the configuration, or chosen before any model came, names a
// joint of a model yet to come (a prop's model may come before a person's):
// it is held by name until a model's list has it, and saved as it was given.
// Choosing a joint from a model's list lets go of it. Item 0 of every list
// is "no joint".
//
// A child of the knob's engine, made while the engine is built and living in
// its thread. The knob holds its panel, and so the engine: the engine's
// removal lets go of it, and the choice does nothing from then on.
class JointChoice : public QObject
{
    Q_OBJECT
public:
    // What a new list keeps of a choice that is not held.
    enum Rule { KeepPosition, KeepName };

    // placeholders: items of the list before any model that stand for a
    // position, not for a joint name; such a choice follows `rule`.
    JointChoice(EnumKnob *knob, Rule rule, const QStringList &placeholders, QObject *engine);

    // A held name is not the joint at the knob's position.
    bool isHeld() const { return !held.isEmpty(); }
    // After the panel has applied the configuration: saved is the value it
    // holds for the knob.
    void loadConfig(const QVariant &saved);
    // Writes the held name over the knob's own value.
    void saveConfig(QVariantMap &map) const;
    // Makes list the knob's items and chooses in it.
    void applyList(const QStringList &list);

private:
    bool isName(const QString &text) const;
    void knobChanged();
    void select(int position);

    MemberPtr<EnumKnob> knob; // null once the engine is removed
    const Rule rule;
    const QStringList placeholders;
    QString held;
    bool listSeen = false;
    bool selecting = false; // our own change of the knob, not a choice
};

} // namespace Media
