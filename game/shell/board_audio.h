#pragma once

#include "port/sys/types.h"

#include <functional>
#include <memory>
#include <string>

class sSound;

namespace board {

// The engine sound system's PCM stream, as the board's audio uses it. Game main thread only.
class BoardAudioOutput {
public:
    virtual ~BoardAudioOutput() = default;
    // True when the sound system can queue `buffers` more PCM buffers.
    virtual bool canQueuePcm(u32 buffers) = 0;
    virtual void openPcmStream(u32 bitsPerSample) = 0;
    virtual void setPcmStreamFormat(u32 format) = 0;
    virtual void setTotalMasterVolume(f32 linear) = 0;
    virtual void setStreamVolume(f32 linear) = 0;
    virtual void setExternalEqNo(u32 number) = 0;
    // Copies `bytes` bytes of 16-bit stereo samples.
    virtual void submitPcm(const s16* samples, u32 bytes) = 0;
    virtual void playStream() = 0;
    virtual void pauseStream() = 0;
    virtual void resumeStream() = 0;
    virtual void stopStream() = 0;
    virtual void closeStream() = 0;
};

// Takes every frame and drops it: what the board's sound goes to when no output is set.
std::unique_ptr<BoardAudioOutput> createNullBoardAudioOutput();
// Writes the frames as they come, unscaled, to a 48 kHz 16-bit stereo WAV file at `path` (a host
// path); the header's sizes are right once the stream closes or the output is destroyed. Null, with
// one log line, when the file cannot be created.
std::unique_ptr<BoardAudioOutput> createWavBoardAudioOutput(const std::string& path);

// The engine sound system's PCM stream: each call goes to the PCM family with this output's address
// as the owner; format 2 is two channels and the volumes are linear gains. The stream plays
// through the category submix named by setExternalEqNo. `onFrames`, when given, is called with
// the frames of each block once the stream plays them (and, at the first play, with those queued
// before it): a caller that steps the mix itself renders there. `sound` must outlive the output.
std::unique_ptr<BoardAudioOutput> createSoundBoardAudioOutput(sSound& sound,
                                                              std::function<void(u32 frames)> onFrames = {});

// The output is not owned. Null (the default) sends the sound to a null output, which drops it;
// the stream still opens, plays and pauses as it would on a device.
void setBoardAudioOutput(BoardAudioOutput* output);
BoardAudioOutput* boardAudioOutput(); // the one set, null for none

struct BoardAudioFlags {
    bool streamOpen;
    bool streamPlaying;
    bool streamPaused;
};
BoardAudioFlags boardAudioFlags();
void clearBoardAudioFlags();

// Before each board frame: forgets the last frame's samples.
void clearAudioFrame();
// After releaseWaitingTasks: hands this frame's samples to the sound system.
void pumpBoardAudio();
// Sets the volumes from the operator's master volume.
void applyBoardAudioVolume();
// At shutdown.
void stopBoardAudio();

} // namespace board
