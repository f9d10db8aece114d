/*
 * Writes and reads the flat item arrays of drawing programs. A producer appends whole commands,
 * each an opcode followed by its operands, and closes the list with finish(). The painter then
 * reads the items in order through integer(), number() and text(), which all go through take() and
 * so give 0 or an empty text once the items in use run out.
 */
#include "PainterCommandList.h"

#include <climits>
#include <cmath>

PainterCommandList::PainterCommandList(QVariant *items, int capacity, int size)
    : items(items)
    , capacity(qMax(capacity, 0))
    , count(qBound(0, size, this->capacity))
{ }

bool PainterCommandList::append(PainterCommand opcode, std::initializer_list<QVariant> operands)
{
    const int needed = 1 + int(operands.size());
    // Subtracting one from the capacity keeps a slot for the end marker: with capacity 4000 and
    // count 3996, a command with two operands fills items 3996 to 3998, and item 3999 stays free.
    if (count + needed > capacity - 1)
        return false;
    items[count++] = int(opcode);
    for (const QVariant &operand : operands)
        items[count++] = operand;
    return true;
}

int PainterCommandList::finish()
{
    if (count < capacity)
        items[count++] = int(PainterCommand::End);
    return count;
}

int PainterCommandList::toInteger(const QVariant &item)
{
    bool ok = false;
    const int type = item.userType();
    if (type == QMetaType::Int)
        return item.toInt();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        // QVariant::toInt would wrap 3e9 and give 0 for NaN with success.
        const double d = item.toDouble();
        return std::isfinite(d) && std::fabs(d) < double(INT_MAX) ? qRound(d) : 0;
    }
    const qlonglong v = item.toLongLong(&ok);
    return ok && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
}

int PainterCommandList::integer()
{
    const QVariant *item = take();
    return item ? toInteger(*item) : 0;
}

double PainterCommandList::number()
{
    const QVariant *item = take();
    return item ? item->toDouble() : 0;
}

QString PainterCommandList::text()
{
    const QVariant *item = take();
    return item ? item->toString() : QString();
}
