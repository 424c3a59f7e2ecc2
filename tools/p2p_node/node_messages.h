#pragma once

// What nodes say to each other over a session: numbered data messages whose bytes both ends can
// work out from the sender, the receiver and the number, and three notes that let the members
// leave only once no one needs them any more, not even as a relay.

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace p2p_node {

enum class NoteType : u8 {
    Data = 1,        // a numbered message
    Received = 2,    // the sender has every message this node sent it
    Complete = 3,    // the sender has all it expected and every member has all of its messages
    AllComplete = 4, // the sender saw every member complete: it leaves now, and so may this node
};

// A decoded message. The sender names itself, so a message is placed even when it arrives on a
// route the receiver has not yet bound to a member.
struct Note {
    NoteType type = NoteType::Data;
    std::string sender;
    u32 sequence = 0;        // Data
    std::vector<u8> payload; // Data
};

// Data message `sequence` from `sender` to `receiver`: 4 to 16 bytes of payload, every fiftieth 193
// to 400, drawn from the three, so a message delivered to the wrong node or changed on the way shows.
std::vector<u8> dataPayload(const std::string& sender, const std::string& receiver, u32 sequence);
std::vector<u8> encodeData(const std::string& sender, const std::string& receiver, u32 sequence);
std::vector<u8> encodeNote(NoteType type, const std::string& sender);
// False for bytes that are no message (unknown type, a name of 0 or more than 31 bytes, a length
// that does not match).
bool decodeNote(const u8* data, u32 size, Note* out);

// What one peer's data messages did on their way here. A message counts once as delivered the first
// time its number arrives with the right bytes; a number seen before is a duplicate, one below the
// highest so far is out of order, wrong bytes are corrupt, a number at or past the expected count
// is unexpected.
class PeerTally {
public:
    PeerTally(std::string sender, std::string receiver, u32 expected);

    void onData(const Note& note);

    u32 delivered() const { return mDelivered; }
    u32 lost() const { return mExpected - mDelivered; }
    u32 duplicated() const { return mDuplicated; }
    u32 outOfOrder() const { return mOutOfOrder; }
    u32 corrupt() const { return mCorrupt; }
    u32 unexpected() const { return mUnexpected; }
    bool isWhole() const {
        return mDelivered == mExpected && mDuplicated == 0 && mOutOfOrder == 0 && mCorrupt == 0 &&
               mUnexpected == 0;
    }
    // "from NAME: delivered D", with the other counts added when any is not 0.
    std::string summary() const;

private:
    std::string mSender;
    std::string mReceiver;
    u32 mExpected;
    std::vector<bool> mSeen;
    s64 mHighest = -1;
    u32 mDelivered = 0;
    u32 mDuplicated = 0;
    u32 mOutOfOrder = 0;
    u32 mCorrupt = 0;
    u32 mUnexpected = 0;
};

} // namespace p2p_node
