#pragma once

#include "port/sys/types.h"

// Where the collision records name an object by a 32-bit word (a node's group, a collider unit's
// group, a pool record's unit and dynamic body), they hold a serial id instead of an address. One
// counter for all of them; 0 is never given and means none. Any thread.
u32 nextCollisionSerialId();
