#include "engine/core/memory/scalable_allocator_local.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

DV_DEFINE_CLASS(DvScalableAllocator)

using namespace scalable_heap;

namespace {

constexpr u32 kGranularityUnits[DvScalableAllocator::kGranularityIndexCount] = {1,    256,  512,  1024, 2048,
                                                                                3072, 4096, 6144, 8192};

// Multiplier of the manager choice: floor(0.618034 * 2^32), the golden ratio in single precision.
constexpr u32 kChoiceMultiplier = 2654435840u;

} // namespace

// ---- Construction ----

DvScalableAllocator::DvScalableAllocator() {
    for (u32 i = 0; i < kMaxManagers; ++i)
        mManagers[i].number = i + 1;
}

DvScalableAllocator::~DvScalableAllocator() {
    releaseRegion();
}

void DvScalableAllocator::init(const char* name, u16 heapType, u32 size, u16 attributes) {
    initEx(name, heapType, size, attributes, 6, 8);
}

void DvScalableAllocator::initEx(const char* name, u16 heapType, u32 size, u16 attributes,
                                 u32 granularityIndex, u32 managerCount) {
    releaseRegion();
    DvAllocator::init(name, heapType, size, attributes);
    __atomic_store_n(&mSharedUsed, s64{0}, __ATOMIC_RELAXED);
    mManagerCount = managerCount < 1 ? 1 : (managerCount > kMaxManagers ? kMaxManagers : managerCount);
    mGranularityIndex =
        granularityIndex < kGranularityIndexCount ? granularityIndex : kGranularityIndexCount - 1;
    mGranularity = kGranularityUnits[mGranularityIndex];
    if (size == 0 || size > kMaxRegionBytes)
        return;
    u32 rounded = (size + kUnitBytes - 1) & ~(kUnitBytes - 1);
    auto* memory = static_cast<u8*>(allocPages(heapType, rounded));
    if (memory == nullptr)
        return;
    setUpRegion(memory, size, true);
}

void DvScalableAllocator::initOnMemory(const char* name, void* memory, u32 size, u16 attributes,
                                       u32 granularityIndex, u32 managerCount) {
    releaseRegion();
    DvAllocator::init(name, 0, size, attributes);
    __atomic_store_n(&mSharedUsed, s64{0}, __ATOMIC_RELAXED);
    mOwnsMemory = false;
    mManagerCount = managerCount < 1 ? 1 : (managerCount > kMaxManagers ? kMaxManagers : managerCount);
    mGranularityIndex =
        granularityIndex < kGranularityIndexCount ? granularityIndex : kGranularityIndexCount - 1;
    mGranularity = kGranularityUnits[mGranularityIndex];
    if (memory == nullptr || size == 0)
        return;
    // Headers are word-addressed in 16-byte units: start at the first 16-byte boundary.
    auto* start = static_cast<u8*>(memory);
    u32 skip = static_cast<u32>((kUnitBytes - (reinterpret_cast<uintptr_t>(start) & (kUnitBytes - 1))) &
                                (kUnitBytes - 1));
    if (size <= skip)
        return;
    u32 usable = size - skip;
    if (usable > kMaxRegionBytes)
        usable = kMaxRegionBytes;
    setUpRegion(start + skip, usable, false);
}

void DvScalableAllocator::setUpRegion(u8* memory, u32 size, bool owned) {
    u32 units = size >> 4;
    if (units < kHeaderUnits + 1) {
        if (owned)
            freePages(mType, memory);
        return;
    }
    mRegionBase = memory;
    mRegionEnd = memory + size_t{units} * kUnitBytes;
    mOwnsRegion = owned;
    mRegionSize = size;
    mRegionUnits[0] = mRegionUnits[1] = (size + kUnitBytes - 1) / kUnitBytes;
    mRoot = List{};
    std::fill(std::begin(mRootFirstAtLeast), std::end(mRootFirstAtLeast), 0u);
    std::fill(std::begin(mRootFirstUnits), std::end(mRootFirstUnits), 0u);
    for (Manager& manager : mManagers) {
        std::snprintf(manager.name, sizeof(manager.name), "Manager-%u", manager.number);
        manager.used = UsedCount{};
        manager.free = List{};
        for (List& lane : manager.smallFree)
            lane = List{};
        for (FitOrder& order : manager.freeOrder) {
            order.first = order.end = order.holes = 0;
            order.lost = false;
        }
        manager.free.order = mFitIndexEnabled ? &manager.freeOrder[0] : nullptr;
        for (u32 lane = 0; lane < kMaxSmallLanes; ++lane)
            manager.smallFree[lane].order = mFitIndexEnabled ? &manager.freeOrder[1 + lane] : nullptr;
        manager.bytesInUse = 0;
        manager.parkedCount = 0;
        manager.waitingFrees.store(0, std::memory_order_relaxed);
    }
    mExtraBytes = (attributes() & kAllocAttrWideHeader) ? 8 : 4;
    __atomic_store_n(&mTotalSize, size, __ATOMIC_RELAXED);

    // Nothing in the region is the caller's until it is handed out.
    DV_HEAP_POISON(mRegionBase, mRegionEnd - mRegionBase);

    Headers headers{mRegionBase};
    u8* first = mRegionBase;
    u32 chunk = headers.ref(first);
    for (u32 word = 0; word < kHeaderWordCount; ++word)
        headers.set(chunk, word, 0);
    headers.set(chunk, kState, withKind(withSize(0, units), kRootChunk));
    headers.set(chunk, kIdentity, identityWord(0, mListIndex));
    insertRootBySize(chunk);
    openThreadCaches();
    openPages();
    // Each lane of each manager may hold a partly used chunk: together at most 1/8 of the region.
    mSmallLaneCount = 0;
    u64 chunkBytes = std::max<u64>(u64{mGranularity} * kUnitBytes, 64 * 1024);
    if (mCacheSerial != 0) {
        mSmallLaneCount =
            static_cast<u32>(std::min<u64>(kMaxSmallLanes, size / (8 * mManagerCount * chunkBytes)));
    }
    // A chunk emptied and taken again at once costs two trips through the root lock: each manager
    // keeps a few chunks of up to two granules back, all together at most 1/8 of the region.
    mParkMaxUnits = static_cast<u32>(2 * chunkBytes / kUnitBytes);
    mParkLimit = static_cast<u32>(
        std::min<u64>(kMaxParkedChunks, size / (8 * mManagerCount * u64{mParkMaxUnits} * kUnitBytes)));
}

