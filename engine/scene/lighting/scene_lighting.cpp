// The scene system's lighting selections: fog, shadows, approximate (harmonic) lighting with the
// ambient light and the shadow regions, and the eight light slots. They read the category buckets
// that sScene::move built and write only into the given context, so recording threads may call them
// at once for their own contexts.
//
// Local lights come from culling tree 0 when mUseBVH is set and the tree exists, otherwise from the
// bucket scan; both pick the same lights in the same order.

#include "engine/core/containers/ranked_insert.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/fog.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/scene_selections.h"
#include "engine/scene/lighting/shadow.h"

#include <algorithm>
#include <cmath>

namespace {

// Shader parameters the selections write.
namespace Param {
constexpr u32 kFogDistanceOption = 1221;
constexpr u32 kFogDistanceOptionB = 1228;
constexpr u32 kFogHeightOption = 1201;
constexpr u32 kSceneLightBlock = 516;
constexpr u32 kLightGroupBlock = LightVolumeParam::kLightGroupBlock;
constexpr u32 kLightClassRanges = 696;
constexpr u32 kAmbientCube = 861;
constexpr u32 kHarmonicSwitch = 1261;
constexpr u32 kHarmonicOff = 1262;
// Per slot: parameter + slot.
constexpr u32 kSlotFunction = LightParam::kLightFunction;
constexpr u32 kSlotHybridFunction = LightParam::kHybridFunction;
constexpr u32 kSlotTexture = LightParam::kProjectionTexture;
constexpr u32 kSlotCube = LightParam::kProjectionCube;
} // namespace Param

constexpr u32 kLightSlots = 8;
constexpr u32 kShadowSlots = 4;

// The selector index ranges of the three light classes that the ranges block counts.
struct LightClass {
    u32 first;
    u32 last;
    u32 firstB; // a second range, or 0
    u32 lastB;
};
constexpr LightClass kDirectionalClass{1300, 1303, 0, 0};
constexpr LightClass kPointClass{1304, 1311, 0, 0};
constexpr LightClass kSpotClass{1312, 1319, 1321, 1324};

bool inClass(const LightClass& c, u32 index) {
    return (index >= c.first && index <= c.last) || (c.firstB != 0 && index >= c.firstB && index <= c.lastB);
}

// The context's view number names a bit of the object's view mask.
bool passesViewTest(const cUnit* object, u32 view) {
    return view < 10 && ((object->getDrawView() >> view) & 1u) != 0;
}
bool passesViewTest(const cUnit* object, const cDraw* ctx) {
    return passesViewTest(object, ctx->mDrawMode);
}
bool passesModeTest(const cUnit* object, const cDraw* ctx) {
    return (object->getDrawMode() & ctx->mViewMask) != 0;
}
bool passesGroupTest(const uLight* light, u32 lightGroup) {
    return (light->mGroup & lightGroup) != 0;
}

// Touching spheres overlap.
bool spheresOverlap(const Vector4& a, const f32 b[4]) {
    const f32 dx = a.x - b[0];
    const f32 dy = a.y - b[1];
    const f32 dz = a.z - b[2];
    const f32 r = a.w + b[3];
    return dx * dx + dy * dy + dz * dz <= r * r;
}

// Calls `visit` for each object of a category's bucket, in bucket order.
template <class Object, class Visit> void forEachInBucket(const sScene& scene, u32 category, Visit&& visit) {
    cUnit* const* objects = scene.getBucketObjects(category);
    const u32 count = scene.getBucket(category).mCount;
    for (u32 i = 0; i < count; ++i)
        if (objects[i] != nullptr && !visit(static_cast<Object*>(objects[i])))
            return;
}

// The local lights whose bounding sphere overlaps `sphere`, in bucket order: the candidates of tree
// 0, or the whole bucket when there are none to be had.
template <class Visit> void forEachLocalLight(const sScene& scene, const f32 sphere[4], Visit&& visit) {
    cUnit* candidates[sScene::kCullCandidateCapacity];
    u32 count = 0;
    if (scene.collectCullCandidates(0, sphere, nullptr, candidates, sScene::kCullCandidateCapacity, &count)) {
        for (u32 i = 0; i < count; ++i) {
            auto* light = static_cast<uLight*>(candidates[i]);
            if (spheresOverlap(light->mBoundingSphere, sphere))
                visit(light);
        }
        return;
    }
    forEachInBucket<uLight>(scene, kSceneLocalLight, [&](uLight* light) {
        if (spheresOverlap(light->mBoundingSphere, sphere))
            visit(light);
        return true;
    });
}

void addLighting(ShLighting& sum, const ShLighting& add) {
    for (u32 c = 0; c < 3; ++c)
        for (u32 k = 0; k < 12; ++k)
            sum.mChannels[c][k] += add.mChannels[c][k];
}

// The seven-register form of nine-coefficient RGB harmonics with the cosine lobe folded in.
void packHarmonics(const ShLighting& sh, f32 out[28]) {
    constexpr f32 C0 = 0.28209478f;
    constexpr f32 C1 = 0.32573497f;
    constexpr f32 C2 = 0.2731371f;
    constexpr f32 C3 = 0.07884789f;
    constexpr f32 C4 = 0.13656855f;
    for (u32 c = 0; c < 3; ++c) {
        const f32* k = sh.mChannels[c];
        f32* a = out + 4 * c;
        a[0] = -C1 * k[3];
        a[1] = -C1 * k[1];
        a[2] = C1 * k[2];
        a[3] = C0 * k[0] - C3 * k[6];
        f32* b = out + 12 + 4 * c;
        b[0] = C2 * k[4];
        b[1] = -C2 * k[5];
        b[2] = 3.0f * C3 * k[6];
        b[3] = -C2 * k[7];
    }
    out[24] = C4 * sh.mChannels[0][8];
    out[25] = C4 * sh.mChannels[1][8];
    out[26] = C4 * sh.mChannels[2][8];
    out[27] = 1.0f;
}

// The selector a chosen light binds with. A light without an approximate selector is lit through
// its exact one, so that is the one its slot is sorted and counted by.
ShaderParamHandle selectorOf(const uLight* light, bool approximate) {
    return approximate && (light->mFlags & uLight::kApproximateDisable) == 0 && light->mApproxFunctionKey != 0
               ? light->mApproxFunctionKey
               : light->mFunctionKey;
}

} // namespace

