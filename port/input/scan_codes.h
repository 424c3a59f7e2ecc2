#pragma once

// Local to port/input: the keyboard's scan-code and virtual-key tables. Scan codes are set-1 codes
// with 0x80 added for an extended (E0-prefixed) key; the layout is the Japanese 106/109-key one,
// whose extra keys are a superset of the US 101/104-key and European 102/105-key layouts.

#include "port/sys/types.h"

namespace port {

// The scan code of an SDL key, by its SDL scancode, else (for keys SDL knows only by their symbol)
// by its SDL keycode; 0 when it has none.
u8 scanCodeForSdlKey(s32 sdlScancode, s32 sdlKeycode);

// The scan codes a virtual-key code stands for: two for the keys that exist twice (Shift, Control,
// Alt, Enter), else one; unused places and unknown keys hold 0. The mouse buttons' virtual keys
// (1, 2, 4, 5, 6) have none.
struct VirtualKeyScanCodes {
    u8 codes[2];
};
VirtualKeyScanCodes scanCodesForVirtualKey(u32 virtualKey);

} // namespace port
