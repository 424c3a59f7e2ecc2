/*
 * Renders an omnidirectional light's shadow as six 90 degree views in one texture atlas and gives
 * receivers the numbers to look it up. lateMove takes position and range from the followed point
 * light; the face cameras, the caster and receiver words and the bounding test all read those two
 * values, so it has to run before drawing. renderShadowMap draws the faces, partly from a cache of
 * static casters where there is one, then fills the margins, then blurs variance maps, each step
 * using the result of the one before. createMaps gives up the whole set if one target is missing,
 * and a null mpDepthMap makes renderShadowMap do nothing.
 */
#include "engine/scene/shadow/point_shadow.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/spot_shadow.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uPointShadow)

namespace {

constexpr u32 kPointShadowMapUsage = 2;
constexpr u32 kPointShadowDepthUsage = 5;
constexpr u32 kPointShadowVarianceFormat = 12;
constexpr u32 kPointShadowDepthMapFormat = 14;
constexpr u32 kPointShadowDepthFormat = 15;
constexpr u32 kPointShadowVarianceFlags = 0xc0e000;
constexpr u32 kPointShadowPrivateDepthFlags = 128;
constexpr u32 kPointShadowCasterLightWords = 8;
constexpr u32 kPointShadowToolOnly = PropertyAttribute::Transient;
// A quarter turn (pi / 2): with aspect 1 each face covers exactly one side of the cube, so the six
// images meet at the cube's edges with neither gap nor overlap.
constexpr f32 kPointShadowFieldOfView = 1.5707964f;
constexpr u32 kPointShadowClearAll = 63; // colour targets 0-3, depth and stencil
// Source index for copyToTextureFull: 0 names the first colour target, and depth follows the four
// colour targets.
constexpr u32 kPointShadowDepthSource = 4;

struct PointShadowFace {
    Vector3 direction;
    Vector3 up;
};
// Faces run +X, -X, +Y, -Y, +Z, -Z, and the index also fixes the tile: column face % 3, row face /
// 3. The Y faces take a Z up vector because Y would be parallel to their view direction.
// kPointShadowMargins is written for exactly this order and these up vectors, so a change here
// needs a matching change there.
constexpr PointShadowFace kPointShadowFaces[uPointShadow::kFaces] = {
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
    {{-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}},
    {{0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
    {{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
};

void pointShadowStructural(DvObject* owner, DvPropertyList* list, PropertyType type, const char* name) {
    list->append(DvProperty::makeStructural(owner, type, name, PropertyAttribute::Transient));
}

// The size is that of one tile, not of the texture: 512 makes a 1536 x 1024 atlas.
nDraw::Texture* pointShadowTarget(u32 size, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(3 * size, 2 * size, 1, 1, format, usage, flags, nullptr, nullptr);
}

// The contents should be taken as good only while one shadow is being rendered, since the target
// is shared by name. Whatever has to last between frames needs pointShadowTarget instead.
nDraw::Texture* pointShadowSharedTarget(const char* name, u32 size, u32 format, u32 usage, u32 flags) {
    return new (size_t{16})
        nDraw::Texture("uPointShadow", name, 3 * size, 2 * size, 1, 1, format, usage, flags);
}

// A missing texture and one without depth views both come back as null, so the view array is not
// indexed when it is absent.
nDraw::DepthStencilView* pointShadowDepthView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mpDepthStencilViews != nullptr ? texture->mpDepthStencilViews[0]
                                                                         : nullptr;
}

// A coordinate a x s + b of an atlas of face size s.
struct PointShadowAtlasCoord {
    // The offset b does not scale with the map, so the margin stays 8 texels at any size: {2, -16}
    // is 1008 for s = 512 and 496 for s = 256.
    s32 a, b;
    f32 at(s32 s) const { return static_cast<f32>(a * s + b); }
};
// A margin piece: a band (destination rectangle, source rectangle that may run backwards) or a
// corner (destination from the inner to the outer corner, source points p1 and p2).
struct PointShadowMarginPiece {
    bool corner;
    PointShadowAtlasCoord destination[4];
    PointShadowAtlasCoord source[4];
};
// Which texels of the neighbouring faces continue each face across the cube's edges.
constexpr PointShadowMarginPiece kPointShadowMargins[48] = {
    {false, {{0, 0}, {0, 8}, {0, 8}, {1, -8}}, {{2, -16}, {1, 8}, {2, -8}, {2, -8}}},  // 0 left band
    {false, {{1, -8}, {0, 8}, {1, 0}, {1, -8}}, {{2, 8}, {1, 8}, {2, 16}, {2, -8}}},   // 0 right band
    {false, {{0, 8}, {0, 0}, {1, -8}, {0, 8}}, {{3, -16}, {1, -8}, {3, -8}, {0, 8}}},  // 0 top band
    {false, {{0, 8}, {1, -8}, {1, -8}, {1, 0}}, {{1, -8}, {1, 8}, {1, -16}, {2, -8}}}, // 0 bottom band
    {true, {{0, 8}, {0, 8}, {0, 0}, {0, 0}}, {{2, -8}, {1, 8}, {2, -24}, {1, 8}}},     // 0 corner top-left
    {true, {{1, -8}, {0, 8}, {1, 0}, {0, 0}}, {{2, 8}, {1, 8}, {2, 24}, {1, 8}}},      // 0 corner top-right
    {true, {{0, 8}, {1, -8}, {0, 0}, {1, 0}}, {{2, -8}, {2, -9}, {2, -24}, {2, -9}}},  // 0 corner bottom-left
    {true, {{1, -8}, {1, -8}, {1, 0}, {1, 0}}, {{2, 8}, {2, -9}, {2, 24}, {2, -9}}},  // 0 corner bottom-right
    {false, {{1, 0}, {0, 8}, {1, 8}, {1, -8}}, {{3, -16}, {1, 8}, {3, -8}, {2, -8}}}, // 1 left band
    {false, {{2, -8}, {0, 8}, {2, 0}, {1, -8}}, {{1, 8}, {1, 8}, {1, 16}, {2, -8}}},  // 1 right band
    {false, {{1, 8}, {0, 0}, {2, -8}, {0, 8}}, {{2, 16}, {0, 8}, {2, 8}, {1, -8}}},   // 1 top band
    {false, {{1, 8}, {1, -8}, {2, -8}, {1, 0}}, {{0, 8}, {2, -8}, {0, 16}, {1, 8}}},  // 1 bottom band
    {true, {{1, 8}, {0, 8}, {1, 0}, {0, 0}}, {{3, -8}, {1, 8}, {3, -24}, {1, 8}}},    // 1 corner top-left
    {true, {{2, -8}, {0, 8}, {2, 0}, {0, 0}}, {{1, 8}, {1, 8}, {1, 24}, {1, 8}}},     // 1 corner top-right
    {true, {{1, 8}, {1, -8}, {1, 0}, {1, 0}}, {{3, -8}, {2, -9}, {3, -24}, {2, -9}}}, // 1 corner bottom-left
    {true, {{2, -8}, {1, -8}, {2, 0}, {1, 0}}, {{1, 8}, {2, -9}, {1, 24}, {2, -9}}},  // 1 corner bottom-right
    {false, {{2, 0}, {0, 8}, {2, 8}, {1, -8}}, {{1, 8}, {0, 16}, {2, -8}, {0, 8}}},   // 2 left band
    {false, {{3, -8}, {0, 8}, {3, 0}, {1, -8}}, {{1, -8}, {0, 8}, {0, 8}, {0, 16}}},  // 2 right band
    {false, {{2, 8}, {0, 0}, {3, -8}, {0, 8}}, {{3, -8}, {1, 16}, {2, 8}, {1, 8}}},   // 2 top band
    {false, {{2, 8}, {1, -8}, {3, -8}, {1, 0}}, {{1, 8}, {1, 8}, {2, -8}, {1, 16}}},  // 2 bottom band
    {true, {{2, 8}, {0, 8}, {2, 0}, {0, 0}}, {{3, -9}, {1, 8}, {3, -9}, {1, 24}}},    // 2 corner top-left
    {true, {{3, -8}, {0, 8}, {3, 0}, {0, 0}}, {{2, 8}, {1, 8}, {2, 8}, {1, 24}}},     // 2 corner top-right
    {true, {{2, 8}, {1, -8}, {2, 0}, {1, 0}}, {{1, 8}, {1, 8}, {1, 8}, {1, 24}}},     // 2 corner bottom-left
    {true, {{3, -8}, {1, -8}, {3, 0}, {1, 0}}, {{2, -9}, {1, 8}, {2, -9}, {1, 24}}},  // 2 corner bottom-right
    {false, {{0, 0}, {1, 8}, {0, 8}, {2, -8}}, {{2, -8}, {1, -16}, {1, 8}, {1, -8}}}, // 3 left band
    {false, {{1, -8}, {1, 8}, {1, 0}, {2, -8}}, {{0, 8}, {1, -8}, {1, -8}, {1, -16}}}, // 3 right band
    {false, {{0, 8}, {1, 0}, {1, -8}, {1, 8}}, {{1, 8}, {2, -16}, {2, -8}, {2, -8}}},  // 3 top band
    {false, {{0, 8}, {2, -8}, {1, -8}, {2, 0}}, {{3, -8}, {2, -8}, {2, 8}, {2, -16}}}, // 3 bottom band
    {true, {{0, 8}, {1, 8}, {0, 0}, {1, 0}}, {{1, 9}, {2, -8}, {1, 9}, {2, -24}}},     // 3 corner top-left
    {true, {{1, -8}, {1, 8}, {1, 0}, {1, 0}}, {{2, -9}, {2, -8}, {2, -9}, {2, -24}}},  // 3 corner top-right
    {true, {{0, 8}, {2, -8}, {0, 0}, {2, 0}}, {{3, -9}, {2, -8}, {3, -9}, {2, -24}}},  // 3 corner bottom-left
    {true, {{1, -8}, {2, -8}, {1, 0}, {2, 0}}, {{2, 8}, {2, -8}, {2, 8}, {2, -24}}},  // 3 corner bottom-right
    {false, {{1, 0}, {1, 8}, {1, 8}, {2, -8}}, {{2, -16}, {0, 8}, {2, -8}, {1, -8}}}, // 4 left band
    {false, {{2, -8}, {1, 8}, {2, 0}, {2, -8}}, {{0, 8}, {0, 8}, {0, 16}, {1, -8}}},  // 4 right band
    {false, {{1, 8}, {1, 0}, {2, -8}, {1, 8}}, {{2, 8}, {1, -16}, {3, -8}, {1, -8}}}, // 4 top band
    {false, {{1, 8}, {2, -8}, {2, -8}, {2, 0}}, {{0, 8}, {1, 8}, {1, -8}, {1, 16}}},  // 4 bottom band
    {true, {{1, 8}, {1, 8}, {1, 0}, {1, 0}}, {{2, -8}, {0, 8}, {2, -24}, {0, 8}}},    // 4 corner top-left
    {true, {{2, -8}, {1, 8}, {2, 0}, {1, 0}}, {{0, 8}, {0, 8}, {0, 24}, {0, 8}}},     // 4 corner top-right
    {true, {{1, 8}, {2, -8}, {1, 0}, {2, 0}}, {{2, -8}, {1, -9}, {2, -24}, {1, -9}}}, // 4 corner bottom-left
    {true, {{2, -8}, {2, -8}, {2, 0}, {2, 0}}, {{0, 8}, {1, -9}, {0, 24}, {1, -9}}},  // 4 corner bottom-right
    {false, {{2, 0}, {1, 8}, {2, 8}, {2, -8}}, {{1, -16}, {0, 8}, {1, -8}, {1, -8}}}, // 5 left band
    {false, {{3, -8}, {1, 8}, {3, 0}, {2, -8}}, {{1, 8}, {0, 8}, {1, 16}, {1, -8}}},  // 5 right band
    {false, {{2, 8}, {1, 0}, {3, -8}, {1, 8}}, {{3, -8}, {0, 16}, {2, 8}, {0, 8}}},   // 5 top band
    {false, {{2, 8}, {2, -8}, {3, -8}, {2, 0}}, {{1, -8}, {2, -8}, {0, 8}, {2, -16}}}, // 5 bottom band
    {true, {{2, 8}, {1, 8}, {2, 0}, {1, 0}}, {{1, -8}, {0, 8}, {1, -24}, {0, 8}}},     // 5 corner top-left
    {true, {{3, -8}, {1, 8}, {3, 0}, {1, 0}}, {{1, 8}, {0, 8}, {1, 24}, {0, 8}}},      // 5 corner top-right
    {true, {{2, 8}, {2, -8}, {2, 0}, {2, 0}}, {{1, -8}, {1, -9}, {1, -24}, {1, -9}}},  // 5 corner bottom-left
    {true, {{3, -8}, {2, -8}, {3, 0}, {2, 0}}, {{1, 8}, {1, -9}, {1, 24}, {1, -9}}}, // 5 corner bottom-right
};

} // namespace

// Expands 48 pieces into six vertices each, which fills the 288 entries of out exactly. Positions
// stay in atlas texels until the last step, so one table serves all map sizes.
void buildCubeMarginVertices(u32 size, CubeMarginVertex out[kCubeMarginVertices]) {
    // Many offsets in the table are negative, so the size is made signed before it is combined
    // with them.
    const s32 s = static_cast<s32>(size);
    const f32 width = static_cast<f32>(3 * s), height = static_cast<f32>(2 * s);
    // Y is flipped because row 0 is the top of the atlas: at s = 512, texel (0, 0) becomes (-1, 1)
    // and (1536, 1024) becomes (1, -1). U and V are plain fractions of the atlas, so x = 1016
    // samples at about 0.661.
    auto vertex = [&](f32 X, f32 Y, f32 U, f32 V) {
        return CubeMarginVertex{2.0f * X / width - 1.0f, 1.0f - 2.0f * Y / height, U / width, V / height};
    };
    u32 n = 0;
    for (const PointShadowMarginPiece& piece : kPointShadowMargins) {
        // At s = 512 the first piece, the left band of face 0, covers (0, 8) to (8, 504) and reads
        // (1008, 520) to (1016, 1016), the rightmost eight columns of face 4's image.
        const f32 x0 = piece.destination[0].at(s), y0 = piece.destination[1].at(s);
        const f32 x1 = piece.destination[2].at(s), y1 = piece.destination[3].at(s);
        const f32 a = piece.source[0].at(s), b = piece.source[1].at(s);
        const f32 c = piece.source[2].at(s), e = piece.source[3].at(s);
        // Corners (x0, y0), (x1, y0), (x0, y1), (x1, y1) and what each samples.
        CubeMarginVertex q[4];
        // Only three faces meet at a cube corner, so there is no fourth image to copy. The square
        // runs through samples along a neighbour's border instead: for the first corner at s =
        // 512, from (1016, 520) at the inner point to (1000, 520) at the outer one, with (1008,
        // 520) at the other two.
        if (piece.corner) {
            // (x0, y0) is the inner corner at the face image: p1; (x1, y1) the outer one: p2.
            const f32 mu = (a + c) * 0.5f, mv = (b + e) * 0.5f;
            q[0] = vertex(x0, y0, a, b);
            q[1] = vertex(x1, y0, mu, mv);
            q[2] = vertex(x0, y1, mu, mv);
            q[3] = vertex(x1, y1, c, e);
        } else if (std::fabs(x1 - x0) == std::fabs(c - a)) {
            // Equal widths mean that x follows u and y follows v. The absolute values allow for
            // sources that run backwards, and the exact comparison works because these are whole
            // texel counts, which floats hold without rounding.
            q[0] = vertex(x0, y0, a, b);
            q[1] = vertex(x1, y0, c, b);
            q[2] = vertex(x0, y1, a, e);
            q[3] = vertex(x1, y1, c, e);
        } else {
            // The neighbour's edge runs the other way round: the band is transposed.
            q[0] = vertex(x0, y0, a, b);
            // Here x moves along v and y along u. The top band of face 0 at s = 512 is 496 wide
            // but reads a strip 8 wide, x 1520 to 1528 in face 2, with v going from 504 down to 8
            // while x goes from 8 to 504.
            q[1] = vertex(x1, y0, a, e);
            q[2] = vertex(x0, y1, c, b);
            q[3] = vertex(x1, y1, c, e);
        }
        // The quad is cut along the diagonal from q[1] to q[2]. In a corner piece both of those
        // sample the midpoint, so the change from p1 to p2 runs straight outwards across the two
        // triangles.
        for (u32 corner : {0u, 1u, 2u, 2u, 1u, 3u})
            out[n++] = q[corner];
    }
}

// A null pointer leaves that target out, which is how the cache gets a map and a depth without a
// scratch target. isPrivate decides only about scratch and depth; the map itself is made unshared
// in both cases.
void createPointMaps(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                     nDraw::Texture** depth, bool isPrivate, void* const*) {
    const bool variance = type == uShadow::kVarianceMap;
    // Map and scratch take the same format and flags because they trade places as source and
    // target during the margin fill and the blur. Any type other than kVarianceMap counts as a
    // depth map.
    const u32 format = variance ? kPointShadowVarianceFormat : kPointShadowDepthMapFormat;
    const u32 flags = variance ? kPointShadowVarianceFlags : 0;
    if (map != nullptr)
        *map = pointShadowTarget(size, format, kPointShadowMapUsage, flags);
    // Depth maps get one too: the margins are filled through it.
    if (scratch != nullptr)
        *scratch = isPrivate
                       ? pointShadowTarget(size, format, kPointShadowMapUsage, flags)
                       : pointShadowSharedTarget("TempTexture", size, format, kPointShadowMapUsage, flags);
    if (depth != nullptr)
        *depth = isPrivate ? pointShadowTarget(size, kPointShadowDepthFormat, kPointShadowDepthUsage,
                                               kPointShadowPrivateDepthFlags)
                           : pointShadowSharedTarget("DepthStencil", size, kPointShadowDepthFormat,
                                                     kPointShadowDepthUsage, 0);
}

// These defaults give a 1536 x 1024 variance atlas with face images 496 texels square, 512 less 8
// on each side.
uPointShadow::uPointShadow() {
    mShadowKind = kKindPoint;
    mShadowMapType = kVarianceMap;
    mMapSize = 512;
}

uPointShadow::~uPointShadow() {
    // The base's release no longer reaches this class's placement values.
    releaseExtraMaps();
}

void uPointShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    registerCommonProperties(list);
    // The list is flat, so groups and pages are brackets: each begin needs its end further down,
    // and a property belongs to the section that is open where it is appended.
    appendToolGroup(list, this, "uPointShadow");
    list->append(DvProperty(this, "mShadowDistanceBias", PT::F32, 0, &mShadowDistanceBias));
    list->append(DvProperty(this, "mLightPos", PT::Vector3, 0, &mLightPos));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, 0, &mTargetLightEnable));
    list->append(
        DvProperty(this, "mpTargetLight", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTargetLight));
    list->append(DvProperty(this, PT::F32, "NearClipDistance",
                            propertyGetter<PT::F32, &uPointShadow::getNearClipDistance>(),
                            propertySetter<PT::F32, &uPointShadow::setNearClipDistance>()));
    appendToolGroupEnd(list, this);
    pointShadowStructural(this, list, PT::PageBegin, "LimitRange");
    list->append(DvProperty(
        this, PT::Bool, "LimitRangeEnable", propertyGetter<PT::Bool, &uPointShadow::getLimitRangeEnable>(),
        propertySetter<PT::Bool, &uPointShadow::setLimitRangeEnable>(), kPointShadowToolOnly));
    list->append(DvProperty(this, "mRangeOBB", PT::Obb, kPointShadowToolOnly, &mRangeOBB));
    pointShadowStructural(this, list, PT::PageBegin, "Single Param");
    // The box is reachable twice over the same memory, once whole and once as extent and coord.
    // Only these parts come without the transient attribute.
    list->append(DvProperty(this, "mRangeOBB.extent", PT::Vector3, 0, &mRangeOBB.extent));
    list->append(DvProperty(this, "mRangeOBB.coord", PT::Matrix44, 0, &mRangeOBB.coord));
    pointShadowStructural(this, list, PT::PageEnd, "");
    pointShadowStructural(this, list, PT::PageEnd, "");
}

