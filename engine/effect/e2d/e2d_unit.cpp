/*
 * Plays one shared rEffect2D: it turns the enabled entries of the resource's element table into
 * Effect2DElement records, steps them at the effect's own frame rate and draws them. setEffect2D()
 * takes a reference and, outside scheduler mode, builds at once; otherwise move() builds.
 * buildElements() puts records and particle pools into one block, and the built bit in mControl
 * then lets lateMove() and draw() work on it. lateMove() follows the parent, turns elapsed time
 * into whole steps and counts the elements still playing. Ends of play go through endPlay(), which
 * puts a scheduler unit to sleep and kills the others.
 */
#include "engine/effect/e2d/e2d_unit.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/view_system_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

DV_DEFINE_CLASS(uEffect2D)

namespace {

using E2DPT = PropertyType;
namespace E2DPA = PropertyAttribute;

constexpr u32 kEffect2DGroupAttr = E2DPA::Transient | E2DPA::Tool0004;
constexpr u32 kEffect2DGroupEndAttr = E2DPA::Transient;
constexpr u32 kEffect2DCommandAttr = E2DPA::Tool0008 | E2DPA::Transient;
// Mode bits that resetTime() drops. The error bits are among them, so after a build they tell of
// that attempt alone.
constexpr u16 kEffect2DStartClears = uEffect2D::kModeSleep | uEffect2D::kModeRestart |
                                     uEffect2D::kModeEndRequest | uEffect2D::kErrorBind |
                                     uEffect2D::kErrorAllocation | uEffect2D::kErrorSetup;
constexpr u64 kEffect2DSystemGroup = 16; // "SystemEffect"
// The same for every effect, whatever its elements cover on screen.
constexpr f32 kEffect2DBoundingRadius = 100.0f;

// The records are placed in a zero-filled block and never destroyed one by one.
static_assert(std::is_trivially_destructible_v<Effect2DElement>);
// Rounded up to 16 so that, in a block allocated on a 16-byte boundary, each record and the pools
// behind the last record start on one too.
constexpr u32 kEffect2DRecordStride = effect2DAlign16(sizeof(Effect2DElement));

f32 effect2DMainFps() {
    const sMain* main = sMain::spInstance;
    return main != nullptr ? main->mFps : 60.0f;
}

// A parent in any other state counts as gone: the unit lets go of it and ends.
bool effect2DUnitAlive(const cUnit* unit) {
    const u32 state = unit->getBeFlag();
    return state == cUnit::kBeCreated || state == cUnit::kBeAlive;
}

// Through the virtual setters, so that a derived unit's run.
void setEffect2DSleepProperty(uEffect2D* unit, bool on) {
    unit->setSleepMode(on);
}
void setEffect2DRestartProperty(uEffect2D* unit, bool on) {
    unit->setRestartFlag(on);
}

// `mask` is given unshifted, and value bits above it are dropped: setField(0x120, 4, 0xF, 0x13)
// gives 0x130, with the neighbouring fields untouched.
u32 setField(u32 word, u32 shift, u32 mask, u32 value) {
    return (word & ~(mask << shift)) | ((value & mask) << shift);
}

} // namespace

// The target field starts at 1, the value setupDraw() also writes for drawing to the screen. The
// size adjust type is the low four bits of sEffect's default, or 0 without an sEffect.
uEffect2D::uEffect2D()
    : mBaseFps(effect2DMainFps()),
      mControl((1u << kControlTargetShift) |
               (((sEffect::spInstance != nullptr ? sEffect::spInstance->mDefaultSizeAdjustType : 0u) & 0xFu)
                << kControlSizeAdjustShift)) {
    mDrawMode = 0;
}

uEffect2D::~uEffect2D() {
    // Same order as clear(): the elements go while the resource they were built from is still
    // held.
    releaseElements();
    if (mpEffect2D != nullptr)
        cResource::release(mpEffect2D);
    mpEffect2D = nullptr;
    releaseTargets();
}

u64 uEffect2D::getSystemGroup() {
    return kEffect2DSystemGroup;
}

// `i` counts built records, not table entries. mGeneratorNum is 0 whenever there is no buffer,
// which is why loops that stay below it use the result without a null test.
Effect2DElement* uEffect2D::element(u32 i) const {
    if (mpElementBuffer == nullptr || i >= mGeneratorNum)
        return nullptr;
    return reinterpret_cast<Effect2DElement*>(mpElementBuffer + size_t{i} * kEffect2DRecordStride);
}

// ---- properties ----

void uEffect2D::setGroupBit(bool on, u32 index) {
    // Indices from 32 up are ignored, since shifting a 32-bit value that far is undefined. The
    // masks choose elements during a build, so a change here neither adds nor drops records that
    // exist already.
    if (index < 32)
        mGroupFlag = on ? (mGroupFlag | (1u << index)) : (mGroupFlag & ~(1u << index));
}

void uEffect2D::setMaterialBit(bool on, u32 index) {
    if (index < 32)
        mMaterialFlag = on ? (mMaterialFlag | (1u << index)) : (mMaterialFlag & ~(1u << index));
}

