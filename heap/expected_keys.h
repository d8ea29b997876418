// What a sift expects of its keys: one concept, and its models, built from the kinds of
// key_kinds.h.
//
// Every comparison a sift makes asks one question, "does x belong above y in Order?",
// that is, is the first operand less than the second. A model of Keys answers it in
// two parts:
//
//   Keys::outranks_inline<Order>(x, y)  yes or no when it can be decided without running
//                                       any code, else Decision::undecided;
//   Keys::may_run_code                  false when outranks_inline always decides, so
//                                       that nothing can run and no guard is needed;
//   Keys::mostly_undecided              true when outranks_inline is expected to leave
//                                       most pairs to the host, so that the sift lays
//                                       the guarded host call into its loops;
//   Keys::tiers                         the table of tiers (tuning.h) its descents take;
//   Keys::expects_nothing               true for the keys that expect no kind, which a
//                                       sift replaces by those its first key suggests;
//   Keys::sifted_apart                  true when a sift that expected nothing runs
//                                       these keys' sift out of line, not laid into its
//                                       own code beside the other kinds'.
//
// What outranks_inline leaves undecided the sift asks the host, behind the guard
// (host_less.h). The models differ only in what they expect of the keys: a sift looks at
// the kind of the first key it meets and picks one (sift.h), and construction picks one
// after scanning the whole list, or for a long list by its first item, testing each item
// as its walk first meets it (construction.h).
#pragma once

#include "common/compiler.h"
#include "heap/heap_order.h"
#include "heap/inline_less.h"
#include "heap/key_kinds.h"
#include "heap/tuning.h"

namespace cairn {

// No expectation: the inline comparison first, and the host for what it leaves. Keys of
// no kind of their own are sifted so.
struct AnyKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = false;
    static constexpr bool expects_nothing = true;
    static constexpr bool sifted_apart = false;
    static constexpr const auto &tiers = other_key_tiers;

    template <class Order>
    static Decision outranks_inline(PyObject *x, PyObject *y) {
        return inline_less(first_operand<Order>(x, y), second_operand<Order>(x, y));
    }
};

// Probably keys of one Kind: a pair of that kind is compared straight after Kind's joint
// test (for a kind that settles only some pairs, those); any other pair takes the full
// inline comparison, as AnyKeys does, out of line.
template <class Kind>
struct LikelyKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = false;
    static constexpr bool expects_nothing = false;
    static constexpr bool sifted_apart = Kind::sifted_apart;
    static constexpr const auto &tiers = Kind::tiers;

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

using LikelyOneDigitIntKeys = LikelyKeys<OneDigitInts>;
using LikelyFloatKeys = LikelyKeys<Floats>;
using LikelyCompactAsciiStrKeys = LikelyKeys<CompactAsciiStrs>;
using LikelyTupleKeys = LikelyKeys<NumberLedTuples>;

// Probably instances of classes defined in Python: the inline comparison could decide no
// pair of them, so every pair goes straight to the host. A sift that meets built-in keys
// further on gets the same answers from the host, only slower; near the recursion limit
// it raises RecursionError as the host does (see inline_less.h).
struct LikelyPythonClassKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = true;
    static constexpr bool expects_nothing = false;
    static constexpr bool sifted_apart = false;
    static constexpr const auto &tiers = PythonClassInstances::tiers;

    template <class Order>
    static Decision outranks_inline(PyObject *, PyObject *) {
        return Decision::undecided;
    }
};

// Only keys of one Kind, every item the sift can meet having been tested for it (the whole
// list scanned, or the sift's subtree tested on the walk): comparing two of them runs no
// code and cannot fail, so nothing can change the list between a sift's steps.
template <class Kind>
struct OnlyKeys {
    static constexpr bool may_run_code = false;
    static constexpr bool mostly_undecided = false;
    static constexpr bool expects_nothing = false;
    static constexpr bool sifted_apart = false;
    static constexpr const auto &tiers = Kind::tiers;

    // Precondition: every pair passes Kind::both.
    template <class Order>
    static Decision outranks_inline(PyObject *x, PyObject *y) {
        return Kind::less(first_operand<Order>(x, y), second_operand<Order>(x, y)) ? Decision::yes
                                                                                   : Decision::no;
    }
};

// One-digit ints alone; floats alone, NaN included.
using OnlyOneDigitIntKeys = OnlyKeys<OneDigitInts>;
using OnlyFloatKeys = OnlyKeys<Floats>;

}  // namespace cairn
