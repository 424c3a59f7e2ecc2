/*
 * Turns one grass unit into sorted, indexed draws, either for the main or second view pass or as
 * points for the point map. Both entry points first walk the cluster tree into a `DrawList` and
 * store a distance on each listed cluster; blade density and sort order are then computed from
 * that distance, so collection has to come before them. Pass-wide state is bound next, then the
 * constants of a setting, then those of a cluster, and `recordDraws` splits the cluster's share
 * into chunks. While drawing, the upper bits of the context's pass word carry the sort value, and
 * they are put back at the end.
 */
#include "engine/model/vegetation/grass_unit.h"

#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace grass_unit_draw_detail {

constexpr u32 kCompareAlways = 7;
constexpr u32 kCompareGreaterEqual = 6;
constexpr f32 kPitchLimit = 1.2f;
// The f32 machine epsilon. A bottom edge shorter than this is left unnormalised, so a setting with
// zero scale does not divide by zero.
constexpr f32 kEdgeEpsilon = 1.1920929e-7f;

// Words the package gives a block; writes past them are dropped.
u32 blockWords(const cDraw* ctx, u32 slot) {
    // A slot past the table, or no table at all, counts as zero words, which turns the writes into
    // no-ops.
    return slot < ctx->mParamCount && ctx->mpParamDescs != nullptr ? ctx->mpParamDescs[slot].words : 0;
}

// A block to fill word by word; every write is bounded by the block's size.
struct BlockWriter {
    // `block` is declared before `words`, so the allocation runs first and the size is looked up
    // after it. A failed allocation leaves `block` null and each `put` does nothing, so callers
    // need no check of their own.
    BlockWriter(cDraw* ctx, u32 slot) : block(ctx->allocConstants(slot)), words(blockWords(ctx, slot)) {}
    void put(u32 at, f32 value) {
        if (block != nullptr && at < words)
            block[at] = value;
    }
    // Each component is checked by itself, so a block ending inside the vector still takes the
    // front part: with 18 words, a vector put at 16 stores x and y only.
    void put(u32 at, const Vector4& v) {
        put(at, v.x);
        put(at + 1, v.y);
        put(at + 2, v.z);
        put(at + 3, v.w);
    }
    f32* block;
    u32 words;
};

// A missing map becomes a null texture, so a setting without one still replaces what the previous
// setting bound.
nDraw::Texture* textureOf(const rTexture* texture) {
    return texture != nullptr ? texture->getTexture() : nullptr;
}

