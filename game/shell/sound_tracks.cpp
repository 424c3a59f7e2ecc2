/*
 * Plays one track of the sound program: reads its sequence, shapes its notes and writes the result
 * to the PCM voice. stepTrack is the entry for a tick; it either calls updateTrack to move pan,
 * LFO, glide and envelope, or runs commands up to the next note byte and passes that to playNote.
 * Both paths end in writeVoiceVolumeAndPitch when the voice is free. The functions work on the
 * record at IX and on the current voice and music flag in work RAM, so a caller must set those
 * first. A music track whose voice is taken keeps its timing and envelope running without those
 * volume and pitch writes.
 */
#include "game/shell/pcm_chip_registers.h"
#include "game/shell/sound_program_local.h"
#include "port/sys/log.h"

namespace board {

using namespace sound;

namespace {

// Command bytes one track step may read before its sequence counts as broken: a jump onto itself
// or a walk through empty data would otherwise hold the board frame forever.
constexpr u32 kCommandBytesPerStep = 4096;

u8 voiceRegister(PcmVoiceRegister reg) {
    return pcmVoiceRegister(currentVoice(), reg);
}

// The phase runs upwards while flag bit 6 is clear and is mirrored while it is set, which gives a
// triangle between 0 and 0xFFFF. With bit 6 set, a phase of 0x4000 gives 0xBFFF.
u16 triangle() {
    const u16 phase = trk16(kTrkLfoPhase);
    return (trk8(kTrkLfoFlags) & 0x40) ? static_cast<u16>(0xFFFF - phase) : phase;
}

void clearUpdateBit() {
    setTrk8(kTrkUpdate, trk8(kTrkUpdate) & 0xFE);
}

void selectTrackBank() {
    selectSoundBank(trk8(kTrkBank));
}

// Reads one sequence from the track's position; the position is a 24-bit data address.
class SequenceReader {
public:
    SequenceReader() : mAddress(soundDataAddress(trk8(kTrkBank), trk16(kTrkPosition))) {}
    bool atData() const { return soundDataPresent(mAddress); }
    u8 byte() { return readSoundData(mAddress++); }
    // The offset is signed and counts from the byte after its own two bytes, so 0 goes on with the
    // next command. The sum is kept to 24 bits.
    void jump() {
        const s16 offset = static_cast<s16>(byte() << 8 | byte());
        mAddress = (mAddress + offset) & 0xFFFFFF;
    }
    void skipOffset() { mAddress += 2; }
    // Until this runs the record still holds the position from before the step.
    void store() const {
        u8 bank;
        u16 window;
        splitSoundDataAddress(mAddress, bank, window);
        setTrk8(kTrkBank, bank);
        setTrk16(kTrkPosition, window);
    }

private:
    u32 mAddress;
};

// Sets bit 0 of the shared scratch value for either kind of track. A music track is marked idle
// even while an effect holds its voice, but the voice is then left alone so that the effect plays
// on.
void endTrack() {
    gSoundCpu.scratch |= 1;
    if (!onMusicTrack()) {
        stopEffectTrack();
        return;
    }
    setTrk8(kTrkState, 0);
    if (voiceFree())
        silenceVoice(currentVoice());
}

InstrumentEntry readInstrumentEntry(u32 entry) {
    return InstrumentEntry{static_cast<u16>(readSoundData(entry) | readSoundData(entry + 1) << 8),
                           readSoundData(entry + 2), readSoundData(entry + 3)};
}

// An entry has 4 bytes and bit 7 of the number is ignored, so 0x83 picks entry 3, at offset 12.
// The envelope bytes are indices, turned into rates and a level through tables in the image.
void changeInstrument(u8 number) {
    const u32 entry = trk16(kTrkInstrumentTable) + kInstrumentEntryBytes * (number & 0x7F);
    const InstrumentEntry instrument = readInstrumentEntry(entry);
    setTrk8(kTrkDetune, instrument.detune);
    u8 bank;
    u16 window;
    splitSoundDataAddress(entry, bank, window);
    // The envelope records lie in the same bank as the instrument entry: envelope 3 is at 0x8018.
    const u32 record =
        soundDataAddress(bank, static_cast<u16>(kWindowStart + kEnvelopeRecordBytes * instrument.envelope));
    setTrk16(kTrkAttackRate, tableWord(kAttackRates, readSoundData(record)));
    setTrk16(kTrkDecayRate, tableWord(kRates, readSoundData(record + 1)));
    setTrk16(kTrkSustainLevel, tableWord(kLevels, readSoundData(record + 2)));
    setTrk16(kTrkSustainDecayRate, tableWord(kRates, readSoundData(record + 3)));
    setTrk16(kTrkReleaseRate, tableWord(kRates, readSoundData(record + 4)));
    u16 sample = instrument.sample;
    if (sample & kSampleFollowsPitchOffset) {
        setTrk8(kTrkUpdate, trk8(kTrkUpdate) | 0x80);
        sample &= 0x7FFF;
    }
    // The sample registers are rewritten only on a change, so repeating an instrument does not
    // disturb the voice. The initial 0xFF high byte can't match a number of 15 bits, so the first
    // instrument always loads. When the voice is taken, only the number is recorded.
    if (sample != trk16(kTrkSample)) {
        setTrk16(kTrkSample, sample);
        if (voiceFree())
            setupVoiceSample(sample);
    }
    selectTrackBank();
}

void setLfo(u8 selector, u8 x) {
    switch (selector) {
    case 1:
        setTrk16(kTrkVolumeLfoDepth, tableWord(kVolumeLfoDepths, x));
        break;
    case 2:
        setTrk16(kTrkLfoRate, tableWord(kLfoRates, x));
        break;
    case 3:
        // Bit 0 makes the LFO restart at each key-on. The other bits, with the quarter count in
        // bits 6-7, are kept.
        setTrk8(kTrkLfoFlags, (trk8(kTrkLfoFlags) & 0xFE) | x);
        break;
    default:
        setTrk16(kTrkPitchLfoDepth, tableWord(kPitchLfoDepths, x));
        break;
    }
}

// Runs one command byte; false when it ended the track.
bool runCommand(u8 op, SequenceReader& in) {
    const u8 flags = trk8(kTrkFlags);
    // The operands are a count and a jump offset. A counter of 0 means the loop is not yet
    // running. Count 3 sets the counter to 3 and jumps, then 2 and 1 jump again and 0 falls
    // through, so the body plays four times. A count of 0 leaves the counter at 0 and jumps every
    // time.
    if (op >= kSeqLoop0 && op < kSeqBreak0) {
        const u32 counter = kTrkLoopCounters + (op - kSeqLoop0);
        const u8 count = in.byte();
        if (trk8(counter) == 0) {
            setTrk8(counter, count);
            in.jump();
        } else {
            setTrk8(counter, trk8(counter) - 1);
            if (trk8(counter) == 0)
                in.skipOffset();
            else
                in.jump();
        }
        return true;
    }
    // Leaves a loop during its last pass, when the counter of the same number is 1. On earlier
    // passes the offset is skipped. Clearing the counter lets the loop start afresh when it is
    // next reached.
    if (op >= kSeqBreak0 && op < kSeqJump) {
        const u32 counter = kTrkLoopCounters + (op - kSeqBreak0);
        const u8 x = in.byte();
        if (trk8(counter) != 1) {
            in.skipOffset();
        } else {
            setTrk8(counter, 0);
            // The mask 0x97 drops bits 3, 5 and 6, which the operand can set again; the octave's
            // low bits, the one-note set and the tied mark survive.
            setTrk8(kTrkFlags, (flags & 0x97) | x);
            in.jump();
        }
        return true;
    }
    switch (op) {
    case kSeqToggleDurationSet:
        setTrk8(kTrkFlags, flags ^ 0x20);
        break;
    case kSeqToggleTie:
        setTrk8(kTrkFlags, flags ^ kFlagTieNext);
        break;
    case kSeqOneNoteSet:
        setTrk8(kTrkFlags, flags | kFlagOneNoteSet);
        break;
    // Bit 3 belongs to the octave index, so this moves it by eight entries; the octave command
    // replaces just the three bits below.
    case kSeqToggleBit3:
        setTrk8(kTrkFlags, flags ^ 0x08);
        break;
    case kSeqSetFlags:
        setTrk8(kTrkFlags, (flags & 0x97) | in.byte());
        break;
    case kSeqTempo: {
        const u16 tempo = tableWord(kTempos, in.byte());
        // The music tracks share one tempo, while an effect track has its own.
        if (onMusicTrack())
            wr16(kMusicTempo, tempo);
        else
            setTrk16(kTrkTempo, tempo);
        break;
    }
    case kSeqGateRatio:
        setTrk8(kTrkGateRatio, in.byte());
        break;
    case kSeqVolumeOrPriority: {
        const u8 x = in.byte();
        // One command serves two uses: 0x85 sets priority 5, and 0x05 sets the volume from table
        // entry 5.
        if (x >= 0x80)
            setTrk8(kTrkPriority, x & 0x7F);
        else
            setTrk16(kTrkVolume, tableWord(kVolumes, x));
        break;
    }
    case kSeqInstrument:
        changeInstrument(in.byte());
        break;
    case kSeqOctave:
        setTrk8(kTrkFlags, (flags & 0xF8) | in.byte());
        break;
    case kSeqMusicTransposition: {
        const u8 x = in.byte();
        if (onMusicTrack())
            wr8(kMusicTransposition, x);
        break;
    }
    case kSeqTransposition:
        setTrk8(kTrkTransposition, in.byte());
        break;
    case kSeqFineTune:
        setTrk8(kTrkFineTune, in.byte());
        break;
    case kSeqPortamento:
        // The speed is in 1/256 semitone per update: operand 0x20 becomes 0x40, a quarter of a
        // semitone.
        setTrk8(kTrkPortamentoSpeed, 2 * in.byte());
        break;
    case kSeqJump:
        in.jump();
        break;
    case kSeqEnd:
        endTrack();
        return false;
    case kSeqPan: {
        const u8 x = in.byte();
        if (onMusicTrack()) {
            setTrk8(kTrkPan, x);
            if (voiceFree())
                writePcmRegister(pcmPanRegister(currentVoice()), panRegisterValue(x));
        }
        break;
    }
    case kSeqRegisterNine:
        setTrk16(kTrkRegisterNine, 4 * tableWord(kVolumes, in.byte()));
        break;
    case kSeqMusicVolume: {
        const u8 x = in.byte();
        // The master level is folded in here, so a later change of it does not reach the music
        // volume until that is computed again.
        if (onMusicTrack())
            wr16(kMusicVolume,
                 multiply16(multiply16(rd16(kMasterLevel), tableWord(kLevels, x)), rd16(kMusicLevel)));
        break;
    }
    case kSeqLfo: {
        const u8 selector = in.byte();
        setLfo(selector, in.byte());
        break;
    }
    case kSeqSharedByte: {
        const u8 x = in.byte();
        wr8(kSequenceBytes + x, in.byte());
        break;
    }
    case kSeqSkip1:
    case kSeqSkip2:
        in.byte();
        break;
    case kSeqInstrumentTable:
        setTrk16(kTrkInstrumentTable, tableWord(kInstrumentTables, in.byte()));
        break;
    default:
        break;
    }
    return true;
}

// Expects the duration to be stored already, since the gate is taken from it. `oldFlags` holds the
// flags from before this note and tells whether the previous note was tied to it; the flags in the
// record decide whether this one is tied to the next.
void playNote(u8 b, u8 oldFlags) {
    const u8 flags = trk8(kTrkFlags);
    // The low five bits of the note byte count from 1, as 0 is a rest.
    s32 note =
        rd8(kOctaveBases + (flags & kFlagOctave)) + (b & 0x1F) + static_cast<s8>(trk8(kTrkTransposition));
    if (onMusicTrack())
        note += static_cast<s8>(rd8(kMusicTransposition));
    // The sum is kept to one byte and then capped at 107, so a sum of -3 becomes 253 and also ends
    // at 107.
    note &= 0xFF;
    if (note >= static_cast<s32>(kNoteLimit))
        note = kNoteLimit - 1;
    // Both tunings are signed and in 1/256 semitone. Note 60 with a sum of -16 gives the pitch
    // 0x3BF0.
    const s8 fine = static_cast<s8>(trk8(kTrkFineTune) + trk8(kTrkDetune));
    const u16 pitch = static_cast<u16>(note * 256 + fine);

    setTrk8(kTrkPortamento, 0);
    const u8 speed = trk8(kTrkPortamentoSpeed);
    const u8 previous = trk8(kTrkTarget);
    // A glide needs a speed and an earlier note with a different number; a target of 0 means there
    // was none. It starts from the old target, even if the previous glide had not got there. The
    // step is stored in two's complement, so speed 8 downwards is 0xFFF8.
    if (speed != 0 && previous != 0 && previous != note) {
        setTrk16Be(kTrkPortamentoStep, note > previous ? speed : 0x10000 - speed);
        setTrk16Be(kTrkPitch, trk16Be(kTrkTarget));
        setTrk8(kTrkPortamento, 0xFF);
    } else {
        setTrk16Be(kTrkPitch, pitch);
    }
    setTrk16Be(kTrkTarget, pitch);

    const u8 tied = (flags & kFlagTieNext) ? kFlagTied : 0;
    setTrk8(kTrkFlags, (flags & ~kFlagTied) | tied);
    // The ratio is in 1/256 of the duration: 480 with ratio 0x80 gives a gate of 240. A tied note
    // loads no gate, so a gate that has run out stays at 0 and does not release the note.
    if (!tied)
        setTrk16(kTrkGate, (trk16(kTrkDuration) * trk8(kTrkGateRatio)) >> 8);

    // Forces the pitch register to be written even without a glide or a pitch LFO. If the voice is
    // taken, the request is dropped again below.
    setTrk8(kTrkUpdate, trk8(kTrkUpdate) | 1);
    if (oldFlags & kFlagTied) {
        // The note continues the one before: no key-on.
        if (voiceFree())
            writeVoiceVolumeAndPitch();
        else
            clearUpdateBit();
        return;
    }
    // Clearing bits 6-7 along with the phase starts the LFO at the first quarter of its cycle.
    // Tied notes have returned above, so their LFO runs on.
    if (trk8(kTrkLfoFlags) & 1) {
        setTrk8(kTrkLfoFlags, trk8(kTrkLfoFlags) & 0x3F);
        setTrk16(kTrkLfoPhase, 0);
    }
    // The attack begins one step up instead of at 0.
    setTrk16(kTrkEnvelopeLevel, trk16(kTrkAttackRate));
    setTrk8(kTrkEnvelopeState, kEnvAttack);
    if (voiceFree())
        keyOnVoice();
    else
        clearUpdateBit();
}

bool reached(s32 value, s32 limit, bool upwards) {
    return upwards ? value >= limit : value <= limit;
}

// Moves the 8.8 pan by one step. The sign of the step gives the direction, and on arrival the pan
// is set exactly to the limit before the mode decides what follows.
void movePan() {
    const u8 mode = trk8(kTrkPanMotion);
    if (mode == kPanNone)
        return;
    const s16 step = static_cast<s16>(trk16Be(kTrkPanStep));
    const bool upwards = step >= 0;
    s32 pan = trk16Be(kTrkPan) + step;
    const u8 limit = trk8(kTrkPanLimit);
    if (reached(pan, limit << 8, upwards)) {
        pan = limit << 8;
        if (mode == kPanMoveStop) {
            setTrk8(kTrkPanMotion, kPanNone);
        } else if (mode == kPanTwoStage) {
            // The first arrival switches to the second step and aims for the edge in the same
            // direction; arrival at the edge ends the motion.
            const u8 edge = upwards ? kPanEdge : 0;
            if (limit != edge) {
                setTrk8(kTrkPanLimit, edge);
                setTrk16Be(kTrkPanStep, trk16Be(kTrkSecondPanStep));
            } else {
                setTrk8(kTrkPanMotion, kPanNone);
            }
        } else {
            // The bounce is the signed distance to the next limit. With limit 24 and bounce -16
            // the next limit is 8 and the bounce 16, so the one after is 24 again and the pan
            // swings between the two.
            const s8 bounce = static_cast<s8>(trk8(kTrkBounce));
            setTrk8(kTrkPanLimit, limit + bounce);
            setTrk8(kTrkBounce, -bounce);
            setTrk16Be(kTrkPanStep, static_cast<u16>(-step));
        }
    }
    if (pan < 0)
        pan = 0;
    // The limit itself can lie beyond the edge, so it does not bound the pan alone.
    if (pan > kPanEdge << 8)
        pan = kPanEdge << 8;
    setTrk16Be(kTrkPan, static_cast<u16>(pan));
    writePcmRegister(pcmPanRegister(currentVoice()), panRegisterValue(static_cast<u8>(pan >> 8)));
}

// False when the envelope is off and the update ends here.
bool runEnvelope() {
    // Advances the level by one update. The update that brings it to 0 still returns true, so that
    // the zero reaches the volume register; the following ones return false.
    const s32 level = trk16(kTrkEnvelopeLevel);
    switch (trk8(kTrkEnvelopeState)) {
    case kEnvAttack: {
        const s32 next = level + trk16(kTrkAttackRate);
        // The sum has 32 bits so that passing 0xFFFF can be seen. From 0xF000 with rate 0x2000 the
        // level stops at 0xFFFF and decay follows.
        if (next > 0xFFFF) {
            setTrk16(kTrkEnvelopeLevel, 0xFFFF);
            setTrk8(kTrkEnvelopeState, kEnvDecay);
        } else {
            setTrk16(kTrkEnvelopeLevel, next);
        }
        return true;
    }
    case kEnvDecay: {
        const s32 next = level - trk16(kTrkDecayRate);
        const u16 sustain = trk16(kTrkSustainLevel);
        if (next < 0 || next <= sustain) {
            setTrk16(kTrkEnvelopeLevel, sustain);
            // With a sustain level of 0 there is nothing left to hold, so the envelope goes
            // straight to off.
            setTrk8(kTrkEnvelopeState, sustain == 0 ? kEnvOff : kEnvSustain);
        } else {
            setTrk16(kTrkEnvelopeLevel, next);
        }
        return true;
    }
    case kEnvSustain:
    // Sustain and release both fall to 0 and differ just in the rate they use.
    case kEnvRelease: {
        const u16 rate =
            trk16(trk8(kTrkEnvelopeState) == kEnvSustain ? kTrkSustainDecayRate : kTrkReleaseRate);
        const s32 next = level - rate;
        if (next <= 0) {
            setTrk16(kTrkEnvelopeLevel, 0);
            setTrk8(kTrkEnvelopeState, kEnvOff);
        } else {
            setTrk16(kTrkEnvelopeLevel, next);
        }
        return true;
    }
    default:
        clearUpdateBit();
        return false;
    }
}

} // namespace

// Gate and duration count down by the tick step. The gate runs out first and starts the release,
// and the end of the duration fetches the next note. A duration of 0 reads the sequence at once.
void stepTrack() {
    const u16 step = rd16(kTickStep);
    const u16 duration = trk16(kTrkDuration);
    if (duration != 0) {
        const u16 gate = trk16(kTrkGate);
        if (gate != 0) {
            const s32 left = gate - step;
            if (left <= 0) {
                setTrk16(kTrkGate, 0);
                if (trk8(kTrkEnvelopeState) != kEnvOff)
                    setTrk8(kTrkEnvelopeState, kEnvRelease);
            } else {
                setTrk16(kTrkGate, left);
            }
        }
        const s32 left = duration - step;
        setTrk16(kTrkDuration, static_cast<u16>(left));
        // An overrun is stored as a negative word and later added to the next duration, so timing
        // does not drift: 10 less 16 leaves 0xFFFA, and a duration of 96 then makes 90. If the
        // next duration is too short to cover it, the word stays near 0xFFFF; high bytes from 0xC1
        // up therefore count as overdue and the next note is read at once.
        if (left > 0 && (left >> 8) < 0xC1) {
            updateTrack();
            return;
        }
    }

    selectTrackBank();
    SequenceReader in;
    u8 b = 0;
    for (u32 read = 0;; ++read) {
        // The limit counts command bytes, not their operands.
        if (!in.atData() || read == kCommandBytesPerStep) {
            PORT_LOG_WARNING("sound", "track at 0x%04X ran %s; it ends", track(),
                             in.atData() ? "through its command limit" : "past the sound data");
            endTrack();
            return;
        }
        b = in.byte();
        if (b >= kSeqFirstNote)
            break;
        if (!runCommand(b, in))
            return;
    }
    in.store();
    // Read after the commands have run, so changes they make to the duration set already apply to
    // this note.
    const u8 oldFlags = trk8(kTrkFlags);
    // The set bits are 16 apart, just like the sets of eight words, so they serve directly as an
    // offset. Byte 0x65 with set bits 0x20 reads the word at 0x1256: set 2, entry 3.
    const u32 durations = kDurations + (oldFlags & kFlagDurationSet) + 2 * (b >> 5);
    setTrk16(kTrkDuration, trk16(kTrkDuration) + rd16(durations));
    // The one-note set is used up here, by a rest as well.
    setTrk8(kTrkFlags, oldFlags & ~kFlagOneNoteSet);
    // A rest just takes time: it starts no release, and a tied mark stays for the note after it.
    if ((b & 0x1F) != 0)
        playNote(b, oldFlags);
}

void updateTrack() {
    movePan();
    const u32 phase = trk16(kTrkLfoPhase) + trk16(kTrkLfoRate);
    setTrk16(kTrkLfoPhase, phase);
    // Each overflow of the phase adds 1 to the quarter count in bits 6-7, which wraps after four
    // without touching the lower bits. Bit 6 picks the falling side and bit 7 the sign of the
    // pitch swing.
    if (phase > 0xFFFF)
        setTrk8(kTrkLfoFlags, trk8(kTrkLfoFlags) + 0x40);

    const u8 portamento = trk8(kTrkPortamento);
    // The value 1 marks a glide that arrived in the previous update. It stays non-zero for that
    // update so that the final pitch is still written, and is cleared here.
    if (portamento == 1) {
        setTrk8(kTrkPortamento, 0);
    } else if (portamento == 0xFF) {
        const s16 stepBy = static_cast<s16>(trk16Be(kTrkPortamentoStep));
        const s32 target = trk16Be(kTrkTarget);
        s32 pitch = trk16Be(kTrkPitch) + stepBy;
        if (reached(pitch, target, stepBy >= 0)) {
            pitch = target;
            setTrk8(kTrkPortamento, 1);
        }
        setTrk16Be(kTrkPitch, static_cast<u16>(pitch));
    }

    if (!runEnvelope())
        return;
    if (voiceFree())
        writeVoiceVolumeAndPitch();
    else
        clearUpdateBit();
}

// Scales the volume stage by stage and writes it on every call. The pitch is written only when
// something can have changed it: a pitch LFO, a glide or update bit 0.
void writeVoiceVolumeAndPitch() {
    u16 v = onMusicTrack() ? multiply16(rd16(kMusicVolume), rd16(kMusicFadeLevel)) : rd16(kEffectsVolume);
    if (rd8(kMasterFade) != kFadeNone)
        v = multiply16(v, rd16(kMasterFadeLevel));
    v = multiply16(v, trk16(kTrkEnvelopeLevel));
    const u16 volumeDepth = trk16(kTrkVolumeLfoDepth);
    // The LFO can only lower the volume: it scales by full level less the swing. It ignores bit 7,
    // so volume goes through two swings for one of pitch.
    if (volumeDepth != 0)
        v = multiply16(v, 0xFFFF - multiply16(triangle(), volumeDepth));
    v = multiply16(v, trk16(kTrkVolume));
    writePcmRegister(voiceRegister(kPcmRegVolume), v);
    setTrk8(kTrkVoiceLevel, v >> 5);

    u16 p = trk16Be(kTrkPitch);
    const u16 pitchDepth = trk16(kTrkPitchLfoDepth);
    if (pitchDepth != 0) {
        const u16 swing = multiply16(triangle(), pitchDepth);
        p = static_cast<u16>((trk8(kTrkLfoFlags) & 0x80) ? p - swing : p + swing);
    } else if ((trk8(kTrkUpdate) & 1) == 0 && trk8(kTrkPortamento) == 0) {
        return;
    }
    if (trk8(kTrkUpdate) & 0x80)
        p = static_cast<u16>(p + rd16(kMusicPitchOffset));

    // Makes the note relative to the sample's root: a whole part of 61 with root note 60 gives
    // entry 60.
    u32 n = ((p >> 8) - 1 + 60 - trk8(kTrkRootNote)) & 0xFF;
    if (n >= kNoteLimit)
        n = n >= 128 ? kNoteLimit - 1 : 0;
    const u8 shift = rd8(kPitchShifts + n);
    // The register value is the note's base plus a fraction scaled by its shift. If n is 62 and
    // the first note for its shift is 60, semitone 2 with a low pitch byte of 0x80 reads fraction
    // entry 0x280.
    const u32 semitone = n - rd8(kOctaveFirstNotes + shift);
    const u8 fraction = rd8(kPitchFractions + 256 * semitone + (p & 0xFF));
    const u16 value = static_cast<u16>(tableWord(kPitchBases, n) + (fraction << shift));
    writePcmRegister(voiceRegister(kPcmRegPitch), value);
    clearUpdateBit();
}

// Restarts the voice from the sample start kept in the record. Update bit 0 must be set, as
// playNote does, or without a glide or pitch LFO the last call would leave the pitch register at
// 0.
void keyOnVoice() {
    writePcmRegister(voiceRegister(kPcmRegPitch), 0); // keyed off until the volume write
    writePcmRegister(0x93, 0x27FF);
    writePcmRegister(0xD9, 0x07FF);
    writePcmRegister(pcmRegisterNine(currentVoice()), trk16(kTrkRegisterNine));
    writePcmRegister(voiceRegister(kPcmRegAddress), trk16(kTrkSampleStart));
    writePcmRegister(voiceRegister(kPcmRegThree), 0x8000);
    writeVoiceVolumeAndPitch();
}

namespace {
SampleEntry readSampleEntry(u16 sample) {
    const u32 entry = rd16(kSampleTableAddress) + kSampleEntryBytes * static_cast<u32>(sample);
    return SampleEntry{readSoundData(entry), readSoundData16Be(entry + 1), readSoundData16Be(entry + 3),
                       readSoundData16Be(entry + 5), readSoundData(entry + 7)};
}
} // namespace

// Keeps the start address and root note in the record, because keyOnVoice and the pitch
// calculation need them for later notes. The pitch is zeroed before the addresses change.
void setupVoiceSample(u16 sample) {
    const SampleEntry s = readSampleEntry(sample);
    writePcmRegister(voiceRegister(kPcmRegPitch), 0);
    writePcmRegister(voiceRegister(kPcmRegAddress), s.start);
    setTrk16(kTrkSampleStart, s.start);
    writePcmRegister(voiceRegister(kPcmRegEnd), s.end);
    setTrk8(kTrkRootNote, s.rootNote);
    // The loop register takes a distance back from the end: end 0x5000 and loop start 0x4000 give
    // 0x1000.
    writePcmRegister(voiceRegister(kPcmRegLoop), static_cast<u16>(s.end - s.loopStart));
    writePcmRegister(pcmBankRegisterOf(currentVoice()), static_cast<u16>(0x8000 | s.bank));
}

// Works on the voice passed in and leaves the track record as it is, so the envelope state there
// does not change.
void silenceVoice(u8 voice) {
    writePcmRegister(pcmRegisterNine(voice), 0);
    writePcmRegister(pcmVoiceRegister(voice, kPcmRegVolume), 0);
    writePcmRegister(pcmVoiceRegister(voice, kPcmRegPitch), 0);
    writePcmRegister(pcmVoiceRegister(voice, kPcmRegPitch), 0x1000);
}

// Uses the whole part of the pan, and also silences the current voice.
void writeVoicePan() {
    writePcmRegister(pcmPanRegister(currentVoice()), panRegisterValue(trk8(kTrkPan)));
    silenceVoice(currentVoice());
}

} // namespace board
