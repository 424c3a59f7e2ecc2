/*
 * Runs sPad against a scripted input system and a clock set by hand, and checks button edges and
 * repeats, device search, vibration and joystick input frame by frame. A test first sets up the
 * devices, then calls start, which builds the sPad and makes one move, and after that changes the
 * scripted state and calls frame. Each frame advances main.mTimer and lets sPad::move read the
 * devices, update the pads and send motor speeds, which land back in the scripted devices where
 * the test reads them. Devices added after start are found only when a pad without a device looks
 * again.
 */
#include "engine/app/input/pad.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/reflection/property_list.h"
#include "port/input/scripted_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr u64 kPadTestStart = 5000; // ms; 0 would read as "no previous move"

class PadSystemTest : public ::testing::Test {
protected:
    PadSystemTest() { main.mTimer = kPadTestStart; }

    // Marks one of the controller users as connected. The default sub type 1 is the one that gives
    // kKindGamepad; other values lead to the kinds listed in SubTypesGiveKindAndAbility.
    void connect(u32 user, u8 subType = 1) {
        input.pads[user].connected = true;
        input.pads[user].capabilities.subType = subType;
    }
    // Appends a joystick to the scripted list. Its position there matters: pads take joysticks in
    // list order after the force-feedback ones, and the scripted handle is that position plus one.
    void addJoystick(u64 instance, u32 productId, bool alsoPad = false, bool forceFeedback = false) {
        port::ScriptedInputSystem::Joystick j;
        j.info.instance = instance;
        j.info.productId = productId;
        j.info.alsoPad = alsoPad;
        j.info.forceFeedback = forceFeedback;
        std::snprintf(j.info.productName, sizeof(j.info.productName), "Stick %llx",
                      static_cast<unsigned long long>(instance));
        input.joysticks.push_back(j);
    }
    // Builds the pads and uses up the move that has no earlier time to measure from. That move
    // still counts as an update, which shifts the counts in tests that number their updates.
    void start() {
        pads = std::make_unique<sPad>();
        pads->move(); // the first move only takes the time
    }
    // One frame `ms` after the previous one.
    void frame(u32 ms) {
        // The clock must advance before the move, which measures the time since the previous move
        // from it.
        main.mTimer += ms;
        pads->move();
    }
    sPad::Pad& pad(u32 i) { return pads->mPad[i]; }

    // Reverse destruction takes the pads down first, while the clock and the input system they use
    // are still there.
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installed{&input};
    sMain main;
    std::unique_ptr<sPad> pads;
};

TEST_F(PadSystemTest, HeldButtonRepeatsAtOnceAfterTheStartTimeThenEveryInterval) {
    connect(0);
    start();
    input.pads[0].reading.buttons = port::kPadA;
    std::vector<u32> repeats;
    std::vector<u32> triggers;
    // Steps of 8 ms divide both the 240 ms start time and the 24 ms interval, so each repeat falls
    // exactly on a frame: 0 with the press itself, then 240, 240 + 24 = 264, 288 and 312.
    for (u32 t = 0; t <= 320; t += 8) {
        // The first pass does not advance the clock, so t = 0 is the moment of the press.
        frame(t == 0 ? 0 : 8);
        if (pad(0).Rep & PAD_RDOWN)
            repeats.push_back(t);
        if (pad(0).Trg & PAD_RDOWN)
            triggers.push_back(t);
    }
    EXPECT_EQ(repeats, (std::vector<u32>{0, 240, 264, 288, 312}));
    EXPECT_EQ(triggers, std::vector<u32>{0});

    input.pads[0].reading.buttons = 0;
    frame(8);
    // The release shows as one Rel bit in the frame it happens, and the repeat stops in that same
    // frame.
    EXPECT_EQ(pad(0).Rel, u32{PAD_RDOWN});
    EXPECT_EQ(pad(0).On | pad(0).Rep, 0u);
}

