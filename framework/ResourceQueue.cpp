#include "ResourceQueue.h"

#include <QtGlobal>

#include <utility>

namespace Media {

namespace {

constexpr int initialCapacity = 12;
// The largest block reserve() asks for; beyond it the slot count overflows.
constexpr qint64 maxBlock = qint64(1) << 30;

} // namespace

ResourceQueue::ResourceQueue()
    : ring(new ResourcePtr[initialCapacity])
    , slotCount(initialCapacity)
{ }

ResourceQueue::ResourceQueue(int n)
    : ResourceQueue()
{
    reserve(n);
}

ResourceQueue::~ResourceQueue()
{
    clear();
    delete[] ring;
}

void ResourceQueue::push(ResourcePtr item)
{
    if (size >= slotCount)
        resize(2 * slotCount + 4);
    ring[tail] = std::move(item);
    tail = next(tail);
    ++size;
}

void ResourceQueue::popFront(ResourcePtr &out)
{
    takeAt(0, out);
}

void ResourceQueue::takeAt(int i, ResourcePtr &out)
{
    if (i < 0 || i >= size)
        return;
    int gap = slot(i);
    out = std::move(ring[gap]);
    // Close the gap from the head side: the i elements in front of it move
    // one slot toward the tail, the nearest first.
    for (int k = i - 1; k >= 0; --k) {
        const int from = slot(k);
        ring[gap] = std::move(ring[from]);
        gap = from;
    }
    head = next(head);
    --size;
}

void ResourceQueue::clear()
{
    while (size > 0) {
        ring[head].reset();
        head = next(head);
        --size;
    }
}

void ResourceQueue::reserve(int n)
{
    qint64 block = 16;
    while (block < qint64(n) + 4 && block < maxBlock)
        block *= 2;
    if (slotCount < block - 4)
        resize(block - 4);
}

void ResourceQueue::ensureCapacity(int n)
{
    if (slotCount < n)
        resize(n);
}

int ResourceQueue::indexOf(const ResourcePtr &item) const
{
    for (int i = 0; i < size; ++i) {
        if (at(i) == item)
            return i;
    }
    return -1;
}

void ResourceQueue::resize(int m)
{
    auto *grown = new ResourcePtr[m];
    for (int i = 0; i < size; ++i)
        grown[i] = std::move(ring[slot(i)]);
    delete[] ring;
    ring = grown;
    slotCount = m;
    head = 0;
    tail = size; // a resize always grows, so m > size
}

} // namespace Media
