/*
 * Owns the memory behind the GPU particles: an arena of two vertex and index buffer pairs used in
 * turn, two temporary blocks, and a linked registry of particle buffers. `setUp` builds the single
 * instance, `beginFrame` locks the current pair and rewinds the cursors, the allocation calls cut
 * off pieces in order, and `endFrame` gathers statistics, unlocks the pair and switches to the
 * other. Pieces are not freed one by one but lapse together at the next `beginFrame`. Some calls
 * take the system's lock while already holding it, so that lock must be re-entrant.
 */
#include "engine/effect/gpu/gpu_particle_system.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"

#include <new>

DV_DEFINE_CLASS(sGpuParticle)

sGpuParticle* sGpuParticle::spInstance = nullptr;

namespace gpuparticlesystem {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Shown to tools, never saved: they are measured every frame.
constexpr u32 kStatistic = PA::Bookkeeping | PA::Transient;

DvAllocator* systemAllocator() {
    return getClassAllocator(&sGpuParticle::sDTI);
}

u8* allocBlock(u32 bytes) {
    return static_cast<u8*>(systemAllocator()->allocate(bytes, 16));
}

// The pointer is taken by reference and cleared, so freeing the same block again does nothing.
void freeBlock(u8*& block) {
    if (block != nullptr)
        systemAllocator()->free(block);
    block = nullptr;
}

// One bump area of the arena: exactly full fits, a miss changes nothing.
u8* bump(u8*& cursor, u32& offset, u32& used, u32 size, u32 bytes) {
    // The sum is made in 64 bits so that a huge request can't wrap round and seem to fit. At
    // offset 960 of 1024 bytes, 64 more still fit and the byte after them is refused. A null
    // cursor, as outside a locked frame, is a miss too. Sizes aren't rounded up, so the alignment
    // of a piece depends on the sizes asked for before it.
    if (cursor == nullptr || u64{offset} + bytes > size)
        return nullptr;
    u8* out = cursor;
    cursor += bytes;
    offset += bytes;
    used += bytes;
    return out;
}

template <class Buffer> void unlockIf(Buffer* buffer, bool& locked) {
    // The flag makes sure that a buffer is unlocked only if it was locked, and only once.
    if (buffer != nullptr && locked)
        buffer->unlock();
    locked = false;
}

} // namespace gpuparticlesystem

using namespace gpuparticlesystem;

// ---- the arena ----

GpuParticleBufferSet::GpuParticleBufferSet(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes,
                                           u32 tempIndexBytes)
    : mVertexSize(vertexBytes), mIndexSize(indexBytes), mTempVertexSize(tempVertexBytes),
      mTempIndexSize(tempIndexBytes) {
    for (u32 i = 0; i < 2; ++i) {
        mpVertexBuffers[i] = new nDraw::VertexBuffer(vertexBytes, 1, nullptr);
        mpIndexBuffers[i] = new nDraw::IndexBuffer(indexBytes, 1, nullptr);
    }
    // The base stays put for rewinding and freeing, while the cursor moves with each allocation.
    mpTempVertices = mpTempVertexCursor = allocBlock(tempVertexBytes);
    mpTempIndices = mpTempIndexCursor = allocBlock(tempIndexBytes);
}

GpuParticleBufferSet::~GpuParticleBufferSet() {
    release();
}

// Because this is noexcept, a null result makes the whole new-expression null without running the
// constructor. The null checks in `rebuild` depend on that.
void* GpuParticleBufferSet::operator new(std::size_t size) noexcept {
    return systemAllocator()->allocate(static_cast<u32>(size), 16);
}

void GpuParticleBufferSet::operator delete(void* p) {
    if (p != nullptr)
        systemAllocator()->free(p);
}

