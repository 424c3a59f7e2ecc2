// Parallel recording and the frame's key sort: sub-contexts take a copy of the parent's state and a
// share of its scratch keys, their keys and branch lists merge back into the parent, and the
// parent's branch lists sort in jobs before its root list sorts on the caller.

#include "engine/render/draw/draw_context.h"

#include "engine/app/shell/main_system.h"
#include "engine/render/draw/draw_sort.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr u32 kSortDescriptors = 256;

void sortRunJob(void*, void*, void* argument) {
    sortKeyRun(static_cast<KeyRun*>(argument));
}

void mergeRunsJob(void*, void*, void* argument) {
    mergeSortedKeyRuns(static_cast<KeyMergeJob*>(argument));
}

// Queues a job, or runs it here when the job table refuses it; true when it was queued.
bool queueJob(sMain* main, cDraw* owner, sMain::JobFunctionWithArgument function, void* argument) {
    if (main != nullptr && main->addJobWithArgument(owner, function, argument) != sMain::kJobRefused)
        return true;
    function(owner, nullptr, argument);
    return false;
}

// Sorts `count` keys in place with `scratch`.
void sortInPlace(DrawSortKey* keys, u32 count, DrawSortKey* scratch) {
    const DrawSortKey* sorted = sortKeyArray(keys, static_cast<s32>(count), scratch);
    if (sorted != keys)
        std::memcpy(keys, sorted, count * sizeof(DrawSortKey));
}

} // namespace

void cDraw::splitContexts(cDraw* subs, u32 n) {
    if (n == 0)
        return;
    const u32 share = mMaxTag / n;
    for (u32 i = 0; i < n; ++i) {
        cDraw& sub = subs[i];
        sub.beginFrame();
        sub.mpKeys = mpScratchKeys != nullptr ? mpScratchKeys + u64{i} * share : nullptr;
        sub.mMaxTag = sub.mKeyCapacity = mpScratchKeys != nullptr ? share : 0;
        sub.mContextIndex = i;
        static_cast<DrawFixedState&>(sub) = *this;
        std::memcpy(sub.mParams, mParams, mParamCount * sizeof(ShaderParamSlot));
        std::copy(std::begin(mpSceneTextures), std::end(mpSceneTextures), sub.mpSceneTextures);
        sub.mAlternateTechnique = mAlternateTechnique;
    }
}

void cDraw::mergeContexts(const cDraw* subs, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const cDraw& sub = subs[i];
        if (sub.mTagNum > mMaxTag - mTagNum) {
            reportLimit(DrawLimit::kMerge, "merged keys pass the key array");
            continue;
        }
        std::memcpy(mpKeys + mTagNum, sub.mpKeys, sub.mTagNum * sizeof(DrawSortKey));
        mTagNum += sub.mTagNum;
        for (u32 b = 0; b < sub.mBranchNum; ++b) {
            DrawBranchRecord* branch = sub.mBranches[b];
            if (mBranchNum >= kMaxBranches || branch->keyCount > mMaxTag - mTagNum) {
                // Its key is merged already: it stays as a branch that runs nothing, since its
                // list lies in scratch space that the sort reuses.
                reportLimit(DrawLimit::kMerge, "merged branch lists pass the key array or the branch table");
                branch->keyCount = 0;
                continue;
            }
            mMaxTag -= branch->keyCount;
            std::memcpy(mpKeys + mMaxTag, branch->keys, branch->keyCount * sizeof(DrawSortKey));
            branch->keys = mpKeys + mMaxTag;
            mBranches[mBranchNum++] = branch;
        }
    }
}

u32 cDraw::sortKeys() {
    if (mpKeys == nullptr || mpScratchKeys == nullptr)
        return mTagNum;
    sMain* main = sMain::spInstance;
    KeyRun runs[kSortDescriptors];
    KeyMergeJob merges[kSortDescriptors];
    u32 runCount = 0;
    u32 mergeCount = 0;
    u32 branchKeys = 0;
    bool queued = false;

    for (u32 b = 0; b < mBranchNum; ++b) {
        DrawBranchRecord* branch = mBranches[b];
        const u32 count = branch->keyCount;
        branchKeys += count;
        u32 chunk = 0;
        const u32 planned = planKeyRuns(count, &chunk);
        if (planned == 0)
            continue;
        DrawSortKey* scratch = mpScratchKeys + (branch->keys - mpKeys);
        if (runCount + planned > kSortDescriptors || mergeCount >= kSortDescriptors) {
            // Past the descriptors this branch sorts here, alone.
            reportLimit(DrawLimit::kSortRuns, "more than 256 sort runs or merges");
            sortInPlace(branch->keys, count, scratch);
            continue;
        }
        KeyMergeJob& merge = merges[mergeCount++];
        merge = KeyMergeJob{runs + runCount, planned, branch->keys};
        for (u32 r = 0; r < planned; ++r) {
            const u32 first = r * chunk;
            const u32 length = r + 1 < planned ? chunk : count - first;
            KeyRun& run = runs[runCount++];
            run = KeyRun{branch->keys + first, length, scratch + first};
            queued |= queueJob(main, this, &sortRunJob, &run);
        }
    }
    if (queued)
        main->runJobs(2);
    queued = false;
    for (u32 m = 0; m < mergeCount; ++m)
        queued |= queueJob(main, this, &mergeRunsJob, &merges[m]);
    if (queued)
        main->runJobs(2);

    mpKeys = sortKeyArray(mpKeys, static_cast<s32>(mTagNum), mpScratchKeys);
    mTotalKeys = mTagNum + branchKeys;
    return mTagNum;
}
