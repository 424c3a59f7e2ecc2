/*
 * Keeps units in numbered move lines, which are doubly linked lists, and walks them in separate
 * steps: move, prepareDraw, lateMove and draw. The move walk also drives a unit's life, from init
 * on its first visit to unlinking and deletion after a kill. On parallel lines the move and
 * late-move steps are batched as jobs and run line by line, so the lines still follow one another.
 * Group membership is held twice, as a bit mask in the unit and as pointers in the group arrays;
 * joining and leaving update both under the system lock. Drawing filters units by state, mode,
 * view and groups, and splits into several contexts when threads allow.
 */
#include "engine/app/unit/unit_manager.h"

#include "engine/app/scheduler/sync_point.h"
#include "engine/app/shell/cache_hints.h"
#include "engine/app/shell/main_services.h"
#include "engine/app/shell/render_services.h"
#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(sUnit)
DV_DEFINE_CLASS(sUnit::MoveLine)
DV_DEFINE_CLASS(sUnit::UnitGroup)

sUnit* sUnit::mpInstance = nullptr;

namespace {

const char* const kGroupNames[sUnit::kMaxGroups] = {
    "SystemFilter",  "SystemShadow",  "SystemLight",   "SystemFog",     "SystemEffect",  "SystemGroup5",
    "SystemGroup6",  "SystemGroup7",  "SystemGroup8",  "SystemGroup9",  "SystemGroup10", "SystemGroup11",
    "SystemGroup12", "SystemGroup13", "SystemGroup14", "SystemGroup15", "Group16",       "Group17",
    "Group18",       "Group19",       "Group20",       "Group21",       "Group22",       "Group23",
    "Group24",       "Group25",       "Group26",       "Group27",       "Group28",       "Group29",
    "Group30",       "Group31",       "Group32",       "Group33",       "Group34",       "Group35",
    "Group36",       "Group37",       "Group38",       "Group39",       "Group40",       "Group41",
    "Group42",       "Group43",       "Group44",       "Group45",       "Group46",       "Group47",
    "Group48",       "Group49",       "Group50",       "Group51",       "Group52",       "Group53",
    "Group54",       "Group55",       "Group56",       "Group57",       "Group58",       "Group59",
    "Group60",       "Group61",       "Group62",       "Group63",
};

const char* const kLineNames[sUnit::kMaxLines] = {
    "Line0",  "Line1",  "Line2",  "Line3",  "Line4",  "Line5",  "Line6",  "Line7",  "Line8",  "Line9",
    "Line10", "Line11", "Line12", "Line13", "Line14", "Line15", "Line16", "Line17", "Line18", "Line19",
    "Line20", "Line21", "Line22", "Line23", "Line24", "Line25", "Line26", "Line27", "Line28", "Line29",
    "Line30", "Line31", "Line32", "Line33", "Line34", "Line35", "Line36", "Line37", "Line38", "Line39",
    "Line40", "Line41", "Line42", "Line43", "Line44", "Line45", "Line46", "Line47", "Line48", "Line49",
    "Line50", "Line51", "Line52", "Line53", "Line54", "Line55", "Line56", "Line57", "Line58", "Line59",
    "Line60", "Line61", "Line62", "Line63",
};

// Adapts the member call to the job signature. The pointer must have been queued as a cUnit*,
// since the cast back from void* adjusts nothing.
void runUnitMove(void* unit, void*) {
    static_cast<cUnit*>(unit)->move();
}
void runUnitLateMove(void* unit, void*) {
    static_cast<cUnit*>(unit)->lateMove();
}
// Queues the unit's step; one that the full job table refuses runs here at once, on the caller,
// with the argument the caller's share of the run would get.
void queueStep(MainServices& services, cUnit* unit, JobFunction step, void* callerArgument) {
    if (services.addJob(unit, step) == MainServices::kJobRefused)
        step(unit, callerArgument);
}

// A pass's jobs of one step, handed to the main system in batches instead of one call a unit.
// Only as many as the table has room for are held back; a unit past the room goes through
// queueStep at its place in the walk, so a refused step still runs (and is logged) at once.
// flush() comes before any unit code in the walk: jobs that code queues keep their place.
class UnitJobBatch {
public:
    UnitJobBatch(MainServices& services, JobFunction step, void* callerArgument)
        : mServices(services), mStep(step), mCallerArgument(callerArgument), mRoom(services.getJobRoom()) {}
    ~UnitJobBatch() { flush(); }