namespace scene_selection {
void applyFog(sScene& scene, cDraw* ctx, u32 fogMask);
bool applyShadow(sScene& scene, cDraw* ctx, s32 shadowGroup);
void bindShadowCascades(sScene& scene, cDraw* ctx, u32 groupMask, u32 countGroup0, u32 countGroup1,
                        cUnit* receiver);
void clearShadowCascades(sScene& scene, cDraw* ctx);
bool hasMultipleShadows(sScene& scene);
void setupGlobalLights(sScene& scene, cDraw* ctx, u32 lightGroup, u32 flags, const f32 sphere[4]);
void setupLocalLights(sScene& scene, cDraw* ctx, u32 lightGroup, u32 maximumLights, const f32 sphere[4]);
} // namespace scene_selection

const SceneSelectionHooks kSceneSelectionHooks{
    [](sScene* scene, cDraw* ctx, u32 fogMask) { scene_selection::applyFog(*scene, ctx, fogMask); },
    [](sScene* scene, cDraw* ctx, s32 group) { return scene_selection::applyShadow(*scene, ctx, group); },
    [](sScene* scene, cDraw* ctx, u32 groupMask, u32 count0, u32 count1, cUnit* receiver) {
        scene_selection::bindShadowCascades(*scene, ctx, groupMask, count0, count1, receiver);
    },
    [](sScene* scene, cDraw* ctx) { scene_selection::clearShadowCascades(*scene, ctx); },
    [](sScene* scene) { return scene_selection::hasMultipleShadows(*scene); },
    [](sScene* scene, cDraw* ctx, u32 group, u32 flags, const f32 sphere[4]) {
        scene_selection::setupGlobalLights(*scene, ctx, group, flags, sphere);
    },
    [](sScene* scene, cDraw* ctx, u32 group, u32 maximum, const f32 sphere[4]) {
        scene_selection::setupLocalLights(*scene, ctx, group, maximum, sphere);
    },
};

