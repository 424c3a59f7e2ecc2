#pragma once

// Holding a bench to a few cores.

#include <sched.h>

namespace benchcores {

// Holds this process and the children it starts to `count` cores: the first `count` of those it
// could run on when it started, so that a run held to some cores (taskset) stays on them, and a
// hold to four after a hold to one takes four again.
inline void holdToCores(unsigned count) {
    static const struct Started {
        cpu_set_t cores;
        bool known;
        Started() { known = sched_getaffinity(0, sizeof cores, &cores) == 0; }
    } started;
    if (!started.known)
        return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (unsigned c = 0, held = 0; c < CPU_SETSIZE && held < count; ++c)
        if (CPU_ISSET(c, &started.cores)) {
            CPU_SET(c, &cores);
            ++held;
        }
    sched_setaffinity(0, sizeof cores, &cores);
}

} // namespace benchcores
