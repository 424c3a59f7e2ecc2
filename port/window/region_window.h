#pragma once

// The window procedure of the extra display windows ("region" windows): they cannot be closed by
// the user, and while an input method composes text in one of them the keyboard's input is
// suspended. The window systems call it for windows made with WindowDesc::region.

#include "port/sys/types.h"

namespace port {

// The keyboard's input-enabled flag, as the engine installs it. Window thread.
struct RegionKeyboardFlag {
    bool (*get)();
    void (*set)(bool enabled);
};
// Null uninstalls; compositions then change nothing. Any thread before the windows exist.
void setRegionKeyboardFlag(const RegionKeyboardFlag* flag);

// The one state word of all region windows.
inline constexpr u32 kRegionComposing = 0x1;  // a composition is active
inline constexpr u32 kRegionRemembered = 0x2; // the keyboard flag as it was when it began
u32 regionCompositionState();
// Puts the state word back to 0 (tests).
void resetRegionCompositionState();

enum class RegionMessage : u32 {
    Activate,         // the region window became active
    Close,            // the user asked to close it
    CompositionStart, // an input method began composing (SDL: a text-editing event with text)
    CompositionEnd,   // it ended (SDL: text editing with no text, or the committed text)
};

// Window thread. Handles `message` for a window; `hasRegionProperty` says whether the window carries
// the region property. False when the message is swallowed (a close): it must not reach the
// application.
//
// Activation would keep the main window's caption drawn as active; SDL has no such caption state,
// so it does nothing here.
bool regionWindowProcedure(bool hasRegionProperty, RegionMessage message);

} // namespace port
