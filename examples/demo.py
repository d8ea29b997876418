"""A short tour: a to-do list kept as a priority queue on an ordinary list."""
import _cairn as heap

tasks = []
for priority, name in [(3, "write report"), (1, "fix the outage"), (4, "lunch"),
                       (2, "answer the customer"), (5, "tidy the desk")]:
    heap.heappush(tasks, (priority, name))
print("queue after five pushes:", tasks)
print("most urgent now:", tasks[0])

done = heap.heappop(tasks)
print("popped:", done)
replaced = heap.heapreplace(tasks, (2, "review the fix"))
print("replaced", replaced, "with (2, 'review the fix')")
kept = heap.heappushpop(tasks, (9, "someday"))
print("push-pop of (9, 'someday') returned", kept)

print("the rest, in order:")
while tasks:
    priority, name = heap.heappop(tasks)
    print(f"  {priority}  {name}")
