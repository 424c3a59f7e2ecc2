/*
 * Checks the helpers that glide a screen piece to a target along one axis and those that place it
 * there at once. They work on the record whose address is in register A6 and return arrival in D0,
 * with the flag result set to match. A glide adds the speed to the position, then the acceleration
 * to the speed, and reports arrival without correcting an overshoot; placing is the separate step
 * that sets the exact target.
 */
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"

namespace {

using namespace board;
using Glide = ScreenSlideField;

class ScreenSlidesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        piece = take();
        gCpu.A6 = piece;
    }
    // The field offsets are passed in so that one routine prepares either axis. The pixel start
    // goes into the upper word of the 16.16 position, with a zero fraction.
    void start(u32 position, s16 from, s16 speed, s16 acceleration, s16 target, u32 speedField,
               u32 accelerationField, u32 targetField) const {
        write32(piece + position, static_cast<u32>(from) << 16);
        write16(piece + speedField, static_cast<u16>(speed));
        write16(piece + accelerationField, static_cast<u16>(acceleration));
        write16(piece + targetField, static_cast<u16>(target));
    }
    BoardAddress piece = 0;
};

// The frame on which each glide first reports arrival, and where it then stands (never clamped).
TEST_F(ScreenSlidesTest, ReportsArrivalOnTheFrameTheTargetIsReachedOrPassed) {
    struct Case {
        s16 from, speed, acceleration, target;
        u32 arrivalFrame;
        s16 standsAt;
    } const cases[] = {
        {-8, 963, -60, 24, 16, 24},       // rightward: 32.06 pixels in 16 frames
        {392, -963, 60, 360, 14, 360},    // leftward: the whole word is reached two frames sooner
        {100, 0, 0, 100, 1, 100},         // standing on its target
        {464, -2048, 0, 336, 16, 336},    // constant speed
        {0, 0x1000, 0, 10, 1, 16},        // overshoots in one frame and is left where it went
        {-32, 11083, -692, 336, 16, 336}, // the band parts' row
    };
    // Arrival is judged on the whole-pixel word, which rounds down. In the second row, 14 frames
    // move 8022/256 = 31.3 pixels left, to 360.7, and the word already reads 360; the first row
    // needs its full 16 frames to get from 23 to 24.
    for (const Case& c : cases) {
        for (bool onY : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target << (onY ? " on y" : " on x"));
            if (onY)
                start(Glide::kPosY, c.from, c.speed, c.acceleration, c.target, Glide::kSpeedY,
                      Glide::kAccelerationY, Glide::kTargetY);
            else
                start(Glide::kPosX, c.from, c.speed, c.acceleration, c.target, Glide::kSpeedX,
                      Glide::kAccelerationX, Glide::kTargetX);
            // A marker in the other axis's position, checked after the glide, shows that the x and
            // y versions do not touch each other's fields.
            write32(piece + (onY ? Glide::kPosX : Glide::kPosY), 0x12345678);
            u32 frames = 0;
            // Runs at least once, since a piece already on its target reports arrival only when
            // called; the limit of 100 ends a glide that never arrives.
            do {
                ++frames;
                gCpu.A6 = piece;
                onY ? slideToTargetY() : slideToTargetX();
                EXPECT_EQ(gCpu.D0, static_cast<u32>(gCpu.flagResult));
            } while (gCpu.D0 == 0 && frames < 100);
            EXPECT_EQ(frames, c.arrivalFrame);
            EXPECT_EQ(static_cast<s16>(read16(piece + (onY ? Glide::kY : Glide::kX))), c.standsAt);
            EXPECT_EQ(read32(piece + (onY ? Glide::kPosX : Glide::kPosY)), 0x12345678u)
                << "the other axis moved";
        }
    }
}

TEST_F(ScreenSlidesTest, TheSpeedTakesItsAccelerationAfterTheMoveAndPlacingClearsTheFraction) {
    start(Glide::kPosX, 10, 0x180, 0x40, 100, Glide::kSpeedX, Glide::kAccelerationX, Glide::kTargetX);
    slideToTargetX();
    // Speed is in 1/256 pixel and position in 1/65536, so 0x180 is added as 0x18000: 10 becomes
    // 11.5. The old speed is used for this move, and 0x40 is added only afterwards.
    EXPECT_EQ(read32(piece + Glide::kPosX), (10u << 16) + 0x18000u);
    EXPECT_EQ(read16(piece + Glide::kSpeedX), 0x1C0);
    EXPECT_EQ(gCpu.D0, 0u);
    placeOnTargetX();
    // The glide left a fraction of one half; comparing the whole long shows that placing removes
    // it.
    EXPECT_EQ(read32(piece + Glide::kPosX), 100u << 16);
    start(Glide::kPosY, -5, 0, 0, -40, Glide::kSpeedY, Glide::kAccelerationY, Glide::kTargetY);
    write16(piece + Glide::kPosY, 0x8000);
    placeOnTargetY();
    EXPECT_EQ(read32(piece + Glide::kPosY), static_cast<u32>(-40) << 16);
}

} // namespace
