/*
 * Queues sound requests in a work RAM ring and hands them, at most one a call of sendSoundRequest,
 * to the sound program's mailbox. A typical wrapper saves the registers, loads the code into D1
 * and the parameters into D2 and D3, may add the side offset and a pan, then queues and restores.
 * There is a single save area, so a wrapper must not call another one that saves before its own
 * restore; the helpers that only queue exist for that. The gated path drops requests while the
 * attract flag is set and attract sound is off.
 */
#include "game/program/services/sound_requests.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/services/object_header.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/sound_memory.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/services_local.h"

#include <utility>

namespace board {
namespace {

// Added to a code when bit 0 of the object's side is set: 0x241 becomes 0x741.
constexpr u32 kSideOffset = 0x500; // the second player's sounds
constexpr u32 kScreenWidth = 384;

// Where each pan value of the table begins, by screen x.
constexpr u16 kPanStarts[] = {0, 6, 20, 40, 66, 97, 132, 171, 213, 252, 287, 318, 344, 364, 378};
// The 15 starts give pans 9 to 23; the middle one, 16, covers x 171 to 212.
constexpr u8 kFirstPan = 9;

// The first sound of each character slot's voice block; slots 18, 20 and 23 have none, and 19,
// 30 and 31 share other slots' blocks.
constexpr u16 characterBase(u32 slot) {
    // A block is 0x20 codes long: slot 2 starts at 0x340, and slot 19 uses slot 17's start, 0x520.
    // 0 stands for no block.
    switch (slot) {
    case 18:
    case 20:
    case 23:
        return 0;
    case 19:
        return 0x300 + 0x20 * 17;
    case 30:
    case 31:
        return 0x300 + 0x20 * 29;
    default:
        return static_cast<u16>(0x300 + 0x20 * slot);
    }
}
// The same blocks' entries while A5+0xBC is set.
constexpr u16 characterAlt(u32 slot) {
    const u16 base = characterBase(slot);
    // Slot 1 takes entry 8 of its block (0x328), the others entry 5; a slot without a block stays
    // 0.
    return base == 0 ? 0 : static_cast<u16>(base + (slot == 1 ? 8 : 5));
}

// Rows 0-31 go by character slot, with 0 for 18, 19, 20 and 23; rows 32-36 are the special cases
// that requestFightMusic picks.
constexpr u8 kFightMusicTable[37] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                                     0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0,    0,
                                     0,    0x1E, 0x1F, 0,    0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                                     0x27, 0x27, 0x1D, 0x20, 0x28, 0x29, 0x1B};
// Music requests 1-15 (11 goes its own way).
constexpr u16 kMusicRequestTable[15] = {0x2D, 0x2F, 0x08, 0x02, 0x04, 0x04, 0x05, 0x03,
                                        0x06, 0x07, 0,    0x08, 0x2B, 0x2C, 0x29};
// One bit a character slot: 6, 8, 10, 11, 16, 21, 24 and 25 use the next code up in the
// requestVoice routines.
constexpr u32 kVoiceVariantMask = 0x3210D40;

u8 spreadSound(u32 index) {
    return index == 7 ? 0xE2 : 0xE1;
}

u8 sideOf(u32 object) {
    return read8(object + ObjectHeader::kPlayerSide);
}

u32 characterSlotOfA6() {
    // The remainder keeps the slot inside the 32 bits of the mask and the 32 slots of the music
    // table, whatever the byte holds.
    return read8(gCpu.A6 + PlayerField::kCharacterSlot) % 32;
}

bool inVariantMask(u32 slot) {
    return (kVoiceVariantMask >> (slot % 32)) & 1;
}

// A fixed code, centred or with no pan.
void fixedRequest(u32 code, u32 param1, bool gated) {
    saveSoundRegisters();
    gCpu.D1 = code;
    gCpu.D2 = param1;
    gCpu.D3 = 0;
    if (gated)
        enqueueGatedAndRestore();
    else
        enqueueSoundRequestAndRestore();
}

// A side sound: the code, the side and pan of A6.
void sideRequest(u32 code) {
    saveSoundRegisters();
    gCpu.D1 = code;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
}

// Leaves the save to the caller, which may have to do it before other work changes D0, as
// requestCharacterSoundRandom does. requestSideSound does the restore.
void characterRequest(u32 code) {
    gCpu.D1 = code;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
}

// The bodies of the wrappers that other wrappers call: without a save and restore of their own,
// so the outer wrapper's saved registers stay in place.
void queueFade(u32 special) {
    // D0's high word goes above the command and its low byte to the top of the first parameter: D0
    // = 0xFFFF0000 with 0xFF07 gives D1 = 0xFFFFFF07 and D2 = 0. Queuing then overwrites D0's low
    // word and A4.
    gCpu.D1 = (gCpu.D0 & 0xFFFF0000) | special;
    gCpu.D2 = (gCpu.D0 & 0xFF) << 24;
    gCpu.D3 = 0;
    enqueueSoundRequest();
}
void queueStopMusic() {
    gCpu.D1 = 0xFF05;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    enqueueSoundRequest();
}

void fadeRequest(u32 special) {
    saveSoundRegisters();
    queueFade(special);
    restoreSoundRegisters();
}

// Voices whose object lies beaten take the sound three places on.
u32 plusThreeWhenBeaten(u32 code) {
    // Vitality is a signed word, and beaten means below zero, so exactly 0 still takes the normal
    // voice.
    return static_cast<s16>(read16(gCpu.A6 + PlayerField::kVitality)) < 0 ? code + 3 : code;
}

void moveSoundFrom(u32 object) {
    saveSoundRegisters();
    // Only the table comes from the given object; side and pan are A6's, through requestSideSound.
    // Rows are 8 bytes apart and begin with the code.
    const u32 table = read32(object + PlayerField::kFrameSoundTable);
    u32 code = read16(table + 8 * (gCpu.D0 & 0xFFFF));
    // Tested before the alternate offset is added, or an empty row would turn into code 2.
    if (code == 0) {
        restoreSoundRegisters();
        return;
    }
    if (read8(workRamGlobal(WorkRamGlobals::kAltSounds)) != 0)
        code += 2;
    gCpu.D1 = code;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
}

// Indexed by request number, though the jump takes twice the number. Each routine here expects
// requestMusic to have saved the registers and ends by restoring them, so none of them may save
// again.
constexpr Routine kMusicRequestRows[16] = {
    &requestFightMusic,     &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable,
    &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable,
    &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable, &requestSound001WithFade,
    &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable, &requestMusicFromTable,
};
constexpr RoutineTable kMusicRequestRoutines{kMusicRequestRows};

} // namespace

