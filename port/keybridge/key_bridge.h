#pragma once

// The keyboard as the cabinet's controls while the I/O board is simulated: key presses in the
// game's window become control lines on the board simulator's control socket (the setting
// "IOBOARD_KEY_BRIDGE" names it). 5 and 6 drop a coin in slot 0 and 1; 1 and 2 are the players'
// start buttons; the arrows, Z X C A S D (push buttons 1-6), 9 (service) and F2 (the test switch)
// are player 1's switches, held as long as the key is.

#include "port/sys/types.h"

#include <memory>
#include <set>
#include <string>

namespace port {

inline constexpr const char* kKeyBridgeSetting = "IOBOARD_KEY_BRIDGE";

class IoBoardKeyBridge {
public:
    // The control line for a key going down or up, by its window key code (the SDL scan code the
    // window system reports); empty for keys the bridge leaves alone.
    static std::string lineFor(u32 keyCode, bool down);

    // From the setting; null when it is not set. A socket that does not answer leaves a bridge
    // that sends nothing (logged once).
    static std::unique_ptr<IoBoardKeyBridge> fromSetting();

    explicit IoBoardKeyBridge(const std::string& socketPath);
    ~IoBoardKeyBridge();
    IoBoardKeyBridge(const IoBoardKeyBridge&) = delete;
    IoBoardKeyBridge& operator=(const IoBoardKeyBridge&) = delete;

    bool connected() const { return mSocket >= 0; }
    // Sends the line of one key change; the repeats of a held key are not sent again. Window thread.
    void onKey(u32 keyCode, bool down);
    // Feeds the bridge from the window system's pump until it goes.
    void attachToWindowPump();

private:
    static void observe(void* context, const void* sdlEvent, const struct WindowEvent* translated);
    void send(const std::string& line);

    int mSocket = -1;
    bool mAttached = false;
    std::set<u32> mHeld;
};

} // namespace port