void DvScalableAllocator::releaseRegion() {
    if (mRegionBase == nullptr)
        return;
    // Before the memory goes: a thread that ends later must find nothing of this region to return.
    dropThreadCaches();
    dropPages();
    // The memory goes back to the system or to its owner: the sanitizer must not keep our marks.
    DV_HEAP_UNPOISON(mRegionBase, mRegionEnd - mRegionBase);
    if (mOwnsRegion)
        freePages(mType, mRegionBase);
    mRegionBase = nullptr;
    mRegionEnd = nullptr;
    mOwnsRegion = false;
    mRegionSize = 0;
    mRegionUnits[0] = mRegionUnits[1] = 0;
    mRoot = List{};
    std::fill(std::begin(mRootFirstAtLeast), std::end(mRootFirstAtLeast), 0u);
    std::fill(std::begin(mRootFirstUnits), std::end(mRootFirstUnits), 0u);
    mSmallLaneCount = 0;
    mParkLimit = 0;
    for (Manager& manager : mManagers) {
        manager.parkedCount = 0;
        manager.free = List{};
        for (List& lane : manager.smallFree)
            lane = List{};
        for (FitOrder& order : manager.freeOrder) {
            std::free(order.entries);
            order = FitOrder{};
        }
    }
}

// ---- Lists ----

// `units` is the block's size: its header is written, never read back (a split's remainder lies
// on a line seldom in a cache).
void DvScalableAllocator::pushOneEnd(List& list, u32 ref, u32 units) {
    Headers headers{mRegionBase};
    headers.set(ref, kTowardOneEnd, 0);
    headers.set(ref, kTowardOtherEnd, list.oneEnd);
    if (list.oneEnd != 0)
        headers.set(list.oneEnd, kTowardOneEnd, ref);
    else
        list.otherEnd = ref;
    list.oneEnd = ref;
    ++list.count;
    list.units += units;
    if (units > list.largestBound)
        list.largestBound = units;
    if (list.order != nullptr)
        orderAdd(*list.order, ref, units, true);
}

void DvScalableAllocator::pushOtherEnd(List& list, u32 ref, u32 units) {
    Headers headers{mRegionBase};
    headers.set(ref, kTowardOtherEnd, 0);
    headers.set(ref, kTowardOneEnd, list.otherEnd);
    if (list.otherEnd != 0)
        headers.set(list.otherEnd, kTowardOtherEnd, ref);
    else
        list.oneEnd = ref;
    list.otherEnd = ref;
    ++list.count;
    list.units += units;
    if (units > list.largestBound)
        list.largestBound = units;
    if (list.order != nullptr)
        orderAdd(*list.order, ref, units, false);
}

void DvScalableAllocator::insertBefore(List& list, u32 before, u32 ref) {
    assert(list.order == nullptr);
    Headers headers{mRegionBase};
    u32 previous = headers.get(before, kTowardOneEnd);
    headers.set(ref, kTowardOneEnd, previous);
    headers.set(ref, kTowardOtherEnd, before);
    headers.set(before, kTowardOneEnd, ref);
    if (previous != 0)
        headers.set(previous, kTowardOtherEnd, ref);
    else
        list.oneEnd = ref;
    ++list.count;
    list.units += headers.units(ref);
    if (headers.units(ref) > list.largestBound)
        list.largestBound = headers.units(ref);
}

void DvScalableAllocator::unlink(List& list, u32 ref) {
    Headers headers{mRegionBase};
    u32 previous = headers.get(ref, kTowardOneEnd);
    u32 next = headers.get(ref, kTowardOtherEnd);
    if (previous != 0)
        headers.set(previous, kTowardOtherEnd, next);
    else
        list.oneEnd = next;
    if (next != 0)
        headers.set(next, kTowardOneEnd, previous);
    else
        list.otherEnd = previous;
    headers.set(ref, kTowardOneEnd, 0);
    headers.set(ref, kTowardOtherEnd, 0);
    if (--list.count == 0)
        list.largestBound = 0;
    list.units -= headers.units(ref);
    if (list.order != nullptr)
        orderRemove(*list.order, ref);
}

void DvScalableAllocator::orderAdd(FitOrder& order, u32 ref, u32 units, bool atOneEnd) {
    if (order.lost)
        return;
    if (order.end - order.first == order.capacity && !orderPack(order))
        return;
    u32 position = atOneEnd ? --order.first : order.end++;
    u32 index = position & (order.capacity - 1);
    order.entries[index] = FitOrder::Entry{ref, units};
    u32& bound = order.groupBounds[index >> kFitGroupShift];
    if (units > bound)
        bound = units;
    Headers{mRegionBase}.set(ref, kOrderPosition, position);
}

void DvScalableAllocator::orderRemove(FitOrder& order, u32 ref) {
    if (order.lost)
        return;
    u32 mask = order.capacity - 1;
    u32 position = Headers{mRegionBase}.get(ref, kOrderPosition);
    FitOrder::Entry& entry = order.entries[position & mask];
    assert(position - order.first < order.end - order.first && entry.ref == ref);
    entry = FitOrder::Entry{0, 0};
    ++order.holes;
    while (order.first != order.end && order.entries[order.first & mask].ref == 0) {
        ++order.first;
        --order.holes;
    }
    while (order.first != order.end && order.entries[(order.end - 1) & mask].ref == 0) {
        --order.end;
        --order.holes;
    }
    // Searches step over holes: once they outnumber the entries well, the array is packed.
    if (order.holes > 32 && order.holes > 2 * (order.end - order.first - order.holes))
        orderPack(order);
}

