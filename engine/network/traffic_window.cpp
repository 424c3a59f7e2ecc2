/*
 * Slides a ring of byte and datagram counts along, with running totals that match the sum of the
 * buckets.
 */
#include "engine/network/traffic_window.h"

void NetTrafficWindow::advance(u32 elapsedMs) {
    mBucketLeft -= static_cast<s32>(elapsedMs);
    while (mBucketLeft < 0) {
        // Bytes over 2000 ms to bits per second: 5000 bytes give 5000 * 8000 / 2000 = 20000. The
        // product is 64-bit so it can't overflow.
        mRate = static_cast<u32>(static_cast<u64>(mTotalBytes) * 8000u / 2000u);
        mInterval = mTotalCount != 0 ? 2000u / mTotalCount : 0;
        mBucketIndex = (mBucketIndex + 1) % kBucketCount;
        mTotalBytes -= mBuckets[mBucketIndex].mBytes;
        mTotalCount -= mBuckets[mBucketIndex].mCount;
        mBuckets[mBucketIndex] = Bucket{};
        mBucketLeft += kBucketMs;
    }
}

void NetTrafficWindow::add(u32 bytes) {
    mTotalBytes += bytes;
    mBuckets[mBucketIndex].mBytes += bytes;
    ++mTotalCount;
    ++mBuckets[mBucketIndex].mCount;
}
