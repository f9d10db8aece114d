#pragma once

namespace Media {

class Engine;
class ResourcePtr;

// The registration behind MemberPtr: made while an engine is being built, it
// ties one handle member to that engine (Engine::currentEngine), whose
// removal lets go of the handle. Engine thread only. It stays where it was
// registered: neither copied nor moved.
class MemberHandle
{
public:
    MemberHandle(const MemberHandle &) = delete;
    MemberHandle &operator=(const MemberHandle &) = delete;

protected:
    explicit MemberHandle(ResourcePtr *handle);
    ~MemberHandle();

private:
    friend class Engine;

    ResourcePtr *const handle;
    Engine *engine; // null when made outside an engine, or once it is destroyed
};

} // namespace Media
