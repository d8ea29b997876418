// _cairn_bench_peers: the yardsticks the benchmark holds _cairn against (what each is,
// and why: bench/README.md), built only with -DCAIRN_BUILD_BENCH=ON, never installed.
// Each family runs libstdc++'s heap algorithms on a list's item array under a comparator
// of its own. libstdc++ keeps a max-heap under comp, so a min-heap takes comp(a, b) =
// b < a; its tie rules then agree with ours, and it asks our questions with our operands.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <numeric>

// The peers share no code with the module: each reads the items it compares by its own
// code below, from the interpreter's headers. Only the compiler's directives come from
// common/compiler.h, where the tree spells them once. That a peer asks the module's
// questions is held by tests/test_bench_harness.py, question by question.
#include "common/compiler.h"

namespace {

namespace compiler = cairn::compiler;

unsigned long long comparison_count = 0;
// Of the pairs the counting peers compared, (first, second) by address: a hash of them in
// the order asked, and a sum that no order changes (a construction's walks ask one set of
// questions in different orders).
unsigned long long pairs_in_order = 0, pairs_in_any_order = 0;

// --- the items, read straight --------------------------------------------------------

// a && b, both evaluated, in one branch on the pair.
inline bool both(bool a, bool b) {
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

// An exact int whose magnitude is below 2**30 (one digit, or none for zero).
#if PY_VERSION_HEX >= 0x030C0000
inline bool is_small_int(PyObject *item) {
    return PyLong_CheckExact(item) &&
           PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(item)) != 0;
}
inline Py_ssize_t small_int_value(PyObject *item) {
    return PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(item));
}
#else
// Up to 3.11 the size field holds the sign times the number of digits; a zero may have no
// digit allocated.
inline bool is_small_int(PyObject *item) {
    return PyLong_CheckExact(item) && static_cast<size_t>(Py_SIZE(item) + 1) <= 2;
}
inline Py_ssize_t small_int_value(PyObject *item) {
    const Py_ssize_t sign = Py_SIZE(item);
    return sign == 0
               ? 0
               : sign *
                     static_cast<Py_ssize_t>(reinterpret_cast<PyLongObject *>(item)->ob_digit[0]);
}
#endif

inline bool small_ints(PyObject *a, PyObject *b) {
    return both(is_small_int(a), is_small_int(b));
}

inline bool small_int_less(PyObject *a, PyObject *b) {
    return small_int_value(a) < small_int_value(b);
}

inline bool floats(PyObject *a, PyObject *b) {
    return both(PyFloat_CheckExact(a), PyFloat_CheckExact(b));
}

inline bool float_less(PyObject *a, PyObject *b) {
    return PyFloat_AS_DOUBLE(a) < PyFloat_AS_DOUBLE(b);
}

// An exact str that is compact and ASCII: one byte a character, right after its header.
inline bool is_ascii_str(PyObject *item) {
    return PyUnicode_CheckExact(item) && PyUnicode_IS_COMPACT_ASCII(item);
}

// Precondition: both are compact ASCII strs. Characters eight at a time, as words whose
// order as numbers is the text's, then the length.
inline bool ascii_str_less(PyObject *a, PyObject *b) {
    const Py_ssize_t length_a = PyUnicode_GET_LENGTH(a), length_b = PyUnicode_GET_LENGTH(b);
    const Py_ssize_t common = std::min(length_a, length_b);
    const auto *text_a =
        reinterpret_cast<const unsigned char *>(reinterpret_cast<PyASCIIObject *>(a) + 1);
    const auto *text_b =
        reinterpret_cast<const unsigned char *>(reinterpret_cast<PyASCIIObject *>(b) + 1);
    Py_ssize_t at = 0;
    for (; at + 8 <= common; at += 8) {
        const unsigned long long word_a = compiler::in_text_order(compiler::load_word(text_a + at));
        const unsigned long long word_b = compiler::in_text_order(compiler::load_word(text_b + at));
        if (word_a != word_b) {
            return word_a < word_b;
        }
    }
    for (; at < common; ++at) {
        if (text_a[at] != text_b[at]) {
            return text_a[at] < text_b[at];
        }
    }
    return length_a < length_b;
}

// An exact tuple of at least two items that leads with two small ints: the benchmark's.
inline bool is_int_led_tuple(PyObject *item) {
    return PyTuple_CheckExact(item) && PyTuple_GET_SIZE(item) >= 2 &&
           is_small_int(PyTuple_GET_ITEM(item, 0)) && is_small_int(PyTuple_GET_ITEM(item, 1));
}

// --- comparators -------------------------------------------------------------------------

// Each order is written once, as less(a, b); its other members (takes, refusal) come along.
template <class Order>
struct Min : Order {
    bool operator()(PyObject *a, PyObject *b) const { return Order::less(b, a); }
};

