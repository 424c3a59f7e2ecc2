#include "game/program/effects/effect_pictures.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

namespace {

using namespace board;
using effectpictures::Effect;

using EffectPicturesTest = EffectsTest;

// The first tile a frame of animation `n` of `table` shows, 0 for the blank sprite.
u32 frameTile(u32 table, u32 n, u32 frame) {
    const BoardAddress t = effectsData(table);
    const BoardAddress sprite = read32(t + read16(t + 2 * n) + 8 * frame + 4);
    if (read16(sprite) != 2)
        return 0;
    EXPECT_EQ(read16(sprite + 2), 1u) << "one piece";
    // Centred on the effect's position.
    const BoardAddress offsets = read32(sprite + 6);
    EXPECT_EQ(static_cast<s16>(read16(offsets)), -32);
    EXPECT_EQ(static_cast<s16>(read16(offsets + 2)), -32);
    EXPECT_EQ(read16(sprite + 12), 0x3300u) << "4 x 4 tiles, the object's palette";
    return read16(sprite + 10);
}

// The hit sparks' animations burst, the block sparks' ring, the dust puffs puff and every
// knock-out animation flashes, frame by frame; animations with no picture of their own stay blank.
TEST_F(EffectPicturesTest, TheSparkDustAndKnockOutAnimationsShowTheirPictures) {
    struct Case {
        u32 table, animation;
        Effect first;
    } const cases[] = {
        {EffectsData::kEffectAnimationTable, 1, Effect::hitSpark0},
        {EffectsData::kEffectAnimationTable, 3, Effect::hitSpark0},
        {EffectsData::kEffectAnimationTable, 0x0A, Effect::hitSpark0},
        {EffectsData::kEffectAnimationTable, 0x00, Effect::blockSpark0},
        {EffectsData::kEffectAnimationTable, 0x09, Effect::blockSpark0},
        {EffectsData::kEffectAnimationTable, 0x16, Effect::dust0},
        {EffectsData::kEffectAnimationTable, 0x23, Effect::dust0},
        {EffectsData::kKoAnimationTable, 0, Effect::knockOut0},
        {EffectsData::kKoAnimationTable, 63, Effect::knockOut0},
    };
    for (const Case& c : cases)
        for (u32 f = 0; f < 3; ++f)
            EXPECT_EQ(frameTile(c.table, c.animation, f),
                      effectpictures::effectCode(static_cast<Effect>(static_cast<u32>(c.first) + f)))
                << c.animation << " " << f;
    EXPECT_EQ(frameTile(EffectsData::kEffectAnimationTable, 0x45, 0), 0u) << "the gauge-level effect";
    EXPECT_EQ(frameTile(EffectsData::kEffect60Animations, 0, 0), 0u);
}

// The spark a hit spawns plays the burst, one a block spawns the ring.
TEST_F(EffectPicturesTest, AHitSparkBurstsAndABlockSparkRings) {
    for (const auto& [kind, first] : {std::pair{2, Effect::hitSpark0}, {28, Effect::blockSpark0}}) {
        const BoardAddress s = spark(static_cast<u8>(kind));
        runEffectObjects();
        EXPECT_EQ(read16(read32(read32(s + E::kFramePointer) + 4) + 10), effectpictures::effectCode(first))
            << kind;
    }
}

} // namespace
