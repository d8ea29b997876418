// What one comparison of a sift means, all in one place: the two orders, the kinds of key
// and their tests, the one dispatch on an item's kind (for_kind_of), the less-than
// decided inline, the keys a sift can expect, and the guarded call of the host's
// less-than for what is left. How the loops around a comparison are compiled is not
// here: heap/policy.h keys that by the kinds.
//
// Every comparison a sift makes asks one question, "does x belong above y in Order?",
// that is, is the first operand less than the second. Both orders are decided by
// less-than alone: the max-heap order asks the same question with the operands swapped.
// A comparison decided inline runs no code, cannot fail and gives the host's own answer,
// so the list cannot change under the sift; only what it leaves undecided goes to the
// host, behind the guard.
#pragma once

#include "common/compiler.h"
#include "common/error_texts.h"
#include "common/list_access.h"
#include "common/python_host.h"

namespace cairn {

// --- orders and answers ------------------------------------------------------------------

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
    CAIRN_ASSERT(decision != Decision::undecided);
    return static_cast<int>(decision);
}

// How two operands relate, as the full inline comparison finds it. `other` covers both
// "greater" and "unordered" (NaN): the tuple walk needs to know only whether a pair is
// equal or less; `unknown` leaves the pair to the host.
enum class Relation { less = 0, equal = 1, other = 2, unknown = 3 };

// Computed without a branch: which way two random keys go cannot be predicted.
inline Relation relation_from(bool less, bool equal) {
    return static_cast<Relation>(2 - 2 * static_cast<int>(less) - static_cast<int>(equal));
}

inline Relation relation_from_sign(int sign) {
    return sign < 0 ? Relation::less : (sign == 0 ? Relation::equal : Relation::other);
}