void GpuParticleBufferSet::lockCurrent() {
    nDraw::VertexBuffer* vertices = mpVertexBuffers[mCurrentVertex];
    // Despite its name this is the moving cursor that `bump` advances. If there is no buffer, or
    // the lock yields null, it stays null and the frame's vertex allocations all miss.
    mpVertexBase = nullptr;
    if (vertices != nullptr) {
        mpVertexBase = vertices->lock(3);
        mVertexLocked[mCurrentVertex] = true;
    }
    mVertexOffset = 0;
    nDraw::IndexBuffer* indices = mpIndexBuffers[mCurrentIndex];
    mpIndexBase = nullptr;
    if (indices != nullptr) {
        mpIndexBase = indices->lock(3);
        mIndexLocked[mCurrentIndex] = true;
    }
    mIndexOffset = 0;
    mUsedVertexBytes = mUsedIndexBytes = mUsedTempVertexBytes = mUsedTempIndexBytes = 0;
    // The temporary memory is rewound as well, so pieces from the frame before may be overwritten
    // from here on.
    mpTempVertexCursor = mpTempVertices;
    mpTempIndexCursor = mpTempIndices;
}

void GpuParticleBufferSet::unlockAndFlip() {
    // The unlocking has to come before the flip, because the current indices say which buffer and
    // which flag are meant.
    unlockIf(mpVertexBuffers[mCurrentVertex], mVertexLocked[mCurrentVertex]);
    unlockIf(mpIndexBuffers[mCurrentIndex], mIndexLocked[mCurrentIndex]);
    // Nothing may be written through the old pair once it is handed to the render thread.
    mpVertexBase = nullptr;
    mpIndexBase = nullptr;
    // Switches between 0 and 1. Draws bind buffers by the same indices, so the frame's draws must
    // be appended before this.
    mCurrentVertex ^= 1u;
    mCurrentIndex ^= 1u;
}

void GpuParticleBufferSet::release() {
    for (u32 i = 0; i < 2; ++i) {
        // Both pairs are checked, each by its own flag, because a rebuild can destroy the arena
        // while the current pair is still locked. All pointers end up null, so a second call finds
        // nothing to do.
        unlockIf(mpVertexBuffers[i], mVertexLocked[i]);
        unlockIf(mpIndexBuffers[i], mIndexLocked[i]);
        if (mpVertexBuffers[i] != nullptr)
            mpVertexBuffers[i]->release();
        if (mpIndexBuffers[i] != nullptr)
            mpIndexBuffers[i]->release();
        mpVertexBuffers[i] = nullptr;
        mpIndexBuffers[i] = nullptr;
    }
    mpVertexBase = mpIndexBase = nullptr;
    freeBlock(mpTempVertices);
    freeBlock(mpTempIndices);
    mpTempVertexCursor = mpTempIndexCursor = nullptr;
}

// ---- the system ----

sGpuParticle::sGpuParticle() = default;

sGpuParticle::~sGpuParticle() {
    // `unregister` moves `mpHead` on to the next buffer, which is what ends the loop. The arena is
    // deleted afterwards, so it still exists while the particle buffers are destroyed.
    while (mpHead != nullptr) {
        cSystemLock guard(*this);
        GpuParticleBuffer* head = mpHead;
        unregister(head);
        delete head;
    }
    delete mpBufferSet;
    mpBufferSet = nullptr;
    // `tearDown` has already cleared the pointer; this covers a system destroyed in another way.
    if (spInstance == this)
        spInstance = nullptr;
}