void uEffect2D::setParentObject(DvObject* parent) {
    // An object that is not a uCoord casts to null and so detaches the current parent, just as
    // writing null does.
    DvObject* coord = parent != nullptr ? parent->dynamicCast(&uCoord::sDTI) : nullptr;
    attachParent(static_cast<uCoord*>(coord));
}

// The caller lends the slot because mpEffect2D is an rEffect2D*, whose address cannot serve as a
// cResource**. No reference is added for the caller.
cResource** uEffect2D::getEffect2DResource(cResource** scratch) const {
    *scratch = mpEffect2D;
    return scratch;
}

void uEffect2D::setEffect2DResource(cResource* const& resource) {
    // A resource of another class is handled as null: the current effect is let go and kErrorSetup
    // is set.
    setEffect2D(resource != nullptr && resource->isKindOf(&rEffect2D::sDTI)
                    ? static_cast<rEffect2D*>(resource)
                    : nullptr);
}

void uEffect2D::setEndType(u32 type) {
    // Four bits are kept, so 17 is stored as 1. endByType() and onLifeEnd() act on 0, 1 and 2;
    // with other values play goes on.
    mControl = setField(mControl, kControlEndTypeShift, 0xFu, type);
}

void uEffect2D::setKillNo(u32 killNo) {
    // Set this after setEffect2D(), which zeroes the number through releaseElements(). 0 keeps the
    // unit out of the range test in move().
    mControl = setField(mControl, 0, kControlKillNoMask, killNo);
}

void uEffect2D::setSizeAdjustType(u32 type) {
    mControl = setField(mControl, kControlSizeAdjustShift, 0xFu, type);
}

void uEffect2D::setTimer(u32 timer) {
    // Outside timer control the write is dropped, because lateMove() advances the timer itself
    // then. resetTime() zeroes it in both modes.
    if (mMode & kModeTimerControl)
        mTimer = timer;
}

void uEffect2D::setLoopFrame(u32 frames) {
    // Kept to 16 bits, of which the first update after a start uses the low 8: 256 gives no steps
    // there.
    if (static_cast<u16>(frames) != mLoopFrame)
        mLoopFrame = static_cast<u16>(frames);
}

void uEffect2D::setLifeFrame(u32 frames) {
    // Compared after the cut to 16 bits. Writing the value already held leaves a running countdown
    // alone; a new value starts it over. 0, and so also 65536, means no life limit.
    if (static_cast<u16>(frames) == mLifeFrame)
        return;
    mLifeFrame = static_cast<u16>(frames);
    mLifeCounter = mLifeFrame;
}

