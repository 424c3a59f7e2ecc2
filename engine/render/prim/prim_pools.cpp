/*
 * Three managers each take their memory once, at construction, and hand out parts of it to
 * primitive lists. The buffer and texture entry managers grant slices under a lock and take
 * nothing back singly: their reset rewinds the whole pool. The tag manager instead splits its
 * records evenly among the lists it is given. cPrimBuffer and cPrimTexHandle each hold one current
 * slice and ask their manager for another when it runs out. Rewinding a manager makes the memory
 * behind those slices grantable again, so their holders have to be reset as well before they
 * write.
 */
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(cPrimObj)
DV_DEFINE_CLASS(cPrimBufferManager)
DV_DEFINE_CLASS(cPrimTexHandleManager)
DV_DEFINE_CLASS(cPrimTagManager)
DV_DEFINE_CLASS(cPrimBuffer)
DV_DEFINE_CLASS(cPrimTexHandle)

namespace {

// Pool memory comes from the allocator of the pool's class, 16-byte aligned.
void* allocatePrimPool(const DvDTI* dti, u64 bytes) {
    // Callers form the size in 64 bits, so a product too large for the allocator's 32-bit size is
    // refused here and not cut to a small block.
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return nullptr;
    DvAllocator* allocator = getClassAllocator(dti);
    return allocator ? allocator->allocateObject(static_cast<u32>(bytes), 16, dti->id()) : nullptr;
}

void freePrimPool(const DvDTI* dti, void* p) {
    freeToOwner(getClassAllocator(dti), p);
}

void appendTransientU32(DvObject* owner, DvPropertyList* list, const char* name, u32* field) {
    list->append(DvProperty(owner, name, PropertyType::U32, PropertyAttribute::Transient, field));
}

} // namespace

bool operator==(const PrimTexEntry& a, const PrimTexEntry& b) {
    return a.mFlags == b.mFlags && std::equal(a.mpObjects, a.mpObjects + 4, b.mpObjects);
}

// ---- cPrimBufferManager ----

cPrimBufferManager::cPrimBufferManager(u32 bytes) {
    mpBase = static_cast<u8*>(allocatePrimPool(&sDTI, bytes));
    mpWrite = mpBase;
    mTotalSize = mpBase ? bytes : 0;
}

cPrimBufferManager::~cPrimBufferManager() {
    freePrimPool(&sDTI, mpBase);
}

void cPrimBufferManager::registerProperties(DvPropertyList* list) {
    appendTransientU32(this, list, "mTotalSize", &mTotalSize);
}

u32 cPrimBufferManager::grant(u8** out, u32 size) {
    *out = nullptr;
    port::ScopedLock guard(mLock);
    if (!mpBase)
        return 0;
    // The used size stays at or below the total, so the difference can't wrap. A request may be
    // met in part: with 100 bytes left, asking for 256 grants 100, and the caller has to check the
    // result.
    const u32 granted = std::min(size, mTotalSize - mUsedSize);
    if (granted == 0)
        return 0;
    *out = mpWrite;
    mpWrite += granted;
    mUsedSize += granted;
    return granted;
}

void cPrimBufferManager::reset() {
    port::ScopedLock guard(mLock);
    mUsedSize = 0;
    mpWrite = mpBase;
}

// ---- cPrimTexHandleManager ----

cPrimTexHandleManager::cPrimTexHandleManager(u32 count) {
    mpEntries = static_cast<PrimTexEntry*>(allocatePrimPool(&sDTI, u64{count} * sizeof(PrimTexEntry)));
    if (!mpEntries)
        return;
    for (u32 i = 0; i < count; ++i)
        new (&mpEntries[i]) PrimTexEntry();
    mTextureMax = count;
    // Entry 0 is never granted, which leaves handle 0 free to mean "none" in cPrimTexHandle::find
    // and add.
    mUsedCount = 1;
}

cPrimTexHandleManager::~cPrimTexHandleManager() {
    freePrimPool(&sDTI, mpEntries);
}

void cPrimTexHandleManager::registerProperties(DvPropertyList* list) {
    appendTransientU32(this, list, "mTextureMax", &mTextureMax);
}

u32 cPrimTexHandleManager::grant(PrimTexEntry** outEntries, u32* outFirstIndex, u32 count) {
    port::ScopedLock guard(mLock);
    if (mUsedCount >= mTextureMax) {
        *outEntries = nullptr;
        *outFirstIndex = 0;
        return 0;
    }
    *outEntries = mpEntries + mUsedCount;
    *outFirstIndex = mUsedCount;
    const u32 granted = std::min(count, mTextureMax - mUsedCount);
    mUsedCount += granted;
    return granted;
}

