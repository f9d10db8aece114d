#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>

// The opcodes of a drawing program for one video frame.
enum class PainterCommand {
    End = 0,
    PushPoint = 100,
    PopPoint = 101,
    MoveTo = 102,
    SetX = 103,
    SetY = 104,
    MoveBy = 105,
    MoveXBy = 106,
    MoveYBy = 107,
    IgnoreTextNumber = 108,
    IgnoreNumber = 109,
    SetColor = 200,
    SetPaletteColor = 201,
    PlotPoint = 300,
    HorizontalLineBy = 301,
    VerticalLineBy = 302,
    LineBy = 303,
    LineTo = 304,
    RectangleBy = 305,
    FillRectangleBy = 306,
    SetTextAnchor = 400,
    SetTextSize = 401,
    DrawText = 402
};

// The items of one command cell (an array of QVariant): written by a producer
// from the first item on, read by the painter in the same order. The cell's
// sequence number names the frame the program is for. Coordinates are pixels
// with x to the right and y upwards from the bottom line.
//
// The items come from another engine: the count is limited to the array,
// reading past the end gives 0 or an empty text, and a number is taken as an
// integer only when it is finite and fits.
class PainterCommandList
{
public:
    // `size` is the cell's count of items in use, limited to 0..capacity.
    PainterCommandList(QVariant *items, int capacity, int size = 0);

    // Writing: whole commands only, keeping one item for the end marker, so a
    // full list never holds a command cut short. False when it did not fit.
    bool append(PainterCommand opcode, std::initializer_list<QVariant> operands = {});
    // Writes the end marker; returns the count to store in Cell::size.
    int finish();

    // Reading.
    bool atEnd() const { return next >= count; }
    int integer();
    double number();
    QString text();

    int size() const { return count; }

    static int toInteger(const QVariant &item);

private:
    const QVariant *take() { return next < count ? &items[next++] : nullptr; }

    QVariant *items;
    int capacity;
    int count;
    int next = 0;
};
