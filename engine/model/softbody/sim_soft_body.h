#pragma once

// The soft-body simulation unit: it makes the skinned mesh of a target model unit move like cloth
// or soft flesh. The particles live in float textures on the GPU (one texel a particle, 32 a row);
// the simulation is recorded in the unit's draw and the target draws the deformed mesh from the
// state textures. This unit holds the settings, the textures, the binding to the target and to a
// deform weight map ("dwm") that gives the particle layout and most settings, the collider node
// with its contacts, the collision textures filled once a stepped frame, and the contact sounds.
//
// Threads: move may run as a parallel job of its move line and touches only this unit (the
// collider's registration is per thread); lateMove, the setters and draw run on the game main
// thread. The unit takes no lock.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/collision/collision_system.h"
#include "engine/core/math/math_types.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/base/model_records.h"

class cDraw;
class cResource;
class rDeformWeightMap;
class rModel;
class uModel;
class ImageSpaceCapture;
class SoftBodySoundPlayer;
struct GeomContact;
namespace nDraw {
class Material;
class Texture;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw
namespace nCollision {
class cCollisionNode;
}

// The state textures and skinning targets of one weight-map level.
struct SimLevel {
    static constexpr u32 kStateNum = 4;
    // Indices into mpTexState; index 3 holds the display state of frames without a step.
    s32 mPrevState = 0;
    s32 mCurState = 1;
    s32 mNextState = 2;
    nDraw::Texture* mpTexSkin = nullptr;
    nDraw::Texture* mpTexSkinAux = nullptr;
    nDraw::Texture* mpTexState[kStateNum] = {};
};

// An axis-aligned box as the target operations hand it: minimum and maximum, fourth components 0.
struct SoftBodyBox {
    Vector4 min;
    Vector4 max;
};

class uSimSoftBody : public cUnit {
    DV_DECLARE_CLASS(uSimSoftBody)
public:
    static constexpr u32 kTexelsPerRow = 32;
    static constexpr u32 kColliderHitMax = 24;
    static constexpr u32 kPointWindNum = 8;
    // Collision textures: 64 texels of four f32, at most 8 primitives a kind.
    static constexpr u32 kCollisionTexels = 64;
    static constexpr u32 kCollisionBytes = kCollisionTexels * 16;
    static constexpr u32 kCollisionPrimitiveMax = 8;
    // Triangle records asked of the static scene per gathering.
    static constexpr u32 kTriangleQueryMax = 30;
    // Bit of a resource's mAttr that says it is ready to be used.
    static constexpr u32 kResourceReady = 0x10;
    // Bit of the render device's capability word for vertex texture fetch.
    static constexpr u32 kCapsVertexTextureFetch = 0x8;
    // Engine texture formats and usages of the unit's textures.
    static constexpr u32 kFormatFloat32 = 1;
    static constexpr u32 kFormatFloat16 = 2;
    static constexpr u32 kFormatDepthStencil = 15;
    static constexpr u32 kUsageRenderTarget = 2;
    static constexpr u32 kUsageDynamic = 4;
    static constexpr u32 kUsageDepthStencil = 5;
    static constexpr u32 kDepthTextureSize = 32;
    // Squared particle speeds at or above this never sound.
    static constexpr f32 kSoundSpeedSqLimit = 1.0e7f;
    static constexpr u32 kSoundRequestNum = 64;

