#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"

class DvProperty;

namespace nCollision {

// Which type bits and which of 32 groups a stage-collision body belongs to. A query with a type
// mask and a group mask accepts the body when both share a bit with it. The group is kept twice,
// as a one-bit mask and as its number; the setters keep the two in step.
class cScrCommonFilter : public DvObject {
    DV_DECLARE_CLASS(cScrCommonFilter)
public:
    cScrCommonFilter() = default;

    void registerProperties(DvPropertyList* list) override;

    // Index 0-31: mask 1 << index. A larger index keeps its byte but puts the body in group 0's mask.
    void setGroupIndex(u8 index);
    // Only the lowest set bit counts; 0 means group 0.
    void setGroupMask(u32 mask);
    void assign(const cScrCommonFilter& other);
    bool isMatch(u32 typeMask, u32 groupMask) const {
        return (typeMask & mScrType) != 0 && (groupMask & mScrGroupMask) != 0;
    }
    // The filter's three entries under an embedding class's names, with this filter as their object:
    // the type field, then the mask and the index accessors (attribute 0x1). Returns the last one.
    DvProperty* addPropertiesNamed(DvPropertyList* list, DvObject* owner, const char* typeName,
                                   const char* maskName, const char* indexName);

    u32 mScrType = 0xFFFFFFFFu;
    u32 mScrGroupMask = 1;
    u8 mScrGroupIndex = 0;
};

// The transform slots of a move matrix.
enum MoveMatrixSlot : u32 { kMoveMatrixCurrent = 0, kMoveMatrixMiddle = 1, kMoveMatrixPrevious = 2 };

// What a setMatrix did, for the owner to turn into broad-phase changes.
enum MoveMatrixTransition : u32 {
    kMoveMatrixUnchanged = 0,       // the kind stayed (stationary or moving)
    kMoveMatrixFirstStationary = 1, // the first matrix, stationary
    kMoveMatrixClearedStationary = 2,
    kMoveMatrixFirstMoving = 3,
    kMoveMatrixClearedMoving = 4,
    kMoveMatrixStartedMoving = 5,
    kMoveMatrixStopped = 6,
};

// A body's current, middle and previous transform with their inverses. A stationary body shows its
// one transform in all three slots; blocks are taken only while it moves. A slot without blocks
// points at the shared identity.
class cScrCollisionMoveMatrix : public DvObject {
    DV_DECLARE_CLASS(cScrCollisionMoveMatrix)
public:
    static constexpr u32 kSlotCount = 3;

    cScrCollisionMoveMatrix();
    ~cScrCollisionMoveMatrix() override;
    cScrCollisionMoveMatrix(const cScrCollisionMoveMatrix&) = delete;
    cScrCollisionMoveMatrix& operator=(const cScrCollisionMoveMatrix&) = delete;

    // Takes two identity blocks for a slot without them; false (nothing changed) when it has them or
    // when memory is short, the slot then keeping the shared identity.
    bool allocSlot(u32 slot);
    void freeSlot(u32 slot);
    void clear();
    // The matrix and its inverse into the slot. Without blocks to write into, the slot keeps the shared
    // identity and false is returned.
    bool setSlotMatrix(const Matrix44& m, u32 slot);
    // The owner's only way to change the transform. Null clears it. `compare` decides stationary by
    // equality with the current matrix (within the float epsilon per value) unless `stationary`.
    MoveMatrixTransition setMatrix(const Matrix44* m, bool stationary, bool compare);

    bool ownsSlot(u32 slot) const { return mFlgSlotAlloc[slot] != 0; }

    u8 mFlgSlotAlloc[kSlotCount] = {};
    u8 mFlgHasMatrix = 0;
    u8 mFlgStationary = 1;
    Matrix44* mpMatrix[kSlotCount];
    Matrix44* mpInvMatrix[kSlotCount];
    u8 mFlgStationaryOnce = 1;
};

// The one identity the slots without blocks share; never written.
const Matrix44& sharedIdentityMatrix();

// The world-to-local inverse: rigid while every axis row has unit length (within 1e-5), the general
// inverse otherwise (a scaled body). A singular matrix gives the rigid form.
Matrix44 moveMatrixInverse(const Matrix44& m);

} // namespace nCollision

namespace nCollisionUtil {

// The optional link from a collision unit to the object that owns it. Once an owner is registered
// the link is valid only while that owner lives.
class cOwnerSystem : public DvObject {
    DV_DECLARE_CLASS(cOwnerSystem)
public:
    cOwnerSystem() = default;

    void registerProperties(DvPropertyList* list) override;

    // Null is ignored.
    void registOwner(DvObject* owner);
    bool isOwnerValid() const;
    // The link stays registered, so a cleared owner is no longer valid.
    void clearOwner() { mpOwner = nullptr; }

    DvObject* mpOwner = nullptr;
    bool mRegistOwner = false;
};

} // namespace nCollisionUtil
