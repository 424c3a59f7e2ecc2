#pragma once

// The effect system: what every particle and effect unit shares (level-of-detail and culling
// distances, the effect frame rate, a global force, "EffectVolume", kill and adhesion limits, a
// random generator, a scratch area borrowed per frame, collision query settings) and the four
// groups of multi-filter units through which particle filter generators ask for screen filters.

#include "engine/app/shell/system.h"
#include "engine/collision/collision_param.h"
#include "engine/core/math/random.h"
#include "engine/render/effect/wind.h"

class cUnit;
class rTexture;

// The head of every screen-filter request and of every multi-filter entry (64 bytes); the kind's
// settings record follows it.
struct FilterEntryHeader {
    static constexpr u32 kViews = 8;
    u32 mViewMask = 0;     // bit i: view i
    u32 mPrimaryKey = 0;   // higher ranks first
    u32 mSecondaryKey = 0; // higher ranks first among equal primary keys
    u32 mSourceId[3] = {}; // the emitting source; ids 0 and 1 equal: the same source as before
    u32 mReserved[2] = {};
    f32 mViewFactor[kViews] = {}; // intensity per view
};
static_assert(sizeof(FilterEntryHeader) == 64);

// What a particle filter generator hands to the effect system: the header, followed by the kind's
// settings record (the filter library's FilterRequestOf). The system reads only the view mask.
struct FilterRequest {
    FilterEntryHeader mHead;
};

// The multi-filter kinds, in group order.
enum class EffectFilterKind : u8 { RadialBlur = 0, ColorCorrect = 1, GodRays = 2, Bloom = 3 };

// The multi-filter units live in the filter library, above this one, which installs these when it
// registers its classes.
struct EffectFilterHooks {
    // A new multi filter of the kind (not added anywhere), or null when there is no memory.
    cUnit* (*create)(EffectFilterKind kind);
    void (*setEntryCount)(cUnit* unit, u32 count);
    // Whether the unit has an entry array to fill.
    bool (*hasEntries)(cUnit* unit);
    void (*setDrawMax)(cUnit* unit, u32 count);
    void (*setPassAndPriority)(cUnit* unit, u16 pass, u32 priority);
    // False when every entry of this frame is used. `mask` is used by the radial-blur kind only.
    bool (*addRequest)(cUnit* unit, EffectFilterKind kind, const FilterRequest* request, rTexture* mask);
};

// The effect units live in the effect library, above this one, which installs these when it
// registers its classes. A null creator stands for a unit kind not built yet.
struct EffectUnitHooks {
    // A new unit of the kind (not added anywhere), or null when there is no memory.
    cUnit* (*createEffectUnit)();
    cUnit* (*createEffect2DUnit)();
    cUnit* (*createSimpleEffectUnit)();
};

// One multi-filter unit per view for one kind.
struct EffectFilterGroup {
    static constexpr u32 kViews = 8;
    cUnit* mpUnit[kViews] = {};
    u8 mKind = 0;
    u8 mPass = 5;
    u8 mNum = 16;
    u8 mDrawMax = 1;
    u32 mDrawPriority = 0;
};

class sEffect : public cSystem {
    DV_DECLARE_CLASS(sEffect)
public:
    static constexpr u32 kDefaultSeed = 0x19700709;
    static constexpr u32 kScratchSlots = 16;
    static constexpr u32 kDefaultScratchSize = 32768;
    static constexpr u32 kLODModes = 6;
    static constexpr u32 kCullDistances = 8;
    static constexpr u32 kViews = 8;
    static constexpr u32 kFilterGroups = 4;
    // Where the system puts the multi-filter units it creates: move line 29 and unit group bit 4
    // ("SystemEffect").
    static constexpr u32 kFilterMoveLine = 29;
    static constexpr u32 kFilterUnitGroup = 16;
    // The numbers of the fixed-value operations (slots 10-25), whose callers lie outside this system.
    static constexpr u64 kFixedValues[16] = {8, 16, 7, 15, 30, 31, 29, 30, 31, 16, 30, 31, 30, 31, 30, 31};

