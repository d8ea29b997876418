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
// the heap order need not hold. What the sift expects of its keys is chosen here by the
// first key it meets (expected_keys.h), and how its descent loop is compiled
// (prefetching, branching) by walking that keys' table of tiers (tuning.h) to one of the
// ways of descent_policy.h; the comparisons are the same whatever is chosen.
#pragma once

#include "common/compiler.h"
#include "common/error_texts.h"
#include "common/list_access.h"
#include "heap/descent_policy.h"
#include "heap/expected_keys.h"
#include "heap/host_less.h"
#include "heap/key_kinds.h"
#include "heap/tuning.h"

// The descent is always inlined, so that every copy of it is laid out the same way
// whatever the count of copies in a source (TUNING.md, "Descent always inlined"). The
// coverage build, whose counters are read per instantiation, keeps one copy of each out
// of line.
#if CAIRN_COVERAGE_BUILD
#define CAIRN_DESCENT_INLINE
#else
#define CAIRN_DESCENT_INLINE CAIRN_ALWAYS_INLINE
#endif

namespace cairn {

// Precondition: x and y were read from the list's current item array, and the list is
// whole. Asks the host, then tests the size. Returns 1, 0, or -1 with an exception set.
template <class Order, ReleaseFirst release>
CAIRN_ALWAYS_INLINE inline int outranks_checked(PyObject *heap, Py_ssize_t size, PyObject *x,
                                                PyObject *y) {
    const int result = outranks_by_host<Order, release>(x, y);
    if (CAIRN_UNLIKELY(result < 0)) {
        return -1;
    }
    if (CAIRN_UNLIKELY(list_size(heap) != size)) {
        PyErr_SetString(PyExc_RuntimeError, list_changed_size);
        return -1;
    }
    return result;
}

// The same, out of line: for keys that seldom go to the host, whose loops are quicker
// without the call's code laid into them.
template <class Order, ReleaseFirst release>
CAIRN_NEVER_INLINE int outranks_checked_out_of_line(PyObject *heap, Py_ssize_t size, PyObject *x,
                                                    PyObject *y) {
    return outranks_checked<Order, release>(heap, size, x, y);
}

// Which table a descent takes its tier from: its keys' own, or construction's.
enum class DescentPlan { by_span, for_construction };

template <class Keys, DescentPlan plan>
constexpr const auto &tiers_of() {
    if constexpr (plan == DescentPlan::for_construction) {
        return construction_tiers;
    } else {
        return Keys::tiers;
    }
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
    CAIRN_DESCENT_INLINE int descend() {
        constexpr ReleaseFirst release = Order::swaps_operands ? ReleaseFirst::y : ReleaseFirst::x;
        Py_ssize_t child = 2 * hole_ + 1;
        while (child < size_) {
            if constexpr (Way::prefetching) {
                Way::prefetch_below(items_, size_, child);
            }
            if (child + 1 < size_) {
                const int left_above = ask<Keys, release>(items_[child], items_[child + 1]);
                if constexpr (Keys::may_run_code) {  // else nothing can fail
                    if (left_above < 0) {
                        return -1;
                    }
                }
                child = Way::pick_child(child, left_above);
            }
            items_[hole_] = items_[child];
            hole_ = child;
            child = 2 * hole_ + 1;
        }
        return 0;
    }

    // Precondition: an item is lifted at start. Runs the descent with Keys, in the way of
    // the first tier of plan's table, from row on, whose span the descent reaches. Each
    // row's test is compiled in, the table walked at compile time.
    template <class Keys, DescentPlan plan, size_t row = 0>
    CAIRN_ALWAYS_INLINE int descend_by_span(Py_ssize_t start) {
        constexpr const auto &tiers = tiers_of<Keys, plan>();
        constexpr Tier tier = tiers[row];
        using Way = DescentWay<tier.fetch, tier.choice>;
        if constexpr (row + 1 == tier_count(tiers)) {
            return descend<Keys, Way>();
        } else {
            if ((size_ >> tier.from_shift) > start) {
                return descend<Keys, Way>();
            }
            return descend_by_span<Keys, plan, row + 1>(start);
        }
    }

    // Precondition: an item is lifted, at or below start. Climbs it toward start while it
    // belongs above its parent (an item level with its parent stops below it), releasing
    // the parent first, then puts it down. With keys that mostly decide inline, the first
    // pair left undecided hands that pair and the rest of the climb to the host's keys,
    // out of line: one call, where asking out of line pair by pair would make one each.
    // Returns 0, or -1.
    template <class Keys>
    int climb(Py_ssize_t start) {
        while (hole_ > start) {
            const Py_ssize_t parent = (hole_ - 1) >> 1;
            int above;
            if constexpr (Keys::may_run_code && !Keys::mostly_undecided) {
                const Decision decided =
                    Keys::template outranks_inline<Order>(carried_, items_[parent]);
                if (CAIRN_UNLIKELY(decided == Decision::undecided)) {
                    items_[hole_] = carried_;
                    return climb_by_host(heap_, hole_, start);
                }
                above = answer_of(decided);
            } else {
                above = ask<Keys, ReleaseFirst::y>(carried_, items_[parent]);
                if constexpr (Keys::may_run_code) {  // else nothing can fail
                    if (above < 0) {
                        return -1;
                    }
                }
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

    // Precondition: heap passed the list test and is whole; 0 <= start <= position < its
    // size. Climbs the item at position toward start with every pair asked of the host,
    // out of line, in a sift of its own.
    CAIRN_NEVER_INLINE static int climb_by_host(PyObject *heap, Py_ssize_t position,
                                                Py_ssize_t start) {
        Sift sift(heap);
        sift.lift(position);
        return sift.template climb<LikelyPythonClassKeys>(start);
    }

private:
    // Precondition: x and y are the items at two positions of the list as it is now (the
    // carried item counts as sitting in the hole). Returns 1, 0, or -1 with the list
    // whole and an exception set.
    template <class Keys, ReleaseFirst release>
    CAIRN_ALWAYS_INLINE int ask(PyObject *x, PyObject *y) {
        const Decision decided = Keys::template outranks_inline<Order>(x, y);
        if constexpr (!Keys::may_run_code) {
            return answer_of(decided);
        } else {
            if (CAIRN_LIKELY(decided != Decision::undecided)) {
                return answer_of(decided);
            }
            items_[hole_] = carried_;  // foreign code may run from here on
            int result;
            if constexpr (Keys::mostly_undecided) {
                result = outranks_checked<Order, release>(heap_, size_, x, y);
            } else {
                result = outranks_checked_out_of_line<Order, release>(heap_, size_, x, y);
            }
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

// Precondition: sift has an item lifted at start. Carries it down to a leaf with Keys,
// then climbs it back as far as start.
template <class Keys, DescentPlan plan, class Order>
CAIRN_ALWAYS_INLINE inline int descend_and_climb(Sift<Order> &sift, Py_ssize_t start) {
    if (sift.template descend_by_span<Keys, plan>(start) != 0) {
        return -1;
    }
    return sift.template climb<Keys>(start);
}

// Precondition: heap passed the list test; 0 <= start < its size; both subtrees below
// start are heaps. The same with every pair asked of the host, out of line in a sift of
// its own, so that the loops with the host's call laid in share no registers with others
// (TUNING.md, "Host loops' code generation").
template <class Order, DescentPlan plan>
CAIRN_NEVER_INLINE int descend_and_climb_by_host(PyObject *heap, Py_ssize_t start) {
    Sift<Order> sift(heap);
    sift.lift(start);
    return descend_and_climb<LikelyPythonClassKeys, plan>(sift, start);
}

// Precondition: as descend_and_climb_by_host's. The same with Keys, out of line: for keys
// whose loops, laid into a sift beside the other kinds', would crowd those
// (Keys::sifted_apart).
template <class Order, class Keys, DescentPlan plan>
CAIRN_NEVER_INLINE int descend_and_climb_apart(PyObject *heap, Py_ssize_t start) {
    Sift<Order> sift(heap);
    sift.lift(start);
    return descend_and_climb<Keys, plan>(sift, start);
}

// Each compiled once, in host_loops.cpp beside this file, with the host loops' code
// generation.
extern template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::by_span>(PyObject *,
                                                                                  Py_ssize_t);
extern template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::by_span>(PyObject *,
                                                                                  Py_ssize_t);
extern template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::for_construction>(
    PyObject *, Py_ssize_t);
extern template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::for_construction>(
    PyObject *, Py_ssize_t);

// Precondition: sample is the first item a sift would compare, or null when it compares
// none; run(keys) runs the sift with the keys of keys' type. Keys that expect nothing
// are replaced by the keys it should expect, judged by the kind of that item; keys that
// expect a kind, or the host, or cannot run code are kept: someone chose them already.
// The tests are spelt out here and in the climb's choice (with_expected_climb_keys), not
// shared through a helper (TUNING.md, "Expected keys' tests spelt out").
template <class Keys, class Run>
CAIRN_ALWAYS_INLINE inline int with_expected_keys([[maybe_unused]] PyObject *sample, Run &&run) {
#if CAIRN_FAST_COMPARE
    if constexpr (Keys::expects_nothing) {
        if (sample != nullptr) {
            if (Py_TYPE(sample) == &PyLong_Type) {
                return run(LikelyOneDigitIntKeys{});
            }
            if (Py_TYPE(sample) == &PyFloat_Type) {
                return run(LikelyFloatKeys{});
            }
            if (Py_TYPE(sample) == &PyUnicode_Type) {
                return run(LikelyCompactAsciiStrKeys{});
            }
            if (Py_TYPE(sample) == &PyTuple_Type) {
                return run(LikelyTupleKeys{});
            }
            if (PythonClassInstances::matches(sample)) {
                return run(LikelyPythonClassKeys{});
            }
        }
    }
#endif
    return run(Keys{});
}

// Precondition: heap passed the list test; start >= 0; both subtrees below start are
// heaps. Carries the item at start down to a leaf, then climbs it back as far as start.
// Always inlined, so that construction over one-digit ints runs it inside its walk; pop,
// replace and push-pop share one copy per order (ops/generic_ops.h).
template <class Order, class Keys = AnyKeys, DescentPlan plan = DescentPlan::by_span>
CAIRN_ALWAYS_INLINE inline int sift_down_via_leaf(PyObject *heap, Py_ssize_t start) {
    Sift<Order> sift(heap);
    // No caller starts outside the list: pop, replace and push-pop sift from 0 of a list
    // they know is not empty, construction from parent positions only. Over keys that
    // cannot fail the test is left out; for the others it is kept (TUNING.md, "Index
    // test kept in guarded sifts").
    if constexpr (Keys::may_run_code) {
        if (start >= sift.size()) {
            PyErr_SetString(PyExc_IndexError, index_out_of_range);
            return -1;
        }
    }
    sift.lift(start);
    return with_expected_keys<Keys>(sift.first_child(), [&](auto keys) CAIRN_ALWAYS_INLINE {
        using Expected = decltype(keys);
        if constexpr (Expected::mostly_undecided && !Keys::mostly_undecided) {
            return descend_and_climb_by_host<Order, plan>(heap, start);
        } else if constexpr (Expected::sifted_apart && !Keys::sifted_apart) {
            return descend_and_climb_apart<Order, Expected, plan>(heap, start);
        } else {
            const int descended = sift.template descend_by_span<Expected, plan>(start);
            if constexpr (Expected::may_run_code) {  // else the descent cannot fail
                if (descended != 0) {
                    return -1;
                }
            }
            // The climb meets items of the kind the descent met, mostly; its keys
            // hand over to the host if they must.
            return sift.template climb<Expected>(start);
        }
    });
}

// Precondition: carried is the item a climb lifts, not an instance of a Python class
// (whose climb is the host's from the start); run(keys) runs the climb with the keys of
// keys' type. Runs it with the keys that expect carried's kind: a push's item meets the
// items above it, which in a heap of one kind are of its kind too, and their shortcut
// decides the climb's pairs sooner than Keys' (TUNING.md, "Climb keys by the pushed
// item"). The tests are spelt out, as in with_expected_keys.
template <class Keys, class Run>
CAIRN_ALWAYS_INLINE inline int with_expected_climb_keys([[maybe_unused]] PyObject *carried,
                                                        Run &&run) {
#if CAIRN_FAST_COMPARE
    if (Py_TYPE(carried) == &PyLong_Type) {
        return run(LikelyOneDigitIntKeys{});
    }
    if (Py_TYPE(carried) == &PyFloat_Type) {
        return run(LikelyFloatKeys{});
    }
    if (Py_TYPE(carried) == &PyUnicode_Type) {
        return run(LikelyCompactAsciiStrKeys{});
    }
    if (Py_TYPE(carried) == &PyTuple_Type) {
        return run(LikelyTupleKeys{});
    }
#endif
    return run(Keys{});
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
#if CAIRN_FAST_COMPARE
    // An instance of a Python class would be handed over at its first pair anyway.
    if (PythonClassInstances::matches(list_items(heap)[position])) {
        return Sift<Order>::climb_by_host(heap, position, start);
    }
#endif
    return with_expected_climb_keys<AnyKeys>(
        list_items(heap)[position],
        [&](auto keys) CAIRN_ALWAYS_INLINE { return sift.template climb<decltype(keys)>(start); });
}

}  // namespace cairn
