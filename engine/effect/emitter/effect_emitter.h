#pragma once

// The effect emitter: a unit that plays an effect list on command. Each raise of mEmitFlag creates
// a particle effect unit on a later move line, hands it the list, a placement (in the world, at or
// by a parent, or at a camera) and the play settings. In one-shot mode (mControlFlag 0) the effect
// then lives on its own, with the emitter as its owner unit; in control mode the emitter keeps it
// and, while the flag stays raised, copies the settings the bits of mControlFlag select onto it
// every frame. The emitter draws nothing.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class rEffectList;
class cResource;
class uCamera;
class uCoord;
class uEffect;

class uEffectEmitter : public cUnit {
    DV_DECLARE_CLASS(uEffectEmitter)
public:
    // Bits of mControlFlag, each copying one setting onto the kept effect.
    static constexpr u32 kControlEndOnLower = 0x1; // a lowered flag ends the effect by mEndType
    static constexpr u32 kControlChainReset = 0x2;
    static constexpr u32 kControlTrans = 0x4;
    static constexpr u32 kControlDrawMode = 0x8;
    static constexpr u32 kControlParentNo = 0x10;
    static constexpr u32 kControlChildLoopFrame = 0x20;
    static constexpr u32 kControlChildLifeFrame = 0x40;
    static constexpr u32 kControlChildWaitFrame = 0x80;
    static constexpr u32 kControlPlaySpeed = 0x100;
    static constexpr u32 kControlTimer = 0x200;
    static constexpr u32 kControlParticleScale = 0x400;
    static constexpr u32 kControlGeneratorScale = 0x800;
    static constexpr u32 kControlPlacement = 0x1000;

    // The move line the effect system gives effect units.
    static constexpr u16 kDefaultEffectMoveLine = 8;
    static constexpr u8 kAxisQuat = 6; // mAxisType: the rotation is mQuat
    static constexpr u32 kMaskBits = 32;

    uEffectEmitter();
    // Kills the kept effect and releases the list.
    ~uEffectEmitter() override;

    void registerProperties(DvPropertyList* list) override;
    // Moves mEffectMoveLine after the emitter's own line.
    void init() override;
    // Drops what died, then emits or controls the kept effect.
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Kill-requests the emitter (unless Fix), kills the kept effect and releases the list.
    void kill() override;

    // Nothing for the list already held; otherwise ends the kept effect, takes a reference to
    // `list` (null: none) and releases the old one.
    void setEffectList(rEffectList* list);
    rEffectList* getEffectList() const { return mpEffectList; }
    // `line` when it is later than the emitter's own line, else the line after the emitter's (the
    // last line when there is none after). Stored as given while the emitter is in no line: init
    // applies the rule then.
    void setEffectMoveLine(u32 line);
    u32 getEffectMoveLine() const { return mEffectMoveLine; }
    // The Euler angles (radians) of mQuat in the order mOrder, w 0; the setter turns them back.
    Vector3 getAngle() const;
    void setAngle(const Vector3& angles);
    // Ends the kept effect by mEndType (0 finish, 1 kill, 2 keep-hold-off, else left running) and
    // forgets it.
    void endEffect();
    // mQuat with mOfs as translation, times the parent's world matrix (`jointNo` < 0) or its joint
    // matrix `jointNo`; the local matrix alone without a live parent.
    Matrix44 calcParentMatrix(s32 jointNo);
    // mQuat with mOfs as translation, times the camera's frame: the shortest turn of +Z onto its
    // viewing direction (levelled for mCameraConstType 1), at its eye. The camera is mpCamera, else
    // the camera of the camera system's first viewport; without one the frame is the identity.
    Matrix44 calcCameraMatrix();

    // The kept effect while it still exists, else null.
    uEffect* keptEffect() const;

    // Property accessors.
    bool getGroupBit(u32 index) const { return index < kMaskBits && (mGroupFlag >> index & 1u) != 0; }
    void setGroupBit(bool on, u32 index) { setMaskBit(mGroupFlag, on, index); }
    bool getMaterialBit(u32 index) const { return index < kMaskBits && (mMaterialFlag >> index & 1u) != 0; }
    void setMaterialBit(bool on, u32 index) { setMaskBit(mMaterialFlag, on, index); }
    u32 maskBitCount() const { return kMaskBits; }
    cResource** getEffectListResource(cResource** scratch) const;
    // A resource that is not an effect list binds none.
    void setEffectListResource(cResource* const& resource);

    bool mEmitFlag = false;
    bool mEventMode = true;
    bool mSyncUpdateMode = false;
    bool mTimerControlMode = false;
    bool mUGInvalidMode = false;
    bool mEffectTrans = true;
    bool mChainResetFlag = false;
    bool mShowMatrix = false;
    u32 mControlFlag = 0;
    u16 mKillNo = 0;
    u16 mEffectMoveLine = kDefaultEffectMoveLine;
    // One reference held.
    rEffectList* mpEffectList = nullptr;
    u32 mGroupFlag = 0xFFFFFFFFu;
    u32 mMaterialFlag = 0xFFFFFFFFu;
    // Not owned. A unit that is not a coordinate unit counts as none.
    uCoord* mpParent = nullptr;
    // Not owned; null: the camera of the first viewport.
    uCamera* mpCamera = nullptr;
    u8 mParentConstType = 0; // 0 parented, 1 placed by the parent's matrix, 2+ at its position
    u8 mCameraConstType = 0; // 0 no camera placement, 1 levelled, others full
    u8 mEffectDrawMode = 1;
    // The effect kept in control mode; not owned.
    uEffect* mpEffect = nullptr;
    f32 mShowSize = 20.0f;
    s32 mParentNo = -1;
    u8 mOrder = 4;
    u8 mAxisType = kAxisQuat;
    u8 mRelationType = 0;
    u8 mEndType = 0;
    u16 mLoopFrame = 1;
    u16 mLifeFrame = 0;
    u16 mWaitFrame = 0;
    u16 mChildLoopFrame = 1;
    u16 mChildLifeFrame = 0;
    u16 mChildWaitFrame = 0;
    f32 mPlaySpeed = 1.0f;
    u32 mTimer = 0;
    f32 mParticleScale = 1.0f;
    Vector3 mParticle3DScale{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mGeneratorScale{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mPos{};
    Vector3 mOfs{};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mDir{0.0f, 0.0f, 1.0f, 0.0f};

private:
    static void setMaskBit(u32& mask, bool on, u32 index) {
        if (index < kMaskBits)
            mask = on ? (mask | 1u << index) : (mask & ~(1u << index));
    }
    // The parent and the camera are plain pointers for their properties; these follow them, so
    // that a deleted unit is never read. Null once the unit is gone (or, for the parent, is no
    // coordinate unit).
    uCoord* followedParent();
    uCamera* followedCamera();
    // The kept effect while its life state is new or alive.
    uEffect* liveEffect() const;
    void keepEffect(uEffect* effect);
    void forgetEffect();
    void releaseList();

    // The copies of mControlFlag onto the kept effect, then its placement with kControlPlacement.
    void controlEffect(uEffect& effect);
    void updatePlacement(uEffect& effect, s32 jointNo);
    // A new effect with the creation settings, placed and started; null when none is made.
    uEffect* createEffect();
    void startEffect(uEffect& effect);
    Matrix44 localMatrix() const;

    UnitRef mParentRef;
    uCoord* mpFollowedParent = nullptr; // what mParentRef was taken from
    UnitRef mCameraRef;
    uCamera* mpFollowedCamera = nullptr;
    UnitRef mEffectRef;
};