void scene_selection::applyFog(sScene& scene, cDraw* ctx, u32 fogMask) {
    uFog* chosen = nullptr;
    forEachInBucket<uFog>(scene, kSceneFog, [&](uFog* fog) {
        if ((fog->FogMask & fogMask) != 0 && sScene::isDrawable(fog) && passesModeTest(fog, ctx) &&
            passesViewTest(fog, ctx))
            chosen = fog;
        return true;
    });
    if (chosen != nullptr) {
        chosen->applyFog(ctx);
        return;
    }
    ctx->setParameterEntry(Param::kFogDistanceOption, Param::kFogDistanceOption);
    ctx->setParameterEntry(Param::kFogDistanceOptionB, Param::kFogDistanceOptionB);
    ctx->setParameterEntry(Param::kFogHeightOption, Param::kFogHeightOption);
}

bool scene_selection::applyShadow(sScene& scene, cDraw* ctx, s32 shadowGroup) {
    uShadow* chosen = nullptr;
    forEachInBucket<uShadow>(scene, kSceneShadow, [&](uShadow* shadow) {
        if (sScene::isDrawable(shadow) && passesViewTest(shadow, ctx) && !shadow->mMappedToLight &&
            shadow->mShadowGroup == shadowGroup) {
            chosen = shadow;
            return false;
        }
        return true;
    });
    if (chosen == nullptr)
        return false;
    chosen->applyShadow(ctx, true, true);
    return true;
}

void scene_selection::bindShadowCascades(sScene& scene, cDraw* ctx, u32 groupMask, u32 countGroup0,
                                         u32 countGroup1, cUnit* receiver) {
    // Per group, up to two shadows ordered by kind code (equal codes in bucket order).
    uShadow* lists[2][2] = {};
    u32 sizes[2] = {0, 0};
    const u32 capacities[2] = {std::min(countGroup0, 2u), std::min(countGroup1, 2u)};
    forEachInBucket<uShadow>(scene, kSceneShadow, [&](uShadow* shadow) {
        const s32 g = shadow->mShadowGroup;
        if (g < 0 || g > 1 || ((groupMask >> g) & 1u) == 0 || !sScene::isDrawable(shadow) ||
            !passesViewTest(shadow, ctx) || shadow->mMappedToLight || !shadow->affectsReceiver(receiver))
            return true;
        uShadow** list = lists[g];
        u32& size = sizes[g];
        const u32 capacity = capacities[g];
        u32 at = 0;
        while (at < size && list[at]->mShadowKind <= shadow->mShadowKind)
            ++at;
        if (at >= capacity)
            return true;
        const u32 last = size < capacity ? size : capacity - 1; // a full list drops its last entry
        for (u32 i = last; i > at; --i)
            list[i] = list[i - 1];
        list[at] = shadow;
        if (size < capacity)
            ++size;
        return true;
    });
    for (u32 slot = 0; slot < kShadowSlots; ++slot) {
        const u32 g = slot / 2;
        const u32 position = slot % 2;
        if (position < sizes[g])
            lists[g][position]->bindCascade(ctx, slot);
        else
            clearCascadeParameters(ctx, slot);
    }
}

void scene_selection::clearShadowCascades(sScene&, cDraw* ctx) {
    for (u32 slot = 0; slot < kShadowSlots; ++slot)
        clearCascadeParameters(ctx, slot);
}

uShadow* sScene::findShadowForLight(uLight* light) {
    if (light == nullptr)
        return nullptr;
    uShadow* found = nullptr;
    forEachInBucket<uShadow>(*this, kSceneShadow, [&](uShadow* shadow) {
        if (isDrawable(shadow) && shadow->mMappedToLight && shadow->mpTargetLight == light) {
            found = shadow;
            return false;
        }
        return true;
    });
    return found;
}

bool scene_selection::hasMultipleShadows(sScene& scene) {
    u32 counts[2] = {0, 0};
    forEachInBucket<uShadow>(scene, kSceneShadow, [&](uShadow* shadow) {
        if ((shadow->mShadowGroup == 0 || shadow->mShadowGroup == 1) && sScene::isDrawable(shadow) &&
            !shadow->mMappedToLight)
            ++counts[shadow->mShadowGroup];
        return true;
    });
    return counts[0] < counts[1] ? counts[1] > 1 : counts[0] > 1;
}

