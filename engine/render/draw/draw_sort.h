#pragma once

// Sorting of draw keys: a stable bottom-up merge sort on whole 8-byte keys, and the cut of a long
// branch list into runs that job workers sort side by side before one k-way merge puts them back.
// Keys compare by their 32-bit key as an unsigned number; the command word is never compared.

#include "engine/render/draw/draw_records.h"

inline constexpr u32 kKeyRunLength = 1024; // keys a sort job is meant to take
inline constexpr u32 kMaxKeyRuns = 7;      // full runs a branch is cut into
inline constexpr u32 kMaxMergeRuns = 8;    // the full runs and one short remainder

// One run of a branch list: `count` keys from `keys`, sorted into `scratch` (as many keys).
struct KeyRun {
    DrawSortKey* keys;
    u32 count;
    DrawSortKey* scratch;
};

// The sorted runs of one branch and the branch's own list, which receives the merge.
struct KeyMergeJob {
    KeyRun* runs;
    u32 runCount;
    DrawSortKey* output;
};

// Sorts `count` keys ascending, equal keys in their order, using `scratch` (as many keys). Returns
// whichever of the two arrays holds the result: `keys` itself when count < 2.
DrawSortKey* sortKeyArray(DrawSortKey* keys, s32 count, DrawSortKey* scratch);

// Job function: sorts one run and leaves the sorted run in its scratch place.
void sortKeyRun(KeyRun* run);

// Job function: merges the sorted runs (read from their scratch places) into the output, the
// lowest run index first among equal keys. More than kMaxMergeRuns runs are refused: the output is
// left as it is.
void mergeSortedKeyRuns(KeyMergeJob* job);

// The number of runs a branch of `keyCount` keys is cut into: keyCount / 1024 runs of `*chunk`
// keys (at least 1, at most 7), plus one short run when the division leaves a remainder; 0 and a
// chunk of 0 for no keys.
u32 planKeyRuns(u32 keyCount, u32* chunk);
