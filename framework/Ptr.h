#pragma once

#include "Resource.h"
#include "ResourcePtr.h"

namespace Media {

// A counted handle typed to a resource class T. It caches nothing: every
// dereference casts with the meta-object system again, so a handle to an
// object of the wrong class fails where it is used. Converting from a handle
// of another type casts too; a null result, also from a null source, is
// fatal. T must be declared with MEDIA_DECLARE_PTR.
template<class T>
class Ptr : public ResourcePtr
{
public:
    Ptr() = default;
    Ptr(T *object)
        : ResourcePtr(object)
    { }
    Ptr(const ResourcePtr &other)
        : ResourcePtr(castFrom(other, ResourcePtr::typeId()))
    { }
    template<class U>
    Ptr(const Ptr<U> &other)
        : ResourcePtr(castFrom(other, Ptr<U>::typeId()))
    { }

    // The held object as a T, or null; it does not own.
    T *data() const { return qobject_cast<T *>(object); }

    // Fatal on a null handle or an object that is not a T.
    T *operator->() const { return checked(); }
    T &operator*() const { return *checked(); }

    static int typeId() { return qMetaTypeId<Ptr<T>>(); }

private:
    T *checked() const
    {
        T *typed = data();
        if (!typed)
            nullDereference(typeId());
        return typed;
    }

    static Resource *castFrom(const ResourcePtr &other, int sourceTypeId)
    {
        if (!qobject_cast<T *>(other.data()))
            invalidCast(sourceTypeId, typeId());
        return other.data();
    }
};

} // namespace Media

// Declares Media::Ptr<Media::Class> under its full name, which the fatal
// handle messages print; use at global scope after the class. Each class
// registers its short alias ("Media::Ptr<Class>") at start-up.
#define MEDIA_DECLARE_PTR(Class) Q_DECLARE_METATYPE(Media::Ptr<Media::Class>)
