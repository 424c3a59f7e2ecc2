#pragma once

// The particle effect unit: the owner of an effect's particle managers and joint slots. Its clock,
// modes and placement come from the base effect unit; here are its life count, the kill range, the
// building of its element objects (effect_generators.cpp: one manager per enabled element, created
// by kind through the type registry, and one buffer for the joint slots, their pools and a linked
// child's follow record), the frame (effect_frame.cpp), the joint slots (effect_joint_slots.cpp),
// child and linked effects (effect_children.cpp), the services its managers reach the scene
// through (effect_unit_services.cpp) and its property list (effect_properties.cpp).

#include "engine/collision/collision_system.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/unit/base_effect_unit.h"

class cParticleManager;
class cResource;
struct EffectJointSlot;
struct ParticleRecord;

// The class name of the element object of `kind` with draw-block tag `drawTag` (16 and above pick
// the lighter variant of the kinds that have one); null for a kind that names no class. The
// installed class override answers first.
const char* particleKindClassName(u32 kind, u32 drawTag);
// A replacement of the class names element kinds make, so that tests can stand kinds of their own in
// for real ones. `className` gives the class for (kind, drawTag), or null to keep the table's; a null
// `className` is no override. The game never installs one.
struct ParticleKindClassOverride {
    const char* (*className)(const void* context, u32 kind, u32 drawTag) = nullptr;
    const void* context = nullptr;
};
// Installs `override` and returns the one it replaces. Not locked: set while no effect is being built.
ParticleKindClassOverride setParticleKindClassOverride(ParticleKindClassOverride override);
// A new manager of that class, from its own class's allocator; null when the class is not
// registered as a manager, has no factory, or memory runs out.
cParticleManager* createParticleManager(const char* className);

class uEffect : public uBaseEffect {
    DV_DECLARE_CLASS(uEffect)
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
    // A new effect of the class spawned children get, from the class's allocator, 16-byte aligned
    // (effect_creation.cpp); null when memory runs out.
    virtual uEffect* createChildUnit();
    // The one manager of unit-generator mode: a new manager of the unit generator's class, or null
    // when there is none or memory runs out.
    virtual cParticleManager* createUnitGeneratorManager();
    // Adds a unit this effect spawned to the unit manager with this effect's groups, on the line
    // after this effect's (the last line when there is none after). A refused unit is deleted:
    // false then, and `unit` is gone.
    bool addSpawnedUnit(uEffect* unit);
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

    // The services and hooks the managers reach the scene through (effect_unit_services.cpp), in
    // slot order. The hooks do nothing or pass their value through here, so that a derived unit can
    // change particles without a new generator kind. `generator` is the calling manager (a
    // generator or a node); particle records, vertex blocks and spawn records are the kind's own
    // layouts, hence untyped.
    // Per particle, after the Trail and Custom update passes: the current colour words (`count` 1
    // or 2) and the current scalar may be rewritten in place.
    virtual void particleHook(cParticleManager* generator, u32* colours, u32 count, void* scalar);
    // The Model kind's scalar; `value` by default.
    virtual f32 modifyParticleScalar(cParticleManager* generator, const Vector4* vector, f32 value);
    // The Filter kinds' request colour at `position`: out := in.
    virtual Vector4& modifyParticleVector4(Vector4& out, cParticleManager* generator, const Vector4* position,
                                           const Vector4& in);
    // The Light kind's colour at `position`: out := in with w 0.
    virtual Vector3& modifyParticlePosition(Vector3& out, cParticleManager* generator,
                                            const Vector4* position, const Vector3& in);
    // The views the Filter kinds and the Light kinds draw into: the draw-view mask, 0-1023.
    virtual u32 getFilterViewMask();
    virtual u32 getLightViewMask();
    // The Custom kind: extra bytes a particle and work bytes a frame its particle block asks for
    // (0), the start of a particle, and its update (false frees it).
    virtual u32 getCustomParticleSize(const EffectDataView& particleBlock);
    virtual u32 getCustomWorkSize(const EffectDataView& particleBlock);
    virtual void initCustomParticle(cParticleManager* generator, void* particle, f32 spawnScale);
    virtual bool updateCustomParticle(cParticleManager* generator, void* particle);
    // Motion kinds above 6.
    virtual void initCustomMotion(cParticleManager* generator, void* particle);
    virtual void updateCustomMotion(cParticleManager* generator, void* particle);
    // The spawn of a particle whose vertex update routine is 7.
    virtual void onParticleSpawn(cParticleManager* generator, void* particle, void* vertexBlock,
                                 const void* spawnParams, f32 weight);
    // Whether a particle of vertex update routine 7 lives on (true); `finishing` in the post-update.
    virtual bool checkParticle(cParticleManager* generator, void* particle, void* vertexBlock,
                               bool finishing);
    // The Custom kind's animate and draw.
    virtual void drawCustom(cParticleManager* generator);
    virtual void queryCustom(cParticleManager* generator, cDraw* view, u32 alpha, void* work);
    // Called at a generator's or a node's frame start and after its transform update.
    virtual void onGeneratorBeginFrame(cParticleManager* generator);
    virtual void onNodeBeginFrame(cParticleManager* node);
    virtual void onGeneratorTransform(cParticleManager* generator);
    virtual void onNodeTransform(cParticleManager* node);
    // Force channel 1 moves `position` by offset x strength (w 0); other channels leave it. Frame
    // bits for the caller to add (0).
    virtual u32 applyExternalForce(u8 channel, f32 strength, const Vector3& offset, Vector3& position);
    // The nearest scene hit of the segment (start, end) into `hit`; 0 for none, and for a segment
    // too short to cast (no query then). `result` and `collisionBlock` are for derived units.
    virtual u32 collideSegment(sCollision::TriangleInfo* hit, u32 result, const Vector4 segment[2],
                               const EffectDataView& collisionBlock);
    // A sphere of `radius` swept from `previous` to `position`; on a hit `position` becomes the
    // sphere's centre at the contact. 0 for none.
    virtual u32 collideSphere(sCollision::TriangleInfo* hit, u32 result, Vector4& position,
                              const Vector4& previous, f32 radius, const EffectDataView& collisionBlock);
    // After a bounce and after a final contact, when the collision block asks; 0 here.
    virtual u32 onParticleHit(const EffectDataView& collisionBlock, const sCollision::TriangleInfo* hit,
                              u32 result);
    virtual u32 onParticleHit2(const EffectDataView& collisionBlock, const sCollision::TriangleInfo* hit,
                               u32 result);
    // The material mask of an effect spawned at a bounce (getMaterialFlag) and at a final contact
    // (getMaterialFlag2) when the hit-effect record has none: mMaterialFlag.
    virtual u32 getMaterialFlag(const sCollision::TriangleInfo* hit);
    virtual u32 getMaterialFlag2(const sCollision::TriangleInfo* hit);
    // The sound of a manager's element, started and stopped with it: at the manager's joint slot,
    // followed through getJointMatrix(chain position) or fixed where it started. The stop is at
    // once in "SeStopMode", else a release for looping sounds and those marked always-stop; a
    // one-shot plays out.
    virtual void startSound(cParticleManager* manager);
    virtual void stopSound(cParticleManager* manager);