Vector4 rowOf(const Matrix44& m, u32 r) {
    return Vector4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// Computes a * s + b on x, y and z. The result's w is zero whatever the inputs hold, so the corner
// weights can only be filled in after the last call.
Vector4 axpy(const Vector4& a, f32 s, const Vector4& b) {
    return Vector4{a.x * s + b.x, a.y * s + b.y, a.z * s + b.z, 0.0f};
}

// The billboard pattern's three words of the common block.
void writePattern(BlockWriter& out, u32 pattern) {
    // A pattern of 4 gives the words 4, 0.25 and 0.625; the last is the centre of the unit range
    // moved up by half a cell.
    const f32 p = static_cast<f32>(pattern);
    out.put(12, p);
    out.put(13, 1.0f / p);
    out.put(14, 0.5f / p + 0.5f);
}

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

// Binds the layout's shared index buffer, the blade vertices with their declaration and the
// buffer's topology (points for the point map). False without either buffer.
bool bindBuffers(cDraw* ctx, const rGrass& grass, GrassIndexBuffer buffer) {
    const sGrass* system = sGrass::spInstance;
    // The index buffer is tried last, so a failure comes before the vertex stream, layout and
    // topology are touched. Callers return without drawing on false.
    if (system == nullptr || grass.mpVertexBuffer == nullptr || !system->bindIndexBuffer(ctx, buffer))
        return false;
    ctx->setVertexStream(grass.mpVertexBuffer, grass.mVertexStride, 0);
    ctx->setLayout(0, grass.mUseComp ? GrassParam::kFirstCompLayout : GrassParam::kFirstPlainLayout);
    const bool points = buffer == GrassIndexBuffer::QuadPoint || buffer == GrassIndexBuffer::BladePoint;
    ctx->setTopology(points ? DrawTopology::PointList : DrawTopology::TriangleList);
    return true;
}

// The cluster's quantisation range for the vertex decoding. Nothing when command memory is used up.
void writeClusterBlock(cDraw* ctx, const rGrass::cCluster& cluster) {
    // The copy below stores eight words, scale first and offset after it, without asking for the
    // block's size, so the package has to give this block at least eight.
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
            // All previous samples come first, then all next ones, four words each. With four
            // samples, next sample 1 starts at word 4 * (1 + 4) = 20.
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
    // Half the box's diagonal, so the sphere encloses the box: a box of 2 by 4 by 4 has half
    // extents 1, 2, 2 and radius 3.
    sphere[3] = length3(hi.x - sphere[0], hi.y - sphere[1], hi.z - sphere[2]);
}

// The unit's constants of the main and second pass; the point-map pass writes the fade and pattern
// words only.
void writeCommonBlock(cDraw* ctx, const uGrass& unit, bool pointMap) {
    // The low twelve bits of the parameter id serve as the slot, both for the allocation and for
    // the size lookup.
    BlockWriter out(ctx, GrassParam::kFirstCommonBlock & 0xFFFu);
    out.put(4, unit.mFadeOffset);
    out.put(5, unit.mFadeScale);
    out.put(6, unit.mFadeBeginUsed);
    out.put(7, unit.mFadeEndUsed);
    if (pointMap || unit.mUVSwitchEnable)
        writePattern(out, unit.mBillboardPattern);
    if (pointMap)
        return;
    out.put(0, unit.mAmbientOcclusionScale);
    out.put(1, unit.mAmbientOcclusionOffset);
    out.put(2, unit.mLightMapScale);
    out.put(3, unit.mLightMapOffset);
    out.put(8, unit.mNearClipDistance);
    if (const sGrass* system = sGrass::spInstance)
        out.put(9, system->mLightMaskBlendFactor);
}

// Chain blades take the setting's template as it stands; quad blades a quad, fixed in the blade's
// frame or facing the camera, with the unit vector along its bottom edge.
void writeBladeTemplate(cDraw* ctx, const uGrass& unit, const rGrass::cSetting& setting,
                        const Vector4& viewDirection) {
    BlockWriter out(ctx, GrassParam::kBladeTemplateBlock & 0xFFFu);
    constexpr u32 kRows = rGrass::cSetting::kTemplateVertices;
    if (unit.mpGrass->mBladeLayout != rGrass::kQuadLayout) {
        for (u32 i = 0; i < kRows; ++i) {
            out.put(4 * i, setting.mBladePosition[i]);
            out.put(4 * (kRows + i), setting.mBladeNormal[i]);
            out.put(4 * (2 * kRows + i), setting.mBladeWidthDir[i]);
            // The template is four groups of `kRows` vectors: positions, normals, width directions
            // and UVs. The UVs are held per blade and vertex, so the flat row is split again: row
            // `kVerticesPerBlade` + 2 reads blade 1, vertex 2.
            out.put(4 * (3 * kRows + i), setting.mBladeUV[i / rGrass::cSetting::kVerticesPerBlade]
                                                         [i % rGrass::cSetting::kVerticesPerBlade]);
        }
        return;
    }
    // `mScale` is half the width, which makes `mAspect` the height over the full width: scale 0.5
    // and aspect 3 give a quad 1 wide and 3 high, standing on its bottom edge.
    const f32 w = setting.mScale;
    const f32 h = 2.0f * setting.mAspect * setting.mScale;
    Vector4 corners[4];
    const Matrix44* inverseView = ctx->getInverseViewMatrix();
    // Without an inverse view matrix there is nothing to face, so the quad falls back to the fixed
    // one.
    if (unit.mFixedBillboardEnable || inverseView == nullptr) {
        corners[0] = Vector4{-w, 0, 0, 0};
        corners[1] = Vector4{w, 0, 0, 0};
        corners[2] = Vector4{-w, h, 0, 0};
        corners[3] = Vector4{w, h, 0, 0};
    } else {
        // Looking down gives a positive pitch. The inner clamp keeps `asin` in its domain when
        // rounding pushes y just past 1. For y = -0.5 the pitch is 0.524, and up becomes 0.866 of
        // row 1 plus 0.5 of row 2; where row 2 points against the view direction this cancels the
        // tilt and the quad stands upright. Past the limit it starts to lean with the camera.
        const f32 pitch =
            std::clamp(-std::asin(std::clamp(viewDirection.y, -1.0f, 1.0f)), -kPitchLimit, kPitchLimit);
        const Vector4 right = rowOf(*inverseView, 0);
        const Vector4 up = axpy(rowOf(*inverseView, 1), std::cos(pitch),
                                axpy(rowOf(*inverseView, 2), std::sin(pitch), Vector4{}));
        Vector4 left = axpy(right, -w, Vector4{});
        Vector4 rightCorner = axpy(right, w, Vector4{});
        // The swap has to come before the top corners are built from these two, so both side edges
        // change places together. It reverses the quad's winding and also the edge vector written
        // at word 16.
        if ((ctx->mStates.stencil & kStencilMirrored) != 0)
            std::swap(left, rightCorner);
        corners[0] = left;
        corners[1] = rightCorner;
        corners[2] = axpy(up, h, left);
        corners[3] = axpy(up, h, rightCorner);
    }
    // The weights go into w, which `axpy` has zeroed until now: the start weight for the two
    // bottom corners, the end weight for the two top ones.
    corners[0].w = corners[1].w = setting.mWeightStart;
    corners[2].w = corners[3].w = setting.mWeightEnd;
    for (u32 c = 0; c < 4; ++c)
        out.put(4 * c, corners[c]);
    // Runs from corner 1 to corner 0, so the fixed quad gives (-1, 0, 0) once normalised.
    Vector4 edge{corners[0].x - corners[1].x, corners[0].y - corners[1].y, corners[0].z - corners[1].z, 0};
    const f32 n = length3(edge.x, edge.y, edge.z);
    if (n >= kEdgeEpsilon)
        edge = Vector4{edge.x / n, edge.y / n, edge.z / n, 0.0f};
    out.put(16, edge);
}

// Written in the main pass alone; the second pass uses the same template and action blocks without
// it.
void writeMaterialBlock(cDraw* ctx, const uGrass& unit, const rGrass::cSetting& setting) {
    BlockWriter out(ctx, GrassParam::kFirstMaterialBlock & 0xFFFu);
    out.put(0, Vector4{setting.mTranslucent, unit.mDetailNormalFactor, unit.mDetailNormalWrap,
                       setting.mSpecularPower});
    out.put(4, setting.mColorOneF);
    out.put(8, setting.mColorDiffF);
}

// One vector for the whole setting, written ahead of the cluster loop so that all its clusters
// share it.
void writeActionBlock(cDraw* ctx, const rGrass::cSetting& setting) {
    BlockWriter out(ctx, GrassParam::kActionBlock & 0xFFFu);
    out.put(0, Vector4{setting.mAmplification, setting.mFrequency, setting.mWindPhase, setting.mWindBlend});
}

// What the main and second pass share: the alpha test with the unit's extra bit, the stages the
// unit's switches pick, its constants, the point-map view and the detail normal map.
void bindPassState(cDraw* ctx, const uGrass& unit) {
    namespace G = GrassParam;
    // A threshold outside [0, 1] (or not a number) from the properties tests at the nearest end.
    const f32 threshold = unit.mAlphaTestThreshold >= 0.0f ? std::min(unit.mAlphaTestThreshold, 1.0f) : 0.0f;
    // The cast truncates: a threshold of 0.5 becomes 127, and 1 becomes 255.
    ctx->setAlphaTest(true, kCompareGreaterEqual, static_cast<u32>(threshold * 255.0f), unit.mAlphaStateBit);
    // Naming a switch as its own entry selects its default.
    ctx->setParameterEntry(G::kShadeStageSwitch,
                           unit.mShadeFlagB ? G::kShadeStageOption : G::kShadeStageSwitch);
    // The default here is the fixed billboard, so the option is taken when the flag is off, the
    // reverse of the switches before and after it.
    ctx->setParameterEntry(G::kFacingStageSwitch,
                           unit.mFixedBillboardEnable ? G::kFacingStageSwitch : G::kFacingStageOption);
    ctx->setParameterEntry(G::kSwingStageSwitch,
                           unit.mBillboardSwingEnable ? G::kSwingStageOption : G::kSwingStageSwitch);
    writeCommonBlock(ctx, unit, false);
    if (const sGrass* system = sGrass::spInstance)
        system->writePointMapConstants(ctx);
    ctx->setTexture(G::kDetailNormalTexture, textureOf(unit.mpDetailNormalMap));
}

// The main pass's render-state variant: the first with mRenderStateVariant, else the second.
void bindRenderStateVariant(cDraw* ctx, const uGrass& unit) {
    const u32 state = GrassParam::kFirstRasterStates[unit.mRenderStateVariant ? 0 : 1];
    // The parameter's value holds the state object's address as an integer, hence the cast.
    ctx->setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(ctx->param(state).value));
}