    void add(cUnit* unit) {
        // Example: room for 300 and 400 units. The first 256 fill the batch and are flushed; if 44
        // places are then reported, 44 more are held, and the next unit flushes them and, if no
        // room is left, goes to queueStep.
        if (mRoom == 0) {
            flush();
            if (mRoom == 0) {
                queueStep(mServices, unit, mStep, mCallerArgument);
                return;
            }
        }
        mUnits[mCount++] = unit;
        --mRoom;
        if (mCount == kBatch)
            flush();
    }
    void flush() {
        if (mCount != 0)
            mServices.addJobs(mUnits, mCount, mStep);
        mCount = 0;
        mRoom = mServices.getJobRoom();
    }

private:
    static constexpr u32 kBatch = 256;
    MainServices& mServices;
    JobFunction mStep;
    void* mCallerArgument;
    u32 mRoom;
    u32 mCount = 0;
    void* mUnits[kBatch];
};

// A moving unit's step: a job on a parallel line, run at once on any other.
void runMovingStep(UnitJobBatch& batch, cUnit* unit, bool parallel, JobFunction step) {
    if (!unit->isMoving())
        return;
    if (parallel)
        batch.add(unit);
    else
        step(unit, nullptr);
}
// Form 1: each unit records into the sub-context of the thread that runs it.
void runUnitDraw(void* unit, void* subContext) {
    static_cast<cUnit*>(unit)->draw(static_cast<cDraw*>(subContext));
}

// A line's walk follows the units' links, so it cannot ask for a unit before it reaches it; after
// the job threads moved them, every unit is a wait for another processor's cache. The order of the
// line's last walk names the units a few places ahead: they are prefetched from it, and this walk
// is recorded for the next. A stale entry (a unit since removed or deleted) is only a wasted
// prefetch: the entries are never dereferenced.
class WalkAhead {
public:
    // The length of the last walk is fixed here, since visit() may lengthen the vector with
    // entries of this walk, which are no use for looking ahead.
    explicit WalkAhead(std::vector<cUnit*>& order) : mOrder(order), mKnown(order.size()) {}
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;
    // Cuts off what a longer earlier walk left behind, so that the next walk looks ahead only
    // through units visited in this one.
    ~WalkAhead() { mOrder.resize(mPosition); }

    // Inlined into the walks: a call a unit is a tenth of what a plain unit costs.
    __attribute__((always_inline)) void visit(cUnit* unit) {
        // With 100 known entries, position 0 asks for entry 32 and position 67 for entry 99; from
        // 68 on there is nothing left ahead. The entries ahead still belong to the last walk, as
        // writing happens at mPosition.
        if (mPosition + kAhead < mKnown)
            prefetchForWrite(mOrder[mPosition + kAhead]);
        if (mPosition < mOrder.size())
            mOrder[mPosition] = unit;
        else
            mOrder.push_back(unit);
        ++mPosition;
    }

private:
    // Some hundred nanoseconds of a transfer over the few nanoseconds a plain unit takes.
    static constexpr size_t kAhead = 32;
    std::vector<cUnit*>& mOrder;
    size_t mKnown;
    size_t mPosition = 0;
};

// Bit n stands for group n: low 0x1 with high 0x2 gives 0x200000001, groups 0 and 33. The cast
// comes before the shift because shifting a 32-bit value by 32 is undefined.
u64 groupMask(u32 low, u32 high) {
    return (static_cast<u64>(high) << 32) | low;
}

} // namespace

// ---- MoveLine ----

u32 sUnit::MoveLine::getUnitNum() const {
    u32 count = 0;
    for (cUnit* unit = mpHead; unit; unit = unit->mpNext)
        ++count;
    return count;
}

DvObject* sUnit::MoveLine::getUnit(u32 index) const {
    cUnit* unit = mpHead;
    for (; unit && index > 0; --index)
        unit = unit->mpNext;
    return unit;
}

// The index is ignored: the unit goes to the end of the line, and add() refuses one that is
// already in a line. The kind test has to come before the static_cast.
void sUnit::MoveLine::setUnit(DvObject* unit, u32) {
    if (unit && unit->isKindOf(&cUnit::sDTI) && sUnit::mpInstance)
        sUnit::mpInstance->add(mIndex, static_cast<cUnit*>(unit));
}