// The light is read first because the managed volume and the cache hook below have to see this
// frame's position and range. Without a target, with the target disabled or with a light of
// another kind, position, range and box keep their present values.
void uPointShadow::lateMove() {
    uLight* light = followShadowTarget(mpTargetLight, mTargetRef, mTargetSeen);
    if (mTargetLightEnable && light != nullptr && light->isKindOf(&uPointLight::sDTI)) {
        auto* point = static_cast<uPointLight*>(light);
        mLightPos = Vector4{point->mWorldPos.x, point->mWorldPos.y, point->mWorldPos.z, 0.0f};
        mShadowViewDistance = point->mEnd;
        f32 box[20];
        // Two things have to hold for the limit to be on: the light supplies a box and its
        // kLimitRange flag is set. If it supplies none, the limit goes off but the old mRangeOBB
        // stays stored.
        if (point->getLimitRange(box)) {
            mLimitRangeEnable = (point->mFlags & uLight::kLimitRange) != 0;
            setRangeOBB(box);
        } else {
            mLimitRangeEnable = false;
        }
    }
    // getManagedProjection hands out this volume under the same condition, so a shadow with its
    // own maps does not need it kept current.
    if (mManagedType != kOwnMaps)
        mProjection.update(shadowkind::toVector3(mLightPos), mShadowViewDistance);
    if (const auto update = shadowKindHooks().updateCacheState)
        update(this);
}