template <class Order>
struct Max : Order {
    bool operator()(PyObject *a, PyObject *b) const { return Order::less(a, b); }
};

// An order that takes every item; the raw orders below refuse what they cannot compare.
struct TakesAny {
    static constexpr const char *refusal = "";
    static bool takes(PyObject *) { return true; }
};

struct ByHost : TakesAny {
    static bool less(PyObject *a, PyObject *b) { return PyObject_RichCompareBool(a, b, Py_LT) > 0; }
};

// A raw peer compares its items straight, with no test of their kinds: it trusts its list
// (the benchmark checks it once) and tests each new item. The benchmark's floats are never
// NaN, so two doubles compare in a total order.
struct ByRawInt {
    static constexpr const char *refusal = "raw peer takes ints below 2**30 only";
    static bool takes(PyObject *item) { return is_small_int(item); }
    static bool less(PyObject *a, PyObject *b) { return small_int_less(a, b); }
};

struct ByRawFloat {
    static constexpr const char *refusal = "raw float peer takes floats only";
    static bool takes(PyObject *item) { return PyFloat_CheckExact(item); }
    static bool less(PyObject *a, PyObject *b) { return float_less(a, b); }
};

struct ByRawStr {
    static constexpr const char *refusal = "raw str peer takes ASCII strs only";
    static bool takes(PyObject *item) { return is_ascii_str(item); }
    static bool less(PyObject *a, PyObject *b) { return ascii_str_less(a, b); }
};

// The benchmark's tuples: leading ints read straight, the second ones on a tie.
struct ByRawTuple {
    static constexpr const char *refusal =
        "raw tuple peer takes tuples that lead with two ints below 2**30 only";
    static bool takes(PyObject *item) { return is_int_led_tuple(item); }
    static bool less(PyObject *a, PyObject *b) {
        const Py_ssize_t leading_a = small_int_value(PyTuple_GET_ITEM(a, 0));
        const Py_ssize_t leading_b = small_int_value(PyTuple_GET_ITEM(b, 0));
        if (leading_a != leading_b) {
            return leading_a < leading_b;
        }
        return small_int_less(PyTuple_GET_ITEM(a, 1), PyTuple_GET_ITEM(b, 1));
    }
};

// One pair, by address and in order, mixed into a word (splitmix64's finaliser).
inline unsigned long long pair_word(const PyObject *first, const PyObject *second) {
    unsigned long long word = reinterpret_cast<uintptr_t>(first) * 0x9E3779B97F4A7C15ULL ^
                              reinterpret_cast<uintptr_t>(second);
    word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ULL;
    word = (word ^ (word >> 27)) * 0x94D049BB133111EBULL;
    return word ^ (word >> 31);
}

template <class Less>
struct Counted : Less {
    bool operator()(PyObject *a, PyObject *b) const {
        ++comparison_count;
        const unsigned long long word = pair_word(a, b);
        pairs_in_order = (pairs_in_order ^ word) * 0x100000001B3ULL;
        pairs_in_any_order += word;
        return Less{}(a, b);
    }
};

// --- arguments and errors, kept to what the benchmark needs ----------------------------

inline PyObject **items_of(PyObject *heap) {
    return reinterpret_cast<PyListObject *>(heap)->ob_item;
}

bool is_list(PyObject *heap) {
    if (PyList_Check(heap)) {
        return true;
    }
    PyErr_SetString(PyExc_TypeError, "heap argument must be a list");
    return false;
}

bool is_nonempty_list(PyObject *heap) {
    if (is_list(heap) && Py_SIZE(heap) == 0) {
        PyErr_SetString(PyExc_IndexError, "index out of range");
    }
    return PyErr_Occurred() == nullptr;
}

inline PyObject *new_reference(PyObject *object) {
    Py_INCREF(object);
    return object;
}

template <class Less>
bool list_and_item(const char *name, PyObject *const *arguments, Py_ssize_t count) {
    // No test of the error indicator on the way through: the peers' calls cost what a
    // careful extension's would.
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "%s expected 2 arguments, got %zd", name, count);
        return false;
    }
    if (!is_list(arguments[0])) {
        return false;
    }
    if (!Less::takes(arguments[1])) {
        PyErr_SetString(PyExc_TypeError, Less::refusal);
        return false;
    }
    return true;
}

// A failed host comparison answers false and leaves the exception set; the algorithm runs
// on, and the call hands back nullptr (dropping result) at the end.
inline PyObject *unless_failed(PyObject *result) {
    if (PyErr_Occurred() != nullptr) {
        Py_XDECREF(result);
        return nullptr;
    }
    return result;
}

