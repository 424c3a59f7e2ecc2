/*
 * Checks how a material plays animation blocks: how time advances, which slots start, what the
 * tracks write into the common constant block, and which source blocks are refused. A test
 * describes animations as AnimDef and AnimTrack values, play() turns them into a binary block,
 * builds the animation and attaches it to the material, and the test reads the result through
 * `block`. An update() applies the tracks at the present time and then advances, so tests that
 * need a value at a given time call update(time) and then update(0).
 */
#include "engine/render/material/material_animation.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/material/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using mrltest::AnimDef;
using mrltest::AnimTrack;
using mrltest::floatBits;
using nDraw::Animation;
using nDraw::Material;

namespace {

using mrltest::Held;
using mrltest::kCommonSlot;

// Returns an empty holder if the block is refused. play() passes a temporary vector, so the
// animation must not keep pointers into `block` once it is built. Texture number 1 resolves to
// `texture`, and every other number to null.
Held<Animation> buildAnimation(const std::vector<u8>& block, nDraw::Texture* texture = nullptr) {
    nDraw::MaterialAnimationSource source;
    source.data = block.data();
    source.size = static_cast<u32>(block.size());
    source.user = texture;
    source.texture = [](void* user, u32 number) {
        return number == 1 ? static_cast<nDraw::Texture*>(user) : nullptr;
    };
    return Held<Animation>(Animation::build(source, "animation test"));
}

AnimTrack floatTrack(u32 word, std::vector<std::pair<u32, f32>> keys, u32 interpolation = 1) {
    AnimTrack track;
    track.target = Material::kCommonBlock;
    track.kind = nDraw::MaterialTrackKind::kFloat;
    track.interpolation = interpolation;
    track.descriptor = nDraw::makeMemberDescriptor(word, 1, 1);
    for (auto [frame, value] : keys)
        track.keys.push_back({frame, floatBits(value)});
    return track;
}

class MaterialAnimationTest : public ::testing::Test {
protected:
    // The slot is declared with 32 words, the same size as the 128 bytes of `values`, so the words
    // that tests animate have to stay below 32.
    MaterialAnimationTest() {
        source.setBlock(kCommonSlot, 32);
        values.assign(32, 0.0f);
        material.reset(new Material());
        nDraw::MaterialParam common;
        common.head = nDraw::makeParamHead(kCommonSlot, nDraw::MaterialParamKind::kConstant);
        common.value = reinterpret_cast<uintptr_t>(values.data());
        material->setParameters(&common, 1, values.data(), 128, true);
        block = material->findParameter(Material::kCommonBlock);
    }

    void play(const std::vector<AnimDef>& animations) {
        animation = buildAnimation(mrltest::buildAnimationBlock(animations));
        ASSERT_NE(animation, nullptr);
        material->setAnimation(animation.get());
    }

