#pragma once

namespace Media {

class Valve;

// The record cells of valves whose "type" property is "JointModel" or
// "JointPose": 64 records each, in the state of a new record. For the
// createCells hook of the engines that declare such valves; their destroyCell
// hook frees the cells with RecordCells. Runs in the valve's thread.
namespace JointCells {

// Makes `count` cells on `valve`; a valve of another type gets none.
void create(Valve *valve, int count);

} // namespace JointCells

} // namespace Media
