#pragma once

// Holding a bench to a few cores.

#include <sched.h>

namespace benchcores {

// Holds this process and the children it starts to `count` cores: the first `count` of those it
// may run on, so that a run held to some cores (taskset) stays on them.
inline void holdToCores(unsigned count) {
    cpu_set_t allowed, cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (unsigned c = 0, held = 0; c < CPU_SETSIZE && held < count; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &cores);
            ++held;
        }
    sched_setaffinity(0, sizeof cores, &cores);
}

} // namespace benchcores
