#pragma once

#include "game/program/flow/task_host_callbacks.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_mixer.h"
#include "port/sys/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The board's sound hardware on its own: started with a configuration of the test's choosing, every
// handed-over frame kept as a copy. Log output is captured.
class SoundBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        port::setLogSink(&captureLog, &mLog);
        sFrames = &mFrames;
        mSavedCallbacks = board::gTaskHostCallbacks;
        board::gTaskHostCallbacks = {};
        board::gTaskHostCallbacks.submitAudioFrame = &keepFrame;
    }

    void TearDown() override {
        board::soundBoardStop();
        board::soundBoardDisable();
        board::gTaskHostCallbacks = mSavedCallbacks;
        sFrames = nullptr;
        port::setLogSink(nullptr, nullptr);
    }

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
    const std::vector<std::string>& log() const { return mLog; }

private:
    static void keepFrame(const s16* samples, u32 bytes) {
        if (sFrames)
            sFrames->emplace_back(samples, samples + bytes / 2);
    }
    static void captureLog(port::LogLevel, const char* category, const char* text, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(category) + ": " + text);
    }

    static inline std::vector<std::vector<s16>>* sFrames = nullptr;
    std::vector<std::vector<s16>> mFrames;
    std::vector<std::string> mLog;
    board::TaskHostCallbacks mSavedCallbacks{};
};

// A board that produces sound at the output rate but has no device.
inline constexpr board::SoundConfiguration kRateOnlyConfiguration = {
    "", 1, 1, 0x20000, {4, 4, 4, 4, 5, 4, 4, 4, 5}};
inline constexpr board::SoundConfiguration kSilentConfiguration = {
    "", 1, 0, 0x20000, {4, 4, 4, 4, 5, 4, 4, 4, 5}};