// Packs the entries into an array with room for as many again; false when there is no memory for
// one, and from then on the list's searches walk its headers.
bool DvScalableAllocator::orderPack(FitOrder& order) {
    u32 live = order.end - order.first - order.holes;
    u32 capacity = 16;
    while (capacity < 2 * (live + 1))
        capacity *= 2;
    static_assert(alignof(FitOrder::Entry) >= alignof(u32));
    auto* entries = static_cast<FitOrder::Entry*>(std::malloc(
        size_t{capacity} * sizeof(FitOrder::Entry) + size_t{capacity >> kFitGroupShift} * sizeof(u32)));
    if (entries == nullptr) {
        std::free(order.entries);
        order = FitOrder{};
        order.lost = true;
        return false;
    }
    auto* groupBounds = reinterpret_cast<u32*>(entries + capacity);
    std::fill(groupBounds, groupBounds + (capacity >> kFitGroupShift), 0u);
    Headers headers{mRegionBase};
    u32 count = 0;
    for (u32 position = order.first; position != order.end; ++position) {
        const FitOrder::Entry& entry = order.entries[position & (order.capacity - 1)];
        if (entry.ref == 0)
            continue;
        entries[count] = entry;
        u32& bound = groupBounds[count >> kFitGroupShift];
        bound = std::max(bound, entry.units);
        headers.set(entry.ref, kOrderPosition, count);
        ++count;
    }
    std::free(order.entries);
    order.entries = entries;
    order.groupBounds = groupBounds;
    order.capacity = capacity;
    order.first = 0;
    order.end = count;
    order.holes = 0;
    return true;
}

// ---- Locks ----

void DvScalableAllocator::HeapLock::enterAfterWait() {
    constexpr u32 kLeastSpins = 32;
    constexpr u32 kMostSpins = 4096;
    u32 budget = mSpinBudget.load(std::memory_order_relaxed);
    for (u32 attempt = 0; attempt < budget; ++attempt) {
        port::cpuRelax();
        if (mState.load(std::memory_order_relaxed) == 0 && tryEnter()) {
            if (budget < kMostSpins)
                mSpinBudget.store(budget + budget / 8 + 1, std::memory_order_relaxed);
            return;
        }
    }
    if (budget > kLeastSpins)
        mSpinBudget.store(budget / 2, std::memory_order_relaxed);
    // Marked, so that the holder wakes a sleeper when it leaves; a thread woken takes it marked
    // too, as others may still sleep.
    while (mState.exchange(kHeldWithSleepers, std::memory_order_acquire) != 0)
        mState.wait(kHeldWithSleepers, std::memory_order_relaxed);
}

// ---- Root ----

// The chunk a search for `units` starts from: every chunk before it is smaller.
u32 DvScalableAllocator::rootWalkStart(u32 units) const {
    u32 granules = std::min(units / mGranularity, kRootIndexSlots);
    return granules == 0 ? mRoot.oneEnd : mRootFirstAtLeast[granules - 1];
}

// `chunk` has just joined the root list: it becomes the first of its size classes that no smaller or
// (unless it went after them) equal chunk leads.
void DvScalableAllocator::indexRootInsert(u32 chunk, u32 units, bool afterEquals) {
    u32 granules = std::min(units / mGranularity, kRootIndexSlots);
    for (u32 slot = 0; slot < granules; ++slot) {
        u32 first = mRootFirstAtLeast[slot];
        if (first == 0 || mRootFirstUnits[slot] > units || (!afterEquals && mRootFirstUnits[slot] == units)) {
            mRootFirstAtLeast[slot] = chunk;
            mRootFirstUnits[slot] = units;
        }
    }
}

void DvScalableAllocator::unlinkRoot(u32 chunk) {
    Headers headers{mRegionBase};
    u32 granules = std::min(headers.units(chunk) / mGranularity, kRootIndexSlots);
    u32 next = headers.get(chunk, kTowardOtherEnd);
    // The next chunk is at least as large, so it leads the same classes.
    for (u32 slot = 0; slot < granules; ++slot) {
        if (mRootFirstAtLeast[slot] == chunk) {
            mRootFirstAtLeast[slot] = next;
            mRootFirstUnits[slot] = next != 0 ? headers.units(next) : 0;
        }
    }
    unlink(mRoot, chunk);
}

void DvScalableAllocator::insertRootBySize(u32 chunk) {
    Headers headers{mRegionBase};
    u32 units = headers.units(chunk);
    if (mRoot.count == 0 || units >= headers.units(mRoot.otherEnd)) {
        pushOtherEnd(mRoot, chunk, units);
        indexRootInsert(chunk, units, true);
        return;
    }
    if (units <= headers.units(mRoot.oneEnd)) {
        pushOneEnd(mRoot, chunk, units);
        indexRootInsert(chunk, units, false);
        return;
    }
    u32 at = rootWalkStart(units);
    while (headers.units(at) < units)
        at = headers.get(at, kTowardOtherEnd);
    insertBefore(mRoot, at, chunk);
    indexRootInsert(chunk, units, false);
}