// The main pass's stage set and shadow lookup. With the point map, shader modes 0 and 1 (or shade
// flag A) take the point-map set, whose lookup shade flag A gates; other modes the plain set with
// one point-map stage. Without it the plain set, the lookup reading the texture the context
// supplies (the scene's light mask). Passes 0x12 and units drawing no point-map pass look up
// nothing.
void selectStages(cDraw* ctx, const uGrass& unit) {
    namespace G = GrassParam;
    const bool allowed = (ctx->mViewMask & 0x12u) == 0 && (unit.getDrawMode() & uGrass::kPointMapModes) != 0;
    // Mode 1 without shade flag A takes the point-map set but no lookup; mode 3 without it takes
    // the single point-map stage and, when allowed, the lookup; mode 3 with it takes the point-map
    // set and the lookup.
    const bool pointMapSet = unit.mUsePointMap && (unit.mShadeFlagA || unit.mShaderMode <= 1);
    u32 stageSet = G::kStageSetSwitch;
    if (pointMapSet)
        stageSet = unit.mShaderMode == 0 ? G::kStageSetPointMapMode0 : G::kStageSetPointMap;
    else if (unit.mUsePointMap)
        stageSet = G::kStageSetPointMapStage;
    ctx->setParameterEntry(G::kStageSetSwitch, stageSet);

    const sGrass* system = sGrass::spInstance;
    if (unit.mUsePointMap && allowed && (!pointMapSet || unit.mShadeFlagA)) {
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowPointMap);
        ctx->setTexture(G::kShadowTexture, system != nullptr ? system->getPointMapTarget() : nullptr);
    } else if (!unit.mUsePointMap && allowed && ctx->mpScene != nullptr) {
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowLightMask);
        ctx->setTexture(G::kShadowTexture, ctx->mpScene->mpLightMask);
    } else {
        // The switch and texture are reset explicitly, so a lookup bound by an earlier draw does
        // not carry over into this one.
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowSwitch);
        ctx->setTexture(G::kShadowTexture, nullptr);
    }
}

