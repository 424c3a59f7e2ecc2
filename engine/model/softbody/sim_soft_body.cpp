/*
 * Runs the CPU side of a soft body whose particles live in textures. Once a model and a ready
 * weight map are both present, setupFromWeightMap drops the old resources, copies the map's
 * settings and makes textures sized by the rows of its layers. In each frame move registers the
 * collider node and refreshes its sphere; lateMove then advances the frame count, gathers
 * collisions and may request a sound. lateMove does nothing while mSimState, mBaseCount or
 * mStepNum is zero, and a new setup sets mSimState back to zero.
 */
#include "engine/model/softbody/sim_soft_body.h"

#include "engine/collision/collider.h"
#include "engine/collision/collision_node.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/image_space_capture.h"
#include "engine/model/softbody/soft_body_sound.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(uSimSoftBody)

namespace {

// Shared by all soft bodies and null until hooks are exchanged in. Only the pointer is kept, so
// the hooks must live as long as they are installed.
const SoftBodySoundHooks* gSoftBodySoundHooks = nullptr;

bool isReady(const cResource* resource) {
    return resource != nullptr && (resource->mAttr & uSimSoftBody::kResourceReady) != 0;
}

} // namespace

const SoftBodySoundHooks* softBodySoundHooks() {
    return gSoftBodySoundHooks;
}

// Returns the former hooks so that a caller can put them back. Players that already exist are not
// remade.
const SoftBodySoundHooks* exchangeSoftBodySoundHooks(const SoftBodySoundHooks* hooks) {
    const SoftBodySoundHooks* old = gSoftBodySoundHooks;
    gSoftBodySoundHooks = hooks;
    return old;
}

uSimSoftBody::uSimSoftBody() {
    const sRender* render = sRender::spInstance;
    // Without a render system or vertex texture fetch this stays false, and lateMove does nothing
    // while move stops before its target and collider work.
    mEnableVTF = render != nullptr && (render->mVertexTextureFormats & kCapsVertexTextureFetch) != 0;
    mColliderSphere.mMargin = DvGeomConvex::kDefaultMargin;
}

// Gives back what the unit made and the references it took on its two resources; the target model
// is not its to delete.
uSimSoftBody::~uSimSoftBody() {
    releaseResources();
    if (mpResWeightMap != nullptr)
        cResource::release(mpResWeightMap);
    mpResWeightMap = nullptr;
    deleteColliderNode();
    if (mpResSPS != nullptr)
        cResource::release(mpResSPS);
    mpResSPS = nullptr;
    delete mpSoundPlayer;
    mpSoundPlayer = nullptr;
    freeParticleSpeed();
}

// The unchecked cast holds because setTargetUnit refuses other kinds of unit and bindModel takes a
// uModel.
uModel* uSimSoftBody::target() const {
    return static_cast<uModel*>(mpTargetUnit.get());
}

// ---- settings and binding

void uSimSoftBody::setTargetUnit(cUnit* unit) {
    // Null passes this test and is stored, which unsets the target.
    if (unit != nullptr && !unit->isKindOf(&uModel::sDTI)) {
        PORT_LOG_WARNING("model", "uSimSoftBody: the target %s is no model unit", unit->getDTI()->name());
        return;
    }
    mpTargetUnit.set(unit);
}

// The comparison is negated so that NaN is refused along with zero and negative steps; infinity
// falls to the second test. A refused value leaves the former step in place.
void uSimSoftBody::setSimTimeStep(f32 step) {
    // A step of 0 or less would never consume the frame time.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        PORT_LOG_WARNING("model", "uSimSoftBody: a time step of %g is refused", static_cast<double>(step));
        return;
    }
    SimTimeStep = step;
}

void uSimSoftBody::start() {
    if (!Simulation)
        Simulation = true;
}

void uSimSoftBody::stop() {
    Simulation = false;
}