// Under the root lock. The chunk comes out set up for its manager: in use, kind 2, no live
// blocks, so nothing outside the root lock ever writes its state or identity.
u32 DvScalableAllocator::takeChunk(u32 blockUnits, u32 managerNumber) {
    Headers headers{mRegionBase};
    BriefLock lock(mRootLock);
    u32 minimum = blockUnits + kHeaderUnits;
    // A round-up for power-of-two granularities; for the others it still never goes below the
    // minimum, as the mask clears fewer bits than the addend sets.
    u32 wanted = (minimum + mGranularity - 1) & (0u - mGranularity);
    u32 keepThreshold = mGranularity == 1 ? kHeaderUnits : mGranularity;

    u32 chunk = 0;
    // Sorted by size: when the largest is too small, so is every other.
    bool anyLargeEnough = mRoot.otherEnd != 0 && headers.units(mRoot.otherEnd) >= wanted;
    for (u32 at = anyLargeEnough ? rootWalkStart(wanted) : 0; at != 0;
         at = headers.get(at, kTowardOtherEnd)) {
        if (headers.units(at) >= wanted) {
            chunk = at;
            break;
        }
    }
    if (chunk != 0) {
        unlinkRoot(chunk);
        u32 remainder = headers.units(chunk) - wanted;
        if (remainder >= keepThreshold) {
            u32 rest = chunk + wanted;
            for (u32 word = 0; word < kHeaderWordCount; ++word)
                headers.set(rest, word, 0);
            headers.set(rest, kState, withKind(withSize(0, remainder), kRootChunk));
            headers.set(rest, kIdentity, identityWord(0, mListIndex));
            headers.setUnits(chunk, wanted);
            headers.linkAfter(chunk, rest);
            insertRootBySize(rest);
        }
    } else if (mRoot.otherEnd != 0 && headers.units(mRoot.otherEnd) >= minimum) {
        chunk = mRoot.otherEnd;
        unlinkRoot(chunk);
    } else {
        return 0;
    }
    headers.set(chunk, kState, withKind(headers.state(chunk), kManagerChunk) | kInUse);
    headers.set(chunk, kIdentity, identityWord(managerNumber, mListIndex));
    headers.set(chunk, kLiveCount, 0);
    headers.set(chunk, kOwner, 0);
    return chunk;
}

// Under the chunk's manager lock; takes the root lock.
void DvScalableAllocator::releaseChunk(u32 chunk) {
    Headers headers{mRegionBase};
    BriefLock lock(mRootLock);
    auto isFreeRootChunk = [&](u32 ref) {
        u32 state = headers.state(ref);
        return blockKindOf(state) == kRootChunk && (state & kInUse) == 0 && headers.manager(ref) == 0;
    };
    headers.set(chunk, kIdentity, identityWord(0, mListIndex));
    headers.set(chunk, kState, withKind(headers.state(chunk), kRootChunk) & ~kInUse);
    headers.set(chunk, kLiveCount, 0);
    u32 next = headers.get(chunk, kNextInAddress);
    if (next != 0 && isFreeRootChunk(next)) {
        unlinkRoot(next);
        headers.absorbNext(chunk, next);
    }
    u32 previous = headers.get(chunk, kPrevInAddress);
    if (previous != 0 && isFreeRootChunk(previous)) {
        unlinkRoot(previous);
        headers.absorbNext(previous, chunk);
        chunk = previous;
    }
    insertRootBySize(chunk);
}

// ---- Managers ----

u32 DvScalableAllocator::chooseManager(u32 size, ThreadCache* cache) {
    if (mManagerCount == 1)
        return 1;
    // Small requests share the last manager; the others spread over the rest.
    if (size < 64)
        return mManagerCount;
    if (cache == nullptr) {
        u32 counter = __atomic_add_fetch(&mChoiceCounter, 1u, __ATOMIC_RELAXED);
        return (counter + ((size * kChoiceMultiplier) >> 30)) % (mManagerCount - 1) + 1;
    }
    if (cache->homeManager != 0)
        return cache->homeManager;
    u32 chosen = (++cache->choiceCounter + ((size * kChoiceMultiplier) >> 30)) % (mManagerCount - 1) + 1;
    if (mManagers[chosen - 1].lock.held())
        return takeHomeManager(*cache);
    return chosen;
}

// Splits `block` after `keepUnits`; the remainder is a copy of its header, linked after it. Its
// line is seldom in a cache: it is written and never read here, so its miss holds nothing up.
u32 DvScalableAllocator::splitBlock(u32 block, u32 keepUnits) {
    Headers headers{mRegionBase};
    u32 rest = block + keepUnits;
    const u8* from = headers.address(block);
    u8* to = headers.address(rest);
    u32 state = loadWord(from + kState * 4);
    u32 next = loadWord(from + kNextInAddress * 4);
    for (u32 word = 0; word < kHeaderWordCount; ++word) {
        u32 value = loadWord(from + word * 4);
        if (word == kState)
            value = withSize(state, unitsOf(state) - keepUnits) & ~kInUse;
        else if (word == kNextInAddress)
            value = next;
        else if (word == kPrevInAddress)
            value = block;
        storeWord(to + word * 4, value);
    }
    headers.set(block, kState, withSize(state, keepUnits));
    if (next != 0)
        headers.set(next, kPrevInAddress, rest);
    headers.set(block, kNextInAddress, rest);
    return rest;
}

// The free list a block of `units` is carved from: a small block of a thread with a cache goes to
// its thread's lane.
u32 DvScalableAllocator::listFor(u32 units, const ThreadCache* cache) const {
    if (mSmallLaneCount == 0 || cache == nullptr || units > kCacheMaxUnits)
        return 0;
    return cache->lane % mSmallLaneCount + 1;
}