TEST_F(PadSystemTest, ControllerButtonsSticksAndTriggersGiveTheirBits) {
    connect(0);
    start();
    port::PadReading& r = input.pads[0].reading;
    r.buttons = port::kPadBack | port::kPadStart | port::kPadDpadLeft | port::kPadRightShoulder |
                port::kPadY | port::kPadX | port::kPadRightThumb;
    r.leftTrigger = 129; // above the default 128
    r.rightTrigger = 128;
    r.thumbLX = 16384; // beyond the dead zone of 16383
    r.thumbLY = -16384;
    r.thumbRX = -16383; // at it: no bit
    r.thumbRY = 20000;
    frame(16);
    // The right trigger at 128 and the right stick's X at -16383 sit exactly on their limits and
    // give no bit, but their readings are still passed on unchanged below. A positive stick Y
    // means up here, so -16384 gives PAD_ALDOWN.
    EXPECT_EQ(pad(0).On, u32{PAD_SELECT | PAD_START | PAD_LLEFT | PAD_R1 | PAD_RUP | PAD_RLEFT | PAD_R3 |
                             PAD_L2 | PAD_ALRIGHT | PAD_ALDOWN | PAD_ARUP});
    EXPECT_EQ(pad(0).Lx, 16384);
    EXPECT_EQ(pad(0).Ly, -16384);
    EXPECT_EQ(pad(0).Rx, -16383);
    EXPECT_EQ(pad(0).Ry, 20000);
    EXPECT_EQ(pad(0).mLeftTrigger, 129);
    EXPECT_EQ(pad(0).mRightTrigger, 128);
}

TEST_F(PadSystemTest, ControllersTakeTheFirstFreeConnectedUsersAmongTheFirstTwo) {
    struct Case {
        u32 users; // connected users, bit per user
        u32 socket0, socket1;
        u8 kind0, kind1;
    };
    // Socket number 2 stands for no user, as the tables show by pairing it with kind 0. With
    // 0b0010, pad 0 skips the absent user 0 and takes user 1, which leaves nothing for pad 1.
    const Case cases[] = {
        {0b0010, 1, 2, 4, 0}, // user 1 only: pad 0 takes it, pad 1 finds none
        {0b0011, 0, 1, 4, 4},
        {0b1111, 0, 1, 4, 4},
        {0b1100, 2, 2, 0, 0}, // users 2 and 3 are never used
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users);
        // The system is replaced in place, so installed still points at the right object and no
        // device or counter is carried over from the case before.
        input = port::ScriptedInputSystem();
        for (u32 u = 0; u < 4; ++u)
            if (c.users & (1u << u))
                connect(u);
        // No move follows, so the devices must already have been assigned by the constructor.
        pads = std::make_unique<sPad>();
        EXPECT_EQ(pad(0).Socket_no, c.socket0);
        EXPECT_EQ(pad(0).Kind, c.kind0);
        EXPECT_EQ(pad(1).Socket_no, c.socket1);
        EXPECT_EQ(pad(1).Kind, c.kind1);
        // A pad without a device keeps being serviced, to look again.
        EXPECT_EQ(pad(0).Be_flag, 1);
        EXPECT_EQ(pad(1).Be_flag, 1);
        // Dropping the pads here keeps two sPad objects from existing at once: the assignment in
        // the next round would build the new one before destroying the old.
        pads.reset();
    }
}

TEST_F(PadSystemTest, PadWithoutControllerLooksAgainOnceASecond) {
    connect(1);
    start();
    ASSERT_EQ(pad(0).Kind, sPad::Pad::kKindGamepad);
    ASSERT_EQ(pad(1).Kind, sPad::Pad::kKindNone);
    // Pad 0 already holds user 1, so the newly connected user 0 is left for pad 1. Pad 1 last
    // looked during start, and 500 + 499 = 999 ms is one short of the second it waits.
    connect(0);
    frame(500);
    frame(499); // 999 ms after the last look
    EXPECT_EQ(pad(1).Kind, sPad::Pad::kKindNone);
    frame(1);
    EXPECT_EQ(pad(1).Kind, sPad::Pad::kKindGamepad);
    EXPECT_EQ(pad(1).Socket_no, 0u);
    EXPECT_EQ(pad(1).Rno, 1);
}