// A slot past the last item, for replace's pop_heap over size + 1 slots; shrinking by one
// keeps the grown allocation.
bool ensure_spare_slot(PyObject *heap) {
    const Py_ssize_t size = Py_SIZE(heap);
    if (reinterpret_cast<PyListObject *>(heap)->allocated > size) {
        return true;
    }
    return PyList_Append(heap, Py_None) == 0 && PyList_SetSlice(heap, size, size + 1, nullptr) == 0;
}

// --- the heap operations over std algorithms --------------------------------------------

template <class Less>
PyObject *heapify_with(PyObject *, PyObject *heap) {
    if (!is_list(heap)) {
        return nullptr;
    }
    std::make_heap(items_of(heap), items_of(heap) + Py_SIZE(heap), Less{});
    return unless_failed(new_reference(Py_None));
}

template <class Less>
PyObject *push_with(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!list_and_item<Less>("heappush", arguments, count) ||
        PyList_Append(arguments[0], arguments[1]) != 0) {
        return nullptr;
    }
    PyObject *heap = arguments[0];
    std::push_heap(items_of(heap), items_of(heap) + Py_SIZE(heap), Less{});
    return unless_failed(new_reference(Py_None));
}

template <class Less>
PyObject *pop_with(PyObject *, PyObject *heap) {
    if (!is_nonempty_list(heap)) {
        return nullptr;
    }
    const Py_ssize_t size = Py_SIZE(heap);
    std::pop_heap(items_of(heap), items_of(heap) + size, Less{});
    PyObject *top = new_reference(items_of(heap)[size - 1]);
    if (PyList_SetSlice(heap, size - 1, size, nullptr) != 0) {
        Py_DECREF(top);
        return nullptr;
    }
    return unless_failed(top);
}

// Precondition: heap is a non-empty list. pop_heap over size + 1 slots sifts the new item
// down from the root, as a replace does, and leaves the former top in the spare slot.
template <class Less>
PyObject *replace_top(PyObject *heap, PyObject *item) {
    if (!ensure_spare_slot(heap)) {
        return nullptr;
    }
    const Py_ssize_t size = Py_SIZE(heap);
    PyObject **items = items_of(heap);
    items[size] = new_reference(item);
    std::pop_heap(items, items + size + 1, Less{});
    PyObject *top = items[size];  // the list's reference, now the caller's
    items[size] = nullptr;
    return unless_failed(top);
}

template <class Less>
PyObject *replace_with(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!list_and_item<Less>("heapreplace", arguments, count) || !is_nonempty_list(arguments[0])) {
        return nullptr;
    }
    return replace_top<Less>(arguments[0], arguments[1]);
}

template <class Less>
PyObject *pushpop_with(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!list_and_item<Less>("heappushpop", arguments, count)) {
        return nullptr;
    }
    PyObject *heap = arguments[0], *item = arguments[1];
    // Push-pop's question, top < item, which a min-heap's comparator asks as comp(item, top).
    if (Py_SIZE(heap) == 0 || !Less{}(item, items_of(heap)[0])) {
        return unless_failed(new_reference(item));
    }
    return replace_top<Less>(heap, item);
}

// --- the best-prefetching peer ------------------------------------------------------------

// best_*: std_'s questions (so ours), in our order, each pair's kind decided inside the
// comparison, memory fetched as far ahead as helps. best_less gives the host's answer:
// inline for small ints, floats and tuples that lead with small ints (each kind tested
// as a safe heap must test it), out of line for the rest; the host's where nothing else
// settles it.

// 1: x == y, 0: not, -1: the host failed.
inline int best_equal(PyObject *x, PyObject *y) {
    if (x == y) {
        return 1;
    }
    if (small_ints(x, y)) {
        return small_int_value(x) == small_int_value(y);
    }
    return floats(x, y) ? PyFloat_AS_DOUBLE(x) == PyFloat_AS_DOUBLE(y)
                        : PyObject_RichCompareBool(x, y, Py_EQ);
}

CAIRN_NEVER_INLINE bool best_less_in_full(PyObject *a, PyObject *b);

inline bool best_less(PyObject *a, PyObject *b) {
    if (small_ints(a, b)) {
        return small_int_less(a, b);
    }
    if (floats(a, b)) {
        return float_less(a, b);
    }
    if (both(PyTuple_CheckExact(a), PyTuple_CheckExact(b)) &&
        both(PyTuple_GET_SIZE(a) >= 2, PyTuple_GET_SIZE(b) >= 2)) {
        PyObject *lead_a = PyTuple_GET_ITEM(a, 0), *lead_b = PyTuple_GET_ITEM(b, 0);
        PyObject *next_a = PyTuple_GET_ITEM(a, 1), *next_b = PyTuple_GET_ITEM(b, 1);
        if (small_ints(lead_a, lead_b)) {
            const Py_ssize_t value_a = small_int_value(lead_a), value_b = small_int_value(lead_b);
            if (CAIRN_LIKELY(value_a != value_b)) {
                return value_a < value_b;
            }
            if (small_ints(next_a, next_b) && small_int_value(next_a) != small_int_value(next_b)) {
                return small_int_less(next_a, next_b);
            }
        }
    }
    return best_less_in_full(a, b);
}