// Under the manager's lock: the first entry from the one end with at least `units`, or 0; else
// `largestSeen` is raised to a bound of the entries passed.
u32 DvScalableAllocator::findInOrder(FitOrder& order, u32 units, u32& largestSeen) {
    Headers headers{mRegionBase};
    u32 mask = order.capacity - 1;
    for (u32 position = order.first; position != order.end;) {
        u32 index = position & mask;
        u32 group = index >> kFitGroupShift;
        u32 groupStart = position - (index & (kFitGroupSize - 1));
        u32 stop = order.end - position < groupStart + kFitGroupSize - position ? order.end
                                                                                : groupStart + kFitGroupSize;
        u32 bound = order.groupBounds[group];
        if (bound < units) {
            largestSeen = std::max(largestSeen, bound);
            position = stop;
            continue;
        }
        u32 most = 0;
        for (; position != stop; ++position) {
            FitOrder::Entry entry = order.entries[position & mask];
            if (entry.units >= units) { // a hole has none
                // The block, the remainder a split leaves and the block after it in address order.
                headers.prefetch(entry.ref);
                if (entry.units - units >= kMinimumSplitUnits)
                    headers.prefetch(entry.ref + units);
                headers.prefetch(entry.ref + entry.units);
                return entry.ref;
            }
            most = std::max(most, entry.units);
        }
        // A group wholly inside the list appears in it once: what was read is all of it. (One the
        // list's ends cut keeps its bound: the list may wrap round to its other part.)
        if (position - groupStart == kFitGroupSize && groupStart - order.first <= order.end - order.first)
            order.groupBounds[group] = most;
        largestSeen = std::max(largestSeen, most);
    }
    return 0;
}

// Under the manager's lock: first fit in `list`, the remainder of a split staying in it; 0 when
// nothing fits.
u32 DvScalableAllocator::takeFitting(List& list, u32 units) {
    Headers headers{mRegionBase};
    // The search is skipped when it cannot succeed.
    u32 largestSeen = 0;
    u32 at = 0;
    if (units <= list.largestBound) {
        if (list.order != nullptr && !list.order->lost) {
            at = findInOrder(*list.order, units, largestSeen);
        } else {
            for (at = list.oneEnd; at != 0; at = headers.get(at, kTowardOtherEnd)) {
                u32 atUnits = headers.units(at);
                if (atUnits >= units)
                    break;
                largestSeen = std::max(largestSeen, atUnits);
            }
        }
    }
    if (at != 0) {
        // Its neighbours in the list, the list's one end that a remainder joins, and its chunk,
        // whose count of live blocks the caller raises.
        headers.prefetch(headers.get(at, kTowardOneEnd));
        headers.prefetch(headers.get(at, kTowardOtherEnd));
        headers.prefetch(list.oneEnd);
        headers.prefetch(headers.get(at, kOwner));
        unlink(list, at);
        u32 state = headers.state(at);
        if (unitsOf(state) - units >= kMinimumSplitUnits) {
            // The remainder keeps the block's kind.
            u32 rest = splitBlock(at, units);
            if (blockKindOf(state) != kUntouched)
                pushOneEnd(list, rest, unitsOf(state) - units);
            else
                pushOtherEnd(list, rest, unitsOf(state) - units);
        }
        return at;
    }
    if (units <= list.largestBound)
        list.largestBound = largestSeen;
    return 0;
}

// Under the manager's lock.
u32 DvScalableAllocator::takeBlock(Manager& manager, u32 units, u32 listNumber) {
    Headers headers{mRegionBase};
    List& list = freeList(manager, listNumber);
    if (u32 block = takeFitting(list, units))
        return block;

    // Nothing fits. An untouched remainder at the far end is released first (merging it back).
    u32 last = list.otherEnd;
    if (last != 0 && headers.kind(last) == kUntouched) {
        unlink(list, last);
        releaseBlock(manager, last, false);
    }
    u32 chunk = takeParkedChunk(manager, units);
    if (chunk == 0)
        chunk = takeChunk(units, manager.number);
    if (chunk == 0 && manager.parkedCount > 0) {
        // The chunks kept back may merge into the room that is missing. Each manager tried gives its
        // own back, so by the last one tried every chunk kept back is in the root.
        releaseParkedChunks(manager);
        chunk = takeChunk(units, manager.number);
    }
    if (chunk == 0) {
        // The root has no room: the manager's other lists may.
        for (u32 other = 0; other <= mSmallLaneCount; ++other) {
            if (other == listNumber)
                continue;
            if (u32 block = takeFitting(freeList(manager, other), units))
                return block;
        }
        return 0;
    }
    headers.set(chunk, kChunkList, listNumber);
    u32 block = chunk + kHeaderUnits;
    headers.prefetch(block);
    headers.prefetch(block + units);
    headers.prefetch(list.otherEnd);
    for (u32 word = 0; word < kHeaderWordCount; ++word)
        headers.set(block, word, 0);
    headers.set(block, kOwner, chunk);
    headers.set(block, kState, withKind(withSize(0, headers.units(chunk) - kHeaderUnits), kUntouched));
    headers.set(block, kIdentity, identityWord(manager.number, mListIndex));
    u32 blockUnits = headers.units(chunk) - kHeaderUnits;
    if (blockUnits - units >= kMinimumSplitUnits)
        pushOtherEnd(list, splitBlock(block, units), blockUnits - units);
    return block;
}

// Under the manager's lock: a chunk kept back of the size the root would hand out for a block of
// `blockUnits`; 0 when there is none.
u32 DvScalableAllocator::takeParkedChunk(Manager& manager, u32 blockUnits) {
    u32 wanted = (blockUnits + kHeaderUnits + mGranularity - 1) & (0u - mGranularity);
    // The chunk kept back last first: its lines are the likeliest to be in a cache still.
    for (u32 i = manager.parkedCount; i-- > 0;) {
        if (manager.parkedUnits[i] == wanted) {
            u32 chunk = manager.parked[i];
            --manager.parkedCount;
            manager.parked[i] = manager.parked[manager.parkedCount];
            manager.parkedUnits[i] = manager.parkedUnits[manager.parkedCount];
            return chunk;
        }
    }
    return 0;
}

// Under the manager's lock: every chunk it kept back goes to the root.
void DvScalableAllocator::releaseParkedChunks(Manager& manager) {
    while (manager.parkedCount > 0)
        releaseChunk(manager.parked[--manager.parkedCount]);
}

