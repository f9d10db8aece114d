#include "RecordCells.h"

#include "Cell.h"
#include "Valve.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace Media {

// The live arrays by the address of their first record. Cells of several
// factories are made and freed at once, each in its own thread.
struct RecordCells::Table
{
    std::mutex mutex;
    std::unordered_map<const void *, std::unique_ptr<Array>> arrays; // guarded by mutex
};

RecordCells::Table &RecordCells::table()
{
    // Never destroyed: a cell may still die while the program exits.
    static Table *const live = new Table;
    return *live;
}

void RecordCells::make(Valve *valve, std::unique_ptr<Array> array, void *data, int capacity)
{
    {
        std::lock_guard<std::mutex> lock(table().mutex);
        table().arrays.emplace(data, std::move(array));
    }
    new Cell(valve, data, capacity); // queues itself on the valve
}

bool RecordCells::destroy(Cell *cell)
{
    std::unique_ptr<Array> array;
    {
        std::lock_guard<std::mutex> lock(table().mutex);
        const auto found = table().arrays.find(cell->data);
        if (found == table().arrays.end())
            return false;
        array = std::move(found->second);
        table().arrays.erase(found);
    }
    array.reset(); // outside the lock: the records' destructors run here
    cell->data = nullptr;
    cell->capacity = 0;
    return true;
}

} // namespace Media
