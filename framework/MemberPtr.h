#pragma once

#include "MemberHandle.h"
#include "Ptr.h"

namespace Media {

// A handle an engine keeps as a member to a valve or knob of its own. That
// valve or knob holds the engine until the engine's removal, so the handle
// must go then, or each keeps the other alive: made while the engine is
// being built (as a member, a member of a member, or in an object the
// constructor makes), it is reset by the engine's removal, after the panel
// and the valves are removed, and reads as a null handle from then on. Make
// one only inside an engine's constructor: elsewhere Engine::currentEngine
// may name another engine.
template<class T>
class MemberPtr : public Ptr<T>, private MemberHandle
{
public:
    MemberPtr()
        : MemberHandle(this)
    { }
    MemberPtr(T *object)
        : Ptr<T>(object)
        , MemberHandle(this)
    { }

    MemberPtr &operator=(T *object) { return *this = Ptr<T>(object); }
    MemberPtr &operator=(const Ptr<T> &other)
    {
        Ptr<T>::operator=(other);
        return *this;
    }
};

} // namespace Media