TEST_F(PadSystemTest, SubTypesGiveKindAndAbility) {
    struct Case {
        u8 subType;
        u16 flags;
        u8 kind;
        u32 ability;
    };
    // Flag 4 adds 0x20 to the ability that belongs to the sub type: 3 becomes 0x23 for sub type 1,
    // and 0 becomes 0x20 for sub type 4. Sub type 7 is not known and leaves the pad without a
    // kind, so its ability is not compared.
    const Case cases[] = {{1, 0, 4, 3}, {1, 4, 4, 0x23}, {3, 0, 5, 0},  {4, 4, 6, 0x20}, {2, 0, 7, 0},
                          {5, 0, 8, 0}, {6, 0, 9, 0},    {8, 0, 10, 0}, {0, 0, 11, 0},   {7, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        input = port::ScriptedInputSystem();
        connect(0, c.subType);
        input.pads[0].capabilities.flags = c.flags;
        pads = std::make_unique<sPad>();
        EXPECT_EQ(pad(0).Kind, c.kind);
        if (c.kind != 0) {
            EXPECT_EQ(pad(0).Ability, c.ability);
        }
        pads.reset();
    }
}

TEST_F(PadSystemTest, InactivePadsKeepTheirDeviceButReportNothing) {
    connect(0);
    start();
    port::PadReading& r = input.pads[0].reading;
    r.buttons = port::kPadA | port::kPadStart;
    r.thumbLX = 30000;
    r.leftTrigger = 255;
    pads->mActive = false;
    for (int i = 0; i < 3; ++i) {
        frame(16);
        const sPad::Pad& p = pad(0);
        // The values are joined with OR, so a single set bit in any of them makes the check fail.
        EXPECT_EQ(p.On | p.Old | p.Trg | p.Rel | p.Chg | p.Rep, 0u);
        EXPECT_EQ(p.Lx | p.Ly | p.Rx | p.Ry | p.mLeftTrigger | p.mRightTrigger, 0);
    }
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindGamepad);
    pads->mActive = true;
    frame(16);
    // Old stayed 0 while the pads were inactive, so buttons held all along arrive as newly pressed
    // in the first active frame.
    EXPECT_EQ(pad(0).Trg, u32{PAD_RDOWN | PAD_START | PAD_ALRIGHT | PAD_L2});
}

TEST_F(PadSystemTest, WithoutAnInputSystemThereAreNoDevices) {
    // This hides the fixture's scripted system by installing null over it. The pads must then stay
    // at kKindNone through stopVibration and several looks for a device.
    port::ScopedInputSystem none(nullptr);
    start();
    pads->stopVibration();
    for (int i = 0; i < 3; ++i)
        frame(1000);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(pad(i).Kind, sPad::Pad::kKindNone);
        EXPECT_EQ(pad(i).Be_flag, 1);
        EXPECT_EQ(pad(i).On, 0u);
    }
    // The pads belong to the fixture and would outlive the local none, so they are destroyed here
    // while there is still no input system.
    pads.reset();
}

TEST_F(PadSystemTest, LostControllerReleasesThePadAndIsFoundAgain) {
    connect(0);
    start();
    input.pads[0].connected = false;
    frame(16);
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindNone);
    EXPECT_EQ(pad(0).Be_flag, 1);
    input.pads[0].connected = true;
    // One second is the wait between two looks, so this single frame is enough to find the
    // controller again.
    frame(1000);
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindGamepad);
}

TEST_F(PadSystemTest, RepeatTimesKeepTheIntervalWhenTheStartMoves) {
    struct Case {
        bool setStart; // else the interval
        u16 value;
        u16 start, interval;
    };
    // The interval has to stay below the start time, or it becomes 0. Moving the start to 300
    // keeps the default 24, but a start of 20 does not leave room for it. An interval of 50 fits
    // below the default start of 240, while 240 itself, being equal, does not.
    const Case cases[] = {{true, 300, 300, 24},
                          {true, 20, 20, 0},
                          {false, 50, 240, 50},
                          {false, 240, 240, 0},
                          {false, 500, 240, 0}};
    for (const Case& c : cases) {
        sPad::Pad p;
        ASSERT_EQ(p.getRepeatTime(), 24);
        if (c.setStart)
            p.setRepeatStartTime(c.value);
        else
            p.setRepeatTime(c.value);
        EXPECT_EQ(p.getRepeatStartTime(), c.start) << c.value;
        EXPECT_EQ(p.getRepeatTime(), c.interval) << c.value;
    }
}

