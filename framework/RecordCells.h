#pragma once

#include <memory>

namespace Media {

class Cell;
class Valve;

// Cells whose payload is an array of records of one type (bytes count as
// records of type char). Each array is recorded with its type when its cell is
// made, and freed as that type: how a cell is freed depends on nothing that an
// engine's remove() resets, so a cell let go downstream after its engine was
// removed is freed like any other. For the createCells hooks; the default
// Engine::destroyCell frees what create made. Any thread (the table of live
// arrays has a mutex of its own).
class RecordCells
{
public:
    // Makes `count` cells on `valve`, each around `capacity` new records of type
    // T, value-initialised (records in their default state, zeroed bytes).
    template<class T>
    static void create(Valve *valve, int count, int capacity);
    // Frees the array of a cell that create made, as the type it was made as,
    // then sets the cell's data to null and its capacity to 0. False, leaving
    // the cell alone, for a cell without such an array.
    static bool destroy(Cell *cell);

private:
    struct Array
    {
        virtual ~Array() = default;
    };
    template<class T>
    struct TypedArray final : Array
    {
        explicit TypedArray(int capacity)
            : records(new T[capacity]())
        { }
        std::unique_ptr<T[]> records;
    };
    struct Table;

    static Table &table();
    // Records `array`, whose first record is at `data`, then makes its cell.
    static void make(Valve *valve, std::unique_ptr<Array> array, void *data, int capacity);
};

template<class T>
void RecordCells::create(Valve *valve, int count, int capacity)
{
    for (int i = 0; i < count; ++i) {
        auto array = std::make_unique<TypedArray<T>>(capacity > 0 ? capacity : 0);
        T *first = array->records.get();
        make(valve, std::move(array), first, capacity);
    }
}

} // namespace Media
