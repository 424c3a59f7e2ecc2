/*
 * Feeds each board frame's samples to a PCM stream and keeps the stream's state in gFlags. The
 * stream opens on the first frame that has samples and finds room, pauses when a frame brings
 * none, and resumes with the next that does. Calls go through output(), so the same steps run with
 * or without a device.
 */
#include "game/shell/board_audio.h"

#include "game/program/flow/play/game_options.h"
#include "game/shell/task_threads.h"
#include "port/sys/log.h"

#include <cmath>

namespace board {
namespace {

constexpr u32 kQueueRoom = 8;        // buffers the sound system must have room for
constexpr u32 kStreamFormat = 2;     // 48 kHz stereo
constexpr f32 kStreamGainDb = 25.0f; // the stream plays 25 dB over the master volume

BoardAudioOutput* gOutput = nullptr;
BoardAudioFlags gFlags = {};

BoardAudioOutput& output() {
    if (gOutput)
        return *gOutput;
    // Created on the first call without an output, then shared by later ones.
    static const std::unique_ptr<BoardAudioOutput> kDropped = createNullBoardAudioOutput();
    return *kDropped;
}

} // namespace

void setBoardAudioOutput(BoardAudioOutput* output) {
    // gFlags is left as it is. With streamOpen still set, the next pump does not open the stream
    // on the new output; clearBoardAudioFlags makes it do so.
    gOutput = output;
}

BoardAudioOutput* boardAudioOutput() {
    return gOutput;
}

BoardAudioFlags boardAudioFlags() {
    return gFlags;
}

void clearBoardAudioFlags() {
    gFlags = {};
}

void clearAudioFrame() {
    hostSubmitAudioFrame(nullptr, 0);
}

void applyBoardAudioVolume() {
    f32 v = static_cast<f32>(gGameOptionVariables.masterVolume) * 0.01f;
    output().setTotalMasterVolume(v);
    // 25 dB is a gain of about 17.8, so a master volume of 50 gives 0.5 overall and about 8.9 for
    // the stream.
    output().setStreamVolume(std::pow(10.0f, kStreamGainDb / 20.0f) * v);
}

void pumpBoardAudio() {
    BoardAudioOutput& out = output();
    PendingAudioFrame frame = pendingAudioFrame();
    if (frame.samples && frame.bytes > 0) {
        if (gFlags.streamPaused) {
            out.resumeStream();
            gFlags.streamPaused = false;
        }
        if (!out.canQueuePcm(kQueueRoom))
            return;
        if (!gFlags.streamOpen) {
            if (!gOutput)
                PORT_LOG_INFO("sound", "no audio output; the board's sound is discarded");
            out.openPcmStream(16);
            out.setPcmStreamFormat(kStreamFormat);
            applyBoardAudioVolume();
            out.setExternalEqNo(0);
            gFlags.streamOpen = true;
        }
        // Samples are queued before the first play, so the stream has data when it starts.
        out.submitPcm(frame.samples, frame.bytes);
        if (!gFlags.streamPlaying) {
            out.playStream();
            gFlags.streamPlaying = true;
        }
    } else if (gFlags.streamOpen && gFlags.streamPlaying && !gFlags.streamPaused) {
        // The flag tests keep a run of empty frames from pausing more than once.
        out.pauseStream();
        gFlags.streamPaused = true;
    }
}

void stopBoardAudio() {
    BoardAudioOutput& out = output();
    if (gFlags.streamOpen && gFlags.streamPlaying) {
        out.stopStream();
        out.closeStream();
        gFlags.streamOpen = false;
        gFlags.streamPlaying = false;
    }
    out.setStreamVolume(0.0f);
}

} // namespace board
