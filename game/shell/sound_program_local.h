#pragma once

#include "game/shell/sound_program.h"
#include "game/shell/sound_program_layout.h"

// Helpers the sound program's routine files share.
namespace board::sound {

inline u8 rd8(u32 address) {
    return soundRead8(static_cast<u16>(address));
}
inline void wr8(u32 address, u32 value) {
    soundWrite8(static_cast<u16>(address), static_cast<u8>(value));
}
inline u16 rd16(u32 address) {
    return soundRead16(static_cast<u16>(address));
}
inline void wr16(u32 address, u32 value) {
    soundWrite16(static_cast<u16>(address), static_cast<u16>(value));
}

// Fields of the track record at IX.
inline u16 track() {
    return static_cast<u16>(gSoundCpu.IX);
}
inline u8 trk8(u32 field) {
    return rd8(track() + field);
}
inline void setTrk8(u32 field, u32 value) {
    wr8(track() + field, value);
}
inline u16 trk16(u32 field) {
    return rd16(track() + field);
}
inline void setTrk16(u32 field, u32 value) {
    wr16(track() + field, value);
}
inline u16 trk16Be(u32 field) {
    return soundRead16Be(static_cast<u16>(track() + field));
}
inline void setTrk16Be(u32 field, u32 value) {
    soundWrite16Be(static_cast<u16>(track() + field), static_cast<u16>(value));
}

inline u8 currentVoice() {
    return rd8(kCurrentVoice);
}
inline bool onMusicTrack() {
    return rd8(kMusicFlag) != 0;
}
inline bool voiceFree() {
    return rd8(kVoiceTaken) == 0;
}
inline bool stereo() {
    return rd8(kStereoFlag) != 0;
}

// Table word of the image (little-endian) at table + 2 × index.
inline u16 tableWord(u16 table, u32 index) {
    return rd16(table + 2 * index);
}

inline void clearBytes(u32 address, u32 count) {
    for (u32 i = 0; i < count; ++i)
        wr8(address + i, 0);
}

// Runs `body` with IX on `record`, the current voice `voice` and the music flag `musicFlag`; all
// three are put back afterwards.
template <typename Body> void withTrack(u16 record, u8 voice, u8 musicFlag, Body body) {
    const u32 savedIx = gSoundCpu.IX;
    const u8 savedVoice = rd8(kCurrentVoice), savedBase = rd8(kCurrentRegisterBase);
    const u8 savedFlag = rd8(kMusicFlag), savedTaken = rd8(kVoiceTaken);
    gSoundCpu.IX = record;
    wr8(kCurrentVoice, voice);
    wr8(kCurrentRegisterBase, voice * 8u);
    wr8(kMusicFlag, musicFlag);
    wr8(kVoiceTaken, 0);
    body();
    gSoundCpu.IX = savedIx;
    wr8(kCurrentVoice, savedVoice);
    wr8(kCurrentRegisterBase, savedBase);
    wr8(kMusicFlag, savedFlag);
    wr8(kVoiceTaken, savedTaken);
}

// Music track k gets its voice back after an effect: sample, pan, and a key-on when it is inside
// a tied note (else its envelope is off until its next note).
void giveVoiceBackToMusic(u8 voice);

// The pan register's value for a pan of 0-32 (the centre when mono).
inline u16 panRegisterValue(u8 pan) {
    return static_cast<u16>(kPanRegisterBias + (stereo() ? pan : kPanCentre));
}

} // namespace board::sound
