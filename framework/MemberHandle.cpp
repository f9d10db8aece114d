/*
 * Registers each handle with the engine under construction, if any, and unregisters it on
 * destruction.
 */
#include "MemberHandle.h"

#include "Engine.h"

namespace Media {

MemberHandle::MemberHandle(ResourcePtr *h)
    : handle(h)
    , engine(Engine::currentEngine())
{
    if (engine)
        engine->members.append(this);
}

MemberHandle::~MemberHandle()
{
    if (engine)
        engine->members.removeOne(this);
}

} // namespace Media
