#pragma once

#include "game/shell/board_driver.h"
#include "port/sys/types.h"

// The board's sound hardware: the device table, the streams and the mixer that turn one board
// frame of the sound program's register writes into one frame of 48 kHz stereo for the host.
// Everything here runs on the thread that runs the board frame; nothing is locked.
namespace board {

// The sound-program ticks run in each of nine board frames, taken in turn: 38 ticks in 9 frames.
inline constexpr u32 kSoundTickTableSize = 9;
struct SoundTickTable {
    s8 ticks[kSoundTickTableSize];
};

// The board's constant sound configuration. Only the sound mode is read here; the tick table
// belongs to the sound program's timing.
struct SoundConfiguration {
    const char* text;
    u32 one;
    u32 soundMode; // 0 no sound, 2 the PCM chip, anything else a rate without a device
    u32 value;
    SoundTickTable tickTable;
};
extern const SoundConfiguration kBoardSoundConfiguration;

inline constexpr u32 kSoundModeNone = 0;
inline constexpr u32 kSoundModePcmChip = 2;
inline constexpr u32 kSoundOutputRate = 48000;

inline constexpr u32 kSoundDeviceNone = 0;
inline constexpr u32 kSoundDevicePcmChip = 1;
inline constexpr u32 kSoundDeviceSlots = 2;

// The PCM chip's constant interface record.
struct PcmChipInterface {
    u32 clock; // Hz
    u32 reserved;
    u32 leftLevel;
    u32 rightLevel;
};
extern const PcmChipInterface kPcmChipInterface;

struct SoundDeviceEntry {
    u32 type; // kSoundDeviceNone ends the list
    const void* interface;
    const char* tag;
};

struct SoundDeviceTable {
    const SoundConfiguration* configuration;
    SoundDeviceEntry devices[kSoundDeviceSlots];
    u32 outputRate; // samples per second of every output; 0 when the board makes no sound
};

// One record per device type; an empty slot is null.
struct SoundDeviceType {
    u32 id;
    const char* name;
    u32 (*clock)(const SoundDeviceEntry& entry);
    s32 (*start)(const SoundDeviceEntry& entry); // not 0 on failure
    void (*stop)(const SoundDeviceEntry& entry);
    void (*update)(const SoundDeviceEntry& entry);
    void (*reset)(const SoundDeviceEntry& entry);
};
const SoundDeviceType& soundDeviceType(u32 type); // a type past the table gives the empty type

const SoundDeviceTable& soundDeviceTable();
u32 soundOutputRate();

// Life cycle, as the board driver runs it: init, enable, start at reset; frame then output once a
// board frame; stop, disable at shutdown. Frame, output and stop do nothing unless started.
void soundBoardInit(const SoundConfiguration& configuration = kBoardSoundConfiguration);
void soundBoardEnable();
void soundBoardDisable();
// Starts the devices, then resets the sound program (BoardInterface slot 8 when it is wired).
void soundBoardStart();
void soundBoardStop();
// One frame of the sound program (slot 9 when wired), then the streams and the mixer.
void soundBoardFrame();
// Hands the frame's bytes to TaskHostCallbacks::submitAudioFrame and empties the frame buffer.
void soundBoardOutput();

bool soundBoardStarted();

// The hooks that put this hardware under the board driver (setSoundBoardHooks).
const SoundBoardHooks& boardSoundHooks();

// Returns 1 as soon as one device fails to start, else 0.
s32 startSoundDevices();
void stopSoundDevices();

} // namespace board
