/*
 * Runs the life of one generator and the fixed pool its particles live in. init reads the
 * element's blocks and settles the capacity, setRecordLayout turns that into offsets and a total
 * byte count, and setBuffer threads the records of the buffer it is given onto the free list. From
 * then on allocParticle and freeParticle move records between the free and the active list, and
 * the methods that shift particles walk the active one. Layout and vertex work read the type codes
 * that init packs into mKindBits, so init has to come before both.
 */
#include "engine/effect/generator/particle_generator.h"

#include "engine/app/unit/unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

DV_DEFINE_ABSTRACT_CLASS(cParticleGenerator)

namespace {

// The block fields the pool and the lifecycle read.
namespace PoolCommon {
inline constexpr u32 kCapacity = 12; // u16
inline constexpr u32 kDrawWord = 48; // bits 0-3 draw bits 12-15, 4-7 the LOD table
inline constexpr u32 kScaleBase = 64;
inline constexpr u32 kScaleRange = 68;
inline constexpr u32 kCountBase = 72; // u16 base, u16 range at +74
inline constexpr u32 kCountRange = 74;
inline constexpr u32 kPeriodRange = 82;
inline constexpr u32 kPauseRange = 86;
inline constexpr u32 kPeriodChange = 88;
inline constexpr u32 kPauseChange = 92;
inline constexpr u32 kShapeKind = 120;
inline constexpr u32 kShapeDirMode = 121;
inline constexpr u32 kTagFlags = 122; // bit 0 tag by emission frame
inline constexpr u32 kSpawnFrameMode = 123;
inline constexpr u32 k3DScale = 136; // x, y, z base / range pairs
inline constexpr u32 kSpreadCount = 160;
inline constexpr u32 kSpawnFlagValue = 176;
inline constexpr u32 kCountTrack = 180;
inline constexpr u32 kVolumeTrack = 182;
// Bits of the flags at +8.
inline constexpr u32 kFlagFinish = 1u << 0;
inline constexpr u32 kFlagWaitAndEmit = 1u << 1;
inline constexpr u32 kFlagIgnoreQuality = 1u << 2;
} // namespace PoolCommon

namespace PoolParticle {
inline constexpr u32 kFlagHalf = 2; // u16
inline constexpr u32 kTexIndexBase = 22;
inline constexpr u32 kTexIndexCount = 23;
inline constexpr u32 kFirstScalar = 32; // base, range at +36
inline constexpr u32 kFirstScalarRange = 36;
inline constexpr u32 kHalfDirectional = 1u << 0;
inline constexpr u32 kHalfExtraPointsA = 1u << 2;
inline constexpr u32 kHalfAttachedDirection = 1u << 6;
inline constexpr u32 kHalfExtraPointsB = 1u << 7;
// Of the mode word (+24).
inline constexpr u32 kModeOwnsUnits = 1u << 16;
inline constexpr u32 kModeSpawnFlag4 = 1u << 18;
// Of the particle flags (+4).
inline constexpr u32 kFlagAxisScale = 1u << 18;
inline constexpr u32 kFlagWorldFrame = 1u << 20;
inline constexpr u32 kFlagWorldFrameB = 1u << 21;
} // namespace PoolParticle

namespace PoolThird {
inline constexpr u32 kHoldWord = 12; // bit 0
}

namespace PoolDraw {
inline constexpr u32 kFlags = 0;
inline constexpr u32 kVertexWord = 4; // bits 8-11 axis code, 12-15 Euler order
inline constexpr u32 kExtraRandoms = 80;
inline constexpr u32 kType5SubBlock = 112;
inline constexpr u32 kStripFlags = 120; // type 3; type 4: the low byte is the node count
inline constexpr u32 kStripPart = 122;
inline constexpr u32 kFlagFrameBit9 = 1u << 4;
inline constexpr u32 kFlagAltRoutine = 1u << 24;
inline constexpr u32 kStripReservePoints = 1u << 14;
} // namespace PoolDraw

// Fields of mKindBits owned by the generator.
inline constexpr u32 kPoolKindMask = 0xFFu;
inline constexpr u32 kPoolLifeShift = 12;
inline constexpr u32 kPoolVertexTypeShift = 16;
inline constexpr u32 kPoolRoutineShift = 20;

// Bits of mGenFlags.
inline constexpr u32 kPoolGenDirectionCurrent = 1u << 8;
inline constexpr u32 kPoolGenDirectionPrevious = 1u << 9;
inline constexpr u32 kPoolGenOwnsUnits = 1u << 10;
inline constexpr u32 kPoolGenFlag11 = 1u << 11;
inline constexpr u32 kPoolGenWorldFrame = 1u << 12;
inline constexpr u32 kPoolGenAxisScale = 1u << 13;
inline constexpr u32 kPoolGenStartClearMask = kPoolGenDirectionCurrent | 0xFC00u; // 8 and 10-15
inline constexpr u32 kPoolGenExtraEmitters = 1u << 14;

// Bits of mState beyond ParticleState's.
inline constexpr u32 kPoolStateCountTrack = 1u << 9;
inline constexpr u32 kPoolStateVolumeTrack = 1u << 10;
inline constexpr u32 kPoolStateBeginFrame = 1u << 16;
inline constexpr u32 kPoolStateTransform = 1u << 17;

inline constexpr u32 kPoolMirroredInitFlags = 0x4000;
inline constexpr u32 kPoolFrameFlagBit9 = 0x0200;
inline constexpr u32 kPoolPacketLightValue = 0x80;
inline constexpr u32 kPoolPacketThirdTexture = 0x10000;
inline constexpr u32 kPoolExtraPointBytes = 48;
inline constexpr u32 kPoolDirectionBytes = 48;
inline constexpr u32 kPoolExtraHeader = 32; // the vertex extra block's two vec4 before its own part
inline constexpr u32 kPoolNodeBytes = 3 * sizeof(Vector4); // a rope point's velocity and two halves
inline constexpr u32 kPoolNodeBase = sizeof(NodeChain);
inline constexpr u32 kPoolStripPointBytes = 16;
inline constexpr u32 kPoolVertexPointAt = 96; // the vertex block's moving point
inline constexpr u32 kPoolNodePointAt = kPoolExtraHeader + offsetof(NodeChain, mRoot); // type 4's rope root
inline constexpr u32 kPoolNoLod = 6;
inline constexpr u32 kPoolAreaAlignment = 16;
inline constexpr u32 kPoolWhite = 0x00FFFFFFu; // RGBA8 255, 255, 255, 0
inline constexpr u32 kPoolChainPointBytes = 2 * sizeof(Vector4);
inline constexpr u32 kPoolChainShiftPointAt = offsetof(NodeChain, mRoot); // motion kind 3's rope root

// Rounds up to a multiple of 16: 33 becomes 48 and 32 stays 32. Takes 64 bits, so a 32-bit size
// near its limit does not wrap to a small one.
constexpr u64 poolAlignUp(u64 value) {
    return (value + 15u) & ~u64{15u};
}

u32 poolLifeRecordSize(u32 lifeMode) {
    if (lifeMode >= 1 && lifeMode <= 6)
        return 16;
    if (lifeMode == 7 || lifeMode == 8)
        return 48;
    return 4;
}

f32 poolDrawFloat(u32& counter, f32 base, f32 range) {
    return EffectRandomTable::nextFloat(counter) * range + base;
}

void poolAddOffset(Vector4& v, const Vector3& offset) {
    v.x += offset.x;
    v.y += offset.y;
    v.z += offset.z;
}

void poolAddOffset(u8* at, const Vector3& offset) {
    f32 v[3];
    std::memcpy(v, at, sizeof(v));
    v[0] += offset.x;
    v[1] += offset.y;
    v[2] += offset.z;
    std::memcpy(at, v, sizeof(v));
}

static_assert(sizeof(ParticleDirection) == kPoolDirectionBytes);

} // namespace