    uSimSoftBody();
    // Releases the textures, the weight map, the collider node, the sound table and its player and
    // the speed records.
    ~uSimSoftBody() override;
    uSimSoftBody(const uSimSoftBody&) = delete;
    uSimSoftBody& operator=(const uSimSoftBody&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Origin shifts, drops a dead target, registers the collider node and refreshes its sphere.
    void move() override;
    // After a stepped frame: the frame parity, the collision textures and the contact sound.
    void lateMove() override;
    // The GPU simulation frame: records the passes of this frame's fixed steps (see
    // soft_body_frame.cpp).
    void draw(cDraw* ctx) override;
    // Raises mOriginShiftRequest; the offset itself is not used.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // ---- the operations through which the frame, the gathering and the drawing reach the target.
    // Every one after hasTargetModel reads the target unchecked: callers test hasTargetModel first.
    virtual void clearTarget();
    // A target is held and it has a model resource.
    virtual bool hasTargetModel();
    // Its life state is 1 or 2.
    virtual bool isTargetAlive();
    virtual nDraw::VertexBuffer* getTargetVertexBuffer();
    virtual nDraw::IndexBuffer* getTargetIndexBuffer();
    virtual const ModPrimitive* getTargetPrimitives();
    virtual u32 getTargetPrimitiveNum();
    virtual u32 getTargetJointNum();
    // Bit (part AND 31) of word (part >> 5) of the parts-visibility bits; parts past them are shown.
    virtual bool isTargetPartVisible(u32 part);
    virtual Vector3* getTargetPosition();
    virtual Vector4* getTargetSortPosition(Vector4* out);
    // The target's LOD type when it is 0 or more; else 4, 2 or 1 by `distance` against its low and
    // middle distances.
    virtual u32 getTargetLOD(s32 distance);
    virtual void bindTargetPrimitiveMaterial(cDraw* ctx, const ModPrimitive* primitive);
    // A joint's world matrix for an index of 0 or more (the target's own past its joints); the
    // target's world matrix for a negative one.
    virtual Matrix44* getTargetJointMatrix(s32 index);
    // The joint's pose in the model's space from the local rotations and translations alone.
    virtual Matrix44* getTargetJointPose(Matrix44* out, s32 index);
    // -1 for a negative number, a number that names no joint or one past the joint count.
    virtual s32 getTargetJointIndex(s32 jointNo);
    // The target's cull test: 63 all visible, negative when culled.
    virtual s32 cullTarget(cDraw* ctx);
    virtual void setTargetDrawParameters(cDraw* ctx);
    virtual void updateTargetBounds();
    // Centre and radius.
    virtual Vector4* getTargetBoundingSphere();
    virtual void getTargetSphereBox(SoftBodyBox* out);
    // The box around the corners of the target's oriented bounding box.
    virtual void getTargetBox(SoftBodyBox* out);
    // Three rows of four floats a joint into `out`: row r holds column r of the joint's inverse bind
    // matrix times its world matrix. With `count` 0, the target's world matrix in the same form.
    // The last joint's world matrix as floats, or `out` for count 0.
    virtual const f32* getTargetSkinMatrices(Vector4* out, u32 count);
    virtual bool isTargetOrParent(cUnit* unit);

    // ---- binding and resources.
    // From the soft-body model unit: takes `model` as the target and sets up, when both the model's
    // resource and the held weight map are ready; otherwise nothing changes.
    void bindModel(uModel* model);
    rDeformWeightMap* getResWeightMap() const { return mpResWeightMap; }
    // Holds one reference on `resource` (null, or a deform weight map; any other class is refused)
    // and sets up when the target has a model and the map is ready. The same map again is kept.
    void setResWeightMap(cResource* resource);
    cResource* getResSPS() const { return mpResSPS; }
    // Holds one reference on the sound table, builds its player and takes its threshold. The same
    // table again stays alive; a player that cannot be made leaves the unit without one.
    void setResSPS(cResource* resource);
    // The image-space collision unit while its life state is 1 or 2, else null.
    cUnit* getISC() const;
    void setISC(cUnit* unit);
    // The capture read interface of the live image-space unit, or null.
    const ImageSpaceCapture* getCapture() const;
    bool getColliderCollision() const { return mColliderCollision; }
    // True creates the collider node (nothing without a target model, or without memory); false
    // deletes it.
    void setColliderCollision(bool on);
    cUnit* getTargetUnit() const { return mpTargetUnit.get(); }
    // Null, or a model unit; any other unit is refused and the target kept.
    void setTargetUnit(cUnit* unit);
    f32 getSimTimeStep() const { return SimTimeStep; }
    // A step that is not above 0 (or not a number) is refused and the old one kept.
    void setSimTimeStep(f32 step);
    void start();
    void stop();

    void setupFromWeightMap();
    void releaseResources();
    void createColliderNode();
    void refreshColliderSphere();
    // The collider's contact callback (ten arguments as the collider hands them).
    static void onColliderHit(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                              nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                              u32 entry, u32 otherEntry, u32 zero2);
    // Fills the collision textures of this frame's parity (see soft_body_collision.cpp).
    void gatherCollision();
    // x and y in 8 bits, z in 7, packed into one float; 8388607 at most, exact.
    static f32 packUnitVector(const Vector3* v);

    // Levels that exist: max(mLevelNum, 1) once set up, else 0.
    u32 getLevelCount() const { return mpLevel != nullptr ? (mLevelNum == 0 ? 1u : mLevelNum) : 0u; }
    // A level number past the levels is taken as the last.
    u32 clampLevel(u32 level) const;
    // Rows of level `level` of the weight map (0 without one).
    u32 getLevelRowNum(u32 level) const;
    // Makes room for `records` speed records (readback); false without memory, the old kept.
    bool reserveParticleSpeed(u32 records);
    u32 getParticleSpeedCapacity() const { return mParticleSpeedNum; }

    // ---- drawing the target through the soft body (soft_body_draw_model.cpp).
    // The target's primitives with its own materials, shading and sort order; those the weight map
    // flags take the particle state on a second vertex stream. Called by the holding model's draw.
    void drawModel(cDraw* ctx);
    // The primitive loop; the last two arguments are not read.
    void drawModelPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                             s32 cullResult, s32 shadingResult);
    // Mode 1 binds the soft-body state for primitive `primitive`, mode 2 puts the model's back;
    // false when nothing was bound.
    bool bindPrimitiveState(cDraw* ctx, u32 primitive, u32 mode);
    // The level the drawing reads: by the last LOD mask when levels are in use, within the levels.
    u32 drawLevel() const;

