/*
 * Keeps the registered objects in one flat array and sorts it by a packed key, so that each
 * category forms one contiguous run described by a bucket. Registration and removal change the
 * array under the scene lock and leave the buckets alone, so these describe the array only as of
 * the last sort. The per-frame move sorts, rebuilds the buckets and then walks the light and wind
 * runs to bring the culling trees in line. Reset sorts once more to find the handles it must
 * detach before it forgets the objects.
 */
#include "engine/render/scene_system/scene_system.h"

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"

#include <algorithm>
#include <cstdint>

// Registration, the sort key, the buckets and the per-frame move.

bool sScene::isDrawable(const cUnit* object) {
    const sUnit* units = sUnit::mpInstance;
    return units != nullptr && units->isDrawable(object);
}

void sScene::registerObject(cUnit* object) {
    if (object == nullptr)
        return;
    cSystemLock guard(*this);
    // Beyond half the capacity the registration is dropped; the scene neither reports nor grows.
    if (mpUnitArray != nullptr && mUnitNum < mUnitCapacity / 2)
        mpUnitArray[mUnitNum++] = object;
}

u32 sScene::unregisterObject(cUnit* object) {
    cSystemLock guard(*this);
    // With three objects registered, removing the last gives 2 and an unknown object gives 3, so a
    // caller must compare the result with the count from before the call.
    u32 index = 0;
    for (; index < mUnitNum; ++index) {
        if (mpUnitArray[index] == object) {
            // The order is not kept: the next move sorts again.
            mpUnitArray[index] = mpUnitArray[mUnitNum - 1];
            --mUnitNum;
            break;
        }
    }
    return index;
}

u32 sScene::sortKeyOf(cUnit* object) {
    s32 category = kSceneOther;
    s32 priority = 0;
    if (object == nullptr)
        return static_cast<u32>(kSceneOther) << 28;
    const u32 life = object->getBeFlag();
    // Only new and alive objects are asked; the others sort last, where nobody looks.
    if (life == cUnit::kBeCreated || life == cUnit::kBeAlive)
        object->getSortKey(&category, &priority);
    // Within equal category and priority the address bits decide. Category 7 with priority 3 gives
    // 0x70300000 plus these bits; priority -1 is masked to 0xFF and so sorts last in its category.
    const u32 address = static_cast<u32>((reinterpret_cast<uintptr_t>(object) >> 4) & 0xFFFFFu);
    return (((static_cast<u32>(category) << 8) | (static_cast<u32>(priority) & 0xFFu)) << 20) | address;
}

void sScene::rebuildBuckets() {
    for (Bucket& bucket : mBuckets)
        bucket = Bucket{};
    u32 previous = 0;
    u32 start = 0;
    for (u32 i = 0; i < mUnitNum; ++i) {
        u32 bucket = sortKeyOf(mpUnitArray[i]) >> 28;
        // A category above 9 breaks the getSortKey contract; it is counted with the rest.
        if (bucket >= kSceneCategoryCount)
            bucket = kSceneOther;
        // A run starts where the preceding non-empty one ends: three objects of category 0
        // followed by two of category 7 give bucket 7 start 3, count 2. Skipped categories keep
        // start 0 and count 0.
        if (bucket != previous) {
            start += mBuckets[previous].mCount;
            mBuckets[bucket].mStart = start;
            previous = bucket;
        }
        ++mBuckets[bucket].mCount;
    }
}

void sScene::sortAndBucket() {
    if (mUnitNum > 1) {
        // The key is asked afresh at every comparison, so a category or priority that changed
        // since the last frame takes effect now.
        std::sort(mpUnitArray, mpUnitArray + mUnitNum,
                  [](cUnit* a, cUnit* b) { return sortKeyOf(a) < sortKeyOf(b); });
    }
    rebuildBuckets();
}

void sScene::move() {
    sortAndBucket();
    // The buckets are rebuilt either way; with the switch off the trees simply stay as they were.
    if (!mUseBVH)
        return;
    updateLightTree();
    updateWindTree();
}

void sScene::updateLightTree() {
    const SceneLightHooks* hooks = getLightHooks();
    if (hooks == nullptr)
        return;
    const Bucket& bucket = mBuckets[kSceneLocalLight];
    for (u32 i = 0; i < bucket.mCount; ++i) {
        cUnit* light = mpUnitArray[bucket.mStart + i];
        if (light == nullptr)
            continue;
        SceneCullHandle* handle = hooks->getCullHandle(light);
        if (handle == nullptr)
            continue;
        // Being in the tree (a leaf) and belonging there are compared: both refreshes the box, a
        // leaf alone is removed, a wish alone is added, neither does nothing.
        const bool wanted = isDrawable(light) && (hooks->getLightWord(light) & kLocalLightBit) != 0;
        if (handle->mpLeaf != nullptr) {
            if (wanted) {
                Vector3Pair box;
                hooks->getBox(light, &box);
                updateCullObject(box, handle);
            } else {
                removeCullObject(handle);
            }
        } else if (wanted) {
            addCullObject(light, handle);
        }
    }
}

void sScene::updateWindTree() {
    const SceneWindHooks* hooks = getWindHooks();
    if (hooks == nullptr)
        return;
    const Bucket& bucket = mBuckets[kSceneWind];
    for (u32 i = 0; i < bucket.mCount; ++i) {
        cUnit* wind = mpUnitArray[bucket.mStart + i];
        if (wind == nullptr)
            continue;
        SceneCullHandle* handle = hooks->getTrailer(wind);
        // Global winds share this bucket but have no handle, so they never enter the tree.
        if (handle == nullptr)
            continue;
        const bool drawable = isDrawable(wind);
        if (handle->mpLeaf != nullptr) {
            if (drawable) {
                Vector3Pair box;
                hooks->getBounds(wind, &box);
                box.first.w = box.second.w = 0.0f;
                updateCullObject(box, handle);
            } else {
                removeCullObject(handle);
            }
        } else if (drawable) {
            addWindCullObject(wind, handle);
        }
    }
}

void sScene::reset() {
    // This frees every cell at once, so a slot reserved earlier must not be released afterwards:
    // its cells may already belong to a new reservation.
    for (u32 row = 0; row < kPaletteRows; ++row) {
        mPaletteRowMasks[row] = 0;
        mPaletteWriteMasks[row] = 0;
    }
    // The loops below rely on the buckets, which may be out of date after registrations since the
    // last move.
    sortAndBucket();
    if (const SceneLightHooks* hooks = getLightHooks()) {
        const Bucket& lights = mBuckets[kSceneLocalLight];
        for (u32 i = 0; i < lights.mCount; ++i) {
            cUnit* light = mpUnitArray[lights.mStart + i];
            if (light == nullptr)
                continue;
            if (SceneCullHandle* handle = hooks->getCullHandle(light))
                removeCullObject(handle);
        }
    }
    if (const SceneWindHooks* hooks = getWindHooks()) {
        const Bucket& winds = mBuckets[kSceneWind];
        for (u32 i = 0; i < winds.mCount; ++i) {
            cUnit* wind = mpUnitArray[winds.mStart + i];
            if (wind == nullptr)
                continue;
            if (SceneCullHandle* handle = hooks->getTrailer(wind))
                removeCullObject(handle);
        }
    }
    // The trees are emptied only after the handles, which hold pointers to their leaves, have been
    // detached.
    clearCullTrees();
    mUnitNum = 0;
    // The buckets would otherwise still point at forgotten objects until the next move.
    for (Bucket& bucket : mBuckets)
        bucket = Bucket{};
}