    // "EffectVolume".
    enum Volume : u32 { kVolumeLow = 0, kVolumeMedium = 1, kVolumeHigh = 2 };

    struct LODRange {
        f32 mStart;
        f32 mEnd;
    };
    struct CullDistance {
        f32 mDistance;
        f32 mSquared;
    };

    sEffect();
    ~sEffect() override;

    // Memory for the system from the class's allocator; null when there is none.
    // The plain new and delete come with the class record.
    static void* operator new(size_t size, size_t alignment) noexcept;

    void registerProperties(DvPropertyList* list) override;
    // The per-frame fields back to their defaults: occlusion drawing, force, frame counter, kill
    // numbers, serial counter, filter groups (units forgotten), lens-flare scales, adhesions.
    void reset() override;
    // Counts the frame. With mWindMove, advances mWind (by mWindDeltaTime when
    // mWindDeltaTimeActive, else by the main system's delta) and makes its vector the force; not
    // while the main system is paused with no single step pending.
    void move() override;
    // Forgets every filter unit that is no longer alive. Game main thread, before the moves.
    virtual void preUpdate();

    // Slots 10-25: the fixed numbers (0 outside 10-25).
    static u64 fixedValue(u32 slot) { return slot >= 10 && slot <= 25 ? kFixedValues[slot - 10] : 0; }
    // The move lines of the units that particles add: slot 20, or slot 21 for an effect in event mode.
    static u32 getSpawnedUnitMoveLine() { return static_cast<u32>(fixedValue(20)); }
    static u32 getEventSpawnedUnitMoveLine() { return static_cast<u32>(fixedValue(21)); }
    // Whether `object` is a standard material (its class id is that of "nDraw::MaterialStd").
    bool isStandardMaterial(const DvObject* object) const;
    u32 getCollisionMask() const { return mCollision.mTypeMask; }
    u32 getCollisionThird() const { return mCollision.mAttributeMask; }
    // New effect units of the kinds through the installed hooks; null without hooks or a creator.
    cUnit* createEffectUnit();
    cUnit* createEffect2DUnit();
    cUnit* createSimpleEffectUnit();

    // Any thread. threadSafe: the system's own generator under its lock; else the engine's shared
    // generator, unlocked.
    u32 random(bool threadSafe);
    // The serial counter's value, then counted up; under the lock.
    u32 nextSerial();
    void addAdhesion();
    void removeAdhesion();
    bool canAddAdhesion();

    // 16 slots of `bytes` rounded up to 16 (the old area given back); 0 changes nothing.
    void allocScratch(u32 bytes);
    // Slot `slot` when the area exists, minimum is not 0 and a slot holds at least minimum bytes;
    // else null (also for a slot of 16 or more).
    void* getScratch(u32 slot, u32 minimum);
    // Slot `slot` without a size check; null without an area or for a slot of 16 or more.
    void* getScratchSlot(u32 slot);

    f32 getEffectFps() const;
    // The LOD table's level for `distance` in mode `mode` (0-5; others count as 0).
    u32 getLODLevel(u32 mode, f32 distance) const;

    // Under the lock: one multi filter per view of the request's view mask, the request handed to
    // each. Any thread.
    void updateMultiBlur(const FilterRequest* request, rTexture* mask);
    void updateMultiColorCorrect(const FilterRequest* request);
    void updateMultiGodRays(const FilterRequest* request);
    void updateMultiBloom(const FilterRequest* request);

    // Installed by the filter library; null hooks make the updates do nothing.
    static void setFilterHooks(const EffectFilterHooks* hooks);
    static const EffectFilterHooks* filterHooks();
    // Installed by the effect library (null: none); the hooks must outlive their use.
    static void setUnitHooks(const EffectUnitHooks* hooks);
    static const EffectUnitHooks* unitHooks();

