#include "engine/model/vegetation/grass_unit.h"

#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace grass_unit_draw_detail {

f32 length3(f32 x, f32 y, f32 z) {
    return std::sqrt(x * x + y * y + z * z);
}

GrassIndexBuffer mainBuffer(const rGrass& grass) {
    return grass.mBladeLayout == rGrass::kQuadLayout ? GrassIndexBuffer::Quad : GrassIndexBuffer::Blade0;
}

GrassIndexBuffer pointBuffer(const rGrass& grass) {
    return grass.mBladeLayout == rGrass::kQuadLayout ? GrassIndexBuffer::QuadPoint
                                                     : GrassIndexBuffer::BladePoint;
}

// Binds the layout's shared index buffer and the blade vertices. False without either.
bool bindBuffers(cDraw* ctx, const rGrass& grass, GrassIndexBuffer buffer) {
    const sGrass* system = sGrass::spInstance;
    if (system == nullptr || grass.mpVertexBuffer == nullptr || !system->bindIndexBuffer(ctx, buffer))
        return false;
    ctx->setVertexStream(grass.mpVertexBuffer, grass.mVertexStride, 0);
    return true;
}

// The cluster's quantisation range for the vertex decoding. Nothing when command memory is used up.
void writeClusterBlock(cDraw* ctx, const rGrass::cCluster& cluster) {
    f32* block = ctx->allocConstants(GrassParam::kClusterBlock);
    if (block == nullptr)
        return;
    const Vector4& s = cluster.mDequantizationCoordScale;
    const Vector4& o = cluster.mDequantizationCoordOffset;
    const f32 words[8] = {s.x, s.y, s.z, s.w, o.x, o.y, o.z, o.w};
    std::copy(std::begin(words), std::end(words), block);
}

// The cluster's current wind bank: four previous and four next corner samples.
void writeClusterWindBlock(cDraw* ctx, const rGrass::cCluster& cluster) {
    f32* block = ctx->allocConstants(GrassParam::kClusterWindBlock);
    if (block == nullptr)
        return;
    const rGrass::cCluster::WindBank& bank = cluster.currentWind();
    for (u32 k = 0; k < rGrass::cCluster::kWindSamples; ++k) {
        const Vector4* rows[2] = {&bank.mPrev[k], &bank.mNext[k]};
        for (u32 r = 0; r < 2; ++r) {
            f32* at = block + 4 * (k + r * rGrass::cCluster::kWindSamples);
            at[0] = rows[r]->x;
            at[1] = rows[r]->y;
            at[2] = rows[r]->z;
            at[3] = rows[r]->w;
        }
    }
}

// Centre and radius of a box.
void sphereOf(const cGrassClusterBox& box, f32 sphere[4]) {
    const Vector3& lo = box.mAABB.first;
    const Vector3& hi = box.mAABB.second;
    sphere[0] = (lo.x + hi.x) * 0.5f;
    sphere[1] = (lo.y + hi.y) * 0.5f;
    sphere[2] = (lo.z + hi.z) * 0.5f;
    sphere[3] = length3(hi.x - sphere[0], hi.y - sphere[1], hi.z - sphere[2]);
}

} // namespace grass_unit_draw_detail

namespace GUDD = grass_unit_draw_detail;

void uGrass::collectClusters(cDraw* ctx, DrawList& list) {
    list.count = 0;
    list.farthest = 0.0f;
    list.nearest = 0.0f;
    const Vector4* eye = ctx->getEyePosition();
    list.eye = eye != nullptr ? Vector4{eye->x, eye->y, eye->z, 0.0f} : Vector4{};
    const Vector4* view = ctx->getViewDirection();
    const Vector4 v = view != nullptr ? *view : Vector4{0, 0, 1, 0};
    const f32 n = GUDD::length3(v.x, v.y, v.z);
    list.viewDirection = n > 0.0f ? Vector4{v.x / n, v.y / n, v.z / n, 0.0f} : Vector4{0, 0, 1, 0};
    const cGrassClusterTree::Node* root = mpGrass != nullptr ? mpGrass->mClusterTree.getRoot() : nullptr;
    if (root == nullptr)
        return;

    const cGrassClusterTree::Node* stack[kWalkStack];
    u32 top = 0;
    stack[top++] = root;
    auto push = [&](const cGrassClusterTree::Node* node) {
        if (node == nullptr)
            return;
        if (top == kWalkStack) {
            // A tree deeper than the stack: the subtree is not drawn.
            ++mSkippedNodeNum;
            return;
        }
        stack[top++] = node;
    };
    const Vector4& e = list.eye;
    while (top > 0) {
        const cGrassClusterTree::Node* node = stack[--top];
        const cGrassClusterBox* box = node->mpBox;
        if (box == nullptr)
            continue;
        const Vector3& lo = box->mAABB.first;
        const Vector3& hi = box->mAABB.second;
        const f32 cx = (lo.x + hi.x) * 0.5f, cy = (lo.y + hi.y) * 0.5f, cz = (lo.z + hi.z) * 0.5f;
        const f32 nearestEdge =
            GUDD::length3(cx - e.x, cy - e.y, cz - e.z) - GUDD::length3(hi.x - cx, hi.y - cy, hi.z - cz);
        if (!(mFadeEndUsed > nearestEdge))
            continue;
        const Vector4 corners[2] = {{lo.x, lo.y, lo.z, 0.0f}, {hi.x, hi.y, hi.z, 0.0f}};
        if (ctx->cullAabb(corners) < 0)
            continue;
        if (auto* cluster = static_cast<rGrass::cCluster*>(box->mpData)) {
            if (list.count == kMaxDrawClusters) {
                ++mSkippedClusterNum;
            } else {
                const Vector4& o = cluster->mDequantizationCoordOffset;
                const Vector4& s = cluster->mDequantizationCoordScale;
                cluster->mDistance = std::hypot(o.x - e.x, o.z - e.z) - std::hypot(s.x, s.z);
                list.farthest = std::max(list.farthest, cluster->mDistance);
                list.nearest = std::min(list.nearest, cluster->mDistance);
                list.entries[list.count++] = const_cast<cGrassClusterBox*>(box);
            }
        }
        push(node->mpSecond);
        push(node->mpFirst);
    }
}

