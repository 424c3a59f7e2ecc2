/*
 * Keeps the type and group filter of a collision body, its three-step transform history, and its
 * optional link to an owner. The filter stores its group as both a mask and an index, so property
 * writes pass through setters that derive one from the other. The transform history enters through
 * setMatrix, which decides whether the body is still or moving, rotates or shares the slots'
 * memory blocks to match, and reports the change as a transition. Slots that own no blocks point
 * at one constant identity or, on a still body, at the current slot's blocks, and the per-slot
 * flag tells which blocks must be freed.
 */
#include "engine/collision/scroll_filters.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

DV_DEFINE_CLASS(nCollision::cScrCommonFilter)
DV_DEFINE_CLASS(nCollision::cScrCollisionMoveMatrix)
DV_DEFINE_CLASS(nCollisionUtil::cOwnerSystem)

namespace nCollision {

namespace {

u32 readMask(cScrCommonFilter* f) {
    return f->mScrGroupMask;
}
// Writing through the setter keeps the index in step: a written mask of 0x30 is stored as index 4
// and mask 0x10.
void writeMask(cScrCommonFilter* f, u32 mask) {
    f->setGroupMask(mask);
}
u32 readIndex(cScrCommonFilter* f) {
    return f->mScrGroupIndex;
}
// The cast keeps the low eight bits before the range rule applies, so 300 becomes index 44, whose
// mask is then 1.
void writeIndex(cScrCommonFilter* f, u32 index) {
    f->setGroupIndex(static_cast<u8>(index));
}
u8 readIndexByte(cScrCommonFilter* f) {
    return f->mScrGroupIndex;
}
void writeIndexByte(cScrCommonFilter* f, u8 index) {
    f->setGroupIndex(index);
}

// Named-entry form: the embedding class's list shows the accessors with attribute 0x1.
constexpr u32 kNamedAccessorAttributes = PropertyAttribute::Bookkeeping;

// An absolute tolerance, not a relative one. From 2.0 upwards neighbouring floats lie further
// apart than this, so larger coordinates count as the same only when they are exactly equal.
constexpr f32 kSameValue = 1.1920929e-7f;
constexpr f32 kUnitAxis = 1e-5f;

// Constant initialisation makes the identity ready before any dynamic initialiser runs, so a move
// matrix with static storage can point its slots here.
constinit const Matrix44 kSharedIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

Matrix44* sharedIdentity() {
    // The slots hold non-const pointers for their owned blocks; nothing writes through this one.
    return const_cast<Matrix44*>(&kSharedIdentity);
}

// Blocks are taken from and returned to this one class allocator; allocSlot and freeSlot must keep
// using the same one.
DvAllocator* blockAllocator() {
    return getClassAllocator(&cScrCollisionMoveMatrix::sDTI);
}

} // namespace

void cScrCommonFilter::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mScrType", PropertyType::U32, 0, &mScrType));
    list->append(DvProperty(this, PropertyType::U32, "ScrGroup",
                            propertyGetter<PropertyType::U32, &readMask>(),
                            propertySetter<PropertyType::U32, &writeMask>()));
    list->append(DvProperty(this, PropertyType::U32, "ScrGroup(Index)",
                            propertyGetter<PropertyType::U32, &readIndex>(),
                            propertySetter<PropertyType::U32, &writeIndex>()));
}

// Index 5 gives mask 0x20; index 40 stays 40 with mask 1. The range test also keeps the shift
// below the width of the u32, beyond which its result is undefined.
void cScrCommonFilter::setGroupIndex(u8 index) {
    mScrGroupIndex = index;
    mScrGroupMask = index < 32 ? 1u << index : 1u;
}

// Mask 0x28 has its lowest bit at position 3, so it is stored as index 3 and mask 8. Zero is
// handled apart because countr_zero would return 32, too far for the shift.
void cScrCommonFilter::setGroupMask(u32 mask) {
    const u32 index = mask == 0 ? 0 : static_cast<u32>(std::countr_zero(mask));
    mScrGroupIndex = static_cast<u8>(index);
    mScrGroupMask = 1u << index;
}

void cScrCommonFilter::assign(const cScrCommonFilter& other) {
    mScrType = other.mScrType;
    mScrGroupMask = other.mScrGroupMask;
    mScrGroupIndex = other.mScrGroupIndex;
}