// ---- vibration ----

TEST_F(PadSystemTest, RampLastsItsFramesAtTheFrameRateAndAtLeastOneMillisecond) {
    struct Case {
        u16 frames;
        f32 fps;
        s32 duration; // ms
    };
    // The duration is frames x 1000 / fps, cut to whole milliseconds: 1 frame at 30 fps is 33 ms.
    // 60 frames at 120000 fps would come to half a millisecond and are raised to 1, because the
    // rate is divided by the duration.
    const Case cases[] = {{60, 60.0f, 1000}, {30, 60.0f, 500}, {1, 30.0f, 33}, {60, 120000.0f, 1}};
    start();
    for (const Case& c : cases) {
        main.mFps = c.fps;
        sPad::Pad& p = pad(0);
        // With the old ramps cleared, the new one lands in slot 0, where the checks look for it.
        p.clearVibration();
        p.requestVibration(p.mLeftRamps, 1000, 3000, c.frames);
        EXPECT_EQ(p.mLeftRamps[0].active, 1);
        EXPECT_EQ(p.mLeftRamps[0].remaining, c.duration) << c.fps;
        // Values are kept with 8 fraction bits, so the ramp starts at 1000 x 256 and covers 2000 x
        // 256 = 512000. Over 33 ms that is a rate of 15515 per millisecond.
        EXPECT_EQ(p.mLeftRamps[0].value, 1000 * 256);
        EXPECT_EQ(p.mLeftRamps[0].rate, 2000 * 256 / c.duration) << c.fps;
    }
    pad(0).clearVibration();
    // A length of 0 frames starts no ramp at all, whatever its values are.
    pad(0).requestVibration(pad(0).mLeftRamps, 0, 65535, 0);
    EXPECT_EQ(pad(0).mLeftRamps[0].active, 0);
}

TEST_F(PadSystemTest, NinthRampReplacesTheShortestOnlyWhenShorter) {
    struct Case {
        s32 remaining[8];
        s32 replaced; // -1: dropped
    };
    const Case cases[] = {
        {{1500, 1500, 1500, 1500, 1500, 900, 1500, 1500}, 5},
        {{1500, 1500, 800, 1500, 1500, 1500, 800, 1500}, 2}, // the lowest index among equals
        {{1500, 1500, 1500, 1000, 1500, 1500, 1500, 1500}, -1},
    };
    start();
    for (const Case& c : cases) {
        sPad::Pad& p = pad(0);
        // All eight slots are taken, so the new 1000 ms ramp needs one with less time left: 900
        // gives way, 1000 does not. The value 77 marks slots that must come through untouched.
        for (u32 i = 0; i < 8; ++i)
            p.mRightRamps[i] = {1, c.remaining[i], 77, 0};
        p.requestVibration(p.mRightRamps, 100, 200, 60); // 1000 ms
        for (s32 i = 0; i < 8; ++i) {
            if (i == c.replaced) {
                EXPECT_EQ(p.mRightRamps[i].remaining, 1000);
                EXPECT_EQ(p.mRightRamps[i].value, 100 * 256);
            } else {
                EXPECT_EQ(p.mRightRamps[i].remaining, c.remaining[i]) << i;
                EXPECT_EQ(p.mRightRamps[i].value, 77) << i;
            }
        }
    }
}

TEST_F(PadSystemTest, IdleMotorsResendZeroSpeedsEvery121Updates) {
    connect(0);
    start();
    const u32& calls = input.pads[0].vibrationCalls;
    // Division gives the number of sends due so far: 0 up to update 120, 1 from update 121 and 2
    // at update 242.
    for (u32 update = 2; update <= 242; ++update) { // the first was start's move
        frame(16);
        const u32 expected = update / 121;
        ASSERT_EQ(calls, expected) << update;
    }
    EXPECT_EQ(input.pads[0].leftMotor, 0);
    EXPECT_EQ(input.pads[0].rightMotor, 0);
}

