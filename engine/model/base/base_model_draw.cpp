// Drawing of the base model: the unit cull, the level of detail, the per-kind command caches and
// the primitive loop. Several draw contexts may draw one unit at once on different threads: the
// view bits change atomically and a cache entry belongs, for a frame, to the first context
// identity that latched it.

#include "engine/model/base/base_model.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/command_cache.h"
#include "engine/render/material/material.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <span>

namespace {

// The square root of the largest squared length of rows 0-2 (four elements each).
f32 largestRowScale(const Matrix44& m) {
    f32 largest = 0.0f;
    for (int r = 0; r < 3; ++r)
        largest = std::max(largest, m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                        m.m[r][3] * m.m[r][3]);
    // The root is taken once, after the loop, because comparing squared lengths picks the same
    // row. Rows of length 1, 2 and 3 give 3, so a sphere of radius 2 grows to 6 even though two of
    // its axes scale less.
    return std::sqrt(largest);
}

// The point is a row vector with w = 1, so row 3 of the matrix, the translation, is added in.
Vector4 transformedPoint(const f32 p[3], const Matrix44& m) {
    return rowTimesMatrix(Vector4{p[0], p[1], p[2], 1.0f}, m);
}

// A bounds sphere in world space.
Vector4 worldSphereOf(const ModPrimitiveBounds& bounds, const Matrix44& world) {
    Vector4 sphere = transformedPoint(bounds.mSphere, world);
    // The product's w is no radius, so it is overwritten. Scaling by the longest row keeps the
    // sphere large enough under a non-uniform scale.
    sphere.w = bounds.mSphere[3] * largestRowScale(world);
    return sphere;
}

// An oriented box (axes rows, centre row, then the half extents) for the context's test.
struct ObbQuery {
    f32 words[16 + 4];
};

// Copies the box exactly as the model stores it, so it fits only a unit whose world matrix neither
// moves, turns nor scales it; cullPrimitive picks it under just that condition.
ObbQuery localObb(const ModPrimitiveBounds& bounds) {
    ObbQuery q{};
    std::memcpy(q.words, &bounds.mObb, sizeof(Matrix44));
    std::memcpy(q.words + 16, bounds.mExtent, sizeof(bounds.mExtent));
    return q;
}

// The half extents are copied unscaled: any scale in the world matrix ends up in the length of the
// axis rows instead.
ObbQuery worldObb(const ModPrimitiveBounds& bounds, const Matrix44& world) {
    // Axes as directions, the centre as a point, whatever the file left in their w.
    Matrix44 box;
    for (int r = 0; r < 4; ++r) {
        const Vector4 row = rowTimesMatrix(
            Vector4{bounds.mObb.m[r][0], bounds.mObb.m[r][1], bounds.mObb.m[r][2], r == 3 ? 1.0f : 0.0f},
            world);
        box.m[r][0] = row.x;
        box.m[r][1] = row.y;
        box.m[r][2] = row.z;
        box.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    ObbQuery q{};
    std::memcpy(q.words, &box, sizeof(Matrix44));
    std::memcpy(q.words + 16, bounds.mExtent, sizeof(bounds.mExtent));
    return q;
}

// The primitive's box, moved by the world translation when `moved`.
void boxOf(const ModPrimitiveBounds& bounds, const Matrix44& world, bool moved, Vector4 box[2]) {
    box[0] = {bounds.mMin[0], bounds.mMin[1], bounds.mMin[2], 0.0f};
    box[1] = {bounds.mMax[0], bounds.mMax[1], bounds.mMax[2], 0.0f};
    // Only the translation row is added, so the result bounds the primitive only while the world
    // axes are identity. With x from -1 to 1 and a translation of 10, the box runs from 9 to 11.
    if (moved) {
        for (Vector4& corner : std::span(box, 2)) {
            corner.x += world.m[3][0];
            corner.y += world.m[3][1];
            corner.z += world.m[3][2];
        }
    }
}

} // namespace

// The first matching tag wins, so the order of the tests is part of the result: tags 0x0C hold
// bits 2 and 3 and give kind 2, because bit 3 is tested before bit 2. A cache mode of 0 or tags
// without any of these bits give kUncachedKind, which draw takes as a direct draw.
s32 uBaseModel::cacheKindOf(u16 tagFlags, u32 cacheMode) {
    if (cacheMode == 0)
        return kUncachedKind;
    if ((tagFlags & (1u << 0)) != 0)
        return 0;
    if ((tagFlags & (1u << 3)) != 0)
        return 2;
    if ((tagFlags & (1u << 9)) != 0)
        return 4;
    if ((tagFlags & (1u << 2)) != 0)
        return 1;
    if ((tagFlags & (1u << 8)) != 0)
        return 3;
    return kUncachedKind;
}

s32 uBaseModel::lodMaskAt(const cDraw* ctx, const Vector4& position) const {
    const s32 fixed = lodType();
    // A non-negative type is itself the mask, with no distance involved. Type 0 therefore gives an
    // empty mask, which no primitive can match in isDrawnPrimitive.
    if (fixed >= 0)
        return fixed;
    const f32 dx = position.x - ctx->mEyePosition[0];
    const f32 dy = position.y - ctx->mEyePosition[1];
    const f32 dz = position.z - ctx->mEyePosition[2];
    // Whole units, truncated; the low distance first, so with the defaults mask 2 never occurs.
    const f32 distance = std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz));
    // Both limits are exclusive and see the truncated distance. With a low distance of 50 and a
    // mid distance of 20, 50.9 becomes 50 and gives 2, 51 gives 4, and 20.9 becomes 20 and gives
    // 1.
    if (distance > mLODLowDist)
        return 4;
    if (distance > mLODMidDist)
        return 2;
    return 1;
}

