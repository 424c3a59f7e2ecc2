#pragma once

#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_mixer.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The board's sound hardware on its own: started with a configuration of the test's choosing, every
// handed-over frame kept as a copy. Log output is captured; the hardware is stopped afterwards.
class SoundBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        sFrames = &mFrames;
        board::gTaskHostCallbacks = {};
        board::gTaskHostCallbacks.submitAudioFrame = &keepFrame;
    }

    void TearDown() override { sFrames = nullptr; }

    static void startSound(const board::SoundConfiguration& configuration = board::kBoardSoundConfiguration) {
        board::soundBoardInit(configuration);
        board::soundBoardEnable();
        board::soundBoardStart();
    }

    static void runSoundFrame() {
        board::soundBoardFrame();
        board::soundBoardOutput();
    }

    // Each handed-over frame as interleaved left, right samples.
    const std::vector<std::vector<s16>>& frames() const { return mFrames; }
    const LogCapture& log() const { return mLog; }

private:
    static void keepFrame(const s16* samples, u32 bytes) {
        if (sFrames)
            sFrames->emplace_back(samples, samples + bytes / 2);
    }

    static inline std::vector<std::vector<s16>>* sFrames = nullptr;
    BoardGlobalsGuard mGuard;
    LogCapture mLog;
    std::vector<std::vector<s16>> mFrames;
};

// A board that produces sound at the output rate but has no device.
inline constexpr board::SoundConfiguration kRateOnlyConfiguration = {
    "", 1, 1, 0x20000, {4, 4, 4, 4, 5, 4, 4, 4, 5}};
inline constexpr board::SoundConfiguration kSilentConfiguration = {
    "", 1, 0, 0x20000, {4, 4, 4, 4, 5, 4, 4, 4, 5}};
