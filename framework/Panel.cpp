#include "Panel.h"

#include "Engine.h"

#include <utility>

namespace Media {

namespace {

const int panelPtrTypeId = qRegisterMetaType<Ptr<Panel>>("Media::Ptr<Panel>");

} // namespace

Panel::Panel(Ptr<Engine> engine)
    : Resource(ResourcePtr())
    , engine(std::move(engine))
{
    announce();
}

Panel::~Panel() = default;

void Panel::remove()
{
    if (isRemoved)
        return;
    const ResourcePtr self(this);
    if (!engine.isNull())
        engine->panel.reset();
    Resource::remove();
}

} // namespace Media