// a && b with both evaluated, and no branch between them: both are plain tests, and one
// branch on the pair is cheaper than two.
inline bool both_hold(bool a, bool b) {
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

// a || b with both evaluated, and no branch at all.
inline bool either_holds(bool a, bool b) {
    return (static_cast<unsigned>(a) | static_cast<unsigned>(b)) != 0;
}

// The sign of the first difference between a[0 .. count) and b[0 .. count), as memcmp
// gives it, eight bytes at a time: most keys differ within their first eight characters,
// and a call out to memcmp would cost more than the comparison itself.
inline int compare_bytes(const unsigned char *a, const unsigned char *b, Py_ssize_t count) {
    CAIRN_ASSERT(count >= 0);
    Py_ssize_t index = 0;
    for (; index + 8 <= count; index += 8) {
        const unsigned long long word_a = compiler::load_word(a + index);
        const unsigned long long word_b = compiler::load_word(b + index);
        if (word_a != word_b) {
            return compiler::in_text_order(word_a) < compiler::in_text_order(word_b) ? -1 : 1;
        }
    }
    for (; index < count; ++index) {
        if (a[index] != b[index]) {
            return a[index] < b[index] ? -1 : 1;
        }
    }
    return 0;
}

// --- the kinds ---------------------------------------------------------------------------
//
// The kinds of key a sift can expect, one struct each: everything that is particular to
// a kind lives in its struct, and nowhere else.
//
//   Kind::of_type(type)   the kind's one exact-type test, which every other test of the
//                         kind and the dispatch (for_kind_of) go through;
//   Kind::matches(item)   does one item belong to the kind?
//   Kind::both(a, b)      do a and b both belong to it? Made in as few branches as the
//                         kind allows, which a descent among such keys always takes one way;
//   Kind::less(a, b)      a < b, for a pair that passed both; runs no code, cannot fail,
//                         and gives the host's own answer. A kind that settles only some
//                         of its pairs answers a Decision instead, undecided for the rest;
//   Kind::relation(a, b)  the full inline comparison of two items of the kind's type,
//                         which may also leave a pair unknown.
//
// Instances of Python classes are a kind too, the one whose pairs only the host can
// compare: it has a test, and no less-than. Items of no kind are NoKind's.
//
// The inline comparison: for exact int, float and str, and for exact tuples whose
// elements are pairwise identical or of those kinds (nested tuples included), the host's
// less-than runs no Python code, takes no lasting reference and allocates nothing.
// Deciding it here gives the host's answer while no foreign code runs. That is why a
// comparison decided here skips the guard (the extra references, and in effect the size
// test and the fresh read, which cannot find anything changed). The one way the host's
// comparison of such operands can fail is its recursion guard: called with the Python
// stack within a few frames of the recursion limit, it raises RecursionError where this
// answers. Matching that would cost a thread-state lookup per sift for a case no program
// relies on, so it is left as the one difference. Anything else, including subclasses,
// bool, mixed types and a tuple whose walk meets a pair of any other kind, is left
// undecided and takes the guarded host comparison from the start.

// Deeper nesting than this is left to the host, which also guards its own recursion.
constexpr int deepest_tuple = 8;

// Any two objects: decided inline when both are of one type of the kinds below, else
// unknown (defined after them).
inline Relation relation_of(PyObject *a, PyObject *b, int depth);

// Exact ints whose magnitude is below 2**30 (one digit, or zero): the commonest keys by
// far. Their type holds ints of any size, which the full comparison decides too.
struct OneDigitInts {
    static bool of_type(PyTypeObject *type) { return type == &PyLong_Type; }

    // The one test for them, for the inline comparison, the descent's shortcut and the
    // construction that needs no guard alike.
    static bool matches(PyObject *item) {
        return of_type(Py_TYPE(item)) && host::int_is_one_digit(item);
    }

    // The same for two, in two branches where that takes four: one for both types, then
    // one for both sizes (which may only be read of ints, since a smaller object may end
    // where an int's size would be).
    static bool both(PyObject *a, PyObject *b) {
        if (!both_hold(of_type(Py_TYPE(a)), of_type(Py_TYPE(b)))) {
            return false;
        }
        return both_hold(host::int_is_one_digit(a), host::int_is_one_digit(b));
    }

    // Precondition: both(a, b). Signs and digits, read as each version lays them out.
    static bool less(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        return host::one_digit_int_less(a, b);
    }

    // Precondition: both(a, b). Yes or no when they differ, else undecided.
    static Decision less_if_differ(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        const Py_ssize_t value_a = host::one_digit_int_value(a);
        const Py_ssize_t value_b = host::one_digit_int_value(b);
        if (value_a == value_b) {
            return Decision::undecided;
        }
        return value_a < value_b ? Decision::yes : Decision::no;
    }

    // Precondition: both are exact ints (of any size). Compares sign-and-size, then digits
    // from the top, which is the order of the host's own comparison of its normalised
    // digit arrays.
    static Relation relation(PyObject *a, PyObject *b, int) {
        CAIRN_ASSERT(of_type(Py_TYPE(a)) && of_type(Py_TYPE(b)));
        const Py_ssize_t size_a = host::int_signed_digit_count(a);
        const Py_ssize_t size_b = host::int_signed_digit_count(b);
        if (size_a != size_b) {
            return size_a < size_b ? Relation::less : Relation::other;
        }
        const digit *digits_a = host::int_digits(a);
        const digit *digits_b = host::int_digits(b);
        if (size_a == 1) {
            // Two positive one-digit ints, compared straight. Pairs of ints mostly reach
            // here from a climb or a mixed descent, descents among ints having tried
            // matches already, so the size already read is tested, not that again
            // (TUNING.md, "One-digit ints in the full comparison").
            return relation_from(digits_a[0] < digits_b[0], digits_a[0] == digits_b[0]);
        }
        Py_ssize_t index = size_a < 0 ? -size_a : size_a;
        while (--index >= 0 && digits_a[index] == digits_b[index]) {
        }
        if (index < 0) {
            return Relation::equal;
        }
        const bool magnitude_less = digits_a[index] < digits_b[index];
        return (magnitude_less != (size_a < 0)) ? Relation::less : Relation::other;
    }
};

// Exact floats, compared as doubles. Without the shortcut a pair of floats runs through
// the kind tests of the full comparison and its three-way answer.
struct Floats {
    static bool of_type(PyTypeObject *type) { return type == &PyFloat_Type; }

    static bool matches(PyObject *item) { return of_type(Py_TYPE(item)); }

    // Tested with a single branch.
    static bool both(PyObject *a, PyObject *b) {
        return both_hold(of_type(Py_TYPE(a)), of_type(Py_TYPE(b)));
    }

    // Precondition: matches(item). Its value.
    static double value(PyObject *item) { return PyFloat_AS_DOUBLE(item); }

    // Precondition: both(a, b). The host's own answer: a NaN on either side makes it
    // false both ways.
    static bool less(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        return value(a) < value(b);
    }

    // Precondition: both(a, b). NaN on either side is unordered, as the host has it.
    static Relation relation(PyObject *a, PyObject *b, int) {
        if (less(a, b)) {
            return Relation::less;
        }
        return value(a) == value(b) ? Relation::equal : Relation::other;
    }
};

// Exact strs, compact and ASCII (so of one byte per character, ready, and with their
// characters right after the header), by their first (and for short keys last) eight
// characters as words. Without the shortcut a pair of strs runs through the type, flag
// and kind tests of the full comparison, its readiness and width tests and a loop over
// the characters. Their type holds strs of every width, which the full comparison
// decides too.
struct CompactAsciiStrs {
    static bool of_type(PyTypeObject *type) { return type == &PyUnicode_Type; }

    // In two branches: one for both types, then one for both states (which may only be
    // read of strs).
    static bool both(PyObject *a, PyObject *b) {
        if (!both_hold(of_type(Py_TYPE(a)), of_type(Py_TYPE(b)))) {
            return false;
        }
        const unsigned int wanted = host::compact_ascii_state_bits();
        return (host::str_state_word(a) & host::str_state_word(b) & wanted) == wanted;
    }

    // Precondition: both(a, b). Keys of 8 to 16 characters, the commonest, are decided by
    // two words each, the first 8 characters and the last 8 of the shorter length (the
    // two overlap where that is under 16; the overlap is equal once the first words are),
    // compared as one 16-byte number, then by length, without a branch: which way two
    // keys go cannot be predicted. Longer keys are decided by their first words when
    // those differ; the rest, and shorter keys, whose words would read past the NUL, by
    // the comparison in full.
    static bool less(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        const Py_ssize_t length_a = host::str_length(a);
        const Py_ssize_t length_b = host::str_length(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        const unsigned char *characters_a = host::compact_ascii_characters(a);
        const unsigned char *characters_b = host::compact_ascii_characters(b);
        if (CAIRN_LIKELY(static_cast<size_t>(common - 8) <= 8)) {
            const unsigned long long head_a = text_order_word(characters_a);
            const unsigned long long head_b = text_order_word(characters_b);
            const unsigned long long tail_a = text_order_word(characters_a + common - 8);
            const unsigned long long tail_b = text_order_word(characters_b + common - 8);
            const bool tail_less =
                either_holds(tail_a < tail_b, both_hold(tail_a == tail_b, length_a < length_b));
            return either_holds(head_a < head_b, both_hold(head_a == head_b, tail_less));
        }
        if (common > 16) {
            const unsigned long long word_a = text_order_word(characters_a);
            const unsigned long long word_b = text_order_word(characters_b);
            if (CAIRN_LIKELY(word_a != word_b)) {
                return word_a < word_b;
            }
        }
        return less_in_full(a, b);
    }

    // Precondition: both are exact strs. Code point by code point, then by length.
    static Relation relation(PyObject *a, PyObject *b, int) {
        CAIRN_ASSERT(of_type(Py_TYPE(a)) && of_type(Py_TYPE(b)));
        if (!PyUnicode_IS_READY(a) || !PyUnicode_IS_READY(b)) {
            return Relation::unknown;  // readying may allocate and fail: the host's business
        }
        if (PyUnicode_KIND(a) != PyUnicode_1BYTE_KIND ||
            PyUnicode_KIND(b) != PyUnicode_1BYTE_KIND) {
            return relation_of_wide(a, b);
        }
        const Py_ssize_t length_a = PyUnicode_GET_LENGTH(a);
        const Py_ssize_t length_b = PyUnicode_GET_LENGTH(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        const int sign =
            compare_bytes(static_cast<const unsigned char *>(PyUnicode_DATA(a)),
                          static_cast<const unsigned char *>(PyUnicode_DATA(b)), common);
        if (sign != 0) {
            return relation_from_sign(sign);
        }
        return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
    }

private:
    // Precondition: characters has at least 8 bytes from there on. Those 8 bytes as a word
    // whose order as an unsigned number is their order as text.
    static unsigned long long text_order_word(const unsigned char *characters) {
        return compiler::in_text_order(compiler::load_word(characters));
    }

    // Precondition: both(a, b). The comparison in full: bytes, then lengths.
    CAIRN_NEVER_INLINE static bool less_in_full(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        const Py_ssize_t length_a = host::str_length(a);
        const Py_ssize_t length_b = host::str_length(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        const int sign = compare_bytes(host::compact_ascii_characters(a),
                                       host::compact_ascii_characters(b), common);
        return sign != 0 ? sign < 0 : length_a < length_b;
    }

    // Precondition: both are ready exact strs, and not both of one byte per character.
    // Code point by code point, then by length. Out of line: wide strs are seldom keys.
    CAIRN_NEVER_INLINE static Relation relation_of_wide(PyObject *a, PyObject *b) {
        const Py_ssize_t length_a = PyUnicode_GET_LENGTH(a);
        const Py_ssize_t length_b = PyUnicode_GET_LENGTH(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        const unsigned int kind_a = PyUnicode_KIND(a);
        const unsigned int kind_b = PyUnicode_KIND(b);
        const void *data_a = PyUnicode_DATA(a);
        const void *data_b = PyUnicode_DATA(b);
        for (Py_ssize_t index = 0; index < common; ++index) {
            const Py_UCS4 char_a = PyUnicode_READ(kind_a, data_a, index);
            const Py_UCS4 char_b = PyUnicode_READ(kind_b, data_b, index);
            if (char_a != char_b) {
                return char_a < char_b ? Relation::less : Relation::other;
            }
        }
        if (length_a == length_b && kind_a != kind_b) {
            // Only a string built wider than it needs (a misuse of the C API) gets here;
            // the host's equality test refuses such a pair on the kinds alone, and so
            // does this.
            return Relation::other;
        }
        return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
    }
};

// Exact tuples, the commonest led by two one-digit ints, as (priority, sequence number,
// payload) keys are, or by a float. Such a pair is mostly decided by those: the host's
// walk passes over a lead that is equal (or identical), and the first pair that differs
// decides.
// Without the shortcut a pair of tuples runs through the type tests of the full
// comparison, and one whose leads tie through its walk out of line, both ints tested again.
struct NumberLedTuples {
    static bool of_type(PyTypeObject *type) { return type == &PyTuple_Type; }

    // Tested with a single branch.
    static bool both(PyObject *a, PyObject *b) {
        return both_hold(of_type(Py_TYPE(a)), of_type(Py_TYPE(b)));
    }

    // The first element of item if it is a tuple that has one, else null.
    static PyObject *lead_of(PyObject *item) {
        if (of_type(Py_TYPE(item)) && PyTuple_GET_SIZE(item) > 0) {
            return PyTuple_GET_ITEM(item, 0);
        }
        return nullptr;
    }

    // Precondition: both(a, b). Yes or no when the first two elements are one-digit ints
    // and differ in either place, or the first two are floats that differ (a NaN differs
    // from everything but itself, as the host's equality has it, and is less than
    // nothing); else undecided, for the full comparison. Runs no code.
    static Decision less(PyObject *a, PyObject *b) {
        CAIRN_ASSERT(both(a, b));
        if (!both_hold(PyTuple_GET_SIZE(a) >= 2, PyTuple_GET_SIZE(b) >= 2)) {
            return Decision::undecided;
        }
        PyObject *lead_a = PyTuple_GET_ITEM(a, 0);
        PyObject *lead_b = PyTuple_GET_ITEM(b, 0);
        if (OneDigitInts::both(lead_a, lead_b)) {
            const Decision decided = OneDigitInts::less_if_differ(lead_a, lead_b);
            if (CAIRN_LIKELY(decided != Decision::undecided)) {
                return decided;
            }
            PyObject *next_a = PyTuple_GET_ITEM(a, 1);
            PyObject *next_b = PyTuple_GET_ITEM(b, 1);
            if (OneDigitInts::both(next_a, next_b)) {
                return OneDigitInts::less_if_differ(next_a, next_b);
            }
            return Decision::undecided;
        }
        // An identical NaN is passed over as equal, as the host's walk has it.
        if (both_hold(Floats::both(lead_a, lead_b), lead_a != lead_b)) {
            const double value_a = Floats::value(lead_a);
            const double value_b = Floats::value(lead_b);
            if (CAIRN_LIKELY(value_a != value_b)) {
                return value_a < value_b ? Decision::yes : Decision::no;
            }
        }
        return Decision::undecided;
    }

    // Precondition: both(a, b). Most tuple keys lead with an int that decides the pair;
    // that much is tried inline, and the rest of the walk is made out of line.
    static Relation relation(PyObject *a, PyObject *b, int depth) {
        CAIRN_ASSERT(both(a, b));
        if (depth < deepest_tuple && PyTuple_GET_SIZE(a) > 0 && PyTuple_GET_SIZE(b) > 0) {
            PyObject *first_a = PyTuple_GET_ITEM(a, 0);
            PyObject *first_b = PyTuple_GET_ITEM(b, 0);
            if (OneDigitInts::matches(first_a) && OneDigitInts::matches(first_b)) {
                const Py_ssize_t value_a = host::one_digit_int_value(first_a);
                const Py_ssize_t value_b = host::one_digit_int_value(first_b);
                if (value_a != value_b) {
                    return value_a < value_b ? Relation::less : Relation::other;
                }
            }
        }
        return relation_of_walk(a, b, depth);
    }

    // Precondition: both(a, b). Walks them as the host does: identical or equal elements
    // are passed over, the first other pair decides, else the lengths do.
    CAIRN_NEVER_INLINE static Relation relation_of_walk(PyObject *a, PyObject *b, int depth) {
        CAIRN_ASSERT(both(a, b));
        if (depth >= deepest_tuple) {
            return Relation::unknown;
        }
        const Py_ssize_t length_a = PyTuple_GET_SIZE(a);
        const Py_ssize_t length_b = PyTuple_GET_SIZE(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        for (Py_ssize_t index = 0; index < common; ++index) {
            PyObject *element_a = PyTuple_GET_ITEM(a, index);
            PyObject *element_b = PyTuple_GET_ITEM(b, index);
            if (element_a == element_b) {
                continue;  // the host's equality test takes identity as equality
            }
            const Relation relation = relation_of(element_a, element_b, depth + 1);
            if (relation != Relation::equal) {
                return relation;
            }
        }
        return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
    }
};

// Instances of classes defined in Python. Their comparisons run Python code, which only
// the host can run, so the kind has no less-than of its own; no other kind is one.
struct PythonClassInstances {
    static bool of_type(PyTypeObject *type) { return (type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0; }
    static bool matches(PyObject *item) { return of_type(Py_TYPE(item)); }

    static Relation relation(PyObject *, PyObject *, int) { return Relation::unknown; }
};

// Items of none of the kinds above: the inline comparison leaves them to the host.
struct NoKind {
    static Relation relation(PyObject *, PyObject *, int) { return Relation::unknown; }
};

// Whether the item given to for_kind_of may be null.
enum class MayBeNull { no, yes };

// The one dispatch on the kind of an item, which every site that picks a kind calls: a
// sift's start, a climb's start, construction's first item and the inline comparison.
// Runs run(Kind{}) with the first kind whose of_type holds for item's type, or NoKind,
// also for a null item where the site allows one (a sift's start, which may have no item
// to compare). The built-in kinds are tested first, by their exact types; a Python class
// is a heap type, never one of them. The sift's start keeps its code as when these tests
// were spelt out there: no kind and no item share one call of run (TUNING.md, "Expected
// keys' tests spelt out"); the other sites test for no null.
template <MayBeNull may_be_null = MayBeNull::no, class Run>
CAIRN_ALWAYS_INLINE inline auto for_kind_of(PyObject *item, Run &&run) {
    CAIRN_ASSERT(may_be_null == MayBeNull::yes || item != nullptr);
    if (may_be_null == MayBeNull::no || item != nullptr) {
        PyTypeObject *const type = Py_TYPE(item);
        if (OneDigitInts::of_type(type)) {
            return run(OneDigitInts{});
        }
        if (Floats::of_type(type)) {
            return run(Floats{});
        }
        if (CompactAsciiStrs::of_type(type)) {
            return run(CompactAsciiStrs{});
        }
        if (NumberLedTuples::of_type(type)) {
            return run(NumberLedTuples{});
        }
        if (PythonClassInstances::of_type(type)) {
            return run(PythonClassInstances{});
        }
    }
    return run(NoKind{});
}

inline Relation relation_of(PyObject *a, PyObject *b, int depth) {
    if (Py_TYPE(a) != Py_TYPE(b)) {
        return Relation::unknown;
    }
    return for_kind_of(a, [a, b, depth](auto kind) CAIRN_ALWAYS_INLINE {
        return decltype(kind)::relation(a, b, depth);
    });
}

// Is a < b, decided without running any code? Undecided when only the host can tell
// (always so without CAIRN_FAST_COMPARE).
inline Decision inline_less([[maybe_unused]] PyObject *a, [[maybe_unused]] PyObject *b) {
#if CAIRN_FAST_COMPARE
    const Relation relation = relation_of(a, b, 0);
    if (relation == Relation::unknown) {
        return Decision::undecided;
    }
    return relation == Relation::less ? Decision::yes : Decision::no;
#else
    return Decision::undecided;
#endif
}

// The same, out of line: for the pairs that a shortcut for one kind leaves, seldom met,
// so that each of the shortcut's loops does not carry its own copy of the whole
// comparison, and the loops of keys of no expected kind keep theirs inlined.
CAIRN_NEVER_INLINE inline Decision inline_less_out_of_line(PyObject *a, PyObject *b) {
    return inline_less(a, b);
}

// --- the keys a sift expects -------------------------------------------------------------
//
// A model of Keys answers the sift's one question in two parts:
//
//   Keys::outranks_inline<Order>(x, y)  yes or no when it can be decided without running
//                                       any code, else Decision::undecided;
//   Keys::may_run_code                  false when outranks_inline always decides, so
//                                       that nothing can run and no guard is needed;
//   Keys::expects_nothing               true for the keys that expect no kind, which a
//                                       sift replaces by those its first key suggests;
//   Keys::Kind                          the kind they expect (NoKind for none), by which
//                                       heap/policy.h picks how their loops are compiled.
//
// What outranks_inline leaves undecided the sift asks the host, behind the guard (below).

// No expectation: the inline comparison first, and the host for what it leaves. Keys of
// no kind of their own are sifted so.
struct AnyKeys {
    using Kind = NoKind;
    static constexpr bool may_run_code = true;
    static constexpr bool expects_nothing = true;

    template <class Order>
    static Decision outranks_inline(PyObject *x, PyObject *y) {
        return inline_less(first_operand<Order>(x, y), second_operand<Order>(x, y));
    }
};

// Probably keys of one Kind: a pair of that kind is compared straight after Kind's joint
// test (for a kind that settles only some pairs, those); any other pair takes the full
// inline comparison, as AnyKeys does, out of line.
template <class ExpectedKind>
struct LikelyKeys {
    using Kind = ExpectedKind;
    static constexpr bool may_run_code = true;
    static constexpr bool expects_nothing = false;

    template <class Order>
    static Decision outranks_inline(PyObject *x, PyObject *y) {
        PyObject *first = first_operand<Order>(x, y);
        PyObject *second = second_operand<Order>(x, y);
        if (CAIRN_LIKELY(Kind::both(first, second))) {
            const Decision decided = as_decision(Kind::less(first, second));
            if (CAIRN_LIKELY(decided != Decision::undecided)) {
                return decided;
            }
        }
        return inline_less_out_of_line(first, second);
    }
};

// Probably instances of classes defined in Python: the inline comparison could decide no
// pair of them, so every pair goes straight to the host. A sift that meets built-in keys
// further on gets the same answers from the host, only slower; near the recursion limit
// it raises RecursionError as the host does (see the inline comparison above).
template <>
struct LikelyKeys<PythonClassInstances> {
    using Kind = PythonClassInstances;
    static constexpr bool may_run_code = true;
    static constexpr bool expects_nothing = false;

    template <class Order>
    static Decision outranks_inline(PyObject *, PyObject *) {
        return Decision::undecided;
    }
};

using LikelyOneDigitIntKeys = LikelyKeys<OneDigitInts>;
using LikelyTupleKeys = LikelyKeys<NumberLedTuples>;
using LikelyPythonClassKeys = LikelyKeys<PythonClassInstances>;

// The keys a sift expects once it has met an item of Kind: those of the kind, or AnyKeys
// for an item of none.
template <class Kind>
struct KeysExpecting {
    using type = LikelyKeys<Kind>;
};
template <>
struct KeysExpecting<NoKind> {
    using type = AnyKeys;
};

// Only keys of one Kind, every item the sift can meet having been tested for it (the whole
// list scanned, or the sift's subtree tested on the walk): comparing two of them runs no
// code and cannot fail, so nothing can change the list between a sift's steps.
template <class OnlyKind>
struct OnlyKeys {
    using Kind = OnlyKind;
    static constexpr bool may_run_code = false;
    static constexpr bool expects_nothing = false;

    // Precondition: every pair passes Kind::both.
    template <class Order>
    static Decision outranks_inline(PyObject *x, PyObject *y) {
        return Kind::less(first_operand<Order>(x, y), second_operand<Order>(x, y)) ? Decision::yes
                                                                                   : Decision::no;
    }
};

// --- the host's less-than, behind the guard ----------------------------------------------
//
// The comparison step of every sift that the inline comparison leaves undecided, and the
// lighter one of push-pop. A comparison may run any code: it may drop the operands from
// the list (and so their last references), grow or shrink the list, move its item array,
// or let another thread run. Holding both operands across the call keeps them alive; the
// callers then test the size against the one they captured and read the item array
// afresh before touching a slot, which covers code run by the comparison and by the
// destruction of an operand at its release alike.

// Which of the two operands x and y is released first after a guarded comparison.
enum class ReleaseFirst { x, y };

// Does x belong above y in Order? Asks the host. References are taken first operand
// first (the first operand of less-than), and released in the order given.
// Precondition: x and y were read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
template <class Order, ReleaseFirst release>
CAIRN_ALWAYS_INLINE inline int outranks_by_host(PyObject *x, PyObject *y) {
    PyObject *first = first_operand<Order>(x, y);
    PyObject *second = second_operand<Order>(x, y);
    Py_INCREF(first);
    Py_INCREF(second);
    const int result = PyObject_RichCompareBool(first, second, Py_LT);
    if constexpr (release == ReleaseFirst::x) {
        Py_DECREF(x);
        Py_DECREF(y);
    } else {
        Py_DECREF(y);
        Py_DECREF(x);
    }
    return result;
}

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

// Is top < item? Push-pop's one question before it touches the list, tried inline first.
// Only top is held: item is the caller's argument and stays alive for the call anyway.
// Precondition: top was read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
inline int top_is_less(PyObject *top, PyObject *item) {
    const Decision decided = inline_less(top, item);
    if (decided != Decision::undecided) {
        return answer_of(decided);
    }
    Py_INCREF(top);
    const int result = PyObject_RichCompareBool(top, item, Py_LT);
    Py_DECREF(top);
    return result;
}

}  // namespace cairn
