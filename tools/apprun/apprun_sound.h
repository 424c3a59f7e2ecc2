#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>

class sSound;

// apprun's sound: the engine sound system, and with `tone` a 440 Hz sine fed through its PCM
// stream one game frame at a time. Game main thread.
class AppRunSound {
public:
    AppRunSound(bool tone, f32 fps);
    ~AppRunSound();
    AppRunSound(const AppRunSound&) = delete;
    AppRunSound& operator=(const AppRunSound&) = delete;

    // Once a frame, after the other systems.
    void move();
    // The output the mix goes to ("none" without an engine) and the quanta mixed so far.
    std::string outputName() const;
    u64 quantaMixed() const;

private:
    void feedTone();

    std::unique_ptr<sSound> mpSound;
    bool mTone;
    u32 mFramesPerMove;
    f64 mPhase = 0.0;
    bool mStreamOpen = false;
    // The tone follows the clock, not the frame count: a slow frame is made up by more samples in
    // the next one, so the stream never runs dry while frames are late.
    u64 mStartCount = 0;
    u64 mFramesQueued = 0;
};