// Current and remembered position go in together because isCacheCurrent compares them: shifting
// only one would look like a moving light and make the cache count as stale.
void uPointShadow::shiftOrigin(Vector3& offset, Vector3&) {
    shadowkind::shiftLightPositions(mLightPos, mLastLightPos, offset);
}

// Tests the full range sphere alone. The range box plays no part, so a limited shadow can still
// report touching something that lies outside its box.
bool uPointShadow::isAffecting(const f32 sphere[4]) {
    f32 own[4];
    getShadowSphere(own);
    return shadowkind::spheresTouch(own, sphere);
}

bool uPointShadow::getRangeOBB(f32* box) {
    return shadowkind::giveRangeBox(mLimitRangeEnable, mRangeOBB, box);
}

// Null keeps the stored box. Whether the box applies is a separate matter, held in
// mLimitRangeEnable.
void uPointShadow::setRangeOBB(const f32* box) {
    if (box != nullptr)
        shadowkind::boxFromFloats(box, mRangeOBB);
}

void uPointShadow::getShadowSphere(f32 sphere[4]) {
    shadowkind::putTriple(sphere, mLightPos);
    sphere[3] = mShadowViewDistance;
}

void uPointShadow::createMaps() {
    // Returning here leaves maps that are already held as they are; they are not released.
    if (!mInitialized || mStandBy || mManagedType == kNoOwnMaps)
        return;
    // The cache state is reset together with the maps because a new cache map holds no static
    // casters yet. If it still counted as valid, renderShadowMap would copy a texture that was
    // never drawn.
    releaseMaps();
    mCacheValid = false;
    mCacheCounter = 0;
    createPointMaps(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthStencil, false, mPlacement);
    bool complete = mpDepthMap != nullptr && mpTempMap != nullptr && mpDepthStencil != nullptr;
    // The cache has to survive between frames, so its depth is private instead of shared. It needs
    // no scratch target, since margins are filled and blurred in mpDepthMap after the cache has
    // been copied there.
    if (mShadowMapCacheEnable) {
        createPointMaps(mShadowMapType, mMapSize, &mpCacheMap, nullptr, &mpCacheDepthStencil, true, nullptr);
        complete = complete && mpCacheMap != nullptr && mpCacheDepthStencil != nullptr;
    }
    // A map without its other targets cannot be rendered: the unit holds none and stays inert.
    if (!complete)
        releaseMaps();
}