// The entries with attribute 0 are settings that the draw code reads; the statistics are
// overwritten by the registry, `rebuild` and `endFrame`. Each group opened here is closed before
// the next begins.
void sGpuParticle::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    appendToolGroup(list, this, "Context Info");
    list->append(DvProperty(this, "mContextCount", PT::U32, kStatistic, &mContextCount));
    list->append(DvProperty(this, "mContextDrawNum", PT::U32, kStatistic, &mContextDrawNum));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Vertex buffer");
    list->append(DvProperty(this, "mVBSize", PT::U32, kStatistic, &mVBSize));
    list->append(DvProperty(this, "mTotalVBSize", PT::U32, kStatistic, &mTotalVBSize));
    list->append(DvProperty(this, "mUsedVBSize", PT::U32, kStatistic, &mUsedVBSize));
    list->append(DvProperty(this, "mTempVBSize", PT::U32, kStatistic, &mTempVBSize));
    list->append(DvProperty(this, "mUsedTempVBSize", PT::U32, kStatistic, &mUsedTempVBSize));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Index buffer");
    list->append(DvProperty(this, "mIBSize", PT::U32, kStatistic, &mIBSize));
    list->append(DvProperty(this, "mTotalIBSize", PT::U32, kStatistic, &mTotalIBSize));
    list->append(DvProperty(this, "mUsedIBSize", PT::U32, kStatistic, &mUsedIBSize));
    list->append(DvProperty(this, "mTempIBSize", PT::U32, kStatistic, &mTempIBSize));
    list->append(DvProperty(this, "mUsedTempIBSize", PT::U32, kStatistic, &mUsedTempIBSize));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Reduction Buffer");
    list->append(DvProperty(this, "mReductionDist", PT::U32, 0, &mReductionDist));
    list->append(DvProperty(this, "mAutoReduction", PT::Bool, 0, &mAutoReduction));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Depth Blend");
    list->append(DvProperty(this, "mNearStart", PT::F32, 0, &mNearStart));
    list->append(DvProperty(this, "mNearEnd", PT::F32, 0, &mNearEnd));
    list->append(DvProperty(this, "mFarStart", PT::F32, 0, &mFarStart));
    list->append(DvProperty(this, "mFarEnd", PT::F32, 0, &mFarEnd));
    appendToolGroupEnd(list, this);
    list->append(DvProperty(this, "mAlphaClip", PT::F32, 0, &mAlphaClip));
    list->append(DvProperty(this, "mDrawParticle", PT::Bool, 0, &mDrawParticle));
}

sGpuParticle* sGpuParticle::setUp(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes, u32 tempIndexBytes) {
    // A single zero size refuses the call and leaves an existing system as it was.
    if (vertexBytes == 0 || indexBytes == 0 || tempVertexBytes == 0 || tempIndexBytes == 0)
        return nullptr;
    if (spInstance == nullptr)
        spInstance = new sGpuParticle();
    sGpuParticle* system = spInstance;
    if (system == nullptr)
        return nullptr;
    cSystemLock guard(*system);
    system->requestSizes(vertexBytes, indexBytes, tempVertexBytes, tempIndexBytes);
    // A repeated call replaces the arena at once, whereas `requestSizes` alone waits for the next
    // `endFrame`. Pointers into the old arena are dead after this line.
    system->rebuild();
    system->mDrawParticle = true;
    return system;
}

void sGpuParticle::tearDown() {
    sGpuParticle* system = spInstance;
    // Cleared before the delete, so `create` and `releaseBuffer` find no system while the
    // destructor runs.
    spInstance = nullptr;
    delete system;
}

void sGpuParticle::requestSizes(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes, u32 tempIndexBytes) {
    mRequested[0] = vertexBytes;
    mRequested[1] = indexBytes;
    mRequested[2] = tempVertexBytes;
    mRequested[3] = tempIndexBytes;
}

bool sGpuParticle::rebuildPending() const {
    // One zero is enough to mean that nothing is pending; `rebuild` ends the pending state by
    // clearing the first two.
    return mRequested[0] != 0 && mRequested[1] != 0 && mRequested[2] != 0 && mRequested[3] != 0;
}

void sGpuParticle::rebuild() {
    // The old arena goes first, so the two never take up memory at the same time. This also
    // unlocks a pair that is still locked.
    delete mpBufferSet;
    mpBufferSet = new GpuParticleBufferSet(mRequested[0], mRequested[1], mRequested[2], mRequested[3]);
    const GpuParticleBufferSet* set = mpBufferSet;
    mVBSize = set != nullptr ? set->mVertexSize : 0;
    mIBSize = set != nullptr ? set->mIndexSize : 0;
    mTempVBSize = set != nullptr ? set->mTempVertexSize : 0;
    mTempIBSize = set != nullptr ? set->mTempIndexSize : 0;
    // Doubled because the arena holds two buffers of each sort; the temporary blocks exist once.
    mTotalVBSize = 2 * mVBSize;
    mTotalIBSize = 2 * mIBSize;
    // The temporary sizes stay: a further rebuild needs only the frame sizes asked anew.
    mRequested[0] = mRequested[1] = 0;
}

// ---- registry ----

void* GpuParticleBuffer::operator new(std::size_t size) noexcept {
    // As with the arena, noexcept lets a failed allocation come back as null, which `create` tests
    // for.
    return systemAllocator()->allocate(static_cast<u32>(size), 16);
}