void sUnit::MoveLine::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty(this, "mName", PT::CString, PA::Bookkeeping | PA::Transient, &mName));
    list->append(DvProperty(this, PT::Bool, "mParallel", propertyGetter<PT::Bool, &MoveLine::getParallel>(),
                            propertySetter<PT::Bool, &MoveLine::setParallel>()));
    list->append(DvProperty(this, PT::Bool, "mPause", propertyGetter<PT::Bool, &MoveLine::getPause>(),
                            propertySetter<PT::Bool, &MoveLine::setPause>()));
    list->append(DvProperty(this, PT::Bool, "mDraw", propertyGetter<PT::Bool, &MoveLine::getDraw>(),
                            propertySetter<PT::Bool, &MoveLine::setDraw>()));
    list->append(DvProperty(this, "mDeltaTime", PT::F32, 0, &mDeltaTime));
    list->append(DvProperty(this, PT::U32, "UnitNum", propertyGetter<PT::U32, &MoveLine::getUnitNum>(),
                            nullptr, PA::Bookkeeping | PA::Transient));
    list->append(DvProperty(this, PT::ClassRef, "Unit", propertyGetter<PT::ClassRef, &MoveLine::getUnit>(),
                            propertySetter<PT::ClassRef, &MoveLine::setUnit>(), PA::Array | PA::Bookkeeping,
                            propertyCountGetter<&MoveLine::getUnitNum>()));
}

// ---- sUnit ----

sUnit::sUnit(u32 lineCount, u32 groupCount) {
    for (u32 i = 0; i < kMaxLines; ++i)
        mMoveLine[i].mIndex = i;
    mpInstance = this;
    mLineCount = lineCount < kMaxLines ? lineCount : kMaxLines;
    mGroupCount = groupCount < kMaxGroups ? groupCount : kMaxGroups;
    for (u32 g = 0; g < kMaxGroups; ++g)
        mUnitGroup[g].mName.assign(getGroupName(g));
    setThreadSafe(true);
}

sUnit::~sUnit() {
    sUnit::reset();
    if (mpInstance == this)
        mpInstance = nullptr;
}

void sUnit::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cSystem::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "MoveLine", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "mMoveLine", PT::Class, PA::Array, &mMoveLine[0], mLineCount));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 0));
}

// Deletes each unit at once, whatever its life state and even with Fix set, unlike killAll, which
// goes through kill().
void sUnit::reset() {
    for (u32 line = 0; line < mLineCount; ++line) {
        MoveLine& moveLine = mMoveLine[line];
        cUnit* unit = moveLine.mpHead;
        while (unit) {
            cUnit* next = unit->mpNext;
            // The group arrays hold bare pointers, so the unit must be out of them before it is
            // deleted.
            leaveGroups(unit);
            delete unit;
            unit = next;
        }
        moveLine.mpHead = nullptr;
        moveLine.mpTail = nullptr;
    }
}

void sUnit::move() {
    const syncPointMark syncPoint(1);
    if (mainServices().isMoveStopped())
        return;
    for (u32 line = 0; line < mLineCount; ++line)
        moveLine(line);
}

void sUnit::prepareDraw() {
    const syncPointMark syncPoint(2);
    if (mainServices().isMoveStopped())
        return;
    for (u32 line = 0; line < mLineCount; ++line)
        prepareDrawLine(line);
}

void sUnit::lateMove() {
    const syncPointMark syncPoint(3);
    if (mainServices().isMoveStopped())
        return;
    for (u32 line = 0; line < mLineCount; ++line)
        lateMoveLine(line);
}