DvProperty* cScrCommonFilter::addPropertiesNamed(DvPropertyList* list, DvObject*, const char* typeName,
                                                 const char* maskName, const char* indexName) {
    list->append(DvProperty(this, typeName, PropertyType::U32, 0, &mScrType));
    list->append(DvProperty(this, PropertyType::U32, maskName, propertyGetter<PropertyType::U32, &readMask>(),
                            propertySetter<PropertyType::U32, &writeMask>(), kNamedAccessorAttributes));
    return list->append(
        DvProperty(this, PropertyType::U8, indexName, propertyGetter<PropertyType::U8, &readIndexByte>(),
                   propertySetter<PropertyType::U8, &writeIndexByte>(), kNamedAccessorAttributes));
}

const Matrix44& sharedIdentityMatrix() {
    return kSharedIdentity;
}

// Both paths assume row vectors, with the axes in rows 0 to 2 and the translation in row 3.
Matrix44 moveMatrixInverse(const Matrix44& m) {
    bool rigid = true;
    for (u32 r = 0; r < 3 && rigid; ++r) {
        const f32 length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        rigid = std::fabs(length - 1.0f) <= kUnitAxis;
    }
    Matrix44 inverse;
    if (!rigid && invert(m, inverse))
        return inverse;
    // The rigid form: the axes transposed, the translation taken back through them.
    inverse = {};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            inverse.m[r][c] = m.m[c][r];
    // Each component is the negated dot product of the translation with one axis. With axes
    // (0,1,0), (-1,0,0), (0,0,1) and translation (5,0,0) the result is (0,5,0), which brings the
    // body's world position back to its local origin.
    for (u32 c = 0; c < 3; ++c)
        inverse.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    inverse.m[3][3] = 1.0f;
    return inverse;
}

cScrCollisionMoveMatrix::cScrCollisionMoveMatrix() {
    for (u32 s = 0; s < kSlotCount; ++s) {
        mpMatrix[s] = sharedIdentity();
        mpInvMatrix[s] = sharedIdentity();
    }
}

cScrCollisionMoveMatrix::~cScrCollisionMoveMatrix() {
    for (u32 s = 0; s < kSlotCount; ++s)
        freeSlot(s);
}

bool cScrCollisionMoveMatrix::allocSlot(u32 slot) {
    if (mFlgSlotAlloc[slot] != 0)
        return false;
    DvAllocator* allocator = blockAllocator();
    auto* matrix = static_cast<Matrix44*>(allocator->allocate(sizeof(Matrix44), 16));
    // The second block is requested only if the first arrived, so testing the inverse alone covers
    // both failures.
    auto* inverse = matrix ? static_cast<Matrix44*>(allocator->allocate(sizeof(Matrix44), 16)) : nullptr;
    if (inverse == nullptr) {
        // Short of memory the slot shows the shared identity rather than another slot's blocks.
        allocator->free(matrix);
        mpMatrix[slot] = sharedIdentity();
        mpInvMatrix[slot] = sharedIdentity();
        return false;
    }
    *matrix = kSharedIdentity;
    *inverse = kSharedIdentity;
    mpMatrix[slot] = matrix;
    mpInvMatrix[slot] = inverse;
    // The flag marks ownership of both blocks and is set only once both pointers are in place.
    mFlgSlotAlloc[slot] = 1;
    return true;
}

void cScrCollisionMoveMatrix::freeSlot(u32 slot) {
    // A slot without the flag may point at the identity or at the current slot's blocks, so it
    // only has its pointers reset. This stops a shared block from being freed twice.
    if (mFlgSlotAlloc[slot] != 0) {
        DvAllocator* allocator = blockAllocator();
        allocator->free(mpMatrix[slot]);
        allocator->free(mpInvMatrix[slot]);
        mFlgSlotAlloc[slot] = 0;
    }
    mpMatrix[slot] = sharedIdentity();
    mpInvMatrix[slot] = sharedIdentity();
}

void cScrCollisionMoveMatrix::clear() {
    mFlgHasMatrix = 0;
    mFlgStationary = 1;
    for (u32 s = 0; s < kSlotCount; ++s)
        freeSlot(s);
}

bool cScrCollisionMoveMatrix::setSlotMatrix(const Matrix44& m, u32 slot) {
    allocSlot(slot);
    // allocSlot also returns false when the slot already had blocks, so the flag, not the return
    // value, tells whether there is memory to write to.
    if (mFlgSlotAlloc[slot] == 0)
        return false;
    const Matrix44 copy = m; // m may be one of this object's own blocks
    *mpMatrix[slot] = copy;
    *mpInvMatrix[slot] = moveMatrixInverse(copy);
    return true;
}