cParticleGenerator::cParticleGenerator() {
    mFrameCounter = 0;
}

cParticleGenerator::~cParticleGenerator() {
    if (mpActiveHead != nullptr && (mGenFlags & kPoolGenOwnsUnits) != 0)
        freeAllParticles();
    if (mpAttachArea != nullptr)
        getClassAllocator(&sDTI)->free(mpAttachArea);
    mpAttachArea = nullptr;
    mAttachSize = 0;
    // This pointer and mpVertexExtra lead into the attached area, so they are dropped with it and
    // not freed separately.
    mpDirection = nullptr;
    mpVertexExtra = nullptr;
    mpLightColor = nullptr;
    mpStripBuffers = nullptr;
}

bool cParticleGenerator::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleManager::init(owner, elementIndex, chainPosition))
        return false;
    const rEffectList* list = owner->mpEffectList;
    EffectListElement element{};
    list->getElement(elementIndex, &element);
    // A word below 256 has no offset: the element has no such block.
    mParticleBlock = effectListBlock(list, element.blockOffset(EffectListElement::kParticle));
    mThirdBlock = effectListBlock(list, element.blockOffset(EffectListElement::kThird));
    mDrawBlock = effectListBlock(list, element.blockOffset(EffectListElement::kDraw));

    const u32 kind = element.tag(EffectListElement::kParticle);
    const u32 lifeMode = element.tag(EffectListElement::kThird) >> 4;
    const u32 vertexType = element.tag(EffectListElement::kDraw) & 0xFu;
    // Packs the kind in bits 0-7, the life mode in 12-15, the vertex type in 16-19 and the routine
    // in 20-23. The routine starts equal to the vertex type; kind 2, life mode 5 and type 3 give
    // 0x335002.
    mKindBits &= ~(kPoolKindMask | (0xFu << kPoolLifeShift) | (0xFFu << kPoolVertexTypeShift));
    mKindBits |= kind | (lifeMode << kPoolLifeShift) | (vertexType << kPoolRoutineShift) |
                 (vertexType << kPoolVertexTypeShift);

    u32 capacity = mCommonBlock.u16At(PoolCommon::kCapacity);
    // Lower quality shrinks the pool unless the element opts out: a capacity of 64 becomes 20 at
    // level 0 (5/16) and 36 at level 1 (9/16), rounded down. Elements whose count base plus range
    // is at most 3 for level 0, or at most 1 for level 1, keep their full capacity.
    if ((mCommonBlock.u32At(CommonBlock::kFlags) & PoolCommon::kFlagIgnoreQuality) == 0) {
        const u32 level = mSeedWord >> ParticleSeedWord::kVolumeShift;
        const u32 count =
            mCommonBlock.u16At(PoolCommon::kCountBase) + mCommonBlock.u16At(PoolCommon::kCountRange);
        if (level == 0 && count > 3)
            capacity = capacity * 5 >> 4;
        else if (level == 1 && count > 1)
            capacity = capacity * 9 >> 4;
    }
    mCapacity = static_cast<u16>(capacity);
    return true;
}