void scene_selection::setupGlobalLights(sScene& scene, cDraw* ctx, u32 lightGroup, u32 flags,
                                        const f32 sphere[4]) {
    // Shadow regions: the strongest cover of group 0 and of the other groups.
    f32 regionA = 0.0f;
    f32 regionB = 0.0f;
    if ((flags & 2u) != 0) {
        forEachInBucket<uShadowRegion>(scene, kSceneShadowRegion, [&](uShadowRegion* region) {
            if (!passesViewTest(region, ctx) || !sScene::isDrawable(region) ||
                !spheresOverlap(region->mBoundingSphere, sphere))
                return true;
            const f32 f = region->getIntensity(sphere);
            f32& maximum = region->mShadowGroup == 0 ? regionA : regionB;
            if (f > maximum) // an equal value, or one that is not a number, keeps the maximum
                maximum = f;
            return true;
        });
    }

    // Harmonics of every light that reaches the sphere.
    ShLighting sum;
    bool found = false;
    if ((flags & 1u) != 0) {
        auto accumulate = [&](uLight* light) {
            if (!passesGroupTest(light, lightGroup) || !passesViewTest(light, ctx) ||
                !sScene::isDrawable(light) || (light->mFlags & uLight::kShOnly) == 0)
                return;
            ShLighting contribution;
            if (!light->projectToSH(ctx, sphere, &contribution))
                return;
            if (found) {
                addLighting(sum, contribution);
            } else {
                sum = contribution;
                found = true;
            }
        };
        forEachInBucket<uLight>(scene, kSceneGlobalLight, [&](uLight* light) {
            accumulate(light);
            return true;
        });
        forEachLocalLight(scene, sphere, accumulate);
    }
    ctx->setParameterEntry(Param::kHarmonicSwitch, found ? Param::kHarmonicSwitch : Param::kHarmonicOff);

    // The ambient light of the group.
    Vector4 ambient{0.0f, 0.0f, 0.0f, 0.0f};
    f32 lightMapAtten = 1.0f;
    f32 envMapAtten = 1.0f;
    nDraw::Texture* cube = nullptr;
    forEachInBucket<uLight>(scene, kSceneAmbientLight, [&](uLight* light) {
        if (!passesGroupTest(light, lightGroup) || !passesViewTest(light, ctx) || !sScene::isDrawable(light))
            return true;
        // Only ambient lights report category 3.
        const auto* ambientLight = static_cast<const uAmbientLight*>(light);
        ambient = ambientLight->mColor;
        lightMapAtten = ambientLight->mLightMapAtten;
        envMapAtten = ambientLight->mEnvMapAtten;
        if (ambientLight->mpEnvCubeTexture != nullptr)
            cube = ambientLight->mpEnvCubeTexture->getTexture();
        return false;
    });
    if ((flags & 4u) != 0)
        ctx->setTexture(Param::kAmbientCube,
                        cube != nullptr ? cube : scene.getSystemTexture(sScene::kTextureDefaultCube));
    else if (ctx->param(Param::kAmbientCube).value != 0)
        ctx->setParameter(Param::kAmbientCube, 0, 0);

    f32* block = ctx->allocConstants(Param::kSceneLightBlock);
    if (block == nullptr)
        return;
    block[0] = ambient.x;
    block[1] = ambient.y;
    block[2] = ambient.z;
    block[3] = lightMapAtten;
    block[4] = envMapAtten;
    block[5] = regionA;
    block[6] = regionB;
    block[7] = sRender::spInstance != nullptr
                   ? sRender::spInstance->mDeferredLightingDiffuseLuminanceThreshold
                   : 0.0f;
    if (!found) {
        // Without a light the ambient colour is the constant term.
        sum = ShLighting{};
        sum.mChannels[0][0] = ambient.x;
        sum.mChannels[1][0] = ambient.y;
        sum.mChannels[2][0] = ambient.z;
    }
    packHarmonics(sum, block + 8);
}