cUnit* uSimSoftBody::getISC() const {
    return mpISCUnit.alive();
}

void uSimSoftBody::setISC(cUnit* unit) {
    mpISCUnit.set(unit);
}

// The cast relies on the unit answering this query with a pointer to its ImageSpaceCapture part,
// not to the unit itself, since a cast from an untyped pointer adjusts nothing.
const ImageSpaceCapture* uSimSoftBody::getCapture() const {
    cUnit* unit = getISC();
    return unit != nullptr ? static_cast<const ImageSpaceCapture*>(unit->query(kImageSpaceCaptureQuery))
                           : nullptr;
}

// Needs the weight map to be set and ready beforehand; otherwise the call changes nothing and the
// former target stays. When the map arrives after the model, setResWeightMap does the setup
// instead.
void uSimSoftBody::bindModel(uModel* model) {
    if (model == nullptr || !isReady(model->mpModel) || !isReady(mpResWeightMap))
        return;
    mpTargetUnit.set(model);
    setupFromWeightMap();
}

void uSimSoftBody::setResWeightMap(cResource* resource) {
    if (resource != nullptr && !resource->isKindOf(&rDeformWeightMap::sDTI)) {
        PORT_LOG_WARNING("model", "uSimSoftBody: %s is no deform weight map", resource->getDTI()->name());
        return;
    }
    // The new one is referenced first, so the map held now survives being set again.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResWeightMap != nullptr)
        cResource::release(mpResWeightMap);
    mpResWeightMap = static_cast<rDeformWeightMap*>(resource);
    // A map that is not ready is held without a setup, and a later bindModel can finish the work.
    // Setting null only drops the reference: textures already made stay until the next setup or
    // the destructor.
    if (mpResWeightMap != nullptr && hasTargetModel() && isReady(mpResWeightMap))
        setupFromWeightMap();
}

void uSimSoftBody::setResSPS(cResource* resource) {
    // Referenced before the old one is released, for the same reason as the weight map.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResSPS != nullptr)
        cResource::release(mpResSPS);
    mpResSPS = resource;
    if (resource == nullptr)
        return;
    // The old player belongs to the former resource. If no hooks are installed the unit is left
    // without a player, and triggerSound then returns at once.
    delete mpSoundPlayer;
    mpSoundPlayer = nullptr;
    const SoftBodySoundHooks* hooks = gSoftBodySoundHooks;
    if (hooks == nullptr)
        return;
    if (hooks->createPlayer != nullptr)
        mpSoundPlayer = hooks->createPlayer(resource);
    if (hooks->threshold != nullptr)
        hooks->threshold(resource, &mSoundThreashold);
}

// Turning it on does not set the flag here: createColliderNode sets it once a node exists, so
// without a target model the flag stays as it was.
void uSimSoftBody::setColliderCollision(bool on) {
    if (on) {
        createColliderNode();
        return;
    }
    if (mColliderCollision)
        deleteColliderNode();
    mColliderCollision = false;
}

