"""Threads: comparisons that let other threads run, on shared heaps and on private ones.

The module holds the interpreter's lock throughout and takes no lock of its own; a
comparison that sleeps lets any other thread change the list under a sift. On one shared
heap, threads push, pop, replace and heapify through the module while others append,
extend, drain, reorder and clear the same list through list's own methods: nothing may
crash, every failure must be an allowed one, and every item must be accounted for. On
private heaps, threads running the same hostile script must each end exactly as a run of
that script on one thread does.

Each test is bounded by a count of operations and by a deadline of a few seconds.
"""
import collections
import gc
import random
import sys
import threading
import time
import weakref

import pytest

import _cairn
import model
from hostile_judge import is_allowed
from hostile_world import World
from statistics_book import BOOK

DEADLINE_SECONDS = 2.0
OPERATIONS_PER_THREAD = 4000
# After a size change under them, these report it and have already released the former top.
LOSE_TOP_ON_SIZE_CHANGE = ("heappop", "heapreplace", "heappushpop", "_heappop_max",
                           "_heapreplace_max")


@pytest.fixture
def eager_thread_switching():
    """Switch threads as often as the interpreter can. (Worlds on several threads switch
    the collector off and on around their calls, so its state is restored here too.)"""
    interval, collecting = sys.getswitchinterval(), gc.isenabled()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)
    if collecting:
        gc.enable()


class Sleepy:
    """Ordered by key; each comparison gives up the interpreter's lock."""

    __slots__ = ("key", "serial", "__weakref__")

    def __init__(self, key, serial):
        self.key, self.serial = key, serial

    def __lt__(self, other):
        time.sleep(0)
        return self.key < other.key


class Ledger:
    """What one thread put into the shared heap, took out of it, and saw fail."""

    def __init__(self):
        self.taken = []
        self.errors = collections.Counter()
        self.lost = 0  # former tops released by failed calls
        self.operations = 0


def run_until(deadline, ledger, step):
    while ledger.operations < OPERATIONS_PER_THREAD and time.monotonic() < deadline:
        step()
        ledger.operations += 1


def module_worker(heap, make, ledger, deadline, seed):
    chooser = random.Random(seed)

    def step():
        name = chooser.choice(model.FUNCTION_NAMES)
        function = getattr(_cairn, name)
        one_argument = name in ("heappop", "_heappop_max", "heapify", "_heapify_max")
        item = None if one_argument else make()
        try:
            result = function(heap) if one_argument else function(heap, item)
        except Exception as exc:
            error = (type(exc).__name__, str(exc))
            ledger.errors[error] += 1
            if name in LOSE_TOP_ON_SIZE_CHANGE and \
                    error == ("RuntimeError", model.LIST_CHANGED_SIZE):
                ledger.lost += 1
            if error[0] == "IndexError" and item is not None:
                ledger.taken.append(item)  # the heap was empty: the item was not added
            return
        if result is not None:
            ledger.taken.append(result)

    run_until(deadline, ledger, step)


def list_worker(heap, make, ledger, deadline, seed):
    chooser = random.Random(seed)

    def step():
        what = chooser.randrange(5)
        if what == 0:
            list.append(heap, make())
        elif what == 1:
            list.extend(heap, [make() for _ in range(chooser.randrange(1, 6))])
        elif what == 2:
            for _ in range(chooser.randrange(1, 8)):  # drain a few, one atomic pop each
                try:
                    ledger.taken.append(list.pop(heap))
                except IndexError:
                    break
        elif what == 3:
            list.reverse(heap)
        else:
            try:
                ledger.taken.append(list.pop(heap, 0))
            except IndexError:
                pass

    run_until(deadline, ledger, step)


def clearing_worker(heap, make, ledger, deadline, seed):
    chooser = random.Random(seed)

    def step():
        if chooser.randrange(3) == 0:
            list.clear(heap)
        else:
            list.extend(heap, [make() for _ in range(chooser.randrange(1, 20))])
        time.sleep(0)

    run_until(deadline, ledger, step)