// Clears the pointers only; nothing is freed through them.
void uPointShadow::releaseExtraMaps() {
    for (void*& value : mPlacement)
        value = nullptr;
}

// At size 512, face 4 is in column 1, row 1 and gets (520, 520, 1016, 1016). The size has to be
// above 16, or the two margins leave no image between them.
void uPointShadow::faceViewport(u32 face, s32 out[4]) const {
    const s32 s = static_cast<s32>(mMapSize);
    const s32 column = static_cast<s32>(face % 3), row = static_cast<s32>(face / 3);
    out[0] = s * column + kMargin;
    out[1] = s * row + kMargin;
    out[2] = s * (column + 1) - kMargin;
    out[3] = s * (row + 1) - kMargin;
}

// Looks from the light to a point one unit along the face's axis. The modulo keeps the table index
// in range, so 7 gives face 1.
Matrix44 uPointShadow::faceViewMatrix(u32 face) const {
    const PointShadowFace& f = kPointShadowFaces[face % kFaces];
    return makeLookAtLH(shadowkind::toVector3(mLightPos),
                        shadowkind::sum(mLightPos, Vector4{f.direction.x, f.direction.y, f.direction.z}),
                        f.up);
}

// The light's range is the far plane. As with any perspective projection, the near distance has to
// stay above zero and differ from the far one.
Matrix44 uPointShadow::projectionMatrix() const {
    return makePerspectiveFovLH(mNearClipDistance, mShadowViewDistance, kPointShadowFieldOfView, 1.0f);
}