// Goes from the cheap sphere to the oriented box, and only when the sphere leaves the answer open.
// A positive result other than kCullInside is handed on as the mask for the next test, here and
// later per primitive; draw drops the unit only on a negative one.
s32 uBaseModel::cullTest(cDraw* ctx) {
    const s32 level = vfCullLevel();
    if (level == 0)
        return kCullInside;
    s32 r = ctx->cullSphere(&mWorldSphere);
    if (r <= 0)
        return r;
    if (r != kCullInside) {
        ObbQuery q{};
        std::memcpy(q.words, &mWorldObb, sizeof(Matrix44));
        std::memcpy(q.words + 16, &mWorldObbExtent, sizeof(Vector4));
        r = ctx->cullObbMasked(q.words, static_cast<u32>(r));
    }
    // Level 1 culls the unit as a whole: a partly visible unit is reported as fully inside, which
    // makes cullPrimitive return at once for each primitive.
    if (r > 0 && level == 1)
        return kCullInside;
    return r;
}

// Units attached under one root take the root's sphere centre, so they agree on the level of
// detail and the sort depth instead of switching one by one. The unit's own centre is written
// first and stays if the root reports no sphere.
void uBaseModel::getDrawPosition(Vector4* out) {
    *out = {mWorldSphere.x, mWorldSphere.y, mWorldSphere.z, 0.0f};
    if (mpParent == nullptr)
        return;
    uCoord* top = mpParent;
    // A parent chain is acyclic when set through setParent; the bound keeps a broken one finite.
    for (u32 depth = 0; top->mpParent != nullptr && depth < 256; ++depth)
        top = top->mpParent;
    f32 x;
    f32 y;
    f32 z;
    f32 radius;
    if (top->getBoundingSphere(&x, &y, &z, &radius))
        *out = {x, y, z, 0.0f};
}

