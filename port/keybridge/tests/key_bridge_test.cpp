/*
 * Tests the key bridge at two levels: the table of control lines by direct calls, and the sending
 * over a real Unix socket. FakeBoardSocket plays the board in the same thread as the bridge, which
 * works because the kernel holds the connection and the sent lines until take collects them. The
 * last test covers a bridge with no setting and one with no board.
 */
#include "port/keybridge/key_bridge.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using port::IoBoardKeyBridge;

TEST(IoBoardKeyBridge, EachBridgedKeyHasItsControlLine) {
    struct Case {
        u32 key;
        bool down;
        const char* line;
    };
    const Case cases[] = {
        {SDL_SCANCODE_5, true, "coin 0 0"},
        {SDL_SCANCODE_6, true, "coin 0 1"},
        {SDL_SCANCODE_5, false, ""}, // a coin drops once per press
        {SDL_SCANCODE_1, true, "switch 0 a.start on"},
        {SDL_SCANCODE_1, false, "switch 0 a.start off"},
        {SDL_SCANCODE_2, true, "switch 0 b.start on"},
        {SDL_SCANCODE_LEFT, true, "switch 0 a.left on"},
        {SDL_SCANCODE_RIGHT, false, "switch 0 a.right off"},
        {SDL_SCANCODE_Z, true, "switch 0 a.push1 on"},
        {SDL_SCANCODE_D, true, "switch 0 a.push6 on"},
        {SDL_SCANCODE_9, true, "switch 0 a.service on"},
        {SDL_SCANCODE_F2, true, "switch 0 test on"},
        {SDL_SCANCODE_Q, true, ""},
        {SDL_SCANCODE_F1, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IoBoardKeyBridge::lineFor(c.key, c.down), c.line) << c.key << (c.down ? " down" : " up");
}

// A board's control socket that keeps what it is sent and answers each line, as the simulator does.
class FakeBoardSocket {
public:
    // Binds and listens here, so the board must be constructed before the bridge, which tries to
    // connect only once.
    explicit FakeBoardSocket(const std::string& path) : mPath(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        mListen = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(mListen, 1), 0);
    }
    ~FakeBoardSocket() {
        if (mClient >= 0)
            close(mClient);
        close(mListen);
        unlink(mPath.c_str());
    }
    // Reads until `lines` whole lines arrived or 5 s passed; gives them joined by '|'.
    std::string take(int lines) {
        // Accepting waits until the first take: the bridge's connect has already succeeded against
        // the listen backlog, and what it sent before this point is still readable.
        if (mClient < 0)
            mClient = accept(mListen, nullptr, nullptr);
        std::string text;
        int seen = 0;
        while (seen < lines) {
            pollfd fd{mClient, POLLIN, 0};
            // The 5 s limit applies to each byte's wait, so a missing line ends the loop with a
            // short text and a failed comparison instead of a hang.
            if (poll(&fd, 1, 5000) <= 0)
                break;
            char c = 0;
            // Single-byte reads leave anything after the last wanted line in the socket for a
            // later take.
            if (read(mClient, &c, 1) != 1)
                break;
            if (c == '\n') {
                ++seen;
                ::send(mClient, "ok\n", 3, MSG_NOSIGNAL);
                // The separator replaces the newline, so two lines read as "first|second|", with
                // one after the last line too.
                c = '|';
            }
            text += c;
        }
        return text;
    }

private:
    std::string mPath;
    int mListen = -1;
    int mClient = -1;
};

TEST(IoBoardKeyBridge, KeyChangesReachTheBoardAndHeldRepeatsDoNot) {
    // Declared before the board, so the socket file is unlinked before its folder is removed.
    TempFolder folder("keybridge");
    FakeBoardSocket board(folder.path("board.control"));
    ScopedEnv setting(port::kKeyBridgeSetting, folder.path("board.control"));
    std::unique_ptr<IoBoardKeyBridge> bridge = IoBoardKeyBridge::fromSetting();
    ASSERT_NE(bridge, nullptr);
    ASSERT_TRUE(bridge->connected());

    bridge->onKey(SDL_SCANCODE_5, true);
    bridge->onKey(SDL_SCANCODE_5, true); // the key repeats while held: one coin
    bridge->onKey(SDL_SCANCODE_5, false);
    bridge->onKey(SDL_SCANCODE_Q, true); // not bridged
    bridge->onKey(SDL_SCANCODE_1, true);
    bridge->onKey(SDL_SCANCODE_1, true);
    bridge->onKey(SDL_SCANCODE_1, false);
    bridge->onKey(SDL_SCANCODE_1, false); // a release without its press
    // Sends a second coin only because the release above took the key out of the held set,
    // although that release sent no line itself.
    bridge->onKey(SDL_SCANCODE_5, true);
    // Nine key changes leave four lines: two presses of 5, and one press and one release of 1.
    EXPECT_EQ(board.take(4), "coin 0 0|switch 0 a.start on|switch 0 a.start off|coin 0 0|");
}

TEST(IoBoardKeyBridge, WithoutTheSettingThereIsNoBridgeAndWithoutABoardItSendsNothing) {
    {
        // An empty setting counts the same as one that is not set.
        ScopedEnv setting(port::kKeyBridgeSetting, "");
        EXPECT_EQ(IoBoardKeyBridge::fromSetting(), nullptr);
    }
    TempFolder folder("keybridge");
    // Nothing listens at this path, so the constructor's connect fails and the object stays usable
    // but unconnected.
    IoBoardKeyBridge bridge(folder.path("nobody.control"));
    EXPECT_FALSE(bridge.connected());
    bridge.onKey(SDL_SCANCODE_5, true); // nothing to send to, and no fault
}

} // namespace
