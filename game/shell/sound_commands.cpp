/*
 * Takes sound commands from a ring in the sound program's memory and turns them into music and
 * effect tracks on the chip's voices. soundMainPass handles at most one command and one track step
 * per call, with the fades run after the voices. processSoundCommand points IY at the command
 * record and the track code points IX at a track record, and the helpers read through these two
 * registers, so they must be set before a helper is called. A voice has both an effect and a music
 * track: while an effect runs the music keeps stepping, and it gets the voice back when the effect
 * is stopped.
 */
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_program_local.h"

#include <initializer_list>

namespace board {

using namespace sound;

namespace {

u32 readAddress24(u16 bankByte) {
    return static_cast<u32>(rd8(bankByte)) << 16 | rd16(bankByte + 1u);
}

void writeAddress24(u16 bankByte, u32 address) {
    wr8(bankByte, address >> 16);
    wr16(bankByte + 1u, address);
}

// Reads the command that IY points at, so it is meaningful only after processSoundCommand has set
// IY.
u8 command(u32 byte) {
    return rd8(gSoundCpu.IY + byte);
}

u16 commandWordBe(u32 byte) {
    return static_cast<u16>(command(byte) << 8 | command(byte + 1));
}

// Two's complement in 16 bits: 0x0100 becomes 0xFF00, and 0 stays 0.
u16 negate(u16 value) {
    return static_cast<u16>(0x10000 - value);
}

// Adds a signed step whose direction the fade byte gives; the result may leave 0-0xFFFF.
s32 fadeSum(u16 level, u16 rate, u8 fade) {
    // Fade-out rates are stored negated, so negating again gives the size to subtract: level
    // 0x0200 with stored rate 0xFF00 gives 0x0100. The result is signed 32-bit so that callers can
    // detect a value past either end.
    return fade == kFadeIn ? level + rate : level - static_cast<s32>(negate(rate) & 0xFFFF);
}

// Leaves IX on the new track, and callers rely on that for the fields they set next. The record is
// cleared first, so a priority must be written after this call.
void startTrackAt(u16 record, u32 address) {
    gSoundCpu.IX = record;
    clearBytes(record, kTrackBytes);
    setTrk8(kTrkState, 0xFF);
    u8 bank;
    u16 window;
    splitSoundDataAddress(address, bank, window);
    setTrk8(kTrkBank, bank);
    setTrk16(kTrkPosition, window);
    setTrk16(kTrkInstrumentTable, rd16(kInstrumentTables));
    setTrk8(kTrkSample + 1, 0xFF);
    setTrk8(kTrkLfoFlags, 1);
    setTrk8(kTrkEnvelopeState, kEnvOff);
}

void setCurrentVoice(u32 k) {
    wr8(kCurrentVoice, k);
    wr8(kCurrentRegisterBase, 8 * k);
}

// The header is a priority byte followed by one big-endian offset per track, so track 2 is read at
// header + 5. An offset of 0 means the sound has no such track.
u16 trackOffset(u32 header, u32 k) {
    return readSoundData16Be(header + 1 + 2 * k);
}

// Slots 0 and 1 have their own numbers; anything higher shares slot 2.
u8 slotOf(u8 number) {
    return number < 2 ? number : 2;
}

// The tempo word comes first in the header and also marks the slot as used, since restoreMusicSlot
// treats 0 as empty.
void saveSlot(u8 number) {
    const u8 slot = slotOf(number);
    const u16 header = static_cast<u16>(kMusicSaveHeaders + kMusicSaveHeaderBytes * slot);
    wr16(header, rd16(kMusicTempo));
    wr16(header + 2u, rd16(kMusicTempoAdjustment));
    wr16(header + 4u, rd16(kMusicPitchOffset));
    wr8(header + 6u, rd8(kMusicTransposition));
    const u16 area = static_cast<u16>(kMusicSaveAreas + kMusicTrackBytes * slot);
    for (u32 i = 0; i < kMusicTrackBytes; ++i)
        wr8(area + i, rd8(kMusicTracks + i));
}

void queueMusicChange() {
    for (u32 i = 0; i < kCommandBytes; ++i)
        wr8(kQueuedMusicCommand + i, command(i));
    // A fade already running goes on from its present level, so the volume does not jump. With
    // rate 0x1000 from 0xFFFF, the sixteenth step falls below 0 and runMusicFade then releases the
    // queued command.
    if (rd8(kMusicFade) == kFadeNone)
        wr16(kMusicFadeLevel, 0xFFFF);
    wr8(kMusicFade, kFadeOut);
    wr16(kMusicFadeRate, negate(commandWordBe(kCmdStep)));
    wr16(kMusicFadeTarget, 0);
    wr8(kMusicChangePending, 1);
}

void startSound() {
    const u16 count = rd16(kSoundCount);
    if (count == 0)
        return; // a directory without sounds: nothing to start
    // The modulo keeps any code inside the directory: with 100 sounds, code 200 selects sound 0.
    const u32 number = static_cast<u32>(command(kCmdCodeHigh) << 8 | command(kCmdCodeLow)) % count;
    const u32 entry = readAddress24(kSoundTableBank) + kSoundEntryBytes * number;
    const u32 header = static_cast<u32>(readSoundData(entry)) << 16 | readSoundData16Be(entry + 1);
    if (header == 0)
        return;
    // Stored in memory because startMusic takes no argument and reads the header address back from
    // here.
    writeAddress24(kSoundHeaderBank, header);
    u8 bank;
    u16 window;
    splitSoundDataAddress(header, bank, window);
    wr8(kDataBank, bank);
    selectSoundBank(bank);
    const u8 priority = readSoundData(header);
    if (priority == 0) {
        startMusic();
        return;
    }
    wr8(kRequestPriority, priority);
    for (u32 k = 0; k < kTrackCount; ++k) {
        const u16 offset = trackOffset(header, k);
        if (offset == 0)
            continue;
        setCurrentVoice(k);
        // An equal priority replaces the running effect. A stopped track has priority 0, so it
        // does not hold back a new effect.
        if (priority < rd8(effectTrack(k) + kTrkPriority))
            continue; // the running effect keeps the voice
        startTrackAt(effectTrack(k), header + offset);
        setTrk8(kTrkPriority, priority);
        // Comes last because it may copy the finished record, priority included, to the next
        // voice.
        setTrackPan();
    }
}

void restoreSavedMusic() {
    stopMusic();
    wr8(kMusicChangePending, 0);
    if (!restoreMusicSlot(command(kCmdCodeLow)))
        return;
    // Voices still held by an effect are left alone; stopEffectTrack hands those over when it
    // stops the effect.
    for (u32 k = 0; k < kTrackCount; ++k)
        if (rd8(musicTrack(k)) != 0 && rd8(effectTrack(k)) == 0)
            giveVoiceBackToMusic(static_cast<u8>(k));
}

// Clears the record but does not touch the chip, so callers silence the voice themselves where
// needed.
void stopTrack(u16 record) {
    wr8(record + kTrkState, 0);
    wr8(record + kTrkPriority, 0);
}

void runMasterFade() {
    const u8 fade = rd8(kMasterFade);
    if (fade == kFadeNone)
        return;
    const s32 sum = fadeSum(rd16(kMasterFadeLevel), rd16(kMasterFadeRate), fade);
    // A fade-in ends itself at full level. A fade-out stays set and is held at 0, so a later
    // fade-in starts from there.
    if (fade == kFadeIn && sum > 0xFFFF) {
        wr16(kMasterFadeLevel, 0xFFFF);
        wr8(kMasterFade, kFadeNone);
    } else if (fade != kFadeIn && sum < 0) {
        wr16(kMasterFadeLevel, 0); // silence until a command resets it
    } else {
        wr16(kMasterFadeLevel, sum);
    }
}

void runMusicFade() {
    const u8 fade = rd8(kMusicFade);
    if (fade == kFadeNone)
        return;
    const s32 next = fadeSum(rd16(kMusicFadeLevel), rd16(kMusicFadeRate), fade);
    const s32 target = rd16(kMusicFadeTarget);
    // A fade-in ends on reaching the target, a fade-out only on passing below it: at 0x8100 with
    // size 0x100 and target 0x8000, one step lands on the target and the next one ends the fade.
    const bool ends = fade == kFadeIn ? (next > 0xFFFF || next >= target) : (next < 0 || next < target);
    if (!ends) {
        wr16(kMusicFadeLevel, next);
        return;
    }
    wr8(kMusicFade, kFadeNone);
    wr16(kMusicFadeLevel, target);
    if (rd8(kMusicChangePending) == 0)
        return;
    // The fade-out is over: the queued request goes back into the ring, followed by a fade-in.
    const u8 index = rd8(kCommandWriteIndex);
    wr8(kCommandWriteIndex, index + 2 * kCommandBytes);
    const u16 first = static_cast<u16>(kCommandRing + index);
    // The cast wraps the second record's index at 256, as the byte-wide ring index does.
    const u16 second = static_cast<u16>(kCommandRing + static_cast<u8>(index + kCommandBytes));
    for (u32 i = 0; i < kCommandBytes; ++i) {
        // Both step words are zeroed, because processSoundCommand would otherwise take the command
        // for another change to queue and fade out again.
        const bool param2 = i >= kCmdStep && i < kCmdSecondStep + 2;
        wr8(first + i, param2 ? 0 : rd8(kQueuedMusicCommand + i));
    }
    for (u32 i = 0; i < kCommandBytes; ++i)
        wr8(second + i, rd8(kFadeInTemplate + i));
    // The queued command's second step word becomes the argument of the fade-in, which is its
    // rate. The fade-in must come second, since startMusic switches off any running fade.
    wr8(second + kCmdArgHigh, rd8(kQueuedMusicCommand + kCmdSecondStep));
    wr8(second + kCmdArgLow, rd8(kQueuedMusicCommand + kCmdSecondStep + 1));
    // kMusicChangePending stays set here so that startMusic also begins at level 0. A restored
    // slot does not go through startMusic and relies on this write.
    wr16(kMusicFadeLevel, 0);
}

void stepVoice(u32 k) {
    setCurrentVoice(k);
    wr8(kMusicFlag, 0);
    wr8(kVoiceTaken, 0);
    const u16 effect = effectTrack(k);
    if (rd8(effect) != 0) {
        gSoundCpu.IX = effect;
        // A delay of 4 counts down for four steps; the fourth writes the pan and takes the voice,
        // and the track itself first steps on the fifth.
        const u8 delay = trk8(kTrkStartDelay);
        if (delay != 0) {
            setTrk8(kTrkStartDelay, delay - 1);
            if (delay == 1) {
                writeVoicePan();
                wr8(kVoiceTaken, 0xFF);
            }
        } else {
            wr16(kTickStep, trk16(kTrkTempo));
            stepTrack();
            // Tested again because stepTrack can end the effect, which leaves the voice free for
            // the music in this same pass.
            if (rd8(effect) != 0)
                wr8(kVoiceTaken, 0xFF);
        }
    }
    const u16 music = musicTrack(k);
    if (rd8(music) != 0) {
        gSoundCpu.IX = music;
        wr8(kMusicFlag, rd8(music));
        // Music tracks share one tempo plus its adjustment, whereas an effect steps by the tempo
        // in its own record.
        wr16(kTickStep, rd16(kMusicTempo) + rd16(kMusicTempoAdjustment));
        if (rd16(kMusicPitchOffset) != 0)
            setTrk8(kTrkUpdate, trk8(kTrkUpdate) | 1);
        stepTrack();
    }
}

} // namespace

namespace sound {

void giveVoiceBackToMusic(u8 voice) {
    const u16 music = musicTrack(voice);
    withTrack(music, voice, rd8(music), [&] {
        // A high byte of 0xFF is what startTrackAt writes, meaning no sample has been chosen yet.
        if (trk8(kTrkSample + 1) != 0xFF)
            setupVoiceSample(trk16(kTrkSample));
        writePcmRegister(pcmPanRegister(voice), panRegisterValue(trk8(kTrkPan)));
        // A tied note is keyed on again so that it continues after the effect. Otherwise the
        // envelope is switched off.
        if (trk8(kTrkFlags) & kFlagTied) {
            setTrk8(kTrkUpdate, trk8(kTrkUpdate) | 1); // the key-on needs its pitch
            keyOnVoice();
        } else {
            setTrk8(kTrkEnvelopeState, kEnvOff);
        }
    });
}

} // namespace sound

void soundProgramInit() {
    wr8(kTrackStepsPending, 0);
    gSoundCpu.interruptEnable = 0x0101;
    selectSoundBank(0);
    pcmWriteInitTable();
    for (u8 v = 0; v < kTrackCount; ++v)
        silenceVoice(v);
    for (u8 reg : {0xCD, 0xD1, 0xD5})
        writePcmRegister(reg, 0);
    for (u8 reg : {0xD6, 0xD7, 0xD8})
        writePcmRegister(reg, 1);
    // Wipes the work memory, so the values taken from the directory are stored after it.
    clearBytes(kWorkRamStart, kWorkRamEnd - kWorkRamStart);

    // The directory holds a big-endian sound count, then the music and master level indices, then
    // the sound entries that startSound looks up.
    const u32 directory = rd16(kDirectoryAddress);
    wr16(kSoundCount, readSoundData16Be(directory));
    wr16(kMusicLevel, tableWord(kLevels, readSoundData(directory + 2)));
    wr16(kMasterLevel, tableWord(kLevels, readSoundData(directory + 3)));
    wr16(kEffectsVolume, tableWord(kLevels, rd8(kEffectsVolumeIndex)));
    writeAddress24(kSoundTableBank, directory + kDirectoryHeaderBytes);

    gSoundCpu.interruptEnable = 0x0101;
    // Four bytes cover the tempo word, and a zero there is enough to mark the slot empty.
    for (u32 slot = 0; slot < 3; ++slot)
        clearBytes(kMusicSaveHeaders + kMusicSaveHeaderBytes * slot, 4);
    wr8(kVersionText, '1');
    wr8(kVersionText + 1, '7');
    wr8(kVersionText + 2, '1');
    clearBytes(kSequenceBytes, 16);
    wr8(kStatusMask4, 0);
    wr8(kStatusMask5, 0);
    clearBytes(kVoiceLevels, kVoiceLevelBytes);
}

void soundMainPass() {
    // The counter drops even when the ring turns out to be empty. Commands come before tracks, so
    // a sound started here can take its first step in the same pass.
    if (rd8(kCommandStepsPending) != 0) {
        wr8(kCommandStepsPending, rd8(kCommandStepsPending) - 1);
        processSoundCommand();
    }
    if (rd8(kTrackStepsPending) == 0)
        return;
    wr8(kTrackStepsPending, rd8(kTrackStepsPending) - 1);
    for (u32 k = 0; k < kTrackCount; ++k)
        stepVoice(k);
    runMasterFade();
    runMusicFade();
}

void processSoundCommand() {
    const u8 read = rd8(kCommandReadIndex);
    // Equal indices mean an empty ring.
    if (read == rd8(kCommandWriteIndex))
        return;
    gSoundCpu.IY = kCommandRing + read;
    wr8(kCommandReadIndex, read + kCommandBytes);
    if (command(kCmdCodeHigh) == kSpecialCommand) {
        specialSoundCommand(command(kCmdCodeLow));
        return;
    }
    // The step words decide the command's meaning: distance 0xFF without steps restores saved
    // music, steps without pan motion queue a music change, and the rest starts a sound.
    const bool param2 = commandWordBe(kCmdStep) != 0 || commandWordBe(kCmdSecondStep) != 0;
    if (command(kCmdPanDistance) == 0xFF && !param2) {
        restoreSavedMusic();
        return;
    }
    if (command(kCmdPanMotion) == 0 && param2) {
        queueMusicChange();
        return;
    }
    startSound();
}

void specialSoundCommand(u8 number) {
    const u16 a = commandWordBe(kCmdArgHigh);
    const u8 b = command(kCmdArgLow);
    switch (number) {
    case 0:
        clearBytes(kVoiceLevels, kVoiceLevelBytes);
        wr8(kMasterFade, kFadeNone);
        wr8(kMusicChangePending, 0);
        // The first half of the count covers effects and the second half music. stopEffectTrack is
        // not used because it would give voices back to the music.
        for (u32 k = 0; k < 2 * kTrackCount; ++k) {
            const u16 record = k < kTrackCount ? effectTrack(k) : musicTrack(k - kTrackCount);
            if (rd8(record) != 0) {
                stopTrack(record);
                silenceVoice(static_cast<u8>(k % kTrackCount));
            }
        }
        clearBytes(kAuxiliaryChannels, kAuxiliaryChannelCount * kAuxiliaryChannelBytes);
        break;
    case 1:
        for (u32 k = 0; k < kTrackCount; ++k) {
            if (rd8(effectTrack(k)) != 0) {
                setCurrentVoice(k);
                stopEffectTrack();
            }
        }
        break;
    case 2:
        // A voice number past the last track is ignored.
        if (b < kTrackCount) {
            setCurrentVoice(b);
            stopEffectTrack();
        }
        break;
    case 3:
        clearBytes(kAuxiliaryChannels, kAuxiliaryChannelCount * kAuxiliaryChannelBytes);
        break;
    case 4:
        if (b < kAuxiliaryChannelCount)
            clearBytes(kAuxiliaryChannels + kAuxiliaryChannelBytes * b, kAuxiliaryChannelBytes);
        break;
    case 5:
        stopMusic();
        break;
    case 6:
    case 7:
        wr8(kMusicFade, number == 6 ? kFadeIn : kFadeOut);
        wr16(kMusicFadeRate, number == 6 ? a : negate(a));
        // Clearing bit 0 gives an even byte offset into a table of words, so a level byte of 5
        // reads the word at offset 4.
        wr16(kMusicFadeTarget, rd16(kLevels + (command(kCmdLevel) & 0xFE)));
        wr8(kMusicChangePending, 0);
        break;
    case 8:
        // Our reading of the tempo table: one adjustment word per argument value.
        wr16(kMusicTempoAdjustment, tableWord(kTempoAdjustTable, b));
        break;
    case 9: {
        // Bits 0-6 a size in 1/16 semitone, bit 7 downwards.
        const u16 offset = static_cast<u16>((b & 0x7F) * 16);
        // For example 0x84 gives 4 * 16 = 0x40, stored as 0xFFC0.
        wr16(kMusicPitchOffset, (b & 0x80) ? negate(offset) : offset);
        break;
    }
    case 12:
    case 13:
        // The start level is set only when no fade is active, so reversing a running fade
        // continues from where it stands.
        if (rd8(kMasterFade) == kFadeNone)
            wr16(kMasterFadeLevel, number == 12 ? 0 : 0xFFFF);
        wr8(kMasterFade, number == 12 ? kFadeIn : kFadeOut);
        wr16(kMasterFadeRate, number == 12 ? a : negate(a));
        break;
    case 14:
        saveSlot(b);
        break;
    default:
        break;
    }
}

void startMusic() {
    const u32 header = readAddress24(kSoundHeaderBank);
    for (u32 k = 0; k < kTrackCount; ++k) {
        const u16 record = musicTrack(k);
        // Read before stopTrack clears the state, because it decides below whether the old note
        // needs silencing.
        const bool wasActive = rd8(record) != 0;
        stopTrack(record);
        const u16 offset = trackOffset(header, k);
        if (offset != 0) {
            startTrackAt(record, header + offset);
            setTrk8(kTrkPan, kPanCentre);
            setTrk8(kTrkPanMotion, kPanNone);
        }
        // While an effect holds the voice its pan and sound are left untouched.
        if (rd8(effectTrack(k)) == 0) {
            writePcmRegister(pcmPanRegister(k), kPanRegisterBias + kPanCentre);
            if (wasActive)
                silenceVoice(static_cast<u8>(k));
        }
    }
    wr16(kMusicTempo, 0);
    wr16(kMusicTempoAdjustment, 0);
    wr8(kMusicTransposition, 0);
    wr16(kMusicPitchOffset, 0);
    wr8(kMusicFade, kFadeNone);
    wr16(kMusicVolume, multiply16(multiply16(0xFFFE, rd16(kMasterLevel)), rd16(kMusicLevel)));
    // A pending change starts silent for the fade-in queued behind it; other music starts at
    // 0xFFFE. The flag must therefore be read before it is cleared.
    wr16(kMusicFadeLevel, rd8(kMusicChangePending) != 0 ? 0 : 0xFFFE);
    wr8(kMusicChangePending, 0);
    clearBytes(kVoiceLevels, kVoiceLevelBytes);
}

// Acts on the current voice, which callers set first. The voice is silenced before the music gets
// it back, or a note keyed on again would be cut off.
void stopEffectTrack() {
    const u8 voice = currentVoice();
    stopTrack(effectTrack(voice));
    silenceVoice(voice);
    if (rd8(musicTrack(voice)) != 0)
        giveVoiceBackToMusic(voice);
}

void stopMusic() {
    clearBytes(kVoiceLevels, kVoiceLevelBytes);
    wr8(kMusicChangePending, 0);
    for (u32 k = 0; k < kTrackCount; ++k) {
        if (rd8(musicTrack(k)) == 0)
            continue;
        stopTrack(musicTrack(k));
        if (rd8(effectTrack(k)) == 0)
            silenceVoice(static_cast<u8>(k));
    }
}

bool restoreMusicSlot(u8 number) {
    const u8 slot = slotOf(number);
    const u16 header = static_cast<u16>(kMusicSaveHeaders + kMusicSaveHeaderBytes * slot);
    // An empty slot returns false before anything is written, so the music state stays as it was.
    if (rd16(header) == 0)
        return false;
    wr16(kMusicTempo, rd16(header));
    wr16(kMusicTempoAdjustment, rd16(header + 2u));
    wr16(kMusicPitchOffset, rd16(header + 4u));
    wr8(kMusicTransposition, rd8(header + 6u));
    const u16 area = static_cast<u16>(kMusicSaveAreas + kMusicTrackBytes * slot);
    for (u32 i = 0; i < kMusicTrackBytes; ++i)
        wr8(kMusicTracks + i, rd8(area + i));
    return true;
}

// Needs IX on the new track, IY on the command, and the current voice and request priority already
// stored.
void setTrackPan() {
    const u8 motion = command(kCmdPanMotion) & 7;
    const u8 start = command(kCmdPan) > kPanEdge ? kPanEdge : command(kCmdPan);
    const u8 distance = command(kCmdPanDistance);
    const u16 step = commandWordBe(kCmdStep);
    const u16 second = commandWordBe(kCmdSecondStep);
    const u8 up = static_cast<u8>(start + distance > kPanEdge ? kPanEdge : start + distance);
    // Clamped at 0 before the subtraction can go negative: start 10 with distance 12 gives 0.
    const u8 down = static_cast<u8>(distance > start ? 0 : start - distance);
    // Pan is a big-endian fixed-point word with the whole position in its first byte, so a step of
    // 0x0080 is half a position.
    setTrk16Be(kTrkPan, static_cast<u16>(start << 8));
    auto move = [&](u8 mode, u8 limit, u16 first, u16 then) {
        setTrk8(kTrkPanMotion, mode);
        setTrk8(kTrkPanLimit, limit);
        setTrk16Be(kTrkPanStep, first);
        setTrk16Be(kTrkSecondPanStep, then);
    };
    switch (motion) {
    case 0:
        setTrk8(kTrkPanMotion, kPanNone);
        break;
    case 1:
        // Heads for the far edge first. The bounce value is the signed distance from this limit to
        // the opposite one.
        if (start < 17) {
            move(kPanBounce, kPanEdge, step, 0);
            setTrk8(kTrkBounce, static_cast<u8>(-kPanEdge));
        } else {
            move(kPanBounce, 0, negate(step), 0);
            setTrk8(kTrkBounce, kPanEdge);
        }
        break;
    case 2:
        move(kPanBounce, up, step, 0);
        // With start 10 and distance 5 and no clamping, the limit is 15 and the bounce is -10,
        // leading back to 5.
        setTrk8(kTrkBounce, static_cast<u8>(down - up));
        break;
    case 3:
    case 7:
        move(kPanMoveStop, up, step, 0);
        break;
    case 4:
        move(kPanMoveStop, down, negate(step), 0);
        break;
    case 5:
        move(kPanTwoStage, up, step, second);
        break;
    case 6:
        move(kPanTwoStage, down, negate(step), negate(second));
        break;
    }
    if (motion == 7) {
        // A copy on the next voice moves the other way, four track steps later.
        const u8 next = static_cast<u8>((currentVoice() + 1) % kTrackCount);
        const u16 copy = effectTrack(next);
        // Same rule as in startSound: an effect of higher priority on the next voice is not
        // overwritten.
        if (rd8(kRequestPriority) >= rd8(copy + kTrkPriority)) {
            for (u32 i = 0; i < kTrackBytes; ++i)
                wr8(copy + i, trk8(i));
            // The copy keeps the start position and priority but gets the lower limit and the
            // negated step.
            wr8(copy + kTrkPanLimit, down);
            soundWrite16Be(static_cast<u16>(copy + kTrkPanStep), negate(step));
            wr8(copy + kTrkStartDelay, 4);
        }
    }
    writeVoicePan();
}

} // namespace board
