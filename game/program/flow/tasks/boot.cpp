/*
 * Takes the board from reset to its first two tasks. bootGameProgram sets up the video registers,
 * palettes, tile layers and object lists, clears work RAM and then stores there the values that
 * match the registers. startGameProgram follows with A5 and A7, the sound requests and the task
 * slots, and createInitialTasks loads the settings before it creates the main and timer tasks. The
 * order matters: whatever is kept in work RAM has to be written after clearWorkRam, and the task
 * slots have to be filled before a task is created.
 */
#include "game/program/flow/tasks/boot.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_io.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/sound_memory.h"
#include "game/program/flow/play/game_options.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_local.h"
#include "port/sys/log.h"

namespace board {
namespace {

// Work-RAM variables of the reset (offsets from A5).

constexpr u32 kInputWord = kRegInputWord;
// These words go to the registers and to kObjectListWords in work RAM. The registers have a zero
// word between the second and third of them, which the work-RAM list leaves out.
constexpr u32 kObjectListWord0 = 0x807D;
constexpr u32 kObjectListWord1 = 0x2461;
constexpr u32 kObjectListWord3 = 0x0040;
constexpr u32 kObjectListWord4 = 0x0010;

void writeObjectListRegisters() {
    write16(boardAddress(kRegObjectListControl + 0), kObjectListWord0);
    write16(boardAddress(kRegObjectListControl + 2), kObjectListWord1);
    write16(boardAddress(kRegObjectListControl + 4), 0);
    write16(boardAddress(kRegObjectListControl + 6), kObjectListWord3);
    write16(boardAddress(kRegObjectListControl + 8), kObjectListWord4);
}

void writeLayerBaseRegisters() {
    write32(boardAddress(kRegVideoLayerTableBase), boardAddress(kTileLayer1Offset));
    write32(boardAddress(kRegLayer1Base), boardAddress(kTileLayer1Offset));
    write32(boardAddress(kRegLayer2Base), boardAddress(kTileLayer2Offset));
    write32(boardAddress(kRegLayer3Base), boardAddress(kTileLayer3Offset));
    write32(boardAddress(kRegRowScrollBase), boardAddress(kRowScrollOffset));
}

void fillLayer(u32 offset, u16 first) {
    gCpu.A0 = boardAddress(offset);
    gCpu.A1 = boardAddress(offset + kTileLayerSize);
    setLowWord(gCpu.D1, first);
    setLowWord(gCpu.D2, 0);
    fillWordPairs();
}

// bootGameProgram fills the layers twice, with layer 1 before work RAM is cleared and without it
// afterwards, so this routine fills layer 1 only once.
void fillTileLayers(bool layer1) {
    if (layer1)
        fillLayer(kTileLayer1Offset, 0x0020);
    fillLayer(kTileLayer2Offset, 0x6C20);
    fillLayer(kTileLayer3Offset, 0x0B00);
}

void fillLongs(u32 offset, u32 count, u32 value) {
    for (u32 i = 0; i < count; ++i)
        write32(boardAddress(offset + 4 * i), value);
}

// The sound hardware resets the sound program before the boot, on this thread: when it is not
// ready now it never will be, so the boot goes on without it rather than waiting for ever.
void checkSoundProgramReady() {
    // createInitialTasks later writes 0xFF over this byte, so the check belongs before
    // startGameProgram. A byte that does not match only logs a warning.
    const u8 ready = readSoundMemory(kSoundReadyByte);
    if (ready != kSoundProgramReady)
        PORT_LOG_WARNING("board", "sound program not ready (0x%02X); the game starts without sound", ready);
}

} // namespace

// Copies one group of kBootPaletteGroupSize bytes, two colour words at a time, and sets the top
// nibble of each word, so 0x01230456 becomes 0xF123F456. A0 and A1 end just past the group.
void copyPaletteGroupsBright() {
    for (u32 i = 0; i < kBootPaletteGroupSize / 4; ++i) {
        write32(gCpu.A1, read32(gCpu.A0) | 0xF000F000u);
        gCpu.A0 += 4;
        gCpu.A1 += 4;
    }
}

void copyBootPalettes() {
    static constexpr u32 kDestinations[5] = {0x2C400, 0x2C800, 0x2CC00, 0x2D000, 0x2D400};
    static constexpr u32 kSourceGroup[5] = {0, 1, 2, 3, 3};
    for (u32 g = 0; g < 5; ++g) {
        gCpu.A0 = convertedDataAddress(kBootPaletteSourceOffset + kSourceGroup[g] * kBootPaletteGroupSize);
        gCpu.A1 = boardAddress(kDestinations[g]);
        copyPaletteGroupsBright();
    }
}

void clearObjectListBanks() {
    fillLongs(kObjectListBank0Offset, kObjectListBankSize / 4, 0);
    // The register still holds 0x0100 on return; startGameProgram sets it to 0 when it resets the
    // display bank variables.
    write16(boardAddress(kRegDisplayBank), 0x0100);
    fillLongs(kObjectListBank1Offset, kObjectListBankSize / 4, 0);
}

void fillWordPairs() {
    // An end at or below the start gives no pairs, where the unsigned subtraction would give a
    // huge count. Bytes beyond the last whole pair stay as they are: a span of 10 bytes gets two
    // pairs.
    const u32 pairs = gCpu.A1 > gCpu.A0 ? (gCpu.A1 - gCpu.A0) / 4 : 0;
    for (u32 i = 0; i < pairs; ++i) {
        write16(gCpu.A0, lowWord(gCpu.D1));
        write16(gCpu.A0 + 2, lowWord(gCpu.D2));
        gCpu.A0 += 4;
    }
}

void clearWorkRam() {
    fillLongs(kWorkRamOffset, kWorkRamSize / 4, 0);
}

void fillBoardBlockFFFF() {
    for (u32 offset = kFillBlockOffset; offset < kFillBlockEnd; offset += 2)
        write16(boardAddress(offset), 0xFFFF);
}

void bootGameProgram() {
    write32(boardAddress(kRegObjectListBase), boardAddress(kObjectListBank0Offset));
    writeObjectListRegisters();
    write16(boardAddress(kRegControlWord1), 0);
    write16(boardAddress(kRegControlWord0), 0x0F00);

    copyBootPalettes();

    write32(boardAddress(kRegLayer1ScrollX), 0xFFC0); // x = 0xFFC0, y = 0
    writeLayerBaseRegisters();

    clearObjectListBanks();
    fillTileLayers(true);

    write16(boardAddress(kRegVideoControl), 0x000E);
    write32(boardAddress(kRegPaletteBase), boardAddress(kPaletteRamOffset));
    write16(boardAddress(0x62146), 0x1B02);
    write16(boardAddress(0x62150), 0x003F);
    write16(boardAddress(kRegControlWord0), 0x0F08);

    checkSoundProgramReady();

    // Wipes everything kept in work RAM, so the values below can be stored only after it. Layers 2
    // and 3, the object lists and their registers are then set a second time.
    clearWorkRam();
    fillTileLayers(false);
    clearObjectListBanks();
    fillBoardBlockFFFF();
    fillLongs(kExtraVideoRamOffset, kExtraVideoRamSize / 4, 0);

    write32(boardAddress(kRegLayer2ScrollX), 0);
    write32(boardAddress(kRegLayer3ScrollX), 0);
    writeObjectListRegisters();
    for (s32 i = 0; i < 7; ++i)
        write16(workRamGlobal(WorkRamGlobals::kVideoValues + 2 * i), 0);
    // These three match the last values written to the registers: 0x000F to kRegVideoControl,
    // 0x1B02 to 0x62146 and 0x003F to 0x62150. Change a register value and its copy together.
    write16(workRamGlobal(WorkRamGlobals::kVideoControlLow), 0x000F);
    write16(workRamGlobal(WorkRamGlobals::kLayerControlValue), 0x1B02);
    write16(workRamGlobal(WorkRamGlobals::kRasterValue), 0x003F);
    write16(workRamGlobal(WorkRamGlobals::kObjectListWords + 0), kObjectListWord0);
    write16(workRamGlobal(WorkRamGlobals::kObjectListWords + 2), kObjectListWord1);
    write16(workRamGlobal(WorkRamGlobals::kObjectListWords + 4), kObjectListWord3);
    write16(workRamGlobal(WorkRamGlobals::kObjectListWords + 6), kObjectListWord4);
    write16(workRamGlobal(WorkRamGlobals::kBootWord6A), 0x000F);
    write8(workRamGlobal(WorkRamGlobals::kByte88), 8);
    write8(workRamGlobal(WorkRamGlobals::kByteD1), 0);
    write32(workRamGlobal(WorkRamGlobals::kScrollValues + 0), 0);
    write32(workRamGlobal(WorkRamGlobals::kScrollValues + 4), 0);
    write32(workRamGlobal(WorkRamGlobals::kScrollValues + 8), 0);
    write16(boardAddress(0x62150), 0x003F);
    write16(boardAddress(kRegRowScrollStart), 0);
    write16(boardAddress(kRegVideoControl), 0x000F);
    writeLayerBaseRegisters();
    write32(boardAddress(kRegPaletteBase), boardAddress(kPaletteRamOffset));
    static constexpr u32 kBases[5] = {kTileLayer1Offset, kTileLayer2Offset, kTileLayer3Offset,
                                      kRowScrollOffset, kPaletteRamOffset};
    // The order of kBases is the layout of both work-RAM lists: layers 1 to 3, row scroll, palette
    // RAM. The two lists start out equal.
    for (s32 i = 0; i < 5; ++i) {
        write32(workRamGlobal(WorkRamGlobals::kVideoBases + 4 * i), boardAddress(kBases[i]));
        write32(workRamGlobal(WorkRamGlobals::kLatchedVideoBases + 4 * i), boardAddress(kBases[i]));
    }
    write32(workRamGlobal(WorkRamGlobals::kObjectListBaseValue), boardAddress(kObjectListBank0Offset));

    startGameProgram();
}

void startGameProgram() {
    gCpu.A5 = kA5Address;
    gCpu.A7 = kA5Address;
    for (s32 i = 0; i < 6; ++i)
        write16(workRamGlobal(WorkRamGlobals::kVideoValues + 2 * i), 0);

    // The ring is cleared first, since clearing it later would drop the request queued below.
    callFlowService(kClearSoundRequestRingRow);
    callFlowService(kUploadStartupPalettesRow);
    gCpu.D1 = 0xFF00; // stop all sound
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    callFlowService(kEnqueueSoundRequestRow);

    write8(workRamGlobal(WorkRamGlobals::kBankSwapPending), 0);
    write8(workRamGlobal(WorkRamGlobals::kDisplayBank), 0);
    write16(boardAddress(kRegDisplayBank), 0);

    // Only the top four bits count: 0xC000 to 0xDFFF give type 1, any other word 0.
    const u32 cabinet = read16(boardAddress(kInputWord)) >> 12;
    write8(workRamGlobal(WorkRamGlobals::kCabinetType), (cabinet == 0xC || cabinet == 0xD) ? 1 : 0);

    // Each slot gets its stack from the table, its own number and its own save area. This has to
    // precede createInitialTasks, which puts tasks into slots.
    for (u32 n = 0; n < kTaskTableSlots; ++n) {
        const BoardAddress slot = taskSlotAddress(n);
        write32(slot + TaskSlot::kStack, read32(convertedDataAddress(kTaskStackTableOffset + 4 * n)));
        write16(slot + TaskSlot::kIndex, static_cast<u16>(n));
        write32(slot + TaskSlot::kSaveArea, registerSaveAreaAddress(n));
    }

    callFlowService(kInitRankingTableRow);
    createInitialTasks();
}

void createInitialTasks() {
    // copySettingRecord reads this word when loadSettingSwitches runs, so it must be set before
    // that call; 0 picks the table's first record.
    write16(workRamGlobal(WorkRamGlobals::kSettingRecord), 0);
    write8(workRamGlobal(WorkRamGlobals::kAlternateLabels), 0);
    writeSoundMemory(kSoundStartByte, 0x88);
    writeSoundMemory(kSoundStereoByte, 0);
    writeSoundMemory(kSoundReadyByte, 0xFF);
    write8(workRamGlobal(WorkRamGlobals::kByte86), 0);
    write32(workRamGlobal(WorkRamGlobals::kLong1F8), 0);
    write16(workRamGlobal(WorkRamGlobals::kWord1FC), 0);
    write8(workRamGlobal(WorkRamGlobals::kByte1FE), 0);
    for (s32 offset = -0x6156; offset <= -0x6153; ++offset)
        write8(workRamGlobal(offset), 0);

    loadSettingSwitches();

    write8(workRamGlobal(WorkRamGlobals::kByteE5), 0);
    write8(workRamGlobal(WorkRamGlobals::kNoMusic), 0);
    write8(workRamGlobal(WorkRamGlobals::kByteBF), 0);

    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.A0 = routineHandle(&mainGameTask);
    createTask();
    // D0 is the slot's byte offset in the task table, so the main task above has slot 0. The
    // argument registers are all set again and need not survive the first createTask.
    gCpu.D0 = kTimerTaskSlot * TaskSlot::kSize;
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.A0 = routineHandle(&timerTask);
    createTask();
}

// The order decides which value wins. copySettingRecord lays down the record's bytes,
// loadOperatorOptions replaces 0xA0-0xA3, 0xA5, 0xDE, 0xDF and the system option with the
// operator's choices, and the switch defaults go in last.
void loadSettingSwitches() {
    copySettingRecord();
    loadOperatorOptions();
    for (u32 k = 0; k < static_cast<u32>(kSettingSwitchByteCount); ++k)
        write8(settingSwitchByteAddress(k), kSettingSwitchDefaults[k]);
}

void copySettingRecord() {
    // Record byte -> A5 offset; bytes 6 and 0x0C-0x0F are not used.
    static constexpr struct {
        u8 byte;
        u8 a5Offset;
    } kCopies[] = {{0x00, 0x97}, {0x01, 0x98}, {0x02, 0x96}, {0x03, 0x99}, {0x04, 0x9A},
                   {0x05, 0x9B}, {0x07, 0xBC}, {0x08, 0x92}, {0x09, 0xCE}, {0x0A, 0xD2},
                   {0x0B, 0xD3}, {0x10, 0xA0}, {0x11, 0xA1}, {0x12, 0xA2}, {0x13, 0xA3},
                   {0x14, 0xDE}, {0x15, 0xDF}, {0x16, 0xA5}, {0x17, 0xA4}};
    const BoardAddress table = convertedDataAddress(kSettingRecordTableOffset);
    // kSettingRecord is a byte offset into a table of words, and the word found there is the
    // record's offset from the table's start. A0 keeps the record's address while its bytes are
    // copied.
    gCpu.A0 = table + read16(table + read16(workRamGlobal(WorkRamGlobals::kSettingRecord)));
    for (const auto& copy : kCopies)
        write8(workRamGlobal(copy.a5Offset), read8(gCpu.A0 + copy.byte));
    write8(workRamGlobal(WorkRamGlobals::kSystemOption), 0);
}

void setCoinWords() {
    // The high byte holds coins and the low byte credits, so 0x0102 means 1 coin for 2 credits.
    // Both sides get the same pair.
    const u8 coins = static_cast<u8>(lowWord(gCpu.D0) >> 8);
    const u8 credits = static_cast<u8>(gCpu.D0);
    write8(workRamGlobal(WorkRamGlobals::kSide1CoinsPerCredit), coins);
    write8(workRamGlobal(WorkRamGlobals::kSide1CoinsPerCredit + 1), credits);
    write8(workRamGlobal(WorkRamGlobals::kSide2CoinsPerCredit), coins);
    write8(workRamGlobal(WorkRamGlobals::kSide2CoinsPerCredit + 1), credits);
}

void loadOperatorOptions() {
    const GameOptionVariables& options = gGameOptionVariables;
    write8(workRamGlobal(WorkRamGlobals::kCoinShootType), 0);
    write8(workRamGlobal(WorkRamGlobals::kFreePlay), 0);
    write8(workRamGlobal(WorkRamGlobals::kExtraCredit), 0);
    write8(workRamGlobal(WorkRamGlobals::kCoinRecordLeft + 7), 0);
    write8(workRamGlobal(WorkRamGlobals::kCoinRecordRight + 7), 1);
    write8(workRamGlobal(WorkRamGlobals::kCoinSetting), options.coinSetting);

    if (options.coinSetting == kCoinSettingFreePlay) {
        write8(workRamGlobal(WorkRamGlobals::kFreePlay), 1);
        setLowWord(gCpu.D0, 0x0101);
        setCoinWords();
        write8(workRamGlobal(WorkRamGlobals::kCoinShootType), options.systemSwitch13);
    } else if (options.coinSetting == 9) {
        // This setting takes shoot type 1 without consulting systemSwitch13, though a gameWords[6]
        // other than 0 still clears it below.
        write8(workRamGlobal(WorkRamGlobals::kCoinShootType), 1);
        write8(workRamGlobal(WorkRamGlobals::kExtraCredit), 1);
        setLowWord(gCpu.D0, 0x0101);
        setCoinWords();
    } else {
        // A setting outside the table takes the first entry (1 coin, 1 credit).
        const u32 setting = options.coinSetting < kCoinSettingCount ? options.coinSetting : 0;
        setLowWord(gCpu.D0, kCoinTable[setting]);
        setCoinWords();
        write8(workRamGlobal(WorkRamGlobals::kCoinShootType), options.systemSwitch13);
    }

    write8(workRamGlobal(WorkRamGlobals::kAttractSound), options.systemSwitch12);
    write8(workRamGlobal(WorkRamGlobals::kStereo), options.soundOption);
    write8(workRamGlobal(WorkRamGlobals::kCoinChutes), options.coinChutes);
    // The table has two bytes for each chute setting: setting 2 reads its bytes 4 and 5.
    const BoardAddress pair = convertedDataAddress(kCoinModePairTableOffset) + 2u * options.coinChutes;
    write8(workRamGlobal(WorkRamGlobals::kSeparateCredits), read8(pair));
    write8(workRamGlobal(WorkRamGlobals::kSide1Judged), read8(pair + 1));
    write8(workRamGlobal(WorkRamGlobals::kSystemOption), options.systemSwitch14);
    static constexpr u8 kGameWordTargets[7] = {0xA0, 0xA1, 0xA2, 0xA3, 0xDE, 0xDF, 0xA5};
    // The first seven words go to offsets that copySettingRecord has already filled, so the
    // options override the record; the eighth goes to kEntryAllowed below.
    for (u32 i = 0; i < 7; ++i)
        write8(workRamGlobal(kGameWordTargets[i]), options.gameWords[i]);
    // Has to follow the coin branches, because it overrides the shoot type they set, setting 9
    // included.
    if (options.gameWords[6] != 0)
        write8(workRamGlobal(WorkRamGlobals::kCoinShootType), 0);
    write8(workRamGlobal(WorkRamGlobals::kEntryAllowed), options.gameWords[7]);

    initSettingDefaults();
}

void initSettingDefaults() {
    write8(workRamGlobal(WorkRamGlobals::kByteF1), 4);
    write8(workRamGlobal(WorkRamGlobals::kStartOptionLevel), 4);
    // The level was just set to 4, so the count is 29; a level of 0 would select 26.
    write16(workRamGlobal(WorkRamGlobals::kRankingCountInUse),
            read8(workRamGlobal(WorkRamGlobals::kStartOptionLevel)) != 0 ? 29 : 26);
}

} // namespace board
