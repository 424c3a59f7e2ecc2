#pragma once

// The display's refresh. A present that asks for a swap interval shows at the next refresh, as a
// monitor's would; a memory device has no monitor, so this clock stands in for one, in a window
// and headless alike. Off unless the program turns it on: tools and tests present at once.

#include "port/sys/types.h"

namespace port::gpu {

class DisplayClock {
public:
    explicit DisplayClock(u32 hz = 60) : mHz(hz == 0 ? 60 : hz) {}

    // Sleeps until the refresh after the one the last call waited for. The first call and a call
    // more than one refresh late start the count again: a slow frame is not made up with a burst.
    void waitForRefresh();

private:
    u32 mHz;
    bool mStarted = false;
    u32 mStartMs = 0;
    u64 mRefreshes = 0;
};

// Process-wide: presents with a swap interval wait for the display clock.
void setPresentPacing(bool paced);
bool presentPacing();

} // namespace port::gpu
