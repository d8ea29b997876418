// The sift algorithm, written once and instantiated for each heap order.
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
// that read and the next comparison no foreign code runs. Keys names how items are
// compared: AnyKeys for any list, SmallIntKeys for one known to hold only small ints,
// where nothing can run.
#pragma once

#include "heap/guarded_compare.h"
#include "heap/key_kinds.h"
#include "heap/list_access.h"
#include "module/error_texts.h"

namespace cairn {

// A sift from position p spans a subtree of about size / (p + 1) items, which sets how it
// is best run on this kind of processor (measured, not derived): up to 2**12 items the
// levels are in the inner caches and a branch-free choice of child wins; up to 2**15
// they are in the outer caches, where a branch that lets the processor start on the next
// level, rightly half the time, costs less than waiting; up to 2**17 the levels come from
// memory and are fetched ahead, which hides the wait better than the branch; beyond
// that, both together.
constexpr int branching_shift = 12;
constexpr int prefetch_shift = 15;
constexpr int prefetch_and_branching_shift = 17;

// How a sift picks the child to descend into. Construction sifts subtrees it has just
// built, still in the cache, so it never branches.
enum class ChildChoice { by_span, branch_free };

// Precondition: x and y were read from the list's current item array, and the list is
// whole. Asks the host, then tests the size; kept out of line, away from the sift's loop.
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
template <class Order, class Keys, ChildChoice choice>
class Sift {
public:
    // Precondition: heap passed the list test.
    explicit Sift(PyObject *heap) : heap_(heap), size_(list_size(heap)), items_(list_items(heap)) {}

    Py_ssize_t size() const { return size_; }

    // Precondition: 0 <= position < size. Takes up the item at position.
    void lift(Py_ssize_t position) {
        hole_ = position;
        carried_ = items_[position];
    }

