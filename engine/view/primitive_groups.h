#pragma once

// The group entry points of the primitive lists, over the installed primitive system. A unit wraps
// the primitives it records in a group; ending the group sorts its records and draws them.

#include "port/sys/types.h"

class cDraw;

// Opens a group with `value` on the list of `context`, or with `allContexts` on all 16 lists.
// 0; kPrimGroupsFull when the context's list has five groups open; 1 when one of the 16 refused,
// or when there is no primitive system or no context.
u32 beginPrimGroup(cDraw* context, bool allContexts, u8 value);

// Sorts, draws and closes the open group. With `count` 0 the context's own list is drawn into
// `context`; else the groups of all 16 lists are merged and drawn in `count` equal runs into the
// sub-contexts `subContexts[0..count)`, which lie one after another (16 at most are used).
// 0; kPrimNoGroup when the context's list has no group open; 1 when a pop of the 16 failed, or when
// there is no primitive system or no context.
u32 endPrimGroup(cDraw* context, cDraw* subContexts, u32 count);
