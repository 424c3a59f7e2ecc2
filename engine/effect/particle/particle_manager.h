#pragma once

// The base of every element object of a particle effect: each enabled element of an effect list
// becomes one manager (a generator of one kind, or a particle node), created, chained, stepped and
// drawn by its owner effect. The base keeps what every element shares: the links to the owner and
// to the element's data, the state word and emission state, the two random counters that feed
// every random draw of the element, the view mask and culling volume, the controller vibration and
// sound started with the element, and the pieces of an element's draw packet. It also runs the
// particles' life phases (particle_life.h).

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/render/prim/prim_features.h"

class cDraw;
class cPrim;
class cResource;
class uEffect;
class cEffectUnitGenerator;
struct DrawMaterial;
struct EffectElementInfo;
struct EffectJointSlot;
struct LifeParticle;
struct LifeFade;
struct LifeTrack;
struct LifeCurve;
// A buffer of the GPU particle system (engine/effect/gpu); the manager gives it back when it goes.
class GpuParticleBuffer;

// Bits of cParticleManager::mState.
namespace ParticleState {
inline constexpr u32 kEnabled = 1u << 0; // the owner steps the manager
inline constexpr u32 kVisible = 1u << 1;
inline constexpr u32 kRunning = 1u << 2; // the emission clock advances
inline constexpr u32 kVibrating = 1u << 4;
inline constexpr u32 kVibrationStopsWithElement = 1u << 5;
inline constexpr u32 kSoundPlaying = 1u << 6;
inline constexpr u32 kPerStartMask = 0x3FF00; // bits 8-17, the kinds'
inline constexpr u32 kFinishAtOnce = 1u << 29;
inline constexpr u32 kStopping = 1u << 31;
inline constexpr u32 kInitial = kEnabled | kVisible | kRunning;
} // namespace ParticleState

// Fields of cParticleManager::mKindBits.
namespace ParticleKindBits {
inline constexpr u32 kEmissionTypeShift = 8;
inline constexpr u32 kSortModeShift = 12;
inline constexpr u32 kDrawModeShift = 24;
inline constexpr u32 kHoldUntilStopped = 1u << 28;
inline constexpr u32 kPostUpdateEveryFrame = 1u << 29;
inline constexpr u32 kSquaredFade = 1u << 30;
inline constexpr u32 kSortPull = 1u << 31;
} // namespace ParticleKindBits

// Fields of cParticleManager::mSeedWord.
namespace ParticleSeedWord {
inline constexpr u32 kSeedMask = 0xFFFF;
inline constexpr u32 kBlockByteShift = 16;
inline constexpr u32 kCullModeShift = 24;
inline constexpr u32 kVolumeShift = 28;
} // namespace ParticleSeedWord

// Culling mode bits (seed word bits 24-27).
namespace ParticleCullMode {
inline constexpr u32 kSphere = 1u << 0;
inline constexpr u32 kBox = 1u << 1;
inline constexpr u32 kDistance = 1u << 2;
} // namespace ParticleCullMode

// Bits of cParticleManager::mDrawFlags (particle block +4).
namespace ParticleDrawFlags {
inline constexpr u32 kFixedFarDepth = 1u << 0; // sort depth 0x7FFF
inline constexpr u32 kBlockDepth = 1u << 1;    // sort depth from particle block +20
inline constexpr u32 kBehindCamera = 1u << 6;  // keep drawing behind the camera
inline constexpr u32 kSortAtOwner = 1u << 8;   // sort at the owner's position
} // namespace ParticleDrawFlags

// The blocks a draw attaches to its primitive batch.
using ParticleBatchExtras = PrimBatchExtras;