void sUnit::moveLine(u32 line) {
    MoveLine& moveLine = mMoveLine[line];
    if (moveLine.getPause() || !moveLine.mpHead)
        return;
    MainServices& services = mainServices();
    const bool parallel = moveLine.getParallel();
    // A line's factor scales the global one: 0.5 on the line and 2.0 from the services give its
    // units 1.0.
    const f32 deltaTime = moveLine.mDeltaTime * services.getDeltaTime();
    {
        // The enclosing block ends before runJobs() below, so the batch's destructor has queued
        // the last held units by then; otherwise they would miss that run.
        UnitJobBatch batch(services, &runUnitMove, nullptr);
        WalkAhead ahead(moveLine.mWalkOrder);
        cUnit* next = nullptr;
        // Units appended during the walk sit at the tail and are reached in the same pass, unless
        // the last unit added them: its next was already read as null. Those wait for
        // prepareDrawLine, which starts units still in the created state.
        for (cUnit* unit = moveLine.mpHead; unit; unit = next) {
            ahead.visit(unit);
            // Read ahead: the unit may be deleted below.
            next = unit->mpNext;
            // A unit passed over here keeps its life state as well, so a requested kill makes no
            // progress until its groups are enabled for moving again.
            if (!isMoveGroupEnabled(unit))
                continue;
            unit->mDeltaTime = deltaTime;
            switch (unit->getBeFlag()) {
            case cUnit::kBeCreated:
                batch.flush();
                // Alive is set before init(), so a kill() made inside init() is kept; set
                // afterwards, it would overwrite the request.
                unit->setBeFlag(cUnit::kBeAlive);
                unit->init();
                break;
            // A unit killed before pass 1 becomes dying in pass 1 and is deleted in pass 2. In the
            // meantime it is neither moved nor drawn.
            case cUnit::kBeKill:
                unit->setBeFlag(cUnit::kBeDying);
                continue;
            case cUnit::kBeDying:
                batch.flush();
                unit->setBeFlag(cUnit::kBeNone);
                remove(unit);
                delete unit;
                continue;
            default:
                break;
            }
            runMovingStep(batch, unit, parallel, &runUnitMove);
        }
    }
    if (parallel)
        services.runJobs(0);
}

// Runs on the calling thread even for a parallel line, and makes up for the move pass: a unit
// still in the created state gets init() and, with its move flag set, move() first.
void sUnit::prepareDrawLine(u32 line) {
    MoveLine& moveLine = mMoveLine[line];
    if (moveLine.getPause() || !moveLine.mpHead)
        return;
    WalkAhead ahead(moveLine.mWalkOrder);
    cUnit* next = nullptr;
    for (cUnit* unit = moveLine.mpHead; unit; unit = next) {
        ahead.visit(unit);
        next = unit->mpNext;
        if (!isMoveGroupEnabled(unit))
            continue;
        if (unit->getBeFlag() == cUnit::kBeCreated) {
            unit->setBeFlag(cUnit::kBeAlive);
            unit->init();
            if (unit->getMove())
                unit->move();
        }
        if (unit->isMoving())
            unit->prepareDraw();
    }
}

void sUnit::lateMoveLine(u32 line) {
    MoveLine& moveLine = mMoveLine[line];
    if (moveLine.getPause() || !moveLine.mpHead)
        return;
    MainServices& services = mainServices();
    const bool parallel = moveLine.getParallel();
    {
        UnitJobBatch batch(services, &runUnitLateMove, nullptr);
        WalkAhead ahead(moveLine.mWalkOrder);
        cUnit* next = nullptr;
        for (cUnit* unit = moveLine.mpHead; unit; unit = next) {
            ahead.visit(unit);
            next = unit->mpNext;
            if (!isMoveGroupEnabled(unit))
                continue;
            if (unit->getBeFlag() == cUnit::kBeCreated) {
                batch.flush();
                unit->setBeFlag(cUnit::kBeAlive);
                unit->init();
                // A unit first met here has missed both earlier steps, so it gets them now, in the
                // usual order, before its late move.
                if (unit->getMove()) {
                    unit->move();
                    unit->prepareDraw();
                }
            }
            runMovingStep(batch, unit, parallel, &runUnitLateMove);
        }
    }
    if (parallel)
        services.runJobs(0);
}

bool sUnit::isDrawnInto(const cUnit* unit, u16 passBits, u16 modeMask, u16 modeValue, u32 view) const {
    if (unit->getBeFlag() != cUnit::kBeAlive)
        return false;
    constexpr u32 kBoth = cUnit::kFlagDraw | cUnit::kFlagDrawEnable;
    if ((unit->getFlags() & kBoth) != kBoth)
        return false;
    if ((unit->mDrawMode & passBits) == 0)
        return false;
    // For a mode of 0x0103, mask 0xFF00 and value 0x0100, the masked mode is 0x0100 and the test
    // passes. Mode bits above 15 never count, since the mask is 16 bits wide.
    if (static_cast<u16>(unit->mDrawMode & modeMask) != modeValue)
        return false;
    // The view field has ten bits, and the bound also keeps the shift in range. With the starting
    // views 0xF, view 3 is drawn and view 4 is not.
    if (view >= 10 || (unit->getDrawView() & (1u << view)) == 0)
        return false;
    // One disabled group is enough to hide the unit; a unit in no group passes.
    return (unit->mUnitGroup & ~mDrawGroupMask) == 0;
}

