#pragma once

// What the light tests share: a draw context on a test package that knows the light function keys,
// the harmonics of a directional light computed straight from the basis, and a coordinate unit at
// a fixed matrix.

#include "engine/app/unit/coord_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/lighting/light.h"

#include <gtest/gtest.h>

#include <cmath>

// Every light function key has its row (name hash) in the package, so binding one selects the
// default of its index.
struct LightTestSource {
    LightTestSource() {
        for (u32 m = 0; m < 4; ++m) {
            for (u32 key :
                 {LightParam::kInfiniteKey[m], LightParam::kPointKey[m], LightParam::kPointLimitKey[m],
                  LightParam::kSpotKey[m], LightParam::kSpotLimitKey[m], LightParam::kCuboidKey[m]})
                source.nameHandle(key & 0xFFFu, key);
        }
        source.nameHandle(LightParam::kCapsuleKey & 0xFFFu, LightParam::kCapsuleKey);
    }
    // The value parameter `index` holds when it selects its own default.
    uintptr_t defaultOf(u32 index) const { return source.mDefaults[index & 0xFFFu].value; }

    TestDrawSource source;
};

class LightDrawTest : public testing::Test {
protected:
    cDraw& d() { return *mContext.draw; }
    uintptr_t value(u32 parameter) { return d().param(parameter).value; }
    uintptr_t defaultOf(u32 index) const { return mSource.defaultOf(index); }

    LightTestSource mSource; // installed before the context reads it
    TestDrawContext mContext;
};

// Harmonics of a directional light from the real L2 basis scaled by 2.956793 (so a light of colour
// c from direction n gives c Y_k(n) 2.956793), as a reference for the lights' projections.
inline ShLighting referenceDirectional(const Vector3& n, const Vector3& colour) {
    const f32 x = n.x, y = n.y, z = n.z;
    const f32 basis[9] = {0.282095f,
                          -0.488603f * y,
                          0.488603f * z,
                          -0.488603f * x,
                          1.0952548f * x * y,
                          -1.0952548f * y * z,
                          0.315392f * (3.0f * z * z - 1.0f),
                          -1.0952548f * x * z,
                          0.546274f * (x * x - y * y)};
    const f32 c[3] = {colour.x, colour.y, colour.z};
    ShLighting out;
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < 9; ++k)
            out.mChannels[ch][k] = c[ch] * basis[k] * 2.956793f;
    return out;
}

inline void expectHarmonicsNear(const ShLighting& actual, const ShLighting& expected) {
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < 12; ++k)
            EXPECT_NEAR(actual.mChannels[ch][k], expected.mChannels[ch][k], 1e-4f)
                << "channel " << ch << " k " << k;
}

// A parent whose world matrix a test sets.
class TestCoord : public uCoord {
public:
    TestCoord() { setBeFlag(kBeAlive); }
};
