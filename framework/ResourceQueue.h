#pragma once

#include "ResourcePtr.h"

namespace Media {

// A growable ring of resource handles: pushed at the tail, taken from the
// head or from the middle, the order of the rest always kept. Elements leave
// by moving their handle, which costs no count traffic. Not thread-safe: one
// thread at a time, or under its owner's lock.
//
// Capacities stay on the series 12, 28, 60, 124, ... (16 * 2^k - 4): growing
// to twice the capacity plus 4 keeps a block a power of two minus four slots.
class ResourceQueue
{
public:
    ResourceQueue();
    explicit ResourceQueue(int n);
    ~ResourceQueue();

    // Owns its block of slots.
    ResourceQueue(const ResourceQueue &) = delete;
    ResourceQueue &operator=(const ResourceQueue &) = delete;

    void push(ResourcePtr item);
    // Take the oldest element into out; on an empty queue out is untouched.
    void popFront(ResourcePtr &out);
    // Take the element at position i (0 = oldest) into out; out of range,
    // nothing changes.
    void takeAt(int i, ResourcePtr &out);
    void clear();
    // Room for at least n elements, on the capacity series.
    void reserve(int n);
    // At least n slots, exactly n when growing.
    void ensureCapacity(int n);
    int indexOf(const ResourcePtr &item) const;
    // The element at position i (0 = oldest), 0 <= i < count(); for scans.
    const ResourcePtr &at(int i) const { return ring[slot(i)]; }

    int count() const { return size; }
    int capacity() const { return slotCount; }

private:
    // Inline: the factory's ordering scan calls at() for every queued entry.
    int slot(int position) const
    {
        const int s = head + position;
        return s >= slotCount ? s - slotCount : s;
    }
    int next(int s) const { return s + 1 == slotCount ? 0 : s + 1; }
    void resize(int m);

    ResourcePtr *ring = nullptr; // null handles in the slots without an element
    int slotCount = 0;
    int size = 0;
    int head = 0;
    int tail = 0;
};

} // namespace Media