f32 uGrass::density(const rGrass::cCluster& cluster, f32 horizontal) const {
    if (!mPoppingGrass)
        return mVisiblePercent;
    const f32 range = mFadeEndUsed - mFadeBeginUsed;
    // Without a fade range the share drops at once at the fade end.
    const f32 t = range > 0.0f ? (cluster.mDistance - mFadeBeginUsed) / range
                               : (cluster.mDistance < mFadeEndUsed ? 0.0f : 1.0f);
    const f32 d = (1.0f - t) * mVisiblePercent * horizontal;
    return std::max(std::min(d, mVisiblePercent), 0.0f);
}

u32 uGrass::sortValue(const DrawList& list, const rGrass::cCluster& cluster, u32 base) {
    const f32 range = list.farthest - list.nearest;
    if (!(range > 0.0f))
        return base;
    return static_cast<u32>(static_cast<f32>(base) + kSortRange * (cluster.mDistance - list.nearest) / range);
}

void uGrass::recordDraws(cDraw* ctx, const rGrass::cCluster& cluster, u32 count, u32 perChunk,
                         u32 firstVertex, u32 chunkStride) {
    if (perChunk == 0)
        return;
    const u32 chunks = count / perChunk;
    u32 base = firstVertex + static_cast<u32>(cluster.mVertexBase);
    for (u32 i = 0; i < chunks; ++i) {
        ctx->appendIndexedDraw(0, perChunk, base);
        base += chunkStride;
    }
    if (const u32 rest = count - chunks * perChunk; rest > 0)
        ctx->appendIndexedDraw(0, rest, base);
}

void uGrass::draw(cDraw* ctx) {
    if (ctx == nullptr || mpGrass == nullptr || mpGrass->mClusterTree.getRoot() == nullptr)
        return;
    const u32 modes = ctx->mViewMask & getDrawMode();
    if (modes == 0)
        return;
    const u32 pass = ctx->mPassWord & 31u;
    const sGrass* system = sGrass::spInstance;
    DrawList list;
    list.passFlag = system != nullptr && (system->mWindMask >> pass & 1u) != 0 ? 8u : 0u;
    list.wind = getWind() != nullptr;
    collectClusters(ctx, list);
    if (list.count == 0)
        return;
    // The draws key themselves by distance; the context's own sort bias comes back after them.
    const u32 passWord = ctx->mPassWord;
    if ((modes & kMainPassModes) != 0) {
        if (!GUDD::bindBuffers(ctx, *mpGrass, GUDD::mainBuffer(*mpGrass)))
            return;
        ctx->setPass(kMainPass, false);
        if (sScene* scene = sScene::spInstance) {
            f32 sphere[4];
            GUDD::sphereOf(*mpGrass->mClusterTree.getRoot()->mpBox, sphere);
            scene->setupGlobalLights(ctx, mLightGroup, mSH ? 3u : 0u, sphere);
            scene->applyFog(ctx, 1);
            scene->setupLocalLights(ctx, mLightGroup, mMaxLightNum, sphere);
        }
        drawSettings(ctx, list, true);
    } else if ((modes & kSecondPassModes) != 0 && !mUsePointMap) {
        if (!GUDD::bindBuffers(ctx, *mpGrass, GUDD::mainBuffer(*mpGrass)))
            return;
        ctx->setPass(kSecondPass, false);
        drawSettings(ctx, list, false);
    }
    ctx->mPassWord = (ctx->mPassWord & 31u) | (passWord & ~31u);
}