void uEffect2D::registerProperties(DvPropertyList* list) {
    using U = uEffect2D;
    cUnit::registerProperties(list);

    auto group = [&](const char* name, u32 attributes = kEffect2DGroupAttr) {
        list->append(DvProperty::makeStructural(this, E2DPT::Group, name, attributes));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, E2DPT::GroupEnd, "", kEffect2DGroupEndAttr));
    };
    // For values that need code on access, such as fields packed into mMode and mControl or
    // setters that may refuse a write.
    auto accessor = [&](E2DPT type, const char* name, PropertyFunction get, PropertyFunction set,
                        u32 attributes = 0) {
        list->append(DvProperty(this, type, name, get, set, attributes));
    };
    // Hands out the member's address, so a write through it runs no setter of this class.
    auto field = [&](const char* name, E2DPT type, auto* address, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, address));
    };
    auto command = [&](const char* name, PropertyFunction function) {
        list->append(DvProperty::makeEvent(this, name, E2DPT::Event, function, kEffect2DCommandAttr));
    };
    auto mode = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        accessor(E2DPT::Bool, name, get, set);
    };
    auto number = [&](const char* name, PropertyFunction get, PropertyFunction set, u32 attributes = 0) {
        accessor(E2DPT::U32, name, get, set, attributes);
    };

    group("Coord");
    field("mPos", E2DPT::Vector3, &mPos, E2DPA::SceneToo);
    field("mParentNo", E2DPT::S32, &mParentNo);
    accessor(E2DPT::ClassRef, "mpParent", propertyGetter<E2DPT::ClassRef, &U::getParentObject>(),
             propertySetter<E2DPT::ClassRef, &U::setParentObject>(), E2DPA::ReferenceOnly);
    groupEnd();
    field("mScreenPos", E2DPT::Float2, &mScreenPos, E2DPA::SceneToo);

    group("Mode");
    mode("SleepMode", propertyGetter<E2DPT::Bool, &U::getSleepMode>(),
         propertySetter<E2DPT::Bool, &setEffect2DSleepProperty>());
    mode("SchedulerMode", propertyGetter<E2DPT::Bool, &U::getModeBit<kModeScheduler>>(),
         propertySetter<E2DPT::Bool, &U::setModeBit<kModeScheduler>>());
    mode("EventMode", propertyGetter<E2DPT::Bool, &U::getModeBit<kModeEvent>>(),
         propertySetter<E2DPT::Bool, &U::setModeBit<kModeEvent>>());
    // Listed ahead of mTimer: setTimer() takes a value only with this mode on, so a writer going
    // through the list in order must meet the mode first.
    mode("TimerControlMode", propertyGetter<E2DPT::Bool, &U::getModeBit<kModeTimerControl>>(),
         propertySetter<E2DPT::Bool, &U::setModeBit<kModeTimerControl>>());
    mode("WorldPosMode", propertyGetter<E2DPT::Bool, &U::getModeBit<kModeWorldPos>>(),
         propertySetter<E2DPT::Bool, &U::setModeBit<kModeWorldPos>>());
    groupEnd();

    group("Flag");
    mode("RestartFlag", propertyGetter<E2DPT::Bool, &U::getRestartFlag>(),
         propertySetter<E2DPT::Bool, &setEffect2DRestartProperty>());
    groupEnd();

    group("VFR");
    accessor(E2DPT::F32, "mDeltaTimeCoef", propertyGetter<E2DPT::F32, &U::getDeltaTimeCoef>(),
             propertySetter<E2DPT::F32, &U::setDeltaTimeCoef>());
    field("mBaseFps", E2DPT::F32, &mBaseFps, E2DPA::Bookkeeping);
    field("mTimeInterpolationRate", E2DPT::F32, &mTimeInterpolationRate, E2DPA::Bookkeeping);
    groupEnd();

    group("Control");
    number("mEndType", propertyGetter<E2DPT::U32, &U::getEndType>(),
           propertySetter<E2DPT::U32, &U::setEndType>());
    number("mTimer", propertyGetter<E2DPT::U32, &U::getTimer>(), propertySetter<E2DPT::U32, &U::setTimer>());
    number("mLoopFrame", propertyGetter<E2DPT::U32, &U::getLoopFrame>(),
           propertySetter<E2DPT::U32, &U::setLoopFrame>());
    number("mLifeFrame", propertyGetter<E2DPT::U32, &U::getLifeFrame>(),
           propertySetter<E2DPT::U32, &U::setLifeFrame>());
    number("mWaitFrame", propertyGetter<E2DPT::U32, &U::getWaitFrame>(),
           propertySetter<E2DPT::U32, &U::setWaitFrame>());
    number("mKillNo", propertyGetter<E2DPT::U32, &U::getKillNo>(),
           propertySetter<E2DPT::U32, &U::setKillNo>());
    number("mSizeAdjustType", propertyGetter<E2DPT::U32, &U::getSizeAdjustType>(),
           propertySetter<E2DPT::U32, &U::setSizeAdjustType>());
    field("mEffectScale", E2DPT::F32, &mEffectScale);
    field("mDrawPriority", E2DPT::U32, &mDrawPriority);
    field("mAlphaRate", E2DPT::F32, &mAlphaRate);
    groupEnd();

    group("ResourceFlag", E2DPA::Transient);
    // A bit-by-bit view of mGroupFlag. It is marked transient, while the whole word is registered
    // as a plain field below.
    list->append(DvProperty(this, E2DPT::Bool, "Group", propertyGetter<E2DPT::Bool, &U::getGroupBit>(),
                            propertySetter<E2DPT::Bool, &U::setGroupBit>(), E2DPA::Array | E2DPA::Transient,
                            propertyCountGetter<&U::maskBitCount>()));
    list->append(DvProperty(this, E2DPT::Bool, "Material", propertyGetter<E2DPT::Bool, &U::getMaterialBit>(),
                            propertySetter<E2DPT::Bool, &U::setMaterialBit>(),
                            E2DPA::Array | E2DPA::Transient, propertyCountGetter<&U::maskBitCount>()));
    field("mGroupFlag", E2DPT::U32, &mGroupFlag);
    field("mMaterialFlag", E2DPT::U32, &mMaterialFlag);
    groupEnd();

    // Comes after the modes and masks because setting the resource may build the elements at once,
    // and that build reads them.
    group("Resource");
    list->append(DvProperty(this, "mpEffect2D", "resource",
                            propertyGetter<E2DPT::Custom, &U::getEffect2DResource>(),
                            propertySetter<E2DPT::Custom, &U::setEffect2DResource>()));
    groupEnd();

    group("Command");
    command("Finish", propertyEvent<&U::finish>());
    command("Restart", propertyEvent<&U::restart>());
    command("Clear", propertyEvent<&U::clear>());
    command("KeepHoldOff", propertyEvent<&U::keepHoldOff>());
    groupEnd();

    group("Generator");
    number("mGeneratorNum", propertyGetter<E2DPT::U32, &U::getGeneratorNum>(),
           propertySetter<E2DPT::U32, &U::keepCounter>(), E2DPA::Bookkeeping);
    number("mGeneratorMoveNum", propertyGetter<E2DPT::U32, &U::getGeneratorMoveNum>(),
           propertySetter<E2DPT::U32, &U::keepCounter>(), E2DPA::Bookkeeping);
    number("mGeneratorBuffSize", propertyGetter<E2DPT::U32, &U::getGeneratorBuffSize>(),
           propertySetter<E2DPT::U32, &U::keepCounter>(), E2DPA::Bookkeeping);
    groupEnd();

    group("RenderTarget");
    field("mRTBaseMapColor", E2DPT::Color, &mRTBaseMapColor);
    field("mRTNormalMapColor", E2DPT::Color, &mRTNormalMapColor);
    number("mRTMaskMapAlpha", propertyGetter<E2DPT::U32, &U::getRTMaskMapAlpha>(),
           propertySetter<E2DPT::U32, &U::setRTMaskMapAlpha>());
    groupEnd();
}

