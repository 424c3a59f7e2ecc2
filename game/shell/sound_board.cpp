/*
 * Runs the sound hardware through one table of devices and two state flags, which the board driver
 * drives through kHooks. Init fills the table, enable allows a start, and start brings up mixer,
 * streams and devices before it resets the sound program. Each frame then calls the program,
 * updates devices and streams and mixes, after which output hands the result to the host callback
 * and empties the buffer.
 */
#include "game/shell/sound_board.h"

#include "game/program/base/routine.h"
#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_mixer.h"

#include <iterator>

namespace board {

const SoundConfiguration kBoardSoundConfiguration = {
    "", 1, kSoundModePcmChip, 0x20000, {4, 4, 4, 4, 5, 4, 4, 4, 5}};
const PcmChipInterface kPcmChipInterface = {4000000, 0, 100, 100};

namespace {

// Works as a clock reader because PcmChipInterface has its clock as first member, giving 4000000
// here; a null interface gives 0.
u32 firstInterfaceWord(const SoundDeviceEntry& entry) {
    return entry.interface ? *static_cast<const u32*>(entry.interface) : 0;
}

void stopNothing(const SoundDeviceEntry&) {}

// soundDeviceType indexes this table by type number, so row order must match the kSoundDevice
// constants.
const SoundDeviceType kDeviceTypes[] = {
    {kSoundDeviceNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kSoundDevicePcmChip, "", &firstInterfaceWord, &pcmChipStart, &stopNothing, nullptr, nullptr},
};

SoundDeviceTable gTable;
bool gInitialised = false;
bool gStarted = false;

u32 soundMode() {
    return gTable.configuration ? gTable.configuration->soundMode : kSoundModeNone;
}

// The sound program's entries are reached through their slots, so the board runs with whatever
// program is wired (and without one in tests of the hardware alone).
void callSoundSlot(u32 slot) {
    if (gpBoardInterface && gpBoardInterface->slots[slot] != 0)
        callRoutine(gpBoardInterface->slots[slot]);
}

template <typename Op> void forEachDevice(Op op) {
    // The first empty entry ends the walk, so devices must fill the table from slot 0 without
    // gaps.
    for (const SoundDeviceEntry& entry : gTable.devices) {
        if (entry.type == kSoundDeviceNone)
            break;
        op(soundDeviceType(entry.type), entry);
    }
}

void hookInit(u32) {
    soundBoardInit();
}

const SoundBoardHooks kHooks = {&hookInit,         &soundBoardEnable, &soundBoardStart,  &soundBoardFrame,
                                &soundBoardOutput, &soundBoardStop,   &soundBoardDisable};

} // namespace

const SoundDeviceType& soundDeviceType(u32 type) {
    return type < std::size(kDeviceTypes) ? kDeviceTypes[type] : kDeviceTypes[kSoundDeviceNone];
}

const SoundDeviceTable& soundDeviceTable() {
    return gTable;
}

u32 soundOutputRate() {
    return gTable.outputRate;
}

void soundBoardInit(const SoundConfiguration& configuration) {
    // Zeroing makes both device slots kSoundDeviceNone and the output rate 0, which is how mode 0
    // leaves them. The configuration is kept by pointer and must outlive its use here.
    gTable = {};
    gTable.configuration = &configuration;
    if (configuration.soundMode == kSoundModeNone)
        return;
    if (configuration.soundMode == kSoundModePcmChip)
        gTable.devices[0] = {kSoundDevicePcmChip, &kPcmChipInterface, ""};
    gTable.outputRate = kSoundOutputRate;
}

void soundBoardEnable() {
    if (gInitialised)
        return;
    gInitialised = true;
    gStarted = false;
}

void soundBoardDisable() {
    gInitialised = false;
    gStarted = false;
}

void soundBoardStart() {
    if (!gInitialised || gStarted || soundMode() == kSoundModeNone)
        return;
    gStarted = true;
    startSoundDevices(); // a device that fails to start stays silent; the board runs on
    callSoundSlot(kSlotSoundCpuReset);
    clearFrameBuffer();
}

void soundBoardStop() {
    if (!gInitialised || !gStarted)
        return;
    stopSoundDevices();
    gStarted = false;
}

void soundBoardFrame() {
    if (!gInitialised || !gStarted)
        return;
    // The program runs before the streams are updated and mixed, so its register writes can count
    // in this frame.
    callSoundSlot(kSlotSoundCpuFrame);
    forEachDevice([](const SoundDeviceType& type, const SoundDeviceEntry& entry) {
        if (type.update)
            type.update(entry);
    });
    updateStreams();
    mixerOutputFrame();
}

void soundBoardOutput() {
    if (!gInitialised || !gStarted)
        return;
    const u32 bytes = frameBufferBytes();
    setLastHandedFrameBytes(bytes);
    if (bytes == 0)
        return;
    // Without a callback the samples are dropped, but the buffer is still emptied below so that it
    // does not carry over into the next frame.
    if (gTaskHostCallbacks.submitAudioFrame)
        gTaskHostCallbacks.submitAudioFrame(frameBufferSamples(), bytes);
    clearFrameBuffer();
}

bool soundBoardStarted() {
    return gStarted;
}

const SoundBoardHooks& boardSoundHooks() {
    return kHooks;
}

s32 startSoundDevices() {
    // Mixer and stream table are reset before the first device starts, so nothing a device sets up
    // there is wiped.
    initMixer();
    resetStreamTable();
    for (const SoundDeviceEntry& entry : gTable.devices) {
        if (entry.type == kSoundDeviceNone)
            break;
        const SoundDeviceType& type = soundDeviceType(entry.type);
        if (type.start && type.start(entry) != 0)
            return 1;
    }
    return 0;
}

void stopSoundDevices() {
    forEachDevice([](const SoundDeviceType& type, const SoundDeviceEntry& entry) {
        if (type.stop)
            type.stop(entry);
    });
    clearStreamBuffers();
    releaseMixerChannels();
}

} // namespace board
