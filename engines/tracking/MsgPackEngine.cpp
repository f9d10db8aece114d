#include "MsgPackEngine.h"

#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"

namespace Media {

MsgPackEngine::MsgPackEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("int")))
    , out(new Outlet(QStringLiteral("out")))
{ }

void MsgPackEngine::cellReceived(Valve *valve)
{
    // An output cell that comes back is free again: nothing more to do.
    while (valve == in.data() && valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        const Cell *input = Valve::cellOf(handle);
        Cell *output = out->freeCell();
        if (output && input->size > 0 && input->data)
            convert(input, output);
        valve->send(handle); // back to the producer
    }
}

} // namespace Media
