#include "game/program/flow/flow_stand_ins.h"

#include "game/program/base/host_link.h"
#include "game/program/flow/game_flow_data.h"
#include "game/program/flow/game_flow_local.h"
#include "game/program/flow/match_setup.h"
#include "game/program/flow/object_resets.h"
#include "game/program/flow/palette_loads.h"
#include "game/program/flow/player_entry.h"

namespace board {

using namespace gameflow;

namespace {

constexpr u32 kBackdropRecordKind = 0x02;
constexpr u32 kBackdropRecordFinished = 0x0F;

} // namespace

// Stand-in: every joined side keeps the slot the game start gave it (level 0, colour 0) and is
// reported as started; the messages' palettes 30 and 31 are loaded bright, as the select screen
// leaves them; then the select's hand-over to the match sequence.
void runCharacterSelectStandIn() {
    const u8 joined = byteAt(0x8D);
    for (u32 s = 0; s < 2; ++s) {
        if ((joined & (1u << s)) == 0)
            continue;
        const BoardAddress record = recordAt(s);
        write8(record + 0x132, 0);
        write8(record + 0x128, 0);
        write8(record + EntryFields::kChosenSlot, read8(record + EntryFields::kSlot));
        hostPlayerStart(s, read8(record + EntryFields::kSlot));
        if ((byteAt(0xAC) & (1u << s)) == 0) {
            setByteAt(0xAC, byteAt(0xAC) | (1u << s));
            setWordAt(0x100, read8(record + EntryFields::kSlot) * 2u);
        }
    }
    setWordAt(0x04, wordAt(0x04) + 2);
    setWordAt(0x08, 0);
    clearLongsAt(0x0C, 0x18);
    setByteAt(0xAB, 0);
    hostRequestFlowState3();
    chooseFirstOpponent();
    setByteAt(0x8D, 0);
    gCpu.D0 = 0;
    resetMatchRecords();
    fullObjectReset();
    loadFixedObjectPalettesBright();
}

// Stand-in: the story and versus screens take their skip paths.
void runPreMatchScreensStandIn() {
    setWordAt(0x08, wordAt(0x08) + 2);
    clearLongsAt(0x0C, 0x18);
}

// Stand-in: the stage introduction ends at once, as its last step does.
void runStageIntroStandIn() {
    if (byteAt(0x8A) != 0)
        return;
    gCpu.D0 = 0;
    startBackdropSequence();
    if (gCpu.flagResult == 0)
        return;
    setWordAt(0x0C, wordAt(0x0C) + 2);
    setByteAt(0x8F, 1);
    setByteAt(0xBD, 0xFF);
    setByteAt(0x8C, 0xFF);
    setWordAt(0x10, 0);
    setLongAt(0x14, 0);
}

// Stand-in: no names are entered; the side goes on to the game-over message.
void runNameEntryStep() {
    write8(gCpu.A6 + EntryFields::kMode, 10);
    write8(gCpu.A6 + EntryFields::kStep, 0);
}

// Stand-in: the ranking page ends at once.
void runAttractRankingStandIn() {
    setWordAt(0x04, 2);
}

// Stand-in: the presentation ends at once.
void runAttractPresentationStandIn() {
    setWordAt(0x00, wordAt(0x00) + 2);
}

// Stand-in: a sequence is accepted when the record is free; the controller reports it finished
// the next pass (sequence 0) and releases it the pass after.
void startBackdropSequence() {
    const BoardAddress record = at(kBackdropRecord);
    if (read8(record + kBackdropBusy) != 0) {
        gCpu.flagResult = 0;
        return;
    }
    write8(record + kBackdropBusy, 1);
    write8(record + kBackdropRecordKind, lowByte(gCpu.D0));
    write8(record + kBackdropPhase, 0);
    write8(record + kBackdropRecordFinished, 0);
    gCpu.flagResult = 1;
}

void runBackdropController() {
    const BoardAddress record = at(kBackdropRecord);
    if (read8(record + kBackdropBusy) == 0)
        return;
    const u8 sequence = read8(record + kBackdropRecordKind);
    if (read8(record + kBackdropPhase) == 0) {
        write8(record + kBackdropPhase, 1);
        if (sequence == 0)
            write8(record + kBackdropRecordFinished, 0xFF);
        return;
    }
    write8(record + kBackdropBusy, 0);
    setByteAt(0x8C, 0);
    if (sequence == 1) {
        setByteAt(0x8B, 0xFF);
        setByteAt(0x10F, 1);
    }
}

// Stand-in: without fighters every record shows a frame that draws nothing, stands in its ready
// pose at the intro, and has finished its pose once the round is over.
void updatePlayers() {
    for (u32 n = 0; n < 4; ++n)
        if (read32(recordAt(n) + 0x1C) == 0)
            write32(recordAt(n) + 0x1C, gameFlowData(kIdlePlayerFrameOffset));
    if (wordAt(0x0C) == 4) {
        for (u32 n = 0; n < 4; ++n)
            write16(recordAt(n) + 0x04, 0x0E02);
    }
    if (byteAt(0x107) == 0xFF)
        setByteAt(0x10B, read8(gameFlowData(kFinishedPoseMaskTableOffset) + (wordAt(0x138) / 2 & 3)));
}

void runFightState() {}
void runBodyPush() {}
void resolveHits() {}
void runEffectObjects() {}
void runProjectilesSide0() {}
void runAttachedObjects() {}
void runSceneObjects() {}
void runRoundFlowObjects() {}
void updateStage() {}
void spawnRoundIntroPair() {}
void spawnWinnerEffects() {}
void dispatchEffect13Routine() {}
void writeCreditScreenLayers() {}

// Stand-in: each round-flow display reports at once the progress the flow waits for.
void spawnRoundFlowObject() {
    static constexpr u8 kProgress[4] = {3, 6, 7, 4}; // D0 = 0, 2, 4, 6
    setByteAt(0x12C, kProgress[(lowByte(gCpu.D0) / 2) & 3]);
}

} // namespace board
