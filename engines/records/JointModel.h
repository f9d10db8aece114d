#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// One joint of a skeleton model; 64 to a cell on valves of type "JointModel".
// A model cell holds the joints of one skeleton, normally in index order.
struct JointModel
{
    static constexpr int cellCapacity = 64;
    static constexpr std::int32_t emptyId = -2;
    static constexpr std::int32_t rootParent = -1;
    static constexpr std::int32_t unsetParent = -2;

    std::int32_t id = emptyId; // 0 to 63
    std::uint8_t flag = 0; // 1 for a joint that its source defined
    QByteArray name; // UTF-8
    std::int32_t parent = unsetParent;
    QList<qint64> values; // carried along; nothing fills it
};