// Each manager in turn.
void DvScalableAllocator::releaseAllParkedChunks() {
    for (u32 number = 1; number <= mManagerCount; ++number) {
        Manager& manager = mManagers[number - 1];
        ManagerHold hold(*this, manager);
        releaseParkedChunks(manager);
    }
}

// Under the manager's lock. `block` is free and in no list. `mayPark` false: a chunk emptied goes
// back to the root.
void DvScalableAllocator::releaseBlock(Manager& manager, u32 block, bool mayPark) {
    Headers headers{mRegionBase};
    u32 chunk = headers.get(block, kOwner);
    u32 next = headers.get(block, kNextInAddress);
    u32 previous = headers.get(block, kPrevInAddress);
    headers.prefetch(next);
    headers.prefetch(previous);
    List& list = freeList(manager, headers.get(chunk, kChunkList));
    headers.prefetch(list.oneEnd);
    auto isFreeNeighbour = [&](u32 ref) {
        return ref != 0 && !headers.inUse(ref) && headers.get(ref, kOwner) == chunk &&
               headers.manager(ref) == manager.number;
    };

    // A free neighbour leaves the list: its neighbours there are written.
    bool nextFree = isFreeNeighbour(next);
    bool previousFree = isFreeNeighbour(previous) && headers.kind(previous) == kUsedBefore;
    if (nextFree) {
        headers.prefetch(headers.get(next, kTowardOneEnd));
        headers.prefetch(headers.get(next, kTowardOtherEnd));
        headers.prefetch(headers.get(next, kNextInAddress));
    }
    if (previousFree) {
        headers.prefetch(headers.get(previous, kTowardOneEnd));
        headers.prefetch(headers.get(previous, kTowardOtherEnd));
    }
    bool absorbedUntouched = false;
    if (nextFree) {
        unlink(list, next);
        if (headers.kind(next) == kUntouched) {
            absorbedUntouched = true;
            headers.setKind(block, kUntouched);
        }
        headers.absorbNext(block, next);
    }
    bool absorbedByPrevious = false;
    if (previousFree) {
        unlink(list, previous);
        headers.absorbNext(previous, block);
        block = previous;
        absorbedByPrevious = true;
    }

    if (headers.get(chunk, kLiveCount) > 0) {
        if (absorbedUntouched) {
            headers.setKind(block, absorbedByPrevious ? kUntouched : kUsedBefore);
            pushOtherEnd(list, block, headers.units(block));
        } else {
            pushOneEnd(list, block, headers.units(block));
        }
        return;
    }
    // Free blocks never sit side by side, so the last free of a chunk leaves one block over all of it.
    assert(block == chunk + kHeaderUnits && headers.units(block) == headers.units(chunk) - kHeaderUnits);
    // Kept back, it is set up anew when it is taken again, as a chunk from the root would be.
    if (mayPark && manager.parkedCount < mParkLimit && headers.units(chunk) <= mParkMaxUnits) {
        manager.parked[manager.parkedCount] = chunk;
        manager.parkedUnits[manager.parkedCount++] = headers.units(chunk);
        return;
    }
    releaseChunk(chunk);
}

// The statistics of a block handed out: the calling thread's share when it has a cache, else the
// shared count.
void DvScalableAllocator::countAllocation(u32 bytes, ThreadCache* cache) {
    if (cache != nullptr) {
        s64 used = cache->used.load(std::memory_order_relaxed) + bytes;
        cache->used.store(used, std::memory_order_relaxed);
        if (used > cache->peak.load(std::memory_order_relaxed))
            cache->peak.store(used, std::memory_order_relaxed);
        return;
    }
    s64 used = __atomic_add_fetch(&mSharedUsed, s64{bytes}, __ATOMIC_RELAXED);
    u32 shown = used > 0 ? static_cast<u32>(used) : 0;
    u32 peak = __atomic_load_n(&mMaxUsedSize, __ATOMIC_RELAXED);
    while (peak < shown && !__atomic_compare_exchange_n(&mMaxUsedSize, &peak, shown, true, __ATOMIC_RELAXED,
                                                        __ATOMIC_RELAXED)) {
    }
}

void DvScalableAllocator::countFree(u32 bytes, ThreadCache* cache) {
    if (cache != nullptr)
        cache->used.store(cache->used.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    else
        __atomic_sub_fetch(&mSharedUsed, s64{bytes}, __ATOMIC_RELAXED);
}

void* DvScalableAllocator::allocateFrom(Manager& manager, u32 size, u32 alignment, ThreadCache* cache) {
    if (alignment < kUnitBytes)
        alignment = kUnitBytes;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    u64 wantedUnits = blockUnitsFor(size, alignment, mExtraBytes);
    if (wantedUnits + kHeaderUnits > mRegionUnits[0])
        return nullptr;
    u32 units = static_cast<u32>(wantedUnits);

    Headers headers{mRegionBase};
    u32 block;
    u32 blockBytes;
    {
        ManagerHold hold(*this, manager);
        block = takeBlock(manager, units, listFor(units, cache));
        if (block == 0)
            return nullptr;
        u32 state = withKind(headers.state(block), kUsedBefore) & ~(kCached | kIdle);
        headers.set(block, kState, state | kInUse);
        headers.set(block, kIdentity, identityWord(manager.number, mListIndex));
        headers.set(block, kRequested, size);
        u32 chunk = headers.get(block, kOwner);
        headers.set(chunk, kLiveCount, headers.get(chunk, kLiveCount) + 1);
        u32 blockUnits = headers.units(block);
        ++manager.used.count;
        manager.used.units += blockUnits;
        blockBytes = blockUnits * kUnitBytes;
        __atomic_store_n(&manager.bytesInUse, manager.bytesInUse + blockBytes, __ATOMIC_RELAXED);
    }
    // The block is the caller's now: nothing below needs the manager.
    countAllocation(blockBytes, cache);
    u8* header = headers.address(block);
    auto* data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(header) + alignment + kHeaderBytes - 1) &
                                       ~(static_cast<uintptr_t>(alignment) - 1));
    storeWord(data - 4, static_cast<u32>(data - header));
    DV_HEAP_UNPOISON(data, size);
    return data;
}

