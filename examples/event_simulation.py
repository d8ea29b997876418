"""Discrete-event simulation of a call centre, with a heap as its agenda.

Calls arrive at random (exponential gaps), wait in one line while every agent is busy,
and each takes an exponentially distributed time to serve: the M/M/c queue of
queueing theory. The agenda of pending events is a heap of (time, sequence, event)
tuples. The sequence number settles ties between events due at the same moment in the
order they were scheduled, and because it is unique the event itself (a bound method
here) is never compared.

The simulated figures are printed beside the ones the Erlang C formula gives for the
same system, which the simulation reproduces only if its events run in time order.

    python examples/event_simulation.py [--calls N] [--agents C] [--load RHO] [--seed S]
"""
import itertools
import random
import sys
from collections import deque
from dataclasses import dataclass
from typing import Callable, Deque, List, Optional, Sequence, Tuple

from _cairn import heappop, heappush

import cli
from progress import Progress

Event = Callable[[], None]


@dataclass
class Outcome:
    calls: int
    events: int
    largest_agenda: int
    mean_wait: float
    share_waited: float
    utilisation: float


class CallCentre:
    def __init__(self, agents: int, arrival_rate: float, service_rate: float, calls: int,
                 rng: random.Random, progress: Optional[Progress] = None) -> None:
        self.agents = agents
        self.arrival_rate = arrival_rate
        self.service_rate = service_rate
        self.calls = calls
        self.rng = rng
        self.progress = progress
        self.agenda: List[Tuple[float, int, Event]] = []
        self.sequence = itertools.count()
        self.now = 0.0
        self.free_agents = agents
        self.line: Deque[float] = deque()  # arrival times of the callers on hold
        self.arrived = 0
        self.answered = 0
        self.finished = 0
        self.waited = 0
        self.total_wait = 0.0
        self.busy_time = 0.0
        self.events = 0
        self.largest_agenda = 0

    def schedule(self, delay: float, event: Event) -> None:
        heappush(self.agenda, (self.now + delay, next(self.sequence), event))
        self.largest_agenda = max(self.largest_agenda, len(self.agenda))

    def arrival(self) -> None:
        self.arrived += 1
        if self.arrived < self.calls:
            self.schedule(self.rng.expovariate(self.arrival_rate), self.arrival)
        if self.free_agents:
            self.free_agents -= 1
            self.answer(self.now)
        else:
            self.line.append(self.now)

    def answer(self, arrived_at: float) -> None:
        wait = self.now - arrived_at
        self.answered += 1
        self.total_wait += wait
        self.waited += wait > 0.0
        duration = self.rng.expovariate(self.service_rate)
        self.busy_time += duration
        self.schedule(duration, self.hang_up)

    def hang_up(self) -> None:
        self.finished += 1
        if self.progress is not None:
            self.progress.update(self.finished)
        if self.line:
            self.answer(self.line.popleft())
        else:
            self.free_agents += 1

    def run(self) -> Outcome:
        self.schedule(self.rng.expovariate(self.arrival_rate), self.arrival)
        while self.agenda:
            time, _, event = heappop(self.agenda)
            if time < self.now:
                raise RuntimeError(f"the agenda went back in time: {time} after {self.now}")
            self.now = time
            self.events += 1
            event()
        return Outcome(
            calls=self.finished,
            events=self.events,
            largest_agenda=self.largest_agenda,
            mean_wait=self.total_wait / self.answered,
            share_waited=self.waited / self.answered,
            utilisation=self.busy_time / (self.agents * self.now),
        )


def erlang_c(agents: int, offered_load: float) -> float:
    """Probability that a call has to wait, for `offered_load` = arrival/service rate.

    Built from the Erlang B recurrence, which stays within floating-point range for
    hundreds of agents where the textbook sum of powers and factorials overflows.
    """
    blocking = 1.0
    for k in range(1, agents + 1):
        blocking = offered_load * blocking / (k + offered_load * blocking)
    return agents * blocking / (agents - offered_load * (1.0 - blocking))


def simulate(calls: int, agents: int, load: float, seed: int) -> Tuple[Outcome, Outcome]:
    """Runs the simulation; returns what it measured and what theory predicts."""
    if not 0.0 < load < 1.0:
        raise ValueError("the load must lie strictly between 0 and 1")
    service_rate = 1.0  # time is counted in mean call durations
    arrival_rate = load * agents * service_rate
    with Progress("calls", calls) as progress:
        centre = CallCentre(agents, arrival_rate, service_rate, calls, random.Random(seed),
                            progress)
        measured = centre.run()
    waits = erlang_c(agents, arrival_rate / service_rate)
    predicted = Outcome(calls=calls, events=2 * calls, largest_agenda=agents + 1,
                        mean_wait=waits / (agents * service_rate - arrival_rate),
                        share_waited=waits, utilisation=load)
    return measured, predicted


def report(measured: Outcome, predicted: Outcome, agents: int) -> str:
    rows = [
        ("calls served", f"{measured.calls:,}", f"{predicted.calls:,}"),
        ("share that waited", f"{measured.share_waited:.3f}", f"{predicted.share_waited:.3f}"),
        ("mean wait (call durations)", f"{measured.mean_wait:.4f}", f"{predicted.mean_wait:.4f}"),
        ("agent utilisation", f"{measured.utilisation:.3f}", f"{predicted.utilisation:.3f}"),
    ]
    lines = [f"call centre with {agents} agents: {measured.events:,} events, "
             f"at most {measured.largest_agenda} pending at once",
             f"  {'':28}{'simulated':>12}{'Erlang C':>12}"]
    lines += [f"  {name:28}{got:>12}{want:>12}" for name, got, want in rows]
    return "\n".join(lines)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("--calls", type=cli.positive_int, default=200_000,
                        help="calls to simulate")
    parser.add_argument("--agents", type=cli.positive_int, default=50,
                        help="agents answering calls")
    parser.add_argument("--load", type=cli.fraction, default=0.9,
                        help="arrival rate over total service rate, below 1")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    options = parser.parse_args(argv)
    measured, predicted = simulate(options.calls, options.agents, options.load, options.seed)
    print(report(measured, predicted, options.agents))
    return 0


if __name__ == "__main__":
    sys.exit(main())