    TestDrawSource source;
    std::vector<f32> values;
    Held<Material> material;
    Held<Animation> animation;
    f32* block = nullptr;
};

TEST_F(MaterialAnimationTest, TimeWrapsForLoopingAnimationsAndStopsOtherwise) {
    // Each case starts from 99.5 of 100 frames: a step of 1 gives 100.5, which wraps to 0.5 or
    // stops at 100, and a step of -100 gives -0.5, which wraps to 99.5 or stops at 0. The speed 2
    // case is last, so no later case begins at that speed.
    const struct {
        bool loop;
        f32 step;
        f32 speed;
        f32 expected;
    } cases[] = {{true, 1.0f, 1.0f, 0.5f},
                 {false, 1.0f, 1.0f, 100.0f},
                 {true, -100.0f, 1.0f, 99.5f},
                 {false, -100.0f, 1.0f, 0.0f},
                 {true, 1.0f, 2.0f, 1.5f}};
    for (const auto& c : cases) {
        AnimDef def;
        def.loop = c.loop;
        def.length = 100;
        play({def});
        material->playAnimation(0, 0);
        material->update(99.5f); // to 99.5 at speed 1
        material->mAnimationSpeed = c.speed;
        material->update(c.step);
        EXPECT_FLOAT_EQ(material->animationSlot(0).mTime, c.expected) << c.loop << " " << c.step;
    }
}

TEST_F(MaterialAnimationTest, AutoStartFillsFourSlotsInBlockOrder) {
    std::vector<AnimDef> defs(6);
    // Animation 1 is not started by itself, so the slots hold 0, 2, 3 and 4. Playing -1 empties a
    // slot, and a reset brings back the automatic choice.
    for (u32 i : {0u, 2u, 3u, 4u, 5u})
        defs[i].autoStart = true;
    play(defs);
    EXPECT_EQ(material->animationSlot(0).mIndex, 0);
    EXPECT_EQ(material->animationSlot(1).mIndex, 2);
    EXPECT_EQ(material->animationSlot(2).mIndex, 3);
    EXPECT_EQ(material->animationSlot(3).mIndex, 4); // the fifth auto-start one gets no slot
    material->playAnimation(1, -1);
    EXPECT_EQ(material->animationSlot(1).mIndex, -1);
    material->resetAnimationSlots();
    EXPECT_EQ(material->animationSlot(1).mIndex, 2);
}

TEST_F(MaterialAnimationTest, KeysInterpolateByMode) {
    // Time 15 lies past the last key and halfway from frame 10 to the end at 20, so the looping
    // mode gives (20 + 10) / 2 = 15 where the plain linear mode holds 20.
    const struct {
        u32 mode;
        f32 time;
        f32 expected;
    } cases[] = {
        {1, 5.0f, 15.0f},  // linear between (0, 10) and (10, 20)
        {0, 5.0f, 10.0f},  // step
        {1, 15.0f, 20.0f}, // past the last key: its value
        {3, 15.0f, 15.0f}, // looping linear: towards key 0 at 20
        {2, 5.0f, 15.0f},  // Hermite with one segment and no neighbours is linear
    };
    for (const auto& c : cases) {
        AnimDef def;
        def.length = 20;
        def.autoStart = true;
        def.tracks.push_back(floatTrack(20, {{0, 10.0f}, {10, 20.0f}}, c.mode));
        play({def});
        material->mAnimationSpeed = 1.0f;
        material->update(c.time); // advance to the time, then apply there
        material->update(0.0f);
        EXPECT_FLOAT_EQ(block[20], c.expected) << c.mode << " " << c.time;
    }
}

TEST_F(MaterialAnimationTest, TextureCoordinateTracksWithoutRotationAreScaleAndOffset) {
    for (u32 kind : {nDraw::MaterialTrackKind::kUVCentre, nDraw::MaterialTrackKind::kUVOffset}) {
        AnimTrack track;
        track.target = Material::kCommonBlock;
        track.kind = kind;
        // The target is two rows of four words from word 8: the key's 0.25 and 0.5 become the
        // fourth word of each row, and 2 and 3 the scale on the diagonal. With no rotation both
        // kinds have to give the same rows.
        track.descriptor = nDraw::makeMemberDescriptor(8, 2, 4);
        track.keys.push_back(
            {0, floatBits(0.25f), floatBits(0.5f), floatBits(2.0f), floatBits(3.0f), floatBits(0.0f)});
        AnimDef def;
        def.autoStart = true;
        def.tracks.push_back(track);
        play({def});
        material->update(1.0f);
        const f32 expected[8] = {2.0f, 0, 0, 0.25f, 0, 3.0f, 0, 0.5f};
        for (u32 i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(block[8 + i], expected[i]) << kind << " " << i;
    }
}

TEST_F(MaterialAnimationTest, RotationAboutTheCentreKeepsTheCentreInPlace) {
    AnimTrack track;
    track.target = Material::kCommonBlock;
    track.kind = nDraw::MaterialTrackKind::kUVCentre;
    track.descriptor = nDraw::makeMemberDescriptor(8, 2, 4);
    // Offset 0 and scale 1 leave the rotation as the only effect, so a fixed point at (0.5, 0.5)
    // shows that it turns about the centre and not the origin.
    track.keys.push_back({0, floatBits(0), floatBits(0), floatBits(1), floatBits(1), floatBits(0.7f)});
    AnimDef def;
    def.autoStart = true;
    def.tracks.push_back(track);
    play({def});
    material->update(1.0f);
    // (0.5, 0.5) maps onto itself.
    EXPECT_NEAR(block[8] * 0.5f + block[9] * 0.5f + block[11], 0.5f, 1e-6);
    EXPECT_NEAR(block[12] * 0.5f + block[13] * 0.5f + block[15], 0.5f, 1e-6);
}

TEST_F(MaterialAnimationTest, GeneratorsFollowTheirWaveAndPhase) {
    // The mode word has the interpolation in its low bits, the wave from bit 4 and the period, 10
    // frames, from bit 8. At 2.5 a quarter of the period has passed: 10 * 0.25 = 2.5, and reversed
    // 10 * 0.75 = 7.5.
    const struct {
        u32 mode;
        f32 time;
        f32 expected;
    } cases[] = {
        {1 | (0 << 4) | (10 << 8), 2.5f, 2.5f}, // linear sawtooth, from 0 to 10
        {1 | (2 << 4) | (10 << 8), 2.5f, 7.5f}, // reversed sawtooth
        {1 | (1 << 4) | (10 << 8), 7.0f, 6.0f}, // triangle: r = 7, h = 5 -> 1 - 2/5
        {0 | (0 << 4) | (10 << 8), 7.0f, 0.0f}, // constant: from
    };
    for (const auto& c : cases) {
        AnimTrack track;
        track.target = Material::kCommonBlock;
        track.kind = nDraw::MaterialTrackKind::kGenerator;
        track.descriptor = nDraw::makeMemberDescriptor(24, 1, 1);
        std::vector<u32> generator(20, 0);
        generator[0] = c.mode;
        generator[1] = floatBits(0.0f);
        generator[2] = floatBits(10.0f);
        track.keys.push_back(generator);
        AnimDef def;
        def.autoStart = true;
        def.length = 1000;
        def.tracks.push_back(track);
        play({def});
        material->update(c.time);
        material->update(0.0f);
        EXPECT_FLOAT_EQ(block[24], c.expected) << c.mode;
    }
}

TEST_F(MaterialAnimationTest, TracksOfKinds8To15AreNotCopied) {
    AnimDef def;
    def.tracks.push_back(floatTrack(20, {{0, 1.0f}}));
    AnimTrack skipped = floatTrack(21, {{0, 1.0f}, {5, 2.0f}});
    skipped.kind = 9;
    def.tracks.push_back(skipped);
    def.tracks.push_back(floatTrack(22, {{0, 1.0f}}));
    const std::vector<u8> bytes = mrltest::buildAnimationBlock({def});
    auto copy = buildAnimation(bytes);
    ASSERT_NE(copy, nullptr);
    const nDraw::MaterialAnimationView view = copy->animationAt(0);
    ASSERT_TRUE(view.valid());
    // Track numbers do not move up when a track is left out: track 2 stays track 2, and track 1 is
    // reported as invalid.
    EXPECT_TRUE(view.track(0).valid());
    EXPECT_FALSE(view.track(1).valid());
    EXPECT_TRUE(view.track(2).valid());
    // The skipped track adds nothing: the copy is smaller by its 12 + 2 x 8 bytes.
    EXPECT_EQ(copy->blockSize(), bytes.size() - 28);
}

TEST_F(MaterialAnimationTest, TextureKeysHoldTheirTexturesAndNamesAreFound) {
    Held<nDraw::Texture> texture(new nDraw::Texture());
    AnimTrack track;
    track.target = Material::kBaseMap;
    track.kind = nDraw::MaterialTrackKind::kTexture;
    track.keys = {{0, 1}, {10, 2}};
    AnimDef def;
    def.name = "blink";
    def.tracks.push_back(track);
    auto copy = buildAnimation(mrltest::buildAnimationBlock({AnimDef{}, def}), texture.get());
    ASSERT_NE(copy, nullptr);
    // One reference is the test's own and the other the animation's, which has to be given back
    // when the animation goes.
    EXPECT_EQ(texture->refCount(), 2);
    EXPECT_EQ(copy->findAnimation("blink"), 1);
    EXPECT_EQ(copy->findAnimation("other"), -1);
    EXPECT_EQ(copy->texture(1), texture.get());
    EXPECT_EQ(copy->texture(2), nullptr);
    copy.reset();
    EXPECT_EQ(texture->refCount(), 1);
}

TEST_F(MaterialAnimationTest, BlocksWhoseOffsetsLeaveTheSourceAreRefused) {
    AnimDef def;
    def.touched = {Material::kCommonBlock};
    def.tracks.push_back(floatTrack(20, {{0, 1.0f}, {5, 2.0f}}));
    const std::vector<u8> good = mrltest::buildAnimationBlock({def});
    ASSERT_NE(buildAnimation(good), nullptr);
    // The full block is accepted above, so a refusal here comes from the cut alone. Cut 0 covers
    // the empty source.
    for (size_t cut = 0; cut < good.size(); cut += 4) {
        const std::vector<u8> shorter(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(buildAnimation(shorter), nullptr) << cut;
    }
    // The first byte of the count becomes 255 while the block still holds one animation.
    std::vector<u8> badCount = good;
    badCount[0] = 0xFF;
    EXPECT_EQ(buildAnimation(badCount), nullptr);
}

TEST_F(MaterialAnimationTest, SnapshotsKeepEarlierDrawsFromLaterUpdates) {
    TestDrawContext context;
    AnimDef def;
    def.autoStart = true;
    def.touched = {Material::kCommonBlock};
    def.tracks.push_back(floatTrack(20, {{0, 1.0f}, {10, 11.0f}}));
    play({def});
    material->update(0.0f);
    material->bindState(context.draw.get(), 0);
    // The slot gets a copy of the touched block, so its address differs from `block`. At time 5
    // the track gives 1 + 10 * 5 / 10 = 6 in the block, while the recorded draw keeps 1.
    const f32* bound = context.draw->block(kCommonSlot);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, block);
    EXPECT_FLOAT_EQ(bound[20], 1.0f);
    material->update(5.0f);
    material->update(0.0f);
    EXPECT_FLOAT_EQ(block[20], 6.0f);
    EXPECT_FLOAT_EQ(bound[20], 1.0f);
}

} // namespace