// ---- parent following ----

void uEffect2D::attachParent(uCoord* parent) {
    // Detaching leaves kModeWorldPos on, so the unit stays a world-space one at the last position
    // it copied.
    mpParent = parent;
    if (parent != nullptr)
        mMode |= kModeWorldPos;
}

void uEffect2D::updateWorldMatrix() {
    if (mpParent == nullptr)
        return; // the unit's own placement is never turned into a matrix
    if (effect2DUnitAlive(mpParent)) {
        // A negative mParentNo follows the parent itself, others one of its joints; a joint that
        // yields no matrix falls back to the parent's.
        const Matrix44* source = mParentNo < 0 ? &mpParent->mWmat : mpParent->getJointMatrix(mParentNo);
        mWmat = source != nullptr ? *source : mpParent->mWmat;
        // The distance fade and the bounding sphere work from mPos, so it has to keep up with the
        // matrix.
        mPos = Vector3{mWmat.m[3][0], mWmat.m[3][1], mWmat.m[3][2], 0.0f};
        if (checkParent())
            return;
    } else {
        // With the parent gone, later updates return at the top, so the end type is applied once
        // for this loss. mWmat and mPos keep their last values.
        attachParent(nullptr);
    }
    endByType();
}

void uEffect2D::endByType() {
    // Type 0 asks the elements to finish, type 1 ends the whole play, type 2 only lifts their
    // keep-hold.
    switch (endType()) {
    case 0:
        finish();
        break;
    case 1:
        mMode |= kModeEndRequest; // ends in this lateMove
        break;
    case 2:
        keepHoldOff();
        break;
    default:
        break;
    }
}

// ---- the frame ----

void uEffect2D::endPlay() {
    // Cleared before sleeping as well; a unit woken later would otherwise end again in its next
    // lateMove().
    mMode &= static_cast<u16>(~kModeEndRequest);
    if (mMode & kModeScheduler)
        setSleepMode(true);
    else
        kill();
}

bool uEffect2D::onLifeEnd() {
    // The same choices as endByType(), but type 1 is reported to the caller instead of set as a
    // request: lateMove() has already tested that bit for this update.
    switch (endType()) {
    case 0:
        finish();
        return false;
    case 1:
        return true;
    case 2:
        keepHoldOff();
        return false;
    default:
        return false;
    }
}

void uEffect2D::move() {
    // Catches scheduler units, which setEffect2D() leaves unbuilt, and retries a build that failed
    // there. Without a resource the unit just waits.
    if (!isBuilt()) {
        if (mpParent != nullptr && !effect2DUnitAlive(mpParent)) {
            mpParent = nullptr;
            endPlay();
            return;
        }
        if (mpEffect2D != nullptr && !buildElements()) {
            endPlay();
            return;
        }
    }
    const sEffect* effect = sEffect::spInstance;
    // Both ends of the range count: with a minimum of 5 and a maximum of 9, number 9 ends play and
    // 10 does not.
    const u32 killNo = this->killNo();
    if (killNo != 0 && effect != nullptr && effect->getKillNoMin() <= killNo &&
        killNo <= effect->getKillNoMax())
        endPlay();
}

