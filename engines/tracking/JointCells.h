#pragma once

namespace Media {

class Cell;
class Valve;

// Payloads of the record cells on valves whose "type" property is
// "JointModel" or "JointPose": 64 records each, in the state of a new record.
// For the createCells and destroyCell hooks of the engines that declare such
// valves; runs in the valve's thread.
namespace JointCells {

// Makes `count` cells on `valve`; a valve of another type gets none.
void create(Valve *valve, int count);
// Frees the payload of `cell`, then sets its data to null and capacity to 0.
void destroy(Valve *valve, Cell *cell);

} // namespace JointCells

} // namespace Media