// The two stages the main pass replaced go back to their defaults.
void restoreStages(cDraw* ctx) {
    ctx->setParameterEntry(GrassParam::kStageSetSwitch, GrassParam::kStageSetSwitch);
    ctx->setParameterEntry(GrassParam::kShadowSwitch, GrassParam::kShadowSwitch);
}

} // namespace grass_unit_draw_detail

namespace GUDD = grass_unit_draw_detail;

// Walks the tree depth first and keeps the clusters within fade range and view. A rejected box
// drops its whole subtree, so a parent's box has to enclose its children's. Listed boxes have a
// non-null `mpData`, which the draw loops rely on. The distance is stored on the cluster itself,
// so a later collection from another eye overwrites it; draw a list before collecting the next.
void uGrass::collectClusters(cDraw* ctx, DrawList& list) {
    list.count = 0;
    // Both bounds start at 0 and not at the first cluster, so the range includes 0: clusters at 20
    // to 30 give the range 0 to 30.
    list.farthest = 0.0f;
    list.nearest = 0.0f;
    const Vector4* eye = ctx->getEyePosition();
    list.eye = eye != nullptr ? Vector4{eye->x, eye->y, eye->z, 0.0f} : Vector4{};
    const Vector4* view = ctx->getViewDirection();
    const Vector4 v = view != nullptr ? *view : Vector4{0, 0, 1, 0};
    const f32 n = GUDD::length3(v.x, v.y, v.z);
    // The density curve and the billboard pitch need a unit vector. A zero-length or NaN direction
    // fails the test and becomes +z.
    list.viewDirection = n > 0.0f ? Vector4{v.x / n, v.y / n, v.z / n, 0.0f} : Vector4{0, 0, 1, 0};
    const cGrassClusterTree::Node* root = mpGrass != nullptr ? mpGrass->mClusterTree.getRoot() : nullptr;
    if (root == nullptr)
        return;

    // A visited node takes itself off and adds at most two children, so the stack grows by at most
    // one entry per level of the tree.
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
        // Distance from the eye to the near side of the box's enclosing sphere: 10 to the centre
        // with radius 3 gives 7. It is negative with the eye inside the sphere.
        const f32 nearestEdge =
            GUDD::length3(cx - e.x, cy - e.y, cz - e.z) - GUDD::length3(hi.x - cx, hi.y - cy, hi.z - cz);
        // Written as a negated test so that a NaN distance is skipped too.
        if (!(mFadeEndUsed > nearestEdge))
            continue;
        const Vector4 corners[2] = {{lo.x, lo.y, lo.z, 0.0f}, {hi.x, hi.y, hi.z, 0.0f}};
        if (ctx->cullAabb(corners) < 0)
            continue;
        // A node without data is only passed through; one with data is listed and its children are
        // still visited.
        if (auto* cluster = static_cast<rGrass::cCluster*>(box->mpData)) {
            // The walk goes on when the list is full, so the counter takes in the remaining
            // visible clusters as well.
            if (list.count == kMaxDrawClusters) {
                ++mSkippedClusterNum;
            } else {
                const Vector4& o = cluster->mDequantizationCoordOffset;
                const Vector4& s = cluster->mDequantizationCoordScale;
                // Measured on the ground plane, less the cluster's horizontal extent: an offset of
                // (30, 40) from the eye and a scale of (3, 4) give 50 - 5 = 45. Height is ignored,
                // unlike in the range test above, and the value is negative with the eye over the
                // cluster.
                cluster->mDistance = std::hypot(o.x - e.x, o.z - e.z) - std::hypot(s.x, s.z);
                list.farthest = std::max(list.farthest, cluster->mDistance);
                list.nearest = std::min(list.nearest, cluster->mDistance);
                list.entries[list.count++] = const_cast<cGrassClusterBox*>(box);
            }
        }
        // The second child is pushed first so that the first is popped next. With a full list, it
        // is therefore the clusters late in this order that are left out.
        push(node->mpSecond);
        push(node->mpFirst);
    }
}

