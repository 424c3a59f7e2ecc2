#pragma once

// The pooled particle of a generator: the part every kind's record starts with (each kind adds its
// own fields after it). Values that drawing interpolates are kept twice, a previous and a current
// half; two bits of mHalfBits say which half is which, and every step flips them instead of copying.

#include "engine/core/math/math_types.h"

#include <cstddef>
#include <cstring>

class cUnit;

struct ParticleRecord {
    // Bits of mHalfBits.
    static constexpr u8 kHalfCurrent = 1u << 0;  // the half holding the current value
    static constexpr u8 kHalfPrevious = 1u << 1; // the half holding the previous value
    static constexpr u8 kHalfLive = 1u << 2;
    static constexpr u8 kHalfClearedAtAllocation = 1u << 3;
    // A new record: current in the first half, previous in the second, live.
    static constexpr u8 kHalfBitsAllocated = kHalfPrevious | kHalfLive;

    u32 currentHalf() const { return mHalfBits & kHalfCurrent ? 1u : 0u; }
    u32 previousHalf() const { return mHalfBits & kHalfPrevious ? 1u : 0u; }

    // The position between the previous (t 0) and the current (t 1) half, on all four components.
    // Returns out.
    Vector4& lerpVectorA(Vector4& out, f32 t) const {
        const Vector4& from = mPos[previousHalf()];
        const Vector4& to = mPos[currentHalf()];
        out = {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z),
               from.w + t * (to.w - from.w)};
        return out;
    }

    // A step's flip: the halves swap, the new current position starts as the previous one (w 0),
    // the age counts the step and the frame flags start again from `flags`.
    void flipBuffers(u16 flags) {
        mHalfBits ^= kHalfCurrent | kHalfPrevious;
        const Vector4& from = mPos[previousHalf()];
        mPos[currentHalf()] = {from.x, from.y, from.z, 0.0f};
        ++mAge;
        mFrameFlags = flags;
    }

    // The first particle from `p` on (itself included) that a draw at LOD mask `lodMask` shows:
    // one whose pool index has none of the mask's two low bits. Null at the list end. The found
    // record is fetched ahead while the caller builds the current one.
    static ParticleRecord* firstForLod(ParticleRecord* p, u32 lodMask) {
        const u32 skipped = lodMask & 3u;
        while (p != nullptr && (p->mIndex & skipped) != 0)
            p = p->mpNext;
        if (p != nullptr)
            __builtin_prefetch(p);
        return p;
    }
    // The next particle after this one that a draw at LOD mask `lodMask` (0-3) shows, or null.
    ParticleRecord* nextForLod(u32 lodMask) const { return firstForLod(mpNext, lodMask); }

    // Attaches `unit` (null: none), not owned. The unit's slot is kept beside it, so that a unit the
    // manager deleted meanwhile is seen as gone without being followed.
    void attachUnit(cUnit* unit);
    // The attached unit while it exists (alive or not); null once it is deleted.
    cUnit* attachedUnit() const;
    // Whether the attached unit exists and lives; a unit that has died is let go here (false).
    bool isAttachedUnitAlive();
    // Clears the live bit; an attached unit that still lives is killed. The record keeps no unit.
    void releaseAttachedUnit();

    ParticleRecord* mpPrev; // in the active or the free list
    ParticleRecord* mpNext;
    u16 mIndex;      // pool index, fixed for the record's lifetime
    u16 mTag;        // the particle's serial number or its emission frame
    u16 mFrameFlags; // the generator's template each update, plus the vertex routines' bits
    u8 mTexIndex;
    u8 mHalfBits;
    u32 mParticleState;
    u32 mAge; // frames lived
    u32 mDrawKey[2];
    u32 mUnitSlot; // mpUnit's slot and that slot's generation when attached
    u32 mUnitGeneration;
    Vector4 mPos[2];
    f32 mScalarB[2];
    f32 mScalarBStep; // its per-frame increment, or its track random
    cUnit* mpUnit;    // attached unit, or null; not owned (attachUnit)
    u32 mScalarA8[2]; // the first scalar in 8.8 fixed point
    f32 mScalarA;
    f32 mScalarARandom; // its track random
};

// The kinds' fields follow the base part at a 16-byte boundary; the pool lays records out by stride.
static_assert(offsetof(ParticleRecord, mIndex) == 16 && offsetof(ParticleRecord, mHalfBits) == 23);
static_assert(offsetof(ParticleRecord, mDrawKey) == 32 && offsetof(ParticleRecord, mPos) == 48);
static_assert(offsetof(ParticleRecord, mScalarB) == 80 && offsetof(ParticleRecord, mpUnit) == 96);
static_assert(offsetof(ParticleRecord, mScalarA8) == 104 && offsetof(ParticleRecord, mScalarARandom) == 116);
static_assert(sizeof(ParticleRecord) == 128 && alignof(ParticleRecord) == 16);

// Both halves of a kept-twice value at once, as a new particle starts them.
template <class T> void setBothHalves(T (&pair)[2], const T& value) {
    pair[0] = pair[1] = value;
}

// The kinds whose particles carry a motion kind keep its word 28 bytes into their own fields: byte 0
// the motion kind, byte 1 the point count, bits 28-31 the sub-kind of kind 5. Their motion area
// follows the kind's record, mRecordSize bytes from the record start.
inline constexpr u32 kMotionWordAt = sizeof(ParticleRecord) + 28;
inline u32 motionWordOf(const ParticleRecord& p) {
    u32 word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&p) + kMotionWordAt, sizeof(word));
    return word;
}

// The vertex block a particle of vertex type `vertexType` (kind bits 16-19) moves by, in bytes; 0 for
// a type that has none.
constexpr u32 vertexBlockSizeForType(u32 vertexType) {
    switch (vertexType) {
    case 0:
    case 7:
        return 64;
    case 1:
    case 4:
        return 112;
    case 2:
        return 96;
    case 3:
    case 5:
        return 144;
    case 6:
        return 128;
    case 8:
        return 160;
    default:
        return 0;
    }
}