def start_all(workers):
    """Run each (target, arguments) on its own thread; a thread's exception fails the test."""
    failures = []

    def guarded(target, arguments):
        try:
            target(*arguments)
        except BaseException as exc:  # reported below, on the test's own thread
            failures.append(f"{target.__name__}: {type(exc).__name__}: {exc}")

    threads = [threading.Thread(target=guarded, args=worker) for worker in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []


def shared_heap_run(with_clearing):
    serials = iter(range(10 ** 9))
    made = []
    lock = threading.Lock()

    def make():
        with lock:
            item = Sleepy(random.randrange(50), next(serials))
            made.append(weakref.ref(item))
        return item

    heap = [make() for _ in range(200)]
    _cairn.heapify(heap)
    deadline = time.monotonic() + DEADLINE_SECONDS
    ledgers = [Ledger() for _ in range(7)]
    workers = [(module_worker, (heap, make, ledgers[index], deadline, index)) for index in range(4)]
    workers += [(list_worker, (heap, make, ledgers[4], deadline, 4)),
                (list_worker, (heap, make, ledgers[5], deadline, 5))]
    if with_clearing:
        workers.append((clearing_worker, (heap, make, ledgers[6], deadline, 6)))
    start_all(workers)
    BOOK.count(thread_runs=1, threads_started=len(workers),
               threaded_operations=sum(ledger.operations for ledger in ledgers),
               threaded_failures=sum(sum(ledger.errors.values()) for ledger in ledgers),
               threaded_former_tops_released=sum(ledger.lost for ledger in ledgers))
    return heap, made, ledgers


def test_shared_heap_keeps_every_item_accounted_for(eager_thread_switching):
    heap, made, ledgers = shared_heap_run(with_clearing=False)
    errors = sum((ledger.errors for ledger in ledgers), collections.Counter())
    assert all(is_allowed(error) for error in errors), errors
    holders = list(heap) + [item for ledger in ledgers for item in ledger.taken]
    serials = collections.Counter(item.serial for item in holders)
    assert [serial for serial, count in serials.items() if count > 1] == []  # none twice
    # Whatever no one holds is exactly the former tops of the calls that failed.
    del holders
    alive = sum(ref() is not None for ref in made)
    unheld = len(made) - len(serials)
    assert unheld == sum(ledger.lost for ledger in ledgers)
    assert alive == len(serials)  # and every one of those has been released


def test_shared_heap_survives_clearing_threads(eager_thread_switching):
    heap, made, ledgers = shared_heap_run(with_clearing=True)
    errors = sum((ledger.errors for ledger in ledgers), collections.Counter())
    assert all(is_allowed(error) for error in errors), errors
    holders = list(heap) + [item for ledger in ledgers for item in ledger.taken]
    serials = collections.Counter(item.serial for item in holders)
    assert [serial for serial, count in serials.items() if count > 1] == []
    del holders
    alive = sum(ref() is not None for ref in made)
    assert alive == len(serials)  # cleared and lost items were all released
    heap.clear()
    for ledger in ledgers:
        ledger.taken.clear()
    assert [ref for ref in made if ref() is not None] == []


# --- private heaps: the same script on many threads and on one ------------------------

SCRIPT_ACTIONS = [("raise",), ("append",), ("drop_last",), ("reverse",), ("move_grow",),
                  ("replace", "first", "drop_last", False), ("verdict_raises",), ("clear",),
                  ("reenter", "heappushpop", 2), ("reenter", "heappop", 0), ("flip",)]


def make_script(seed, length=120):
    chooser = random.Random(seed)
    script = []
    for _ in range(length):
        function = chooser.choice(model.FUNCTION_NAMES)
        argument = None if function in ("heappop", "heapify", "_heappop_max", "_heapify_max") \
            else ("item", chooser.randrange(6))
        plan = [(chooser.randrange(1, 6), chooser.choice(SCRIPT_ACTIONS))
                for _ in range(chooser.randrange(3))]
        script.append((function, argument, plan))
    return script


def play(script, sleepy):
    world = World(_cairn, sleepy=sleepy)
    world.fill([("item", key % 6) for key in range(30)])
    story = []
    for function, argument, plan in script:
        outcome = world.perform(function, argument, plan)
        story.append((outcome.result, outcome.error, outcome.final, outcome.events))
        if list.__len__(world.heap) < 5:
            world.fill([("item", key % 6) for key in range(20)])
    return story, world.fired_total


def test_private_heaps_on_many_threads_end_as_on_one(eager_thread_switching):
    scripts = [make_script(seed) for seed in range(8)]
    alone = [play(script, sleepy=False)[0] for script in scripts]
    together = [None] * len(scripts)

    def worker(index):
        together[index] = play(scripts[index], sleepy=True)

    start_all([(worker, (index,)) for index in range(len(scripts))])
    for index in range(len(scripts)):
        assert together[index] is not None
        assert together[index][0] == alone[index], f"script {index}"
    BOOK.count(thread_runs=1, threads_started=len(scripts),
               threaded_operations=sum(len(script) for script in scripts),
               threaded_hostile_actions=sum(fired for _, fired in together))