void uEffect2D::lateMove() {
    if (!isBuilt()) {
        if (mpParent != nullptr && !effect2DUnitAlive(mpParent)) {
            mpParent = nullptr;
            endPlay();
        }
        return;
    }
    // Must come before the end request is tested, since losing the parent may set that request and
    // it is to take effect in this same update.
    updateWorldMatrix();
    if (mMode & kModeEndRequest) {
        endPlay();
        return;
    }
    // Ahead of the sleep test because restart() clears the sleep bit through resetTime(), so a
    // restart request also wakes a sleeping unit.
    if (getRestartFlag())
        restart();
    if (getSleepMode())
        return;

    // A negative or non-finite accumulator (a negative speed factor, a property write) runs no
    // steps rather than wrapping to many.
    auto wholeOf = [](f32 rate) {
        const f32 whole = std::trunc(rate);
        // The upper bound keeps the cast inside s64, which ends near 9.22e18; converting a larger
        // float is undefined. A NaN fails the comparison and gives 0.
        return whole >= 0.0f && whole < 9.0e18f ? static_cast<s64>(whole) : s64{0};
    };
    s64 whole;
    if (mMode & kModeFirstUpdate) {
        // One update only; the next one is driven by the clock again. No elapsed time is added
        // here: with mLoopFrame 5 the sum is 1 + 5 - 1 = 5 steps.
        mMode &= static_cast<u16>(~kModeFirstUpdate);
        // After a start the accumulator is 1.0: mLoopFrame steps, none for 0.
        whole = std::max<s64>(wholeOf(mTimeInterpolationRate) + (mLoopFrame & 0xFFu) - 1, 0);
    } else {
        // The accumulator grows by effect frames, not game frames. With mBaseFps 30, an effect
        // rate of 60 and a time factor of 1 each update adds 0.5, so one step runs every second
        // update.
        const sEffect* effect = sEffect::spInstance;
        const f32 fps = effect != nullptr ? effect->getEffectFps() : effect2DMainFps();
        // A zero frame rate would make the rate infinite: no steps then.
        if (fps > 0.0f)
            mTimeInterpolationRate += mBaseFps / fps * (mDeltaTime * mDeltaTimeCoef);
        whole = wholeOf(mTimeInterpolationRate);
    }
    const u32 steps = static_cast<u32>(whole) & 0xFFu; // an 8-bit count: larger values wrap
    mStepCount = static_cast<u8>(steps);
    // Whole steps are spent in this update and the remainder is carried on, so uneven frame times
    // do not lose effect time.
    const f32 fraction = mTimeInterpolationRate - std::trunc(mTimeInterpolationRate);
    // A negative accumulator carries nothing: its fraction would read as a negative sub-step.
    mTimeInterpolationRate = fraction >= 0.0f && fraction < 1.0f ? fraction : 0.0f;
    // The carried part in 256ths of a step, 0 to 255: 0.5 becomes 128.
    mInterpolationFraction = static_cast<u32>(mTimeInterpolationRate * 256.0f);

    // The countdown runs in steps, not updates. From 10 with 3 steps an update it goes 7, 4, 1 and
    // reaches 0 in the fourth. It stays at 0, so if play goes on onLifeEnd() runs again in each
    // later update that gets here, and what it calls must bear repeating.
    if (mLifeFrame != 0) {
        if (mLifeCounter <= steps) {
            mLifeCounter = 0;
            if (onLifeEnd()) {
                endPlay();
                return;
            }
        } else {
            mLifeCounter = static_cast<u16>(mLifeCounter - steps);
        }
    }

    // Once per update, even when no step is due; update() below runs once per step.
    for (u32 i = 0; i < mGeneratorNum; ++i)
        if (Effect2DElement* e = element(i); e->isActive())
            e->follow();
    for (u32 s = 0; s < steps; ++s) {
        // Reset for each step, so after the loop the count is that of the last step alone.
        mGeneratorMoveNum = 0;
        for (u32 i = 0; i < mGeneratorNum; ++i)
            if (Effect2DElement* e = element(i); e->isActive() && e->update())
                ++mGeneratorMoveNum;
    }
    // With no steps the count keeps its earlier value, so a short frame does not end play. Builds
    // and restarts set it to the full number of records for the same reason.
    if (mGeneratorMoveNum == 0)
        endPlay(); // the timer still counts this update's steps
    if ((mMode & kModeTimerControl) == 0)
        mTimer += steps;
}

// ---- commands ----

void uEffect2D::finish() {
    // Only a request: the records stay until a step in which no element reports itself playing,
    // and lateMove() then ends play.
    for (u32 i = 0; i < mGeneratorNum; ++i) {
        Effect2DElement* e = element(i);
        e->requestFinish();
        e->clearKeepHold();
    }
}

void uEffect2D::resetTime() {
    // buildElements() calls this before it checks anything, since error bits set earlier would be
    // wiped here.
    mMode = static_cast<u16>((mMode | kModeFirstUpdate) & ~kEffect2DStartClears);
    mLifeCounter = mLifeFrame;
    // Stands for one whole step already due; the first update subtracts it again when it adds
    // mLoopFrame.
    mTimeInterpolationRate = 1.0f;
    // 256 is a full step, one above what lateMove() can store.
    mInterpolationFraction = 256;
    mTimer = 0;
}

void uEffect2D::restart() {
    // Reuses the block as it stands: nothing is allocated, and the masks and the element table are
    // not read again.
    for (u32 i = 0; i < mGeneratorNum; ++i) {
        Effect2DElement* e = element(i);
        e->restart();
        e->freeAllParticles();
    }
    // Without this a first update of zero steps could find a count of 0 left from the last play
    // and end the new one.
    mGeneratorMoveNum = mGeneratorNum;
    resetTime();
}

void uEffect2D::clear() {
    // Unlike setEffect2D(nullptr), this also reopens both masks, lets go of the targets and sets
    // no error bit. move() then idles until a new resource is set.
    releaseElements();
    mControl &= ~(kControlBuilt | kControlRenderTargetMode);
    if (mpEffect2D != nullptr)
        cResource::release(mpEffect2D);
    mpEffect2D = nullptr;
    releaseTargets();
    mGroupFlag = 0xFFFFFFFFu;
    mMaterialFlag = 0xFFFFFFFFu;
}

void uEffect2D::keepHoldOff() {
    // Unlike finish(), this does not ask the elements to stop.
    for (u32 i = 0; i < mGeneratorNum; ++i)
        element(i)->clearKeepHold();
}