void GpuParticleBuffer::operator delete(void* p) {
    if (p != nullptr)
        systemAllocator()->free(p);
}

template <class Buffer> GpuParticleBuffer* sGpuParticle::create(u32 count) {
    sGpuParticle* system = spInstance;
    if (system == nullptr)
        return nullptr;
    cSystemLock guard(*system);
    GpuParticleBuffer* buffer = new Buffer(count);
    if (buffer == nullptr)
        return nullptr;
    // A 12-bit identity for the sort key, the same on every run; 0 is never given.
    system->mNextSerial = (system->mNextSerial & 0xFFFu) + 1;
    // After 4095 comes 4096, which needs a 13th bit, so the numbering starts again at 1. Serials
    // therefore repeat after 4095 creations and can't be used as unique handles.
    if (system->mNextSerial > 0xFFFu)
        system->mNextSerial = 1;
    buffer->mSerial = system->mNextSerial;
    // Added at the tail, so `endFrame` visits the buffers in the order they were created.
    buffer->mpRegistryPrev = system->mpTail;
    buffer->mpRegistryNext = nullptr;
    if (system->mpTail != nullptr)
        system->mpTail->mpRegistryNext = buffer;
    else
        system->mpHead = buffer;
    system->mpTail = buffer;
    ++system->mContextCount;
    return buffer;
}

GpuParticleBuffer* sGpuParticle::createBuffer(u32 count) {
    return create<GpuParticleQuadBuffer>(count);
}

GpuParticleBuffer* sGpuParticle::createPointBuffer(u32 count) {
    return create<GpuParticlePointBuffer>(count);
}

GpuParticleBuffer* sGpuParticle::createLineBuffer(u32 count) {
    return create<GpuParticleLineBuffer>(count);
}

GpuParticleBuffer* sGpuParticle::createPolylineBuffer(u32 count) {
    return create<GpuParticlePolylineBuffer>(count);
}

GpuParticleBuffer* sGpuParticle::createNodeBuffer(u32 count) {
    return create<GpuParticleNodeBuffer>(count);
}

void sGpuParticle::unregister(GpuParticleBuffer* buffer) {
    // Only the ends of the list and the count change here. The links of the neighbours are left to
    // the buffer's destructor, so the caller has to hold the lock and delete the buffer before
    // letting go.
    if (mpTail == buffer)
        mpTail = buffer->mpRegistryPrev;
    if (mpHead == buffer)
        mpHead = buffer->mpRegistryNext;
    --mContextCount;
}

void sGpuParticle::releaseBuffer(GpuParticleBuffer* buffer) {
    sGpuParticle* system = spInstance;
    if (buffer == nullptr || system == nullptr)
        return;
    cSystemLock guard(*system);
    // Keeps the count from wrapping below zero. Membership isn't checked, so the buffer has to
    // come from one of the create calls.
    if (system->mContextCount == 0)
        return;
    system->unregister(buffer);
    // The destructor unlinks the neighbours.
    delete buffer;
}

// ---- arena ----

u8* sGpuParticle::allocVertices(u32 bytes, u32* offset) {
    cSystemLock guard(*this);
    GpuParticleBufferSet* set = mpBufferSet;
    // Read before `bump` moves the offset on, as this is where the new piece begins.
    const u32 at = set != nullptr ? set->mVertexOffset : 0;
    u8* out = set != nullptr ? bump(set->mpVertexBase, set->mVertexOffset, set->mUsedVertexBytes,
                                    set->mVertexSize, bytes)
                             : nullptr;
    // A miss reports 0, which is also the offset of the frame's first piece, so success has to be
    // judged by the pointer.
    if (offset != nullptr)
        *offset = out != nullptr ? at : 0;
    return out;
}

u8* sGpuParticle::allocIndices(u32 bytes, u32* offset) {
    cSystemLock guard(*this);
    GpuParticleBufferSet* set = mpBufferSet;
    // This is a byte offset that the indexed draws halve into an index number, so the sizes asked
    // for have to be even.
    const u32 at = set != nullptr ? set->mIndexOffset : 0;
    u8* out = set != nullptr
                  ? bump(set->mpIndexBase, set->mIndexOffset, set->mUsedIndexBytes, set->mIndexSize, bytes)
                  : nullptr;
    if (offset != nullptr)
        *offset = out != nullptr ? at : 0;
    return out;
}

