#pragma once

#include <QMetaType>

#include <utility>

namespace Media {

class Resource;

// A counted handle to a resource, possibly null. Handles may be copied and
// released in any thread; the object is deleted in its own thread when the
// last one goes. Moving a handle costs no count traffic.
class ResourcePtr
{
public:
    ResourcePtr() = default;
    ResourcePtr(Resource *object);
    ResourcePtr(const ResourcePtr &other);
    ResourcePtr(ResourcePtr &&other) noexcept
        : object(other.object)
    {
        other.object = nullptr;
    }
    ~ResourcePtr();

    ResourcePtr &operator=(const ResourcePtr &other);
    ResourcePtr &operator=(ResourcePtr &&other) noexcept;

    // Lets go of the object, if any.
    void reset();
    void swap(ResourcePtr &other) noexcept { std::swap(object, other.object); }

    bool isNull() const { return object == nullptr; }
    explicit operator bool() const { return object != nullptr; }
    // The held pointer without any check; it does not own.
    Resource *data() const { return object; }

    // Fatal on a null handle.
    Resource *operator->() const;
    Resource &operator*() const;

    friend bool operator==(const ResourcePtr &a, const ResourcePtr &b)
    {
        return a.object == b.object;
    }
    friend bool operator!=(const ResourcePtr &a, const ResourcePtr &b)
    {
        return a.object != b.object;
    }

    // End the process; the ids are those of the handle types involved.
    [[noreturn]] static void nullDereference(int typeId);
    [[noreturn]] static void invalidCast(int sourceTypeId, int targetTypeId);

    static int typeId();

protected:
    Resource *object = nullptr;
};

} // namespace Media

Q_DECLARE_METATYPE(Media::ResourcePtr)