void uSimSoftBody::createColliderNode() {
    if (!hasTargetModel())
        return;
    mColliderSphere.mType = GeomType::Sphere;
    mColliderSphere.mMargin = DvGeomConvex::kDefaultMargin;
    // The bounding sphere packs its centre in x, y, z and its radius in w: (0, 1, 0, 0.5) gives a
    // centre of (0, 1, 0) and a radius of 0.5.
    const Vector4* sphere = getTargetBoundingSphere();
    mColliderSphere.mSphere.pos = {sphere->x, sphere->y, sphere->z};
    mColliderSphere.mSphere.r = sphere->w;
    // At most one node exists at a time, and deleting the old one also empties the contact list.
    deleteColliderNode();
    auto* node = new sCollision::Node();
    if (node == nullptr) {
        PORT_LOG_WARNING("model", "uSimSoftBody: no memory for the collider node");
        mColliderCollision = false;
        return;
    }
    node->mAttribute = mColliderFilter;
    node->setGeometryInfo(&mColliderSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    mpColliderNode = node;
    mColliderCollision = true;
}

void uSimSoftBody::deleteColliderNode() {
    delete mpColliderNode;
    mpColliderNode = nullptr;
    // The contacts named geometries met by the old node; none may be read after it.
    mColliderHitNum = 0;
}

// Needs a target model, which move checks before calling. The sphere serves both the screen
// collision and the collider, so it is refreshed when either is on.
void uSimSoftBody::refreshColliderSphere() {
    if (!mScrCollision && !mColliderCollision)
        return;
    mColliderSphere.mType = GeomType::Sphere;
    mColliderSphere.mMargin = DvGeomConvex::kDefaultMargin;
    const Vector4* sphere = getTargetBoundingSphere();
    mColliderSphere.mSphere.pos = {sphere->x, sphere->y, sphere->z};
    mColliderSphere.mSphere.r = sphere->w;
}

// Called by the collider for the node that move registers; user is the soft body passed there. It
// stores bare geometry pointers, which are not owned, so the list counts only until move or
// deleteColliderNode resets it.
void uSimSoftBody::onColliderHit(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                                 nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                                 u32 entry, u32 otherEntry, u32 zero2) {
    (void)node, (void)contact, (void)id, (void)zero, (void)entry, (void)zero2;
    if (kind != 0 || user == nullptr || other == nullptr)
        return;
    auto* unit = static_cast<uSimSoftBody*>(user);
    DvGeometry* geometry = other->getGeometryAt(otherEntry);
    if (geometry == nullptr)
        return;
    // A full list keeps its first 23 and the latest contact.
    if (unit->mColliderHitNum < kColliderHitMax)
        unit->mColliderHit[unit->mColliderHitNum++] = geometry;
    else
        unit->mColliderHit[kColliderHitMax - 1] = geometry;
}

// ---- setup and release

u32 uSimSoftBody::getLevelRowNum(u32 level) const {
    // A missing map or layer counts as 0 rows, for which makeTexture2D makes no texture.
    const DeformWeightLayer* layer = mpResWeightMap != nullptr ? mpResWeightMap->getLayer(level) : nullptr;
    return layer != nullptr ? layer->mRowNum : 0u;
}

// With 3 levels, level 5 becomes 2. A count of 0 is taken as 1, as in the setup, so the result is
// then 0; it does not tell whether mpLevel was allocated.
u32 uSimSoftBody::clampLevel(u32 level) const {
    const u32 count = mLevelNum == 0 ? 1u : mLevelNum;
    return level < count ? level : count - 1;
}

nDraw::Texture* uSimSoftBody::makeTexture2D(u32 width, u32 height, u32 format, u32 usage) {
    // A layer without rows has nothing to hold.
    nDraw::Texture* texture = height == 0 ? nullptr
                                          : new (size_t{16}) nDraw::Texture(width, height, 1, 1, format,
                                                                            usage, 0, nullptr, nullptr);
    // A height of 0 is counted here just like a failed creation, so the warning at the end of the
    // setup includes empty layers.
    if (texture == nullptr)
        ++mFailedTextureNum;
    return texture;
}

nDraw::Texture* uSimSoftBody::makeTexture1D(u32 width, u32 format, u32 usage) {
    nDraw::Texture* texture =
        new (size_t{16}) nDraw::Texture(width, 1, 1, format, usage, 0, nullptr, nullptr);
    if (texture == nullptr)
        ++mFailedTextureNum;
    return texture;
}

// Needs a weight map, which setupFromWeightMap checks. It can create the collider node on its way,
// so the target model should be bound by then.
void uSimSoftBody::copyWeightMapSettings() {
    // The map keeps its settings under the numbers of its file; these are the soft body's names for
    // them, in file order (setting 9, the approximate screen switch, is the unit's own).
    const DeformWeightSettings& s = mpResWeightMap->mSettings;
    mGrassWind = s.mSetting1;
    mDetailedWind = s.mSetting2;
    mPseudoWind = s.mSetting3;
    mWorldCoeffTrans = s.mSetting24;
    mWorldCoeffRot = s.mSetting25;
    BaseJointNo = s.mSetting26;
    mLocalOnly = s.mSetting29;
    mWindScalePoint = s.mSetting4;
    mWindScaleDirection = s.mSetting5;
    mNCollision = s.mSetting6;
    mNCGlobalWeight = s.mSetting7;
    mImageSpaceCollision = s.mSetting8;
    mScrCollision = s.mSetting10;
    mSbcType = s.mSetting11;
    mSbcFilter = s.mSetting12;
    mWindGroupMask = static_cast<u32>(s.mSetting27);
    // The node takes the filter held now; the map's filter comes with the next group. A false
    // switch turns the collider off but leaves a node that exists (the destructor or the next
    // node deletes it).
    if (s.mSetting13)
        createColliderNode();
    else
        mColliderCollision = false;

    mColliderType = s.mSetting14;
    mColliderFilter = s.mSetting15;
    mVtxColSize = s.mSetting16;
    mResetRestart = s.mSetting17;
    mSimCulling = s.mSetting18;
    mAlpha = s.mSetting19;
    mMaxIterate = s.mSetting20;
    mGravity[0] = s.mGravity.x;
    mGravity[1] = s.mGravity.y;
    mGravity[2] = s.mGravity.z;
    mGravity[3] = 0.0f;
    mWeightOffset = s.mSetting22;
    mAvoidZFight = s.mSetting23;
    mSoundThreashold = s.mSetting28;
    // Asked after the map's own threshold was copied, so the sound resource's value wins whichever
    // of the two resources was set first.
    if (mpResSPS != nullptr && gSoftBodySoundHooks != nullptr && gSoftBodySoundHooks->threshold != nullptr)
        gSoftBodySoundHooks->threshold(mpResSPS, &mSoundThreashold);
}

void uSimSoftBody::setupFromWeightMap() {
    if (mpResWeightMap == nullptr)
        return;
    // Must come before mLevelNum changes: the release walks the old level array with the old
    // count.
    releaseResources();
    mSimState = 0;
    for (s32& cull : mViewCull)
        cull = -1;
    const DeformWeightLayer* base = mpResWeightMap->getLayer(0);
    mBaseCount = base != nullptr ? base->mWord0 : 0u;
    copyWeightMapSettings();

    mFrameParity = 0;
    mReadbackIndex = 0;
    mFrameCount = 0;
    mReadbackCount = 0;
    mInitCount = 0;
    mTimeAccum = 0.0f;
    mConstraintPassNum = 1;
    // Reset before the first texture is made, because the two make functions add to it.
    mFailedTextureNum = 0;
    // The speed records follow level 0's rows of this map: the readback makes them anew.
    freeParticleSpeed();

    const u32 storedLevels = mpResWeightMap->mLayerNum;
    // The count is held in eight bits, so it is capped before the cast: 300 layers become 255,
    // where a plain cast would give 44.
    mLevelNum = static_cast<u8>(storedLevels > 0xFFu ? 0xFFu : storedLevels);
    const u32 format = mUse16bit ? kFormatFloat16 : kFormatFloat32;
    for (nDraw::Texture*& texture : mpTexParticle)
        texture = makeTexture2D(kTexelsPerRow, getLevelRowNum(0), format, kUsageRenderTarget);

    // A map without layers still gets one level, whose textures stay null because it has no rows.
    // releaseResources and clampLevel use the same rule and must change together with this one.
    const u32 levels = mLevelNum == 0 ? 1u : mLevelNum;
    void* memory = allocateClassObject(&sDTI, sizeof(SimLevel) * levels, 16);
    if (memory == nullptr) {
        PORT_LOG_WARNING("model", "uSimSoftBody: no memory for %u levels", levels);
        // mpLevel is already null here, since releaseResources ran first, so null remains the sign
        // that there are no levels.
        mLevelNum = 0;
    } else {
        mpLevel = static_cast<SimLevel*>(memory);
        for (u32 k = 0; k < levels; ++k) {
            // The memory is raw, so each level is constructed in place before its texture pointers
            // are assigned.
            SimLevel* level = new (&mpLevel[k]) SimLevel();
            const u32 rows = getLevelRowNum(k);
            level->mpTexSkin = makeTexture2D(kTexelsPerRow, rows, format, kUsageRenderTarget);
            level->mpTexSkinAux = makeTexture2D(kTexelsPerRow, rows, format, kUsageRenderTarget);
            for (nDraw::Texture*& state : level->mpTexState)
                state = makeTexture2D(kTexelsPerRow, rows, format, kUsageRenderTarget);
        }
    }

    for (nDraw::Texture** pair : {mpTexColSphere, mpTexColTriangle, mpTexColBox, mpTexColCapsule})
        for (u32 i = 0; i < 2; ++i)
            pair[i] = makeTexture1D(kCollisionTexels, kFormatFloat32, kUsageDynamic);
    mpTexDepth = makeTexture2D(kDepthTextureSize, kDepthTextureSize, kFormatDepthStencil, kUsageDepthStencil);
    if (mFailedTextureNum != 0)
        PORT_LOG_WARNING("model", "uSimSoftBody: %u textures could not be made", mFailedTextureNum);
}

// Frees only the array and runs no SimLevel destructor. The textures must be released beforehand,
// as releaseResources does, or their references would be lost.
void uSimSoftBody::freeLevels() {
    if (mpLevel == nullptr)
        return;
    freeClassObject(&sDTI, mpLevel);
    mpLevel = nullptr;
}

// Each texture pointer it releases is set to null, so a second call finds nothing to release. The
// weight map, the collider node and the speed records are not touched.
void uSimSoftBody::releaseResources() {
    const auto give = [](nDraw::Texture*& texture) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
    };
    for (nDraw::Texture*& texture : mpTexParticle)
        give(texture);
    for (nDraw::Texture** pair : {mpTexColSphere, mpTexColTriangle, mpTexColBox, mpTexColCapsule})
        for (u32 i = 0; i < 2; ++i)
            give(pair[i]);
    // Only a texture the unit made; one given through the property is its giver's.
    if (mOwnsTexColTerrain)
        give(mpTexColTerrain[0]);
    mOwnsTexColTerrain = false;
    // The depth and normal textures are given from data and never referenced by the unit.
    give(mpTexDepth);
    if (mpLevel != nullptr) {
        // Counts as the setup did, so the single level made for a map without layers is released
        // too.
        const u32 levels = mLevelNum == 0 ? 1u : mLevelNum;
        for (u32 k = 0; k < levels; ++k) {
            give(mpLevel[k].mpTexSkin);
            give(mpLevel[k].mpTexSkinAux);
            for (nDraw::Texture*& state : mpLevel[k].mpTexState)
                give(state);
        }
    }
    freeLevels();
}

