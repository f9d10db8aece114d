/*
 * Implements the counted handle: constructing or copying retains the object and destruction
 * releases it. Assignments swap with a temporary, so the old object is released only after the new
 * one is retained. The fatal helpers build their messages from the registered type names.
 */
#include "ResourcePtr.h"

#include "Resource.h"

#include <QByteArray>

namespace Media {

ResourcePtr::ResourcePtr(Resource *object)
    : object(object)
{
    if (object)
        object->retain();
}

ResourcePtr::ResourcePtr(const ResourcePtr &other)
    : ResourcePtr(other.object)
{ }

ResourcePtr::~ResourcePtr()
{
    if (object)
        object->release();
}

ResourcePtr &ResourcePtr::operator=(const ResourcePtr &other)
{
    // Assigning a handle to the same object skips a needless retain and release pair.
    if (other.object != object)
        ResourcePtr(other).swap(*this);
    return *this;
}

ResourcePtr &ResourcePtr::operator=(ResourcePtr &&other) noexcept
{
    if (&other != this)
        ResourcePtr(std::move(other)).swap(*this);
    return *this;
}

void ResourcePtr::reset()
{
    ResourcePtr().swap(*this);
}

Resource *ResourcePtr::operator->() const
{
    if (!object)
        nullDereference(typeId());
    return object;
}

Resource &ResourcePtr::operator*() const
{
    return *operator->();
}

int ResourcePtr::typeId()
{
    return qMetaTypeId<ResourcePtr>();
}

namespace {

QByteArray typePart(const char *prefix, int typeId)
{
    const char *name = QMetaType::typeName(typeId);
    // A type id without a registered name leaves that part out of the message.
    return name ? QByteArray(prefix) + name : QByteArray();
}

} // namespace

void ResourcePtr::nullDereference(int typeId)
{
    qFatal("%s",
           ("Dereferenced null pointer" + typePart(" of type ", typeId) + " !!!").constData());
}

void ResourcePtr::invalidCast(int sourceTypeId, int targetTypeId)
{
    qFatal("%s", ("Invalid pointer cast" + typePart(" from type ", sourceTypeId)
                  + typePart(" to type ", targetTypeId) + " !!!")
                         .constData());
}

} // namespace Media