void uPointShadow::copyShadowMapCache(cDraw* ctx) {
    if (ctx->mpScene == nullptr)
        return;
    const s32 viewport[4] = {0, 0, static_cast<s32>(3 * mMapSize), static_cast<s32>(2 * mMapSize)};
    // The cache copy, the margin fill and the blur set priorities 1, 2 and 3 before their tags,
    // matching the order in which each depends on the last.
    ctx->setPass(0, false);
    ctx->setSortPriority(1);
    ctx->pushTag(1, "CopyShadowMapCache");
    ctx->setPass(21, false);
    ctx->setFilterState();
    ctx->setRenderTarget(firstView(mpDepthMap), pointShadowDepthView(mpDepthStencil), 0);
    ctx->setViewport(viewport);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ctx->clear(kPointShadowClearAll, white, 1.0f, 0);
    // The copies below read from the bound targets, so the cache is bound here as a source and not
    // to be drawn into. The map was bound before it only to be cleared.
    ctx->setRenderTarget(firstView(mpCacheMap), pointShadowDepthView(mpCacheDepthStencil), 0);
    ctx->setViewport(viewport);
    // Colour alone would not do: the dynamic casters drawn next are tested against the depth of
    // the static ones, so that has to be carried over as well.
    ctx->copyToTextureFull(mpDepthMap, 0, 0);
    ctx->copyToTextureFull(mpDepthStencil, kPointShadowDepthSource, 0);
    ctx->popTag();
}

