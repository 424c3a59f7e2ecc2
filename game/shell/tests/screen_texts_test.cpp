// The game's texts on the generated banks, read off the drawn frame glyph by glyph: a message sign
// for each kind of message, and the staff roll as it scrolls.

#include "game/program/base/routine.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/tests/large_object_task.h"
#include "game/shell/tests/screen_text.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace board;

namespace {

enum class Shown { Sign, StaffRoll };
Shown gShown = Shown::Sign;
u8 gMessage = 0;

// One message sign of the main table, steady, or the special ending's staff roll.
void putUpScreenText() {
    if (gShown == Shown::StaffRoll) {
        createStaffRollVertical();
        return;
    }
    takeLargeObject();
    write8(gCpu.A4, 1);
    write8(gCpu.A4 + 2, kLargeMessageSign);
    write8(gCpu.A4 + 3, 0);
    write8(gCpu.A4 + MessageSignField::kBlink, 0);
    write8(gCpu.A4 + MessageSignField::kMessage, gMessage);
}
void screenTextTask() {
    showLargeObjects(&putUpScreenText);
}

struct GeneratedBanks {
    GeneratedBanks() { useDefaultGraphicsBanks(BankPictures::Generated); }
    ~GeneratedBanks() { unmapGraphicsBanks(); }
};

class ScreenTextsTest : public BoardRunTest {
protected:
    void TearDown() override {
        gShown = Shown::Sign;
        gMessage = 0;
        BoardRunTest::TearDown();
    }

    void show(Shown what, u8 message = 0) {
        gShown = what;
        gMessage = message;
        killTaskInSlot(6);
        ASSERT_EQ(createTaskInSlot(6, &screenTextTask), 0);
        harness().runFrames(3);
    }

    void bootAlone() {
        useReadySoundStandIn();
        harness().boot();
        harness().runFrames(40);
        killTaskInSlot(3);
    }

    // Colour 1 of object palette `palette` as shown.
    static u16 ink(u32 palette) {
        return convertPaletteWord(
                   read16(read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)) + 32 * palette + 2)) |
               0x8000;
    }

    static std::vector<std::string> rowsIn(u32 palette) {
        std::vector<std::string> rows;
        for (const auto& [line, text] : screentext::readRows(ink(palette)))
            rows.push_back(text);
        return rows;
    }

    GeneratedBanks mBanks;
};

// Each message as the player reads it: its rows from the top, each row's words in order.
TEST_F(ScreenTextsTest, MessageSignsSpellTheirTexts) {
    bootAlone();
    struct Case {
        u8 message;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0, {"DOVRANE", "VERSION 1.00  2026.12.20", "REGION 1 EDITION"}},
        {6, {"DOVRANE", "VERSION 1.00  2026.12.20", "REGION 7 EDITION"}},
        {7, {"WARNING", "THIS GAME IS FOR SALE AND", "USE IN REGION 1 ONLY."}},
        {12, {"WARNING", "THIS GAME IS FOR SALE AND", "USE IN REGION 6 ONLY."}},
        {88, {"(C) 2026 DOVRANE PROJECT"}},
        {89, {"ALL RIGHTS RESERVED"}},
        {101, {"ALL RIGHTS RESERVED"}},
        {16, {"INSERT COIN"}},
        {15, {"INSERT 2 COINS", "CONTINUE REQUIRES ONLY 1 COIN"}},
    };
    for (const Case& c : cases) {
        show(Shown::Sign, c.message);
        EXPECT_EQ(rowsIn(0x1F), c.rows) << "message " << u32{c.message};
    }
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

// The roll's rows in the order they pass: every job title in the titles' colour, the names under
// it in the names' colour, none a placeholder.
TEST_F(ScreenTextsTest, TheStaffRollSpellsItsJobsAndNames) {
    bootAlone();
    show(Shown::StaffRoll);
    std::vector<std::string> titles, names;
    const auto addNew = [](std::vector<std::string>& seen, const std::vector<std::string>& now) {
        // The rows move up: what is new on screen comes in below what was seen before.
        for (const std::string& row : now)
            if (std::find(seen.begin(), seen.end(), row) == seen.end())
                seen.push_back(row);
    };
    for (u32 pass = 0; pass < 12; ++pass) {
        harness().runFrames(96);
        addNew(titles, rowsIn(0x1D));
        addNew(names, rowsIn(0x1F));
    }
    const std::vector<std::string> expectedTitles = {
        "GAME DESIGN", "PROGRAM", "FIGHTERS",  "STAGES",  "GRAPHICS", "SOUND",        "ENGINE",
        "PLATFORM",    "NETWORK", "TEST MODE", "TESTING", "THANKS",   "PRESENTED BY", "THE END"};
    EXPECT_EQ(titles, expectedTitles);
    const std::vector<std::string> expectedNames = {
        "DOVRANE",   "PROJECT",     "GAME FLOW",  "PLAYER CORE",  "CHARACTERS",  "EFFECTS",
        "BACKDROPS", "SCENE PROPS", "PICTURES",   "OF THE BUILD", "SOUND BOARD", "SAMPLES",
        "RENDERER",  "RESOURCES",   "I/O BOARD",  "CARD READER",  "ONLINE",      "SERVICE",
        "OPERATOR",  "MENU",        "TEST SUITE", "SOAK RUNS",    "OPERATORS",   "AND PLAYERS"};
    EXPECT_EQ(names, expectedNames);
}

void noRender() {}

// A visible coin-prompt sign showing "INSERT COIN" (message 16).
bool insertCoinSignShown() {
    for (u32 k = 0; k < kLargeObjectCount; ++k) {
        const BoardAddress o =
            workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(k * kLargeObjectSize));
        if (read8(o) != 0 && read8(o + ObjectHeader::kObjectType) == kLargeMessageSign &&
            read8(o + ObjectHeader::kOnScreen) != 0 && read8(o + MessageSignField::kMessage) == 16)
            return true;
    }
    return false;
}

// With no coin the attract shows its coin prompt at the end of the presentation and over the
// demonstration fight; on both screens it reads as its words in the fight's colours too.
TEST_F(ScreenTextsTest, TheAttractCycleWithNoCoinShowsInsertCoin) {
    harness().boot();
    const u32 render = gBoardInterface.slots[kSlotRender];
    std::set<u16> modesRead;
    std::string lastRead;
    for (u32 frame = 0; frame < 6000 && modesRead.size() < 2; ++frame) {
        const u16 mode = wram16(WorkRamGlobals::kTopMode);
        const bool look = (mode == 16 || mode == 20) && insertCoinSignShown() && !modesRead.contains(mode);
        gBoardInterface.slots[kSlotRender] = look ? render : routineHandle(&noRender);
        // The list built in a frame is drawn in the next.
        harness().runFrames(look ? 2 : 1);
        if (!look)
            continue;
        // A frame at the sign's blink may miss it: the next frames look again.
        const std::vector<std::string> rows = rowsIn(0x1F);
        lastRead = testing::PrintToString(rows);
        if (std::find(rows.begin(), rows.end(), "INSERT COIN") != rows.end())
            modesRead.insert(mode);
    }
    gBoardInterface.slots[kSlotRender] = render;
    // The presentation (mode 16) and the demonstration fight (20).
    EXPECT_EQ(modesRead, (std::set<u16>{16, 20})) << "last read " << lastRead;
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

} // namespace