u8 soundPanTableEntry(u32 x) {
    u8 pan = kFirstPan;
    // Stops at the last start not above x: x = 200 lies between 171 and 213, so the pan is 9 + 7 =
    // 16. From 378 on it stays 23.
    for (u32 i = 1; i < sizeof kPanStarts / sizeof kPanStarts[0] && x >= kPanStarts[i]; ++i)
        pan = static_cast<u8>(kFirstPan + i);
    return pan;
}

void enqueueSoundRequest() {
    const BoardAddress ring = workRamGlobal(WorkRamGlobals::kRing);
    // The indexes are byte offsets into the ring, not entry numbers, and so step by the entry size
    // and wrap at the ring's length.
    const u16 index = read16(workRamGlobal(WorkRamGlobals::kWriteIndex));
    const BoardAddress entry = ring + index;
    write32(entry + SoundRequest::kCode, gCpu.D1);
    write32(entry + SoundRequest::kParam1, gCpu.D2);
    write32(entry + SoundRequest::kParam2, gCpu.D3);
    write8(entry + SoundRequest::kFrame, read8(workRamGlobal(WorkRamGlobals::kFrameCounter)));
    const u16 next = static_cast<u16>((index + SoundRequest::kSize) % kSoundRequestRingBytes);
    // Moved on only after the entry is filled, because a difference between the two indexes is
    // what tells sendSoundRequest that a request waits.
    write16(workRamGlobal(WorkRamGlobals::kWriteIndex), next);
    // Callers lose A4 and D0's low word here, while D1 to D3 survive; requestSound241Both relies
    // on the latter.
    gCpu.A4 = ring;
    setLowWord(gCpu.D0, next);
}

