#pragma once

#include "port/sys/types.h"

// The network service as the commands, the platform system and the test-mode screens see it; the
// network test screen shows the state's text line by its value.
enum QelKivraOnlineState : s32 {
    kOnlineStarting = 0, // the client's start-up sequence is not over
    kOnlineReady = 1,
    kOnlineNotReady = 2,
    kOnlineMaintenance = 3,
    kOnlineClosed = 4, // online, but outside the open hours or closing soon
};
