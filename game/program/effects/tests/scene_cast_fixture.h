#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/scene_cast_data.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/services/display_queues.h"

#include <vector>

// One entry of a scene's cast list, by name; what the test leaves out is 0 (end phase: never).
struct CastMember {
    u8 type = 73;
    u8 subtype = 0;
    u8 facing = 0;
    u8 first = 0;         // +0x70: animation, palette set or picture
    u8 attributeHigh = 0; // +0x19
    u8 display = 0;       // +9
    u8 palette = 0;       // +0x0D
    u8 second = 0;        // +0x76
    s16 x = 0;
    s16 y = 0;
    s16 targetX = 0;
    s16 targetY = 0;
    s16 vx = 0; // 1/256 pixel a frame
    s16 vy = 0;
    s16 ax = 0;
    s16 ay = 0;
    u8 start = 0;
    u8 end = 0xFF;
    u8 cue1 = 0xFF;
    u8 cue2 = 0xFF;
    u8 cue3 = 0xFF; // +0x7C
    u8 p7D = 0;
    u8 p7E = 0;
    u8 p7F = 0;
};

// The scene cast on the effects' board: a list the test builds is spawned by the scene's own
// spawner (createSceneObjects), and frames run with the scene phase the test gives each.
class SceneCastTest : public EffectsTest {
protected:
    using Cast = board::SceneCastField;

    void SetUp() override {
        EffectsTest::SetUp();
        setWram16(board::WorkRamGlobals::kSettingRecord, 0);
        setWram8(board::WorkRamGlobals::kSceneNumber, kScene);
        setWram16(board::WorkRamGlobals::kScenePhase, 0);
        setWram8(board::WorkRamGlobals::kSystemOption, 0);
        setWram8(board::WorkRamGlobals::kFadeRequested, 0);
        setWram16(board::WorkRamGlobals::kStageNumber, 0);
        setWram32(board::WorkRamGlobals::kPaletteBase, paletteBuffer());
        board::gCpu.D1 = 0;
        board::resetDisplayLists();
    }

    static constexpr u8 kScene = 5;
    static board::BoardAddress paletteBuffer() { return board::boardAddress(board::kPaletteRamOffset); }
    static board::BoardAddress palette(u32 n) { return paletteBuffer() + 32 * n; }
    // The list lives in work RAM no routine under test touches: the address is the point.
    static board::BoardAddress listTable() { return scratch(-0x6000); }

    // Writes `members` as sub-scene 1 of the scene's list, which the scene's table then names.
    static void writeList(const std::vector<CastMember>& members) {
        using namespace board;
        const BoardAddress table = listTable();
        write16(table, 2);
        BoardAddress r = table + 2;
        for (const CastMember& m : members) {
            const u8 bytes[8] = {m.type,          m.subtype, m.facing,  m.first,
                                 m.attributeHigh, m.display, m.palette, m.second};
            for (u32 i = 0; i < 8; ++i)
                write8(r + i, bytes[i]);
            const s16 words[8] = {m.x, m.y, m.targetX, m.targetY, m.vx, m.vy, m.ax, m.ay};
            for (u32 i = 0; i < 8; ++i)
                write16(r + 8 + 2 * i, static_cast<u16>(words[i]));
            const u8 phases[8] = {m.start, m.end, m.cue1, m.cue2, m.cue3, m.p7D, m.p7E, m.p7F};
            for (u32 i = 0; i < 8; ++i)
                write8(r + 0x18 + i, phases[i]); // the address is the point: the entry's phases
            r += 32;
        }
        write8(r, 0xFF);
        writeConvertedLong(kSceneTablesOffset + 3 * kSceneCount * 4 + 4 * kScene, table);
    }
    // The members the last spawn made, in list order: the scene chain from its last back to its
    // first, at most `count`.
    static std::vector<board::BoardAddress> chainMembers(size_t count) {
        using namespace board;
        std::vector<BoardAddress> made;
        for (u16 link = wram16(WorkRamGlobals::kSceneObjectChain); link != 0 && made.size() < count;
             link = read16(addressFromWord(link) + Cast::kOwner))
            made.insert(made.begin(), addressFromWord(link));
        return made;
    }
    // Writes `members` as sub-scene 1 of the scene's list and spawns it; the members in list order
    // (those the pool had room for).
    static std::vector<board::BoardAddress> spawn(const std::vector<CastMember>& members) {
        using namespace board;
        writeList(members);
        setWram8(WorkRamGlobals::kObjectListNumber, 1);
        setWram16(WorkRamGlobals::kSceneObjectChain, 0);
        createSceneObjects();
        return chainMembers(members.size());
    }
    static board::BoardAddress spawnOne(const CastMember& member) { return spawn({member}).at(0); }

    // One pass of the effect family at scene phase `phase`, the display lists emptied first and the
    // loop counter raised, as a frame of the task loops does.
    static void frame(u16 phase) {
        setWram16(board::WorkRamGlobals::kScenePhase, phase);
        setWram8(board::WorkRamGlobals::kLoopFrameCounter,
                 wram8(board::WorkRamGlobals::kLoopFrameCounter) + 1);
        board::gCpu.D1 = 0;
        board::resetDisplayLists();
        board::runEffectObjects();
    }
    // Queued on one of the effects' display lists in the last frame.
    static bool queued(board::BoardAddress object) {
        using namespace board;
        for (u32 list = 12; list < kDisplayListCount; ++list) {
            const u32 count = wram8(displayListCount(list));
            const BoardAddress head = addressFromWord(wram16(displayListHead(list)));
            for (u32 n = 0; n < count; ++n)
                if (read16(head + 2 * n) == wordFromAddress(object))
                    return true;
        }
        return false;
    }
    // Takes every free record for members that wait for a phase no frame here reaches.
    static void fillPool() {
        while (freeSlots() > 0) {
            const board::BoardAddress e = take();
            board::effects::writeEffectHeader(e, 73, 0);
            board::write8(e + Cast::kStartPhase, 0xFF);
        }
    }
    static u8 state(board::BoardAddress object) { return board::read8(object + Cast::kRoutine); }
    static u8 step(board::BoardAddress object) { return board::read8(object + Cast::kSubState); }
    static bool active(board::BoardAddress object) { return board::read8(object) != 0; }
    static s16 x(board::BoardAddress object) { return static_cast<s16>(board::read16(object + Cast::kX)); }
    static s16 y(board::BoardAddress object) { return static_cast<s16>(board::read16(object + Cast::kY)); }
    static s32 s32At(board::BoardAddress object, u32 field) {
        return static_cast<s32>(board::read32(object + field));
    }
};
