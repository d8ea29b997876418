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
// kind of the first key it meets (for_kind_of, heap/comparison.h), and how its descent
// loop is compiled (prefetching, branching) by walking the table of tiers that
// heap/policy.h gives those keys to one of its ways; the comparisons are the same
// whatever is chosen.
//
// Construction, at the end, sifts every parent position of a list in the order of
// heap/construction_order.h, which its own loops walk.
#pragma once

#include "common/compiler.h"
#include "common/error_texts.h"
#include "common/list_access.h"
#include "heap/comparison.h"
#include "heap/construction_order.h"
#include "heap/policy.h"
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

// One sift over one list, from lift to settle. Lives for a single call.
template <class Order>
class Sift {
public:
    // Precondition: heap passed the list test.
    explicit Sift(PyObject *heap) : heap_(heap), size_(list_size(heap)), items_(list_items(heap)) {
        CAIRN_ASSERT(PyList_Check(heap));
    }

    Py_ssize_t size() const { return size_; }

    // The first item a descent from the hole would compare, or null if it compares none.
    PyObject *first_child() const {
        return 2 * hole_ + 1 < size_ ? items_[2 * hole_ + 1] : nullptr;
    }

    // Precondition: 0 <= position < size. Takes up the item at position.
    void lift(Py_ssize_t position) {
        CAIRN_ASSERT(0 <= position && position < size_);
        hole_ = position;
        carried_ = items_[position];
    }