// Targets, projection, clear flag and caster mode are set once for all six faces; only the camera
// and the viewport change inside the loop. Without a renderView hook no casters are drawn.
void uPointShadow::renderFaces(cDraw* ctx, nDraw::Texture* colour, nDraw::Texture* depth, bool clear,
                               s32 mode) {
    // Has to come before the faces, as the dynamic casters go on top of the copied static ones.
    // renderShadowMap passes clear as false with this mode because a clear would wipe the copy.
    if (mode == ShadowRenderView::kDynamicCasters)
        copyShadowMapCache(ctx);
    ShadowRenderView view;
    view.mpColorTarget = colour;
    view.mpDepthTarget = depth;
    view.mProjection = projectionMatrix();
    view.mClear = clear;
    view.mCasterMode = mode;
    const auto render = shadowKindHooks().renderView;
    for (u32 face = 0; face < kFaces; ++face) {
        // Every face gets the whole block: the casters of each face shade by the light's position and
        // range, not by the package's defaults.
        if (f32* block =
                shadowkind::openBlock(ctx, PointShadowParam::kFaceBlock, PointShadowParam::kFaceBlockWords)) {
            shadowkind::putTriple(block, mLightPos);
            block[3] = mShadowViewDistance;
            // Words 4 and 5 are integers inside a float block, so the bits of 1 are copied.
            // Assigning 1.0f would store 0x3F800000 instead.
            const s32 one = 1;
            std::memcpy(&block[4], &one, sizeof(one));
            std::memcpy(&block[5], &one, sizeof(one));
        }
        view.mView = faceViewMatrix(face);
        faceViewport(face, view.mViewport);
        if (render != nullptr)
            render(this, ctx, view);
    }
    // Ends the use of the block once the faces are done, so this light's values do not carry over
    // into later draws.
    resetParameter(ctx, PointShadowParam::kFaceBlock);
}

void uPointShadow::renderShadowMap(cDraw* ctx) {
    if (mpDepthMap == nullptr || !isMapDrawEnabled() || ctx == nullptr)
        return;
    // A managed shadow has a cache map only while the shadow system lends it one.
    if (mShadowMapCacheEnable && mpCacheMap != nullptr) {
        // mCacheValid is only read here. While it is true the static casters are not drawn again,
        // and the map costs one copy plus the dynamic casters.
        if (!mCacheValid)
            renderFaces(ctx, mpCacheMap, mpCacheDepthStencil, true, ShadowRenderView::kStaticCasters);
        renderFaces(ctx, mpDepthMap, mpDepthStencil, false, ShadowRenderView::kDynamicCasters);
    } else {
        renderFaces(ctx, mpDepthMap, mpDepthStencil, true, ShadowRenderView::kAllCasters);
    }
    // The ring can be filled only when all six faces are complete, and the blur needs it filled
    // because taps near an image border read into it. Receivers come last, when the map is
    // finished.
    fillCubeMargins(ctx);
    if (mShadowMapType == kVarianceMap)
        blurCubeAtlas(ctx);
    if (const auto receivers = shadowKindHooks().drawReceivers)
        receivers(this, ctx);
}