// The chosen manager first, then managers 1 to the count in order.
void* DvScalableAllocator::allocateFromManagers(u32 chosen, u32 size, u32 alignment, ThreadCache* cache) {
    if (chosen >= 1 && chosen <= mManagerCount) {
        if (void* p = allocateFrom(mManagers[chosen - 1], size, alignment, cache))
            return p;
    }
    for (u32 number = 1; number <= mManagerCount; ++number) {
        if (number == chosen)
            continue;
        if (void* p = allocateFrom(mManagers[number - 1], size, alignment, cache))
            return p;
    }
    return nullptr;
}

void* DvScalableAllocator::allocateEx(u32 size, u32 alignment, u32, u32) {
    return allocateCached(size, alignment);
}

void* DvScalableAllocator::allocateObject(u32 size, u32 alignment, u32) {
    return allocateCached(size, alignment);
}

void* DvScalableAllocator::allocate(u32 size, u32 alignment) {
    return allocateCached(size, alignment);
}

// Every request the calling thread's cache could not serve at once.
[[gnu::noinline]] void* DvScalableAllocator::allocateUncached(u32 size, u32 alignment) {
    if (mRegionBase == nullptr)
        return nullptr;
    ThreadCache* cache = threadCache();
    if (cache != nullptr)
        cache->missedSinceRoom = true;
    // Sizes past the larger cached blocks' are left out before the units are worked out in 32 bits.
    if (cache != nullptr && alignment <= kUnitBytes && size <= kMediumMaxUnits * kUnitBytes) {
        u32 units = cachedUnitsFor(size, mExtraBytes);
        // A thread's first request of a heap comes here: page blocks from the first.
        void* p = mPageShift != 0 && units <= kPageMaxUnits ? allocatePagedSlow(*cache, units, size)
                                                            : takeCached(*cache, units, size);
        if (p != nullptr)
            return p;
    }
    if (void* p = allocateFromManagers(chooseManager(size, cache), size, alignment, cache))
        return p;
    // What this thread keeps may be what is missing.
    if (cache == nullptr)
        return nullptr;
    bool pagesReturned = returnEmptyPages(*cache);
    if (cache->cachedBytes == 0 && !pagesReturned)
        return nullptr;
    returnCachedBlocks(*cache);
    return allocateFromManagers(chooseManager(size, cache), size, alignment, cache);
}

// Asks the managers directly: the cache would hand out blocks of any manager.
void* DvScalableAllocator::allocateInManager(u32 size, u32 managerIndex, u32 alignment, u32, u32) {
    if (mRegionBase == nullptr)
        return nullptr;
    return allocateFromManagers(managerIndex + 1, size, alignment, threadCache());
}

// ---- Free and queries ----

// Under the manager's lock: `block` leaves the count of its used blocks and is released inside
// the manager.
void DvScalableAllocator::returnToManager(Manager& manager, u32 block) {
    Headers headers{mRegionBase};
    headers.set(block, kState, headers.state(block) & ~(kInUse | kCached | kIdle));
    u32 chunk = headers.get(block, kOwner);
    headers.set(chunk, kLiveCount, headers.get(chunk, kLiveCount) - 1);
    u32 blockUnits = headers.units(block);
    --manager.used.count;
    manager.used.units -= blockUnits;
    u32 blockBytes = blockUnits * kUnitBytes;
    __atomic_store_n(&manager.bytesInUse, manager.bytesInUse - blockBytes, __ATOMIC_RELAXED);
    releaseBlock(manager, block);
}

void DvScalableAllocator::freeToManager(u32 block, void* p, ThreadCache* cache) {
    Headers headers{mRegionBase};
    Manager& manager = mManagers[headers.manager(block) - 1];
    // What the free writes under the lock, asked for before it: the lock is held the shorter. The
    // links may change before the lock is taken; a stale one only fetches a line for nothing.
    headers.prefetch(headers.get(block, kOwner));
    headers.prefetch(headers.get(block, kNextInAddress));
    headers.prefetch(headers.get(block, kPrevInAddress));
    // Another thread in the manager: the block waits for it (below).
    bool locked = manager.lock.tryEnter();
    if (locked)
        returnWaitingFrees(manager);
    // A second free of the same block may have got here first. Only a claim changes the state of a
    // live block, so it is read before the lock as well as under it.
    u32 state = headers.state(block);
    // A thread caching the same block takes it without this lock: one claim wins.
    if ((state & (kInUse | kCached)) != kInUse || blockKindOf(state) != kUsedBefore ||
        !exchangeWord(headers.address(block) + kState * 4, state, state | kCached)) {
        if (locked)
            leaveManager(manager);
        return;
    }
    // Before the block can be handed out again by another thread.
    DV_HEAP_POISON(p, (headers.get(block, kRequested) + 7u) & ~7u);
    u32 blockBytes = unitsOf(state) * kUnitBytes;
    countFree(blockBytes, cache);
    if (locked) {
        returnToManager(manager, block);
        leaveManager(manager);
        return;
    }
    u32 head = manager.waitingFrees.load(std::memory_order_relaxed);
    do {
        headers.set(block, kCacheLink, head);
    } while (!manager.waitingFrees.compare_exchange_weak(head, block, std::memory_order_seq_cst,
                                                         std::memory_order_relaxed));
    // The holder may have looked for waiting frees already and be gone: then this thread gives
    // them back itself. Else the holder sees the block when it lets the lock go.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (manager.lock.tryEnter()) {
        returnWaitingFrees(manager);
        leaveManager(manager);
    }
}

