// The kinds of key a sift can expect, one struct each: everything that is particular to
// a kind lives in its struct, and nowhere else.
//
//   Kind::tiers           the table of tiers its descents take (tuning.h);
//   Kind::matches(item)   does one item belong to the kind?
//   Kind::both(a, b)      do a and b both belong to it? Made in as few branches as the
//                         kind allows, which a descent among such keys always takes one way;
//   Kind::less(a, b)      a < b, for a pair that passed both; runs no code, cannot fail,
//                         and gives the host's own answer. A kind that settles only some
//                         of its pairs answers a Decision instead, undecided for the rest;
//   Kind::sifted_apart    true when a sift that expected no kind runs this kind's sift
//                         out of line, not laid into its own code beside the others'.
//
// Instances of Python classes are a kind too, the one whose pairs only the host can
// compare: it has a table and a test, and no less-than. How a sift puts a kind to use is
// in expected_keys.h.
#pragma once

#include "common/compiler.h"
#include "common/python_host.h"
#include "heap/heap_order.h"
#include "heap/tuning.h"

namespace cairn {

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

// Exact ints whose magnitude is below 2**30 (one digit, or zero): the commonest keys by
// far.
struct OneDigitInts {
    static constexpr const auto &tiers = int_float_and_instance_tiers;
    static constexpr bool sifted_apart = false;

    // The one test for them, for the inline comparison, the descent's shortcut and the
    // construction that needs no guard alike.
    static bool matches(PyObject *item) {
        return Py_TYPE(item) == &PyLong_Type && host::int_is_one_digit(item);
    }

    // The same for two, in two branches where that takes four: one for both types, then
    // one for both sizes (which may only be read of ints, since a smaller object may end
    // where an int's size would be).
    static bool both(PyObject *a, PyObject *b) {
        if (!both_hold(Py_TYPE(a) == &PyLong_Type, Py_TYPE(b) == &PyLong_Type)) {
            return false;
        }
        return both_hold(host::int_is_one_digit(a), host::int_is_one_digit(b));
    }

    // Precondition: both(a, b). Signs and digits, read as each version lays them out.
    static bool less(PyObject *a, PyObject *b) { return host::one_digit_int_less(a, b); }
};

// Exact floats, compared as doubles. Without the shortcut a pair of floats runs through
// the kind tests of the full comparison and its three-way answer.
struct Floats {
    static constexpr const auto &tiers = int_float_and_instance_tiers;
    static constexpr bool sifted_apart = false;

    static bool matches(PyObject *item) { return Py_TYPE(item) == &PyFloat_Type; }

    // Tested with a single branch.
    static bool both(PyObject *a, PyObject *b) {
        return both_hold(Py_TYPE(a) == &PyFloat_Type, Py_TYPE(b) == &PyFloat_Type);
    }

    // Precondition: both(a, b). The host's own answer: a NaN on either side makes it
    // false both ways.
    static bool less(PyObject *a, PyObject *b) {
        return PyFloat_AS_DOUBLE(a) < PyFloat_AS_DOUBLE(b);
    }
};

// Exact strs, compact and ASCII (so of one byte per character, ready, and with their
// characters right after the header), by their first (and for short keys last) eight
// characters as words. Without the shortcut a pair of strs runs through the type, flag
// and kind tests of the full comparison, its readiness and width tests and a loop over
// the characters.
struct CompactAsciiStrs {
    static constexpr const auto &tiers = compact_ascii_str_tiers;
    static constexpr bool sifted_apart = false;