void uPointShadow::fillCubeMargins(cDraw* ctx) {
    const s32 s = static_cast<s32>(mMapSize);
    const s32 whole[4] = {0, 0, 3 * s, 2 * s};
    const s32 size[2] = {3 * s, 2 * s};
    ctx->setPass(0, false);
    ctx->setSortPriority(2);
    ctx->pushTag(static_cast<u16>(mShadowGroup != 0 ? 512 : 8), "ShadowFillMargin");
    ctx->setPass(21, false);
    ctx->setSortPriority(1);
    ctx->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(ctx, FilterParam::FilterSamplerState);
    // The atlas as it is, so that the bands read finished face images while the ring is written.
    bindFilterTarget(ctx, mpTempMap);
    ctx->setTexture(FilterParam::FilterTexture0, mpDepthMap);
    // Copies the atlas one to one. Source and target then change places, so no draw samples the
    // texture it writes, and the face images in mpDepthMap stay untouched while the ring around
    // them is drawn.
    drawFilterRect(ctx, whole, whole, size);
    bindFilterTarget(ctx, mpDepthMap);
    ctx->setTexture(FilterParam::FilterTexture0, mpTempMap);
    ctx->setViewport(whole);
    ctx->setLayout(0, FilterParam::kQuadLayout);
    ctx->setTopology(DrawTopology::TriangleList);
    ctx->beginPrimitive();
    // If no vertex memory is given, the ring stays as it was, but the primitive and the tag are
    // still closed so that begin and end calls remain paired.
    if (auto* out =
            static_cast<CubeMarginVertex*>(ctx->allocVertices(kCubeMarginVertices, sizeof(CubeMarginVertex))))
        buildCubeMarginVertices(mMapSize, out);
    ctx->endPrimitive();
    ctx->popTag();
}

void uPointShadow::blurCubeAtlas(cDraw* ctx) {
    // Checked before any context state is changed. Without the hook a variance map keeps its
    // filled margins but is not blurred.
    const auto setup = shadowKindHooks().setupBlurFilter;
    if (setup == nullptr)
        return;
    const s32 s = static_cast<s32>(mMapSize);
    const s32 size[2] = {3 * s, 2 * s};
    ctx->setPass(0, false);
    ctx->setSortPriority(3);
    ctx->pushTag(static_cast<u16>(mShadowGroup != 0 ? 512 : 8), "ShadowCubeBlur");
    ctx->setPass(21, false);
    ctx->setSortPriority(1);
    // The tag gives back the caller's technique: the blur names its own.
    ctx->setTechnique(ShadowRenderParam::kBlurTechnique, 0);
    // Across into the scratch target, then down back into the map; the taps never leave a tile.
    for (const bool vertical : {false, true}) {
        // Two passes bring the result back into mpDepthMap, where the receivers expect it. All six
        // tiles are blurred across before the first is blurred down, since the second pass reads
        // what the first one wrote.
        bindFilterTarget(ctx, vertical ? mpDepthMap : mpTempMap);
        ctx->setTexture(FilterParam::FilterTexture0, vertical ? mpTempMap : mpDepthMap);
        for (u32 face = 0; face < kFaces; ++face) {
            const s32 column = static_cast<s32>(face % 3), row = static_cast<s32>(face / 3);
            const s32 tile[4] = {s * column, s * row, s * column + s, s * row + s};
            // The limits are those of the whole tile, margin included: face 4 gets (1/3, 1/2) to
            // (2/3, 1). Taps at an image border therefore pick up the neighbour's texels from the
            // ring, not those of whichever tile happens to lie beside it in the atlas.
            const f32 minimum[2] = {static_cast<f32>(column) / 3.0f, static_cast<f32>(row) / 2.0f};
            const f32 maximum[2] = {static_cast<f32>(column + 1) / 3.0f, static_cast<f32>(row + 1) / 2.0f};
            // Passes the atlas extent along the blur direction, 1536 across and 1024 down at size
            // 512, because one texel is a different fraction of each.
            setup(this, ctx, static_cast<u32>(vertical ? size[1] : size[0]), minimum, maximum, vertical);
            drawFilterRect(ctx, tile, tile, size);
        }
    }
    ctx->popTag();
}

void uPointShadow::setCasterParameters(cDraw* ctx) {
    if (ctx == nullptr)
        return;
    if (f32* block =
            shadowkind::openBlock(ctx, ShadowParam::kCasterLightBlock, kPointShadowCasterLightWords)) {
        shadowkind::putTriple(block, mLightPos);
        // The reciprocal of the range goes here, while word 3 of the point-face block holds the
        // range itself; the two blocks are not interchangeable.
        block[3] = shadowkind::reciprocal(mShadowViewDistance);
        block[5] = block[6] = block[7] = 0.0f;
    }
    ctx->setParameterEntry(ShadowParam::CasterLightOption, ShadowParam::CasterOutputB);
}