u32 sScene::collectLights(uLight** lights, u8 view, u32 lightGroup, u32 maximum, const f32 sphere[4]) {
    auto eligible = [&](const uLight* light) {
        return passesGroupTest(light, lightGroup) && passesViewTest(light, view) && isDrawable(light) &&
               light->mFunctionKey != 0;
    };
    u32 n = 0;
    forEachInBucket<uLight>(*this, kSceneGlobalLight, [&](uLight* light) {
        if (n >= maximum)
            return false;
        if (eligible(light))
            lights[n++] = light;
        return true;
    });
    // Local lights go in by priority among all entries; in bucket order an entry of equal
    // priority stays ahead, so ties keep globals first and then address order.
    forEachLocalLight(*this, sphere, [&](uLight* light) {
        if (!eligible(light))
            return;
        insertRanked(lights, n, maximum, light, [](const uLight* l) { return l->priority(); });
    });
    return n;
}

void scene_selection::setupLocalLights(sScene& scene, cDraw* ctx, u32 lightGroup, u32 maximumLights,
                                       const f32 sphere[4]) {
    // There are eight light slots: a larger maximum would write past them.
    const u32 maximum = std::min(maximumLights, kLightSlots);
    uLight* lights[kLightSlots + 1] = {};
    const u32 n = scene.collectLights(lights, ctx->mDrawMode, lightGroup, maximum, sphere);

    // Slots in ascending selector index.
    const bool approximate = scene.mUseApproximateLighting;
    ShaderParamHandle selectors[kLightSlots + 1] = {};
    for (u32 i = 0; i < n; ++i)
        selectors[i] = selectorOf(lights[i], approximate);
    for (u32 i = 0; i < n; ++i) {
        u32 smallest = i;
        for (u32 j = i + 1; j < n; ++j)
            if ((selectors[j] & 0xFFFu) < (selectors[smallest] & 0xFFFu))
                smallest = j;
        std::swap(lights[i], lights[smallest]);
        std::swap(selectors[i], selectors[smallest]);
    }
    for (u32 i = 0; i < n; ++i)
        lights[i]->applyParameters(ctx, i, approximate);

    // The slot ranges of each class; a selector counts only when it is the package's current
    // handle of its index.
    f32 ranges[3][2] = {{8.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 0.0f}};
    const LightClass* classes[3] = {&kPointClass, &kDirectionalClass, &kSpotClass};
    for (u32 i = 0; i < n; ++i) {
        const u32 index = selectors[i] & 0xFFFu;
        if (ctx->handleOf(index) != selectors[i])
            continue;
        for (u32 c = 0; c < 3; ++c) {
            if (!inClass(*classes[c], index))
                continue;
            ranges[c][0] = std::min(ranges[c][0], static_cast<f32>(i));
            ranges[c][1] = static_cast<f32>(i);
        }
    }
    if (f32* block = ctx->allocConstants(Param::kLightClassRanges)) {
        for (u32 c = 0; c < 3; ++c) {
            block[2 * c] = ranges[c][0];
            block[2 * c + 1] = ranges[c][1];
        }
    }

    // An unused slot also takes the black light's block: a program that reads every slot's block
    // would otherwise light the draw again with the lights an earlier draw left there.
    alignas(16) static constexpr f32 kNoLight[LightParam::kConstantRegisters * 4] = {};
    for (u32 i = n; i < kLightSlots; ++i) {
        ctx->setParameterEntry(Param::kSlotFunction + i, Param::kSlotFunction + i);
        ctx->setParameter(LightParam::kLightConstants + i, makeBlockValue(kNoLight, 0), 0);
        ctx->setParameter(Param::kSlotTexture + i, 0, 0);
        ctx->setParameter(Param::kSlotCube + i, 0, 0);
    }
    for (u32 i = n; i < kLightSlots; ++i)
        ctx->setParameterEntry(Param::kSlotHybridFunction + i, Param::kSlotHybridFunction + i);

    scene.setLightGroupParameter(ctx, static_cast<u8>(lightGroup));
}

void sScene::setLightGroupParameter(cDraw* ctx, u8 value) {
    const f32* current = ctx->block(Param::kLightGroupBlock);
    if (current != nullptr) {
        const f32 scaled = current[0] * 255.0f;
        // A value outside 0-255 (or not a number) is never equal.
        if (scaled >= 0.0f && scaled < 256.0f && static_cast<u32>(scaled) == value)
            return;
    } else if (value == 0) {
        return;
    }
    if (f32* block = ctx->allocConstants(Param::kLightGroupBlock))
        block[0] = static_cast<f32>(value) * 0.003921569f;
}
