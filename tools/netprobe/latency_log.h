#pragma once

#include "port/sys/types.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace netprobe {

// Each message's latency, from its queueing to the acknowledgement of its last chunk: a message
// whose chunks end before sequence `tail` is acknowledged once the route's head reaches `tail`.
// The probe and the peer nodes report it alike.
class LatencyLog {
public:
    void queued(u16 tail, u64 ms) { mWaiting.push_back({tail, ms}); }
    // The head as the last acknowledgement left it.
    void acknowledged(u16 head, u64 ms) {
        // Sequences wrap at 16 bits; the queue never holds half of them.
        while (mFirst < mWaiting.size() && static_cast<u16>(head - mWaiting[mFirst].tail) < 0x8000u) {
            mLatencies.push_back(ms - mWaiting[mFirst].queuedMs);
            ++mFirst;
        }
    }
    // The latency at `percent` (0-100) of those measured, nearest rank; 0 when none was.
    u64 percentile(u32 percent) const {
        if (mLatencies.empty())
            return 0;
        std::vector<u64> sorted = mLatencies;
        std::sort(sorted.begin(), sorted.end());
        const size_t rank = (sorted.size() * std::min(percent, 100u) + 99) / 100;
        return sorted[rank == 0 ? 0 : rank - 1];
    }
    size_t measured() const { return mLatencies.size(); }

private:
    struct Waiting {
        u16 tail;
        u64 queuedMs;
    };
    std::vector<Waiting> mWaiting;
    size_t mFirst = 0;
    std::vector<u64> mLatencies;
};

} // namespace netprobe