TEST_F(PadSystemTest, FailedSendIsRetriedAfterTwoSkippedUpdates) {
    connect(0);
    start();
    input.pads[0].vibrationResult = port::kPadBusy;
    // The high motor is the left one. Its trigger flag is used up by the next move even when the
    // send fails, and the speed still reaches the motor later because the ramp goes on running.
    pad(0).mTriggerVibHigh = true;
    frame(16);
    EXPECT_EQ(input.pads[0].vibrationCalls, 1u);
    EXPECT_FALSE(pad(0).mTriggerVibHigh);
    input.pads[0].vibrationResult = port::kPadOk;
    // These two updates are the skipped ones after the failure, so the call count stays at 1; the
    // third update sends again.
    frame(16);
    frame(16);
    EXPECT_EQ(input.pads[0].vibrationCalls, 1u);
    frame(16);
    EXPECT_EQ(input.pads[0].vibrationCalls, 2u);
    EXPECT_GT(input.pads[0].leftMotor, 32767);
    EXPECT_EQ(input.pads[0].rightMotor, 0);
}

TEST_F(PadSystemTest, FadeToZeroEndsAtZeroAndARiseAtFull) {
    struct Case {
        u16 from, to;
    };
    const Case cases[] = {{65535, 0}, {0, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        input = port::ScriptedInputSystem();
        connect(0);
        start();
        sPad::Pad& p = pad(0);
        p.mVibStartValue = c.from;
        p.mVibEndValue = c.to;
        p.mVibTime = 60; // 1000 ms; 17 ms frames overshoot the end on the last step
        p.mTriggerVibLow = true;
        std::vector<u16> sent;
        // 59 frames of 17 ms make 1003 ms, just past the ramp's 1000, so the last step has to be
        // held at the end value instead of running below 0 or above 65535.
        for (int i = 0; i < 59; ++i) {
            frame(17);
            sent.push_back(input.pads[0].rightMotor);
        }
        EXPECT_EQ(p.mRightRamps[0].active, 0);
        EXPECT_EQ(sent.back(), c.to);
        // The speed may stand still but must not turn back, which is how a value wrapping round in
        // 16 bits would show.
        for (size_t i = 1; i < sent.size(); ++i) {
            if (c.from > c.to)
                EXPECT_LE(sent[i], sent[i - 1]) << i;
            else
                EXPECT_GE(sent[i], sent[i - 1]) << i;
        }
        pads.reset();
    }
}

TEST_F(PadSystemTest, StopVibrationSilencesTheMotorsAtTheNextMove) {
    connect(0);
    start();
    pad(0).mTriggerVibHigh = true;
    pad(0).mTriggerVibLow = true;
    frame(16);
    ASSERT_NE(input.pads[0].leftMotor, 0);
    // This call only leaves a request in mVibStop; the next move carries it out and sets it back
    // to 0.
    pads->stopVibration();
    frame(16);
    EXPECT_EQ(input.pads[0].leftMotor, 0);
    EXPECT_EQ(input.pads[0].rightMotor, 0);
    EXPECT_EQ(pad(0).mVibStop.load(), 0);
    EXPECT_EQ(pad(0).mLeftRamps[0].active, 0);
    frame(16);
    EXPECT_EQ(input.pads[0].leftMotor, 0); // the ramps are gone

    // Going away stops a running motor too.
    pad(0).mTriggerVibHigh = true;
    frame(16);
    ASSERT_NE(input.pads[0].leftMotor, 0);
    pads.reset();
    EXPECT_EQ(input.pads[0].leftMotor, 0);
}

TEST_F(PadSystemTest, PadArrayPropertyReachesEachPad) {
    start();
    DvPropertyList list;
    pads->registerProperties(&list);
    DvProperty* array = list.find(PropertyType::Class, "mPad");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getCount(), 2u);
    EXPECT_TRUE(array->hasAttribute(PropertyAttribute::Config));
    for (u32 i = 0; i < 2; ++i) {
        // The index picks the array element, and getObject then returns the address of that pad
        // itself.
        array->mIndex = i;
        EXPECT_EQ(array->getObject(), &pad(i)) << i;
    }
}