// A tuple compares at its first unequal element; a shorter one that ties is less.
bool best_less_in_full(PyObject *a, PyObject *b) {
    if (!both(PyTuple_CheckExact(a), PyTuple_CheckExact(b))) {
        return ByHost::less(a, b);
    }
    const Py_ssize_t size_a = PyTuple_GET_SIZE(a), size_b = PyTuple_GET_SIZE(b);
    for (Py_ssize_t index = 0; index < size_a && index < size_b; ++index) {
        PyObject *x = PyTuple_GET_ITEM(a, index), *y = PyTuple_GET_ITEM(b, index);
        const int equal = best_equal(x, y);
        if (equal != 1) {
            return equal == 0 && best_less(x, y);
        }
    }
    return size_a < size_b;
}

struct ByBest : TakesAny {
    static bool less(PyObject *a, PyObject *b) { return best_less(a, b); }
};

constexpr Py_ssize_t line_bytes = 64;

// The allocator starts half of all 32-byte blocks 48 bytes into a line, so the value a
// comparison reads often sits on the line after the header: both lines are fetched.
inline void fetch_object(const PyObject *object) {
    compiler::prefetch_line(object);
    compiler::prefetch_line(reinterpret_cast<const char *>(object) + 31);
}

// A tuple's header and its first two slots.
inline void fetch_tuple(const PyObject *tuple) {
    compiler::prefetch_line(tuple);
    compiler::prefetch_line(reinterpret_cast<const char *>(tuple) + 39);
}

// The leading element of item, if it is a tuple with one: a load of the tuple's first
// line, which is on its way by then.
inline void fetch_lead(PyObject *item) {
    if (CAIRN_LIKELY(both(PyTuple_CheckExact(item), PyTuple_GET_SIZE(item) > 0))) {
        fetch_object(PyTuple_GET_ITEM(item, 0));
    }
}

// The positions depth levels below position, [first, end).
struct Below {
    Py_ssize_t first, end;
    Below(Py_ssize_t size, Py_ssize_t position, int depth)
        : first(((position + 1) << depth) - 1),
          end(std::min(size, first + (Py_ssize_t{1} << depth))) {}
};

// The 2**depth positions depth levels below position: their objects, or every line of
// their slots.
inline void fetch_below(PyObject *const *items, Py_ssize_t size, Py_ssize_t position, int depth,
                        bool objects) {
    const Below below(size, position, depth);
    for (Py_ssize_t index = below.first; objects && index < below.end; ++index) {
        fetch_object(items[index]);
    }
    constexpr Py_ssize_t slots_a_line = line_bytes / static_cast<Py_ssize_t>(sizeof(PyObject *));
    for (Py_ssize_t index = below.first; !objects && index < below.end; index += slots_a_line) {
        compiler::prefetch_line(items + index);
    }
    if (!objects && below.first < below.end) {
        compiler::prefetch_line(items + below.end - 1);
    }
}

// What a sift fetches at each hole: nothing (a heapify's sifts, whose walk fetches, and a
// pop's in the inner caches).
struct NoFetch {
    void at(PyObject *const *, Py_ssize_t, Py_ssize_t) const {}
};

// Numbers: the objects depth levels below (both children's descendants, whichever child
// is taken) and the slots two levels further down.
struct NumberFetch {
    int depth;
    void at(PyObject *const *items, Py_ssize_t size, Py_ssize_t hole) const {
        fetch_below(items, size, hole, depth + 2, false);
        fetch_below(items, size, hole, depth, true);
    }
};

// Tuples: a tuple's key is three fetches away (slot, tuple, leading element). At each
// hole, the next hole's candidates (two levels below) and each one's lead together,
// and the slots two levels further down.
struct TupleFetch {
    bool deeper;
    void at(PyObject *const *items, Py_ssize_t size, Py_ssize_t hole) const {
        fetch_below(items, size, hole, deeper ? 5 : 4, false);
        const Below below(size, hole, 2);
        for (Py_ssize_t index = below.first; index < below.end; ++index) {
            fetch_tuple(items[index]);
            fetch_lead(items[index]);
        }
        if (deeper) {  // and one more level of tuples, whose leads the next hole asks for
            const Below further(size, hole, 3);
            for (Py_ssize_t index = further.first; index < further.end; ++index) {
                fetch_tuple(items[index]);
            }
        }
    }
};

