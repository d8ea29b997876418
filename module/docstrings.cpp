/*
 * Defines the constant texts that Python's help shows for the module and its heap functions. The
 * include is needed for linkage: a namespace-scope const array is internal to its file in C++
 * unless an extern declaration comes first. In each function text, the host looks for the
 * function's own name, the parenthesised parameters, then the "--" line and a blank line; if that
 * shape breaks, the header stays in __doc__ and __text_signature__ becomes None.
 */
#include "module/docstrings.h"

namespace cairn {

const char module_doc[] =
    "The binary heap algorithm: a priority queue kept in an ordinary list.\n"
    "\n"
    "A heap is a list in which a[k] <= a[2*k+1] and a[k] <= a[2*k+2] hold for\n"
    "every k, counting positions from zero.  An element past the end of the\n"
    "list counts as infinitely large.  What the rule buys is that the smallest\n"
    "element is always a[0].\n"
    "\n"
    "Using it:\n"
    "\n"
    "heap = []             # an empty list is already a heap\n"
    "heappush(heap, item)  # add an item without breaking the rule\n"
    "item = heappop(heap)  # take out and return the smallest item\n"
    "item = heap[0]        # read the smallest item and leave it in place\n"
    "heapify(x)            # make list x a heap, in place, in linear time\n"
    "item = heapreplace(heap, item)  # take out the smallest item and put the new\n"
    "                                # one in, in one step: the size stays the same\n"
    "\n"
    "Two things set these heaps apart from the ones in algorithm textbooks:\n"
    "\n"
    "    Positions start at zero, as everywhere in Python, so the children of\n"
    "    position k sit at 2*k+1 and 2*k+2 rather than at 2*k and 2*k+1.\n"
    "\n"
    "    The pop returns the smallest item, not the largest one that the\n"
    "    textbook max-heap hands out.\n"
    "\n"
    "Between them, these two choices mean that a heap can be handled as a plain\n"
    "list: heap[0] is its smallest item, and sorting the list in place keeps the\n"
    "heap rule intact.\n";

const char heappush_doc[] =
    "heappush($module, heap, item, /)\n"
    "--\n"
    "\n"
    "Push item onto heap, maintaining the heap invariant.";

// An item equal to the top also comes straight back: with [2, 5], pushing 2 returns that item,
// while pushing 3 returns 2 and leaves [3, 5]. An empty heap returns the item and raises nothing.
const char heappushpop_doc[] =
    "heappushpop($module, heap, item, /)\n"
    "--\n"
    "\n"
    "Push item on the heap, then pop and return the smallest item from the heap.\n"
    "\n"
    "Doing both at once is faster than calling heappush() and then heappop():\n"
    "when the item is not above the top, it comes straight back untouched.";

const char heappop_doc[] =
    "heappop($module, heap, /)\n"
    "--\n"
    "\n"
    "Pop the smallest item off the heap, maintaining the heap invariant.";

// With [2, 5], adding 1 returns 2 and leaves [1, 5]. An empty heap raises IndexError, and so does
// the heap[0] test in the example.
const char heapreplace_doc[] =
    "heapreplace($module, heap, item, /)\n"
    "--\n"
    "\n"
    "Pop and return the current smallest value, and add the new item.\n"
    "\n"
    "This does the work of heappop() followed by heappush() in one pass, and\n"
    "suits a heap of fixed size, since the length never changes.  The value\n"
    "returned can be larger than the item added.  Where that is unwanted, make\n"
    "the replacement conditional, for example:\n"
    "\n"
    "    if item > heap[0]:\n"
    "        item = heapreplace(heap, item)";

// If a comparison raises, the list keeps the same items, only partly arranged.
const char heapify_doc[] =
    "heapify($module, heap, /)\n"
    "--\n"
    "\n"
    "Transform list into a heap, in-place, in O(len(heap)) time.";

const char heappop_max_doc[] =
    "_heappop_max($module, heap, /)\n"
    "--\n"
    "\n"
    "Maxheap variant of heappop.";

const char heapify_max_doc[] =
    "_heapify_max($module, heap, /)\n"
    "--\n"
    "\n"
    "Maxheap variant of heapify.";

// Here the value returned can be smaller than the item added: with [5, 2], adding 9 returns 5 and
// leaves [9, 2].
const char heapreplace_max_doc[] =
    "_heapreplace_max($module, heap, item, /)\n"
    "--\n"
    "\n"
    "Maxheap variant of heapreplace.";

}  // namespace cairn
