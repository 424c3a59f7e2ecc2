#include "game/program/base/work_ram_globals.h"
#include "game/program/players/commands.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

constexpr u16 kB = 1, kF = 2, kD = 4, kU = 8, kDB = 5, kDF = 6;
constexpr u16 kP1 = 0x0100, kK3 = 0x4000;

// One human (record 0, facing 0, so the raw directions are the relative ones) whose input goes
// through the frame's filter and decoding; each frame the command's stub runs on its state.
class CommandTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair(736, 544);
        setRec8(0, F::kFacing, 0);
        setRec8(0, F::kSavedFacing, 0);
    }

    // One frame of input; true when the command completed in it.
    bool frame(CommandStub stub, u16 raw) {
        const BoardAddress r = record(0);
        write16(r + F::kInputLast3, read16(r + F::kInputLast2));
        write16(r + F::kInputLast2, read16(r + F::kInputLast1));
        write16(r + F::kInputLast1, read16(r + F::kDirectionInput));
        write16(r + F::kRawInput, raw);
        write16(r + F::kDirectionInput, raw & 0xF70F);
        write16(r + F::kInputWord, raw & 0xF70F);
        gCpu.A6 = r;
        decodePlayerInput();
        gCpu.A4 = r + board::PlayerField::kCommandStates;
        stub();
        EXPECT_EQ(gCpu.A4, r + board::PlayerField::kCommandStates);
        return gCpu.flagResult != 0;
    }

    // Frames in order; the frame numbers (from 1) in which the command completed.
    std::vector<u32> run(CommandStub stub, const std::vector<u16>& inputs) {
        std::vector<u32> done;
        for (u32 i = 0; i < inputs.size(); ++i)
            if (frame(stub, inputs[i]))
                done.push_back(i + 1);
        return done;
    }

    // Each element held for its count of frames.
    static std::vector<u16> held(std::initializer_list<std::pair<u16, u32>> parts) {
        std::vector<u16> out;
        for (const auto& [word, frames] : parts)
            out.insert(out.end(), frames, word);
        return out;
    }
};

TEST_F(CommandTest, AQuarterCircleCompletesWithinTheWindowsWhateverTheRandomState) {
    // Level 0 windows are 11 to 18 frames: a gap of 10 between the directions always fits, a gap of
    // 18 never does. The button comes with the last direction.
    for (u32 seed = 0; seed < 64; ++seed) {
        for (const auto& [gap, completes] : {std::pair<u32, bool>{10, true}, {18, false}}) {
            clearBoardMemory();
            SetUp();
            setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x0403 + 1));
            const auto inputs =
                held({{kD, 1}, {0, gap - 1}, {kDF, 1}, {0, gap - 1}, {static_cast<u16>(kF | kP1), 1}});
            const auto done = run(&checkCommand61, inputs);
            EXPECT_EQ(!done.empty(), completes) << "seed " << seed << " gap " << gap;
        }
    }
}

TEST_F(CommandTest, AButtonInTheFrameOfTheLastDirectionCompletesAndAReleaseCountsToo) {
    EXPECT_EQ(run(&checkCommand61, {kD, kDF, kF | kP1}), (std::vector<u32>{3}));
    SetUp();
    // Held from before the motion: its release inside the window completes it.
    EXPECT_EQ(run(&checkCommand61, {kD | kP1, kDF | kP1, kF | kP1, kF}), (std::vector<u32>{4}));
}