// The share of a cluster's blades to draw, from 0 to `mVisiblePercent`. With popping off it is
// constant, and neither distance nor view tilt changes it.
f32 uGrass::density(const rGrass::cCluster& cluster, f32 horizontal) const {
    if (!mPoppingGrass)
        return mVisiblePercent;
    const f32 range = mFadeEndUsed - mFadeBeginUsed;
    // Without a fade range the share drops at once at the fade end.
    const f32 t = range > 0.0f ? (cluster.mDistance - mFadeBeginUsed) / range
                               : (cluster.mDistance < mFadeEndUsed ? 0.0f : 1.0f);
    // With a fade from 20 to 40, 0.8 visible and a horizontal factor of 0.5, distance 30 gives t =
    // 0.5 and a share of 0.2. Nearer than the fade begin t is negative and the first factor
    // exceeds 1, which offsets the horizontal factor until the cap below holds: distance 10 gives
    // 1.5 * 0.8 * 0.5 = 0.6.
    const f32 d = (1.0f - t) * mVisiblePercent * horizontal;
    return std::max(std::min(d, mVisiblePercent), 0.0f);
}

// Maps distance linearly onto `base` to `base` + `kSortRange`, nearest first: in a range of 0 to
// 40, distance 10 adds a quarter of `kSortRange`. Callers shift the result left by five bits, so
// it has to stay below 2^27 to keep its top bits.
u32 uGrass::sortValue(const DrawList& list, const rGrass::cCluster& cluster, u32 base) {
    const f32 range = list.farthest - list.nearest;
    if (!(range > 0.0f))
        return base;
    return static_cast<u32>(static_cast<f32>(base) + kSortRange * (cluster.mDistance - list.nearest) / range);
}

// `count` and `perChunk` share one unit: indices for triangles, blades for the point map. Each
// draw starts at index 0 and moves the base vertex instead, so the shared index buffer need only
// cover one chunk. A count of 250 with 100 per chunk records 100, 100 and 50.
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
    // The loop has already moved `base` past the full chunks, so the remainder starts right there.
    if (const u32 rest = count - chunks * perChunk; rest > 0)
        ctx->appendIndexedDraw(0, rest, base);
}