MoveMatrixTransition cScrCollisionMoveMatrix::setMatrix(const Matrix44* m, bool stationary, bool compare) {
    if (m == nullptr) {
        // Worked out before clear(), which resets the two flags it reads.
        const MoveMatrixTransition result = mFlgHasMatrix == 0    ? kMoveMatrixUnchanged
                                            : mFlgStationary != 0 ? kMoveMatrixClearedStationary
                                                                  : kMoveMatrixClearedMoving;
        clear();
        return result;
    }
    bool still = stationary;
    bool onlyByOnce = false;
    // Without a matrix the current slot shows the identity, so the first comparison is made
    // against that.
    if (compare && !stationary) {
        bool same = true;
        for (u32 r = 0; r < 4 && same; ++r)
            for (u32 c = 0; c < 4 && same; ++c)
                same = std::fabs(m->m[r][c] - mpMatrix[kMoveMatrixCurrent]->m[r][c]) <= kSameValue;
        still = same || mFlgStationaryOnce != 0;
        // The one-time allowance is used up only when it alone made the body count as still. An
        // equal matrix, or a caller that passes stationary, leaves it for later.
        onlyByOnce = !same && mFlgStationaryOnce != 0;
    }
    MoveMatrixTransition result;
    if (mFlgHasMatrix == 0)
        result = still ? kMoveMatrixFirstStationary : kMoveMatrixFirstMoving;
    else if (mFlgStationary != 0)
        result = still ? kMoveMatrixUnchanged : kMoveMatrixStartedMoving;
    else
        result = still ? kMoveMatrixStopped : kMoveMatrixUnchanged;
    mFlgHasMatrix = 1;
    mFlgStationary = still ? 1 : 0;

    const Matrix44 next = *m;
    if (still) {
        if (onlyByOnce)
            mFlgStationaryOnce = 0;
        // The current slot must have its final pointers before the other two copy them. Those give
        // up their own blocks first, so that the overwritten pointers do not leak.
        setSlotMatrix(next, kMoveMatrixCurrent);
        for (u32 s = kMoveMatrixMiddle; s <= kMoveMatrixPrevious; ++s) {
            freeSlot(s);
            mpMatrix[s] = mpMatrix[kMoveMatrixCurrent];
            mpInvMatrix[s] = mpInvMatrix[kMoveMatrixCurrent];
        }
        return result;
    }
    // After a still phase the previous slot shares the current one's blocks, and allocSlot
    // replaces that sharing with blocks of its own. The swap then turns the old current transform
    // into the previous one without copying, and frees the older blocks for the new matrix.
    allocSlot(kMoveMatrixCurrent);
    allocSlot(kMoveMatrixPrevious);
    std::swap(mpMatrix[kMoveMatrixCurrent], mpMatrix[kMoveMatrixPrevious]);
    std::swap(mpInvMatrix[kMoveMatrixCurrent], mpInvMatrix[kMoveMatrixPrevious]);
    // Ownership travels with the pointers; if only one slot got its blocks, unswapped flags would
    // make freeSlot release the wrong ones.
    std::swap(mFlgSlotAlloc[kMoveMatrixCurrent], mFlgSlotAlloc[kMoveMatrixPrevious]);
    setSlotMatrix(next, kMoveMatrixCurrent);
    Matrix44 middle;
    const Matrix44& previous = *mpMatrix[kMoveMatrixPrevious];
    const Matrix44& current = *mpMatrix[kMoveMatrixCurrent];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            middle.m[r][c] = previous.m[r][c] + (current.m[r][c] - previous.m[r][c]) * 0.5f;
    // The middle is a plain average per value: x 10 and x 20 give 15. Averaging a turn shortens
    // the axes, as (1,0,0) and (0,1,0) give (0.5,0.5,0) of length 0.707, so moveMatrixInverse then
    // tries the general inverse.
    setSlotMatrix(middle, kMoveMatrixMiddle);
    return result;
}

} // namespace nCollision

namespace nCollisionUtil {

void cOwnerSystem::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty(this, "RegistOwner", PropertyType::Bool, PropertyAttribute::Bookkeeping, &mRegistOwner));
}

void cOwnerSystem::registOwner(DvObject* owner) {
    if (owner == nullptr)
        return;
    mpOwner = owner;
    mRegistOwner = true;
}

// A unit that never had an owner counts as valid. After registration the answer depends on the
// pointer and on isAlive, which is called through it, so the owner's memory must still exist or
// clearOwner must have run.
bool cOwnerSystem::isOwnerValid() const {
    if (!mRegistOwner)
        return true;
    return mpOwner != nullptr && mpOwner->isAlive();
}

} // namespace nCollisionUtil
