#include "engine/render/draw/draw_sort.h"

#include <algorithm>

namespace {

// Merges the neighbouring sorted ranges [begin, middle) and [middle, end) of `from` into `to` at
// the same positions. On equal keys the left range goes first, which keeps the sort stable.
void mergeRange(const DrawSortKey* from, DrawSortKey* to, u64 begin, u64 middle, u64 end) {
    u64 left = begin;
    u64 right = middle;
    u64 out = begin;
    while (left < middle && right < end)
        to[out++] = from[right].key < from[left].key ? from[right++] : from[left++];
    // One side is used up: the rest of the other follows as a block.
    to = std::copy(from + left, from + middle, to + out);
    std::copy(from + right, from + end, to);
}

} // namespace

DrawSortKey* sortKeyArray(DrawSortKey* keys, s32 count, DrawSortKey* scratch) {
    if (count < 2)
        return keys;
    const u64 n = static_cast<u64>(count);

    // Pairs, into the scratch array.
    for (u64 i = 0; i + 1 < n; i += 2) {
        const bool swap = keys[i + 1].key < keys[i].key;
        scratch[i] = keys[swap ? i + 1 : i];
        scratch[i + 1] = keys[swap ? i : i + 1];
    }
    if (n & 1)
        scratch[n - 1] = keys[n - 1];

    // Runs of 2, 4, 8, ... merged back and forth between the two arrays.
    DrawSortKey* from = scratch;
    DrawSortKey* to = keys;
    for (u64 run = 2; run < n; run *= 2) {
        for (u64 begin = 0; begin < n; begin += 2 * run)
            mergeRange(from, to, begin, std::min(begin + run, n), std::min(begin + 2 * run, n));
        std::swap(from, to);
    }
    return from;
}

void sortKeyRun(KeyRun* run) {
    const DrawSortKey* sorted = sortKeyArray(run->keys, static_cast<s32>(run->count), run->scratch);
    if (sorted != run->scratch)
        std::copy(sorted, sorted + run->count, run->scratch);
}

void mergeSortedKeyRuns(KeyMergeJob* job) {
    if (job->runCount > kMaxMergeRuns)
        return;
    u32 position[kMaxMergeRuns] = {};
    u64 total = 0;
    for (u32 r = 0; r < job->runCount; ++r)
        total += job->runs[r].count;
    for (u64 out = 0; out < total; ++out) {
        u32 best = kMaxMergeRuns;
        for (u32 r = 0; r < job->runCount; ++r) {
            const KeyRun& run = job->runs[r];
            if (position[r] == run.count)
                continue;
            // Strictly smaller only: the lowest run index wins a tie.
            if (best == kMaxMergeRuns ||
                run.scratch[position[r]].key < job->runs[best].scratch[position[best]].key)
                best = r;
        }
        job->output[out] = job->runs[best].scratch[position[best]++];
    }
}

u32 planKeyRuns(u32 keyCount, u32* chunk) {
    if (chunk)
        *chunk = 0;
    if (keyCount == 0)
        return 0;
    const u32 runs = std::clamp(keyCount / kKeyRunLength, 1u, kMaxKeyRuns);
    if (chunk)
        *chunk = keyCount / runs;
    return keyCount % runs == 0 ? runs : runs + 1;
}