void uGrass::draw(cDraw* ctx) {
    if (ctx == nullptr || mpGrass == nullptr || mpGrass->mClusterTree.getRoot() == nullptr)
        return;
    const u32 modes = ctx->mViewMask & getDrawMode();
    if (modes == 0)
        return;
    // The low five bits of the pass word are the pass number; the rest is the sort value.
    const u32 pass = ctx->mPassWord & 31u;
    const sGrass* system = sGrass::spInstance;
    DrawList list;
    list.passFlag = system != nullptr && (system->mWindMask >> pass & 1u) != 0 ? 8u : 0u;
    list.wind = getWind() != nullptr;
    // Collected before anything is bound, so a unit wholly out of range or view leaves the
    // context's state alone.
    collectClusters(ctx, list);
    if (list.count == 0)
        return;
    // The draws key themselves by distance; the context's own sort bias comes back after them.
    const u32 passWord = ctx->mPassWord;
    // The two passes exclude each other: if the mask holds bits of both, only the main pass is
    // drawn.
    if ((modes & kMainPassModes) != 0) {
        if (!GUDD::bindBuffers(ctx, *mpGrass, GUDD::mainBuffer(*mpGrass)))
            return;
        GUDD::bindRenderStateVariant(ctx, *this);
        GUDD::bindPassState(ctx, *this);
        GUDD::selectStages(ctx, *this);
        ctx->setTechnique(GrassParam::kClusterTechnique, kMainTechniquePass);
        ctx->setPass(kMainPass, false);
        if (sScene* scene = sScene::spInstance) {
            f32 sphere[4];
            // A non-empty list means the walk got past the root's box, so it is not null here. The
            // sphere covers the whole model; `drawSettings` later sets the local lights again for
            // each cluster.
            GUDD::sphereOf(*mpGrass->mClusterTree.getRoot()->mpBox, sphere);
            scene->setupGlobalLights(ctx, mLightGroup, mSH ? 3u : 0u, sphere);
            scene->applyFog(ctx, 1);
            scene->setupLocalLights(ctx, mLightGroup, mMaxLightNum, sphere);
        }
        drawSettings(ctx, list, true);
        GUDD::restoreStages(ctx);
    } else if ((modes & kSecondPassModes) != 0 && !mUsePointMap) {
        if (!GUDD::bindBuffers(ctx, *mpGrass, GUDD::mainBuffer(*mpGrass)))
            return;
        GUDD::bindPassState(ctx, *this);
        ctx->setTechnique(GrassParam::kClusterTechnique, kSecondTechniquePass);
        ctx->setPass(kSecondPass, false);
        drawSettings(ctx, list, false);
    }
    ctx->setAlphaTest(false, GUDD::kCompareAlways, 0);
    // Only the upper 27 bits come from the saved word. The low five stay as they are now, so a
    // pass number changed during the draw is kept.
    ctx->mPassWord = (ctx->mPassWord & 31u) | (passWord & ~31u);
}

// Goes through settings outside and clusters inside, so textures and setting constants are bound
// once per setting. A setting owns a slice of each cluster's blades, starting at `mBegin` and
// `mWidth` wide, and the density then shortens that slice from its end.
void uGrass::drawSettings(cDraw* ctx, const DrawList& list, bool main) {
    const sGrass* system = sGrass::spInstance;
    sScene* scene = sScene::spInstance;
    const rGrass::BladeLayout& shape = mpGrass->layout();
    const u32 pass = ctx->mPassWord & 31u;
    for (u32 k = 0; k < rGrass::kSettingNum; ++k) {
        const rGrass::cSetting& setting = mpGrass->mSettingList[k];
        if (setting.mRatio == 0.0f)
            continue;
        // The curve is read at 0 when looking straight up or down and at 1 for a level view; its
        // value is the share taken away.
        const f32 horizontal = 1.0f - mHorizontalReduction.evaluate(1.0f - std::fabs(list.viewDirection.y));
        ctx->setTexture(GrassParam::kAlbedoTexture, GUDD::textureOf(setting.getAlbedoMap()));
        if (main) {
            ctx->setTexture(GrassParam::kMaskTexture, GUDD::textureOf(setting.getMaskMap()));
            ctx->setTexture(GrassParam::kNormalTexture, GUDD::textureOf(setting.getNormalMap()));
        }
        GUDD::writeBladeTemplate(ctx, *this, setting, list.viewDirection);
        if (main)
            GUDD::writeMaterialBlock(ctx, *this, setting);
        GUDD::writeActionBlock(ctx, setting);
        for (u32 i = 0; i < list.count; ++i) {
            const auto& cluster = *static_cast<const rGrass::cCluster*>(list.entries[i]->mpData);
            const f32 d = density(cluster, horizontal);
            const u32 blades = cluster.mVertexCount / shape.verticesPerBlade;
            // Rounded down to a whole blade before the multiplication, so the slice starts on a
            // blade's first vertex: 100 blades and a begin of 0.25 start at blade 25.
            const u32 first =
                static_cast<u32>(static_cast<f32>(blades) * setting.mBegin) * shape.verticesPerBlade;
            const f32 indexBlades = static_cast<f32>(cluster.mIndexCount / shape.indicesPerBlade);
            // Rounded to whole blades as well: 100 blades at density 0.5 and width 0.25 come to
            // 12.5, so 12 are drawn.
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
            // Sort value above, pass number below: sort 3 in pass 2 gives 3 * 32 + 2 = 98.
            ctx->mPassWord = (sort << 5) | pass;
            ctx->beginPrimitive();
            recordDraws(ctx, cluster, indices, shape.indicesPerChunk, first, shape.verticesPerChunk);
            ctx->endPrimitive();
        }
    }
}