// Only ever grows: with 400 records held, a request for 300 returns true and keeps all 400.
// Growing replaces the block with a zeroed one, so old records are lost and pointers into them
// end.
bool uSimSoftBody::reserveParticleSpeed(u32 records) {
    if (records <= mParticleSpeedNum && mpParticleSpeed != nullptr)
        return true;
    void* memory = allocateClassObject(&sDTI, sizeof(Vector4) * size_t{records}, 16);
    if (memory == nullptr)
        return false;
    std::memset(memory, 0, sizeof(Vector4) * size_t{records});
    // The old block is freed only once the new one exists, so a failed allocation leaves the old
    // records usable. This call also zeroes the count, which is why the count is set after it.
    freeParticleSpeed();
    mpParticleSpeed = static_cast<Vector4*>(memory);
    mParticleSpeedNum = records;
    return true;
}

void uSimSoftBody::freeParticleSpeed() {
    if (mpParticleSpeed != nullptr)
        freeClassObject(&sDTI, mpParticleSpeed);
    mpParticleSpeed = nullptr;
    mParticleSpeedNum = 0;
}

// ---- the frame on the CPU

void uSimSoftBody::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)offset, (void)origin;
    // Neither argument is read; the call only leaves a request flag.
    mOriginShiftRequest = true;
}

