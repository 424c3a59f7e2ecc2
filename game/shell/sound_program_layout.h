#pragma once

#include "port/sys/types.h"

// The sound program's memory map, variables, record layouts and the data tables it reads from its
// image. Addresses are in the sound program's own 16-bit space (offsets into its image).
namespace board::sound {

// Address space.
inline constexpr u32 kRomEnd = 0x8000;      // fixed ROM 0x0000-0x7FFF: the file's first 32 KB
inline constexpr u32 kWindowStart = 0x8000; // banked window 0x8000-0xBFFF
inline constexpr u32 kWindowEnd = 0xC000;
inline constexpr u32 kBankBytes = 0x4000;
inline constexpr u32 kBankFileOffset = 0x10000; // bank n lies at file offset 0x10000 + n × 0x4000
inline constexpr u32 kFileBankCount = 16;
inline constexpr u32 kImageBytes = kBankFileOffset + kFileBankCount * kBankBytes;
inline constexpr u32 kSharedRamStart = 0xC000, kSharedRamEnd = 0xD000;
inline constexpr u32 kPortLatchHigh = 0xD000, kPortLatchLow = 0xD001, kPortRegister = 0xD002;
inline constexpr u32 kPortBankSelect = 0xD003;
inline constexpr u32 kWorkRamStart = 0xF000, kWorkRamEnd = 0x10000;
inline constexpr u32 kStackTop = 0xFFFC;

// Shared RAM.
inline constexpr u16 kMailbox = 0xC000;     // one 16-byte command
inline constexpr u16 kMailboxFlag = 0xC00F; // 0 a command waits, 0xFF free
inline constexpr u16 kLastPan = 0xC005;
inline constexpr u16 kSequenceBytes = 0xC010; // 16 bytes that sequence command 0x1C writes
inline constexpr u16 kMusicCue = 0xC010;
inline constexpr u16 kMusicSaveHeaders = 0xC020; // 3 × 7 bytes
inline constexpr u32 kMusicSaveHeaderBytes = 7;
inline constexpr u16 kMusicSaveAreas = 0xC040; // 3 × 1280 bytes
inline constexpr u16 kVoiceLevels = 0xCF40;    // 0xCF40-0xCF5F
inline constexpr u32 kVoiceLevelBytes = 0x20;
inline constexpr u16 kQueuedMusicCommand = 0xCFE0;
inline constexpr u16 kStatusMask4 = 0xCFF4, kStatusMask5 = 0xCFF5;
inline constexpr u16 kVersionText = 0xCFF6; // "171"
inline constexpr u16 kStartByte = 0xCFFD;   // 0x88 once the game program accepts requests
inline constexpr u16 kStereoByte = 0xCFFE;
inline constexpr u16 kReadyByte = 0xCFFF;
inline constexpr u8 kReady = 0x77;
inline constexpr u8 kRequestsOpen = 0x88;

// Work RAM variables.
inline constexpr u16 kTickCounter = 0xF000;
inline constexpr u16 kCommandStepsPending = 0xF001;
inline constexpr u16 kTrackStepsPending = 0xF002;
inline constexpr u16 kSpareStepsPending = 0xF003;
inline constexpr u16 kMusicFlag = 0xF004;
inline constexpr u16 kCurrentVoice = 0xF005;
inline constexpr u16 kCurrentRegisterBase = 0xF006;
inline constexpr u16 kStereoFlag = 0xF008;
inline constexpr u16 kMasterLevel = 0xF009;
inline constexpr u16 kTickStep = 0xF00B;
inline constexpr u16 kEffectsVolume = 0xF00D;
inline constexpr u16 kSoundCount = 0xF010;
inline constexpr u16 kSoundTableBank = 0xF012; // bits 16-23, then the low word at 0xF013
inline constexpr u16 kCommandWriteIndex = 0xF015;
inline constexpr u16 kCommandReadIndex = 0xF016;
inline constexpr u16 kSoundHeaderBank = 0xF017; // bits 16-23, then the low word at 0xF018
inline constexpr u16 kDataBank = 0xF01A;
inline constexpr u16 kRequestPriority = 0xF01B;
inline constexpr u16 kMusicChangePending = 0xF01C;
inline constexpr u16 kMusicTempo = 0xF020;
inline constexpr u16 kMusicTempoAdjustment = 0xF022;
inline constexpr u16 kMusicLevel = 0xF024;
inline constexpr u16 kMusicVolume = 0xF026;
inline constexpr u16 kMusicTransposition = 0xF028;
inline constexpr u16 kMusicPitchOffset = 0xF029;
inline constexpr u16 kVoiceTaken = 0xF030;
inline constexpr u16 kMasterFade = 0xF040;
inline constexpr u16 kMasterFadeRate = 0xF041;
inline constexpr u16 kMasterFadeLevel = 0xF043;
inline constexpr u16 kMusicFade = 0xF045;
inline constexpr u16 kMusicFadeRate = 0xF046;
inline constexpr u16 kMusicFadeLevel = 0xF048;
inline constexpr u16 kMusicFadeTarget = 0xF04A;
inline constexpr u16 kCommandRing = 0xF100; // 16 × 16 bytes
inline constexpr u32 kCommandBytes = 16;
inline constexpr u16 kEffectTracks = 0xF200;
inline constexpr u16 kMusicTracks = 0xF700;
inline constexpr u32 kTrackBytes = 80;
inline constexpr u32 kTrackCount = 16;
inline constexpr u32 kMusicTrackBytes = kTrackCount * kTrackBytes; // 1280
inline constexpr u16 kAuxiliaryChannels = 0xFC00;                  // 3 × 24 bytes
inline constexpr u32 kAuxiliaryChannelBytes = 24, kAuxiliaryChannelCount = 3;

constexpr u16 effectTrack(u32 k) {
    return static_cast<u16>(kEffectTracks + kTrackBytes * k);
}
constexpr u16 musicTrack(u32 k) {
    return static_cast<u16>(kMusicTracks + kTrackBytes * k);
}

// Fades.
inline constexpr u8 kFadeNone = 0, kFadeIn = 1, kFadeOut = 0xFF;

// `SoundProgramCommand` bytes.
enum CommandByte : u32 {
    kCmdCodeHigh = 0,
    kCmdCodeLow = 1,
    kCmdLevel = 2,
    kCmdArgHigh = 3,
    kCmdArgLow = 4,
    kCmdPanMotion = 6,
    kCmdPan = 7,
    kCmdPanDistance = 8, // 0xFF: restore saved music
    kCmdStep = 9,        // 9-10, high byte first
    kCmdSecondStep = 11, // 11-12, high byte first
    kCmdFlag = 15,
};
inline constexpr u8 kSpecialCommand = 0xFF;

// `SoundTrack` fields. Words are little-endian, except the 8.8 pitch and pan values and the steps
// that go with them (portamento step, pitch, target, pan and both pan steps), which are high byte
// first.
enum TrackField : u32 {
    kTrkState = 0,
    kTrkBank = 1,
    kTrkPosition = 2,
    kTrkFlags = 4,
    kTrkDuration = 5,
    kTrkGateRatio = 7,
    kTrkGate = 8,
    kTrkTransposition = 10,
    kTrkFineTune = 11,
    kTrkRootNote = 12,
    kTrkDetune = 13,
    kTrkSampleStart = 14,
    kTrkPortamento = 16,
    kTrkPortamentoSpeed = 17,
    kTrkPortamentoStep = 18, // BE
    kTrkPitch = 20,          // BE: note, fraction
    kTrkTarget = 22,         // BE
    kTrkVolume = 24,
    kTrkRegisterNine = 26,
    kTrkLoopCounters = 28,
    kTrkUpdate = 32, // bit 0 pitch must be written, bit 7 follows the music pitch offset
    kTrkLfoFlags = 37,
    kTrkLfoRate = 38,
    kTrkLfoPhase = 40,
    kTrkPitchLfoDepth = 42,
    kTrkVolumeLfoDepth = 44,
    kTrkSample = 46, // byte 47 = 0xFF: none yet
    kTrkInstrumentTable = 48,
    kTrkEnvelopeState = 51,
    kTrkEnvelopeLevel = 52,
    kTrkAttackRate = 54,
    kTrkDecayRate = 56,
    kTrkSustainLevel = 58,
    kTrkSustainDecayRate = 60,
    kTrkReleaseRate = 62,
    kTrkPriority = 64,
    kTrkTempo = 65,
    kTrkVoiceLevel = 69,
    kTrkPanMotion = 70,
    kTrkPan = 71, // BE: 0-32, fraction
    kTrkBounce = 73,
    kTrkPanLimit = 74,
    kTrkPanStep = 75,       // BE
    kTrkSecondPanStep = 77, // BE
    kTrkStartDelay = 79,
};

// Track flags.
inline constexpr u8 kFlagOctave = 0x0F, kFlagDurationSet = 0x30, kFlagOneNoteSet = 0x10;
inline constexpr u8 kFlagTieNext = 0x40, kFlagTied = 0x80;

enum EnvelopeState : u8 {
    kEnvAttack = 0,
    kEnvDecay = 1,
    kEnvOffToo = 2,
    kEnvSustain = 3,
    kEnvRelease = 4,
    kEnvOff = 5,
};

inline constexpr u8 kPanNone = 0xFF, kPanBounce = 0, kPanMoveStop = 1, kPanTwoStage = 2;
inline constexpr u8 kPanCentre = 16, kPanEdge = 32;
inline constexpr u16 kPanRegisterBias = 0x110;

// Data tables in the image.
inline constexpr u16 kPcmInitRegisters = 0x00D5;
inline constexpr u16 kPcmInitValues = 0x00E1;
inline constexpr u16 kTempoAdjustTable = 0x0369;
inline constexpr u16 kFadeInTemplate = 0x03D5;   // 16-byte command fed back after a music change
inline constexpr u16 kDurations = 0x1230;        // 4 sets × 8 words
inline constexpr u16 kOctaveBases = 0x1260;      // 16 bytes
inline constexpr u16 kPitchShifts = 0x2145;      // 108 bytes: shift s of note n
inline constexpr u16 kOctaveFirstNotes = 0x21B1; // by shift s
inline constexpr u16 kPitchBases = 0x21BA;       // 108 words
inline constexpr u16 kPitchFractions = 0x2292;   // 256 bytes per semitone
inline constexpr u16 kVolumes = 0x2E92;
inline constexpr u16 kLevels = 0x2F92; // the volume table of the directory and the fades
inline constexpr u16 kAttackRates = 0x3092;
inline constexpr u16 kRates = 0x3112; // decay, sustain decay and release rates
inline constexpr u16 kLfoRates = 0x3192;
inline constexpr u16 kPitchLfoDepths = 0x3292;
inline constexpr u16 kVolumeLfoDepths = 0x3392;
inline constexpr u16 kTempos = 0x3492;
inline constexpr u16 kEffectsVolumeIndex = 0x3C00; // byte
inline constexpr u16 kDirectoryAddress = 0x3C01;   // word
inline constexpr u16 kSampleTableAddress = 0x3C03; // word
inline constexpr u16 kInstrumentTables = 0x3C05;   // words
inline constexpr u32 kNoteLimit = 108;

inline constexpr u32 kDirectoryHeaderBytes = 6;
inline constexpr u32 kSoundEntryBytes = 4;
inline constexpr u32 kSampleEntryBytes = 8;
inline constexpr u32 kInstrumentEntryBytes = 4;

// A sample's record in the sample table: its PCM bank, then big-endian start, loop start and end
// addresses, then the root note.
struct SampleEntry {
    u8 bank;
    u16 start;
    u16 loopStart;
    u16 end;
    u8 rootNote;
};
// An instrument's record: the sample number (little-endian; bit 15 follows the music's pitch
// offset), the detune and the envelope index.
struct InstrumentEntry {
    u16 sample;
    u8 detune;
    u8 envelope;
};
inline constexpr u16 kSampleFollowsPitchOffset = 0x8000;
inline constexpr u32 kEnvelopeRecordBytes = 8; // per envelope index, at 0x8000 of the entry's bank

// Sequence commands.
enum SequenceCommand : u8 {
    kSeqToggleDurationSet = 0x00,
    kSeqToggleTie = 0x01,
    kSeqOneNoteSet = 0x02,
    kSeqToggleBit3 = 0x03,
    kSeqSetFlags = 0x04,
    kSeqTempo = 0x05,
    kSeqGateRatio = 0x06,
    kSeqVolumeOrPriority = 0x07,
    kSeqInstrument = 0x08,
    kSeqOctave = 0x09,
    kSeqMusicTransposition = 0x0A,
    kSeqTransposition = 0x0B,
    kSeqFineTune = 0x0C,
    kSeqPortamento = 0x0D,
    kSeqLoop0 = 0x0E,  // 0x0E-0x11
    kSeqBreak0 = 0x12, // 0x12-0x15
    kSeqJump = 0x16,
    kSeqEnd = 0x17,
    kSeqPan = 0x18,
    kSeqRegisterNine = 0x19,
    kSeqMusicVolume = 0x1A,
    kSeqLfo = 0x1B,
    kSeqSharedByte = 0x1C,
    kSeqSkip1 = 0x1D,
    kSeqSkip2 = 0x1E,
    kSeqInstrumentTable = 0x1F,
    kSeqFirstNote = 0x20,
};

} // namespace board::sound
