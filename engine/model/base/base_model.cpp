/*
 * Keeps a unit's model, its own material copies, parts visibility, world bounds and recorded draw
 * commands consistent with each other. Changing the model or the material resource rebuilds the
 * material slots, and changes that would make recorded commands stale drop the draw cache. Each
 * move settles the view masks and then the matrices, from which the transform bits and bounds
 * follow. The late move animates the materials and compares the parts bits with those last
 * recorded, so the visibility setters need not touch the cache themselves.
 */
#include "engine/model/base/base_model.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/execution/command_cache.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(uBaseModel)

namespace {

// Compares exactly, without a tolerance: a scale of 1.0001 already counts as a transform. The
// fourth column must be zero too.
bool axesAreIdentity(const Matrix44& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

bool translationIsOrigin(const Matrix44& m) {
    return m.m[3][0] == 0.0f && m.m[3][1] == 0.0f && m.m[3][2] == 0.0f && m.m[3][3] == 1.0f;
}

Vector4 pointTimes(f32 x, f32 y, f32 z, const Matrix44& m) {
    return rowTimesMatrix(Vector4{x, y, z, 1.0f}, m);
}

// Gives 0 for a model without parts, which still leads to one word of visibility bits in setModel.
u32 largestPartsNo(const rModel& model) {
    u32 largest = 0;
    for (u32 i = 0; model.mpParts != nullptr && i < model.mPartsNum; ++i)
        largest = std::max(largest, model.mpParts[i].mPartsNo);
    return largest;
}

} // namespace

uBaseModel::uBaseModel() {
    // All bits set: every part starts out visible.
    std::memset(PartsDisp, 0xFF, sizeof(PartsDisp));
    mWorldObb = identityMatrix();
    setDrawMode(7);
}

uBaseModel::~uBaseModel() {
    releaseMaterials();
    if (mpMaterialData != nullptr)
        cResource::release(mpMaterialData);
    mpMaterialData = nullptr;
    if (mpModel != nullptr)
        cResource::release(mpModel);
    mpModel = nullptr;
    clearDrawCache();
}

void uBaseModel::move() {
    updateDrawMasks();
    updateLocalMatrix();
    updateWorldMatrix();
}

void uBaseModel::lateMove() {
    if (mpModel != nullptr) {
        for (u32 i = 0; i < mMaterialNum; ++i)
            if (mpMaterials[i] != nullptr)
                mpMaterials[i]->update(mDeltaTime);
    }
    if (mCacheMode == 0)
        return;
    // While caching is on, each late move forgets the view latched for every cache entry, whether
    // or not the parts changed.
    std::fill(std::begin(mDrawCacheView), std::end(mDrawCacheView), -1);
    // Only the words the model's parts numbers reach are compared, so flipping a bit beyond them
    // keeps the cache.
    const u32 bytes = std::min(mPartsDispBytes, kPartsBytes);
    if (std::memcmp(PartsDisp, mPartsDispDrawn, bytes) != 0) {
        std::memcpy(mPartsDispDrawn, PartsDisp, bytes);
        clearDrawCache();
    }
}

bool uBaseModel::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    if (mpModel == nullptr)
        return false;
    *x = mWorldSphere.x;
    *y = mWorldSphere.y;
    *z = mWorldSphere.z;
    *radius = mWorldSphere.w;
    return true;
}