void uSimSoftBody::move() {
    const sRender* render = sRender::spInstance;
    // Stands before the vertex texture test, so a change in the render system restarts the
    // initialisation count even on a unit that does not simulate.
    if (render != nullptr && render->mAppliedChangeFlags != 0) {
        Vector3 offset{};
        Vector3 origin{};
        shiftOrigin(offset, origin);
        mInitCount = 0;
    }
    if (!mEnableVTF)
        return;
    // The target can die while it is still held. It is dropped here, before refreshColliderSphere
    // would read its bounding sphere.
    if (hasTargetModel() && !isTargetAlive()) {
        clearTarget();
        return;
    }
    if (mColliderCollision && mpColliderNode != nullptr) {
        // Emptied before registering, so the list holds only contacts reported since this call;
        // without a collision system it stays empty.
        mColliderHitNum = 0;
        sCollision* collision = sCollision::spInstance;
        if (collision != nullptr && collision->collider() != nullptr)
            collision->collider()->registerActive(mpColliderNode, mColliderType, this, &onColliderHit, 0, 0);
    }
    if (hasTargetModel())
        refreshColliderSphere();
}

void uSimSoftBody::lateMove() {
    if (!mEnableVTF || mpResWeightMap == nullptr || !hasTargetModel() || mSimState == 0 || mBaseCount == 0 ||
        mStepNum == 0)
        return;
    // Taken before the count goes up, so successive frames give 0, 1, 0, 1 from a count of 0.
    mFrameParity = mFrameCount & 1u;
    mFrameCount += 1;
    gatherCollision();
    triggerSound();
}