void cPrimTexHandleManager::reset() {
    port::ScopedLock guard(mLock);
    mUsedCount = mTextureMax ? 1 : 0;
}

// ---- cPrimTagManager ----

cPrimTagManager::cPrimTagManager(u32 totalBytes) : mTotalSize(totalBytes) {
    const u32 count = totalBytes / kPrimTagStorageBytes;
    mpRecords = static_cast<PrimRecord*>(allocatePrimPool(&sDTI, u64{count} * sizeof(PrimRecord)));
    mpPairs = static_cast<PrimSortPair*>(allocatePrimPool(&sDTI, u64{count} * sizeof(PrimSortPair)));
    // Records and pairs are used side by side by index, so one array without the other is useless:
    // both are given up and the record count stays 0.
    if (mpRecords && mpPairs) {
        mRecordCount = count;
        return;
    }
    freePrimPool(&sDTI, mpRecords);
    freePrimPool(&sDTI, mpPairs);
    mpRecords = nullptr;
    mpPairs = nullptr;
}

cPrimTagManager::~cPrimTagManager() {
    freePrimPool(&sDTI, mpRecords);
    freePrimPool(&sDTI, mpPairs);
}

void cPrimTagManager::distribute(cPrim* const* lists, u32 count) {
    if (count == 0)
        return;
    // The division rounds down: 100 records over 3 lists give 33 each and leave one unused. Shares
    // are placed by list index, so a null list leaves its share idle.
    const u32 share = mRecordCount / count;
    for (u32 i = 0; i < count; ++i) {
        cPrimTagList* tags = lists[i] ? lists[i]->tagList() : nullptr;
        if (!tags)
            continue;
        if (share == 0)
            tags->assign(nullptr, nullptr, 0);
        else
            tags->assign(mpRecords + u64{share} * i, mpPairs + u64{share} * i, share);
    }
}

// ---- cPrimBuffer ----

u32 cPrimBuffer::reserve(u32 size) {
    u8* base = nullptr;
    const u32 granted = mpManager ? mpManager->grant(&base, size) : 0;
    mGrantedSize = granted;
    mpBase = base;
    mpWrite = base;
    mCommittedSize = 0;
    return granted;
}

u8* cPrimBuffer::beginWrite(u32 size) {
    mPendingSize = 0;
    // The sum is taken in 64 bits so that a huge size can't wrap past the check. With 1000 bytes
    // granted and 900 committed, a write of 200 moves on to a new slice.
    if (u64{mCommittedSize} + size > mGrantedSize) {
        // The rest of the old slice is abandoned.
        reserve(kPrimBufferChunk);
        if (mGrantedSize < size)
            return nullptr;
    }
    mPendingSize = size;
    return mpWrite;
}

void cPrimBuffer::endWrite() {
    // Only here does the write position advance, so a second beginWrite without this call returns
    // the same address if the slice still has room. Clearing the pending size makes a repeated
    // call harmless.
    mpWrite += mPendingSize;
    mCommittedSize += mPendingSize;
    mPendingSize = 0;
}

void cPrimBuffer::reset() {
    mPendingSize = 0;
    mGrantedSize = 0;
    mCommittedSize = 0;
    mpBase = nullptr;
    mpWrite = nullptr;
}

// ---- cPrimTexHandle ----

u32 cPrimTexHandle::reserve() {
    PrimTexEntry* entries = nullptr;
    u32 first = 0;
    const u32 granted = mpManager ? mpManager->grant(&entries, &first, kPrimTexHandleRun) : 0;
    mpEntries = entries;
    mBaseHandle = first;
    mCapacity = granted;
    mUsedCount = 0;
    return granted;
}

// Searches the current run only. An entry stored in an earlier run is not found and gets a second
// handle when added again.
u32 cPrimTexHandle::find(const PrimTexEntry& entry) const {
    for (u32 i = 0; i < mUsedCount; ++i) {
        if (mpEntries[i] == entry)
            return mBaseHandle + i;
    }
    return 0;
}

u32 cPrimTexHandle::add(const PrimTexEntry& entry) {
    // A new run replaces the old one here, but handles already given out stay valid numbers, since
    // they index the manager's whole pool.
    if (mUsedCount >= mCapacity && reserve() == 0)
        return 0;
    mpEntries[mUsedCount] = entry;
    return mBaseHandle + mUsedCount++;
}

void cPrimTexHandle::reset() {
    mpEntries = nullptr;
    mUsedCount = 0;
    mCapacity = 0;
    mBaseHandle = 0;
}