void uGrass::drawSettings(cDraw* ctx, const DrawList& list, bool main) {
    const sGrass* system = sGrass::spInstance;
    sScene* scene = sScene::spInstance;
    const rGrass::BladeLayout& shape = mpGrass->layout();
    const u32 pass = ctx->mPassWord & 31u;
    for (u32 k = 0; k < rGrass::kSettingNum; ++k) {
        const rGrass::cSetting& setting = mpGrass->mSettingList[k];
        if (setting.mRatio == 0.0f)
            continue;
        const f32 horizontal = 1.0f - mHorizontalReduction.evaluate(1.0f - std::fabs(list.viewDirection.y));
        for (u32 i = 0; i < list.count; ++i) {
            const auto& cluster = *static_cast<const rGrass::cCluster*>(list.entries[i]->mpData);
            const f32 d = density(cluster, horizontal);
            const u32 blades = cluster.mVertexCount / shape.verticesPerBlade;
            const u32 first =
                static_cast<u32>(static_cast<f32>(blades) * setting.mBegin) * shape.verticesPerBlade;
            const f32 indexBlades = static_cast<f32>(cluster.mIndexCount / shape.indicesPerBlade);
            const u32 indices = static_cast<u32>(indexBlades * d * setting.mWidth) * shape.indicesPerBlade;
            if (!(d > 0.0f) || indices == 0)
                continue;
            const u32 sort = sortValue(list, cluster, kSettingSortBase + kSettingSortStep * k);
            GUDD::writeClusterBlock(ctx, cluster);
            if (list.wind)
                GUDD::writeClusterWindBlock(ctx, cluster);
            const cGrassClusterBox& box = *list.entries[i];
            if (main && scene != nullptr) {
                f32 sphere[4];
                GUDD::sphereOf(box, sphere);
                scene->setupLocalLights(ctx, mLightGroup, mMaxLightNum, sphere);
            }
            if (system != nullptr)
                system->setupMarks(ctx, &box.mAABB);
            if (scene != nullptr)
                scene->setupWindParameters(ctx, list.passFlag, &box.mAABB, ~0u, mWindGroup, 1.0f, 1.0f, 1.0f);
            ctx->mPassWord = (sort << 5) | pass;
            ctx->beginPrimitive();
            recordDraws(ctx, cluster, indices, shape.indicesPerChunk, first, shape.verticesPerChunk);
            ctx->endPrimitive();
        }
    }
}

void uGrass::drawPointMap(cDraw* ctx) {
    if (ctx == nullptr || mpGrass == nullptr || mpGrass->mClusterTree.getRoot() == nullptr)
        return;
    // Views past the eighth have no point-map matrix.
    if (!sGrass::hasPointMapView(ctx))
        return;
    if ((getDrawMode() & kPointMapModes) == 0)
        return;
    DrawList list;
    list.passFlag = 8;
    collectClusters(ctx, list);
    if (list.count == 0 || !GUDD::bindBuffers(ctx, *mpGrass, GUDD::pointBuffer(*mpGrass)))
        return;
    const rGrass::BladeLayout& shape = mpGrass->layout();
    const u32 passWord = ctx->mPassWord;
    const u32 pass = passWord & 31u;
    for (u32 slot = 0; slot < 2; ++slot) {
        if (sScene* scene = sScene::spInstance)
            scene->applyShadow(ctx, static_cast<s32>(slot));
        for (u32 k = 0; k < rGrass::kSettingNum; ++k) {
            const rGrass::cSetting& setting = mpGrass->mSettingList[k];
            if (setting.getAlbedoMap() == nullptr || setting.mRatio == 0.0f)
                continue;
            for (u32 i = 0; i < list.count; ++i) {
                const cGrassClusterBox& box = *list.entries[i];
                const auto& cluster = *static_cast<const rGrass::cCluster*>(box.mpData);
                const f32 d = density(cluster, 1.0f);
                const u32 blades = cluster.mVertexCount / shape.verticesPerBlade;
                const u32 first =
                    static_cast<u32>(static_cast<f32>(blades) * setting.mBegin) * shape.verticesPerBlade;
                const u32 drawn = static_cast<u32>(static_cast<f32>(blades) * d * setting.mWidth);
                const Vector4 corners[2] = {
                    {box.mAABB.first.x, box.mAABB.first.y, box.mAABB.first.z, 0.0f},
                    {box.mAABB.second.x, box.mAABB.second.y, box.mAABB.second.z, 0.0f}};
                if (!(d > 0.0f) || drawn == 0 || ctx->cullAabb(corners) < 0)
                    continue;
                const u32 sort = sortValue(list, cluster, kPointMapSortBase + kPointMapSortStep * k);
                GUDD::writeClusterBlock(ctx, cluster);
                ctx->mPassWord = (sort << 5) | pass;
                ctx->beginPrimitive();
                recordDraws(ctx, cluster, drawn, shape.bladesPerChunk(), first, shape.verticesPerChunk);
                ctx->endPrimitive();
            }
        }
    }
    ctx->mPassWord = (ctx->mPassWord & 31u) | (passWord & ~31u);
}