void enqueueSoundRequestGated() {
    const u8 attract = read8(workRamGlobal(WorkRamGlobals::kAttractFlag));
    // Drops the request only when both hold: attract mode is on and its sound is off. Nothing is
    // queued then, and D0 and A4 keep their values.
    if (read8(workRamGlobal(WorkRamGlobals::kAttractSound)) == 0 && attract != 0) {
        testByteFlags(attract);
        return;
    }
    enqueueSoundRequest();
}

void sendSoundRequest() {
    // Written before the early returns, so a changed stereo setting gets through even with no
    // request waiting.
    writeSoundMemory(SoundMailbox::kStereoByte,
                     read8(workRamGlobal(WorkRamGlobals::kStereo)) != 0 ? 0xFF : 0);
    const u16 read = read16(workRamGlobal(WorkRamGlobals::kReadIndex));
    // Equal indexes mean an empty ring.
    if (read == read16(workRamGlobal(WorkRamGlobals::kWriteIndex)))
        return;
    if (readSoundMemory(SoundMailbox::kFlag) != 0xFF)
        return; // the sound program has not taken the last one yet
    const BoardAddress entry = workRamGlobal(WorkRamGlobals::kRing) + read;
    const u32 code = read32(entry + SoundRequest::kCode);
    const u32 param1 = read32(entry + SoundRequest::kParam1);
    const u32 param2 = read32(entry + SoundRequest::kParam2);
    struct Byte {
        u32 mailbox;
        u32 value;
        u32 shift;
    };
    // Spreads the three longs over the mailbox, byte 5 being left alone. Code 0x741 puts 0x07 in
    // byte 0 and 0x41 in byte 1; a pan of 16, held in bits 8-15 of the first parameter, lands in
    // byte 7.
    const Byte bytes[] = {{0x0, code, 8},   {0x1, code, 0},    {0x2, param1, 24}, {0x3, code, 24},
                          {0x4, code, 16},  {0x6, param1, 16}, {0x7, param1, 8},  {0x8, param1, 0},
                          {0x9, param2, 8}, {0xA, param2, 0},  {0xB, param2, 24}, {0xC, param2, 16}};
    for (const Byte& b : bytes)
        writeSoundMemory(SoundMailbox::kAddress + b.mailbox, static_cast<u8>(b.value >> b.shift));
    // Must come after the bytes above: clearing the flag marks the mailbox as full, and the next
    // request waits until it reads 0xFF again.
    writeSoundMemory(SoundMailbox::kFlag, 0);
    write16(workRamGlobal(WorkRamGlobals::kReadIndex),
            static_cast<u16>((read + SoundRequest::kSize) % kSoundRequestRingBytes));
}

void clearSoundRequestRing() {
    for (u32 i = 0; i < kSoundRequestRingBytes; i += 4)
        write32(workRamGlobal(WorkRamGlobals::kRing) + i, 0);
    // Making both indexes equal is what empties the ring.
    write16(workRamGlobal(WorkRamGlobals::kWriteIndex), 0);
    write16(workRamGlobal(WorkRamGlobals::kReadIndex), 0);
}

void saveSoundRegisters() {
    // One fixed area, not a stack: a second save before the restore would lose the first caller's
    // values.
    const BoardAddress area = workRamGlobal(WorkRamGlobals::kSavedRegisters);
    const u32 values[6] = {gCpu.D0, gCpu.D1, gCpu.D2, gCpu.D3, gCpu.A3, gCpu.A4};
    for (u32 i = 0; i < 6; ++i)
        write32(area + 4 * i, values[i]);
}

void restoreSoundRegisters() {
    const BoardAddress area = workRamGlobal(WorkRamGlobals::kSavedRegisters);
    // Must list the registers in the same order as saveSoundRegisters.
    u32* registers[6] = {&gCpu.D0, &gCpu.D1, &gCpu.D2, &gCpu.D3, &gCpu.A3, &gCpu.A4};
    for (u32 i = 0; i < 6; ++i)
        *registers[i] = read32(area + 4 * i);
}