// Lays the buffer out as records, vertex blocks, life records and then optional extra points. With
// 10 particles, a 200-byte record and 40 extra bytes the stride is 208 + 48 = 256, so the vertex
// blocks start at 2560. If those take 112 bytes and life records 16, the life records run from
// 3680 to 3840, and extra points bring the total to 4320. Depends on mCapacity and mKindBits from
// init.
bool cParticleGenerator::setRecordLayout(u32 recordSize, u32 extraSize) {
    // Sizes are kept in 16 bits: a record or stride past that would make records overlap.
    constexpr u64 kMaxField = std::numeric_limits<u16>::max();
    const u64 record = poolAlignUp(recordSize);
    const u64 stride = record + poolAlignUp(extraSize);
    if (record == 0 || record > kMaxField || stride > kMaxField) {
        if (mpOwner != nullptr)
            mpOwner->mEffectFlags |= uBaseEffect::kErrorCreation;
        return false;
    }
    const u32 vertexType = (mKindBits >> kPoolVertexTypeShift) & 0xFu;
    const u32 lifeMode = (mKindBits >> kPoolLifeShift) & 0xFu;
    const u32 kind = mKindBits & kPoolKindMask;
    const u32 half = mParticleBlock.u16At(PoolParticle::kFlagHalf);
    // Three kinds have no extra points whatever their bits say; the others need both bits, one
    // alone is not enough.
    const bool extraPoints = kind != static_cast<u32>(ParticleGeneratorKind::LensFlare) &&
                             kind != static_cast<u32>(ParticleGeneratorKind::Light) &&
                             kind != static_cast<u32>(ParticleGeneratorKind::Hit) &&
                             (half & PoolParticle::kHalfExtraPointsA) != 0 &&
                             (half & PoolParticle::kHalfExtraPointsB) != 0;
    const u64 n = mCapacity;
    const u64 vertexBlock = vertexBlockSizeForType(vertexType);
    const u64 lifeRecord = poolLifeRecordSize(lifeMode);
    const u64 vertexOffset = n * stride;
    const u64 lifeOffset = vertexOffset + n * vertexBlock;
    const u64 end = lifeOffset + poolAlignUp(n * lifeRecord);
    const u64 total = extraPoints ? end + n * kPoolExtraPointBytes : end;
    if (total > std::numeric_limits<u32>::max()) {
        if (mpOwner != nullptr)
            mpOwner->mEffectFlags |= uBaseEffect::kErrorCreation;
        return false;
    }
    mRecordSize = static_cast<u16>(record);
    mStride = static_cast<u16>(stride);
    mVertexBlockSize = static_cast<u16>(vertexBlock);
    mLifeRecordSize = static_cast<u16>(lifeRecord);
    // A size of 0 is what marks missing extra points, since transformPoints leaves early on it;
    // the offset of 0 alone would point at the records.
    mExtraPointSize = extraPoints ? kPoolExtraPointBytes : 0;
    mVertexOffset = static_cast<u32>(vertexOffset);
    mLifeRecordOffset = static_cast<u32>(lifeOffset);
    mExtraPointOffset = extraPoints ? static_cast<u32>(end) : 0;
    mBufferSize = static_cast<u32>(total);
    return true;
}

// Adds a fixed part to a part that grows with n: type 1 with n of 4 needs 32 * 4 + 96 = 224 bytes.
// With n of 0 even the fixed part is dropped. Type 5 ignores n beyond that test and goes by
// subKind, with 0 for values above 3.
u32 cParticleGenerator::workSizeForType(u32 n, u32 type, u32 subKind) {
    if (n == 0)
        return 0;
    switch (type) {
    case 1:
        return 32 * n + 96;
    case 2:
        return 48 * n + 48;
    case 3:
        // The two point halves, then the rope record with its three arrays, as initMotionChain
        // lays them out: any less and the rope is never laid.
        return static_cast<u32>(poolAlignUp(u64{kPoolChainPointBytes} * n)) + NodeChain::bytesFor(n);
    case 4:
        return 32 * n + 64;
    case 5: {
        constexpr u32 kBySubKind[] = {192, 96, 176, 16};
        return subKind < 4 ? kBySubKind[subKind] : 0;
    }
    case 6:
        return 48 * n + 144;
    default:
        return 48 * n;
    }
}

