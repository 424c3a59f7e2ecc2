#pragma once

#include "port/sys/types.h"

// Traffic over the last 2 seconds in 8 buckets of 250 ms: its rate and mean interval.
struct NetTrafficWindow {
    static constexpr u32 kBucketCount = 8;
    static constexpr s32 kBucketMs = 250;

    struct Bucket {
        u32 mBytes = 0;
        u32 mCount = 0;
    };

    // Moves the window on by `elapsedMs`, recomputing the rate and interval at each bucket change.
    void advance(u32 elapsedMs);
    // One datagram of `bytes`.
    void add(u32 bytes);

    Bucket mBuckets[kBucketCount] = {};
    u32 mTotalBytes = 0;
    u32 mTotalCount = 0;
    s32 mBucketLeft = 0;
    u32 mBucketIndex = 0;
    u32 mRate = 0;     // bits per second
    u32 mInterval = 0; // ms
};
