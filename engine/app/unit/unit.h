#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"

class cDraw;
class sUnit;

// A scene object that the unit manager moves and draws every frame. Created by its owner, added
// to a move line with sUnit::add, ended by kill() and deleted by the manager two move passes later.
class cUnit : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cUnit)
public:
    // Life states (mBeFlag).
    static constexpr u32 kBeNone = 0;
    static constexpr u32 kBeCreated = 1; // not yet initialised
    static constexpr u32 kBeAlive = 2;
    static constexpr u32 kBeKill = 3; // kill requested
    static constexpr u32 kBeDying = 4;

    static constexpr u32 kNoMoveLine = 127;

    // Flag word bits.
    static constexpr u32 kFlagMove = 1u << 10;
    static constexpr u32 kFlagDraw = 1u << 11;
    static constexpr u32 kFlagFix = 1u << 13;
    static constexpr u32 kFlagDrawEnable = 1u << 14;
    static constexpr u32 kDrawViewShift = 16;
    static constexpr u32 kDrawViewMask = 0x3FFu << kDrawViewShift;

    cUnit();
    // Frees the unit's reference slot: every UnitRef to it reads null from here on.
    ~cUnit() override;
    cUnit(const cUnit&) = delete;
    cUnit& operator=(const cUnit&) = delete;

    // Life state 1 or 2.
    bool isAlive() override;
    void registerProperties(DvPropertyList* list) override;

    // Called once, on the unit's first pass.
    virtual void init();
    virtual u64 getDefaultGroup();
    virtual u64 getSystemGroup();
    virtual void move();
    virtual void lateMove();
    virtual void prepareDraw();
    virtual void draw(cDraw* recorder);
    // Centre and radius; false when the unit has none.
    virtual bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius);
    // The name of the unit's type record.
    virtual const char* getName();
    virtual void shiftOrigin(Vector3& offset, Vector3& origin);
    // Unless Fix is set, a created or alive unit becomes kill-requested.
    virtual void kill();
    virtual void getSortKey(s32* category, s32* priority);

    bool isMoving() const { return isAliveState() && (mFlags & kFlagMove); }
    bool isDrawEnabled() const {
        return isAliveState() && (mFlags & (kFlagDraw | kFlagDrawEnable)) == (kFlagDraw | kFlagDrawEnable);
    }

    void setMove(bool on) { setBit(kFlagMove, on); }
    void setDraw(bool on) { setBit(kFlagDraw, on); }
    void setFix(bool on) { setBit(kFlagFix, on); }
    void setDrawEnable(bool on) { setBit(kFlagDrawEnable, on); }
    bool getMove() const { return (mFlags & kFlagMove) != 0; }
    bool getDraw() const { return (mFlags & kFlagDraw) != 0; }
    bool getFix() const { return (mFlags & kFlagFix) != 0; }
    void setBeFlag(u32 state) { mFlags = (mFlags & ~0x7u) | (state & 0x7u); }
    u32 getBeFlag() const { return mFlags & 0x7u; }
    u32 setMoveLine(u32 line) {
        mFlags = (mFlags & ~(0x7Fu << 3)) | ((line & 0x7Fu) << 3);
        return line;
    }
    u32 getMoveLine() const { return (mFlags >> 3) & 0x7Fu; }
    u32 getDrawView() const { return (mFlags & kDrawViewMask) >> kDrawViewShift; }
    void setDrawView(u32 views) {
        mFlags = (mFlags & ~kDrawViewMask) | ((views << kDrawViewShift) & kDrawViewMask);
    }
    u32 getDrawMode() const { return mDrawMode; }
    void setDrawMode(u32 mode) { mDrawMode = mode; }
    u32 getFlags() const { return mFlags; }
    // A number no other unit of this run has (0 is never given). Where a value is built from a
    // unit's identity (pass words, signatures, owner keys) it takes this rather than the address,
    // so the result is the same on every run and host.
    u32 getSerial() const { return mSerial; }
    // The unit's slot in the reference table (UnitRef), or UnitRef::kNoSlot.
    u32 getUnitSlot() const { return mUnitSlot; }
    // The unit after this one in its move line, or null.
    cUnit* nextInLine() const { return mpNext; }

    u32 mRno = 0;
    u32 mUnitParam = 0;

protected:
    u32 mFlags;
    u32 mDrawMode = 0;

private:
    friend class sUnit;

    bool isAliveState() const { return getBeFlag() == kBeCreated || getBeFlag() == kBeAlive; }
    void setBit(u32 bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

    cUnit* mpNext = nullptr; // in its move line
    cUnit* mpPrev = nullptr;
    u32 mUnitSlot;
    u32 mSerial;

public:
    f32 mDeltaTime = 1.0f;
    u64 mUnitGroup = 0; // bit n: member of unit group n
};