    // Precondition: an item is lifted. Carries it down to a leaf, always into the child
    // that belongs higher (the right one on a tie, and an only child without asking).
    // Going down uncompared costs one comparison per level instead of two; most items
    // belong near the bottom, so the climb back is usually short.
    // Returns 0 with the item still lifted (climb must follow), or -1 with the list whole
    // and an exception set.
    int descend() {
#if CAIRN_FAST_COMPARE
        if constexpr (Keys::may_run_code) {
            const Py_ssize_t first_child = 2 * hole_ + 1;
            if (first_child < size_) {
                const PyTypeObject *kind = Py_TYPE(items_[first_child]);
                if (kind == &PyLong_Type) {
                    return descend_by_span<OneDigitIntKind>();
                }
                if ((kind->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0) {
                    return descend_by_span<ClassKind>();
                }
            }
        }
#endif
        return descend_by_span<MixedKind>();
    }

    // Precondition: an item is lifted, at or below start. Climbs it toward start while it
    // belongs above its parent (an item level with its parent stops below it), then puts
    // it down. Returns 0, or -1 with the list whole and an exception set.
    int climb(Py_ssize_t start) {
        while (hole_ > start) {
            const Py_ssize_t parent = (hole_ - 1) >> 1;
            const int above = ask(carried_, items_[parent], ReleaseFirst::y);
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
    template <class Kind>
    int descend_by_span() {
        if (choice == ChildChoice::by_span) {
            if ((size_ >> prefetch_and_branching_shift) > hole_) {
                return descend_choosing<Kind, true, true>();
            }
            if ((size_ >> prefetch_shift) > hole_) {
                return descend_choosing<Kind, true, false>();
            }
            if ((size_ >> branching_shift) > hole_) {
                return descend_choosing<Kind, false, true>();
            }
            return descend_choosing<Kind, false, false>();
        }
        if ((size_ >> prefetch_shift) > hole_) {
            return descend_choosing<Kind, true, false>();
        }
        return descend_choosing<Kind, false, false>();
    }

    // The descent, in one of the four ways above, trying Kind's shortcut at each step.
    template <class Kind, bool prefetching, bool branching>
    int descend_choosing() {
        // Below half every position has a left child; 2 * hole + 2 cannot overflow.
        const Py_ssize_t half = size_ >> 1;
        // The first operand of less-than is released first: the left child in min
        // order, the right one in max order.
        const ReleaseFirst release = Order::swaps_operands ? ReleaseFirst::y : ReleaseFirst::x;
        while (hole_ < half) {
            Py_ssize_t child = 2 * hole_ + 1;
            if constexpr (prefetching) {
                prefetch_below(child);
            }
            if (child + 1 < size_) {
                PyObject *left = items_[child];
                PyObject *right = items_[child + 1];
                int left_above = Kind::template outranks<Order>(left, right);
                if (left_above == undecided) {
                    left_above = ask<Kind::try_inline>(left, right, release);
                    if (left_above < 0) {
                        return -1;
                    }
                }
                if constexpr (branching) {
                    if (left_above == 0) {
                        ++child;
                        __asm__ volatile("");  // keeps this a branch
                    }
                } else {
                    child += 1 - left_above;
                }
            }
            items_[hole_] = items_[child];
            hole_ = child;
        }
        return 0;
    }

    // Precondition: x and y are the items at two positions of the list as it is now (the
    // carried item counts as sitting in the hole). Returns 1, 0, or -1 with the list
    // whole and an exception set.
    template <bool try_inline = true>
    int ask(PyObject *x, PyObject *y, ReleaseFirst release) {
        if constexpr (!Keys::may_run_code) {
            return Keys::template outranks_inline<Order>(x, y);
        } else {
            if constexpr (try_inline) {
                const int decided = Keys::template outranks_inline<Order>(x, y);
                if (__builtin_expect(decided != undecided, 1)) {
                    return decided;
                }
            }
            // Foreign code may run from here on, so the list must be whole.
            items_[hole_] = carried_;
            const int result = outranks_checked<Order>(heap_, size_, x, y, release);
            if (result < 0) {
                return -1;
            }
            items_ = list_items(heap_);
            carried_ = items_[hole_];
            return result;
        }
    }

    // Starts fetching ahead while this level is compared: the next level's objects, and
    // the slots of the level after that. In a large heap each level lies far apart in
    // memory, and waiting for it one level at a time dominates the cost of a sift; in a
    // small one everything is in the cache already, and the prefetches would only cost.
    // A prefetch reads nothing observable.
    void prefetch_below(Py_ssize_t child) const {
        const Py_ssize_t first_grandchild = 2 * child + 1;
        if (first_grandchild + 3 < size_) {
            prefetch_items(items_, first_grandchild, 4);
            const Py_ssize_t first_great_grandchild = 2 * first_grandchild + 1;
            if (first_great_grandchild + 7 < size_) {
                prefetch_slots(items_, first_great_grandchild, 8);
            }
        }
    }

    PyObject *const heap_;
    const Py_ssize_t size_;
    PyObject **items_;
    Py_ssize_t hole_ = 0;
    PyObject *carried_ = nullptr;
};

// Precondition: heap passed the list test; start <= position.
// Climbs the item at position toward start while it belongs above its parent.
template <class Order, class Keys = AnyKeys>
int sift_to_root_in_order(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    Sift<Order, Keys, ChildChoice::by_span> sift(heap);
    if (position >= sift.size()) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    sift.lift(position);
    return sift.climb(start);
}

// Precondition: heap passed the list test; start >= 0.
// Carries the item at start down to a leaf, then climbs it back as far as start. Always
// inlined: construction calls it once per parent position, and the call itself would
// cost as much as a small sift over ints.
template <class Order, class Keys = AnyKeys, ChildChoice choice = ChildChoice::by_span>
[[gnu::always_inline]] inline int siftup_in_order(PyObject *heap, Py_ssize_t start) {
    Sift<Order, Keys, choice> sift(heap);
    if (start >= sift.size()) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    sift.lift(start);
    if (sift.descend() != 0) {
        return -1;
    }
    return sift.climb(start);
}

}  // namespace cairn
