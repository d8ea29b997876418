// The two orders a heap can keep. Both are decided by less-than alone: the max-heap
// order asks the same question with the operands swapped.
#pragma once

namespace cairn {

struct MinHeapOrder {
    // x belongs above y when x < y.
    static constexpr bool swaps_operands = false;
};

struct MaxHeapOrder {
    // x belongs above y when y < x.
    static constexpr bool swaps_operands = true;
};

}  // namespace cairn