// Draws the clusters as points with its own technique pass, apart from `draw`. It sets neither the
// alpha test nor the lights, and it writes the short form of the common block.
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
    GUDD::writeCommonBlock(ctx, *this, true);
    ctx->setTechnique(GrassParam::kClusterTechnique, kPointMapTechniquePass);
    ctx->setParameterEntry(GrassParam::kFacingStageSwitch, mFixedBillboardEnable
                                                               ? GrassParam::kFacingStageSwitch
                                                               : GrassParam::kFacingStageOption);
    // Filter types 1 to 5 pick a variant of the shadow lookup; any other keeps the default.
    ctx->setParameterEntry(GrassParam::kFilterSwitch, mPCFType >= 1 && mPCFType <= 5
                                                          ? GrassParam::kFilterOptions[mPCFType - 1]
                                                          : GrassParam::kFilterSwitch);
    const rGrass::BladeLayout& shape = mpGrass->layout();
    const u32 passWord = ctx->mPassWord;
    const u32 pass = passWord & 31u;
    // Two full rounds over settings and clusters, one for each slot given to `applyShadow`.
    for (u32 slot = 0; slot < 2; ++slot) {
        if (sScene* scene = sScene::spInstance)
            scene->applyShadow(ctx, static_cast<s32>(slot));
        for (u32 k = 0; k < rGrass::kSettingNum; ++k) {
            const rGrass::cSetting& setting = mpGrass->mSettingList[k];
            // Unlike in the view passes, a setting without an albedo map is skipped here.
            if (setting.getAlbedoMap() == nullptr || setting.mRatio == 0.0f)
                continue;
            for (u32 i = 0; i < list.count; ++i) {
                const cGrassClusterBox& box = *list.entries[i];
                const auto& cluster = *static_cast<const rGrass::cCluster*>(box.mpData);
                // A horizontal factor of 1 leaves the camera's tilt out of the thinning; distance
                // still counts.
                const f32 d = density(cluster, 1.0f);
                const u32 blades = cluster.mVertexCount / shape.verticesPerBlade;
                const u32 first =
                    static_cast<u32>(static_cast<f32>(blades) * setting.mBegin) * shape.verticesPerBlade;
                // Counted in blades and not in indices, because a blade is one point here: 200
                // blades at density 0.5 and width 0.25 give 25 points.
                const u32 drawn = static_cast<u32>(static_cast<f32>(blades) * d * setting.mWidth);
                const Vector4 corners[2] = {
                    {box.mAABB.first.x, box.mAABB.first.y, box.mAABB.first.z, 0.0f},
                    {box.mAABB.second.x, box.mAABB.second.y, box.mAABB.second.z, 0.0f}};
                // The box is culled again after this slot's `applyShadow`; the test in
                // `collectClusters` was made before either slot was applied.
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
    // As in `draw`, the sort bits return to the saved value and the current pass number stays.
    ctx->mPassWord = (ctx->mPassWord & 31u) | (passWord & ~31u);
}