// How a pop's descent picks the child: by the comparison's answer as a number, or by a
// branch, which lets the processor start on the next level before the answer is known.
enum class Choice { branch_free, branching };

// libstdc++'s __adjust_heap, the same questions and operands: the hole goes down to a leaf
// by the child comp puts higher (a tie goes right), then value climbs back.
template <Choice choice = Choice::branch_free, class Less, class Fetch>
CAIRN_ALWAYS_INLINE inline void best_sift(PyObject **items, Py_ssize_t size, Py_ssize_t hole,
                                          PyObject *value, Less comp, Fetch fetch) {
    const Py_ssize_t top = hole;
    Py_ssize_t child = 2 * hole + 2;
    for (; child < size; child = 2 * hole + 2) {
        fetch.at(items, size, hole);
        if (choice == Choice::branching) {
            if (comp(items[child], items[child - 1])) {
                CAIRN_KEEP_BRANCH();
                --child;
            }
        } else {
            child -= comp(items[child], items[child - 1]);
        }
        items[hole] = items[child];
        hole = child;
    }
    if (child == size) {  // a lone last child
        fetch.at(items, size, hole);
        items[hole] = items[size - 1];
        hole = size - 1;
    }
    for (Py_ssize_t parent = (hole - 1) / 2; hole > top && comp(items[parent], value);
         parent = (hole - 1) / 2) {
        items[hole] = items[parent];
        hole = parent;
    }
    items[hole] = value;
}

// A pop's descent by the heap's size: in the inner caches it picks without a branch;
// where the heap fits the outer caches, the branching variant branches; from
// fetching_from, it fetches numbers ahead (three levels while the heap fits the
// last-level cache, two beyond it) and picks without a branch, until branching_again_from,
// where that variant branches again on top of the fetching. A tuple's descent fetches
// each candidate and its lead a level ahead at every size, and from deeper_tuples_from
// the tuples of the level after too; it never branches.
constexpr Py_ssize_t branching_from = Py_ssize_t{1} << 12, fetching_from = Py_ssize_t{1} << 15,
                     branching_again_from = Py_ssize_t{1} << 17,
                     fetching_deeper_to = Py_ssize_t{1} << 21,
                     deeper_tuples_from = Py_ssize_t{1} << 17;
// Carry-ahead: the pop this many pops later sifts the object now this far from the end.
constexpr Py_ssize_t carried_object_ahead = 8, carried_lead_ahead = 4;

// A pop's sift of value (once the last item) from the root of the size items left, by
// what value is and the heap's size. Each also asks for the object that a later pop will
// carry, and for a tuple its lead.
template <Choice choice, class Less>
void best_pop_sift(PyObject **items, Py_ssize_t size, PyObject *value) {
    if (PyTuple_CheckExact(value)) {
        if (size > carried_object_ahead) {
            fetch_tuple(items[size - carried_object_ahead]);
            fetch_lead(items[size - carried_lead_ahead]);
        }
        best_sift(items, size, 0, value, Less{}, TupleFetch{size >= deeper_tuples_from});
    } else if (size < branching_from) {
        best_sift(items, size, 0, value, Less{}, NoFetch{});
    } else if (size < fetching_from) {
        best_sift<choice>(items, size, 0, value, Less{}, NoFetch{});
    } else {
        fetch_object(items[size - carried_object_ahead]);
        const NumberFetch fetch{size <= fetching_deeper_to ? 3 : 2};
        if (size < branching_again_from) {
            best_sift(items, size, 0, value, Less{}, fetch);
        } else {
            best_sift<choice>(items, size, 0, value, Less{}, fetch);
        }
    }
}

// The module's construction order. Up to its threshold (a row of the module's tuning; the
// test of questions on either side of it holds this copy to it) the parents from the last
// to the root. Above it, a post-order, right subtree before left: the parents whose
// children are all leaves, right to left along the tree's bottom (those a level above the
// last parents' level lie right of every one on it), each followed by the ancestors it
// completes: a left child (odd) completes its parent, whose right subtree came first.
constexpr Py_ssize_t simple_order_to = 2500;

template <class Visit>
void visit_construction_order(Py_ssize_t size, Visit &&visit) {
    const Py_ssize_t parents = size / 2;
    if (size <= simple_order_to) {
        for (Py_ssize_t position = parents - 1; position >= 0; --position) {
            visit(position);
        }
        return;
    }
    Py_ssize_t last_level = 1;  // where the level of position `parents` starts, plus one
    while (2 * last_level <= parents + 1) {
        last_level *= 2;
    }
    const auto take = [&visit](Py_ssize_t from, Py_ssize_t to) {
        for (Py_ssize_t start = from - 1; start >= to; --start) {
            Py_ssize_t position = start;
            visit(position);
            for (; (position & 1) != 0; visit(position)) {
                position >>= 1;
            }
        }
    };
    take(last_level - 1, size / 4);
    take(parents, last_level - 1);
}