    // Property accessors with their rules.
    u32 getKillNoMin() const { return mKillNoMin; }
    void setKillNoMin(u32 value);
    u32 getKillNoMax() const { return mKillNoMax; }
    void setKillNoMax(u32 value);
    u32 getAdhesionLimitMax();
    void setAdhesionLimitMax(u32 value);
    u32 getAdhesionDivideMax() const { return mAdhesionDivideMax; }
    void setAdhesionDivideMax(u32 value);
    u32 getEventRandomSeed() const { return mEventRandomSeed; }
    void setEventRandomSeed(u32 seed);
    const Vector3& getForceVec() const { return mForceVec; }
    void setForceVec(const Vector3& value);
    const Vector3& getForceDir() const { return mForceDir; }
    void setForceDir(const Vector3& value);
    f32 getForcePower() const { return mForcePower; }
    void setForcePower(f32 value);
    f32 getCullDist(u32 index) const { return index < kCullDistances ? mCullDist[index].mDistance : 0.0f; }
    void setCullDist(f32 value, u32 index);
    Float2 getLODRange(u32 mode) const;
    void setLODRange(u32 mode, const Float2& value);
    u32 getEffectVolume() const { return mEffectVolume; }
    void setEffectVolume(u32 value);
    bool getOcclusionParticleDraw() const { return mOcclusionParticleDraw; }
    void setOcclusionParticleDraw(bool on) { mOcclusionParticleDraw = on; }
    u32 getGroupPass(u32 group) const { return mFilterGroup[group].mPass; }
    void setGroupPass(u32 group, u32 value) { mFilterGroup[group].mPass = static_cast<u8>(value); }
    u32 getGroupNum(u32 group) const { return mFilterGroup[group].mNum; }
    void setGroupNum(u32 group, u32 value) { mFilterGroup[group].mNum = static_cast<u8>(value); }
    u32 getGroupDrawMax(u32 group) const { return mFilterGroup[group].mDrawMax; }
    void setGroupDrawMax(u32 group, u32 value) { mFilterGroup[group].mDrawMax = static_cast<u8>(value); }
    u32 getGroupDrawPriority(u32 group) const { return mFilterGroup[group].mDrawPriority; }
    void setGroupDrawPriority(u32 group, u32 value) { mFilterGroup[group].mDrawPriority = value; }

    // The system-wide effect system, or null.
    static sEffect* spInstance;

    u32 mEventRandomSeed = kDefaultSeed;
    XorShiftRandom mRandom{kDefaultSeed};
    f32 mEffectFps = 60.0f;
    bool mEffectFpsEnable = false;
    Int2 mDefaultScreenSize{1280, 720};
    u32 mDefaultSizeAdjustType = 3;
    Vector3 mForceVec{};
    Vector3 mForceDir{0.0f, 0.0f, 1.0f, 0.0f};
    f32 mForcePower = 0.0f;
    u32 mFrameCounter = 0;
    sCollision::Param mCollision{0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1};
    u8* mpScratch = nullptr;
    u32 mTempBuffSize = 0;
    bool mOcclusionParticleDraw = true;
    u32 mEffectVolume = kVolumeHigh;
    bool mWindMove = false;
    bool mWindDeltaTimeActive = false;
    f32 mWindDeltaTime = 1.0f;
    cWind mWind;
    u16 mKillNoMin = 1;
    u16 mKillNoMax = 1;
    LODRange mLOD[kLODModes];
    u32 mDefaultLODType = 6;
    u32 mExclusionTrait = 0;
    u32 mSerial = 0;
    bool mLifeRateCurveFlag = false;
    bool mVibrationEnable = true;
    u32 mChildUnitLevel = 2;
    CullDistance mCullDist[kCullDistances];
    EffectFilterGroup mFilterGroup[kFilterGroups];
    f32 mLensFlareScale[kViews];
    u32 mAdhesionLimitMax = 32;
    u32 mAdhesionLimitCount = 0;
    u8 mAdhesionDivideMax = 16;

private:
    void updateFilterGroup(EffectFilterGroup& group, const FilterRequest* request, rTexture* mask);
    void forgetDeadUnits(EffectFilterGroup& group);
    void releaseScratch();
    void registerOptions();
};