void DvScalableAllocator::enterManager(Manager& manager) {
    manager.lock.enter();
    returnWaitingFrees(manager);
}

// Lets the lock go. A free that found it held after the last look is taken in by the next look
// after the release, here or by the next holder: a free that waits is never left behind.
void DvScalableAllocator::leaveManager(Manager& manager) {
    for (;;) {
        returnWaitingFrees(manager);
        manager.lock.leave();
        if (manager.waitingFrees.load(std::memory_order_seq_cst) == 0 || !manager.lock.tryEnter())
            return;
    }
}

// Under the manager's lock: the waiting frees go back in the order they were made (each thread's
// own frees in its order; those of different threads came at the same time).
void DvScalableAllocator::returnWaitingFrees(Manager& manager) {
    if (manager.waitingFrees.load(std::memory_order_relaxed) == 0)
        return;
    Headers headers{mRegionBase};
    u32 newestFirst = manager.waitingFrees.exchange(0, std::memory_order_acquire);
    u32 oldestFirst = 0;
    while (newestFirst != 0) {
        u32 next = headers.get(newestFirst, kCacheLink);
        headers.set(newestFirst, kCacheLink, oldestFirst);
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst != 0) {
        u32 next = headers.get(oldestFirst, kCacheLink);
        returnToManager(manager, oldestFirst);
        oldestFirst = next;
    }
}

void DvScalableAllocator::free(void* p) {
    size_t offset = static_cast<size_t>(static_cast<u8*>(p) - mRegionBase);
    if (offset < mPagedSpan) [[likely]] {
        // The page's record was written before its entry, and the caller had the block from its
        // owner. A granule that is no page holds sNoPage.
        freeInPage(*__atomic_load_n(&mPageTable[offset >> mPageShift], __ATOMIC_RELAXED), p);
        return;
    }
    freeWithHeader(p);
}

// Every free of an address in no page.
[[gnu::noinline]] void DvScalableAllocator::freeWithHeader(void* p) {
    if (!inRegion(p)) [[unlikely]] {
        freeOutsideRegion(p);
        return;
    }
    LiveHeader live;
    if (!readLiveHeader(p, live))
        return;
    ThreadCache* cache = knownThreadCache();
    if (cache != nullptr && tryCacheSmallBlock(*cache, live, p)) [[likely]]
        return;
    freeUncached(live, p, cache);
}

[[gnu::noinline]] void DvScalableAllocator::freeOutsideRegion(void* p) {
    if (p != nullptr)
        freeToOwner(nullptr, p);
}

// A live block of this heap that the calling thread's cache did not take at once.
[[gnu::noinline]] void DvScalableAllocator::freeUncached(LiveHeader live, void* p, ThreadCache* known) {
    ThreadCache* cache = known != nullptr ? known : threadCache();
    if (cache != nullptr && cacheBlock(*cache, live, p))
        return;
    if (chunkIsSound(live.ref))
        freeToManager(live.ref, p, cache);
}

u32 DvScalableAllocator::getSize(void* p) {
    if (p == nullptr)
        return 0;
    if (!ownsBlock(p)) {
        DvAllocator* owner = findBlockOwner(nullptr, p);
        return owner ? owner->getSize(p) : 0;
    }
    u32 slot;
    if (Page* page = pageOf(p, slot))
        return slot == kNoSlot
                   ? 0
                   : page->slotBytes - ((page->state(page->placeOf(slot)) & ~kSlotFreedRemotely) - 1u);
    const u8* data = static_cast<const u8*>(p);
    Headers headers{mRegionBase};
    return headers.get(headers.ref(data - loadWord(data - 4)), kRequested);
}

u32 DvScalableAllocator::managerOf(const void* p) const {
    u32 slot;
    if (Page* page = pageOf(p, slot))
        return slot != kNoSlot && page->isLive(page->placeOf(slot)) ? page->manager : 0;
    u32 block = liveHeaderOf(p);
    return block == 0 || !chunkIsSound(block) ? 0 : Headers{mRegionBase}.manager(block);
}

const char* DvScalableAllocator::managerName(u32 number) const {
    return number >= 1 && number <= kMaxManagers ? mManagers[number - 1].name : "";
}

DvScalableAllocator::ChunkStatistics DvScalableAllocator::rootStatistics() {
    ChunkStatistics statistics{0, 0, 0};
    if (mRegionBase == nullptr)
        return statistics;
    returnCallingThreadCache();
    releaseAllParkedChunks();
    Headers headers{mRegionBase};
    BriefLock lock(mRootLock);
    for (u32 at = mRoot.oneEnd; at != 0; at = headers.get(at, kTowardOtherEnd)) {
        u32 units = headers.units(at);
        ++statistics.chunkCount;
        statistics.totalUnits += units;
        if (units > statistics.largestUnits)
            statistics.largestUnits = units;
    }
    return statistics;
}

DvScalableAllocator::ManagerStatistics DvScalableAllocator::managerStatistics(u32 number) {
    ManagerStatistics statistics{0, 0, 0, 0};
    if (number < 1 || number > kMaxManagers)
        return statistics;
    returnCallingThreadCache();
    Manager& manager = mManagers[number - 1];
    ManagerHold hold(*this, manager);
    statistics.usedBlocks = manager.used.count;
    statistics.usedUnits = manager.used.units;
    statistics.freeBlocks = manager.free.count;
    statistics.freeUnits = manager.free.units;
    for (const List& lane : manager.smallFree) {
        statistics.freeBlocks += lane.count;
        statistics.freeUnits += lane.units;
    }
    return statistics;
}

// ---- Creation helper of the game's heap set-up ----

void* allocateWithClassAllocator(u32 size, u32 alignment) {
    return getClassAllocator(&DvScalableAllocator::sDTI)
        ->allocateObject(size, alignment, DvScalableAllocator::sDTI.id());
}