void soundPanFromScreenX() {
    // Turns a world x into a screen x, then clamps it to 0-383, so that an object off the screen
    // pans fully to its side. World 300 with the layer at 100 gives 200 and pan 16.
    s32 x = static_cast<s16>(gCpu.D0) - static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    if (x < 0)
        x = 0;
    if (x > static_cast<s32>(kScreenWidth) - 1)
        x = kScreenWidth - 1;
    gCpu.D0 = static_cast<u32>(soundPanTableEntry(static_cast<u32>(x))) << 8;
    // Puts the pan in bits 8-15 of D2 and also clears its top byte; the other two bytes stay.
    gCpu.D2 = (gCpu.D2 & 0x00FF00FF) | gCpu.D0;
}

void soundPanFromObject() {
    getObjectFrameBlock();
    setLowWord(gCpu.D0, read16(gCpu.A6 + ObjectHeader::kX));
    soundPanFromScreenX();
}

void soundPanFromObjectA4() {
    // Lends the A4 object to code that works on A6. Both are swapped back before the pan, which
    // needs only A3, D0 and D2.
    std::swap(gCpu.A4, gCpu.A6);
    getObjectFrameBlock();
    setLowWord(gCpu.D0, read16(gCpu.A6 + ObjectHeader::kX));
    std::swap(gCpu.A4, gCpu.A6);
    soundPanFromScreenX();
}

void enqueueSoundRequestAndRestore() {
    // Callers may leave D3 unset, as it is cleared here.
    gCpu.D3 = 0;
    enqueueSoundRequest();
    restoreSoundRegisters();
}

void enqueueGatedAndRestore() {
    enqueueSoundRequestGated();
    restoreSoundRegisters();
}

void requestSideSound() {
    // Adds the offset for the second side, pans and queues. The registers must have been saved
    // already, since this ends with the restore.
    if (sideOf(gCpu.A6) & 1)
        setLowWord(gCpu.D1, gCpu.D1 + kSideOffset);
    soundPanFromObject();
    enqueueGatedAndRestore();
}

void requestSideSoundOfA4() {
    if (sideOf(gCpu.A4) & 1)
        setLowWord(gCpu.D1, gCpu.D1 + kSideOffset);
    // Has to precede the queuing, which replaces A4 with the ring's address.
    soundPanFromObjectA4();
    enqueueGatedAndRestore();
}

void requestMusicFadeOut() {
    fadeRequest(0xFF07);
}
void requestMusicFadeIn() {
    fadeRequest(0xFF06);
}
void requestStopMusic() {
    fixedRequest(0xFF05, 0, false);
}
void requestStopAllSound() {
    fixedRequest(0xFF00, 0, false);
}

void requestMusic() {
    const u16 twice = static_cast<u16>(gCpu.D0);
    // D0 holds twice the request number. Request 11 passes even with music off, because
    // requestSound001WithFade checks that flag itself and still queues its sound.
    if (twice != 2 * 11 && read8(workRamGlobal(WorkRamGlobals::kNoMusic)) != 0)
        return;
    saveSoundRegisters();
    write16(workRamGlobal(WorkRamGlobals::kMusicRequest), twice);
    gCpu.D0 = 0xFFFF0000; // the fastest fade-out, to level index 0
    queueFade(0xFF07);
    // Loaded again because queueFade needed D0 for its own parameters and queuing changed its low
    // word.
    gCpu.D0 = twice;
    gCpu.D1 = twice;
    kMusicRequestRoutines.jump(twice);
}

