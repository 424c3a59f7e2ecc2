#pragma once

// Lets the other SDL-based ports (input) see the events the SDL window system's pump takes, so
// every SDL event is taken on the window thread by one queue. No SDL type appears here: the event
// is passed as the SDL event record's address.

namespace port {

struct WindowEvent;

// Called on the window thread for each event the pump takes. `sdlEvent` points to the SDL event
// record; `translated` is the window event made of it, or null when the window system drops it.
// An observer must not add or remove observers.
using SdlEventObserver = void (*)(void* context, const void* sdlEvent, const WindowEvent* translated);

// Any thread.
void addSdlEventObserver(SdlEventObserver observer, void* context);
// Any thread; once it returns, the observer is not running and is not called again.
void removeSdlEventObserver(SdlEventObserver observer, void* context);

// True from the pump's Activated event of an SDL window until its Deactivated one (or the window
// system's end), so a port started later knows whether the application has the focus. Any thread.
bool sdlApplicationActive();

} // namespace port