// Pausing a line or stopping the moves does not stop drawing; a line is left out by its own draw
// switch.
void sUnit::draw(cDraw* recorder) {
    const syncPointMark syncPoint(4);
    RenderServices* render = renderServices();
    if (!render)
        return;
    const DrawSelection selection = render->getDrawSelection(recorder);
    MainServices& services = mainServices();
    const u32 threads = services.getThreadCount();

    // Once the force-lock flag is on (from the first parallel job run) the draw stays serial.
    if (cSystem::isForceLock() || threads <= 1) {
        render->beginPrimGroup(recorder, nullptr, 0, 0);
        for (u32 line = 0; line < mLineCount; ++line) {
            if (!mMoveLine[line].getDraw())
                continue;
            WalkAhead ahead(mMoveLine[line].mWalkOrder);
            // The link is read after draw() returns, so a unit's draw() must not remove or delete
            // that unit.
            for (cUnit* unit = mMoveLine[line].mpHead; unit; unit = unit->mpNext) {
                ahead.visit(unit);
                if (isDrawnInto(unit, selection.passBits, selection.modeMask, selection.modeValue,
                                selection.view))
                    unit->draw(recorder);
            }
        }
        render->endPrimGroup(recorder, nullptr, 0);
        return;
    }

    const u32 count = threads < kDrawContexts ? threads : kDrawContexts;
    render->splitContexts(recorder, mpDrawContext, count);
    render->beginPrimGroup(recorder, mpDrawContext, count, 0);
    // Slots past the count are given null, so they keep no context from an earlier draw.
    for (u32 k = 0; k < kDrawContexts; ++k)
        services.setThreadArgument(k, k < count ? mpDrawContext[k] : nullptr);
    {
        UnitJobBatch batch(services, &runUnitDraw, mpDrawContext[0]);
        for (u32 line = 0; line < mLineCount; ++line) {
            if (!mMoveLine[line].getDraw())
                continue;
            WalkAhead ahead(mMoveLine[line].mWalkOrder);
            for (cUnit* unit = mMoveLine[line].mpHead; unit; unit = unit->mpNext) {
                ahead.visit(unit);
                if (isDrawnInto(unit, selection.passBits, selection.modeMask, selection.modeValue,
                                selection.view))
                    batch.add(unit);
            }
        }
    }
    // All recording has to be over before the group is ended and the contexts are merged back into
    // the recorder.
    services.runJobs(1);
    render->endPrimGroup(recorder, mpDrawContext, count);
    render->mergeContexts(recorder, mpDrawContext, count);
}

void sUnit::shiftOrigin(Vector3& offset, Vector3& origin) {
    for (u32 line = 0; line < mLineCount; ++line)
        shiftOriginLine(offset, line, origin);
}

// There is no state, pause or group test: every unit in the line is shifted. Both vectors are
// passed on by reference, so a change made by one unit reaches those after it.
void sUnit::shiftOriginLine(Vector3& offset, u32 line, Vector3& origin) {
    for (cUnit* unit = mMoveLine[line].mpHead; unit; unit = unit->mpNext)
        unit->shiftOrigin(offset, origin);
}

const char* sUnit::getLineName(u32 index) {
    return index < kMaxLines ? kLineNames[index] : "Undefined";
}

const char* sUnit::getGroupName(u32 index) {
    return index < kMaxGroups ? kGroupNames[index] : "undefined";
}

void sUnit::setGroupFromClass(cUnit* unit) {
    unit->mUnitGroup = unit->getDefaultGroup();
}

bool sUnit::add(u32 line, cUnit* unit, u32 groupLow, u32 groupHigh) {
    if (!unit)
        return false;
    cSystemLock guard(*this);
    // A bad line number or a second add would corrupt the lists: refused.
    if (line >= mLineCount || unit->getMoveLine() != cUnit::kNoMoveLine)
        return false;
    MoveLine& moveLine = mMoveLine[line];
    unit->mpPrev = moveLine.mpTail;
    unit->mpNext = nullptr;
    if (moveLine.mpTail)
        moveLine.mpTail->mpNext = unit;
    else
        moveLine.mpHead = unit;
    moveLine.mpTail = unit;
    unit->setMoveLine(line);
    joinGroupsLocked(unit, groupMask(groupLow, groupHigh));
    return true;
}