TEST_F(PadSystemTest, VibrationOffAttributeSendsNothing) {
    connect(0);
    start();
    pad(0).Input_attr |= sPad::Pad::kAttrVibrationOff;
    pad(0).mTriggerVibHigh = true;
    // 130 frames go beyond the 121 updates after which idle motors are sent their zeros, so the
    // attribute has to hold back that send too.
    for (int i = 0; i < 130; ++i)
        frame(16);
    EXPECT_EQ(input.pads[0].vibrationCalls, 0u);
}

// ---- joysticks ----

TEST_F(PadSystemTest, GameControllerIsNeverAlsoAJoystickPad) {
    addJoystick(0x10, 0x028E1234, true);
    start();
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindNone);
    EXPECT_EQ(pad(1).Kind, sPad::Pad::kKindNone);
    EXPECT_EQ(input.joysticks[0].openCount, 0u);
    // Flag 16 is dropped after the failed open; the "detect" event looks with it again.
    EXPECT_EQ(pad(0).Input_attr, sPad::Pad::kAttrXInput);
    addJoystick(0x20, 0x00015678);
    // The clock moves on without a move, so it is the event and not the pad's regular look that
    // finds the second stick.
    main.mTimer += 1000;
    DvPropertyList list;
    pad(0).registerProperties(&list);
    list.find(PropertyType::Event, "detect")->fireEvent();
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindJoystick);
    EXPECT_EQ(input.joysticks[0].openCount, 0u);
    EXPECT_EQ(input.joysticks[1].openCount, 1u);
}

TEST_F(PadSystemTest, JoysticksFillTheSlotsForceFeedbackFirst) {
    addJoystick(0x10, 0x00010001);
    addJoystick(0x20, 0x00020002, false, true);
    addJoystick(0x30, 0x00030003);
    start();
    EXPECT_EQ(pad(0).Kind, sPad::Pad::kKindJoystick);
    EXPECT_EQ(pad(0).Socket_no, 0u);
    EXPECT_EQ(pad(1).Kind, sPad::Pad::kKindJoystick);
    EXPECT_EQ(pad(1).Socket_no, 1u);
    EXPECT_EQ(input.joysticks[1].openCount, 1u); // pad 0: the force-feedback one
    EXPECT_EQ(input.joysticks[0].openCount, 1u); // pad 1: the first of the others
    EXPECT_EQ(input.joysticks[2].openCount, 0u);
    EXPECT_EQ(input.joysticks[1].rangeMinimum, -32767);
    EXPECT_EQ(input.joysticks[1].rangeMaximum, 32767);
    EXPECT_EQ(pads->getDevice(0), 2u); // scripted handles are index + 1
}

TEST_F(PadSystemTest, HatReadsOneDirectionWhenStraight) {
    struct Case {
        s32 hat;
        u32 bits;
    };
    const Case cases[] = {{9000, PAD_LRIGHT},
                          {0, PAD_LUP},
                          {18000, PAD_LDOWN},
                          {27000, PAD_LLEFT},
                          {-1, 0},
                          {4500, PAD_LUP | PAD_LRIGHT},
                          {22500, PAD_LDOWN | PAD_LLEFT}};
    addJoystick(0x10, 0x00010001);
    start();
    // The default preset keeps the cross on buttons; this one reads it from the hat. The mask 0xF0
    // below picks out the four cross bits.
    pad(0).JoyPadMapping.applyPS2Pad2(); // the cross on the hat
    for (const Case& c : cases) {
        input.joysticks[0].state.rgdwPOV[0] = c.hat;
        frame(16);
        EXPECT_EQ(pad(0).On & 0xF0u, c.bits) << c.hat;
    }
}

