#pragma once

// How a node meets the other members at the lobby: it creates the session, or searches until one
// is found and joins it, and once in takes the packet settings the lobby handed out.

#include "tools/p2p_node/node_options.h"

#include <functional>
#include <string>

namespace nNetwork {
class Session;
}
namespace lobby {
class LobbyDriver;
}

namespace p2p_node {

class LobbyMeeting {
public:
    enum class Step { Starting, Searching, Entering, Entered, Failed };

    // `gameType`: the sessions it creates and searches for; `fail` hears why it cannot go on,
    // `print` the line that says it entered.
    LobbyMeeting(const NodeOptions& options, u32 gameType, std::function<void(const std::string&)> fail,
                 std::function<void(const std::string&)> print);

    // One frame of the meeting, at network time `now`.
    void advance(u64 now, nNetwork::Session& session, lobby::LobbyDriver* driver);
    // The session's search, create and join results.
    void onSearchEnd(bool ok, s32 errorNo, nNetwork::Session& session);
    void onEntered(bool ok, s32 errorNo, const char* what, nNetwork::Session& session,
                   const lobby::LobbyDriver* driver);

    Step step() const { return mStep; }

private:
    void fail(const std::string& why);

    const NodeOptions& mOptions;
    u32 mGameType;
    std::function<void(const std::string&)> mFail;
    std::function<void(const std::string&)> mPrint;
    Step mStep = Step::Starting;
    u64 mNextSearchMs = 0;
    bool mJoinWanted = false;
};

} // namespace p2p_node