// When it returns false, out is left unwritten. The pointer leads to a member, so it lasts only as
// long as this shadow, and what it points to changes with lateMove.
bool uPointShadow::getManagedProjection(const void** out) {
    if (mManagedType == kOwnMaps || out == nullptr)
        return false;
    *out = &mProjection;
    return true;
}

void uPointShadow::beginCasterTag(cDraw* ctx, void* record) {
    // The record is the caster view the common map rendering passes.
    beginFilteredCasterTag(ctx, record);
}

// Compares and remembers in one step, so a second call with nothing changed returns true and the
// caller must act on the first false. Neither test returns early: if it did, a box and a light
// that changed together would count as stale on two calls instead of one.
bool uPointShadow::isCacheCurrent() {
    bool current = true;
    if (!shadowkind::sameBox(mRangeOBB, mLastRangeOBB)) {
        mLastRangeOBB = mRangeOBB;
        current = false;
    }
    // The remembered position is replaced only once the tolerance is exceeded, so small movements
    // add up against it until they count. Replacing it on each call would let a slowly creeping
    // light go unnoticed.
    if (shadowkind::movedBeyondTolerance(mLightPos, mLastLightPos)) {
        mLastLightPos = mLightPos;
        current = false;
    }
    return current;
}

void uPointShadow::getReceiverShaderKey(void* out) {
    namespace P = ShadowParam;
    auto* key = static_cast<u32*>(out);
    key[0] = key[1] = P::PointSample;
    key[2] = P::PointCascade;
    if (mShadowMapType == kVarianceMap) {
        key[4] = P::PointVarianceFilter;
    } else {
        // Types 0, 1 and 2 index this table; a type of 5, for example, falls through to the
        // default without reading past its end.
        const u32 filters[3] = {P::PointPCF0, P::PointPCF1, P::PointPCF2};
        // Any other filter type selects the filter option's own default: the word goes to
        // ReceiverOption4, so option 3's default would hand that option a preset not its own.
        key[4] = mPCFType < 3 ? filters[mPCFType] : P::ReceiverOption4;
    }
    key[5] = P::ReceiverCommon;
    // Word 6 depends on two independent conditions, mapped to the light or not and managed or not,
    // which gives four presets.
    if (mMappedToLight)
        key[6] = mManagedType != kOwnMaps ? P::MappedManaged : P::ReceiverOption6;
    else
        key[6] = mManagedType != kOwnMaps ? P::PointUnmappedManaged : P::PointUnmappedUnmanaged;
    key[7] = P::StandardSampler;
}

void uPointShadow::rangeCubePlanes(f32 planes[24]) const {
    const f32 range = mShadowViewDistance;
    const f32 centre[3] = {mLightPos.x, mLightPos.y, mLightPos.z};
    for (u32 axis = 0; axis < 3; ++axis) {
        f32* lower = planes + axis * 8;
        f32* upper = lower + 4;
        for (u32 k = 0; k < 3; ++k)
            lower[k] = upper[k] = 0.0f;
        // Normal +axis through the lower face, -axis through the upper: inside is positive.
        lower[axis] = 1.0f;
        // The offsets make each plane give the distance to the inside. With the light at x = 10
        // and range 5 they are x - 5 and 15 - x: a point at 7 gives 2 and 8, while one at 20 gives
        // -5 for the upper plane and is outside.
        lower[3] = -(centre[axis] - range);
        upper[axis] = -1.0f;
        upper[3] = centre[axis] + range;
    }
}

void uPointShadow::setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) {
    const f32 range = mShadowViewDistance;
    // The frustum block and the constants are independent of each other: with null constants the
    // planes are still written, and with a null context the constants are still filled.
    if (replaceFrustum && ctx != nullptr)
        if (f32* planes = shadowkind::openBlock(ctx, DrawParam::kFrustumBlock, 24))
            rangeCubePlanes(planes);
    if (constants == nullptr)
        return;
    f32* w = static_cast<f32*>(constants);
    shadowkind::putTriple(w, mLightPos);
    w[3] = shadowkind::reciprocal(range);
    w[4] = mShadowDistanceBias;
    w[8] = w[9] = w[10] = range;
    w[11] = shadowkind::reciprocal(range);
    // For a range of 100 these two words are 80 and 100.
    w[60] = 0.8f * range;
    w[61] = range;
    // Words 64 to 67 give margin and face image as fractions of the atlas, at size 512 8/1536,
    // 8/1024, 496/1536 and 496/1024. A face coordinate from 0 to 1, scaled by the last two and
    // offset by the first two, lands in the region faceViewport gives for face 0, so both have to
    // change together.
    const f32 width = static_cast<f32>(3 * mMapSize), height = static_cast<f32>(2 * mMapSize);
    const f32 face = static_cast<f32>(mMapSize) - 2.0f * kMargin;
    w[64] = kMargin / width;
    w[65] = kMargin / height;
    w[66] = face / width;
    w[67] = face / height;
    w[90] = mShadowAttn;
}
