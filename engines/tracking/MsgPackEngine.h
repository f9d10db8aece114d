#pragma once

#include "Engine.h"
#include "MemberPtr.h"
#include "Valve.h"

namespace Media {

// What the MsgPack serializer and deserializer share: inlet "int" and outlet
// "out"; each cell with data that reaches "int" is converted into the oldest
// free cell of "out", when there is one, and goes back upstream at once, so a
// cell that cannot be converted never blocks the ones behind it. Lives in its
// factory's thread.
//
// Without a meta-object of its own: to the meta-object system both engines
// still derive from Media::Engine.
class MsgPackEngine : public Engine
{
protected:
    // The valves; the engine announces itself once it is complete.
    MsgPackEngine(const QString &name, ResourcePtr factory);

    void cellReceived(Valve *valve) override;
    // Fills `output`, a free cell of "out", from `input` (size above 0, data
    // set) and sends it, or leaves it free when there is nothing to send.
    virtual void convert(const Cell *input, Cell *output) = 0;

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
};

} // namespace Media
