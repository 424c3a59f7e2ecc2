#pragma once

#include "game/shell/hand_over_semaphore.h"

// Sets the task hand-over's spin time for a test and puts the old one back.
class ScopedHandOverSpin {
public:
    explicit ScopedHandOverSpin(u32 microseconds) : mOld(board::handOverSpinMicroseconds()) {
        board::setHandOverSpinMicroseconds(microseconds);
    }
    ~ScopedHandOverSpin() { board::setHandOverSpinMicroseconds(mOld); }
    ScopedHandOverSpin(const ScopedHandOverSpin&) = delete;
    ScopedHandOverSpin& operator=(const ScopedHandOverSpin&) = delete;

private:
    u32 mOld;
};
