/*
 * Checks how a draw material is read from raw effect bytes, both directly and through the offset a
 * particle block holds. The buffers are built by hand with a different value in each field, so a
 * field read from the wrong place shows up. A refused read has to return false and leave the
 * output as it was.
 */
#include "engine/effect/particle/draw_material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void putWord(std::vector<u8>& b, u32 at, u32 v) {
    std::memcpy(b.data() + at, &v, 4);
}
void putFloat(std::vector<u8>& b, u32 at, f32 v) {
    std::memcpy(b.data() + at, &v, 4);
}

// A material whose every field holds a value of its own.
std::vector<u8> materialBytes(u32 flags) {
    std::vector<u8> b(kDrawMaterialBytes);
    putWord(b, 0, flags);
    // Field i sits at byte 4 * i and holds i / 2, so the expected value names the offset: 5.5 can
    // only come from byte 44.
    for (u32 i = 1; i < 12; ++i)
        putFloat(b, 4 * i, 0.5f * f32(i));
    return b;
}

TEST(DrawMaterial, ReadsEachFieldFromItsOffset) {
    const u32 flags = kDrawMaterialOcclusionPoint | kDrawMaterialAngleFade |
                      (5u << kDrawMaterialAxisCodeShift) | (3u << kDrawMaterialEulerOrderShift) |
                      kDrawMaterialDistanceFade | kDrawMaterialNoFarRamp;
    const std::vector<u8> b = materialBytes(flags);
    DrawMaterial m;
    ASSERT_TRUE(readDrawMaterial(EffectDataView(b.data(), kDrawMaterialBytes), m));
    EXPECT_EQ(m.mFlags, flags);
    EXPECT_EQ(m.axisCode(), 5u);
    EXPECT_EQ(m.eulerOrder(), 3u);
    EXPECT_EQ(m.mDirectionAngle[0], 0.5f);
    EXPECT_EQ(m.mDirectionAngle[2], 1.5f);
    EXPECT_EQ(m.mNearZeroDistance, 2.0f);
    EXPECT_EQ(m.mNearFullDistance, 2.5f);
    EXPECT_EQ(m.mFarFullDistance, 3.0f);
    EXPECT_EQ(m.mFarZeroDistance, 3.5f);
    EXPECT_EQ(m.mAngleFadeStart, 4.0f);
    EXPECT_EQ(m.mAngleFadeEnd, 4.5f);
    EXPECT_EQ(m.mMinAlpha, 5.0f);
    EXPECT_EQ(m.mOcclusionRadius, 5.5f);
}

TEST(DrawMaterial, FlagsZeroGiveAxisCodeAndOrderZero) {
    const std::vector<u8> b = materialBytes(0);
    DrawMaterial m;
    ASSERT_TRUE(readDrawMaterial(EffectDataView(b.data(), kDrawMaterialBytes), m));
    EXPECT_EQ(m.axisCode(), 0u);
    EXPECT_EQ(m.eulerOrder(), 0u);
    EXPECT_EQ(m.mFlags & kDrawMaterialOcclusionPoint, 0u);
}

TEST(DrawMaterial, ParticleBlockNamesItsMaterialByOffset) {
    // A 64-byte particle block, its material 16 bytes after it.
    std::vector<u8> data(64 + 16 + kDrawMaterialBytes);
    // 0x7000 is 7 in the three bits from bit 12, which eulerOrder() returns.
    const std::vector<u8> material = materialBytes(0x7000u);
    std::memcpy(data.data() + 80, material.data(), kDrawMaterialBytes);
    const u16 offset = 80;
    std::memcpy(data.data() + kParticleBlockDrawMaterialOffset, &offset, 2);
    DrawMaterial m;
    ASSERT_TRUE(readParticleBlockDrawMaterial(EffectDataView(data.data(), u32(data.size())), m));
    EXPECT_EQ(m.eulerOrder(), 7u);

    struct Case {
        const char* name;
        u16 offset;
        u32 size;
    };
    // Each case breaks one step of the chain from the offset field to the material's last byte. A
    // material at 80 ends exactly with the data, so one byte less must fail, and the last case
    // holds only one of the offset field's two bytes.
    const Case refused[] = {
        {"offset 0: no material", 0, u32(data.size())},
        {"material cut short by the data's end", 80, u32(data.size()) - 1},
        {"offset past the data", 0xFFF0, u32(data.size())},
        {"block too short for the offset field", 80, kParticleBlockDrawMaterialOffset + 1},
    };
    for (const Case& c : refused) {
        std::memcpy(data.data() + kParticleBlockDrawMaterialOffset, &c.offset, 2);
        // The marker flags show whether a refused read wrote anything into its output.
        DrawMaterial untouched;
        untouched.mFlags = 0xABCDu;
        // An exact-size copy, so a read past the window would leave the heap block.
        const std::vector<u8> exact(data.begin(), data.begin() + c.size);
        EXPECT_FALSE(readParticleBlockDrawMaterial(EffectDataView(exact.data(), c.size), untouched))
            << c.name;
        EXPECT_EQ(untouched.mFlags, 0xABCDu) << c.name;
    }
}

} // namespace
