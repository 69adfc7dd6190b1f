// The pool of workers: threads kept for the program's life, one fewer than
// the processors the process may run on (the caller of a pass is the other
// one), that serve every data-parallel pass of the editor (compositing, the
// display transform, effects, mode conversions, undo restores, turns).
//
// A pass is a number of parts taken from one shared counter: whoever is free
// takes the next part, so a worker the system holds back costs the pass only
// the part it holds, and no pass waits at a barrier before its last part.
// Several threads may start passes at once; a pass started from inside a
// part (a nested pass) runs on its own thread alone, so no pass ever waits
// for a worker that waits for it.
#pragma once
#include <cstdint>
#include <functional>

namespace tobra {

// The processors the process may run on (sched_getaffinity), at least 1:
// the most threads a pass ever runs on.
int32_t PoolThreads();

// Runs work(part, worker) once for every part in [0, parts), on at most
// `workers` threads (0 or less: PoolThreads(); never more than PoolThreads())
// with the calling thread among them, and returns when every part is done.
// worker is the running thread's index in [0, workers), the same for all the
// parts one thread runs in this pass: the index of its scratch buffers.
// Parts run in no fixed order and on no fixed thread, so the result must not
// depend on either.
void PoolFor(int32_t parts, int32_t workers,
             const std::function<void(int32_t part, int32_t worker)>& work);

// Whether the calling thread is running a part of a pass (a pass it starts
// runs on it alone).
bool InPoolPass();

}  // namespace tobra