s32 uBaseModel::cullPrimitive(cDraw* ctx, const ModPrimitive& primitive, s32 mask) {
    if (mask == kCullInside)
        return kCullInside;
    // Without bounds there is nothing to test, so the incoming mask is returned; draw has already
    // turned away negative ones, and the primitive is drawn.
    const ModPrimitiveBounds* bounds = mpModel != nullptr ? mpModel->boundsOf(primitive) : nullptr;
    if (bounds == nullptr)
        return mask;
    // Translation is kept apart from the other two flags because an axis-aligned box survives a
    // move but not a rotation or scale. Units with other axes are tested by sphere instead.
    const bool identity = (mRenderAttr & (kRenderTransformed | kRenderAxesNotIdentity)) == 0;
    const bool moved = (mRenderAttr & kRenderTranslated) != 0;
    const u32 in = static_cast<u32>(mask);
    // Level 3 refines an undecided first test with the oriented box, using the mask that test
    // returned; other levels settle for the first volume.
    if (vfCullLevel() == 3) {
        s32 r;
        if (identity) {
            Vector4 box[2];
            boxOf(*bounds, mWmat, moved, box);
            r = ctx->cullAabbMasked(box, in);
            if (r < 1 || r == kCullInside)
                return r;
            const ObbQuery q = moved ? worldObb(*bounds, mWmat) : localObb(*bounds);
            return ctx->cullObbMasked(q.words, static_cast<u32>(r));
        }
        const Vector4 sphere = worldSphereOf(*bounds, mWmat);
        r = ctx->cullSphereMasked(&sphere, in);
        if (r < 1 || r == kCullInside)
            return r;
        const ObbQuery q = worldObb(*bounds, mWmat);
        return ctx->cullObbMasked(q.words, static_cast<u32>(r));
    }
    if (identity) {
        Vector4 box[2];
        boxOf(*bounds, mWmat, moved, box);
        return ctx->cullAabbMasked(box, in);
    }
    const Vector4 sphere = worldSphereOf(*bounds, mWmat);
    return ctx->cullSphereMasked(&sphere, in);
}

void uBaseModel::draw(cDraw* ctx) {
    const u32 view = ctx->mDrawMode & 31u;
    const u16 tags = ctx->mViewMask;
    // The view's bit is cleared before the early returns and set again only at the end, so a unit
    // that is hidden, has no model or is culled leaves the bit clear for that view.
    const bool recordsView = (tags & 1u) != 0;
    if (recordsView)
        beginViewDraw(view);
    if (mpModel == nullptr || mTransparency == 0.0f)
        return;
    const s32 cull = cullTest(ctx);
    if (cull < 0)
        return;
    Vector4 position;
    getDrawPosition(&position);
    // Paired with endDrawParameters: no return lies between the two, and an early exit added here
    // would have to close the parameters itself.
    setDrawParameters(ctx);
    const s32 shadow = setupShadowReceive(ctx);

    const s32 kind = cacheKindOf(tags, mCacheMode);
    bool cached = false;
    if (kind < kUncachedKind) {
        // The first context of the frame to come takes the entry; the others draw uncached.
        const s32 identity = static_cast<s32>(ctx->mContextIndex);
        std::atomic_ref<s32> owner(mDrawCacheView[kind]);
        // A free entry holds -1. When the exchange fails, expected receives the current owner, so
        // the second comparison lets the owner in again: after context 3 has latched the entry,
        // context 5 reads 3 and draws uncached, while context 3 still passes.
        s32 expected = -1;
        cached = owner.compare_exchange_strong(expected, identity) || expected == identity;
    }
    if (cached) {
        const s32 lod = lodMaskAt(ctx, position);
        nDraw::CommandCache*& entry = mpDrawCache[kind];
        // An entry holds the commands of one level-of-detail mask, so a change of mask drops it
        // and forces a new capture.
        if (mDrawCacheLod[kind] != lod) {
            mDrawCacheLod[kind] = lod;
            if (entry != nullptr)
                entry->release();
            entry = nullptr;
        }
        if (entry != nullptr && !entry->isValid(ctx->mParams)) {
            entry->release();
            entry = nullptr;
        }
        if (entry == nullptr) {
            // The capture passes kCullInside, so primitives outside the present view are recorded
            // too. If culled ones were left out, they would be absent when the camera turns and
            // the same entry is replayed.
            ctx->beginCommandCapture();
            drawPrimitives(ctx, mpModel, mpMaterials, &position, kCullInside, shadow);
            // A primitive whose material drew nothing (or whose state was refused) left no
            // command: the mask's bits would then name the wrong commands, so the entry replays
            // whole rather than culled one by one.
            mDrawCacheAligned[kind] = ctx->mSequence == countMaskedPrimitives(ctx, mpModel, lod);
            entry = ctx->endCommandCapture();
        }
        if (entry != nullptr) {
            // The view's culling is applied to the recorded commands by switching them on or off,
            // which needs one command for each counted primitive.
            if (vfCullLevel() > 1 && mDrawCacheAligned[kind])
                updatePrimitiveMask(ctx, entry, mpModel, cull, mDrawCacheLod[kind]);
            // A refused replay drops the entry, so a later cached draw finds the slot empty and
            // captures again.
            if (!ctx->executeCommandCache(entry)) {
                entry->release();
                entry = nullptr;
            }
        }
    } else {
        drawPrimitives(ctx, mpModel, mpMaterials, &position, cull, shadow);
    }
    endDrawParameters(ctx);
    if (recordsView)
        endViewDraw(view);
}

