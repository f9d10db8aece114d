/*
 * Holds an engine's knobs and maps them to and from a name-to-value configuration; remove detaches
 * the panel from its engine before the base removal.
 */
#include "Panel.h"

#include "Engine.h"
#include "Knob.h"

#include <utility>

MEDIA_REGISTER_PTR(Panel)

namespace Media {

namespace {

// A configuration holds values across runs; a pointer means nothing there.
bool isSaveable(const Knob &knob)
{
    const QVariant &v = knob.variant();
    return knob.isPersistent() && v.isValid() && v.userType() != QMetaType::VoidStar
           && !knob.objectName().isEmpty();
}

} // namespace

Panel::Panel(Ptr<Engine> engine)
    : Resource(ResourcePtr())
    , engine(std::move(engine))
{
    announce();
}

Panel::~Panel() = default;

Ptr<Knob> Panel::findKnob(const QString &name) const
{
    const QList<ResourcePtr> knobs = children;
    // Each child is taken as a knob handle; the first name match wins, so a later knob of the same
    // name is never found.
    for (const Ptr<Knob> knob : knobs) {
        if (knob->objectName() == name)
            return knob;
    }
    return Ptr<Knob>();
}

bool Panel::loadConfig(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    // Read afresh at each index: a listener may add knobs.
    for (int i = 0; i < children.size(); ++i) {
        const Ptr<Knob> knob = children.at(i);
        const QString name = knob->objectName();
        if (!name.isEmpty() && map.contains(name))
            knob->requestVariant(map.value(name));
    }
    return true;
}

void Panel::saveConfig(QVariant &value) const
{
    // Starts from any map already in value: same-named entries are overwritten, others kept, and a
    // non-map value starts empty.
    QVariantMap map = value.toMap();
    for (const Ptr<Knob> knob : children) {
        if (isSaveable(*knob))
            map.insert(knob->objectName(), knob->variant());
    }
    if (!map.isEmpty())
        value = map;
}

void Panel::remove()
{
    if (isRemoved)
        return;
    // Keeps the panel alive while the engine lets go of its handle, which may be the last one.
    const ResourcePtr self(this);
    if (!engine.isNull())
        engine->panel.reset();
    Resource::remove();
}

} // namespace Media