    // In two branches: one for both types, then one for both states (which may only be
    // read of strs).
    static bool both(PyObject *a, PyObject *b) {
        if (!both_hold(Py_TYPE(a) == &PyUnicode_Type, Py_TYPE(b) == &PyUnicode_Type)) {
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

private:
    // Precondition: characters has at least 8 bytes from there on. Those 8 bytes as a word
    // whose order as an unsigned number is their order as text.
    static unsigned long long text_order_word(const unsigned char *characters) {
        return compiler::in_text_order(compiler::load_word(characters));
    }

    // Precondition: both(a, b). The comparison in full: bytes, then lengths.
    CAIRN_NEVER_INLINE static bool less_in_full(PyObject *a, PyObject *b) {
        const Py_ssize_t length_a = host::str_length(a);
        const Py_ssize_t length_b = host::str_length(b);
        const Py_ssize_t common = length_a < length_b ? length_a : length_b;
        const int sign = compare_bytes(host::compact_ascii_characters(a),
                                       host::compact_ascii_characters(b), common);
        return sign != 0 ? sign < 0 : length_a < length_b;
    }
};

// Exact tuples, the commonest led by two one-digit ints, as (priority, sequence number,
// payload) keys are, or by a float. Such a pair is mostly decided by those: the host's
// walk passes over a lead that is equal (or identical), and the first pair that differs
// decides.
// Without the shortcut a pair of tuples runs through the type tests of the full
// comparison, and one whose leads tie through its walk out of line, both ints tested again.
struct NumberLedTuples {
    static constexpr const auto &tiers = tuple_tiers;
    // Laid into the sift of keys of no expected kind, the tuples' descents made the
    // compiler lay out the floats' loops there worse (TUNING.md, "Tuples sifted apart").
    static constexpr bool sifted_apart = true;

    // Tested with a single branch.
    static bool both(PyObject *a, PyObject *b) {
        return both_hold(Py_TYPE(a) == &PyTuple_Type, Py_TYPE(b) == &PyTuple_Type);
    }

    // Precondition: both(a, b). Yes or no when the first two elements are one-digit ints
    // and differ in either place, or the first two are floats that differ (a NaN differs
    // from everything but itself, as the host's equality has it, and is less than
    // nothing); else undecided, for the full comparison. Runs no code.
    static Decision less(PyObject *a, PyObject *b) {
        if (!both_hold(PyTuple_GET_SIZE(a) >= 2, PyTuple_GET_SIZE(b) >= 2)) {
            return Decision::undecided;
        }
        PyObject *lead_a = PyTuple_GET_ITEM(a, 0);
        PyObject *lead_b = PyTuple_GET_ITEM(b, 0);
        if (OneDigitInts::both(lead_a, lead_b)) {
            const Decision decided = less_if_ints_differ(lead_a, lead_b);
            if (CAIRN_LIKELY(decided != Decision::undecided)) {
                return decided;
            }
            PyObject *next_a = PyTuple_GET_ITEM(a, 1);
            PyObject *next_b = PyTuple_GET_ITEM(b, 1);
            if (OneDigitInts::both(next_a, next_b)) {
                return less_if_ints_differ(next_a, next_b);
            }
            return Decision::undecided;
        }
        // An identical NaN is passed over as equal, as the host's walk has it.
        if (both_hold(Floats::both(lead_a, lead_b), lead_a != lead_b)) {
            const double value_a = PyFloat_AS_DOUBLE(lead_a);
            const double value_b = PyFloat_AS_DOUBLE(lead_b);
            if (CAIRN_LIKELY(value_a != value_b)) {
                return value_a < value_b ? Decision::yes : Decision::no;
            }
        }
        return Decision::undecided;
    }

private:
    // Precondition: OneDigitInts::both(a, b). Yes or no when they differ, else undecided.
    static Decision less_if_ints_differ(PyObject *a, PyObject *b) {
        const Py_ssize_t value_a = host::one_digit_int_value(a);
        const Py_ssize_t value_b = host::one_digit_int_value(b);
        if (value_a == value_b) {
            return Decision::undecided;
        }
        return value_a < value_b ? Decision::yes : Decision::no;
    }
};

// Instances of classes defined in Python. Their comparisons run Python code, which only
// the host can run, so the kind has no less-than of its own; no other kind is one.
struct PythonClassInstances {
    static constexpr const auto &tiers = int_float_and_instance_tiers;

    // The one test that sends such items to the host, in the inline comparison, the
    // descent, the climb and construction.
    static bool of_type(PyTypeObject *type) { return (type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0; }
    static bool matches(PyObject *item) { return of_type(Py_TYPE(item)); }
};

}  // namespace cairn
