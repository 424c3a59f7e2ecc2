#pragma once

// What a shadow unit hands the receivers it falls on: the receiver constant block and the eight
// option presets a kind chooses. The binding itself (uShadow::applyShadow, uShadow::bindCascade,
// uShadow::fillReceiverConstants and clearCascadeParameters) writes them into the draw context's
// single-shadow input set or one of its four cascade sets.

#include "engine/scene/lighting/shadow.h"
#include "port/sys/types.h"

#include <cstddef>

// The receiver constant block, read by the receiver shaders word by word: zeroed, then the base
// part (uShadow::fillReceiverConstants), then the kind's (uShadow::setReceiverParameters). Words a
// kind does not write stay 0.
struct ShadowReceiverConstants {
    static constexpr u32 kWords = 92;
    static constexpr f32 kReceiverScale = 1024.0f;

    f32 mLightPosition[3];    // spot, point
    f32 mInvViewDistance;     // 1 / mShadowViewDistance
    f32 mDistanceBias;        // point
    f32 mLightDirection[3];   // spot
    f32 mViewDistance[4];     // the distance three times, then its reciprocal
    f32 mShadowMatrix[16];    // spot: view x projection x texture mapping
    f32 mCascadeMatrices[32]; // directional kinds
    f32 mFadeStart;           // 0.8 x the view distance
    f32 mFadeEnd;             // the view distance
    f32 mInnerConeCos;        // spot
    f32 mOuterConeCos;        // spot
    f32 mAtlas[4];            // point: atlas margin and face size in texture units
    f32 mMapSize[2];          // depth maps: width, height
    f32 mInvMapSize[2];       // depth maps: 1 / width, 1 / height
    f32 mLimitRange[3][4];    // the range box's rows, each over its extent
    f32 mInvBorderGradation;
    f32 mReceiverScale; // always kReceiverScale
    f32 mDirectional86;
    f32 mVarianceEpsilon; // variance maps
    f32 mPmaxPower;       // variance maps
    f32 mDirectional89;
    f32 mShadowAttn; // spot, point
    f32 mUnused91;
};
static_assert(sizeof(ShadowReceiverConstants) == ShadowReceiverConstants::kWords * 4);
static_assert(offsetof(ShadowReceiverConstants, mInvViewDistance) == 3 * 4);
static_assert(offsetof(ShadowReceiverConstants, mLightDirection) == 5 * 4);
static_assert(offsetof(ShadowReceiverConstants, mViewDistance) == 8 * 4);
static_assert(offsetof(ShadowReceiverConstants, mShadowMatrix) == 12 * 4);
static_assert(offsetof(ShadowReceiverConstants, mCascadeMatrices) == 28 * 4);
static_assert(offsetof(ShadowReceiverConstants, mFadeStart) == 60 * 4);
static_assert(offsetof(ShadowReceiverConstants, mInnerConeCos) == 62 * 4);
static_assert(offsetof(ShadowReceiverConstants, mAtlas) == 64 * 4);
static_assert(offsetof(ShadowReceiverConstants, mMapSize) == 68 * 4);
static_assert(offsetof(ShadowReceiverConstants, mInvMapSize) == 70 * 4);
static_assert(offsetof(ShadowReceiverConstants, mLimitRange) == 72 * 4);
static_assert(offsetof(ShadowReceiverConstants, mInvBorderGradation) == 84 * 4);
static_assert(offsetof(ShadowReceiverConstants, mReceiverScale) == 85 * 4);
static_assert(offsetof(ShadowReceiverConstants, mVarianceEpsilon) == 87 * 4);
static_assert(offsetof(ShadowReceiverConstants, mPmaxPower) == 88 * 4);
static_assert(offsetof(ShadowReceiverConstants, mShadowAttn) == 90 * 4);

// The receiver option presets a kind chooses (uShadow::getReceiverShaderKey fills a zeroed key).
// A word of 0 leaves its option alone; a preset equal to its option selects the option's default.
struct ShadowShaderKey {
    static constexpr u32 kWords = 8;
    static constexpr u32 kSamplerWord = 7; // copied into the input set's sampler state
    u32 mWords[kWords];
};
static_assert(sizeof(ShadowShaderKey) == ShadowShaderKey::kWords * 4);

// The shadow-info block the single-shadow binding opens.
struct ShadowInfoConstants {
    f32 mKind;         // mShadowKind
    f32 mCascadeCount; // 3 with the directional kinds' cascades on, else 1
};
static_assert(sizeof(ShadowInfoConstants) == 8);