void uEffect2D::setEffect2D(rEffect2D* resource) {
    // Runs even when the same resource is set again, so that call rebuilds the effect from its
    // start. It also zeroes the kill number.
    releaseElements();
    mControl &= ~(kControlBuilt | kControlRenderTargetMode);
    // The new reference first: setting the resource already held must not free it on the way.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpEffect2D != nullptr)
        cResource::release(mpEffect2D);
    mpEffect2D = resource;
    if (resource == nullptr) {
        mMode |= kErrorSetup;
        mBaseFps = effect2DMainFps();
        return;
    }
    mBaseFps = resource->mBaseFps;
    const EffectDataView body = resource->body();
    // An empty body leaves the unit's own draw priority and view as they were.
    if (!body.empty()) {
        mDrawPriority = body.u32At(E2DHeader::kDrawPriority);
        // The view is replaced only if the file's flags ask for it; ten view bits are taken.
        if (body.u16At(E2DHeader::kFlags) & E2DHeader::kFlagViewMask)
            setDrawView(body.u16At(E2DHeader::kViewMask) & 0x3FFu);
    }
    // Its result is not looked at: the next move builds again and ends play when that fails.
    if ((mMode & kModeScheduler) == 0)
        buildElements();
}

// ---- the start of play ----

bool uEffect2D::isElementEnabled(u32 index) const {
    // Needs mpEffect2D set. One shared bit in each mask is enough: group bits 0x6 against
    // mGroupFlag 0x4 pass, while an element with no bits in either mask is left out.
    // buildElements() asks three times per entry and pairs records by the answers, so masks and
    // body must not change during a build.
    const EffectDataView body = mpEffect2D->body();
    const Effect2DElementEntry entry = Effect2DElementEntry::read(body, index);
    if (!entry.hasBlock(Effect2DElementEntry::kEmitter))
        return false;
    const EffectDataView emitter = entry.block(body, Effect2DElementEntry::kEmitter);
    return (emitter.u32At(E2DEmitter::kGroupMask) & mGroupFlag) != 0 &&
           (emitter.u32At(E2DEmitter::kMaterialMask) & mMaterialFlag) != 0;
}

// Gives the particle capacity and the bytes per particle, whose product is the element's pool. On
// false neither output has been written.
bool uEffect2D::getParticleLayout(u32 index, u32* count, u32* recordSize) const {
    const EffectDataView body = mpEffect2D->body();
    const Effect2DElementEntry entry = Effect2DElementEntry::read(body, index);
    Effect2DRecordLayout layout;
    if (!effect2DRecordLayout(entry, entry.block(body, Effect2DElementEntry::kParticle), &layout))
        return false;
    if (!entry.hasBlock(Effect2DElementEntry::kEmitter))
        return false;
    *count = entry.block(body, Effect2DElementEntry::kEmitter).u32At(E2DEmitter::kCapacity);
    *recordSize = layout.total();
    return true;
}

