#pragma once

namespace Media {

// Sleep, yield and priority of one thread.
class AbstractScheduler
{
public:
    virtual ~AbstractScheduler();

    virtual void sleep(double seconds) = 0;
    virtual void yield() = 0;
    // Returns whether the priority was taken.
    virtual bool setPriority(int priority) = 0;
    virtual void restorePriority() = 0;
    virtual int idealThreadCount() = 0;
    // A new scheduler bound to the calling thread, owned by the caller.
    virtual AbstractScheduler *clone() const = 0;
};

} // namespace Media
