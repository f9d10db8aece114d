#pragma once

#include "LogLimiter.h"
#include "MsgPackEngine.h"
#include "MsgPackSerializer.h"
#include "WriteBuffer.h"

namespace Media {

// Encodes the node tree of every cell reaching "int" as one MessagePack
// message into a byte cell of "out", straight into the cell's buffer. A tree
// that does not fit produces nothing. Lives in its factory's thread.
class MsgPackSerializerEngine : public MsgPackEngine
{
    Q_OBJECT
public:
    static constexpr int cellCapacity = 4096;

    MsgPackSerializerEngine(const QString &name, ResourcePtr factory);
    ~MsgPackSerializerEngine() override;

protected:
    void createCells(Valve *valve, int count) override;
    // On an encoding error the cell stays free.
    void convert(const Cell *input, Cell *cell) override;

private:
    Serialization::WriteBuffer buffer{ nullptr, 0 }; // points at one output cell at a time
    Serialization::MsgPackSerializer serializer{ buffer };
    LogLimiter errorLog;
};

} // namespace Media

MEDIA_DECLARE_PTR(MsgPackSerializerEngine)
