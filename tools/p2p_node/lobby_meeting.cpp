/*
 * Runs the meeting as a small state machine: advance() sends the requests, and onSearchEnd() and
 * onEntered() take their results and choose the next step. A search that finds something only sets
 * mJoinWanted, so the join goes out from the next advance() and not from inside the search's
 * callback. Results that arrive in a step that does not wait for them are ignored. Failed and
 * Entered are final, as nothing here leaves them.
 */
#include "tools/p2p_node/lobby_meeting.h"

#include "engine/network/net_clock.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "tools/lobby/lobby_driver.h"

#include <cstdio>

namespace p2p_node {
namespace {

// How long a joining node waits before it searches the lobby again.
constexpr u64 kSearchAgainMs = 200;

// The cast prints negative codes as eight hex digits: -1 gives "ffffffff". That and the closing
// null fit well within the buffer.
std::string errorHex(s32 errorNo) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<u32>(errorNo));
    return text;
}

} // namespace

// The options are kept by reference, so they must outlive this object.
LobbyMeeting::LobbyMeeting(const NodeOptions& options, u32 gameType,
                           std::function<void(const std::string&)> fail,
                           std::function<void(const std::string&)> print)
    : mOptions(options), mGameType(gameType), mFail(std::move(fail)), mPrint(std::move(print)) {}

void LobbyMeeting::fail(const std::string& why) {
    // The step is set before the callback runs, so a callback that asks for step() already sees
    // Failed.
    mStep = Step::Failed;
    mFail(why);
}

void LobbyMeeting::advance(u64 now, nNetwork::Session& session, lobby::LobbyDriver* driver) {
    switch (mStep) {
    case Step::Starting:
        // The connection must be there on the first frame, with no retry. Only the welcome may
        // take more frames.
        if (driver == nullptr || !driver->isConnected()) {
            fail("no lobby at 127.0.0.1:" + std::to_string(mOptions.lobbyPort));
            return;
        }
        if (!driver->isWelcomed())
            return;
        if (mOptions.role == NodeOptions::Role::Create) {
            // The game type set here is the one a joining node puts in its search option, which is
            // how the two sides find each other.
            nNetwork::SearchKeyList& keys = session.sessionDriver().createOption().mKeys;
            keys.mGameType = mGameType;
            keys.mNum = 0;
            if (!session.create()) {
                fail("the session refused the create request");
                return;
            }
            mStep = Step::Entering;
        } else {
            mStep = Step::Searching;
            // The first search is due at once, so the next advance() starts it.
            mNextSearchMs = now;
        }
        return;
    case Step::Searching:
        if (mJoinWanted) {
            mJoinWanted = false;
            // Entry 0 exists because mJoinWanted is set only when the search counted at least one
            // result.
            if (!session.join(session.database()->searchResults().mEntries[0].mInfo)) {
                fail("the session refused the join request");
                return;
            }
            mStep = Step::Entering;
        } else if (mNextSearchMs != 0 && now >= mNextSearchMs) {
            nNetwork::SearchOption& search = session.sessionDriver().searchOption();
            search.mGameType = mGameType;
            search.mNumUsers = 1;
            // Zero means no search is due, which keeps later frames from starting a second one
            // while this one runs. It is cleared before search(), so a time set by a result that
            // came during the call would not be overwritten.
            mNextSearchMs = 0;
            if (!session.search())
                fail("the session refused the search request");
        }
        return;
    default:
        return;
    }
}

void LobbyMeeting::onSearchEnd(bool ok, s32 errorNo, nNetwork::Session& session) {
    if (mStep != Step::Searching)
        return;
    if (!ok) {
        fail("the search failed (" + errorHex(errorNo) + ")");
        return;
    }
    // An empty result is no failure: a search that ends at 5000 ms is repeated on the first frame
    // at or after 5200 ms. The time must come from the same clock as advance()'s now.
    if (session.database()->searchResults().mCount > 0)
        mJoinWanted = true;
    else
        mNextSearchMs = netTickMs() + kSearchAgainMs;
}

void LobbyMeeting::onEntered(bool ok, s32 errorNo, const char* what, nNetwork::Session& session,
                             const lobby::LobbyDriver* driver) {
    if (mStep != Step::Entering)
        return;
    if (!ok) {
        fail(std::string("the lobby refused to let it ") + what + " (" + errorHex(errorNo) + ")");
        return;
    }
    // Every member frames its datagrams with the key text and seed the lobby handed out.
    session.setPacketConfig(driver != nullptr ? driver->packetConfig() : nullptr);
    // Only the exact word "create" prints "created"; any other word prints "joined".
    mPrint("node " + mOptions.name + " " + (std::string(what) == "create" ? "created" : "joined") +
           " session " + std::to_string(driver != nullptr ? driver->sessionId() : 0) + " as member " +
           std::to_string(session.database()->selfIndex()));
    // Set last, so whoever polls step() finds the packet settings already in place.
    mStep = Step::Entered;
}

} // namespace p2p_node
