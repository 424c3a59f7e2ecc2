#pragma once

#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/text/dv_string.h"

#include <vector>

class cDraw;
class cUnit;

// The unit manager: units in numbered move lines (intrusive doubly linked lists), up to 64 unit
// groups with a move mask and a draw mask, and the frame passes move, prepare-draw, late move and
// draw. The passes run on the game main thread; adding, removing, killing and group changes take
// the manager's lock and may come from any thread.
class sUnit : public cSystem {
    DV_DECLARE_CLASS(sUnit)
public:
    static constexpr u32 kMaxLines = 64;
    static constexpr u32 kMaxGroups = 64;
    static constexpr u32 kDrawContexts = 16;

    // One move line.
    class MoveLine : public DvObject {
        DV_DECLARE_CLASS(MoveLine)
    public:
        static constexpr u32 kParallel = 0x1;
        static constexpr u32 kPause = 0x2;
        static constexpr u32 kDraw = 0x4;

        MoveLine() = default;
        void registerProperties(DvPropertyList* list) override;

        bool getParallel() const { return (mFlags & kParallel) != 0; }
        bool getPause() const { return (mFlags & kPause) != 0; }
        bool getDraw() const { return (mFlags & kDraw) != 0; }
        void setParallel(bool on) { setBit(kParallel, on); }
        void setPause(bool on) { setBit(kPause, on); }
        void setDraw(bool on) { setBit(kDraw, on); }
        cUnit* head() const { return mpHead; }
        cUnit* tail() const { return mpTail; }
        u32 getUnitNum() const;
        // The index-th unit from the head; null past the tail.
        DvObject* getUnit(u32 index) const;
        // Adds the unit to this line (sUnit::add, no groups); nothing for an object that is no unit.
        void setUnit(DvObject* unit, u32 index);

        const char* mName = nullptr; // for tools; stays null here
        f32 mDeltaTime = 1.0f;       // factor on the main system's delta

    private:
        friend class sUnit;
        void setBit(u32 bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

        u32 mFlags = kParallel | kDraw;
        cUnit* mpHead = nullptr;
        cUnit* mpTail = nullptr;
        u32 mIndex = 0; // its line number, for the "Unit" setter
        // The units in the order the last pass met them; a pass prefetches from it (a hint only,
        // entries may be stale).
        std::vector<cUnit*> mWalkOrder;
    };

    // One unit group: its name and its members (not owned).
    class UnitGroup : public DvObject {
        DV_DECLARE_CLASS(UnitGroup)
    public:
        UnitGroup() = default;
        DvString mName;
        DvArray mUnits;
    };

    // Line and group counts are cut to 64.
    explicit sUnit(u32 lineCount = 32, u32 groupCount = 64);
    ~sUnit() override;

    void registerProperties(DvPropertyList* list) override;
    // Deletes every unit of the used lines.
    void reset() override;
    // The move pass over lines 0 to count - 1.
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    virtual void moveLine(u32 line);
    virtual void lateMoveLine(u32 line);
    virtual void lateMove();
    virtual void prepareDrawLine(u32 line);
    virtual void prepareDraw();
    virtual void shiftOriginLine(Vector3& offset, u32 line, Vector3& origin);
    // "Line0" to "Line63"; "Undefined" from 64 on.
    virtual const char* getLineName(u32 index);
    // Draws every visible unit with the recorder: directly, or split over the job threads.
    virtual void draw(cDraw* recorder);
    // The group-name table; "undefined" from 64 on.
    virtual const char* getGroupName(u32 index);
    // mUnitGroup = the unit's default group.
    virtual void setGroupFromClass(cUnit* unit);

    // Appends the unit at the tail of `line` and joins the groups of the mask. False for a null
    // unit, a unit already in a line, and a line outside the used lines.
    bool add(u32 line, cUnit* unit, u32 groupLow = 0, u32 groupHigh = 0);
    bool addWithGroupOf(u32 line, cUnit* unit, cUnit* other);
    // A zero mask takes the class's default group; the system group is always added.
    void joinGroups(cUnit* unit, u32 groupLow, u32 groupHigh);
    void leaveGroups(cUnit* unit);
    // False when the unit is in no line.
    bool remove(cUnit* unit);
    // Kills every unit that is not already kill-requested or dying (Fix units stay).
    void killAll();
    // Every group bit of the unit is in the draw mask.
    bool isGroupEnabled(const cUnit* unit) const;
    bool isDrawable(const cUnit* unit) const;

    MoveLine& getLine(u32 index) { return mMoveLine[index]; }
    u32 getLineCount() const { return mLineCount; }
    UnitGroup& getGroup(u32 index) { return mUnitGroup[index]; }
    u32 getGroupCount() const { return mGroupCount; }

    u64 mMoveGroupMask = ~0ull;
    u64 mDrawGroupMask = ~0ull;

    // The one unit manager, or null.
    static sUnit* mpInstance;

private:
    bool isMoveGroupEnabled(const cUnit* unit) const { return (unit->mUnitGroup & ~mMoveGroupMask) == 0; }
    bool isDrawnInto(const cUnit* unit, u16 passBits, u16 modeMask, u16 modeValue, u32 view) const;
    void joinGroupsLocked(cUnit* unit, u64 mask);
    void leaveGroupsLocked(cUnit* unit);

    MoveLine mMoveLine[kMaxLines];
    u32 mLineCount = 0;
    u32 mReserved = 0;
    UnitGroup mUnitGroup[kMaxGroups];
    u32 mGroupCount = 0;
    cDraw* mpDrawContext[kDrawContexts] = {};
};
