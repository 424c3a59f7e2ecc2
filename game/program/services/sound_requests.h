#pragma once

#include "port/sys/types.h"

// The game program's sound requests: a 256-entry ring of SoundRequests in work RAM, one request a
// vertical blank into the SoundMailbox of the sound program's shared RAM, and the wrappers the
// rest of the game program calls. Registers as the game program's routines use them.
namespace board {

// `SoundRequest` in the ring.
struct SoundRequest {
    static constexpr u32 kCode = 0x0, kParam1 = 0x4, kParam2 = 0x8, kFrame = 0xC;
    static constexpr u32 kSize = 16;
};
inline constexpr u32 kSoundRequestRingBytes = 256 * SoundRequest::kSize;

// `SoundMailbox`: the sound program's shared RAM 0xC000-0xC00F; 0xC00F reads 0xFF when free.
struct SoundMailbox {
    static constexpr u32 kAddress = 0xC000;
    static constexpr u32 kFlag = 0xC00F;
    static constexpr u32 kStereoByte = 0xCFFE;
};

inline constexpr u32 kCentredPan = 0x1000; // D2 of a plain centred request

// Core routines.
void enqueueSoundRequest();      // (D1, D2, D3); A4 = the ring, D0.w = the new write index
void enqueueSoundRequestGated(); // nothing in the attract sequence with its sound off
void sendSoundRequest();         // once a vertical blank
void clearSoundRequestRing();
void saveSoundRegisters();
void restoreSoundRegisters();
void soundPanFromScreenX(); // D0.w screen x, A3 frame block: the pan into D2 bits 8-15
void soundPanFromObject();  // of A6
void soundPanFromObjectA4();
void enqueueSoundRequestAndRestore();
void enqueueGatedAndRestore();
void requestSideSound();
void requestSideSoundOfA4();

// Wrappers.
void requestMusicFadeOut();
void requestMusicFadeIn();
void requestStopMusic();
void requestStopAllSound();
void requestMusic(); // D0.w = 2n
void requestFightMusic();
void requestMusicFromTable();
void requestSound001WithFade();
void requestSpreadSound();
void requestSound0C0();
void requestSound0C1();
void requestSound24C();
void requestSound0E0();
void requestSound0E3();
void requestSound080();
void requestSound081();
void requestSound0A1();
void requestStopMusicAndSound0A0();
void requestSound0E4BySide();
void requestSoundC0BySide();
void requestSoundC1BySide();
void requestSideSound264();
void requestSideSound258();
void requestSideSound24C();
void requestSideSound244();
void requestSideSound242();
void requestSideSound241();
void requestSideSound240();
void requestSideSound23F();
void requestSideSound23E();
void requestSideSound23C();
void requestSideSound23B();
void requestSideSound22E();
void requestSideSound203ByA4();
void requestSound241Both();
void requestLevelSound();
void requestHitSound();
void requestVoice230();
void requestVoice232();
void requestVoice233();
void requestMoveSound();
void requestMoveSoundFromA4Table();
void requestCharacterSound();
void requestCharacterSoundAlt();
void requestCharacterVoice();
void requestCharacterSoundPlus3();
void requestCharacterSoundRandom();
void requestSound100Indexed();
void requestRandomSound120();
void requestSound130Indexed();
void requestSound11F();
void requestSound11E();
void requestSound11D();
void requestSound118();
void requestSound117();
void requestSound116();
void requestSound115();
void requestSound114();
void requestSound113();
void requestSound112();
void requestSound111();
void requestSound10CCycle();
void requestSound104Cycle();

// The pan of a source at screen x 0-383: 9 (left) to 23 (right).
u8 soundPanTableEntry(u32 x);

} // namespace board
