// The scene system's wind selection: the directional winds and the local (point and line) winds
// that reach a box, in one fixed order, handed to the caller or written as the wind block and its
// switches into a draw context. Reads the buckets that sScene::move built; writes only into the
// caller's array or context.
//
// Local winds come from culling tree 1 when mUseBVH is set, the tree exists and a box is given,
// otherwise from the bucket scan; both pick the same winds.

#include "engine/core/containers/ranked_insert.h"
#include "engine/model/grass_wind.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>

namespace {

namespace Param {
constexpr u32 kWindBlock = 503;
constexpr u32 kDirectionalSwitch = 1141;
constexpr u32 kPointSwitch = 1142;
constexpr u32 kLineSwitch = 1143;
constexpr u32 kDirectionalOn = 1138;
constexpr u32 kPointOn = 1139;
constexpr u32 kLineOn = 1140;
constexpr u32 kWindsSwitch = 1145;
constexpr u32 kWindsOff = 1146;
} // namespace Param

constexpr u32 kMaxWinds = 8;

// How the two operations tell the kinds apart: collectWinds by class, the shader path by kind word.
enum class KindTest { ByClass, ByKindWord };

bool boxesOverlap(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x <= b.second.x && b.first.x <= a.second.x && a.first.y <= b.second.y &&
           b.first.y <= a.second.y && a.first.z <= b.second.z && b.first.z <= a.second.z;
}

bool masksMatch(const uGrassWind* wind, u32 kindMask, u32 groupMask) {
    return (wind->mEffectType & kindMask) != 0 && (wind->mWindGroup & groupMask) != 0;
}

bool isDirectional(const uGrassWind* wind, KindTest test) {
    return test == KindTest::ByClass ? wind->isKindOf(&uGrassWindDirection::sDTI)
                                     : wind->mEffectType == uGrassWind::kDirectional;
}

bool isPoint(const uGrassWind* wind, KindTest test) {
    return test == KindTest::ByClass ? wind->isKindOf(&uGrassWindPoint::sDTI)
                                     : wind->mEffectType == uGrassWind::kPoint;
}

void writeRow(f32* to, const Vector4& row) {
    to[0] = row.x;
    to[1] = row.y;
    to[2] = row.z;
    to[3] = row.w;
}

// The selected winds in output order: directional, point, then the other local winds.
struct WindList {
    uGrassWind* winds[kMaxWinds] = {};
    u32 directional = 0; // D
    u32 points = 0;      // point winds after the directional ones
    u32 total = 0;       // T
};

// Puts a local wind among the entries after the directional ones, by priority descending; in
// bucket order an entry of equal priority stays ahead.
void insertLocal(uGrassWind** list, u32& n, u32 first, u32 maximum, uGrassWind* wind) {
    for (u32 i = first; i < n; ++i)
        if (list[i] == wind)
            return;
    insertRanked(
        list, n, maximum, wind, [](const uGrassWind* w) { return w->priorityByte(); }, first);
}

WindList collect(const sScene& scene, u32 maximum, const Vector3Pair* box, u32 kindMask, u32 groupMask,
                 KindTest test) {
    maximum = std::min(maximum, kMaxWinds);
    uGrassWind* list[kMaxWinds] = {};
    u32 n = 0;

    cUnit* const* directional = scene.getBucketObjects(kSceneDirectionalWind);
    const u32 directionalCount = scene.getBucket(kSceneDirectionalWind).mCount;
    for (u32 i = 0; i < directionalCount && n < maximum; ++i) {
        auto* wind = static_cast<uGrassWind*>(directional[i]);
        if (wind != nullptr && sScene::isDrawable(wind) && masksMatch(wind, kindMask, groupMask) &&
            isDirectional(wind, test))
            list[n++] = wind;
    }
    const u32 d = n;

    // The tree's candidates come in bucket order, as the scan's do. Without a box every local wind
    // reaches the caller.
    cUnit* candidates[sScene::kCullCandidateCapacity];
    u32 candidateCount = 0;
    const bool culled = scene.collectCullCandidates(1, nullptr, box, candidates,
                                                    sScene::kCullCandidateCapacity, &candidateCount);
    cUnit* const* local = culled ? candidates : scene.getBucketObjects(kSceneWind);
    const u32 localCount = culled ? candidateCount : scene.getBucket(kSceneWind).mCount;
    for (u32 i = 0; i < localCount; ++i) {
        auto* wind = static_cast<uGrassWind*>(local[i]);
        if (wind == nullptr)
            continue;
        Vector3Pair bounds{};
        wind->getBounds(&bounds);
        if (sScene::isDrawable(wind) && (box == nullptr || boxesOverlap(*box, bounds)) &&
            masksMatch(wind, kindMask, groupMask))
            insertLocal(list, n, d, maximum, wind);
    }

    // Point winds follow the directional ones in list order; the others fill from the end.
    WindList out;
    out.directional = d;
    out.total = n;
    std::copy(list, list + d, out.winds);
    u32 front = d;
    u32 back = n;
    for (u32 i = d; i < n; ++i) {
        if (isPoint(list[i], test))
            out.winds[front++] = list[i];
        else
            out.winds[--back] = list[i];
    }
    out.points = front - d;
    return out;
}

} // namespace