void requestFightMusic() {
    // Takes the record opposite the human side's index (index 0 gives record 1, otherwise record
    // 0), unless a nonzero fight state selects record 2.
    BoardAddress record = playerRecordAddress(1);
    if (read16(workRamGlobal(WorkRamGlobals::kFightState)) != 0)
        record = playerRecordAddress(2);
    else if (read16(workRamGlobal(WorkRamGlobals::kHumanSideIndex)) != 0)
        record = playerRecordAddress(0);
    const u32 s = read8(record + PlayerField::kCharacterSlot) % 32;
    const u16 mode = read16(workRamGlobal(WorkRamGlobals::kRouteIndex));
    // The order sets the priority. Slot 6 with a negative gauge level wins even in versus; versus
    // then shuts out all later cases, and series mode shuts out the route and stage ones but not
    // row 33.
    u32 i = s;
    if (s == 6 && static_cast<s8>(read8(record + PlayerField::kGaugeLevel)) < 0)
        i = 32;
    else if (read8(workRamGlobal(WorkRamGlobals::kVersus)) != 0)
        i = s;
    else if (read8(record + PlayerField::kByte15D) != 0)
        i = 33;
    else if (read8(workRamGlobal(WorkRamGlobals::kSeriesMode)) != 0)
        i = s;
    else if (mode == 9 && s == 0)
        i = 34;
    else if (mode == 8 && read16(workRamGlobal(WorkRamGlobals::kStageNumber)) == 0x14)
        i = 35;
    else if (mode == 8 && read16(workRamGlobal(WorkRamGlobals::kStageNumber)) == 4)
        i = 36;
    gCpu.D1 = kFightMusicTable[i];
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    enqueueGatedAndRestore();
}

void requestMusicFromTable() {
    const u32 n = (gCpu.D0 & 0xFFFF) / 2;
    // Request 4 arrives as 8 and yields entry 3, code 0x02. A number outside 1-15 queues code 0.
    gCpu.D1 = n >= 1 && n <= 15 ? kMusicRequestTable[n - 1] : 0;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    enqueueGatedAndRestore();
}

void requestSound001WithFade() {
    const bool silentAttract = read8(workRamGlobal(WorkRamGlobals::kAttractSound)) == 0 &&
                               read8(workRamGlobal(WorkRamGlobals::kAttractFlag)) != 0;
    gCpu.D1 = 0x0001;
    gCpu.D2 = 0;
    // With music off or attract silent the sound is still queued, ungated, but with 0x7FFF as its
    // second parameter.
    gCpu.D3 = read8(workRamGlobal(WorkRamGlobals::kNoMusic)) != 0 || silentAttract ? 0x7FFF : 0;
    enqueueSoundRequest();
    restoreSoundRegisters();
}

void requestSpreadSound() {
    saveSoundRegisters();
    gCpu.D0 = 0xFFFF0000;
    // The fade comes first, since it uses D1 to D3 itself.
    queueFade(0xFF07);
    gCpu.D1 = spreadSound(read8(workRamGlobal(WorkRamGlobals::kKnockOutKind)));
    gCpu.D2 = 0x71010; // pan motion 7 from the centre, distance 16
    gCpu.D3 = 0xC0;
    enqueueGatedAndRestore();
}

void requestSound0C0() {
    fixedRequest(0x0C0, kCentredPan, true);
}
void requestSound0C1() {
    fixedRequest(0x0C1, kCentredPan, true);
}
void requestSound24C() {
    fixedRequest(0x24C, kCentredPan, true);
}
void requestSound0E0() {
    fixedRequest(0x0E0, kCentredPan, true);
}
void requestSound0E3() {
    fixedRequest(0x0E3, kCentredPan, true);
}
// This sound and the next two skip the gate, so they are queued even during a silent attract mode.
void requestSound080() {
    fixedRequest(0x080, kCentredPan, false);
}
void requestSound081() {
    fixedRequest(0x081, kCentredPan, false);
}
void requestSound0A1() {
    fixedRequest(0x0A1, 0, false);
}

void requestStopMusicAndSound0A0() {
    saveSoundRegisters();
    // Queues the stop inside this routine's own save; requestStopMusic would save again over the
    // caller's registers.
    queueStopMusic();
    gCpu.D1 = 0x0A0;
    gCpu.D2 = 0;
    enqueueSoundRequestAndRestore();
}