// Counts the enabled elements, works out their pool sizes, allocates one zeroed block, then sets
// up drawing and starts each element. On false no element buffer is left behind.
bool uEffect2D::buildElements() {
    resetTime();
    if (mpElementBuffer != nullptr)
        releaseElements(); // a build over a running play starts from nothing
    const u32 n = mpEffect2D != nullptr ? mpEffect2D->mListNum : 0;
    u32 m = 0;
    for (u32 i = 0; i < n; ++i)
        m += isElementEnabled(i) ? 1u : 0u;
    if (m == 0) {
        mMode |= kErrorSetup;
        return false;
    }

    sEffect* effect = sEffect::spInstance;
    const sMain* main = sMain::spInstance;
    // Scratch memory is picked by job thread; a negative index gets none and the build fails.
    const s32 thread = main != nullptr ? main->getJobThreadIndex() : 0;
    u32* pairs = nullptr;
    // Two u32 per enabled element, capacity and particle size: 3 elements take 24 bytes. The byte
    // count has to fit the u32 parameter.
    if (effect != nullptr && thread >= 0 && u64{m} * 8 <= 0xFFFFFFFFu)
        pairs = static_cast<u32*>(effect->getScratch(static_cast<u32>(thread), m * 8));
    if (pairs == nullptr) {
        mMode |= kErrorSetup;
        return false;
    }
    u64 size = u64{m} * kEffect2DRecordStride;
    for (u32 i = 0, j = 0; i < n; ++i) {
        if (!isElementEnabled(i))
            continue;
        if (!getParticleLayout(i, &pairs[2 * j], &pairs[2 * j + 1])) {
            mMode |= kErrorSetup;
            return false;
        }
        // Each pool is rounded up to 16: 10 particles of 100 bytes take 1008. The product is
        // formed in 64 bits so that large capacities are not cut before the size limit below is
        // tested.
        size += (u64{pairs[2 * j]} * pairs[2 * j + 1] + 15u) & ~u64{15};
        ++j;
    }

    DvAllocator* allocator = getClassAllocator(&sDTI);
    // The count must fit the u16 mGeneratorNum, and 0xFFFFFFF0 is the largest multiple of 16 a u32
    // holds. A missing class allocator counts as a failed allocation.
    void* block = allocator != nullptr && m <= 0xFFFFu && size <= 0xFFFFFFF0u
                      ? allocator->allocate(static_cast<u32>(size), 16)
                      : nullptr;
    if (block == nullptr) {
        mGeneratorNum = 0;
        mGeneratorMoveNum = 0;
        mGeneratorBuffSize = 0;
        mMode |= kErrorAllocation;
        return false;
    }
    // Covers the pools too; the placement new below sets up only the records.
    std::memset(block, 0, static_cast<size_t>(size));
    mpElementBuffer = static_cast<u8*>(block);
    mGeneratorNum = static_cast<u16>(m);
    mGeneratorMoveNum = static_cast<u16>(m);
    mGeneratorBuffSize = static_cast<u32>(size);
    mDrawWorkSize = 0;
    // The pools follow the last record, in record order. With two elements the first pool is at 2
    // strides and the second behind the first one's rounded size.
    u8* pool = mpElementBuffer + size_t{m} * kEffect2DRecordStride;
    for (u32 k = 0; k < m; ++k) {
        auto* record = new (mpElementBuffer + size_t{k} * kEffect2DRecordStride) Effect2DElement();
        record->init(this, pairs[2 * k], pairs[2 * k + 1], pool);
        // Must round exactly as the size sum above does, or the last pool would run past the
        // block.
        pool += (size_t{pairs[2 * k]} * pairs[2 * k + 1] + 15u) & ~size_t{15};
    }

    // Decided before setupDraw(), which branches on it.
    if (mpEffect2D->mRenderTargetNum != 0)
        mControl |= kControlRenderTargetMode;
    else
        mControl &= ~kControlRenderTargetMode;
    if (!setupDraw()) {
        releaseElements();
        return false;
    }
    // `i` walks the table and `j` the records: with entry 1 of four disabled the calls are
    // start(0, 0), start(2, 1) and start(3, 2).
    for (u32 i = 0, j = 0; i < n; ++i) {
        if (!isElementEnabled(i))
            continue;
        // One element that cannot start gives up the whole effect, including those already
        // started.
        if (!element(j)->start(i, j)) {
            mMode |= kErrorBind;
            releaseElements();
            return false;
        }
        ++j;
    }
    // Set last, so that lateMove() and draw() never meet records that have not been started.
    mControl |= kControlBuilt;
    return true;
}

void uEffect2D::releaseElements() {
    // One free covers the records and their pools, which share the block. Without a buffer the
    // call only resets the fields.
    if (mpElementBuffer != nullptr) {
        if (DvAllocator* allocator = getClassAllocator(&sDTI))
            allocator->free(mpElementBuffer);
        mpElementBuffer = nullptr;
    }
    mControl &= ~(kControlBuilt | kControlKillNoMask);
    mGeneratorNum = 0;
    mGeneratorMoveNum = 0;
    mDrawWorkSize = 0;
}

bool uEffect2D::setupDraw() {
    const EffectDataView body = mpEffect2D->body();
    if (renderTargetMode()) {
        if (!setupTargets())
            return false;
    } else {
        // The draw mode and primitive type are chosen here for screen drawing alone; blend types
        // other than 1 to 3, 0 included, get 16.
        mDrawMode = body.u8At(E2DHeader::kDrawMode);
        switch (body.u8At(E2DHeader::kBlendType)) {
        case 1:
            mPrimitiveType = 22;
            break;
        case 2:
            mPrimitiveType = 18;
            break;
        case 3:
            mPrimitiveType = 14;
            break;
        default:
            mPrimitiveType = 16;
            break;
        }
        mControl = setField(mControl, kControlTargetShift, 0xFu, 1);
    }
    // Replaces the property values at every start.
    mRTBaseMapColor = body.u32At(E2DHeader::kBaseMapColor);
    mRTNormalMapColor = body.u32At(E2DHeader::kNormalMapColor);
    mRTMaskMapAlpha = body.u8At(E2DHeader::kMaskAlpha);
    return true;
}

// ---- drawing ----

void uEffect2D::draw(cDraw* context) {
    if (context == nullptr || mpEffect2D == nullptr || getSleepMode() || !isBuilt())
        return;
    // In render-target mode only a context of the main view draws, so the targets are not filled
    // again for every other view.
    if (!renderTargetMode())
        drawToScreen(context);
    else if (isMainView(context))
        drawToTargets(context);
}

void uEffect2D::drawToScreen(cDraw* context) {
    const s32 alpha = calcAlpha(context);
    // Leaves before a batch is opened. The test also keeps a negative alpha from turning into a
    // huge value in the u32 cast below.
    if (alpha <= 0)
        return;
    ViewSystemHooks* hooks = viewSystemHooks();
    // Keyed by the serial, not the address, so the sort order is the same on every run.
    cPrim* batch = hooks != nullptr
                       ? hooks->beginBatch(context, mPrimitiveType, std::uintptr_t{getSerial()} << 8)
                       : nullptr;
    if (batch == nullptr)
        return;
    // One work area per context, handed to each element in turn. It stays null when no size was
    // asked for or there is no sEffect, and is passed on as null.
    u8* work = nullptr;
    if (mDrawWorkSize != 0)
        if (sEffect* effect = sEffect::spInstance)
            work = static_cast<u8*>(effect->getScratch(context->mContextIndex, mDrawWorkSize));
    for (u32 i = 0; i < mGeneratorNum; ++i)
        element(i)->draw(context, batch, static_cast<u32>(alpha), 0, work);
}

