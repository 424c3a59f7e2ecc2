#include "game/shell/board_audio.h"

#include "game/program/flow/game_options.h"
#include "game/shell/task_threads.h"

#include <cmath>

namespace board {
namespace {

constexpr u32 kQueueRoom = 8;        // buffers the sound system must have room for
constexpr u32 kStreamFormat = 2;     // 48 kHz stereo
constexpr f32 kStreamGainDb = 25.0f; // the stream plays 25 dB over the master volume

BoardAudioOutput* gOutput = nullptr;
BoardAudioFlags gFlags = {};

} // namespace

void setBoardAudioOutput(BoardAudioOutput* output) {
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
    if (!gOutput)
        return;
    f32 v = static_cast<f32>(gGameOptionVariables.masterVolume) * 0.01f;
    gOutput->setTotalMasterVolume(v);
    gOutput->setStreamVolume(std::pow(10.0f, kStreamGainDb / 20.0f) * v);
}

void pumpBoardAudio() {
    if (!gOutput)
        return;
    PendingAudioFrame frame = pendingAudioFrame();
    if (frame.samples && frame.bytes > 0) {
        if (gFlags.streamPaused) {
            gOutput->resumeStream();
            gFlags.streamPaused = false;
        }
        if (!gOutput->canQueuePcm(kQueueRoom))
            return;
        if (!gFlags.streamOpen) {
            gOutput->openPcmStream(16);
            gOutput->setPcmStreamFormat(kStreamFormat);
            applyBoardAudioVolume();
            gOutput->setExternalEqNo(0);
            gFlags.streamOpen = true;
        }
        gOutput->submitPcm(frame.samples, frame.bytes);
        if (!gFlags.streamPlaying) {
            gOutput->playStream();
            gFlags.streamPlaying = true;
        }
    } else if (gFlags.streamOpen && gFlags.streamPlaying && !gFlags.streamPaused) {
        gOutput->pauseStream();
        gFlags.streamPaused = true;
    }
}

void stopBoardAudio() {
    if (!gOutput)
        return;
    if (gFlags.streamOpen && gFlags.streamPlaying) {
        gOutput->stopStream();
        gOutput->closeStream();
        gFlags.streamOpen = false;
        gFlags.streamPlaying = false;
    }
    gOutput->setStreamVolume(0.0f);
}

} // namespace board