    // Precondition: an item is lifted. Carries it down to a leaf, always into the child
    // that belongs higher (the right one on a tie, and an only child without asking); the
    // first operand of less-than is released first. Going down uncompared costs one
    // comparison per level instead of two; most items belong near the bottom, so the
    // climb back is usually short. A descent told its levels (levels > 0: the caller
    // knows no leaf lies deeper below the hole) is that many steps, unrolled, each still
    // testing that its child exists. Returns 0 with the item still lifted, or -1.
    template <class Keys, class Way, int levels = 0>
    CAIRN_DESCENT_INLINE int descend() {
        CAIRN_ASSERT(carried_ != nullptr);
        constexpr ReleaseFirst release = Order::swaps_operands ? ReleaseFirst::y : ReleaseFirst::x;
        Py_ssize_t child = 2 * hole_ + 1;
        for (int level = 0; child < size_ && (levels == 0 || level < levels); ++level) {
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
        CAIRN_ASSERT(child >= size_);
        return 0;
    }

    // Precondition: an item is lifted at start. Runs the descent with Keys, in the way of
    // the first tier of plan's table, from row on, whose span the descent reaches. Each
    // row's test is compiled in, the table walked at compile time. A descent told its
    // levels skips at compile time the rows it cannot reach: spanning 2**from_shift items
    // puts a position from_shift levels below start inside the list, deeper than levels.
    template <class Keys, DescentPlan plan, int levels = 0, size_t row = 0>
    CAIRN_ALWAYS_INLINE int descend_by_span(Py_ssize_t start) {
        constexpr const auto &tiers = tiers_of<Keys, plan>();
        constexpr Tier tier = tiers[row];
        using Way = DescentWay<tier.fetch, tier.choice>;
        if constexpr (row + 1 == tier_count(tiers)) {
            return descend<Keys, Way, levels>();
        } else if constexpr (levels > 0 && tier.from_shift > levels) {
            CAIRN_ASSERT((size_ >> tier.from_shift) <= start);
            return descend_by_span<Keys, plan, levels, row + 1>(start);
        } else {
            if ((size_ >> tier.from_shift) > start) {
                return descend<Keys, Way, levels>();
            }
            return descend_by_span<Keys, plan, levels, row + 1>(start);
        }
    }

    // Precondition: an item is lifted, at or below start. Climbs it toward start while it
    // belongs above its parent (an item level with its parent stops below it), releasing
    // the parent first, then puts it down. With keys that mostly decide inline, the first
    // pair left undecided hands that pair and the rest of the climb to the host's keys,
    // out of line: one call, where asking out of line pair by pair would make one each.
    // Returns 0, or -1. Left to the compiler to inline: a pop, a replace and a push inline
    // it as their budgets allow.
    template <class Keys>
    int climb(Py_ssize_t start) {
        return inlined_climb<Keys>(start);
    }

    // Precondition: as climb's. The same climb, always inlined: a construction's walk lays
    // many sifts into its loop, more than the compiler's budget for growing a source by
    // inlining covers, where its climbs would be left out of line, a call at each
    // (TUNING.md, "Ascent unrolled by four").
    template <class Keys>
    CAIRN_ALWAYS_INLINE int inlined_climb(Py_ssize_t start) {
        CAIRN_ASSERT(carried_ != nullptr && 0 <= start && start <= hole_);
        while (hole_ > start) {
            const Py_ssize_t parent = (hole_ - 1) >> 1;
            int above;
            if constexpr (Keys::may_run_code && !PolicyOf<Keys>::mostly_undecided) {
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

    // Precondition: an item is lifted, at or below start; Keys run no code. The same climb
    // as climb's, its first branch_free_climb_levels pairs compared without a branch: a
    // pair past the hole's start, or above the one where the climb stops, decides
    // nothing, so the list ends as climb leaves it, item for item. Only a climb still going
    // after them, which few are, goes on by climb's branches. In a construction whose
    // lines are in the cache the stop test is what the processor mispredicts most
    // (TUNING.md, "Construction's climb").
    // A climb told its levels (levels > 0: it starts at most that many below start) takes
    // as many masked pairs, up to three, and needs no branch at all if they reach start.
    template <class Keys, int levels = 0>
    CAIRN_ALWAYS_INLINE int climb_branch_free(Py_ssize_t start) {
        constexpr int steps = levels > 0 && levels <= 3 ? levels : branch_free_climb_levels;
        static_assert(!Keys::may_run_code, "a pair that runs code is asked only if it counts");
        CAIRN_ASSERT(carried_ != nullptr && 0 <= start && start <= hole_);
        PyObject **const items = items_;
        PyObject *const carried = carried_;
        Py_ssize_t hole = hole_;
        Py_ssize_t settle = hole;
        // The item the hole held before the pass, which it keeps if the climb stops below
        // it; the lowest hole's is the carried item, which ends there if it stops at once.
        PyObject *kept = carried;
        uintptr_t climbing = compiler::opaque_mask(true);
        for (int level = 0; level < steps; ++level) {
            // At start the pass compares the hole's item with itself, and stops.
            const uintptr_t below_start = compiler::opaque_mask(hole > start);
            const Py_ssize_t parent = compiler::choose(below_start, (hole - 1) >> 1, hole);
            PyObject *const above = items[parent];
            const bool outranks =
                answer_of(Keys::template outranks_inline<Order>(carried, above)) != 0;
            climbing &= below_start & compiler::opaque_mask(outranks);
            items[hole] = compiler::choose(climbing, above, kept);
            settle = compiler::choose(climbing, parent, settle);
            kept = above;
            hole = parent;
        }
        if constexpr (levels == 0 || levels > steps) {
            if (CAIRN_UNLIKELY(climbing && hole > start)) {
                hole_ = hole;
                return climb<Keys>(start);
            }
        }
        CAIRN_ASSERT(hole == start || !climbing);
        items[settle] = carried;
        return 0;
    }

    // Precondition: heap passed the list test and is whole; 0 <= start <= position < its
    // size. Climbs the item at position toward start with every pair asked of the host,
    // out of line, in a sift of its own.
    CAIRN_NEVER_INLINE static int climb_by_host(PyObject *heap, Py_ssize_t position,
                                                Py_ssize_t start) {
        CAIRN_ASSERT(0 <= start && start <= position && position < list_size(heap));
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
            if constexpr (PolicyOf<Keys>::mostly_undecided) {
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
    CAIRN_ASSERT(0 <= start && start < list_size(heap));
    Sift<Order> sift(heap);
    sift.lift(start);
    return descend_and_climb<LikelyPythonClassKeys, plan>(sift, start);
}

// Precondition: as descend_and_climb_by_host's. The same with Keys, out of line: for keys
// whose loops, laid into a sift beside the other kinds', would crowd those
// (PolicyOf<Keys>::sifted_apart).
template <class Order, class Keys, DescentPlan plan>
CAIRN_NEVER_INLINE int descend_and_climb_apart(PyObject *heap, Py_ssize_t start) {
    CAIRN_ASSERT(0 <= start && start < list_size(heap));
    Sift<Order> sift(heap);
    sift.lift(start);
    return descend_and_climb<Keys, plan>(sift, start);
}

// Each compiled once, in ops/host_loops.cpp, with the host loops' code generation.
extern template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::by_span>(PyObject *,
                                                                                  Py_ssize_t);
extern template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::by_span>(PyObject *,
                                                                                  Py_ssize_t);
extern template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::for_construction>(
    PyObject *, Py_ssize_t);
extern template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::for_construction>(
    PyObject *, Py_ssize_t);

// Precondition: heap passed the list test; start >= 0; both subtrees below start are
// heaps. Carries the item at start down to a leaf, then climbs it back as far as start,
// over keys that run no code in the way climb_way says. Always inlined, so that
// construction over one-digit ints runs it inside its walk; pop, replace and push-pop
// share one copy per order (ops/generic_ops.h).
template <class Order, class Keys = AnyKeys, DescentPlan plan = DescentPlan::by_span,
          ClimbWay climb_way = ClimbWay::branching, int levels = 0>
CAIRN_ALWAYS_INLINE inline int sift_down_via_leaf(PyObject *heap, Py_ssize_t start) {
    CAIRN_ASSERT(start >= 0);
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
    const auto run = [&](auto keys) CAIRN_ALWAYS_INLINE {
        using Expected = decltype(keys);
        if constexpr (PolicyOf<Expected>::mostly_undecided && !PolicyOf<Keys>::mostly_undecided) {
            return descend_and_climb_by_host<Order, plan>(heap, start);
        } else if constexpr (PolicyOf<Expected>::sifted_apart && !PolicyOf<Keys>::sifted_apart) {
            return descend_and_climb_apart<Order, Expected, plan>(heap, start);
        } else {
            const int descended = sift.template descend_by_span<Expected, plan, levels>(start);
            if constexpr (Expected::may_run_code) {  // else the descent cannot fail
                if (descended != 0) {
                    return -1;
                }
            }
            // The climb meets items of the kind the descent met, mostly; its keys
            // hand over to the host if they must.
            if constexpr (climb_way == ClimbWay::branch_free && !Expected::may_run_code) {
                return sift.template climb_branch_free<Expected, levels>(start);
            } else if constexpr (plan == DescentPlan::for_construction && !Expected::may_run_code) {
                return sift.template inlined_climb<Expected>(start);
            } else {
                return sift.template climb<Expected>(start);
            }
        }
    };
#if CAIRN_FAST_COMPARE
    // Keys that expect nothing are replaced by the keys of the kind of the first item the
    // sift compares; keys that expect a kind, or the host, or cannot run code are kept:
    // someone chose them already.
    if constexpr (Keys::expects_nothing) {
        return for_kind_of<MayBeNull::yes>(sift.first_child(), [&](auto kind) CAIRN_ALWAYS_INLINE {
            return run(typename KeysExpecting<decltype(kind)>::type{});
        });
    }
#endif
    return run(Keys{});
}

// Precondition: heap passed the list test; 0 <= start <= position; the list is a heap
// except that the item at position may belong above some of its ancestors up to start.
// Climbs that item toward start while it belongs above its parent.
template <class Order>
int sift_up_to_start(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    CAIRN_ASSERT(0 <= start && start <= position);
    Sift<Order> sift(heap);
    if (position >= sift.size()) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    sift.lift(position);
#if CAIRN_FAST_COMPARE
    // The climb takes the keys of the kind of item it carries: a push's item meets the
    // items above it, which in a heap of one kind are of its kind too, and their shortcut
    // decides the climb's pairs sooner than AnyKeys' (TUNING.md, "Climb keys by the pushed
    // item"). An instance of a Python class would be handed over at its first pair anyway.
    return for_kind_of(list_items(heap)[position], [&](auto kind) CAIRN_ALWAYS_INLINE {
        using Expected = typename KeysExpecting<decltype(kind)>::type;
        if constexpr (PolicyOf<Expected>::mostly_undecided) {
            return Sift<Order>::climb_by_host(heap, position, start);
        } else {
            return sift.template climb<Expected>(start);
        }
    });
#else
    return sift.template climb<AnyKeys>(start);
#endif
}

// --- construction ------------------------------------------------------------------------

// Precondition: items[0 .. size) are a list's items. Are all of them of Kind? One pass
// over a list short enough to stay in the cache, the first item naming the only kind
// worth testing the rest for; it costs far less than the comparisons it spares. Kept
// out of line, so that the loop is compiled on its own, as tight as it can be
// (TUNING.md, "Kind scans out of line").
template <class Kind>
CAIRN_NEVER_INLINE bool all_of_kind(PyObject *const *items, Py_ssize_t size) {
    CAIRN_ASSERT(size >= 0);
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (!Kind::matches(items[position])) {
            return false;
        }
    }
    return true;
}

// Precondition: size >= 0; visit(position) returns 0, or non-zero to stop. Visits the
// parent positions size/2 - 1 down to 0; returns 0, or -1 once a visit stopped.
template <class Visit>
int visit_simple_order(Position size, Visit &&visit) {
    CAIRN_ASSERT(size >= 0);
    for (Position position = first_of_simple_order(size); position >= 0; --position) {
        if (visit(position) != 0) {
            return -1;
        }
    }
    return 0;
}

// Precondition: size > postorder_threshold; visit as visit_simple_order's. Visits the
// parent positions in post-order (PostorderWalk); returns 0, or -1 once a visit stopped.
// Each pass also calls look_ahead(start) for the starting point it will take
// postorder_lookahead starting points later, if the pass has it.
template <class Visit, class LookAhead>
int visit_postorder(Position size, Visit &&visit, LookAhead &&look_ahead) {
    CAIRN_ASSERT(size > postorder_threshold);
    const PostorderWalk walk(size);
    const auto ascend = [&visit](Position position) CAIRN_ALWAYS_INLINE {
        if (visit(position) != 0) {
            return -1;
        }
        while (PostorderWalk::ascends_from(position)) {
            position = PostorderWalk::parent_of(position);
            if (visit(position) != 0) {
                return -1;
            }
        }
        return 0;
    };
    const StartingPoints first = walk.left_of_level;
    for (Position start = first.first; start >= first.last; --start) {
        if (start - postorder_lookahead >= first.last) {
            look_ahead(start - postorder_lookahead);
        }
        if (ascend(start) != 0) {
            return -1;
        }
    }
    const StartingPoints second = walk.from_level;
    for (Position start = second.first; start >= second.last; --start) {
        if (start - postorder_lookahead >= second.last) {
            look_ahead(start - postorder_lookahead);
        }
        if (ascend(start) != 0) {
            return -1;
        }
    }
    return 0;
}

// Precondition: size > postorder_threshold; visit(position, Levels<count>{}) returns 0, or
// non-zero to stop. Visits the parent positions in post-order, as visit_postorder does,
// four starting points at a time from one whose position leaves 3 on division by 4: s,
// its parent and grandparent, then the rest of the ascent, s - 1, s - 2 and its parent,
// s - 3. Each visit is told how deep its sift may descend where that is known from its
// place in the four: a starting point's children are leaves, so its sift descends one
// level at most, its parent's two, its grandparent's three (TUNING.md, "Ascent unrolled
// by four"). Returns 0, or -1 once a visit stopped.
template <class Visit>
int visit_postorder_by_fours(Position size, Visit &&visit) {
    CAIRN_ASSERT(size > postorder_threshold);
    const PostorderWalk walk(size);
    const auto ascend_on = [&visit](Position position) CAIRN_ALWAYS_INLINE {
        while (PostorderWalk::ascends_from(position)) {
            position = PostorderWalk::parent_of(position);
            if (visit(position, Levels<0>{}) != 0) {
                return -1;
            }
        }
        return 0;
    };
    const auto one = [&](Position start) CAIRN_ALWAYS_INLINE {
        if (visit(start, Levels<1>{}) != 0) {
            return -1;
        }
        return ascend_on(start);
    };
    const auto four = [&](Position start) CAIRN_ALWAYS_INLINE {
        CAIRN_ASSERT((start & 3) == 3);
        if (visit(start, Levels<1>{}) != 0 || visit(start >> 1, Levels<2>{}) != 0 ||
            visit(start >> 2, Levels<3>{}) != 0 || ascend_on(start >> 2) != 0 ||
            visit(start - 1, Levels<1>{}) != 0 || visit(start - 2, Levels<1>{}) != 0 ||
            visit((start - 2) >> 1, Levels<2>{}) != 0 || visit(start - 3, Levels<1>{}) != 0) {
            return -1;
        }
        return 0;
    };
    const StartingPoints passes[] = {walk.left_of_level, walk.from_level};
    for (const StartingPoints pass : passes) {
        Position start = pass.first;
        for (; start >= pass.last && (start & 3) != 3; --start) {
            if (one(start) != 0) {
                return -1;
            }
        }
        for (; start - 3 >= pass.last; start -= 4) {
            if (four(start) != 0) {
                return -1;
            }
        }
        for (; start >= pass.last; --start) {
            if (one(start) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

// Precondition: visit(position) returns 0, or -1 to stop. Visits every parent position of
// an n-item list in the order construction takes for that n, as a list that fits the
// cache takes it: nothing is asked for ahead.
template <class Visit>
int visit_order_in_cache(Py_ssize_t size, Visit &&visit) {
    return size > postorder_threshold ? visit_postorder(size, visit, [](Position) {})
                                      : visit_simple_order(size, visit);
}

// Precondition: heap passed the list test; size >= unscanned_construction_from; visit as
// above. The post-order walk of a list too long for the cache, each sift's items asked
// for ahead, and their slots further ahead (prefetch_sift_and_slots_ahead).
template <class Visit>
int visit_postorder_looking_ahead(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    return visit_postorder(size, visit, [heap](Position start) CAIRN_ALWAYS_INLINE {
        prefetch_sift_and_slots_ahead(heap, start);
    });
}

// Precondition: heap passed the list test; size >= unscanned_construction_from; visit as
// above. The same walk for tuple keys: each sift's objects and slots asked for ahead, and
// the objects' leading elements tuple_elements_behind starting points later, once the
// tuples are in.
template <class Visit>
int visit_postorder_looking_ahead_to_elements(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    return visit_postorder(size, visit, [heap](Position start) CAIRN_ALWAYS_INLINE {
        prefetch_sift_and_slots_ahead(heap, start);
        prefetch_sift_elements_ahead(heap, start + tuple_elements_behind);
    });
}

// Precondition: heap passed the list test; visit as above. The order for any size: the
// walk looking ahead where the list outgrows the cache, the plain one below.
template <class Visit>
int visit_construction_order(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    if (size >= unscanned_construction_from) {
        return visit_postorder_looking_ahead(heap, size, visit);
    }
    return visit_order_in_cache(size, visit);
}

// Precondition: heap passed the list test; position is a parent position of the list,
// whose size is size. Is every item that the sift from position is the first of the
// post-order walk to meet of Kind? Those are its own item and each child that is a
// leaf, as no sift starts at a leaf; every other item below position was tested at its
// own position's sift, earlier in the walk, so the walk tests each item once. Always
// inlined, as the walks' climb is (Sift::inlined_climb), for the same budget.
template <class Kind>
CAIRN_ALWAYS_INLINE inline bool first_met_of_kind(PyObject *heap, Py_ssize_t size,
                                                  Position position) {
    CAIRN_ASSERT(size == list_size(heap) && 0 <= position && position < (size >> 1));
    PyObject *const *items = list_items(heap);
    const Position leaves_from = size >> 1;
    const Position left = 2 * position + 1;
    if (!Kind::matches(items[position])) {
        return false;
    }
    if (left + 1 < leaves_from) {
        return true;  // both children are parents
    }
    if (left >= leaves_from && !Kind::matches(items[left])) {
        return false;
    }
    return left + 1 >= size || Kind::matches(items[left + 1]);
}

// Precondition: as build_long_heap's, and position is one of the walk's parent positions.
// The sift once construction has met an item of another kind: each pair tested for Kind
// inside its comparison, any other pair going to the full comparison or the host. Out
// of line, so that the walk over one kind alone, the one that matters, stays as tight as
// it is without it (TUNING.md, "Kinds tested in the walk").
template <class Order, class Kind>
CAIRN_NEVER_INLINE int sift_expecting_kind(PyObject *heap, Position position) {
    CAIRN_ASSERT(0 <= position && position < (list_size(heap) >> 1));
    return sift_down_via_leaf<Order, LikelyKeys<Kind>, DescentPlan::for_construction>(heap,
                                                                                      position);
}

// Precondition: as build_heap's, and size >= unscanned_construction_from. The
// construction of a list too long to scan for its kinds ahead, a pass over memory of its
// own: the walk tests each item for Kind as its first sift meets it (first_met_of_kind),
// and sifts with Kind's keys alone, unguarded, as long as every item met is of Kind: the
// sift of a position moves only the items of its subtree, all of them tested by then.
// From the first item of another kind on, it sifts with the keys that expect Kind and
// ask the host for what they leave (TUNING.md, "Kinds tested in the walk"). The walk
// looks ahead or not as looking_ahead says; each is compiled on its own, as tight as
// it is without the other (TUNING.md, "Look-ahead by layout").
template <class Order, class Kind, bool looking_ahead>
CAIRN_NEVER_INLINE int walk_long_heap(PyObject *heap, Py_ssize_t size) {
    CAIRN_ASSERT(size >= unscanned_construction_from && size == list_size(heap));
    constexpr ClimbWay climb = looking_ahead ? looking_ahead_climb : list_order_climb;
    bool only_kind = true;
    const auto sift_within = [heap, size, &only_kind](Position position,
                                                      auto depth) CAIRN_ALWAYS_INLINE {
        if (CAIRN_LIKELY(only_kind)) {
            only_kind = first_met_of_kind<Kind>(heap, size, position);
            if (CAIRN_LIKELY(only_kind)) {
                return sift_down_via_leaf<Order, OnlyKeys<Kind>, DescentPlan::for_construction,
                                          climb, decltype(depth)::levels>(heap, position);
            }
        }
        return sift_expecting_kind<Order, Kind>(heap, position);
    };
    const auto sift = [sift_within](Position position)
                          CAIRN_ALWAYS_INLINE { return sift_within(position, Levels<0>{}); };
    if constexpr (looking_ahead) {
        return visit_postorder_looking_ahead(heap, size, sift);
    } else if constexpr (list_order_ascent == AscentWay::unrolled_by_four) {
        return visit_postorder_by_fours(size, sift_within);
    } else {
        return visit_postorder(size, sift, [](Position) {});
    }
}

// Precondition: as walk_long_heap's. The walk looks ahead unless the objects lie in list
// order (objects_lie_in_list_order). Out of line, so that build_heap's walks of shorter
// lists compile as they do without it.
template <class Order, class Kind>
CAIRN_NEVER_INLINE int build_long_heap(PyObject *heap, Py_ssize_t size) {
    if (objects_lie_in_list_order(heap, size)) {
        return walk_long_heap<Order, Kind, false>(heap, size);
    }
    return walk_long_heap<Order, Kind, true>(heap, size);
}

// Precondition: as build_heap's, and heap's first item is an instance of a Python class.
// The construction with every pair asked of the host, its loops compiled for that: once
// for each order, in ops/host_loops.cpp.
template <class Order>
CAIRN_NEVER_INLINE int build_heap_by_host(PyObject *heap, Py_ssize_t size) {
    CAIRN_ASSERT(size == list_size(heap) && size > 0 &&
                 PythonClassInstances::matches(list_items(heap)[0]));
    return visit_construction_order(heap, size, [heap](Position position) CAIRN_ALWAYS_INLINE {
        return sift_down_via_leaf<Order, LikelyPythonClassKeys, DescentPlan::for_construction>(
            heap, position);
    });
}

extern template int build_heap_by_host<MinHeapOrder>(PyObject *, Py_ssize_t);
extern template int build_heap_by_host<MaxHeapOrder>(PyObject *, Py_ssize_t);

// Precondition: as build_heap's. The construction with the keys of no expected kind,
// whose guarded sift is called out of line from the walk: inlined, its many descent
// loops would be copied into each of the walk's loops.
template <class Order>
CAIRN_NEVER_INLINE int build_heap_with_any_keys(PyObject *heap, Py_ssize_t size) {
    CAIRN_ASSERT(size == list_size(heap));
    return visit_construction_order(heap, size, [heap](Position position) CAIRN_NEVER_INLINE {
        return sift_down_via_leaf<Order, AnyKeys, DescentPlan::for_construction>(heap, position);
    });
}

// Precondition: heap passed the list test; size is its size, read once. Every position
// derives from that one reading; a sift reports any change of size before the next one
// could use a stale position. Returns 0, or -1 with the failing sift's exception set,
// the list then holding the same items, partly arranged. The kind of the first item
// names how the list is taken (LoopPolicy<Kind>::construction): a scan of a list too long
// for the cache would be a pass over memory of its own, so such a list is judged by its
// first item alone. Out of line: inlined into its caller, the walks of short lists of
// ints compile to more instructions (TUNING.md, "Construction's look-ahead").
template <class Order>
CAIRN_NEVER_INLINE int build_heap(PyObject *heap, Py_ssize_t size) {
    CAIRN_ASSERT(size == list_size(heap));
#if CAIRN_FAST_COMPARE
    if (size > 1) {
        return for_kind_of(list_items(heap)[0], [heap, size](auto kind) CAIRN_ALWAYS_INLINE {
            using Kind = decltype(kind);
            constexpr Construction construction = LoopPolicy<Kind>::construction;
            if constexpr (construction == Construction::unguarded_if_all_of_kind) {
                if (size >= unscanned_construction_from) {
                    return build_long_heap<Order, Kind>(heap, size);
                }
                // Nothing can run during a construction over keys of such a kind alone,
                // so its sifts, inlined into the walk, need no guard at all.
                if (all_of_kind<Kind>(list_items(heap), size)) {
                    const auto sift_within = [heap](Position position,
                                                    auto depth) CAIRN_ALWAYS_INLINE {
                        return sift_down_via_leaf<Order, OnlyKeys<Kind>,
                                                  DescentPlan::for_construction, in_cache_climb,
                                                  decltype(depth)::levels>(heap, position);
                    };
                    const auto sift = [sift_within](Position position) CAIRN_ALWAYS_INLINE {
                        return sift_within(position, Levels<0>{});
                    };
                    if constexpr (in_cache_ascent == AscentWay::unrolled_by_four) {
                        if (size > postorder_threshold) {
                            return visit_postorder_by_fours(size, sift_within);
                        }
                        return visit_simple_order(size, sift);
                    } else {
                        return visit_order_in_cache(size, sift);
                    }
                }
            } else if constexpr (construction == Construction::kind_keys_with_elements_ahead) {
                const auto sift = [heap](Position position) CAIRN_NEVER_INLINE {
                    return sift_down_via_leaf<Order, LikelyKeys<Kind>,
                                              DescentPlan::for_construction>(heap, position);
                };
                if (size >= unscanned_construction_from) {
                    return visit_postorder_looking_ahead_to_elements(heap, size, sift);
                }
                return visit_order_in_cache(size, sift);
            } else if constexpr (construction == Construction::by_host) {
                return build_heap_by_host<Order>(heap, size);
            }
            return build_heap_with_any_keys<Order>(heap, size);
        });
    }
#endif
    return build_heap_with_any_keys<Order>(heap, size);
}

}  // namespace cairn