// The long motions end on the extra button (bit 15) alone; their directions are always exact.
TEST_F(CommandTest, TheLongMotionsCompleteOnTheExtraButtonOnly) {
    constexpr u16 kExtra = 0x8000;
    const struct Case {
        const char* name;
        CommandStub stub;
        std::vector<u16> inputs;
        std::vector<u32> done;
    } cases[] = {
        {"28, extra with back", &checkCommand28, {kD, kDB, kB | kExtra}, {3}},
        {"28, extra alone after back", &checkCommand28, {kD, kDB, kB, 0, kExtra}, {5}},
        {"28, held extra's release", &checkCommand28, {kD | kExtra, kDB | kExtra, kB | kExtra, kB}, {4}},
        {"28, press and release", &checkCommand28, {kD, kDB, kB | kExtra, kB}, {3, 4}},
        {"28, an ordinary button", &checkCommand28, {kD, kDB, kB | kP1 | kK3}, {}},
        {"28, a diagonal for down", &checkCommand28, {kDF, kDB, kB | kExtra}, {}},
        {"28, down-back and back for back", &checkCommand28, {kD, kDB, kDB | kExtra}, {}},
        {"26, the whole motion", &checkCommand26, {kD, kDB, kB, kD, kDB, kB | kExtra}, {6}},
        {"26, half of it", &checkCommand26, {kD, kDB, kB | kExtra}, {}},
        {"29, extra with front", &checkCommand29, {kD, kDF, kF | kExtra}, {3}},
        {"27, the whole motion", &checkCommand27, {kD, kDF, kF, kD, kDF, kF | kExtra}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(run(c.stub, c.inputs), c.done);
    }
    // The window (10 to 17 frames at level 0xFF) is set by the last direction and already runs in
    // that frame's button check: the extra button 8 frames later always completes, 16 later never.
    for (const auto& [gap, completes] : {std::pair<u32, bool>{8, true}, {16, false}}) {
        SetUp();
        setRec8(0, F::kGaugeLevel, 0xFF);
        const auto inputs = held({{kD, 1}, {kDB, 1}, {kB, gap}, {kExtra, 1}});
        EXPECT_EQ(!run(&checkCommand28, inputs).empty(), completes) << "gap " << gap;
    }
}

TEST_F(CommandTest, MashingButtonThreeCountsPressesWithinNineFrames) {
    // Presses 9 frames apart: the 5th completes.
    std::vector<u16> nine;
    for (u32 press = 0; press < 5; ++press) {
        nine.push_back(kK3);
        if (press < 4)
            nine.insert(nine.end(), 8, 0);
    }
    EXPECT_EQ(run(&checkCommand00, nine), (std::vector<u32>{static_cast<u32>(nine.size())}));
    // A gap of 10 after four presses clears the count: a fifth press does not complete.
    SetUp();
    std::vector<u16> ten;
    for (u32 press = 0; press < 4; ++press) {
        ten.push_back(kK3);
        ten.insert(ten.end(), 8, 0);
    }
    ten.push_back(0);
    ten.push_back(kK3);
    EXPECT_TRUE(run(&checkCommand00, ten).empty());
    EXPECT_EQ(rec8(0, board::PlayerField::kCommandStates + 7), 1); // button 3's count: the last press only
}

TEST_F(CommandTest, HeldButtonsCompleteOnReleaseWithTheHoldClass) {
    // Held 500 frames: class 6 on release.
    auto inputs = held({{0x7000, 500}, {0, 1}});
    EXPECT_EQ(run(&checkCommand03, inputs), (std::vector<u32>{501}));
    EXPECT_EQ(gCpu.D1, 6u);
    // Let go before the start frame and the 32 after it: no completion.
    SetUp();
    EXPECT_TRUE(run(&checkCommand03, held({{0x7000, 20}, {0, 5}})).empty());
    // Two of the three are not all three.
    SetUp();
    EXPECT_TRUE(run(&checkCommand03, held({{0x3000, 100}, {0, 1}})).empty());
}

TEST_F(CommandTest, ADashNeedsFrontNeutralFront) {
    EXPECT_EQ(run(&checkCommand02, {kF, 0, kF}), (std::vector<u32>{3}));
    SetUp();
    EXPECT_TRUE(run(&checkCommand02, {kF, kDF, kF}).empty());
}

TEST_F(CommandTest, ChargeThenMotionAndTheFallingStrengthLimit) {
    // 60 frames of back, then front with button 1 of group 0x7000.
    const auto charged = held({{kB, 60}, {kF, 1}});
    auto withButton = charged;
    withButton.back() |= 0x1000;
    EXPECT_EQ(run(&checkCommand20, withButton), (std::vector<u32>{61}));
    // Button 3 after nine frames of the button step does nothing; button 1 still completes.
    SetUp();
    auto late = charged;
    late.insert(late.end(), 9, kF);
    late.push_back(kF | 0x4000);
    late.push_back(kF);
    late.push_back(kF | 0x1000);
    const auto done = run(&checkCommand20, late);
    EXPECT_EQ(done, (std::vector<u32>{static_cast<u32>(late.size())}));
    // Too short a charge.
    SetUp();
    EXPECT_TRUE(run(&checkCommand20, held({{kB, 30}, {kF | 0x1000, 1}})).empty());
}

TEST_F(CommandTest, RotationTakesThreeQuartersEitherWayRound) {
    // Raw stick: up, then toward decreasing x (2), down, toward increasing x (1), then a button.
    EXPECT_EQ(run(&checkCommand25, {kU, kF, kD, kB, kB | kP1}), (std::vector<u32>{5}));
    SetUp();
    EXPECT_EQ(run(&checkCommand25, {kU, kB, kD, kF, kF | kP1}), (std::vector<u32>{5}));
    SetUp();
    // Reversing in the middle stays pending.
    EXPECT_TRUE(run(&checkCommand25, {kU, kF, kU, kB, kB | kP1}).empty());
}

TEST_F(CommandTest, PartialAndExactButtonChains) {
    EXPECT_EQ(run(&checkCommand31, {kDB, 0, kU}), (std::vector<u32>{3}));
    SetUp();
    EXPECT_EQ(run(&checkCommand30, {kP1, 0, kP1, 0, kF, 0, 0x1000, 0, 0x0400}), (std::vector<u32>{9}));
    SetUp();
    // The exact chain's later elements must be pressed alone.
    EXPECT_TRUE(run(&checkCommand30, {kP1, 0, kP1, 0, kF | 0x0200, 0, 0x1000, 0, 0x0400}).empty());
}

TEST_F(CommandTest, TheOwnFacingFlagIsUsedForOneCall) {
    // Opponent-relative input says back; the player's own facing says front.
    frame(&checkCommand61, kD);
    frame(&checkCommand61, kDF);
    EXPECT_EQ(rec8(0, board::PlayerField::kCommandStates), 2);
    setRec8(0, board::PlayerField::kCommandStates + 7, 1);
    // directionInput is swapped by facing, inputWord by savedFacing: make them differ.
    setRec8(0, F::kFacing, 1);
    const BoardAddress r = record(0);
    write16(r + F::kInputLast1, read16(r + F::kDirectionInput));
    write16(r + F::kRawInput, kB); // absolute 1: front for facing 1, back for savedFacing 0
    write16(r + F::kDirectionInput, kB);
    write16(r + F::kInputWord, kB);
    gCpu.A6 = r;
    decodePlayerInput();
    gCpu.A4 = r + board::PlayerField::kCommandStates;
    checkCommand61();
    EXPECT_EQ(rec8(0, board::PlayerField::kCommandStates), 4); // matched F on directionInput
    EXPECT_EQ(rec8(0, board::PlayerField::kCommandStates + 7), 0);
}

} // namespace