class cParticleManager : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cParticleManager)
public:
    static constexpr u32 kNoIndex = 0xFFFF;
    static constexpr u32 kInitialKind = 27;
    static constexpr u8 kInitialDrawCode = 55;
    static constexpr u8 kDefaultPrimitiveType = 16;

    cParticleManager();
    // Stops the element's vibration and sound.
    ~cParticleManager() override;
    cParticleManager(const cParticleManager&) = delete;
    cParticleManager& operator=(const cParticleManager&) = delete;

    // False when the element's run-time record is missing or not ready; the owner then drops its
    // whole chain.
    virtual bool init(uEffect* owner, u32 elementIndex, u32 chainPosition);
    virtual bool setBuffer(void* buffer);
    virtual void start();
    virtual void resetRandom();
    virtual void restart();
    virtual void stop(bool immediate);
    virtual void beginFrame();
    virtual u32 getCapacity();
    virtual u32 getActiveCount();
    virtual bool allocGpuBuffer();
    virtual void updateTransform() = 0;
    virtual void shiftOrigin(const Vector3& offset) = 0;
    virtual bool update() = 0;
    virtual void postUpdate() = 0;
    virtual void animate() = 0;
    // `alpha`: 0..256; `work`: the view's work area.
    virtual void draw(cDraw* view, u32 alpha, void* work) = 0;
    virtual bool isVisible(cDraw* view);
    // The unit-generator kind answers itself; every other kind null.
    virtual cEffectUnitGenerator* asUnitGenerator() { return nullptr; }

    // Gives the element's buffer back and takes a new one from `create` for `count` particles.
    // Without one the owner effect's error word says why its set-up failed; false then.
    bool replaceGpuBuffer(GpuParticleBuffer* (*create)(u32 count), u32 count);
    // Called by the owner before start.
    void chooseSeed();
    bool isCulled(cDraw* view) const;
    // Against camera viewport 0..7; true means outside.
    bool isOutsideViewport(u32 viewport) const;
    // 0 visible, 1 paused out of view, 2 stop at once, 3 stop and free the particles, 4 following
    // the effect's own view result.
    u32 classifyViews();
    void startVibration();
    void stopFeedback();
    // The element's sound request resource, or null.
    cResource* getSoundResource() const;
    // The sound word, taken from the common block at start: bits 0-15 the request index in the
    // sound resource, then the kSound bits.
    static constexpr u32 kSoundRequestMask = 0xFFFF;
    static constexpr u32 kSoundFixedPosition = 1u << 16; // plays where it started, not following
    static constexpr u32 kSoundAlwaysStop = 1u << 17;    // released at the stop even as a one-shot
    u32 soundWord() const { return mSoundParam0 | (static_cast<u32>(mSoundParam1) << 16); }
    // Rewrites the draw parameter block's bounds from its track (shared effect-list data).
    void updateDrawParams();

    // Generator-level tracks between this step and the next.
    f32 sampleFloatTrack(const KeyTrack& track, f32 r) const;
    void sampleColorTrack(u32& out, const KeyTrack& track, u32 r) const;
    void sampleVec3Track(Vector4& out, const KeyTrack& track, f32 r0, f32 r1, f32 r2) const;
    // The clocks of this manager's tracks, with `particleAge` as source 0.
    TrackClocks trackClocks(u32 particleAge = 0) const;

    // Life phases of the particles (particle_life.cpp).
    void initLifeFade(LifeParticle& particle, LifeFade& record);
    void initLifeDelayed(LifeParticle& particle, LifeFade& record);
    void initLifeTrack(LifeParticle& particle, LifeTrack& record);
    void initLifeCurve(LifeParticle& particle, LifeCurve& record);
    bool updateLifeFade(LifeParticle& particle, LifeFade& record);
    bool updateLifeDelayed(LifeParticle& particle, LifeFade& record);
    bool updateLifeTrack(LifeParticle& particle, LifeTrack& record);
    bool updateLifeCurve(LifeParticle& particle, LifeCurve& record);

    u32 sortMode() const { return (mKindBits >> ParticleKindBits::kSortModeShift) & 0xFu; }
    u32 cullMode() const { return (mSeedWord >> ParticleSeedWord::kCullModeShift) & 0xFu; }
    u16 seed() const { return static_cast<u16>(mSeedWord & ParticleSeedWord::kSeedMask); }
    // The joint slot's position (the owner's without a slot).
    Vector4 slotPosition() const;
    // The draw parameter block named by the particle block; empty when none.
    EffectDataView drawParamBlock() const;

    uEffect* mpOwner = nullptr;
    cParticleManager* mpNext = nullptr;
    u32 mState = ParticleState::kInitial;
    u16 mChainPosition = kNoIndex;
    u16 mElementIndex = kNoIndex;
    EffectJointSlot* mpJointSlot = nullptr;
    u16 mJointSlotIndex = kNoIndex;
    u16 mJointNo = kNoIndex;
    u32 mBufferSize = 0;
    void* mpBuffer = nullptr;
    EffectElementInfo* mpElementInfo = nullptr;
    GpuParticleBuffer* mpGpuBuffer = nullptr;
    u32 mGpuBufferSize = 0; // counted into the owner's buffer size
    u32 mDrawPassMask = 0;  // the passes the owner unit is drawn in for this element (the kinds')
    EffectDataView mCommonBlock;
    EffectDataView mParticleBlock; // set by the kinds' init
    EffectDataView mThirdBlock;    // set by the kinds
    EffectDataView mDrawBlock;     // set by the kinds
    u32 mKindBits = kInitialKind;
    u8 mViewMask = 0;
    u8 mPrimitiveType = kDefaultPrimitiveType;
    u8 mDrawCode = kInitialDrawCode;
    u8 mEmitState = 0;
    u32 mCounterA = 0; // emission, life and generator-level draws
    u32 mCounterB = 0; // per-particle appearance draws
    u32 mSeedWord = 2u << ParticleSeedWord::kVolumeShift;
    Vector4 mBoxMin;
    Vector4 mBoxMax;
    f32 mCullRadius = 0.0f;
    f32 mCullDistanceSq = 0.0f;
    u32 mFrameCounter = 0;
    u32 mCommonFlags = 0;
    u32 mDrawFlags = 0;
    u32 mExtraBufferBytes = 0;
    f32 mTimeFraction = 1.0f;
    u32 mTimeFraction8 = 256;
    u32 mLightValue = 0;
    s32 mVibrationHandle = -1;
    u16 mSoundParam0 = 0;
    u16 mSoundParam1 = 0;

private:
    // The culling tests against eye `eye` (null: no distance tests) with the frustum tests given;
    // `forView` adds the culling group's distance and boundary type 2's pass.
    template <class SphereTest, class BoxTest>
    bool culledFrom(const Vector4* eye, bool forView, SphereTest sphereInside, BoxTest boxInside) const;
};

// The primitive type of a particle block's primitive code.
u32 primitiveTypeForCode(u8 code);
// The element's draw material: a copy of `source`, or of the particle block's when null (zeroed
// when the block names none). False, and nothing to draw, when the material asks for occlusion
// points while the effect system draws no occlusion particles.
bool copyDrawMaterial(const cParticleManager& manager, DrawMaterial& out, const DrawMaterial* source);
// Attaches the element's draw parameters and light position to the batch's extras and gives the
// sort depth; negative: the element is behind the view and not drawn.
s32 attachDrawExtras(const cParticleManager& manager, cDraw* view, const cPrim& batch,
                     ParticleBatchExtras& extras);