    // A generator's per-view work bytes: mWorkSize grows to `bytes`; false, with kErrorWorkSize
    // set, when the effect system's scratch stride ("mTempBuffSize") is smaller.
    bool reserveWorkSize(u32 bytes);
    // The fade of view `view`; views 8 and up take view 0's.
    f32 getViewFade(u32 view) const;
    // The sound system's owner of the manager's requests: the same for every call about one
    // manager, never -1 (which matches every owner).
    s32 soundOwner(const cParticleManager& manager) const;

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

    // The property list (effect_properties.cpp).
    void registerProperties(DvPropertyList* list) override;

    // One bit of mEffectFlags (the modes and flags of the list).
    template <u32 Bit> bool getModeBit() const { return hasFlag(Bit); }
    template <u32 Bit> void setModeBit(bool on) { setFlag(Bit, on); }
    // Bit `index` of the element group and material masks; 32 elements each.
    static constexpr u32 kMaskBits = 32;
    u32 maskBitCount() const { return kMaskBits; }
    bool getGroupBit(u32 index) const { return index < kMaskBits && (mGroupFlag >> index & 1u) != 0; }
    void setGroupBit(bool on, u32 index) { setMaskBit(mGroupFlag, on, index); }
    bool getMaterialBit(u32 index) const { return index < kMaskBits && (mMaterialFlag >> index & 1u) != 0; }
    void setMaterialBit(bool on, u32 index) { setMaskBit(mMaterialFlag, on, index); }
    static void setMaskBit(u32& mask, bool on, u32 index) {
        if (index < kMaskBits)
            mask = on ? (mask | 1u << index) : (mask & ~(1u << index));
    }
    // The Euler angles of mQuat in degrees, in the order mOrder.
    Vector3 getAngleDegrees() const;
    void setAngleDegrees(const Vector3& degrees);
    DvObject* getParentObject() const { return mpParent; }
    // Anything but a coordinate unit detaches.
    void setParentObject(DvObject* parent);
    // The bound list as the resource type reads it; a resource that is not an effect list binds none.
    cResource** getEffectListResource(cResource** scratch) const;
    void setEffectListResource(cResource* const& resource);
    f32 getParticleScale() const { return mParticleScale; }
    void setParticleScale(f32 scale) { mParticleScale = scale; }
    const Vector3& getParticle3DScale() const { return mParticle3DScale; }
    void setParticle3DScale(const Vector3& scale) { mParticle3DScale = {scale.x, scale.y, scale.z, 0.0f}; }
    const Vector3& getDir() const { return mDir; }
    u32 getChildLoopFrame() const { return mChildLoopFrame; }
    void setChildLoopFrame(u32 frames) { mChildLoopFrame = static_cast<u16>(frames); }
    u32 getChildLifeFrame() const { return mChildLifeFrame; }
    void setChildLifeFrame(u32 frames) { mChildLifeFrame = static_cast<u16>(frames); }
    u32 getChildWaitFrame() const { return mChildWaitFrame; }
    void setChildWaitFrame(u32 frames) { mChildWaitFrame = static_cast<u16>(frames); }
    u32 getLightPriority() const { return mLightPriority; }
    void setLightPriority(u32 priority) { mLightPriority = static_cast<u8>(priority); }
    // The counters are the unit's own: written values are dropped.
    u32 getGeneratorNum() const { return mGeneratorNum; }
    u32 getGeneratorMoveNum() const { return mGeneratorMoveNum; }
    u32 getJointNum() const { return mJointNum; }
    u32 getJointMoveNum() const { return mJointMoveNum; }
    u32 getGeneratorBuffSize() const { return mGeneratorBuffSize; }
    void keepCounter(u32) {}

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