// Looks for the record with the greatest squared x that lies above the threshold and below the
// fixed limit, and requests the sound numbered in that record's y.
void uSimSoftBody::triggerSound() {
    const u32 rows = getLevelRowNum(0);
    if (mpSoundPlayer == nullptr || mpParticleSpeed == nullptr || rows == 0)
        return;
    const u32 records = kTexelsPerRow * rows;
    // Records from a smaller map of before are never read past.
    if (records > mParticleSpeedNum)
        return;
    f32 best = 0.0f;
    const Vector4* chosen = nullptr;
    for (u32 i = 0; i < records; ++i) {
        // Squaring drops the sign, so the threshold and the limit are squared values too. With a
        // threshold of 0.04 and a limit above 0.25, x values of 0.1, -0.5 and 0.3 give 0.01, 0.25
        // and 0.09, and the second is chosen. On a tie the earlier record stays, and NaN fails the
        // comparisons.
        const f32 v = mpParticleSpeed[i].x * mpParticleSpeed[i].x;
        if (v < kSoundSpeedSqLimit && v > mSoundThreashold && v > best) {
            best = v;
            chosen = &mpParticleSpeed[i];
        }
    }
    if (chosen == nullptr)
        return;
    // Truncated toward zero, so (-1, 64) are the numbers 0 to 63; NaN fails both.
    const f32 request = chosen->y;
    // A y of 63.9 requests number 63 and -0.5 requests 0, while 64 is refused.
    if (!(request > -1.0f && request < static_cast<f32>(kSoundRequestNum)))
        return;
    // The value passed on is the squared one, not its root.
    mpSoundPlayer->request(static_cast<u32>(static_cast<s32>(request)), best, target(), -1, this);
}