// Makes one zeroed area hold the direction object, the vertex extra and, behind them, kindBytes
// for the kind. Needs mKindBits and the block views from init. A false result means that type 5
// lacks its sub-block or that no area could be allocated.
bool cParticleGenerator::sizeVertexWork(u32 kindBytes) {
    const u32 vertexType = (mKindBits >> kPoolVertexTypeShift) & 0xFu;
    mVertexSubBlock = subBlock(mDrawBlock, mDrawBlock.u16At(DrawBlock::kSubBlock));
    u32 extra = 0;
    switch (vertexType) {
    case 0:
    case 7:
        break;
    case 1:
    case 2:
    case 8:
        // Swaps the routine of types 1, 2 and 8 to 9, 10 and 11. Just the routine field changes:
        // the vertex type stays, and setRecordLayout still sizes the vertex blocks by it.
        if ((mDrawBlock.u32At(PoolDraw::kFlags) & PoolDraw::kFlagAltRoutine) != 0) {
            const u32 routine = vertexType == 1 ? 9 : vertexType == 2 ? 10 : 11;
            mKindBits = (mKindBits & ~(0xFu << kPoolRoutineShift)) | (routine << kPoolRoutineShift);
        }
        break;
    case 3: {
        extra = calcNodeVertexSize() + kPoolExtraHeader;
        const bool parentIsModel =
            mpOwner != nullptr && (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0;
        const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpDrawStrip : nullptr;
        if (parentIsModel && strip != nullptr &&
            (mDrawBlock.u16At(PoolDraw::kStripFlags) & PoolDraw::kStripReservePoints) != 0) {
            // One 16-byte slot per strip point is reserved behind the node data: an extra of 100
            // bytes and 5 points make 180, rounded up to 192.
            u32 points = 0;
            u32 triangles = 0;
            strip->partCounts(mDrawBlock.u16At(PoolDraw::kStripPart), &points, &triangles);
            extra = static_cast<u32>(poolAlignUp(extra + u64{kPoolStripPointBytes} * points));
        }
        break;
    }
    case 4:
        extra = kPoolNodeBytes * mDrawBlock.u8At(PoolDraw::kStripFlags) + kPoolNodeBase + kPoolExtraHeader;
        break;
    case 5:
        // Refused before the area is touched, so one from an earlier call stays attached.
        if (mDrawBlock.u32At(PoolDraw::kType5SubBlock) == 0)
            return false;
        extra = kPoolExtraHeader;
        break;
    case 6:
        extra = kPoolExtraHeader;
        break;
    default:
        mVertexSubBlock = EffectDataView();
        break;
    }

    const bool direction =
        (mParticleBlock.u16At(PoolParticle::kFlagHalf) & PoolParticle::kHalfAttachedDirection) != 0;
    const u64 size = u64{kindBytes} + extra + (direction ? kPoolDirectionBytes : 0);
    void* area = size <= std::numeric_limits<u32>::max() && size != 0
                     ? getClassAllocator(&sDTI)->allocate(static_cast<u32>(size), kPoolAreaAlignment)
                     : nullptr;
    if (area == nullptr && size != 0) {
        mAttachSize = 0;
        return false;
    }
    // The old area goes only once the new one exists, so a failed allocation has not freed memory
    // that mpDirection and mpVertexExtra still lead into.
    if (mpAttachArea != nullptr)
        getClassAllocator(&sDTI)->free(mpAttachArea);
    mpAttachArea = area;
    mAttachSize = static_cast<u32>(size);
    // initVertexExtra fills just the first 32 bytes of its part; the node data and the kind's
    // bytes get their starting zeros from here.
    if (area != nullptr)
        std::memset(area, 0, mAttachSize);
    u8* at = static_cast<u8*>(area);
    mpDirection = nullptr;
    if (direction) {
        mpDirection = new (at) ParticleDirection();
        at += kPoolDirectionBytes;
        refreshDirection();
    }
    mpVertexExtra = nullptr;
    if (extra != 0) {
        mpVertexExtra = at;
        initVertexExtra();
    }
    return true;
}

void cParticleGenerator::initVertexExtra() {
    if (mpVertexExtra == nullptr)
        return;
    f32 v[4];
    for (u32 i = 0; i < 4; ++i)
        v[i] = poolDrawFloat(mCounterA, mDrawBlock.f32At(PoolDraw::kExtraRandoms + 8 * i),
                             mDrawBlock.f32At(PoolDraw::kExtraRandoms + 8 * i + 4));
    // Stores the first three values multiplied by the fourth, then the raw four: draws of 1, 2, 3
    // and 0.5 give (0.5, 1, 1.5, 0) followed by (1, 2, 3, 0.5). start calls this again, so the
    // values from sizeVertexWork do not last beyond it.
    const Vector4 scaled{v[0] * v[3], v[1] * v[3], v[2] * v[3], 0.0f};
    const Vector4 raw{v[0], v[1], v[2], v[3]};
    std::memcpy(mpVertexExtra, &scaled, sizeof(scaled));
    std::memcpy(mpVertexExtra + sizeof(Vector4), &raw, sizeof(raw));
}

// The result reports the directional bit, not whether a direction object exists: that object
// depends on a second bit and is refreshed here if both are set.
bool cParticleGenerator::attachDirection() {
    if ((mParticleBlock.u16At(PoolParticle::kFlagHalf) & PoolParticle::kHalfDirectional) == 0)
        return false;
    if ((mParticleBlock.u16At(PoolParticle::kFlagHalf) & PoolParticle::kHalfAttachedDirection) != 0)
        refreshDirection();
    return true;
}

void cParticleGenerator::refreshDirection() {
    if (mpDirection == nullptr)
        return;
    // Without a direction block the material's angles and codes are all zero.
    DrawMaterial material;
    readParticleBlockDrawMaterial(mParticleBlock, material);
    const Matrix44 frame = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identityMatrix();
    mpDirection->set(material, frame);
}

bool cParticleGenerator::setBuffer(void* buffer) {
    // The lists are emptied first, so a null buffer or a capacity of 0 leaves a generator whose
    // allocations return null; that still counts as success.
    mpBuffer = buffer;
    mpActiveHead = mpActiveTail = nullptr;
    mpFreeHead = mpFreeTail = nullptr;
    // Without a record layout every record would share one address.
    if (buffer == nullptr || mCapacity == 0 || mStride < sizeof(ParticleRecord))
        return true;
    u8* base = static_cast<u8*>(buffer);
    ParticleRecord* previous = nullptr;
    for (u32 i = 0; i < mCapacity; ++i) {
        auto* p = reinterpret_cast<ParticleRecord*>(base + static_cast<size_t>(i) * mStride);
        // The index stays with the slot through allocation and freeing, because the vertex blocks
        // and extra points are found by it and not through the record.
        p->mIndex = static_cast<u16>(i);
        p->mHalfBits &= ~ParticleRecord::kHalfLive;
        p->mpPrev = previous;
        p->mpNext = nullptr;
        if (previous != nullptr)
            previous->mpNext = p;
        previous = p;
    }
    mpFreeHead = reinterpret_cast<ParticleRecord*>(base);
    mpFreeTail = previous;
    return true;
}

ParticleRecord* cParticleGenerator::allocParticle(u16 tag) {
    // Takes the record that has been free longest, as freeParticle appends at the tail, and adds
    // it at the end of the active list, which thus runs from the oldest allocation to the newest.
    // The pool does not grow: an empty free list gives null.
    ParticleRecord* p = mpFreeHead;
    if (p == nullptr)
        return nullptr;
    mpFreeHead = p->mpNext;
    if (mpFreeHead != nullptr)
        mpFreeHead->mpPrev = nullptr;
    else
        mpFreeTail = nullptr;
    p->mpPrev = mpActiveTail;
    p->mpNext = nullptr;
    if (mpActiveTail != nullptr)
        mpActiveTail->mpNext = p;
    else
        mpActiveHead = p;
    mpActiveTail = p;
    p->mTag = tag;
    // Clears the half selectors, the live bit and the cleared-at-allocation bits left by the
    // previous particle, then sets the allocated pattern; other bits carry over.
    p->mHalfBits = static_cast<u8>(
        (p->mHalfBits & ~(ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious |
                          ParticleRecord::kHalfLive | ParticleRecord::kHalfClearedAtAllocation)) |
        ParticleRecord::kHalfBitsAllocated);
    p->mTexIndex = 0;
    p->mAge = 0;
    // setBuffer does not set this field, so without the reset freeParticle could act on a leftover
    // pointer.
    p->mpUnit = nullptr;
    // Filled in by start, which therefore has to run before the first allocation.
    p->mParticleState = mRecordInitFlags;
    return p;
}

// The record must be on the active list, since unlinking an end record moves the active head or
// tail. Returning the next active record lets a loop free while it walks, as freeAllParticles
// does.
ParticleRecord* cParticleGenerator::freeParticle(ParticleRecord* p) {
    if (p == nullptr)
        return nullptr;
    p->releaseAttachedUnit();
    ParticleRecord* next = p->mpNext;
    if (p->mpPrev != nullptr)
        p->mpPrev->mpNext = next;
    else
        mpActiveHead = next;
    if (next != nullptr)
        next->mpPrev = p->mpPrev;
    else
        mpActiveTail = p->mpPrev;
    p->mpPrev = mpFreeTail;
    p->mpNext = nullptr;
    if (mpFreeTail != nullptr)
        mpFreeTail->mpNext = p;
    else
        mpFreeHead = p;
    mpFreeTail = p;
    return next;
}

void cParticleGenerator::freeAllParticles() {
    for (ParticleRecord* p = mpActiveHead; p != nullptr;)
        p = freeParticle(p);
    mpActiveHead = mpActiveTail = nullptr;
}

// Derives the run's settings from the blocks, first defaults and then the particle block's values
// over them. Bits of mGenFlags and mSpawnFlags from an earlier run are cleared before new ones are
// ORed in.
void cParticleGenerator::start() {
    cParticleManager::start();
    const EffectDataView& c = mCommonBlock;
    mRandomScale =
        poolDrawFloat(mCounterA, c.f32At(PoolCommon::kScaleBase), c.f32At(PoolCommon::kScaleRange));
    f32 axes[3];
    for (u32 i = 0; i < 3; ++i)
        axes[i] = poolDrawFloat(mCounterA, c.f32At(PoolCommon::k3DScale + 8 * i),
                                c.f32At(PoolCommon::k3DScale + 8 * i + 4));
    m3DScale = {axes[0], axes[1], axes[2], m3DScale.w};

    mRecordInitFlags = mpJointSlot != nullptr && mpJointSlot->isMirrored() ? kPoolMirroredInitFlags : 0;
    mSpreadCount = c.u16At(PoolCommon::kSpreadCount);
    mShapeKind = c.u8At(PoolCommon::kShapeKind);
    mShapeDirMode = c.u8At(PoolCommon::kShapeDirMode);
    const u32 drawWord = c.u32At(PoolCommon::kDrawWord);
    // Fills the low 16 bits: the mode placeParticle reads in bits 0-7, the LOD table in 8-11 and
    // the draw bits in 12-15. A mode of 1 with a draw word of 0x63 gives 0x3601.
    mDrawBits = (mDrawBits & ~0xFFFFu) | c.u8At(PoolCommon::kSpawnFrameMode) | ((drawWord & 0xFu) << 12) |
                (((drawWord >> 4) & 0xFu) << 8);

    mSpawnFlags &= ~(1u << 4);
    mGenFlags = (mGenFlags & ~kPoolGenStartClearMask) | kPoolGenDirectionPrevious;
    mWorldScale = 1.0f;
    mTexIndexBase = 0;
    mTexIndexCount = 0;
    mPacketFlags = 0;

    // No part index source is kept by the slots or the owner yet: the strips use part 0.
    mPartIndex = 0;
    if (c.u16At(PoolCommon::kVolumeTrack) != 0)
        mState |= kPoolStateVolumeTrack;

    // An element without a particle block keeps the values set from here on, because the block
    // below replaces some of them only if it is present.
    mColorA0 = mColorA1 = mColorB0 = mColorB1 = kPoolWhite;
    mColorMode = 0;
    mSpawnFlags &= ~((1u << 2) | (1u << 3));
    mKindWords[0] = mKindWords[1] = 0;
    mFirstScalarBase = 1.0f;
    mFirstScalarRange = 0.0f;
    mParticleParams = EffectDataView();
    mStretchRate = 0.01f;

    if (!mParticleBlock.empty()) {
        const u32 mode = mParticleBlock.u32At(ParticleBlock::kModeWord);
        if ((mode & PoolParticle::kModeOwnsUnits) != 0)
            mGenFlags |= kPoolGenOwnsUnits;
        if ((mode & PoolParticle::kModeSpawnFlag4) != 0)
            mSpawnFlags |= 1u << 4;
        if ((mDrawFlags & PoolParticle::kFlagAxisScale) != 0)
            mGenFlags |= kPoolGenAxisScale;
        if ((mDrawFlags & PoolParticle::kFlagWorldFrame) != 0)
            mGenFlags |= kPoolGenWorldFrame;
        // This flag implies the world frame as well, so updateTransform uses the identity as its
        // basis with either flag.
        if ((mDrawFlags & PoolParticle::kFlagWorldFrameB) != 0)
            mGenFlags |= kPoolGenFlag11 | kPoolGenWorldFrame;
        mPacketFlags = mLightValue != 0 ? kPoolPacketLightValue : 0;
        if (mpOwner != nullptr && !mpOwner->isTextureOmitMode() && mpElementInfo != nullptr &&
            mpElementInfo->mpTexture[2] != nullptr)
            mPacketFlags |= kPoolPacketThirdTexture;
        if (mpOwner != nullptr)
            mPacketFlags |= mpOwner->buildDrawFlags(mParticleBlock);
        mFirstScalarBase = mParticleBlock.f32At(PoolParticle::kFirstScalar);
        mFirstScalarRange = mParticleBlock.f32At(PoolParticle::kFirstScalarRange);
        mParticleParams = mParticleBlock.from(PoolParticle::kFirstScalar);
        mDrawBits = (mDrawBits & ~0x0FFF0000u) | (4u << 16) | (6u << 20) | (6u << 24);
    }

    const u32 vertexWord = mDrawBlock.u16At(PoolDraw::kVertexWord);
    // The two codes change places in the low byte: a vertex word of 0x2500 stores Euler order 2 in
    // bits 0-3 and axis code 5 in bits 4-7, so 0x52.
    mGenFlags = (mGenFlags & ~0xFFu) | ((vertexWord >> 12) & 0xFu) | (((vertexWord >> 8) & 0xFu) << 4);
    if ((mDrawBlock.u32At(PoolDraw::kFlags) & PoolDraw::kFlagFrameBit9) != 0)
        mFrameFlagsTemplate |= kPoolFrameFlagBit9;

    if (mpVertexExtra != nullptr)
        initVertexExtra();
    if (c.u16At(PoolCommon::kCountTrack) != 0) {
        mState |= kPoolStateCountTrack;
        mCountTrackRandom = static_cast<u16>(EffectRandomTable::nextInteger(mCounterA));
    }
    mSpawnFlags = static_cast<u8>(mSpawnFlags & ~0x3u);
    if (c.f32At(PoolCommon::kSpawnFlagValue) != 0.0f)
        mSpawnFlags |= 1u << 0;
    if ((c.u8At(PoolCommon::kTagFlags) & 1u) != 0)
        mSpawnFlags |= 1u << 1;
    refuseUnusableStrip();
}

void cParticleGenerator::refuseUnusableStrip() {
    // A strip whose picked part has fewer than two vertices leaves the picks nothing to step
    // through, and a path or rope whose data indexes past its counts nothing to travel: the element
    // stays out of the effect rather than emit from it.
    if (checkSpawnStrip() && checkPathData())
        return;
    // Emit state 5 is also where stop ends up when it does not wait, but here the running bit is
    // cleared where stop sets it.
    mState = (mState & ~(ParticleState::kEnabled | ParticleState::kVisible | ParticleState::kRunning)) |
             ParticleState::kStopping;
    mEmitState = 5;
}

void cParticleGenerator::setupBlockFlags() {
    const u32 lifeMode = (mKindBits >> kPoolLifeShift) & 0xFu;
    // Just these four life modes read the hold bit from the third block; the rest hold until
    // stopped without looking at it.
    const bool fromBlock = lifeMode == 1 || lifeMode == 2 || lifeMode == 5 || lifeMode == 6;
    const bool hold = !fromBlock || (mThirdBlock.u32At(PoolThird::kHoldWord) & 1u) != 0;
    mKindBits = hold ? mKindBits | ParticleKindBits::kHoldUntilStopped
                     : mKindBits & ~ParticleKindBits::kHoldUntilStopped;
    mGenFlags &= ~kPoolGenExtraEmitters;
    const EffectDataView& c = mCommonBlock;
    // A negative change starts the ramp at the full range, so a range of 30 with a change of -2
    // starts at 30; a change of 0 or more starts it at 0. The pause ramp follows the same rule.
    mPeriodRamp = c.f32At(PoolCommon::kPeriodChange) < 0.0f
                      ? static_cast<f32>(c.u16At(PoolCommon::kPeriodRange))
                      : 0.0f;
    mPauseRamp =
        c.f32At(PoolCommon::kPauseChange) < 0.0f ? static_cast<f32>(c.u16At(PoolCommon::kPauseRange)) : 0.0f;
}

void cParticleGenerator::resetRandom() {
    cParticleManager::resetRandom();
    setupBlockFlags();
}

void cParticleGenerator::restart() {
    cParticleManager::restart();
    setupBlockFlags();
    freeAllParticles();
    refuseUnusableStrip();
}

void cParticleGenerator::stop(bool immediate) {
    cParticleManager::stop(immediate);
    const u32 flags = mCommonBlock.u32At(CommonBlock::kFlags);
    if ((flags & PoolCommon::kFlagFinish) != 0)
        mState |= ParticleState::kFinishAtOnce;
    // Wait-and-emit moves to state 6 and leaves the stopping bit alone here; an immediate stop
    // overrides that and takes state 5 like the other elements.
    if ((flags & PoolCommon::kFlagWaitAndEmit) != 0 && !immediate) {
        mEmitState = 6;
    } else {
        mState |= ParticleState::kStopping | ParticleState::kRunning;
        mEmitState = 5;
    }
}

void cParticleGenerator::beginFrame() {
    cParticleManager::beginFrame();
    const sEffect* effect = sEffect::spInstance;
    mFrameOffset = effect != nullptr
                       ? Vector4{effect->mForceVec.x, effect->mForceVec.y, effect->mForceVec.z, 0.0f}
                       : Vector4{};
    // The texture range falls back to 0 and 0 for untextured draw codes, an empty block or an
    // owner with the flag set; a generator without an owner passes the last test.
    const bool textured = mDrawCode <= ParticleDrawCode::kLastTextured && !mParticleBlock.empty() &&
                          (mpOwner == nullptr || !mpOwner->hasFlag(uBaseEffect::kModeVBInvalid));
    mTexIndexBase = textured ? mParticleBlock.u8At(PoolParticle::kTexIndexBase) : 0;
    mTexIndexCount = textured ? mParticleBlock.u8At(PoolParticle::kTexIndexCount) : 0;
    if (mpOwner != nullptr)
        mpOwner->onGeneratorBeginFrame(this);
    mState |= kPoolStateBeginFrame;
}

void cParticleGenerator::updateTransform() {
    f32 s = mRandomScale;
    Vector4 axis{1.0f, 1.0f, 1.0f, 0.0f};
    if (mpOwner != nullptr) {
        s *= mpOwner->mParticleScale;
        axis = {mpOwner->mParticle3DScale.x, mpOwner->mParticle3DScale.y, mpOwner->mParticle3DScale.z, 0.0f};
    }
    // The axis scales take s before the joint's uniform scale joins it. With s at 2, owner axis
    // scales of 1, and a joint with uniform scale 3 and axis scales (3, 1, 1), the size becomes 6
    // and the axes (6, 2, 2).
    axis = {axis.x * s, axis.y * s, axis.z * s, 0.0f};
    const EffectJointSlot* slot = mpJointSlot;
    if (slot != nullptr && ((slot->mFlagsA >> 20) & 0xFu) == 0) {
        const f32 u = slot->mUniformScale;
        // The uniform scale is the largest axis scale: it goes into the size, the axis scales into
        // the rows. Both on the rows would scale the world twice.
        s *= u;
        axis = {axis.x * slot->mScale.x, axis.y * slot->mScale.y, axis.z * slot->mScale.z, 0.0f};
    }
    mWorldScale = s;
    const Matrix44 frame = slot != nullptr ? slot->mPrimaryMatrix : identityMatrix();
    // In the world frame the rows are the bare axis scales along X, Y and Z, so the joint's
    // rotation does not reach them.
    const bool worldFrame = (mGenFlags & kPoolGenWorldFrame) != 0;
    const Matrix44 basis = worldFrame ? identityMatrix() : frame;
    const f32 scales[3] = {axis.x, axis.y, axis.z};
    Vector4* rows[3] = {&mScaledAxisX, &mScaledAxisY, &mScaledAxisZ};
    for (u32 r = 0; r < 3; ++r)
        *rows[r] = {basis.m[r][0] * scales[r], basis.m[r][1] * scales[r], basis.m[r][2] * scales[r],
                    basis.m[r][3] * scales[r]};
    mPosition = slotPosition();
    mAxisScale = axis;

    const u32 views = classifyViews();
    // Both results stop the generator at once, but 3 also empties the pool while 2 leaves live
    // particles where they are.
    if (views == 2 || views == 3) {
        stop(true);
        if (views == 3)
            freeAllParticles();
    }
    updateDrawParams();
    if (mpOwner != nullptr)
        mpOwner->onGeneratorTransform(this);
    mState |= kPoolStateTransform;
}

void cParticleGenerator::shiftOrigin(const Vector3& offset) {
    poolAddOffset(mPosition, offset);
    // Particle positions are left to shiftParticles and shiftParticlesByMotion. Type 4 keeps its
    // rope root in the vertex extra, behind the 32-byte header, and type 8 a moving point in the
    // vertex block of a particle, so these are shifted here.
    const u32 vertexType = (mKindBits >> kPoolVertexTypeShift) & 0xFu;
    if (vertexType == 4 && mpVertexExtra != nullptr)
        poolAddOffset(mpVertexExtra + kPoolNodePointAt, offset);
    else if (vertexType == 8)
        shiftVertexPoints(offset);
}

bool cParticleGenerator::isVisible(cDraw* view) {
    return cParticleManager::isVisible(view) && mpActiveHead != nullptr;
}

s32 cParticleGenerator::calcDrawLod(cDraw* view) {
    const u32 table = (mDrawBits >> 8) & 0xFu;
    const sEffect* effect = sEffect::spInstance;
    if (table == kPoolNoLod || view == nullptr || effect == nullptr)
        return 0;
    const Matrix44* viewMatrix = view->getViewMatrix();
    if (viewMatrix == nullptr)
        return 0;
    const Vector4 p = slotPosition();
    const f32 dx = p.x - viewMatrix->m[3][0];
    const f32 dy = p.y - viewMatrix->m[3][1];
    const f32 dz = p.z - viewMatrix->m[3][2];
    return static_cast<s32>(effect->getLODLevel(table, std::sqrt(dx * dx + dy * dy + dz * dz)));
}

void cParticleGenerator::shiftParticles(const Vector3& offset) {
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext) {
        // Both halves move by the same amount, so the distance between them, and with it the
        // particle's motion, is unchanged.
        poolAddOffset(p->mPos[0], offset);
        poolAddOffset(p->mPos[1], offset);
    }
}

