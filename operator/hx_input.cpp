#include "operator/hx_backends.h"

namespace hx {

void HXTestModeInput::update(s32 /*frameFlag*/) {
    const u32 previous = mCurrent;
    mCurrent = read();
    if (mFirstRead) {
        // The game starts the test mode with the test switch held: whatever is down now waits
        // for its release.
        mFirstRead = false;
        mIgnored = mCurrent;
        mPressed = 0;
        mRepeated = 0;
        return;
    }
    mIgnored &= mCurrent;
    const u32 live = mCurrent & ~mIgnored;
    mPressed = (mCurrent ^ previous) & live;
    mRepeated = mPressed;
    for (u32 bit = 0; bit < 32; ++bit) {
        const u32 mask = 1u << bit;
        if (!(live & mask))
            continue;
        if (mPressed & mask) {
            mCounters[bit] = kFirstRepeat;
        } else if (--mCounters[bit] <= 0) {
            mRepeated |= mask;
            mCounters[bit] = kNextRepeat;
        }
    }
}

} // namespace hx
