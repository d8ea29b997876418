// The sift: one algorithm for both orders, in two routines.
//
// A sift lifts one item out of the list and carries it along a path, moving each item it
// passes into the slot it leaves. The slot under the carried item (the hole) holds a
// stale copy meanwhile, which nothing can see as long as no foreign code runs: every
// comparison decided inline runs none. Before a comparison goes to the host the carried
// item is put back in its slot, so the list is whole whenever foreign code runs, exactly
// as if every step had exchanged two slots.
//
// Each sift captures the list's size when it starts. After every comparison that went to
// the host it tests the size against that capture before using any position, and reads
// the item array afresh; the carried item is then whatever sits in its slot now. Between
// that read and the next comparison no foreign code runs.
//
// Both routines return 0, or -1 with an exception set. If a comparison fails or changes
// the list's size, the routine stops where it is: the moves made so far stay, no item is
// lost or duplicated, every reference taken for a comparison has been given back, but
// the heap order need not hold. How the descent loop is compiled (key shortcuts,
// prefetching, branching) is chosen in descent_policy.h; the comparisons are the same.
#pragma once

#include "common/error_texts.h"
#include "common/list_access.h"
#include "heap/descent_policy.h"
#include "heap/host_less.h"
#include "heap/key_kinds.h"

namespace cairn {

// Precondition: x and y were read from the list's current item array, and the list is
// whole. Asks the host, then tests the size; kept out of line, away from the sift's loops.
// Returns 1, 0, or -1 with an exception set.
template <class Order>
[[gnu::noinline]] int outranks_checked(PyObject *heap, Py_ssize_t size, PyObject *x, PyObject *y,
                                       ReleaseFirst release) {
    const int result = outranks_by_host<Order>(x, y, release);
    if (result < 0) {
        return -1;
    }
    if (list_size(heap) != size) {
        PyErr_SetString(PyExc_RuntimeError, list_changed_size);
        return -1;
    }
    return result;
}

// One sift over one list, from lift to settle. Lives for a single call.
template <class Order>
class Sift {
public:
    // Precondition: heap passed the list test.
    explicit Sift(PyObject *heap) : heap_(heap), size_(list_size(heap)), items_(list_items(heap)) {}

    Py_ssize_t size() const { return size_; }

    // The first item a descent from the hole would compare, or null if it compares none.
    PyObject *first_child() const {
        return 2 * hole_ + 1 < size_ ? items_[2 * hole_ + 1] : nullptr;
    }

    // Precondition: 0 <= position < size. Takes up the item at position.
    void lift(Py_ssize_t position) {
        hole_ = position;
        carried_ = items_[position];
    }

    // Precondition: an item is lifted. Carries it down to a leaf, always into the child
    // that belongs higher (the right one on a tie, and an only child without asking); the
    // first operand of less-than is released first. Going down uncompared costs one
    // comparison per level instead of two; most items belong near the bottom, so the
    // climb back is usually short. Returns 0 with the item still lifted, or -1.
    template <class Keys, class Way>
    int descend() {
        const Py_ssize_t half = size_ >> 1;  // below it every position has a left child
        const ReleaseFirst release = Order::swaps_operands ? ReleaseFirst::y : ReleaseFirst::x;
        while (hole_ < half) {
            Py_ssize_t child = 2 * hole_ + 1;
            if constexpr (Way::prefetching) {
                Way::prefetch_below(items_, size_, child);
            }
            if (child + 1 < size_) {
                const int left_above = ask<Keys>(items_[child], items_[child + 1], release);
                if (left_above < 0) {
                    return -1;
                }
                child = Way::pick_child(child, left_above);
            }
            items_[hole_] = items_[child];
            hole_ = child;
        }
        return 0;
    }

    // Precondition: an item is lifted, at or below start. Climbs it toward start while it
    // belongs above its parent (an item level with its parent stops below it), releasing
    // the parent first, then puts it down. Returns 0, or -1.
    template <class Keys>
    int climb(Py_ssize_t start) {
        while (hole_ > start) {
            const Py_ssize_t parent = (hole_ - 1) >> 1;
            const int above = ask<Keys>(carried_, items_[parent], ReleaseFirst::y);
            if (above < 0) {
                return -1;
            }
            if (above == 0) {
                break;
            }
            items_[hole_] = items_[parent];
            hole_ = parent;
        }
        items_[hole_] = carried_;
        return 0;
    }

private:
    // Precondition: x and y are the items at two positions of the list as it is now (the
    // carried item counts as sitting in the hole). Returns 1, 0, or -1 with the list
    // whole and an exception set.
    template <class Keys>
    int ask(PyObject *x, PyObject *y, ReleaseFirst release) {
        const int decided = Keys::template outranks_inline<Order>(x, y);
        if constexpr (!Keys::may_run_code) {
            return decided;
        } else {
            if (__builtin_expect(decided != undecided, 1)) {
                return decided;
            }
            items_[hole_] = carried_;  // foreign code may run from here on
            const int result = outranks_checked<Order>(heap_, size_, x, y, release);
            if (result < 0) {
                return -1;
            }
            items_ = list_items(heap_);
            carried_ = items_[hole_];
            return result;
        }
    }

    PyObject *const heap_;
    const Py_ssize_t size_;
    PyObject **items_;
    Py_ssize_t hole_ = 0;
    PyObject *carried_ = nullptr;
};

// Precondition: heap passed the list test; start >= 0; both subtrees below start are
// heaps. Carries the item at start down to a leaf, then climbs it back as far as start.
template <class Order, class Keys = AnyKeys, DescentPlan plan = DescentPlan::by_span>
[[gnu::always_inline]] inline int sift_down_via_leaf(PyObject *heap, Py_ssize_t start) {
    Sift<Order> sift(heap);
    if (start >= sift.size()) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    sift.lift(start);
    if (descend_as_planned<Keys, plan>(sift, sift.size(), start, sift.first_child()) != 0) {
        return -1;
    }
    return sift.template climb<Keys>(start);
}

// Precondition: heap passed the list test; 0 <= start <= position; the list is a heap
// except that the item at position may belong above some of its ancestors up to start.
// Climbs that item toward start while it belongs above its parent.
template <class Order>
int sift_up_to_start(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    Sift<Order> sift(heap);
    if (position >= sift.size()) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    sift.lift(position);
    return sift.template climb<AnyKeys>(start);
}

}  // namespace cairn
