#pragma once

#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/services/animation_steps.h"

namespace {

using namespace board;

// Actors of slot 3 play the test's own animations: a table in work RAM no routine touches (the
// address is the point), each animation one 20-byte frame of `frames`.
class SceneActorsTest : public SceneCastTest {
protected:
    static constexpr u8 kSlot = 3;
    static constexpr u32 kAnimations = 128;

    void SetUp() override {
        SceneCastTest::SetUp();
        const BoardAddress table = animationTable();
        for (u32 n = 0; n < kAnimations; ++n) {
            write16(table + 2 * n, static_cast<u16>(2 * kAnimations + AnimationFrame::kLongSize * n));
            setAnimation(n, 4, AnimationFrame::kEnd, 0);
        }
        writeConvertedLong(kSceneCastDataSectionOffset + SceneCastData::kActorAnimationSets + 4 * kSlot,
                           table);
        setWram16(WorkRamGlobals::kLayer3Y, 0x123);
    }
    static BoardAddress animationTable() { return scratch(-0x4000); }
    static BoardAddress animationFrame(u32 n) { return animationTable() + read16(animationTable() + 2 * n); }
    // Animation n's frame: timer, control byte, tag byte +3, and its bytes +9 (a spark cue) and
    // +0x12 (an overlay) as given.
    static void setAnimation(u32 n, u8 timer, u8 control, u8 tag, u8 parameter = 0, u8 cue = 0,
                             u8 overlay = 0) {
        const BoardAddress f = animationFrame(n);
        write8(f + AnimationFrame::kDuration, timer);
        write8(f + AnimationFrame::kControl, control);
        write8(f + 2, parameter);
        write8(f + 3, tag);
        write32(f + AnimationFrame::kData, effectsData(EffectsData::kBlankSprite));
        write8(f + 9, cue);
        write8(f + 0x12, overlay); // the address is the point
    }
    static CastMember actor(u8 subtype) { return {.type = 75, .subtype = subtype, .first = 1, .p7F = kSlot}; }
    static u16 flash() { return read16(paletteBuffer() + 0xFE0); } // the address is the point
};

} // namespace