    // ---- the frame's operations (recorded into the draw context; defined with the frame).
    void buildApproxScrTexture(cDraw* ctx);
    void recordSkinPass(cDraw* ctx, u32 level, u32 mode);
    void recordInitPasses(cDraw* ctx, u32 level);
    void recordIntegratePass(cDraw* ctx, u32 level);
    void recordConstraintPass(cDraw* ctx, u32 group, u32 level);
    void recordCollisionPass(cDraw* ctx, u32 level);
    void recordImageSpaceCollisionPass(cDraw* ctx, u32 level);
    void recordDisplayStatePass(cDraw* ctx, u32 level);
    void recordCopyPasses(cDraw* ctx, u32 level);
    // Copies the particle speeds of the texture last written into mpParticleSpeed.
    void readBackSpeeds();
    // Parameters 766 and 767 from the wind fields, for the integration pass of level `level`.
    void writeWindBlocks(cDraw* ctx, u32 level);

    // ---- properties, in list order.
    UnitRef mpTargetUnit; // "mpTargetUnit"; not counted
    bool mRecalcNormal = true;
    bool mEnableVTF = false;
    bool mEnableR2VB = false;
    bool mGrassWind = false;
    bool mDetailedWind = false;
    bool mPseudoWind = false;
    f32 mWindScalePoint = 80.0f;
    f32 mWindScaleDirection = 10.0f;
    u32 mWindGroupMask = 0xFFFFFFFFu;
    Vector3 mSbRayDirection0{0.0f, 0.0f, 1.0f, 0.0f};
    Vector3 mSbRayStartPos0{0.0f, 0.0f, -700.0f, 0.0f};
    f32 mSbRayRadius0 = 0.0f;
    f32 mSbRayPower0 = 0.0f;
    f32 mSbRayAttenuator0 = 0.0f;
    Vector3 mSbRayDirection1{0.0f, 0.0f, 1.0f, 0.0f};
    Vector3 mSbRayStartPos1{0.0f, 0.0f, -700.0f, 0.0f};
    f32 mSbRayRadius1 = 0.0f;
    f32 mSbRayPower1 = 0.0f;
    f32 mSbRayAttenuator1 = 0.0f;
    bool mColTest = false;
    f32 mMaxForce = 100.0f;
    bool mColMode = false;
    Vector3 mBlowSpPos{};
    f32 mBlowSpRad = 100.0f;
    f32 mSphereFriction = 0.5f;
    bool mNCollision = false;
    f32 mNCGlobalWeight = 0.0f;
    bool mImageSpaceCollision = false;
    bool mApproxScrCollision = false;
    bool mScrCollision = false;
    u32 mSbcType = 0x7FFFFFFFu;
    u32 mSbcFilter = 0x3FFFFFFFu;
    bool mColliderCollision = false;
    sCollision::Node* mpColliderNode = nullptr; // owned
    u32 mColliderFilter = 0x3FFFFFFFu;
    u32 mColliderType = 1;
    f32 mVtxColSize = 3.0f;
    f32 mAvoidZFight = 1.0f;
    rDeformWeightMap* mpResWeightMap = nullptr; // one reference held
    bool mSoundTrace = false;
    f32 mDevelopDrawScale = 1.0f;
    u32 mDevelopDrawOffset = 0;
    cResource* mpResSPS = nullptr; // one reference held
    f32 mSoundThreashold = 100.0f;
    bool Simulation = true;
    bool mResetRestart = true;
    bool mSimCulling = true;
    f32 SimTimeStep = 1.0f / 60.0f; // "Sim TimeStep", seconds
    f32 mAlpha = 1.0f;
    u32 mMaxIterate = 1;
    f32 mGravity[4] = {0.0f, -980.0f, 0.0f, 0.0f}; // three elements listed; the fourth stays 0
    f32 mWeightOffset = 0.0f;
    bool mIsDbDisp = false;
    u32 mSimState = 0; // 0 stopped, 2 first frame after a stop, 1 running
    f32 mWorldCoeffTrans = 1.0f;
    f32 mWorldCoeffRot = 1.0f;
    s32 BaseJointNo = -1;
    bool mLocalOnly = false;
    nDraw::Texture* mpTexDepthNorm[2] = {}; // given from data; never released by the unit
    nDraw::Texture* mpTexColTerrain[1] = {};
    bool mUseLOD = true;
    bool mUse16bit = false;
    bool mUse8Weight = false;

