#pragma once

#include "Resource.h"
#include "ResourcePtr.h"

namespace Media {

// A counted handle typed to a resource class T. The typed pointer is checked
// once, when the handle is made; a dereference is then a plain load unless the
// held object was changed behind its back (through the ResourcePtr base), in
// which case it casts with the meta-object system again, so a handle to an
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
        , typed(object)
    { }
    Ptr(const ResourcePtr &other)
        : Ptr(other, ResourcePtr::typeId())
    { }
    template<class U>
    Ptr(const Ptr<U> &other)
        : Ptr(other, Ptr<U>::typeId())
    { }

    // The held object as a T, or null; it does not own.
    T *data() const
    {
        if (object == static_cast<Resource *>(typed))
            return typed;
        return qobject_cast<T *>(object);
    }

    // Fatal on a null handle or an object that is not a T.
    T *operator->() const { return checked(); }
    T &operator*() const { return *checked(); }

    static int typeId() { return qMetaTypeId<Ptr<T>>(); }

private:
    Ptr(const ResourcePtr &other, int sourceTypeId)
        : ResourcePtr(other)
        , typed(castFrom(other, sourceTypeId))
    { }

    T *checked() const
    {
        T *held = data();
        if (!held)
            nullDereference(typeId());
        return held;
    }

    static T *castFrom(const ResourcePtr &other, int sourceTypeId)
    {
        T *cast = qobject_cast<T *>(other.data());
        if (!cast)
            invalidCast(sourceTypeId, typeId());
        return cast;
    }

    // The object as checked when the handle was made, or null.
    T *typed = nullptr;
};

} // namespace Media

// Declares Media::Ptr<Media::Class> under its full name, which the fatal
// handle messages print; use at global scope after the class. Each class
// registers its short alias ("Media::Ptr<Class>") at start-up with
// MEDIA_REGISTER_PTR.
#define MEDIA_DECLARE_PTR(Class) MEDIA_DECLARE_PTR_OF(Media::Class)
// The same for a class of any namespace, named in full.
#define MEDIA_DECLARE_PTR_OF(QualifiedClass) Q_DECLARE_METATYPE(Media::Ptr<QualifiedClass>)

// Registers the short alias "Media::Ptr<Class>" at start-up; use once, at
// global scope in the class's source file. The name is looked up from
// namespace Media: a class of Media, or else of the global namespace.
#define MEDIA_REGISTER_PTR(Class) \
    namespace Media { \
    namespace { \
    [[maybe_unused]] const int Class##PtrAlias \
            = qRegisterMetaType<Ptr<Class>>("Media::Ptr<" #Class ">"); \
    } \
    }