void cParticleGenerator::shiftParticlesByMotion(const Vector3& offset) {
    if (mpActiveHead == nullptr)
        return;
    // The first particle's motion kind stands for all: one generator's particles share it.
    const u32 word = mStride >= kMotionWordAt + sizeof(u32) ? motionWordOf(*mpActiveHead) : 0;
    // The word holds the motion kind in its low byte and a point count in the next: 0x0502 is kind
    // 2 with 5 points. Their two halves take 32 * 5 = 160 bytes behind the record, and the points
    // shifted for kinds 0 and 2 follow in 80 more.
    const u32 motion = word & 0xFFu;
    const u32 count = (word >> 8) & 0xFFu;
    const u32 chainBytes = kPoolChainPointBytes * count;
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext) {
        poolAddOffset(p->mPos[0], offset);
        poolAddOffset(p->mPos[1], offset);
        u8* area = reinterpret_cast<u8*>(p) + mRecordSize;
        // The count comes from the particle's data, so the points are first checked to end inside
        // the stride; otherwise the writes would reach into the next record.
        if ((motion == 0 || motion == 2) &&
            u64{mRecordSize} + chainBytes + u64{sizeof(Vector4)} * count <= mStride) {
            for (u32 i = 0; i < count; ++i)
                poolAddOffset(area + chainBytes + sizeof(Vector4) * i, offset);
        } else if (motion == 3) {
            // Matches the layout workSizeForType sizes for type 3: the point halves rounded up to
            // 16, then the rope record, whose root is shifted.
            const u64 at = poolAlignUp(chainBytes) + kPoolChainShiftPointAt;
            if (mRecordSize + at + 3 * sizeof(f32) <= mStride)
                poolAddOffset(area + at, offset);
        }
    }
}

void cParticleGenerator::shiftVertexPoints(const Vector3& offset) {
    // The block has to reach at least 108 bytes, 96 plus three floats, or the write would land in
    // the next particle's block.
    if (mpBuffer == nullptr || mVertexBlockSize < kPoolVertexPointAt + 3 * sizeof(f32))
        return;
    u8* blocks = static_cast<u8*>(mpBuffer) + mVertexOffset;
    // Blocks are found by the particle's index, not by its place in the active list, and an index
    // at or past the capacity is skipped.
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext)
        if (p->mIndex < mCapacity)
            poolAddOffset(blocks + static_cast<size_t>(p->mIndex) * mVertexBlockSize + kPoolVertexPointAt,
                          offset);
}