    // ---- fields.
    bool mOriginShiftRequest = false;
    u32 mBaseCount = 0;
    u32 mFrameParity = 0;
    u32 mReadbackIndex = 0;
    u32 mFrameCount = 0;
    u32 mReadbackCount = 0;
    bool mApproxScrRequest = false;
    f32 mFrameTime = 1.0f / 60.0f;
    f32 mStepTimeSq = 0.000277777814f; // the squared step of 1/60 s
    f32 mPrevFrameTime = 1.0f / 60.0f;
    SoftBodySoundPlayer* mpSoundPlayer = nullptr; // owned
    Vector4* mpParticleSpeed = nullptr;           // owned (class allocator): speed, request, two unread
    f32 mTimeAccum = 0.0f;
    u32 mStepNum = 0;
    s32 mNewestState = 1;
    u32 mPassOrder = 0;
    nDraw::Texture* mpTexParticle[2] = {};
    s32 mViewCull[4] = {-1, -1, -1, -1};
    Vector4 mWindDir{};
    f32 mWindPower = 0.0f;
    DvGeometry* mColliderHit[kColliderHitMax] = {};
    u32 mColliderHitNum = 0;
    DvGeomSphere mColliderSphere;
    Vector4 mPointWind[kPointWindNum] = {};
    f32 mPointWindPower[kPointWindNum] = {};
    nDraw::Texture* mpTexColSphere[2] = {};
    u32 mColSphereNum = 0;
    nDraw::Texture* mpTexColTriangle[2] = {};
    u32 mColTriangleNum = 0;
    nDraw::Texture* mpTexColBox[2] = {};
    u32 mColBoxNum = 0;
    nDraw::Texture* mpTexColCapsule[2] = {};
    u32 mColCapsuleNum = 0;
    u32 mApproxScrReady = 0;
    Matrix44 mApproxScrViewProj{};
    Vector4 mApproxScrAxis{};
    Matrix44 mScrViewProj{};
    Vector4 mScrAxis{};
    nDraw::Texture* mpTexDepth = nullptr;
    f32 mSubStepFraction = 0.0f;
    f32 mFrameFraction = 0.0f;
    Vector4 mBaseInv[3] = {};
    Vector4 mCoupling[3] = {};
    Vector4 mCouplingInv[3] = {};
    Vector4 mBase[3] = {};
    Matrix44 mBaseMatrix{};
    Vector4 mBaseTrans{};
    Vector4 mBaseQuat{};
    UnitRef mpISCUnit;           // behind "mpISC"; not owned
    SimLevel* mpLevel = nullptr; // owned (class allocator)
    u8 mLevelNum = 0;            // 0 counts as 1
    s32 mLODMask = 0;
    u32 mConstraintPassNum = 1;
    u32 mInitCount = 0;
    Matrix44 mApproxScrProj{};
    Vector4 mApproxScrEye{};
    Vector4 mApproxScrTarget{};
    Vector4 mApproxScrUp{};
    Vector4 mApproxScrExtent{};

    // ---- bookkeeping of this implementation.
    // Records behind mpParticleSpeed.
    u32 mParticleSpeedNum = 0;
    // Set when mpTexColTerrain[0] was created by the unit (the approximate screen build), so that
    // a texture given through the property is never released.
    bool mOwnsTexColTerrain = false;
    // Textures whose creation failed at the last setup; they stay null and are never bound.
    u32 mFailedTextureNum = 0;
    // Collision kinds with primitives that could not be uploaded (no texture); counted 0.
    u32 mSkippedUploadNum = 0;
    // Passes (and readbacks) not recorded because a texture or buffer they need is missing.
    u32 mSkippedPassNum = 0;
    // Bytes the last readback copied into mpParticleSpeed.
    u32 mReadbackBytes = 0;

private:
    uModel* target() const;
    // Creates one texture; null (counted) when it cannot be made.
    nDraw::Texture* makeTexture2D(u32 width, u32 height, u32 format, u32 usage);
    nDraw::Texture* makeTexture1D(u32 width, u32 format, u32 usage);
    void copyWeightMapSettings();
    void deleteColliderNode();
    void freeParticleSpeed();
    void freeLevels();
    void triggerSound();
};
