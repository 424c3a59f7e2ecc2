#pragma once

// The particle effect unit: the owner of an effect's particle managers and joint slots. Its clock,
// modes and placement come from the base effect unit; here are its life count, the kill range and
// the building of its element objects (effect_generators.cpp): one manager per enabled element,
// created by kind through the type registry, and one buffer for the joint slots and their pools.
// Not registered as a class yet: its table row stays a bare record until the unit is whole.

#include "engine/effect/unit/base_effect_unit.h"

class cParticleManager;
struct EffectJointSlot;
struct ParticleRecord;

// The class name of the element object of `kind` with draw-block tag `drawTag` (16 and above pick
// the lighter variant of the kinds that have one); null for a kind that names no class.
const char* particleKindClassName(u32 kind, u32 drawTag);
// A new manager of that class, from its own class's allocator; null when the class is not
// registered as a manager, has no factory, or memory runs out.
cParticleManager* createParticleManager(const char* className);

class uEffect : public uBaseEffect {
public:
    uEffect();
    // Destroys the managers and the buffer.
    ~uEffect() override;

    // Child-effect spawn modes (the options block's child record).
    static constexpr u8 kChildAtFinish = 1;
    static constexpr u8 kChildAtKeepHoldOff = 2;
    static constexpr u8 kChildAfterWait = 3;

    // The frame (effect_frame.cpp). Without the managers built: drops dead references (ending the
    // effect when one was dropped), then builds them once a list is bound, ending the effect when
    // that fails. Then the kill range.
    void move() override;
    // A linked child counts itself with its unit generator, or is killed when the link is gone.
    void prepareDraw() override;
    // The update: links, matrices, bounds, restart, sleep, time, life, the steps, the end test and
    // the child countdown.
    void lateMove() override;
    // Every visible manager into the context, at the viewport's fade, with the context's work area.
    void draw(cDraw* context) override;
    // Whether the list's bounds miss the context's view (never for boundary type 2).
    bool isCulledInView(cDraw& context) const;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Centre mPos, radius mRadius.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // The main matrix of the joint slot of the manager at chain position `jointNo`; the unit's
    // world matrix for any other number.
    Matrix44* getJointMatrix(s32 jointNo) override;
    // The per-manager passes, in chain order.
    void updateManagers();
    void postUpdateManagers();
    void animateManagers();

    // Children and linked effects (effect_children.cpp). The child of the options block's child
    // record, running `loopFrame` steps in its first frame; null when none is made.
    uEffect* spawnChildEffect(u32 loopFrame);
    // A linked child's frame: its follow record stepped by its unit generator, its place taken
    // from the record.
    void followUnitGenerator();
    void inheritChainLevel(const uEffect& creator) { mChainLevel = static_cast<u8>(creator.mChainLevel + 1); }
    // Whether the chain level leaves room for another generation of spawned effects.
    bool canSpawnChild() const;
    // The unit generator is live, has this effect's stamp and still has its generator.
    bool isLinkedEffectValid() const;
    // A new effect of the class spawned children get; null when memory runs out.
    virtual uEffect* createChildUnit();
    // The follow record inside the buffer; null unless this is a linked child.
    ParticleRecord* followRecord() const { return static_cast<ParticleRecord*>(mpFollowRecord); }
    // The vertex block after the follow record's head.
    void* followVertexBlock() const;

    // Also sets the follow-start bit and reloads the life count.
    void resetPlayState() override;
    // Rebuilds on the new list (at the next move in scheduler mode).
    void setEffectList(rEffectList* list) override;
    // Joint slots and managers back to their seeds, in place; nothing is reallocated.
    void restart() override;
    void finish() override;
    void keepHoldOff() override;
    void clear() override;

    // The set-up entry points without a placement: masks, then the list (through the virtual
    // setEffectList, so a derived unit's runs).
    void setup(rEffectList* list, u32 groupMask, u32 materialMask);
    void setupLinked(rEffectList* list, u32 groupMask, u32 materialMask, uEffect* linked, s32 spawnTag,
                     f32 spawnValue);
    // The placed set-up entry points: the placement, then the list; the first three take no axis.
    void setupAtParent(rEffectList* list, u32 groupMask, u32 materialMask, const Vector4& rotation,
                       uCoord* parent, s32 parentNo, const Vector3& offset, u32 order);
    void setupAt(rEffectList* list, u32 groupMask, u32 materialMask, const Vector4& rotation,
                 const Vector3& position, u32 order);
    void setupByMatrix(rEffectList* list, u32 groupMask, u32 materialMask, const Matrix44& matrix,
                       const Vector3& offset, u32 order);
    void setupAtParentWithDir(rEffectList* list, u32 groupMask, u32 materialMask, const Vector3& direction,
                              uCoord* parent, s32 parentNo, const Vector3& offset, u32 order, u32 axisCode);
    void setupAtWithDir(rEffectList* list, u32 groupMask, u32 materialMask, const Vector3& direction,
                        const Vector3& position, u32 order, u32 axisCode);

    // Creates the managers, the buffer, starts the joint slots and the managers. False, with an
    // error bit of mEffectFlags set and nothing left built, when a step fails.
    virtual bool buildGenerators();
    // Deletes the managers and frees the buffer; the counts back to 0.
    virtual void destroyGenerators();
    // Drops a dead parent, owner unit or linked effect; false when any was dropped.
    virtual bool validateRefs();
    // Whether element `index` is neither excluded by its traits nor masked out by the group and
    // material masks (an element without a common block never is).
    virtual bool isElementEnabled(u32 index);
    // Follows `parent` and notes whether it is a model (whose mirrored joints the slots may take).
    void attachParent(uCoord* parent) override;