u32 sScene::collectWinds(u32 maximum, const Vector3Pair* box, uGrassWind** winds, u32 kindMask,
                         u32 groupMask) {
    const WindList list = collect(*this, maximum, box, kindMask, groupMask, KindTest::ByClass);
    std::copy(list.winds, list.winds + list.total, winds);
    return list.total;
}

void sScene::setupWindParameters(cDraw* ctx, u32 maximum, const Vector3Pair* box, u32 kindMask, u32 groupMask,
                                 f32 frequencyScale, f32 directionalAmplitudeScale, f32 localAmplitudeScale) {
    if (maximum == 0 || kindMask == 0 || groupMask == 0) {
        ctx->setParameterEntry(Param::kWindsSwitch, Param::kWindsOff);
        return;
    }
    const WindList list = collect(*this, maximum, box, kindMask, groupMask, KindTest::ByKindWord);
    const u32 d = list.directional;
    const u32 p = d + list.points;
    const u32 t = list.total;

    if (f32* block = ctx->allocConstants(Param::kWindBlock)) {
        block[0] = static_cast<f32>(d);
        block[1] = static_cast<f32>(p);
        block[2] = static_cast<f32>(t);
        for (u32 j = 0; j < t; ++j) {
            uGrassWind* wind = list.winds[j];
            f32* wave = block + 4 + 4 * j;
            wave[0] = wind->mAmplification * (j < d ? directionalAmplitudeScale : localAmplitudeScale);
            wave[1] = wind->mFrequency * frequencyScale;
            wave[2] = wind->mElapsedPhase;
            wave[3] = 0.0f;
            Vector4 row;
            writeRow(block + 36 + 4 * j, *wind->getCenter(&row));
            writeRow(block + 68 + 4 * j, *wind->getAxis(&row));
        }
    }

    if (mUberWindThreshold < static_cast<s32>(t)) {
        ctx->setParameterEntry(Param::kDirectionalSwitch, Param::kDirectionalOn);
        ctx->setParameterEntry(Param::kPointSwitch, Param::kPointOn);
        ctx->setParameterEntry(Param::kLineSwitch, Param::kLineOn);
    } else {
        ctx->setParameterEntry(Param::kDirectionalSwitch,
                               d > 0 ? Param::kDirectionalOn : Param::kDirectionalSwitch);
        ctx->setParameterEntry(Param::kPointSwitch, p > d ? Param::kPointOn : Param::kPointSwitch);
        ctx->setParameterEntry(Param::kLineSwitch, t > p ? Param::kLineOn : Param::kLineSwitch);
    }
    ctx->setParameterEntry(Param::kWindsSwitch, Param::kWindsSwitch);
}