// Alpha in 256ths, faded by camera distance. With fade distances 2, 4, 10 and 20 and a rate of 1:
// distance 3 gives 128, 4 to 10 give 256, 15 gives 128, and 2 or less or 20 or more give 0.
s32 uEffect2D::calcAlpha(cDraw* context) const {
    const f32 a = mAlphaRate;
    const EffectDataView body = mpEffect2D->body();
    const u16 flags = body.u16At(E2DHeader::kFlags);
    const Matrix44* inverseView = context->getInverseViewMatrix();
    if ((flags & E2DHeader::kFlagDistanceFade) == 0 || inverseView == nullptr)
        return static_cast<s32>(a * 256.0f);
    // The translation row of the inverse view matrix is the camera's world position.
    const f32 dx = inverseView->m[3][0] - mPos.x;
    const f32 dy = inverseView->m[3][1] - mPos.y;
    const f32 dz = inverseView->m[3][2] - mPos.z;
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const f32 nearStart = body.f32At(E2DHeader::kFadeNearStart);
    const f32 nearEnd = body.f32At(E2DHeader::kFadeNearEnd);
    const f32 farStart = body.f32At(E2DHeader::kFadeFarStart);
    const f32 farEnd = body.f32At(E2DHeader::kFadeFarEnd);
    if (nearStart >= d || d >= farEnd)
        return 0;
    // Reached only with nearStart < d, so inside this branch the divisor is above 0; the far ramp
    // has d < farEnd in the same way. The hide flags replace a ramp by a hard cut to 0.
    if (d < nearEnd)
        return (flags & E2DHeader::kFlagHideNear) != 0
                   ? 0
                   : static_cast<s32>((d - nearStart) / (nearEnd - nearStart) * a * 256.0f);
    if (d > farStart)
        return (flags & E2DHeader::kFlagHideFar) != 0
                   ? 0
                   : static_cast<s32>((1.0f - (d - farStart) / (farEnd - farStart)) * a * 256.0f);
    return static_cast<s32>(a * 256.0f);
}

bool uEffect2D::isMainView(cDraw* context) const {
    return context != nullptr && (context->mViewMask & 1u) != 0;
}

// ---- the rest of the unit ----

bool uEffect2D::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    *x = mPos.x;
    *y = mPos.y;
    *z = mPos.z;
    *radius = kEffect2DBoundingRadius;
    return true;
}

const char* uEffect2D::getName() {
    if (mpEffect2D == nullptr)
        return cUnit::getName();
    const char* path = mpEffect2D->getPath();
    // Only backslashes separate: a path ending in \hit\flash gives "flash". The result points into
    // the string getPath() returned, so it must not outlive that string.
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

void uEffect2D::shiftOrigin(Vector3& offset, Vector3&) {
    // Matrix, mPos and element anchors move by the same offset; one left behind would still refer
    // to the old origin.
    mWmat.m[3][0] += offset.x;
    mWmat.m[3][1] += offset.y;
    mWmat.m[3][2] += offset.z;
    mPos = Vector3{mPos.x + offset.x, mPos.y + offset.y, mPos.z + offset.z, mPos.w};
    for (u32 i = 0; i < mGeneratorNum; ++i)
        element(i)->shiftAnchor(offset);
}

// ---- the element code's hooks ----

void uEffect2D::particleHook(Effect2DElement*, u32*, u32, s32*, Float2*) {}

void uEffect2D::initCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area,
                                   const Float2& p, const Float2& q) {
    // `p` is an offset from the element's base position: (10, 0) on a base of (100, 50) puts the
    // particle at (110, 50). Both position slots get it, so the particle has no false movement
    // between them at birth.
    const Float2& s = element->basePosition();
    const Float2 at{p.x + s.x, p.y + s.y};
    particle->mPosition[0] = at;
    particle->mPosition[1] = at;
    Effect2DFixedMotion motion;
    motion.mDirection = q;
    motion.mOffset = p;
    // Copied as bytes because `area` is raw particle memory; it must hold at least
    // sizeof(Effect2DFixedMotion).
    std::memcpy(area, &motion, sizeof motion);
}

bool uEffect2D::updateCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area) {
    Effect2DFixedMotion motion;
    std::memcpy(&motion, area, sizeof motion);
    // The place is worked out anew from the stored offset, so the particle moves with its element:
    // if the base goes from (100, 50) to (120, 50), an offset of (10, 0) gives (130, 50). Only the
    // write slot changes; the other keeps its earlier position.
    const Float2& s = element->basePosition();
    particle->mPosition[particle->writeSlot()] = Float2{motion.mOffset.x + s.x, motion.mOffset.y + s.y};
    return true;
}
