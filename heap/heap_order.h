// The two orders a heap can keep, chosen once where an entry function is defined and
// carried to the sift as a type. Both are decided by less-than alone: the max-heap order
// asks the same question with the operands swapped.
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

// The first operand of the less-than that asks whether x belongs above y in Order.
template <class Order, class Item>
constexpr Item first_operand(Item x, Item y) {
    return Order::swaps_operands ? y : x;
}

// The second operand of that less-than.
template <class Order, class Item>
constexpr Item second_operand(Item x, Item y) {
    return Order::swaps_operands ? x : y;
}

}  // namespace cairn