void uBaseModel::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                const Vector4* position, s32 cullMask, s32 shadow) {
    (void)shadow;
    // Passing false for mirrored means this path sets up local lights only while mCacheMode is 0.
    drawPrimitiveList(ctx, model, materials, position, cullMask, false);
}

void uBaseModel::drawPrimitiveList(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                   const Vector4* position, s32 cullMask, bool mirrored) {
    const u16 tags = ctx->mViewMask;
    // Tag bit 5 suppresses the whole list. countMaskedPrimitives makes the same test, so both
    // arrive at zero commands.
    if ((tags & (1u << 5)) != 0 || model == nullptr || model->mPrimitiveNum == 0)
        return;
    ctx->setIndexBuffer(model->mpIndexBuffer);

    const Matrix44& viewMatrix = *ctx->getViewMatrix();
    const f32 z = modelViewDepth(viewMatrix, position->x, position->y, position->z);
    const ModelSortKeys keys =
        modelSortKeys(viewMatrix, z, static_cast<f32>(mPriorityBias), mWorldSphere.w, mDrawPriority);
    const u32 mirroredFrontToBack =
        static_cast<u32>(modelDepthKey(z + mWorldSphere.w, static_cast<s32>(kMirroredSortLimit)));
    const s32 lod = lodMaskAt(ctx, *position);
    // With a cache mode set, unmirrored draws go without this setup, including those that failed
    // to latch an entry and are drawn directly.
    const bool localLights =
        (lightAttr() & 1u) != 0 && (tags & kLitTags) != 0 && (mirrored || mCacheMode == 0);
    sScene* scene = localLights ? sScene::instance() : nullptr;

    // -1 means that no repeat group is open.
    s32 currentMaterial = -1;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        if (!isDrawnPrimitive(primitive, tags, lod))
            continue;
        if (cullMask != kCullInside && cullPrimitive(ctx, primitive, cullMask) < 0)
            continue;
        // A material number out of range, or a missing array, gives null; the primitive is still
        // drawn and null goes to beginRepeat.
        nDraw::Material* material = materials != nullptr && primitive.mMaterialNo < mMaterialNum
                                        ? materials[primitive.mMaterialNo]
                                        : nullptr;
        // Only neighbours are compared, so the model's order decides the number of groups:
        // materials 2, 2, 5, 2 open three.
        if (static_cast<s32>(primitive.mMaterialNo) != currentMaterial) {
            if (currentMaterial != -1)
                ctx->endRepeat();
            currentMaterial = static_cast<s32>(primitive.mMaterialNo);
            ctx->beginRepeat(material);
        }
        bindPrimitiveMaterial(ctx, primitive);
        if (mirrored)
            mirrorPrimitiveMaterial(ctx, material);
        selectPrimitiveOptions(ctx);
        ctx->setVertexStream(model->mpVertexBuffer, primitive.mStride, primitive.mVertexBase);

        // The material block may have moved the draw to another pass.
        const u32 pass = ctx->mPassWord & 31u;
        const bool backToFront = pass == 14 || pass == 16;
        // Mirrored draws share one key for the unit, pushed back by the sphere radius, except in
        // the two back-to-front passes, which need a depth for each primitive. The lambda supplies
        // that point and falls back to the unit's position without bounds.
        const u32 sortValue =
            mirrored && !backToFront ? mirroredFrontToBack : primitiveSortValue(pass, primitive, keys, [&] {
                const ModPrimitiveBounds* bounds = model->boundsOf(primitive);
                return bounds != nullptr ? transformedPoint(bounds->mSphere, mWmat) : *position;
            });
        // The pass fills the low five bits and the sort value sits above them: pass 14 with sort
        // value 3 gives 14 | 96 = 110. Masking the pass first removes the sort value of the
        // previous primitive.
        ctx->mPassWord = pass | (sortValue << 5);

        if (scene != nullptr) {
            if (const ModPrimitiveBounds* bounds = model->boundsOf(primitive)) {
                const Vector4 sphere = worldSphereOf(*bounds, mWmat);
                const f32 words[4] = {sphere.x, sphere.y, sphere.z, sphere.w};
                scene->setupLocalLights(ctx, mLightGroup, maxLightNum(), words);
            }
        }
        ctx->beginPrimitive();
        ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
        ctx->endPrimitive();
    }
    // Closes the last group; if each primitive was skipped, none was opened.
    if (currentMaterial != -1)
        ctx->endRepeat();
}

