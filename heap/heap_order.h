// The two orders a heap can keep, chosen once where an entry function is defined and
// carried to the sift as a type, and the answers the sift's one question can get. Both
// orders are decided by less-than alone: the max-heap order asks the same question with
// the operands swapped.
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

// What a less-than decided without running any code: yes (the first operand is less),
// no, or not decided, left to the host. A type of its own: the host's answers are ints,
// whose -1 means that an exception is set, and neither converts to the other but through
// answer_of, which takes only a decided answer. The values are those the loops were
// tuned with (TUNING.md, "Decision's values").
enum class Decision { no = 0, yes = 1, undecided = -1 };

// A less-than's answer as a decision; a decision as it is.
inline Decision as_decision(bool less) {
    return less ? Decision::yes : Decision::no;
}
inline Decision as_decision(Decision decision) {
    return decision;
}

// Precondition: decision is not undecided. 1 for yes, 0 for no, as the host answers.
inline int answer_of(Decision decision) {
    return static_cast<int>(decision);
}

}  // namespace cairn