void requestSound0E4BySide() {
    // Pans 24 and 8 lie one step beyond either end of the 9-23 range that screen positions give.
    fixedRequest(0x0E4, (sideOf(gCpu.A6) & 1) ? 0x1800 : 0x0800, true);
}

void requestSoundC0BySide() {
    saveSoundRegisters();
    // The second side has its own code here, 0x10 higher, so this pans and queues directly instead
    // of going through requestSideSound, which would add 0x500.
    gCpu.D1 = sideOf(gCpu.A6) != 0 ? 0x0D0 : 0x0C0;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    soundPanFromObject();
    enqueueGatedAndRestore();
}

void requestSoundC1BySide() {
    saveSoundRegisters();
    gCpu.D1 = sideOf(gCpu.A6) != 0 ? 0x0D1 : 0x0C1;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    soundPanFromObject();
    enqueueGatedAndRestore();
}

void requestSideSound264() {
    sideRequest(0x264);
}
void requestSideSound258() {
    sideRequest(0x258);
}
void requestSideSound24C() {
    sideRequest(0x24C);
}
void requestSideSound244() {
    sideRequest(0x244);
}
void requestSideSound242() {
    sideRequest(0x242);
}
void requestSideSound241() {
    sideRequest(0x241);
}
void requestSideSound240() {
    sideRequest(0x240);
}
void requestSideSound23F() {
    sideRequest(0x23F);
}
void requestSideSound23E() {
    sideRequest(0x23E);
}
void requestSideSound23C() {
    sideRequest(0x23C);
}
void requestSideSound23B() {
    sideRequest(0x23B);
}
void requestSideSound22E() {
    sideRequest(0x22E);
}

void requestSideSound203ByA4() {
    saveSoundRegisters();
    // The code follows A4's side, while the pan comes from A6's position.
    gCpu.D1 = (sideOf(gCpu.A4) & 1) ? 0x203 + kSideOffset : 0x203;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    soundPanFromObject();
    enqueueGatedAndRestore();
}

void requestSound241Both() {
    saveSoundRegisters();
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    gCpu.D1 = 0x241;
    enqueueSoundRequestGated();
    // The same sound for the second side, 0x241 + 0x500. Neither of the two is panned.
    gCpu.D1 = 0x741;
    enqueueGatedAndRestore();
}

void requestLevelSound() {
    saveSoundRegisters();
    // Level 0 gives 0x24E. The sum is cut to a byte, so level 0xFF (-1) gives 0x24D.
    gCpu.D1 = 0x200 | ((0x4E + read8(gCpu.A6 + PlayerField::kGaugeLevel)) & 0xFF);
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
}

void requestHitSound() {
    saveSoundRegisters();
    // The opponent is stored as a 16-bit address and widened here. Its vitality picks the code,
    // but side and pan are A6's.
    const u32 opponent = boardAddress(read16(gCpu.A6 + PlayerField::kOpponent));
    gCpu.D1 = static_cast<s16>(read16(opponent + PlayerField::kVitality)) < 0 ? 0x21C : 0x20C;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
}

void requestVoice230() {
    saveSoundRegisters();
    characterRequest(inVariantMask(characterSlotOfA6()) ? 0x231 : 0x230);
}

void requestVoice232() {
    saveSoundRegisters();
    // Gives 0x232, or 0x235 when beaten; slots in the mask give 0x233 and 0x236.
    characterRequest(plusThreeWhenBeaten(inVariantMask(characterSlotOfA6()) ? 0x233 : 0x232));
}

void requestVoice233() {
    saveSoundRegisters();
    characterRequest(plusThreeWhenBeaten(inVariantMask(characterSlotOfA6()) ? 0x234 : 0x233));
}

void requestMoveSound() {
    moveSoundFrom(gCpu.A6);
}

void requestMoveSoundFromA4Table() {
    moveSoundFrom(gCpu.A4);
}

void requestCharacterSound() {
    saveSoundRegisters();
    characterRequest(characterBase(characterSlotOfA6()) + 6u);
}