u8* sGpuParticle::allocTempVertices(u32 bytes) {
    cSystemLock guard(*this);
    GpuParticleBufferSet* set = mpBufferSet;
    if (set == nullptr)
        return nullptr;
    // No running offset is stored for temporary memory; it is worked out from the cursor. `bump`
    // advances this local copy, which is then dropped.
    u32 offset = static_cast<u32>(set->mpTempVertexCursor - set->mpTempVertices);
    return bump(set->mpTempVertexCursor, offset, set->mUsedTempVertexBytes, set->mTempVertexSize, bytes);
}

u8* sGpuParticle::allocTempIndices(u32 bytes) {
    cSystemLock guard(*this);
    GpuParticleBufferSet* set = mpBufferSet;
    if (set == nullptr)
        return nullptr;
    u32 offset = static_cast<u32>(set->mpTempIndexCursor - set->mpTempIndices);
    return bump(set->mpTempIndexCursor, offset, set->mUsedTempIndexBytes, set->mTempIndexSize, bytes);
}

s32 sGpuParticle::allocVerticesAndIndices(u8** vertices, u32 vertexBytes, u32* vertexOffset, u8** indices,
                                          u32 indexBytes, u32* indexOffset) {
    cSystemLock guard(*this);
    u8* v = allocVertices(vertexBytes, vertexOffset);
    if (vertices != nullptr)
        *vertices = v;
    // The result is 0 for success and 1 for failure. If the vertices miss, the index outputs are
    // left unwritten. If only the indices miss, the vertex piece stays taken until the next
    // `beginFrame`, as the arena can't give it back.
    if (v == nullptr)
        return 1;
    u8* i = allocIndices(indexBytes, indexOffset);
    if (indices != nullptr)
        *indices = i;
    return i != nullptr ? 0 : 1;
}

s32 sGpuParticle::allocTempVerticesAndIndices(u8** vertices, u32 vertexBytes, u8** indices, u32 indexBytes) {
    // Follows the same order and results as the pair above, but reports no offsets, since
    // temporary pieces are reached only by pointer.
    cSystemLock guard(*this);
    u8* v = allocTempVertices(vertexBytes);
    if (vertices != nullptr)
        *vertices = v;
    if (v == nullptr)
        return 1;
    u8* i = allocTempIndices(indexBytes);
    if (indices != nullptr)
        *indices = i;
    return i != nullptr ? 0 : 1;
}

// ---- frame cycle ----

void sGpuParticle::beginFrame() {
    if (mpBufferSet == nullptr)
        return;
    cSystemLock guard(*this);
    // Frame-buffer pieces can be had from here until `endFrame`, which clears both cursors; the
    // temporary blocks need no lock.
    mpBufferSet->lockCurrent();
}

void sGpuParticle::endFrame() {
    if (mpBufferSet == nullptr)
        return;
    cSystemLock guard(*this);
    // A requested resize waits until here, when the frame's pieces are finished with. The new
    // arena needs no flip, and the used-byte statistics keep their earlier values for this frame.
    if (rebuildPending()) {
        rebuild();
    } else {
        // The next `lockCurrent` sets these counters to zero, so they are saved before then.
        mUsedVBSize = mpBufferSet->mUsedVertexBytes;
        mUsedIBSize = mpBufferSet->mUsedIndexBytes;
        mUsedTempVBSize = mpBufferSet->mUsedTempVertexBytes;
        mUsedTempIBSize = mpBufferSet->mUsedTempIndexBytes;
        mpBufferSet->unlockAndFlip();
    }
    mContextDrawNum = 0;
    for (GpuParticleBuffer* buffer = mpHead; buffer != nullptr; buffer = buffer->mpRegistryNext) {
        // The drawn counts are added up over all contexts of a buffer before its `resetFrame` is
        // called.
        for (u32 i = 0; i < kGpuParticleContexts; ++i)
            mContextDrawNum += buffer->contextAt(i).mDrawn;
        buffer->resetFrame();
    }
}