// The drawing loop, the count and the mask update share this filter, which keeps command numbers
// in step; a condition added to only one of them would shift the numbers. A primitive with LOD
// mask 5 passes for masks 1 and 4 but not for 2.
bool uBaseModel::isDrawnPrimitive(const ModPrimitive& primitive, u16 tagFlags, s32 lodMask) const {
    return isPartsVisible(primitive.mPartsNo) && primitive.isEnabled() &&
           (primitive.mDrawKind & tagFlags) != 0 && (primitive.mLodMask & static_cast<u32>(lodMask)) != 0;
}

u32 uBaseModel::countMaskedPrimitives(const cDraw* ctx, const rModel* model, s32 lodMask) const {
    const u16 tags = ctx->mViewMask;
    if ((tags & (1u << 5)) != 0 || model == nullptr)
        return 0;
    // Culling is left out on purpose, since the capture this count is compared with runs without
    // it.
    u32 count = 0;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        if (isDrawnPrimitive(primitive, tags, lodMask))
            ++count;
    }
    return count;
}

void uBaseModel::updatePrimitiveMask(cDraw* ctx, nDraw::CommandCache* list, rModel* model, s32 cullMask,
                                     s32 lodMask) {
    if (list == nullptr || model == nullptr)
        return;
    const u16 tags = ctx->mViewMask;
    u32 bit = 0;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        if (!isDrawnPrimitive(primitive, tags, lodMask))
            continue;
        // Writes both states, so a command switched off for an earlier view comes back on. The bit
        // advances for culled primitives too, but not for filtered ones: if the second of three
        // fails the filter, the third is bit 1.
        list->setEnabled(bit, cullMask == kCullInside || cullPrimitive(ctx, primitive, cullMask) >= 0);
        ++bit;
    }
}

void uBaseModel::beginViewDraw(u32 view) {
    // The word has 16 bits while view numbers reach 31; views from 16 up have no bit, yet the
    // change is still flagged.
    if (view < 16)
        std::atomic_ref<u16>(mViewDrawNext).fetch_and(static_cast<u16>(~(1u << view)));
    std::atomic_ref<u32>(mDrawState).fetch_or(kDrawStateViewsChanged);
}

void uBaseModel::endViewDraw(u32 view) {
    if (view < 16)
        std::atomic_ref<u16>(mViewDrawNext).fetch_or(static_cast<u16>(1u << view));
    std::atomic_ref<u32>(mDrawState).fetch_or(kDrawStateViewsChanged);
}
