#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-way latch between threads: one side opens it, the other waits for it,
// bounded so that a fault fails the test instead of hanging it.
class Latch
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        changed.notify_all();
    }

    bool waitOpen(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};
