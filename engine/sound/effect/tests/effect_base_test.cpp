#include "engine/sound/effect/sound_effect.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundEffectBase, EqualBytes16ComparesAllFourWords) {
    nSoundEffects::ClassId a = nSoundEffects::kMixProcessorClassId;
    EXPECT_TRUE(nSoundEffects::equalBytes16(a.data(), nSoundEffects::kMixProcessorClassId.data()));
    // The mix processor and the pitch shifter differ only in their last byte.
    EXPECT_FALSE(nSoundEffects::equalBytes16(a.data(), nSoundEffects::kPitchShifterClassId.data()));
    for (u32 word = 0; word < 4; ++word) {
        nSoundEffects::ClassId b = a;
        b[word * 4] ^= 0x80;
        EXPECT_FALSE(nSoundEffects::equalBytes16(a.data(), b.data())) << word;
    }
}

} // namespace
