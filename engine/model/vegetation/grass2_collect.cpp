/*
 * Gathers the grass blocks one view should draw and keeps a fixed pool of per-cluster instance
 * data. beginFrame ranks the pool by last use, and acquire then returns a matching entry or
 * recycles one from the oldest end. collectBlocks drops clusters by distance and culling, takes
 * instances from that pool or from the cluster itself, and turns the surviving blocks into draw
 * items.
 */
#include "engine/model/vegetation/grass2_unit.h"

#include "engine/render/draw/draw_context.h"

#include <algorithm>
#include <cmath>

namespace grass2collect {
namespace {

// The distance from `eye` to the box's near side along the line to its centre (negative inside).
f32 boxDistance(const Vector4& min, const Vector4& max, const Vector4& eye) {
    const f32 c[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const f32 h[3] = {max.x - c[0], max.y - c[1], max.z - c[2]};
    const f32 v[3] = {c[0] - eye.x, c[1] - eye.y, c[2] - eye.z};
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f)
        return -(h[0] + h[1] + h[2]) / std::sqrt(3.0f);
    // Subtracts the half extents projected on the view line: with half extents of 1, an eye 5
    // units away along x gives 5 - 1 = 4, and one 0.5 units away gives -0.5.
    return length - (std::fabs(v[0]) * h[0] + std::fabs(v[1]) * h[1] + std::fabs(v[2]) * h[2]) / length;
}

Vector4 moved(const Vector4& p, const Vector4& offset) {
    return Vector4{p.x + offset.x, p.y + offset.y, p.z + offset.z, 0.0f};
}

} // namespace
} // namespace grass2collect

using namespace grass2collect;

// ---- the cache ----

uGrass2::InstanceCache::InstanceCache() {
    for (u32 i = 0; i < kCacheEntries; ++i)
        mOrder[i] = &mEntries[i];
}

uGrass2::InstanceCache::~InstanceCache() {
    for (Entry& entry : mEntries) {
        entry.mInstances.reset();
        entry.mpKey = nullptr;
        entry.mLastUsed = 0;
    }
}

uGrass2::InstanceCache::Entry* uGrass2::InstanceCache::acquire(const rGrass2::cCluster* cluster) {
    for (Entry* entry : mOrder)
        if (entry->mpKey == cluster) {
            entry->mLastUsed = mFrame;
            return entry;
        }
    // Every entry recycled this frame: the cluster waits for the next one.
    if (mCursor < 0)
        return nullptr;
    // mOrder itself is left alone here; only the cursor moves toward more recently used entries
    // until the next beginFrame.
    Entry* entry = mOrder[mCursor--];
    entry->mLastUsed = mFrame;
    entry->mpKey = cluster;
    entry->mInstances.reset();
    return entry;
}

// Sorts by descending stamp, so 5, 9, 7 becomes 9, 7, 5 and the cursor starts at the entry stamped
// 5.
void uGrass2::InstanceCache::beginFrame() {
    for (u32 i = 0; i < kCacheEntries; ++i)
        for (u32 j = i + 1; j < kCacheEntries; ++j)
            if (mOrder[i]->mLastUsed < mOrder[j]->mLastUsed)
                std::swap(mOrder[i], mOrder[j]);
    ++mFrame;
    mCursor = kCacheEntries - 1;
}

void uGrass2::InstanceCache::clear() {
    for (Entry& entry : mEntries) {
        entry.mInstances.reset();
        entry.mpKey = nullptr;
        entry.mLastUsed = 0;
    }
}

// ---- collection ----

u32 uGrass2::collectBlocks(cDraw* ctx, GrassDrawItem* items) {
    if (mpGrass == nullptr || mpGrass->mpClusterArray == nullptr)
        return 0;
    const Vector4 eye = *ctx->getEyePosition();
    const sGrass* grass = sGrass::spInstance;
    const HermiteCurve& curve = grass != nullptr && grass->mForcedFadeCurve ? grass->mFadeCurve : mFadeCurve;
    const f32 scale =
        grass != nullptr && grass->mForcedVisiblePercent ? grass->mVisiblePercent : mVisiblePercent;
    u32 count = 0;
    for (u32 c = 0; c < mpGrass->mClusterNum; ++c) {
        rGrass2::cCluster& cluster = mpGrass->mpClusterArray[c];
        const Vector4 clusterBox[2] = {moved(cluster.mMin, mOriginOffset),
                                       moved(cluster.mMax, mOriginOffset)};
        // Tested before acquire, so a distant cluster neither claims an entry nor refreshes its
        // stamp.
        if (boxDistance(clusterBox[0], clusterBox[1], eye) >= mCacheBeginDistance)
            continue;
        rGrass2::cClusterInstances* instances = nullptr;
        if (mpGrass->mOnlineMode) {
            InstanceCache::Entry* entry = mCache.acquire(&cluster);
            instances = entry != nullptr ? &entry->mInstances : nullptr;
        } else {
            instances = cluster.mpInstances;
        }
        if (instances == nullptr || instances->mInstanceNum == 0 || instances->mpVertexBuffer == nullptr ||
            !instances->mComplete)
            continue;
        // A countdown in calls, not time: a value of 2 skips the cluster twice and lets it through
        // on the third call. It runs before culling, so off-screen clusters count down too.
        if (instances->mState != 0) {
            --instances->mState;
            continue;
        }
        if (ctx->cullAabb(clusterBox) < 0)
            continue;
        for (const rGrass2::cClusterBlock& block : cluster.mBlock) {
            if (block.mRange[0].mNum + block.mRange[1].mNum + block.mRange[2].mNum == 0)
                continue;
            const Vector4 box[2] = {moved(block.mMin, mOriginOffset), moved(block.mMax, mOriginOffset)};
            if (ctx->cullAabb(box) < 0)
                continue;
            const f32 db = boxDistance(box[0], box[1], eye);
            // Fade is 1 up to mFadeBegin and 0 at mFadeEnd: with 20 and 60, a block at 30 gets 1 -
            // 10 / 40 = 0.75.
            const f32 t = std::min(1.0f - (db - mFadeBegin) / (mFadeEnd - mFadeBegin), 1.0f);
            // Written as a negation so that a NaN, from 0 / 0 when both fade distances equal db,
            // is rejected as well.
            if (!(t >= kEpsilon))
                continue;
            f32 density = std::max(std::min(curve.evaluate(t) * scale, 1.0f), 0.0f);
            if (!mPopping)
                density = mVisiblePercent;
            if (count == kMaxItems)
                return count;
            GrassDrawItem& item = items[count++];
            item.mLOD = (grass != nullptr ? grass->getLOD(db) : 0) & 3u;
            item.mDensity = density;
            // An eye inside the box has a negative distance, which must be raised to 0 before the
            // unsigned cast. A distance of 25 with mCacheBeginDistance 100 gives 1024 + 16 = 1040.
            item.mSortValue = static_cast<u32>(std::max(db, 0.0f) / mCacheBeginDistance * 4096.0f) + 16;
            item.mpBlock = &block;
            item.mpVertexBuffer = instances->mpVertexBuffer;
        }
    }
    return count;
}