void requestCharacterSoundAlt() {
    saveSoundRegisters();
    const u32 slot = characterSlotOfA6();
    // Among slots with a block only slot 1 changes with the flag: 0x328 instead of 0x325.
    characterRequest(read8(workRamGlobal(WorkRamGlobals::kAltSounds)) != 0 ? characterAlt(slot)
                                                                           : characterBase(slot) + 5u);
}

void requestCharacterVoice() {
    saveSoundRegisters();
    const u32 slot = characterSlotOfA6();
    u32 code = characterBase(slot);
    // Entry 0 of the block once the round is over, entry 4 before that.
    if (read8(workRamGlobal(WorkRamGlobals::kRoundOver)) == 0)
        code += 4;
    // Replaces either entry for slot 6: its block starts at 0x3C0, so this is entry 0x15.
    if (slot == 6 && read8(workRamGlobal(WorkRamGlobals::kAltSounds)) != 0)
        code = 0x3D5;
    characterRequest(code);
}

void requestCharacterSoundPlus3() {
    saveSoundRegisters();
    characterRequest(characterBase(characterSlotOfA6()) + 3u);
}

void requestCharacterSoundRandom() {
    saveSoundRegisters();
    // Needs the save above, as the random number arrives in D0; its lowest bit picks entry 1 or 2.
    nextRandom();
    characterRequest(characterBase(characterSlotOfA6()) + 1u + (gCpu.D0 & 1));
}

void requestSound100Indexed() {
    fixedRequest(0x100 + read8(workRamGlobal(WorkRamGlobals::kAlternateLabels)), kCentredPan, true);
}

void requestRandomSound120() {
    saveSoundRegisters();
    nextRandom();
    u32 r = gCpu.D0 & 0xF;
    // Avoids playing the same sound twice running: a repeated 3 becomes 11, and a repeated 11
    // becomes 3.
    if (r == read16(workRamGlobal(WorkRamGlobals::kLastRandomIndex)))
        r = (r - 8) & 0xF;
    write16(workRamGlobal(WorkRamGlobals::kLastRandomIndex), static_cast<u16>(r));
    gCpu.D1 = 0x120 + r;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    enqueueGatedAndRestore();
}

void requestSound130Indexed() {
    // Only D0's low byte counts, and the sum wraps within 0x100-0x1FF: 5 gives 0x135.
    fixedRequest(0x100 + ((gCpu.D0 + 0x30) & 0xFF), kCentredPan, true);
}

void requestSound11F() {
    fixedRequest(0x11F, kCentredPan, true);
}
void requestSound11E() {
    fixedRequest(0x11E, kCentredPan, true);
}
void requestSound11D() {
    fixedRequest(0x11D, kCentredPan, true);
}
void requestSound118() {
    fixedRequest(0x118, kCentredPan, true);
}
void requestSound117() {
    fixedRequest(0x117, kCentredPan, true);
}
void requestSound116() {
    fixedRequest(0x116, kCentredPan, true);
}
void requestSound115() {
    fixedRequest(0x115, kCentredPan, true);
}
void requestSound114() {
    fixedRequest(0x114, kCentredPan, true);
}
void requestSound113() {
    fixedRequest(0x113, kCentredPan, true);
}
void requestSound112() {
    fixedRequest(0x112, kCentredPan, true);
}
void requestSound111() {
    fixedRequest(0x111, kCentredPan, true);
}

void requestSound10CCycle() {
    // The frame counter's low two bits choose among 0x10C-0x10F, so the variation depends on when
    // the request is made.
    fixedRequest(0x10C + (read8(workRamGlobal(WorkRamGlobals::kFrameCounter)) & 3), kCentredPan, true);
}

void requestSound104Cycle() {
    // Eight variants, 0x104-0x10B, by the frame counter; the final round has the single code
    // 0x110.
    const u32 code = read8(workRamGlobal(WorkRamGlobals::kFinalRound)) == 0
                         ? 0x104 + (read8(workRamGlobal(WorkRamGlobals::kFrameCounter)) & 7)
                         : 0x110;
    fixedRequest(code, kCentredPan, true);
}

} // namespace board