// Construction sifts each position walk_ahead positions after it enters a queue: on entry
// its slot line and its children's are fetched, halfway its object and its children's
// (the lines no earlier sift of the walk brought in).
constexpr Py_ssize_t walk_ahead = 32;

template <class Less>
PyObject *best_heapify_with(PyObject *, PyObject *heap) {
    if (!is_list(heap)) {
        return nullptr;
    }
    PyObject **items = items_of(heap);
    const Py_ssize_t size = Py_SIZE(heap);
    Py_ssize_t queue[walk_ahead], entered = 0;
    const auto advance = [&](Py_ssize_t tick) {  // tick: how many have entered
        const Py_ssize_t soon = tick - walk_ahead / 2, now = tick - walk_ahead;
        if (soon >= 0 && soon < entered) {
            fetch_object(items[queue[soon % walk_ahead]]);
            fetch_below(items, size, queue[soon % walk_ahead], 1, true);
        }
        if (now >= 0) {
            const Py_ssize_t position = queue[now % walk_ahead];
            best_sift(items, size, position, items[position], Less{}, NoFetch{});
        }
    };
    visit_construction_order(size, [&](Py_ssize_t position) {
        advance(entered);
        compiler::prefetch_line(items + position);
        compiler::prefetch_line(items + 2 * position + 1);
        queue[entered++ % walk_ahead] = position;
    });
    for (Py_ssize_t tick = std::max(entered, walk_ahead); tick < entered + walk_ahead; ++tick) {
        advance(tick);
    }
    return unless_failed(new_reference(Py_None));
}

// pop_heap's pop. Where the host's deletion would only set the size (the list stays at
// least half full), it sets it and hands the list's reference on; elsewhere the host
// deletes, and gives storage back as always.
template <class Less, Choice choice>
PyObject *best_pop_with(PyObject *, PyObject *heap) {
    if (!is_nonempty_list(heap)) {
        return nullptr;
    }
    const Py_ssize_t size = Py_SIZE(heap);
    PyObject **items = items_of(heap);
    PyObject *top = items[0];
    if (size > 1) {
        PyObject *last = items[size - 1];
        items[size - 1] = top;
        best_pop_sift<choice, Less>(items, size - 1, last);
    }
    if (size - 1 >= (reinterpret_cast<PyListObject *>(heap)->allocated >> 1)) {
        Py_SET_SIZE(heap, size - 1);
    } else if (Py_INCREF(top), PyList_SetSlice(heap, size - 1, size, nullptr) != 0) {
        Py_DECREF(top);
        return nullptr;
    }
    return unless_failed(top);
}

template <class Less>
PyObject *best_pop_branching(PyObject *self, PyObject *heap) {
    return best_pop_with<Less, Choice::branching>(self, heap);
}

template <class Less>
PyObject *best_pop_branch_free(PyObject *self, PyObject *heap) {
    return best_pop_with<Less, Choice::branch_free>(self, heap);
}

// --- the physical floor -------------------------------------------------------------------

// chase(bytes, chains, steps): chains pointer chases at once, steps loads each, spread
// along one random cycle through the lines of a fresh mapping of 4 KiB pages. Returns
// (ns taken, where they ended, so that no load is left out).
constexpr Py_ssize_t most_chains = 64;