    // The joint slots (effect_joint_slots.cpp). Every slot's move back to zero, then each
    // manager's frame start; the unit-generator form for its one slot and generator.
    virtual void beginFrameUnitGenerator();
    virtual void beginFrameManagers();
    // Composes the slot's main and target matrices from its local pose and its parent joints.
    virtual void calcManagerMatrix(EffectJointSlot& slot);
    // The parent's joint matrix for a slot (the mirrored joint where the parent model has one and
    // the effect asks for it); the effect's own pose without a parent or for a negative number.
    virtual Matrix44 getParentJointMatrix(s32 jointNo, bool mirrorable);
    // The same for a slot's target matrix.
    virtual Matrix44 getTargetJointMatrix(s32 jointNo, bool mirrorable);
    // Whether slots are recomputed: not after the parent was lost, and with the joints fixed only
    // when an update is asked for.
    bool needsJointUpdate() const;
    // Each slot's recompute-every-step bit; the slot count.
    u32 refreshJointSlotFlags();
    // One step of the active slots.
    void updateJointSlots();
    // A frame without a step: the recomputed slots move to the new pose.
    void interpolateJointSlots();
    // After each step: slots no live manager uses stop being stepped; mJointMoveNum counts the rest.
    void countMovingJointSlots();
    // A slot authored in the view space of the first of the effect's viewports that has a camera.
    void calcCameraSpaceMatrix(EffectJointSlot& slot);

    // The "ConstUpdateMode" setter: the bit, then the joint slots' recompute bits.
    void setJointMode(bool on);

    bool generatorsBuilt() const { return (mPackedParams & kGeneratorsBuilt) != 0; }
    EffectJointSlot* jointSlot(u32 index) const;

    // The sound of a manager's element. The sound service comes with the effect units; until then
    // neither does anything.
    virtual void startSound(cParticleManager* manager);
    virtual void stopSound(cParticleManager* manager);

    // Whether mKillNo lies in the effect system's kill range (0 never does).
    bool isInKillRange() const;
    // Counts this frame's steps off the life; at its end runs onLifeEnd and ends the effect when
    // that says so. True when the effect was ended.
    bool advanceLife();

    u32 getLifeFrame() const { return mLifeFrame; }
    // A new value reloads the count at once; the same value leaves it running.
    void setLifeFrame(u32 frames);
    u32 getWaitFrame() const { return mWaitFrame; }
    void setWaitFrame(u32 frames) { mWaitFrame = static_cast<u16>(frames); }

    // The allocator of the effect unit's memory category (its class record's), which also serves
    // the joint slots' buffers.
    static DvAllocator* classAllocator();

    u16 mLifeFrame = 0; // life in steps; 0: unlimited
    u16 mLifeCount = 0; // steps left of mLifeFrame
    u16 mWaitFrame = 0; // frames before the joint slots' clocks start
    s32 mDrawDepthBias = 0;
    // The effect whose mTimer is time source 3; null: the effect's own.
    uEffect* mpLinkedEffect = nullptr;

    Vector3 mParticle3DScale{1.0f, 1.0f, 1.0f, 0.0f};
    f32 mParticleScale = 1.0f;
    u8 mLightPriority = 127;
    u8 mChainLevel = 0;
    f32 mGravityCoef = 1.0f;
    u32 mWorkSize = 0;
    s32 mSpawnTag = -1;
    f32 mSpawnValue = 0.0f;
    u32 mGroupFlag = 0xFFFFFFFFu;
    u32 mMaterialFlag = 0xFFFFFFFFu;
    u32 mUnitGenStamp = 0;
    u16 mGeneratorNum = 0;
    u16 mGeneratorMoveNum = 0;
    u16 mJointNum = 0;
    u16 mJointMoveNum = 0;
    // From the effect system's serial counter (cUnit keeps its own construction serial).
    u32 mEffectSerial = 0;
    u32 mGeneratorBuffSize = 0;
    // Owned, linked through mpNext.
    cParticleManager* mpManagerTop = nullptr;
    // The one buffer: mJointNum slots, then the pools in chain order, then the follow record.
    EffectJointSlot* mpJointSlots = nullptr;
    void* mpFollowRecord = nullptr;
    f32 mRadius = 50.0f;
    u8 mChildMode = 0;
    u16 mChildWait = 0;
    u16 mStepIndex = 0;          // the step being run in this frame
    u16 mLinkedChildCount = 0;   // children counted this frame (unit generators)
    u16 mSpawnRandomCounter = 0; // the random source of a linked child's follow record
    u16 mChildLoopFrame = 1;     // given to the unit generator's children
    u16 mChildLifeFrame = 0;
    u16 mChildWaitFrame = 0;

private:
    bool createManagers();
    bool createUnitGenerator();
    bool allocateBuffers();
    bool allocateUnitGeneratorSlot();
    bool startJointSlots();
    bool allocateManagerGpu();
    void appendManager(cParticleManager* manager);
    // The masks and the unlinked state every set-up but the linked one starts with.
    void beginSetup(u32 groupMask, u32 materialMask);
    void readChildSettings();
};