TEST_F(PadSystemTest, JoystickButtonsAxesAndTriggersThroughTheMap) {
    addJoystick(0x10, 0x00010001);
    start();
    port::JoystickState& s = input.joysticks[0].state;
    // "PS2Pad": b2 Rdown, b12 Lup, b4 L2 (a button trigger), b9 Start; Ly on Y, Rx on RZ.
    s.rgbButtons[2] = 0x80;
    s.rgbButtons[12] = 0x80;
    s.rgbButtons[4] = 0x80;
    s.rgbButtons[9] = 0x21;
    s.rgbButtons[20] = 0x80; // extra button 0 (entry 20 is b20)
    s.lX = 100;
    s.lY = 20000; // down on the device: the stick reads down
    s.lRz = -32767;
    frame(16);
    const sPad::Pad& p = pad(0);
    // Each input is followed through its map entry to a bit. X = 100 lies inside the dead zone and
    // gives none, though Lx still reports it. Joystick Y grows downwards, so lY = 20000 is turned
    // into Ly = -20000.
    EXPECT_EQ(p.On, u32{PAD_RDOWN | PAD_LUP | PAD_L2 | PAD_START | PAD_EXTRA0 | PAD_ALDOWN | PAD_ARLEFT});
    EXPECT_EQ(p.mLeftTrigger, 255);
    EXPECT_EQ(p.mRightTrigger, 0);
    EXPECT_EQ(p.Lx, 100);
    EXPECT_EQ(p.Ly, -20000);
    EXPECT_EQ(p.Rx, -32767);
    EXPECT_EQ(p.Ry, 0);
}

TEST_F(PadSystemTest, X360MapReadsTheRightTriggerFromTheNegatedZAxis) {
    struct Case {
        s32 z;
        u8 left, right;
        u32 bits;
    };
    // The axis range from -32767 to 32767 is spread over 0 to 255. At z = -32767 the left trigger
    // reads 0, while the right one sees the negated value, 32767, and reads 255. At z = 0 both
    // read 127, below the limit of 128, so a centred axis presses neither.
    const Case cases[] = {{-32767, 0, 255, PAD_R2}, {32767, 255, 0, PAD_L2}, {0, 127, 127, 0}};
    addJoystick(0x10, 0x00010001);
    start();
    sPad::Map& map = pad(0).JoyPadMapping;
    map.applyX360Pad();
    ASSERT_EQ(map.mEntries[sPad::Map::MAP_RT], 0x88);
    ASSERT_EQ(map.mTriggerType, 1u);
    for (const Case& c : cases) {
        input.joysticks[0].state.lZ = c.z;
        frame(16);
        EXPECT_EQ(pad(0).mLeftTrigger, c.left) << c.z;
        EXPECT_EQ(pad(0).mRightTrigger, c.right) << c.z;
        EXPECT_EQ(pad(0).On & u32{PAD_L2 | PAD_R2}, c.bits) << c.z;
    }
}

TEST_F(PadSystemTest, PollFailureReleasesOnlyAGoneDevice) {
    struct Case {
        s32 acquire;
        bool released;
    };
    // After a failed poll the result of acquiring the device again decides. Unplugged or a plain
    // failure releases the pad and clears its handle; lost or not acquired keeps both, so the
    // device can come back in a later frame.
    const Case cases[] = {{port::kInputUnplugged, true},
                          {port::kInputFalse, true},
                          {port::kInputLost, false}, // never comes back: the frame ends all the same
                          {port::kInputNotAcquired, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acquire);
        input = port::ScriptedInputSystem();
        addJoystick(0x10, 0x00010001);
        start();
        ASSERT_EQ(pad(0).Kind, sPad::Pad::kKindJoystick);
        input.joysticks[0].state.rgbButtons[2] = 0x80;
        frame(16);
        // The pad has to be reading properly before the failure, or the release proved below would
        // mean nothing.
        ASSERT_EQ(pad(0).On, u32{PAD_RDOWN});
        input.joysticks[0].pollResult = port::kInputLost;
        input.joysticks[0].acquireResult = c.acquire;
        frame(16);
        EXPECT_EQ(pad(0).Kind == sPad::Pad::kKindNone, c.released);
        EXPECT_EQ(pads->getDevice(0) == 0, c.released);
        EXPECT_EQ(pad(0).Be_flag, 1);
        pads.reset();
    }
}

} // namespace