PyObject *chase(PyObject *, PyObject *arguments) {
    Py_ssize_t bytes, chains, steps;
    if (!PyArg_ParseTuple(arguments, "nnn:chase", &bytes, &chains, &steps)) {
        return nullptr;
    }
    const Py_ssize_t lines = bytes / line_bytes;
    if (lines < most_chains || chains < 1 || chains > most_chains || steps < 1) {
        PyErr_SetString(PyExc_ValueError, "chase(bytes >= 4096, 1 <= chains <= 64, steps >= 1)");
        return nullptr;
    }
    const size_t length = static_cast<size_t>(bytes);
    Py_ssize_t *order =
        static_cast<Py_ssize_t *>(PyMem_RawMalloc(sizeof(Py_ssize_t) * static_cast<size_t>(lines)));
    void *mapped = order == nullptr ? MAP_FAILED
                                    : mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        PyMem_RawFree(order);
        return PyErr_NoMemory();
    }
    madvise(mapped, length, MADV_NOHUGEPAGE);
    char *base = static_cast<char *>(mapped);
    // Sattolo's shuffle: a single cycle through every line, each holding the next's address.
    unsigned long long state = 0x9E3779B97F4A7C15ULL;
    std::iota(order, order + lines, Py_ssize_t{0});
    for (Py_ssize_t i = lines - 1; i > 0; --i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::swap(order[i], order[state % static_cast<unsigned long long>(i)]);
    }
    char *at[most_chains];
    for (Py_ssize_t i = 0; i < lines; ++i) {
        *reinterpret_cast<char **>(base + order[i] * line_bytes) =
            base + order[(i + 1) % lines] * line_bytes;
    }
    for (Py_ssize_t chain = 0; chain < chains; ++chain) {
        at[chain] = base + order[chain * (lines / chains)] * line_bytes;
    }
    PyMem_RawFree(order);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (Py_ssize_t step = 0; step < steps; ++step) {
        for (Py_ssize_t chain = 0; chain < chains; ++chain) {
            at[chain] = *reinterpret_cast<char **>(at[chain]);
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    unsigned long long ended = 0;
    for (Py_ssize_t chain = 0; chain < chains; ++chain) {
        ended += static_cast<unsigned long long>(at[chain] - base);
    }
    munmap(mapped, length);
    return Py_BuildValue("dK",
                         static_cast<double>(end.tv_sec - start.tv_sec) * 1e9 +
                             static_cast<double>(end.tv_nsec - start.tv_nsec),
                         ended);
}

// A cache of 16-way sets, least recently used out first, counting the lines it misses.
struct CacheModel {
    static constexpr int ways = 16;
    Py_ssize_t sets;
    unsigned long long *tags;  // a set's lines (each + 1; 0 is empty), most recent first
    unsigned long long misses;

    void touch(const void *address) {
        const unsigned long long line = reinterpret_cast<uintptr_t>(address) / line_bytes + 1;
        unsigned long long *set =
            tags + static_cast<Py_ssize_t>(((line * 0x9E3779B97F4A7C15ULL) >> 40) %
                                           static_cast<unsigned long long>(sets)) *
                       ways;
        int way = 0;
        while (way < ways - 1 && set[way] != line) {
            ++way;
        }
        misses += set[way] != line;
        std::copy_backward(set, set + way, set + way + 1);
        set[0] = line;
    }
    // What a comparison reads: an int's or float's first 32 bytes, a tuple's header and
    // first two slots and its first element's.
    void touch_object(PyObject *object) {
        const char *start = reinterpret_cast<const char *>(object);
        const bool tuple = PyTuple_CheckExact(object);
        if (tuple) {
            touch_object(PyTuple_GET_ITEM(object, 0));
        }
        touch(start);
        touch(start + (tuple ? 39 : 31));
    }
    // At each hole of a descent: both children's slots and objects.
    void at(PyObject *const *items, Py_ssize_t size, Py_ssize_t hole) {
        for (Py_ssize_t child = 2 * hole + 1; child <= 2 * hole + 2 && child < size; ++child) {
            touch(items + child);
            touch_object(items[child]);
        }
    }
};

struct ModelAhead {  // a sift's look-ahead, fed to the cache model instead of fetched
    CacheModel *cache;
    void at(PyObject *const *items, Py_ssize_t size, Py_ssize_t hole) const {
        cache->at(items, size, hole);
    }
};

// memory_lines(list, pop_all, cache_lines): the lines a heapify of the list (or popping
// its heap empty) misses in the cache model, the best peer's sifts run on a copy of its
// item array. For items whose comparisons run no code.
PyObject *memory_lines(PyObject *, PyObject *arguments) {
    PyObject *list;
    int pop_all;
    Py_ssize_t cache_lines;
    if (!PyArg_ParseTuple(arguments, "O!pn:memory_lines", &PyList_Type, &list, &pop_all,
                          &cache_lines)) {
        return nullptr;
    }
    const Py_ssize_t size = Py_SIZE(list);
    const Py_ssize_t sets = std::max<Py_ssize_t>(1, cache_lines / CacheModel::ways);
    PyObject **items = static_cast<PyObject **>(
        PyMem_RawMalloc(static_cast<size_t>(size + 1) * sizeof(PyObject *)));
    CacheModel cache{sets,
                     static_cast<unsigned long long *>(PyMem_RawCalloc(
                         static_cast<size_t>(sets * CacheModel::ways), sizeof(long long))),
                     0};
    if (items != nullptr && cache.tags != nullptr) {
        std::copy(items_of(list), items_of(list) + size, items);
        visit_construction_order(size, [&](Py_ssize_t position) {
            cache.touch(items + position);
            cache.touch_object(items[position]);
            best_sift(items, size, position, items[position], Min<ByBest>{}, ModelAhead{&cache});
        });
        cache.misses = pop_all ? 0 : cache.misses;  // the pops' own
        for (Py_ssize_t left = size - 1; pop_all && left > 0; --left) {
            cache.touch(items);
            cache.touch(items + left);
            cache.touch_object(items[left]);
            best_sift(items, left, 0, items[left], Min<ByBest>{}, ModelAhead{&cache});
        }
    }
    PyMem_RawFree(items);
    PyMem_RawFree(cache.tags);
    return items == nullptr || cache.tags == nullptr ? PyErr_NoMemory()
                                                     : PyLong_FromUnsignedLongLong(cache.misses);
}

// --- calls alone, and the count of comparisons ------------------------------------------

PyObject *noop_one(PyObject *, PyObject *) {
    Py_RETURN_NONE;
}

PyObject *noop_two(PyObject *, PyObject *const *, Py_ssize_t) {
    Py_RETURN_NONE;
}

PyObject *get_comparison_count(PyObject *, PyObject *) {
    return PyLong_FromUnsignedLongLong(comparison_count);
}

PyObject *get_compared_pairs(PyObject *, PyObject *) {
    return Py_BuildValue("KK", pairs_in_order, pairs_in_any_order);
}

PyObject *reset_comparison_count(PyObject *, PyObject *) {
    comparison_count = pairs_in_order = pairs_in_any_order = 0;
    Py_RETURN_NONE;
}

// --- the module -------------------------------------------------------------------------------

#define fast_entry(function) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

// The best peer's push, push-pop and replace are std's, whose sifts are short.
#define heap_family_of(prefix, Min, Max, heapify, pop)                                   \
    {prefix "heapify", heapify<Min>, METH_O, nullptr},                                   \
        {prefix "heappush", fast_entry(push_with<Min>), METH_FASTCALL, nullptr},         \
        {prefix "heappop", pop<Min>, METH_O, nullptr},                                   \
        {prefix "heapreplace", fast_entry(replace_with<Min>), METH_FASTCALL, nullptr},   \
        {prefix "heappushpop", fast_entry(pushpop_with<Min>), METH_FASTCALL, nullptr},   \
        {prefix "_heapify_max", heapify<Max>, METH_O, nullptr},                          \
        {prefix "_heappop_max", pop<Max>, METH_O, nullptr}, {                            \
        prefix "_heapreplace_max", fast_entry(replace_with<Max>), METH_FASTCALL, nullptr \
    }
#define heap_family(prefix, Order) \
    heap_family_of(prefix, Min<Order>, Max<Order>, heapify_with, pop_with)
#define best_family(prefix, Min, Max) \
    heap_family_of(prefix, Min, Max, best_heapify_with, best_pop_branching)

#define branch_free_pops(prefix, Min, Max)                                \
    {prefix "heappop", best_pop_branch_free<Min>, METH_O, nullptr}, {     \
        prefix "_heappop_max", best_pop_branch_free<Max>, METH_O, nullptr \
    }

PyMethodDef peer_methods[] = {
    heap_family("std_", ByHost),
    heap_family("raw_", ByRawInt),
    heap_family("rawfloat_", ByRawFloat),
    heap_family("rawstr_", ByRawStr),
    heap_family("rawtuple_", ByRawTuple),
    heap_family_of("counted_", Counted<Min<ByHost>>, Counted<Max<ByHost>>, heapify_with, pop_with),
    best_family("best_", Min<ByBest>, Max<ByBest>),
    best_family("countedbest_", Counted<Min<ByBest>>, Counted<Max<ByBest>>),
    // The best peer's pops, picking every child without a branch: only its pops differ.
    branch_free_pops("bestbf_", Min<ByBest>, Max<ByBest>),
    branch_free_pops("countedbestbf_", Counted<Min<ByBest>>, Counted<Max<ByBest>>),
    {"chase", chase, METH_VARARGS,
     "chase(bytes, chains, steps): (ns taken, where they ended) of that many pointer chases."},
    {"memory_lines", memory_lines, METH_VARARGS,
     "memory_lines(list, pop_all, cache_lines): lines a heapify (or pop-all) brings in."},
    {"noop_one", noop_one, METH_O, "noop_one(x): None."},
    {"noop_two", fast_entry(noop_two), METH_FASTCALL, "noop_two(a, b): None."},
    {"comparison_count", get_comparison_count, METH_NOARGS,
     "Comparisons counted by counted_* and countedbest_* since the last reset."},
    {"compared_pairs", get_compared_pairs, METH_NOARGS,
     "(hash in the order asked, sum in any order) of the pairs counted since the last reset."},
    {"reset_comparison_count", reset_comparison_count, METH_NOARGS,
     "Sets the count and the pairs to 0."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef peer_module = {PyModuleDef_HEAD_INIT,
                           "_cairn_bench_peers",
                           "Benchmark peers for _cairn; not part of the product.",
                           -1,
                           peer_methods,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__cairn_bench_peers(void);

PyMODINIT_FUNC PyInit__cairn_bench_peers(void) {
    return PyModule_Create(&peer_module);
}