// With no other unit, or one in no group, the mask is 0 and the unit gets its class's default
// groups.
bool sUnit::addWithGroupOf(u32 line, cUnit* unit, cUnit* other) {
    const u64 mask = other ? other->mUnitGroup : 0;
    return add(line, unit, static_cast<u32>(mask), static_cast<u32>(mask >> 32));
}

void sUnit::joinGroups(cUnit* unit, u32 groupLow, u32 groupHigh) {
    if (!unit || mGroupCount == 0)
        return;
    cSystemLock guard(*this);
    joinGroupsLocked(unit, groupMask(groupLow, groupHigh));
}

// Replaces the membership instead of adding to it, and needs the lock already held by the caller.
void sUnit::joinGroupsLocked(cUnit* unit, u64 mask) {
    if (mGroupCount == 0)
        return;
    // Comes first because it finds the arrays to clean through the old mask; with a new mask in
    // place the old entries would stay behind.
    leaveGroupsLocked(unit);
    if (mask != 0)
        unit->mUnitGroup = mask;
    else
        setGroupFromClass(unit);
    unit->mUnitGroup |= unit->getSystemGroup();
    // Mask bits at or above mGroupCount get no array entry, yet they stay in mUnitGroup and still
    // count in the draw mask tests.
    for (u32 g = 0; g < mGroupCount; ++g)
        if (unit->mUnitGroup & (1ull << g))
            mUnitGroup[g].mUnits.push(unit);
}

void sUnit::leaveGroups(cUnit* unit) {
    if (!unit)
        return;
    cSystemLock guard(*this);
    leaveGroupsLocked(unit);
}

void sUnit::leaveGroupsLocked(cUnit* unit) {
    for (u32 g = 0; g < mGroupCount; ++g)
        if (unit->mUnitGroup & (1ull << g))
            mUnitGroup[g].mUnits.remove(unit);
    unit->mUnitGroup = 0;
}

bool sUnit::remove(cUnit* unit) {
    if (!unit)
        return false;
    cSystemLock guard(*this);
    // The line number is both the mark of membership and the way to the list whose ends may need
    // mending; a second remove finds 127 and returns false.
    const u32 line = unit->getMoveLine();
    if (line == cUnit::kNoMoveLine)
        return false;
    MoveLine& moveLine = mMoveLine[line];
    if (unit->mpPrev)
        unit->mpPrev->mpNext = unit->mpNext;
    else
        moveLine.mpHead = unit->mpNext;
    if (unit->mpNext)
        unit->mpNext->mpPrev = unit->mpPrev;
    else
        moveLine.mpTail = unit->mpPrev;
    unit->setMoveLine(cUnit::kNoMoveLine);
    unit->mpNext = nullptr;
    unit->mpPrev = nullptr;
    leaveGroupsLocked(unit);
    return true;
}

// Requests the kills and deletes nothing itself: cUnit::kill() ignores a unit with Fix set, and
// later move passes delete those marked. Units already on their way out are skipped, so an
// overridden kill() is not called on them again.
void sUnit::killAll() {
    cSystemLock guard(*this);
    for (u32 line = 0; line < mLineCount; ++line)
        for (cUnit* unit = mMoveLine[line].mpHead; unit; unit = unit->mpNext)
            if (unit->getBeFlag() != cUnit::kBeKill && unit->getBeFlag() != cUnit::kBeDying)
                unit->kill();
}

bool sUnit::isGroupEnabled(const cUnit* unit) const {
    return unit && (unit->mUnitGroup & ~mDrawGroupMask) == 0;
}

// Unlike isDrawnInto, this accepts a created unit and looks at the line's draw switch, but not at
// pass, mode or view.
bool sUnit::isDrawable(const cUnit* unit) const {
    if (!unit || !unit->isDrawEnabled())
        return false;
    const u32 line = unit->getMoveLine();
    // The bound is tested first, since a unit in no line carries 127 and must not index the array.
    if (line >= kMaxLines || !mMoveLine[line].getDraw())
        return false;
    return (unit->mUnitGroup & ~mDrawGroupMask) == 0;
}
