#pragma once

#include "LogLimiter.h"
#include "MsgPackDeserializer.h"
#include "MsgPackEngine.h"
#include "NodePool.h"
#include "ReadBuffer.h"

namespace Media {

// Decodes the MessagePack message of every byte cell reaching "int" into a
// node tree on "out", reading straight from the input cell. The trees come
// from the engine's pool and go back to it when their cell is reused or
// destroyed; consumers only read them. Lives in its factory's thread, and so
// do the pool and every tree it handed out.
class MsgPackDeserializerEngine : public MsgPackEngine
{
    Q_OBJECT
public:
    static constexpr int cellCapacity = 4096;

    MsgPackDeserializerEngine(const QString &name, ResourcePtr factory);
    ~MsgPackDeserializerEngine() override;

    // Free nodes in the pool; for leak checks. Engine thread only.
    int freeNodes() const { return pool.freeCount(); }
    // Tops the pool up to n free nodes; for leak checks. Engine thread only.
    void reserveNodes(int n) { pool.reserve(n); }

protected:
    void createCells(Valve *valve, int count) override;
    void destroyCell(Valve *valve, Cell *cell) override;
    // On failure the cell stays free and empty.
    void convert(const Cell *input, Cell *cell) override;

private:
    static void releaseTree(Cell *cell);

    Serialization::NodePool pool{ 0 };
    Serialization::ReadBuffer buffer{ nullptr, 0, 0 }; // points at one input cell at a time
    Serialization::MsgPackDeserializer deserializer{ buffer };
    LogLimiter errorLog;
};

} // namespace Media

MEDIA_DECLARE_PTR(MsgPackDeserializerEngine)