// Returns a pointer into the path itself, not a copy: "a\b\arm" gives "arm", and a path without a
// backslash is returned whole.
const char* uBaseModel::getName() {
    if (mpModel == nullptr)
        return cUnit::getName();
    const char* path = mpModel->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

void uBaseModel::updateWorldMatrix() {
    // Must run first: the tests and bounds below read the mWmat it produces.
    uCoord::updateWorldMatrix();
    if (axesAreIdentity(mWmat))
        mRenderAttr &= ~(kRenderTransformed | kRenderAxesNotIdentity);
    else
        mRenderAttr |= kRenderTransformed | kRenderAxesNotIdentity;
    if (translationIsOrigin(mWmat))
        mRenderAttr &= ~kRenderTranslated;
    else
        mRenderAttr |= kRenderTranslated;
    updateBounds();
}

void uBaseModel::updateBounds() {
    if (mpModel == nullptr)
        return;
    const Vector4& sphere = mpModel->mBoundingSphere;
    const Vector4 centre = pointTimes(sphere.x, sphere.y, sphere.z, mWmat);
    // A sphere has one radius, so the largest axis scale is used: radius 10 under scale (1, 2, 1)
    // becomes 20.
    const f32 scale = std::max({mScale.x, mScale.y, mScale.z});
    mWorldSphere = {centre.x, centre.y, centre.z, sphere.w * scale};

    const Vector4& lo = mpModel->mBoundingBoxMin;
    const Vector4& hi = mpModel->mBoundingBoxMax;
    // The box axes are copied with any scale they carry, so the extent below stays in model units.
    // For x from -2 to 6 the centre is 2 and the half size 4, both before the matrix is applied.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            mWorldObb.m[r][c] = mWmat.m[r][c];
    const Vector4 boxCentre =
        pointTimes((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, mWmat);
    mWorldObb.m[3][0] = boxCentre.x;
    mWorldObb.m[3][1] = boxCentre.y;
    mWorldObb.m[3][2] = boxCentre.z;
    mWorldObb.m[3][3] = 1.0f;
    mWorldObbExtent = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f, 0.0f};

    // Only the centre follows the model; the light sphere's radius in w is a setting of its own.
    mLightSphere.x = mWorldSphere.x;
    mLightSphere.y = mWorldSphere.y;
    mLightSphere.z = mWorldSphere.z;
}

void uBaseModel::updateDrawMasks() {
    const u16 viewports = static_cast<u16>(getDrawView());
    // A unit that is not alive, or lacks either draw flag, counts as drawn nowhere. The next mask
    // is refilled, but it moves into mViewDraw only after kDrawStateViewsChanged has been set
    // again.
    if (getBeFlag() != kBeAlive ||
        (mFlags & (kFlagDraw | kFlagDrawEnable)) != (kFlagDraw | kFlagDrawEnable)) {
        mDrawState &= ~kDrawStateViewsChanged;
        mViewDraw = 0;
        mViewDrawNext = viewports;
        return;
    }
    // The collected views are taken once, then the next mask restarts with every viewport of the
    // unit set, since a view clears its own bit when it begins drawing.
    if ((mDrawState & kDrawStateViewsChanged) != 0) {
        mViewDraw = mViewDrawNext;
        mViewDrawNext = viewports;
        mDrawState &= ~kDrawStateViewsChanged;
    }
    mViewDraw &= viewports;
    // Without a camera system no viewport is hidden. Views 8 and 9 are no camera viewports.
    if (const CameraHooks* cameras = cameraHooks()) {
        // Hiding viewport 2 clears bit 2 (0x4); the loop ends at viewport 7, leaving bits 8 and 9
        // as they are.
        for (u32 i = 0; i < kCameraViewports; ++i)
            if (!cameras->isViewportShown(i))
                mViewDraw &= static_cast<u16>(~(1u << i));
    }
}

void uBaseModel::setPartsVisible(u32 part, bool visible) {
    if (part >= kPartsBits)
        return;
    // Part 40 is bit 8 of word 1. The draw cache is left alone here, as lateMove notices the
    // difference.
    const u32 bit = 1u << (part % 32);
    if (visible)
        PartsDisp[part / 32] |= bit;
    else
        PartsDisp[part / 32] &= ~bit;
}

void uBaseModel::setAllPartsVisible(bool visible) {
    std::memset(PartsDisp, visible ? 0xFF : 0x00, sizeof(PartsDisp));
}

void uBaseModel::setPriorityBias(s32 bias) {
    mPriorityBias = std::clamp(bias, -kPriorityBiasLimit, kPriorityBiasLimit);
}

void uBaseModel::setCacheMode(u32 mode) {
    if (mode == mCacheMode)
        return;
    mCacheMode = mode;
    clearDrawCache();
}

void uBaseModel::clearDrawCache() {
    // Slots are nulled after release, so a repeated call does nothing.
    for (nDraw::CommandCache*& cache : mpDrawCache) {
        if (cache != nullptr)
            cache->release();
        cache = nullptr;
    }
}

void uBaseModel::setModel(rModel* model) {
    if (model == mpModel)
        return;
    if (mpModel != nullptr)
        cResource::release(mpModel);
    mpModel = nullptr;
    clearDrawCache();
    if (model != nullptr)
        cResource::addRef(model);
    // Has to come before mpMaterials and mMaterialNum are replaced, because it uses the old values
    // to release the copies and free the array.
    releaseMaterials();

    nDraw::Material** materials = nullptr;
    u32 count = 0;
    if (model != nullptr) {
        count = model->mMaterialNum;
        // Up to four materials fit in the unit's own storage; a fifth moves the whole array to the
        // class allocator.
        if (count <= kInternalMaterials) {
            materials = mMaterialStorage;
        } else {
            materials = static_cast<nDraw::Material**>(
                getClassAllocator(&sDTI)->allocate(count * static_cast<u32>(sizeof(nDraw::Material*)), 16));
            // Without memory the unit shows no materials rather than writing through null.
            if (materials == nullptr)
                count = 0;
        }
        // resetMaterials releases whatever non-null pointer it finds in a slot, so fresh memory
        // must be nulled first.
        for (u32 i = 0; i < count; ++i)
            materials[i] = nullptr;
        // Whole 32-bit words covering the largest parts number: 31 needs 4 bytes, 32 needs 8,
        // capped at the 64 bytes of PartsDisp.
        mPartsDispBytes = std::min(largestPartsNo(*model) / 32 * 4 + 4, kPartsBytes);
        mLODLowDist = static_cast<f32>(model->mLODDist[1]);
        mLODMidDist = static_cast<f32>(model->mLODDist[0]);
    } else {
        mPartsDispBytes = 0;
        mLODLowDist = 1000.0f;
        mLODMidDist = 3000.0f;
    }
    mDrawState &= ~kDrawStateNoPalette;
    mpMaterials = count > 0 ? materials : nullptr;
    mMaterialNum = count;
    // Set before resetMaterials, which reads names and materials from mpModel and returns at once
    // when it is null.
    mpModel = model;
    resetMaterials();
}

void uBaseModel::releaseMaterials() {
    if (mpMaterials != nullptr) {
        for (u32 i = 0; i < mMaterialNum; ++i)
            if (mpMaterials[i] != nullptr)
                mpMaterials[i]->release();
        // The built-in storage is part of the unit and must not reach the allocator.
        if (mpMaterials != mMaterialStorage)
            getClassAllocator(&sDTI)->free(mpMaterials);
    }
    std::fill(std::begin(mMaterialStorage), std::end(mMaterialStorage), nullptr);
    mMaterialNum = 0;
    mpMaterials = nullptr;
}

void uBaseModel::resetMaterials() {
    if (mpModel == nullptr)
        return;
    for (u32 i = 0; i < mMaterialNum; ++i) {
        if (mpMaterials[i] != nullptr)
            mpMaterials[i]->release();
        mpMaterials[i] = nullptr;
        // With a material resource set, every slot gets a material; without one, a slot stays null
        // where the model has none. Found materials are cloned, so lateMove animates the unit's
        // copy.
        if (mpMaterialData != nullptr) {
            const char* name =
                mpModel->mpMaterialName != nullptr ? mpModel->mpMaterialName[i].mName : "Invalid";
            if (nDraw::Material* found = mpMaterialData->findMaterial(name))
                mpMaterials[i] = found->clone();
            else
                mpMaterials[i] = new nDraw::Material();
        } else if (nDraw::Material* own = mpModel->getMaterial(i)) {
            mpMaterials[i] = own->clone();
        }
        if (const nDraw::Material* material = mpMaterials[i]) {
            const u32 technique = material->mTechnique;
            if (ModelParam::sameName(technique, ModelParam::kWaveTechniqueA) ||
                ModelParam::sameName(technique, ModelParam::kWaveTechniqueB))
                mFeatureAttr |= kFeatureWaveTechnique;
            if (ModelParam::sameName(technique, ModelParam::kInverseWorldTechnique))
                mFeatureAttr |= kFeatureInverseWorld;
        }
    }
    if (mMaterialNum != 0)
        clearDrawCache();
}

void uBaseModel::setMaterialData(rMaterial* data) {
    if (data == mpMaterialData)
        return;
    if (mpMaterialData != nullptr)
        cResource::release(mpMaterialData);
    mpMaterialData = data;
    if (data != nullptr)
        cResource::addRef(data);
    // Null data is valid and brings back copies of the model's own materials.
    resetMaterials();
}

// The pointer is lent without adding a reference; null means an index past the slots or an empty
// slot.
nDraw::Material* uBaseModel::getMaterial(u32 index) const {
    return index < mMaterialNum ? mpMaterials[index] : nullptr;
}

void uBaseModel::setMaterial(nDraw::Material* material, u32 index) {
    if (index >= mMaterialNum || mpMaterials[index] == material)
        return;
    if (mpMaterials[index] != nullptr)
        mpMaterials[index]->release();
    // When tryAddRef refuses, the slot is left empty rather than holding a material the unit has
    // no reference to.
    mpMaterials[index] = material != nullptr && material->tryAddRef() ? material : nullptr;
    clearDrawCache();
}
